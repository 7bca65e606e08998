// Saving: the save document, the slot screenshot and rollback points.
//
// The whole document is built in memory before anything is stored, so a section that cannot be
// written leaves the slot file and the store of rollback points as they were; the file itself is
// replaced by one atomic write.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "runtime/EventFunctionQueues.h"
#include "runtime/TimeMgr.h"
#include "scene/Obj.h"
#include "scene/ObjMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "vars/CSVMgr.h"
#include "vars/Token.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

namespace fs = std::filesystem;

// Without a GL context (headless runs) the common desktop and mobile limit stands in.
constexpr std::int64_t kFallbackMaxScreenshotSide = 16384;

// The element of a manager that does not exist: it has nothing to keep.
bool AppendEmptySection(pugi::xml_node doc, const char* name) {
    return static_cast<bool>(doc.append_child(name));
}

std::wstring SaveTimeFormat() {
    if (!CVarParserMgr::Exists()) return {};
    const Calc::TokenPtr value = CVarParserMgr::GetInstance().getVariableValue(L"vn_save_time_format", false);
    return value ? NHelper::StripQuotes(value->ToString()) : std::wstring();
}

std::wstring WithLineBreaksAsBlanks(std::wstring text) {
    for (wchar_t& c : text) {
        if (c == L'\n') c = L' ';
    }
    return text;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The atomic write's own pattern only: "<name>.tmp<pid>_<n>".
bool IsInterruptedWriteName(const std::string& name) {
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || tmp == 0) return false;
    const std::string_view rest = std::string_view(name).substr(tmp + 4);
    const std::size_t underscore = rest.find('_');
    return underscore != std::string_view::npos && AllDigits(rest.substr(0, underscore)) &&
           AllDigits(rest.substr(underscore + 1));
}

// A file of the save folder gone; true also when there was none.
bool RemoveSaveFile(const std::wstring& path) {
    if (!CStreamLoadMgr::Exists()) return false;
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const NFilepath file(path);
    return !loader.FileExists(file, kLocationWrite) || loader.RemoveFile(file, kLocationWrite);
}

// One atomic rename inside the save folder.
bool RenameSaveFile(const std::wstring& from, const std::wstring& to) {
    if (!CStreamLoadMgr::Exists()) return false;
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const std::string source = loader.GetRealPath(NFilepath(from), kLocationWrite);
    const std::string target = loader.GetRealPath(NFilepath(to), kLocationWrite);
    std::error_code error;
    if (source.empty() || target.empty()) return false;
    fs::rename(source, target, error);
    if (error) RemoveSaveFile(from);
    return !error;
}

// One "SysEntities" child holding the object's "obj" element.
bool WriteSystemEntity(pugi::xml_node sysEntities, const char* name, const std::shared_ptr<NObj>& obj) {
    return CObjMgr::SaveObjToDataDFS(sysEntities.append_child(name), obj);
}

} // namespace

std::vector<SaveSection> CGameStateMgr::DefaultSaveSections() {
    std::vector<SaveSection> sections;
    sections.push_back({"Parsers", "CParserMgr::GetInstance().SaveToData(doc)", [](pugi::xml_node doc) {
                            if (!CParserMgr::Exists()) return AppendEmptySection(doc, "Parsers");
                            return CParserMgr::GetInstance().SaveToData(doc);
                        }});
    sections.push_back({"TextTables", "CCSVMgr::GetInstance().SaveToData(doc)", [](pugi::xml_node doc) {
                            if (!CCSVMgr::Exists()) return AppendEmptySection(doc, "TextTables");
                            return CCSVMgr::GetInstance().SaveToData(doc);
                        }});
    sections.push_back({"Entities", "CObjMgr::GetInstance().SaveToData(doc)",
                        [](pugi::xml_node doc) { return CObjMgr::SaveToData(doc); }});
    // The managers above the state: the core installs their writers.
    for (const char* name : {"CTweenMgr", "CColliderMgr", "CPathfinderMgr"}) {
        sections.push_back({name, std::string(name) + "::GetInstance().SaveToData(doc)",
                            [name](pugi::xml_node doc) { return AppendEmptySection(doc, name); }});
    }
    return sections;
}

bool CGameStateMgr::SetSectionWriter(const std::string& name, std::function<bool(pugi::xml_node doc)> write) {
    for (SaveSection& section : _saveSections) {
        if (section.name != name) continue;
        section.write = std::move(write);
        return true;
    }
    return false;
}

void CGameStateMgr::SetLinks(GameStateLinks links) { _links = std::move(links); }

void CGameStateMgr::SetSaveClock(std::function<std::chrono::system_clock::time_point()> clock) {
    _saveClock = std::move(clock);
}

int CGameStateMgr::RemoveLeftoverTemporaryFiles() {
    if (!CStreamLoadMgr::Exists()) return 0;
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const fs::path folder(loader.GetRealPath(NFilepath(L"SaveData/"), kLocationWrite));
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsInterruptedWriteName(name) || !it->is_regular_file(error)) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) {
            ++removed;
            KMR_LOG_INFO(L"removed what an interrupted save left: {}", NHelper::Utf8ToWString(name));
        }
    }
    return removed;
}

bool CGameStateMgr::BuildSaveDocument(pugi::xml_document& doc) {
    pugi::xml_node info = doc.append_child("Info");
    const auto now = _saveClock ? _saveClock() : std::chrono::system_clock::now();
    info.append_attribute("date").set_value(NHelper::WStringToUtf8(NHelper::FormatLocalTime(SaveTimeFormat(), now)).c_str());
    if (CoreHelper::SysVars_Exists() && _links.textboxText) {
        SysVars& sys = CoreHelper::SysVars();
        if (const std::shared_ptr<NObj> textbox = sys.GetTextbox()) {
            if (std::optional<std::wstring> text = _links.textboxText(*textbox)) {
                if (sys.saves.save_text_method.getCurVal(true) == SaveTextMethod::line_breaks_as_blanks) {
                    text = WithLineBreaksAsBlanks(std::move(*text));
                }
                info.append_attribute("text").set_value(NHelper::WStringToUtf8(*text).c_str());
            }
        }
    }

    for (const SaveSection& section : _saveSections) {
        if (!section.write || !section.write(doc)) {
            ReportCheck(section.check.c_str(), __FILE__, __LINE__, "saveSaveData");
            return false;
        }
    }

    const Entities& entities = CoreHelper::Entities();
    pugi::xml_node sysEntities = doc.append_child("SysEntities");
    // A system object not written whole fails the save like any section: a slot that loads
    // without its camera or backlog would show another scene than the one saved.
    if (entities.pBacklog && !WriteSystemEntity(sysEntities, "Backlog", entities.pBacklog)) {
        ReportCheck("CObjMgr::SaveObjToDataDFS(backlogNode, entities.pBacklog)", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    if (!entities.pCamera) {
        ReportCheck("entities.pCamera", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    if (!WriteSystemEntity(sysEntities, "Camera", entities.pCamera)) {
        ReportCheck("CObjMgr::SaveObjToDataDFS(cameraNode, entities.pCamera)", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    if (!entities.pMouseCursor) {
        ReportCheck("entities.pMouseCursor", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    if (!WriteSystemEntity(sysEntities, "MouseCursor", entities.pMouseCursor)) {
        ReportCheck("CObjMgr::SaveObjToDataDFS(cursorNode, entities.pMouseCursor)", __FILE__, __LINE__, "saveSaveData");
        return false;
    }

    // Its result was once ignored, and a save missing variables was stored as complete.
    if (!CoreHelper::SysVars().SaveToData(doc)) {
        ReportCheck("CoreHelper::SysVars().SaveToData(doc)", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    return true;
}

bool CGameStateMgr::saveSaveData(const NFilepath& slot, SaveOptions options) {
    if (!options.in_memory) {
        // A caller that waits for the files here cannot wait for a queued load as well.
        if (CoreHelper::CoreVars().engineState.load() == EngineState::loadPending) {
            KMR_LOG_ERROR(L"save refused: '{}': a load is under way", slot.GetFilepath());
            return false;
        }
        const std::shared_ptr<const SaveWrite> write = StartSave(slot, options);
        if (!write) return false;
        WaitForSaveWrites();
        return write->Succeeded();
    }
    const auto started = std::chrono::steady_clock::now();
    // The load about to run empties the store of points: one taken now would be dropped unused.
    if (CoreHelper::CoreVars().engineState.load() == EngineState::loadPending) return true;
    if (CoreHelper::CoreVars().engineState.load() != EngineState::normal) {
        ReportCheck("engineState == EngineState::normal", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    auto doc = std::make_shared<pugi::xml_document>();
    if (!BuildSaveDocument(*doc)) return false;
    RollbackPoint point = RollbackPoint::Pack(slot.GetFilepath(), *doc);
    if (!point.packed) {
        ReportCheck("RollbackPoint::Pack(name, doc)", __FILE__, __LINE__, "saveSaveData");
        return false;
    }
    StoreRollbackPoint(std::move(point));
    NHelper::CalcTimePassed(started, L"save: in-memory. " + slot.GetFilepath());
    // The save's time is not the next frame's.
    if (CTimeMgr::Exists()) CTimeMgr::GetInstance().ResetClocks();
    return true;
}

std::shared_ptr<const SaveWrite> CGameStateMgr::StartSave(const NFilepath& slot, SaveOptions options) {
    if (CoreHelper::CoreVars().engineState.load() == EngineState::loadPending) return SaveAfterLoad(slot, options);
    const auto started = std::chrono::steady_clock::now();
    if (CoreHelper::CoreVars().engineState.load() != EngineState::normal) {
        ReportCheck("engineState == EngineState::normal", __FILE__, __LINE__, "saveSaveData");
        return nullptr;
    }
    // The picture is written under a name the start-up clean-up knows and put in place only once
    // the document is stored: a slot's picture and document are always those of one save.
    const std::wstring pngPath = slot.GetFilepath() + L".png";
    const std::wstring stagedPngPath = pngPath + L".tmp" + std::to_wstring(::getpid()) + L"_0";
    std::function<bool()> writePicture;
    if (options.take_screenshot) {
        writePicture = TakePicture(slot, stagedPngPath, options.screenshot_width, options.screenshot_height);
        if (!writePicture) {
            KMR_LOG_ERROR(L"ERROR. failed to save screenshot. slot: {}", slot.GetFilepath());
            return nullptr;
        }
    }

    const std::wstring docPath = slot.GetFilepath() + L".xml";
    KMR_LOG_INFO(L"\nSAVE STARTED");
    auto doc = std::make_shared<pugi::xml_document>();
    if (!BuildSaveDocument(*doc)) return nullptr;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser() &&
        !CParserMgr::GetInstance().MainParser()->SaveCurReadlineTracker()) {
        ReportCheck("kmr::CParserMgr::GetInstance().MainParser().SaveCurReadlineTracker()", __FILE__, __LINE__,
                    "saveSaveData");
        return nullptr;
    }
    std::function<bool()> writeGlobals = GlobalVariablesWrite(false);

    // Both files are written, then the picture is renamed into place: a slot whose picture or
    // document could not be stored keeps both of its previous save. What fails is logged here
    // and told to the script by the write's result.
    std::shared_ptr<const SaveWrite> write = PostSaveWrite(
        [writePicture = std::move(writePicture), writeGlobals = std::move(writeGlobals), doc, docPath, pngPath,
         stagedPngPath, slotName = slot.GetFilepath()] {
            if (writePicture && !writePicture()) {
                KMR_LOG_ERROR(L"ERROR. failed to save screenshot. slot: {}", slotName);
                RemoveSaveFile(stagedPngPath);
                return false;
            }
            const auto writeStarted = std::chrono::steady_clock::now();
            if (!NHelperXML::SaveFile(*doc, NFilepath(docPath))) {
                KMR_LOG_ERROR(L"save failed: the document could not be stored: '{}'", docPath);
                if (writePicture) RemoveSaveFile(stagedPngPath);
                return false;
            }
            // A save without a picture leaves none of an older save beside its document.
            if (writePicture ? !RenameSaveFile(stagedPngPath, pngPath) : !RemoveSaveFile(pngPath)) {
                KMR_LOG_ERROR(L"save failed: the slot picture could not be put in place: '{}'", pngPath);
                return false;
            }
            NHelper::CalcTimePassed(writeStarted, L"save: xml. " + docPath);
            // As before the writes moved here, a global-variable file that cannot be written does
            // not fail the slot's save.
            if (writeGlobals) writeGlobals();
            KMR_LOG_INFO(L"SAVE COMPLETE \n");
            return true;
        });
    NHelper::CalcTimePassed(started, L"save: engine thread. " + docPath);
    // The save's time is not the next frame's.
    if (CTimeMgr::Exists()) CTimeMgr::GetInstance().ResetClocks();
    return write;
}

std::shared_ptr<const SaveWrite> CGameStateMgr::SaveAfterLoad(const NFilepath& slot, SaveOptions options) {
    // A save key pressed in the frame after a load key: both run, in the order they were asked
    // for. The load is an engine job queued before this one, so it has run (or failed) first.
    auto later = std::make_shared<SaveWrite>();
    KMR_LOG_INFO(L"save of '{}' waits for the load asked for before it", slot.GetFilepath());
    CoreHelper::PushEventFunction(
        EventFunction::ForEngine([slot, options, later] {
            const std::shared_ptr<const SaveWrite> write =
                Exists() && CoreHelper::CoreVars().engineState.load() != EngineState::loadPending
                    ? GetInstance().StartSave(slot, options)
                    : nullptr;
            if (!write) {
                KMR_LOG_ERROR(L"save failed: '{}' could not be taken after the load", slot.GetFilepath());
                later->Finish(false);
                return;
            }
            // Behind the save's own writes on the one write queue: done once they are.
            PostSaveWrite([write, later] {
                later->Finish(write->Succeeded());
                return write->Succeeded();
            });
        }),
        EventFunctionPushMode::append);
    return later;
}

bool CGameStateMgr::SaveScreenshot(const NFilepath& slot, std::int32_t width, std::int32_t height) {
    std::function<bool()> write = TakeScreenshot(slot, width, height);
    return write && write();
}

std::function<bool()> CGameStateMgr::TakeScreenshot(const NFilepath& slot, std::int32_t width, std::int32_t height) {
    return TakePicture(slot, slot.GetFilepath() + L".png", width, height);
}

std::function<bool()> CGameStateMgr::TakePicture(const NFilepath& slot, const std::wstring& pngPath, std::int32_t width,
                                                 std::int32_t height) {
    kmr::CoreVars& vars = CoreHelper::CoreVars();
    if (vars.engineState.load() != EngineState::normal) {
        ReportCheck("engineState == EngineState::normal", __FILE__, __LINE__, "SaveScreenshot");
        return {};
    }
    // The size comes from a script: checked before anything is drawn or allocated.
    const std::int64_t side = _links.maxTextureSide ? _links.maxTextureSide() : kFallbackMaxScreenshotSide;
    if (width < 1 || height < 1 || static_cast<std::int64_t>(width) > side || static_cast<std::int64_t>(height) > side) {
        KMR_LOG_ERROR(L"screenshot size refused: {} x {} (1 to {} per side). slot: {}", width, height, side,
                      slot.GetFilepath());
        return {};
    }
    if (!_links.drawFrame || (!_links.writeScreenshot && !_links.readScreenshot)) {
        KMR_LOG_ERROR(L"no renderer to take a screenshot. slot: {}", slot.GetFilepath());
        return {};
    }
    vars.engineState = EngineState::screenshot;
    _links.drawFrame();
    vars.engineState = EngineState::normal;
    std::function<bool()> write;
    if (_links.readScreenshot) {
        // The link asks for the window's next frame itself: drawing it here again would double
        // the save's time on the engine thread.
        write = _links.readScreenshot(pngPath, width, height);
    } else {
        const bool written = _links.writeScreenshot(pngPath, width, height);
        write = [written] { return written; };
        // The window's next frame must not show what the screenshot frame left out.
        _links.drawFrame();
    }
    if (!write) KMR_LOG_ERROR(L"the frame could not be read back. slot: {}", slot.GetFilepath());
    return write;
}

bool CGameStateMgr::WriteLastFrame(const std::wstring& pngPath) {
    if (!_links.writeLastFrame) {
        KMR_LOG_ERROR(L"no renderer to take a screenshot: '{}'", pngPath);
        return false;
    }
    return _links.writeLastFrame(pngPath);
}

bool CGameStateMgr::AddRollbackPoint() {
    if (!CoreHelper::IsPlayMode()) return true;
    SaveOptions options;
    options.take_screenshot = true;
    options.in_memory = true;
    if (!saveSaveData(GetRollbackPointName(), options)) return false;
    TrimRollbackPoints();
    return true;
}

} // namespace kmr

// Saving, loading and rollback from scripts: save, load, savedelete, quickSave, quickLoad,
// deleteglobalinfo, screenshot, rollback and its points, and the switches that shape what a save
// holds (noSaveRange, noSaveSSRange, saveTextMethod, rollback_point_AutoAdd,
// rollback_points_max).
//
// The handlers only check their arguments and build slot paths; what a save holds and how a load
// restores it is the game state manager's. A file save holds its script until its files are
// stored off the engine thread (SaveSlotFile). A load or rollback runs in a later tick, never inside
// the line that asked for it. The switches write the version at the current line, so a rollback to an
// earlier line brings the earlier value back.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/NamePattern.h"
#include "scene/ObjHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "vars/ScriptServices.h"
#include "state/GameStateMgr.h"
#include "state/GlobalVarsStore.h"
#include "state/SysVars.h"
#include "vars/BuiltinSources.h"
#include "vars/SaveSlots.h"

namespace kmr::NCommands {

namespace {

// The number of token `index` with its fraction cut off (2.9 is 2); empty when the token is
// missing or fails the number test. The sign is kept: the caller decides what a negative means.
std::optional<std::int32_t> WholeTokenAt(const ParseInfo& info, std::int32_t index) {
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {index})) return std::nullopt;
    return ToWhole(info.tokens[static_cast<std::size_t>(index)]);
}

// The slot of token `index`: a number from 0 to 99999999 (script numbers have at most eight
// digits before the point), its fraction cut off (2.9 is slot 2). Anything else is refused with
// that rule: "-0.5" used to be cut to 0 and overwrote the quick save.
std::optional<std::int32_t> SlotTokenAt(const ParseInfo& info, std::int32_t index) {
    const std::wstring token = index < static_cast<std::int32_t>(info.tokens.size())
                                   ? info.tokens[static_cast<std::size_t>(index)]
                                   : std::wstring();
    std::optional<std::int32_t> slot;
    if (NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {index}) && !token.empty() &&
        token.front() != L'-') {
        slot = ToWhole(token);
    }
    if (!slot || *slot < 0) {
        KMR_LOG_ERROR(L"{}: slot '{}' refused: a slot is a number from 0 to 99999999 (2.9 is slot 2)",
                      info.tokens.empty() ? std::wstring() : info.tokens.front(), token);
        return std::nullopt;
    }
    return slot;
}

// The manager every command here works through; null after a failed check when it is missing.
CGameStateMgr* SaveStateMgr() {
    if (CGameStateMgr::Exists()) return &CGameStateMgr::GetInstance();
    KMR_CHECK(CGameStateMgr::Exists());
    return nullptr;
}

SysVars* SaveSwitches() {
    if (CoreHelper::SysVars_Exists()) return &CoreHelper::SysVars();
    KMR_CHECK(CoreHelper::SysVars_Exists());
    return nullptr;
}

// A file save holds the script that asked for it until its files are stored: the frame and the
// document are taken at once, the writing goes on off the engine thread (StartSave). A line its
// parser read waits as for a fetched resource and runs again once the writes are done; that
// second run answers with the save's result. The rerun is told by its parser and its line, not
// by the result passed in: a save inside a condition is rerun through the condition's line,
// which hands its branch no previous result. A line sent by an object (a button) holds the
// parsers' reading until then, as a sent line does until it has run.
struct HeldSave {
    // The parser object, not its id: a rebuilt parser (a load, a new game) may have the id of a
    // gone one, and must not be answered with the gone one's save.
    std::weak_ptr<Parser> parser;
    std::wstring line;
    std::shared_ptr<const SaveWrite> write;
};

std::vector<HeldSave>& ReadLineSaves() {
    static std::vector<HeldSave> saves;
    return saves;
}

struct SentSave {
    std::wstring slot;
    std::shared_ptr<const SaveWrite> write;
};

std::vector<SentSave>& SentSaves() {
    static std::vector<SentSave> saves;
    return saves;
}

CommandResult SaveResult(const SaveWrite& write) {
    return write.Succeeded() ? CommandResult::success : CommandResult::failed;
}

CommandResult SaveSlotFile(const ParseInfo& info, std::int32_t slot, SaveOptions options) {
    CGameStateMgr* manager = SaveStateMgr();
    if (!manager) return CommandResult::failed;
    options.in_memory = false;
    const NFilepath path = SlotBasePath(slot);
    // The test the command layer makes before it lets a line wait: a parser that can resume it.
    const std::shared_ptr<Parser> parser =
        info.parse_type == 0 && GetScriptServices().FindParserState(info.source_parser_unique_id) && CParserMgr::Exists()
            ? CParserMgr::GetInstance().FindParserById(info.source_parser_unique_id)
            : nullptr;

    std::vector<HeldSave>& held = ReadLineSaves();
    // A parser that is gone never comes back for its result.
    std::erase_if(held, [](const HeldSave& save) { return save.parser.expired(); });
    if (parser) {
        const auto mine = std::find_if(held.begin(), held.end(),
                                       [&parser](const HeldSave& save) { return save.parser.lock() == parser; });
        if (mine != held.end()) {
            // Another line of the parser means the wait was cut short (a jump): that save is
            // old news, and this line makes its own.
            if (mine->line == info.line) {
                if (!mine->write->Done()) return CommandResult::wait_threaded_resource_fetch;
                const std::shared_ptr<const SaveWrite> write = mine->write;
                held.erase(mine);
                return SaveResult(*write);
            }
            held.erase(mine);
        }
        std::shared_ptr<const SaveWrite> write = manager->StartSave(path, options);
        if (!write) return CommandResult::failed;
        held.push_back({parser, info.line, std::move(write)});
        return CommandResult::wait_threaded_resource_fetch;
    }

    std::shared_ptr<const SaveWrite> write = manager->StartSave(path, options);
    if (!write) return CommandResult::failed;
    if (!write->Done()) {
        if (!CParserMgr::Exists()) {
            // No reader to hold: the line ends when the files are stored.
            WaitForSaveWrites();
            return SaveResult(*write);
        }
        CParserMgr::GetInstance().SetHoldForSentLine(1);
        SentSaves().push_back({path.GetFilepath(), std::move(write)});
        return CommandResult::success;
    }
    return SaveResult(*write);
}

// The byte-sized switches keep the low 8 bits of the number, as their saved form does.
template <typename Enum>
CommandResult SetByteSwitch(const ParseInfo& info, LineTrackVar<Enum> SaveVars::*member) {
    const std::optional<std::int32_t> value = WholeTokenAt(info, 1);
    if (!value) return CommandResult::invalid_tokens;
    SysVars* sys = SaveSwitches();
    if (!sys) return CommandResult::failed;
    (sys->saves.*member).getCurValForWrite() = static_cast<Enum>(static_cast<std::uint8_t>(*value));
    return CommandResult::success;
}

// An object name pattern for the save filters. It is compiled once here, with the bound every
// script pattern has, so that a pattern the filters could not use never replaces a working one.
CommandResult SetNoSavePattern(const ParseInfo& info, LineTrackVar<std::wstring> SaveVars::*member) {
    const std::wstring pattern = cmd_common::Expanded(info.tokens[1]);
    NamePattern compiled;
    if (pattern.size() > kMaxNamePatternLength || !compiled.Compile(pattern)) {
        KMR_LOG_ERROR(L"invalid regex: '{}'", pattern);
        return CommandResult::invalid_tokens;
    }
    SysVars* sys = SaveSwitches();
    if (!sys) return CommandResult::failed;
    (sys->saves.*member).getCurValForWrite() = pattern;
    return CommandResult::success;
}

bool RemoveWrittenFile(const NFilepath& path) {
    if (CStreamLoadMgr::GetInstance().RemoveFile(path, kLocationWrite)) return true;
    KMR_LOG_ERROR(L"could not remove file: '{}'", path.GetFilepath());
    return false;
}

// "Screenshots/ss<yymmdd_HHMMSS>.png"; a name already taken (two pictures in one second) gets
// "_2", "_3", ... so that no picture replaces another. The pictures are stored off the engine
// thread, so a name handed out while writes are queued counts as taken before its file is there.
std::wstring FreeScreenshotPath() {
    static std::unordered_set<std::wstring> handedOut;
    if (!SaveWritesPending()) handedOut.clear();
    const std::wstring stem =
        L"Screenshots/ss" + NHelper::FormatLocalTime(L"%y%m%d_%H%M%S", builtin_sources::Now());
    std::wstring path = stem + L".png";
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    for (int n = 2; handedOut.count(path) != 0 || loader.FileExists(NFilepath(path), kLocationWrite); ++n) {
        path = stem + L"_" + std::to_wstring(n) + L".png";
    }
    handedOut.insert(path);
    return path;
}

} // namespace

void ReleaseStoredSaves() {
    std::vector<SentSave>& sent = SentSaves();
    for (auto it = sent.begin(); it != sent.end();) {
        if (!it->write->Done()) {
            ++it;
            continue;
        }
        if (!it->write->Succeeded()) KMR_LOG_ERROR(L"save failed: slot '{}' was not stored", it->slot);
        if (CParserMgr::Exists()) CParserMgr::GetInstance().SetHoldForSentLine(0);
        it = sent.erase(it);
    }
}

CommandResult Execute_save(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<std::int32_t> slot = SlotTokenAt(info, 1);
    if (!slot) return CommandResult::invalid_tokens;
    // A missing or non-numeric size is no error: the slot is saved without a picture.
    SaveOptions options;
    if (info.tokens.size() >= 4 && NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {2, 3})) {
        options.take_screenshot = true;
        options.screenshot_width = ToWhole(info.tokens[2]).value_or(0);
        options.screenshot_height = ToWhole(info.tokens[3]).value_or(0);
    }
    return SaveSlotFile(info, *slot, options);
}

CommandResult Execute_load(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<std::int32_t> slot = WholeTokenAt(info, 1);
    if (!slot) return CommandResult::invalid_tokens;
    // Any negative number is no slot, -0.5 too: it names no save there could be.
    const bool negative = info.tokens[1].front() == L'-';
    if (negative || *slot < 0 || !CGameStateMgr::SaveExists(std::to_wstring(*slot))) {
        return CommandResult::failed_assume_handled;
    }
    CGameStateMgr* manager = SaveStateMgr();
    if (!manager) return CommandResult::failed;
    return manager->loadSaveData(SlotBasePath(*slot)) ? CommandResult::success : CommandResult::failed;
}

// Without a quick save there is nothing to load, and nothing to report.
CommandResult Execute_quickLoad(const ParseInfo&) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!CGameStateMgr::SaveExists(L"0")) return CommandResult::success;
    CGameStateMgr* manager = SaveStateMgr();
    if (!manager) return CommandResult::failed;
    return manager->loadSaveData(SlotBasePath(0)) ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_quickSave(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<std::int32_t> width = WholeTokenAt(info, 1);
    const std::optional<std::int32_t> height = WholeTokenAt(info, 2);
    if (!width || !height) return CommandResult::invalid_tokens;
    SaveOptions options;
    options.take_screenshot = true;
    options.screenshot_width = *width;
    options.screenshot_height = *height;
    return SaveSlotFile(info, 0, options);
}

// The slot is a number, converted as save and load convert it: a token taken as written could
// carry a path ("1/../../x") out of the save folder.
CommandResult Execute_savedelete(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<std::int32_t> slot = SlotTokenAt(info, 1);
    if (!slot) return CommandResult::invalid_tokens;
    if (!CGameStateMgr::SaveExists(std::to_wstring(*slot))) return CommandResult::failed_assume_handled;

    // The picture first: when it cannot go, the slot stays whole with it.
    const NFilepath picture(SlotImagePath(*slot));
    if (CStreamLoadMgr::GetInstance().FileExists(picture, kLocationWrite) && !RemoveWrittenFile(picture)) {
        return CommandResult::failed;
    }
    if (!RemoveWrittenFile(NHelperXML::GetStoredFilepath(SlotFilepath(*slot)))) return CommandResult::failed;
    return CommandResult::success;
}

CommandResult Execute_deleteglobalinfo(const ParseInfo&) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (GetGlobalVarsStore().DeleteGlobalInfo()) return CommandResult::success;
    KMR_LOG_ERROR(L"could not remove file: '{}'",
                  NHelperXML::GetStoredFilepath(NHelperXML::GetGlobalVariablesFilepath()).GetFilepath());
    return CommandResult::failed;
}

// The frame last drawn, every object on it: nothing is redrawn and the save filters do not apply.
CommandResult Execute_screenshot(const ParseInfo&) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    CGameStateMgr* manager = SaveStateMgr();
    if (!manager || !CStreamLoadMgr::Exists()) return CommandResult::failed;
    // A frame that could not be read is a failure the script can see; the file is stored off the
    // engine thread, so a film's sound keeps playing, and a write that fails is an error then.
    return manager->WriteLastFrame(FreeScreenshotPath()) ? CommandResult::success : CommandResult::failed;
}

// Outside play mode, and without a point to go back to, the manager does nothing and answers true.
CommandResult Execute_rollback(const ParseInfo&) {
    CGameStateMgr* manager = SaveStateMgr();
    if (!manager) return CommandResult::failed;
    return manager->Rollback() ? CommandResult::success : CommandResult::failed;
}

// Outside play mode the manager adds nothing and answers true.
CommandResult Execute_rollback_point(const ParseInfo&) {
    CGameStateMgr* manager = SaveStateMgr();
    if (!manager) return CommandResult::failed;
    return manager->AddRollbackPoint() ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_rollback_point_AutoAdd(const ParseInfo& info) {
    return SetByteSwitch(info, &SaveVars::rollbackPointAutoAddMethod);
}

CommandResult Execute_rollback_points_max(const ParseInfo& info) {
    const std::optional<std::int32_t> max = WholeTokenAt(info, 1);
    if (!max) return CommandResult::invalid_tokens;
    SysVars* sys = SaveSwitches();
    if (!sys) return CommandResult::failed;
    sys->saves.rollbackPointsMax.getCurValForWrite() = *max;
    if (CGameStateMgr* manager = SaveStateMgr()) manager->TrimRollbackPoints();
    return CommandResult::success;
}

CommandResult Execute_rollback_points_clear(const ParseInfo&) {
    if (CGameStateMgr* manager = SaveStateMgr()) manager->ClearRollbackPoints();
    return CommandResult::success;
}

CommandResult Execute_noSaveRange(const ParseInfo& info) { return SetNoSavePattern(info, &SaveVars::noSaveRange); }

CommandResult Execute_noSaveSSRange(const ParseInfo& info) {
    return SetNoSavePattern(info, &SaveVars::noSaveScreenshotRange);
}

// Nothing on this platform fetches save data before use, so the flag is never set.
CommandResult Execute_waitSaveDataFetch(const ParseInfo&) {
    return CoreHelper::CoreVars().saveDataFetched ? CommandResult::success : CommandResult::failed_assume_handled;
}

CommandResult Execute_saveTextMethod(const ParseInfo& info) {
    return SetByteSwitch(info, &SaveVars::save_text_method);
}

} // namespace kmr::NCommands

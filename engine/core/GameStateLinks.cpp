#include "core/GameStateLinks.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "commands/CmdHandlerInput.h"
#include "commands/CmdHandlerSwitches.h"
#include "commands/CmdHandlerText.h"
#include "core/CoreMgr.h"
#include "core/ObjFactory.h"
#include "core/VNLayerMgr.h"
#include "foundation/LocalTimePrepare.h"
#include "foundation/Log.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/MouseCursor.h"
#include "physics/ColliderMgr.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "text/BacklogLink.h"
#include "render/RenderMgr.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/FrameRequest.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "text/Backlog.h"
#include "text/Dialog.h"
#include "text/Textbox.h"
#include "tilemap/PathfinderMgr.h"
#include "tween/TweenMgr.h"
#include "world3d/Camera.h"

namespace kmr {

namespace {

// The text without its blanks and line breaks: the backlog keeps its rows wrapped.
std::wstring WithoutBlanks(const std::wstring& text) {
    std::wstring kept;
    for (const wchar_t c : text) {
        if (!std::iswspace(static_cast<wint_t>(c))) kept.push_back(c);
    }
    return kept;
}

// Whether the backlog's last rows already hold the text: a rollback to a line the reader saw
// recorded it then.
bool BacklogEndsWithText(const NBacklog& backlog, const std::wstring& text) {
    const std::wstring wanted = WithoutBlanks(text);
    if (wanted.empty()) return false;
    std::wstring tail;
    const std::vector<std::wstring>& lines = backlog.GetLines();
    for (auto it = lines.rbegin(); it != lines.rend() && tail.size() < wanted.size(); ++it) {
        tail.insert(0, WithoutBlanks(*it));
    }
    return tail.size() >= wanted.size() && tail.compare(tail.size() - wanted.size(), wanted.size(), wanted) == 0;
}

// Takes the save's objects off the root again and hangs the running ones back, in their order.
void PutBackRootChildren(const std::vector<std::shared_ptr<NObj>>& running) {
    const std::shared_ptr<NObj> root = CoreHelper::Entities().pRoot;
    if (!root) return;
    const ObjMgrLock lock = TryLockObjMgr(L"PutBackRootChildren");
    CNode* node = root->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    if (!node) return;
    const CNode::ChildList loaded = node->DetachAllChildren();
    for (const std::shared_ptr<NObj>& child : running) node->AddChild(child);
}

// The running objects a restore took off the root. Put back, they live on. Dropped with the
// commit, every object of their trees is retired first: a manager that holds one by name (a
// distance filter) then finds the restored object of that name at its next update, instead of
// measuring from a replaced one whose parent may already be freed.
class ReplacedObjects {
public:
    explicit ReplacedObjects(std::vector<std::shared_ptr<NObj>> objects) : _objects(std::move(objects)) {}
    ReplacedObjects(const ReplacedObjects&) = delete;
    ReplacedObjects& operator=(const ReplacedObjects&) = delete;
    ~ReplacedObjects() {
        std::vector<NObj*> pending;
        for (const std::shared_ptr<NObj>& obj : _objects) pending.push_back(obj.get());
        std::unordered_set<NObj*> seen;
        while (!pending.empty()) {
            NObj* obj = pending.back();
            pending.pop_back();
            if (!obj || !seen.insert(obj).second) continue;
            if (const CNode* node = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()) {
                for (const std::shared_ptr<NObj>& child : node->GetChildren()) pending.push_back(child.get());
            }
            obj->Retire();
        }
    }
    void PutBack() {
        PutBackRootChildren(_objects);
        _objects.clear();
    }

private:
    std::vector<std::shared_ptr<NObj>> _objects;
};

// A manager that reads a save into itself: its own saved form is kept and read back to put the
// running state back.
template <typename Manager>
bool ReplaceBySnapshot(pugi::xml_node doc, std::function<void()>& putBack, std::string& reason, const char* what) {
    if (!Manager::Exists()) return true;
    Manager& manager = Manager::GetInstance();
    auto running = std::make_shared<pugi::xml_document>();
    if (!manager.SaveToData(*running)) {
        reason = std::string("the running ") + what + " could not be kept";
        return false;
    }
    if (!manager.CreateFromData(doc)) {
        manager.CreateFromData(*running);
        reason = std::string("the ") + what + " could not be restored";
        return false;
    }
    putBack = [running] {
        if (Manager::Exists()) Manager::GetInstance().CreateFromData(*running);
    };
    return true;
}

void ReportLoadCommand(const char* condition) {
    ReportFailedCheck(condition, __FILE__, __LINE__, "execute_load", std::string());
    detail::BreakIfDebugging();
}

// Drawing and input after a restore: off until the scene is ready, on again when the script
// has no handler to do it. Run directly: a project's command file or macros must not change
// what the engine asks.
void SwitchRenderAndInput(bool on) {
    if (!NCommands::SetAllowRender(on)) ReportLoadCommand("NCommands::SetAllowRender(on)");
    if (!NCommands::SetInputLock(!on)) ReportLoadCommand("NCommands::SetInputLock(!on)");
}

// A screen space by its name and its place in the stack, as objects record where they were made.
struct EndedScreenSpace {
    std::wstring name;
    std::int32_t index = -1;
};

bool MadeIn(NObj& obj, const std::vector<EndedScreenSpace>& ended) {
    const CLocation* location = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CLocation>();
    if (!location) return false;
    return std::any_of(ended.begin(), ended.end(), [location](const EndedScreenSpace& space) {
        return location->screenspace_name == space.name && location->screenspace_index == space.index;
    });
}

// Takes the objects made in the ended screen spaces, with what hangs from them, out of the
// restored tree. They were never part of the running game, so they go silently.
void DetachObjectsMadeIn(const std::shared_ptr<NObj>& parent, const std::vector<EndedScreenSpace>& ended) {
    const CNode* current = parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    if (!current) return;
    const CNode::ChildList children = current->GetChildren();
    bool any = false;
    for (const std::shared_ptr<NObj>& child : children) {
        if (!child) continue;
        if (MadeIn(*child, ended)) {
            any = true;
        } else {
            DetachObjectsMadeIn(child, ended);
        }
    }
    if (!any) return;
    CNode* node = parent->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    if (!node) return;
    for (const std::shared_ptr<NObj>& child : node->DetachAllChildren()) {
        if (child && !MadeIn(*child, ended)) node->AddChild(child);
    }
}

// A screen space whose script the save does not hold (the message box's, which no save
// keeps) would stay on top with nothing reading there: its key triggers and clicks would go to
// no script and the spaces below would never get their input back. It ends as screenSpaceFin
// would end it, from the top down, and nothing of the old game runs. Its objects go with it:
// no script is left to answer their clicks or remove them, and a box opened again could not
// make its own under the same names.
void EndScreenSpacesWithoutTheirScript() {
    if (!CoreHelper::SysVars_Exists() || !CParserMgr::Exists()) return;
    auto& stack = CoreHelper::ScreenVars().screenSpaceStack;
    CParserMgr& parsers = CParserMgr::GetInstance();
    std::vector<EndedScreenSpace> ended;
    for (;;) {
        const ScreenVars::ScreenSpaceStack& spaces = stack.getCurVal(true).Get();
        if (spaces.size() <= 1 || parsers.FindParserById(spaces.back().source_parser_unique_id)) break;
        KMR_LOG_INFO(L"screenspace: '{}' ends with the restore: its script is not in the save", spaces.back().name);
        ended.push_back({spaces.back().name, static_cast<std::int32_t>(spaces.size()) - 1});
        stack.getCurValForWrite().Write().pop_back();
    }
    const std::shared_ptr<NObj> root = CoreHelper::Entities().pRoot;
    if (ended.empty() || !root) return;
    const ObjMgrLock lock = TryLockObjMgr(L"EndScreenSpacesWithoutTheirScript");
    if (lock) DetachObjectsMadeIn(root, ended);
}

std::vector<RestoreStep> RestoreStepsAboveState() {
    std::vector<RestoreStep> steps;
    steps.push_back({"the settings", [](pugi::xml_node, std::function<void()>&, std::string& reason) {
                         // The reduced pass writes only into the restored system state; without
                         // a novel layer (tools) its global variables still come back.
                         const bool applied = CVNLayerMgr::Exists() ? CVNLayerMgr::GetInstance().LoadSettings(false)
                                                                    : CoreHelper::SysVars().LoadGlobalVars();
                         if (applied) return true;
                         reason = "the settings or global variables could not be applied to the restored state";
                         return false;
                     }, "GlobalVars"});
    steps.push_back({"the objects", [](pugi::xml_node doc, std::function<void()>& putBack, std::string& reason) {
                         std::vector<std::shared_ptr<NObj>> running;
                         // An object that cannot be rebuilt (its picture removed since the save, a
                         // type without a loader) refuses the load: left out, the save would load
                         // as another scene than the one saved.
                         const bool whole = CreateEntitiesFromData(doc, running);
                         auto replaced = std::make_shared<ReplacedObjects>(std::move(running));
                         if (!whole) {
                             replaced->PutBack();
                             reason = "an object could not be rebuilt";
                             return false;
                         }
                         putBack = [replaced] { replaced->PutBack(); };
                         return true;
                     }, "Entities"});
    steps.push_back({"the tweens", [](pugi::xml_node doc, std::function<void()>& putBack, std::string& reason) {
                         if (!CTweenMgr::Exists()) return true;
                         auto state = std::make_shared<CTweenMgr::QueueState>();
                         if (!CTweenMgr::ReadFromData(doc, *state)) {
                             reason = "the tweens could not be restored";
                             return false;
                         }
                         CTweenMgr::GetInstance().ExchangeState(*state);
                         putBack = [state] {
                             if (CTweenMgr::Exists()) CTweenMgr::GetInstance().ExchangeState(*state);
                         };
                         return true;
                     }, "CTweenMgr"});
    steps.push_back({"the collision checks", [](pugi::xml_node doc, std::function<void()>& putBack, std::string& reason) {
                         return ReplaceBySnapshot<CColliderMgr>(doc, putBack, reason, "collision checks");
                     }, "CColliderMgr"});
    steps.push_back({"the walk area", [](pugi::xml_node doc, std::function<void()>& putBack, std::string& reason) {
                         return ReplaceBySnapshot<CPathfinderMgr>(doc, putBack, reason, "walk area");
                     }, "CPathfinderMgr"});
    steps.push_back({"the system objects", [](pugi::xml_node doc, std::function<void()>& putBack, std::string& reason) {
                         const pugi::xml_node sysEntities = doc.child("SysEntities");
                         Entities& entities = CoreHelper::Entities();
                         std::shared_ptr<NObj> backlog = entities.pBacklog;
                         if (const pugi::xml_node saved = sysEntities.child("Backlog").child("obj")) {
                             backlog = NBacklog::CreateFromData(saved);
                             if (!backlog) {
                                 reason = "the backlog could not be rebuilt";
                                 return false;
                             }
                         }
                         // Without a camera or a cursor nothing could be shown or clicked: such a
                         // save is refused rather than loaded into an empty slot.
                         std::shared_ptr<NObj> camera = NCamera::CreateFromData(sysEntities.child("Camera").child("obj"));
                         if (!camera) {
                             reason = "the camera could not be rebuilt";
                             return false;
                         }
                         std::shared_ptr<NObj> cursor = NCursor::CreateFromData(sysEntities.child("MouseCursor").child("obj"));
                         if (!cursor) {
                             reason = "the mouse cursor could not be rebuilt";
                             return false;
                         }
                         putBack = [runningBacklog = entities.pBacklog, runningCamera = entities.pCamera,
                                    runningCursor = entities.pMouseCursor] {
                             Entities& current = CoreHelper::Entities();
                             current.pBacklog = runningBacklog;
                             current.pCamera = runningCamera;
                             current.pMouseCursor = runningCursor;
                         };
                         entities.pBacklog = std::move(backlog);
                         entities.pCamera = std::move(camera);
                         entities.pMouseCursor = std::move(cursor);
                         return true;
                     }, "SysEntities"});
    steps.push_back({"the screen spaces", [](pugi::xml_node, std::function<void()>&, std::string&) {
                         // Written into the restored system state only, which a refusal drops
                         // whole: nothing to put back.
                         EndScreenSpacesWithoutTheirScript();
                         return true;
                     }, "SysVars"});
    return steps;
}

} // namespace

namespace {

// Set when a save's frame was read back and the window's frame was left to the next tick.
// Engine thread only.
bool& SaveFrameInTarget() {
    static bool inTarget = false;
    return inTarget;
}

// Encodes a read-back frame and stores it; run by the save writer, off the engine thread. `what`
// names the picture in the error ("slot picture", "screenshot").
bool StorePng(const platform::Image& image, const std::wstring& pngPath, const wchar_t* what) {
    std::string error;
    const std::vector<std::uint8_t> png = platform::encodePng(image, &error);
    const bool written = !png.empty() && CStreamLoadMgr::Exists() &&
                         CStreamLoadMgr::GetInstance().WriteFile(
                             NFilepath(pngPath), kLocationWrite,
                             std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    if (!written) KMR_LOG_ERROR(L"the {} could not be stored: '{}'", what, pngPath);
    return written;
}

// The local time prepared on a thread of its own; null where no thread can be started (a build
// without threads: the first formatting then reads the index, as it always did).
std::shared_ptr<std::future<void>> PrepareLocalTimeAhead() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return nullptr;
#else
    try {
        return std::make_shared<std::future<void>>(std::async(std::launch::async, [] { NHelper::PrepareLocalTime(); }));
    } catch (const std::system_error&) {
        return nullptr;
    }
#endif
}

} // namespace

void LinkGameStateMgr(CGameStateMgr& manager) {
    manager.SetSectionWriter("CTweenMgr", [](pugi::xml_node doc) {
        if (!CTweenMgr::Exists()) return static_cast<bool>(doc.append_child("CTweenMgr"));
        return CTweenMgr::GetInstance().SaveToData(doc);
    });
    manager.SetSectionWriter("CColliderMgr", [](pugi::xml_node doc) {
        if (!CColliderMgr::Exists()) return static_cast<bool>(doc.append_child("CColliderMgr"));
        return CColliderMgr::GetInstance().SaveToData(doc);
    });
    manager.SetSectionWriter("CPathfinderMgr", [](pugi::xml_node doc) {
        if (!CPathfinderMgr::Exists()) return static_cast<bool>(doc.append_child("CPathfinderMgr"));
        return CPathfinderMgr::GetInstance().SaveToData(doc);
    });

    GameStateLinks links;
    links.textboxText = [](NObj& obj) -> std::optional<std::wstring> {
        auto* textbox = dynamic_cast<NTextbox*>(&obj);
        if (!textbox) return std::nullopt;
        return textbox->GetState(NStateGetMethod::CURRENT).text;
    };
    links.drawFrame = [] {
        if (CoreMgr::Exists()) CoreMgr::GetInstance().Draw(true);
    };
    links.writeScreenshot = [](const std::wstring& pngPath, std::int32_t width, std::int32_t height) {
        if (!CRenderMgr::Exists()) return false;
        Texture shot = CRenderMgr::GetInstance().GetScreenshot();
        return shot.resize({width, height}) && shot.saveAsPng(pngPath);
    };
    // Only the read-back stays on the engine thread, and it reads only the rows the slot picture
    // uses; encoding and the write (with its fsync) are the save writer's. The window is drawn
    // again at the next tick, not here: the frame read back was never shown.
    links.readScreenshot = [](const std::wstring& pngPath, std::int32_t width,
                              std::int32_t height) -> std::function<bool()> {
        if (!CRenderMgr::Exists()) return {};
        auto image = std::make_shared<platform::Image>(CRenderMgr::GetInstance().ReadScreenshotScaled({width, height}));
        RequestFrame();
        SaveFrameInTarget() = true;
        if (image->empty()) return {};
        return [image, pngPath] { return StorePng(*image, pngPath, L"slot picture"); };
    };
    links.writeLastFrame = [](const std::wstring& pngPath) {
        if (!CRenderMgr::Exists()) {
            KMR_LOG_ERROR(L"no renderer to take a screenshot: '{}'", pngPath);
            return false;
        }
        // A save's frame (objects left out) may still be in the target: the window's frame is
        // drawn first, as it will be at the next tick.
        if (std::exchange(SaveFrameInTarget(), false) && CoreMgr::Exists()) CoreMgr::GetInstance().Draw(true);
        // Only the read-back stays on the engine thread. Encoding a large frame takes longer than
        // a film's sound is queued ahead, so done here it would leave the sound to run dry; the
        // save writer encodes and stores it, in the order the pictures were taken.
        auto image = std::make_shared<platform::Image>(CRenderMgr::GetInstance().ReadScreenshot());
        if (image->empty()) {
            KMR_LOG_ERROR(L"the frame could not be read back for the screenshot '{}'", pngPath);
            return false;
        }
        PostSaveWrite([image, pngPath] { return StorePng(*image, pngPath, L"screenshot"); }, false);
        return true;
    };
    links.maxTextureSide = []() -> std::int64_t {
        const int side = platform::gl::versionString().empty() ? 0 : platform::gl::maxTextureSize();
        return side > 0 ? side : CTextureMgr::kFallbackMaxTextureSize;
    };
    // A text line that waits adds a point while this manager lives.
    NCommands::SetRollbackPointAdder([] {
        if (CGameStateMgr::Exists()) CGameStateMgr::GetInstance().AddRollbackPoint();
    });
    // The first save's date would otherwise read the time-zone index on the engine thread.
    std::shared_ptr<std::future<void>> localTimeReady = PrepareLocalTimeAhead();
    links.unlink = [localTimeReady] {
        NCommands::SetRollbackPointAdder(nullptr);
        if (localTimeReady && localTimeReady->valid()) localTimeReady->wait();
    };

    links.restoreSteps = RestoreStepsAboveState();
    links.recordShownText = []() -> bool {
        if (!CoreHelper::SysVars_Exists()) return true;
        const std::shared_ptr<NTextbox> textbox = std::dynamic_pointer_cast<NTextbox>(CoreHelper::SysVars().GetTextbox());
        const std::shared_ptr<NObj>& backlog = CoreHelper::Entities().pBacklog;
        if (!textbox || !backlog) return true;
        const std::wstring text = textbox->GetState(NStateGetMethod::PUSH).text;
        // Recorded once: a rollback or load to a line whose text the backlog ends with adds none.
        if (const auto* own = dynamic_cast<const NBacklog*>(backlog.get()); own && BacklogEndsWithText(*own, text)) {
            return true;
        }
        const BacklogLink& link = GetBacklogLink();
        return !link.PushNewLine || link.PushNewLine(*backlog, text, true);
    };
    links.updatePathfinder = [] {
        if (CPathfinderMgr::Exists()) CPathfinderMgr::GetInstance().Update();
    };
    links.lockAfterRestore = [] { SwitchRenderAndInput(false); };
    links.unlockAfterRestore = [] { SwitchRenderAndInput(true); };
    links.closeMessageBox = [] {
        if (NDialog* box = NDialog::Current()) box->Close();
    };
    manager.SetLinks(std::move(links));
}

} // namespace kmr

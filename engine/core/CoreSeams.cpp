#include "core/CoreSeams.h"

#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "core/VNLayerMgr.h"
#include "runtime/CoreHelper.h"
#include "foundation/FoundationHooks.h"
#include "foundation/LogHost.h"
#include "input/InputMgr.h"
#include "commands/CommandHandlers.h"
#include "objects/Button.h"
#include "objects/Image.h"
#include "objects/MouseCursor.h"
#include "physics/ColliderMgr.h"
#include "physics/WorldTweenServices.h"
#include "render/ResourceRelease.h"
#include "render/SpriteAnimationCtrl.h"
#include "script/CommandTable.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "scene/ObjMgr.h"
#include "state/Entities.h"
#include "state/CurrentState.h"
#include "state/SysVarsSeams.h"
#include "text/Backlog.h"
#include "script/ParserServices.h"
#include "text/TextboxState.h"
#include "tilemap/PathfinderMgr.h"
#include "tween/TweenMgr.h"
#include "vars/VarParserMgr.h"
#include "world3d/Axes.h"
#include "world3d/Camera.h"
#include "world3d/CameraMgr.h"
#include "world3d/Grid.h"

#if __has_include("scene/LineContext.h")
#include "scene/LineContext.h"
#include "foundation/RunMode.h"
#define KMR_HAS_SCENE_LINE_CONTEXT 1
#endif

namespace kmr {

namespace {

// The application of the current core, or null. Reached without CoreHelper::App: that one
// reports a failed check when there is no core, and these calls run inside failed-check
// reports, which must not report again.
CoreApp::MyAppAbstract* CurrentApp() {
    if (!CoreMgr::Exists()) return nullptr;
    return CoreMgr::GetInstance().GetApp();
}

class CoreLogHost final : public LogHost {
public:
    int RunMode() const override { return CoreHelper::CoreVars().runMode.load(); }
    std::thread::id CoreThreadId() const override { return CoreHelper::CoreVars().core_thread_id.load(); }
    bool GamePlayMode() const override { return CoreHelper::CoreVars().gameplaymode.load(); }
    bool IsTextSkipping() const override { return IsTextSkippingPublished(); }
    bool CoreExists() const override { return CoreMgr::Exists(); }
    std::wstring ParserStackText() const override { return ::kmr::ParserStackText(); }
    void ShowErrorMessage(const std::string& utf8) override {
        if (CoreApp::MyAppAbstract* app = CurrentApp()) app->showErrorMessage(utf8);
    }
    void ShowFatalMessage(const std::string& utf8) override {
        if (CoreApp::MyAppAbstract* app = CurrentApp()) app->showFatalMessage(utf8);
    }
};

CoreLogHost gCoreLogHost;

// The file-path prefix of the parser running now, as of this line; empty without a parser.
std::wstring CurrentScriptPathPrefix() {
    if (!CParserMgr::Exists() || CParserMgr::GetInstance().ParserCount() == 0) return {};
    const std::shared_ptr<Parser> parser = CParserMgr::GetInstance().CurParser();
    if (!parser) return {};
    parser->filepathPrefix.EraseFutureVersions();
    return parser->filepathPrefix.getCurVal(true);
}

} // namespace

void InstallCoreSeams() {
    SetLogHost(&gCoreLogHost);

    FoundationHooks hooks;
    hooks.isToolMode = [] { return CoreHelper::CoreVars().runMode.load() == kToolMode; };
    hooks.isGamePlayMode = [] { return CoreHelper::CoreVars().gameplaymode.load(); };
    hooks.hasGameState = [] { return CoreHelper::SysVars_Exists(); };
    hooks.currentScriptPathPrefix = [] { return CurrentScriptPathPrefix(); };
    hooks.expandScriptText = [](const std::wstring& text) {
        return CVarParserMgr::Exists() ? CVarParserMgr::GetInstance().GetExpanded(text) : text;
    };
    hooks.addTrackedMemory = &AddTrackedMemory;
    hooks.removeTrackedMemory = &RemoveTrackedMemory;
    SetFoundationHooks(std::move(hooks));

    // Textboxes make their wait icons through this before any script line runs: a saved
    // textbox is rebuilt with its icon on load, before any "textWaitIcon" line. The name comes
    // expanded already and is not expanded again.
    SetWaitIconMaker([](const std::wstring& name) { return NSprite::CreateFromExpanded(NType::cg, L"", name); });

    // Each layer's own registration, in one place. Their answers look their managers up when
    // asked, so the managers' start-up and shut-down order is theirs alone.
    //
    // The commands first: the command manager's table takes the handlers as it is built.
    NCommands::InstallCommandHandlers();
    RegisterScriptSeams();
    // The state's part of the services, registered when the core was made, wraps them again.
    if (SysVarsSeams::Installed()) RegisterStateSeams();
    SetAnimationRunningQuery(&IsPictureAnimationRunning);
    RegisterSceneSeams();
    RegisterInputSeams();
    RegisterTweenSeams();
    RegisterCameraSeams();
    RegisterPhysicsSeams();
    RegisterTilemapSeams();
    // The operations find the backlog they are handed, so one installation serves every backlog
    // (the first novel state's, a loaded one, a test play's); a later backlog installs none.
    InstallBacklogOperations();
    // The backlog's voice buttons are objects, which the text area does not name.
    SetBacklogVoiceButtonMaker(&NButton::MakeBacklogVoiceButton);

#ifdef KMR_HAS_SCENE_LINE_CONTEXT
    LineContextSource source;
    source.curScriptLine = [] { return CoreHelper::CoreVars().GetMainParserLine(); };
    source.gameplaymode = [] { return CoreHelper::CoreVars().gameplaymode.load(); };
    source.gamemode_triggerline = [] { return CoreHelper::CoreVars().gamemode_triggerline; };
    SetLineContextSource(source);
#endif
}

void RemoveCoreSeams() {
    RemoveTilemapSeams();
    RemovePhysicsSeams();
    RemoveCameraSeams();
    RemoveTweenSeams();
    RemoveInputSeams();
    RemoveSceneSeams();
    SetAnimationRunningQuery(nullptr);
    RemoveScriptSeams();
    SetCommandHandlers(nullptr);
    SetWaitIconMaker({});
#ifdef KMR_HAS_SCENE_LINE_CONTEXT
    SetLineContextSource({});
#endif
    ResetFoundationHooks();
    SetLogHost(nullptr);
}

void PrepareCoreStart() { InstallCoreSeams(); }

void CancelCoreStart() { RemoveCoreSeams(); }

void InstallStateLinks() {
    Entities::DefaultObjectMakers makers;
    makers.backlog = []() -> std::shared_ptr<NObj> { return kmr::MakePooled<NBacklog>(); };
    makers.mouseCursor = []() -> std::shared_ptr<NObj> { return NCursor::Create(); };
    makers.axes = []() -> std::shared_ptr<NObj> { return kmr::MakePooled<NAxes>(); };
    makers.grid = []() -> std::shared_ptr<NObj> { return kmr::MakePooled<NGrid>(); };
    Entities::SetDefaultObjectMakers(makers);

    ClearResetLinks clear;
    // The camera as the cameraReset command resets it; its result does not change the clear's.
    clear.resetCamera = [] { ResetSceneCamera(); };
    clear.resetKeyTriggers = [] {
        if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetKeyTriggers();
    };
    // The checks first: none may be left naming a group id that is dropped.
    clear.resetCollisions = [] {
        if (!CColliderMgr::Exists()) return;
        CColliderMgr::GetInstance().ClearCollisionChecks();
        CColliderMgr::GetInstance().ClearColliderGroups();
    };
    SetClearResetLinks(clear);
    RegisterStateSeams();
}

void RemoveStateLinks() {
    RemoveStateSeams();
    SetClearResetLinks({});
    Entities::SetDefaultObjectMakers({});
}

} // namespace kmr

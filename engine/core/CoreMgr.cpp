#include "core/CoreMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "runtime/Clock.h"
#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "core/CoreInitFailure.h"
#include "core/CoreSeams.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "runtime/TimeMgr.h"
#include "core/VNLayerMgr.h"
#include "commands/CommandHandlers.h"
#include "foundation/FailedCheckReport.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/LogMgr.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "input/PickingMgr.h"
#include "media/AudioMgr.h"
#include "media/MediaScriptFuncs.h"
#include "objects/MouseCursor.h"
#include "objects/ObjScriptFuncs.h"
#include "physics/ColliderMgr.h"
#include "physics/WorldTweenServices.h"
#include "platform/gl.h"
#include "platform/os.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/FontMgr.h"
#include "render/ShaderMgr.h"
#include "render/TextureMgr.h"
#include "render/ResourceRelease.h"
#include "scene/ObjMgr.h"
#include "script/CommandFileFallback.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "state/SysVarsSeams.h"
#include "state/VNState.h"
#include "text/Backlog.h"
#include "text/TextFrame.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TilemapBufferMgr.h"
#include "tween/TweenMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"
#include "world3d/Camera.h"
#include "world3d/CameraMgr.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

constexpr int kUpdateFps = 500;
constexpr int kDrawFps = 120;
// The editor's preview while the author edits: a still scene needs few frames, and the editor
// itself needs the processor.
constexpr int kDrawFpsEditing = 30;
constexpr int kFixedUpdateFps = 50;

// A tick this late comes from a stall (a dragged window, a breakpoint, a slow load); it is
// dropped rather than fed to the animations, but never more than a few in a row, so that a
// machine that is simply slow still moves.
constexpr double kLongDelayMs = 1000.0;
constexpr int kMaxSkippedLongDelayFrames = 3;
// After this long without fixed steps they are given up instead of caught up.
constexpr std::int64_t kFixedGiveUpMs = 4000;
// The last part of the update wait is yielded away in small slices, as a sleep may overshoot.
constexpr double kWaitYieldMarginMs = 0.3;

constexpr std::int64_t kNsPerMs = 1'000'000;

// Process-wide: once closed, no core of this process closes again (the application's exit
// calls CloseEngine a second time).
bool gEngineClosed = false;
int gSkippedLongDelayFrames = 0;
bool gDrawEveryTick = false;
// Wall time of the last frame drawn and presented (render and swap).
double gLastDrawCostMs = 0;
// A tick that restored a saved state (a load, a rollback) shows nothing: its turn has had the
// restore's work. The restored scene is drawn by the next tick, whatever the draw rate says (the
// restore restarted its clock), so that no more ticks than that one run on it unseen.
bool gRestoreTick = false;
bool gRestoredFrameOwed = false;
// The report of the step that stopped the last start-up; one core starts at a time.
std::string gInitFailureReport;

// A step that stops start-up. The report is logged (and written out before anything else
// happens) but not shown here: the application's fatal box for the failed start-up carries it,
// so the one fault is one box.
void ReportInitFailure(const char* condition, int line, const char* function, const std::wstring& reason = {}) {
    const std::string report = FailedCheckReport(condition, __FILE__, line, function, NHelper::WStringToUtf8(reason));
    if (CLogMgr::Exists()) {
        CLogMgr::GetInstance().Log(report, LOG_INFO, true);
    } else {
        platform::os::debugOutput(report);
    }
    gInitFailureReport = report;
    detail::BreakIfDebugging();
}

// ---------------------------------------------------------------------------------------------
// Creation order. One row per manager; a row creates its manager when its rule says so and runs
// the manager's own initialisation, false stopping start-up there. Subsystems add their rows in
// their place as they are built; the comments hold the places still empty.

struct CreationRow {
    const char* step;
    bool (*create)();
};

bool CreateStreamLoader() {
    // The application normally made it already, with the directories it chose.
    if (CStreamLoadMgr::Exists()) return true;
    CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
    if (!CStreamLoadMgr::GetInstance().Init()) {
        ReportInitFailure("CStreamLoadMgr::GetInstance().Init()", __LINE__, "InitManagers");
        return false;
    }
    return true;
}

bool CreateLogMgr() {
    // The application normally made it already, so that its own start-up is logged too.
    if (!CLogMgr::Exists()) CLogMgr::CreateInstance(CStreamLoadMgr::GetInstance());
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    KMR_LOG_INFO(L"kmr read directory: '{}'", loader.GetReadDirectory());
    KMR_LOG_INFO(L"kmr write directory: '{}'", loader.GetWriteDirectory());
    return true;
}

template <typename T>
bool Create() {
    T::CreateInstance();
    return true;
}

bool CreateCSVMgr() {
    // A manager left by an earlier engine run in this process would carry its tables and column
    // history into this one; the novel starts with none.
    if (CCSVMgr::Exists()) CCSVMgr::DestroyInstance();
    CCSVMgr::CreateInstance();
    return true;
}

bool CreateShaderMgr() {
    // Created afresh: programs left by an earlier engine in this process belong to its context.
    if (CShaderMgr::Exists()) CShaderMgr::DestroyInstance();
    CShaderMgr::CreateInstance();
    // A host without a GL context (the core's headless tests) draws nothing, so there is nothing
    // to build; a real window always brings its context before the core starts.
    if (platform::gl::versionString().empty()) return true;
    // Reported, but start-up goes on: the engine still runs its scripts, and the log says which
    // program failed.
    if (!CShaderMgr::GetInstance().Init()) {
        ReportFailedCheck("CShaderMgr::GetInstance().Init()", __FILE__, __LINE__, "InitManagers", std::string());
        detail::BreakIfDebugging();
    }
    return true;
}

bool CreateCommandMgr() {
    // The editor may have made it for its command help; it is initialised either way.
    if (!CCommandMgr::Exists()) CCommandMgr::CreateInstance();
    if (!CCommandMgr::GetInstance().Init()) {
        ReportInitFailure("CCommandMgr::GetInstance().Init()", __LINE__, "InitManagers", LastCommandFileFailure());
        return false;
    }
    return true;
}

// A manager left by an earlier engine run in this process would carry that run's state.
template <typename T>
bool CreateFresh() {
    if (T::Exists()) T::DestroyInstance();
    T::CreateInstance();
    return true;
}

// The object and sound functions read the scene, above the variables: they replace their
// placeholders here.
bool CreateVarParserMgr() {
    CreateFresh<CVarParserMgr>();
    RegisterObjectScriptFunctions(CVarParserMgr::GetInstance());
    RegisterMediaScriptFunctions(CVarParserMgr::GetInstance());
    return true;
}

bool CreateGameStateMgr() {
    // Saves hold only what the object factory can load again.
    RegisterObjFactory();
    CreateFresh<CGameStateMgr>();
    LinkGameStateMgr(CGameStateMgr::GetInstance());
    if (!CGameStateMgr::GetInstance().Init()) {
        ReportInitFailure("CGameStateMgr::GetInstance().Init()", __LINE__, "InitManagers");
        return false;
    }
    return true;
}

const CreationRow kCreationOrder[] = {
    {"create CStreamLoadMgr", &CreateStreamLoader},
    {"create CLogMgr", &CreateLogMgr},
    {"create CTimeMgr", &Create<CTimeMgr>},
    // Created afresh: one left by an earlier engine in this process remembers that engine's
    // GL state. The resolution set-up makes its targets (setAppResolution).
    {"create CRenderMgr", &CreateFresh<CRenderMgr>},
    // Created afresh: buffers pooled by an earlier engine in this process belong to its context.
    {"create CBufferMgr", &CreateFresh<CBufferMgr>},
    // Created afresh: textures pooled by an earlier engine in this process belong to its context.
    {"create CTextureMgr", &CreateFresh<CTextureMgr>},
    // Its glyph textures belong to that context too.
    {"create CFontMgr", &CreateFresh<CFontMgr>},
    // Created afresh: its maps hold textures of that context.
    {"create CTilemapBufferMgr", &CreateFresh<CTilemapBufferMgr>},
    // Created afresh: its buffers belong to the audio context it opens and closes.
    {"create CAudioMgr", &CreateFresh<CAudioMgr>},
    {"create CShaderMgr", &CreateShaderMgr},
    {"create CCSVMgr", &CreateCSVMgr},
    {"create CCommandMgr", &CreateCommandMgr},
    // Its Init runs at the end of CoreMgr::Init, once the first novel state exists.
    {"create CVNLayerMgr", &CreateFresh<CVNLayerMgr>},
    {"create CObjMgr", &CreateFresh<CObjMgr>},
    {"create CInputMgr", &CreateFresh<CInputMgr>},
    {"create CPickingMgr", &CreateFresh<CPickingMgr>},
    {"create CGameStateMgr", &CreateGameStateMgr},
    {"create CColliderMgr", &CreateFresh<CColliderMgr>},
    // Created afresh: its walk area belongs to an earlier engine's scene.
    {"create CPathfinderMgr", &CreateFresh<CPathfinderMgr>},
    {"create CVarParserMgr", &CreateVarParserMgr},
    {"create CTweenMgr", &CreateFresh<CTweenMgr>},
    {"create CExternScriptMgr", &CreateFresh<CExternScriptMgr>},
};

// ---------------------------------------------------------------------------------------------
// Shut-down order. Managers without a row live until the process ends. Each destruction takes
// the instance out under its type's mutex, so other threads see it whole or gone.

struct CloseRow {
    const char* step;
    void (*run)(CoreMgr& core);
};

template <typename T>
void Destroy(CoreMgr&) {
    T::DestroyInstance();
}

void RecordReadLines(CoreMgr& core) {
    if (!core.IsInitialised()) return;
    // The lines the player has read go into the global-variable document in memory. It must
    // come before the save below, or the player's read-text progress of this session is lost.
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) {
        CParserMgr::GetInstance().MainParser()->SaveCurReadlineTracker();
    }
}

void SaveGlobalVariables(CoreMgr&) {
    // Forced: the variables are recorded and the file written whatever touched the document.
    if (CGameStateMgr::Exists()) CGameStateMgr::GetInstance().SaveGlobalVariables(true);
}

// A save still being written is stored before the file access and the log go.
void FinishSaveWrites(CoreMgr&) { WaitForSaveWrites(); }

void FinishLog(CoreMgr&) {
    if (CLogMgr::Exists()) CLogMgr::GetInstance().ClearRemainingLogs();
    KMR_LOG_INFO(L"\nCloseEngine \n");
}

void DropRegularEventFunctions(CoreMgr& core) { core.ClearEventFunctionQueue(); }

// A layer's seams go at the close step that ends what they answer for (the novel states, or the
// layer's manager), as they always did: the steps after, and an exit that destroys the core only
// with the process's statics, find none installed.
void DropNovelStates(CoreMgr& core) {
    core.vnstates.clear();
    RemoveStateSeams();
}

template <typename T, void (*RemoveSeams)()>
void DestroyWithSeams(CoreMgr& core) {
    Destroy<T>(core);
    RemoveSeams();
}

void StopStreamPrefetch(CoreMgr&) {
    // Before the resource managers go, so that no prefetch runs against a destroyed one.
    if (CStreamLoadMgr::Exists()) CStreamLoadMgr::GetInstance().StopFetchPool();
}

const CloseRow kCloseOrder[] = {
    {"close: record read lines", &RecordReadLines},
    {"close: save global variables", &SaveGlobalVariables},
    {"close: finish save writes", &FinishSaveWrites},
    {"close: finish log", &FinishLog},
    {"close: drop event functions", &DropRegularEventFunctions},
    {"close: drop novel states", &DropNovelStates},
    {"destroy CObjMgr", &DestroyWithSeams<CObjMgr, &RemoveSceneSeams>},
    {"destroy CInputMgr", &DestroyWithSeams<CInputMgr, &RemoveInputSeams>},
    {"destroy CPickingMgr", &Destroy<CPickingMgr>},
    {"destroy CGameStateMgr", &Destroy<CGameStateMgr>},
    {"destroy CCommandMgr", &Destroy<CCommandMgr>},
    {"destroy CCSVMgr", &Destroy<CCSVMgr>},
    {"destroy CParserMgr", &DestroyWithSeams<CParserMgr, &RemoveScriptSeams>},
    {"destroy CTweenMgr", &DestroyWithSeams<CTweenMgr, &RemoveTweenSeams>},
    {"destroy CRenderMgr", &Destroy<CRenderMgr>},
    {"close: stop stream prefetch", &StopStreamPrefetch},
    {"destroy CTextureMgr", &Destroy<CTextureMgr>},
    {"destroy CTilemapBufferMgr", &Destroy<CTilemapBufferMgr>},
    {"destroy CFontMgr", &Destroy<CFontMgr>},
    {"destroy CAudioMgr", &Destroy<CAudioMgr>},
    {"destroy CShaderMgr", &Destroy<CShaderMgr>},
    {"destroy CBufferMgr", &Destroy<CBufferMgr>},
    {"destroy CColliderMgr", &DestroyWithSeams<CColliderMgr, &RemovePhysicsSeams>},
    {"destroy CPathfinderMgr", &DestroyWithSeams<CPathfinderMgr, &RemoveTilemapSeams>},
    // Last, so that every step above can still log.
    {"destroy CLogMgr", &Destroy<CLogMgr>},
};

} // namespace

void ResetCoreProcessState() {
    gEngineClosed = false;
    gSkippedLongDelayFrames = 0;
    gRestoreTick = false;
    gRestoredFrameOwed = false;
}

CoreMgr::CoreMgr(CoreApp::MyAppAbstract* app) : _app(app) {
    CoreHelper::AttachCore({_app, &vnstates, &_eventFunctions});
    InstallStateLinks();
}

CoreMgr::~CoreMgr() {
    vnstates.clear();
    _eventFunctions.DropAll();
    // Last: what the states' objects do as they go may still reach the core.
    CoreHelper::DetachCore();
    RemoveStateLinks();
    if (_seamsInstalled) RemoveCoreSeams();
}

void CoreMgr::SetNovelReadySource(NovelReadySource source) { _novelReady = std::move(source); }

void CoreMgr::SetStepObserver(StepObserver observer) { _stepObserver = std::move(observer); }

void CoreMgr::Step(const char* step) const {
    if (_stepObserver) _stepObserver(step);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

bool CoreMgr::Init() {
    gInitFailureReport.clear();
    kmr::CoreVars& vars = CoreHelper::CoreVars();
    const int runMode = _app ? _app->getRunMode() : 0;
    const bool toolMode = runMode == kToolMode;

    // The log manager created below already asks for these: its header names the run mode, it
    // captures library output on the engine thread only and shows errors only in play mode.
    vars.runMode = runMode;
    vars.gameplaymode = runMode == kStandaloneGame;
    vars.core_thread_id = std::this_thread::get_id();
    InstallCoreSeams();
    _seamsInstalled = true;

    if (!toolMode && !InitManagers()) return false;

    vnstates.push_back(std::make_shared<VNState>());
    // Reports a failed check should the new state hold no system variables.
    CoreHelper::SysVars();

    CoreHelper::CoreVars(true);
    vars.runMode = runMode;
    vars.gameplaymode = runMode == kStandaloneGame;
    vars.closeRequested = false;
    vars.gamemode_triggerline = 0;
    vars.core_thread_id = std::this_thread::get_id();

    CoreHelper::Entities().pCamera = NCamera::Create();
    // In every run mode, tool mode included, the first novel state gets a fresh cursor.
    CoreHelper::Entities().pMouseCursor = NCursor::Create();

    if (!toolMode) {
        CTimeMgr& time = CTimeMgr::GetInstance();
        time.SetDrawFPS(kDrawFps);
        time.SetUpdateFPS(kUpdateFps);
        time.SetFixedUpdateFPS(kFixedUpdateFps);
        Step("init CVNLayerMgr");
        if (!CVNLayerMgr::GetInstance().Init()) {
            ReportInitFailure("kmr::CVNLayerMgr::GetInstance().Init()", __LINE__, "Init",
                              CVNLayerMgr::GetInstance().InitFailure());
            return false;
        }
    }

    // The first frame shows whatever the start-up made.
    RequestFrame();
    KMR_LOG_INFO(L"CoreMgr::Init complete");
    _initialised = true;
    return true;
}

const std::string& CoreInitFailureReport() { return gInitFailureReport; }

bool CoreMgr::InitManagers() {
    for (const CreationRow& row : kCreationOrder) {
        Step(row.step);
        if (!row.create()) return false;
    }
    return true;
}

void CoreMgr::CloseEngine() {
    if ((_app && _app->getRunMode() == kToolMode) || gEngineClosed) return;
    gEngineClosed = true;

    for (const CloseRow& row : kCloseOrder) {
        Step(row.step);
        row.run(*this);
    }
    // Its exit calls CloseEngine again while the core exists; the flag above ends that call.
    if (_app) _app->exitApp();
}

// ---------------------------------------------------------------------------------------------
// Tick

void CoreMgr::SetDrawEveryTick(bool on) { gDrawEveryTick = on; }

namespace {

std::uint64_t RestoreCount() { return CGameStateMgr::Exists() ? CGameStateMgr::GetInstance().RestoreCount() : 0; }

} // namespace

void CoreMgr::WaitForUpdateLapse() {
    // Nothing to draw: the next tick may wait for input up to the quiet lapse. An input event
    // ends the wait early; it is handled by the loop's next turn, whose tick then comes at the
    // update lapse as usual.
    if (_app && !gDrawEveryTick && !IsFrameRequested()) {
        const double quietMs = kQuietTickMs - CTimeMgr::GetInstance().MsSinceUpdate();
        if (quietMs > kWaitYieldMarginMs) _app->waitForInput(quietMs);
    }
    // Sleep through most of the wait and yield the rest: a busy wait here would hold a whole
    // core at 500 ticks per second. The time manager is fetched afresh on every attempt.
    for (;;) {
        const double remainingMs = CTimeMgr::GetInstance().MsUntilUpdate();
        if (remainingMs <= 0) return;
        if (remainingMs > kWaitYieldMarginMs) {
            ClockSleepNs(std::llround((remainingMs - kWaitYieldMarginMs) * kNsPerMs));
        } else {
            ClockSleepNs(0);
        }
    }
}

void CoreMgr::Update(bool immediate) {
    kmr::CoreVars& vars = CoreHelper::CoreVars();
    if (vars.closeRequested) {
        CloseEngine();
        return;
    }
    // Before start-up and in tool mode there is no clock to tick by.
    if (!CTimeMgr::Exists()) return;
    gRestoreTick = false;
    const std::uint64_t restoresBefore = RestoreCount();

    if (!immediate) WaitForUpdateLapse();

    if (vars.runMode == kStandaloneGame && _app) {
        CTimeMgr& time = CTimeMgr::GetInstance();
        std::wstring title = vars.novelTitle.get();
        if (CoreHelper::SysVars_Exists()) title += CoreHelper::DisplayVars().title_suffix.getCurVal(false);
        title += L" - Kesmar (Tovra Engine) ";
        if (vars.displayFPS || vars.displayRAM) {
            title += L"(";
            if (vars.displayFPS) {
                title += fmt::format(L"fps render: {} update: {}", static_cast<std::uint32_t>(time.GetDrawFPS()),
                                     static_cast<std::uint32_t>(time.GetUpdateFPS()));
            }
            if (vars.displayRAM) {
                if (vars.displayFPS) title += L" ";
                title += fmt::format(L"RAM: {}mb", GetUsedResourceMemoryMB());
            }
            title += L")";
        }
        _app->setAppTitle(NHelper::WStringToUtf8(title));
    }

    double deltaMs = 0;
    if (!immediate) {
        CTimeMgr& time = CTimeMgr::GetInstance();
        time.UpdateFPSCounters();
        time.AddUpdateFrame();
        deltaMs = time.GetDeltaUpdateMs();
        if (deltaMs > kLongDelayMs) {
            if (gSkippedLongDelayFrames < kMaxSkippedLongDelayFrames) {
                ++gSkippedLongDelayFrames;
                KMR_LOG_DEBUG(L"skipping odd long-delay frame. delta-ms: {}. count: {}", deltaMs,
                              gSkippedLongDelayFrames);
                time.ResetClocks();
                return;
            }
        } else {
            gSkippedLongDelayFrames = 0;
        }
    }

    const bool input = CInputMgr::Exists();
    if (vars.engineState.load() == EngineState::paused) {
        Step("tick: paused");
        // A paused test play still collects input, so that the free camera can move.
        if (input) CInputMgr::GetInstance().EndFrame();
        if (CCameraMgr::Exists()) CCameraMgr::GetInstance().UpdateFreeCamera();
        if (input) CInputMgr::GetInstance().StartFrame();
        RemoveEventFunctions({});
    } else if (_novelReady ? _novelReady() : CVNLayerMgr::Exists() && CVNLayerMgr::GetInstance().IsNovelReady()) {
        Step("tick: input end frame");
        if (input) CInputMgr::GetInstance().EndFrame();
        UpdateManagers(deltaMs);
        // Opened before the queues run: delegated key changes and trigger commands belong to it.
        Step("tick: input start frame");
        if (CInputMgr::Exists()) CInputMgr::GetInstance().StartFrame();
        // A button's save gives the reading back once its files are stored.
        NCommands::ReleaseStoredSaves();
        Step("tick: event functions");
        // What a deferred function changed (a clicked button's lines, a trigger) is drawn.
        if (ProcessEventFunctionQueues(immediate)) RequestFrame();
    } else {
        Step("tick: not ready");
        if (input) CInputMgr::GetInstance().ResetAllKeyStates();
        RemoveEventFunctions({});
    }
    if (RestoreCount() != restoresBefore) {
        gRestoreTick = true;
        gRestoredFrameOwed = true;
    }
}

void CoreMgr::UpdateManagers(double deltaMs) {
    Step("tick: update managers");
    // Threads that load resources read the image quality and the memory bound from here.
    PublishResourceSettings();
    // Before anything draws: textures pooled since the last tick (prefetches) get uploaded.
    if (CTextureMgr::Exists()) CTextureMgr::GetInstance().UpdatePendingTextures();
    if (CoreHelper::SysVars_Exists()) CoreHelper::CurVNState().EraseFutureVersions();
    // CGameStateMgr::UpdateTick, once the game-state manager exists.
    Step("tick: objects first");
    if (CObjMgr::Exists()) CObjMgr::GetInstance().Update_First();
    Step("tick: free camera");
    if (CCameraMgr::Exists()) CCameraMgr::GetInstance().UpdateFreeCamera();
    Step("tick: collider prepare");
    if (CColliderMgr::Exists()) CColliderMgr::GetInstance().PrepareFrame();
    // Every pooled map's tile animations move, whether or not an object shows the map now.
    Step("tick: tile maps");
    if (CTilemapBufferMgr::Exists()) CTilemapBufferMgr::GetInstance().UpdateBuffers();
    Step("tick: objects");
    if (CObjMgr::Exists()) CObjMgr::GetInstance().Update();
    Step("tick: tweens");
    if (CTweenMgr::Exists()) CTweenMgr::GetInstance().Update();
    Step("tick: picking");
    if (CPickingMgr::Exists()) CPickingMgr::GetInstance().Update();
    Step("tick: colliders");
    if (CColliderMgr::Exists()) CColliderMgr::GetInstance().Update();
    // After the tweens moved the walkers: the occupancy the tile moves of the next lines read.
    Step("tick: path finder");
    if (CPathfinderMgr::Exists()) CPathfinderMgr::GetInstance().Update();
    if (CCSVMgr::Exists()) CCSVMgr::GetInstance().Update();
    Step("tick: novel layer");
    if (CVNLayerMgr::Exists()) CVNLayerMgr::GetInstance().Update(deltaMs);

    CTimeMgr& time = CTimeMgr::GetInstance();
    if (time.IsTimeToFixedUpdate()) {
        FixedUpdate();
        time.AddFixedUpdateFrame();
    }
    // Once nothing has played for a while the sound device stops mixing silence; a start wakes it.
    if (CAudioMgr::Exists()) CAudioMgr::GetInstance().PauseDeviceWhenIdle();
    Step("tick: key triggers");
    if (CInputMgr::Exists()) CInputMgr::GetInstance().DispatchKeyTriggers();
    Step("tick: remove dead");
    // Loads on other threads only add to the counter; this test releases and reports for them.
    if (CObjMgr::Exists() && CObjMgr::GetInstance().RemoveDead() && IsOverMemoryAutoBound()) {
        ApplyMemoryAutoBound();
    }
}

void CoreMgr::RunFixedStep() {
    Step("fixed step");
    if (CObjMgr::Exists()) CObjMgr::GetInstance().Update_Fixed();
    if (CTweenMgr::Exists()) CTweenMgr::GetInstance().Update_Fixed();
}

void CoreMgr::FixedUpdate() {
    // Once per tick with due steps, however many: a held key's trigger runs at the fixed rate.
    Step("fixed: pressed key triggers");
    if (CInputMgr::Exists()) CInputMgr::GetInstance().DispatchPressedKeyTriggers();
    if (CoreHelper::CoreVars().FixedUpdateMethod != 0) {
        RunFixedStep();
        Step("fixed: collider check");
        if (CColliderMgr::Exists()) CColliderMgr::GetInstance().Update_Fixed();
        return;
    }

    CTimeMgr& time = CTimeMgr::GetInstance();
    const std::int64_t startNs = ClockNowNs();
    const std::int64_t sinceMs = (startNs - time.GetFixedUpdateClock()) / kNsPerMs;
    if (sinceMs >= kFixedGiveUpMs) {
        KMR_LOG_DEBUG(L"skipping fixed update due to dt_ms_from_now high. value: {}", sinceMs);
        time.AdvanceFixedClock(static_cast<int>(sinceMs));
        return;
    }

    const double lapseMs = time.GetFixedUpdateLapseMs();
    const int due = lapseMs > 0 ? static_cast<int>(static_cast<double>(sinceMs) / lapseMs) : 0;
    if (due >= 2) KMR_LOG_DEBUG(L"IsTimeToFixedUpdate count: {}. catchup-delay: {}ms", due, sinceMs);

    // Catching up stops after half a lapse of wall time: steps slower than the clock would
    // otherwise fall further behind on every tick.
    int ran = 0;
    while (ran < due) {
        if (ran > 0) {
            const std::int64_t spentMs = (ClockNowNs() - startNs) / kNsPerMs;
            if (static_cast<double>(spentMs) > lapseMs / 2) {
                KMR_LOG_DEBUG(L"consecutive fixed updates, stopped at: {}", ran);
                break;
            }
        }
        RunFixedStep();
        ++ran;
    }
    if (ran < due) KMR_LOG_DEBUG(L"IsTimeToFixedUpdate count: {} (actual)", ran);

    // The steps cut off above are dropped, not owed.
    time.AdvanceFixedClock(static_cast<int>(due * lapseMs));
    Step("fixed: collider check");
    if (CColliderMgr::Exists()) CColliderMgr::GetInstance().Update_Fixed();
}

// ---------------------------------------------------------------------------------------------
// Draw

void CoreMgr::Draw(bool force) {
    // The editor froze its preview: not even the clock of the draw rate moves.
    if (!CoreHelper::CoreVars().previewDrawEnabled) return;
    if (!_app || !CTimeMgr::Exists()) return;
    kmr::CoreVars& vars = CoreHelper::CoreVars();
    if ((!_app->isWindowVisible() && vars.runMode != kToolMode) || !vars.renderSwitch) return;

    CTimeMgr& time = CTimeMgr::GetInstance();
    if (vars.runMode == kHostedByEditor) time.SetDrawFPS(vars.gameplaymode ? kDrawFps : kDrawFpsEditing);

    // Unforced, a frame is drawn only when something may have changed the picture since the
    // last one; otherwise the one presented is still right. The request is taken before the
    // frame is made, so what the draw itself animates (a text reveal) asks for the next one.
    const auto unchanged = [&time] {
        return !gDrawEveryTick && !IsFrameRequested() && time.MsSinceDraw() < kFallbackDrawMs;
    };
    // While the reader makes the scene without waiting (its last pass stopped at its budget
    // with lines ready), a frame would draw everything made so far for a picture about to
    // change again: one is drawn every kBusyDrawLapseMs only. The request stays owed.
    const auto readerBusy = [&time] {
        if (gDrawEveryTick || !CParserMgr::Exists() || !CParserMgr::GetInstance().IsReaderBusy()) return false;
        const double lapseMs = std::max(kBusyDrawLapseMs, (1.0 + kBusyReadPerDraw) * gLastDrawCostMs);
        return time.MsSinceDraw() < lapseMs;
    };
    // The frame of a restore is drawn by the tick after it, at once.
    const auto held = [&](bool busyTest) {
        if (gRestoreTick) return true;
        if (gRestoredFrameOwed) return false;
        return !time.IsTimeToDraw() || unchanged() || (busyTest && readerBusy());
    };
    const EngineState state = vars.engineState.load();
    FrameRequest taken = FrameRequest::whole;
    if (state != EngineState::paused) {
        // The screen post shader moves on every call, drawn or not.
        if (CRenderMgr::Exists()) CRenderMgr::GetInstance().UpdatePostShaders();
        if (!force && held(true)) return;
        // A save screenshot is never shown: what was asked for is still owed to the screen.
        if (state != EngineState::screenshot) taken = TakeFrameRequestKind();
        Step("draw: objects last");
        if (CObjMgr::Exists()) CObjMgr::GetInstance().Update_Last();
    } else if (!force && held(false)) {
        return;
    } else {
        TakeFrameRequest();
    }

    // Also while paused: the free camera still moves then.
    Step("draw: camera matrices");
    if (CCameraMgr::Exists()) CCameraMgr::GetInstance().UpdateMatrices();
    time.AddDrawFrame();
    const std::int64_t drawStartNs = ClockNowNs();
    Step("draw: render");
    // Until the resolution set-up has made the render targets the frame is only cleared.
    const bool rendering = CRenderMgr::Exists() && CRenderMgr::GetInstance().HasTargets();
    if (rendering) {
        // Only a frame that part requests alone asked for may be drawn in part; forced, fallback,
        // reference and restored frames are whole.
        const bool part = !force && !gDrawEveryTick && !gRestoredFrameOwed && state == EngineState::normal &&
                          taken == FrameRequest::part;
        // The stand-alone game alone shows a box of the window: the editor reads whole frames.
        const bool windowTakesPart = vars.runMode == kStandaloneGame && _app->canShowFramePart();
        CRenderMgr::GetInstance().PlanFrame(part, state != EngineState::screenshot, windowTakesPart);
        // The backlog page and the text reveals move on now, so that the frame only reads them.
        PrepareTextForFrame();
        CRenderMgr::GetInstance().Render();
    } else {
        platform::gl::clear();
    }

    // A save screenshot is read back from the frame, never shown.
    if (state == EngineState::screenshot) return;
    Step("draw: present");
    if (rendering) KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    std::optional<CRenderMgr::PresentedPart> shownPart;
    if (rendering) shownPart = CRenderMgr::GetInstance().PresentedPartOfWindow();
    if (!shownPart) {
        _app->swapWindow();
    } else if (shownPart->size.x > 0 && shownPart->size.y > 0) {
        _app->showFramePart({shownPart->origin.x, shownPart->origin.y}, {shownPart->size.x, shownPart->size.y});
    }
    gRestoredFrameOwed = false;
    if (rendering) KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    gLastDrawCostMs = static_cast<double>(ClockNowNs() - drawStartNs) / kNsPerMs;
}

} // namespace kmr

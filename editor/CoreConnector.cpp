#include "editor/CoreConnector.h"

#include <array>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/Clock.h"
#include "editorlink/CoreConnector.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "core/VNLayerMgr.h"
#include "editor/CommandCatalog.h"
#include "editor/EditorApp.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "scene/Obj.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "world3d/CameraMgr.h"

namespace KmrEditor {

namespace {

constexpr int kIdleSleepMilliseconds = 1;
constexpr std::chrono::milliseconds kMinimisedFrameSleep{10};

std::function<void(std::chrono::milliseconds)>& ThrottleSleep() {
    static std::function<void(std::chrono::milliseconds)> sleep;
    return sleep;
}

} // namespace

// A lock held only to add or take tasks, never while one runs, so a posting engine thread
// waits at most for a list swap.
struct CoreConnector::QtTasks {
    struct Task {
        QtTaskKind kind;
        std::function<bool()> run;
    };
    mutable std::mutex mutex;
    std::deque<Task> tasks;
    static_assert(static_cast<int>(QtTaskKind::insertMenu) == 2, "one drop count per task kind");
    // Counts the drops of each kind, so a drain leaves out what was dropped while it ran.
    std::array<std::uint64_t, 3> drops{};
};

CoreConnector::CoreConnector() : _qtTasks(std::make_unique<QtTasks>()) {}

CoreConnector::~CoreConnector() {
    // Normally stopped already (the window's close, or start-up's failure path); a connector
    // dropped without that must not leave the engine to be destroyed off its thread.
    StopEngine();
}

CoreUtility::ConcurrentFuncQueue& CoreConnector::GetQueue() {
    if (!_queue) {
        _queue = std::make_unique<CoreUtility::ConcurrentFuncQueue>(
            [this] { FetchEditorInfo(); }, kIdleSleepMilliseconds, [this] { UpdateStatus(); });
    }
    return *_queue;
}

bool CoreConnector::StartEngine() {
    auto& queue = GetQueue();
    auto started = queue.Push([this] { return RunEngineStart(); });
    bool ready = false;
    try {
        ready = started.get();
    } catch (...) {
        // Already logged by the queue; the engine did not start.
    }
    if (!ready) return false;
    return RefreshCommandCatalog();
}

bool CoreConnector::RunEngineStart() {
    static char programName[] = "program name";
    static char arg1[] = "arg1";
    static char arg2[] = "arg2";
    static char* argv[] = {programName, arg1, arg2, nullptr};
    const EditorApp::Arguments arguments{3, argv};

    _app = std::make_shared<EditorApp>(arguments, *this);
    if (!_app->Init(arguments)) return false;
    if (_app->hasWindow()) _engineReady.store(true);
    return _engineReady.load();
}

void CoreConnector::StopEngine() {
    if (_stopped || !_queue) return;
    _stopped = true;
    _queue->SetEnabled(false);
    auto stopped = _queue->PushLast([this] { RunEngineStop(); });
    try {
        stopped.get();
    } catch (...) {
        // Logged by the queue; the worker has ended all the same.
    }
    // What the engine left for the Qt thread refers to an engine that is gone.
    std::lock_guard lock(_qtTasks->mutex);
    _qtTasks->tasks.clear();
}

void CoreConnector::RunEngineStop() {
    _engineReady.store(false);
    if (!_app) return;
    _app->exitApp();
    // The core points back to the application, so it goes first; both on this thread, which
    // owns the GL context.
    if (kmr::CoreMgr::Exists()) kmr::CoreMgr::DestroyInstance();
    _app.reset();
}

EditorApp* CoreConnector::App() {
    if (!_app) {
        CoreUtility::detail::ReportSingletonCheck("_app", __FILE__, __LINE__, nullptr);
        return nullptr;
    }
    return _app.get();
}

void CoreConnector::RunOneEngineFrame() {
    if (EditorApp* app = App()) {
        app->mainLoopIteration();
        ++_framesRun;
    }
}

void CoreConnector::FetchEditorInfo() {
    if (!_engineReady.load() || !_engineInfo.fetch_enabled.load()) return;
    const auto& vars = kmr::CoreHelper::CoreVars();
    if (IsMinimised() && !vars.gameplaymode.load()) {
        // Hidden and not playing: keep the engine alive at a fraction of the pace. No snapshot
        // now; a pending request stays pending.
        if (const auto& sleep = ThrottleSleep()) {
            sleep(kMinimisedFrameSleep);
        } else {
            std::this_thread::sleep_for(kMinimisedFrameSleep);
        }
        RunOneEngineFrame();
        UpdateStatus();
        return;
    }
    RunOneEngineFrame();
    UpdateStatus();
    const std::int64_t now = kmr::ClockNowNs();
    if (!_snapshotSchedule.Due(IsFetchRequested(), vars.gameplaymode.load(), vars.engineState.load(), now)) return;
    std::unique_lock lock(_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        _snapshotSchedule.LockBusy();
        return;
    }
    KmrCoreConnector::TakeEngineSnapshot(_engineInfo);
    _snapshotSchedule.Taken(now);
    MarkInfoFetched();
}

std::uintptr_t CoreConnector::NativeWindowId() {
    EditorApp* app = App();
    return app ? app->nativeWindowId() : 0;
}

void CoreConnector::UpdateStatus() {
    if (!_engineReady.load() || !kmr::CoreMgr::Exists()) return;
    if (kmr::CoreHelper::SysVars_Exists()) {
        _status.SetTitleSuffix(kmr::CoreHelper::SysVars().title_suffix.getCurVal(false));
    }
    if (kmr::CTimeMgr::Exists()) {
        const auto& time = kmr::CTimeMgr::GetInstance();
        _status.updateFps.store(time.GetUpdateFPS());
        _status.fixedUpdateFps.store(time.GetFixedUpdatesPerSecond());
    }
    bool alive = false;
    if (kmr::CoreHelper::VNStateCount() > 0) {
        const auto& preview = kmr::CoreHelper::Entities().pControlledObj;
        alive = preview && preview->GetRunState() == kmr::ALIVE;
    }
    _status.SetPreviewSlot({_previewSequence, alive});
    _status.previewObjectAlive.store(alive);
    if (kmr::CVNLayerMgr::Exists()) {
        _status._realtimePreviewOn.store(kmr::CVNLayerMgr::GetInstance()._realtimePreviewOn.load());
    }
    CopyFreeCameraStatus();
    if (_app) _app->NoteEngineState();
}

void CoreConnector::CopyFreeCameraStatus() {
    FreeCameraStatus copy;
    if (kmr::CInputMgr::Exists()) {
        const auto mouse = kmr::CInputMgr::GetInstance().GetMousePosition();
        copy.mouseX = mouse.x();
        copy.mouseY = mouse.y();
    }
    if (kmr::CCameraMgr::Exists()) {
        const kmr::CCameraMgr& cameras = kmr::CCameraMgr::GetInstance();
        copy.freeCameraOn = cameras.IsFreeCameraOn();
        copy.speed = cameras.GetFreeCameraSpeed();
        const kmr::CCameraMgr::Pose pose = cameras.GetFreeCameraPose();
        const auto array = [](const kmr::Vec3& v) { return std::array<float, 3>{v.x(), v.y(), v.z()}; };
        copy.position = array(pose.position);
        copy.rotation = array(pose.rotation);
        copy.scale = array(pose.scale);
    }
    if (kmr::CoreHelper::VNStateCount() > 0) {
        const auto& camera = kmr::CoreHelper::Entities().pCamera;
        if (camera) copy.cameraName = camera->GetName();
    }
    _status.SetFreeCamera(copy);
}

void CoreConnector::UpdateEditorScript(const std::wstring& scriptName, const std::wstring& scriptText, int line,
                                       bool force) {
    if (!_engineInfo.scriptUpdatesEnabled) return;
    kmr::CoreHelper::CoreVars().SetEditorScriptDirty(false);
    GetQueue().Push([this, request = KmrCoreConnector::PendingScriptUpdate{scriptName, scriptText, line, force}] {
        RunScriptUpdate(request);
    });
}

void CoreConnector::RunScriptUpdate(const KmrCoreConnector::PendingScriptUpdate& request) {
    if (!_engineReady.load()) return;
    const auto result = KmrCoreConnector::UpdateEditorScript_Internal(request, _engineInfo._pendingUpdate,
                                                                      _engineInfo._releaseCacheOnTabChange);
    if (result == KmrCoreConnector::ScriptUpdateResult::applied) RequestInfoFetch();
}

void CoreConnector::TogglePlay(const int& wanted_state) {
    if (_stopped || !_engineReady.load()) return;
    auto& queue = GetQueue();
    queue.SetEnabled(false);
    // Idle frames come back on every way out, a broken promise included.
    struct IdleBackOn {
        CoreUtility::ConcurrentFuncQueue& queue;
        ~IdleBackOn() { queue.SetEnabled(true); }
    } idleBackOn{queue};

    // Filled by the switch job; read here only once its future is ready.
    std::unique_ptr<KmrCoreConnector::PendingScriptUpdate> handedOver;
    const int wanted = wanted_state;
    auto switched = queue.Push([this, wanted, &handedOver] {
        if (!KmrCoreConnector::TogglePlay_Internal(wanted)) {
            kmr::ReportFailedCheck("KmrCoreConnector::TogglePlay_Internal(wanted_state)", __FILE__, __LINE__,
                                   "operator ()", std::string());
            kmr::detail::BreakIfDebugging();
            return;
        }
        if (wanted == KmrCoreConnector::kPlayEditing) handedOver = std::move(_engineInfo._pendingUpdate);
    });
    try {
        switched.get();
    } catch (const std::exception&) {
        // The queue logged why; the engine's flags say where it stands.
        return;
    }
    if (kmr::CoreHelper::CoreVars().gameplaymode.load()) return;
    if (handedOver) {
        UpdateEditorScript(handedOver->scriptName, handedOver->scriptText, handedOver->line, handedOver->force);
    }
    queue.Push([this] { RequestInfoFetch(); });
}

void CoreConnector::RequestInfoFetch() {
    _fetchRequested.exchange(true);
    _infoUpdated.exchange(false);
}

void CoreConnector::MarkInfoFetched() {
    _fetchRequested.exchange(false);
    _infoUpdated.exchange(true);
}

void CoreConnector::ClearInfoUpdated() { _infoUpdated.exchange(false); }

std::shared_ptr<const CommandCatalog> CoreConnector::Catalog() const {
    std::lock_guard lock(_catalogMutex);
    return _catalog;
}

void CoreConnector::SetCatalog(std::shared_ptr<const CommandCatalog> catalog) {
    std::lock_guard lock(_catalogMutex);
    _catalog = std::move(catalog);
}

bool CoreConnector::RefreshCommandCatalog() {
    if (!_engineReady.load() || _stopped) return false;
    auto built = GetQueue().Push([] { return CommandCatalog::FromEngine(); });
    std::shared_ptr<const CommandCatalog> catalog;
    try {
        catalog = built.get();
    } catch (...) {
        return false;
    }
    std::lock_guard lock(_catalogMutex);
    _catalog = std::move(catalog);
    return true;
}

void CoreConnector::PostQtTask(QtTaskKind kind, std::function<bool()> task) {
    std::lock_guard lock(_qtTasks->mutex);
    _qtTasks->tasks.push_back({kind, std::move(task)});
}

void CoreConnector::RunQtTasks() {
    std::deque<QtTasks::Task> found;
    std::array<std::uint64_t, 3> drops{};
    {
        std::lock_guard lock(_qtTasks->mutex);
        found.swap(_qtTasks->tasks);
        drops = _qtTasks->drops;
    }
    for (auto& task : found) {
        {
            // A task run earlier in this drain may have dropped this one's kind.
            std::lock_guard lock(_qtTasks->mutex);
            const auto kind = static_cast<std::size_t>(task.kind);
            if (_qtTasks->drops[kind] != drops[kind]) continue;
        }
        if (!task.run()) PostQtTask(task.kind, std::move(task.run));
    }
}

void CoreConnector::DropQtTasks(QtTaskKind kind) {
    std::lock_guard lock(_qtTasks->mutex);
    ++_qtTasks->drops[static_cast<std::size_t>(kind)];
    std::erase_if(_qtTasks->tasks, [kind](const QtTasks::Task& task) { return task.kind == kind; });
}

std::size_t CoreConnector::QueuedQtTaskCount() const {
    std::lock_guard lock(_qtTasks->mutex);
    return _qtTasks->tasks.size();
}

void CoreConnector::SetThrottleSleep(std::function<void(std::chrono::milliseconds)> sleep) {
    ThrottleSleep() = std::move(sleep);
}

} // namespace KmrEditor

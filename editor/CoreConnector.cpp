#include "editor/CoreConnector.h"

#include <array>
#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <pugixml.hpp>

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
#include "foundation/EngineThreadGuard.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "render/ResourceRelease.h"
#include "runtime/MyAppAbstract.h"
#include "script/CommandMgr.h"
#include "scene/Obj.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "world3d/CameraMgr.h"

namespace KmrEditor {

namespace {

constexpr int kIdleSleepMilliseconds = 1;
constexpr std::chrono::milliseconds kMinimisedFrameSleep{10};

// The guard is on in builds with assertions, and wherever the environment asks for it (the test
// runs); the stand-alone game never hosts an engine, so it never checks.
bool EngineThreadGuardWanted() {
#ifndef NDEBUG
    return true;
#else
    return CoreUtility::IsEngineThreadGuardRequested();
#endif
}

// Waits at most `limit` for a job's answer; false when it did not come or the job failed (the
// queue logged why).
template <typename R>
bool AnsweredInTime(std::future<R>& answer, std::chrono::milliseconds limit) {
    if (!answer.valid() || answer.wait_for(limit) != std::future_status::ready) {
        KMR_LOG_WARNING(L"the engine did not answer within {} ms; the editor goes on without it",
                        static_cast<long long>(limit.count()));
        return false;
    }
    try {
        answer.get();
    } catch (...) {
        return false;
    }
    return true;
}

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
            [this] { FetchEditorInfo(); }, kIdleSleepMilliseconds, [this] {
                // The engine draws only what changed; a job changes the preview behind its tick.
                KmrCoreConnector::RequestPreviewFrame();
                UpdateStatus();
            });
    }
    return *_queue;
}

bool CoreConnector::StartEngine() {
    if (EngineThreadGuardWanted()) CoreUtility::SetEngineThreadGuard(true);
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
    // From here on this worker is the engine thread; the guard (when on) refuses every other
    // thread the engine's managers until the engine stops.
    CoreUtility::MarkEngineThread();
    CoreUtility::SetEngineHosted(true);
    static char programName[] = "program name";
    static char arg1[] = "arg1";
    static char arg2[] = "arg2";
    static char* argv[] = {programName, arg1, arg2, nullptr};
    const EditorApp::Arguments arguments{3, argv};

    _app = std::make_shared<EditorApp>(arguments, *this);
    if (!_app->Init(arguments)) return false;
    if (kmr::CStreamLoadMgr::Exists()) {
        auto& loader = kmr::CStreamLoadMgr::GetInstance();
        std::lock_guard lock(_foldersMutex);
        _folders = ProjectFolders{loader.GetReadDirectory(), loader.GetWriteDirectory(), loader.GetDataDirectory()};
    }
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
    if (_app) {
        _app->exitApp();
        // The core points back to the application, so it goes first; both on this thread,
        // which owns the GL context.
        if (kmr::CoreMgr::Exists()) kmr::CoreMgr::DestroyInstance();
        _app.reset();
    }
    CoreUtility::SetEngineHosted(false);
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

    // Filled by the switch job; read here only once its future is ready. Shared, so a job that
    // answers after the wait gave up still writes into live memory.
    auto handedOver = std::make_shared<std::unique_ptr<KmrCoreConnector::PendingScriptUpdate>>();
    const int wanted = wanted_state;
    auto switched = queue.Push([this, wanted, handedOver] {
        if (!KmrCoreConnector::TogglePlay_Internal(wanted)) {
            kmr::ReportFailedCheck("KmrCoreConnector::TogglePlay_Internal(wanted_state)", __FILE__, __LINE__,
                                   "operator ()", std::string());
            kmr::detail::BreakIfDebugging();
            return;
        }
        if (wanted == KmrCoreConnector::kPlayEditing) *handedOver = std::move(_engineInfo._pendingUpdate);
    });
    // The switch must have happened before the controls show it; a busy engine costs this
    // switch (the queue logged a failure; the engine's flags say where it stands).
    if (!AnsweredInTime(switched, kEngineAnswerLimit)) return;
    if (kmr::CoreHelper::CoreVars().gameplaymode.load()) return;
    if (const auto& pending = *handedOver) {
        UpdateEditorScript(pending->scriptName, pending->scriptText, pending->line, pending->force);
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

std::shared_ptr<const CommandCatalog> CoreConnector::CurrentCatalog() {
    const CoreConnector* connector = GetInstanceOrNull();
    return connector ? connector->Catalog() : nullptr;
}

void CoreConnector::SetCatalog(std::shared_ptr<const CommandCatalog> catalog) {
    std::lock_guard lock(_catalogMutex);
    _catalog = std::move(catalog);
}

bool CoreConnector::RefreshCommandCatalog() {
    if (!_engineReady.load() || _stopped) return false;
    // The catalog is the one copy the Qt thread reads: it must be the engine's current one.
    auto built = GetQueue().Push([] { return CommandCatalog::FromEngine(); });
    if (!built.valid() || built.wait_for(kEngineAnswerLimit) != std::future_status::ready) {
        KMR_LOG_WARNING(L"the engine did not hand over its command list in time; the editor keeps the last one");
        return false;
    }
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

void CoreConnector::QueueRunSwitch(bool on) {
    GetQueue().Push([on] {
        if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance()._runSwitch = on;
    });
}

void CoreConnector::QueueRealtimePreview(bool on) {
    GetQueue().Push([on] {
        kmr::CoreHelper::CoreVars().previewDrawEnabled = on;
        if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance()._realtimePreviewOn = on;
    });
}

void CoreConnector::QueueKeyStateReset() {
    if (!IsEngineReady()) return;
    GetQueue().Push([] {
        if (kmr::CInputMgr::Exists()) kmr::CInputMgr::GetInstance().ResetAllKeyStates();
    });
}

void CoreConnector::QueueScriptCacheRefresh(const std::wstring& projectPath) {
    GetQueue().Push([projectPath] {
        if (!kmr::CStreamLoadMgr::Exists()) return;
        kmr::CStreamLoadMgr::GetInstance().get_stream_overwriteIfExists(kmr::NFilepath(projectPath), kmr::kCacheDefault,
                                                                        kmr::kLocationData, true);
    });
}

void CoreConnector::QueueFreeCamera(FreeCameraJob job) {
    GetQueue().Push([job] {
        if (!kmr::CCameraMgr::Exists()) return;
        kmr::CCameraMgr& cameras = kmr::CCameraMgr::GetInstance();
        switch (job) {
        case FreeCameraJob::disable: cameras.SetFreeCameraEnabled(false); break;
        case FreeCameraJob::enable: cameras.SetFreeCameraEnabled(true); break;
        case FreeCameraJob::reset: cameras.FreeCameraReset(); break;
        case FreeCameraJob::copyFromCamera: cameras.FreeCameraCopyFromCamera(); break;
        }
    });
}

void CoreConnector::QueueFreeCameraSpeed(float speed) {
    GetQueue().Push([speed] {
        if (kmr::CCameraMgr::Exists()) kmr::CCameraMgr::GetInstance().SetFreeCameraSpeed(speed);
    });
}

std::optional<float> CoreConnector::FreeCameraSpeedNow(std::chrono::milliseconds limit) {
    if (_stopped || !IsEngineReady()) return std::nullopt;
    auto speed = GetQueue().Push(
        [] { return kmr::CCameraMgr::Exists() ? kmr::CCameraMgr::GetInstance().GetFreeCameraSpeed() : 0.0f; });
    if (!speed.valid() || speed.wait_for(limit) != std::future_status::ready) return std::nullopt;
    try {
        return speed.get();
    } catch (...) {
        return std::nullopt;
    }
}

bool CoreConnector::ApplySettings(std::chrono::milliseconds limit) {
    if (_stopped || !IsEngineReady()) return false;
    auto applied = GetQueue().Push([] {
        if (kmr::CCommandMgr::Exists()) kmr::CCommandMgr::DestroyInstance();
        kmr::CCommandMgr::CreateInstance();
        if (!kmr::CCommandMgr::GetInstance().Init()) {
            kmr::ReportFailedCheck("kmr::CCommandMgr::GetInstance().Init()", __FILE__, __LINE__, "handle_settings",
                                   std::string());
            kmr::detail::BreakIfDebugging();
        }

        int width = 0;
        int height = 0;
        pugi::xml_document config;
        if (NHelperXML::LoadConfigFile(config)) {
            const pugi::xml_node settings = config.child("Quintaro").child("Settings");
            width = settings.attribute("Width").as_int(0);
            height = settings.attribute("Height").as_int(0);
        }
        // The dialog refuses a size below 1; a file edited by hand keeps the current resolution
        // rather than giving the game no picture.
        if (width > 0 && height > 0) kmr::CoreHelper::App().setAppResolution({width, height});
        if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance().LoadSettings(true);
    });
    return AnsweredInTime(applied, limit);
}

ProjectFolders CoreConnector::Folders() {
    if (Exists()) {
        const CoreConnector& connector = GetInstance();
        std::lock_guard lock(connector._foldersMutex);
        if (connector._folders) return *connector._folders;
    }
    if (!kmr::CStreamLoadMgr::Exists()) return {};
    auto& loader = kmr::CStreamLoadMgr::GetInstance();
    return {loader.GetReadDirectory(), loader.GetWriteDirectory(), loader.GetDataDirectory()};
}

std::string CoreConnector::RealProjectPath(const std::wstring& projectPath, Folder folder) {
    if (!kmr::CStreamLoadMgr::Exists()) return {};
    return kmr::CStreamLoadMgr::GetInstance().GetRealPath(
        kmr::NFilepath(projectPath), folder == Folder::read ? kmr::kLocationRead : kmr::kLocationData);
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

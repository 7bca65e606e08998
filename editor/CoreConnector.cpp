#include "editor/CoreConnector.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "editor/CommandCatalog.h"
#include "editor/CoreCanvas.h"
#include "editor/MainWindowCtrl.h"
#include "editor/StringMgr.h"
#include "editorlink/CoreConnectorEngine.h"
#include "editorlink/EditorApp.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/EngineThreadGuard.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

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
    std::optional<ProjectFolders> folders;
    if (!KmrCoreConnector::StartEngineApp(*this, _app, folders)) return false;
    if (folders) {
        std::lock_guard lock(_foldersMutex);
        _folders = std::move(folders);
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
    KmrCoreConnector::StopEngineApp(_app);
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
    if (IsMinimised() && !KmrCoreConnector::IsTestPlaying()) {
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
    if (KmrCoreConnector::TakeSnapshotIfDue(_snapshotSchedule, IsFetchRequested(), _mutex, _engineInfo)) {
        MarkInfoFetched();
    }
}

std::uintptr_t CoreConnector::NativeWindowId() {
    EditorApp* app = App();
    return app ? app->nativeWindowId() : 0;
}

void CoreConnector::UpdateStatus() {
    if (!_engineReady.load() || !KmrCoreConnector::UpdateEngineStatus(_status, _previewSequence)) return;
    if (_app) _app->NoteEngineState();
}

void CoreConnector::UpdateEditorScript(const std::wstring& scriptName, const std::wstring& scriptText, int line,
                                       bool force) {
    if (!_engineInfo.scriptUpdatesEnabled) return;
    KmrCoreConnector::SetEditorScriptDirty(false);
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
    if (KmrCoreConnector::IsTestPlaying()) return;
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
    GetQueue().Push([on] { KmrCoreConnector::SetRunSwitch(on); });
}

void CoreConnector::QueueRealtimePreview(bool on) {
    GetQueue().Push([on] { KmrCoreConnector::SetRealtimePreview(on); });
}

void CoreConnector::QueueKeyStateReset() {
    if (!IsEngineReady()) return;
    GetQueue().Push([] { KmrCoreConnector::ResetKeyStates(); });
}

void CoreConnector::QueueScriptCacheRefresh(const std::wstring& projectPath) {
    GetQueue().Push([projectPath] { KmrCoreConnector::RefreshScriptCache(projectPath); });
}

void CoreConnector::QueueFreeCamera(FreeCameraJob job) {
    GetQueue().Push([job] { KmrCoreConnector::ControlFreeCamera(job); });
}

void CoreConnector::QueueFreeCameraSpeed(float speed) {
    GetQueue().Push([speed] { KmrCoreConnector::SetFreeCameraSpeed(speed); });
}

std::optional<float> CoreConnector::FreeCameraSpeedNow(std::chrono::milliseconds limit) {
    if (_stopped || !IsEngineReady()) return std::nullopt;
    auto speed = GetQueue().Push([] { return KmrCoreConnector::FreeCameraSpeed(); });
    if (!speed.valid() || speed.wait_for(limit) != std::future_status::ready) return std::nullopt;
    try {
        return speed.get();
    } catch (...) {
        return std::nullopt;
    }
}

bool CoreConnector::ApplySettings(std::chrono::milliseconds limit) {
    if (_stopped || !IsEngineReady()) return false;
    auto applied = GetQueue().Push([] { KmrCoreConnector::ApplySettings(); });
    return AnsweredInTime(applied, limit);
}

ProjectFolders CoreConnector::Folders() {
    if (Exists()) {
        const CoreConnector& connector = GetInstance();
        std::lock_guard lock(connector._foldersMutex);
        if (connector._folders) return *connector._folders;
    }
    return KmrCoreConnector::LoaderFolders().value_or(ProjectFolders{});
}

std::string CoreConnector::RealProjectPath(const std::wstring& projectPath, Folder folder) {
    return KmrCoreConnector::RealProjectPath(projectPath, folder == Folder::data);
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

void CoreConnector::PushEngineJob(std::function<void()> job) { GetQueue().Push(std::move(job)); }

std::string CoreConnector::StopTestPlayQuestion() {
    return NHelper::WStringToUtf8(CStringMgr::GetInstance().getEditorString(L"messageStopTestPlay"));
}

void CoreConnector::StopTestPlayForced() {
    if (MainWindowCtrl::Exists()) MainWindowCtrl::GetInstance().StopTestPlayForced();
}

void CoreConnector::SetEditorShortcuts(std::vector<EditorShortcut> shortcuts) {
    std::lock_guard lock(_shortcutsMutex);
    _shortcuts = std::move(shortcuts);
}

bool CoreConnector::TakeEditorShortcut(std::int32_t key, std::uint16_t modifiers) {
    const KeyChord chord = CoreCanvas::ChordOfSdlKey(key, modifiers);
    std::function<void()> run;
    {
        std::lock_guard lock(_shortcutsMutex);
        const auto found = std::find_if(_shortcuts.begin(), _shortcuts.end(),
                                        [&chord](const EditorShortcut& shortcut) { return shortcut.chord == chord; });
        if (found == _shortcuts.end()) return false;
        run = found->run;
    }
    PostQtTask(QtTaskKind::general, [run = std::move(run)] {
        run();
        return true;
    });
    return true;
}

void CoreConnector::UpdatePreviewStatusLabel() {
    if (MainWindowCtrl::Exists()) MainWindowCtrl::GetInstance().UpdatePreviewStatusLabel();
}

void CoreConnector::SetThrottleSleep(std::function<void(std::chrono::milliseconds)> sleep) {
    ThrottleSleep() = std::move(sleep);
}

} // namespace KmrEditor

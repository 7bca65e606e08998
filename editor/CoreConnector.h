#pragma once
// The editor's one bridge to the hosted engine. The engine runs on the single worker thread of
// the connector's job queue (the engine thread): the Qt thread hands it work only as jobs, and
// when no job waits the worker runs the idle pass, which keeps the engine drawing frames.
//
//   auto& connector = CoreConnector::CreateInstance();
//   if (!connector.StartEngine()) ...                    // waits for the engine to start
//   connector.GetQueue().Push([] { ... });               // engine thread, in push order
//   connector.StopEngine();                              // waits; the worker ends
//   CoreConnector::DestroyInstance();                    // joins the worker
//
// Going the other way, the engine thread posts Qt tasks that the window's periodic update runs
// (RunQtTasks). The engine thread never reaches a widget or the window controller: what it must
// know of the window (minimised, visible) are flags here that the Qt thread sets, and what the
// Qt thread must know of the engine is the status record and the command catalog.
//
// Every public member is for the Qt thread unless it says otherwise.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editorlink/EditorHost.h"
#include "editorlink/EditorLink.h"
#include "editorlink/EditorScriptUpdate.h"
#include "editorlink/EditorSnapshot.h"
#include "editorlink/EngineStatus.h"
#include "foundation/Singleton.h"

namespace CoreUtility {
class ConcurrentFuncQueue;
}

namespace KmrCoreConnector {
class EditorApp;
}

namespace KmrEditor {

struct CommandCatalog;

using KmrCoreConnector::CollisionCheckInfo;
using KmrCoreConnector::EditorApp;
using KmrCoreConnector::EngineStatus;
using KmrCoreConnector::FreeCameraJob;
using KmrCoreConnector::FreeCameraStatus;
using KmrCoreConnector::ObjInfo;
using KmrCoreConnector::ParserInfo;
using KmrCoreConnector::PreviewSlotStatus;
using KmrCoreConnector::ProjectFolders;
using KmrCoreConnector::QtTaskKind;

// The snapshot of engine state the panels show, and the editor-side switches the engine thread
// reads. The snapshot fields are written by the engine thread and read by the Qt thread, each
// only while it holds CoreConnector::_mutex; render_count and memory_mb are read without it.
struct EditorEngineInfo : KmrCoreConnector::EngineSnapshot {
    // False pauses the idle pass (no frame, no snapshot), for example while test play switches.
    std::atomic<bool> fetch_enabled{true};
    // Release unused resources after a script update that changed script file. Engine thread
    // only: the editor's switch sets it through a job.
    bool _releaseCacheOnTabChange = false;
    // The live preview's gate, Qt thread only: the script tabs close it while they put a tab's
    // own text into the editor, so that replacement is not sent as an edit.
    bool scriptUpdatesEnabled = true;
    // The last script update asked for during test play, applied when play stops. Engine thread
    // only; a stop hands it to the Qt thread through the switch's own holder.
    std::unique_ptr<KmrCoreConnector::PendingScriptUpdate> _pendingUpdate;
};

// A key and the modifiers held with it, in SDL's key codes; either side's modifier key counts.
struct KeyChord {
    std::int32_t key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    bool operator==(const KeyChord&) const = default;
};

// One of the editor's shortcuts as the engine's window would see it, and what it does (on the
// Qt thread).
struct EditorShortcut {
    KeyChord chord;
    std::function<void()> run;
};

// How long the Qt thread waits for an answer the engine must give now. A busy engine then costs
// the action, never the window: the caller carries on without the answer.
inline constexpr std::chrono::milliseconds kEngineAnswerLimit{10000};

class CoreConnector : public CoreUtility::Singleton<CoreConnector>, public KmrCoreConnector::EditorHost {
public:
    // The Qt thread's, not the engine's: outside the engine-thread guard.
    static constexpr bool kAnyThreadSingleton = true;

    CoreConnector();
    // Stops the engine when that has not happened yet, then ends and joins the worker.
    ~CoreConnector() override;

    CoreConnector(const CoreConnector&) = delete;
    CoreConnector& operator=(const CoreConnector&) = delete;

    // The job queue; the first call starts the worker, which is the engine thread from then on.
    CoreUtility::ConcurrentFuncQueue& GetQueue();

    // Constructs and initialises the engine application on the engine thread and copies the
    // command catalog; waits for both. True when the engine runs and owns a window.
    bool StartEngine();
    // Switches the idle pass off, runs the engine's exit and destroys the application on the
    // engine thread, and waits for it. The worker ends with it: a later push reports
    // "!_endcond" and its job never runs. Does nothing when the engine was stopped already.
    void StopEngine();

    // Engine thread: one main-loop iteration of the engine application (one tick and one draw).
    void RunOneEngineFrame();
    // Engine thread: the idle pass. Runs one engine frame (more slowly, and with no snapshot,
    // while the window is minimised in edit mode), then copies a snapshot into _engineInfo when
    // one is due. Never waits for the Qt thread: a busy _mutex postpones the copy to the next
    // pass.
    void FetchEditorInfo();
    // The live preview: brings the engine to the state after `line` (1-based; -1 reads on) of
    // the tab's script, rolling back only as far as the change needs. `force` marks a text
    // change. Queued without waiting; during test play it waits as the one pending update.
    // Nothing is queued while the gate (scriptUpdatesEnabled) is closed.
    void UpdateEditorScript(const std::wstring& scriptName, const std::wstring& scriptText, int line, bool force);
    // Switches test play (0 stop, 1 pause, 2 play or continue) and waits for the engine. Idle
    // frames stay off meanwhile. A stop that ends in edit mode applies the pending update.
    void TogglePlay(const int& wanted_state);

    // The editor's controls reach engine state only through these jobs. Their bodies run on
    // the engine thread in push order with the script updates, so a switch takes effect exactly
    // between the edits queued before and after it; nobody waits.
    //
    // The novel's run switch (the managers' per-tick work); off while a replace-all changes the
    // script under the engine.
    void QueueRunSwitch(bool on);
    // The real-time preview switch: preview drawing and edit-mode script updates. The status
    // record's _realtimePreviewOn mirrors the engine's value after the job.
    void QueueRealtimePreview(bool on);
    // No key stays down in the engine when the preview loses or gains focus.
    void QueueKeyStateReset();
    // The engine reads the script file at `projectPath` again (after a save).
    void QueueScriptCacheRefresh(const std::wstring& projectPath);
    void QueueFreeCamera(FreeCameraJob job);
    void QueueFreeCameraSpeed(float speed);
    // The free camera's speed as the engine has it now, not as the last status copy had it;
    // empty when the engine does not answer within `limit`.
    std::optional<float> FreeCameraSpeedNow(std::chrono::milliseconds limit = kEngineAnswerLimit);
    // What an accepted settings dialog changes in the running engine: the command table (the
    // language), the resolution and the layer's settings. Waits at most `limit` (the catalog
    // refresh after it reads the new table); false when the engine did not answer in time.
    bool ApplySettings(std::chrono::milliseconds limit = kEngineAnswerLimit);

    // Any thread: the folders copied once the engine started; before that (tools, tests without
    // an engine) the stream loader's, read on the caller's thread.
    static ProjectFolders Folders();
    // Any thread: the real file-system path (UTF-8) of a project path under the read folder or
    // the data folder, matched without regard to case; empty when the stream loader refuses it
    // (and logs why). The loader is locked inside and made for every thread.
    enum class Folder { read, data };
    static std::string RealProjectPath(const std::wstring& projectPath, Folder folder);

    // Engine thread: the window system's id of the engine's window, 0 when it has none.
    std::uintptr_t NativeWindowId();

    // The engine application; null (after a failed check) when there is none. Engine thread.
    EditorApp* App();

    // The snapshot flags: a request sets _fetchRequested then clears _infoUpdated; a copied
    // snapshot clears _fetchRequested then sets _infoUpdated. Any thread.
    void RequestInfoFetch();
    void MarkInfoFetched();
    bool IsInfoUpdated() const { return _infoUpdated.load(); }
    void ClearInfoUpdated();
    bool IsFetchRequested() const { return _fetchRequested.load(); }

    // Any thread; read without waiting.
    const EngineStatus& Status() const { return _status; }

    // The command vocabulary as the engine had it at the start or the last refresh.
    std::shared_ptr<const CommandCatalog> Catalog() const;
    // The running connector's catalog, or null without a connector.
    static std::shared_ptr<const CommandCatalog> CurrentCatalog();
    // Puts a vocabulary in place without the engine (tools and tests).
    void SetCatalog(std::shared_ptr<const CommandCatalog> catalog);
    // Builds a new catalog on the engine thread (after the settings changed the language) and
    // waits for it; false when the engine is not running.
    bool RefreshCommandCatalog();

    // Any thread: queues work for the Qt thread. A task that answers false runs again at the
    // next drain.
    void PostQtTask(QtTaskKind kind, std::function<bool()> task) override;
    // Runs the tasks queued when the call starts; what they post waits for the next call.
    void RunQtTasks();
    // Drops the queued tasks of one kind without running them.
    void DropQtTasks(QtTaskKind kind) override;
    std::size_t QueuedQtTaskCount() const;

    // Set by the window; read by the engine thread.
    void SetMinimised(bool minimised) { _minimised.store(minimised, std::memory_order_relaxed); }
    bool IsMinimised() const { return _minimised.load(std::memory_order_relaxed); }
    // Shown, not minimised and with its controller alive.
    void SetWindowVisible(bool visible) { _windowVisible.store(visible); }
    bool IsWindowVisible() const override { return _windowVisible.load(); }
    // A system message or error box is waiting for an answer; the engine application sets it
    // under its box mutex. The play controls refuse to switch meanwhile.
    bool IsMessageBoxOpen() const { return _messageBoxOpen.load(); }
    void SetMessageBoxOpen(bool open) override { _messageBoxOpen.store(open); }

    // The rest of what the hosted application asks of the editor.
    void PushEngineJob(std::function<void()> job) override;
    std::string StopTestPlayQuestion() override;
    void StopTestPlayForced() override;
    void UpdatePreviewStatusLabel() override;
    // The editor's shortcuts, which act as the editor's also while the engine's window has the
    // keyboard (it has it after a click into the preview).
    void SetEditorShortcuts(std::vector<EditorShortcut> shortcuts);
    // Any thread (the engine's, as it reads its window's keys).
    bool TakeEditorShortcut(std::int32_t key, std::uint16_t modifiers) override;

    // Engine thread: the next insert-menu preview's sequence number, counted for the life of
    // the connector so that a number is never given twice, also across engine restarts.
    std::uint64_t TakePreviewSequence() { return ++_previewSequence; }

    // Engine frames run so far.
    std::uint64_t FramesRun() const { return _framesRun.load(); }
    // Replaces the sleep of the minimised throttle (tests record it instead of waiting); empty
    // puts the real sleep back. Only while no engine runs: the engine thread reads it unlocked.
    static void SetThrottleSleep(std::function<void(std::chrono::milliseconds)> sleep);

    bool IsEngineReady() const { return _engineReady.load(); }

    // Guards the snapshot in _engineInfo; both threads only try-lock it.
    std::mutex _mutex;
    EditorEngineInfo _engineInfo;

private:
    struct QtTasks;

    // Engine thread, after every idle pass and every job.
    void UpdateStatus();
    // Engine thread: the update job.
    void RunScriptUpdate(const KmrCoreConnector::PendingScriptUpdate& request);
    bool RunEngineStart();
    void RunEngineStop();

    std::atomic<bool> _engineReady{false};
    std::shared_ptr<EditorApp> _app;
    mutable std::mutex _foldersMutex;
    std::optional<ProjectFolders> _folders;
    std::atomic<bool> _fetchRequested{true};
    std::atomic<bool> _infoUpdated{false};
    std::atomic<bool> _minimised{false};
    std::atomic<bool> _windowVisible{false};
    std::atomic<bool> _messageBoxOpen{false};
    std::atomic<std::uint64_t> _framesRun{0};
    // Engine thread only.
    KmrCoreConnector::SnapshotSchedule _snapshotSchedule;
    bool _stopped = false;
    std::uint64_t _previewSequence = 0;
    EngineStatus _status;
    mutable std::mutex _catalogMutex;
    std::shared_ptr<const CommandCatalog> _catalog;
    std::unique_ptr<QtTasks> _qtTasks;
    mutable std::mutex _shortcutsMutex;
    std::vector<EditorShortcut> _shortcuts;
    // Last: destroyed first, so the worker has ended before anything it uses goes.
    std::unique_ptr<CoreUtility::ConcurrentFuncQueue> _queue;
};

} // namespace KmrEditor

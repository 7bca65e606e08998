#pragma once
// What the editor reaches of the engine besides the snapshot and the status record. The editor
// includes no engine header but those of editorlink, so everything it reads or changes of the
// engine goes through here:
//
//   - the few values the Qt thread may read or set directly: they are atomics or lock-guarded
//     copies in the engine, so no job is needed;
//   - the bodies of the connector's jobs, which run on the engine thread in push order.
//
//   if (!KmrCoreConnector::IsTestPlaying()) ...                        // Qt thread
//   connector.GetQueue().Push([] { KmrCoreConnector::ResetKeyStates(); });  // engine thread

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Vector2.h"

namespace KmrCoreConnector {

class EditorApp;
class EditorHost;
class EngineStatus;
class SnapshotSchedule;
struct EngineSnapshot;

// ---- Any thread ----

// Test play runs (paused or not).
bool IsTestPlaying();
// The engine is paused (test play's pause, an error box, a breakpoint).
bool IsEnginePaused();
std::wstring NovelTitle();
// The back buffer's size in pixels.
CoreMath::Vector2<int> ViewportSize();
// The author switched script tabs since the last script update.
void SetEditorScriptDirty(bool dirty);

// The project's folders as the engine's stream loader resolved them; fixed for the engine's
// life, so the Qt thread and the publish worker read them without asking it.
struct ProjectFolders {
    std::wstring read;
    std::wstring write;
    std::wstring data;
};
// The stream loader's folders; empty when there is no loader (tools, tests without an engine).
std::optional<ProjectFolders> LoaderFolders();
// The real file-system path (UTF-8) of a project path under the read folder or the data
// folder, matched without regard to case; empty when the loader refuses it (and logs why) or
// there is none. The loader is locked inside and made for every thread.
std::string RealProjectPath(const std::wstring& projectPath, bool dataFolder);

// ---- Engine thread ----

// Makes this thread the engine thread, then constructs and initialises the hosted application
// into `app`. True when it initialised; `folders` then holds the loader's folders.
bool StartEngineApp(EditorHost& host, std::shared_ptr<EditorApp>& app, std::optional<ProjectFolders>& folders);
// Runs the application's exit and destroys the core and the application, on the thread that
// owns the GL context.
void StopEngineApp(std::shared_ptr<EditorApp>& app);
// Copies a snapshot into `into` when `schedule` says one is due, under `mutex` taken without
// waiting (a busy mutex postpones the copy). True when it copied.
bool TakeSnapshotIfDue(SnapshotSchedule& schedule, bool requested, std::mutex& mutex, EngineSnapshot& into);
// Fills the status record from the running engine; `previewSequence` is the last preview's
// number. False, with the record untouched, when the core does not exist.
bool UpdateEngineStatus(EngineStatus& status, std::uint64_t previewSequence);

// The novel's run switch (the managers' per-tick work).
void SetRunSwitch(bool on);
// Preview drawing and edit-mode script updates.
void SetRealtimePreview(bool on);
// No key stays down.
void ResetKeyStates();
// The engine reads the script file at `projectPath` again.
void RefreshScriptCache(const std::wstring& projectPath);

// The editor's view switches.
void SetEditorMusic(bool on);
void SetBoundingBoxes(bool on);
void SetAxes(bool on);
void SetMasks(bool on);
void SetColliders(bool on);
void SetWaitIcons(bool on);

// The free camera's controls on the preview.
enum class FreeCameraJob { disable, enable, reset, copyFromCamera };
void ControlFreeCamera(FreeCameraJob job);
void SetFreeCameraSpeed(float speed);
// 0 when there is no camera manager.
float FreeCameraSpeed();

// What an accepted settings dialog changes in the running engine: the command table (the
// language), the resolution and the layer's settings.
void ApplySettings();
// Releases every resource nothing holds (after a reset to the first line).
void ReleaseUnusedResources();

} // namespace KmrCoreConnector

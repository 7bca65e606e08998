/*
 * Carries the editor's requests into the engine and copies engine values back out for it.
 * StartEngineApp and StopEngineApp bracket the application's life; in between, TakeSnapshotIfDue
 * fills a buffer shared under a mutex and UpdateEngineStatus fills the status record. The
 * remaining functions read or set single values in the core variables or in a manager. Where a
 * manager may be absent they test for it first, and then skip the work or answer with an empty
 * value.
 */
#include "editorlink/EditorLink.h"

#include <array>

#include <pugixml.hpp>

#include "core/CoreMgr.h"
#include "core/VNLayerMgr.h"
#include "editorlink/EditorApp.h"
#include "editorlink/EditorSnapshot.h"
#include "editorlink/EngineStatus.h"
#include "foundation/EngineThreadGuard.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "render/ResourceRelease.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "runtime/TimeMgr.h"
#include "scene/Obj.h"
#include "script/CommandMgr.h"
#include "state/DisplayVars.h"
#include "state/Entities.h"
#include "world3d/CameraMgr.h"

namespace KmrCoreConnector {

namespace {

kmr::CoreVars& LinkVars() { return kmr::CoreHelper::CoreVars(); }

// Gathers everything in a local copy and hands it over in one call, instead of changing the record
// field by field. Values whose manager or camera is absent keep the defaults of FreeCameraStatus.
void CopyFreeCameraStatus(EngineStatus& status) {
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
        // Turns the engine's vector into a plain array, so the status needs no engine maths type.
        const auto array = [](const kmr::Vec3& v) { return std::array<float, 3>{v.x(), v.y(), v.z()}; };
        copy.position = array(pose.position);
        copy.rotation = array(pose.rotation);
        copy.scale = array(pose.scale);
    }
    // The count is tested before Entities() is asked, and the camera itself can still be null; the
    // name then stays at its default.
    if (kmr::CoreHelper::VNStateCount() > 0) {
        const auto& camera = kmr::CoreHelper::Entities().pCamera;
        if (camera) copy.cameraName = camera->GetName();
    }
    status.SetFreeCamera(copy);
}

} // namespace

bool IsTestPlaying() { return LinkVars().gameplaymode.load(); }

bool IsEnginePaused() { return LinkVars().engineState.load() == kmr::EngineState::paused; }

std::wstring NovelTitle() { return LinkVars().novelTitle.get(); }

CoreMath::Vector2<int> ViewportSize() { return LinkVars().viewportSize.get(); }

void SetEditorScriptDirty(bool dirty) { LinkVars().SetEditorScriptDirty(dirty); }

// No value means there is no loader, which a caller can tell apart from a loader whose folders are
// empty strings.
std::optional<ProjectFolders> LoaderFolders() {
    if (!kmr::CStreamLoadMgr::Exists()) return std::nullopt;
    auto& loader = kmr::CStreamLoadMgr::GetInstance();
    return ProjectFolders{loader.GetReadDirectory(), loader.GetWriteDirectory(), loader.GetDataDirectory()};
}

std::string RealProjectPath(const std::wstring& projectPath, bool dataFolder) {
    if (!kmr::CStreamLoadMgr::Exists()) return {};
    return kmr::CStreamLoadMgr::GetInstance().GetRealPath(kmr::NFilepath(projectPath),
                                                          dataFolder ? kmr::kLocationData : kmr::kLocationRead);
}

bool StartEngineApp(EditorHost& host, std::shared_ptr<EditorApp>& app, std::optional<ProjectFolders>& folders) {
    // From here on this worker is the engine thread; the guard (when on) refuses every other
    // thread the engine's managers until the engine stops.
    CoreUtility::MarkEngineThread();
    // Set before the application is constructed, so its constructor and Init already run as
    // hosted. StopEngineApp clears it again.
    CoreUtility::SetEngineHosted(true);
    // The arguments are writable arrays because argv takes char*, which a string literal does not
    // convert to. Being static, they outlive this call. The count of 3 leaves out the closing null
    // pointer.
    static char programName[] = "program name";
    static char arg1[] = "arg1";
    static char arg2[] = "arg2";
    static char* argv[] = {programName, arg1, arg2, nullptr};
    const EditorApp::Arguments arguments{3, argv};

    // The application is stored before Init runs, so after a failed Init the caller still holds it
    // and can pass it to StopEngineApp. The folders are then left untouched.
    app = std::make_shared<EditorApp>(arguments, host);
    if (!app->Init(arguments)) return false;
    folders = LoaderFolders();
    return true;
}

void StopEngineApp(std::shared_ptr<EditorApp>& app) {
    if (app) {
        // The exit runs while the core still exists; the core is destroyed only afterwards.
        app->exitApp();
        // The core points back to the application, so it goes first; both on this thread,
        // which owns the GL context.
        if (kmr::CoreMgr::Exists()) kmr::CoreMgr::DestroyInstance();
        // Drops this reference only: the application is destroyed here provided that no other
        // shared pointer still holds it.
        app.reset();
    }
    // Stands outside the test, so the flag is cleared even when no application was made.
    CoreUtility::SetEngineHosted(false);
}

bool TakeSnapshotIfDue(SnapshotSchedule& schedule, bool requested, std::mutex& mutex, EngineSnapshot& into) {
    const auto& vars = LinkVars();
    const std::int64_t now = kmr::ClockNowNs();
    // The schedule is asked before the mutex is tried, so a call with nothing due never touches
    // the lock.
    if (!schedule.Due(requested, vars.gameplaymode.load(), vars.engineState.load(), now)) return false;
    // The engine thread must not wait for a reader. When the mutex is held, the schedule is told
    // so and Taken is not called, which leaves the snapshot outstanding.
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        schedule.LockBusy();
        return false;
    }
    TakeEngineSnapshot(into);
    // Records the time read before the copy. If the check ran at 100 ms and the copy took 3 ms,
    // the schedule gets 100, so the copying time does not shift the next one.
    schedule.Taken(now);
    return true;
}

bool UpdateEngineStatus(EngineStatus& status, std::uint64_t previewSequence) {
    if (!kmr::CoreMgr::Exists()) return false;
    if (kmr::CoreHelper::SysVars_Exists()) {
        status.SetTitleSuffix(kmr::CoreHelper::DisplayVars().title_suffix.getCurVal(false));
    }
    if (kmr::CTimeMgr::Exists()) {
        const auto& time = kmr::CTimeMgr::GetInstance();
        status.updateFps.store(time.GetUpdateFPS());
        status.fixedUpdateFps.store(time.GetFixedUpdatesPerSecond());
    }
    // Stays false without a novel state, without a preview object, or when that object is in
    // another run state. It is stored each time, so an earlier true does not linger.
    bool alive = false;
    if (kmr::CoreHelper::VNStateCount() > 0) {
        const auto& preview = kmr::CoreHelper::Entities().pControlledObj;
        alive = preview && preview->GetRunState() == kmr::ALIVE;
    }
    // The sequence number and the flag go in together, so a reader can tell which preview the flag
    // belongs to.
    status.SetPreviewSlot({previewSequence, alive});
    status.previewObjectAlive.store(alive);
    if (kmr::CVNLayerMgr::Exists()) {
        status._realtimePreviewOn.store(kmr::CVNLayerMgr::GetInstance()._realtimePreviewOn.load());
    }
    CopyFreeCameraStatus(status);
    return true;
}

void SetRunSwitch(bool on) {
    if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance()._runSwitch = on;
}

// The drawing flag is set even without a layer manager. The manager's own flag is the one
// UpdateEngineStatus copies back, so the status shows the change only after its next run.
void SetRealtimePreview(bool on) {
    LinkVars().previewDrawEnabled = on;
    if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance()._realtimePreviewOn = on;
}

void ResetKeyStates() {
    if (kmr::CInputMgr::Exists()) kmr::CInputMgr::GetInstance().ResetAllKeyStates();
}

// The path is looked up in the data folder, not the read folder. The call is made for its effect
// on the cache, and its result is not used.
void RefreshScriptCache(const std::wstring& projectPath) {
    if (!kmr::CStreamLoadMgr::Exists()) return;
    kmr::CStreamLoadMgr::GetInstance().get_stream_overwriteIfExists(kmr::NFilepath(projectPath), kmr::kCacheDefault,
                                                                    kmr::kLocationData, true);
}

void SetEditorMusic(bool on) { LinkVars().editorMusicPlay = on; }
void SetBoundingBoxes(bool on) { LinkVars().editorBoundingBoxDisplay = on; }
void SetAxes(bool on) { LinkVars().displayAxes = on; }
void SetMasks(bool on) { LinkVars().viewMask = on; }
void SetColliders(bool on) { LinkVars().viewColliders = on; }
void SetWaitIcons(bool on) { LinkVars().viewWaitIcon = on; }

// Without a camera manager the job is dropped, not kept for later.
void ControlFreeCamera(FreeCameraJob job) {
    if (!kmr::CCameraMgr::Exists()) return;
    kmr::CCameraMgr& cameras = kmr::CCameraMgr::GetInstance();
    switch (job) {
    case FreeCameraJob::disable: cameras.SetFreeCameraEnabled(false); break;
    case FreeCameraJob::enable: cameras.SetFreeCameraEnabled(true); break;
    case FreeCameraJob::reset: cameras.FreeCameraReset(); break;
    case FreeCameraJob::copyFromCamera: cameras.FreeCameraCopyFromCamera(); break;
    }
}

// A speed set while there is no camera manager is lost.
void SetFreeCameraSpeed(float speed) {
    if (kmr::CCameraMgr::Exists()) kmr::CCameraMgr::GetInstance().SetFreeCameraSpeed(speed);
}

float FreeCameraSpeed() { return kmr::CCameraMgr::Exists() ? kmr::CCameraMgr::GetInstance().GetFreeCameraSpeed() : 0.0f; }

void ApplySettings() {
    // An existing command manager is destroyed first, so Init fills a new one. References to the
    // old instance do not survive this call.
    if (kmr::CCommandMgr::Exists()) kmr::CCommandMgr::DestroyInstance();
    kmr::CCommandMgr::CreateInstance();
    // A failed Init is reported, but the resolution and the layer settings are still applied.
    if (!kmr::CCommandMgr::GetInstance().Init()) {
        kmr::ReportFailedCheck("kmr::CCommandMgr::GetInstance().Init()", __FILE__, __LINE__, "handle_settings",
                               std::string());
        kmr::detail::BreakIfDebugging();
    }

    // Zero stands for "not given": a file that does not load, a missing node and a missing
    // attribute all end there. With a Width of 1280 and no Height the pair is 1280 and 0, and the
    // resolution stays as it is.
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
    // Runs whether or not the configuration file above could be loaded.
    if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance().LoadSettings(true);
}

// Passes true to force the release, whereas starting and stopping test play pass false.
void ReleaseUnusedResources() { kmr::Release_UnusedResources(true); }

} // namespace KmrCoreConnector

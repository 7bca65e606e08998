#pragma once
// CVNLayerMgr: the novel layer between the engine core and the novel. At start-up it reads the
// project's settings into CoreVars and into the system variables of the current SysVars, sets
// the screen, and starts the main parser on the project's initial script; every tick it hands
// the application's signals to the novel, advances a parser that waits at the end of a text
// line according to the read method (normal, auto, skip) and lets the parsers read.
//
//   CVNLayerMgr::CreateInstance();            // CoreMgr::InitManagers
//   if (!CVNLayerMgr::GetInstance().Init())   // at the end of CoreMgr::Init
//   CVNLayerMgr::GetInstance().Update(dtMs);  // CoreMgr::UpdateManagers
//
// The settings load runs in full at start-up and when the editor applies its settings dialog,
// and reduced (LoadSettings(false)) after a save-slot load or rollback: the reduced form leaves
// CoreVars, the "Settings" values and the stored file alone.
//
// While it exists the manager answers the application's AppServices questions that belong to
// the novel (HasNovelLayer, the close signal, the input lock of the current screen space); the
// services installed before it keep answering everything else.
//
// Everything runs on the engine thread, except the run switch: the editor's thread writes it
// directly (replace-in-files) and reads it (the test-play button).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Singleton.h"
#include "script/ScriptEvents.h"
#include "state/ScriptVars.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NDialog;
class NObj;
class Parser;
class VNLayerAppServices;

// What the novel layer asks of subsystems that come after it. Each owner installs its answer;
// an empty member means that subsystem is not there: no text box reveals text.
struct VNLayerHooks {
    // NTextbox::IsTextFlowing of the current text box: its reveal is unfinished.
    std::function<bool(NObj& textbox)> isTextFlowing;
};
VNLayerHooks& GetVNLayerHooks();

// The text-reading methods of ReadingVars::textReadMethod.
enum class TextReadMethod : std::uint8_t { normal = 0, automatic = 1, skip = 2 };

class CVNLayerMgr : public CoreUtility::Singleton<CVNLayerMgr> {
public:
    CVNLayerMgr();
    virtual ~CVNLayerMgr();
    CVNLayerMgr(const CVNLayerMgr&) = delete;
    CVNLayerMgr& operator=(const CVNLayerMgr&) = delete;

    // Start-up (never in tool mode): the full settings load, a new parser manager with the
    // initial script, then in the stand-alone game and the editor the resolution and the
    // start-up "screen" command. False when a step failed (reported).
    bool Init();
    // Why the last Init failed, naming the setting, its value and what it may be; for the box
    // that stops start-up. Empty after a successful one.
    const std::wstring& InitFailure() const { return _initFailure; }
    // Reads "settings.xml" into CoreVars (full only) and the system variables of the current
    // SysVars; full also writes every engine key and the system variables back to the file.
    // False when the file cannot be loaded, a system variable cannot be written back, or the
    // global variables cannot be loaded.
    bool LoadSettings(bool full);
    // The per-tick step: signals, the text-reading step, then the parsers read.
    void Update(double dtMs);

    // The application's signals to the novel, first in first out; 1 is the window's close
    // request (kAppSignalClose).
    void PushAppSignal(std::int32_t signal);
    void ProcessAppSignals();
    bool TriggerScriptEvent(const std::wstring& name, std::int32_t type);

    // The message box of this start-up; null (after the failed check "false") before Init.
    NDialog* GetDialog();

    // Whether the novel can run this tick: the run switch is on and the parser manager holds a
    // parser.
    bool IsNovelReady() const;

    // The default maker of one settings-backed system variable: stores the variable with its
    // default value, range SYSTEM, into the table.
    using DefaultMaker = std::function<void(ScriptVars::UserVars& table)>;
    // Binds the eleven settings-backed system variables of "GameSettings" into the table. A
    // stored value of the wrong type resets all of them to their defaults. Always true.
    static bool LoadSystemVariables(pugi::xml_node gameSettings, ScriptVars::UserVars& table, bool reset);
    // Takes the first "vnvar" child of that name; the default when there is none or it holds no
    // value. Always true.
    static bool BindSystemVariable(pugi::xml_node gameSettings, ScriptVars::UserVars& table, const std::wstring& name,
                                   const DefaultMaker& makeDefault);

    // The per-tick work of the managers runs only while it is on. The editor's thread writes and
    // reads it directly, so it is atomic.
    std::atomic<bool> _runSwitch{true};
    // The editor's real-time preview switch: edit-mode script updates apply only while it is
    // on. Written by the editor's jobs on the engine thread; the play controls read it from the
    // editor's thread, so it is atomic.
    std::atomic<bool> _realtimePreviewOn{true};
    // The close request goes through here, so a failing "close_signal" handler cannot keep the
    // game open.
    ScriptSignalQueue _appSignals;

private:
    std::wstring _initFailure;
    std::unique_ptr<VNLayerAppServices> _appServices;
    // Made anew by every Init, so no box of an earlier start stays open.
    std::unique_ptr<NDialog> _dialog;
};

// The text-reading step of the tick: advances a parser waiting at the end of a text line
// (PARSE_FIN) in auto and skip reading.
void ApplyTextreadMethod();
// True while the current system state reads by skipping, as of the latest text-reading step.
// Safe on any thread (the log writer asks it).
bool IsTextSkippingPublished();
// The auto wait's two process-wide values back to their start; for tests, which run many
// engines in one process.
void ResetAutoReadState();

} // namespace kmr

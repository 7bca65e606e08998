#pragma once
// What the engine application hands to, and asks of, the managers that own input, the parsers,
// the text box that waits for typed text, the screen spaces, the novel layer's signal queue and
// the script events. The application's event handlers talk only to this, so they work the same
// whichever of those managers exist yet; each manager's subsystem installs its implementation
// with SetAppServices when it starts. Tests install a recorder.
//
// Without an installed implementation input goes to the input manager, and the other defaults
// answer as if no parser or text box existed: text input is never active, no screen space is
// input-locked. A script event goes to the novel's event registry, and the close signal has a
// working default (below), so that a stand-alone game can always be closed.
//
// Engine thread only.

#include <cstdint>
#include <string>

// kAppSignalClose, for the callers of PushAppSignal.
#include "runtime/AppSignals.h"

namespace kmr {

// A key's state in the input manager.
enum class AppKeyState : std::uint8_t { down = 0, pressed_start = 1, pressed = 2, up = 3, none = 4 };

// The byte the key handlers pass for pressed or released.
inline constexpr std::uint8_t kKeyPressed = 0;
inline constexpr std::uint8_t kKeyReleased = 1;

class AppServices {
public:
    virtual ~AppServices() = default;

    // --- input manager (CInputMgr) ---
    // These default to the input manager (CInputMgr) when it exists, and do nothing without it.
    // A platform key code (SDL's key code) changed.
    virtual void UpdateImplKeyState(std::int32_t keyCode, std::uint8_t released);
    // An engine key name ("l.click", "wheel.up", ...) changed.
    virtual void UpdateKmrKeyState(const std::wstring& name, std::uint8_t released);
    // The mouse position in window pixels.
    virtual void UpdateMouseKmrPosition(float x, float y);
    // The wheel amount of this frame.
    virtual void SetWheelAmount(std::int32_t amount);
    // The state of an engine key (none when the key is unknown or there is no input manager).
    virtual AppKeyState GetKmrKeyState(const std::wstring& name) const;
    // Marks the key used, so the key triggers of this frame skip it.
    virtual void SetKmrKeyUsed(const std::wstring& name);
    virtual void ReleaseAllKeys();

    // --- typed text: the current parser and the input text box ---
    // True when the current parser waits for typed text (WAIT_TEXTINPUT) and the system
    // variables name a current text box.
    virtual bool IsTextInputActive() const { return false; }
    // Sets the current parser back to PARSE_CONT, which ends the wait for typed text.
    virtual void EndTextInputWait() {}
    // The length of the typed text the input text box holds, in code points.
    virtual std::int32_t TypedTextLength() const { return 0; }
    // Removes the last typed character and its glyph, written at the current script line.
    virtual void PopLastTypedChar() {}
    // Removes the last `count` typed characters from the text box's latest state version, the
    // versions after the current line erased first (an input-method composition being replaced).
    virtual void PopComposedChars(std::int32_t count) {}
    // Appends text to the input text box (NTextbox::SetText with its three options off).
    virtual void AppendTypedText(const std::wstring& text) {}

    // --- system variables and the novel layer ---
    // True once the novel layer manager exists and applies the configured screen itself.
    virtual bool HasNovelLayer() const { return false; }
    // True when the current screen space (the top of the system variables' stack) is one of the
    // input-locked screen spaces that the script command "inputLock" keeps.
    virtual bool IsCurrentScreenSpaceInputLocked() const { return false; }
    // CVNLayerMgr::PushAppSignal. Without a novel layer manager a close signal in the
    // stand-alone game sets closeRequested at once (what the novel layer does when no script
    // handles "close_signal"); other signals and other run modes are dropped.
    virtual void PushAppSignal(std::int32_t signal);

    // --- script events and commands ---
    // TriggerScriptEvent: runs the handler a script registered for the event; true when one ran.
    // The default asks the novel's event registry (script/ScriptEvents.h).
    virtual bool TriggerScriptEvent(const std::wstring& name, std::int32_t type);
    // The command handler Execute_releaseUnusedMemoryAutoBound with the bound in megabytes.
    virtual void SetReleaseUnusedMemoryAutoBound(std::int32_t megabytes) {}
};

// The installed services, or the defaults when none are installed.
AppServices& GetAppServices();
// Installs the services (null restores the defaults). The caller keeps ownership and must
// uninstall them before destroying them.
void SetAppServices(AppServices* services);

} // namespace kmr

#pragma once
// CInputMgr: turns the window's keyboard, mouse-button, wheel and motion events into one state
// per engine key ("enter", "l.click", "wheel.up", "a", ...) and one mouse position per input
// frame, and runs the command lines that scripts bind to keys (key triggers).
//
// A frame is the collection window between two ticks: StartFrame opens it at the end of a tick,
// EndFrame closes it at the start of the next. A key changes at most once per frame; a second
// change is handed to the next frame through the core's event-function queue, so that a press
// and a release between two ticks are both seen.
//
// Engine thread only. The editor's jobs (key reset, mouse position, key-state reads) run on the
// engine thread too, never on its own.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Singleton.h"
#include "foundation/Vector2.h"
#include "input/KeyState.h"

namespace kmr {

struct KeyStateInfo {
    // The state already changed in this frame (an event, EndFrame, a release or a reset).
    bool updated = false;
    KeyState state = KeyState::none;
    // Consumed in this frame: the key-trigger dispatch skips it.
    bool used = false;
};

struct KeyStateReport {
    bool updated = false;
    KeyState state = KeyState::down;
    bool used = false;
    bool found = false;
};

struct FrameData {
    // One entry per engine key name, made by the constructor; never gains or loses entries.
    std::unordered_map<std::wstring, KeyStateInfo> kmrkey_states;
    // The vertical offset of the frame's last wheel event, truncated toward zero.
    int wheel_delta = 0;
    // A clickable object took the left click in this frame.
    bool lclick_taken = false;
};

// What the manager asks of the platform: the physical poll of the stand-alone game's EndFrame,
// SDL's key names for warnings, and the window size in the unit of the mouse events (window
// coordinates, not drawable pixels). The default reads SDL and the engine application; tests
// install their own.
class InputPlatform {
public:
    virtual ~InputPlatform() = default;
    // SDL's mouse-button mask: 1 left, 2 middle, 4 right.
    virtual std::uint32_t MouseButtonsHeld() const;
    virtual bool IsKeyCodeHeld(std::int32_t keyCode) const;
    virtual std::wstring KeyCodeName(std::int32_t keyCode) const;
    virtual CoreMath::Vector2<int> WindowSize() const;
};

// Not owned; null restores the default.
void SetInputPlatform(const InputPlatform* platform);
const InputPlatform& GetInputPlatform();

class CInputMgr : public CoreUtility::Singleton<CInputMgr> {
public:
    CInputMgr();
    virtual ~CInputMgr();

    FrameData& CurFrameData() { return _frame; }

    void StartFrame();
    void EndFrame();

    // Window events (the application's handlers).
    void UpdateImplKeyState(std::int32_t keyCode, bool released);
    void UpdateKmrKeyState(const std::wstring& name, bool released);
    void UpdateMouseKmrPosition(CoreMath::Vector2<float> windowPosition);
    void SetWheelDelta(int delta);

    // Every held key becomes "up".
    void ReleaseAllKeys();
    // Every key becomes "none".
    void ResetAllKeyStates();
    // The mouse to screen (0, 0) with zero deltas.
    void ResetMousePosition();

    // The letterbox transform between window coordinates and the novel's screen.
    CoreMath::Vector2<float> WindowToScreenPosition(CoreMath::Vector2<float> point) const;
    CoreMath::Vector2<float> ScreenToWindowPosition(CoreMath::Vector2<float> point) const;

    // --- queries ---
    // A name that is no engine key name is a failed check; a spare record then comes back.
    KeyStateInfo& GetKmrKeyStateInfo(const std::wstring& name);
    KeyStateReport GetKeyStateReport(const std::wstring& name) const;
    CoreMath::Vector2<float> GetMousePosition() const { return _mouse_position; }
    int GetWheelDelta() const { return _frame.wheel_delta; }
    bool IsKeyName(const std::wstring& name) const;

    // --- key triggers, kept per screen space in the system state ---
    // False after "invalid kmrkey: '<name>'" for a name that is no engine key name.
    bool RegisterKeyTrigger(const std::wstring& name, KeyState state, const std::wstring& triggerFunction,
                            const std::wstring& createdAt);
    void ResetKeyTriggers();
    bool HasKeyTrigger(const std::wstring& name, KeyState state) const;
    void FireKeyTrigger(const std::wstring& name, KeyState state);
    // Once per tick, after the fixed update.
    void DispatchKeyTriggers();
    // At the start of a fixed update that has steps due.
    void DispatchPressedKeyTriggers();

    // The free camera's switch; the cameras' registration installs it, null removes it. No
    // trigger runs while it answers true.
    using FreeCameraSource = bool (*)();
    static void SetFreeCameraSource(FreeCameraSource source);

private:
    void SetState(KeyStateInfo& info, bool released);
    void QueueTrigger(const std::wstring& name, const KeyStateInfo& info);
    // Whether a change now would fall between the trigger dispatch and StartFrame; such a
    // change is kept for the next frame instead.
    bool DeferUntilStartFrame(std::function<void()> change);

    FrameData _frame;
    // The engine key names in the order of the key table, which fixes the dispatch order.
    std::vector<std::wstring> _key_order;
    std::unordered_map<std::int32_t, std::wstring> _impl_keycode_names;
    std::unordered_map<int, std::wstring> _mouse_button_names;
    std::unordered_map<std::wstring, std::unordered_set<std::int32_t>> _kmrkey_impl_keycodes;
    std::unordered_set<std::wstring> _mouse_kmrkeys;
    CoreMath::Vector2<float> _mouse_position{0.0f, 0.0f};
    bool _frame_started = false;
    bool _keyriggers_triggered_this_frame = false;
    // Changes that arrived after the dispatch, applied by the next StartFrame in arrival order.
    std::vector<std::function<void()>> _after_dispatch;
    KeyStateInfo _spare;
};

// The key built-ins' look-up of the current input frame (vars/KeyStateLookup.h), answered by
// the manager while it exists. Only the core's start-up registers it; the core removes it as the
// manager goes.
void RegisterInputSeams();
void RemoveInputSeams();

} // namespace kmr

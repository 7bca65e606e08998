#pragma once
// CClickable: makes an object react to the pointer. Each frame it reads the left button and the
// owner's hit test, moves through a five-state touch machine, calls the callback of each state
// it enters and hands the command lines of three transitions to the picking manager, which
// decides which of several overlapping objects runs its line. Taking a click also marks the
// frame's left click as used, so "l.click" key triggers do not fire for it.
//
// The owner installs the hit test, the callbacks and the screen-space name; they are copied with
// every line version of the state, so they must capture the owning object, never a state
// version. They are not saved: the owner installs them again when it is rebuilt.
// Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scene/Component.h"

namespace kmr {

enum class TouchState : std::uint8_t {
    untouched = 0,
    touched = 1,
    click_start = 2,
    clicking = 3,
    clicked_up = 4,
};

class CClickable : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Clickable;
    static constexpr float kDefaultTouchMinAlpha = 255.0f;

    // touch_mode starts as the engine-wide input type.
    CClickable();
    CClickable(const CClickable& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;
    void Update() override {}
    // One input step; true when the component used the click.
    bool UpdateInput() override;

    // Null after a failed check for an element of another name, or a refused value (a state
    // none of the five, a level no finite number). A missing "touch_min_alpha"
    // reads as the default 255, so a loaded object never takes input while partly transparent
    // unless it was saved that way.
    static std::unique_ptr<CClickable> CreateFromData(pugi::xml_node component_node);

    // The only way the state changes: runs the callback of the new state and queues the command
    // line of the transition. A repeated "clicking" runs again; any other repeat does nothing.
    void SetState(TouchState next);
    // Whether the object may take input now.
    bool CanTouch();

    void SetIsTouching(std::function<bool()> function) { is_touching = std::move(function); }
    void SetOnUntouched(std::function<void()> function) { on_untouched = std::move(function); }
    void SetOnTouched(std::function<void()> function) { on_touched = std::move(function); }
    void SetOnClickStart(std::function<void()> function) { on_click_start = std::move(function); }
    void SetOnClicking(std::function<void()> function) { on_clicking = std::move(function); }
    void SetOnClickedUp(std::function<void()> function) { on_clicked_up = std::move(function); }
    void SetKeepPressedOutside(bool keep) { keep_pressed_outside = keep; }

    // 0 mouse, 1 touch.
    std::uint8_t touch_mode = 0;
    TouchState state = TouchState::untouched;
    TouchState state_prev = TouchState::untouched;
    // While engaged the pointer is ignored and this state imposed.
    std::optional<TouchState> state_forced;
    std::function<bool()> is_touching;
    std::function<void()> on_untouched;
    std::function<void()> on_touched;
    std::function<void()> on_click_start;
    std::function<void()> on_clicking;
    std::function<void()> on_clicked_up;
    std::wstring on_touch_start_kmr_command;
    std::wstring on_touch_exit_kmr_command;
    std::wstring on_clicked_up_kmr_command;
    bool keep_pressed_outside = false;
    std::wstring screenspace_name;
    // The least world alpha (0 to 255) at which the object takes input.
    float touch_min_alpha = kDefaultTouchMinAlpha;

private:
    bool MouseStep(bool over, bool held);
    bool TouchStep(bool over, bool held);
    // A click in progress with the pointer off the object, under keep_pressed_outside.
    bool HoldClickOutside(bool held);
    // Expands the line once, now, and queues it on the picking manager with the owner's depth.
    void QueueLine(const std::wstring& line);
};

// Lets saved objects load their "CClickable" element (scene/ObjData.h). CInputMgr calls it when it
// is made; it stays when the manager goes, as reading the element needs nothing of the manager.
void RegisterClickableLoader();

} // namespace kmr

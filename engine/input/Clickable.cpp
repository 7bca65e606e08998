/*
 * Turns the owner's hit test and the left button into touch states. UpdateInput first deals with
 * what overrides the pointer (a forced state, the free camera, a dying owner, CanTouch), then
 * hands "over" and "held" to MouseStep or TouchStep by touch_mode. Both change the state through
 * SetState, which runs a callback and may pass a command line to QueueLine. That line is expanded
 * at once and left with the picking manager, or run directly when there is none. Loading goes
 * around SetState, so a restored object replays nothing.
 */
#include "input/Clickable.h"

#include <initializer_list>

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "input/InputMgr.h"
#include "input/PickingMgr.h"
#include "render/CameraView.h"
#include "scene/Colour.h"
#include "scene/ComponentContainer.h"
#include "scene/Location.h"
#include "scene/Obj.h"
#include "scene/ObjData.h"
#include "scene/Transform.h"
#include "script/ParseHandler.h"
#include "state/SysVars.h"

namespace kmr {

namespace {

// Without an input manager the button reads as none, so no press can begin.
KeyState LeftButtonState() {
    if (!CInputMgr::Exists()) return KeyState::none;
    return CInputMgr::GetInstance().GetKmrKeyStateInfo(L"l.click").state;
}

// "down", "pressed_start" and "pressed" hold the button; "up" and "none" do not.
bool IsLeftButtonHeld() {
    const KeyState key = LeftButtonState();
    return key == KeyState::down || key == KeyState::pressed_start || key == KeyState::pressed;
}

// The frame's left click landed on a clickable (lclick_taken, the clickable-used flag): play-mode
// key triggers on "l.click" skip it.
void TakeClick() {
    if (CInputMgr::Exists()) CInputMgr::GetInstance().CurFrameData().lclick_taken = true;
}

bool IsClickInProgress(TouchState state) { return state == TouchState::click_start || state == TouchState::clicking; }

} // namespace

// The input type is copied once, at construction; UpdateInput reads only this copy.
CClickable::CClickable() : CComponent(kOrdinal, kPhaseUpdate), touch_mode(CoreHelper::CoreVars().inputType) {}

// The copy keeps the current touch state and any forced one, and no callback or line runs for it.
std::unique_ptr<CComponent> CClickable::Clone() const { return std::make_unique<CClickable>(*this); }

bool CClickable::UpdateInput() {
    if (state_forced) {
        // Copied first, because a callback run by SetState may change or clear state_forced.
        const TouchState forced = *state_forced;
        SetState(forced);
        // A forced click start is one whole click.
        if (forced == TouchState::click_start) {
            SetState(TouchState::clicked_up);
            // With the force moved on to clicked_up, the next step asks for the state already held
            // and SetState ignores it. Left at click_start, the click would repeat on each step.
            state_forced = TouchState::clicked_up;
        }
        return false;
    }
    if (const CameraView* camera = CurrentCameraView(); camera && camera->free_camera_on.load()) {
        // This drops a click in progress without passing through clicked_up, so its command line
        // does not run.
        SetState(TouchState::untouched);
        return false;
    }
    if (HasContainer()) {
        NObj* owner = GetContainer()->GetOwnerObj();
        if (owner && owner->IsTerminatedOrDestroying()) {
            SetState(TouchState::untouched);
            return false;
        }
    }
    // An object that cannot be touched now keeps the state it had.
    if (!CanTouch()) return false;

    const bool held = IsLeftButtonHeld();
    // An object without a hit test counts as not under the pointer.
    const bool over = is_touching && is_touching();
    switch (touch_mode) {
    case 0:
        return MouseStep(over, held);
    case 1:
        return TouchStep(over, held);
    default:
        KMR_CHECK(false);
        return false;
    }
}

// A usual click with the mouse: hovering gives touched, the press click_start, holding clicking,
// the release over the object clicked_up, and the step after that touched again. Hovering alone
// returns false, as it uses no click.
bool CClickable::MouseStep(bool over, bool held) {
    const bool inProgress = IsClickInProgress(state);
    if (over && held) {
        // Done before the state is looked at, so a press over the object is taken even when the
        // step below refuses it and returns false.
        TakeClick();
        if (state == TouchState::touched) {
            SetState(TouchState::click_start);
            return true;
        }
        if (inProgress) {
            SetState(TouchState::clicking);
            return true;
        }
        // A press that begins this frame over an untouched object is a click on it: the pointer
        // came with the press (a tap, or a pointer that jumped without a motion event first), so
        // the object had no frame to see it arrive.
        if (state == TouchState::untouched && LeftButtonState() == KeyState::down) {
            // Going through touched runs on_touched and the touch start line before
            // on_click_start, the order a hover followed by a press would give.
            SetState(TouchState::touched);
            SetState(TouchState::click_start);
            return true;
        }
        // A press that began outside, or right after a click, is no click.
        SetState(TouchState::untouched);
        return false;
    }
    if (over) {
        if (inProgress) {
            SetState(TouchState::clicked_up);
            return true;
        }
        SetState(TouchState::touched);
        return false;
    }
    if (inProgress && keep_pressed_outside) return HoldClickOutside(held);
    SetState(TouchState::untouched);
    return false;
}

// There is no hover here: touched is only passed through on the way to click_start. Unlike
// MouseStep, it does not ask for a press that is new, so a finger sliding onto an untouched object
// while held starts a click.
bool CClickable::TouchStep(bool over, bool held) {
    const bool inProgress = IsClickInProgress(state);
    if (over && held) {
        TakeClick();
        if (state == TouchState::untouched) {
            SetState(TouchState::touched);
            SetState(TouchState::click_start);
            return true;
        }
        if (inProgress) {
            SetState(TouchState::clicking);
            return true;
        }
    } else if (over && inProgress) {
        SetState(TouchState::clicked_up);
        return true;
    } else if (!over && inProgress && keep_pressed_outside) {
        return HoldClickOutside(held);
    }
    // Also reached from clicked_up, so a finished tap returns to untouched one step later and its
    // exit line runs then.
    SetState(TouchState::untouched);
    return false;
}

// Returns true both ways, since the click still belongs to this object. Letting go outside ends in
// clicked_up and runs its line, where without keep_pressed_outside the step would have fallen back
// to untouched.
bool CClickable::HoldClickOutside(bool held) {
    if (held) {
        TakeClick();
        SetState(TouchState::clicking);
    } else {
        SetState(TouchState::clicked_up);
    }
    return true;
}

void CClickable::SetState(TouchState next) {
    if (next == state && next != TouchState::clicking) return;
    // Both fields change before the callback runs, so a callback already sees the state just
    // entered.
    state_prev = state;
    state = next;

    // Points at the member instead of copying it, so text that the callback has just replaced is
    // what gets queued.
    const std::wstring* line = nullptr;
    switch (next) {
    case TouchState::untouched:
        if (on_untouched) on_untouched();
        line = &on_touch_exit_kmr_command;
        break;
    case TouchState::touched:
        if (on_touched) on_touched();
        // Coming back from clicked_up to touched is not a new arrival: on_touched runs, the start
        // line does not.
        if (state_prev == TouchState::untouched) line = &on_touch_start_kmr_command;
        break;
    case TouchState::click_start:
        if (on_click_start) on_click_start();
        break;
    case TouchState::clicking:
        if (on_clicking) on_clicking();
        break;
    case TouchState::clicked_up:
        if (on_clicked_up) on_clicked_up();
        line = &on_clicked_up_kmr_command;
        break;
    }
    // Edit mode runs the callbacks only.
    if (line && !line->empty() && CoreHelper::IsPlayMode()) QueueLine(*line);
}

// Needs an owner whose current state has a transform, for the depth, and a location, for the
// parser id. If either is lacking, the line is not run.
void CClickable::QueueLine(const std::wstring& line) {
    if (!HasContainer()) return;
    NObj* owner = GetContainer()->GetOwnerObj();
    if (!owner) return;
    NState_Abstract& current = owner->GetAbstractState(NStateGetMethod::CURRENT);
    CTransform* transform = current.FindComponent<CTransform>();
    if (!transform) return;
    CLocation* location = current.GetComponent<CLocation>();
    if (!location) return;

    // Expanded once, here: a value is pasted as one argument, and the handler is told not to
    // expand again, so a value holding quotes, " | " or braces stays data.
    ParseHandler handler(owner->GetName(), line);
    handler.ExpandBracketsNow();

    const float z = transform->GetWorldZ();
    const std::int32_t parserId = location->parser_unique_id;
    // The picking manager's entry (also known as AddClickEvent).
    PickEntry entry;
    entry.depth = z;
    // The action owns the handler and a copy of the parser id and captures no pointer to this
    // component, as it may run later.
    entry.action = [handler = std::move(handler), parserId]() mutable { handler.Execute(parserId); };
    if (CPickingMgr::Exists()) {
        CPickingMgr::GetInstance().Push(std::move(entry));
    } else {
        entry.action();
    }
}

// Before the system state or a container exists there is nothing to check against, so the answer
// is yes.
bool CClickable::CanTouch() {
    if (!CoreHelper::SysVars_Exists() || !HasContainer()) return true;
    CComponentContainer* container = GetContainer();
    NObj* owner = container->GetOwnerObj();
    if (owner && owner->IsTerminatedOrDestroying()) return false;

    SysVars& sys = CoreHelper::SysVars();
    const ScreenVars::ScreenSpaceStack& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
    // With an empty stack the name is empty too, which matches only an object whose own
    // screenspace_name is empty.
    const std::wstring current = stack.empty() ? std::wstring() : stack.back().name;
    if (screenspace_name != current) return false;
    if (sys.input.input_locked_screenspaces.getCurVal(true).Get().contains(screenspace_name)) return false;

    NState_Abstract* record = owner ? &owner->GetAbstractState(NStateGetMethod::CURRENT) : nullptr;
    // Location and colour come from the owner's current state, and from the container only when
    // there is no owner. A missing component sets no limit.
    const CComponentContainer& components = record ? *record : *container;
    if (const CLocation* location = components.FindComponent<CLocation>(); location && !location->IsCurrentScreenSpace())
        return false;
    const CColour* colour = components.FindComponent<CColour>();
    if (!colour) return true;
    // The bound is inclusive: with a minimum of 128, an alpha of 128 passes and 127 does not; with
    // the default 255 only full opacity does.
    return static_cast<float>(colour->GetColourWorld().a) >= touch_min_alpha;
}

void CClickable::SaveToData(pugi::xml_node components) {
    pugi::xml_node element = components.append_child("CClickable");
    element.append_attribute("state") = static_cast<int>(state);
    element.append_attribute("state_prev") = static_cast<int>(state_prev);
    // Written only when set, as the presence of the attribute is what tells the loader that a
    // state is forced.
    if (state_forced) element.append_attribute("state_forced") = static_cast<int>(*state_forced);
    element.append_attribute("on_touch_start_kmr_command") = NHelper::WStringToUtf8(on_touch_start_kmr_command).c_str();
    element.append_attribute("on_touch_exit_kmr_command") = NHelper::WStringToUtf8(on_touch_exit_kmr_command).c_str();
    element.append_attribute("on_clicked_up_kmr_command") = NHelper::WStringToUtf8(on_clicked_up_kmr_command).c_str();
    element.append_attribute("touch_min_alpha") = touch_min_alpha;
}

std::unique_ptr<CClickable> CClickable::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CClickable")) return nullptr;
    auto clickable = std::make_unique<CClickable>();
    // Touch states are the five of TouchState; anything else is no state the input could leave.
    const std::initializer_list<std::uint32_t> states = {0, 1, 2, 3, 4};
    std::uint32_t state = 0;
    std::uint32_t state_prev = 0;
    std::uint32_t forced = 0;
    if (!ReadSavedChoice(component_node, "state", states, state) ||
        !ReadSavedChoice(component_node, "state_prev", states, state_prev) ||
        !ReadSavedChoice(component_node, "state_forced", states, forced) ||
        !ReadSavedFloat(component_node, "touch_min_alpha", clickable->touch_min_alpha)) {
        return nullptr;
    }
    // Assigned directly and not through SetState, so loading runs no callback and queues no line.
    clickable->state = static_cast<TouchState>(state);
    clickable->state_prev = static_cast<TouchState>(state_prev);
    // The value alone cannot tell: 0 may mean a forced untouched or no attribute at all.
    if (component_node.attribute("state_forced")) clickable->state_forced = static_cast<TouchState>(forced);
    // A missing attribute reads as an empty string, which SetState treats as no command.
    clickable->on_touch_start_kmr_command =
        NHelper::Utf8ToWString(component_node.attribute("on_touch_start_kmr_command").as_string());
    clickable->on_touch_exit_kmr_command =
        NHelper::Utf8ToWString(component_node.attribute("on_touch_exit_kmr_command").as_string());
    clickable->on_clicked_up_kmr_command =
        NHelper::Utf8ToWString(component_node.attribute("on_clicked_up_kmr_command").as_string());
    return clickable;
}

void RegisterClickableLoader() {
    SetComponentLoader("CClickable", [](pugi::xml_node node) -> std::unique_ptr<CComponent> {
        return CClickable::CreateFromData(node);
    });
}

} // namespace kmr

// touchArea, touchAreaScreen, touchAlpha, defaultTouchMode, touchMode and touchStateForce: where
// a button can be hit, how opaque a touchable object must be, and whether it reacts like a mouse
// or a touch screen.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Helper.h"
#include "input/Clickable.h"
#include "objects/Button.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// The two modes a clickable knows: 0 mouse, 1 touch screen.
bool IsTouchMode(std::int32_t mode) { return mode == 0 || mode == 1; }

// touchArea and touchAreaScreen: the rectangle into every button whose name matches the pattern.
// The buttons a name or pattern expanded once by its command selects: a button's own name selects
// it even when it reads as a pattern ("a.b", a value holding braces); otherwise every button whose
// whole name matches the pattern.
std::vector<std::shared_ptr<NObj>> ButtonsNamedBy(const std::wstring& pattern) {
    if (pattern.empty()) return {};
    const auto isButton = [](const NObjPtr& obj) { return obj->GetType() == NType::button; };
    std::vector<NObjPtr> exact =
        getObjsIf([&](const NObjPtr& obj) { return isButton(obj) && obj->GetName() == pattern; });
    if (!exact.empty()) return exact;
    return getObjsWithNamePattern(pattern, isButton, false);
}

CommandResult SetTouchRect(const ParseInfo& info, bool screen) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {2, 3, 4, 5})) return CommandResult::invalid_tokens;
    float values[4] = {0, 0, 0, 0};
    for (std::size_t index = 0; index < 4; ++index) {
        const std::optional<float> value = ToFloat(tokens[index + 2]);
        if (!value) return CommandResult::invalid_tokens;
        values[index] = *value;
    }
    const CoreMath::Rect<float> rect(values[0], values[1], values[2], values[3]);
    for (const std::shared_ptr<NObj>& obj : ButtonsNamedBy(cmd_common::Expanded(tokens[1]))) {
        auto* button = dynamic_cast<NButton*>(obj.get());
        if (!button) continue;
        sButton& state = button->GetState(NStateGetMethod::PUSH);
        if (screen) {
            state.touchAreaScreen = rect;
            state.useTouchAreaScreen = true;
        } else {
            state.touchArea = rect;
        }
    }
    return CommandResult::success;
}

// The clickable of the target's version at this line; null, creating no version, for an object
// without one.
CClickable* ClickableAtLine(NObj& obj) {
    if (!obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CClickable>()) return nullptr;
    return obj.GetAbstractState(NStateGetMethod::PUSH).FindComponent<CClickable>();
}

} // namespace

CommandResult Execute_touchArea(const ParseInfo& info) { return SetTouchRect(info, false); }

CommandResult Execute_touchAreaScreen(const ParseInfo& info) { return SetTouchRect(info, true); }

// touchAlpha targets alpha: the least world alpha (0 to 255) at which the targets take touches.
CommandResult Execute_touchAlpha(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t valueIndex = 1 + targets.count;
    if (!NHelper::CheckTokensAreNumbers(view, {valueIndex})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> alpha = ToWhole(view[valueIndex]);
    if (!alpha) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (CClickable* clickable = ClickableAtLine(*obj)) clickable->touch_min_alpha = static_cast<float>(*alpha);
    }
    return CommandResult::success;
}

// defaultTouchMode mode: the mode touchable objects made from now on start with. Objects that
// exist keep theirs.
CommandResult Execute_defaultTouchMode(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::IsNumberString(tokens.back())) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> mode = ToWhole(tokens.back());
    if (!mode || !IsTouchMode(*mode)) return CommandResult::invalid_tokens;
    CoreHelper::CoreVars().inputType = static_cast<std::uint8_t>(*mode);
    return CommandResult::success;
}

// touchMode targets mode: 0 mouse (resting over the object touches it), 1 touch screen (only a
// press touches). Any other mode would leave the objects deaf to input, so it is refused.
CommandResult Execute_touchMode(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::wstring& last = view[view.count - 1];
    if (!NHelper::IsNumberString(last)) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> mode = ToWhole(last);
    if (!mode || !IsTouchMode(*mode)) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (CClickable* clickable = ClickableAtLine(*obj)) clickable->touch_mode = static_cast<std::uint8_t>(*mode);
    }
    return CommandResult::success;
}

// touchStateForce targets state|false: pins the targets' touch state (a forced 2 clicks once and
// stays clicked), or with "false" lets them follow the pointer again.
CommandResult Execute_touchStateForce(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::wstring& last = view[view.count - 1];
    std::optional<TouchState> forced;
    if (NHelper::IsNumberString(last)) {
        const std::optional<std::int32_t> value = ToWhole(last);
        if (!value) return CommandResult::invalid_tokens;
        forced = static_cast<TouchState>(static_cast<std::uint8_t>(*value));
    } else if (!NHelper::IsBoolString(last) || NHelper::IsTrueString(last)) {
        return CommandResult::invalid_tokens;
    }
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (CClickable* clickable = ClickableAtLine(*obj)) clickable->state_forced = forced;
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands

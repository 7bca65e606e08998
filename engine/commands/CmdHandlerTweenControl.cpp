// The commands that act on tweens rather than on properties: loop runs one tween line with
// repetition settings, tweenListAdd queues a timed line on an object, tweenEnd stops tweens,
// finishTweens makes them jump to their end, delayedDestroy destroys after a delay.
// defaultTweenSkipCondition and directionTrack are accepted and do nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerTween.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/State_Abstract.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/CommandHelper.h"
#include "script/LineText.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// Restores the default loop settings however the inner line returns. (The loop settings are
// also known as the pending loop: SetPendingLoop / ApplyPendingLoop.)
struct LoopSettingsGuard {
    LoopSettingsGuard(std::int32_t playType, std::int32_t repetitions) {
        TweenHelper::SetLoopSettings(playType, repetitions);
    }
    ~LoopSettingsGuard() { TweenHelper::SetLoopSettings(0, -1); }
    LoopSettingsGuard(const LoopSettingsGuard&) = delete;
    LoopSettingsGuard& operator=(const LoopSettingsGuard&) = delete;
};

} // namespace

// loop playType [x<count>] command tokens...: play type 0 once, 1 restart, 2 back and forth; a
// negative or missing count repeats endlessly.
CommandResult Execute_loop(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (tokens.size() < 2) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> playType =
        NHelper::IsNumberString(tokens[1]) ? ToWhole(tokens[1]) : std::nullopt;
    if (!playType) return CommandResult::invalid_tokens;
    std::int32_t repetitions = -1;
    std::size_t first = 2;
    if (tokens.size() > 2 && tokens[2].size() > 1 && tokens[2][0] == L'x') {
        const std::wstring countText = tokens[2].substr(1);
        if (const std::optional<std::int32_t> count =
                NHelper::IsNumberString(countText) ? ToWhole(countText) : std::nullopt) {
            repetitions = *count;
            first = 3;
        }
    }
    // Another play type, or a count of 0, would make tweens that never end.
    if (*playType < 0 || *playType > 2 || repetitions == 0) return CommandResult::invalid_tokens;
    if (first >= tokens.size()) return CommandResult::invalid_tokens;

    const LoopSettingsGuard guard(*playType, repetitions);
    ParseHandler inner(JoinTokens(tokens, first), 1);
    const CommandResult result = inner.ParseLine_Actual(info.source_parser_unique_id, false, CommandResult::success);
    return IsFailure(result) ? CommandResult::failed : CommandResult::success;
}

// tweenListAdd objectName waitMs command tokens...: the line runs on the object's tween
// controller once the wait has passed.
CommandResult Execute_tweenListAdd(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (tokens.size() < 4 || !NHelper::IsNumberString(tokens[2])) return CommandResult::invalid_tokens;
    const std::optional<float> wait = ToFloat(tokens[2]);
    if (!wait) return CommandResult::invalid_tokens;
    const std::wstring name = cmd_common::Expanded(tokens[1]);
    const std::shared_ptr<NObj> obj = getObjWithName(name);
    if (!obj) {
        KMR_LOG_ERROR(L"obj: '{}' does not exist", name);
        return CommandResult::failed;
    }
    if (!obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTweenCtrl>()) {
        KMR_LOG_ERROR(L"obj: '{}' is not tweenable", name);
        return CommandResult::failed;
    }
    // Refused before the state is taken for writing, so the line leaves no version behind.
    if (*wait < 0.0f) {
        KMR_LOG_ERROR(L"cannot add duration < 0 to tween stack.");
        return CommandResult::failed;
    }
    const std::vector<std::wstring> command(tokens.begin() + 3, tokens.end());
    auto* tweens = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTweenCtrl>();
    if (!tweens->AddToTweenStack({*wait, NHelper::JoinWithSpaces(command)})) return CommandResult::failed;
    return CommandResult::success;
}

CommandResult Execute_tweenEnd(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    for (const std::shared_ptr<NObj>& obj : TweenHelper::ResolveTargets(view, false).objects) {
        if (auto* tweens = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTweenCtrl>()) {
            tweens->ClearTweens();
            tweens->ClearTweenStack();
        }
    }
    return CommandResult::success;
}

CommandResult Execute_finishTweens(const ParseInfo& info) {
    const std::vector<std::wstring> everything = {L"", GetObjTypeName(NType::all)};
    NHelper::TokenView view = cmd_common::View(info.tokens.size() <= 1 ? everything : info.tokens);
    // Objects that a fade-out or a delayed destroy is taking away are reached too.
    for (const std::shared_ptr<NObj>& obj : TweenHelper::ResolveTargets(view, true).objects) {
        if (auto* tweens = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTweenCtrl>()) {
            tweens->FinishTweens();
        }
    }
    const std::shared_ptr<Parser> parser = cmd_common::CurParser();
    if (parser && parser->getParserState() == ParserState::WAIT_TIME) parser->StartWaitTime(0);
    return CommandResult::success;
}

CommandResult Execute_delayedDestroy(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    TweenHelper::ParseSkipCondition(view);  // accepted; the destroy is never skipped
    const TweenHelper::TargetResult targets = TweenHelper::ResolveDestroyableTargets(view);
    const TweenHelper::DurationResult parsed = TweenHelper::ParseDuration(view, targets.count + 1);
    if (parsed.ok && parsed.type == TweenInfo::DurationType::unit_per_sec) return CommandResult::invalid_tokens;
    const TweenInfo::Duration duration = DurationOf(parsed);
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        auto* tweens = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTweenCtrl>();
        if (!tweens) continue;
        TweenInfo tween(obj.get(), TweenType::DelayedDestroy, TweenMethod::Linear, duration, {}, {}, false);
        tween.skip_condition = 0;
        TweenHelper::ApplyLoopSettings(tween);
        tweens->PushTween(tween);
    }
    return CommandResult::success;
}

CommandResult Execute_defaultTweenSkipCondition(const ParseInfo&) { return CommandResult::success; }
CommandResult Execute_directionTrack(const ParseInfo&) { return CommandResult::success; }

} // namespace kmr::NCommands

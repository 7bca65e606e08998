// The colour commands (alpha, rgb, hsl and their "2" forms), the object fades (fadein, fadeout)
// and the screen transitions (screenIn, screenOut). All of them end in HandleColour, which hands
// one colour tween (and, for fades, one volume tween) to every target's tween controller in the
// target's state version at the current line.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerTween.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "text/BacklogLink.h"
#include "render/RenderMgr.h"
#include "render/ShaderFadeAlphaTex.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Colour.h"
#include "scene/NonDestroyable.h"
#include "scene/Obj.h"
#include "scene/ObjMgr.h"
#include "scene/Playable.h"
#include "scene/ShaderCtrl.h"
#include "scene/State_Abstract.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/Parser.h"
#include "state/Entities.h"
#include "state/ReadingVars.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// Markers stand in for numbers in the value vectors given to HandleColour. There
// setTweenInitDestVals receives them together with the values the object has at that moment, so a
// command can name a channel without knowing its present value.
constexpr float kCurrent = kTweenCurrentValueMarker;
constexpr float kKeep = kTweenKeepMarker;
constexpr float kDefaultStrength = 0.1f;

TweenInfo::Duration Milliseconds(double ms) {
    TweenInfo::Duration duration;
    duration.time = ms;
    return duration;
}

// The fade strength at the index when it is a number, else the default band.
float StrengthAt(const NHelper::TokenView& view, std::int32_t index) {
    // The default covers three cases: the line ends before the index, the token is no number, or
    // it looks like one but does not convert. A bad strength therefore never fails a line.
    if (index < view.count && NHelper::IsNumberString(view[index])) {
        if (const std::optional<float> value = ToFloat(view[index])) return *value;
    }
    return kDefaultStrength;
}

// The state must own a CTweenCtrl, which is used here unchecked; HandleColour skips objects
// without one before it calls this. The skip condition and loop settings go into the tween before
// it is pushed.
void StartTween(NState_Abstract& state, TweenInfo& tween, std::int32_t skip) {
    tween.skip_condition = skip;
    TweenHelper::ApplyLoopSettings(tween);
    state.FindComponent<CTweenCtrl>()->PushTween(tween);
}

// The common path of alpha, rgb and hsl: skip condition, targets, then the values.
struct ColourLine {
    NHelper::TokenView view;
    std::int32_t skip = 0;
    // Its count serves as the token index of the last target, not as the size of the object list.
    // With count 1, the first value of the command is read at index 2.
    TweenHelper::TargetResult targets;
};

ColourLine ReadColourLine(const ParseInfo& info) {
    ColourLine line;
    line.view = cmd_common::View(info.tokens);
    line.skip = TweenHelper::ParseSkipCondition(line.view);
    line.targets = TweenHelper::ResolveTargets(line.view, false);
    return line;
}

// The duration at the index and the easing right after it.
CommandResult FinishColourLine(const ParseInfo& info, ColourLine& line, std::int32_t durationIndex,
                               const std::vector<float>& init, const std::vector<float>& dest) {
    // The easing is looked up only in the slot right after the duration. Whether a method was
    // recognised there is not asked: the value that the parse returns is used either way.
    const TweenInfo::Duration duration = DurationOf(TweenHelper::ParseDuration(line.view, durationIndex));
    const auto easing = static_cast<TweenMethod>(TweenHelper::ParseEasingMethodAt(line.view, durationIndex + 1).value);
    // The command's own name decides whether the values are relative: "alpha2" ends in the digit
    // two and adds to what is there, "alpha" sets it.
    HandleColour(FadeMode::colour, easing, info, NHelper::EndsWithDigitTwo(info.tokens[0]), line.targets.objects,
                 init, dest, duration, line.skip);
    return CommandResult::success;
}

bool IsBacklogToken(const ParseInfo& info) {
    // The token is compared as written, without expansion, so a variable that holds the backlog's
    // name does not take this path.
    return info.tokens.size() > 1 && GetObjTypeFromName(info.tokens[1]) == NType::sysBacklog;
}

CommandResult ShowBacklog() {
    KMR_LOG_INFO(L"display backlog");
    const std::shared_ptr<NObj>& backlog = CoreHelper::Entities().pBacklog;
    if (!backlog) {
        KMR_LOG_ERROR(L"attempting to scroll backlog when not initialised");
        // A backlog that does not exist is logged but does not fail the line.
        return CommandResult::success;
    }
    if (const auto& scroll = GetBacklogLink().ScrollBacklog) scroll(*backlog, -1, true);
    return CommandResult::success;
}

CommandResult DismissBacklog() {
    KMR_LOG_INFO(L"dismiss backlog");
    // Dismissing only writes the flag at the current line. No tween is started and no object is
    // destroyed, unlike an ordinary fadeout.
    CoreHelper::ReadingVars().backlogShowing.getCurValForWrite() = false;
    return CommandResult::success;
}

// What fadein and fadeout read after their targets.
struct FadeLine {
    NHelper::TokenView view;
    std::int32_t skip = 0;
    TweenHelper::TargetResult targets;
    TweenInfo::Duration duration;
    TweenMethod easing = TweenMethod::Linear;
    // Kept apart from the expanded image because a token may expand to nothing. In that case
    // fadein sets no image effect yet still starts its alpha at 254, while fadeout fades every
    // target by alpha.
    bool hasImageToken = false;
    std::wstring imageToken;  // as written
    std::wstring image;       // expanded
    float strength = kDefaultStrength;
};

FadeLine ReadFadeLine(const ParseInfo& info, bool destroyable) {
    FadeLine line;
    line.view = cmd_common::View(info.tokens);
    line.skip = TweenHelper::ParseSkipCondition(line.view);
    // fadeout ends its targets, so it resolves them through the destroyable variant; fadein takes
    // whatever the plain one finds.
    line.targets = destroyable ? TweenHelper::ResolveDestroyableTargets(line.view)
                               : TweenHelper::ResolveTargets(line.view, false);
    const std::int32_t last = line.targets.count;
    line.duration = DurationOf(TweenHelper::ParseDuration(line.view, last + 1));
    const TweenHelper::EasingResult easing = TweenHelper::ParseEasingMethodAt(line.view, last + 2);
    line.easing = static_cast<TweenMethod>(easing.value);
    // The easing is optional, so a token that is not an easing is read as the image instead. With
    // count 1 the duration is at index 2: if index 3 holds an easing, the image is at 4 and the
    // strength at 5; otherwise the image is at 3 and the strength at 4.
    const std::int32_t imageIndex = easing.ok ? last + 3 : last + 2;
    if (imageIndex < line.view.count) {
        line.hasImageToken = true;
        line.imageToken = line.view[imageIndex];
        line.image = cmd_common::Expanded(line.imageToken);
        line.strength = StrengthAt(line.view, imageIndex + 1);
    }
    return line;
}

std::int32_t DurationMs(const TweenInfo::Duration& duration) {
    // Only a duration given as total time has a length in milliseconds; other kinds give 0.
    // Writing the test as !(time > 0) also catches NaN. The cap comes before the cast because
    // converting a double outside the int32 range is undefined. Fractions are cut: 250.9 becomes
    // 250.
    if (duration.type != TweenInfo::DurationType::total_time_ms || !(duration.time > 0)) return 0;
    if (duration.time >= 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(duration.time);
}

} // namespace

// Pushes at most two tweens for each target, one for colour and one for volume, both into the same
// state version. Both vectors must hold four values, in the order red, green, blue, alpha, or hue,
// saturation, lightness, alpha for hsl commands. Targets that cannot be tweened are passed over
// silently, and nothing is reported back to the caller.
void HandleColour(FadeMode mode, TweenMethod easing, const ParseInfo& info, bool relative,
                  const std::vector<std::shared_ptr<NObj>>& targets, const std::vector<float>& initVals,
                  const std::vector<float>& destVals, const TweenInfo::Duration& duration, std::int32_t skip) {
    if (initVals.size() != 4 || destVals.size() != 4) {
        ReportFailedCheck("initVal.size() == 4 && destVal.size() == 4", __FILE__, __LINE__, "HandleColour",
                          std::string());
        return;
    }
    // The colour space comes from the command's name, so "hsl2" counts too. The fades and screen
    // transitions begin with other names and run as plain colour tweens.
    const bool hsl = !info.tokens.empty() && info.tokens[0].starts_with(L"hsl");
    const TweenType type = hsl ? TweenType::HSL : TweenType::Colour;
    const bool fadeOut = mode == FadeMode::fade_out;

    for (const std::shared_ptr<NObj>& obj : targets) {
        // Tested before the state is fetched with PUSH, so an object on its way out gets no new
        // state version.
        if (!obj || obj->IsTerminatedOrDestroying()) continue;
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
        // This also passes over a fade-out target: without a tween controller it is neither faded
        // nor destroyed here.
        if (!state.FindComponent<CTweenCtrl>()) continue;
        const bool hasColour = state.FindComponent<CColour>() != nullptr;
        CVolume* volume = state.FindComponent<CVolume>();
        // A non-destroyable object with neither colour nor volume falls through to the two blocks
        // below, matches neither and stays as it is.
        if (fadeOut && !hasColour && !volume && !state.FindComponent<CNonDestroyable>()) {
            // Nothing to fade: the object simply goes.
            obj->Destroy();
            continue;
        }
        if (hasColour) {
            // Each object needs its own copies, since setTweenInitDestVals works on them with this
            // object's current values. Sharing one pair would carry the first target's values over
            // to the next.
            std::vector<float> init = initVals;
            std::vector<float> dest = destVals;
            setTweenInitDestVals(init, dest, relative, getInitVals(*obj, type));
            TweenInfo tween(obj.get(), type, easing, duration, init, dest, fadeOut);
            StartTween(state, tween, skip);
        }
        // alpha, rgb and hsl run in colour mode and leave the volume alone; only the fades change
        // it.
        if (mode != FadeMode::colour && volume) {
            if (fadeOut) {
                const auto* playable = state.FindComponent<CPlayable>();
                // The volume of a paused object drops to 0 at once. This must happen before
                // volume->val is read as the current value below, so that the tween runs from 0 to
                // 0 instead of from the old loudness.
                if (playable && playable->GetPlayState() == PlayState::paused) volume->val = 0.0f;
            }
            // The volume always starts from where it is: the alpha start of a fade-in through an
            // image (254) is no loudness.
            std::vector<float> init = {kCurrent};
            // A fade-in aims at 100 whatever the volume was before.
            std::vector<float> dest = {fadeOut ? 0.0f : 100.0f};
            setTweenInitDestVals(init, dest, false, {volume->val});
            TweenInfo tween(obj.get(), TweenType::Volume, easing, duration, init, dest, fadeOut);
            StartTween(state, tween, skip);
        }
    }
}

CommandResult Execute_alpha(const ParseInfo& info) {
    ColourLine line = ReadColourLine(info);
    // Taken before the list is thinned out below. It is a token position, so dropping objects does
    // not move the index of the alpha value.
    const std::int32_t last = line.targets.count;
    // Sounds and the camera are dropped from the targets without a message. If nothing remains, a
    // line with valid numbers still succeeds and changes nothing.
    std::erase_if(line.targets.objects, [](const std::shared_ptr<NObj>& obj) {
        const NType type = obj->GetType();
        return type == NType::sound_effect || type == NType::sound_voice || type == NType::sysCamera ||
               type == NType::sysBackgroundMusic;
    });
    if (!NHelper::CheckTokensAreNumbers(line.view, {last + 1})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> alpha = ToWhole(line.view[last + 1]);
    if (!alpha) return CommandResult::invalid_tokens;
    return FinishColourLine(info, line, last + 2, {kKeep, kKeep, kKeep, kCurrent},
                            {kKeep, kKeep, kKeep, static_cast<float>(*alpha)});
}

CommandResult Execute_rgb(const ParseInfo& info) {
    ColourLine line = ReadColourLine(info);
    const std::int32_t last = line.targets.count;
    if (last + 1 >= line.view.count) return CommandResult::invalid_tokens;
    const NHelper::ColourArg colour = NHelper::GetColourArg(line.view, last + 1);
    if (colour.missing) return CommandResult::invalid_tokens;
    // A colour in hash form takes one token, separate red, green and blue take three. With count 1
    // the duration is therefore at index 3 after a hash colour and at index 5 after three numbers.
    const std::int32_t durationIndex = last + (colour.hashForm ? 2 : 4);
    return FinishColourLine(info, line, durationIndex, {kCurrent, kCurrent, kCurrent, kKeep},
                            {colour.colour.r, colour.colour.g, colour.colour.b, kKeep});
}

CommandResult Execute_hsl(const ParseInfo& info) {
    ColourLine line = ReadColourLine(info);
    const std::int32_t last = line.targets.count;
    if (!NHelper::CheckTokensAreNumbers(line.view, {last + 1, last + 2, last + 3})) return CommandResult::invalid_tokens;
    const std::optional<float> hue = ToFloat(line.view[last + 1]);
    const std::optional<float> saturation = ToFloat(line.view[last + 2]);
    const std::optional<float> lightness = ToFloat(line.view[last + 3]);
    if (!hue || !saturation || !lightness) return CommandResult::invalid_tokens;
    // Three values follow the targets, so with count 1 they are at indices 2 to 4 and the duration
    // is at 5. Alpha is marked to be kept.
    return FinishColourLine(info, line, last + 4, {kCurrent, kCurrent, kCurrent, kKeep},
                            {*hue, *saturation, *lightness, kKeep});
}

CommandResult Execute_fadein(const ParseInfo& info) {
    if (IsBacklogToken(info)) return ShowBacklog();
    const FadeLine line = ReadFadeLine(info, false);
    // Leaving here also spares a line without targets the wait for its image.
    if (line.targets.objects.empty()) return CommandResult::success;
    float start = kCurrent;
    if (line.hasImageToken) {
        if (!line.image.empty()) {
            // Fetched before any target is touched: if the line has to return here, no effect has
            // been set and no tween pushed.
            if (const auto fetch = PrefetchImage(info.parse_type, line.image)) return *fetch;
            for (const std::shared_ptr<NObj>& obj : line.targets.objects) {
                NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
                // A target without a sprite animation gets no image effect but is still faded by
                // HandleColour below, as is one without a shader component.
                if (!state.FindComponent<CSpriteAnimationCtrl>()) continue;
                auto* shaders = state.FindComponent<CShaderCtrl>();
                if (!shaders) {
                    KMR_LOG_ERROR(L"obj: '{}' does not have shader component.", obj->GetName());
                    continue;
                }
                // Taken per target: the first effect holds a "." line's parser, the rest do not wait.
                auto fade = NShader_FadeAlphaTex::CreateFadein(obj.get(), line.image, line.strength,
                                                               DurationMs(line.duration), TweenHelper::ParserWaitsForCommand());
                if (!fade || !shaders->SetShader(fade, {})) return CommandResult::failed_assume_handled;
            }
        }
        // Just short of opaque, so the image fade and the alpha tween start together.
        start = 254.0f;
    }
    HandleColour(FadeMode::fade_in, line.easing, info, false, line.targets.objects, {kKeep, kKeep, kKeep, start},
                 {kKeep, kKeep, kKeep, 255.0f}, line.duration, line.skip);
    return CommandResult::success;
}

CommandResult Execute_fadeout(const ParseInfo& info) {
    if (IsBacklogToken(info)) return DismissBacklog();
    const FadeLine line = ReadFadeLine(info, true);
    if (line.targets.objects.empty()) return CommandResult::success;
    // Holds the targets that HandleColour will fade. Those that take the image effect are left
    // out, so they get neither an alpha nor a volume tween. On a line with a picture and a sound,
    // the picture is wiped and the sound fades by volume.
    std::vector<std::shared_ptr<NObj>> byAlpha;
    if (line.hasImageToken && !line.image.empty()) {
        if (const auto fetch = PrefetchImage(info.parse_type, line.image)) return *fetch;
        for (const std::shared_ptr<NObj>& obj : line.targets.objects) {
            NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
            auto* shaders = state.FindComponent<CShaderCtrl>();
            if (!state.FindComponent<CSpriteAnimationCtrl>() || !shaders) {
                byAlpha.push_back(obj);
                continue;
            }
            auto fade = NShader_FadeAlphaTex::CreateFadeout(obj.get(), line.image, line.strength,
                                                            DurationMs(line.duration), TweenHelper::ParserWaitsForCommand());
            if (!fade || !shaders->SetShader(fade, {})) return CommandResult::failed;
        }
    } else {
        // No image, or one that expands to nothing: every target is faded by alpha.
        byAlpha = line.targets.objects;
    }
    HandleColour(FadeMode::fade_out, line.easing, info, false, byAlpha, {kKeep, kKeep, kKeep, kCurrent},
                 {kKeep, kKeep, kKeep, 0.0f}, line.duration, line.skip);
    return CommandResult::success;
}

CommandResult HandleScreenTransition(const ParseInfo& info, bool in) {
    const std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    const NHelper::TokenView view = cmd_common::View(info.tokens);
    std::int32_t ms = 0;
    // Outside gameplay mode the duration stays 0, as it does for a missing, non-numeric or
    // non-positive value.
    if (CoreHelper::CoreVars().gameplaymode && view.count > 1 && NHelper::IsNumberString(view[1])) {
        if (const std::optional<double> value = ToDouble(view[1]); value && *value > 0) {
            ms = *value >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(*value);
        }
    }
    const bool hasImage = view.count >= 3;
    const std::wstring image = hasImage ? cmd_common::Expanded(view[2]) : std::wstring();
    // Without an image there are fewer than three tokens, so index 2 is past the end and the
    // default strength comes back.
    const float strength = StrengthAt(view, hasImage ? 3 : 2);

    // Every object of the current screen space, whatever scope keyword the line carries.
    const std::vector<std::wstring> all = {L"fadein", GetObjTypeName(NType::all), std::to_wstring(ms)};
    NHelper::TokenView allView = cmd_common::View(all);
    const std::vector<std::shared_ptr<NObj>> targets = TweenHelper::ResolveTargets(allView, false).objects;
    NHelper::TokenView lineView = view;
    const std::int32_t skip = TweenHelper::ParseSkipCondition(lineView);

    // A wipe is drawn by the render manager; without it the line fails before it takes the
    // parser's wait, so nothing is left waiting for a fade that never comes.
    if (hasImage && !CRenderMgr::Exists()) return CommandResult::failed;
    parser->setParserState(ParserState::TRY_WAIT_CMDFIN);
    if (hasImage) {
        if (const auto fetch = PrefetchImage(info.parse_type, image)) return *fetch;
        // Asked after the parser state was set above, not before.
        const bool wait = TweenHelper::ParserWaitsForCommand();
        std::shared_ptr<NShader_FadeAlphaTex> fade = in ? NShader_FadeAlphaTex::CreateFadein(nullptr, image, strength, ms, wait)
                                                        : NShader_FadeAlphaTex::CreateFadeout(nullptr, image, strength, ms, wait);
        if (!fade) return CommandResult::failed;
        if (in) {
            CRenderMgr::GetInstance().AddPostShader(fade, [] {});
            // The wipe does the visible work, so the objects beneath go from 254 to 255 with a
            // duration of 0. Their volume is sent to 100 in the same call.
            HandleColour(FadeMode::fade_in, TweenMethod::Linear, info, false, targets, {kKeep, kKeep, kKeep, 254.0f},
                         {kKeep, kKeep, kKeep, 255.0f}, Milliseconds(0), skip);
        } else {
            // Here the objects get no alpha tween; removing them is left to the callback. The
            // empty ParseInfo has no last token, so no screen space option is added.
            CRenderMgr::GetInstance().AddPostShader(fade, [] { DestroyAllObjects(ParseInfo{}); });
        }
        return CommandResult::success;
    }
    HandleColour(in ? FadeMode::fade_in : FadeMode::fade_out, TweenMethod::Linear, info, false, targets,
                 {kKeep, kKeep, kKeep, kCurrent}, {kKeep, kKeep, kKeep, in ? 255.0f : 0.0f}, Milliseconds(ms), skip);
    return CommandResult::success;
}

CommandResult Execute_screenIn(const ParseInfo& info) { return HandleScreenTransition(info, true); }
CommandResult Execute_screenOut(const ParseInfo& info) { return HandleScreenTransition(info, false); }

// Builds a "fadeout all 0" line, resolves its targets and destroys them directly without a tween.
// Only the last token of the incoming line is checked for a screen space option, and the first
// match is passed on.
CommandResult DestroyAllObjects(const ParseInfo& info) {
    std::vector<std::wstring> tokens = {L"fadeout", GetObjTypeName(NType::all), L"0"};
    if (!info.tokens.empty()) {
        for (const std::wstring& key : {std::wstring(cmd_option::kAllScreenSpaces),
                                        std::wstring(cmd_option::kSameLevelScreenSpaces)}) {
            if (IsKeyword(info.tokens.back(), key)) {
                tokens.push_back(GetCmdOption(key));
                break;
            }
        }
    }
    NHelper::TokenView view = cmd_common::View(tokens);
    std::int32_t destroyed = 0;
    for (const std::shared_ptr<NObj>& obj : TweenHelper::ResolveDestroyableTargets(view).objects) {
        // Only a destroy that happened counts, so a refusal cannot keep the line running.
        if (obj->Destroy()) ++destroyed;
    }
    // The line repeats until a pass destroys nothing. If the first pass removes three objects it
    // returns retry_line; when the next finds none, it clears the name counters and succeeds. The
    // counters are thus not reset in a pass that still removed something.
    if (destroyed > 0) return CommandResult::retry_line;
    if (CObjMgr::Exists()) CObjMgr::GetInstance().ClearNameCounters();
    return CommandResult::success;
}

} // namespace kmr::NCommands

// Music and sound commands: background music, sound effects, sounds that follow
// other sounds, lines fired at play times, loop regions, volume tweens, pause
// and play, and the two sound switches. The creating commands share one
// pattern: a name held by another type refuses the line, a same-typed object is
// replaced at the current line (a rollback brings it back), a line from a
// script file fetches its file first, and a name ending in "0" starts the sound
// silent.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerTween.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "media/AudioMgr.h"
#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/Sounds.h"
#include "runtime/CoreHelper.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "state/SoundVars.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// Lines from a script file fetch the file before anything is made; a value
// means return it.
std::optional<CommandResult> PrefetchSound(std::int32_t parseType, const NFilepath& path) {
    // A parse type other than 0 yields nullopt, so the calling command goes straight on to create
    // its sound. Inside a type 0 line the path must be non-empty before anything is requested.
    if (parseType != 0) return std::nullopt;
    if (path.IsEmpty()) return CommandResult::failed;
    // Without an audio manager there is nothing to fetch through, so creation carries on without
    // the prefetch. This test has to come before GetInstance.
    if (!CAudioMgr::Exists()) return std::nullopt;
    return CAudioMgr::GetInstance().PrefetchAudio(path, static_cast<StreamLifetime>(0));
}

// Callers pass tokens[0], the command word and not the object's name: "bgm0" gives 0, "bgm" gives
// 100.
float StartVolume(const std::wstring& commandName) { return NHelper::EndsWithDigitZero(commandName) ? 0.0f : 100.0f; }

// Creation done: the new object's first version at this line, then the
// replacement.
CommandResult AddSoundObject(const std::shared_ptr<NObj>& created, const std::shared_ptr<NObj>& old) {
    // A failed creation returns before ReplaceAndAdd runs, so the old object stays in place. old
    // may be null when the name was free.
    if (!created) return CommandResult::failed;
    created->GetAbstractState(NStateGetMethod::CURRENT);
    return ReplaceAndAdd(created, old);
}

// The token is checked before the write, so a token that is not a bool leaves the switch as it
// was. The caller picks the switch by passing its variable by reference.
CommandResult SetSoundSwitch(const ParseInfo& info, LineTrackVar<bool>& target) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    target.getCurValForWrite() = NHelper::IsTrueString(info.tokens[1]);
    return CommandResult::success;
}

// Shared body of pause and play. Targets without a CPlayable are passed over, and the command
// still reports success even when no target could be changed.
CommandResult SetPlayStates(const ParseInfo& info, bool play) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        auto* playable = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CPlayable>();
        if (!playable) continue;
        // Pausing is set whatever the present state is. Playing is set only from another state, so
        // a play line does not call SetPlayState on a sound that is already playing.
        if (!play) {
            playable->SetPlayState(PlayState::paused);
        } else if (playable->GetPlayState() != PlayState::playing) {
            playable->SetPlayState(PlayState::playing);
        }
    }
    return CommandResult::success;
}

} // namespace

// bgm file [repeat] | bgm name file [repeat]
CommandResult Execute_bgm(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const std::wstring first = cmd_common::Expanded(tokens[1]);
    // A dot in the first argument tells the two forms apart. "bgm theme.ogg repeat" takes the file
    // from token 1 and looks for repeat at 2; "bgm music1 theme.ogg repeat" takes the name from 1,
    // the file from 2 and repeat from 3. An object name holding a dot is therefore read as a file.
    const bool fileFirst = first.find(L'.') != std::wstring::npos;
    // The named form reads tokens[2] further down, so it is refused here when that token is
    // absent.
    if (!fileFirst && tokens.size() < 3) return CommandResult::invalid_tokens;
    // The short form always uses this one name, so each such line finds the music of the previous
    // one as lookup.old and replaces it.
    const std::wstring name = fileFirst ? std::wstring(L"vn_sysBGM") : first;
    const std::int32_t fileIndex = fileFirst ? 1 : 2;

    const NameForCreation lookup = LookUpNameForCreation(name, NType::sysBackgroundMusic);
    if (!lookup.usable) return CommandResult::failed;
    const std::wstring file = fileFirst ? first : cmd_common::Expanded(tokens[2]);
    // Both forms have expanded the file name by now, which is why the path builder for already
    // expanded text is used; soundEffect starts from the raw token and uses the other one.
    const std::optional<NFilepath> path = AcceptedFilePath(MakeExpandedScriptFilepath(L"BGM/", file));
    if (!path) return CommandResult::failed;
    if (const std::optional<CommandResult> wait = PrefetchSound(info.parse_type, *path)) return *wait;

    // With the switch on, a line naming the file the old music already has leaves that object
    // untouched. The line's own repeat and start volume are then ignored, so "bgm0" with the same
    // file does not silence it. A different file falls through to the normal replacement.
    if (lookup.old && CoreHelper::SoundVars().bgmAutoContinue.getCurVal(true)) {
        auto* music = dynamic_cast<NMusic*>(lookup.old.get());
        if (music && music->GetState(NStateGetMethod::CURRENT).GetPlayFilename() == *path) {
            KMR_LOG_INFO(L"[Execute_bgm] bgmAutoWait. skipping command since same file: {}", file);
            return CommandResult::skipped;
        }
    }
    const bool repeat = TokenIsKeyword(view, fileIndex + 1, cmd_option::kRepeat);
    return AddSoundObject(NMusic::Create(name, *path, repeat, StartVolume(tokens[0])), lookup.old);
}

// soundEffect name file [repeat]
CommandResult Execute_soundEffect(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::sound_effect);
    if (!lookup.usable) return CommandResult::failed;
    // The effect builds its path from the raw token itself, so the token is
    // expanded there only.
    const std::optional<NFilepath> path = AcceptedFilePath(MakeScriptFilepath(L"SFX/", tokens[2]));
    if (!path) return CommandResult::failed;
    if (const std::optional<CommandResult> wait = PrefetchSound(info.parse_type, *path)) return *wait;
    const bool repeat = TokenIsKeyword(cmd_common::View(tokens), 3, cmd_option::kRepeat);
    return AddSoundObject(NSound::Create(name, tokens[2], repeat, StartVolume(tokens[0])), lookup.old);
}

// syncSound name /folder/file target
CommandResult Execute_syncSound(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::sound_sync);
    if (!lookup.usable) return CommandResult::failed;
    // Expansion comes before the quotes are stripped, so quotes that an expanded value brings in
    // go too. The same finished string serves both the path check and Create.
    const std::wstring file = NHelper::StripQuotes(cmd_common::Expanded(tokens[2]));
    const std::optional<NFilepath> path = AcceptedFilePath(MakeExpandedScriptFilepath(L"SFX/", file));
    if (!path) return CommandResult::failed;
    if (const std::optional<CommandResult> wait = PrefetchSound(info.parse_type, *path)) return *wait;
    const std::wstring target = NHelper::StripQuotes(cmd_common::Expanded(tokens[3]));
    return AddSoundObject(NSyncSound::Create(name, file, target, StartVolume(tokens[0])), lookup.old);
}

// soundChecker name target milliseconds command-line...
CommandResult Execute_soundChecker(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3})) return CommandResult::invalid_tokens;
    // Passing the number test is not enough: the token must also convert to a whole value. Both
    // refusals come before the name lookup, so a bad time reports invalid_tokens even if the name
    // is unusable as well.
    const std::optional<std::int32_t> trigger = ToWhole(tokens[3]);
    if (!trigger) return CommandResult::invalid_tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::sound_checker);
    if (!lookup.usable) return CommandResult::failed;
    // The line is kept as written: its braces are expanded when it fires.
    return AddSoundObject(NSoundChecker::Create(name, cmd_common::Expanded(tokens[2]), static_cast<float>(*trigger),
                                                JoinTokens(tokens, 4)),
                          lookup.old);
}

// loopRegion start end | loopRegion name start end (milliseconds)
CommandResult Execute_loopRegion(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // A number in first place selects the short form: "loopRegion 1000 5000" reads from token 1,
    // "loopRegion theme 1000 5000" from token 2. A name that is itself a number is thus taken as
    // the start time.
    const bool shortForm = NHelper::IsNumberString(tokens[1]);
    const std::int32_t from = shortForm ? 1 : 2;
    if (!NHelper::CheckTokensAreNumbers(view, {from, from + 1})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> start = ToWhole(tokens[from]);
    const std::optional<std::int32_t> end = ToWhole(tokens[from + 1]);
    // This tests whether a value was parsed, not what it is, so a start of 0 is accepted.
    if (!start || !end) return CommandResult::invalid_tokens;

    NObjPtr music;
    if (shortForm) {
        // The short form goes by type alone, so it also finds music that was created under a name
        // of its own.
        music = getObjWithType(NType::sysBackgroundMusic);
        if (!music) {
            KMR_LOG_ERROR(L"[Execute_loopRegion] no bgm currently playing");
            return CommandResult::failed;
        }
    } else {
        const std::wstring name = cmd_common::Expanded(tokens[1]);
        music = getObjWithExpandedNameInTypes(name, NTypeSet{NType::sysBackgroundMusic}, false).first;
        if (!music) {
            KMR_LOG_ERROR(L"[Execute_loopRegion] no bgm with name: '{}' currently playing", name);
            return CommandResult::failed;
        }
    }
    auto* bgm = dynamic_cast<NMusic*>(music.get());
    if (!bgm) return CommandResult::failed;
    bgm->setLoopRegion(*start, *end);
    return CommandResult::success;
}

// volume target[,target...] value% [duration] [aN]; volume2 adds the value to
// the current one.
CommandResult Execute_volume(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    // Everything after the targets is found relative to this index. In "volume music 50% 1000" it
    // is 1, so the value is token 2 and the duration token 3.
    const std::int32_t last = targets.count;
    // The easing is read from the last token wherever that falls, so it can follow the value
    // directly when no duration is given.
    const auto method = static_cast<TweenMethod>(TweenHelper::ParseEasingMethod(view[view.count - 1]).value);
    if (!NHelper::CheckTokensArePercents(view, {last + 1})) return CommandResult::invalid_tokens;
    const std::wstring& token = view[last + 1];
    // The percent check above lets the last character be cut off unseen: "50%" becomes "50" and
    // then 50.0.
    const std::optional<float> value = ToFloat(token.substr(0, token.size() - 1));
    if (!value) return CommandResult::invalid_tokens;
    const TweenHelper::DurationResult parsed = TweenHelper::ParseDuration(view, last + 2);
    const TweenInfo::Duration duration = DurationOf(parsed);
    const bool relative = NHelper::EndsWithDigitTwo(info.tokens[0]);

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
        auto* tweens = state.FindComponent<CTweenCtrl>();
        if (!tweens || !state.FindComponent<CVolume>()) continue;
        // Start values are read per object, so a relative change ends differently for each: with
        // "volume2" and 20%, targets at 40 and 70 go to 60 and 90, while plain "volume" takes both
        // to 20.
        const std::vector<float> start = getInitVals(*obj, TweenType::Volume);
        TweenInfo tween(obj.get(), TweenType::Volume, method, duration, start,
                        setTweenDestVals(start, {*value}, relative), false);
        // Loop settings go on before the tween is handed to PushTween, so the controller receives
        // it complete.
        TweenHelper::ApplyLoopSettings(tween);
        tweens->PushTween(tween);
    }
    return CommandResult::success;
}

CommandResult Execute_pause(const ParseInfo& info) { return SetPlayStates(info, false); }
CommandResult Execute_play(const ParseInfo& info) { return SetPlayStates(info, true); }

CommandResult Execute_bgmAutoContinue(const ParseInfo& info) {
    // Execute_bgm reads this switch when it decides whether to keep music that already has the
    // requested file.
    return SetSoundSwitch(info, CoreHelper::SoundVars().bgmAutoContinue);
}
CommandResult Execute_logAmplitude(const ParseInfo& info) {
    return SetSoundSwitch(info, CoreHelper::SoundVars().logAmplitude);
}

} // namespace kmr::NCommands

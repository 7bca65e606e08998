// Voice commands: voice lines recorded for the backlog, the replay of the last
// one, voices numbered automatically, and background voices. They play only in
// play mode.

#include "commands/CmdHandlerVoice.h"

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
#include "media/Sounds.h"
#include "objects/Button.h"
#include "render/AnimationDefinition.h"
#include "runtime/CoreHelper.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/TweenInfo.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "state/Entities.h"
#include "state/SoundVars.h"
#include "text/Backlog.h"

namespace kmr::NCommands {

namespace {

constexpr wchar_t kRetiredVoiceSuffix[] = L"_auto_destroyed_voice";
constexpr wchar_t kReplayVoice[] = L"vn_replay_voice";
constexpr std::int32_t kReplayFadeMs = 200;

bool EndsWithRetiredSuffix(const std::wstring& name) {
    const std::wstring suffix(kRetiredVoiceSuffix);
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The project path under "Voices/" of a file token. A replay hands back the
// file as recorded, expanded already, so its braces stay as they are.
NFilepath VoiceFilePath(const std::wstring& file, bool expanded) {
    return expanded ? MakeExpandedScriptFilepath(L"Voices/", file) : MakeScriptFilepath(L"Voices/", file);
}

// A value means return it (the path refused, or a script line's fetch queued).
std::optional<CommandResult> FetchVoiceFile(std::int32_t parseType, const NFilepath& path) {
    if (path == NFilepath() || path.IsEmpty()) return CommandResult::failed;
    if (parseType != 0 || !CAudioMgr::Exists()) return std::nullopt;
    return CAudioMgr::GetInstance().PrefetchAudio(path, static_cast<StreamLifetime>(0));
}

void SetStartVolume(NObj& obj, const std::wstring& commandName) {
    if (auto* volume = obj.GetAbstractState(NStateGetMethod::PUSH).FindComponent<CVolume>()) {
        volume->val = NHelper::EndsWithDigitZero(commandName) ? 0.0f : 100.0f;
    }
}

std::wstring RegisteredName(const wchar_t* name) {
    const NCommand* command = FindRegisteredCommand(name);
    return command ? command->GetRegisteredName() : std::wstring(name);
}

} // namespace

void RetirePlayingVoices(std::int32_t fadeMs) {
    std::vector<std::shared_ptr<NObj>> voices;
    for (const NObjPtr& obj : getObjsWithType(NType::sound_voice)) {
        // A voice already fading out keeps its one suffix.
        if (!obj || obj->GetRunState() != ALIVE || EndsWithRetiredSuffix(obj->GetName())) continue;
        obj->SetName(obj->GetName() + kRetiredVoiceSuffix);
        voices.push_back(obj);
    }
    if (voices.empty()) return;
    ParseInfo fade;
    fade.tokens = {RegisteredName(L"fadeout")};
    fade.line = fade.tokens[0];
    fade.line_non_parsed = fade.line;
    TweenInfo::Duration duration;
    duration.time = fadeMs;
    constexpr float keep = kTweenKeepMarker;
    HandleColour(FadeMode::fade_out, TweenMethod::Linear, fade, false, voices,
                 {keep, keep, keep, kTweenCurrentValueMarker}, {keep, keep, keep, 0.0f}, duration, 0);
}

void FadeOutPlayingVoices(bool isReplay) {
    const SoundVars::VoicePlayConfig config = CoreHelper::SoundVars().sysVoicePlayConfig.getCurVal(true);
    if (!isReplay && config.method != 2) return;
    RetirePlayingVoices(isReplay ? kReplayFadeMs : config.fadeout_ms);
}

CommandResult PlayVoice(const ParseInfo& info, bool addToBacklog, bool isReplay) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::vector<std::wstring>& tokens = info.tokens;
    if (tokens.size() < 3) return CommandResult::invalid_tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::sound_voice);
    if (!lookup.usable) return CommandResult::failed;
    // Replays hand back the recorded file, which was expanded when it was recorded.
    const NFilepath path = VoiceFilePath(tokens[2], isReplay);
    if (const std::optional<CommandResult> wait = FetchVoiceFile(info.parse_type, path)) return *wait;

    // "none" stays the loader's bare keyword: a silent voice.
    const std::shared_ptr<NVoice> voice = IsKeyword(NHelper::StripQuotes(tokens[2]), L"none")
                                              ? NVoice::Create(name, tokens[2])
                                              : NVoice::CreateAtPath(name, path);
    if (!voice) return CommandResult::failed;
    voice->GetAbstractState(NStateGetMethod::CURRENT);
    const std::wstring volumeVar = tokens.size() > 3 ? tokens[3] : std::wstring();
    const std::wstring switchVar = tokens.size() > 4 ? tokens[4] : std::wstring();
    voice->volume_var = volumeVar;
    voice->var_on = switchVar;
    SetStartVolume(*voice, tokens[0]);
    voice->Update();

    // A new voice ends the backlog's replay, which would otherwise talk over it.
    if (name != kBacklogReplayVoiceName) {
        const NObjPtr replay =
            getObjWithExpandedNameInTypes(kBacklogReplayVoiceName, NTypeSet{NType::sound_voice}, false).first;
        if (replay && replay->GetRunState() == ALIVE) {
            if (auto* playable = replay->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CPlayable>()) {
                playable->SetPlayState(PlayState::stopped);
            }
        }
    }
    // Only now that the new voice exists: a line that waits for its file or fails
    // to load it leaves the voices playing, and a line run again renames nothing
    // twice.
    FadeOutPlayingVoices(isReplay);

    if (addToBacklog) {
        if (auto* backlog = dynamic_cast<NBacklog*>(CoreHelper::Entities().pBacklog.get())) {
            const BacklogVoiceInfo recorded{cmd_common::Expanded(tokens[2]), volumeVar, switchVar};
            CoreHelper::SoundVars().lastVoice = recorded;
            backlog->AddPendingVoice(recorded);
        }
    }
    // A same-named voice the fade renamed is no longer found under the name:
    // leave it fading.
    const bool oldRetiring = lookup.old && EndsWithRetiredSuffix(lookup.old->GetName());
    return ReplaceAndAdd(voice, oldRetiring ? nullptr : lookup.old);
}

void InstallBacklogVoicePlayer() {
    SetBacklogVoicePlayer([](const ParseInfo& info, bool record, bool isReplay) { PlayVoice(info, record, isReplay); });
}

// voice name file [volume-variable] [switch-variable] [noBacklogAddition]
CommandResult Execute_voice(const ParseInfo& info) {
    ParseInfo line = info;
    const bool unrecorded = !line.tokens.empty() && IsKeyword(line.tokens.back(), cmd_option::kNoBacklogAddition);
    if (unrecorded) line.tokens.pop_back();
    return PlayVoice(line, !unrecorded, false);
}

// voiceReplay: the last recorded voice again, built token by token so that an
// empty variable keeps its place and a blank in a path stays in its argument.
CommandResult Execute_voiceReplay(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const BacklogVoiceInfo recorded = CoreHelper::SoundVars().lastVoice;
    if (recorded.file.empty()) return CommandResult::failed_assume_handled;
    ParseInfo line;
    line.tokens = {RegisteredName(L"voice"), kReplayVoice, recorded.file, recorded.arg3, recorded.arg4};
    line.line = JoinTokens(line.tokens);
    line.line_non_parsed = line.line;
    line.parse_type = info.parse_type;
    line.source_parser_unique_id = info.source_parser_unique_id;
    return PlayVoice(line, false, true);
}

// setAutoVoice setting pattern start [volume-variable]
CommandResult Execute_setAutoVoice(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> start = ToWhole(tokens[3]);
    if (!start) return CommandResult::invalid_tokens;
    SoundVars::VoiceAutoInfo entry;
    entry.format = tokens[2];
    entry.next_number = *start;
    entry.volume_var = tokens.size() > 4 ? tokens[4] : std::wstring();
    CoreHelper::SoundVars().voiceAutoRes.getCurValForWrite().Write()[cmd_common::Expanded(tokens[1])] = entry;
    return CommandResult::success;
}

// autoVoice voice-name setting [noBacklogAddition]
CommandResult Execute_autoVoice(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring setting = cmd_common::Expanded(tokens[2]);
    SoundVars& sys = CoreHelper::SoundVars();
    const SoundVars::VoiceAutoRes& entries = *sys.voiceAutoRes.getCurVal(true);
    const auto found = entries.find(setting);
    if (found == entries.end()) {
        KMR_LOG_ERROR(L"voice auto play type:'{}', does not exist", setting);
        return CommandResult::failed;
    }
    const SoundVars::VoiceAutoInfo entry = found->second;
    ParseInfo line;
    // The voice name stays raw: the voice line expands it, once.
    line.tokens = {tokens[0], tokens[1], anim_def::FormatPatternNumber(entry.format, entry.next_number),
                   entry.volume_var, entry.volume_on_var};
    if (IsKeyword(tokens.back(), cmd_option::kNoBacklogAddition)) line.tokens.push_back(tokens.back());
    line.line = JoinTokens(line.tokens);
    line.line_non_parsed = line.line;
    line.parse_type = info.parse_type;
    line.source_parser_unique_id = -1;
    const CommandResult result = PlayVoice(line, !IsKeyword(line.tokens.back(), cmd_option::kNoBacklogAddition), false);
    if (result == CommandResult::success) {
        ++sys.voiceAutoRes.getCurValForWrite().Write()[setting].next_number;
    }
    return result;
}

// bgvoice name file [volume-variable|none] [pause-prefix] [fade-ms]
CommandResult Execute_bgvoice(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::sound_bgvoice);
    if (!lookup.usable) return CommandResult::failed;
    if (const std::optional<CommandResult> wait =
            FetchVoiceFile(info.parse_type, VoiceFilePath(tokens[2], false))) {
        return *wait;
    }
    const std::shared_ptr<NBGVoice> voice = NBGVoice::Create(name, tokens[2]);
    if (!voice) return CommandResult::failed;
    voice->GetAbstractState(NStateGetMethod::CURRENT);
    if (tokens.size() > 3 && !IsKeyword(tokens[3], L"none")) voice->volume_var = tokens[3];
    if (tokens.size() > 4) voice->pause_on_voice_with_prefix = tokens[4];
    if (tokens.size() > 5 && NHelper::IsNumberString(tokens[5])) {
        if (const std::optional<float> ms = ToFloat(tokens[5])) voice->fade_total_ms = *ms;
    }
    SetStartVolume(*voice, tokens[0]);
    return ReplaceAndAdd(voice, lookup.old);
}

} // namespace kmr::NCommands

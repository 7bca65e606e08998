#include "media/Sounds.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "media/AudioMgr.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "script/CommandHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/SysVars.h"
#include "vars/Token.h"
#include "vars/VariableSources.h"
#include "vars/VNVar.h"

namespace kmr {

namespace {

constexpr wchar_t kSfxFolder[] = L"SFX/";
constexpr wchar_t kVoiceFolder[] = L"Voices/";

// A volume setting; one the settings never registered counts as its default, full volume or on,
// so a project without them is not silent.
const VNVar* SoundSetting(const wchar_t* name) {
    if (!CoreHelper::SysVars_Exists()) return nullptr;
    const SysVars::UserVars& vars = CoreHelper::SysVars().Variables.getCurVal(true).Get();
    const auto found = vars.find(name);
    return found == vars.end() ? nullptr : &found->second;
}

bool SoundSwitchOn(const wchar_t* name) {
    const VNVar* var = SoundSetting(name);
    return !var || var->GetBool();
}

float SoundLevel(const wchar_t* name) {
    const VNVar* var = SoundSetting(name);
    return var ? static_cast<float>(var->GetNumber()) : 100.0f;
}

// A script variable as the evaluator finds it: the current parser's, then the system state's.
const VNVar* ScriptVariable(const std::wstring& name) {
    if (const VNVar* local = variable_sources::FindParserVariable(name, false)) return local;
    return variable_sources::FindSystemVariable(name, false);
}

bool TextSkipReadsOn() {
    return CoreHelper::SysVars_Exists() && CoreHelper::SysVars().textReadMethod == 2 && !IsCurParserWaiting();
}

// The file of a command's argument below the type's folder; the keyword "none" stays a bare
// "none", which the loader knows.
NFilepath SoundArgumentPath(const wchar_t* folder, const std::wstring& argument) {
    const std::wstring stripped = NHelper::StripQuotes(argument);
    if (IsKeyword(stripped, L"none")) return NFilepath(L"none");
    return MakeScriptFilepath(folder, stripped);
}

// The voice-volume factor of `volume_var`: its number / 100, 1 for an empty name or a value that
// is no number; nothing (after the failed check "var_val") when the variable does not exist.
std::optional<float> VolumeVarFactor(const std::wstring& volume_var, const std::wstring& owner) {
    if (volume_var.empty()) return 1.0f;
    const VNVar* var = ScriptVariable(volume_var);
    if (!var) {
        ReportFailedCheck("var_val", __FILE__, __LINE__, "Update", owner + L": " + volume_var);
        return std::nullopt;
    }
    if (var->value && var->value->IsNumber()) return static_cast<float>(var->value->number / 100.0);
    return 1.0f;
}

} // namespace

bool IsCurParserWaiting() {
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return false;
    const CParserMgr::ParserPtr parser = CParserMgr::GetInstance().CurParser();
    if (!parser) return false;
    const ParserState state = parser->getParserState();
    return state == ParserState::FORBID_READ || state > ParserState::PARSE_SCRIPT_FIN;
}

sSound::sSound() {
    AddComponent<CTweenCtrl>();
    AddComponent<CVolume>();
    AddComponent<CPlayable>(PlayState::not_started);
    AddComponent<CSoundPlayer>();
}

NSound::NSound(std::wstring name, NType type) : StateObj<sSound>(type, std::move(name)) { InitPlayable(); }

NSound::~NSound() = default;

SoundPlayer* NSound::GetPlayer() {
    const CSoundPlayer* sound = GetState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    return sound ? sound->player.get() : nullptr;
}

void NSound::InitPlayable() {
    CPlayable* playable = GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    if (!playable) return;
    // Bound to the object, not to a version: every version copies these with its CPlayable.
    playable->SetStateSource([this]() {
        SoundPlayer* player = GetPlayer();
        if (!player) return PlayState::stopped;
        const PlayState src_status = player->updatePlayState();
        if (src_status > PlayState::not_started || HasOneRunStateVersion()) return src_status;
        ReportFailedCheck("src_status != PlayState::unknown && src_status != PlayState::not_started", __FILE__,
                          __LINE__, "operator ()", GetName());
        return PlayState::stopped;
    });
    playable->SetOnChange([this](const PlayState& state, const PlayState&) {
        SoundPlayer* player = GetPlayer();
        if (!player) return;
        switch (state) {
        case PlayState::stopped: player->stop(); break;
        case PlayState::paused: player->pause(); break;
        case PlayState::playing: player->play(); break;
        default: break;
        }
    });
    playable->SetPlayState(PlayState::stopped);
}

bool NSound::loadSoundFromFile(const NFilepath& path, bool repeat, StreamLifetime lifetime) {
    sSound& state = GetState(NStateGetMethod::CURRENT);
    CPlayable* playable = state.GetComponent<CPlayable>();
    CSoundPlayer* sound = state.GetComponent<CSoundPlayer>();
    if (!playable || !sound) return false;
    if (playable->GetPlayState() != PlayState::stopped) {
        ReportFailedCheck("playable.GetPlayState() == PlayState::stopped", __FILE__, __LINE__, "loadSoundFromFile",
                          GetName());
        return false;
    }
    if (IsKeyword(path.RelativePath(), L"none")) return true;
    if (!CAudioMgr::Exists()) {
        KMR_CHECK_INFO(CAudioMgr::Exists(), path.GetFilepath());
        return false;
    }
    std::shared_ptr<AudioData> audio = CAudioMgr::GetInstance().GetResource(path, lifetime);
    if (!audio) return false;
    auto player = std::make_shared<SoundPlayer>(std::move(audio));
    sound->player = player;
    // Silent until the first update sets the gain the settings give.
    player->setVolume(0.0f);
    player->start(repeat);
    playable->SetPlayState(PlayState::playing);
    return true;
}

std::shared_ptr<NSound> NSound::Create(std::wstring name, const std::wstring& path, bool repeat, float volume) {
    auto obj = std::make_shared<NSound>(std::move(name), NType::sound_effect);
    if (!obj->loadSoundFromFile(SoundArgumentPath(kSfxFolder, path), repeat, StreamLifetime::temporary)) {
        return nullptr;
    }
    obj->GetState(NStateGetMethod::CURRENT).GetComponent<CVolume>()->val = volume;
    // The first gain at once; a non-looping effect made outside play mode ends here.
    obj->UpdateTree();
    return obj;
}

bool NSound::UpdateSound() {
    UpdateState();
    SoundPlayer* player = GetPlayer();
    // No player ("none"): a valid silent sound, nothing to set or report.
    if (!player) return false;
    if (_nType == NType::sound_bgvoice) return true;

    const bool looping = player->isLooping();
    const sSound& state = GetState(NStateGetMethod::CURRENT);
    const CPlayable* playable = state.FindComponent<CPlayable>();
    const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
    const bool outside_play = !CoreHelper::CoreVars().gameplaymode.load() && !looping;
    // A fade-out tween keeps a finished sound until the tween has run.
    const bool finished = playable && playable->GetPlayState() == PlayState::finished && !(tweens && tweens->HasTween());
    if (outside_play || finished || (TextSkipReadsOn() && !looping)) {
        Destroy();
        return false;
    }
    return true;
}

bool NSound::IsMuted() {
    const bool background = _nType == NType::sound_bgvoice;
    if (!background && TextSkipReadsOn()) return true;
    const CoreVars& core = CoreHelper::CoreVars();
    if (!core.gameplaymode.load() && !core.editorMusicPlay) return true;
    if (!SoundSwitchOn(L"vn_sysMasterVolumeOn")) return true;
    const wchar_t* channel = background                       ? L"vn_sysBgmVolumeOn"
                             : _nType == NType::sound_voice ? L"vn_sysVoiceVolumeOn"
                                                            : L"vn_sysSfxVolumeOn";
    return !SoundSwitchOn(channel);
}

void NSound::Update() {
    if (!UpdateSound()) return;
    SoundPlayer* player = GetPlayer();
    if (IsMuted()) {
        player->setVolume(0.0f);
        return;
    }
    const sSound& state = GetState(NStateGetMethod::CURRENT);
    if (state.GetComponent<CPlayable>()->GetPlayState() != PlayState::playing) return;
    SetSfxVolume(state.GetComponent<CVolume>()->val);
}

void NSound::SetChannelVolume(const wchar_t* channel, float level) {
    SoundPlayer* player = GetPlayer();
    if (!player) return;
    // In this order, in single precision: the gains tests compare are exact.
    float volume = SoundLevel(L"vn_sysMasterVolume") * SoundLevel(channel);
    volume = volume / 100.0f;
    volume = volume * level;
    volume = volume / 100.0f;
    player->setVolume(volume);
}

void NSound::SetSfxVolume(float level) { SetChannelVolume(L"vn_sysSfxVolume", level); }
void NSound::SetVoiceVolume(float level) { SetChannelVolume(L"vn_sysVoiceVolume", level); }

std::int32_t NSound::GetCurAmplitude(std::int32_t lookAheadMs) {
    SoundPlayer* player = GetPlayer();
    return player ? player->getCurAmplitude(lookAheadMs) : 0;
}

NVoice::NVoice(std::wstring name) : NSound(std::move(name), NType::sound_voice) {}
NVoice::~NVoice() = default;

std::shared_ptr<NVoice> NVoice::Create(std::wstring name, const std::wstring& path) {
    auto obj = std::make_shared<NVoice>(std::move(name));
    if (!obj->loadSoundFromFile(SoundArgumentPath(kVoiceFolder, path), false, StreamLifetime::dont_cache)) {
        return nullptr;
    }
    return obj;
}

void NVoice::Update() {
    if (!UpdateSound()) return;
    if (!var_on.empty()) {
        const VNVar* on = ScriptVariable(var_on);
        if (!on) {
            ReportFailedCheck("var_on_val", __FILE__, __LINE__, "Update", GetName() + L": " + var_on);
            return;
        }
        if (!on->value || on->value->type != Calc::TokenType::BTRUE) {
            SetVoiceVolume(0.0f);
            return;
        }
    }
    if (IsMuted()) {
        SetVoiceVolume(0.0f);
        return;
    }
    const sSound& state = GetState(NStateGetMethod::CURRENT);
    if (state.GetComponent<CPlayable>()->GetPlayState() != PlayState::playing) return;
    const std::optional<float> factor = VolumeVarFactor(volume_var, GetName());
    if (!factor) return;
    SetVoiceVolume(*factor * state.GetComponent<CVolume>()->val);
}

NBGVoice::NBGVoice(std::wstring name) : NSound(std::move(name), NType::sound_bgvoice) {}
NBGVoice::~NBGVoice() = default;

std::shared_ptr<NBGVoice> NBGVoice::Create(std::wstring name, const std::wstring& path) {
    auto obj = std::make_shared<NBGVoice>(std::move(name));
    if (!obj->loadSoundFromFile(SoundArgumentPath(kVoiceFolder, path), true, StreamLifetime::temporary)) {
        return nullptr;
    }
    return obj;
}

bool NBGVoice::ShouldBeAudible() {
    for (const NObjPtr& voice : getObjsWithType(NType::sound_voice)) {
        const CPlayable* playable = voice->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CPlayable>();
        if (!playable || playable->GetPlayState() != PlayState::playing) continue;
        if (pause_on_voice_with_prefix.empty()) return false;
        if (voice->GetName().starts_with(pause_on_voice_with_prefix)) return false;
    }
    return true;
}

void NBGVoice::UpdateFadeDirection() {
    const bool audible = ShouldBeAudible();
    const bool was = std::exchange(was_audible, audible);
    if (audible == was) return;
    const Fade old = fade_state;
    fade_state = audible ? Fade::in : Fade::out;
    const bool reversal = old == (audible ? Fade::out : Fade::in);
    if (old == Fade::none) {
        fade_elapsed_ms = 0.0f;
    } else if (reversal) {
        // The turned fade starts at the level the interrupted one had reached.
        fade_elapsed_ms = std::max(0.0f, fade_total_ms - fade_elapsed_ms);
    }
}

void NBGVoice::Update() {
    if (!UpdateSound()) return;
    SoundPlayer* player = GetPlayer();
    if (IsMuted()) {
        player->setVolume(0.0f);
        return;
    }
    const sSound& state = GetState(NStateGetMethod::CURRENT);
    if (state.GetComponent<CPlayable>()->GetPlayState() != PlayState::playing) {
        player->setVolume(0.0f);
        return;
    }
    UpdateFadeDirection();
    if (!ShouldBeAudible() && fade_state == Fade::none) {
        player->setVolume(0.0f);
        return;
    }
    std::optional<float> factor = VolumeVarFactor(volume_var, GetName());
    if (!factor) return;
    if (fade_state != Fade::none) {
        const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
        fade_elapsed_ms = static_cast<float>(static_cast<double>(fade_elapsed_ms) + delta);
        // The frame that completes a fade sets no gain; the next sets the settled one.
        if (fade_elapsed_ms >= fade_total_ms) {
            fade_state = Fade::none;
            return;
        }
        const float ratio = std::min(1.0f, fade_elapsed_ms / fade_total_ms);
        *factor *= fade_state == Fade::in ? ratio : 1.0f - ratio;
    }
    SetVoiceVolume(*factor * state.GetComponent<CVolume>()->val);
}

} // namespace kmr

/*
 * Creates sound effects, voices and background voices, and on each update decides whether the
 * sound goes on, is silent or plays at some gain. A factory turns the script's argument into a
 * path, and the load starts the sound through the player held in the object's state. Every Update
 * first calls UpdateSound, which may destroy the object, and goes on only when that returns true,
 * since this is what guarantees a player. Muting and the playing state are checked next, and the
 * volume component's level, scaled by script variables and fades where the class has them, goes to
 * the player last. Background voices also watch the voices that are playing and fade out and in
 * around them.
 */
#include "media/Sounds.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "media/SoundObjects.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "render/ResourceMgrAbstract.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "script/CommandHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ReadingVars.h"
#include "vars/Token.h"
#include "vars/VariableSources.h"
#include "vars/VNVar.h"

namespace kmr {

namespace {

constexpr wchar_t kSfxFolder[] = L"SFX/";
constexpr wchar_t kVoiceFolder[] = L"Voices/";

// A script variable as the evaluator finds it: the current parser's, then the system state's.
const VNVar* ScriptVariable(const std::wstring& name) {
    if (const VNVar* local = variable_sources::FindParserVariable(name, false)) return local;
    return variable_sources::FindSystemVariable(name, false);
}

// A waiting parser switches this off, so a sound that plays once is neither muted nor destroyed by
// skipping while the script waits.
bool TextSkipReadsOn() {
    return CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().textReadMethod == 2 && !IsCurParserWaiting();
}

// The file of a command's argument below the type's folder; the keyword "none" stays a bare
// "none", which the loader knows.
NFilepath SoundArgumentPath(const wchar_t* folder, const std::wstring& argument) {
    // Quotes go first, so a quoted "none" is recognised as the keyword too.
    const std::wstring stripped = NHelper::StripQuotes(argument);
    if (IsKeyword(stripped, L"none")) return NFilepath(L"none");
    return MakeScriptFilepath(folder, stripped);
}

// A voice or background voice of a command's file under "Voices/"; null when it cannot load.
template <typename T>
std::shared_ptr<T> CreateVoiceSound(std::wstring name, const NFilepath& path, bool repeat, StreamLifetime lifetime) {
    auto obj = std::make_shared<T>(std::move(name));
    if (!obj->loadSoundFromFile(path, repeat, lifetime)) return nullptr;
    return obj;
}

// The voice-volume factor of `volume_var`: its number / 100, 1 for an empty name or a value that
// is no number; nothing (after the failed check "var_val") when the variable does not exist.
std::optional<float> VolumeVarFactor(const std::wstring& volume_var, const std::wstring& owner) {
    // A variable holding 50 gives 0.5. Nothing is clamped here, so 150 gives 1.5. Callers treat
    // the empty result as "leave the gain as it is", which differs from the factor 1 of a value
    // that is no number.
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
    // The comparison relies on the order of the ParserState enumerators: every state declared
    // after PARSE_SCRIPT_FIN counts as waiting, so a new one must be placed with that in mind.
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

SoundPlayer* NSound::GetPlayer() { return sound_objects::CurrentPlayer(*this); }

void NSound::InitPlayable() {
    CPlayable* playable = GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    if (!playable) return;
    sound_objects::ConnectPlayable(*playable, *this, PlayState::stopped);
    // The component is built as not_started, and loadSoundFromFile accepts only stopped; without
    // this step the first load would fail its check.
    playable->SetPlayState(PlayState::stopped);
}

// True does not promise a player: "none" succeeds without one, and so does a looping sound when
// there is no device. Code that needs the player must test GetPlayer.
bool NSound::loadSoundFromFile(const NFilepath& path, bool repeat, StreamLifetime lifetime) {
    sSound& state = GetState(NStateGetMethod::CURRENT);
    CPlayable* playable = state.GetComponent<CPlayable>();
    if (!playable) return false;
    if (playable->GetPlayState() != PlayState::stopped) {
        ReportFailedCheck("playable.GetPlayState() == PlayState::stopped", __FILE__, __LINE__, "loadSoundFromFile",
                          GetName());
        return false;
    }
    if (IsKeyword(path.RelativePath(), L"none")) return true;
    // Without a device a sound that plays once is not made, as nothing would end it; a looping
    // one keeps its state for the save.
    if (sound_objects::WithoutDevice() && !repeat) return false;
    // A null player counts as success only without a device, and at this point that means a
    // looping sound. With a device, a null player is a failed load.
    return sound_objects::StartSound(state, path, repeat, lifetime) != nullptr || sound_objects::WithoutDevice();
}

std::shared_ptr<NSound> NSound::Create(std::wstring name, const std::wstring& path, bool repeat, float volume) {
    auto obj = kmr::MakePooled<NSound>(std::move(name), NType::sound_effect);
    if (!obj->loadSoundFromFile(SoundArgumentPath(kSfxFolder, path), repeat, StreamLifetime::temporary)) {
        return nullptr;
    }
    // The level must be in place before the update below, which reads it to set the gain.
    obj->GetState(NStateGetMethod::CURRENT).GetComponent<CVolume>()->val = volume;
    // The first gain at once; a non-looping effect made outside play mode ends here.
    obj->UpdateTree();
    return obj;
}

// True means the sound lives on and has a player, so callers use GetPlayer without a test. After
// false they must stop at once, as the object may just have been destroyed.
bool NSound::UpdateSound() {
    UpdateState();
    SoundPlayer* player = GetPlayer();
    // No player ("none"): a valid silent sound, nothing to set or report.
    if (!player) return false;
    // Background voices leave before the ending rules: neither skipping, nor leaving play mode,
    // nor a finished state destroys them here.
    if (_nType == NType::sound_bgvoice) return true;

    const bool looping = player->isLooping();
    const sSound& state = GetState(NStateGetMethod::CURRENT);
    const CPlayable* playable = state.FindComponent<CPlayable>();
    const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
    const bool outside_play = !CoreHelper::CoreVars().gameplaymode.load() && !looping;
    // A fade-out tween keeps a finished sound until the tween has run.
    const bool finished = playable && playable->GetPlayState() == PlayState::finished && !(tweens && tweens->HasTween());
    // Looping spares a sound from the play mode and skip rules, but not from the finished one.
    if (outside_play || finished || (TextSkipReadsOn() && !looping)) {
        Destroy();
        return false;
    }
    return true;
}

// Muting only means gain 0 in the callers; the player is not paused, so the sound keeps its timing
// and is heard again from where it has got to. Skipping does not mute a background voice, which
// also answers to the background music switch instead of the voice one.
bool NSound::IsMuted() {
    const bool background = _nType == NType::sound_bgvoice;
    if (!background && TextSkipReadsOn()) return true;
    const CoreVars& core = CoreHelper::CoreVars();
    if (!core.gameplaymode.load() && !core.editorMusicPlay) return true;
    if (!sound_objects::SettingOn(L"vn_sysMasterVolumeOn")) return true;
    const wchar_t* channel = background                       ? L"vn_sysBgmVolumeOn"
                             : _nType == NType::sound_voice ? L"vn_sysVoiceVolumeOn"
                                                            : L"vn_sysSfxVolumeOn";
    return !sound_objects::SettingOn(channel);
}

void NSound::Update() {
    if (!UpdateSound()) return;
    SoundPlayer* player = GetPlayer();
    if (IsMuted()) {
        player->setVolume(0.0f);
        return;
    }
    const sSound& state = GetState(NStateGetMethod::CURRENT);
    // A sound that is not playing keeps the gain last set. The mute above comes first and so
    // reaches a paused sound as well.
    if (state.GetComponent<CPlayable>()->GetPlayState() != PlayState::playing) return;
    SetSfxVolume(state.GetComponent<CVolume>()->val);
}

void NSound::SetChannelVolume(const wchar_t* channel, float level) {
    SoundPlayer* player = GetPlayer();
    if (!player) return;
    player->setVolume(sound_objects::ChannelVolume(channel, level));
}

void NSound::SetSfxVolume(float level) { SetChannelVolume(L"vn_sysSfxVolume", level); }
void NSound::SetVoiceVolume(float level) { SetChannelVolume(L"vn_sysVoiceVolume", level); }

std::int32_t NSound::GetCurAmplitude(std::int32_t lookAheadMs) {
    SoundPlayer* player = GetPlayer();
    // Without a player the sound reads as silence.
    return player ? player->getCurAmplitude(lookAheadMs) : 0;
}

NVoice::NVoice(std::wstring name) : NSound(std::move(name), NType::sound_voice) {}
NVoice::~NVoice() = default;

std::shared_ptr<NVoice> NVoice::Create(std::wstring name, const std::wstring& path) {
    return CreateAtPath(std::move(name), SoundArgumentPath(kVoiceFolder, path));
}

// Takes a finished path: unlike Create, it puts no voice folder in front.
std::shared_ptr<NVoice> NVoice::CreateAtPath(std::wstring name, const NFilepath& path) {
    return CreateVoiceSound<NVoice>(std::move(name), path, false, StreamLifetime::dont_cache);
}

void NVoice::Update() {
    if (!UpdateSound()) return;
    if (!var_on.empty()) {
        const VNVar* on = ScriptVariable(var_on);
        if (!on) {
            ReportFailedCheck("var_on_val", __FILE__, __LINE__, "Update", GetName() + L": " + var_on);
            return;
        }
        // Only a true boolean lets the voice be heard; a number, even 1, silences it. A variable
        // that does not exist is another case: it is reported above and the gain stays unchanged.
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
    // With a factor of 0.5 and a level of 80, the channel receives 40 and then applies its own
    // setting.
    SetVoiceVolume(*factor * state.GetComponent<CVolume>()->val);
}

NBGVoice::NBGVoice(std::wstring name) : NSound(std::move(name), NType::sound_bgvoice) {}
NBGVoice::~NBGVoice() = default;

std::shared_ptr<NBGVoice> NBGVoice::Create(std::wstring name, const std::wstring& path) {
    return CreateVoiceSound<NBGVoice>(std::move(name), SoundArgumentPath(kVoiceFolder, path), true,
                                      StreamLifetime::temporary);
}

// A voice counts only while it is playing, so a paused one lets the background voice return. With
// an empty prefix any playing voice silences it; otherwise only one whose name starts with the
// prefix does.
bool NBGVoice::ShouldBeAudible() {
    for (const NObjPtr& voice : getObjsWithType(NType::sound_voice)) {
        const CPlayable* playable = voice->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CPlayable>();
        if (!playable || playable->GetPlayState() != PlayState::playing) continue;
        if (pause_on_voice_with_prefix.empty()) return false;
        if (voice->GetName().starts_with(pause_on_voice_with_prefix)) return false;
    }
    return true;
}

// Acts only when audibility has changed since the last call. Update does not get here while the
// sound is muted or not playing, so a change in that time starts its fade on the first call
// afterwards.
void NBGVoice::UpdateFadeDirection() {
    const bool audible = ShouldBeAudible();
    const bool was = std::exchange(was_audible, audible);
    if (audible == was) return;
    const Fade old = fade_state;
    fade_state = audible ? Fade::in : Fade::out;
    // True when the running fade goes the opposite way. With a total of 1000 ms, a fade-out turned
    // at 300 ms has reached level 0.7; the fade-in then starts at 1000 - 300 = 700 ms, which is
    // 0.7 again, so the loudness does not jump.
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
    // Must run before the test below: when a voice starts, this sets the fade to out, and the test
    // then lets the fade play instead of cutting to silence.
    UpdateFadeDirection();
    if (!ShouldBeAudible() && fade_state == Fade::none) {
        player->setVolume(0.0f);
        return;
    }
    std::optional<float> factor = VolumeVarFactor(volume_var, GetName());
    // Leaving here also holds the fade clock, which advances only below.
    if (!factor) return;
    if (fade_state != Fade::none) {
        const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
        fade_elapsed_ms = static_cast<float>(static_cast<double>(fade_elapsed_ms) + delta);
        // The frame that completes a fade sets no gain; the next sets the settled one.
        if (fade_elapsed_ms >= fade_total_ms) {
            // After a fade-out the next update finds no fade and sets 0; after a fade-in it sets
            // the full level. A total of 0 ms always ends here, so the division below never sees a
            // zero.
            fade_state = Fade::none;
            return;
        }
        // With a total of 500 ms and 125 ms elapsed the ratio is 0.25: a fade-in plays at a
        // quarter of the level, a fade-out at 0.75 of it.
        const float ratio = std::min(1.0f, fade_elapsed_ms / fade_total_ms);
        *factor *= fade_state == Fade::in ? ratio : 1.0f - ratio;
    }
    SetVoiceVolume(*factor * state.GetComponent<CVolume>()->val);
}

} // namespace kmr

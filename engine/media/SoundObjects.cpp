/*
 * Turns the volume settings into gains, starts sounds and ties an object's CPlayable to its
 * player. StartSound puts a player into the state's CSoundPlayer; the two functions
 * ConnectPlayable installs look it up there again through CurrentPlayer at each call, so they can
 * be installed before a sound is loaded, as NSyncSound does in its constructor. A null player is
 * an ordinary case here, and WithoutDevice tells silence for lack of a device from a failed start.
 */
#include "media/SoundObjects.h"

#include "foundation/Filepath.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "media/AudioMgr.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "runtime/CoreHelper.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "scene/State_Abstract.h"
#include "state/ScriptVars.h"
#include "vars/VNVar.h"

namespace kmr::sound_objects {

namespace {

// Null both before the system variables exist and for a name the map lacks; the callers turn
// either into their default. The pointer leads into the variable map, so they read it at once and
// do not keep it.
const VNVar* SoundSetting(const wchar_t* name) {
    if (!CoreHelper::SysVars_Exists()) return nullptr;
    const ScriptVars::UserVars& vars = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
    const auto found = vars.find(name);
    return found == vars.end() ? nullptr : &found->second;
}

} // namespace

bool SettingOn(const wchar_t* name) {
    const VNVar* var = SoundSetting(name);
    return !var || var->GetBool();
}

float SettingLevel(const wchar_t* name) {
    const VNVar* var = SoundSetting(name);
    return var ? static_cast<float>(var->GetNumber()) : 100.0f;
}

float ChannelVolume(const wchar_t* channel, float level) {
    // With master 80, channel 50 and level 50 the steps give 4000, 40, 2000 and 20.
    float volume = SettingLevel(L"vn_sysMasterVolume") * SettingLevel(channel);
    volume = volume / 100.0f;
    volume = volume * level;
    return volume / 100.0f;
}

// False with no manager at all, so that case stays a failure and is not taken for silent play.
bool WithoutDevice() { return CAudioMgr::Exists() && !CAudioMgr::GetInstance().IsReady(); }

SoundPlayer* CurrentPlayer(NObj& obj) {
    const CSoundPlayer* sound = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    return sound ? sound->player.get() : nullptr;
}

void ConnectPlayable(CPlayable& playable, NObj& owner, PlayState without_player) {
    // Both functions below hold this bare pointer, so the owner must outlive their use.
    NObj* obj = &owner;
    playable.SetStateSource([obj, without_player]() {
        SoundPlayer* player = CurrentPlayer(*obj);
        if (!player) return WithoutDevice() ? PlayState::unknown : without_player;
        const PlayState src_status = player->updatePlayState();
        // Relies on the enum's order: a state past not_started is a real answer. An object with a
        // single run state version may also report a player that has not started yet.
        if (src_status > PlayState::not_started || obj->HasOneRunStateVersion()) return src_status;
        ReportFailedCheck("src_status != PlayState::unknown && src_status != PlayState::not_started", __FILE__,
                          __LINE__, "operator ()", obj->GetName());
        return PlayState::stopped;
    });
    playable.SetOnChange([obj](const PlayState& state, const PlayState&) {
        SoundPlayer* player = CurrentPlayer(*obj);
        if (!player) return;
        switch (state) {
        case PlayState::stopped: player->stop(); break;
        case PlayState::paused: player->pause(); break;
        case PlayState::playing: player->play(); break;
        // A change to finished, not_started or unknown asks nothing of the player.
        default: break;
        }
    });
}

std::shared_ptr<AudioData> StartSound(NState_Abstract& state, const NFilepath& path, bool repeat,
                                      StreamLifetime lifetime) {
    CPlayable* playable = state.FindComponent<CPlayable>();
    CSoundPlayer* sound = state.FindComponent<CSoundPlayer>();
    if (!playable || !sound) {
        KMR_CHECK(playable && sound);
        return nullptr;
    }
    if (!CAudioMgr::Exists()) {
        KMR_CHECK_INFO(CAudioMgr::Exists(), path.GetFilepath());
        return nullptr;
    }
    if (!CAudioMgr::GetInstance().IsReady()) {
        // Nothing to hear, but the sound plays as far as the novel and its saves are concerned.
        sound->file = path;
        sound->repeat = repeat;
        playable->SetPlayState(PlayState::playing);
        return nullptr;
    }
    std::shared_ptr<AudioData> audio = CAudioMgr::GetInstance().GetResource(path, lifetime);
    // The state is still untouched here, so a file the pool cannot give leaves it as it was.
    if (!audio) return nullptr;
    auto player = std::make_shared<SoundPlayer>(audio);
    // Stored before SetPlayState below, because the change handler finds the player through this
    // component.
    sound->player = player;
    sound->file = audio->getFilepath();
    sound->repeat = repeat;
    // Silent until the owner's next update sets the gain the settings give.
    player->setVolume(0.0f);
    player->start(repeat);
    playable->SetPlayState(PlayState::playing);
    return audio;
}

const char* SavedFileRefusal(const std::wstring& path, std::initializer_list<const wchar_t*> folders,
                             const char* notUnder) {
    if (const char* reason = ProjectPathRefusal(path)) {
        // Read back from a save being restored, a path out of the project refuses the save.
        RefuseSavedValue("", std::string("names a path outside the project: '") +
                                 NHelper::WStringToUtf8(path.substr(0, 260)) + "' (refused: " + reason + ")");
        return reason;
    }
    // Normalised first, so the prefix test sees one form. The closing slash of a folder matters:
    // L"/bgm/" accepts "/bgm/a.ogg" but not "/bgm2/a.ogg". An elsewhere path is only returned as a
    // reason, without RefuseSavedValue.
    const std::wstring normal = NFilepath(path).GetFilepath();
    for (const wchar_t* folder : folders) {
        if (normal.starts_with(folder)) return nullptr;
    }
    return notUnder;
}

} // namespace kmr::sound_objects

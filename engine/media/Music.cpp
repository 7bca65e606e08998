/*
 * Plays background music through the sound player held by the object's current line version. A
 * load starts the sound and keeps its audio in the version; each tick then settles the version
 * history, brings the loop region in line, sets the volume, and destroys the object once the music
 * has finished with no tween running. The loop region is held twice: the version has the one
 * wanted, `_applied_region` the one the player last accepted. Without a sound device the object
 * still exists and can be saved, so a missing player is a normal case throughout.
 */
#include "media/Music.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "media/AudioData.h"
#include "media/SoundObjects.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "scene/SavedObj.h"
#include "render/ResourceMgrAbstract.h"
#include "runtime/CoreHelper.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"

namespace kmr {

namespace {

// Marks "no region"; loading a save that has no region element passes this pair.
constexpr CoreMath::Vector2<int> kNoLoopRegion{-1, -1};

} // namespace

sMusic::sMusic() {
    AddComponent<CTweenCtrl>();
    AddComponent<CVolume>();
    AddComponent<CPlayable>(PlayState::not_started);
    AddComponent<CSoundPlayer>();
}

// Without loaded audio the name comes from CSoundPlayer, so SaveToData can still write the file of
// a music that is not sounding.
NFilepath sMusic::GetPlayFilename() const {
    if (audio) return audio->getFilepath();
    const CSoundPlayer* sound = FindComponent<CSoundPlayer>();
    return sound ? sound->file : NFilepath();
}

// Connected first, then moved to `stopped`: a new music does not stay at the `not_started` its
// state was created with.
NMusic::NMusic(std::wstring name) : StateObj<sMusic>(NType::sysBackgroundMusic, std::move(name)) {
    InstallPlayable();
    GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>()->SetPlayState(PlayState::stopped);
}

NMusic::~NMusic() = default;

SoundPlayer* NMusic::Player() { return sound_objects::CurrentPlayer(*this); }

// For callers that need a player: a missing one is a failed check unless there is no device.
// Update and SaveToData use Player() instead, since for them null is an ordinary answer.
SoundPlayer* NMusic::GetMusic() {
    SoundPlayer* player = Player();
    if (!player && !sound_objects::WithoutDevice()) ReportFailedCheck("player", __FILE__, __LINE__, "GetMusic", GetName());
    return player;
}

void NMusic::InstallPlayable() {
    CPlayable* playable = GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    if (playable) sound_objects::ConnectPlayable(*playable, *this, PlayState::not_started);
}

bool NMusic::loadBgmStreamFromFile(const NFilepath& file, bool repeat) {
    sMusic& state = GetState(NStateGetMethod::CURRENT);
    const CSoundPlayer* sound = state.GetComponent<CSoundPlayer>();
    if (!sound) return false;
    // An object takes one sound; a second load is refused and the first plays on.
    if (sound->player) {
        ReportFailedCheck("!player", __FILE__, __LINE__, "loadBgmStreamFromFile", file.GetFilepath());
        return false;
    }
    state.audio = sound_objects::StartSound(state, file, repeat, StreamLifetime::temporary);
    // No audio is a failure only where a device exists. Without one the load counts as done, and
    // Create still returns an object.
    return state.audio != nullptr || sound_objects::WithoutDevice();
}

std::shared_ptr<NMusic> NMusic::Create(std::wstring name, const NFilepath& file, bool repeat, float volume) {
    auto obj = kmr::MakePooled<NMusic>(std::move(name));
    if (!obj->loadBgmStreamFromFile(file, repeat)) return nullptr;
    // Only recorded here; Update turns it into the player's volume while the music plays.
    obj->GetState(NStateGetMethod::CURRENT).GetComponent<CVolume>()->val = volume;
    obj->UpdateTree();
    return obj;
}

// True only if the player took the region. After a refusal `_applied_region` keeps its old value,
// so the next rollback finds a difference and tries again.
bool NMusic::ApplyLoopRegion(const CoreMath::Vector2<int>& region) {
    // Without a device the region is only recorded (setLoopRegion), for the save.
    if (sound_objects::WithoutDevice()) return false;
    SoundPlayer* player = GetMusic();
    if (!player) return false;
    if (region == kNoLoopRegion) {
        // The old region's loop points must not stay on the player.
        player->clearLoopPoints();
    } else if (!player->setLoopPoints(region.x(), region.y())) {
        return false;
    }
    _applied_region = region;
    return true;
}

void NMusic::setLoopRegion(std::int32_t startMs, std::int32_t endMs) {
    // Recorded before it is applied, and kept even if the player refuses it, so the save holds the
    // region that was asked for.
    GetState(NStateGetMethod::PUSH)._loop_region = CoreMath::Vector2<int>(startMs, endMs);
    ApplyLoopRegion(CoreMath::Vector2<int>(startMs, endMs));
}

void NMusic::Update() {
    // Must run before Player() and the state are read, because both belong to the version it may
    // bring back.
    const bool rolled_back = UpdateState();
    // A music without a player (a refused saved file) is silent: nothing to set or report.
    SoundPlayer* player = Player();
    if (!player) return;
    const sMusic& state = GetState(NStateGetMethod::CURRENT);
    // Re-applying an unchanged region would restart the music on every rollback.
    if (rolled_back && state._loop_region != _applied_region) ApplyLoopRegion(state._loop_region);

    if (state.GetComponent<CPlayable>()->GetPlayState() == PlayState::playing) {
        const CoreVars& core = CoreHelper::CoreVars();
        // Outside play mode music is heard only with `editorMusicPlay` on. Either volume switch,
        // master or music, silences it in both modes.
        const bool muted = (!core.gameplaymode.load() && !core.editorMusicPlay) ||
                           !sound_objects::SettingOn(L"vn_sysMasterVolumeOn") ||
                           !sound_objects::SettingOn(L"vn_sysBgmVolumeOn");
        player->setVolume(muted ? 0.0f
                                : sound_objects::ChannelVolume(L"vn_sysBgmVolume", state.GetComponent<CVolume>()->val));
    }
    const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
    // The player is polled each tick, whether or not a tween runs. Finished music stays until its
    // last tween has ended, and only then is the object destroyed.
    if (player->updatePlayState() == PlayState::finished && !(tweens && tweens->HasTween())) Destroy();
}

void NMusic::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sMusic& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("playFilename") = NHelper::WStringToUtf8(state.GetPlayFilename().GetFilepath()).c_str();
    SoundPlayer* player = Player();
    const CSoundPlayer* sound = state.FindComponent<CSoundPlayer>();
    // The player knows best whether it loops; without one, the choice recorded in CSoundPlayer is
    // saved.
    properties.append_attribute("repeat") = player ? player->isLooping() : sound && sound->repeat;
    // Taken from the version and not from `_applied_region`, so a region set without a device is
    // saved too.
    state._loop_region.SaveToData(properties.append_child("_loop_region"));
}

std::shared_ptr<NMusic> NMusic::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    auto obj = kmr::MakePooled<NMusic>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;

    CPlayable* playable = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    // Read before the load, which starts the sound and would hide what the save recorded.
    const PlayState recorded = playable->GetOwnPlayState();
    bool repeat = false;
    if (!ReadSavedBool(saved->properties, "repeat", repeat)) return nullptr;
    // Used as written: it was resolved when the music was made.
    const std::wstring file = NHelper::Utf8ToWString(saved->properties.attribute("playFilename").as_string());
    // A null reason means the file is accepted. A refused or unplayable file still gives an
    // object, only a silent one.
    if (const char* reason = sound_objects::SavedFileRefusal(file, {L"/bgm/"}, "not a file of BGM/")) {
        if (SavedReadFailed()) return nullptr;
        KMR_LOG_ERROR(L"saved music '{}': its file '{}' is refused ({}); it stays silent", saved->name, file,
                      NHelper::Utf8ToWString(reason));
    } else {
        if (!obj->loadBgmStreamFromFile(NFilepath(file), repeat)) {
            // The pool said why (a missing file, one that is no sound); the novel reads on.
            KMR_LOG_ERROR(L"saved music '{}': its file '{}' cannot be played; it stays silent", saved->name, file);
        } else {
            const CoreMath::Vector2<int> region(saved->properties.child("_loop_region"));
            // A save without the element has no region.
            obj->setLoopRegion(saved->properties.child("_loop_region") ? region.x() : -1,
                               saved->properties.child("_loop_region") ? region.y() : -1);
        }
    }
    // The loaded CPlayable has no play functions: connect it and stop what the load started...
    obj->InstallPlayable();
    playable = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    // Only `playing` is brought back below: music saved as paused or finished stays stopped.
    playable->SetPlayState(PlayState::stopped);
    // ...which music saved playing plays again, from its beginning.
    if (recorded == PlayState::playing) playable->SetPlayState(PlayState::playing);
    obj->UpdateTree();
    return obj;
}

} // namespace kmr

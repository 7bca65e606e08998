// The saved form of the sound objects: only looping sounds are written, and they come back
// playing from their start when they were saved playing, stopped otherwise.

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "media/AudioData.h"
#include "media/SoundObjects.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "media/Sounds.h"
#include "scene/SavedObj.h"
#include "render/ResourceMgrAbstract.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"

namespace kmr {

namespace {

constexpr float kSavedSoundVolume = 100.0f;

} // namespace

bool NSound::should_create_sound() {
    if (SoundPlayer* player = GetPlayer()) return player->isLooping();
    // Without a device: the looping sound recorded in place of a player.
    const CSoundPlayer* sound = GetState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    return sound_objects::WithoutDevice() && sound && sound->repeat && !sound->file.IsEmpty();
}

bool NSound::IsSaveTarget() { return should_create_sound() && NObj::IsSaveTarget(); }

pugi::xml_node NSound::SaveSoundProperties(pugi::xml_node obj) {
    if (!should_create_sound()) return {};
    SoundPlayer* player = GetPlayer();
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    const AudioData* audio = player ? player->getAudioData() : nullptr;
    const CSoundPlayer* sound = GetState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    const std::wstring path = audio    ? audio->getFilepath().GetFilepath()
                              : sound ? sound->file.GetFilepath()
                                      : std::wstring();
    properties.append_attribute("m_filepath_from_root") = NHelper::WStringToUtf8(path).c_str();
    properties.append_attribute("repeat") = true;
    return properties;
}

void NSound::SaveToData(pugi::xml_node obj) { SaveSoundProperties(obj); }

void NBGVoice::SaveToData(pugi::xml_node obj) {
    pugi::xml_node properties = SaveSoundProperties(obj);
    if (!properties) return;
    properties.append_attribute("volume_var") = NHelper::WStringToUtf8(volume_var).c_str();
    properties.append_attribute("pause_on_voice_with_prefix") =
        NHelper::WStringToUtf8(pause_on_voice_with_prefix).c_str();
    properties.append_attribute("fade_total_ms") = fade_total_ms;
}

template <typename T, typename Fill>
std::shared_ptr<T> NSound::RestoreSaved(pugi::xml_node obj_node, StreamLifetime lifetime, Fill fill) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    // Only looping sounds are written; anything else is not rebuilt, without a word. A flag that
    // is neither true nor false is no sound a save wrote: it refuses the load.
    bool repeat = false;
    if (!ReadSavedBool(saved->properties, "repeat", repeat)) return nullptr;
    if (!saved->properties || !repeat) return nullptr;

    // Used as written: it was resolved when the sound was made, and expanding it again would
    // change a name that holds braces.
    const std::wstring file = NHelper::Utf8ToWString(saved->properties.attribute("m_filepath_from_root").as_string());
    if (const char* reason =
            sound_objects::SavedFileRefusal(file, {L"/sfx/", L"/voices/"}, "not a file of SFX/ or Voices/")) {
        if (SavedReadFailed()) return nullptr;
        KMR_LOG_ERROR(L"saved sound '{}' refused: its file '{}' {}", saved->name, file, NHelper::Utf8ToWString(reason));
        return nullptr;
    }

    auto obj = std::make_shared<T>(saved->name);
    // A save without the volume, or with its element but not its value, keeps the level a sound
    // command gives; the component's own reading (0) would bring the sound back silent.
    obj->GetState(NStateGetMethod::CURRENT).template GetComponent<CVolume>()->val = kSavedSoundVolume;
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    const pugi::xml_node saved_volume = obj_node.child("components").child("CVolume");
    if (saved_volume && !saved_volume.attribute("val")) {
        obj->GetState(NStateGetMethod::CURRENT).template GetComponent<CVolume>()->val = kSavedSoundVolume;
    }

    // The type's own values are checked before its file is opened.
    if (!fill(*obj, saved->properties)) return nullptr;

    CPlayable* playable = obj->GetState(NStateGetMethod::CURRENT).template GetComponent<CPlayable>();
    const PlayState recorded = playable->GetPlayState();
    // The load needs a stopped sound.
    playable->SetPlayState(PlayState::stopped);
    if (!obj->loadSoundFromFile(NFilepath(file), repeat, lifetime)) {
        // The pool said why (a missing file, one that is no sound); the novel reads on without it.
        KMR_LOG_ERROR(L"saved sound '{}': its file '{}' cannot be played; it is left out", saved->name, file);
        return nullptr;
    }
    // Connects the loaded CPlayable and stops the source the load started...
    obj->InitPlayable();
    // ...which a sound saved playing plays again, from its beginning.
    if (recorded == PlayState::playing) {
        obj->GetState(NStateGetMethod::CURRENT).template GetComponent<CPlayable>()->SetPlayState(PlayState::playing);
    }
    return obj;
}

std::shared_ptr<NSound> NSound::CreateFromData(pugi::xml_node obj_node) {
    return RestoreSaved<NSound>(obj_node, StreamLifetime::temporary, [](NSound&, pugi::xml_node) { return true; });
}

std::shared_ptr<NVoice> NVoice::CreateFromData(pugi::xml_node obj_node) {
    return RestoreSaved<NVoice>(obj_node, StreamLifetime::dont_cache, [](NVoice&, pugi::xml_node) { return true; });
}

std::shared_ptr<NBGVoice> NBGVoice::CreateFromData(pugi::xml_node obj_node) {
    return RestoreSaved<NBGVoice>(obj_node, StreamLifetime::temporary, [](NBGVoice& obj, pugi::xml_node properties) {
        obj.volume_var = NHelper::Utf8ToWString(properties.attribute("volume_var").as_string());
        obj.pause_on_voice_with_prefix =
            NHelper::Utf8ToWString(properties.attribute("pause_on_voice_with_prefix").as_string());
        // A save without the key fades over the usual length; a length that is no finite,
        // non-negative number refuses the load.
        return ReadSavedFloat(properties, "fade_total_ms", obj.fade_total_ms, false, 0.0);
    });
}

} // namespace kmr

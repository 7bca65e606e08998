#include "media/SoundFollowers.h"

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
#include "scene/Location.h"
#include "scene/ObjData.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "script/ParseHandler.h"

namespace kmr {

namespace {

const NTypeSet& FollowedSoundTypes() {
    static const NTypeSet types{NType::sysBackgroundMusic, NType::sound_effect, NType::sound_voice,
                                NType::sound_bgvoice};
    return types;
}

// The target when the name names a sound object; null after the error "could not find proper
// target: {}".
std::shared_ptr<NObj> FindFollowedSound(const std::wstring& name) {
    auto [found, valid] = getObjWithNameInTypes(name, FollowedSoundTypes(), true);
    if (!valid || !found) {
        KMR_LOG_ERROR(L"could not find proper target: {}", name);
        return nullptr;
    }
    return found;
}

// The target found again by name at an update; false (after a failed check) when it is not there
// yet, to be tried again next frame.
bool ResolveFollowedSound(std::shared_ptr<NObj>& target, const std::wstring& target_name, const std::wstring& owner) {
    if (target) return true;
    if (target_name.empty()) {
        ReportFailedCheck("!_target_name.empty()", __FILE__, __LINE__, "Update", owner);
        return false;
    }
    auto [found, valid] = getObjWithNameInTypes(target_name, FollowedSoundTypes(), true);
    if (!valid || !found) {
        ReportFailedCheck("result.is_valid_search && result.foundEntity", __FILE__, __LINE__, "Update",
                          owner + L": " + target_name);
        return false;
    }
    target = std::move(found);
    return true;
}

SoundPlayer* PlayerOf(NObj& obj) { return sound_objects::CurrentPlayer(obj); }

// The saved target name; empty (after one warning naming the object) when an older save has none.
std::wstring SavedTargetName(pugi::xml_node properties, const wchar_t* kind, const std::wstring& name) {
    const pugi::xml_attribute attribute = properties.attribute("_target_name");
    if (!attribute || !*attribute.value()) {
        KMR_LOG_WARNING(L"saved {} '{}' has no target name and is not loaded", kind, name);
        return {};
    }
    return NHelper::Utf8ToWString(attribute.value());
}

} // namespace

sSyncSound::sSyncSound() {
    AddComponent<CTweenCtrl>();
    AddComponent<CVolume>();
    AddComponent<CPlayable>(PlayState::not_started);
    AddComponent<CSoundPlayer>();
}

NSyncSound::NSyncSound(std::wstring name) : StateObj<sSyncSound>(NType::sound_sync, std::move(name)) {
    InitPlayable();
}

NSyncSound::~NSyncSound() = default;

void NSyncSound::InitPlayable() {
    CPlayable* playable = GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    if (!playable) return;
    sound_objects::ConnectPlayable(*playable, *this, PlayState::stopped);
    playable->SetPlayState(PlayState::stopped);
}

bool NSyncSound::loadSoundFromFile(const NFilepath& path, bool repeat) {
    sSyncSound& state = GetState(NStateGetMethod::CURRENT);
    const CPlayable* playable = state.GetComponent<CPlayable>();
    if (!playable) return false;
    if (playable->GetPlayState() != PlayState::stopped) {
        ReportFailedCheck("playable.GetPlayState() == PlayState::stopped", __FILE__, __LINE__, "loadSoundFromFile",
                          GetName());
        return false;
    }
    return sound_objects::StartSound(state, path, repeat, StreamLifetime::temporary) != nullptr ||
           sound_objects::WithoutDevice();
}

std::shared_ptr<NSyncSound> NSyncSound::Create(std::wstring name, const std::wstring& path, const std::wstring& target,
                                               float volume) {
    auto obj = kmr::MakePooled<NSyncSound>(std::move(name));
    obj->_target_name = target;
    obj->_target = FindFollowedSound(target);
    if (!obj->_target) return nullptr;
    // The command has expanded the argument already: checked like every file a script names (it
    // may not leave the project), never expanded a second time.
    if (!obj->loadSoundFromFile(MakeExpandedScriptFilepath(L"SFX/", NHelper::StripQuotes(path)), true)) return nullptr;
    obj->GetState(NStateGetMethod::CURRENT).GetComponent<CVolume>()->val = volume;
    obj->UpdateTree();
    return obj;
}

void NSyncSound::Update() {
    UpdateState();
    if (!ResolveFollowedSound(_target, _target_name, GetName())) return;
    if (_target->GetRunState() != ALIVE) Destroy();

    SoundPlayer* own = PlayerOf(*this);
    if (!own) return;
    // A target without a player is followed as a stopped sound at its start.
    SoundPlayer* target = PlayerOf(*_target);
    const PlayState target_state = target ? target->updatePlayState() : PlayState::stopped;
    if (target_state != PlayState::playing) _position_synced = false;
    if (own->updatePlayState() != target_state) {
        GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>()->SetPlayState(target_state);
    }
    const float target_ms = target ? target->getPositionMs() : 0.0f;
    // Aligned once after the target starts or resumes; every frame while it does not play.
    if (!_position_synced && !(own->getPositionMs() == target_ms)) {
        own->setPositionMs(target_ms);
        _position_synced = true;
    }

    float volume = 0.0f;
    const CoreVars& core = CoreHelper::CoreVars();
    if (core.gameplaymode.load() || core.editorMusicPlay) {
        const float target_volume = target ? target->getVolume() : 0.0f;
        const sSyncSound& state = GetState(NStateGetMethod::CURRENT);
        const CTweenCtrl* own_tweens = state.FindComponent<CTweenCtrl>();
        const CTweenCtrl* target_tweens = _target->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTweenCtrl>();
        const bool both_tween = own_tweens && own_tweens->HasTween() && target_tweens && target_tweens->HasTween();
        volume = both_tween ? target_volume : state.GetComponent<CVolume>()->val / 100.0f * target_volume;
    }
    own->setVolume(volume);
}

void NSyncSound::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    SoundPlayer* player = PlayerOf(*this);
    const AudioData* audio = player ? player->getAudioData() : nullptr;
    // Without a device the file and looping recorded in place of a player.
    const CSoundPlayer* sound = GetState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    const std::wstring path = audio    ? audio->getFilepath().GetFilepath()
                              : sound ? sound->file.GetFilepath()
                                      : std::wstring();
    properties.append_attribute("filepath") = NHelper::WStringToUtf8(path).c_str();
    properties.append_attribute("repeat") = player ? player->isLooping() : sound && sound->repeat;
    // Not in the object's first saved form: without it a loaded one could not find its target.
    properties.append_attribute("_target_name") = NHelper::WStringToUtf8(_target_name).c_str();
}

std::shared_ptr<NSyncSound> NSyncSound::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    bool repeat = false;
    if (!ReadSavedBool(saved->properties, "repeat", repeat)) return nullptr;
    if (!repeat) return nullptr;
    std::wstring target = SavedTargetName(saved->properties, L"synchronised sound", saved->name);
    if (target.empty()) return nullptr;
    const std::wstring file = NHelper::Utf8ToWString(saved->properties.attribute("filepath").as_string());
    if (const char* reason = SavedScriptPathRefusal(file)) {
        KMR_LOG_ERROR(L"saved synchronised sound '{}' refused: its file '{}' {}", saved->name, file,
                      NHelper::Utf8ToWString(reason));
        return nullptr;
    }

    auto obj = kmr::MakePooled<NSyncSound>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    obj->_target_name = std::move(target);
    CPlayable* playable = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    const PlayState recorded = playable->GetOwnPlayState();
    playable->SetPlayState(PlayState::stopped);
    if (!obj->loadSoundFromFile(NFilepath(file), true)) {
        // The pool said why (a missing file, one that is no sound); the novel reads on without it.
        KMR_LOG_ERROR(L"saved synchronised sound '{}': its file '{}' cannot be played; it is left out", saved->name,
                      file);
        return nullptr;
    }
    obj->InitPlayable();
    if (recorded == PlayState::playing) {
        obj->GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>()->SetPlayState(PlayState::playing);
    }
    return obj;
}

sSoundChecker::sSoundChecker() { AddComponent<CTweenCtrl>(); }

NSoundChecker::NSoundChecker(std::wstring name) : StateObj<sSoundChecker>(NType::sound_checker, std::move(name)) {}

NSoundChecker::~NSoundChecker() = default;

std::shared_ptr<NSoundChecker> NSoundChecker::Create(std::wstring name, const std::wstring& target, float trigger_ms,
                                                     std::wstring command) {
    auto obj = kmr::MakePooled<NSoundChecker>(std::move(name));
    obj->_target_name = target;
    obj->_target = FindFollowedSound(target);
    if (!obj->_target) return nullptr;
    obj->_command_trigger_ms = trigger_ms;
    obj->_command = std::move(command);
    return obj;
}

void NSoundChecker::Update() {
    UpdateState();
    if (!ResolveFollowedSound(_target, _target_name, GetName())) return;
    if (_target->GetRunState() != ALIVE) Destroy();
    if (!CoreHelper::CoreVars().gameplaymode.load()) return;
    // A target without a player stays at its start: it never reaches a trigger.
    SoundPlayer* target = PlayerOf(*_target);
    if (!target) return;
    if (!(target->getPositionMs() >= _command_trigger_ms)) return;
    // Handed over as written: the line's braces are expanded once, when it runs, so a value
    // pasted into it stays one argument.
    const CLocation* location = GetState(NStateGetMethod::CURRENT).FindComponent<CLocation>();
    ParseHandler(GetName(), NHelper::StripQuotes(_command)).Execute(location ? location->parser_unique_id : -1);
    Destroy();
}

void NSoundChecker::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("_command_trigger_ms") = _command_trigger_ms;
    properties.append_attribute("_command") = NHelper::WStringToUtf8(_command).c_str();
    properties.append_attribute("_target_name") = NHelper::WStringToUtf8(_target_name).c_str();
}

std::shared_ptr<NSoundChecker> NSoundChecker::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    std::wstring target = SavedTargetName(saved->properties, L"sound checker", saved->name);
    if (target.empty()) return nullptr;
    // A moment in the target's play: a finite time from its start.
    float trigger_ms = 0.0f;
    if (!ReadSavedFloat(saved->properties, "_command_trigger_ms", trigger_ms)) return nullptr;
    auto obj = kmr::MakePooled<NSoundChecker>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    obj->_target_name = std::move(target);
    obj->_command_trigger_ms = trigger_ms;
    obj->_command = NHelper::Utf8ToWString(saved->properties.attribute("_command").as_string());
    return obj;
}

} // namespace kmr

#include "media/SoundSprite.h"

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "objects/Image.h"
#include "scene/SavedObj.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "runtime/TimeMgr.h"
#include "scene/ObjData.h"
#include "scene/ObjHelper.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

const NTypeSet& SpriteSoundTypes() {
    static const NTypeSet types{NType::sysBackgroundMusic, NType::sound_effect, NType::sound_voice,
                                NType::sound_bgvoice};
    return types;
}

// The sound object of that name; `usable` false (logged) when the name is empty or held by an
// object that is no sound. A name no object has yet is usable and finds nothing.
struct SpriteSoundLookup {
    std::shared_ptr<NObj> found;
    bool usable = false;
};
SpriteSoundLookup LookUpSpriteSound(const std::wstring& name) {
    if (name.empty()) {
        KMR_LOG_ERROR(L"{} is not an audio object", name);
        return {};
    }
    auto [found, valid] = getObjWithNameInTypes(name, SpriteSoundTypes(), true);
    if (!valid) {
        KMR_LOG_ERROR(L"{} is not an audio object", name);
        return {};
    }
    return {std::move(found), true};
}

} // namespace

sSoundSprite::sSoundSprite() {
    AddPictureComponents(*this);
    AddComponent<CShaderCtrl>();
}

NSoundSprite::NSoundSprite(std::wstring name) : StateObj<sSoundSprite>(NType::sound_cg, std::move(name)) {}

NSoundSprite::~NSoundSprite() = default;

std::shared_ptr<NSoundSprite> NSoundSprite::Create(std::wstring name, const std::wstring& sound_name,
                                                   std::int32_t judge_interval_ms, std::int32_t look_ahead_ms,
                                                   const std::vector<SoundSpriteInfo>& infos,
                                                   std::int32_t transition_type) {
    auto obj = kmr::MakePooled<NSoundSprite>(std::move(name));
    if (infos.empty()) return nullptr;
    if (!LookUpSpriteSound(sound_name).usable) return nullptr;
    obj->_sound_obj_name = sound_name;
    obj->_judge_next_frame_time = judge_interval_ms;
    // Equal to the interval, so the first update decides at once.
    obj->_time_passed_since_texture_change = static_cast<float>(judge_interval_ms);
    obj->_judge_relative_offset_ms = look_ahead_ms;
    obj->_transition_type = transition_type;
    if (infos.size() < 2) {
        ReportFailedCheck("infos.size() >= 2", __FILE__, __LINE__, "Create", obj->GetName());
        return nullptr;
    }
    for (const SoundSpriteInfo& info : infos) {
        // Every picture is checked now, not when the sound first reaches it: a path that would
        // leave the project refuses the object (the path maker has logged it by name).
        if (MakeExpandedScriptFilepath(L"Images/", NHelper::StripQuotes(info.filepath)) == NFilepath()) {
            KMR_LOG_ERROR(L"sound_cg '{}' refused: image '{}' is not a project image", obj->GetName(), info.filepath);
            return nullptr;
        }
        obj->_image_thresholds[info.min_amplitude] = info.filepath;
    }
    if (!obj->LoadDefaultTexture()) return nullptr;
    sSoundSprite& state = obj->GetState(NStateGetMethod::CURRENT);
    const CoreMath::Vector2<int> size = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});
    obj->Update();
    return obj;
}

std::shared_ptr<NSoundSprite> NSoundSprite::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node properties = saved->properties;
    auto obj = kmr::MakePooled<NSoundSprite>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    obj->_sound_obj_name = NHelper::Utf8ToWString(properties.attribute("_sound_obj_name").as_string(""));
    obj->_judge_next_frame_time = properties.attribute("_judge_next_frame_time").as_int(0);
    obj->_time_passed_since_texture_change = properties.attribute("_time_passed_since_texture_change").as_float(0.0f);
    obj->_judge_relative_offset_ms = properties.attribute("_judge_relative_offset_ms").as_int(0);
    obj->_transition_type = properties.attribute("_transition_type").as_int(0);
    for (pugi::xml_node node_threshold : properties.child("_image_thresholds").children()) {
        if (std::string(node_threshold.name()) != "info") {
            ReportFailedCheck("tstring(node_threshold.name()) == L\"info\"", __FILE__, __LINE__, "CreateFromData",
                              obj->GetName());
            return nullptr;
        }
        std::wstring filepath = NHelper::Utf8ToWString(node_threshold.attribute("filepath").as_string(""));
        // A save is outside input: its pictures must stay inside the project. The path alone is
        // checked too, since the folder in front would hide a drive form.
        const std::wstring stripped = NHelper::StripQuotes(filepath);
        const char* reason = ProjectPathRefusal(stripped);
        if (!reason) reason = ProjectPathRefusal(L"Images/" + stripped);
        if (reason) {
            if (SavedReadActive()) {
                RefuseSavedValue("filepath", "names a path outside the project: '" +
                                                 NHelper::WStringToUtf8(filepath.substr(0, 260)) + "' (refused: " + reason + ")");
            } else {
                KMR_LOG_ERROR(L"saved sound_cg '{}' refused: image '{}': {}", obj->GetName(), filepath,
                              NHelper::Utf8ToWString(reason));
            }
            return nullptr;
        }
        obj->_image_thresholds[node_threshold.attribute("min_amplitude").as_int(0)] = std::move(filepath);
    }
    return obj;
}

void NSoundSprite::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("_sound_obj_name") = NHelper::WStringToUtf8(_sound_obj_name).c_str();
    properties.append_attribute("_judge_next_frame_time") = _judge_next_frame_time;
    properties.append_attribute("_time_passed_since_texture_change") = _time_passed_since_texture_change;
    properties.append_attribute("_judge_relative_offset_ms") = _judge_relative_offset_ms;
    properties.append_attribute("_transition_type") = _transition_type;
    pugi::xml_node thresholds = properties.append_child("_image_thresholds");
    for (const auto& [min_amplitude, filepath] : _image_thresholds) {
        pugi::xml_node info = thresholds.append_child("info");
        info.append_attribute("min_amplitude") = min_amplitude;
        info.append_attribute("filepath") = NHelper::WStringToUtf8(filepath).c_str();
    }
}

bool NSoundSprite::LoadDefaultTexture() {
    const auto iter = _image_thresholds.lower_bound(0);
    if (iter == _image_thresholds.end()) {
        ReportFailedCheck("iter != _image_thresholds.end()", __FILE__, __LINE__, "LoadDefaultTexture", GetName());
        return false;
    }
    sSoundSprite& state = GetState(NStateGetMethod::CURRENT);
    return state.GetComponent<CSpriteAnimationCtrl>()->loadExpandedTextureFromFile(NHelper::StripQuotes(iter->second));
}

std::wstring NSoundSprite::selectImage(SoundPlayer& player, std::int32_t look_ahead_ms) {
    const std::int32_t amplitude =
        _amplitude_reader ? _amplitude_reader(player, look_ahead_ms) : player.getCurAmplitude(look_ahead_ms);
    auto above = _image_thresholds.upper_bound(amplitude);
    if (above == _image_thresholds.begin()) return above->second;
    return std::prev(above)->second;
}

void NSoundSprite::Update() {
    UpdateState();
    GetState(NStateGetMethod::CURRENT);
    // While nothing is followed the default picture shows; showing it again costs nothing. One
    // that cannot be loaded was reported once by the loader: the sprite shows nothing then.
    if (!_sound_obj && !_default_picture_failed && !LoadDefaultTexture()) {
        _default_picture_failed = true;
        return;
    }
    // The picture follows the sound it watches.
    if (_sound_obj) RequestFrame();
    if (_time_passed_since_texture_change < static_cast<float>(_judge_next_frame_time)) {
        _time_passed_since_texture_change +=
            static_cast<float>(CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0);
        return;
    }
    // What the time passed exceeded the interval by is dropped.
    _time_passed_since_texture_change = 0.0f;
    Decide();
}

bool NSoundSprite::HoldSoundByName() {
    _sound_obj.reset();
    SpriteSoundLookup search = LookUpSpriteSound(_sound_obj_name);
    if (!search.usable || !search.found) return false;
    CSoundPlayer* component = search.found->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    if (!component) {
        ReportFailedCheck("search.foundEntity->GetAbstractState().HasComponent<CSoundPlayer>()", __FILE__, __LINE__,
                          "Update", GetName());
        return false;
    }
    // A silent sound (no sound device, a file that could not be played, "none") has no player:
    // the default picture stays, as while nothing is followed.
    if (!component->GetPlayer()) return false;
    _sound_obj = std::move(search.found);
    return true;
}

void NSoundSprite::Decide() {
    if ((!_sound_obj || _sound_obj->GetRunState() != ALIVE) && !HoldSoundByName()) return;
    CSoundPlayer* component = _sound_obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSoundPlayer>();
    SoundPlayer* player = component ? component->GetPlayer().get() : nullptr;
    // The held sound's current version may have lost its player since it was found.
    if (!player) return;
    CSpriteAnimationCtrl& picture = *GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
    if (_transition_type == 1) {
        const std::wstring path = selectImage(*player, _judge_relative_offset_ms + _judge_next_frame_time);
        picture.StartImageTransition(NHelper::StripQuotes(path), L"", _judge_next_frame_time, false);
    } else {
        const std::wstring path = selectImage(*player, _judge_relative_offset_ms);
        picture.loadExpandedTextureFromFile(NHelper::StripQuotes(path));
    }
}

void NSoundSprite::Draw() {
    GetState(NStateGetMethod::CURRENT);
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
}

} // namespace kmr

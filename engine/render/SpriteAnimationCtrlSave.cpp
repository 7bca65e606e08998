// The saved form of the picture component: the name it was loaded by, where its frames stand,
// its display settings and a running image transition.

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/XmlFloat.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/ObjData.h"

namespace kmr {

namespace {

std::wstring SavedPictureText(const pugi::xml_node& node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).as_string());
}

// A name read back from a file must stay inside the project, whatever it names.
bool SavedPictureNameAllowed(const std::wstring& name, const char* key) {
    if (name.empty()) return true;
    if (const char* why = ProjectPathRefusal(name)) {
        KMR_LOG_ERROR(L"saved picture refused: {} '{}' {}", NHelper::Utf8ToWString(key), name,
                      NHelper::Utf8ToWString(why));
        return false;
    }
    return true;
}

std::unique_ptr<CComponent> LoadSavedPicture(pugi::xml_node component_node) {
    return CSpriteAnimationCtrl::CreateFromData(component_node);
}

} // namespace

void RegisterSpriteAnimationLoader() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    SetComponentLoader("CSpriteAnimationCtrl", &LoadSavedPicture);
}

void CSpriteAnimationCtrl::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CSpriteAnimationCtrl");
    node.append_attribute("anim_name") = NHelper::WStringToUtf8(_data.anim_name).c_str();
    node.append_attribute("frame_idx") = _data.frame_idx;
    NHelperXML::AppendFloat(node, "frame_passed_ms", _data.frame_passed_ms);
    node.append_attribute("frame_duration_ms") = _data.frame_duration_ms;
    node.append_attribute("frames_total_duration_ms_override") = _data.frames_total_duration_ms_override;
    node.append_attribute("invertedVer") = _data.invertedVer;
    node.append_attribute("invertedHor") = _data.invertedHor;
    node.append_attribute("transition_type") = _data.transition_type;
    if (_data.texture_smooth) node.append_attribute("texture_smooth") = *_data.texture_smooth;
    node.append_attribute("play_animation") = _data.play_animation;
    node.append_attribute("pause_animation_at_idx") = _data.pause_animation_at_idx;
    if (_data.texture_render_size_override) {
        _data.texture_render_size_override->SaveToData(node.append_child("texture_render_size_override"));
    }
    const ImageTransitionInfo& info = _image_transition_info;
    pugi::xml_node transition = node.append_child("ImageTransitionInfo");
    transition.append_attribute("_is_image_transition") = info._is_image_transition;
    transition.append_attribute("dest_texture_name_in_images") =
        NHelper::WStringToUtf8(info.dest_texture_name_in_images).c_str();
    transition.append_attribute("alpha_texture_name_in_images") =
        NHelper::WStringToUtf8(info.alpha_texture_name_in_images).c_str();
    transition.append_attribute("sync_cmd") = info.sync_cmd;
    transition.append_attribute("src_script_idx") = info.src_script_idx;
}

std::unique_ptr<CSpriteAnimationCtrl> CSpriteAnimationCtrl::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CSpriteAnimationCtrl")) return nullptr;
    auto component = std::make_unique<CSpriteAnimationCtrl>();
    const AnimData defaults;

    // The name is the one its command expanded: loading it must not expand it again.
    const std::wstring anim_name = SavedPictureText(component_node, "anim_name");
    if (!SavedPictureNameAllowed(anim_name, "anim_name")) return nullptr;
    // A picture the project no longer has, or one that does not decode: the loader said which
    // and why; this names the saved picture that needed it.
    if (!anim_name.empty() && !component->loadExpandedTextureFromFile(anim_name)) {
        KMR_LOG_ERROR(L"saved picture '{}' could not be loaded", anim_name);
        return nullptr;
    }
    AnimData& data = component->_data;
    if (const pugi::xml_node size = component_node.child("texture_render_size_override")) {
        data.texture_render_size_override = CoreMath::Vector2<int>(0, 0);
        data.texture_render_size_override->LoadFromData(size);
    }
    data.invertedVer = component_node.attribute("invertedVer").as_bool(defaults.invertedVer);
    data.invertedHor = component_node.attribute("invertedHor").as_bool(defaults.invertedHor);
    data.transition_type = component_node.attribute("transition_type").as_int(data.transition_type);
    if (const pugi::xml_attribute smooth = component_node.attribute("texture_smooth")) {
        data.texture_smooth = smooth.as_bool();
    }
    // A missing flag reads as a new component has it: playing, pausing nowhere.
    data.play_animation = component_node.attribute("play_animation").as_bool(defaults.play_animation);
    const std::int32_t pause_idx = component_node.attribute("pause_animation_at_idx").as_int(defaults.pause_animation_at_idx);
    const std::int32_t frame_count = static_cast<std::int32_t>(data.anim_vec->size());
    // The pause and frame commands refuse an index outside the frames; so does a save.
    if (pause_idx < -1 || (pause_idx >= 0 && component->IsAnimation() && pause_idx >= frame_count)) {
        KMR_LOG_ERROR(L"saved picture '{}' refused: pause_animation_at_idx {} is outside its {} frames", anim_name,
                      pause_idx, frame_count);
        return nullptr;
    }
    data.pause_animation_at_idx = pause_idx;

    const pugi::xml_node transition = component_node.child("ImageTransitionInfo");
    if (!transition) {
        ReportFailedCheck("ImageTransitionInfo_node", __FILE__, __LINE__, "CreateFromData", anim_name);
        detail::BreakIfDebugging();
        return nullptr;
    }
    const bool saved_in_transition = transition.attribute("_is_image_transition").as_bool();
    if (saved_in_transition) {
        const std::wstring destination = SavedPictureText(transition, "dest_texture_name_in_images");
        const std::wstring alpha = SavedPictureText(transition, "alpha_texture_name_in_images");
        if (!SavedPictureNameAllowed(destination, "dest_texture_name_in_images") ||
            !SavedPictureNameAllowed(alpha, "alpha_texture_name_in_images")) {
            return nullptr;
        }
        // The parser that waits is restored with the rest of the save: none is touched here.
        component->StartImageTransition(destination, alpha,
                                        component_node.attribute("frame_duration_ms").as_int(defaults.frame_duration_ms),
                                        false);
        component->_image_transition_info.sync_cmd = transition.attribute("sync_cmd").as_bool();
        component->_image_transition_info.src_script_idx = transition.attribute("src_script_idx").as_int();
    }
    // A saved transition decides the frame itself; one that ended at once (edit mode) leaves its
    // destination showing, whatever frame the transition stood at.
    if (!saved_in_transition) {
        const std::int32_t frame_idx = component_node.attribute("frame_idx").as_int(defaults.frame_idx);
        const auto frames = static_cast<std::int32_t>(data.anim_vec->size());
        if (frame_idx != -1 && (frame_idx < 0 || frame_idx >= frames)) {
            KMR_LOG_ERROR(L"saved picture '{}' refused: frame_idx {} is outside its {} frames", anim_name, frame_idx,
                          frames);
            return nullptr;
        }
        if (frame_idx >= 0) component->SetAnimationIndex(frame_idx);
    }
    data.frame_passed_ms = component_node.attribute("frame_passed_ms").as_float(defaults.frame_passed_ms);
    data.frames_total_duration_ms_override =
        component_node.attribute("frames_total_duration_ms_override").as_int(defaults.frames_total_duration_ms_override);
    return component;
}

} // namespace kmr

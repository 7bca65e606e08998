// The saved form of the camera: its mode, follow settings and engaged ranges as the "properties"
// of its "obj" element.

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/ObjData.h"
#include "scene/Transform.h"
#include "world3d/Camera.h"

namespace kmr {

namespace {

constexpr const char* kRangeNames[3] = {"_range_x", "_range_y", "_range_r"};

std::wstring ReadText(const pugi::xml_node& node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).as_string());
}

} // namespace

void NCamera::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sCamera& state = CurrentState();
    pugi::xml_node properties = obj.append_child("properties");

    properties.append_attribute("_mode.type") = state._mode.type;
    properties.append_attribute("_mode._near") = state._mode._near;
    properties.append_attribute("_mode._far") = state._mode._far;
    const CameraFollowSettings& follow = state._follow_settings;
    properties.append_attribute("_follow_settings.target_name") = NHelper::WStringToUtf8(follow.target_name).c_str();
    follow.follow_xyr.SaveToData(properties.append_child("_follow_settings.follow_xyr"));
    follow.offset_xyr.SaveToData(properties.append_child("_follow_settings.offset_xyr"));

    const CameraFollowSettings3D& follow3d = state._follow_settings3d;
    properties.append_attribute("_follow_settings.approx_time_to_target_ms") = follow.approx_time_to_target_ms;
    properties.append_attribute("_follow_settings3d.target_name") =
        NHelper::WStringToUtf8(follow3d.target_name).c_str();
    properties.append_attribute("_follow_settings3d.distance") = follow3d.distance;
    follow3d.extra_rotation.SaveToData(properties.append_child("_follow_settings3d.extra_rotation"));
    follow3d.offset.SaveToData(properties.append_child("_follow_settings3d.offset"));
    properties.append_attribute("_follow_settings3d.approx_time_to_target_ms") = follow3d.approx_time_to_target_ms;

    const CameraRange* ranges[3] = {&state._range_x, &state._range_y, &state._range_r};
    for (int i = 0; i < 3; ++i) {
        if (*ranges[i]) (*ranges[i])->SaveToData(properties.append_child(kRangeNames[i]));
    }
}

std::shared_ptr<NObj> NCamera::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    std::shared_ptr<NObj> obj = Create();
    if (!obj) {
        KMR_CHECK(obj);
        return nullptr;
    }
    const std::string outer = CurrentSavedReadPlace();
    const SavedReadPlace place(outer.empty() ? "Camera" : outer + ": Camera");
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    sCamera& state = static_cast<NCamera&>(*obj).GetState(NStateGetMethod::CURRENT);
    // The saved transform does not carry the flag that makes it the camera's.
    state.GetComponent<CTransform>()->SetInvertXYRotation(true);
    const pugi::xml_node properties = obj_node.child("properties");

    // A missing value is the reset camera's, not 0: near and far planes of 0 would show nothing.
    // A value that is no number (or no finite one) refuses the restore: the view would be lost.
    CameraFollowSettings& follow = state._follow_settings;
    CameraFollowSettings3D& follow3d = state._follow_settings3d;
    // The camera command sets 1 (orthographic) or 2 (perspective) only.
    std::uint32_t modeType = static_cast<std::uint32_t>(state._mode.type);
    if (!ReadSavedChoice(properties, "_mode.type", {1, 2}, modeType) ||
        !ReadSavedFloat(properties, "_mode._near", state._mode._near) ||
        !ReadSavedFloat(properties, "_mode._far", state._mode._far) ||
        !ReadSavedFloat(properties, "_follow_settings.approx_time_to_target_ms", follow.approx_time_to_target_ms) ||
        !ReadSavedFloat(properties, "_follow_settings3d.distance", follow3d.distance) ||
        !ReadSavedFloat(properties, "_follow_settings3d.approx_time_to_target_ms", follow3d.approx_time_to_target_ms)) {
        return nullptr;
    }
    state._mode.type = static_cast<std::int32_t>(modeType);
    follow.target_name = ReadText(properties, "_follow_settings.target_name");
    if (const pugi::xml_node xyr = properties.child("_follow_settings.follow_xyr")) follow.follow_xyr.LoadFromData(xyr);
    if (const pugi::xml_node offset = properties.child("_follow_settings.offset_xyr")) {
        follow.offset_xyr.LoadFromData(offset);
    }

    follow3d.target_name = ReadText(properties, "_follow_settings3d.target_name");
    if (const pugi::xml_node rotation = properties.child("_follow_settings3d.extra_rotation")) {
        follow3d.extra_rotation.LoadFromData(rotation);
    }
    if (const pugi::xml_node offset = properties.child("_follow_settings3d.offset")) follow3d.offset.LoadFromData(offset);

    CameraRange* ranges[3] = {&state._range_x, &state._range_y, &state._range_r};
    for (int i = 0; i < 3; ++i) {
        // Without one the reset camera's range (none) stays.
        if (const pugi::xml_node range = properties.child(kRangeNames[i])) *ranges[i] = CoreMath::Vector2<float>(range);
    }
    // The vectors above refuse a part that is no finite number during a restore.
    if (SavedReadFailed()) return nullptr;
    return obj;
}

} // namespace kmr

/*
 * Keeps a mask picture and an optional overlay under two names, while a single animation
 * controller shows one of them at a time. ShowPicture switches the controller between them. Create
 * loads the overlay first and the mask last, and Draw switches back after drawing the overlay, so
 * that between draws the controller holds the mask for the objects that look it up. The mask
 * itself is drawn only while viewMask is set.
 */
#include "objects/MaskObj.h"

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/Image.h"
#include "scene/SavedObj.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "scene/ObjData.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "state/Entities.h"

namespace kmr {

namespace {

// Shows the named picture unless it is shown already. The controller refuses a picture of
// another size than the one it shows, and mask and overlay may differ in size, so the shown one
// is let go first.
bool ShowPicture(CSpriteAnimationCtrl& picture, const std::wstring& name) {
    // The name alone is not enough: with the texture gone, the picture has to be loaded again.
    if (picture.GetAnimName() == name && picture._texture) return true;
    picture._texture.reset();
    picture._data.anim_name.clear();
    return picture.loadExpandedTextureFromFile(name);
}

// The line comes from the caller, so that the report points at the load that failed and not at
// this helper.
void ReportLoadFailure(const char* what, int line) { ReportFailedCheck(what, __FILE__, line, "Draw", std::string()); }

constexpr const char* kMaskLoad = "animationctrl.loadTextureFromFile(mask_filepath_or_anim_name)";
constexpr const char* kOverlayLoad = "animationctrl.loadTextureFromFile(mask_overlay_filepath_or_anim_name)";

} // namespace

sMask::sMask() { AddPictureComponents(*this); }

// The sprite buffer is made with the object, not on the first draw, so Draw uses it without a null
// test.
NMask::NMask(std::wstring name)
    : StateObj<sMask>(NType::mask, std::move(name)), _sprite_buffer(std::make_shared<CSpriteBuffer>()) {}

NMask::~NMask() = default;

std::shared_ptr<NMask> NMask::Create(std::wstring name, const std::wstring& mask_filepath_or_anim_name,
                                     const std::wstring& mask_overlay_filepath_or_anim_name) {
    auto obj = kmr::MakePooled<NMask>(std::move(name));
    sMask& state = obj->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    if (!mask_overlay_filepath_or_anim_name.empty()) {
        if (!ShowPicture(picture, mask_overlay_filepath_or_anim_name)) {
            KMR_LOG_ERROR(L"could not load from: '{}'", mask_overlay_filepath_or_anim_name);
            return nullptr;
        }
        // The controller's own name is kept, not the argument, because ShowPicture compares
        // against GetAnimName to tell whether a picture is shown already.
        obj->_mask_overlay_filepath_or_anim_name = picture.GetAnimName();
    }
    if (!ShowPicture(picture, mask_filepath_or_anim_name)) {
        KMR_LOG_ERROR(L"could not load from: '{}'", mask_filepath_or_anim_name);
        return nullptr;
    }
    obj->_mask_filepath_or_anim_name = picture.GetAnimName();
    state.GetComponent<CRenderable>()->_camera_relationship = CRenderable::camera_2d_view;
    return obj;
}

std::shared_ptr<NMask> NMask::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node properties = saved->properties;
    const std::wstring mask = NHelper::Utf8ToWString(properties.attribute("mask_filepath_or_anim_name").as_string());
    const std::wstring overlay =
        NHelper::Utf8ToWString(properties.attribute("mask_overlay_filepath_or_anim_name").as_string());
    // Names read back from a file must stay inside the project.
    for (const std::wstring* name : {&mask, &overlay}) {
        // A non-null result is the reason for the refusal. Both names are checked before Create
        // loads either picture.
        if (const char* why = ProjectPathRefusal(*name)) {
            KMR_LOG_ERROR(L"saved mask '{}' refused: '{}' {}", saved->name, *name, NHelper::Utf8ToWString(why));
            return nullptr;
        }
    }
    std::shared_ptr<NMask> obj = Create(saved->name, mask, overlay);
    return InitSavedObj(obj.get(), obj_node) ? obj : nullptr;
}

void NMask::Update() { UpdateState(); }

void NMask::Draw() {
    sMask& state = GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    CTransform& transform = *state.GetComponent<CTransform>();

    if (CoreHelper::CoreVars().viewMask) {
        if (!ShowPicture(picture, _mask_filepath_or_anim_name)) {
            ReportLoadFailure(kMaskLoad, __LINE__);
            // A mask that cannot be shown ends the whole draw, so the overlay is not drawn either.
            return;
        }
        // In front of everything the camera sees, for this draw only.
        const float script_z = transform.GetZ();
        const std::shared_ptr<NObj>& camera = CoreHelper::Entities().pCamera;
        CTransform* camera_transform =
            camera ? camera->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>() : nullptr;
        // One unit below the camera's world depth: a camera at -10 puts the mask at -11. Without a
        // camera or its transform the depth is -1.
        transform.SetZ((camera_transform ? camera_transform->GetWorldZ() : 0.0f) - 1.0f);
        _sprite_buffer->Render(*this);
        // Put back before the overlay is drawn, so the overlay uses the script's depth and the
        // temporary value does not stay in the record.
        transform.SetZ(script_z);
    }
    // Without an overlay this draw has not switched the controller away from the mask, so there is
    // nothing to switch back.
    if (_mask_overlay_filepath_or_anim_name.empty()) return;
    if (!ShowPicture(picture, _mask_overlay_filepath_or_anim_name)) {
        ReportLoadFailure(kOverlayLoad, __LINE__);
        return;
    }
    // The overlay is drawn whether or not viewMask is set, and comes after the mask when both are.
    _sprite_buffer->Render(*this);
    // Objects drawn after the mask look its picture up in the controller.
    if (!ShowPicture(picture, _mask_filepath_or_anim_name)) {
        // The overlay is already drawn by now, so a failure here is only reported; the next draw
        // tries the load again.
        ReportLoadFailure(kMaskLoad, __LINE__);
    }
}

void NMask::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    // The names are members of the object, outside the state record, so they are written here
    // under the attribute names CreateFromData reads. The temporary UTF-8 string lasts until the
    // end of the statement, and pugixml copies the text.
    properties.append_attribute("mask_filepath_or_anim_name") =
        NHelper::WStringToUtf8(_mask_filepath_or_anim_name).c_str();
    properties.append_attribute("mask_overlay_filepath_or_anim_name") =
        NHelper::WStringToUtf8(_mask_overlay_filepath_or_anim_name).c_str();
}

} // namespace kmr

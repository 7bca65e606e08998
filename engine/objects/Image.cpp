/*
 * Makes and draws picture objects, both placed images and screen-filling backgrounds. The two
 * public creators share CreateShowing, which loads the source, fits a background, sizes the
 * transform and runs one update before returning the object. A loaded object gets its picture from
 * its saved components instead, and only the background fit is done again. Drawing hands the
 * object to a sprite buffer made on the first draw.
 */
#include "objects/Image.h"

#include <pugixml.hpp>

#include "scene/SavedObj.h"
#include "scene/ObjData.h"

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {

void AddPictureComponents(NState_Abstract& record) {
    record.AddComponent<CRenderable>();
    record.AddComponent<CSpriteAnimationCtrl>();
    record.AddComponent<CTransform>();
    record.AddComponent<CColour>();
    record.AddComponent<CPlayable>(PlayState::playing);
    record.AddComponent<CTweenCtrl>();
    record.AddComponent<CMask>();
}

sSprite::sSprite() {
    AddPictureComponents(*this);
    AddComponent<CShaderCtrl>();
}

NSprite::NSprite(NType type, std::wstring name) : StateObj<sSprite>(type, std::move(name)) {}

NSprite::~NSprite() = default;

namespace {

// The flag chooses the loader: true for a source that has been expanded already, false for one the
// loader may still expand. Quotes are stripped in both cases.
std::shared_ptr<NObj> CreateShowing(NType type, std::wstring name, const std::wstring& source, bool expanded) {
    auto obj = kmr::MakePooled<NSprite>(type, std::move(name));
    sSprite& state = obj->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    const std::wstring unquoted = NHelper::StripQuotes(source);
    if (!(expanded ? picture.loadExpandedTextureFromFile(unquoted) : picture.loadTextureFromFile(unquoted))) {
        return nullptr;
    }
    // The fit comes before the size is read, so that a render size override is already in place
    // when the transform gets its size.
    if (type == NType::bg) obj->FitToScreen();
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred(
        {static_cast<float>(size.x()), static_cast<float>(size.y())});
    obj->Update();
    return obj;
}

} // namespace

std::shared_ptr<NObj> NSprite::Create(NType type, std::wstring name, const std::wstring& source) {
    return CreateShowing(type, std::move(name), source, false);
}

std::shared_ptr<NObj> NSprite::CreateFromExpanded(NType type, std::wstring name, const std::wstring& source) {
    return CreateShowing(type, std::move(name), source, true);
}

std::shared_ptr<NSprite> NSprite::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    // Only the low byte of the saved number counts: 262 would be read as 6, a background. A
    // missing attribute reads as 0.
    const auto type = static_cast<NType>(obj_node.attribute("nType").as_int() & 0xFF);
    auto obj = kmr::MakePooled<NSprite>(type, saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    // The screen may have another size than when the save was made.
    if (obj->GetType() == NType::bg) obj->FitToScreen();
    return obj;
}

void NSprite::FitToScreen() {
    CSpriteAnimationCtrl& picture = *GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
    const CoreMath::Vector2<int> frame = picture.GetCurrentTextureInfo().size;
    const CoreMath::Vector2<int> screen = CoreHelper::CoreVars().viewportSize.get();
    // Width and height are taken from the screen without keeping the proportions: a 1024 x 768
    // frame on a 1920 x 1080 screen is drawn at 1920 x 1080. When both sizes match nothing is
    // written, so an override set earlier stays.
    if (frame.x() != screen.x() || frame.y() != screen.y()) picture._data.texture_render_size_override = screen;
}

void NSprite::Update() { UpdateState(); }

void NSprite::Draw() {
    GetState(NStateGetMethod::CURRENT);
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
}

} // namespace kmr

#include "objects/Image.h"

#include "core/CoreHelper.h"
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

sSprite::sSprite() {
    AddComponent<CRenderable>();
    AddComponent<CSpriteAnimationCtrl>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
    AddComponent<CMask>();
    AddComponent<CShaderCtrl>();
}

NSprite::NSprite(NType type, std::wstring name) : StateObj<sSprite>(type, std::move(name)) {}

NSprite::~NSprite() = default;

std::shared_ptr<NObj> NSprite::Create(NType type, std::wstring name, const std::wstring& source) {
    auto obj = std::make_shared<NSprite>(type, std::move(name));
    sSprite& state = obj->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    if (!picture.loadTextureFromFile(NHelper::StripQuotes(source))) return nullptr;
    if (type == NType::bg) obj->FitToScreen();
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred(
        {static_cast<float>(size.x()), static_cast<float>(size.y())});
    obj->Update();
    return obj;
}

void NSprite::FitToScreen() {
    CSpriteAnimationCtrl& picture = *GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
    const CoreMath::Vector2<int> frame = picture.GetCurrentTextureInfo().size;
    const CoreMath::Vector2<int> screen = CoreHelper::CoreVars().viewportSize.get();
    if (frame.x() != screen.x() || frame.y() != screen.y()) picture._data.texture_render_size_override = screen;
}

void NSprite::Update() { UpdateState(); }

void NSprite::Draw() {
    GetState(NStateGetMethod::CURRENT);
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
}

} // namespace kmr

#include "text/Textbox.h"

#include <fmt/format.h>

#include "foundation/Log.h"
#include "render/Font.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/GlyphGeometry.h"

namespace kmr {

NTextbox::NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height)
    : StateObj<sTextbox>(type, std::move(name)) {
    _states.getCurValForWrite().SetSize(width, height);
}

NTextbox::~NTextbox() = default;

void NTextbox::Update() { UpdateState(); }

void NTextbox::SetTextAlignment(std::int32_t alignment) {
    sTextbox& state = GetState(NStateGetMethod::PUSH);
    state.textAlignment = alignment;
    AlignLines(*this, kAlignStart);

    // Where the text ends before alignment; the icon follows it by the shift alignment gives.
    CoreMath::Vector2<float> before{0.0f, 0.0f};
    CoreMath::Vector2<float> end{0.0f, 0.0f};
    if (const std::shared_ptr<NFace> last = LastFacePen(*this).first) {
        const CFaceBuffer& buffer = last->GetFaceBuffer();
        const Glyph& glyph = buffer.getGlyph();
        before = last->GetTransform().GetPositionXY();
        end = state.textVertical
                  ? CoreMath::Vector2<float>{buffer.getBasePos().x(), before.y() + static_cast<float>(glyph.textureRect.h)}
                  : CoreMath::Vector2<float>{before.x() + static_cast<float>(glyph.textureRect.w), buffer.getBasePos().y()};
    }
    AlignLines(*this, alignment);
    CoreMath::Vector2<float> shift{0.0f, 0.0f};
    // Aligning may have replaced the face by a copy of its own: look it up again.
    if (const std::shared_ptr<NFace> last = LastFacePen(*this).first) {
        const CoreMath::Vector2<float> after = last->GetTransform().GetPositionXY();
        shift = {after.x() - before.x(), after.y() - before.y()};
    }

    if (state.waitIcons.empty() || !state.waitIcons.front().icon) return;
    const WaitIconInfo& info = state.waitIcons.front();
    NState_Abstract& icon_state = info.icon->GetAbstractState(NStateGetMethod::PUSH);
    CSpriteAnimationCtrl* picture = icon_state.FindComponent<CSpriteAnimationCtrl>();
    const CoreMath::Vector2<int> size = picture ? picture->GetCurrentTextureInfo().size : CoreMath::Vector2<int>{0, 0};
    const auto icon_w = static_cast<float>(size.x());
    const auto icon_h = static_cast<float>(size.y());
    const CoreMath::Vector2<float>& offset = info.offset;
    CoreMath::Vector2<float> place;
    if (info.position_type == 0 && !state.textVertical) {
        place = {shift.x() + end.x() + offset.x(), end.y() - icon_h + offset.y()};
    } else if (info.position_type == 0) {
        place = {end.x() - icon_w * 0.5f + offset.x(), shift.y() + end.y() + offset.y()};
    } else if (info.position_type == 1) {
        place = offset;
    } else {
        ReportFailedCheck(fmt::format("invalid position_type: {}", info.position_type), __FILE__, __LINE__,
                          "SetTextAlignment", std::string());
        return;
    }
    if (CTransform* transform = icon_state.FindComponent<CTransform>()) transform->SetPositionXY(place);
}

} // namespace kmr

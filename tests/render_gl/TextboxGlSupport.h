#pragma once
// Textboxes for drawing tests: the glyphs in one colour, 30 ms a letter and each letter whole as
// soon as it starts, so a pixel read back is either the fill or the background.

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/Colour.h"
#include "foundation/Vector2.h"
#include "render/Font.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/Textbox.h"

namespace kmr::test {

// A 56 x 40 textbox named `name` at (x, y), writing with `font` at 12 pixels.
inline std::shared_ptr<NTextbox> MakeDrawnTextbox(const std::wstring& name, const std::shared_ptr<Font>& font,
                                                  const CoreMath::Colour& fill, float x, float y) {
    auto box = std::make_shared<NTextbox>(NType::textbox, name, 56, 40);
    sTextbox& state = box->GetState(NStateGetMethod::CURRENT);
    state.default_face.setFont(font);
    state.default_face.setFontSize(12);
    state.default_face.setFillColor({fill, 1.0f, fill});
    state.textSpeed = 30;
    state.textFlowStrength = 0;
    state.FindComponent<CTransform>()->SetPositionXY({x, y});
    return box;
}

// The pixel at the middle of the i-th glyph of the first line, for a textbox placed at (x, y).
inline CoreMath::Vector2<int> GlyphMiddle(NTextbox& box, std::size_t i, float x, float y) {
    NFace& face = *box.GetState(NStateGetMethod::CURRENT).lines.front().at(i);
    const auto place = face.GetTransform().GetPositionXY();
    const auto& rect = face.GetFaceBuffer().getGlyph().textureRect;
    return {static_cast<int>(x + place.x() + rect.w / 2), static_cast<int>(y + place.y() + rect.h / 2)};
}

} // namespace kmr::test

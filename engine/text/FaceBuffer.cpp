/*
 * Holds the look of one text glyph and draws it, fetching its bitmaps from the font only after a
 * change. Setters that alter the bitmap raise the dirty flag; ensureGeometryUpdate clears it and
 * stores the glyph records and the quad, so it has to run before draw and drawOutline, which draw
 * nothing while the flag is up. Both passes end in drawGlyph, and drawnQuads builds matching
 * matrices to tell what they cover. Measuring goes through getGlyph, which asks the font directly
 * and needs no earlier fetch.
 */
#include "text/FaceBuffer.h"

#include <unordered_set>

#include <glm/ext/matrix_transform.hpp>
#include <pugixml.hpp>

#include "foundation/Log.h"
#include "render/BufferMgr.h"
#include "render/FaceBufferImpl.h"
#include "render/Font.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

// Characters whose faces take a place in the text but draw nothing.
const std::unordered_set<wchar_t>& UndrawableChars() {
    static const std::unordered_set<wchar_t> chars{L'\0', L'\t', L'\n'};
    return chars;
}

// One shared instance that outlives the callers, so getGlyph can return a reference even when
// there is no font to ask.
const Glyph& EmptyGlyph() {
    static const Glyph glyph;
    return glyph;
}

// Works on a copy, so the stored style keeps its own alpha: 0.8 drawn at 0.5 gives 0.4 on each
// frame instead of fading further.
CoreMath::Colour WithAlphaTimes(CoreMath::Colour colour, float factor) {
    colour.a *= factor;
    return colour;
}

} // namespace

void ColourGradient::LoadFromData(const pugi::xml_node& node) {
    *this = ColourGradient{};
    if (const pugi::xml_node c0 = node.child("colour0")) colour0.LoadFromData(c0);
    if (const pugi::xml_node c1 = node.child("colour1")) colour1.LoadFromData(c1);
    // The fallback differs from the member's default of 1: without the attribute the blend to
    // colour1 starts at the top edge.
    colour0_stop = node.attribute("colour0_stop").as_float(0.0f);
}

void ColourGradient::SaveToData(pugi::xml_node node) const {
    colour0.SaveToData(node.append_child("colour0"));
    node.append_attribute("colour0_stop").set_value(colour0_stop);
    colour1.SaveToData(node.append_child("colour1"));
}

CFaceBuffer::CFaceBuffer() = default;
CFaceBuffer::~CFaceBuffer() = default;
// The dirty flag is copied too, so a copy of a face that has not fetched yet must fetch for
// itself.
CFaceBuffer::CFaceBuffer(const CFaceBuffer&) = default;
CFaceBuffer& CFaceBuffer::operator=(const CFaceBuffer&) = default;

void CFaceBuffer::setChar(wchar_t c) {
    if (_char == c) return;
    _char = c;
    _dirty = true;
}

void CFaceBuffer::setFont(std::shared_ptr<Font> font) {
    if (_font == font) return;
    _font = std::move(font);
    _dirty = true;
}

void CFaceBuffer::setFontSize(std::int32_t size) {
    if (size == 0) {
        KMR_LOG_ERROR(L"invalid char size: {}", size);
        return;
    }
    if (_fontSize == size) return;
    _fontSize = size;
    _dirty = true;
}

void CFaceBuffer::setTextStyle(std::int32_t style) {
    if (_textStyle == style) return;
    _textStyle = style;
    _dirty = true;
}

// Leaves the dirty flag alone: the colour is handed over at draw time, while the thickness is part
// of the glyph lookup.
void CFaceBuffer::setOutlineColor(const CoreMath::Colour& colour) {
    if (!(_outline_colour == colour)) _outline_colour = colour;
}

void CFaceBuffer::setOutlineThickness(float thickness) {
    if (_outline_thickness == thickness) return;
    _outline_thickness = thickness;
    _dirty = true;
}

bool CFaceBuffer::isDrawableChar() const { return !UndrawableChars().contains(_char); }

const Glyph& CFaceBuffer::getGlyph() const {
    const Font* font = _font.get();
    KMR_CHECK(font);
    if (!font || _char == 0) return EmptyGlyph();
    // The same weight the draw fetches, so what is measured is what is drawn.
    return _font->getGlyph(static_cast<std::uint32_t>(_char), static_cast<std::uint32_t>(_fontSize), isBold(), 0.0f);
}

void CFaceBuffer::ensureGeometryUpdate() {
    if (!_font) {
        KMR_CHECK(_font);
        return;
    }
    // Character 0 leaves the flag up, so a real character set later is still fetched.
    if (!_dirty || _char == 0) return;
    _dirty = false;
    const auto size = static_cast<std::uint32_t>(_fontSize);
    const bool bold = isBold();
    // Fills the size's cache with a reference letter first, as layout measures against it.
    _font->getGlyph(U'x', size, bold, 0.0f);
    _glyph = &_font->getGlyph(static_cast<std::uint32_t>(_char), size, bold, 0.0f);
    // Without the buffer manager (no GL) the face still measures; it just has no quad to draw.
    _glyph_quad = CBufferMgr::Exists() ? CBufferMgr::GetInstance().GetFaceBufferImpl() : nullptr;
    // With no thickness the old outline record stays but is not read, as drawOutline and
    // drawnQuads test the thickness first.
    if (_outline_thickness != 0.0f) {
        _outline_glyph = &_font->getGlyph(static_cast<std::uint32_t>(_char), size, bold, _outline_thickness);
        _outline_quad = _glyph_quad;
    }
}

void CFaceBuffer::draw(NState_Abstract& parent, NObj& owner, const glm::mat4& matrix, float alpha) {
    // A face whose bitmaps were not fetched since it changed would show the old letter.
    if (!isDrawableChar() || !_font || _dirty) return;
    drawGlyph(parent, owner, matrix, alpha, false);
}

void CFaceBuffer::drawOutline(NState_Abstract& parent, NObj& owner, const glm::mat4& matrix, float alpha) {
    if (!isDrawableChar() || !_font || _dirty || !(_outline_thickness > 0.0f)) return;
    // The translation is applied inside the matrix, so the offset follows the face's own axes and
    // turns and scales with it.
    const glm::vec3 offset(static_cast<float>(_shadow_offset.x()), static_cast<float>(_shadow_offset.y()), 0.0f);
    drawGlyph(parent, owner, glm::translate(matrix, offset), alpha, true);
}

bool CFaceBuffer::drawnQuads(const glm::mat4& matrix, bool outline, std::vector<glm::mat4>& out) const {
    // Tested before the dirty flag, because ensureGeometryUpdate never clears it for character 0;
    // the other order would report such a face as unknown for good. True with nothing added means
    // that it covers nothing.
    if (!isDrawableChar() || !_font) return true;
    if (_dirty) return false;
    if (_glyph && _glyph->texture) out.push_back(CFaceBufferImpl::QuadMatrix(*_glyph, matrix, 0));
    if (outline && _outline_thickness > 0.0f && _outline_glyph && _outline_glyph->texture) {
        const glm::vec3 offset(static_cast<float>(_shadow_offset.x()), static_cast<float>(_shadow_offset.y()), 0.0f);
        // The thickness is cut to a whole number just as in drawGlyph, 2.5 becoming 2, so both
        // describe the same quad.
        out.push_back(CFaceBufferImpl::QuadMatrix(*_outline_glyph, glm::translate(matrix, offset),
                                                  static_cast<int>(_outline_thickness)));
    }
    return true;
}

void CFaceBuffer::drawGlyph(NState_Abstract& parent, NObj& owner, const glm::mat4& matrix, float alpha,
                            bool outline) {
    if (alpha == 0.0f) return;
    // One buffer for every label: a frame draws many glyphs and the count only reads it.
    static std::wstring label;
    // An owner named "a" with the character B gives "a_B", and "a_B_outline" for the outline pass.
    label.assign(owner.GetName());
    label += L'_';
    label += _char;
    if (!outline) {
        CFaceBufferImpl::Render(_glyph_quad.get(), label, parent, _glyph, matrix, WithAlphaTimes(_fill.colour0, alpha),
                                _fill.colour0_stop, WithAlphaTimes(_fill.colour1, alpha), 0);
        return;
    }
    label += L"_outline";
    const CoreMath::Colour colour = WithAlphaTimes(_outline_colour, alpha);
    // The same colour at both ends and a stop of 1 make the gradient a flat colour.
    CFaceBufferImpl::Render(_outline_quad.get(), label, parent, _outline_glyph, matrix, colour, 1.0f, colour,
                            static_cast<int>(_outline_thickness));
}

} // namespace kmr

#pragma once
// CFaceBuffer: the style and drawing state of one glyph of dialogue text (a face): character,
// layout position, font, size, weight, fill gradient, outline and its offset. It fetches the
// glyph bitmaps from the font's cache only after a setter changed what they look like, and draws
// them through the glyph program. Every NFace owns one; a textbox state keeps one as the default
// style that the formatter copies into each new face. Copies are member-wise: they share the
// font, the quad and the cached glyph records.
//
// The face holds its font by shared pointer: releasing unused resources must never free a font
// that a face still measures or draws with.
//
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/Colour.h"
#include "foundation/Vector2.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CFaceBufferImpl;
class Font;
class NObj;
class NState_Abstract;
struct Glyph;

// The fill of a face: colour0 down to colour0_stop (a fraction of the glyph height), then a
// linear blend to colour1 at the bottom.
struct ColourGradient {
    CoreMath::Colour colour0 = kColourWhite;
    float colour0_stop = 1.0f;
    CoreMath::Colour colour1 = kColourWhite;

    // Starts from the defaults; a missing "colour0_stop" reads as 0, as saved data always
    // carries it.
    void LoadFromData(const pugi::xml_node& node);
    // Child "colour0", attribute "colour0_stop", child "colour1", in that order.
    void SaveToData(pugi::xml_node node) const;

    friend bool operator==(const ColourGradient&, const ColourGradient&) = default;
};

class CFaceBuffer {
public:
    // Bit 0 of the text style: the font emboldens the glyph.
    static constexpr std::int32_t kTextStyleBold = 1;

    CFaceBuffer();
    ~CFaceBuffer();
    CFaceBuffer(const CFaceBuffer&);
    CFaceBuffer& operator=(const CFaceBuffer&);

    // Setters of what the bitmap looks like mark the face dirty only when the value changes.
    const wchar_t& getChar() const { return _char; }
    void setChar(wchar_t c);
    const CoreMath::Vector2<float>& getBasePos() const { return _basepos; }
    void setBasePos(const CoreMath::Vector2<float>& pos) { _basepos = pos; }
    std::int32_t getAutoIndentOffset() const { return _auto_indent_offset; }
    void setAutoIndentOffset(std::int32_t offset) { _auto_indent_offset = offset; }
    const std::shared_ptr<Font>& getFont() const { return _font; }
    void setFont(std::shared_ptr<Font> font);
    std::int32_t getFontSize() const { return _fontSize; }
    // 0 is refused with the error "invalid char size: 0"; the size stays.
    void setFontSize(std::int32_t size);
    std::int32_t getTextStyle() const { return _textStyle; }
    void setTextStyle(std::int32_t style);
    const ColourGradient& getFillColor() const { return _fill; }
    void setFillColor(const ColourGradient& fill) { _fill = fill; }
    const CoreMath::Vector2<int>& getShadowOffset() const { return _shadow_offset; }
    void setShadowOffset(const CoreMath::Vector2<int>& offset) { _shadow_offset = offset; }
    const CoreMath::Colour& getOutlineColor() const { return _outline_colour; }
    void setOutlineColor(const CoreMath::Colour& colour);
    float getOutlineThickness() const { return _outline_thickness; }
    void setOutlineThickness(float thickness);
    // The bitmap is fetched again before the next draw.
    bool isDirty() const { return _dirty; }

    // False for U+0000, tab and line feed, whose faces draw nothing.
    bool isDrawableChar() const;

    // The unstroked glyph of the character, for measuring. Without a font: the failed check
    // "font" and the empty glyph, as for character 0.
    const Glyph& getGlyph() const;

    // Fetches the bitmaps when dirty; the failed check "_font" without a font. Its textbox runs
    // it before the frame (PrepareTextboxGlyphs).
    void ensureGeometryUpdate();

    // The fill pass, with the bitmaps fetched last; nothing while the face is dirty. `parent` is
    // the textbox state holding the mask, `owner` the face object whose name labels the draw,
    // `matrix` the face's world-view-projection, `alpha` 0..1.
    void draw(NState_Abstract& parent, NObj& owner, const glm::mat4& matrix, float alpha);
    // The outline/shadow pass, moved by the shadow offset; nothing without a thickness.
    void drawOutline(NState_Abstract& parent, NObj& owner, const glm::mat4& matrix, float alpha);

    // Appends the complete matrices of the unit squares the fill pass, and with `outline` the
    // outline pass, draw through `matrix` (a glyph without pixels draws none). False while the
    // bitmaps are not fetched: what a draw would cover is not known.
    bool drawnQuads(const glm::mat4& matrix, bool outline, std::vector<glm::mat4>& out) const;

private:
    void drawGlyph(NState_Abstract& parent, NObj& owner, const glm::mat4& matrix, float alpha, bool outline);
    bool isBold() const { return (_textStyle & kTextStyleBold) != 0; }

    wchar_t _char = 0;
    CoreMath::Vector2<float> _basepos{0.0f, 0.0f};
    std::shared_ptr<Font> _font;
    std::int32_t _fontSize = 0;
    std::int32_t _textStyle = 0;
    ColourGradient _fill;
    CoreMath::Vector2<int> _shadow_offset{0, 0};
    CoreMath::Colour _outline_colour = kColourBlack;
    float _outline_thickness = 0.0f;
    bool _dirty = false;
    std::int32_t _auto_indent_offset = 0;
    std::shared_ptr<CFaceBufferImpl> _glyph_quad;
    std::shared_ptr<CFaceBufferImpl> _outline_quad;
    const Glyph* _glyph = nullptr;
    const Glyph* _outline_glyph = nullptr;
};

} // namespace kmr

/*
 * Turns pen positions into face transforms for horizontal and vertical text, and shifts finished
 * lines to their alignment. A layout run takes its starting pen from LastFacePen, places each
 * glyph with SetFaceTransform and steps on by GlyphAdvance for ordinary characters. The last two
 * both ask IsRotatedInVertical, so a glyph's turn and its advance agree. AlignLines later rebuilds
 * each transform from the pen stored in the face and adds one offset per line. The stored pens are
 * never changed by alignment, which is why it can be repeated.
 */
#include "text/GlyphGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/Log.h"
#include "render/Font.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/Textbox.h"

namespace kmr {

namespace {

// Both ends are inclusive, so a single code point has first equal to last. The lookup is a binary
// search on first, which needs the ranges sorted and free of overlaps.
struct OrientationRange {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t orientation;
};

constexpr std::int32_t R = kVerticalRotated;
constexpr std::int32_t Tu = kVerticalUprightTransformed;
// Placement here tells only turned from upright: this value turns the glyph like R, while Tu is
// placed like an upright one.
constexpr std::int32_t Tr = kVerticalRotatedTransformed;

// Every code point up to U+FFFF that does not stand upright, in order; surrogates count as
// rotated.
constexpr OrientationRange kOrientationRanges[] = {
    {0x0000, 0x00A6, R}, {0x00A8, 0x00A8, R}, {0x00AA, 0x00AD, R}, {0x00AF, 0x00B0, R}, {0x00B2, 0x00BB, R},
    {0x00BF, 0x00D6, R}, {0x00D8, 0x00F6, R}, {0x00F8, 0x02E9, R}, {0x02EC, 0x10FF, R}, {0x1200, 0x1400, R},
    {0x1680, 0x18AF, R}, {0x1900, 0x2015, R}, {0x2017, 0x201F, R}, {0x2022, 0x202F, R}, {0x2032, 0x203A, R},
    {0x203D, 0x2041, R}, {0x2043, 0x2046, R}, {0x204A, 0x2050, R}, {0x2052, 0x2064, R}, {0x2066, 0x20DC, R},
    {0x20E1, 0x20E1, R}, {0x20E5, 0x20FF, R}, {0x2102, 0x2102, R}, {0x210A, 0x210E, R}, {0x2110, 0x2112, R},
    {0x2115, 0x2115, R}, {0x2118, 0x211D, R}, {0x2124, 0x2124, R}, {0x2126, 0x2126, R}, {0x2128, 0x2128, R},
    {0x212A, 0x212D, R}, {0x212F, 0x2134, R}, {0x2140, 0x2144, R}, {0x214B, 0x214B, R}, {0x214E, 0x214E, R},
    {0x218A, 0x218B, R}, {0x2190, 0x221D, R}, {0x221F, 0x2233, R}, {0x2236, 0x22FF, R}, {0x2308, 0x230B, R},
    {0x2320, 0x2323, R}, {0x2329, 0x232A, Tr}, {0x232C, 0x237C, R}, {0x239B, 0x23BD, R}, {0x23CE, 0x23CE, R},
    {0x23D0, 0x23D0, R}, {0x23DC, 0x23E1, R}, {0x2423, 0x2423, R}, {0x2500, 0x259F, R}, {0x261A, 0x261F, R},
    {0x2768, 0x2775, R}, {0x2794, 0x2B11, R}, {0x2B30, 0x2B4F, R}, {0x2B5A, 0x2BB7, R}, {0x2BEC, 0x2BEF, R},
    {0x2C00, 0x2E7F, R}, {0x3001, 0x3002, Tu}, {0x3008, 0x3011, Tr}, {0x3014, 0x301F, Tr},
    {0x3030, 0x3030, Tr}, {0x3041, 0x3041, Tu}, {0x3043, 0x3043, Tu}, {0x3045, 0x3045, Tu},
    {0x3047, 0x3047, Tu}, {0x3049, 0x3049, Tu}, {0x3063, 0x3063, Tu}, {0x3083, 0x3083, Tu},
    {0x3085, 0x3085, Tu}, {0x3087, 0x3087, Tu}, {0x308E, 0x308E, Tu}, {0x3095, 0x3096, Tu},
    {0x309B, 0x309C, Tu}, {0x30A0, 0x30A0, Tr}, {0x30A1, 0x30A1, Tu}, {0x30A3, 0x30A3, Tu},
    {0x30A5, 0x30A5, Tu}, {0x30A7, 0x30A7, Tu}, {0x30A9, 0x30A9, Tu}, {0x30C3, 0x30C3, Tu},
    {0x30E3, 0x30E3, Tu}, {0x30E5, 0x30E5, Tu}, {0x30E7, 0x30E7, Tu}, {0x30EE, 0x30EE, Tu},
    {0x30F5, 0x30F6, Tu}, {0x30FC, 0x30FC, Tr}, {0x3127, 0x3127, Tu}, {0x31F0, 0x31FF, Tu},
    {0x3300, 0x3357, Tu}, {0x337B, 0x337F, Tu}, {0xA4D0, 0xA95F, R}, {0xA980, 0xABFF, R},
    {0xD800, 0xDFFF, R}, {0xFB00, 0xFE0F, R}, {0xFE20, 0xFE2F, R}, {0xFE49, 0xFE4F, R}, {0xFE50, 0xFE52, Tu},
    {0xFE58, 0xFE58, R}, {0xFE59, 0xFE5E, Tr}, {0xFE63, 0xFE66, R}, {0xFE70, 0xFF00, R},
    {0xFF01, 0xFF01, Tu}, {0xFF08, 0xFF09, Tr}, {0xFF0C, 0xFF0C, Tu}, {0xFF0D, 0xFF0D, R},
    {0xFF0E, 0xFF0E, Tu}, {0xFF1A, 0xFF1B, Tr}, {0xFF1C, 0xFF1E, R}, {0xFF1F, 0xFF1F, Tu},
    {0xFF3B, 0xFF3B, Tr}, {0xFF3D, 0xFF3D, Tr}, {0xFF3F, 0xFF3F, Tr}, {0xFF5B, 0xFF60, Tr},
    {0xFF61, 0xFFDF, R}, {0xFFE3, 0xFFE3, Tr}, {0xFFE8, 0xFFEF, R}, {0xFFF9, 0xFFFB, R}, {0xFFFE, 0xFFFF, R},
};

// Overrides the table, whose first range would turn all of these on their side. Only unaccented
// letters are covered: U+00E9 still goes to the table and is rotated.
bool IsUprightLatin(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L' ';
}

// Keeps faces on whole pixels. Floor rounds the same way on both sides of zero, -0.5 to -1, where
// a cast would give 0.
CoreMath::Vector2<float> FloorXY(float x, float y) { return {std::floor(x), std::floor(y)}; }

} // namespace

std::int32_t VerticalOrientation(wchar_t c) {
    const auto code = static_cast<std::uint32_t>(c);
    // Where wchar_t has 16 bits this branch is never taken, and each half of a surrogate pair gets
    // the table's rotated entry.
    if (code > 0xFFFF) {
        const bool cjk_plane = code >= 0x20000 && code <= 0x3FFFF;
        const bool emoji = code >= 0x1F000 && code <= 0x1FAFF;
        return cjk_plane || emoji ? kVerticalUpright : kVerticalRotated;
    }
    const auto* end = std::end(kOrientationRanges);
    // Finds the first range that starts after the code, so only the one before it can contain the
    // code. U+300C stops at 0x3014, steps back to 0x3008 to 0x3011 and is inside; U+3005 steps
    // back to 0x3001 to 0x3002, lies past its end and is upright.
    const auto* found = std::upper_bound(std::begin(kOrientationRanges), end, code,
                                         [](std::uint32_t value, const OrientationRange& range) { return value < range.first; });
    // The first range starts at 0, so a predecessor exists; the test keeps the step back valid if
    // the table ever starts higher.
    if (found == std::begin(kOrientationRanges)) return kVerticalUpright;
    --found;
    return code <= found->last ? found->orientation : kVerticalUpright;
}

bool IsRotatedInVertical(wchar_t c) {
    if (IsUprightLatin(c)) return false;
    const std::int32_t orientation = VerticalOrientation(c);
    return orientation == kVerticalRotated || orientation == kVerticalRotatedTransformed;
}

// A turned glyph lies along the column, so its horizontal advance is the distance it takes
// downwards.
float GlyphAdvance(bool vertical, wchar_t c, const Glyph& glyph) {
    return vertical && !IsRotatedInVertical(c) ? glyph.verticalAdvance : glyph.advance;
}

void SetFaceTransform(CTransform& transform, bool vertical, const CoreMath::Vector2<float>& pen, wchar_t c,
                      const Glyph& glyph) {
    transform.SetSizeCentred({static_cast<float>(glyph.textureRect.w), static_cast<float>(glyph.textureRect.h)});
    if (!vertical) {
        transform.SetPositionXY(FloorXY(pen.x() + glyph.bounds.x, pen.y() + glyph.bounds.y));
        return;
    }
    if (IsRotatedInVertical(c)) {
        transform.SetRotation({0.0f, 0.0f, 90.0f});
        // After the quarter turn the glyph's width runs down the column, so y is built from the
        // horizontal bounds: pen 100, bounds.x 2 and bounds.w 20 give 112.
        transform.SetPositionXY(
            FloorXY(pen.x() + glyph.verticalBounds.x, pen.y() + glyph.bounds.x + glyph.bounds.w * 0.5f));
        return;
    }
    // AlignLines places the same face again, so a turn left from an earlier placement has to be
    // cleared.
    transform.SetRotation({0.0f, 0.0f, 0.0f});
    float lift = glyph.verticalBounds.y;
    // How far the glyph reaches below its cell; it is lifted into the cell, but never above the pen.
    const float below = glyph.verticalBounds.h - 2.0f * static_cast<float>(Glyph::kBorder) + lift - glyph.verticalAdvance;
    // With a height of 30 without borders, a lift of 6 and an advance of 32, the glyph reaches 4
    // too low and the lift becomes 2. With a height of 33 and a lift of 3 the excess is also 4,
    // but that would end above the pen, so the lift stays 3.
    if (below > 0.0f && lift - below >= 0.0f) lift -= below;
    transform.SetPositionXY(FloorXY(pen.x() + glyph.verticalBounds.x, pen.y() + lift));
}

// The face is returned only if the last line has one. A null face tells LayOut that there is no
// previous character, so the next one gets no kerning.
std::pair<std::shared_ptr<NFace>, CoreMath::Vector2<float>> LastFacePen(NTextbox& textbox) {
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    const bool vertical = state.textVertical;
    const auto width = static_cast<float>(state.width);
    const auto line_size = static_cast<float>(state.getTextLineSize());
    // Vertical text begins at the right edge, one line in: a width of 800 and a line size of 40
    // put the first column at 760.
    const CoreMath::Vector2<float> start = vertical ? CoreMath::Vector2<float>{width - line_size, 0.0f}
                                                    : CoreMath::Vector2<float>{0.0f, line_size};
    const std::vector<sTextbox::FaceLine>& lines = state.lines;
    if (lines.empty()) return {nullptr, start};

    if (!lines.back().empty()) {
        std::shared_ptr<NFace> face = lines.back().back();
        const CFaceBuffer& buffer = face->GetFaceBuffer();
        const float advance = GlyphAdvance(vertical, buffer.getChar(), buffer.getGlyph());
        const CoreMath::Vector2<float>& base = buffer.getBasePos();
        // The column comes from the number of lines, not from the face: with width 800 and line
        // size 40, the third column is at 680, where LayOut's steps to the left also lead.
        const CoreMath::Vector2<float> pen =
            vertical ? CoreMath::Vector2<float>{width - line_size * static_cast<float>(lines.size()), base.y() + advance}
                     : CoreMath::Vector2<float>{base.x() + advance, base.y()};
        return {std::move(face), pen};
    }

    // Trailing empty lines: the next character starts that many lines past the last one with faces.
    std::size_t empty_lines = 0;
    // Counts empty lines from the end until one has a face. If that line's pen is at y 120 and two
    // empty lines of size 40 follow, the next character starts at 200.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->empty()) {
            const CoreMath::Vector2<float>& base = line->front()->GetFaceBuffer().getBasePos();
            const float skip = line_size * static_cast<float>(empty_lines);
            return {nullptr, vertical ? CoreMath::Vector2<float>{base.x() - skip, 0.0f}
                                      : CoreMath::Vector2<float>{0.0f, base.y() + skip}};
        }
        ++empty_lines;
    }
    // No line holds a face, as with the single empty line LayOut adds before it asks for the pen.
    return {nullptr, start};
}

// Reads the faces' present transforms, so they must be unaligned when this runs. Only the first
// and last faces are measured, which relies on the line being in reading order.
CoreMath::Vector2<float> get_line_offset(const sTextbox& state, std::int32_t alignment,
                                         const std::vector<std::shared_ptr<NFace>>& line) {
    if (line.empty()) return {0.0f, 0.0f};
    const auto drawable = [](const std::shared_ptr<NFace>& face) { return face->GetFaceBuffer().isDrawableChar(); };
    // Tabs and line feeds at the ends are passed over, so a closing line feed does not count as
    // the line's edge. A line made only of such characters falls back to its outer faces.
    const auto first_drawable = std::find_if(line.begin(), line.end(), drawable);
    const auto last_drawable = std::find_if(line.rbegin(), line.rend(), drawable);
    NFace& first = first_drawable != line.end() ? **first_drawable : *line.front();
    NFace& last = last_drawable != line.rend() ? **last_drawable : *line.back();
    const CoreMath::Vector2<float> first_pos = first.GetTransform().GetPositionXY();
    const CoreMath::Vector2<float> last_pos = last.GetTransform().GetPositionXY();
    const Glyph& glyph = last.GetFaceBuffer().getGlyph();
    const auto glyph_w = static_cast<float>(glyph.textureRect.w);
    const auto glyph_h = static_cast<float>(glyph.textureRect.h);
    const auto width = static_cast<float>(state.width);
    const auto height = static_cast<float>(state.height);
    // The division is done on integers, so an odd width of 801 gives 400.
    const auto half_width = static_cast<float>(state.width / 2);
    const auto half_height = static_cast<float>(state.height / 2);

    CoreMath::Vector2<float> offset{0.0f, 0.0f};
    switch (alignment) {
    case kAlignStart:
        // Moves the first bitmap exactly onto the indent, taking out its side bearing: an indent
        // of 24 and a position of 27 give -3.
        offset = state.textVertical
                     ? CoreMath::Vector2<float>{0.0f, -first_pos.y()}
                     : CoreMath::Vector2<float>{
                           static_cast<float>(first.GetFaceBuffer().getAutoIndentOffset()) - first_pos.x(), 0.0f};
        break;
    case kAlignCentre:
        offset = state.textVertical
                     ? CoreMath::Vector2<float>{0.0f, half_height - (glyph_h * 0.5f + last_pos.y() - first_pos.y()) * 0.5f}
                     : CoreMath::Vector2<float>{half_width - (last_pos.x() - first_pos.x() + glyph_w) * 0.5f, 0.0f};
        break;
    case kAlignEnd:
        // Horizontal text ends its last bitmap at the right edge: width 800, position 700 and
        // glyph width 20 give 80. Vertical text reserves the font size below the last face instead
        // of the bitmap's height.
        offset = state.textVertical
                     ? CoreMath::Vector2<float>{0.0f, height - (static_cast<float>(last.GetFaceBuffer().getFontSize()) +
                                                                last_pos.y())}
                     : CoreMath::Vector2<float>{width - (glyph_w + last_pos.x()), 0.0f};
        break;
    default:
        // An unknown alignment fails the check and leaves the offset at zero, so the line stays
        // where its pens put it.
        KMR_CHECK(false);
        break;
    }
    return FloorXY(offset.x(), offset.y());
}

namespace {

void PlaceUnaligned(std::shared_ptr<NFace>& slot, bool vertical) {
    NFace& face = FaceForWrite(slot);
    const CFaceBuffer& buffer = face.GetFaceBuffer();
    SetFaceTransform(face.GetTransform(), vertical, buffer.getBasePos(), buffer.getChar(), buffer.getGlyph());
}

} // namespace

// Every face goes back to its unaligned place before any line is measured; without that pass a
// second call would measure shifted faces.
void AlignLines(NTextbox& textbox, std::int32_t alignment) {
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    const bool vertical = state.textVertical;
    for (sTextbox::FaceLine& line : state.lines) {
        for (std::shared_ptr<NFace>& face : line) PlaceUnaligned(face, vertical);
    }
    // Runs over the faces of all lines, tabs and line feeds included, because ruby_texts is keyed
    // by that position. After a line of 5 faces the next line's first face is number 5.
    std::int32_t index = 0;
    for (sTextbox::FaceLine& line : state.lines) {
        if (line.empty()) continue;
        // Taken once, before the line's faces move; measuring inside the loop would see faces
        // already shifted.
        const CoreMath::Vector2<float> offset = get_line_offset(state, alignment, line);
        for (std::shared_ptr<NFace>& slot : line) {
            CTransform& transform = FaceForWrite(slot).GetTransform();
            const CoreMath::Vector2<float> pos = transform.GetPositionXY();
            transform.SetPositionXY({pos.x() + offset.x(), pos.y() + offset.y()});
            // The index has to advance here for faces without a reading too, or later readings
            // would be matched to the wrong face.
            const auto ruby = state.ruby_texts.find(index++);
            if (ruby == state.ruby_texts.end() || !ruby->second.ruby_textbox) continue;
            // Readings keep their own places; only the main text moves.
            for (sTextbox::FaceLine& ruby_line : ruby->second.ruby_textbox->GetState(NStateGetMethod::CURRENT).lines) {
                // Uses the main text's direction, not the reading's own state, and puts each face
                // back at its stored pen without an offset.
                for (std::shared_ptr<NFace>& ruby_face : ruby_line) PlaceUnaligned(ruby_face, vertical);
            }
        }
    }
}

} // namespace kmr

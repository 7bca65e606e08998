#pragma once
// Glyph geometry shared by the formatter and the textbox: how far the pen moves for a glyph,
// how a glyph object is sized, turned and placed from the pen, which characters turn in
// vertical text, where a continued text starts, and the alignment of laid-out lines (left,
// centre or right; top, middle or bottom in vertical text).
//
// Horizontal text runs in lines from the top, the pen's y on the baseline; vertical text runs
// in columns from the right edge, characters from the top. Engine thread only.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Vector2.h"

namespace kmr {

class CTransform;
class NFace;
class NTextbox;
class sTextbox;
struct Glyph;

// Vertical orientation classes of characters (after Unicode's vertical text layout data).
enum VerticalOrientationClass : std::int32_t {
    kVerticalUpright = 1,             // U
    kVerticalRotated = 2,             // R
    kVerticalUprightTransformed = 3,  // Tu
    kVerticalRotatedTransformed = 4,  // Tr
};

// textAlignment: 0 start (left / top), 1 centre, 2 end (right / bottom).
enum TextAlignment : std::int32_t {
    kAlignStart = 0,
    kAlignCentre = 1,
    kAlignEnd = 2,
};

// The class of a code point. Beyond U+FFFF the CJK planes 2 and 3 and the emoji blocks
// U+1F000-U+1FAFF stand upright and everything else is rotated.
std::int32_t VerticalOrientation(wchar_t c);
// Rotated (R or Tr) and not a Latin letter, a digit or the space, which stand upright.
bool IsRotatedInVertical(wchar_t c);
// The vertical advance for an upright character in vertical text, else the horizontal one.
float GlyphAdvance(bool vertical, wchar_t c, const Glyph& glyph);
// Sizes the glyph object to its bitmap (anchored at the centre), turns it for rotated
// characters in vertical text and places it at whole pixels from the pen.
void SetFaceTransform(CTransform& transform, bool vertical, const CoreMath::Vector2<float>& pen, wchar_t c,
                      const Glyph& glyph);

// The last laid-out face of the textbox's latest version (none after a line feed or in an empty
// textbox) and the pen where the next character goes.
std::pair<std::shared_ptr<NFace>, CoreMath::Vector2<float>> LastFacePen(NTextbox& textbox);

// Puts every face of the latest version back to its unaligned place, then shifts each line by
// its offset for the alignment. Faces shared with earlier versions are copied first (outside
// play mode), so a rollback shows the alignment of its own line.
void AlignLines(NTextbox& textbox, std::int32_t alignment);
// The shift, in whole pixels, that aligns one line of the state's faces. An alignment other than
// 0, 1 and 2 is a failed check and no shift.
CoreMath::Vector2<float> get_line_offset(const sTextbox& state, std::int32_t alignment,
                                         const std::vector<std::shared_ptr<NFace>>& line);

} // namespace kmr

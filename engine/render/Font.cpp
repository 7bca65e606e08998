/*
 * Turns the bytes of a font stream into cached glyph bitmaps and pixel metrics through FreeType.
 * Loading opens a library, a face and a stroker together and keeps them only if every step
 * succeeds; the other methods work through that one face. The face holds a single current size, so
 * whatever depends on size first goes through setCurrentSize, and calls with different sizes may
 * be mixed freely. A glyph request is looked up by size and then by packed key, and only a miss
 * reaches loadGlyph, which renders the bitmap and pads it. FreeType's 26.6 values are divided by
 * 64 on the way out, so callers see pixels.
 */
#include "render/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "platform/image.h"
#include "render/Texture.h"

namespace kmr {

namespace {

constexpr FT_Pos kOnePixel = 64;  // 26.6 fixed point

// Packs what distinguishes glyphs of one size into 64 bits: the index in bits 0 to 30, bold in bit
// 31, the thickness bits in the upper half. Index 36, bold, thickness 1.0 (0x3F800000) gives
// 0x3F80000080000024. The index must stay below 2^31, or it would run into the bold bit.
// Thicknesses match by their bits, so 0.0 and -0.0 are different keys.
std::uint64_t GlyphKey(FT_UInt index, bool bold, float outlineThickness) {
    // The float's bits; memcpy, since not every standard library has std::bit_cast.
    std::uint32_t thicknessBits = 0;
    static_assert(sizeof thicknessBits == sizeof outlineThickness);
    std::memcpy(&thicknessBits, &outlineThickness, sizeof thicknessBits);
    return static_cast<std::uint64_t>(index) | (static_cast<std::uint64_t>(bold) << 31) |
           (static_cast<std::uint64_t>(thicknessBits) << 32);
}

// The bitmap with a one-pixel zero border, one coverage byte per pixel.
std::vector<std::uint8_t> PaddedCoverage(const FT_Bitmap& bitmap) {
    const unsigned width = bitmap.width + 2;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * (bitmap.rows + 2), 0);
    const unsigned char* source = bitmap.buffer;
    // The source moves by pitch and not by width, since a FreeType row may carry padding bytes
    // after its pixels.
    for (unsigned y = 0; y < bitmap.rows; ++y, source += bitmap.pitch) {
        // Skips the border row above and the border pixel on the left: for a bitmap 5 wide the
        // padded width is 7, so row 0 starts at byte 8.
        std::uint8_t* target = &buffer[static_cast<std::size_t>(y + 1) * width + 1];
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (unsigned x = 0; x < bitmap.width; ++x) {
                // One-bit rows store the leftmost pixel in the highest bit: pixel 10 is in byte 1,
                // shifted down by 5. Set bits become 255, so both kinds of bitmap end up on the
                // same coverage scale.
                target[x] = ((source[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
            }
        } else {
            std::memcpy(target, source, bitmap.width);
        }
    }
    return buffer;
}

} // namespace

// These members are defaulted here because unique_ptr<Texture> needs the complete Texture type,
// which the header only declares.
Glyph::Glyph() = default;
Glyph::~Glyph() = default;
Glyph::Glyph(Glyph&&) noexcept = default;
Glyph& Glyph::operator=(Glyph&&) noexcept = default;

Font::Font() = default;

NFilepath Font::getFilepath() const { return m_stream ? m_stream->GetPath() : NFilepath(); }

// The face reads the stream's bytes in place, so it has to be closed before the stream is let go.
Font::~Font() {
    cleanup();
    m_stream.reset();
}

bool Font::loadFromStream(std::shared_ptr<NStream> stream_) {
    KMR_CHECK(stream_);
    if (!stream_) return false;
    // The old handles go before the new ones are opened, so a load that fails after this point
    // leaves the font without a face.
    cleanup();

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        KMR_LOG_ERROR(L"Failed to load font from memory (failed to initialize FreeType). filepath: '{}'", stream_->GetPath().GetFilepath());
        return false;
    }
    const std::string& bytes = stream_->GetData();
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                           0, &face) != 0) {
        KMR_LOG_ERROR(L"Failed to load font from memory (failed to create the font face). filepath: '{}'", stream_->GetPath().GetFilepath());
        FT_Done_FreeType(library);
        return false;
    }
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(library, &stroker) != 0) {
        KMR_LOG_ERROR(L"Failed to load font from memory (failed to create the stroker). filepath: '{}'", stream_->GetPath().GetFilepath());
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }
    // Text is looked up by Unicode code point, so a face without such a map is refused here
    // instead of giving wrong glyphs later.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        KMR_LOG_ERROR(L"Failed to load font from memory (failed to set the Unicode character set). filepath: '{}'", stream_->GetPath().GetFilepath());
        FT_Stroker_Done(stroker);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }
    // The members are set only after the last step that can fail; until then each error path frees
    // the local handles in reverse order of creation. The stream is moved last because the error
    // messages above still read its path.
    m_library = library;
    m_face = face;
    m_stroker = stroker;
    m_stream = std::move(stream_);
    return true;
}

void Font::cleanup() {
    // Glyph textures hold no FreeType state; the pages stay valid for their holders.
    if (m_stroker) FT_Stroker_Done(m_stroker);
    // The stroker and the face were made by the library, so it is released last. Nulling the
    // handles afterwards makes a second cleanup harmless, such as the destructor's after a failed
    // load.
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
    m_stroker = nullptr;
    m_face = nullptr;
    m_library = nullptr;
}

// Makes characterSize the face's current size, doing nothing when it already is. The face must not
// be null. On false the callers return zeros, so no metrics of another size slip through.
bool Font::setCurrentSize(std::uint32_t characterSize) {
    if (m_face->size && m_face->size->metrics.x_ppem == characterSize) return true;
    if (FT_Set_Pixel_Sizes(m_face, 0, characterSize) == 0) return true;
    // Text at that size would be drawn as nothing: said once per size.
    if (std::find(m_refusedSizes.begin(), m_refusedSizes.end(), characterSize) != m_refusedSizes.end()) return false;
    m_refusedSizes.push_back(characterSize);
    const std::wstring path = getFilepath().GetFilepath();
    if (FT_IS_SCALABLE(m_face) || m_face->num_fixed_sizes <= 0) {
        KMR_LOG_ERROR(L"font '{}' cannot be drawn at size {}", path, characterSize);
        return false;
    }
    std::wstring sizes;
    for (FT_Int i = 0; i < m_face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& strike = m_face->available_sizes[i];
        // A strike's y_ppem is in 26.6 and is rounded to the nearest pixel: 800 (12.5 pixels)
        // gives (800 + 32) / 64 = 13. Its height, used when y_ppem is missing, is already in whole
        // pixels.
        const long pixels = strike.y_ppem > 0 ? (strike.y_ppem + kOnePixel / 2) / kOnePixel : strike.height;
        sizes += (i == 0 ? L"" : L", ") + std::to_wstring(pixels);
    }
    KMR_LOG_ERROR(L"font '{}' cannot be drawn at size {}: it is a bitmap font, drawn only at its size{} {}", path,
                  characterSize, m_face->num_fixed_sizes == 1 ? L"" : L"s", sizes);
    return false;
}

// Uses find and not operator[], so asking about a size never creates its page.
std::size_t Font::GetGlyphCount(std::uint32_t characterSize) const {
    const auto page = m_pages.find(characterSize);
    return page == m_pages.end() ? 0 : page->second.glyphs.size();
}

const Glyph& Font::getGlyph(std::uint32_t codePoint, std::uint32_t characterSize, bool bold, float outlineThickness) {
    KMR_CHECK(m_face != nullptr);
    // The cache goes by glyph index, so code points the face maps to the same glyph share one
    // entry; those it lacks all get index 0, the face's missing-glyph picture.
    const FT_UInt index = m_face ? FT_Get_Char_Index(m_face, codePoint) : 0;
    Page& page = m_pages[characterSize];
    const std::uint64_t key = GlyphKey(index, bold, outlineThickness);
    if (const auto found = page.glyphs.find(key); found != page.glyphs.end()) return found->second;
    // A failed load is stored too, which spares a new attempt on every draw. The returned
    // reference survives later insertions because unordered_map does not move its elements when it
    // rehashes.
    return page.glyphs.emplace(key, loadGlyph(codePoint, characterSize, bold, outlineThickness)).first->second;
}

// Loads the glyph into the face's slot, copies it out, applies bold and outline to the copy,
// renders that and fills the Glyph from it. Each failure returns the zeroed Glyph.
Glyph Font::loadGlyph(std::uint32_t codePoint, std::uint32_t characterSize, bool bold, float outlineThickness) {
    Glyph glyph;
    const FT_Face face = m_face;
    KMR_CHECK(face);
    if (!face || !setCurrentSize(characterSize)) return glyph;

    FT_Int32 flags = FT_LOAD_FORCE_AUTOHINT;
    // An embedded bitmap has no contour to stroke, so outlined text asks for the vector shape.
    if (outlineThickness != 0) flags |= FT_LOAD_NO_BITMAP;
    if (FT_Load_Char(face, codePoint, flags) != 0) return glyph;
    FT_Glyph glyphDesc = nullptr;
    // From here glyphDesc is a separate copy that must be freed on every path; the slot keeps the
    // metrics read further down.
    if (FT_Get_Glyph(face->glyph, &glyphDesc) != 0) return glyph;

    // Remembered now, because the conversion to a bitmap below changes the format of glyphDesc.
    const bool outline = glyphDesc->format == FT_GLYPH_FORMAT_OUTLINE;
    if (outline) {
        if (bold) FT_Outline_Embolden(&reinterpret_cast<FT_OutlineGlyph>(glyphDesc)->outline, kOnePixel);
        if (outlineThickness != 0) {
            // The stroker takes its radius in 26.6, so a thickness of 1.5 becomes 96. The stroke
            // replaces the glyph and covers the band around its contour, not the filled letter.
            FT_Stroker_Set(m_stroker, static_cast<FT_Fixed>(outlineThickness * static_cast<float>(kOnePixel)),
                           FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            FT_Glyph_Stroke(&glyphDesc, m_stroker, true);
        }
    }
    if (FT_Glyph_To_Bitmap(&glyphDesc, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyphDesc);
        return glyph;
    }
    FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(glyphDesc)->bitmap;
    // Bitmap glyphs have no contour to embolden, so their pixels are thickened instead, by the
    // same one pixel.
    if (!outline && bold) FT_Bitmap_Embolden(m_library, &bitmap, kOnePixel, kOnePixel);

    const FT_Glyph_Metrics& metrics = face->glyph->metrics;
    if (bitmap.width > 0 && bitmap.rows > 0) {
        // These sizes must match the buffer PaddedCoverage builds: a 10 by 12 bitmap gives 12 by
        // 14.
        const int w = static_cast<int>(bitmap.width) + 2;
        const int h = static_cast<int>(bitmap.rows) + 2;
        const float padded = 2.0f * outlineThickness;
        glyph.image = 1;
        // FreeType measures the bearing upwards from the baseline while y grows downwards here,
        // hence the sign: 640 becomes -10.
        glyph.bounds = {static_cast<float>(metrics.horiBearingX) / kOnePixel,
                        -static_cast<float>(metrics.horiBearingY) / kOnePixel, static_cast<float>(w) + padded,
                        static_cast<float>(h) + padded};
        glyph.verticalBounds = {static_cast<float>(metrics.vertBearingX) / kOnePixel,
                                static_cast<float>(metrics.vertBearingY) / kOnePixel, glyph.bounds.w, glyph.bounds.h};
        glyph.textureRect = {1, 1, w, h};
        glyph.texture = std::make_unique<Texture>();
        const bool loaded =
            glyph.texture->loadFromData(platform::Image(platform::PixelFormat::R8, {w, h}, PaddedCoverage(bitmap), 1),
                                        true);
        KMR_CHECK(loaded);
        glyph.textureCoords = {0, 0, 1, 1};
    }
    // Set outside the bitmap branch, so a space still moves the pen. Bold adds the pixel the
    // emboldening added: 704 gives 11, or 12 in bold.
    glyph.advance = static_cast<float>(metrics.horiAdvance) / kOnePixel + (bold ? 1.0f : 0.0f);
    glyph.verticalAdvance = static_cast<float>(metrics.vertAdvance) / kOnePixel + (bold ? 1.0f : 0.0f);
    FT_Done_Glyph(glyphDesc);
    return glyph;
}

// A code point of 0 stands for no neighbour and gives no kerning.
CoreMath::Vector2<float> Font::getKerning(std::uint32_t first, std::uint32_t second, std::uint32_t characterSize) {
    if (first == 0 || second == 0 || !m_face || !FT_HAS_KERNING(m_face) || !setCurrentSize(characterSize)) {
        return {0, 0};
    }
    FT_Vector kerning{0, 0};
    FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, first), FT_Get_Char_Index(m_face, second), FT_KERNING_DEFAULT,
                   &kerning);
    // FreeType reports kerning of fixed-size faces in whole pixels and that of scalable ones in
    // 26.6, where -64 means one pixel closer.
    if (!FT_IS_SCALABLE(m_face)) return {static_cast<float>(kerning.x), static_cast<float>(kerning.y)};
    return {static_cast<float>(kerning.x) / kOnePixel, static_cast<float>(kerning.y) / kOnePixel};
}

float Font::getLineHeight(std::uint32_t characterSize) {
    if (!m_face || !setCurrentSize(characterSize)) return 0;
    return static_cast<float>(m_face->size->metrics.height) / kOnePixel;
}

float Font::getAscent(std::uint32_t characterSize) {
    if (!m_face || !setCurrentSize(characterSize)) return 0;
    return static_cast<float>(m_face->size->metrics.ascender) / kOnePixel;
}

float Font::getDescent(std::uint32_t characterSize) {
    if (!m_face || !setCurrentSize(characterSize)) return 0;
    // FreeType's descender is negative below the baseline: -320 becomes 5.
    return -static_cast<float>(m_face->size->metrics.descender) / kOnePixel;
}

float Font::getUnderlinePosition(std::uint32_t characterSize) {
    if (!m_face || !setCurrentSize(characterSize)) return 0;
    if (!FT_IS_SCALABLE(m_face)) return static_cast<float>(characterSize) / 10.0f;
    // The position is in font units, and y_scale takes it to 26.6. With 2000 units per em at size
    // 20, -100 becomes -64 and the result is 1 pixel below the baseline. Bitmap faces have no such
    // units, hence the tenth of the size above.
    return -static_cast<float>(FT_MulFix(m_face->underline_position, m_face->size->metrics.y_scale)) / kOnePixel;
}

float Font::getUnderlineThickness(std::uint32_t characterSize) {
    if (!m_face || !setCurrentSize(characterSize)) return 0;
    if (!FT_IS_SCALABLE(m_face)) return static_cast<float>(characterSize) / 14.0f;
    return static_cast<float>(FT_MulFix(m_face->underline_thickness, m_face->size->metrics.y_scale)) / kOnePixel;
}

// Loaded glyphs get their vertical fields filled whatever this answers, so it has to be asked
// before they are relied on.
bool Font::getFontSupportsVertical() {
    KMR_CHECK(m_face);
    return m_face && FT_HAS_VERTICAL(m_face);
}

} // namespace kmr

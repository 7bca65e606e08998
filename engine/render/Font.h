#pragma once
// A font file opened with FreeType, with the glyphs it rendered cached per character size, and
// the metrics text layout needs. Fonts are shared through CFontMgr (FontMgr.h).
//
//   std::shared_ptr<Font> font = CFontMgr::GetInstance().GetResource(path, StreamLifetime::temporary);
//   const Glyph& g = font->getGlyph(U'A', 24, false, 0.0f);   // g.texture is null for a space
//
// Each glyph has a texture of its own: one coverage channel with a one-pixel zero border, which
// uploads at its first render request, so layout needs no GL.
//
// Threads: a font may be loaded on the stream loader's worker; each font owns its own FreeType
// library, so fonts share nothing. Glyphs and metrics are asked for on the engine thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Rect.h"
#include "foundation/Vector2.h"

// FreeType's handles, declared as FreeType declares them, so that this header stays light.
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_StrokerRec_* FT_Stroker;

namespace kmr {

class NStream;
class Texture;

struct Glyph {
    Glyph();
    ~Glyph();
    Glyph(Glyph&&) noexcept;
    Glyph& operator=(Glyph&&) noexcept;
    Glyph(const Glyph&) = delete;
    Glyph& operator=(const Glyph&) = delete;

    // The empty margin, in pixels, around every rendered bitmap.
    static constexpr std::int32_t kBorder = 1;

    std::int32_t image = 0;  // 1 when the rendered bitmap is not empty
    float advance = 0;
    float verticalAdvance = 0;
    // Left, top (negative bearing y), width and height of the padded bitmap, outline included.
    CoreMath::Rect<float> bounds{0, 0, 0, 0};
    CoreMath::Rect<float> verticalBounds{0, 0, 0, 0};
    std::unique_ptr<Texture> texture;  // null when the bitmap is empty
    CoreMath::Rect<int> textureRect{0, 0, 0, 0};
    CoreMath::Rect<float> textureCoords{0, 0, 0, 0};
};

class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Opens the stream's bytes as a face (face 0) with the Unicode map; the stream is kept, as
    // the face reads it in place. False, with an error saying which step failed, otherwise.
    bool loadFromStream(std::shared_ptr<NStream> stream);
    // The project path the font was loaded from; empty before a load.
    NFilepath getFilepath() const;

    // The cached glyph of the code point, rendered on first request. A glyph that cannot be
    // loaded is all zeros (and cached so). References stay valid while the font lives.
    const Glyph& getGlyph(std::uint32_t codePoint, std::uint32_t characterSize, bool bold, float outlineThickness);
    CoreMath::Vector2<float> getKerning(std::uint32_t first, std::uint32_t second, std::uint32_t characterSize);
    float getLineHeight(std::uint32_t characterSize);
    // How far a line of the face at that size reaches above and below its baseline (the face's
    // ascender and descender, both as positive distances); 0 without a face.
    float getAscent(std::uint32_t characterSize);
    float getDescent(std::uint32_t characterSize);
    float getUnderlinePosition(std::uint32_t characterSize);
    float getUnderlineThickness(std::uint32_t characterSize);
    // Whether the face has vertical metrics (for vertical text).
    bool getFontSupportsVertical();

    // The number of sizes and of glyphs cached so far.
    std::size_t GetPageCount() const { return m_pages.size(); }
    std::size_t GetGlyphCount(std::uint32_t characterSize) const;

private:
    struct Page {
        std::unordered_map<std::uint64_t, Glyph> glyphs;
    };

    Glyph loadGlyph(std::uint32_t codePoint, std::uint32_t characterSize, bool bold, float outlineThickness);
    bool setCurrentSize(std::uint32_t characterSize);
    void cleanup();

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    FT_Stroker m_stroker = nullptr;
    std::unordered_map<std::uint32_t, Page> m_pages;
    // Sizes the face could not be set to, each reported once.
    std::vector<std::uint32_t> m_refusedSizes;
    std::shared_ptr<NStream> m_stream;
};

} // namespace kmr

// Fonts on real faces (DejaVu Sans, IPA Gothic, a bitmap face written here): glyph cache keys,
// glyph images, metrics and load failures. Glyph textures stay decoded: no GL.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "render/Texture.h"
#include "support/FetchWait.h"
#include "support/RenderWorld.h"

namespace kmr {
namespace {

// Exercises glyph caching, glyph images, metrics and load failures on two installed faces and on a
// small bitmap face embedded as text. Most tests feed bytes to a Font through a memory stream; the
// manager tests write a file into the test's data folder and ask CFontMgr for it by path. A glyph
// is requested by character, size, bold flag and outline width. The font manager lives inside the
// render world, created after it and destroyed before it. The whole fixture is skipped when DejaVu
// Sans is not installed.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Has vertical metrics (vhea/vmtx), for vertical text.
const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// An 8-pixel bitmap face with one glyph, "A": a hollow 8 x 8 square.
const char* const kTinyBdf = R"(STARTFONT 2.1
FONT -kmr-tiny-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 5
PIXEL_SIZE 8
FONT_ASCENT 8
FONT_DESCENT 0
CHARSET_REGISTRY "ISO10646"
CHARSET_ENCODING "1"
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
)";

// Binary mode keeps the font's bytes unchanged. A file that cannot be opened yields an empty
// string instead of an error.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FontTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        CFontMgr::CreateInstance();
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped, and in that case the manager was never
        // created.
        if (CFontMgr::Exists()) CFontMgr::DestroyInstance();
        RenderWorld::TearDown();
    }
    // The path only names the stream, for example in error messages; the font data comes from the
    // bytes. A failed load gives null, which callers assert on before using the font.
    static std::shared_ptr<Font> Load(const std::string& bytes, const wchar_t* path = L"/Fonts/f.ttf") {
        auto font = std::make_shared<Font>();
        if (!font->loadFromStream(std::make_shared<NStream>(NFilepath(path), bytes))) return nullptr;
        return font;
    }
    static std::shared_ptr<Font> DejaVu() { return Load(ReadFile(kDejaVu)); }
};

// The exact advance is 651 * 24 / 2048, about 7.63, so a hinted advance of 8 pixels lies within
// the half pixel allowed. Bold widens even a glyph that has no image.
TEST_F(FontTest, ASpaceHasAnAdvanceButNoImageAndBoldAddsOnePixel) {
    const auto font = DejaVu();
    ASSERT_NE(font, nullptr);
    const Glyph& space = font->getGlyph(U' ', 24, false, 0);
    EXPECT_EQ(space.image, 0);
    EXPECT_EQ(space.texture, nullptr);
    // DejaVu Sans: 651 of 2048 units, hinted to whole pixels.
    EXPECT_NEAR(space.advance, 651.0f * 24 / 2048, 0.5f);
    EXPECT_EQ(space.bounds, CoreMath::Rect<float>(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(font->getGlyph(U' ', 24, true, 0).advance, space.advance + 1.0f);
}

TEST_F(FontTest, SizesHavePagesAndBoldAndOutlineHaveKeysOfTheirOwn) {
    const auto font = DejaVu();
    ASSERT_NE(font, nullptr);
    // This reference is compared again after more glyphs have been added, so the cache must not
    // move its entries when it grows.
    const Glyph& plain = font->getGlyph(U'A', 24, false, 0);
    font->getGlyph(U'A', 25, false, 0);
    EXPECT_EQ(font->GetPageCount(), 2u);
    font->getGlyph(U'A', 24, true, 0);
    font->getGlyph(U'A', 24, false, 2.0f);
    font->getGlyph(U'A', 24, true, 2.0f);
    // Plain, bold, outlined, and bold with outline make four entries for one character at one
    // size. The glyph at size 25 sits on its own page and is not counted here.
    EXPECT_EQ(font->GetGlyphCount(24), 4u);
    EXPECT_EQ(&font->getGlyph(U'A', 24, false, 0), &plain) << "served from the cache, same reference";
    EXPECT_EQ(font->GetGlyphCount(25), 1u);
}

// The border belongs to the texture, and the bounds are the texture's size plus the outline on
// both sides: with an outline of 2 they are 4 pixels wider and higher than the texture.
TEST_F(FontTest, AGlyphTextureIsItsBitmapWithAZeroBorder) {
    const auto font = DejaVu();
    ASSERT_NE(font, nullptr);
    for (const float outline : {0.0f, 2.0f}) {
        SCOPED_TRACE(outline);
        const Glyph& glyph = font->getGlyph(U'A', 24, false, outline);
        ASSERT_EQ(glyph.image, 1);
        ASSERT_NE(glyph.texture, nullptr);
        const CoreMath::Vector2<int> size = glyph.texture->getSize();
        EXPECT_EQ(glyph.textureRect, CoreMath::Rect<int>(1, 1, size.x(), size.y()));
        EXPECT_FLOAT_EQ(glyph.bounds.w, static_cast<float>(size.x()) + 2 * outline);
        EXPECT_FLOAT_EQ(glyph.bounds.h, static_cast<float>(size.y()) + 2 * outline);
        EXPECT_LT(glyph.bounds.y, 0) << "top above the baseline";
        EXPECT_EQ(glyph.textureCoords, CoreMath::Rect<float>(0, 0, 1, 1));

        int covered = 0;
        for (int y = 0; y < size.y(); ++y) {
            for (int x = 0; x < size.x(); ++x) {
                const float grey = glyph.texture->getPixel({x, y})->r;
                const bool border = x == 0 || y == 0 || x == size.x() - 1 || y == size.y() - 1;
                if (border) {
                    EXPECT_EQ(grey, 0) << x << ", " << y;
                }
                covered += grey > 0;
            }
        }
        // Without this, an entirely blank texture would pass the border test.
        EXPECT_GT(covered, 0);
    }
}

TEST_F(FontTest, KerningLineHeightAndUnderline) {
    const auto font = DejaVu();
    ASSERT_NE(font, nullptr);
    // A zero on either side gives no kerning, so a caller can pass 0 where a character has no
    // neighbour.
    EXPECT_EQ(font->getKerning(0, U'V', 24), CoreMath::Vector2<float>(0, 0));
    EXPECT_EQ(font->getKerning(U'A', 0, 24), CoreMath::Vector2<float>(0, 0));
    // DejaVu Sans: ascender 1901 + descender 483 of 2048 units, about 28 px at 24.
    EXPECT_NEAR(font->getLineHeight(24), 2384.0f * 24 / 2048, 1.0f);
    EXPECT_GT(font->getUnderlinePosition(24), 0.5f) << "below the baseline, counted downwards";
    EXPECT_LT(font->getUnderlinePosition(24), 4.0f);
    EXPECT_GT(font->getUnderlineThickness(24), 0.5f);
    EXPECT_LT(font->getUnderlineThickness(24), 3.0f);
    // The limits above hold for one size only; this shows that the position grows with the size
    // instead of being a constant.
    EXPECT_GT(font->getUnderlinePosition(48), font->getUnderlinePosition(24));
}

// At size 8 the underline is expected at a tenth of the size, 0.8, with a thickness of a
// fourteenth, about 0.57. The 8 x 8 glyph becomes a 10 x 10 texture because of the one-pixel
// border, so texture pixel (x, y) shows glyph pixel (x - 1, y - 1): (8, 5) is column 7 of row 4.
TEST_F(FontTest, ABitmapFaceExpandsItsBitsAndPlacesTheUnderlineBySize) {
    const auto font = Load(kTinyBdf, L"/Fonts/tiny.bdf");
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->getUnderlinePosition(8), 0.8f);
    EXPECT_FLOAT_EQ(font->getUnderlineThickness(8), 8.0f / 14.0f);
    const Glyph& a = font->getGlyph(U'A', 8, false, 0);
    ASSERT_NE(a.texture, nullptr);
    EXPECT_EQ(a.texture->getSize(), CoreMath::Vector2<int>(10, 10));
    EXPECT_EQ(a.texture->getPixel({0, 0})->r, 0) << "border";
    EXPECT_EQ(a.texture->getPixel({1, 1})->r, 255) << "the square's corner";
    EXPECT_EQ(a.texture->getPixel({3, 3})->r, 0) << "inside the square";
    EXPECT_EQ(a.texture->getPixel({8, 5})->r, 255) << "its right side, last bit of the byte";
    EXPECT_FLOAT_EQ(a.advance, 8.0f);
}

// A bitmap face has only the sizes it carries: at another, text would come out as nothing, so
// the error names the font and the sizes it has, once per size asked for.
TEST_F(FontTest, ABitmapFaceAtASizeItDoesNotCarryIsAnErrorNamingItsSizes) {
    const auto font = Load(kTinyBdf, L"/Fonts/tiny.bdf");
    ASSERT_NE(font, nullptr);
    // Starting from an empty log lets the next check prove that a size the face carries is drawn
    // without any message.
    log->Clear();
    EXPECT_NE(font->getGlyph(U'A', 8, false, 0).texture, nullptr);
    EXPECT_EQ(log->Text(), L"");
    EXPECT_EQ(font->getGlyph(U'A', 16, false, 0).texture, nullptr);
    EXPECT_EQ(font->getLineHeight(16), 0.0f);
    // The path was given as "/Fonts/tiny.bdf" but is reported in lower case, so the expected text
    // must use the lower-case form.
    const std::wstring message = L"font '/fonts/tiny.bdf' cannot be drawn at size 16: it is a bitmap font, drawn only at its size 8";
    const std::wstring text = log->Text();
    ASSERT_NE(text.find(message), std::wstring::npos) << NHelper::WStringToUtf8(text);
    // The first and last positions agree only if the message occurs once, although both getGlyph
    // and getLineHeight asked for size 16.
    EXPECT_EQ(text.find(message), text.rfind(message)) << "said once";
    // The size it has still draws after the refusal.
    EXPECT_FLOAT_EQ(font->getGlyph(U'A', 8, true, 0).advance, 9.0f);
}

TEST_F(FontTest, VerticalMetricsAreReported) {
    EXPECT_FALSE(DejaVu()->getFontSupportsVertical());
    // The negative case has already run by now, so skipping here loses only the check on a face
    // with vertical metrics.
    if (!std::filesystem::exists(kIpaGothic)) GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    const auto ipa = Load(ReadFile(kIpaGothic));
    ASSERT_NE(ipa, nullptr);
    EXPECT_TRUE(ipa->getFontSupportsVertical());
}

TEST_F(FontTest, AFileThatIsNoFontIsNotPooled) {
    WriteData("Fonts/bad.ttf", "this is no font");
    // The copy needs an existing Fonts folder, which the write above has provided, so the two
    // steps cannot be swapped.
    std::filesystem::copy_file(kDejaVu, log->Root() / "read" / "Data" / "Fonts" / "good.ttf");
    const NFilepath bad(L"/Fonts/bad.ttf");
    EXPECT_EQ(CFontMgr::GetInstance().GetResource(bad, StreamLifetime::temporary), nullptr);
    EXPECT_TRUE(log->Contains(L"Failed to load font from memory (failed to create the font face). filepath: '/fonts/bad.ttf'"));
    // A failed load must leave no entry behind, or the pool would report a font that cannot be
    // used.
    EXPECT_FALSE(CFontMgr::GetInstance().IsPooled(bad));

    const auto good = CFontMgr::GetInstance().GetResource(NFilepath(L"/Fonts/good.ttf"), StreamLifetime::temporary);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(CFontMgr::GetInstance().GetResource(NFilepath(L"/Fonts/good.ttf"), StreamLifetime::temporary), good);
    // The manager reports no memory in use even while it has a loaded font in its pool.
    EXPECT_EQ(CFontMgr::GetInstance().GetUsedMemory(), 0u);
}

// Destroys the manager at different moments of a threaded fetch, over 30 rounds because the timing
// varies. The waiting loop in odd rounds also stops when no fetch is pending, so it cannot spin
// forever if the stream never shows up in the cache.
TEST_F(FontTest, AManagerDestroyedWhileItsFetchCompletesWaitsForItOrDropsIt) {
    WriteData("Fonts/good.ttf", ReadFile(kDejaVu));
    const NFilepath path(L"/Fonts/good.ttf");
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    CoreHelper::CoreVars().gameplaymode = true;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Drops the stream left by the previous round, so that the prefetch has to start a new
        // fetch instead of finding the file already read.
        loader.ReleaseUnusedStreams(true);
        ASSERT_EQ(CFontMgr::GetInstance().PrefetchFont(path, StreamLifetime::temporary),
                  CommandResult::wait_threaded_resource_fetch);
        // Odd rounds go once the file is read, so the completion is loading into the pool;
        // even rounds go at once, before the completion starts.
        if (round % 2 == 1) {
            while (!loader.GetCachedStream(path) && !loader.NoFetchPending()) std::this_thread::yield();
        }
        // A completion may be running at this point and must not use the manager once it is gone.
        // Waiting for the fetches before creating the next manager keeps one round's completion
        // from landing in the following round.
        CFontMgr::DestroyInstance();
        ASSERT_TRUE(test::WaitForFetches());
        CFontMgr::CreateInstance();
    }
    // The manager that stays takes its own completions.
    loader.ReleaseUnusedStreams(true);
    ASSERT_EQ(CFontMgr::GetInstance().PrefetchFont(path, StreamLifetime::temporary),
              CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    EXPECT_TRUE(CFontMgr::GetInstance().IsPooled(path));
}

// Without a face each query falls back to a neutral value: an empty glyph, a zero metric or false.
// getGlyph still returns a reference to a usable Glyph, so callers can read its fields after the
// failed check.
TEST_F(FontTest, ANeverLoadedFontFailsItsChecksAndMeasuresNothing) {
    Font font;
    const Glyph& glyph = font.getGlyph(U'A', 24, false, 0);
    EXPECT_TRUE(log->Contains(L"m_face != nullptr"));
    EXPECT_EQ(glyph.image, 0);
    EXPECT_EQ(glyph.advance, 0);
    EXPECT_EQ(glyph.texture, nullptr);
    EXPECT_FALSE(font.getFontSupportsVertical());
    EXPECT_EQ(font.getLineHeight(24), 0);
    EXPECT_EQ(font.getUnderlinePosition(24), 0);
    EXPECT_EQ(font.getUnderlineThickness(24), 0);
    EXPECT_EQ(font.getKerning(U'A', U'V', 24), CoreMath::Vector2<float>(0, 0));
    EXPECT_FALSE(font.loadFromStream(nullptr));
}

} // namespace
} // namespace kmr

// Composed textures on a real context: layer placement counted from the top, the first layer
// replacing and later ones blending, clipping, and the size a texture keeps.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/ShaderMgr.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "render_gl/GlRenderWorld.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

using platform::PixelFormat;
using Colour = CoreMath::Colour;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kTransparent;


// Small PNG files are written as layers, composed by overlayTexture or CreateKmrCustomTexture, and
// the result is checked pixel by pixel with getPixel. Coordinates count from the top-left corner,
// both for layer offsets and for the pixels read. The shader and texture managers must exist
// before a texture is composed, so SetUp creates them and TearDown destroys them in reverse order
// ahead of the base world. Layers are named without their folder: a.png stands for the file
// written as Images/a.png.
class TextureOverlayGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        CShaderMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        // a: 40 x 40, its left half opaque red, its right half transparent.
        std::vector<std::uint8_t> a;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const Colour c = x < 20 ? kRed : kTransparent;
                a.insert(a.end(), {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)});
            }
        }
        WriteData("Images/a.png", Png(PixelFormat::RGBA8, 40, 40, a));
        WriteData("Images/b.png", Filled(8, 8, kGreen));
        WriteData("Images/half.png", Filled(4, 4, Colour(200, 100, 50, 128)));
        WriteData("Images/big.png", Filled(60, 60, kBlue));
    }
    void TearDown() override {
        CTextureMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        GlRenderWorld::TearDown();
    }

    // Colour keeps its channels as floats from 0 to 255; the cast drops any fraction.
    static std::uint8_t Byte(float value) { return static_cast<std::uint8_t>(value); }
    static std::string Filled(int width, int height, const Colour& c) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)});
        return Png(PixelFormat::RGBA8, width, height, pixels);
    }
    static void ExpectPixel(Texture& texture, int x, int y, const Colour& expected, float tolerance = 0) {
        // A failed ASSERT leaves only this helper, so the calling case goes on to its next pixel.
        // With the default tolerance of 0 the channels must match exactly.
        const std::optional<Colour> got = texture.getPixel({x, y});
        ASSERT_TRUE(got) << x << ", " << y;
        EXPECT_NEAR(got->r, expected.r, tolerance) << x << ", " << y;
        EXPECT_NEAR(got->g, expected.g, tolerance) << x << ", " << y;
        EXPECT_NEAR(got->b, expected.b, tolerance) << x << ", " << y;
        EXPECT_NEAR(got->a, expected.a, tolerance) << x << ", " << y;
    }
};

TEST_F(TextureOverlayGlTest, LayersArePlacedFromTheTopLeftAndBlendOverTheFirst) {
    // The size is compared again at the end: a write to the quality during composing would show as
    // a further version.
    const std::size_t qualityVersions = Sys().assets.imageDefaultQuality.size();
    Texture texture;
    ASSERT_TRUE(texture.overlayTexture({{L"a.png", {0, 0}}, {L"b.png", {10, 20}}, {L"half.png", {30, 0}}}));
    EXPECT_EQ(texture.getSize(), CoreMath::Vector2<int>(40, 40));
    EXPECT_EQ(texture.getFilepath(), NFilepath());
    // The result stays in GL: no decoded copy beside it, only the GL image's bytes counted.
    EXPECT_NE(texture.getTextureToRender(), nullptr);
    // 40 * 40 * 4 = 6400 bytes. This stands before the first ExpectPixel because a pixel query can
    // add a cache of its own to the count.
    EXPECT_EQ(texture.GetUsedMemory(), 40u * 40u * 4u);

    const struct {
        int x, y;
        Colour colour;
    } cases[] = {
        {0, 0, kRed},    {19, 39, kRed},   {9, 22, kRed},     {10, 19, kRed},   // a alone
        {10, 20, kGreen}, {17, 27, kGreen}, {18, 20, kRed},   {10, 28, kRed},   // b's corners and edges
        {25, 5, kTransparent}, {39, 39, kTransparent},                                       // a transparent, uncovered
    };
    // b is 8 x 8 at (10, 20), so it covers x 10 to 17 and y 20 to 27. That makes (17, 27) its last
    // green pixel, while (18, 20) and (10, 28) already show a.
    for (const auto& c : cases) ExpectPixel(texture, c.x, c.y, c.colour);
    // Half alpha over a transparent pixel: colour × alpha and the alpha itself.
    ExpectPixel(texture, 31, 1, Colour(100, 50, 25, 128), 2);
    EXPECT_EQ(Sys().assets.imageDefaultQuality.size(), qualityVersions) << "the image quality was not written";
}

TEST_F(TextureOverlayGlTest, LayersAreClippedAndAnExistingSizeIsKeptWithoutItsPixels) {
    Texture clipped;
    // The first layer sets the size to 40 x 40. b at 36 would reach 43 and is cut at 39; big
    // starts at -50 and is 60 wide, so its last visible column and row are 9.
    ASSERT_TRUE(clipped.overlayTexture({{L"a.png", {0, 0}}, {L"b.png", {36, 36}}, {L"big.png", {-50, -50}}}));
    EXPECT_EQ(clipped.getSize(), CoreMath::Vector2<int>(40, 40));
    ExpectPixel(clipped, 39, 39, kGreen);
    ExpectPixel(clipped, 9, 9, kBlue);
    ExpectPixel(clipped, 10, 10, kRed);

    Texture sized;
    // Starts as opaque white, so that any old pixel surviving the overlay would be noticed.
    ASSERT_TRUE(sized.loadFromData(platform::Image(PixelFormat::RGBA8, {64, 32},
                                                   std::vector<std::uint8_t>(64 * 32 * 4, 255), 4)));
    ASSERT_TRUE(sized.overlayTexture({{L"b.png", {0, 0}}}));
    EXPECT_EQ(sized.getSize(), CoreMath::Vector2<int>(64, 32));
    ExpectPixel(sized, 0, 0, kGreen);
    // b covers only x and y 0 to 7. Transparent here means that the size of 64 x 32 was kept but
    // the white was cleared.
    ExpectPixel(sized, 50, 20, kTransparent);
}

TEST_F(TextureOverlayGlTest, AFirstImageThatFillsTheTargetKeepsItsRowsInOrder) {
    // Top two rows red, bottom two blue: a copied first image must not come out upside down.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 4; ++y) {
        const Colour c = y < 2 ? kRed : kBlue;
        for (int x = 0; x < 4; ++x) pixels.insert(pixels.end(), {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)});
    }
    WriteData("Images/rows.png", Png(PixelFormat::RGBA8, 4, 4, pixels));
    Texture alone;
    ASSERT_TRUE(alone.overlayTexture({{L"rows.png", {0, 0}}}));
    Texture covered;
    // The second layer makes the first one a background for blending. With alpha 128 / 255, about
    // 0.502, red becomes 200 * 0.502 + 255 * 0.498 = 227 over the red rows, and blue becomes 50 *
    // 0.502 + 255 * 0.498 = 152 over the blue ones; the opaque background keeps alpha at 255.
    ASSERT_TRUE(covered.overlayTexture({{L"rows.png", {0, 0}}, {L"half.png", {0, 0}}}));
    for (Texture* texture : {&alone, &covered}) {
        ExpectPixel(*texture, 0, 0, texture == &alone ? kRed : Colour(227, 50, 25, 255), 2);
        ExpectPixel(*texture, 3, 1, texture == &alone ? kRed : Colour(227, 50, 25, 255), 2);
        ExpectPixel(*texture, 0, 2, texture == &alone ? kBlue : Colour(100, 50, 152, 255), 2);
        ExpectPixel(*texture, 3, 3, texture == &alone ? kBlue : Colour(100, 50, 152, 255), 2);
    }
}

TEST_F(TextureOverlayGlTest, AMissingLayerFailsAndLeavesTheTextureAsItWas) {
    Texture texture;
    // An empty list of layers is refused as well.
    EXPECT_FALSE(texture.overlayTexture({}));
    EXPECT_FALSE(texture.overlayTexture({{L"none.png", {0, 0}}}));
    EXPECT_TRUE(log->Contains(L"[overlayTexture] could not fetch: /images/none.png"));
    EXPECT_EQ(texture.getSize(), CoreMath::Vector2<int>(0, 0));
    ASSERT_TRUE(texture.overlayTexture({{L"b.png", {0, 0}}}));
    // A layer that can be found does not save the call: one missing file refuses the whole list.
    EXPECT_FALSE(texture.overlayTexture({{L"b.png", {0, 0}}, {L"none.png", {0, 0}}}));
    ExpectPixel(texture, 0, 0, kGreen);
}

TEST_F(TextureOverlayGlTest, AComposedRecordOverlaysItsLayersAtTheirOffsets) {
    // The first name has no offset and lies at (0, 0); the two numbers after b.png are its x and
    // y, so b begins at (10, 20) and a shows at (9, 20).
    const std::shared_ptr<Texture> made = CreateKmrCustomTexture({L"a.png", L"b.png", L"10", L"20"});
    ASSERT_NE(made, nullptr);
    ExpectPixel(*made, 10, 20, kGreen);
    ExpectPixel(*made, 9, 20, kRed);
    ExpectPixel(*made, 30, 30, kTransparent);
}

} // namespace
} // namespace kmr

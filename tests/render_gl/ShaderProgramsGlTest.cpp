// The shader manager's built-in programs on a real OpenGL ES context: they build and are shared,
// and the sprite-animation and glyph programs colour, cross-fade, pick sheet frames and mask as
// their drawers expect, read back from the window.

#include <memory>
#include <string>

#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include "render/GlMatrix.h"
#include "render/Presentation.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderMgr.h"
#include "render/ShaderSpriteAnimationImpl.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"

namespace kmr {
namespace {

namespace gl = platform::gl;

using test::Rgba;
using test::WindowPixels;
using Colour = CoreMath::Colour;

constexpr Rgba kRedPixel{255, 0, 0, 255};
constexpr Rgba kBluePixel{0, 0, 255, 255};
constexpr Rgba kWhitePixel{255, 255, 255, 255};
// Opaque green, a colour that no sprite drawn in the first tests contains, so a pixel the program
// left alone can be told from one it wrote.
constexpr Rgba kClearPixel{0, 255, 0, 255};
constexpr gl::Vec4 kWhiteColour{1.0f, 1.0f, 1.0f, 1.0f};

// Channels run from 0 to 255. The default tolerance of 2 absorbs rounding in the shader and in the
// 8-bit window; exact cases compare with EXPECT_EQ instead.
void ExpectColour(const Colour& actual, const Colour& expected, float tolerance = 2.0f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

// Creates the shader manager anew for each test on top of the shared render world. Within a test
// loadShader hands out the same program object for a name, so a uniform set through Sprite() or
// Glyph() stays set for later draws until something sets it again.
class ShaderProgramsGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure is
        // checked here before the shader manager needs a context.
        if (HasFatalFailure()) return;
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(Shaders().Init());
        // Made here, not as a member initialiser: the fixture is constructed before SetUp makes
        // the shared context current, and the first test of a process has no context before it.
        quad = test::MakeWindowQuad();
    }
    // The programs go first, while the world that provides the context still stands. Draining the
    // error queue afterwards makes a GL error left by the test, or by the release of the programs,
    // fail that test.
    void TearDown() override {
        CShaderMgr::DestroyInstance();
        EXPECT_TRUE(gl::drainErrors().empty());
        GlRenderWorld::TearDown();
    }

    static CShaderMgr& Shaders() { return CShaderMgr::GetInstance(); }
    // Dereferences the cached pointer and converts it by name, so it may be called only after Init
    // has built the program.
    static NShader_SpriteAnimationImpl& Sprite() {
        return static_cast<NShader_SpriteAnimationImpl&>(*Shaders().loadShader(CShaderMgr::kSpriteAnimation));
    }
    static NShader_GlyphImpl& Glyph() {
        return static_cast<NShader_GlyphImpl&>(*Shaders().loadShader(CShaderMgr::kGlyph));
    }

    // The sprite program over the whole window: `first` changing into `next` at t.
    void DrawSprite(const gl::Texture2D& first, const gl::Texture2D& next, float t,
                    const gl::Vec4& colour = kWhiteColour) {
        // The clear comes first because a later read must show this draw alone; the tests call
        // DrawSprite repeatedly on the same window.
        test::ClearWindow(kClearPixel);
        NShader_SpriteAnimationImpl& sprite = Sprite();
        first.bind(NShader_SpriteAnimationImpl::kFirstTextureUnit);
        next.bind(NShader_SpriteAnimationImpl::kNextTextureUnit);
        // Fraction, colour and matrix are set again for every draw. Texture matrices, the
        // alpha-transition switch and the mask are not touched here, so they keep what the test
        // set before the call.
        sprite.setTimePassedFraction(t);
        sprite.setColour(colour).setTransformationProjectionMatrix(gl::kIdentity4);
        quad.draw(sprite);
    }

    gl::Mesh quad{gl::MeshPrimitive::TriangleStrip};
};

TEST_F(ShaderProgramsGlTest, TheFourBuiltInsAreBuiltOnceAndShared) {
    // Counted before the first loadShader in this test, so the four programs must come from Init
    // and not from the lookups below.
    EXPECT_EQ(Shaders().GetCachedCount(), 4u);
    for (const std::wstring& name : CShaderMgr::BuiltinNames()) {
        const CShaderMgr::ProgramPtr& first = Shaders().loadShader(name);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Shaders().loadShader(name).get(), first.get());
    }
    // Callers convert by name, unchecked; the draws below use the two engine programs.
    const auto& flat = static_cast<const gl::FlatProgram&>(*Shaders().loadShader(CShaderMgr::kFlat3D));
    const auto& textured = static_cast<const gl::FlatProgram&>(*Shaders().loadShader(CShaderMgr::kFlat3DTextured));
    // The kind check is what makes the unchecked conversion above trustworthy: a name mapped to
    // the wrong engine program would show up here.
    EXPECT_EQ(flat.kind(), gl::BuiltinProgram::Flat);
    EXPECT_EQ(textured.kind(), gl::BuiltinProgram::TexturedFlat);
}

// An unknown name gives null and a logged failed check. Neither a null entry nor a rebuilt program
// may remain, hence the same count and the same glyph pointer afterwards.
TEST_F(ShaderProgramsGlTest, AnUnknownNameLeavesTheCacheAlone) {
    const gl::Program* glyph = Shaders().loadShader(CShaderMgr::kGlyph).get();
    EXPECT_EQ(Shaders().loadShader(L"vn_alphaMask"), nullptr);
    EXPECT_TRUE(log->Contains(L"FAILED CHECK: resource"));
    EXPECT_EQ(Shaders().GetCachedCount(), 4u);
    EXPECT_EQ(Shaders().loadShader(CShaderMgr::kGlyph).get(), glyph);
}

TEST_F(ShaderProgramsGlTest, TheSpriteProgramCrossFadesWithProperAlpha) {
    struct Case {
        const char* what;
        Rgba first, next;
        float t;
        gl::Vec4 colour;
        Colour expected;
    };
    // Comes back from the window with its alpha of 128 intact, so the draws here overwrite the
    // green clear colour and do not blend with it.
    const Rgba half_orange{200, 100, 50, 128};
    // The half-way numbers follow from laying the next picture at weight 0.5 over the first at
    // 0.5: red keeps 0.5 * 0.5 / 0.75 = 1/3, which is 85, and blue gets 0.5 / 0.75 = 2/3, which is
    // 170.
    const Case cases[] = {
        // out alpha 0.75, but two opaque pictures do not dip: src alpha 1.
        {"half way between opaque pictures", kRedPixel, kBluePixel, 0.5f, kWhiteColour, Colour(85, 0, 170, 255)},
        {"the same picture at the start", half_orange, half_orange, 0.0f, kWhiteColour, Colour(200, 100, 50, 128)},
        {"at the end the next picture", kRedPixel, kBluePixel, 1.0f, kWhiteColour, Colour(0, 0, 255, 255)},
        {"tinted by the colour", kWhitePixel, kWhitePixel, 0.0f, {1.0f, 0.5f, 0.0f, 1.0f}, Colour(255, 128, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gl::Texture2D first = test::MakeSolidTexture(c.first);
        const gl::Texture2D next = test::MakeSolidTexture(c.next);
        DrawSprite(first, next, c.t, c.colour);
        // Both textures are one solid colour, so the middle of the 64 x 64 window stands for the
        // whole picture.
        ExpectColour(WindowPixels().At(32, 32), c.expected);
    }
}

TEST_F(ShaderProgramsGlTest, AnAlphaTransitionTextureSwitchesEachPixelAtItsThreshold) {
    // Thresholds 0.2 on the left half, 0.8 on the right.
    const gl::Texture2D thresholds = test::MakeTexture(2, {{{51, 0, 0, 255}, {204, 0, 0, 255}}});
    const gl::Texture2D first = test::MakeSolidTexture(kRedPixel);
    const gl::Texture2D next = test::MakeSolidTexture(kBluePixel);
    // The unit keeps its binding while DrawSprite binds the two pictures to their own units, so
    // one bind serves the whole loop.
    thresholds.bind(NShader_SpriteAnimationImpl::kAlphaTransitionTextureUnit);
    Sprite().setUseAlphaTransition(true);
    struct Case {
        float t;
        Colour left, right;
    };
    // Red 51 is 51 / 255 = 0.2 and 204 is 0.8. At t = 0.5 the left half has passed its threshold
    // and shows blue, while the right half has not and stays red.
    const Case cases[] = {{0.1f, Colour(255, 0, 0, 255), Colour(255, 0, 0, 255)},
                          {0.5f, Colour(0, 0, 255, 255), Colour(255, 0, 0, 255)},
                          {0.9f, Colour(0, 0, 255, 255), Colour(0, 0, 255, 255)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        DrawSprite(first, next, c.t);
        const WindowPixels pixels;
        // Columns 10 and 54 lie well inside their halves, away from the border between the two
        // thresholds at column 32.
        EXPECT_EQ(pixels.At(10, 32), c.left);
        EXPECT_EQ(pixels.At(54, 32), c.right);
    }
    // The switch belongs to the shared program and outlives the draws, so it is turned off for
    // whoever uses the program next.
    Sprite().setUseAlphaTransition(false);
}

TEST_F(ShaderProgramsGlTest, TextureMatricesPickAFrameOfASheet) {
    // Two frames side by side: red, then blue.
    const gl::Texture2D sheet = test::MakeTexture(2, {{kRedPixel, kBluePixel}});
    // Columns are stored one after another, so the last three values are the offset. This matrix
    // maps u to 0.5u + 0.5, the blue half; the other one maps u to 0.5u, the red half.
    const gl::Mat3 second_frame = {0.5f, 0, 0, 0, 1, 0, 0.5f, 0, 1};
    const gl::Mat3 first_frame = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
    // The matrices are crossed on purpose: the first picture shows the second frame. Both pictures
    // use the same sheet, so the change from blue to red between the two draws can come from the
    // matrices alone.
    Sprite().setTextureMatrixFirst(second_frame).setTextureMatrixNext(first_frame);
    DrawSprite(sheet, sheet, 0.0f);
    // Column 5 samples u = 5.5 / 64 = 0.086, which becomes 0.543, and column 60 becomes 0.973.
    // Both fall in the blue half, so the frame fills the window from side to side.
    EXPECT_EQ(WindowPixels().At(5, 32), Colour(0, 0, 255, 255));
    EXPECT_EQ(WindowPixels().At(60, 32), Colour(0, 0, 255, 255));
    DrawSprite(sheet, sheet, 1.0f);
    EXPECT_EQ(WindowPixels().At(5, 32), Colour(255, 0, 0, 255));
    EXPECT_EQ(WindowPixels().At(60, 32), Colour(255, 0, 0, 255));
    const gl::Mat3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Sprite().setTextureMatrixFirst(identity).setTextureMatrixNext(identity);
}

// The mask: a 16 x 16 image at window pixels (16, 0) to (32, 16), opaque in its top half and
// clear in its bottom half. Target pixels (24, 4) fall on the opaque half, (24, 12) on the
// clear half, (24, 40) outside the mask.
class MaskGlTest : public ShaderProgramsGlTest {
protected:
    // A target pixel goes to clip space through the target's matrix and back into the mask's own
    // pixels through the inverse of the mask's matrix. (24, 4) becomes (8, 4), or v = 4 / 16 =
    // 0.25 in the opaque half; (24, 12) becomes v = 0.75 in the clear half; (24, 40) becomes v =
    // 2.5, beyond the mask.
    void SetMask(NShader_MaskedSpriteImpl& program, int mode, float mask_alpha) {
        const glm::mat4 projection = WindowPixelProjection(test::kTestWindow);
        const glm::mat4 mask_wvp = projection * glm::translate(glm::mat4(1.0f), glm::vec3(16.0f, 0.0f, 0.0f));
        program.bindMaskTexture(mask);
        program.setMaskMode(mode)
            .setMaskAlpha(mask_alpha)
            .setMaskSize({16.0f, 16.0f})
            .setTargetSize({64.0f, 64.0f})
            .setTargetWvpMatrix(ToGlMat4(projection))
            .setInverseMaskWvpMatrix(ToGlMat4(glm::inverse(mask_wvp)));
    }

    void SetUp() override {
        ShaderProgramsGlTest::SetUp();
        if (HasFatalFailure()) return;
        // The clear row is white as well, so the two halves differ in alpha alone and a change in
        // the result cannot come from the mask's colour.
        mask = test::MakeTexture(1, {{kWhitePixel}, {{255, 255, 255, 0}}});
    }

    gl::Texture2D mask;
};

struct MaskCase {
    const char* what;
    int mode;
    float mask_alpha;
    std::uint8_t opaque_half, clear_half, outside;  // the target's alpha there
};

// With m = mask texel alpha * mask alpha, and m = 0 outside the mask, multiply keeps m of the
// target's alpha and inverse keeps 1 - m. At mask alpha 0.5 the opaque half keeps 0.5 * 255 =
// 127.5, written as 128. The sprite and the glyph program are held to the same table.
const MaskCase kMaskCases[] = {
    {"multiply", NShader_MaskedSpriteImpl::kMaskMultiply, 1.0f, 255, 0, 0},
    {"inverse", NShader_MaskedSpriteImpl::kMaskInverse, 1.0f, 0, 255, 255},
    {"multiply, mask alpha 0", NShader_MaskedSpriteImpl::kMaskMultiply, 0.0f, 0, 0, 0},
    {"inverse, mask alpha 0", NShader_MaskedSpriteImpl::kMaskInverse, 0.0f, 255, 255, 255},
    {"half-transparent mask, multiply", NShader_MaskedSpriteImpl::kMaskMultiply, 0.5f, 128, 0, 0},
    {"off", NShader_MaskedSpriteImpl::kMaskOff, 1.0f, 255, 255, 255},
};

TEST_F(MaskGlTest, TheSpriteProgramMasksThroughBothMatrices) {
    const gl::Texture2D white = test::MakeSolidTexture(kWhitePixel);
    for (const MaskCase& c : kMaskCases) {
        SCOPED_TRACE(c.what);
        SetMask(Sprite(), c.mode, c.mask_alpha);
        DrawSprite(white, white, 0.0f);
        const WindowPixels pixels;
        // The window was cleared to alpha 255, so a 0 read here means the masked pixel was written
        // with no alpha, not skipped.
        EXPECT_NEAR(pixels.At(24, 4).a, c.opaque_half, 1.0f);
        EXPECT_NEAR(pixels.At(24, 12).a, c.clear_half, 1.0f);
        EXPECT_NEAR(pixels.At(24, 40).a, c.outside, 1.0f);
        // Outside a multiply mask the pixel is clear white, not the image.
        if (c.mode == NShader_MaskedSpriteImpl::kMaskMultiply) {
            EXPECT_EQ(pixels.At(24, 40), Colour(255, 255, 255, 0));
        }
    }
    // Mask mode is program state like the rest, so it is switched off once the cases are done.
    SetMask(Sprite(), NShader_MaskedSpriteImpl::kMaskOff, 1.0f);
}

TEST_F(MaskGlTest, TheGlyphProgramMasksWithTopDownRows) {
    const gl::Texture2D coverage = test::MakeCoverageTexture(255);
    // The argument gives the quad v = 0 at its top edge, the row order of glyph textures. If the
    // mask lookup ignored this, the opaque and clear halves would trade places.
    gl::Mesh glyph_quad = test::MakeWindowQuad(true);
    for (const MaskCase& c : kMaskCases) {
        SCOPED_TRACE(c.what);
        // Full coverage leaves the glyph opaque, so the alpha read back is the mask's doing.
        SetMask(Glyph(), c.mode, c.mask_alpha);
        test::ClearWindow(kClearPixel);
        coverage.bind(NShader_GlyphImpl::kFontTextureUnit);
        Glyph().setColour(kWhiteColour).setTransformationProjectionMatrix(gl::kIdentity4);
        glyph_quad.draw(Glyph());
        const WindowPixels pixels;
        EXPECT_NEAR(pixels.At(24, 4).a, c.opaque_half, 1.0f);
        EXPECT_NEAR(pixels.At(24, 12).a, c.clear_half, 1.0f);
        EXPECT_NEAR(pixels.At(24, 40).a, c.outside, 1.0f);
    }
    SetMask(Glyph(), NShader_MaskedSpriteImpl::kMaskOff, 1.0f);
}

TEST_F(ShaderProgramsGlTest, TheGlyphProgramColoursByCoverageAndGradient) {
    gl::Mesh glyph_quad = test::MakeWindowQuad(true);
    // Draws red running to blue below the stop. The pixels are returned by value, because the
    // coverage texture made here dies with the call.
    const auto draw = [&](std::uint8_t coverage_value, float stop) {
        const gl::Texture2D coverage = test::MakeCoverageTexture(coverage_value);
        test::ClearWindow(kClearPixel);
        coverage.bind(NShader_GlyphImpl::kFontTextureUnit);
        Glyph().setColour0Stop(stop).setColour1({0.0f, 0.0f, 1.0f, 1.0f});
        Glyph().setColour({1.0f, 0.0f, 0.0f, 1.0f}).setTransformationProjectionMatrix(gl::kIdentity4);
        glyph_quad.draw(Glyph());
        return WindowPixels();
    };
    {
        SCOPED_TRACE("stop 1: plain colour");
        const WindowPixels pixels = draw(255, 1.0f);
        EXPECT_EQ(pixels.At(32, 1), Colour(255, 0, 0, 255));
        EXPECT_EQ(pixels.At(32, 62), Colour(255, 0, 0, 255));
    }
    {
        SCOPED_TRACE("stop 0.5: the lower half runs to colour1");
        const WindowPixels pixels = draw(255, 0.5f);
        // Row 16 samples v = 16.5 / 64 = 0.26, above the stop, so it is still the pure first
        // colour. Past the stop the share of colour1 is (v - 0.5) / 0.5: row 48 gives 0.516, hence
        // blue 131.5 and red 123.5.
        EXPECT_EQ(pixels.At(32, 16), Colour(255, 0, 0, 255));
        // Rows 48 and 63 sample v = 48.5 / 64 and 63.5 / 64.
        ExpectColour(pixels.At(32, 48), Colour(123.5f, 0, 131.5f, 255));
        ExpectColour(pixels.At(32, 63), Colour(4, 0, 251, 255));
    }
    {
        SCOPED_TRACE("partial coverage scales alpha");
        ExpectColour(draw(128, 1.0f).At(32, 32), Colour(255, 0, 0, 128), 1.0f);
    }
    {
        SCOPED_TRACE("no coverage: discarded");
        // The whole clear pixel must survive. Had the fragment been written with alpha 0, red
        // would read 255 here and not 0.
        EXPECT_EQ(draw(0, 1.0f).At(32, 32), Colour(kClearPixel.r, kClearPixel.g, kClearPixel.b, kClearPixel.a));
    }
}

} // namespace
} // namespace kmr

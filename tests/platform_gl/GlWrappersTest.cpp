/*
 * Runs the GL wrappers against a live context supplied by the fixture. The drawing tests build a
 * small texture-backed target, clear or draw into it, read the pixels back into an Image and
 * compare bytes. The other tests compare what the wrappers report with what raw GL queries answer,
 * so that a stale cache cannot vouch for itself. GL state and a few global switches, such as the
 * grey swizzle and the framebuffer clip, are shared by whatever runs next, which is why tests that
 * change them put them back. Draining the GL errors is often the last check, because a rejected
 * call leaves no other trace.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl.h"
#include "platform/glframebuffer.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "support/GlContext.h"

using namespace kmr::platform;
using namespace kmr::platform::gl;
using kmr_test::GlTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The returned bytes are a copy, so they stay valid even when the image is a temporary, as it is
// where a read is passed in directly.
Bytes pixelBytes(const Image& image, int x, int y) {
    const auto p = image.pixel(x, y);
    return Bytes(p.begin(), p.end());
}

::testing::AssertionResult near(const Bytes& got, const Bytes& expected, int tolerance = 1) {
    // Different lengths fail before any byte is compared, so the loop cannot run past the shorter
    // one. The bytes are promoted to int before the subtraction, so 0 against 1 gives a distance
    // of 1 and does not wrap.
    bool same = got.size() == expected.size();
    for (std::size_t i = 0; same && i < got.size(); ++i) same = std::abs(got[i] - expected[i]) <= tolerance;
    if (same) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "got";
    for (const auto v : got) failure << ' ' << int(v);
    failure << ", expected";
    for (const auto v : expected) failure << ' ' << int(v);
    return failure;
}

// A quad covering the whole viewport, texture coordinate (0, 0) at the bottom-left corner.
Mesh fullScreenQuad() {
    // Each vertex is five floats, x, y, z, u, v, so the 20 values make four vertices. Their order
    // is bottom-left, bottom-right, top-left, top-right, which a triangle strip turns into two
    // triangles sharing a diagonal.
    const float vertices[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    Buffer buffer;
    buffer.setData(std::span<const float>(vertices));
    Mesh mesh(MeshPrimitive::TriangleStrip);
    mesh.addVertexBuffer(std::move(buffer), 3, true).setCount(4);
    return mesh;
}

// An off-screen target whose single colour attachment can be read back. The texture is declared
// before the framebuffer, so it is destroyed after it and outlives the attachment. Storage is
// given before attaching, since an attachment without storage leaves a framebuffer incomplete.
struct Target {
    Texture2D color;
    Framebuffer framebuffer;
    explicit Target(Vector2i size) : framebuffer(size) {
        color.setStorage(PixelFormat::RGBA8, size);
        framebuffer.attachTexture(0, color);
    }
};

} // namespace

TEST_F(GlTest, ContextIsEs30WithAUsableTextureSize) {
    ASSERT_TRUE(isEs30OrLater()) << versionString();
    const auto version = esVersion();
    ASSERT_TRUE(version);
    EXPECT_GE(version->major, 3);
    const int size = maxTextureSize();
    // OpenGL ES 3.0 requires every implementation to support at least 2048.
    EXPECT_GE(size, 2048);
    EXPECT_EQ(maxImageSide(), size);
    setMaxImageSide(0);
}

TEST_F(GlTest, TexturedQuadSamplesEveryFormatAsStoredWithGreyShownGrey) {
    // 3 x 2 texels, each drawn as a 2 x 2 block. Odd widths and padded rows check that uploads
    // follow the image's row alignment; grey formats must sample grey, not red, both through the
    // swizzle and, where there is none (WebGL 2), stored as RGBA8. A red-only texture keeps one
    // channel; without a swizzle it samples red.
    struct Case { bool swizzle; PixelFormat format; GreyUse use; int alignment; Bytes texel; Bytes expected; PixelFormat stored; };
    // For RG8 the second byte becomes alpha, so {90, 128} must read back as {90, 90, 90, 128}.
    // RedOnly makes a difference only without the swizzle: the same texel {90} gives grey with it
    // and {90, 0, 0, 255} without it.
    const Case cases[] = {
        {true, PixelFormat::R8, GreyUse::Grey, 1, {90}, {90, 90, 90, 255}, PixelFormat::R8},
        {true, PixelFormat::R8, GreyUse::Grey, 8, {90}, {90, 90, 90, 255}, PixelFormat::R8},
        {true, PixelFormat::RG8, GreyUse::Grey, 4, {90, 128}, {90, 90, 90, 128}, PixelFormat::RG8},
        {true, PixelFormat::R8, GreyUse::RedOnly, 1, {90}, {90, 90, 90, 255}, PixelFormat::R8},
        {true, PixelFormat::RGB8, GreyUse::Grey, 1, {10, 20, 30}, {10, 20, 30, 255}, PixelFormat::RGB8},
        {true, PixelFormat::RGB8, GreyUse::Grey, 4, {10, 20, 30}, {10, 20, 30, 255}, PixelFormat::RGB8},
        {true, PixelFormat::RGBA8, GreyUse::Grey, 4, {10, 20, 30, 40}, {10, 20, 30, 40}, PixelFormat::RGBA8},
        {false, PixelFormat::R8, GreyUse::Grey, 1, {90}, {90, 90, 90, 255}, PixelFormat::RGBA8},
        {false, PixelFormat::R8, GreyUse::Grey, 8, {90}, {90, 90, 90, 255}, PixelFormat::RGBA8},
        {false, PixelFormat::RG8, GreyUse::Grey, 4, {90, 128}, {90, 90, 90, 128}, PixelFormat::RGBA8},
        {false, PixelFormat::R8, GreyUse::RedOnly, 1, {90}, {90, 0, 0, 255}, PixelFormat::R8},
        {false, PixelFormat::RGB8, GreyUse::Grey, 4, {10, 20, 30}, {10, 20, 30, 255}, PixelFormat::RGB8},
    };
    FlatProgram program(BuiltinProgram::TexturedFlat);
    ASSERT_TRUE(program.ok()) << program.log();
    Mesh quad = fullScreenQuad();
    for (const auto& c : cases) {
        const std::string name = std::string(c.swizzle ? "swizzle" : "no swizzle") + (c.use == GreyUse::RedOnly ? ", red only" : "") +
                                 ", format " + std::to_string(static_cast<int>(c.format)) + ", alignment " + std::to_string(c.alignment);
        // This comes before the texture is made, because the format it is stored in depends on the
        // switch: a grey R8 texture stays R8 with the swizzle and becomes RGBA8 without it.
        setGreySwizzleAvailable(c.swizzle);
        // Three texels rarely fill an aligned row: R8 needs 3 bytes and is padded to 8 at
        // alignment 8, RGB8 needs 9 and is padded to 12 at alignment 4. An upload that assumed
        // tight rows would shift the second row.
        Image image(c.format, {3, 2}, c.alignment);
        // Texel (x, y) is the case's texel brightened by 20 * (x + 3y), so each one differs.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (std::size_t i = 0; i < c.texel.size(); ++i)
                    image.row(y)[x * c.texel.size() + i] = static_cast<std::uint8_t>(c.texel[i] + 20 * (x + 3 * y));
        Texture2D texture;
        ASSERT_TRUE(texture.setStorage(c.format, image.size(), c.use)) << name;
        // The image stays in the case's own format even where the texture is stored as RGBA8, so
        // the upload has to accept the narrower format and widen it.
        ASSERT_TRUE(texture.setSubImage({0, 0}, image)) << name;
        EXPECT_EQ(texture.format(), c.stored) << name;
        // Nearest filtering keeps every 2 x 2 block one flat colour. Linear filtering would blend
        // neighbouring texels and no pixel could be compared exactly.
        texture.setMinificationFilter(SamplerFilter::Nearest).setMagnificationFilter(SamplerFilter::Nearest);

        Target target({6, 4});
        target.framebuffer.bind();
        target.framebuffer.clearColor(0, 0, 0, 0, 0);
        program.bindTexture(texture);
        quad.draw(program);
        const Image pixels = target.framebuffer.read(0, {0, 0}, {6, 4});
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                Bytes expected = c.expected;
                const bool grey = c.use == GreyUse::Grey || c.swizzle;
                // Counts the leading result channels that follow the brightening. A grey R8 texel
                // spreads over red, green and blue while alpha stays 255, so 3; red only changes
                // 1. RG8 changes all 4, because its alpha byte was brightened too.
                const int changed = c.format == PixelFormat::R8 ? (grey ? 3 : 1) : c.format == PixelFormat::RG8 ? 4 : static_cast<int>(c.texel.size());
                // The largest step is at texel (2, 1), 20 * (2 + 3) = 100, and the largest
                // starting byte is 128, so the highest value is 228 and the cast never wraps.
                for (int i = 0; i < changed; ++i) expected[i] = static_cast<std::uint8_t>(expected[i] + 20 * (x + 3 * y));
                // Looks at the top-right pixel of the texel's block, for example pixel (5, 3) for
                // texel (2, 1).
                EXPECT_TRUE(near(pixelBytes(pixels, 2 * x + 1, 2 * y + 1), expected)) << name << ", texel " << x << ", " << y;
            }
        }
        // Draining inside the loop ties an error to the case that caused it and lets the next case
        // start with none pending.
        EXPECT_TRUE(drainErrors().empty()) << name;
    }
    // The last five cases ran with the switch off, and it would otherwise stay off for later
    // tests.
    setGreySwizzleAvailable(true);
}

TEST_F(GlTest, OneLevelTextureWithMipmapFilterIsComplete) {
    // An incomplete texture samples as black; every mipmap filter must still show the texel.
    const SamplerMipmap mipmaps[] = {SamplerMipmap::Base, SamplerMipmap::Nearest, SamplerMipmap::Linear};
    FlatProgram program(BuiltinProgram::TexturedFlat);
    ASSERT_TRUE(program.ok()) << program.log();
    Mesh quad = fullScreenQuad();
    Image image(PixelFormat::RGBA8, {4, 4});
    // Only red and alpha are written; green and blue keep the value the image was created with,
    // which the check below expects to be 0.
    for (std::size_t i = 0; i < image.byteSize(); i += 4) {
        image.data()[i] = 200;
        image.data()[i + 3] = 255;
    }
    for (const auto mipmap : mipmaps) {
        // A full chain for 4 x 4 has three levels, 4, 2 and 1. With only the first one present, GL
        // counts the texture complete under a mipmap filter only if its level range ends there.
        Texture2D texture = Texture2D::fromImage(image);
        texture.setMinificationFilter(SamplerFilter::Linear, mipmap);
        // Drawing the 4 x 4 texture into 2 x 2 pixels minifies it.
        Target target({2, 2});
        target.framebuffer.bind();
        program.bindTexture(texture);
        quad.draw(program);
        // All texels are equal, so whatever blend a filter makes must still come out as 200 red.
        EXPECT_TRUE(near(pixelBytes(target.framebuffer.read(0, {0, 0}, {2, 2}), 0, 0), {200, 0, 0, 255}))
            << "mipmap " << static_cast<int>(mipmap);
    }
}

TEST_F(GlTest, TheTextureMatrixPicksAndMirrorsAPartOfTheImage) {
    // A 2 x 2 image of four colours drawn over a 2 x 2 target: each case's matrix decides which
    // texel every pixel shows.
    FlatProgram program(BuiltinProgram::TexturedFlatTransformed);
    ASSERT_TRUE(program.ok()) << program.log();
    Mesh quad = fullScreenQuad();
    Image image(PixelFormat::RGBA8, {2, 2});
    // Indexed [y][x] with the bottom row first: red and green below, blue and yellow above.
    const Bytes texels[2][2] = {{{200, 0, 0, 255}, {0, 200, 0, 255}}, {{0, 0, 200, 255}, {200, 200, 0, 255}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int i = 0; i < 4; ++i) image.row(y)[x * 4 + i] = texels[y][x][static_cast<std::size_t>(i)];
    Texture2D texture = Texture2D::fromImage(image);
    texture.setMinificationFilter(SamplerFilter::Nearest).setMagnificationFilter(SamplerFilter::Nearest);
    struct Case {
        const char* name;
        Mat3 matrix;
        int shown[2][2][2];  // pixel (x, y) → texel x, y (rows bottom-up)
    };
    // Matrices are column-major, so the last three numbers hold the translation. Pixel centres lie
    // at 0.25 and 0.75. For the top-right quarter, u becomes 0.5u + 0.5, giving 0.625 and 0.875,
    // both in texel 1. Mirrored, u becomes 1 - u, so 0.25 lands on 0.75 and the left pixel shows
    // the right texel.
    const Case cases[] = {
        {"identity until set", kIdentity3, {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}},
        {"the top-right quarter", {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1}, {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}}},
        {"mirrored in u", {-1, 0, 0, 0, 1, 0, 1, 0, 1}, {{{1, 0}, {0, 0}}, {{1, 1}, {0, 1}}}},
        {"axes swapped", {0, 1, 0, 1, 0, 0, 0, 0, 1}, {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}}},
    };
    bool first = true;
    for (const Case& c : cases) {
        // The first case draws with the matrix never set, which proves that a new program starts
        // with the identity. Setting it explicitly there would hide a missing default.
        if (!first) program.setTextureMatrix(c.matrix);
        first = false;
        Target target({2, 2});
        target.framebuffer.bind();
        target.framebuffer.clearColor(0, 0, 0, 0, 0);
        program.bindTexture(texture);
        quad.draw(program);
        const Image pixels = target.framebuffer.read(0, {0, 0}, {2, 2});
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                const int* texel = c.shown[y][x];
                // The table holds x before y while texels is indexed by row first, hence the
                // swapped subscripts.
                EXPECT_TRUE(near(pixelBytes(pixels, x, y), texels[texel[1]][texel[0]]))
                    << c.name << ", pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(drainErrors().empty());
}

TEST_F(GlTest, EachColourAttachmentClearsToItsOwnColour) {
    Texture2D first, second;
    first.setStorage(PixelFormat::RGBA8, {4, 4});
    second.setStorage(PixelFormat::RGBA8, {4, 4});
    Renderbuffer depth;
    depth.setStorage(RenderbufferFormat::DepthComponent32F, {4, 4});
    Framebuffer framebuffer({4, 4});
    framebuffer.attachTexture(0, first).attachTexture(1, second).attachDepthRenderbuffer(depth);
    ASSERT_EQ(framebuffer.checkStatus(FramebufferTarget::Draw), FramebufferStatus::Complete);

    framebuffer.clearColor(0, 1.0f, 0.0f, 0.0f, 1.0f);
    // An alpha of 0.5 is 127.5 in bytes and may be stored as 127 or 128; the tolerance in near()
    // accepts both.
    framebuffer.clearColor(1, 0.0f, 0.0f, 1.0f, 0.5f);
    // The depth clear comes before the reads, so if it disturbed either colour attachment the
    // checks below would show it.
    framebuffer.clearDepth(1.0f);
    EXPECT_TRUE(near(pixelBytes(framebuffer.read(0, {0, 0}, {4, 4}), 3, 3), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixelBytes(framebuffer.read(1, {0, 0}, {4, 4}), 0, 0), {0, 0, 255, 128}));
    // Clearing one attachment leaves the other as it was.
    framebuffer.clearColor(1, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(near(pixelBytes(framebuffer.read(0, {0, 0}, {4, 4}), 1, 2), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixelBytes(framebuffer.read(1, {0, 0}, {4, 4}), 1, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(drainErrors().empty());

    // The area starts at (1, 1) and is 3 x 2, so it ends at (4, 3), still inside the 4 x 4 target.
    const Image read = framebuffer.read(0, {1, 1}, {3, 2});
    EXPECT_EQ(read.format(), PixelFormat::RGBA8);
    EXPECT_EQ(read.rowAlignment(), 4);
}

namespace {
// Asks GL directly which 2D texture a unit holds. It has to make that unit active to do so and
// leaves it active, so anything that depends on the active unit must be read before calling this.
GLuint textureOnUnit(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return static_cast<GLuint>(bound);
}
} // namespace

// Drawing into a texture a sampler unit still holds is a feedback loop (WebGL refuses the draw):
// binding a framebuffer takes its textures off every unit, however they got there, and leaves
// other textures and the active unit alone.
TEST_F(GlTest, BindingAFramebufferTakesItsTexturesOffEveryUnit) {
    Texture2D other;
    other.setStorage(PixelFormat::RGBA8, {2, 2});
    Texture2D sampled;
    sampled.setStorage(PixelFormat::RGBA8, {2, 2});
    // The same texture sits on two units at once, so clearing just one of them would not be
    // enough.
    sampled.bind(0);
    sampled.bind(3);
    // Unit 1 is bound last and so stays the active one, which the next texture and the active-unit
    // check both rely on.
    other.bind(1);
    // A texture made while unit 1 is active lands there too, without a bind of the caller's.
    Texture2D madeLater;
    madeLater.setStorage(PixelFormat::RGBA8, {2, 2});
    Framebuffer framebuffer({2, 2});
    framebuffer.attachTexture(0, sampled).attachTexture(1, madeLater);
    framebuffer.bind();

    // Read before the first textureOnUnit call, which would change the answer.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE1);
    EXPECT_EQ(textureOnUnit(0), 0u);
    EXPECT_EQ(textureOnUnit(1), 0u);  // madeLater
    EXPECT_EQ(textureOnUnit(3), 0u);
    // Unit 1 lost this texture when madeLater landed there, so it is bound afresh to unit 2. That
    // shows a texture outside the framebuffer still reaches GL after the units were cleared, and
    // gives resetState something to take off.
    other.bind(2);
    EXPECT_EQ(textureOnUnit(2), other.id());
    resetState();
    EXPECT_EQ(textureOnUnit(2), 0u);
    // textureOnUnit left unit 2 active through a raw GL call, so unit 0 is selected again by hand.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(drainErrors().empty());
}

// A frame redrawn in part clips only its own target: whatever is drawn into another target on the
// way (an effect pass, a copy) stays whole, and so does the target once the clip is cleared.
TEST_F(GlTest, AFramebufferClipHoldsOnlyWhileItsFramebufferIsBoundForDrawing) {
    const Vector2i size{8, 8};
    Target frame(size);
    Target other(size);
    // Paints the whole frame black before the clip exists, so that pixels outside the clip have a
    // known colour later.
    frame.framebuffer.clearColor(0, 0, 0, 0, 1);
    // The clip starts at (2, 3) and is 3 x 2, so it covers x from 2 to 4 and y from 3 to 4.
    setFramebufferClip(frame.framebuffer.id(), {2, 3}, {3, 2});
    frame.framebuffer.clearColor(0, 1, 0, 0, 1);
    // Bound between two clipped draws of the frame, as an effect pass is.
    other.framebuffer.clearColor(0, 0, 0, 1, 1);
    // The same green clear goes through the general state calls this time, so the clip must be in
    // force again as soon as the frame is rebound.
    frame.framebuffer.bind();
    setClearColor(0, 1, 0, 1);
    clear(ClearColor);
    // Switches the draw target by id and not through the Framebuffer object. The clip has to be
    // lifted on this route too, or the yellow clear would cover only part of the other target.
    bindDrawFramebuffer(other.framebuffer.id());
    setClearColor(1, 1, 0, 1);
    clear(ClearColor);
    clearFramebufferClip();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    const Image framePixels = frame.framebuffer.read(0, {0, 0}, size);
    const Image otherPixels = other.framebuffer.read(0, {0, 0}, size);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            // The clip rectangle as half-open ranges: 2 + 3 = 5 ends x and 3 + 2 = 5 ends y.
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 5;
            EXPECT_EQ(pixelBytes(framePixels, x, y), inside ? Bytes({0, 255, 0, 255}) : Bytes({0, 0, 0, 255}))
                << x << ", " << y;
            EXPECT_EQ(pixelBytes(otherPixels, x, y), Bytes({255, 255, 0, 255})) << x << ", " << y;
        }
    }
    // Both corners checked below lie outside the old clip, so they turn white only if the clip is
    // really gone.
    frame.framebuffer.clearColor(0, 1, 1, 1, 1);
    const Image cleared = frame.framebuffer.read(0, {0, 0}, size);
    EXPECT_EQ(pixelBytes(cleared, 0, 0), Bytes({255, 255, 255, 255}));
    EXPECT_EQ(pixelBytes(cleared, 7, 7), Bytes({255, 255, 255, 255}));
    resetState();
    EXPECT_TRUE(drainErrors().empty());
}

TEST_F(GlTest, IncompleteFramebuffersNameTheirStatusForDrawAndRead) {
    Framebuffer empty({4, 4});
    // GL has separate binding points for drawing and reading, so the status is asked for on each.
    for (const auto target : {FramebufferTarget::Draw, FramebufferTarget::Read}) {
        const auto status = empty.checkStatus(target);
        EXPECT_EQ(status, FramebufferStatus::IncompleteMissingAttachment);
        EXPECT_STREQ(framebufferStatusName(status), "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
    }
    // A texture without storage makes its attachment incomplete.
    Texture2D noStorage;
    Framebuffer broken({4, 4});
    broken.attachTexture(0, noStorage);
    const auto status = broken.checkStatus(FramebufferTarget::Draw);
    EXPECT_EQ(status, FramebufferStatus::IncompleteAttachment);
    EXPECT_STREQ(framebufferStatusName(status), "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");

    // framebufferStatus takes only a target and reports on whatever is bound there, so the default
    // framebuffer has to be bound first.
    bindDefaultFramebuffer();
    EXPECT_EQ(framebufferStatus(FramebufferTarget::Draw), FramebufferStatus::Complete);
    EXPECT_EQ(framebufferStatus(FramebufferTarget::Read), FramebufferStatus::Complete);
    EXPECT_STREQ(framebufferStatusName(FramebufferStatus::Complete), "GL_FRAMEBUFFER_COMPLETE");
}

TEST_F(GlTest, ShaderAndLinkFailuresReturnTheDriverLog) {
    // None of the sources here has a #version line, although layout qualifiers and in/out
    // variables need GLSL ES 3.00, so build has to supply it.
    const char* const vertex = "layout(location = 0) in highp vec3 position;\n"
                               "out highp vec3 value;\n"
                               "void main() { value = position; gl_Position = vec4(position, 1.0); }\n";
    struct Case { const char* name; const char* vertex; const char* fragment; const char* logStarts; };
    // Each case fails at a different stage, and the log's prefix must name that stage. In the last
    // one both shaders compile on their own; the vec3 output meeting a vec2 input is found only
    // when linking.
    const Case cases[] = {
        {"vertex syntax", "void main() { gl_Position = nonsense; }", "out lowp vec4 c; void main() { c = vec4(1.0); }",
         "vertex shader: "},
        {"fragment syntax", vertex, "out lowp vec4 c; void main() { c = vec4(1.0) }", "fragment shader: "},
        {"varying type mismatch", vertex, "in highp vec2 value; out lowp vec4 c; void main() { c = vec4(value, 0.0, 1.0); }",
         "link: "},
    };
    for (const auto& c : cases) {
        Program program;
        EXPECT_FALSE(program.build(c.vertex, c.fragment)) << c.name;
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // exactly when the log begins with the prefix.
        EXPECT_EQ(program.log().rfind(c.logStarts, 0), 0u) << c.name << ": " << program.log();
        EXPECT_GT(program.log().size(), std::string(c.logStarts).size()) << c.name << " has no driver text";
    }

    Program good;
    // The shader really uses tint, since a linker may drop an unused uniform and its location
    // would then be -1.
    ASSERT_TRUE(good.build(vertex, "in highp vec3 value; uniform lowp vec4 tint; out lowp vec4 c; void main() { c = tint + vec4(value, 0.0); }"))
        << good.log();
    EXPECT_GE(good.uniformLocation("tint"), 0);
    EXPECT_EQ(good.uniformLocation("missing"), -1);
    // GL silently ignores a uniform set at location -1, so a name the shader lacks must not raise
    // an error.
    good.setUniform(good.uniformLocation("missing"), Vec4{1, 2, 3, 4});
    good.setUniform(good.uniformLocation("tint"), Vec4{1, 2, 3, 4});
    EXPECT_TRUE(drainErrors().empty());
}

TEST_F(GlTest, UniformSettersReachTheProgram) {
    Program program;
    // Every uniform feeds gl_Position, which keeps the linker from removing any of them.
    ASSERT_TRUE(program.build("uniform highp mat4 m4; uniform highp mat3 m3; uniform highp vec2 v2; uniform highp vec3 v3;\n"
                              "uniform highp float f; uniform highp int i;\n"
                              "void main() { gl_Position = m4 * vec4(m3 * v3, 1.0) + vec4(v2, f, float(i)); }",
                              "out lowp vec4 c; void main() { c = vec4(1.0); }"))
        << program.log();
    program.setUniform(program.uniformLocation("m4"), kIdentity4);
    program.setUniform(program.uniformLocation("m3"), Mat3{1, 2, 3, 4, 5, 6, 7, 8, 9});
    program.setUniform(program.uniformLocation("v2"), Vec2{0.5f, 0.25f});
    program.setUniform(program.uniformLocation("v3"), Vec3{1, 2, 3});
    program.setUniform(program.uniformLocation("f"), 0.75f);
    program.setUniform(program.uniformLocation("i"), 7);
    // A setter that called the wrong glUniform variant for its type would leave an invalid
    // operation error here.
    EXPECT_TRUE(drainErrors().empty());

    // Nine different values make a transposed upload visible: element 1 would read back as 4
    // instead of 2.
    float m3[9] = {};
    glGetUniformfv(program.id(), program.uniformLocation("m3"), m3);
    EXPECT_EQ(m3[1], 2.0f);  // column-major, as given
    EXPECT_EQ(m3[8], 9.0f);
    float v2[2] = {};
    glGetUniformfv(program.id(), program.uniformLocation("v2"), v2);
    EXPECT_EQ(v2[1], 0.25f);
    GLint i = 0;
    glGetUniformiv(program.id(), program.uniformLocation("i"), &i);
    EXPECT_EQ(i, 7);
}

TEST_F(GlTest, ErrorDrainNamesEachPendingKindOnce) {
    Shader shader(ShaderType::Vertex, "void main() {}");
    const GLuint shaderId = shader.id();
    struct Case { const char* name; std::function<void()> provoke; };
    const Case cases[] = {
        {"GL::Renderer::Error::InvalidEnum", [] { glEnable(0x1234); }},
        {"GL::Renderer::Error::InvalidValue", [] { glLineWidth(-1.0f); }},
        // A shader is not a program.
        {"GL::Renderer::Error::InvalidOperation", [shaderId] { glUseProgram(shaderId); }},
    };
    // GL keeps a raised error flag until it is read and does not count repeats, so provoking an
    // error twice must yield one name. The second drain proves that the first left nothing behind.
    for (const auto& c : cases) {
        c.provoke();
        c.provoke();
        std::vector<std::string> names;
        for (const Error e : drainErrors()) names.emplace_back(errorName(e));
        EXPECT_EQ(names, std::vector<std::string>{c.name});
        EXPECT_TRUE(drainErrors().empty()) << c.name;
    }

    struct NameCase { Error error; const char* name; };
    const NameCase names[] = {
        {Error::InvalidFramebufferOperation, "GL::Renderer::Error::InvalidFramebufferOperation"},
        {Error::OutOfMemory, "GL::Renderer::Error::OutOfMemory"},
        {Error::Unknown, "GL::Renderer::Error::Unknown"},
    };
    // These kinds are not provoked here; only their names are checked.
    for (const auto& c : names) EXPECT_STREQ(errorName(c.error), c.name);
}

TEST_F(GlTest, RepeatedStateMakesNoGlCall) {
    struct Case { const char* name; void (*set)(); };
    const Case cases[] = {
        {"blending", [] { setBlending(true); }},
        {"blend function", [] { setBlendFunction(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha); }},
        {"depth test", [] { setDepthTest(true); }},
        {"depth mask", [] { setDepthMask(false); }},
        {"face culling", [] { setFaceCulling(true); }},
        {"scissor test", [] { setScissorTest(true); }},
        {"scissor", [] { setScissor({1, 2}, {3, 4}); }},
        {"viewport", [] { setViewport({0, 0}, {7, 9}); }},
        {"clear colour", [] { setClearColor(0.1f, 0.2f, 0.3f, 1.0f); }},
    };
    // Each case sets a value that differs from the state the test starts in, so the first call
    // must count exactly one change and the repeat none. A new case that used a current value
    // would fail at the first check.
    for (const auto& c : cases) {
        const std::uint64_t before = stateChangeCount();
        c.set();
        EXPECT_EQ(stateChangeCount(), before + 1) << c.name;
        c.set();
        EXPECT_EQ(stateChangeCount(), before + 1) << c.name << " set again";
    }
    // Asks GL itself, because the counter alone would not show that the call arrived.
    GLboolean blend = GL_FALSE;
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_EQ(blend, GL_TRUE);

    // Defaults again: the cache and GL agree.
    resetState();
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_EQ(blend, GL_FALSE);
    // Blending off and depth writes on are the state after the reset, so neither call may count as
    // a change.
    const std::uint64_t before = stateChangeCount();
    setBlending(false);
    setDepthMask(true);
    EXPECT_EQ(stateChangeCount(), before);

    // A deleted program's name may come back for a new one, which must still be made current.
    std::uint32_t oldId = 0;
    {
        // The program is destroyed at the end of this block while it is still the one in use. If
        // the cache kept its id and the next program received the same one, use() would be taken
        // for a repeat and skipped.
        FlatProgram program(BuiltinProgram::Flat);
        program.use();
        oldId = program.id();
    }
    FlatProgram next(BuiltinProgram::Line);
    ASSERT_TRUE(next.ok());
    next.use();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<std::uint32_t>(current), next.id()) << "old id " << oldId;
}

TEST_F(GlTest, WrapperReleasedOnAnotherThreadIsDeletedByTheOwnersDrain) {
    auto texture = std::make_unique<Texture2D>();
    texture->setStorage(PixelFormat::RGBA8, {2, 2});
    const GLuint id = texture->id();
    // A generated name counts as a texture only once it has been bound, so this also confirms that
    // setStorage bound it.
    ASSERT_TRUE(glIsTexture(id));
    // The lambda owns the texture and is mutable so that it can release it. The release therefore
    // happens on a thread that has no current context, where deleting the GL name directly would
    // not work.
    std::thread worker([moved = std::move(texture)]() mutable { moved.reset(); });
    // Joining first makes sure the release has finished before the queue is counted.
    worker.join();
    EXPECT_EQ(pendingDeletionCount(), 1u);
    EXPECT_TRUE(glIsTexture(id)) << "deleted off the context's thread";
    drainDeletionQueue();
    EXPECT_EQ(pendingDeletionCount(), 0u);
    EXPECT_FALSE(glIsTexture(id));
}

TEST_F(GlTest, ManyTexturesCreatedAndDestroyedLeakNoNames) {
    std::vector<GLuint> ids;
    const std::size_t before = liveNameCount(ObjectKind::Texture);
    Image texel(PixelFormat::RGBA8, {1, 1});
    for (int i = 0; i < 10000; ++i) {
        Texture2D texture = Texture2D::fromImage(texel);
        // GL may hand out the same name again after a deletion, so this list can hold repeats;
        // that is harmless, since every name in it must be dead at the end.
        ids.push_back(texture.id());
        // Moving hands the name over; only one of the two deletes it.
        Texture2D moved = std::move(texture);
        EXPECT_EQ(texture.id(), 0u);
    }
    int alive = 0;
    for (const GLuint id : ids) alive += glIsTexture(id) ? 1 : 0;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(liveNameCount(ObjectKind::Texture), before);
    // Textures destroyed on the context's own thread are deleted at once and never wait in the
    // queue.
    EXPECT_EQ(pendingDeletionCount(), 0u);
    EXPECT_TRUE(drainErrors().empty());
}

TEST_F(GlTest, CubeMapFacesTakeTheirOwnPixels) {
    CubeMapTexture cube;
    EXPECT_FALSE(cube.setStorage(PixelFormat::RGBA8, {4, 2}));  // faces must be square
    ASSERT_TRUE(cube.setStorage(PixelFormat::RGB8, {2, 2}));
    for (int face = 0; face < 6; ++face) {
        // With alignment 1 an RGB8 row is 6 bytes, not a multiple of 4, so the upload has to
        // follow the image's alignment here too.
        Image image(PixelFormat::RGB8, {2, 2}, 1);
        for (auto& byte : image.data()) byte = static_cast<std::uint8_t>(40 * face);
        EXPECT_TRUE(cube.setSubImage(static_cast<CubeMapFace>(face), {0, 0}, image)) << face;
    }
    // A 2 x 2 image placed at (1, 1) would reach (3, 3), beyond the 2 x 2 face. The next call is
    // refused because its format differs from the storage.
    EXPECT_FALSE(cube.setSubImage(CubeMapFace::PositiveX, {1, 1}, Image(PixelFormat::RGB8, {2, 2}, 1)));
    EXPECT_FALSE(cube.setSubImage(CubeMapFace::PositiveX, {0, 0}, Image(PixelFormat::RGBA8, {2, 2})));
    cube.setMinificationFilter(SamplerFilter::Linear, SamplerMipmap::Linear).setMagnificationFilter(SamplerFilter::Linear);
    // The unit number must match the value given to the cube sampler uniform below.
    cube.bind(1);

    // Sample every face's centre through a small program.
    Program program;
    ASSERT_TRUE(program.build("layout(location = 0) in highp vec3 position; void main() { gl_Position = vec4(position, 1.0); }",
                              "uniform lowp samplerCube cube; uniform highp vec3 direction; out lowp vec4 c;\n"
                              "void main() { c = texture(cube, direction); }"))
        << program.log();
    program.setUniform(program.uniformLocation("cube"), 1);
    // Listed in the order of the face numbers, +X, -X, +Y, -Y, +Z, -Z, so one index picks both the
    // face and the direction through its centre.
    const Vec3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    Mesh quad = fullScreenQuad();
    Target target({2, 2});
    target.framebuffer.bind();
    for (int face = 0; face < 6; ++face) {
        program.setUniform(program.uniformLocation("direction"), directions[face]);
        quad.draw(program);
        const auto v = static_cast<std::uint8_t>(40 * face);
        // The direction is the same for the whole quad, so any pixel shows the face's value; face
        // 5 gives 40 * 5 = 200.
        EXPECT_TRUE(near(pixelBytes(target.framebuffer.read(0, {0, 0}, {2, 2}), 1, 1), {v, v, v, 255})) << "face " << face;
    }
}

TEST_F(GlTest, LineProgramDrawsTheWireCubeOutline) {
    FlatProgram program(BuiltinProgram::Line);
    ASSERT_TRUE(program.ok()) << program.log();
    Mesh cube = compileLineMesh(wireCubeData());
    // Twelve edges with two end points each make 24.
    EXPECT_EQ(cube.count(), 24);
    // Half size, seen along z: a square outline with corners at a quarter of the target.
    Mat4 half = kIdentity4;
    // Entries 0, 5 and 10 are the x, y and z scales on the diagonal. Corners at -0.5 and 0.5 land
    // at pixels 4 and 12 of 16.
    half[0] = half[5] = half[10] = 0.5f;
    program.setTransformationProjectionMatrix(half).setColor({0, 1, 0, 1});
    Target target({16, 16});
    target.framebuffer.bind();
    target.framebuffer.clearColor(0, 0, 0, 0, 1);
    cube.draw(program);
    const Image pixels = target.framebuffer.read(0, {0, 0}, {16, 16});
    EXPECT_TRUE(near(pixelBytes(pixels, 8, 8), {0, 0, 0, 255})) << "inside the outline";
    // Without perspective the front and back squares coincide, leaving four sides of about 8
    // pixels, roughly 32 lit. The wide bounds allow for drivers that place lines on pixel edges
    // differently, yet still reject a missing or filled shape.
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) lit += pixelBytes(pixels, x, y)[1] == 255 ? 1 : 0;
    EXPECT_GT(lit, 16);
    EXPECT_LT(lit, 60);

    // Only checks that the sphere draws without a GL error; its pixels are not examined.
    Mesh sphere = compileLineMesh(wireSphereData());
    sphere.draw(program);
    EXPECT_TRUE(drainErrors().empty());
}

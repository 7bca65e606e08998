// The texture resource on a real OpenGL ES context: upload, filtering, pixel read-back and
// release from other threads.

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "platform/gl.h"
#include "platform/gltexture.h"
#include "render/ResourceRelease.h"
#include "render/Texture.h"
#include "render_gl/GlRenderWorld.h"
#include "state/AssetVars.h"
#include "support/GlEnvironment.h"

namespace kmr {
namespace {

using platform::Image;
using platform::PixelFormat;
using Colour = CoreMath::Colour;
namespace gl = platform::gl;

// Each case drives one Texture through its two forms: pixels decoded in memory and a GL texture.
// Loading fills the first, getTextureToRender uploads and gives the second, and getPixel needs the
// pixels again, so it either decodes the stream once more or reads them back from GL. The cases
// watch this from outside, through the tracked byte count, the GL texture names, the filter
// parameters and the queue of names waiting for deletion. GL work stays on the test's own thread,
// which owns the context; a texture let go elsewhere is only queued until drainDeletionQueue runs
// here.
class TextureGlTest : public test::GlRenderWorld {
protected:

    // The bytes run 0, 7, 14 and so on, cut to 8 bits, so neighbouring pixels and their alpha
    // differ. The cases that use it depend on the size alone.
    static std::shared_ptr<NStream> PngStream(int width, int height) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
        return std::make_shared<NStream>(NFilepath(L"/Images/t.png"), Png(PixelFormat::RGBA8, width, height, pixels));
    }
    // Reads the parameter from GL itself rather than from the Texture, and leaves the texture
    // bound to the active unit.
    static GLint Filter(const gl::Texture2D& texture, GLenum which) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, texture.id());
        glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
        return value;
    }
};

TEST_F(TextureGlTest, TheUploadReplacesTheDecodedCopyInTheCount) {
    auto stream = PngStream(16, 16);
    const std::uint64_t before = GetTrackedMemoryBytes();
    {
        Texture texture;
        ASSERT_TRUE(texture.loadFromStream(stream));
        // A 16 x 16 RGBA image takes 16 * 16 * 4 = 1024 bytes. Loading counts twice that, and
        // after the upload a single 1024 remains.
        EXPECT_EQ(GetTrackedMemoryBytes() - before, 2048u);
        ASSERT_NE(texture.getTextureToRender(), nullptr);
        EXPECT_EQ(GetTrackedMemoryBytes() - before, 1024u);
        EXPECT_EQ(texture.getTextureToRender()->size(), (platform::Vector2i{16, 16}));
    }
    // Checked before RunPosted, so the count must fall when the texture is destroyed and not when
    // posted work runs.
    EXPECT_EQ(GetTrackedMemoryBytes(), before);
    RunPosted();
}

TEST_F(TextureGlTest, APixelQueryDecodesAgainAndTheNextRenderUploadsAgain) {
    Texture texture;
    ASSERT_TRUE(texture.loadFromStream(PngStream(4, 4)));
    const gl::Texture2D* first = texture.getTextureToRender();
    ASSERT_NE(first, nullptr);
    // The name is copied out now, because the pixel query may replace the object that first points
    // to.
    const std::uint32_t firstId = first->id();
    ASSERT_TRUE(texture.getPixel({1, 1}));
    const gl::Texture2D* second = texture.getTextureToRender();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id(), firstId);
}

TEST_F(TextureGlTest, PixelsOfAnUploadedTextureBuiltFromDataAreReadBack) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> bottomRow;  // 2 pixels
        Colour bottomLeft;
    };
    const Case cases[] = {
        {"RGBA8", PixelFormat::RGBA8, {10, 20, 30, 40, 50, 60, 70, 80}, Colour(10, 20, 30, 40)},
        {"RGB8", PixelFormat::RGB8, {10, 20, 30, 50, 60, 70}, Colour(10, 20, 30, 255)},
        {"grey", PixelFormat::R8, {10, 50}, Colour(10, 10, 10, 255)},
        {"grey with alpha", PixelFormat::RG8, {10, 20, 50, 60}, Colour(10, 10, 10, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.format, {2, 2}, 4);
        // Row 0 of the image is the bottom one, while getPixel counts y from the top, so these
        // bytes are expected back at y = 1.
        std::copy(c.bottomRow.begin(), c.bottomRow.end(), image.row(0).begin());
        Texture texture;
        ASSERT_TRUE(texture.loadFromData(image));
        ASSERT_NE(texture.getTextureToRender(), nullptr);
        // Emptied here so that the search below sees only what the pixel query logs.
        log->Clear();
        EXPECT_EQ(texture.getPixel({0, 1}), c.bottomLeft);
        EXPECT_FALSE(log->Contains(L"FAILED CHECK"));
        // The cache holds 2 x 2 pixels at four bytes, 16 in all, whatever the source format; the
        // image's own bytes stay counted beside it.
        EXPECT_EQ(texture.GetUsedMemory(), image.byteSize() + 16u) << "the pixel cache counts";
    }
    gl::bindDefaultFramebuffer();
    EXPECT_TRUE(gl::drainErrors().empty());
}

TEST_F(TextureGlTest, FilteringFollowsTheImageQualityUntilItIsSet) {
    Texture texture;
    EXPECT_TRUE(texture.isSmooth()) << "quality 1 at start";
    ASSERT_TRUE(texture.loadFromStream(PngStream(2, 2)));
    const gl::Texture2D* uploaded = texture.getTextureToRender();
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);

    Sys().assets.imageDefaultQuality.Reset(ImageQuality::nearest);
    // The changed quality is expected on the texture once it has been fetched for rendering again.
    uploaded = texture.getTextureToRender();
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);

    texture.setSmooth(true);
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MAG_FILTER), GL_LINEAR) << "at once, on the uploaded texture";
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    Sys().assets.imageDefaultQuality.Reset(ImageQuality::nearest);
    // Fetching again gives the quality its chance to be applied, so a filter that is still linear
    // shows that the explicit setting wins.
    uploaded = texture.getTextureToRender();
    EXPECT_EQ(Filter(*uploaded, GL_TEXTURE_MAG_FILTER), GL_LINEAR) << "no longer follows the quality";
}

TEST_F(TextureGlTest, ATextureDroppedOnAWorkerIsDeletedOnTheEngineThread) {
    auto texture = std::make_shared<Texture>();
    ASSERT_TRUE(texture->loadFromStream(PngStream(4, 4)));
    ASSERT_NE(texture->getTextureToRender(), nullptr);
    const std::size_t live = gl::liveNameCount(gl::ObjectKind::Texture);
    const std::size_t pending = gl::pendingDeletionCount();
    // The lambda takes over the last reference, so the destructor runs on the worker, and join
    // makes sure it is over before the queue is read.
    std::thread([dropped = std::move(texture)]() mutable { dropped.reset(); }).join();
    EXPECT_EQ(gl::pendingDeletionCount(), pending + 1) << "no GL call without a context";
    gl::drainDeletionQueue();
    EXPECT_EQ(gl::pendingDeletionCount(), 0u);
    EXPECT_EQ(gl::liveNameCount(gl::ObjectKind::Texture), live - 1);
}

} // namespace
} // namespace kmr

// The texture resource without GL: decoding, its memory count, pixels, resizing and PNG saves.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "render/ResourceRelease.h"
#include "render/Texture.h"
#include "support/RenderWorld.h"

namespace kmr {
namespace {

using platform::Image;
using platform::PixelFormat;
using Colour = CoreMath::Colour;

class TextureTest : public test::RenderWorld {
protected:
    static std::shared_ptr<NStream> Stream(const std::string& bytes, const wchar_t* path = L"/Images/t.png") {
        return std::make_shared<NStream>(NFilepath(path), bytes);
    }
    // A picture whose every pixel differs: pixel (x, y) of the top-down picture holds
    // (10 x + 1, 10 y + 2, 3, 200 + x) in its first channels.
    static std::vector<std::uint8_t> Pattern(int width, int height, int channels) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t all[4] = {static_cast<std::uint8_t>(10 * x + 1), static_cast<std::uint8_t>(10 * y + 2), 3,
                                             static_cast<std::uint8_t>(200 + x)};
                pixels.insert(pixels.end(), all, all + channels);
            }
        }
        return pixels;
    }
    static Colour PatternColour(int x, int y) {
        return Colour(10.0f * x + 1, 10.0f * y + 2, 3, 200.0f + x);
    }
};

TEST_F(TextureTest, ANonImageLeavesTheTextureAsItWas) {
    Texture texture;
    EXPECT_FALSE(texture.loadFromStream(nullptr));
    EXPECT_FALSE(texture.loadFromStream(Stream("no image at all")));
    EXPECT_EQ(texture.getSize(), CoreMath::Vector2<int>(0, 0));
    EXPECT_EQ(texture.getFilepath(), NFilepath());
    EXPECT_EQ(texture.GetUsedMemory(), 0u);

    // A known signature that does not decode is an error naming the file: bad input, not a failed
    // check, whose box is titled fatal although the game goes on.
    std::string cut = Png(PixelFormat::RGBA8, 4, 4, Pattern(4, 4, 4));
    cut.resize(40);
    EXPECT_FALSE(texture.loadFromStream(Stream(cut, L"/Images/cut.png")));
    EXPECT_FALSE(log->Contains(L"FAILED CHECK"));
    EXPECT_TRUE(log->Contains(L"image could not be decoded: "));
    EXPECT_TRUE(log->Contains(L"/images/cut.png"));
}

TEST_F(TextureTest, ALoadedImageCountsItsDecodedCopyAndItsUpload) {
    auto stream = Stream(Png(PixelFormat::RGBA8, 16, 16, Pattern(16, 16, 4)));
    const std::uint64_t before = GetTrackedMemoryBytes();
    {
        Texture texture;
        ASSERT_TRUE(texture.loadFromStream(stream));
        EXPECT_EQ(GetTrackedMemoryBytes() - before, 2048u);
        EXPECT_EQ(texture.getSize(), CoreMath::Vector2<int>(16, 16));
        EXPECT_EQ(texture.getFilepath(), NFilepath(L"/Images/t.png"));
    }
    EXPECT_EQ(GetTrackedMemoryBytes(), before);
    // A texture that never held an image takes nothing off.
    { Texture empty; }
    EXPECT_EQ(GetTrackedMemoryBytes(), before);
}

TEST_F(TextureTest, PixelsAreCountedFromTheTopRow) {
    struct Case {
        const char* name;
        PixelFormat format;
        Colour topLeft;
        Colour bottomRight;
    };
    // Grey pictures spread their grey over red, green and blue; grey with alpha keeps its alpha.
    const Case cases[] = {
        {"RGBA8", PixelFormat::RGBA8, PatternColour(0, 0), PatternColour(2, 1)},
        {"RGB8", PixelFormat::RGB8, Colour(1, 2, 3, 255), Colour(21, 12, 3, 255)},
        {"grey", PixelFormat::R8, Colour(1, 1, 1, 255), Colour(21, 21, 21, 255)},
        {"grey with alpha", PixelFormat::RG8, Colour(1, 1, 1, 2), Colour(21, 21, 21, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture;
        ASSERT_TRUE(texture.loadFromStream(Stream(Png(c.format, 3, 2, Pattern(3, 2, platform::pixelSize(c.format))))));
        EXPECT_EQ(texture.getPixel({0, 0}), c.topLeft);
        EXPECT_EQ(texture.getPixel({2, 1}), c.bottomRight);
        for (CoreMath::Vector2<int> outside : {CoreMath::Vector2<int>(3, 0), CoreMath::Vector2<int>(0, -1),
                                               CoreMath::Vector2<int>(-1, 0), CoreMath::Vector2<int>(0, 2)}) {
            EXPECT_EQ(texture.getPixel(outside), std::nullopt);
        }
        // The cache (4 bytes a pixel) replaced the decoded copy, which the stream can give again.
        const std::uint64_t used = texture.GetUsedMemory();
        ASSERT_NE(texture.GetImageData(), nullptr);
        EXPECT_EQ(used, 3u * 2u * 4u + texture.GetImageData()->byteSize());
    }
    EXPECT_FALSE(log->Contains(L"cannot convert format"));
}

TEST_F(TextureTest, APixelQueryKeepsThePictureOfATextureBuiltFromData) {
    Texture texture;
    ASSERT_TRUE(texture.loadFromData(Image(PixelFormat::RGBA8, {2, 2}, {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6}, 4)));
    EXPECT_EQ(texture.getPixel({0, 0}), Colour(7, 7, 7, 7));
    ASSERT_NE(texture.GetImageData(), nullptr) << "nothing could decode it again";
    EXPECT_FALSE(log->Contains(L"FAILED CHECK"));
}

TEST_F(TextureTest, ResizeTakesTheNearestStoredPixelRowsByTheirStride) {
    // 4 x 4 to 2 x 2: columns and rows 0 and 2 of the stored (bottom-up) image.
    Image four(PixelFormat::RGBA8, {4, 4}, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t value[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255};
            std::copy_n(value, 4, four.row(y).begin() + 4 * x);
        }
    }
    Texture texture;
    ASSERT_TRUE(texture.loadFromStream(Stream(Png(PixelFormat::RGBA8, 4, 4, Pattern(4, 4, 4)))));
    EXPECT_TRUE(texture.resize({4, 4}));
    EXPECT_EQ(texture.getFilepath(), NFilepath(L"/Images/t.png")) << "the same size changes nothing";
    ASSERT_TRUE(texture.loadFromData(four));
    ASSERT_TRUE(texture.resize({2, 2}));
    EXPECT_EQ(texture.getSize(), CoreMath::Vector2<int>(2, 2));
    EXPECT_EQ(texture.getFilepath(), NFilepath());
    // Stored rows 0 and 2 are the picture's bottom row and its second from the top.
    EXPECT_EQ(texture.getPixel({0, 1}), Colour(0, 0, 0, 255));
    EXPECT_EQ(texture.getPixel({1, 1}), Colour(2, 0, 0, 255));
    EXPECT_EQ(texture.getPixel({0, 0}), Colour(0, 2, 0, 255));
    EXPECT_EQ(texture.getPixel({1, 0}), Colour(2, 2, 0, 255));

    // An RGB picture of odd width has padded rows (alignment 4: 9 bytes of pixels, 12 a row).
    Image rgb(PixelFormat::RGB8, {3, 2}, 4);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const std::uint8_t value[3] = {static_cast<std::uint8_t>(50 * y + x), 7, 8};
            std::copy_n(value, 3, rgb.row(y).begin() + 3 * x);
        }
    }
    ASSERT_TRUE(texture.loadFromData(rgb));
    ASSERT_TRUE(texture.resize({3, 1}));
    EXPECT_EQ(texture.getPixel({0, 0}), Colour(0, 7, 8, 255));
    EXPECT_EQ(texture.getPixel({2, 0}), Colour(2, 7, 8, 255));
    ASSERT_TRUE(texture.loadFromData(rgb));
    ASSERT_TRUE(texture.resize({1, 2}));
    EXPECT_EQ(texture.getPixel({0, 0}), Colour(50, 7, 8, 255)) << "the top row is stored row 1";
}

TEST_F(TextureTest, SaveAsPngWritesUnderTheWriteDirectoryAndReplaces) {
    // The stream loader made "Screenshots/" at start-up; project paths find it in any letter case.
    const std::filesystem::path file = log->Root() / "write" / "Screenshots" / "shot.png";
    auto readBack = [&file] {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return platform::decodeImage(bytes);
    };
    for (std::uint8_t shade : {40, 90}) {
        Texture texture;
        ASSERT_TRUE(texture.loadFromData(Image(PixelFormat::RGBA8, {1, 2}, {shade, 0, 0, 255, 0, shade, 0, 255}, 4)));
        ASSERT_TRUE(texture.saveAsPng(L"/screenshots/shot.png"));
        const std::optional<Image> saved = readBack();
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->size(), (platform::Vector2i{1, 2}));
        EXPECT_EQ(saved->pixel(0, 0)[0], shade) << "bottom row stays the bottom row";
        EXPECT_EQ(saved->pixel(0, 1)[1], shade);
    }
    Texture empty;
    log->Clear();
    EXPECT_FALSE(empty.saveAsPng(L"/screenshots/none.png"));
    EXPECT_TRUE(log->Contains(L"Texture::saveAsPng failed. filepath: '/screenshots/none.png'"));
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "none.png"));
}

} // namespace
} // namespace kmr

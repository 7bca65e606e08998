#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"

using namespace kmr::platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(KMR_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes pixelBytes(const Image& image, int x, int y) {
    const auto p = image.pixel(x, y);
    return Bytes(p.begin(), p.end());
}

// The small fixtures are 3 x 2 pictures; the top row is written first in every file.
struct SmallFixture {
    const char* file;
    ImageFileType type;
    PixelFormat format;
    std::vector<Bytes> top;     // left to right
    std::vector<Bytes> bottom;  // left to right
};

const std::vector<SmallFixture>& smallFixtures() {
    static const std::vector<SmallFixture> fixtures = {
        {"rgba.png", ImageFileType::Png, PixelFormat::RGBA8,
         {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 64}}},
        {"rgb.png", ImageFileType::Png, PixelFormat::RGB8,
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
         {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}},
        {"grey.png", ImageFileType::Png, PixelFormat::R8, {{10}, {50}, {90}}, {{130}, {170}, {210}}},
        {"grey_alpha.png", ImageFileType::Png, PixelFormat::RG8,
         {{10, 255}, {50, 225}, {90, 195}}, {{130, 165}, {170, 135}, {210, 105}}},
        {"rgb.bmp", ImageFileType::Bmp, PixelFormat::RGB8,
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
         {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}},
        {"rgba_lossless.webp", ImageFileType::WebP, PixelFormat::RGBA8,
         {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 64}}},
    };
    return fixtures;
}

void expectSmallFixture(const Image& image, const SmallFixture& f) {
    ASSERT_EQ(image.size(), (Vector2i{3, 2})) << f.file;
    EXPECT_EQ(image.format(), f.format) << f.file;
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(pixelBytes(image, x, 1), f.top[x]) << f.file << " top row, x " << x;
        EXPECT_EQ(pixelBytes(image, x, 0), f.bottom[x]) << f.file << " bottom row, x " << x;
    }
}

} // namespace

TEST(ImageTest, DecodesEachFormatKeepingChannelsWithRowsBottomUp) {
    for (const auto& f : smallFixtures()) {
        const Bytes bytes = readFixture(f.file);
        EXPECT_EQ(detectImageFileType(bytes), f.type) << f.file;
        std::string error;
        const auto image = decodeImage(bytes, &error);
        ASSERT_TRUE(image) << f.file << ": " << error;
        expectSmallFixture(*image, f);
        // Rows keep GL's default alignment only where it needs no padding.
        EXPECT_EQ(image->rowStride() % image->rowAlignment(), 0u) << f.file;
        EXPECT_EQ(image->data().size(), image->rowStride() * 2) << f.file;
    }
}

TEST(ImageTest, DecodesLossyFormatsCloseToTheSource) {
    // 16 x 16: the upper half red, the lower half blue.
    const char* files[] = {"halves.jpg", "halves.webp"};
    for (const char* file : files) {
        std::string error;
        const auto image = decodeImage(readFixture(file), &error);
        ASSERT_TRUE(image) << file << ": " << error;
        EXPECT_EQ(image->format(), PixelFormat::RGB8) << file;
        ASSERT_EQ(image->size(), (Vector2i{16, 16})) << file;
        const Bytes upper = pixelBytes(*image, 8, 12);
        const Bytes lower = pixelBytes(*image, 8, 3);
        EXPECT_GT(upper[0], 200) << file;
        EXPECT_LT(upper[2], 60) << file;
        EXPECT_LT(lower[0], 60) << file;
        EXPECT_GT(lower[2], 200) << file;
    }
}

TEST(ImageTest, FileTypeComesFromTheSignatureOnly) {
    struct Case { std::string bytes; ImageFileType expected; };
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), ImageFileType::Png},
        {"\xff\xd8\xff\xe0", ImageFileType::Jpeg},
        {"BM", ImageFileType::Bmp},
        {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), ImageFileType::WebP},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ImageFileType::Unknown},
        {"\x89PN", ImageFileType::Unknown},
        {"GIF89a", ImageFileType::Unknown},
        {"", ImageFileType::Unknown},
    };
    for (const auto& c : cases) {
        const Bytes bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(detectImageFileType(bytes), c.expected) << c.bytes;
    }
}

TEST(ImageTest, BadDataIsRefusedWithAReason) {
    const Bytes png = readFixture("rgba.png");
    const Bytes webp = readFixture("rgba_lossless.webp");
    const Bytes bmp = readFixture("rgb.bmp");
    struct Case { const char* name; Bytes bytes; const char* errorMentions; };
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "unknown image format"},
        {"png signature only", Bytes(png.begin(), png.begin() + 8), "PNG"},
        {"truncated png", Bytes(png.begin(), png.begin() + 40), "PNG"},
        {"truncated webp", Bytes(webp.begin(), webp.begin() + 24), "WebP"},
        {"bmp header only", Bytes(bmp.begin(), bmp.begin() + 20), "BMP"},
        {"jpeg signature only", {0xff, 0xd8, 0xff, 0xe0}, "JPG"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeImage(c.bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(decodeImage(c.bytes)) << c.name << " (no error text wanted)";
    }
}

TEST(ImageTest, EveryTruncationOfEveryFileIsHandledSafely) {
    // Run under the address sanitizer this catches a decoder reading past the data it was given.
    const char* files[] = {"rgba.png", "grey.png", "rgb.bmp", "halves.jpg", "halves.webp", "rgba_lossless.webp"};
    for (const char* file : files) {
        const Bytes bytes = readFixture(file);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            std::string error;
            const auto image = decodeImage(std::span(bytes.data(), length), &error);
            if (image) {
                EXPECT_FALSE(image->empty()) << file << " cut at " << length;
            } else {
                EXPECT_FALSE(error.empty()) << file << " cut at " << length;
            }
        }
    }
}

TEST(ImageTest, PngEncodingRoundTripsEveryFormat) {
    const PixelFormat formats[] = {PixelFormat::R8, PixelFormat::RG8, PixelFormat::RGB8, PixelFormat::RGBA8};
    for (const PixelFormat format : formats) {
        // Width 5 with alignment 8 leaves padding at the end of every row.
        Image image(format, {5, 3}, 8);
        for (int y = 0; y < 3; ++y) {
            auto row = image.row(y);
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(y * 70 + i * 3 + 1);
        }
        std::string error;
        const Bytes png = encodePng(image, &error);
        ASSERT_FALSE(png.empty()) << static_cast<int>(format) << ": " << error;
        EXPECT_EQ(detectImageFileType(png), ImageFileType::Png);
        const auto decoded = decodeImage(png, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->format(), format);
        ASSERT_EQ(decoded->size(), image.size());
        for (int y = 0; y < 3; ++y) {
            const auto a = image.row(y);
            const auto b = decoded->row(y);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "format " << static_cast<int>(format) << " row " << y;
        }
    }

    // Re-encoding a file written by another encoder gives back the same picture, so
    // encoding writes the top row first just as decoding expects.
    const auto original = decodeImage(readFixture("rgba.png"));
    ASSERT_TRUE(original);
    const auto again = decodeImage(encodePng(*original));
    ASSERT_TRUE(again);
    expectSmallFixture(*again, smallFixtures().front());

    std::string error;
    EXPECT_TRUE(encodePng(Image{}, &error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(ImageTest, RowLayoutFollowsAlignment) {
    struct Case { PixelFormat format; int width; int alignment; std::size_t stride; };
    const Case cases[] = {
        {PixelFormat::RGB8, 3, 4, 12}, {PixelFormat::RGB8, 3, 1, 9}, {PixelFormat::R8, 5, 8, 8},
        {PixelFormat::RGBA8, 3, 4, 12}, {PixelFormat::RG8, 3, 2, 6}, {PixelFormat::RG8, 3, 4, 8},
    };
    for (const auto& c : cases) {
        const Image image(c.format, {c.width, 2}, c.alignment);
        EXPECT_EQ(image.rowStride(), c.stride) << static_cast<int>(c.format) << " " << c.width << " " << c.alignment;
        EXPECT_EQ(image.data().size(), c.stride * 2);
        EXPECT_EQ(image.row(1).size(), static_cast<std::size_t>(c.width * pixelSize(c.format)));
    }

    // Pixels whose size does not match the layout, a zero size or a bad alignment give an empty image.
    EXPECT_TRUE(Image(PixelFormat::RGB8, {3, 2}, Bytes(18), 4).empty());
    EXPECT_FALSE(Image(PixelFormat::RGB8, {3, 2}, Bytes(18), 1).empty());
    EXPECT_TRUE(Image(PixelFormat::RGBA8, {0, 2}, 4).empty());
    EXPECT_TRUE(Image(PixelFormat::RGBA8, {2, 2}, 3).empty());
    EXPECT_TRUE(Image(PixelFormat::RGBA8, {2, 2}).row(2).empty());
}

TEST(ImageTest, DecodesOnSeveralThreadsAtOnce) {
    std::vector<std::pair<Bytes, const SmallFixture*>> inputs;
    for (const auto& f : smallFixtures()) inputs.emplace_back(readFixture(f.file), &f);

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                for (const auto& [bytes, fixture] : inputs) {
                    const auto image = decodeImage(bytes);
                    if (!image || image->format() != fixture->format || pixelBytes(*image, 0, 1) != fixture->top[0]) ++failures[t];
                }
                if (decodeImage(Bytes{'x'})) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

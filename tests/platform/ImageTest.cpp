#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "support/ImageFixtures.h"

using namespace kmr::platform;
using kmr_test::Bytes;
using kmr_test::Picture;

namespace {

Bytes pixelBytes(const Image& image, int x, int y) {
    const auto p = image.pixel(x, y);
    return Bytes(p.begin(), p.end());
}

// Compares the decoded image (rows bottom-up) with the source picture (rows top-down); lossy
// files are compared only at the centres of their flat quadrants.
void expectSamePicture(const Image& image, const Picture& source, int tolerance, const std::string& name) {
    ASSERT_EQ(image.size(), (Vector2i{source.width, source.height})) << name;
    ASSERT_EQ(pixelSize(image.format()), source.channels) << name;
    std::vector<std::pair<int, int>> points;
    if (tolerance == 0) {
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) points.emplace_back(x, y);
    } else {
        for (const int qy : {source.height / 4, source.height * 3 / 4})
            for (const int qx : {source.width / 4, source.width * 3 / 4}) points.emplace_back(qx, qy);
    }
    int mismatches = 0;
    for (const auto& [x, y] : points) {
        const Bytes got = pixelBytes(image, x, source.height - 1 - y);
        for (int c = 0; c < source.channels; ++c) {
            if (std::abs(got[c] - source.at(x, y)[c]) > tolerance && ++mismatches <= 3) {
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") from the top, channel " << c << " is "
                              << int(got[c]) << ", expected " << int(source.at(x, y)[c]);
            }
        }
    }
}

struct DecodeCase {
    const char* name;
    ImageFileType type;
    PixelFormat format;
    Picture source;
    Bytes file;
    int tolerance;
};

// Palette entries chosen by a pattern, so the expected picture is known pixel by pixel.
Picture palettedSource(int width, int height, bool withAlpha, Bytes& indices, Bytes& palette, Bytes& alpha) {
    palette = {250, 0, 0, 0, 250, 0, 0, 0, 250, 90, 80, 70};
    alpha = withAlpha ? Bytes{255, 128, 0, 64} : Bytes{};
    const int channels = withAlpha ? 4 : 3;
    Picture p{width, height, channels, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = (x + 2 * y) % 4;
            indices.push_back(static_cast<std::uint8_t>(index));
            p.pixels.insert(p.pixels.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
            if (withAlpha) p.pixels.push_back(alpha[index]);
        }
    }
    return p;
}

std::vector<DecodeCase> decodeCases() {
    using namespace kmr_test;
    std::vector<DecodeCase> cases;
    const auto add = [&](const char* name, ImageFileType type, PixelFormat format, Picture source,
                         const std::function<Bytes(const Picture&)>& encode, int tolerance) {
        Bytes file = encode(source);
        cases.push_back({name, type, format, std::move(source), std::move(file), tolerance});
    };
    add("png rgba", ImageFileType::Png, PixelFormat::RGBA8, patternPicture(6, 4, 4), encodePngFile, 0);
    {
        // An empty IDAT chunk before the one with the pixels: valid, and what fuzzing found the
        // decoder copying to a null pointer.
        Picture source = patternPicture(6, 4, 4);
        Bytes file = encodePngFile(source);
        const Bytes emptyData = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
        const auto data = std::search(file.begin(), file.end(), emptyData.begin() + 4, emptyData.begin() + 8) - 4;
        file.insert(data, emptyData.begin(), emptyData.end());
        cases.push_back({"png with an empty IDAT first", ImageFileType::Png, PixelFormat::RGBA8, std::move(source),
                         std::move(file), 0});
    }
    add("png rgb, odd width", ImageFileType::Png, PixelFormat::RGB8, patternPicture(7, 3, 3), encodePngFile, 0);
    add("png grey", ImageFileType::Png, PixelFormat::R8, patternPicture(5, 4, 1), encodePngFile, 0);
    add("png grey-alpha", ImageFileType::Png, PixelFormat::RG8, patternPicture(5, 3, 2), encodePngFile, 0);
    for (const bool withAlpha : {false, true}) {
        Bytes indices, palette, alpha;
        Picture source = palettedSource(5, 3, withAlpha, indices, palette, alpha);
        Bytes file = encodePalettedPng(5, 3, indices, palette, alpha);
        cases.push_back({withAlpha ? "png paletted with transparency" : "png paletted", ImageFileType::Png,
                         withAlpha ? PixelFormat::RGBA8 : PixelFormat::RGB8, std::move(source), std::move(file), 0});
    }
    add("jpg", ImageFileType::Jpeg, PixelFormat::RGB8, quadrantPicture(32, 32, 3),
        [](const Picture& p) { return encodeJpgFile(p); }, 24);
    add("bmp rgb, odd width", ImageFileType::Bmp, PixelFormat::RGB8, patternPicture(7, 3, 3), encodeBmpFile, 0);
    add("webp lossy", ImageFileType::WebP, PixelFormat::RGB8, quadrantPicture(32, 32, 3),
        [](const Picture& p) { return encodeWebPFile(p, false); }, 24);
    add("webp lossless rgba", ImageFileType::WebP, PixelFormat::RGBA8, patternPicture(7, 5, 4),
        [](const Picture& p) { return encodeWebPFile(p, true); }, 0);
    add("webp lossless rgb", ImageFileType::WebP, PixelFormat::RGB8, patternPicture(7, 5, 3),
        [](const Picture& p) { return encodeWebPFile(p, true); }, 0);
    return cases;
}

// Restores the default size limit whatever a test set.
class ImageSizeLimitTest : public ::testing::Test {
protected:
    void TearDown() override { setMaxImageSide(0); }
};

} // namespace

TEST(ImageTest, DecodesEveryFormatKeepingChannelsWithRowsBottomUp) {
    for (const auto& c : decodeCases()) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        EXPECT_EQ(detectImageFileType(c.file), c.type) << c.name;
        std::string error;
        const auto image = decodeImage(c.file, &error);
        ASSERT_TRUE(image) << c.name << ": " << error;
        EXPECT_EQ(image->format(), c.format) << c.name;
        expectSamePicture(*image, c.source, c.tolerance, c.name);
        // Rows keep GL's default alignment only where it needs no padding.
        const std::size_t tight = static_cast<std::size_t>(c.source.width * c.source.channels);
        EXPECT_EQ(image->rowAlignment(), tight % 4 == 0 ? 4 : 1) << c.name;
        EXPECT_EQ(image->rowStride(), tight) << c.name;
        EXPECT_EQ(image->byteSize(), tight * static_cast<std::size_t>(c.source.height)) << c.name;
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
    const Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(3, 2, 4));
    const Bytes webp = kmr_test::encodeWebPFile(kmr_test::patternPicture(3, 2, 4), true);
    const Bytes bmp = kmr_test::encodeBmpFile(kmr_test::patternPicture(3, 2, 3));
    // A Huffman table that declares 257 codes (fuzzing found it): the decoder once wrote past
    // its table for it.
    Bytes overfullTable = {0xff, 0xd8, 0xff, 0xc4, 0x01, 0x14, 0x00};
    for (int i = 0; i < 16; ++i) overfullTable.push_back(i == 14 ? 2 : i == 15 ? 255 : 0);
    overfullTable.insert(overfullTable.end(), 257, 0x01);
    // The same with its counts cut off by the end of the file, which the decoder reads as zeros.
    const Bytes cutTable = {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x30, 0x00, 0xff, 0xff, 0x01};
    // A progressive scan of AC coefficients whose AC table no segment before it defines (fuzzing
    // found it): the decoder once read outside the table it had never filled.
    Bytes acTableUndefined = {0xff, 0xd8, 0xff, 0xc2, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
                              0xff, 0xc4, 0x00, 0x14, 0x00, 0x01};
    acTableUndefined.insert(acTableUndefined.end(), 15, 0x00);
    const Bytes scanOfAcCoefficients = {0x01, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x00, 0x00, 0x00, 0xff, 0xd9};
    acTableUndefined.insert(acTableUndefined.end(), scanOfAcCoefficients.begin(), scanOfAcCoefficients.end());
    // The 257-code table again, after scan data in which fill bytes end in a stuffed zero (one
    // data byte to the decoder, which then reads the table; fuzzing found it).
    Bytes overfullAfterFill = {0xff, 0xd8, 0xff, 0xc2, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
                               0xff, 0xc4, 0x00, 0x14, 0x00, 0x01};
    overfullAfterFill.insert(overfullAfterFill.end(), 15, 0x00);
    const Bytes dcScanWithFill = {0x01, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
                                  0x80, 0xff, 0xff, 0x00, 0x00, 0x01};
    overfullAfterFill.insert(overfullAfterFill.end(), dcScanWithFill.begin(), dcScanWithFill.end());
    overfullAfterFill.insert(overfullAfterFill.end(), overfullTable.begin() + 2, overfullTable.end());
    // A baseline scan in a file without any table.
    const Bytes noTables = {0xff, 0xd8, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
                            0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0xff, 0xd9};
    // A chunk of pixel data that declares 2 GiB in a file of a few bytes (fuzzing found it): the
    // decoder once allocated all of it before finding the file too short.
    Bytes dataPastTheEnd = png;
    const std::string idat = "IDAT";
    const auto dataType = std::search(dataPastTheEnd.begin(), dataPastTheEnd.end(), idat.begin(), idat.end());
    ASSERT_NE(dataType, dataPastTheEnd.end());
    std::fill(dataType - 4, dataType, std::uint8_t{0x7f});
    const char* const undefinedTable = "JPG decoding failed: a scan uses a Huffman table that is not defined before it";
    struct Case { const char* name; Bytes bytes; const char* errorMentions; };
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"png pixel data past the end", dataPastTheEnd, "PNG decoding failed: a chunk of pixel data runs past the end of the file"},
        {"jpeg progressive scan before its AC table", acTableUndefined, undefinedTable},
        {"jpeg baseline scan without tables", noTables, undefinedTable},
        {"jpeg huffman table of 257 codes", overfullTable, "JPG decoding failed: a Huffman table declares more than 256 codes"},
        {"jpeg huffman table of 257 codes after fill bytes in scan data", overfullAfterFill,
         "JPG decoding failed: a Huffman table declares more than 256 codes"},
        {"jpeg huffman table cut off", cutTable, "JPG decoding failed: a Huffman table declares more than 256 codes"},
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
        // The named form puts the source first.
        EXPECT_FALSE(decodeImage(c.bytes, "bg/room.png", &error)) << c.name;
        EXPECT_EQ(error.rfind("bg/room.png: ", 0), 0u) << error;
    }
}

// The decoder's fuzz corpus: a progressive file defines the tables of each scan just before it,
// so the check of tables goes scan by scan and must let such a file through.
TEST(ImageTest, ProgressiveJpegWithTablesBetweenScansDecodes) {
    std::ifstream in(std::string(KMR_SOURCE_DIR) + "/fuzz/corpus/image_decode_fuzzer/grey_progressive.jpg",
                     std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    std::string error;
    const auto image = decodeImage(file, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->size(), (Vector2i{8, 8}));
    EXPECT_EQ(image->format(), PixelFormat::R8);
}

TEST(ImageTest, TruncatedAndRandomBytesGiveNoImage) {
    // Run under the address sanitizer this catches a decoder reading past the data it was given.
    // A cut file gives no image, or the whole picture when only its trailer is gone (a PNG whose
    // end-chunk checksum is missing); never a picture with rows made up.
    for (const auto& c : decodeCases()) {
        const auto whole = decodeImage(c.file);
        ASSERT_TRUE(whole) << c.name;
        for (std::size_t length = 0; length < c.file.size(); ++length) {
            std::string error;
            const auto image = decodeImage(std::span(c.file.data(), length), &error);
            if (!image) {
                EXPECT_FALSE(error.empty()) << c.name << " cut at " << length;
                continue;
            }
            EXPECT_GE(length + 4, c.file.size()) << c.name << " cut at " << length << " of " << c.file.size();
            EXPECT_TRUE(std::ranges::equal(image->data(), whole->data())) << c.name << " cut at " << length;
        }
    }

    // Random bytes behind each signature.
    const Bytes signatures[] = {
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, {0xff, 0xd8, 0xff, 0xe0}, {'B', 'M'},
        {'R', 'I', 'F', 'F', 0xf0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '},
    };
    std::mt19937 random(30);
    for (const Bytes& signature : signatures) {
        for (int round = 0; round < 200; ++round) {
            Bytes bytes = signature;
            const std::size_t extra = random() % 512;
            for (std::size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
            std::string error;
            EXPECT_FALSE(decodeImage(bytes, &error)) << "signature " << int(signature[0]) << ", round " << round;
        }
    }
}

TEST_F(ImageSizeLimitTest, OversizedHeadersAreRefusedBeforeDecoding) {
    // A BMP header claiming 100000 x 100000 pixels, with no pixels behind it.
    Bytes hugeBmp(54, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) hugeBmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    hugeBmp[0] = 'B';
    hugeBmp[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    hugeBmp[26] = 1;
    hugeBmp[28] = 24;

    // A narrow one of 100000 rows stored top row first, which the header says with a negative
    // height.
    Bytes hugeTopDownBmp = hugeBmp;
    hugeTopDownBmp[18] = 4;
    hugeTopDownBmp[19] = hugeTopDownBmp[20] = hugeTopDownBmp[21] = 0;
    for (int i = 0; i < 4; ++i) hugeTopDownBmp[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(-100000) >> (8 * i));

    struct Case { const char* name; Bytes bytes; int maxSide; const char* errorMentions; };
    const kmr_test::Picture small = kmr_test::quadrantPicture(32, 16, 3);
    const Case cases[] = {
        {"png wider than 16384", kmr_test::pngHeaderOnly(16385, 4), 0, "largest side allowed is 16384"},
        {"png taller than 16384", kmr_test::pngHeaderOnly(4, 20000), 0, "largest side allowed is 16384"},
        {"bmp of 10^10 pixels", hugeBmp, 0, "100000 x 100000"},
        {"bmp of 100000 rows, top row first", hugeTopDownBmp, 0, "4 x 100000"},
        {"png over 2^28 pixels", kmr_test::pngHeaderOnly(20000, 20000, 0), 32768, "pixels allowed"},
        {"png of zeros within the sides, over 64 M pixels", kmr_test::pngHeaderOnly(16384, 16384, 0), 0,
         "16384 x 16384 pixels, more than the 67108864 pixels allowed (setting MaxImagePixels of settings.xml)"},
        {"png over the texture size", kmr_test::encodePngFile(small), 16, "largest side allowed is 16"},
        {"jpg over the texture size", kmr_test::encodeJpgFile(small), 16, "largest side allowed is 16"},
        {"bmp over the texture size", kmr_test::encodeBmpFile(small), 16, "largest side allowed is 16"},
        {"webp over the texture size", kmr_test::encodeWebPFile(small, false), 16, "largest side allowed is 16"},
    };
    for (const auto& c : cases) {
        setMaxImageSide(c.maxSide);
        std::string error;
        EXPECT_FALSE(decodeImage(c.bytes, "huge.img", &error)) << c.name;
        EXPECT_EQ(error.rfind("huge.img: ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << c.name << ": " << error;
    }

    // The pixel bound is the project's to set.
    setMaxImageSide(0);
    setMaxImagePixels(100);
    std::string error;
    EXPECT_FALSE(decodeImage(kmr_test::encodePngFile(small), "small.png", &error));
    EXPECT_NE(error.find("32 x 16 pixels, more than the 100 pixels allowed"), std::string::npos) << error;
    setMaxImagePixels(0);
    EXPECT_EQ(maxImagePixels(), kDefaultMaxImagePixels);

    // The same files decode once the limit allows them.
    setMaxImageSide(32);
    EXPECT_TRUE(decodeImage(kmr_test::encodeWebPFile(small, false)));
    EXPECT_EQ(maxImageSide(), 32);
    setMaxImageSide(0);
    EXPECT_EQ(maxImageSide(), kDefaultMaxImageSide);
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

    // Re-encoding a file written by another encoder gives back the same picture, so encoding
    // writes the top row first just as decoding expects.
    const Picture source = kmr_test::patternPicture(6, 4, 4);
    const auto original = decodeImage(kmr_test::encodePngFile(source));
    ASSERT_TRUE(original);
    const auto again = decodeImage(encodePng(*original));
    ASSERT_TRUE(again);
    expectSamePicture(*again, source, 0, "re-encoded");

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
        EXPECT_EQ(image.byteSize(), c.stride * 2);
        EXPECT_EQ(image.data().size(), c.stride * 2);
        EXPECT_EQ(image.row(1).size(), static_cast<std::size_t>(c.width * pixelSize(c.format)));
    }

    // Pixels whose size does not match the layout, a zero size or a bad alignment give an empty image.
    EXPECT_TRUE(Image(PixelFormat::RGB8, {3, 2}, Bytes(18), 4).empty());
    EXPECT_FALSE(Image(PixelFormat::RGB8, {3, 2}, Bytes(18), 1).empty());
    EXPECT_TRUE(Image(PixelFormat::RGBA8, {0, 2}, 4).empty());
    EXPECT_TRUE(Image(PixelFormat::RGBA8, {2, 2}, 3).empty());
    EXPECT_TRUE(Image(PixelFormat::RGBA8, {2, 2}).row(2).empty());

    // Copies own their pixels; a moved-from image is empty.
    Image original(PixelFormat::RG8, {3, 2}, Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, 8);
    ASSERT_FALSE(original.empty());
    Image copy = original;
    copy.row(0)[0] = 99;
    EXPECT_EQ(pixelBytes(original, 0, 0), (Bytes{1, 2}));
    EXPECT_EQ(pixelBytes(copy, 2, 1), (Bytes{11, 12}));
    copy = original;
    EXPECT_EQ(pixelBytes(copy, 0, 0), (Bytes{1, 2}));
    const Image moved = std::move(copy);
    EXPECT_EQ(moved.rowStride(), 8u);
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(Image(Image{}).empty());
}

TEST(ImageTest, ConvertsEveryFormatToRgba8AcrossPaddedRows) {
    struct Case { PixelFormat format; Bytes pixel; Bytes rgba; };
    const Case cases[] = {
        {PixelFormat::R8, {90}, {90, 90, 90, 255}},
        {PixelFormat::RG8, {90, 40}, {90, 90, 90, 40}},
        {PixelFormat::RGB8, {1, 2, 3}, {1, 2, 3, 255}},
        {PixelFormat::RGBA8, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        // Width 3 with alignment 8 pads every row; the padding bytes are set so reading them shows.
        Image image(c.format, {3, 2}, 8);
        std::fill(image.data().begin(), image.data().end(), 0xee);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (std::size_t i = 0; i < c.pixel.size(); ++i)
                    image.row(y)[x * c.pixel.size() + i] = static_cast<std::uint8_t>(c.pixel[i] + x + 10 * y);
        const Image rgba = convertToRgba8(image);
        ASSERT_EQ(rgba.format(), PixelFormat::RGBA8);
        ASSERT_EQ(rgba.size(), (Vector2i{3, 2}));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                Bytes expected = c.rgba;
                const int channels = c.format == PixelFormat::R8 || c.format == PixelFormat::RG8 ? 3 : static_cast<int>(c.pixel.size());
                for (int i = 0; i < std::min(channels, 4); ++i) expected[i] = static_cast<std::uint8_t>(expected[i] + x + 10 * y);
                if (c.format == PixelFormat::RG8 || c.format == PixelFormat::RGBA8)
                    expected[3] = static_cast<std::uint8_t>(c.rgba[3] + x + 10 * y);
                EXPECT_EQ(pixelBytes(rgba, x, y), expected) << static_cast<int>(c.format) << " at " << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(convertToRgba8(Image{}).empty());
}

TEST(ImageTest, DecodesOnSeveralThreadsAtOnce) {
    const auto cases = decodeCases();
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (const auto& c : cases) {
                    const auto image = decodeImage(c.file);
                    if (!image || image->format() != c.format || image->size().x != c.source.width) ++failures[t];
                }
                if (decodeImage(Bytes{'x'})) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

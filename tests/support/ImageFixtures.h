#pragma once
// Image files made on the fly for the decoder tests and benchmarks: stb_image_write writes PNG,
// JPG and BMP, libwebp writes WebP, and paletted PNG files are put together by hand (stb cannot
// write them). The test program links libwebp and zlib and sees the stb headers.

#include <zlib.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace kmr_test {

using Bytes = std::vector<std::uint8_t>;

// Tightly packed pixels, top row first, as image files store them.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;

    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// Every byte differs from its neighbours, so a wrong row order or stride shows.
inline Picture patternPicture(int width, int height, int channels) {
    Picture p{width, height, channels, Bytes(static_cast<std::size_t>(width) * height * channels)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                p.pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>(x * 13 + y * 29 + c * 71 + 5);
    return p;
}

// Four flat quadrants (top-left red, top-right green, bottom-left blue, bottom-right white) that
// lossy encoders keep close to the source away from the edges.
inline Picture quadrantPicture(int width, int height, int channels) {
    static const std::uint8_t colors[4][4] = {{230, 20, 20, 255}, {20, 230, 20, 200}, {20, 20, 230, 150}, {240, 240, 240, 100}};
    Picture p{width, height, channels, Bytes(static_cast<std::size_t>(width) * height * channels)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int quadrant = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            std::memcpy(&p.pixels[(static_cast<std::size_t>(y) * width + x) * channels], colors[quadrant], channels);
        }
    return p;
}

namespace detail {
inline void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

inline void appendBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendPngChunk(Bytes& out, const char* type, const Bytes& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}
} // namespace detail

inline Bytes encodePngFile(const Picture& p) {
    Bytes out;
    stbi_write_png_to_func(detail::appendTo, &out, p.width, p.height, p.channels, p.pixels.data(), p.width * p.channels);
    return out;
}

inline Bytes encodeJpgFile(const Picture& p, int quality = 95) {
    Bytes out;
    stbi_write_jpg_to_func(detail::appendTo, &out, p.width, p.height, p.channels, p.pixels.data(), quality);
    return out;
}

inline Bytes encodeBmpFile(const Picture& p) {
    Bytes out;
    stbi_write_bmp_to_func(detail::appendTo, &out, p.width, p.height, p.channels, p.pixels.data());
    return out;
}

// RGB8 or RGBA8 pictures only.
inline Bytes encodeWebPFile(const Picture& p, bool lossless, float quality = 90.0f) {
    std::uint8_t* data = nullptr;
    const int stride = p.width * p.channels;
    std::size_t size = 0;
    if (p.channels == 4) {
        size = lossless ? WebPEncodeLosslessRGBA(p.pixels.data(), p.width, p.height, stride, &data)
                        : WebPEncodeRGBA(p.pixels.data(), p.width, p.height, stride, quality, &data);
    } else {
        size = lossless ? WebPEncodeLosslessRGB(p.pixels.data(), p.width, p.height, stride, &data)
                        : WebPEncodeRGB(p.pixels.data(), p.width, p.height, stride, quality, &data);
    }
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

// A PNG header (signature and IHDR) of any size, with no pixel data: enough for a decoder's
// size check.
// `colorType` 6 is RGBA, 0 grey.
inline Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height, std::uint8_t colorType = 6) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    detail::appendBigEndian(header, width);
    detail::appendBigEndian(header, height);
    header.insert(header.end(), {8, colorType, 0, 0, 0});
    detail::appendPngChunk(out, "IHDR", header);
    return out;
}

// An 8-bit paletted PNG: each pixel of `indices` (top row first) picks an RGB palette entry;
// `alpha`, when not empty, is the palette's transparency table.
inline Bytes encodePalettedPng(int width, int height, const Bytes& indices, const Bytes& paletteRgb,
                               const Bytes& alpha = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    detail::appendBigEndian(header, static_cast<std::uint32_t>(width));
    detail::appendBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});
    detail::appendPngChunk(out, "IHDR", header);
    detail::appendPngChunk(out, "PLTE", paletteRgb);
    if (!alpha.empty()) detail::appendPngChunk(out, "tRNS", alpha);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    detail::appendPngChunk(out, "IDAT", packed);
    detail::appendPngChunk(out, "IEND", {});
    return out;
}

} // namespace kmr_test

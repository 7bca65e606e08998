#pragma once
// Decoded images: an image value plus PNG/JPG/BMP/WebP decoding and PNG encoding.
//
// Rows are stored bottom-up (row 0 is the bottom of the picture), the order in which
// GL uploads and reads pixels, so textures and screenshots need no flip. Decoding and
// encoding need no GL context and keep no shared state: any thread may call them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace kmr::platform {

// The numbers are fixed: saved data and GL upload code rely on them.
enum class PixelFormat : int { R8 = 1, RG8 = 2, RGB8 = 3, RGBA8 = 4 };

// Bytes per pixel (1 to 4).
int pixelSize(PixelFormat format);

class Image {
public:
    // An empty image: no pixels, size 0 x 0.
    Image() = default;

    // Zero-filled pixels. `rowAlignment` (1, 2, 4 or 8) pads every row to a multiple of it,
    // like GL's pack and unpack alignment.
    Image(PixelFormat format, Vector2i size, int rowAlignment = 4);

    // Takes pixels already laid out bottom-up with the given alignment; `data` must hold
    // exactly `size.y` rows of `rowStride` bytes (an empty image otherwise).
    Image(PixelFormat format, Vector2i size, std::vector<std::uint8_t> data, int rowAlignment);

    Image(const Image& other);
    Image& operator=(const Image& other);
    // The moved-from image is empty.
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    bool empty() const { return _byteSize == 0; }
    PixelFormat format() const { return _format; }
    Vector2i size() const { return _size; }
    int rowAlignment() const { return _rowAlignment; }
    // Bytes from one row to the next, padding included.
    std::size_t rowStride() const;
    // All pixel bytes, padding included: rowStride() * size().y.
    std::size_t byteSize() const { return _byteSize; }

    std::span<const std::uint8_t> data() const { return {_data.get(), _byteSize}; }
    std::span<std::uint8_t> data() { return {_data.get(), _byteSize}; }

    // One row without its padding; `y` counts from the bottom.
    std::span<const std::uint8_t> row(int y) const;
    std::span<std::uint8_t> row(int y);

    // The bytes of the pixel at (x, y), y counted from the bottom.
    std::span<const std::uint8_t> pixel(int x, int y) const;

private:
    // Pixels live in a malloc'd block so that a decoder's own output can be taken over without
    // a copy (a 2048 x 2048 picture would otherwise be allocated and written twice).
    struct FreeBlock {
        void operator()(std::uint8_t* block) const;
    };
    friend struct ImageAccess;

    PixelFormat _format = PixelFormat::RGBA8;
    Vector2i _size;
    int _rowAlignment = 4;
    std::unique_ptr<std::uint8_t[], FreeBlock> _data;
    std::size_t _byteSize = 0;
};

// The same picture as RGBA8 (alignment 4): grey spreads to red, green and blue, a missing
// alpha becomes 255. An empty image gives an empty image.
Image convertToRgba8(const Image& image);

// The largest width or height a decoded image may have, and the most pixels, so that a crafted
// header cannot make a decoder allocate gigabytes.
inline constexpr int kDefaultMaxImageSide = 16384;
// 64 M pixels: a quarter of a gigabyte as RGBA. A 16384 x 16384 picture of one colour is a file
// of a megabyte that decoded to more than two gigabytes.
inline constexpr std::int64_t kDefaultMaxImagePixels = std::int64_t{1} << 26;
// The project's bound of pixels per picture (the setting "MaxImagePixels"); zero or less puts
// the default back. Any thread.
void setMaxImagePixels(std::int64_t pixels);
std::int64_t maxImagePixels();

// The engine thread publishes the context's maximum texture size here once it knows it; from
// then on decoding refuses sides larger than that instead of kDefaultMaxImageSide. Any thread.
void setMaxImageSide(int pixels);
int maxImageSide();

enum class ImageFileType { Unknown, Png, Jpeg, Bmp, WebP };

// The file type named by the first bytes of `bytes`; the file name plays no part.
ImageFileType detectImageFileType(std::span<const std::uint8_t> bytes);

// Decodes a PNG, JPG, BMP or WebP file held in memory, chosen by its signature. The image
// keeps the file's channels (grey R8, grey+alpha RG8, RGB8, RGBA8; WebP gives RGB8 or RGBA8).
// Sizes are checked from the header before any pixel is decoded (see maxImageSide()).
// On failure returns nothing and, when `error` is given, stores why.
std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
// The same, with every error text starting with "<sourceName>: " so it names the file.
std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, std::string_view sourceName, std::string* error);

// Encodes the image as a PNG file (top row first, as the format requires). Returns no bytes
// for an empty image or when encoding fails.
std::vector<std::uint8_t> encodePng(const Image& image, std::string* error = nullptr);

} // namespace kmr::platform

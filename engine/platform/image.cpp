#include "platform/image.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <webp/decode.h>

// The stb implementations are compiled here, file-local (STB_*_STATIC): Debian's libstb.so
// would work too, but then its build options and global flags would be shared with anyone
// else loading it. Only the three formats we read are compiled in.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Third-party code: its optimised build trips false maybe-uninitialized warnings.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace kmr::platform {

namespace {
std::size_t strideFor(PixelFormat format, int width, int alignment);
}

struct ImageAccess {
    // Takes over a malloc'd block holding size.y rows laid out for `alignment`.
    static Image adopt(PixelFormat format, Vector2i size, int alignment, std::uint8_t* block) {
        Image image;
        image._format = format;
        image._size = size;
        image._rowAlignment = alignment;
        image._data.reset(block);
        image._byteSize = strideFor(format, size.x, alignment) * static_cast<std::size_t>(size.y);
        return image;
    }

    static bool allocate(Image& image, std::size_t bytes) {
        image._data.reset(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
        image._byteSize = image._data ? bytes : 0;
        return image._data != nullptr;
    }
};

namespace {

std::atomic<int> gMaxImageSide{kDefaultMaxImageSide};
std::atomic<std::int64_t> gMaxImagePixels{kDefaultMaxImagePixels};

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Refuses a header whose size the decoder must not be allowed to allocate.
bool checkHeaderSize(const char* typeName, int width, int height, std::string* error) {
    const int maxSide = maxImageSide();
    if (width > maxSide || height > maxSide) {
        setError(error, std::string(typeName) + " image is " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels; the largest side allowed is " + std::to_string(maxSide));
        return false;
    }
    const std::int64_t maxPixels = maxImagePixels();
    if (static_cast<std::int64_t>(width) * height > maxPixels) {
        setError(error, std::string(typeName) + " image is " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels, more than the " + std::to_string(maxPixels) +
                            " pixels allowed (setting MaxImagePixels of settings.xml)");
        return false;
    }
    return true;
}

bool isValidAlignment(int alignment) {
    return alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8;
}

std::size_t strideFor(PixelFormat format, int width, int alignment) {
    const std::size_t tight = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelSize(format));
    const std::size_t a = static_cast<std::size_t>(alignment);
    return (tight + a - 1) / a * a;
}

bool isValidFormat(PixelFormat format) {
    const int n = static_cast<int>(format);
    return n >= 1 && n <= 4;
}


// Decoded files keep tightly packed rows; alignment 4 is GL's default and is kept when the
// rows already fit it, so most uploads need no unpack-alignment change.
int naturalAlignment(PixelFormat format, int width) {
    return (static_cast<std::size_t>(width) * pixelSize(format)) % 4 == 0 ? 4 : 1;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view signature) {
    if (bytes.size() < offset + signature.size()) return false;
    return std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// stb reads missing BMP pixel bytes as zeros, so a cut file would load as a picture with a black
// band. Uncompressed files must hold every row; compressed ones stb checks itself.
bool bmpPixelsComplete(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 26) return false;
    const std::uint64_t offset = readLittleEndian(bytes, 10, 4);
    const std::uint32_t headerSize = readLittleEndian(bytes, 14, 4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        width = static_cast<std::int16_t>(readLittleEndian(bytes, 18, 2));
        height = static_cast<std::int16_t>(readLittleEndian(bytes, 20, 2));
        bitsPerPixel = readLittleEndian(bytes, 24, 2);
    } else {
        if (bytes.size() < 34) return false;
        width = static_cast<std::int32_t>(readLittleEndian(bytes, 18, 4));
        height = static_cast<std::int32_t>(readLittleEndian(bytes, 22, 4));
        bitsPerPixel = readLittleEndian(bytes, 28, 2);
        compression = readLittleEndian(bytes, 30, 4);
    }
    // 0: uncompressed; 3 and 6: uncompressed with bit fields.
    if (compression != 0 && compression != 3 && compression != 6) return true;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(std::llabs(width)) * bitsPerPixel + 31) / 32 * 4;
    return offset + rowBytes * static_cast<std::uint64_t>(std::llabs(height)) <= bytes.size();
}

// stb_image trusts a JPEG's Huffman tables more than a file deserves, so two kinds of file are
// refused before stb reads them (its header read builds the tables too):
// - it fills a table of at most 256 codes without checking what the file declares, so a table
//   that declares more writes past its array (the JPEG rules allow at most 256 anyway);
// - it decodes a scan with whatever a table it never filled holds, so a scan that names a table
//   no earlier segment defined reads outside it.
// Tables may also come between the scans of a progressive file, so the scan data is skipped, not
// the rest.
const char* jpegHuffmanTablesRefusal(std::span<const std::uint8_t> bytes) {
    constexpr const char* kOverfull = "a Huffman table declares more than 256 codes";
    constexpr const char* kUndefined = "a scan uses a Huffman table that is not defined before it";
    // As stb reads them: zeros past the end of the file.
    const auto byteAt = [&](std::size_t at) -> std::size_t { return at < bytes.size() ? bytes[at] : 0; };
    bool defined[2][4] = {};  // [DC, AC][table id]
    bool progressive = false;
    std::size_t pos = 2;  // after the start-of-image marker
    while (pos + 4 <= bytes.size()) {
        // stb skips bytes between segments one at a time until a marker, so this does too.
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) return nullptr;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (length < 2) return nullptr;
        if (marker == 0xC2) progressive = true;
        if (marker == 0xC4) {
            // Every table's 17 bytes, whatever the segment length says.
            long long remaining = static_cast<long long>(length) - 2;
            for (std::size_t table = pos + 4; remaining > 0 && table < bytes.size();) {
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i) codes += byteAt(table + i);
                if (codes > 256) return kOverfull;
                // stb refuses any other class or id itself.
                const std::size_t kind = byteAt(table) >> 4;
                const std::size_t id = byteAt(table) & 15;
                if (kind <= 1 && id <= 3) defined[kind][id] = true;
                table += 17 + codes;
                remaining -= static_cast<long long>(17 + codes);
            }
        }
        if (marker == 0xDA) {
            // Which tables the scan decodes with: a baseline scan both; a progressive one its DC
            // table for a first DC pass, its AC table for AC coefficients, none for a DC
            // refinement.
            const std::size_t components = byteAt(pos + 4);
            const std::size_t spectrum = pos + 5 + 2 * components;
            const bool dcFirst = byteAt(spectrum) == 0 && (byteAt(spectrum + 2) >> 4) == 0;
            const bool usesDc = !progressive || dcFirst;
            const bool usesAc = !progressive || byteAt(spectrum) != 0;
            for (std::size_t c = 0; c < components; ++c) {
                const std::size_t tables = byteAt(pos + 6 + 2 * c);
                const std::size_t dc = tables >> 4;
                const std::size_t ac = tables & 15;
                if ((usesDc && (dc > 3 || !defined[0][dc])) || (usesAc && (ac > 3 || !defined[1][ac]))) {
                    return kUndefined;
                }
            }
        }
        pos += 2 + length;
        if (marker == 0xDA) {
            // Scan data runs to the next marker, as stb's bit reader finds it: 0xFF, any number
            // of 0xFF fill bytes, then a byte that is neither 0 (which makes the run one data byte)
            // nor a restart code.
            while (pos < bytes.size()) {
                if (bytes[pos] != 0xFF) {
                    ++pos;
                    continue;
                }
                std::size_t code = pos + 1;
                while (code < bytes.size() && bytes[code] == 0xFF) ++code;
                if (code < bytes.size() && (bytes[code] == 0x00 || (bytes[code] >= 0xD0 && bytes[code] <= 0xD7))) {
                    pos = code + 1;
                    continue;
                }
                pos = code - 1;  // the marker's own 0xFF
                break;
            }
        }
    }
    return nullptr;
}

std::size_t readBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
}

bool pngChunkIs(std::span<const std::uint8_t> bytes, std::size_t chunk, const char* type) {
    return std::memcmp(bytes.data() + chunk + 4, type, 4) == 0;
}

// stb grows its buffer for a PNG's pixel data to each IDAT chunk's declared length before it
// reads the chunk, so a file of a few bytes that declares a chunk of gigabytes made it allocate
// them (fuzzing found it). Such a file is cut short anyway and is refused before decoding. stb
// reads no chunk after IEND, so neither does this.
bool pngDataChunksFit(std::span<const std::uint8_t> bytes) {
    for (std::size_t pos = 8; pos + 8 <= bytes.size() && !pngChunkIs(bytes, pos, "IEND");) {
        const std::size_t length = readBigEndian32(bytes, pos);
        if (length > bytes.size() - pos - 8) return !pngChunkIs(bytes, pos, "IDAT");
        pos += 12 + length;  // length, type, data, checksum
    }
    return true;
}

// stb copies each IDAT chunk into a buffer it allocates only for data, so an empty IDAT before
// the first one with data is copied to a null pointer, which the language leaves undefined
// (fuzzing found it). An empty IDAT holds nothing: without those chunks the file decodes the same.
// Returns the file without them, or nothing when it has none.
std::optional<std::vector<std::uint8_t>> pngWithoutLeadingEmptyData(std::span<const std::uint8_t> bytes) {
    std::vector<std::size_t> emptyChunks;
    std::size_t pos = 8;  // after the signature
    while (pos + 8 <= bytes.size() && !pngChunkIs(bytes, pos, "IEND")) {
        const std::size_t length = readBigEndian32(bytes, pos);
        if (pngChunkIs(bytes, pos, "IDAT")) {
            if (length != 0) break;
            emptyChunks.push_back(pos);
        }
        if (length > bytes.size() - pos) break;
        pos += 12 + length;  // length, type, data, checksum
    }
    if (emptyChunks.empty()) return std::nullopt;
    std::vector<std::uint8_t> kept;
    kept.reserve(bytes.size());
    std::size_t from = 0;
    for (const std::size_t chunk : emptyChunks) {
        kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(chunk));
        from = std::min(chunk + 12, bytes.size());
    }
    kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return kept;
}

std::optional<Image> decodeWithStb(std::span<const std::uint8_t> bytes, const char* typeName, std::string* error) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        setError(error, std::string(typeName) + " file is too large");
        return std::nullopt;
    }
    if (std::string_view(typeName) == "PNG" && !pngDataChunksFit(bytes)) {
        setError(error, "PNG decoding failed: a chunk of pixel data runs past the end of the file");
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> pngWithData;
    if (std::string_view(typeName) == "PNG" && (pngWithData = pngWithoutLeadingEmptyData(bytes))) bytes = *pngWithData;
    if (std::string_view(typeName) == "JPG") {
        if (const char* refusal = jpegHuffmanTablesRefusal(bytes)) {
            setError(error, std::string("JPG decoding failed: ") + refusal);
            return std::nullopt;
        }
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) {
        const char* reason = stbi_failure_reason();
        setError(error, std::string(typeName) + " decoding failed: " + (reason ? reason : "unknown reason"));
        return std::nullopt;
    }
    // A BMP stored top row first gives its height negative here, and stb decodes its absolute
    // value: the bound must see that (fuzzing found a 38-byte file decoding to 131,070 rows).
    const auto side = [](int value) { return value == INT_MIN ? INT_MAX : std::abs(value); };
    if (!checkHeaderSize(typeName, side(width), side(height), error)) return std::nullopt;
    if (std::string_view(typeName) == "BMP" && !bmpPixelsComplete(bytes)) {
        setError(error, "BMP decoding failed: the file ends before its last row of pixels");
        return std::nullopt;
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        setError(error, std::string(typeName) + " decoding failed: " + (reason ? reason : "unknown reason"));
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) {
        stbi_image_free(pixels);
        setError(error, std::string(typeName) + " decoding gave no pixels");
        return std::nullopt;
    }
    const auto format = static_cast<PixelFormat>(channels);
    const std::size_t tight = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // The file stores the top row first; ours is the bottom row first. stb's rows are tightly
    // packed, which naturalAlignment() always fits, so its block becomes the image's.
    for (int y = 0; y < height / 2; ++y) {
        stbi_uc* top = pixels + static_cast<std::size_t>(y) * tight;
        stbi_uc* bottom = pixels + static_cast<std::size_t>(height - 1 - y) * tight;
        std::swap_ranges(top, top + tight, bottom);
    }
    return ImageAccess::adopt(format, {width, height}, naturalAlignment(format, width), pixels);
}

std::optional<Image> decodeWebP(std::span<const std::uint8_t> bytes, std::string* error) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        setError(error, "WebP decoder could not be initialised");
        return std::nullopt;
    }
    if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) {
        setError(error, "WebP decoding failed: not a valid WebP header");
        return std::nullopt;
    }
    if (config.input.has_animation) {
        setError(error, "WebP decoding failed: animated WebP files are not supported");
        return std::nullopt;
    }
    const int width = config.input.width;
    const int height = config.input.height;
    if (!checkHeaderSize("WebP", width, height, error)) return std::nullopt;
    const PixelFormat format = config.input.has_alpha ? PixelFormat::RGBA8 : PixelFormat::RGB8;
    Image image(format, {width, height}, naturalAlignment(format, width));
    if (image.empty()) {
        setError(error, "WebP decoding gave no pixels");
        return std::nullopt;
    }

    // Decode straight into the image, flipped by the decoder so rows come out bottom-up.
    config.options.flip = 1;
    config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.data().data();
    config.output.u.RGBA.stride = static_cast<int>(image.rowStride());
    config.output.u.RGBA.size = image.data().size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        setError(error, "WebP decoding failed with status " + std::to_string(static_cast<int>(status)));
        return std::nullopt;
    }
    return image;
}

} // namespace

int pixelSize(PixelFormat format) {
    return isValidFormat(format) ? static_cast<int>(format) : 0;
}

void Image::FreeBlock::operator()(std::uint8_t* block) const { std::free(block); }

Image::Image(PixelFormat format, Vector2i size, int rowAlignment) {
    if (!isValidFormat(format) || !isValidAlignment(rowAlignment) || size.x <= 0 || size.y <= 0) return;
    _format = format;
    _size = size;
    _rowAlignment = rowAlignment;
    if (!ImageAccess::allocate(*this, strideFor(format, size.x, rowAlignment) * static_cast<std::size_t>(size.y))) {
        _size = {};
    }
}

Image::Image(PixelFormat format, Vector2i size, std::vector<std::uint8_t> data, int rowAlignment)
    : Image(format, size, rowAlignment) {
    if (empty()) return;
    if (data.size() != _byteSize) {
        *this = Image();
        return;
    }
    std::memcpy(_data.get(), data.data(), _byteSize);
}

Image::Image(const Image& other) : _format(other._format), _size(other._size), _rowAlignment(other._rowAlignment) {
    if (other.empty() || !ImageAccess::allocate(*this, other._byteSize)) {
        _size = {};
        return;
    }
    std::memcpy(_data.get(), other._data.get(), _byteSize);
}

Image::Image(Image&& other) noexcept
    : _format(other._format), _size(std::exchange(other._size, {})), _rowAlignment(other._rowAlignment),
      _data(std::move(other._data)), _byteSize(std::exchange(other._byteSize, 0)) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        _format = other._format;
        _size = std::exchange(other._size, {});
        _rowAlignment = other._rowAlignment;
        _data = std::move(other._data);
        _byteSize = std::exchange(other._byteSize, 0);
    }
    return *this;
}

Image& Image::operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
}

std::size_t Image::rowStride() const {
    return empty() ? 0 : strideFor(_format, _size.x, _rowAlignment);
}

std::span<const std::uint8_t> Image::row(int y) const {
    if (empty() || y < 0 || y >= _size.y) return {};
    return data().subspan(static_cast<std::size_t>(y) * rowStride(), static_cast<std::size_t>(_size.x) * pixelSize(_format));
}

std::span<std::uint8_t> Image::row(int y) {
    if (empty() || y < 0 || y >= _size.y) return {};
    return data().subspan(static_cast<std::size_t>(y) * rowStride(), static_cast<std::size_t>(_size.x) * pixelSize(_format));
}

std::span<const std::uint8_t> Image::pixel(int x, int y) const {
    const auto r = row(y);
    if (r.empty() || x < 0 || x >= _size.x) return {};
    const std::size_t n = static_cast<std::size_t>(pixelSize(_format));
    return r.subspan(static_cast<std::size_t>(x) * n, n);
}

Image convertToRgba8(const Image& image) {
    if (image.empty()) return {};
    const Vector2i size = image.size();
    Image out(PixelFormat::RGBA8, size, 4);
    const int channels = pixelSize(image.format());
    for (int y = 0; y < size.y; ++y) {
        const std::uint8_t* source = image.row(y).data();
        std::uint8_t* target = out.row(y).data();
        for (int x = 0; x < size.x; ++x, source += channels, target += 4) {
            switch (image.format()) {
            case PixelFormat::R8: target[0] = target[1] = target[2] = source[0]; target[3] = 255; break;
            case PixelFormat::RG8: target[0] = target[1] = target[2] = source[0]; target[3] = source[1]; break;
            case PixelFormat::RGB8: target[0] = source[0]; target[1] = source[1]; target[2] = source[2]; target[3] = 255; break;
            case PixelFormat::RGBA8: std::memcpy(target, source, 4); break;
            }
        }
    }
    return out;
}

void setMaxImageSide(int pixels) {
    gMaxImageSide.store(pixels > 0 ? pixels : kDefaultMaxImageSide, std::memory_order_relaxed);
}

int maxImageSide() { return gMaxImageSide.load(std::memory_order_relaxed); }

void setMaxImagePixels(std::int64_t pixels) {
    gMaxImagePixels.store(pixels > 0 ? pixels : kDefaultMaxImagePixels, std::memory_order_relaxed);
}

std::int64_t maxImagePixels() { return gMaxImagePixels.load(std::memory_order_relaxed); }

ImageFileType detectImageFileType(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFileType::Png;
    if (startsWith(bytes, 0, "\xff\xd8\xff")) return ImageFileType::Jpeg;
    if (startsWith(bytes, 0, "BM")) return ImageFileType::Bmp;
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return ImageFileType::WebP;
    return ImageFileType::Unknown;
}

std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, std::string* error) {
    switch (detectImageFileType(bytes)) {
    case ImageFileType::Png: return decodeWithStb(bytes, "PNG", error);
    case ImageFileType::Jpeg: return decodeWithStb(bytes, "JPG", error);
    case ImageFileType::Bmp: return decodeWithStb(bytes, "BMP", error);
    case ImageFileType::WebP: return decodeWebP(bytes, error);
    case ImageFileType::Unknown: break;
    }
    setError(error, bytes.empty() ? "image data is empty" : "unknown image format (expected PNG, JPG, BMP or WebP)");
    return std::nullopt;
}

std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, std::string_view sourceName, std::string* error) {
    auto image = decodeImage(bytes, error);
    if (!image && error && !sourceName.empty()) *error = std::string(sourceName) + ": " + *error;
    return image;
}

std::vector<std::uint8_t> encodePng(const Image& image, std::string* error) {
    if (image.empty()) {
        setError(error, "cannot encode an empty image");
        return {};
    }
    const Vector2i size = image.size();
    const int channels = pixelSize(image.format());
    const std::size_t tight = static_cast<std::size_t>(size.x) * static_cast<std::size_t>(channels);
    if (tight > static_cast<std::size_t>(INT_MAX)) {
        setError(error, "image is too wide to encode");
        return {};
    }
    // The file wants the top row first; copying keeps stb's global flip flag untouched.
    std::vector<std::uint8_t> topDown(tight * static_cast<std::size_t>(size.y));
    for (int y = 0; y < size.y; ++y) {
        const auto source = image.row(size.y - 1 - y);
        std::copy(source.begin(), source.end(), topDown.begin() + static_cast<std::ptrdiff_t>(tight * y));
    }
    std::vector<std::uint8_t> out;
    const auto append = [](void* context, void* data, int length) {
        auto* target = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        target->insert(target->end(), bytes, bytes + length);
    };
    if (!stbi_write_png_to_func(append, &out, size.x, size.y, channels, topDown.data(), static_cast<int>(tight))) {
        setError(error, "PNG encoding failed");
        return {};
    }
    return out;
}

} // namespace kmr::platform

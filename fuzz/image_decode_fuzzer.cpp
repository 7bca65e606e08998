// Feeds arbitrary bytes to the image decoder, which picks PNG, JPG, BMP or WebP by the file's
// signature alone, under a small side bound: a header that asks for more must be refused before
// any pixel is allocated. A decoded image must stay within the bound and hold exactly its rows;
// it is converted to RGBA8 and encoded again as PNG, which must decode to the same size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/image.h"

namespace {

// Small, so that the fuzzer spends its time in headers and pixel data rather than in large
// allocations; the bound itself is what is checked.
constexpr int kFuzzMaxImageSide = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kmr::platform;
    static const bool bounded = [] {
        setMaxImageSide(kFuzzMaxImageSide);
        return true;
    }();
    (void)bounded;

    const std::span<const std::uint8_t> bytes(data, size);
    (void)detectImageFileType(bytes);
    std::string error;
    const std::optional<Image> image = decodeImage(bytes, "fuzz.img", &error);
    if (!image) {
        // A refusal always says why, naming the file.
        if (error.rfind("fuzz.img: ", 0) != 0) __builtin_trap();
        return 0;
    }
    const Vector2i side = image->size();
    if (side.x < 0 || side.y < 0 || side.x > kFuzzMaxImageSide || side.y > kFuzzMaxImageSide) __builtin_trap();
    if (image->byteSize() != image->rowStride() * static_cast<std::size_t>(side.y)) __builtin_trap();
    if (image->empty()) return 0;

    const Image rgba = convertToRgba8(*image);
    if (rgba.size().x != side.x || rgba.size().y != side.y) __builtin_trap();
    const std::vector<std::uint8_t> png = encodePng(rgba);
    if (png.empty()) __builtin_trap();
    const std::optional<Image> again = decodeImage(std::span<const std::uint8_t>(png), "again.png", nullptr);
    if (!again || again->size().x != side.x || again->size().y != side.y) __builtin_trap();
    return 0;
}

#pragma once
// The engine's 2D image resource: one decoded image that becomes a GL texture at its first
// render request, after which the decoded copy is dropped. A texture loaded from a file keeps
// the file's stream, so it can decode again when pixels are asked for (a pixel test, a resize,
// a PNG save). Filtering follows the novel state's image quality until setSmooth is called.
//
//   auto texture = std::make_shared<Texture>();
//   if (texture->loadFromStream(stream)) draw(texture->getTextureToRender());
//
// Every texture counts the bytes it holds (decoded copy, pixel cache, GL texture) in the
// engine's tracked-memory counter at once; the bound test an addition calls for is posted to
// the core's tick.
//
// Threads: loadFromStream may run on the stream loader's worker (prefetch completions); every
// other operation runs on the engine thread, GL work with the context current. A texture may be
// destroyed on any thread: off the context thread its GL name waits in the platform's deletion
// queue for the engine thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "foundation/Vector2.h"

namespace kmr {

class NStream;

namespace platform {
class Image;
namespace gl {
class Texture2D;
}
} // namespace platform

// One image of a composed texture: a name under "Images/" with its expressions already expanded
// (it is not expanded again), and where its top-left corner goes, in pixels from the target's
// top-left corner (y growing downwards).
struct OverlayImage {
    std::wstring name;
    CoreMath::Vector2<int> offset;
};

// Nearest-neighbour resampling of `image` to `size` (positive); a copy when the size is its own.
// Pure pixel work: any thread.
platform::Image ScaledNearest(const platform::Image& image, CoreMath::Vector2<int> size);
// The source row or column that index `i` of `count` takes from `sourceCount` in that
// resampling, computed in single precision (the division first) and truncated; never past the
// last one.
int NearestSourceIndex(int i, int count, int sourceCount);

class Texture {
public:
    // Smooth when the current image quality is 1; follows it until setSmooth.
    Texture();
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Takes the other texture's image and its counted bytes; the other is left empty.
    Texture(Texture&& other) noexcept;

    // Decodes the stream's bytes (PNG, JPG, BMP, WebP by signature). False, with the texture
    // unchanged, for no stream or bytes that are no image; a known format that fails to decode
    // also reports the failed check "image". Any thread.
    bool loadFromStream(std::shared_ptr<NStream> stream);
    // Takes a ready image; the texture then has no file behind it. Always true. A red-only
    // texture is drawn by a program that reads red alone (glyph coverage): a grey image keeps
    // its one channel even where grey textures are stored as RGBA8.
    bool loadFromData(platform::Image image, bool redOnly = false);

    // The decoded image, decoded again from the stream when it was dropped; nullptr (after the
    // failed checks "_stream", "loadFromStream(_stream)", "_data") when it cannot be had.
    const platform::Image* GetImageData();

    // The GL texture, uploaded on the first call (the decoded copy is then dropped); nullptr
    // when there is no image to upload or it does not fit the context.
    platform::gl::Texture2D* getTextureToRender();

    CoreMath::Vector2<int> getSize() const { return _texture_size; }
    // The colour of one pixel, y counted from the top row; nothing outside the image. The first
    // call builds a pixel cache (4 bytes per pixel, counted) that later calls reuse.
    std::optional<CoreMath::Colour> getPixel(CoreMath::Vector2<int> position);

    // Fixes the filtering for good (linear when true); it no longer follows the image quality.
    void setSmooth(bool smooth);
    bool isSmooth() const { return _smooth; }

    // The stream's path, or "UNDEFINED" for a texture built from data.
    NFilepath getFilepath() const;
    // The bytes this texture counts: the decoded copy and pixel cache plus the last image size.
    std::uint64_t GetUsedMemory() const { return _cpu_bytes + _gpu_bytes; }

    // Nearest-neighbour resampling to `size` (positive); the texture loses its stream. True and
    // nothing changes when the size is the current one; false when there is no image.
    bool resize(CoreMath::Vector2<int> size);
    // Replaces the image by the listed images drawn in order: the first replaces every pixel
    // (its alpha included), later ones are alpha-blended over it, each at its own size and
    // clipped at the edges. The size stays when the texture has one, else it is the first
    // image's. Overlay images are sampled nearest, whatever the image quality. False, after
    // "[overlayTexture] could not fetch: {}", when an image cannot be had; the texture then keeps
    // its image. Engine thread with the GL context.
    bool overlayTexture(const std::vector<OverlayImage>& images);

    // While one lives on this thread, textures that follow the image quality are sampled nearest
    // (for compositions that must copy pixels exactly); the novel state is not touched.
    class NearestSamplingScope {
    public:
        NearestSamplingScope();
        ~NearestSamplingScope();
        NearestSamplingScope(const NearestSamplingScope&) = delete;
        NearestSamplingScope& operator=(const NearestSamplingScope&) = delete;
    };

    // Writes the image as a PNG file under the write directory at the project path `path`
    // ("/screenshots/a.png"), replacing a file of that name. False, with "Texture::saveAsPng
    // failed. filepath: '{}'" logged, when it cannot be encoded or written.
    bool saveAsPng(const std::wstring& path);

private:
    void SetImageData(platform::Image image);
    void ReleaseImageData();
    void UpdateMemoryCount(std::optional<std::uint64_t> gpuBytes);
    void ApplyFilters();
    // The pixel cache from the uploaded GL texture, for textures that cannot decode again.
    bool ReadPixelsBack();

    bool _smooth = true;
    bool _follow_image_quality = true;
    bool _red_only = false;
    std::unique_ptr<platform::Image> _data;
    // RGBA8 bytes, rows from the bottom row up, width × 4 bytes per row.
    std::vector<std::uint8_t> _pixels;
    CoreMath::Vector2<int> _texture_size;
    std::shared_ptr<platform::gl::Texture2D> _gl_texture;
    std::shared_ptr<NStream> _stream;
    std::uint64_t _cpu_bytes = 0;
    std::uint64_t _gpu_bytes = 0;
};

} // namespace kmr

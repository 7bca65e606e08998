#pragma once
// Texture wrappers: immutable one-level storage in R8, RG8, RGB8 or RGBA8 (2D textures may also
// hold a full mip chain), uploads from Image values (their row alignment honoured) and sampling
// settings. Context thread only, except that
// a texture may be destroyed on any thread (see gl::ObjectName).

#include <cstdint>

#include "platform/geometry.h"
#include "platform/gl.h"
#include "platform/image.h"

namespace kmr::platform::gl {

enum class SamplerFilter { Nearest, Linear };
// How levels are chosen when minifying. With one level every choice samples that level, and
// the texture stays complete.
enum class SamplerMipmap { Base, Nearest, Linear };
enum class SamplerWrapping { Repeat, ClampToEdge, MirroredRepeat };

// Grey images are stored in one or two channels; their swizzle (R8: r, r, r, 1; RG8: r, r, r, g)
// makes them sample as grey instead of red. Programs that read only red see no difference.
//
// WebGL 2 has no texture swizzle. Where it is unavailable, grey storage is RGBA8 instead and
// grey images are spread out at upload, except for textures whose programs read only red
// (glyph coverage, video planes), which stay in one channel without a swizzle.
enum class GreyUse { Grey, RedOnly };

// Takes the 2D texture off every texture unit that holds it. Framebuffers call it for their colour
// textures before drawing: a texture a sampler can still see while it is drawn into is a feedback
// loop, which WebGL refuses at the draw even where the shader never reads that sampler.
void unbindFromTextureUnits(std::uint32_t id);
// No texture on any unit and unit 0 active; gl::resetState calls it for a new context.
void resetTextureUnits();

// Whether textures get the grey swizzle; on by default except in the browser build. A switch so
// that the desktop tests cover the browser's rule too. Context thread.
bool greySwizzleAvailable();
void setGreySwizzleAvailable(bool available);

class Texture2D {
public:
    // Generates a texture name; storage comes with setStorage().
    Texture2D();
    Texture2D(Texture2D&&) noexcept = default;
    Texture2D& operator=(Texture2D&&) noexcept = default;

    // A texture holding `image` with linear filtering; empty when the image is empty or too
    // large for the context.
    static Texture2D fromImage(const Image& image);

    std::uint32_t id() const { return _name.id(); }
    bool hasStorage() const { return _size.x > 0; }
    PixelFormat format() const { return _format; }
    Vector2i size() const { return _size; }

    // One level of immutable storage, clamp to edge and the grey swizzle (or RGBA8 storage, see
    // above). Refuses (false) a second call, a size that is not positive or above
    // maxTextureSize().
    bool setStorage(PixelFormat format, Vector2i size, GreyUse use = GreyUse::Grey);
    // Immutable storage of the full mip chain (floor(log2(largest side)) + 1 levels) in RGB8 or
    // RGBA8, repeating on both axes; refused as setStorage() refuses, and for other formats. Fill
    // level 0 with setSubImage(), then generateMipmap().
    bool setMipmappedStorage(PixelFormat format, Vector2i size);
    // Uploads `image` at `offset` (from the bottom-left corner) into level 0. The image must have
    // the format asked of the storage and fit inside it.
    bool setSubImage(Vector2i offset, const Image& image);
    // Every level below 0 from level 0.
    void generateMipmap();
    int levelCount() const { return _levels; }

    Texture2D& setWrapping(SamplerWrapping x, SamplerWrapping y);

    Texture2D& setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap = SamplerMipmap::Base);
    Texture2D& setMagnificationFilter(SamplerFilter filter);

    // Binds to texture unit `unit` (0, 1, ...).
    void bind(int unit) const;

private:
    ObjectName _name;
    PixelFormat _format = PixelFormat::RGBA8;
    // The grey format asked for when it is stored as RGBA8; uploads of it are spread out.
    PixelFormat _expandedFrom = PixelFormat::RGBA8;
    Vector2i _size;
    int _levels = 0;
};

// The faces in GL's order.
enum class CubeMapFace { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

class CubeMapTexture {
public:
    CubeMapTexture();
    CubeMapTexture(CubeMapTexture&&) noexcept = default;
    CubeMapTexture& operator=(CubeMapTexture&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }
    PixelFormat format() const { return _format; }
    Vector2i size() const { return _size; }

    // Square faces (size.x == size.y), one level, clamp to edge on all three axes.
    bool setStorage(PixelFormat format, Vector2i size);
    bool setSubImage(CubeMapFace face, Vector2i offset, const Image& image);

    CubeMapTexture& setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap = SamplerMipmap::Base);
    CubeMapTexture& setMagnificationFilter(SamplerFilter filter);
    void bind(int unit) const;

private:
    ObjectName _name;
    PixelFormat _format = PixelFormat::RGBA8;
    Vector2i _size;
};

} // namespace kmr::platform::gl

#pragma once
// Framebuffer and renderbuffer wrappers: colour attachments with their own clear colours, a
// depth renderbuffer, status checks and RGBA8 read-back. Context thread only, except that
// they may be destroyed on any thread (see gl::ObjectName).

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/gl.h"

namespace kmr::platform {
class Image;
}

namespace kmr::platform::gl {

class Texture2D;

enum class RenderbufferFormat { DepthComponent32F, RGBA8 };

class Renderbuffer {
public:
    Renderbuffer();
    Renderbuffer(Renderbuffer&&) noexcept = default;
    Renderbuffer& operator=(Renderbuffer&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }
    void setStorage(RenderbufferFormat format, Vector2i size);

private:
    ObjectName _name;
};

class Framebuffer {
public:
    // `viewportSize` is the area drawn to while the framebuffer is bound.
    explicit Framebuffer(Vector2i viewportSize);
    Framebuffer(Framebuffer&&) noexcept = default;
    Framebuffer& operator=(Framebuffer&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }
    Vector2i viewportSize() const { return _viewportSize; }

    // Attaches the texture as colour attachment `index` and draws to every colour attachment.
    Framebuffer& attachTexture(int index, const Texture2D& texture);
    Framebuffer& attachDepthRenderbuffer(const Renderbuffer& renderbuffer);

    // Binds for drawing and reading and sets the viewport; its colour textures leave every
    // texture unit (see unbindFromTextureUnits).
    void bind();
    // The status for drawing or for reading; binds the framebuffer to that target.
    FramebufferStatus checkStatus(FramebufferTarget target);

    // Clears one colour attachment to its own colour, leaving the others alone. Binds.
    void clearColor(int index, float red, float green, float blue, float alpha);
    void clearDepth(float depth);

    // Reads colour attachment `index` as RGBA8 (row alignment 4), rows bottom-up. Binds.
    Image read(int index, Vector2i origin, Vector2i size);

    // Copies colour attachment 0's rectangle from (0, 0) of `size` to the same place in the
    // window's framebuffer, pixel for pixel (nearest, no blending, scissor as set), then leaves the
    // window's framebuffer bound for drawing and reading. The window's framebuffer must not be
    // multisampled (see drawFramebufferFormat()).
    void blitToDefaultFramebuffer(Vector2i size);
    // The same for the rectangle at origin (bottom-left), copied to the same place.
    void blitToDefaultFramebuffer(Vector2i origin, Vector2i size);

private:
    void updateDrawBuffers();

    ObjectName _name;
    Vector2i _viewportSize;
    std::vector<int> _colorAttachments;
    std::vector<std::uint32_t> _colorTextures;  // texture names attached, in no particular order
};

} // namespace kmr::platform::gl

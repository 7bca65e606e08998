#pragma once
// The few GL calls the application base needs: clearing, the viewport, framebuffer
// completeness and reading pixels back. Every function needs a current context and must be
// called on the thread that owns it.

#include <cstdint>
#include <string>

#include "platform/geometry.h"

namespace kmr::platform {
class Image;
}

namespace kmr::platform::gl {

enum ClearFlag : std::uint32_t { ClearColor = 1u << 0, ClearDepth = 1u << 1, ClearStencil = 1u << 2 };

void setClearColor(float red, float green, float blue, float alpha);
void clear(std::uint32_t flags = ClearColor | ClearDepth);

// The viewport of the framebuffer being drawn to; the origin is the bottom-left corner.
void setViewport(Vector2i origin, Vector2i size);
// Binds the window's own framebuffer for drawing and reading.
void bindDefaultFramebuffer();

enum class FramebufferStatus {
    Complete,
    Undefined,
    IncompleteAttachment,
    IncompleteMissingAttachment,
    IncompleteDimensions,
    IncompleteMultisample,
    Unsupported,
    Unknown,
};

// The status of the framebuffer bound for drawing.
FramebufferStatus framebufferStatus();
// "GL_FRAMEBUFFER_COMPLETE", "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT", ...
const char* framebufferStatusName(FramebufferStatus status);

// Reads RGBA8 pixels from the framebuffer bound for reading; rows come bottom-up.
Image readPixels(Vector2i origin, Vector2i size);

// GL_VERSION and GL_RENDERER of the current context, for the log.
std::string versionString();
std::string rendererString();

} // namespace kmr::platform::gl

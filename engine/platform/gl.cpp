#include "platform/gl.h"

#include <GLES3/gl3.h>

#include "platform/image.h"

namespace kmr::platform::gl {

void setClearColor(float red, float green, float blue, float alpha) { glClearColor(red, green, blue, alpha); }

void clear(std::uint32_t flags) {
    GLbitfield mask = 0;
    if (flags & ClearColor) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & ClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & ClearStencil) mask |= GL_STENCIL_BUFFER_BIT;
    if (mask != 0) glClear(mask);
}

void setViewport(Vector2i origin, Vector2i size) { glViewport(origin.x, origin.y, size.x, size.y); }

void bindDefaultFramebuffer() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

FramebufferStatus framebufferStatus() {
    switch (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)) {
    case GL_FRAMEBUFFER_COMPLETE: return FramebufferStatus::Complete;
    case GL_FRAMEBUFFER_UNDEFINED: return FramebufferStatus::Undefined;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return FramebufferStatus::IncompleteAttachment;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return FramebufferStatus::IncompleteMissingAttachment;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return FramebufferStatus::IncompleteDimensions;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return FramebufferStatus::IncompleteMultisample;
    case GL_FRAMEBUFFER_UNSUPPORTED: return FramebufferStatus::Unsupported;
    default: return FramebufferStatus::Unknown;
    }
}

const char* framebufferStatusName(FramebufferStatus status) {
    switch (status) {
    case FramebufferStatus::Complete: return "GL_FRAMEBUFFER_COMPLETE";
    case FramebufferStatus::Undefined: return "GL_FRAMEBUFFER_UNDEFINED";
    case FramebufferStatus::IncompleteAttachment: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case FramebufferStatus::IncompleteMissingAttachment: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case FramebufferStatus::IncompleteDimensions: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS";
    case FramebufferStatus::IncompleteMultisample: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case FramebufferStatus::Unsupported: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case FramebufferStatus::Unknown: break;
    }
    return "unknown framebuffer status";
}

Image readPixels(Vector2i origin, Vector2i size) {
    Image image(PixelFormat::RGBA8, size, 4);
    if (image.empty()) return image;
    glPixelStorei(GL_PACK_ALIGNMENT, image.rowAlignment());
    glReadPixels(origin.x, origin.y, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, image.data().data());
    return image;
}

namespace {
std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}
} // namespace

std::string versionString() { return glString(GL_VERSION); }
std::string rendererString() { return glString(GL_RENDERER); }

} // namespace kmr::platform::gl

/*
 * Wraps renderbuffers and framebuffers on top of the binding functions of gl.h, so that draw binds
 * made here also apply the framebuffer clip. Attaching textures records their indexes and names;
 * the indexes build the draw buffer list, and the names let bind() take those textures off the
 * texture units before drawing. Most operations bind the framebuffer and leave it bound, so
 * callers must not count on the earlier binding afterwards.
 */
#include "platform/glframebuffer.h"

#include <GLES3/gl3.h>

#include <algorithm>

#include "platform/gltexture.h"
#include "platform/image.h"

namespace kmr::platform::gl {
namespace {

GLuint generateRenderbuffer() {
    GLuint id = 0;
    glGenRenderbuffers(1, &id);
    return id;
}

GLuint generateFramebuffer() {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    return id;
}

} // namespace

Renderbuffer::Renderbuffer() : _name(ObjectKind::Renderbuffer, generateRenderbuffer()) {}

void Renderbuffer::setStorage(RenderbufferFormat format, Vector2i size) {
    // Storage calls act on the bound renderbuffer, which stays bound afterwards.
    glBindRenderbuffer(GL_RENDERBUFFER, id());
    glRenderbufferStorage(GL_RENDERBUFFER, format == RenderbufferFormat::DepthComponent32F ? GL_DEPTH_COMPONENT32F : GL_RGBA8,
                          size.x, size.y);
}

Framebuffer::Framebuffer(Vector2i viewportSize)
    : _name(ObjectKind::Framebuffer, generateFramebuffer()), _viewportSize(viewportSize) {}

// Attaches mip level 0 and leaves the framebuffer bound without setting the viewport. Only the
// texture's name is kept, so ownership stays with the caller.
Framebuffer& Framebuffer::attachTexture(int index, const Texture2D& texture) {
    bindFramebuffer(id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index), GL_TEXTURE_2D,
                           texture.id(), 0);
    if (std::find(_colorAttachments.begin(), _colorAttachments.end(), index) == _colorAttachments.end()) {
        _colorAttachments.push_back(index);
        // updateDrawBuffers() takes the last element as the highest index, so the list must stay
        // sorted.
        std::sort(_colorAttachments.begin(), _colorAttachments.end());
    }
    if (std::find(_colorTextures.begin(), _colorTextures.end(), texture.id()) == _colorTextures.end())
        _colorTextures.push_back(texture.id());
    updateDrawBuffers();
    return *this;
}

Framebuffer& Framebuffer::attachDepthRenderbuffer(const Renderbuffer& renderbuffer) {
    bindFramebuffer(id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer.id());
    return *this;
}

void Framebuffer::updateDrawBuffers() {
    // Draw buffer slot i writes colour attachment i, so a shader's output location and the
    // clear index both equal the attachment number.
    const int count = _colorAttachments.empty() ? 0 : _colorAttachments.back() + 1;
    std::vector<GLenum> buffers(static_cast<std::size_t>(count), GL_NONE);
    for (const int index : _colorAttachments) buffers[static_cast<std::size_t>(index)] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index);
    glDrawBuffers(count, buffers.data());
}

void Framebuffer::bind() {
    // Sampling a texture while drawing into it is undefined in GL, so the attached textures are
    // unbound first.
    for (const std::uint32_t texture : _colorTextures) unbindFromTextureUnits(texture);
    bindFramebuffer(id());
    setViewport({0, 0}, _viewportSize);
}

FramebufferStatus Framebuffer::checkStatus(FramebufferTarget target) {
    if (target == FramebufferTarget::Draw) {
        bindDrawFramebuffer(id());
    } else {
        bindReadFramebuffer(id());
    }
    return framebufferStatus(target);
}

void Framebuffer::clearColor(int index, float red, float green, float blue, float alpha) {
    bindDrawFramebuffer(id());
    const GLfloat color[4] = {red, green, blue, alpha};
    // The index is a draw buffer slot, equal to the attachment number. The colour is passed
    // directly, so the cached clear colour is neither used nor changed.
    glClearBufferfv(GL_COLOR, index, color);
}

void Framebuffer::clearDepth(float depth) {
    bindDrawFramebuffer(id());
    // Depth writes off would turn the clear into nothing.
    setDepthMask(true);
    glClearBufferfv(GL_DEPTH, 0, &depth);
}

void Framebuffer::blitToDefaultFramebuffer(Vector2i size) { blitToDefaultFramebuffer({0, 0}, size); }

void Framebuffer::blitToDefaultFramebuffer(Vector2i origin, Vector2i size) {
    bindReadFramebuffer(id());
    // The read buffer is a setting of the bound read framebuffer, so it must follow the bind
    // above.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // A clip held by another framebuffer is switched off by this bind; its scissor box would
    // otherwise cut the copy.
    bindDrawFramebuffer(0);
    // glBlitFramebuffer takes corners, not sizes: origin (10, 20) with size (100, 50) ends at
    // (110, 70). Equal rectangles on both sides mean no scaling.
    const GLint x1 = origin.x + size.x;
    const GLint y1 = origin.y + size.y;
    glBlitFramebuffer(origin.x, origin.y, x1, y1, origin.x, origin.y, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bindDefaultFramebuffer();
}

Image Framebuffer::read(int index, Vector2i origin, Vector2i size) {
    // Changes the read binding alone, so drawing goes on into the framebuffer bound before.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, id());
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index));
    return readPixels(origin, size);
}

} // namespace kmr::platform::gl

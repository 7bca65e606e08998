/*
 * Builds shared GPU objects on demand and lets go of them once unused. A request looks up its key
 * in a pool, which runs the factory lambda only when the entry is empty, and the caller gets a
 * shared pointer. That pointer's count is what later decides whether a release pass keeps the
 * entry.
 */
#include "render/BufferMgr.h"

#include <glm/matrix.hpp>

#include "platform/glframebuffer.h"
#include "platform/gltexture.h"
#include "render/CameraMath.h"
#include "render/FaceBufferImpl.h"
#include "render/SpriteBufferImpl.h"

namespace kmr {

namespace gl = platform::gl;

glm::mat4 RenderTargetProjection(int width, int height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // A camera over the target's centre looking down +z with up (0, -1, 0) puts (0, 0) at the
    // top-left corner, as the off-screen frame and pixel positions count.
    const glm::mat4 camera = CameraMath::LookAt({w / 2, h / 2, 0.0f}, {w / 2, h / 2, 1.0f}, {0.0f, -1.0f, 0.0f});
    // The camera matrix is inverted to take target positions into camera space before projecting;
    // for a 200x100 target, (100, 50) lands at the centre of clip space.
    return CameraMath::OrthographicProjection({w, h}, -100.0f, 100.0f) * glm::inverse(camera);
}

CBufferMgr::RenderResource::RenderResource(int width, int height) {
    const platform::Vector2i size{width, height};
    for (int i = 0; i < 2; ++i) {
        textures[i] = std::make_shared<gl::Texture2D>();
        textures[i]->setStorage(platform::PixelFormat::RGBA8, size);
        framebuffers[i] = std::make_shared<gl::Framebuffer>(size);
        framebuffers[i]->attachTexture(0, *textures[i]);
    }
    projection = RenderTargetProjection(width, height);
}

CBufferMgr::RenderResource::~RenderResource() = default;

CBufferMgr::CBufferMgr()
    : _releaser(ReleaseOrder::renderBuffers, [this](bool force) { ReleaseUnused(force); }) {}

CBufferMgr::~CBufferMgr() = default;

std::shared_ptr<CSpriteBufferImpl> CBufferMgr::GetSpriteBufferImpl(int width, int height) {
    // Capturing by reference is fine because Get runs the lambda, if at all, before it returns.
    return _spriteImpls.Get({width, height}, [&] {
        return std::make_shared<CSpriteBufferImpl>(static_cast<float>(width), static_cast<float>(height), false,
                                                   false);
    });
}

std::shared_ptr<CFaceBufferImpl> CBufferMgr::GetFaceBufferImpl() {
    return _faceImpls.Get(0, [] { return std::make_shared<CFaceBufferImpl>(); });
}

std::shared_ptr<CBufferMgr::RenderResource> CBufferMgr::GetRenderResource(int width, int height) {
    return _renderResources.Get({width, height}, [&] { return std::make_shared<RenderResource>(width, height); });
}

void CBufferMgr::ReleaseUnused(bool /*force*/) {
    // An entry with one outside holder has a use count of 2 and stays; at 1 only the pool is left
    // and it is reset.
    _faceImpls.ReleaseUnused();
    _spriteImpls.ReleaseUnused();
    _modelBuffers.ReleaseUnused();
    _renderResources.ReleaseUnused();
}

} // namespace kmr

#pragma once
// CBufferMgr: the shared GPU building blocks of drawables, one per key: the unit quad every sprite
// draws with and the ping-pong targets that chain shader effects on one image size. Created by
// the core right after CRenderMgr. ReleaseUnused (run first by Release_UnusedResources) empties
// what no drawable holds any more. Engine thread only: everything pooled owns GL objects.
//
// The glyph quads of the text faces and the 3D model buffers are pooled here too (release order:
// faces, sprites, models, render resources).

#include <array>
#include <memory>

#include <glm/mat4x4.hpp>

#include "foundation/Filepath.h"
#include "foundation/Singleton.h"
#include "render/BufferPool.h"
#include "render/ResourceRelease.h"

namespace kmr::platform::gl {
class Framebuffer;
class Texture2D;
} // namespace kmr::platform::gl

namespace kmr {

class CFaceBufferImpl;
class CModelBuffer;
class CSpriteBufferImpl;

class CBufferMgr : public CoreUtility::Singleton<CBufferMgr> {
public:
    // Two RGBA8 targets of one pixel size; texture i is colour attachment 0 of framebuffer i.
    // The projection maps (0, 0) to the top-left corner and (width, height) to the bottom-right.
    struct RenderResource {
        RenderResource(int width, int height);
        ~RenderResource();
        std::array<std::shared_ptr<platform::gl::Framebuffer>, 2> framebuffers;
        std::array<std::shared_ptr<platform::gl::Texture2D>, 2> textures;
        glm::mat4 projection{1.0f};
    };

    CBufferMgr();
    ~CBufferMgr();

    // The quad of that size; sprites always ask for (1, 1).
    std::shared_ptr<CSpriteBufferImpl> GetSpriteBufferImpl(int width, int height);
    std::shared_ptr<RenderResource> GetRenderResource(int width, int height);
    // The one glyph quad all text faces share.
    std::shared_ptr<CFaceBufferImpl> GetFaceBufferImpl();
    // The model of that project path, loaded on first request; null (after the load's error)
    // when it cannot be loaded, and tried again on the next request. Defined with the model
    // buffer (world3d/ModelBuffer.cpp).
    std::shared_ptr<CModelBuffer> GetModelBuffer(const NFilepath& path);
    // Model buffers the pool holds, for tests.
    std::size_t CountModelBuffers() const { return _modelBuffers.CountHeld(); }

    // Empties every entry only the pool holds. Forced and unforced releases are the same here:
    // nothing pooled is kept "forever".
    void ReleaseUnused(bool force);

private:
    BufferPool<int, CFaceBufferImpl> _faceImpls;
    BufferPool<BufferSizeKey, CSpriteBufferImpl, BufferSizeKeyHash> _spriteImpls;
    BufferPool<NFilepath, CModelBuffer> _modelBuffers;
    BufferPool<BufferSizeKey, RenderResource, BufferSizeKeyHash> _renderResources;
    ResourceReleaser _releaser;
};

// The target projection of a render resource: y grows downwards from the top-left corner.
glm::mat4 RenderTargetProjection(int width, int height);

} // namespace kmr

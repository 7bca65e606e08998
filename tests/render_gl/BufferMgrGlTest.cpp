// The buffer manager's GL objects: the shared sprite quad and the effect targets with their
// top-left projection, and the release through the engine-wide release of unused resources.

#include <memory>

#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "platform/glframebuffer.h"
#include "platform/gltexture.h"
#include "render/BufferMgr.h"
#include "render/ResourceRelease.h"
#include "render/SpriteBufferImpl.h"
#include "render_gl/GlRenderWorld.h"

namespace kmr {
namespace {

class BufferMgrGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        CBufferMgr::CreateInstance();
    }
    void TearDown() override {
        // The manager's quads and framebuffers are GL objects, so it goes before the base tears
        // down the GL world.
        CBufferMgr::DestroyInstance();
        GlRenderWorld::TearDown();
    }
    static CBufferMgr& Mgr() { return CBufferMgr::GetInstance(); }
};

TEST_F(BufferMgrGlTest, SpritesShareOneUnitQuadUntilNoneHoldsIt) {
    auto first = Mgr().GetSpriteBufferImpl(1, 1);
    EXPECT_EQ(Mgr().GetSpriteBufferImpl(1, 1), first);
    EXPECT_EQ(first->GetWidth(), 1.0f);
    EXPECT_EQ(first->GetHeight(), 1.0f);

    // While first holds the quad, even a forced release must leave it in place, so the next
    // request returns the same pointer.
    for (const bool force : {false, true}) {
        Release_UnusedResources(force);
        EXPECT_EQ(Mgr().GetSpriteBufferImpl(1, 1), first) << force;
    }
    // A weak pointer watches the quad without counting as a holder, so it does not keep alive what
    // it checks.
    std::weak_ptr<CSpriteBufferImpl> was = first;
    first.reset();
    Release_UnusedResources(false);
    EXPECT_TRUE(was.expired());
}

TEST_F(BufferMgrGlTest, RenderResourcesArePerSizeWithTexturesAttachedAndTopLeftProjection) {
    auto wide = Mgr().GetRenderResource(64, 32);
    // The same two numbers swapped: a lookup by area, or by the sides in either order, would hand
    // back the first resource.
    auto tall = Mgr().GetRenderResource(32, 64);
    ASSERT_NE(wide, tall);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(wide->textures[i]->size(), (platform::Vector2i{64, 32}));
        EXPECT_EQ(wide->framebuffers[i]->viewportSize(), (platform::Vector2i{64, 32}));
        EXPECT_EQ(wide->framebuffers[i]->checkStatus(platform::gl::FramebufferTarget::Draw),
                  platform::gl::FramebufferStatus::Complete);
    }
    // GL leaves drawing into a texture that is being sampled undefined, so the pair has to be two
    // separate textures.
    EXPECT_NE(wide->textures[0]->id(), wide->textures[1]->id());

    struct Case {
        glm::vec4 point;
        float ndc_x, ndc_y;
    };
    // World y grows downwards and clip y upwards, so y is flipped: 1 - 2 * 32 / 32 = -1 at the
    // bottom, while x gives 2 * 64 / 64 - 1 = 1 at the right.
    const Case cases[] = {{{0, 0, 0, 1}, -1, 1}, {{64, 32, 0, 1}, 1, -1}, {{32, 16, 0, 1}, 0, 0}};
    for (const Case& c : cases) {
        const glm::vec4 clip = wide->projection * c.point;
        EXPECT_NEAR(clip.x / clip.w, c.ndc_x, 1e-5f) << c.point.x << "," << c.point.y;
        EXPECT_NEAR(clip.y / clip.w, c.ndc_y, 1e-5f) << c.point.x << "," << c.point.y;
    }

    // Held only for a draw: once let go, the next release destroys the pair.
    std::weak_ptr<CBufferMgr::RenderResource> was = wide;
    wide.reset();
    Mgr().ReleaseUnused(false);
    EXPECT_TRUE(was.expired());
    // The tall pair is still held here, so the release that destroyed the wide one must have
    // passed it over.
    EXPECT_EQ(Mgr().GetRenderResource(32, 64), tall);
}

} // namespace
} // namespace kmr

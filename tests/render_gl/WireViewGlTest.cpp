// The wireframe debug views drawn for real: where the collider box and sphere land in the
// window, and that the collider box shows through everything in front of it.

#include <GLES3/gl3.h>

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "render/Presentation.h"
#include "render/RenderMgr.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"

namespace kmr {
namespace {

namespace gl = platform::gl;

using test::WindowPixels;
using Colour = CoreMath::Colour;

const Colour kMagenta(255, 0, 255, 255);
const Colour kBlack(0, 0, 0, 255);

glm::mat4 Place(float x, float y, glm::vec3 scale) {
    return WindowPixelProjection(test::kTestWindow) * glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0.0f)) *
           glm::scale(glm::mat4(1.0f), scale);
}

class WireViewGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        CRenderMgr::CreateInstance();
        CoreHelper::CoreVars().viewColliders = true;
    }
    void TearDown() override {
        CRenderMgr::DestroyInstance();
        EXPECT_TRUE(gl::drainErrors().empty());
        GlRenderWorld::TearDown();
    }

    static CRenderMgr& Mgr() { return CRenderMgr::GetInstance(); }

    // Black, with a depth buffer that every fragment fails while the depth test is on.
    static void ClearToNearestDepth() {
        test::ClearWindow({0, 0, 0, 255});
        glClearDepthf(0.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClearDepthf(1.0f);
        Mgr().SetBlendMode(kBlendModeNormal);
        Mgr().ForceDepthTest();
    }
};

TEST_F(WireViewGlTest, AColliderBoxOutlinesItsRectangleThroughEverythingInFront) {
    for (const bool use_depth_test : {true, false}) {
        SCOPED_TRACE(use_depth_test);
        Sys().display.use_depth_test.getCurValForWrite() = use_depth_test;
        ClearToNearestDepth();
        // The rectangle (12, 14) to (52, 34).
        Mgr().DrawWireColliderBox(Place(32.0f, 24.0f, {40.0f, 20.0f, 1.0f}));
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, use_depth_test);
        const WindowPixels pixels;
        EXPECT_TRUE(pixels.Near(32, 14, kMagenta));
        EXPECT_TRUE(pixels.Near(32, 34, kMagenta));
        EXPECT_TRUE(pixels.Near(12, 24, kMagenta));
        EXPECT_TRUE(pixels.Near(52, 24, kMagenta));
        EXPECT_EQ(pixels.At(32, 24), kBlack);
        EXPECT_FALSE(pixels.Near(32, 40, kMagenta, 3));
    }
}

TEST_F(WireViewGlTest, ABoundingBoxKeepsTheCallersDepthTest) {
    CoreHelper::CoreVars().editorBoundingBoxDisplay = true;
    ClearToNearestDepth();
    Mgr().DrawWireBox(Place(32.0f, 24.0f, {40.0f, 20.0f, 1.0f}), Colour(0, 255, 0, 255), false);
    EXPECT_FALSE(WindowPixels().Near(32, 14, Colour(0, 255, 0, 255)));
    Mgr().SetDepthTest(false);
    Mgr().DrawWireBox(Place(32.0f, 24.0f, {40.0f, 20.0f, 1.0f}), Colour(0, 255, 0, 255), false);
    EXPECT_TRUE(WindowPixels().Near(32, 14, Colour(0, 255, 0, 255)));
}

TEST_F(WireViewGlTest, ASphereIsFourRingsAndEightSegmentsOfItsRadius) {
    test::ClearWindow({0, 0, 0, 255});
    Mgr().SetBlendMode(kBlendModeNormal);
    Mgr().SetDepthTest(false);
    // Radius 20 around (32, 32), seen along its equator's plane from the front.
    Mgr().DrawWireSphere(Place(32.0f, 32.0f, {20.0f, 20.0f, 0.5f}));
    const WindowPixels pixels;
    // The poles and the equator's ends.
    EXPECT_TRUE(pixels.Near(32, 12, kMagenta));
    EXPECT_TRUE(pixels.Near(32, 52, kMagenta));
    EXPECT_TRUE(pixels.Near(12, 32, kMagenta));
    EXPECT_TRUE(pixels.Near(52, 32, kMagenta));
    // With four rings the circles of latitude sit at 45 degrees: 14 pixels above and below.
    EXPECT_TRUE(pixels.Near(36, 18, kMagenta));
    EXPECT_TRUE(pixels.Near(36, 46, kMagenta));
    // No line between the equator and those circles there, and nothing beyond the radius.
    EXPECT_FALSE(pixels.Near(37, 25, kMagenta, 0));
    EXPECT_FALSE(pixels.Near(32, 6, kMagenta, 2));
    EXPECT_FALSE(pixels.Near(58, 32, kMagenta, 2));
}

} // namespace
} // namespace kmr

/*
 * Brings up the managers a picture object needs and gives tests a cycle of writing a picture,
 * creating an object from it, clearing, drawing and reading back. Clear and Pixels both bind the
 * render manager's target, so the draw between them and the read share one framebuffer. Pixels
 * copies the target when it is constructed, so it must be made after the draw it checks. TearDown
 * takes the managers down in the reverse of the order SetUp made them.
 */
#pragma once
// Picture objects drawn for real: the render manager's off-screen target (64 x 64, a 2D camera
// of that size), the built-in programs, and what loading pictures from project files needs.
// Pixels are read back from the top-left corner.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render/TextureMgr.h"
#include "render_gl/GlRenderWorld.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/Root.h"
#include "state/Entities.h"
#include "vars/VarParserMgr.h"
#include "world3d/CameraMgr.h"

namespace kmr::test {

class PictureObjectGlWorld : public GlRenderWorld {
protected:
    static constexpr int kSize = 64;
    using Colour = CoreMath::Colour;

    void SetUp() override {
        GlRenderWorld::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked here before anything uses the GL context.
        if (HasFatalFailure()) return;
        SceneLineContext() = {};
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CVarParserMgr::CreateInstance();
        Ents().pRoot = std::make_shared<NRoot>();
        CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({kSize, kSize});
        // Runs after the size is set, so the matrices are built for a 64 x 64 view.
        CCameraMgr::GetInstance().UpdateMatrices();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        CRenderMgr::CreateInstance();
        ASSERT_TRUE(CRenderMgr::GetInstance().Init(kSize, kSize));
        // Also leaves the target bound and normal blending set, so a test may draw at once without
        // clearing first.
        Clear(Colour(0, 0, 0, 255));
    }
    void TearDown() override {
        CRenderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        Ents().pRoot.reset();
        Ents().pCamera.reset();
        CVarParserMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SceneLineContext() = {};
        // Comes last because it drains the GL deletion queue, which by then also holds names
        // released by the managers above.
        GlRenderWorld::TearDown();
    }

    static Entities& Ents() { return CoreHelper::Entities(); }

    static void Clear(const Colour& colour) {
        CRenderMgr::GetInstance().BindForRendering();
        platform::gl::setClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
        platform::gl::clear(platform::gl::ClearColor | platform::gl::ClearDepth);
        // Objects are drawn blended over the clear colour, so transparent parts leave it showing.
        CRenderMgr::GetInstance().SetBlendMode(kBlendModeNormal);
    }

    // A picture under "Images/" whose pixels come from `colour_at(x, y)`, y from the top.
    template <typename ColourAt>
    void WriteImage(const std::string& name, int width, int height, ColourAt colour_at) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Colour c = colour_at(x, y);
                // The cast drops fractions and needs channels within 0 to 255; a float outside
                // that range has no defined result.
                for (const float channel : {c.r, c.g, c.b, c.a}) pixels.push_back(static_cast<std::uint8_t>(channel));
            }
        }
        WriteData("Images/" + name, Png(platform::PixelFormat::RGBA8, width, height, pixels));
    }
    void WriteSolid(const std::string& name, int width, int height, const Colour& colour) {
        WriteImage(name, width, height, [&](int, int) { return colour; });
    }

    // The result is dereferenced unchecked: the object must have a current state that holds a T.
    template <typename T>
    static T& Component(NObj& obj) {
        return *obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<T>();
    }
    static void AddToScene(const std::shared_ptr<NObj>& obj) { Component<CNode>(*Ents().pRoot).AddChild(obj); }

    struct Pixels {
        Pixels() {
            CRenderMgr::GetInstance().BindForRendering();
            image = platform::gl::readPixels({0, 0}, {kSize, kSize});
        }
        Colour At(int x, int y) const {
            // Rows are read bottom-up, so y is flipped: At(8, 15) reads row 48, byte (48 * 64 + 8)
            // * 4 = 12320. Nothing checks the range, so x and y must be 0 to 63.
            const std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(kSize - 1 - y) * kSize + x) * 4;
            return Colour(p[0], p[1], p[2], p[3]);
        }
        platform::Image image;
    };

    // The slack of one level per channel absorbs rounding in blending and sampling.
    static void ExpectColour(const Colour& actual, const Colour& expected, const std::string& where, float slack = 1.0f) {
        EXPECT_NEAR(actual.r, expected.r, slack) << where;
        EXPECT_NEAR(actual.g, expected.g, slack) << where;
        EXPECT_NEAR(actual.b, expected.b, slack) << where;
        EXPECT_NEAR(actual.a, expected.a, slack) << where;
    }
};

} // namespace kmr::test

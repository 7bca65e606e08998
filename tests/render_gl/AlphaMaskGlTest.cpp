// An image drawn through its alpha-mask effect into the render manager's off-screen target
// (16 x 16, a 2D camera of that size), read back pixel by pixel from the top-left corner.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/Image.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderAlphaMask.h"
#include "render/ShaderMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "render_gl/GlRenderWorld.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/Renderable.h"
#include "scene/Root.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "support/TestColours.h"
#include "world3d/CameraMgr.h"

namespace kmr {
namespace {

namespace gl = platform::gl;
using Colour = CoreMath::Colour;

// Target, backbuffer and read-back share this size, so one world unit is one pixel and the sample
// points can be written as world positions.
constexpr int kMaskWindow = 16;
using test::kBlack;
using test::kWhite;

std::shared_ptr<Texture> Solid(int width, int height, const Colour& colour) {
    platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y).data();
        for (int x = 0; x < width; ++x) {
            // Colour channels are floats already on the 0 to 255 scale, so the cast only drops a
            // fraction. Values outside that range must not be passed in.
            row[x * 4 + 0] = static_cast<std::uint8_t>(colour.r);
            row[x * 4 + 1] = static_cast<std::uint8_t>(colour.g);
            row[x * 4 + 2] = static_cast<std::uint8_t>(colour.b);
            row[x * 4 + 3] = static_cast<std::uint8_t>(colour.a);
        }
    }
    auto texture = std::make_shared<Texture>();
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(texture->loadFromData(std::move(image)));
    // Without smoothing, the edges of mask and target do not blend into their neighbours, so each
    // sampled pixel is fully in or fully out.
    texture->setSmooth(false);
    return texture;
}

// One step of tolerance per channel absorbs the rounding when the shader's fractions are written
// back as bytes.
void ExpectColour(const Colour& actual, const Colour& expected, const std::string& where) {
    EXPECT_NEAR(actual.r, expected.r, 1.0f) << where;
    EXPECT_NEAR(actual.g, expected.g, 1.0f) << where;
    EXPECT_NEAR(actual.b, expected.b, 1.0f) << where;
    EXPECT_NEAR(actual.a, expected.a, 1.0f) << where;
}

// Holds two sprites under one root: the target, which is drawn, and the mask, which is not drawn
// itself and shows only through the effect. A test attaches the effect with Mask(), changes tint,
// place or texture, and compares the two pixels DrawAndSample() returns.
class AlphaMaskGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so without this check the
        // managers below would be created on a world that is not ready.
        if (HasFatalFailure()) return;
        Ents().pRoot = std::make_shared<NRoot>();
        CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({kMaskWindow, kMaskWindow});
        // The matrices depend on the backbuffer size, so this follows setBackbufferSize; the other
        // way round the draws would use the old size.
        CCameraMgr::GetInstance().UpdateMatrices();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        CRenderMgr::CreateInstance();
        ASSERT_TRUE(Render().Init(kMaskWindow, kMaskWindow));
        // The target covers (4..7, 4..7), the mask its top-left quarter (4..5, 4..5).
        target = Picture(NType::cg, L"pic", Solid(4, 4, kWhite));
        mask = Picture(NType::mask, L"m", Solid(2, 2, kWhite));
    }
    void TearDown() override {
        // The sprites hold textures, so they let go first. The managers then go in reverse order
        // of creation, and the base, which owns the GL world, comes last so that GL objects are
        // released while it still exists.
        target.reset();
        mask.reset();
        CRenderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        Ents().pRoot.reset();
        Ents().pCamera.reset();
        GlRenderWorld::TearDown();
    }

    static Entities& Ents() { return CoreHelper::Entities(); }
    static CRenderMgr& Render() { return CRenderMgr::GetInstance(); }
    template <typename T>
    static T& Component(NObj& obj) {
        return *obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<T>();
    }

    static std::shared_ptr<NSprite> Picture(NType type, const wchar_t* name, const std::shared_ptr<Texture>& texture) {
        auto obj = std::make_shared<NSprite>(type, name);
        Component<CSpriteAnimationCtrl>(*obj).SetTexture(texture, {0.0f, 0.0f, 1.0f, 1.0f});
        Component<CTransform>(*obj).SetPositionXY({4.0f, 4.0f});
        Component<CNode>(*Ents().pRoot).AddChild(obj);
        return obj;
    }

    // An apply type of 0 multiplies by the mask; the tests pass 1 and -1 for the inverse. The size
    // check holds across repeated calls, so setting the effect replaces the previous one and does
    // not stack a second on top.
    void Mask(std::int32_t apply_type) {
        ASSERT_TRUE(Component<CShaderCtrl>(*target).SetShader(NShader_AlphaMask::Create(target.get(), mask, apply_type), {}));
        ASSERT_EQ(Component<CShaderCtrl>(*target).GetShaders().size(), 1u);
    }

    // Inside the mask, inside the target only, after one fresh draw.
    std::pair<Colour, Colour> DrawAndSample() {
        Render().BindForRendering();
        gl::setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl::clear(gl::ClearColor | gl::ClearDepth);
        Render().SetBlendMode(kBlendModeNormal);
        target->Draw();
        // Bound again because drawing through an effect may leave another framebuffer bound, and
        // readPixels takes its pixels from whichever is bound.
        Render().BindForRendering();
        const platform::Image image = gl::readPixels({0, 0}, {kMaskWindow, kMaskWindow});
        const auto at = [&image](int x, int y) {
            // GL returns the bottom row first while the tests count from the top, so y is flipped:
            // for (4, 4) the row is 16 - 1 - 4 = 11 and the byte offset (11 * 16 + 4) * 4 = 720.
            const std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(kMaskWindow - 1 - y) * kMaskWindow + x) * 4;
            return Colour(p[0], p[1], p[2], p[3]);
        };
        // With both sprites in their first place, (4, 4) lies under the mask's 4..5 square and (6,
        // 6) only under the target.
        return {at(4, 4), at(6, 6)};
    }

    std::shared_ptr<NSprite> target;
    std::shared_ptr<NSprite> mask;
};

TEST_F(AlphaMaskGlTest, MultiplyAndInverseWithOpaqueAndTransparentMasks) {
    struct Case {
        const char* name;
        std::int32_t apply_type;
        float mask_alpha;
        Colour inside, outside;
    };
    // Outside its own area the mask counts as alpha 0: multiply leaves the black clear there and
    // inverse the whole picture. In the half case the white picture comes out at 255 * 128 / 255 =
    // 128 per colour channel over black.
    const Case cases[] = {
        {"multiply", 0, 255.0f, kWhite, kBlack},
        {"inverse", 1, 255.0f, kBlack, kWhite},
        {"multiply, mask alpha 0", 0, 0.0f, kBlack, kBlack},
        {"inverse, mask alpha 0", -1, 0.0f, kWhite, kWhite},
        {"multiply, mask alpha half", 0, 128.0f, Colour(128, 128, 128, 255), kBlack},
    };
    for (const Case& c : cases) {
        Mask(c.apply_type);
        // The mask texture stays solid white in all the rows; its alpha comes from this tint, set
        // after the effect was attached, so the effect must take the mask's colour as it is at the
        // draw.
        Component<CColour>(*mask).SetColour(Colour(255, 255, 255, c.mask_alpha));
        const auto [inside, outside] = DrawAndSample();
        ExpectColour(inside, c.inside, std::string(c.name) + " inside");
        ExpectColour(outside, c.outside, std::string(c.name) + " outside");
    }
}

TEST_F(AlphaMaskGlTest, ASheetFrameIsMaskedByTheMaskImageNotTheSheet) {
    // Copying the frame out of its sheet uses unit 1 too; the mask must be bound again after it.
    Component<CSpriteAnimationCtrl>(*target).SetTexture(Solid(8, 4, kWhite), {0.5f, 0.0f, 0.5f, 1.0f});
    // The sheet is opaque and the mask clear, so sampling the sheet by mistake would turn the
    // expected black into white.
    Component<CSpriteAnimationCtrl>(*mask).SetTexture(Solid(2, 2, Colour(255, 255, 255, 0)), {0.0f, 0.0f, 1.0f, 1.0f});
    Mask(0);
    ExpectColour(DrawAndSample().first, kBlack, "multiply by a clear mask");
    Mask(1);
    const auto [inside, outside] = DrawAndSample();
    ExpectColour(inside, kWhite, "inverse of a clear mask");
    ExpectColour(outside, kWhite, "outside");
}

TEST_F(AlphaMaskGlTest, TheTargetsTintAppliesAndAMovedMaskMovesTheCut) {
    Mask(0);
    Component<CColour>(*target).SetColour(Colour(255, 0, 0, 255));
    ExpectColour(DrawAndSample().first, Colour(255, 0, 0, 255), "tinted inside");
    // The mask over the target's bottom-right quarter instead.
    Component<CTransform>(*mask).SetPositionXY({6.0f, 6.0f});
    // Drops the cached world matrix, so the next draw places the mask by its new position.
    Component<CTransform>(*mask).InvalidateWorldMatrix();
    const auto [inside, outside] = DrawAndSample();
    // The names still mean the pixels (4, 4) and (6, 6). The mask now covers 6..7, so their roles
    // are swapped.
    ExpectColour(inside, kBlack, "old place");
    ExpectColour(outside, Colour(255, 0, 0, 255), "new place");
}

TEST_F(AlphaMaskGlTest, OnceTheMaskIsGoneTheEffectEndsAndTheImageDrawsWhole) {
    Mask(0);
    ExpectColour(DrawAndSample().second, kBlack, "masked");
    mask->Destroy();
    // The fixture still holds a pointer to the destroyed mask, so the effect cannot wait for that
    // pointer to expire; the target's Update has to notice the destruction and drop the effect.
    target->Update();
    EXPECT_TRUE(Component<CShaderCtrl>(*target).GetShaderList().empty());
    const auto [inside, outside] = DrawAndSample();
    ExpectColour(inside, kWhite, "inside");
    ExpectColour(outside, kWhite, "outside");
}

} // namespace
} // namespace kmr

// Text faces drawn through the glyph program into the test window and read back: the fill
// gradient, the outline/shadow pass, the characters and colours that draw nothing, and faces
// masked through their textbox. DejaVu's full block (U+2588) gives a glyph whose every inner
// pixel is covered.

#include <algorithm>
#include <memory>

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/FaceBufferImpl.h"
#include "render/Font.h"
#include "render/RenderMgr.h"
#include "render/ResourceRelease.h"
#include "render/ShaderMgr.h"
#include "render/Texture.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"
#include "scene/LineContext.h"
#include "scene/Mask.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "state/Entities.h"
#include "support/TestColours.h"
#include "text/Face.h"
#include "text/TextTestSupport.h"
#include "text/TextboxState.h"
#include "world3d/CameraMgr.h"

namespace kmr {
namespace {

using test::Rgba;
using test::WindowPixels;
using Colour = CoreMath::Colour;

constexpr Rgba kClear{0, 0, 0, 255};
constexpr Colour kClearColour{0, 0, 0, 255};
using test::kBlue;
using test::kGreen;
using test::kRed;
constexpr wchar_t kBlock = L'\u2588';
// The face's origin in the window.
constexpr int kX = 16;
constexpr int kY = 16;

class FaceGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        if (!text_test::HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CRenderMgr::CreateInstance();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        font = text_test::LoadDejaVu();
        ASSERT_NE(font, nullptr);
        face = std::make_shared<NFace>();
        CFaceBuffer& buffer = face->GetFaceBuffer();
        buffer.setFont(font);
        buffer.setFontSize(20);
        buffer.setChar(kBlock);
    }
    void TearDown() override {
        face.reset();
        font.reset();
        if (CBufferMgr::Exists()) CBufferMgr::DestroyInstance();
        if (CShaderMgr::Exists()) CShaderMgr::DestroyInstance();
        if (CRenderMgr::Exists()) CRenderMgr::DestroyInstance();
        if (CObjMgr::Exists()) CObjMgr::DestroyInstance();
        GlRenderWorld::TearDown();
    }

    static glm::mat4 Matrix() {
        return glm::translate(RenderTargetProjection(test::kTestWindow.x, test::kTestWindow.y),
                              glm::vec3(kX, kY, 0.0f));
    }

    // Clears the window, draws the face's outline then its fill, and reads the window back.
    WindowPixels Draw(std::int32_t alpha = 255) {
        test::ClearWindow(kClear);
        // As its textbox does before each frame: the bitmaps are fetched, then only read.
        face->GetFaceBuffer().ensureGeometryUpdate();
        face->DrawFaceOutline(parent, Matrix(), alpha);
        face->DrawFace(parent, Matrix(), alpha);
        return WindowPixels();
    }

    // The covered size of the unstroked block: its bitmap less the border on each side.
    int BlockWidth() const { return face->GetFaceBuffer().getGlyph().textureRect.w - 2; }
    int BlockHeight() const { return face->GetFaceBuffer().getGlyph().textureRect.h - 2; }

    static bool AllClear(const WindowPixels& pixels) {
        for (int y = 0; y < test::kTestWindow.y; ++y) {
            for (int x = 0; x < test::kTestWindow.x; ++x) {
                if (!(pixels.At(x, y) == kClearColour)) return false;
            }
        }
        return true;
    }

    std::shared_ptr<Font> font;
    std::shared_ptr<NFace> face;
    sTextbox parent;
};

TEST_F(FaceGlTest, TheFillRunsFromColour0ToColour1BelowTheStop) {
    ASSERT_GT(BlockHeight(), 8);
    const int top = kY + 1;
    const int bottom = kY + BlockHeight() - 2;
    const int column = kX + BlockWidth() / 2;
    struct Case {
        float stop;
        bool top_is_colour0;
        bool middle_is_colour0;
        bool bottom_near_colour1;
    };
    const Case cases[] = {{1.0f, true, true, false}, {0.0f, false, false, true}, {0.5f, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        face->GetFaceBuffer().setFillColor({kRed, c.stop, kBlue});
        const WindowPixels pixels = Draw();
        const Colour at_top = pixels.At(column, top);
        const Colour at_middle = pixels.At(column, kY + BlockHeight() / 2 - 1);
        const Colour at_bottom = pixels.At(column, bottom);
        EXPECT_EQ(at_top == kRed, c.top_is_colour0);
        EXPECT_GT(at_top.r, 200.0f);
        EXPECT_EQ(at_middle == kRed, c.middle_is_colour0);
        if (c.bottom_near_colour1) {
            EXPECT_GT(at_bottom.b, 150.0f);
            EXPECT_LT(at_bottom.r, 100.0f);
        } else {
            EXPECT_EQ(at_bottom, kRed);
        }
        // The bitmap's top-left covered pixel sits at the face's origin.
        EXPECT_EQ(pixels.At(kX - 1, top), kClearColour);
        EXPECT_GT(pixels.At(kX + 1, top).r, 200.0f);
    }
    EXPECT_EQ(CRenderMgr::GetInstance().GetRenderCountsByLabel().at(std::wstring(L"_") + kBlock), 3);
}

TEST_F(FaceGlTest, TheOutlineIsDrawnAtTheShadowOffsetLessItsThickness) {
    CFaceBuffer& buffer = face->GetFaceBuffer();
    buffer.setFillColor({kRed, 1.0f, kRed});
    buffer.setOutlineThickness(2.0f);
    buffer.setShadowOffset({3, 3});
    buffer.setOutlineColor(kGreen);
    const WindowPixels pixels = Draw();
    const int column = kX + BlockWidth() / 2;
    // The fill covers the block from the origin; the stroke (2 px around it) starts 3 - 2 = 1
    // pixel lower and right, so it shows only below and right of the fill.
    EXPECT_EQ(pixels.At(column, kY + 2), kRed);
    EXPECT_EQ(pixels.At(column, kY + BlockHeight() + 2), kGreen);
    EXPECT_EQ(pixels.At(kX + BlockWidth() + 2, kY + BlockHeight() / 2), kGreen);
    EXPECT_EQ(pixels.At(column, kY - 1), kClearColour);
    EXPECT_EQ(pixels.At(kX - 1, kY + BlockHeight() / 2), kClearColour);
    EXPECT_EQ(CRenderMgr::GetInstance().GetRenderCountsByLabel().at(std::wstring(L"_") + kBlock + L"_outline"), 1);
}

TEST_F(FaceGlTest, NothingIsDrawnForUndrawableCharactersSpacesOrATransparentColour0) {
    CFaceBuffer& buffer = face->GetFaceBuffer();
    buffer.setOutlineThickness(2.0f);
    for (const wchar_t c : {L'\t', L'\n', L' '}) {
        SCOPED_TRACE(static_cast<int>(c));
        buffer.setChar(c);
        EXPECT_TRUE(AllClear(Draw()));
    }
    buffer.setChar(kBlock);
    buffer.setOutlineThickness(0.0f);
    buffer.setFillColor({Colour(255, 0, 0, 0), 0.0f, kBlue});
    EXPECT_TRUE(AllClear(Draw()));
    buffer.setFillColor({kRed, 1.0f, kRed});
    EXPECT_TRUE(AllClear(Draw(0)));
    EXPECT_TRUE(CRenderMgr::GetInstance().GetRenderCountsByLabel().empty());
}

// Drawing only reads: a face changed since its bitmaps were fetched draws nothing (rather than
// the old letter) and stays changed until its textbox fetches them before the next frame.
TEST_F(FaceGlTest, AChangedFaceDrawsOnlyOnceItsBitmapsAreFetchedAgain) {
    face->GetFaceBuffer().setFillColor({kRed, 1.0f, kRed});
    ASSERT_FALSE(AllClear(Draw()));
    CFaceBuffer& buffer = face->GetFaceBuffer();
    buffer.setFontSize(buffer.getFontSize() + 10);
    ASSERT_TRUE(buffer.isDirty());
    test::ClearWindow(kClear);
    face->DrawFaceOutline(parent, Matrix(), 255);
    face->DrawFace(parent, Matrix(), 255);
    EXPECT_TRUE(AllClear(WindowPixels()));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_FALSE(AllClear(Draw()));  // fetched, then drawn
    EXPECT_FALSE(buffer.isDirty());
}

TEST_F(FaceGlTest, AFinishedFadeToZeroDrawsNothing) {
    SceneLineContext().gameplaymode = true;
    face->GetFaceBuffer().setFillColor({kRed, 1.0f, kRed});
    face->SetReadTransition({0, 0.0f, 0.0f});
    face->StartReadTransition();
    EXPECT_TRUE(AllClear(Draw()));
    SceneLineContext() = {};
}

TEST_F(FaceGlTest, FacesShareOneQuadThatIsFreedOnceNoneHoldsIt) {
    std::shared_ptr<CFaceBufferImpl> quad = CBufferMgr::GetInstance().GetFaceBufferImpl();
    EXPECT_EQ(CBufferMgr::GetInstance().GetFaceBufferImpl(), quad);
    Draw();  // the face takes the shared quad
    const std::weak_ptr<CFaceBufferImpl> was = quad;
    quad.reset();
    Release_UnusedResources(false);
    EXPECT_FALSE(was.expired());
    face.reset();
    Release_UnusedResources(false);
    EXPECT_TRUE(was.expired());
}

// The textbox names a mask object in the scene; the face is placed through the camera, as the
// mask is, so both map onto the same window pixels.
class FaceMaskGlTest : public FaceGlTest {
protected:
    static constexpr int kMaskSize = 6;

    void SetUp() override {
        FaceGlTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        Ents().pRoot = std::make_shared<NRoot>();
        CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({test::kTestWindow.x, test::kTestWindow.y});
        CCameraMgr::GetInstance().UpdateMatrices();
        // An opaque square over the top-left corner of the block.
        mask = std::make_shared<test::NMaskProbe>(L"m");
        test::sMaskProbe& state = mask->GetState(NStateGetMethod::PUSH);
        state.GetComponent<CSpriteAnimationCtrl>()->SetTexture(WhitePicture(kMaskSize), {0.0f, 0.0f, 1.0f, 1.0f});
        state.GetComponent<CTransform>()->SetPositionXY({static_cast<float>(kX), static_cast<float>(kY)});
        Ents().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(mask);
        face->GetFaceBuffer().setFillColor({kRed, 1.0f, kRed});
    }
    void TearDown() override {
        mask.reset();
        if (CCameraMgr::Exists()) CCameraMgr::DestroyInstance();
        Ents().pRoot.reset();
        Ents().pCamera.reset();
        FaceGlTest::TearDown();
    }

    static Entities& Ents() { return CoreHelper::Entities(); }
    static std::shared_ptr<Texture> WhitePicture(int size) {
        platform::Image image(platform::PixelFormat::RGBA8, {size, size}, 1);
        std::fill(image.data().begin(), image.data().end(), std::uint8_t{255});
        auto texture = std::make_shared<Texture>();
        EXPECT_TRUE(texture->loadFromData(std::move(image)));
        texture->setSmooth(false);
        return texture;
    }

    WindowPixels DrawMasked() {
        CTransform place;
        place.SetPositionXY({static_cast<float>(kX), static_cast<float>(kY)});
        const glm::mat4 matrix = CCameraMgr::GetInstance().GetWVPMatrix(place, 0);
        face->GetFaceBuffer().ensureGeometryUpdate();
        test::ClearWindow(kClear);
        // Blended, so a masked-out fragment leaves the window as it was.
        platform::gl::setBlending(true);
        platform::gl::setBlendFunction(platform::gl::BlendFactor::SourceAlpha,
                                       platform::gl::BlendFactor::OneMinusSourceAlpha);
        face->DrawFace(parent, matrix, 255);
        return WindowPixels();
    }

    std::shared_ptr<test::NMaskProbe> mask;
};

TEST_F(FaceMaskGlTest, MultiplyShowsTheGlyphOnlyUnderTheMaskAndInverseOnlyOutsideIt) {
    ASSERT_GT(BlockWidth(), kMaskSize + 4);
    ASSERT_GT(BlockHeight(), kMaskSize + 4);
    struct Case {
        const char* name;
        const wchar_t* mask_name;
        std::int32_t apply_type;
        Colour inside, outside;
    };
    const Case cases[] = {
        {"no mask", L"", 0, kRed, kRed},
        {"multiply", L"m", 0, kRed, kClearColour},
        {"inverse", L"m", 1, kClearColour, kRed},
        // A mask that cannot be found yet keeps the face back rather than show it unmasked.
        {"missing mask object", L"nobody", 0, kClearColour, kClearColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMask& textbox_mask = *parent.GetComponent<CMask>();
        textbox_mask.mask_name = c.mask_name;
        textbox_mask.mask_obj.reset();
        textbox_mask.apply_type = c.apply_type;
        const WindowPixels pixels = DrawMasked();
        EXPECT_EQ(pixels.At(kX + 2, kY + 2), c.inside);
        EXPECT_EQ(pixels.At(kX + BlockWidth() - 2, kY + BlockHeight() - 2), c.outside);
    }
}

} // namespace
} // namespace kmr

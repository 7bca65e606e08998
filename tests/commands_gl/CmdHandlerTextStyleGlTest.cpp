// A dialogue line styled by the text style commands, drawn into the shared 64 x 64 test window
// and read back: the sample project's dialogue font with a colour gradient and a shadow, then a
// restyle of the text shown. DejaVu's full block (U+2588) covers every inner pixel of its glyph.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/TextCommandWorld.h"
#include "runtime/Clock.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render_gl/GlDrawSupport.h"
#include "support/GlContext.h"
#include "text/Face.h"
#include "world3d/CameraMgr.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

using Colour = CoreMath::Colour;
using test::kGreen;
using test::kRed;
using test::kYellow;
using test::WindowPixels;

constexpr test::Rgba kClearPixel{0, 0, 0, 255};
constexpr float kBoxX = 4.0f;
constexpr float kBoxY = 4.0f;

class CmdHandlerTextStyleGlTest : public test::TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        const std::filesystem::path sampleFont =
            std::filesystem::path(KMR_SOURCE_DIR) / "samples" / "novel" / "Data" / "Fonts" / "dejavusans.ttf";
        if (!std::filesystem::exists(sampleFont)) GTEST_SKIP() << "the sample's font is missing";
        std::filesystem::copy_file(sampleFont, log.Root() / "read" / "Data" / "Fonts" / "dejavusans.ttf");
        ASSERT_TRUE(kmr_test::SharedGlContext::instance().makeCurrent());
        platform::gl::resetState();
        platform::gl::drainErrors();
        SetClockSource([] { return std::int64_t{1'000'000'000}; });
        CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({test::kTestWindow.x, test::kTestWindow.y});
        CCameraMgr::GetInstance().UpdateMatrices();
        CRenderMgr::CreateInstance();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
    }
    void TearDown() override {
        if (CCameraMgr::Exists()) CCameraMgr::DestroyInstance();
        // The scene goes before the managers its glyphs were drawn with.
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pRoot.reset();
        TextCommandWorld::TearDown();
        if (CBufferMgr::Exists()) CBufferMgr::DestroyInstance();
        if (CShaderMgr::Exists()) CShaderMgr::DestroyInstance();
        if (CRenderMgr::Exists()) CRenderMgr::DestroyInstance();
        SetClockSource({});
        platform::gl::drainDeletionQueue();
    }

    static WindowPixels Draw() {
        test::ClearWindow(kClearPixel);
        Box(L"window")->PrepareFrame();
        Box(L"window")->Draw();
        return WindowPixels();
    }
};

TEST_F(CmdHandlerTextStyleGlTest, AGradientAndAShadowShowAtTheGlyphsTopBottomAndOutline) {
    // The sample's dialogue window, made small enough for the test window.
    ASSERT_EQ(Run(L"textbox window 4 4 10 56 56 dejavusans.ttf 24"), CommandResult::success) << log.Text();
    ASSERT_EQ(Run(L"useTextbox window"), CommandResult::success);
    ASSERT_EQ(Run(L"textColour #ff0000 50% #0000ff"), CommandResult::success);
    ASSERT_EQ(Run(L"textShadow 1 2 #00ff00 3 3"), CommandResult::success);
    ASSERT_EQ(Say(L"\"\u2588"), CommandResult::success);

    const WindowPixels pixels = Draw();
    NFace& face = *State(L"window").lines.front().front();
    const auto place = face.GetTransform().GetPositionXY();
    const auto& rect = face.GetFaceBuffer().getGlyph().textureRect;
    // The covered block: the bitmap less its one-pixel border.
    const int left = static_cast<int>(kBoxX + place.x());
    const int top = static_cast<int>(kBoxY + place.y());
    const int width = rect.w - 2;
    const int height = rect.h - 2;
    ASSERT_GT(height, 8);
    ASSERT_LT(top + height + 3, test::kTestWindow.y);
    const int column = left + width / 2;

    const Colour atTop = pixels.At(column, top + 1);
    EXPECT_EQ(atTop, kRed);
    const Colour atBottom = pixels.At(column, top + height - 2);
    EXPECT_GT(atBottom.b, 150.0f);
    EXPECT_LT(atBottom.r, 100.0f);
    // The outline, 2 pixels around the glyph moved by (3, 3), shows below and right of it.
    EXPECT_EQ(pixels.At(column, top + height + 2), kGreen);
    EXPECT_EQ(pixels.At(left + width + 2, top + height / 2), kGreen);
    EXPECT_EQ(pixels.At(column, top - 2), (Colour(0, 0, 0, 255)));

    // Named, the colour reaches the letter already shown.
    ASSERT_EQ(Run(L"textColour window #ffff00"), CommandResult::success);
    const WindowPixels restyled = Draw();
    EXPECT_EQ(restyled.At(column, top + 1), kYellow);
    EXPECT_EQ(restyled.At(column, top + height - 2), kYellow);
    EXPECT_EQ(restyled.At(column, top + height + 2), kGreen);
}

} // namespace
} // namespace kmr

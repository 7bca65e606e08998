// Button captions drawn into the shared 64 x 64 test window and read back: a caption whose letters
// reach below the baseline stands on the same line as one whose letters do not, on two buttons of
// one size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/TextCommandWorld.h"
#include "runtime/Clock.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render_gl/GlDrawSupport.h"
#include "support/GlContext.h"
#include "text/Textbox.h"
#include "world3d/CameraMgr.h"

namespace kmr {
namespace {

using Colour = CoreMath::Colour;
using test::WindowPixels;

constexpr int kButtonHeight = 32;

class CmdHandlerButtonCaptionGlTest : public test::TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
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

    // The first row, from the button's top, where the caption shows over the button's own colour.
    static std::optional<int> CaptionTop(const WindowPixels& pixels, int buttonTop) {
        const Colour plain = pixels.At(0, buttonTop + 1);
        for (int y = buttonTop; y < buttonTop + kButtonHeight; ++y) {
            for (int x = 0; x < test::kTestWindow.x; ++x) {
                if (pixels.At(x, y) != plain) return y - buttonTop;
            }
        }
        return std::nullopt;
    }
};

TEST_F(CmdHandlerButtonCaptionGlTest, CaptionsWithAndWithoutDescendersStandOnOneLine) {
    WriteImage("plate.png", test::kTestWindow.x, kButtonHeight);
    ASSERT_EQ(Run(L"touchableRes plate.png plate.png plate.png"), CommandResult::success);
    ASSERT_EQ(Run(L"button upper 0 0 1"), CommandResult::success) << log.Text();
    ASSERT_EQ(Run(L"button lower 0 " + std::to_wstring(kButtonHeight) + L" 1"), CommandResult::success);
    // Both start with H, whose top is the cap height; "y" reaches below the baseline.
    ASSERT_EQ(Run(L"btnText upper dejavu.ttf 20 \"Ho\""), CommandResult::success) << log.Text();
    ASSERT_EQ(Run(L"btnText lower dejavu.ttf 20 \"Hy\""), CommandResult::success) << log.Text();

    test::ClearWindow({0, 0, 0, 255});
    for (const wchar_t* name : {L"upper", L"upper_text", L"lower", L"lower_text"}) {
        const NObjPtr obj = Find(name);
        ASSERT_TRUE(obj) << NHelper::WStringToUtf8(name);
        if (auto* textbox = dynamic_cast<NTextbox*>(obj.get())) textbox->PrepareFrame();
        obj->Draw();
    }
    const WindowPixels pixels;
    const std::optional<int> upper = CaptionTop(pixels, 0);
    const std::optional<int> lower = CaptionTop(pixels, kButtonHeight);
    ASSERT_TRUE(upper && lower);
    // Inside the button, with room above.
    EXPECT_GT(*upper, 2);
    EXPECT_EQ(*lower, *upper);
}

} // namespace
} // namespace kmr

// The mouse cursor's picture drawn for real: centred on the pointer, and its position left on the
// pointer after the draw.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "input/InputMgr.h"
#include "objects/MouseCursor.h"
#include "render_gl/PictureObjectGlWorld.h"
#include "scene/Transform.h"

namespace kmr {
namespace {

// Reports the same 64 x 64 size as the render target and viewport, so pointer positions and target
// pixels are on one scale.
class SmallScreenWindow : public InputPlatform {
public:
    CoreMath::Vector2<int> WindowSize() const override { return {64, 64}; }
    std::uint32_t MouseButtonsHeld() const override { return 0; }
};

class MouseCursorGlTest : public test::PictureObjectGlWorld {
protected:
    void SetUp() override {
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{kSize, kSize};
        // The platform is handed over as a plain pointer to a member of this fixture, so it must
        // be set back to null before the fixture goes.
        SetInputPlatform(&_window);
        CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
    }
    void TearDown() override {
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        SetInputPlatform(nullptr);
        PictureObjectGlWorld::TearDown();
    }

private:
    SmallScreenWindow _window;
};

TEST_F(MouseCursorGlTest, ThePictureIsDrawnWithItsCentreOnThePointer) {
    const Colour white(255, 255, 255, 255);
    WriteSolid("hand.png", 32, 48, white);
    const auto cursor = NCursor::Create();
    ASSERT_TRUE(cursor->SetCursorImage(L"hand.png"));
    // The pointer is placed before Update and the draw comes last, so the cursor has taken up the
    // new position when its picture is drawn.
    CInputMgr::GetInstance().UpdateMouseKmrPosition({32.0f, 32.0f});
    cursor->Update();
    cursor->Draw();

    // 32 x 48 about (32, 32): from (16, 8) to (47, 55).
    const Pixels pixels;
    // The covered probes are two opposite corners and the centre; the others lie one pixel beyond
    // each edge, since 16 + 32 = 48 and 8 + 48 = 56 are the first column and row outside.
    struct Probe {
        int x, y;
        bool covered;
    };
    for (const Probe p : {Probe{16, 8, true}, Probe{47, 55, true}, Probe{32, 32, true}, Probe{15, 30, false},
                          Probe{48, 30, false}, Probe{30, 7, false}, Probe{30, 56, false}}) {
        const Colour at = pixels.At(p.x, p.y);
        EXPECT_EQ(at.r > 128.0f, p.covered) << p.x << ", " << p.y;
    }
    const CTransform& transform = Component<CTransform>(*cursor);
    // Centring puts the picture's corner at (16, 8), which is (32, 32) less half of 32 x 48; that
    // shift must not stay in the transform.
    EXPECT_EQ(transform.GetPositionXY(), (CoreMath::Vector2<float>{32.0f, 32.0f}));
}

} // namespace
} // namespace kmr

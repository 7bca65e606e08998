// The preview's axes and grid drawn by the render manager into its 64 x 64 off-screen target
// with a 2D camera of that size, and read back.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/RunMode.h"
#include "objects/Image.h"
#include "render_gl/PictureObjectGlWorld.h"
#include "scene/Transform.h"
#include "world3d/Camera.h"

namespace kmr {
namespace {

class PreviewLinesGlTest : public test::PictureObjectGlWorld {
protected:
    const Colour kBlack{0, 0, 0, 255};
    const Colour kRed{255, 0, 0, 255};
    const Colour kPaleRed{255, 204, 204, 255};
    const Colour kGreen{0, 255, 0, 255};
    const Colour kPaleGreen{204, 255, 204, 255};
    const Colour kGrey{128, 128, 128, 255};
    const Colour kYellow{255, 255, 0, 255};

    void SetUp() override {
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Ents().pAxes);
        ASSERT_TRUE(Ents().pGrid);
        CoreHelper::CoreVars().displayAxes = true;
    }

    static CTransform& CameraTransform() {
        return *CurrentCamera()->GetState(NStateGetMethod::PUSH).GetComponent<CTransform>();
    }
    // The world origin at the centre of the target: the camera's view is centred on its
    // position plus half the back buffer.
    static void CentreTheOrigin() { CameraTransform().SetPosition(Vec3(-kSize / 2.0f, -kSize / 2.0f, 3000.0f)); }

    Pixels Frame() {
        Clear(kBlack);
        CCameraMgr::GetInstance().UpdateMatrices();
        CRenderMgr::GetInstance().RenderEntities();
        return Pixels();
    }

    static bool Same(const Colour& a, const Colour& b) {
        const auto near = [](float x, float y) { return x - y <= 1.0f && y - x <= 1.0f; };
        return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
    }
    // A line may fall on either side of a pixel edge: one pixel across it has the colour.
    static void ExpectLine(const Pixels& pixels, int x, int y, bool horizontal, const Colour& colour,
                           const std::string& what) {
        bool found = false;
        std::string seen;
        for (int d = -1; d <= 1; ++d) {
            const Colour c = horizontal ? pixels.At(x, y + d) : pixels.At(x + d, y);
            found = found || Same(c, colour);
            seen += " (" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
        }
        EXPECT_TRUE(found) << what << " at (" << x << ", " << y << "):" << seen;
    }
    static bool AllBlack(const Pixels& pixels) {
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (!Same(pixels.At(x, y), Colour(0, 0, 0, 255))) return false;
            }
        }
        return true;
    }
};

TEST_F(PreviewLinesGlTest, TheAxesShowTheirHalvesAroundTheOriginOnlyWhileSwitchedOnInThePreview) {
    CentreTheOrigin();
    // In a 2D view the grid's plane is seen edge-on along the x axis: the axes alone here.
    Ents().pGrid.reset();
    {
        const Pixels pixels = Frame();
        ExpectLine(pixels, 16, 32, true, kRed, "negative x");
        ExpectLine(pixels, 48, 32, true, kPaleRed, "positive x");
        ExpectLine(pixels, 32, 16, false, kGreen, "negative y");
        ExpectLine(pixels, 32, 48, false, kPaleGreen, "positive y");
        EXPECT_TRUE(Same(pixels.At(16, 16), kBlack));
    }
    CoreHelper::CoreVars().displayAxes = false;
    EXPECT_TRUE(AllBlack(Frame())) << "switched off";

    CoreHelper::CoreVars().displayAxes = true;
    CoreHelper::CoreVars().runMode = kStandaloneGame;
    EXPECT_TRUE(AllBlack(Frame())) << "stand-alone game";
    CoreHelper::CoreVars().runMode = kHostedByEditor;
    EXPECT_FALSE(AllBlack(Frame())) << "back in the editor";
}

TEST_F(PreviewLinesGlTest, TheGridDrawsOnlyWhileSwitchedOnInThePreview) {
    CentreTheOrigin();
    Ents().pAxes.reset();
    ExpectLine(Frame(), 8, 32, true, kGrey, "the grid's plane edge-on");
    CoreHelper::CoreVars().displayAxes = false;
    EXPECT_TRUE(AllBlack(Frame())) << "switched off";
    CoreHelper::CoreVars().displayAxes = true;
    CoreHelper::CoreVars().runMode = kStandaloneGame;
    EXPECT_TRUE(AllBlack(Frame())) << "stand-alone game";
}

// Looking straight down on the plane from 482.84 units, where the 45-degree view spans 400 units
// over 64 pixels: lines 100 units apart fall 16 pixels apart. The camera stands over the middle
// of a cell, so lines pass 8 pixels either side of the centre and none through it.
TEST_F(PreviewLinesGlTest, ACameraAboveThePlaneSeesGreyLinesAHundredUnitsApart) {
    Ents().pAxes.reset();
    CurrentCamera()->GetState(NStateGetMethod::PUSH)._mode.type = 2;
    // Eye at (50, -482.84, 50): x and y are offset by half the back buffer, z is script z.
    CameraTransform().SetPosition(Vec3(50.0f - kSize / 2.0f, -482.84f - kSize / 2.0f, 0.5f));
    // Pitched to look along +y (down onto the plane, y growing downwards), rolled so that the
    // up direction is not the viewing direction.
    CameraTransform().SetRotation(Vec3(-90.0f, 0.0f, 90.0f));
    const Pixels pixels = Frame();
    for (const int offset : {-24, -8, 8, 24}) {
        ExpectLine(pixels, 32 + offset, 20, false, kGrey, "line across x, " + std::to_string(offset));
        ExpectLine(pixels, 20, 32 + offset, true, kGrey, "line across y, " + std::to_string(offset));
    }
    for (const int x : {32 - 16, 32, 32 + 16}) {
        for (const int y : {32 - 16, 32, 32 + 16}) {
            EXPECT_TRUE(Same(pixels.At(x, y), kBlack)) << "cell middle (" << x << ", " << y << ")";
        }
    }
}

TEST_F(PreviewLinesGlTest, SceneObjectsDrawOverTheAxesAndGrid) {
    CentreTheOrigin();
    WriteSolid("yellow.png", 20, 20, kYellow);
    auto picture = NSprite::Create(NType::cg, L"over", L"yellow.png");
    ASSERT_TRUE(picture);
    // Covers (22..41, 22..41), across both axes and the grid's edge-on plane, some of whose
    // lines lie nearer the camera than the picture.
    Component<CTransform>(*picture).SetPositionXY({-10.0f, -10.0f});
    AddToScene(picture);
    const Pixels pixels = Frame();
    for (const int at : {24, 31, 32, 33, 39}) {
        EXPECT_TRUE(Same(pixels.At(at, 32), kYellow)) << "row 32, x " << at;
        EXPECT_TRUE(Same(pixels.At(32, at), kYellow)) << "column 32, y " << at;
    }
    // Outside the picture the helpers still show.
    ExpectLine(pixels, 32, 10, false, kGreen, "negative y");
}

} // namespace
} // namespace kmr

// Nine-slice images and mask objects drawn and read back: where the slices sample the picture,
// images cut by a real mask object, the mask view and the overlay.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "objects/FlowCG.h"
#include "objects/Image.h"
#include "objects/MaskObj.h"
#include "objects/NineCG.h"
#include "render/SpriteAnimationCtrl.h"
#include "render_gl/PictureObjectGlWorld.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Transform.h"

namespace kmr {
namespace {

using V2 = CoreMath::Vector2<int>;

class PictureObjectGlTest : public test::PictureObjectGlWorld {
protected:
    const Colour kWhite{255, 255, 255, 255};
    const Colour kBlack{0, 0, 0, 255};
    const Colour kGreen{0, 255, 0, 255};
};

// A 30 x 30 picture whose red rises 8 per column (4 at the first column's centre), sampled
// smooth: red = 240 x u' for the picture's texture coordinate u'.
TEST_F(PictureObjectGlTest, NineSliceRegionsSampleThePictureWhereTheirStretchTypeSays) {
    WriteImage("ramp.png", 30, 30, [](int x, int) { return Colour(8.0f * x + 4.0f, 0, 0, 255); });
    // The expected samples follow from the 50-pixel quad and the cuts at 10 and 20 of 30. For type
    // 0, u = 0.1 is pixel 5 of the unstretched left slice, so 5/30 = 1/6, and u = 0.9 is 5 pixels
    // from the right edge, so 25/30. At u = 0.3, pixel 15 is 5 into a middle stretched from 10 to
    // 30 pixels, giving (10 + 10/6)/30 = 7/18. Types 1 and 2 expect the middle at its own size
    // there: (10 + 5)/30 = 0.5.
    struct Case {
        std::int32_t type;
        float u;       // on the drawn quad
        float sample;  // u' in the picture
    };
    const Case cases[] = {
        {0, 0.1f, 1.0f / 6.0f}, {0, 0.9f, 5.0f / 6.0f}, {0, 0.3f, 7.0f / 18.0f},
        {1, 0.1f, 1.0f / 6.0f}, {1, 0.3f, 0.5f},        {2, 0.3f, 0.5f},
        {2, 0.9f, 5.0f / 6.0f},
    };
    for (const Case& c : cases) {
        const auto nine = NNineCG::Create(L"nine", c.type, L"ramp.png", {10, 20}, {10, 20}, {50, 50});
        ASSERT_TRUE(nine && nine->GetShader()) << c.type;
        // Scaled to 30 % the 50-pixel quad is 15 pixels wide, so pixel centres fall on u = 0.1,
        // 0.3 and 0.9; its left edge goes to x = 8.
        CTransform& transform = Component<CTransform>(*nine);
        transform.SetScale({30.0f, 30.0f, 100.0f});
        // Scaling works about the quad's centre, so each side moves in by (50 - 15) / 2 = 17.5
        // pixels; taking that off the position brings the visible edge to 8.
        transform.SetPositionXY({8.0f - 17.5f, 8.0f - 17.5f});
        Clear(kBlack);
        nine->Draw();
        // Pixel centres lie at half steps, hence the 0.5: u = 0.1, 0.3 and 0.9 give columns 9, 12
        // and 21. Rounding rather than truncating keeps a product just under a whole number from
        // picking the column before.
        const int x = 8 + static_cast<int>(std::lround(c.u * 15.0f - 0.5f));
        // Row 7 of 15 is the quad's middle row; the ramp is the same in every row, so only u
        // decides the red read here.
        const Colour at = Pixels().At(x, 8 + 7);
        EXPECT_NEAR(at.r, 240.0f * c.sample, 2.0f) << "type " << c.type << " u " << c.u;
    }
}

TEST_F(PictureObjectGlTest, AFlowingImageShowsItsPictureShiftedByItsOffsetAndWrapped) {
    // Columns red, green, blue, white.
    const Colour columns[] = {Colour(255, 0, 0, 255), kGreen, Colour(0, 0, 255, 255), kWhite};
    WriteImage("strip.png", 4, 1, [&](int x, int) { return columns[x]; });
    const auto flow = NFlowCG::Create(L"flow", L"strip.png");
    ASSERT_TRUE(flow);
    Component<CTransform>(*flow).SetPositionXY({8.0f, 8.0f});  // covers (8..11, 8)
    struct Case {
        float offset_x;
        int first_column;  // shown at x = 8
    };
    // One pixel to the right shows the last column first; minus one the second.
    for (const Case c : {Case{0.0f, 0}, Case{1.0f, 3}, Case{-1.0f, 1}, Case{2.0f, 2}}) {
        // The offset is written straight into the state and no Update runs before the draw, so the
        // picture is shifted by just this amount.
        flow->GetState(NStateGetMethod::CURRENT).offset_px = {c.offset_x, 0.0f};
        Clear(kBlack);
        flow->Draw();
        const Pixels pixels;
        for (int x = 0; x < 4; ++x) {
            // An offset of 1 starts at column 3 and wraps, showing white, red, green, blue.
            // Checking all four pixels tells wrapping from clamping at the edge.
            ExpectColour(pixels.At(8 + x, 8), columns[(c.first_column + x) % 4],
                         "offset " + std::to_string(c.offset_x) + " x " + std::to_string(x));
        }
    }
}

class MaskObjectGlTest : public PictureObjectGlTest {
protected:
    void SetUp() override {
        PictureObjectGlTest::SetUp();
        if (HasFatalFailure()) return;
        WriteSolid("cut.png", 2, 2, kWhite);
        WriteSolid("white.png", 4, 4, kWhite);
        WriteSolid("square.png", 3, 3, kWhite);
        WriteSolid("overlay.png", 2, 2, kGreen);
        mask = NMask::Create(L"m", L"cut.png", L"");
        ASSERT_TRUE(mask);
        // The mask covers (4..5, 4..5).
        Component<CTransform>(*mask).SetPositionXY({4.0f, 4.0f});
        // Targets refer to the mask only by its name, L"m", so it has to be in the scene for a
        // draw to find it.
        AddToScene(mask);
    }
    // Image targets covering (4..7, 4..7): a sprite and a nine-slice image.
    std::vector<std::pair<const char*, std::shared_ptr<NObj>>> Targets() {
        auto sprite = NSprite::Create(NType::cg, L"sprite", L"white.png");
        Component<CTransform>(*sprite).SetPositionXY({4.0f, 4.0f});
        // The 3 x 3 picture cut at 1 and 2 is drawn on a 4 x 4 quad, so this target covers the
        // same pixels as the sprite and one pair of sample points serves both.
        auto nine = NNineCG::Create(L"nine", 0, L"square.png", {1, 2}, {1, 2}, {4, 4});
        Component<CTransform>(*nine).SetPositionXY({4.0f, 4.0f});
        return {{"sprite", sprite}, {"nine-slice", nine}};
    }
    // Returns the colours at (4, 4), which the mask covers, and at (6, 6), which is outside the
    // mask but still inside a target. The black clear makes an undrawn pixel differ from the white
    // pictures.
    std::pair<Colour, Colour> DrawAndSample(NObj& target) {
        Clear(kBlack);
        target.Draw();
        const Pixels pixels;
        return {pixels.At(4, 4), pixels.At(6, 6)};
    }
    std::shared_ptr<NMask> mask;
};

TEST_F(MaskObjectGlTest, MultiplyAndInverseMasksCutSpritesAndNineSliceImages) {
    struct Case {
        const char* name;
        std::int32_t apply_type;
        Colour inside, outside;
    };
    const Case cases[] = {{"multiply", 0, kWhite, kBlack}, {"inverse", 1, kBlack, kWhite}};
    for (const auto& [kind, target] : Targets()) {
        ASSERT_TRUE(target) << kind;
        Component<CMask>(*target).mask_name = L"m";
        for (const Case& c : cases) {
            Component<CMask>(*target).apply_type = c.apply_type;
            const auto [inside, outside] = DrawAndSample(*target);
            ExpectColour(inside, c.inside, std::string(kind) + " " + c.name + " inside");
            ExpectColour(outside, c.outside, std::string(kind) + " " + c.name + " outside");
        }
        // The test sets only the name, so a filled mask_obj shows that drawing looked the object
        // up and kept it.
        EXPECT_EQ(Component<CMask>(*target).mask_obj, mask) << kind;
    }
}

TEST_F(MaskObjectGlTest, ANineSliceImageWhoseMaskIsNotFoundIsNotDrawn) {
    const auto nine = Targets()[1].second;
    Component<CMask>(*nine).mask_name = L"nobody";
    // The sample at (6, 6) is outside the real mask, so black here means the whole image was held
    // back. The white result once the name is cleared shows that the missing mask was the cause
    // and not the image itself.
    ExpectColour(DrawAndSample(*nine).second, kBlack, "undrawn");
    Component<CMask>(*nine).mask_name.clear();
    ExpectColour(DrawAndSample(*nine).second, kWhite, "unmasked");
}

TEST_F(MaskObjectGlTest, AMaskIsInvisibleOutsideTheMaskViewWhichDrawsItInFrontWithoutMovingIt) {
    // A depth other than zero, so that a draw which brings the mask to the front and fails to
    // restore its place is caught by the GetZ check below.
    Component<CTransform>(*mask).SetZ(3.0f);
    ExpectColour(DrawAndSample(*mask).first, kBlack, "hidden");
    CoreHelper::CoreVars().viewMask = true;
    ExpectColour(DrawAndSample(*mask).first, kWhite, "mask view");
    EXPECT_EQ(Component<CTransform>(*mask).GetZ(), 3.0f);
    CoreHelper::CoreVars().viewMask = false;
}

TEST_F(MaskObjectGlTest, TheOverlayIsDrawnAndTheMaskPictureIsBackAfterEveryDraw) {
    // The two pictures are the same size but white and green, so the colour read back tells which
    // one was drawn. This mask is drawn directly and needs no place in the scene.
    const auto with_overlay = NMask::Create(L"m2", L"cut.png", L"overlay.png");
    ASSERT_TRUE(with_overlay);
    Component<CTransform>(*with_overlay).SetPositionXY({4.0f, 4.0f});
    // The second frame starts from whatever the first left behind, so an overlay that stayed in
    // place of the mask picture would be noticed, as would one drawn only once.
    for (int frame = 0; frame < 2; ++frame) {
        ExpectColour(DrawAndSample(*with_overlay).first, kGreen, "overlay");
        EXPECT_EQ(Component<CSpriteAnimationCtrl>(*with_overlay).GetAnimName(), L"cut.png");
    }
}

} // namespace
} // namespace kmr

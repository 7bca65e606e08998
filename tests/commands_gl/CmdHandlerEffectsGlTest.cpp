// Runtime textures composed on the GPU and animations drawn on an image, through their command
// lines: the command world of the handler tests on the shared GL context, with the render
// manager's 64 x 64 off-screen target and a 2D camera of that size.

#include <cstdint>
#include <string>
#include <vector>

#include "commands_gl/CommandGlWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

using Colour = CoreMath::Colour;
using test::kBlue;
using test::kGreen;
using test::kRed;
using Tokens = std::vector<std::wstring>;



// Composed textures are read straight from the pooled texture with getPixel; animations are judged
// by one pixel of a drawn frame. The solid files written in SetUp are the shared inputs, and the
// tests' coordinates depend on their sizes and colours.
class CmdHandlerEffectsGlTest : public test::CommandGlWorld {
protected:
    void SetUp() override {
        CommandGlWorld::SetUp();
        if (HasFatalFailure()) return;

        WriteSolid("base.png", 100, 120, kBlue);
        WriteSolid("eyes.png", 8, 8, kGreen);
        WriteSolid("mouth.png", 8, 4, kRed);
        WriteSolid("red.png", 16, 16, kRed);
        WriteSolid("green.png", 16, 16, kGreen);
        WriteSolid("blue.png", 16, 16, kBlue);
        // The numbered pair is what the pattern fade_{}.png finds for 1 and 2; the colours share
        // no channel, so a blend shows how much of each frame is in it.
        WriteSolid("fade_1.png", 16, 16, kRed);
        WriteSolid("fade_2.png", 16, 16, kBlue);
    }

    static std::shared_ptr<Texture> Pooled(const wchar_t* name) {
        return CTextureMgr::GetInstance().GetPooled(NFilepath(std::wstring(L"/images/") + name));
    }

    // Lets go of the pooled "face", releases it by force and builds it again from its recipe.
    static std::shared_ptr<Texture> RebuildFace(std::shared_ptr<Texture>& face) {
        // Taken by reference so that the caller's own pointer is dropped: while it held the
        // texture, the pool would not see it as unused. The caller's pointer is null afterwards.
        face.reset();
        CTextureMgr::GetInstance().ReleaseUnused(true);
        // Proves the pool is empty of it, so the next call has to build the texture instead of
        // handing back the old one.
        EXPECT_FALSE(Pooled(L"face"));
        return CTextureMgr::GetInstance().GetResource(NFilepath(L"/images/face"), StreamLifetime::temporary);
    }
    static void ExpectColour(const std::optional<Colour>& actual, const Colour& expected, const std::string& where,
                             float slack = 1.0f) {
        // Guards the dereferences below. It returns from this helper only; the calling test
        // carries on.
        ASSERT_TRUE(actual) << where;
        EXPECT_NEAR(actual->r, expected.r, slack) << where;
        EXPECT_NEAR(actual->g, expected.g, slack) << where;
        EXPECT_NEAR(actual->b, expected.b, slack) << where;
        EXPECT_NEAR(actual->a, expected.a, slack) << where;
    }
    // Every 7th pixel of the texture, from the top-left corner.
    static std::vector<Colour> Sample(Texture& texture) {
        std::vector<Colour> samples;
        // A 100 x 120 texture gives 15 columns by 18 rows, 270 samples; (42, 35) is one that falls
        // on eyes placed at 40, 30.
        for (int y = 0; y < texture.getSize().y(); y += 7) {
            for (int x = 0; x < texture.getSize().x(); x += 7) samples.push_back(*texture.getPixel({x, y}));
        }
        return samples;
    }

    // One tick of `ms` for the object's animation, then the object drawn alone on black; the
    // centre pixel of the target.
    static Colour TickAndDraw(const NObjPtr& obj, double ms) {
        Tick(ms);
        // The update follows the tick so that it sees the new time, and precedes the draw so that
        // the picture shows it. The object must have an animation controller.
        Current(obj).GetComponent<CSpriteAnimationCtrl>()->Update();
        DrawOnBlack({obj});
        return CentrePixel();
    }
};

TEST_F(CmdHandlerEffectsGlTest, TheFaceIsRecordedExpandedAndItsOverlaysSitAtTheirOffsets) {
    ASSERT_EQ(Run(L"var part = \"eyes\""), CommandResult::success);
    // RunTokens leaves {{part}} as written, so the command itself has to expand it.
    ASSERT_EQ(RunTokens({L"textureCreate", L"face", L"base.png", L"{{part}}.png", L"40", L"30", L"mouth.png", L"40",
                         L"80"}),
              CommandResult::success);
    const auto& records = *Sys().assets.CustomTextures.getCurVal(true);
    ASSERT_TRUE(records.contains(L"/images/face"));
    // The record keeps the expanded eyes.png and leaves out the texture's own name.
    EXPECT_EQ(records.at(L"/images/face"),
              (Tokens{L"base.png", L"eyes.png", L"40", L"30", L"mouth.png", L"40", L"80"}));
    EXPECT_TRUE(log.Contains(L"([Execute_textureCreate: face])"));

    std::shared_ptr<Texture> face = Pooled(L"face");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->getSize(), (CoreMath::Vector2<int>{100, 120}));
    // Points on both sides of the overlay edges: eyes, 8 x 8 at 40, 30, covers x 40 to 47 and y 30
    // to 37; mouth, 8 x 4 at 40, 80, ends at y 83, so y 84 is base again.
    const struct {
        int x, y;
        Colour colour;
    } cases[] = {
        {0, 0, kBlue},   {39, 29, kBlue},  {40, 30, kGreen}, {47, 37, kGreen}, {48, 38, kBlue},
        {40, 80, kRed},  {47, 83, kRed},   {47, 84, kBlue},  {99, 119, kBlue},
    };
    for (const auto& c : cases) {
        ExpectColour(face->getPixel({c.x, c.y}), c.colour, std::to_string(c.x) + ", " + std::to_string(c.y));
    }

    // Rebuilt after a forced release, from the record: the same picture, whatever the
    // variable holds by then.
    const std::vector<Colour> before = Sample(*face);
    // If the rebuild expanded the name again it would put the 8 x 4 mouth at 40, 30, and the
    // sample at (42, 35) would turn from green to blue.
    ASSERT_EQ(Run(L"var part = \"mouth\""), CommandResult::success);
    const std::shared_ptr<Texture> rebuilt = RebuildFace(face);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(Sample(*rebuilt), before);
}

TEST_F(CmdHandlerEffectsGlTest, AValueHoldingBracesNamesItsOwnFileWhenBuiltAndRebuilt) {
    // Paths expand as the core has them expand.
    FoundationHooks hooks = GetFoundationHooks();
    hooks.expandScriptText = [](const std::wstring& text) { return CVarParserMgr::GetInstance().GetExpanded(text); };
    // The whole set is put back with one member replaced, which leaves the other hooks as they
    // were.
    SetFoundationHooks(hooks);
    WriteSolid("e{{n}}.png", 8, 8, kGreen);
    // The decoy: expanding e{{n}}.png a second time with n = 1 would give e1.png, and the pixel
    // would be red.
    WriteSolid("e1.png", 8, 8, kRed);
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    // Joined from pieces so that no literal in the line holds {{n}} itself; the value becomes
    // e{{n}}.
    ASSERT_EQ(Run(L"var part = \"e{\" + \"{n}\" + \"}\""), CommandResult::success);
    ASSERT_EQ(RunTokens({L"textureCreate", L"face", L"{{part}}.png", L"{{part}}.png", L"0", L"0"}),
              CommandResult::success);
    std::shared_ptr<Texture> face = Pooled(L"face");
    ASSERT_TRUE(face);
    ExpectColour(face->getPixel({4, 4}), kGreen, "built");

    const std::shared_ptr<Texture> rebuilt = RebuildFace(face);
    ASSERT_TRUE(rebuilt);
    ExpectColour(rebuilt->getPixel({4, 4}), kGreen, "rebuilt");
}

TEST_F(CmdHandlerEffectsGlTest, ATextureInUseIsKeptForTheSameRecipeAndRefusedForAnother) {
    ASSERT_EQ(Run(L"textureCreate face base.png eyes.png 40 30"), CommandResult::success);
    // The image on screen keeps the texture in use for the rest of the test.
    ASSERT_EQ(Run(L"cg pic face 32 32 0"), CommandResult::success);
    const std::shared_ptr<Texture> shown = Pooled(L"face");

    EXPECT_EQ(Run(L"textureCreate face base.png eyes.png 40 30"), CommandResult::success);
    // The same pointer, so the repeated line did not build a replacement.
    EXPECT_EQ(Pooled(L"face"), shown);

    // Cleared so that the message found below can only come from the refused line.
    log.Clear();
    EXPECT_EQ(Run(L"textureCreate face base.png eyes.png 10 10"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot create custom texture: '/images/face'. previous creation still in use. usages:"));
    // A refused line must leave the old recipe in place, since a later rebuild would follow it and
    // has to match the picture being shown.
    EXPECT_EQ(Sys().assets.CustomTextures.getCurVal(true)->at(L"/images/face"),
              (Tokens{L"base.png", L"eyes.png", L"40", L"30"}));
}

TEST_F(CmdHandlerEffectsGlTest, AFrameListOnAnImageShowsItsFramesInTurn) {
    ASSERT_EQ(Run(L"animation rgb 1 red.png 100 green.png 100 blue.png 100 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg lamp rgb 24 24 0"), CommandResult::success) << log.Text();
    const NObjPtr lamp = Find(L"lamp");
    ASSERT_TRUE(lamp);
    ExpectColour(TickAndDraw(lamp, 0), kRed, "start");
    ExpectColour(TickAndDraw(lamp, 100), kGreen, "100 ms");
    ExpectColour(TickAndDraw(lamp, 100), kBlue, "200 ms");
    // The ticks add up: three frames of 100 ms make a round of 300 ms, so the third step lands on
    // the first frame again.
    ExpectColour(TickAndDraw(lamp, 100), kRed, "300 ms");
}

TEST_F(CmdHandlerEffectsGlTest, ANumberedAnimationWithBlendingCrossFadesIntoTheNextFrame) {
    ASSERT_EQ(Run(L"animationEx fade 1 fade_{}.png 1 2 1 2 1 100"), CommandResult::success);
    ASSERT_EQ(Run(L"cg lamp fade 24 24 0"), CommandResult::success);
    const NObjPtr lamp = Find(L"lamp");
    ASSERT_TRUE(lamp);
    ExpectColour(TickAndDraw(lamp, 0), kRed, "start", 3.0f);
    const Colour half = TickAndDraw(lamp, 50);
    // Part way through the frame: a mix of the two, neither frame alone.
    EXPECT_GT(half.r, 30);
    EXPECT_GT(half.b, 30);
    // The two weights add up to one, so red lost is blue gained; a fade through black would fall
    // short of 255.
    EXPECT_NEAR(half.r + half.b, 255, 6);
    ExpectColour(TickAndDraw(lamp, 50), kBlue, "next frame", 3.0f);
}

} // namespace
} // namespace kmr

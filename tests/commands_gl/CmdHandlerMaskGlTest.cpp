// Masks, nine-slice images, flowing images and particle emitters made by their command lines,
// drawn into the render manager's 64 x 64 off-screen target and read back.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands_gl/CommandGlWorld.h"
#include "objects/FlowCG.h"
#include "scene/Node.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

using Colour = CoreMath::Colour;
using test::kBlack;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kTransparent;
using test::kWhite;


using Frame = test::GlFrame;

class CmdHandlerMaskGlTest : public test::CommandGlWorld {
protected:
    void SetUp() override {
        CommandGlWorld::SetUp();
        if (HasFatalFailure()) return;
    }

    // The objects drawn in order on black.
    static Frame Draw(const std::vector<NObjPtr>& objects) {
        DrawOnBlack(objects);
        return Frame();
    }

    static void ExpectColour(const Colour& actual, const Colour& expected, const std::string& where) {
        EXPECT_NEAR(actual.r, expected.r, 2.0f) << where;
        EXPECT_NEAR(actual.g, expected.g, 2.0f) << where;
        EXPECT_NEAR(actual.b, expected.b, 2.0f) << where;
    }
};

TEST_F(CmdHandlerMaskGlTest, AMaskObjectCutsACgNormallyAndInverted) {
    WritePicture("white.png", 32, 32, [](int, int) { return kWhite; });
    // Opaque on the left half, transparent on the right.
    WritePicture("half.png", 16, 16, [](int x, int) { return x < 8 ? kWhite : kTransparent; });
    ASSERT_EQ(Run(L"cg pic white.png 16 16 0"), CommandResult::success);
    ASSERT_EQ(Run(L"mask m1 half.png 24 24 0"), CommandResult::success);
    const NObjPtr pic = Find(L"pic");

    struct Probe {
        int x, y;
        Colour normal, inverted;
        const char* where;
    };
    const Probe probes[] = {
        {27, 31, kWhite, kBlack, "opaque part of the mask"},
        {36, 31, kBlack, kWhite, "transparent part of the mask"},
        {19, 19, kBlack, kWhite, "outside the mask's rectangle"},
    };
    ASSERT_EQ(Run(L"applyMask pic m1"), CommandResult::success);
    Frame normal = Draw({pic});
    for (const Probe& p : probes) ExpectColour(normal.At(p.x, p.y), p.normal, std::string("normal, ") + p.where);

    ASSERT_EQ(Run(L"applyMask2 pic m1"), CommandResult::success);
    Frame inverted = Draw({pic});
    for (const Probe& p : probes) ExpectColour(inverted.At(p.x, p.y), p.inverted, std::string("inverted, ") + p.where);

    // A transparent mask hides every pixel it masks normally.
    ASSERT_EQ(Run(L"mask0 m1 half.png 24 24 0"), CommandResult::success);
    ASSERT_EQ(Run(L"applyMask pic m1"), CommandResult::success);
    Frame hidden = Draw({pic});
    for (const Probe& p : probes) ExpectColour(hidden.At(p.x, p.y), kBlack, std::string("mask0, ") + p.where);
}

TEST_F(CmdHandlerMaskGlTest, ANineSliceImageAtThreeTimesItsSizeKeepsItsCornersUnscaled) {
    // 6 x 6, cut at 2 and 4: red corners of 2 x 2, blue elsewhere.
    WritePicture("frame.png", 6, 6, [](int x, int y) {
        const bool cornerX = x < 2 || x >= 4;
        const bool cornerY = y < 2 || y >= 4;
        return cornerX && cornerY ? kRed : kBlue;
    });
    ASSERT_EQ(Run(L"ninecg n frame.png 8 8 0 2 4 2 4 18 18"), CommandResult::success);
    const Frame frame = Draw({Find(L"n")});
    // The quad covers (8..25, 8..25). Each corner stays 2 pixels wide: a corner scaled with the
    // rest would reach 6 pixels in. Pixels next to a cut mix both sides (smooth sampling), so
    // they are only checked not to be red.
    struct Probe {
        int x, y;
        const char* expected;  // "red", "blue", "not red" or "black"
    };
    const Probe probes[] = {
        {8, 8, "red"},       {9, 9, "red"},       {24, 24, "red"},      {25, 25, "red"},  {25, 8, "red"},
        {8, 25, "red"},      {11, 9, "not red"},  {9, 11, "not red"},   {12, 12, "not red"},
        {22, 24, "not red"}, {24, 22, "not red"}, {16, 16, "blue"},     {16, 8, "blue"},  {8, 16, "blue"},
        {26, 26, "black"},
    };
    for (const Probe& p : probes) {
        const std::string where = std::to_string(p.x) + ", " + std::to_string(p.y) + " " + p.expected;
        const Colour at = frame.At(p.x, p.y);
        const std::string expected = p.expected;
        if (expected == "red") ExpectColour(at, kRed, where);
        if (expected == "blue") ExpectColour(at, kBlue, where);
        if (expected == "black") ExpectColour(at, kBlack, where);
        if (expected == "not red") {
            EXPECT_LT(at.r, 128.0f) << where;
        }
    }
}

TEST_F(CmdHandlerMaskGlTest, AFlowingImageMovesBySpeedTimesTimeAndWraps) {
    const Colour columns[] = {kRed, kGreen, kBlue, kWhite};
    WritePicture("strip.png", 4, 1, [&](int x, int) { return columns[x]; });
    ASSERT_EQ(Run(L"flow_cg f strip.png 8 8 0 2"), CommandResult::success);
    const NObjPtr flow = Find(L"f");
    struct Step {
        double ms;
        int first;  // the column shown at x = 8
    };
    // 2 pixels per second: one pixel after 500 ms shows the last column first; 4 pixels wrap.
    const Step steps[] = {{0, 0}, {500, 3}, {500, 2}, {1000, 0}};
    double elapsed = 0;
    for (const Step& s : steps) {
        elapsed += s.ms;
        Tick(s.ms);
        flow->Update();
        const Frame frame = Draw({flow});
        for (int x = 0; x < 4; ++x) {
            ExpectColour(frame.At(8 + x, 8), columns[(s.first + x) % 4],
                         "after " + std::to_string(elapsed) + " ms, x " + std::to_string(x));
        }
    }
}

TEST_F(CmdHandlerMaskGlTest, AnEmitterWithoutSpawnDelayDrawsParticlesAroundItselfAtOnce) {
    WritePicture("spark.png", 2, 2, [](int, int) { return kWhite; });
    ASSERT_EQ(Run(L"particleMaker sparks spark.png 31 31 0 1000 1000 30"), CommandResult::success);
    ASSERT_EQ(Run(L"spawnDelayRange sparks 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"positionRange sparks -20 -20 0 20 20 0"), CommandResult::success);
    const NObjPtr sparks = Find(L"sparks");
    for (int i = 0; i < 12; ++i) {
        Tick(16);
        sparks->Update();
    }
    std::vector<NObjPtr> particles;
    for (const auto& child : Current(sparks).GetComponent<CNode>()->GetChildren()) {
        child->Update();
        particles.push_back(child);
    }
    ASSERT_GE(particles.size(), 10u);
    const Frame frame = Draw(particles);
    int lit = 0, left = kSize, right = 0, top = kSize, bottom = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (frame.At(x, y).r < 128) continue;
            ++lit;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_GE(lit, 8);
    // Spread around the emitter, not stacked on it.
    EXPECT_GE(right - left, 10);
    EXPECT_GE(bottom - top, 10);
    EXPECT_LE(left, 31);
    EXPECT_GE(right, 31);
}

} // namespace
} // namespace kmr

// The lines of the preview's axes and grid, and the objects that hold them, without GL.

#include <algorithm>

#include <gtest/gtest.h>

#include "scene/Obj.h"
#include "world3d/Axes.h"
#include "world3d/Grid.h"

namespace {

using kmr::PreviewLine;

TEST(PreviewLines, AxesAreSixHalfAxesFullColourBelowZeroPaleAbove) {
    struct Case {
        glm::vec3 from, to;
        glm::vec4 colour;
    };
    // Lines are compared in order, two per axis. The half below zero runs out from the origin, the
    // half above runs in from 10000, and the pale colour is the axis colour with its two zero
    // channels raised to 0.8.
    const Case expected[] = {
        {{0, 0, 0}, {-10000, 0, 0}, {1, 0, 0, 1}},       {{10000, 0, 0}, {0, 0, 0}, {1, 0.8f, 0.8f, 1}},
        {{0, 0, 0}, {0, -10000, 0}, {0, 1, 0, 1}},       {{0, 10000, 0}, {0, 0, 0}, {0.8f, 1, 0.8f, 1}},
        {{0, 0, 0}, {0, 0, -10000}, {0, 0, 1, 1}},       {{0, 0, 10000}, {0, 0, 0}, {0.8f, 0.8f, 1, 1}},
    };
    const auto lines = kmr::NAxes::Lines();
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].from, expected[i].from);
        EXPECT_EQ(lines[i].to, expected[i].to);
        EXPECT_EQ(lines[i].colour, expected[i].colour);
    }
}

TEST(PreviewLines, GridIsFourHundredGreyLinesFromMinusTenThousandToNineThousandNineHundred) {
    const auto lines = kmr::NGrid::Lines();
    // This check is fatal because the loop below indexes up to lines[200 + 199] and would read
    // past the end of a shorter list.
    ASSERT_EQ(lines.size(), 400u);
    const glm::vec4 grey(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [&](const PreviewLine& l) { return l.colour == grey; }));
    // Along x first, at z = -10000, -9900, ... 9900; then along z at the same x values.
    for (int i = 0; i < 200; ++i) {
        // Multiples of 100 in this range are exact in float, so plain equality works: i = 199
        // gives -10000 + 19900 = 9900.
        const float at = -10000.0f + 100.0f * static_cast<float>(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].from, glm::vec3(-10000, 0, at));
        EXPECT_EQ(lines[i].to, glm::vec3(10000, 0, at));
        EXPECT_EQ(lines[200 + i].from, glm::vec3(at, 0, -10000));
        EXPECT_EQ(lines[200 + i].to, glm::vec3(at, 0, 10000));
    }
    EXPECT_EQ(lines.front().from.z, -10000.0f);
    EXPECT_EQ(lines[199].from.z, 9900.0f);
    EXPECT_EQ(lines.back().from.x, 9900.0f);
    // No line closes the grid at +10000. Both ends are tested because a line along x rightly ends
    // at x = 10000 after starting at -10000.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const PreviewLine& l) {
        return (l.from.z == 10000.0f && l.to.z == 10000.0f) || (l.from.x == 10000.0f && l.to.x == 10000.0f);
    }));
}

TEST(PreviewLines, BothHelpersAreAlwaysAliveAxesObjectsNamedVnAxes) {
    kmr::NAxes axes;
    kmr::NGrid grid;
    // The casts give both helpers one pointer type for the list. The grid shares the axes' name
    // and type, so neither tells the two apart.
    for (kmr::NObj* obj : {static_cast<kmr::NObj*>(&axes), static_cast<kmr::NObj*>(&grid)}) {
        EXPECT_EQ(obj->GetName(), L"vn_axes");
        EXPECT_EQ(obj->GetType(), kmr::NType::axes);
        EXPECT_EQ(obj->GetRunState(), kmr::ALIVE);
    }
}

} // namespace

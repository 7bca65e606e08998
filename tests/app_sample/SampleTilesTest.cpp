// The sample's tile scene played by the stand-alone game on a test clock: the hero stands on its
// start tile of the town's path, walks three tiles to the guard, read back from the frame, and the
// line at the end of the walk and the check of the two walkers' tiles are logged in that order.

#include <string>

#include "app_sample/SampleGame.h"

namespace kmr::test {
namespace {

class SampleTilesTest : public SampleGame {
protected:
    // The map's top left is at (512, 296) and its tiles are 32 pixels: the middle of the hero's
    // coat, 20 pixels down its 32 × 32 frame, on a tile of the path (row 2).
    static constexpr int CoatX(int tileX) { return 512 + tileX * 32 + 16; }
    static constexpr int kCoatY = 296 + 2 * 32 + 20;

    // The hero's blue coat: blue well over red and green.
    static bool IsCoat(const platform::Image& frame, int x, int y) {
        const std::uint8_t* p = PixelAt(frame, x, y);
        return p[2] > 180 && p[0] < 100 && p[1] < 140;
    }
};

TEST_F(SampleTilesTest, TheHeroWalksThreeTilesToTheGuardAndTheChecksFollowTheWalk) {
    StartSample("tiles.txt");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(TickUntilLogged("check: tiles: the hero and the guard are on the path")) << DebugOutput();
    Tick(20);
    Tick(20);
    const platform::Image before = ReadFrame();
    EXPECT_TRUE(IsCoat(before, CoatX(1), kCoatY));
    EXPECT_FALSE(IsCoat(before, CoatX(4), kCoatY));

    ASSERT_TRUE(TickUntilLogged("check: tiles: face to face")) << DebugOutput();
    Tick(20);
    const platform::Image after = ReadFrame();
    EXPECT_FALSE(IsCoat(after, CoatX(1), kCoatY));
    EXPECT_TRUE(IsCoat(after, CoatX(4), kCoatY));

    ASSERT_TRUE(TickUntilLogged("check: tiles: taken down"));
    const std::string log = DebugOutput();
    const std::size_t walked = log.find("\ncheck: tiles: the hero has walked three tiles");
    const std::size_t faced = log.find("\ncheck: tiles: face to face on tiles 4 and 5");
    EXPECT_NE(walked, std::string::npos) << log;
    EXPECT_NE(faced, std::string::npos) << log;
    EXPECT_LT(walked, faced);
    EXPECT_EQ(log.find("is not available in this build"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
}

} // namespace
} // namespace kmr::test

// The sample novel's picture script played by the stand-alone game on a test clock: the
// background and the character appear, and the "." move line holds the script while the
// character walks, which the frames read back show.

#include <cstdint>
#include <optional>

#include "app_sample/SampleGame.h"

namespace kmr::test {
namespace {

class SamplePicturesTest : public SampleGame {
protected:
    // The mean column of the character's coat in the last frame; none when it is not shown.
    static std::optional<double> CoatColumn() {
        const platform::Image frame = ReadFrame();
        double sum = 0;
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = frame.data().data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
                if (p[0] > 180 && p[1] < 80 && p[2] < 80) {
                    sum += x;
                    ++count;
                }
            }
        }
        if (count == 0) return std::nullopt;
        return sum / count;
    }
    // Whether the sky's blue covers most of the last frame (the background fills the screen).
    static bool SkyShown() {
        const platform::Image frame = ReadFrame();
        int blue = 0;
        for (std::size_t i = 0; i + 3 < frame.data().size(); i += 4) {
            const std::uint8_t* p = frame.data().data() + i;
            if (p[2] > 180 && p[2] > p[0] + 60) ++blue;
        }
        return blue > kWidth * kHeight / 2;
    }
};

TEST_F(SamplePicturesTest, TheCharacterWalksWhileTheScriptWaitsForTheMoveLine) {
    StartSample("pictures.txt");
    if (HasFatalFailure()) return;

    // The images are read by the loader's worker while the script waits for them.
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_CMDFIN)) << DebugOutput();
    Tick(20);
    EXPECT_TRUE(SkyShown());
    const std::optional<double> start = CoatColumn();
    ASSERT_TRUE(start) << DebugOutput();

    for (int i = 0; i < 25; ++i) Tick(20);
    EXPECT_EQ(MainState(), ParserState::WAIT_CMDFIN);
    const std::optional<double> halfway = CoatColumn();
    ASSERT_TRUE(halfway);
    EXPECT_GT(*halfway, *start + 100);

    // The script reads on once the walk of 1000 ms has ended.
    double waited = 520;
    while (MainState() == ParserState::WAIT_CMDFIN && waited < 3000) {
        Tick(20);
        waited += 20;
    }
    EXPECT_GE(waited, 1000);
    EXPECT_LE(waited, 1100);
    Tick(20);
    const std::optional<double> end = CoatColumn();
    ASSERT_TRUE(end);
    EXPECT_GT(*end, *halfway + 100);
    // From x 320 to x 960: the whole way.
    EXPECT_NEAR(*end - *start, 640, 2);
    EXPECT_NE(DebugOutput().find("check: pictures: the hero has arrived"), std::string::npos);
}

} // namespace
} // namespace kmr::test

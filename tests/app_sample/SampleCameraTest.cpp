// The sample novel's camera script played by the stand-alone game on a test clock: the camera
// follows the hero and catches up without passing it, a limit holds it back and cameraReset
// brings the first view again, a room carries its character, a zoom on the camera and a 3D
// projection change the frame until they are undone, and clear empties the scene in two runs.
// The script's "check:" lines tell what it saw; the frames are read back.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "app_sample/SampleGame.h"

namespace kmr::test {
namespace {

class SampleCameraTest : public SampleGame {
protected:
    // The numbers of every logged line that starts with the text, in log order.
    std::vector<std::vector<double>> Logged(const std::string& text) {
        std::vector<std::vector<double>> lines;
        const std::string log = DebugOutput();
        const std::regex number(R"(-?\d+(\.\d+)?)");
        // Only the lines the script wrote, not the echoes of the line being parsed.
        const std::string head = "\n" + text;
        for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
            ++at;
            const std::size_t end = log.find('\n', at);
            const std::string line = log.substr(at + text.size(), end == std::string::npos ? end : end - at - text.size());
            std::vector<double> values;
            for (std::sregex_iterator it(line.begin(), line.end(), number), last; it != last; ++it) {
                values.push_back(std::stod(it->str()));
            }
            lines.push_back(values);
        }
        return lines;
    }
    // The columns of the middle row that differ from its first pixel.
    static int WidthAtMiddleRow(const platform::Image& frame) {
        const std::uint8_t* background = PixelAt(frame, 0, kHeight / 2);
        int width = 0;
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = PixelAt(frame, x, kHeight / 2);
            if (std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 30) {
                ++width;
            }
        }
        return width;
    }
    static bool Same(const platform::Image& a, const platform::Image& b) {
        return std::ranges::equal(a.data(), b.data());
    }
    // The frame once the check line is logged and two more frames are drawn.
    platform::Image FrameAt(const std::string& check) {
        EXPECT_TRUE(TickUntilLogged(check, 600)) << check << "\n" << DebugOutput();
        Tick(20);
        Tick(20);
        return ReadFrame();
    }
};

TEST_F(SampleCameraTest, TheCameraFollowsIsHeldAndResetsAndTheSceneIsCleared) {
    StartSample("camera.txt");
    if (HasFatalFailure()) return;

    const platform::Image plain = FrameAt("check: camera: plain view");
    ASSERT_TRUE(TickUntilLogged("check: camera: after clear box exists", 800)) << DebugOutput();
    const std::string log = DebugOutput();

    const auto start = Logged("check: camera: starts at ");
    ASSERT_EQ(start.size(), 1u) << log;
    ASSERT_EQ(start[0].size(), 1u);
    const double firstX = start[0][0];

    // Behind the hero while it walks right, closer each time, never past it.
    const auto following = Logged("check: camera: following ");
    ASSERT_EQ(following.size(), 2u) << log;
    double previous = firstX;
    for (const auto& values : following) {
        ASSERT_EQ(values.size(), 2u);
        EXPECT_GT(values[0], previous) << log;
        EXPECT_LT(values[0], values[1]) << log;
        previous = values[0];
    }
    const auto caught = Logged("check: camera: caught up ");
    ASSERT_EQ(caught.size(), 1u) << log;
    EXPECT_NEAR(caught[0][0], caught[0][1], 1.0) << log;

    const auto held = Logged("check: camera: held at ");
    ASSERT_EQ(held.size(), 1u) << log;
    EXPECT_NEAR(held[0][0], 100.0, 0.01) << log;
    const auto reset = Logged("check: camera: reset to ");
    ASSERT_EQ(reset.size(), 1u) << log;
    EXPECT_NEAR(reset[0][0], firstX, 0.01) << log;

    const auto inRoom = Logged("check: camera: chara in the room at ");
    const auto carried = Logged("check: camera: the room carried chara to ");
    ASSERT_EQ(inRoom.size(), 1u) << log;
    ASSERT_EQ(carried.size(), 1u) << log;
    EXPECT_NEAR(carried[0][0] - inRoom[0][0], 100.0, 0.01) << log;

    EXPECT_NE(log.find("check: camera: before clear box exists true"), std::string::npos) << log;
    EXPECT_NE(log.find("check: camera: after clear box exists false"), std::string::npos) << log;
    EXPECT_EQ(log.find("is not available in this build"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
    EXPECT_GT(WidthAtMiddleRow(plain), 0);
}

TEST_F(SampleCameraTest, AZoomAndAProjectionChangeTheFrameUntilUndone) {
    StartSample("camera.txt");
    if (HasFatalFailure()) return;

    const platform::Image plain = FrameAt("check: camera: plain view");
    const int plainWidth = WidthAtMiddleRow(plain);
    ASSERT_GT(plainWidth, 32) << DebugOutput();

    const platform::Image zoomed = FrameAt("check: camera: zoomed");
    EXPECT_NEAR(WidthAtMiddleRow(zoomed), 2 * plainWidth, 4);

    const platform::Image reset = FrameAt("check: camera: zoom reset");
    EXPECT_EQ(WidthAtMiddleRow(reset), plainWidth);

    const platform::Image perspective = FrameAt("check: camera: perspective");
    EXPECT_FALSE(Same(perspective, plain));

    const platform::Image flat = FrameAt("check: camera: flat again");
    EXPECT_TRUE(Same(flat, plain));
}

} // namespace
} // namespace kmr::test

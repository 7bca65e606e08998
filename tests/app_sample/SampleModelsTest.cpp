// The sample's 3D scene played by the stand-alone game on a test clock: a ball from the Models
// folder lit by a light on its left, read back from the frame, then the whole scene unlit.

#include <string>

#include "app_sample/SampleGame.h"

namespace kmr::test {
namespace {

class SampleModelsTest : public SampleGame {
protected:
    // Red plus green plus blue at x, y of the frame's top left.
    static int Brightness(const platform::Image& frame, int x, int y) {
        const std::uint8_t* p = PixelAt(frame, x, y);
        return p[0] + p[1] + p[2];
    }
};

TEST_F(SampleModelsTest, TheBallIsLitFromTheLeftAndFlatOnceTheSceneIsUnlit) {
    StartSample("models.txt");
    if (HasFatalFailure()) return;

    // The ball sits at (640, 360) with a radius of 200 pixels; the light is far off on its left.
    constexpr int kLeft = 640 - 120;
    constexpr int kRight = 640 + 120;
    ASSERT_TRUE(TickUntilLogged("check: models: the ball is lit from the left"));
    Tick(20);
    Tick(20);
    const platform::Image lit = ReadFrame();
    EXPECT_GT(Brightness(lit, kLeft, 360), Brightness(lit, kRight, 360) + 60)
        << Brightness(lit, kLeft, 360) << " " << Brightness(lit, kRight, 360);
    EXPECT_GT(Brightness(lit, kLeft, 360), Brightness(lit, 100, 360)) << "brighter than the empty frame";

    ASSERT_TRUE(TickUntilLogged("check: models: the scene is unlit"));
    Tick(20);
    Tick(20);
    const platform::Image flat = ReadFrame();
    const std::uint8_t* left = PixelAt(flat, kLeft, 360);
    const std::uint8_t* right = PixelAt(flat, kRight, 360);
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(left[channel], right[channel], 2) << channel;
    // The material's orange: red over green over blue.
    EXPECT_GT(left[0], left[1]);
    EXPECT_GT(left[1], left[2]);

    ASSERT_TRUE(TickUntilLogged("check: models: taken down"));
    const std::string log = DebugOutput();
    EXPECT_EQ(log.find("is not available in this build"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not create model"), std::string::npos) << log;
}

} // namespace
} // namespace kmr::test

// The sample novel's mask scene played by the stand-alone game on a test clock: a disc mask cuts
// the character, the clouds scroll at their speed, and a burst of sparks spreads out and then
// fades away with its emitter. The frames read back and the script's "check:" lines tell.

#include <algorithm>
#include <string>

#include "app_sample/SampleGame.h"
#include "objects/FlowCG.h"
#include "scene/ObjHelper.h"

namespace kmr::test {
namespace {

class SampleMasksTest : public SampleGame {
protected:
    static bool Coat(const std::uint8_t* p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }
    static bool Skin(const std::uint8_t* p) { return p[0] > 200 && p[1] > 170 && p[2] > 120 && p[2] < 200; }
    static bool Sky(const std::uint8_t* p) { return p[2] > 180 && p[2] > p[0] + 40; }
    static bool Spark(const std::uint8_t* p) { return p[0] > 200 && p[1] > 160 && p[2] < 110; }

    static float CloudOffset() {
        auto* clouds = dynamic_cast<NFlowCG*>(getObjWithName(L"clouds").get());
        return clouds ? clouds->GetState(NStateGetMethod::CURRENT).offset_px.x() : -1.0f;
    }

    struct SparkSpread {
        int count = 0;
        int left = kWidth, right = -1, top = kHeight, bottom = -1;
    };
    static SparkSpread Sparks() {
        const platform::Image frame = ReadFrame();
        SparkSpread s;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!Spark(PixelAt(frame, x, y))) continue;
                ++s.count;
                s.left = std::min(s.left, x);
                s.right = std::max(s.right, x);
                s.top = std::min(s.top, y);
                s.bottom = std::max(s.bottom, y);
            }
        }
        return s;
    }
};

TEST_F(SampleMasksTest, TheDiscCutsTheCharacterTheCloudsScrollAndTheSparksComeAndGo) {
    StartSample("masks.txt");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TickUntilLogged("check: masks: the portrait and the clouds are up")) << DebugOutput();
    Tick(20);

    // The character stands at (600, 300), 32 x 64; the disc of radius 30 is centred at
    // (615.5, 311.5). Head and upper coat are inside it, the lower coat and the shoes outside,
    // where the sky shows through.
    const platform::Image frame = ReadFrame();
    EXPECT_TRUE(Skin(PixelAt(frame, 615, 308)));
    EXPECT_TRUE(Coat(PixelAt(frame, 615, 330)));
    for (const int y : {345, 350}) {
        EXPECT_FALSE(Coat(PixelAt(frame, 615, y))) << y;
        EXPECT_TRUE(Sky(PixelAt(frame, 615, y))) << y;
    }
    int coatOutside = 0;
    for (int y = 300; y < 364; ++y) {
        for (int x = 600; x < 632; ++x) {
            const double dx = x + 0.5 - 615.5, dy = y + 0.5 - 311.5;
            if (dx * dx + dy * dy > 31.0 * 31.0 && Coat(PixelAt(frame, x, y))) ++coatOutside;
        }
    }
    EXPECT_EQ(coatOutside, 0);

    // 100 pixels per second: 50 after 500 ms (the band is 128 wide).
    const float start = CloudOffset();
    ASSERT_GE(start, 0.0f);
    for (int i = 0; i < 25; ++i) Tick(20);
    const float moved = CloudOffset() - start;
    EXPECT_NEAR(moved < 0 ? moved + 128.0f : moved, 50.0f, 0.01f);

    ASSERT_TRUE(TickUntilLogged("check: masks: the sparks are flying")) << DebugOutput();
    Tick(20);
    const SparkSpread burst = Sparks();
    EXPECT_GE(burst.count, 20);
    // Around the emitter at (640, 360), spread out by their velocities.
    EXPECT_GE(burst.right - burst.left, 30);
    EXPECT_GE(burst.bottom - burst.top, 30);
    EXPECT_LT(burst.left, 640);
    EXPECT_GT(burst.right, 640);
    EXPECT_LT(burst.top, 360);
    EXPECT_GT(burst.bottom, 360);

    ASSERT_TRUE(TickUntilLogged("check: masks: sparks left false")) << DebugOutput();
    Tick(20);
    EXPECT_EQ(Sparks().count, 0);
    EXPECT_FALSE(getObjWithName(L"sparks"));
    EXPECT_EQ(DebugOutput().find("is not available in this build"), std::string::npos) << DebugOutput();
}

} // namespace
} // namespace kmr::test

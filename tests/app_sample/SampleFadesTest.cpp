// The sample novel's fade script played by the stand-alone game on a test clock: the character
// shakes and comes back, fades out, the screen fades to black, and a new background comes in
// through a wipe that runs from left to right. Frames read back during the shake and the fades
// show them half done (the wipe by its progress); the script's "check:" lines tell what it saw.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "app_sample/SampleGame.h"
#include "render/RenderMgr.h"
#include "render/ShaderFadeAlphaTex.h"
#include "scene/ShaderCtrl.h"

namespace kmr::test {
namespace {

using Rgb = std::array<double, 3>;

constexpr Rgb kBlack = {0, 0, 0};
// textureCreateRect dusk 1280 720 #C06030
constexpr Rgb kDusk = {192, 96, 48};

struct Point {
    int x = 0;
    int y = 0;
};

class SampleFadesTest : public SampleGame {
protected:
    static Rgb ColourAt(const platform::Image& frame, Point at) {
        const std::uint8_t* p = PixelAt(frame, at.x, at.y);
        return {double(p[0]), double(p[1]), double(p[2])};
    }
    static Rgb ColourAt(Point at) { return ColourAt(ReadFrame(), at); }
    // How far `c` has gone from `from` towards `to`: 0 at `from`, 1 at `to`.
    static double Progress(const Rgb& c, const Rgb& from, const Rgb& to) {
        double along = 0;
        double length = 0;
        for (int i = 0; i < 3; ++i) {
            along += (c[i] - from[i]) * (to[i] - from[i]);
            length += (to[i] - from[i]) * (to[i] - from[i]);
        }
        return length > 0 ? along / length : 0;
    }
    static bool Near(const Rgb& a, const Rgb& b, double tolerance = 6) {
        for (int i = 0; i < 3; ++i) {
            if (a[i] < b[i] - tolerance || a[i] > b[i] + tolerance) return false;
        }
        return true;
    }
    // The middle of the character's red coat in the last frame; none when it is not shown.
    static std::optional<Point> Coat() {
        const platform::Image frame = ReadFrame();
        long sumX = 0;
        long sumY = 0;
        long count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = PixelAt(frame, x, y);
                if (p[0] > 180 && p[1] < 80 && p[2] < 80) {
                    sumX += x;
                    sumY += y;
                    ++count;
                }
            }
        }
        if (count == 0) return std::nullopt;
        return Point{static_cast<int>(sumX / count), static_cast<int>(sumY / count)};
    }
    // Ticks until the "check:" line is in the log and the parser waits for the next "." line.
    bool TickUntilNextWait(const std::string& check) {
        return TickUntilLogged(check) && TickUntilState(ParserState::WAIT_CMDFIN);
    }
};

TEST_F(SampleFadesTest, TheCharacterShakesAndFadesAndTheScreenFadesOutAndWipesIn) {
    StartSample("fades.txt");
    if (HasFatalFailure()) return;

    // The shake: three legs out and back, the script held until the last has ended.
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_CMDFIN)) << DebugOutput();
    Tick(0);
    const std::optional<Point> start = Coat();
    ASSERT_TRUE(start) << DebugOutput();
    int furthest = 0;
    int ticks = 0;
    while (MainState() == ParserState::WAIT_CMDFIN && ticks < 50) {
        Tick(10);
        ++ticks;
        if (const std::optional<Point> now = Coat()) furthest = std::max(furthest, now->x - start->x);
    }
    EXPECT_GE(ticks, 22);  // 6 legs of 40 ms
    EXPECT_LE(ticks, 32);
    EXPECT_GE(furthest, 6);
    EXPECT_LE(furthest, 9);
    ASSERT_TRUE(TickUntilLogged("check: fades: the shake went")) << DebugOutput();
    std::smatch shake;
    const std::string log = DebugOutput();
    ASSERT_TRUE(std::regex_search(log, shake, std::regex("the shake went from x (\\S+) back to x (\\S+)")));
    EXPECT_EQ(shake[1].str(), shake[2].str());

    // The character fades out over 400 ms, over the sky behind it.
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_CMDFIN)) << DebugOutput();
    const std::optional<Point> coat = Coat();
    ASSERT_TRUE(coat);
    EXPECT_NEAR(coat->x, start->x, 1);
    const Rgb red = ColourAt(*coat);
    // The sky at the coat's height, beside the character.
    const Rgb sky = ColourAt({coat->x - 200, coat->y});
    for (int i = 0; i < 10; ++i) Tick(20);
    const double halfway = Progress(ColourAt(*coat), red, sky);
    EXPECT_GT(halfway, 0.3);
    EXPECT_LT(halfway, 0.7);
    ASSERT_TRUE(TickUntilNextWait("check: fades: the spark was there true, after its delay false")) << DebugOutput();
    const platform::Image gone = ReadFrame();
    EXPECT_TRUE(Near(ColourAt(gone, *coat), ColourAt(gone, {coat->x - 200, coat->y}), 4));

    // The whole screen fades to the clear colour over 500 ms.
    const Point skyPoint{100, 100};
    const Rgb skyStart = ColourAt(skyPoint);
    EXPECT_TRUE(Near(skyStart, ColourAt({100 + 40, 100}), 20));
    for (int i = 0; i < 12; ++i) Tick(20);
    const double dimmed = Progress(ColourAt(skyPoint), skyStart, kBlack);
    EXPECT_GT(dimmed, 0.3);
    EXPECT_LT(dimmed, 0.7);
    ASSERT_TRUE(TickUntilLogged("check: fades: after the fade to black the meadow exists false, the character false"))
        << DebugOutput();
    EXPECT_TRUE(Near(ColourAt(skyPoint), kBlack, 2));

    // The dusk comes in through the wipe, the screen's post shader: the window shows the engine's
    // frame through it (the window itself cannot be read back after the swap offscreen, so the
    // wipe's own pixels are left to the shader's tests). Until the wipe has its image the dusk
    // stays transparent.
    for (int i = 0; i < 200 && !CRenderMgr::GetInstance().HasPostShaders(); ++i) {
        Tick(20);
        if (!CRenderMgr::GetInstance().HasPostShaders()) {
            EXPECT_TRUE(Near(ColourAt({100, 360}), kBlack, 2));
        }
    }
    ASSERT_TRUE(CRenderMgr::GetInstance().HasPostShaders()) << DebugOutput();
    const auto* wipe =
        dynamic_cast<const NShader_FadeAlphaTex*>(CRenderMgr::GetInstance().GetPostShaders()->GetShaders().front());
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(wipe->GetName(), NShader_FadeAlphaTex::kFadeIn);
    EXPECT_EQ(wipe->alpha_texture_name_in_images, L"wipe.png");
    EXPECT_EQ(MainState(), ParserState::WAIT_CMDFIN);
    for (int i = 0; i < 12; ++i) Tick(20);
    EXPECT_GT(wipe->Progress(), 0.4f);
    EXPECT_LT(wipe->Progress(), 0.6f);
    EXPECT_TRUE(Near(ColourAt({100, 360}), kDusk));
    EXPECT_TRUE(Near(ColourAt({kWidth - 100, 360}), kDusk));

    ASSERT_TRUE(TickUntilLogged("check: fades: the dusk is in")) << DebugOutput();
    Tick(20);
    EXPECT_FALSE(CRenderMgr::GetInstance().HasPostShaders());
    EXPECT_TRUE(Near(ColourAt({100, 360}), kDusk));
    EXPECT_EQ(DebugOutput().find("is not available in this build"), std::string::npos) << DebugOutput();
}

} // namespace
} // namespace kmr::test

// The sample novel's picture script played by the stand-alone game on a test clock: the
// background and the character appear, and the "." move line holds the script while the
// character walks, which the frames read back show.

#include <chrono>
#include <cstdint>
#include <thread>
#include <optional>

#include "app_gl/AppTestSupport.h"
#include "core/Clock.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "script/Parser.h"

namespace kmr::test {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class SamplePicturesTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        SetClockSource([this] { return _nowNs; });
        SetClockSleeper([this](std::int64_t ns) { _nowNs += ns > 0 ? ns : 50'000; });
    }
    void TearDown() override {
        AppFixture::TearDown();
        SetClockSleeper({});
        SetClockSource({});
    }

    // One update and one draw, ms later.
    void Tick(double ms) {
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CoreMgr::GetInstance().Update(false);
        CoreMgr::GetInstance().Draw(true);
    }
    static ParserState MainState() { return CParserMgr::GetInstance().MainParser()->getParserState(); }

    // The mean column of the character's coat in the last frame; none when it is not shown.
    static std::optional<double> CoatColumn() {
        CRenderMgr::GetInstance().BindForRendering();
        const platform::Image frame = platform::gl::readPixels({0, 0}, {kWidth, kHeight});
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
        CRenderMgr::GetInstance().BindForRendering();
        const platform::Image frame = platform::gl::readPixels({0, 0}, {kWidth, kHeight});
        int blue = 0;
        for (std::size_t i = 0; i + 3 < frame.data().size(); i += 4) {
            const std::uint8_t* p = frame.data().data() + i;
            if (p[2] > 180 && p[2] > p[0] + 60) ++blue;
        }
        return blue > kWidth * kHeight / 2;
    }

private:
    std::int64_t _nowNs = 10'000'000'000;
};

TEST_F(SamplePicturesTest, TheCharacterWalksWhileTheScriptWaitsForTheMoveLine) {
    std::filesystem::copy(SampleProject() / "Data", readDir / "Data", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(readDir / "Config");
    std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                               readDir / "Config" / "Commands.xml");
    WriteSettings("NovelTitle=\"Sample\" Width=\"1280\" Height=\"720\" InitialScript=\"pictures.txt\"");
    FixDirectories();
    CaptureDebugOutput();
    app = std::make_unique<TestApp>(CoreApp::MyApp::Arguments{}, 1);
    ASSERT_TRUE(app->IsInitialised()) << DebugOutput();

    // The images are read by the loader's worker while the script waits for them.
    for (int i = 0; i < 300 && MainState() != ParserState::WAIT_CMDFIN; ++i) {
        Tick(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(MainState(), ParserState::WAIT_CMDFIN) << DebugOutput();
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

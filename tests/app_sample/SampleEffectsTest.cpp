// The sample novel's effects script played by the stand-alone game on a test clock: a panel and
// a face made while the novel runs, and blinking eyes that animationPause stops on their shut
// frame and animationPlay starts again. The script's "check:" lines tell what it saw.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app_gl/AppTestSupport.h"
#include "core/Clock.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/ObjHelper.h"
#include "script/Parser.h"

namespace kmr::test {
namespace {

class SampleEffectsTest : public AppFixture {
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
    // Ticks (letting the loader's worker read files) until the text is in the log.
    bool TickUntilLogged(const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            if (DebugOutput().find(text) != std::string::npos) return true;
            Tick(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return DebugOutput().find(text) != std::string::npos;
    }
    static const CSpriteAnimationCtrl* Eyes() {
        const NObjPtr eyes = getObjWithName(L"eyes");
        if (!eyes) return nullptr;
        return eyes->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CSpriteAnimationCtrl>();
    }

private:
    std::int64_t _nowNs = 10'000'000'000;
};

TEST_F(SampleEffectsTest, TheFaceIsComposedAndTheBlinkingStopsAndGoesOn) {
    std::filesystem::copy(SampleProject() / "Data", readDir / "Data", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(readDir / "Config");
    std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                               readDir / "Config" / "Commands.xml");
    WriteSettings("NovelTitle=\"Sample\" Width=\"1280\" Height=\"720\" InitialScript=\"effects.txt\"");
    FixDirectories();
    CaptureDebugOutput();
    app = std::make_unique<TestApp>(CoreApp::MyApp::Arguments{}, 1);
    ASSERT_TRUE(app->IsInitialised()) << DebugOutput();

    ASSERT_TRUE(TickUntilLogged("check: effects: the face is 64 x 64")) << DebugOutput();
    EXPECT_NE(DebugOutput().find("CalcTimePassed:"), std::string::npos);
    EXPECT_NE(DebugOutput().find("([Execute_textureCreate: face])"), std::string::npos);

    // The panel's move holds the script while the eyes run on to their shut frame and stop there.
    for (int i = 0; i < 5 && MainState() != ParserState::WAIT_CMDFIN; ++i) Tick(20);
    ASSERT_EQ(MainState(), ParserState::WAIT_CMDFIN) << DebugOutput();
    for (int i = 0; i < 30; ++i) Tick(20);
    ASSERT_EQ(MainState(), ParserState::WAIT_CMDFIN);
    ASSERT_TRUE(Eyes());
    EXPECT_EQ(Eyes()->_data.frame_idx, 2);
    EXPECT_FALSE(Eyes()->_data.play_animation);
    for (int i = 0; i < 10; ++i) Tick(20);
    EXPECT_EQ(Eyes()->_data.frame_idx, 2);

    ASSERT_TRUE(TickUntilLogged("check: effects: blinking again, playing true")) << DebugOutput();
    const std::string log = DebugOutput();
    const std::size_t stopped = log.find("check: effects: blinking stopped, playing false");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(stopped, log.find("check: effects: blinking again, playing true"));
    EXPECT_TRUE(Eyes()->_data.play_animation);
    EXPECT_EQ(log.find("is not available in this build"), std::string::npos) << log;
}

} // namespace
} // namespace kmr::test

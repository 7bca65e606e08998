// The sample novel's effects script played by the stand-alone game on a test clock: a panel and
// a face made while the novel runs, and blinking eyes that animationPause stops on their shut
// frame and animationPlay starts again. The script's "check:" lines tell what it saw.

#include <string>

#include "app_sample/SampleGame.h"
#include "foundation/Helper.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/ObjHelper.h"

namespace kmr::test {
namespace {

class SampleEffectsTest : public SampleGame {
protected:
    static const CSpriteAnimationCtrl* Eyes() {
        const NObjPtr eyes = getObjWithName(L"eyes");
        if (!eyes) return nullptr;
        return eyes->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CSpriteAnimationCtrl>();
    }
};

TEST_F(SampleEffectsTest, TheFaceIsComposedAndTheBlinkingStopsAndGoesOn) {
    StartSample("effects.txt");
    if (HasFatalFailure()) return;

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

// Played from the novel's first script, the scene runs between the pictures and the render scene
// and none of them touches the eyes while it does. Once it ran beside the later scenes, whose fade
// to black destroyed the eyes before they were played again. It takes its pictures down before
// the next scene starts, so none of them shows through the later scenes.
TEST_F(SampleEffectsTest, FromTheFirstScriptTheSceneRunsAloneBetweenItsNeighbours) {
    StartSample("start.txt");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(TickUntilLogged("check: render: the scene is set", 1000)) << DebugOutput();
    const std::string log = DebugOutput();
    const char* const inOrder[] = {
        "check: pictures: the hero has arrived",
        "check: pictures: taken down",
        "check: effects: the face is 64 x 64",
        "check: effects: blinking stopped, playing false",
        "check: effects: blinking again, playing true",
        "check: effects: taken down",
        "check: render: the scene is set",
    };
    std::size_t previous = 0;
    for (const char* line : inOrder) {
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    for (const wchar_t* name : {L"panel", L"face", L"eyes", L"backdrop", L"hero"}) {
        EXPECT_FALSE(getObjWithName(name)) << NHelper::WStringToUtf8(name);
    }
}

} // namespace
} // namespace kmr::test

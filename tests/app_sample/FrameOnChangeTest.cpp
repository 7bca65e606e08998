// The stand-alone game draws a frame only when the picture may have changed, and while nothing
// changes it waits for input instead of spinning. The frames it shows must be the very pictures
// that drawing on every tick shows: the same scene is played twice on the test clock, once with
// a draw forced on every tick and once drawing on change, and the frame on screen after each
// step is compared pixel for pixel.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_sample/SampleGame.h"
#include "core/CoreMgr.h"
#include "runtime/FrameRequest.h"

namespace kmr::test {
namespace {

// A walk, a text reveal, a click that goes on, a fade and a second reveal, then a line that waits.
constexpr char kScene[] =
    "textbox talk 140 470 10 1000 220 dejavusans.ttf 32\n"
    "useTextbox talk\n"
    "bg backdrop sky.png\n"
    "cg hero chara.png 320 460 1\n"
    ".move hero 700 460 300\n"
    "\"Hello there, traveller.\n"
    "~.fadeout hero 300\n"
    "\"Still here, and waiting.\n";

// The frame's bytes hashed by the standard library (optimised there, unlike this test's code).
std::size_t Fingerprint(const platform::Image& frame) {
    const auto& bytes = frame.data();
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class FrameOnChangeTest : public SampleGame {
protected:
    void TearDown() override {
        CoreMgr::SetDrawEveryTick(false);
        SampleGame::TearDown();
    }

    // Counts the frames rendered from now on.
    void CountDraws() {
        CoreMgr::GetInstance().SetStepObserver([this](const char* step) {
            if (std::string(step) == "draw: render") ++draws;
        });
    }

    // The frame on screen after every step of the scene: the walk and the first reveal, a
    // click, the fade and the second reveal, then the wait.
    std::vector<std::size_t> PlayScene(bool drawEveryTick) {
        CoreMgr::SetDrawEveryTick(drawEveryTick);
        std::vector<std::size_t> shown;
        StartSample("start.txt", kScene);
        if (HasFatalFailure()) return shown;
        CountDraws();
        const auto step = [&](double ms) {
            Step(ms);
            shown.push_back(Fingerprint(ReadFrame()));
        };
        for (int i = 0; i < 80; ++i) step(i % 3 == 0 ? 5 : 20);
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = kWidth / 2;
            e.button.y = kHeight / 2;
            e.button.clicks = 1;
            Post(e);
            step(20);
        }
        for (int i = 0; i < 80; ++i) step(20);
        return shown;
    }

    int draws = 0;
};

TEST_F(FrameOnChangeTest, FramesDrawnOnChangeAreThePicturesOfADrawOnEveryTick) {
    const std::vector<std::size_t> everyTick = PlayScene(true);
    if (HasFatalFailure()) return;
    const int drawsEveryTick = draws;
    const std::string log = DebugOutput();
    TearDown();
    draws = 0;
    SetUp();
    const std::vector<std::size_t> onChange = PlayScene(false);
    if (HasFatalFailure()) return;

    ASSERT_EQ(onChange.size(), everyTick.size());
    for (std::size_t i = 0; i < onChange.size(); ++i) {
        ASSERT_EQ(onChange[i], everyTick[i]) << "the frame on screen differs after step " << i << "\n" << log;
    }
    // The scene really moved and really came to rest: the pictures change, and the waiting end
    // is drawn far less often than every tick.
    EXPECT_NE(everyTick[5], everyTick[60]);
    EXPECT_NE(everyTick[90], everyTick.back());
    EXPECT_LT(draws, drawsEveryTick - 40);
}

TEST_F(FrameOnChangeTest, AWaitingNovelDrawsNothingAndWaitsForInputUntilAnEventComes) {
    StartSample("start.txt", "bg backdrop sky.png\n\"Waiting for a click.\n");
    if (HasFatalFailure()) return;
    for (int i = 0; i < 150; ++i) Step(20);
    ASSERT_EQ(MainState(), ParserState::PARSE_FIN) << DebugOutput();

    // On the real clock from here: the first turns catch up with the jump between the clocks.
    SetClockSleeper({});
    SetClockSource({});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->mainLoopIteration());
    CountDraws();
    const auto started = std::chrono::steady_clock::now();
    constexpr int kTurns = 20;
    for (int i = 0; i < kTurns; ++i) ASSERT_TRUE(app->mainLoopIteration());
    const auto spent = std::chrono::steady_clock::now() - started;
    // Each quiet turn waited for input up to the quiet lapse instead of ticking at once; the
    // fallback draw may fall inside a slow run.
    EXPECT_GE(spent, std::chrono::milliseconds(static_cast<int>(kTurns * (CoreMgr::kQuietTickMs - 1))));
    EXPECT_LE(draws, 1);

    // A pointer move is drawn in the turn that handles it.
    const int before = draws;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 100;
    move.motion.y = 100;
    move.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&move), 1);
    ASSERT_TRUE(app->mainLoopIteration());
    EXPECT_EQ(draws, before + 1) << "events " << app->eventsThisIteration() << " requested " << IsFrameRequested();
}

} // namespace
} // namespace kmr::test

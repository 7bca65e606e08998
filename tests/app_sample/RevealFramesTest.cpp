// A text reveal asks for a frame only when its picture changes: without a fade a letter appears
// whole at its step and nothing moves in between, so about one frame is drawn per letter, not
// one per tick; with a fade some letter's alpha moves all the time, so every allowed frame is
// drawn. Either way the frame on screen after each step is the very picture that drawing on
// every tick shows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_sample/SampleGame.h"
#include "core/CoreMgr.h"
#include "render/RenderMgr.h"

namespace kmr::test {
namespace {

constexpr int kLetterMs = 40;
// Each step is longer than the draw lapse, so drawing on every tick draws at every step.
constexpr double kStepMs = 10;
constexpr int kSteps = 100;

std::string Scene(int strength) {
    return "textbox talk 140 470 10 1000 220 dejavusans.ttf 32\n"
           "useTextbox talk\n"
           "textSpeed talk " + std::to_string(kLetterMs) + "\n"
           "textFlowEffect " + std::to_string(strength) + "\n"
           "bg backdrop sky.png\n"
           "\"A line long enough that one second shows only part of it, letter by letter.\n";
}

std::size_t RevealFrameHash(const platform::Image& frame) {
    const auto& bytes = frame.data();
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class RevealFramesTest : public SampleGame {
protected:
    void TearDown() override {
        CoreMgr::SetDrawEveryTick(false);
        SampleGame::TearDown();
    }

    struct Played {
        std::vector<std::size_t> shown;  // the frame on screen after each step
        std::vector<bool> drawn;         // whether the step drew
        std::uint64_t partFrames = 0;    // frames drawn in part
    };

    Played PlayReveal(const std::string& scene, bool drawEveryTick, int steps) {
        CoreMgr::SetDrawEveryTick(drawEveryTick);
        Played played;
        StartSample("start.txt", scene);
        if (HasFatalFailure()) return played;
        int draws = 0;
        CoreMgr::GetInstance().SetStepObserver([&draws](const char* step) {
            if (std::string(step) == "draw: render") ++draws;
        });
        for (int i = 0; i < steps; ++i) {
            const int before = draws;
            Step(kStepMs);
            played.drawn.push_back(draws > before);
            played.shown.push_back(RevealFrameHash(ReadFrame()));
        }
        CoreMgr::GetInstance().SetStepObserver({});
        played.partFrames = CRenderMgr::GetInstance().PartFrameCount();
        return played;
    }

    // Plays the scene drawing on every tick, then on change; the frames must be the same.
    std::vector<bool> DrawnOnChange(const std::string& scene, int steps = kSteps) {
        const Played everyTick = PlayReveal(scene, true, steps);
        if (HasFatalFailure()) return {};
        TearDown();
        SetUp();
        const Played onChange = PlayReveal(scene, false, steps);
        if (HasFatalFailure()) return {};
        EXPECT_EQ(onChange.shown.size(), everyTick.shown.size());
        for (std::size_t i = 0; i < onChange.shown.size() && i < everyTick.shown.size(); ++i) {
            EXPECT_EQ(onChange.shown[i], everyTick.shown[i]) << "the frame on screen differs after step " << i;
        }
        // The reveal really moved during the steps.
        EXPECT_NE(everyTick.shown[10], everyTick.shown[50]);
        EXPECT_NE(everyTick.shown[50], everyTick.shown[kSteps - 1]);
        EXPECT_EQ(everyTick.partFrames, 0u);
        partFrames = onChange.partFrames;
        return onChange.drawn;
    }

    // The frames the last DrawnOnChange drew in part.
    std::uint64_t partFrames = 0;

    // Draws from the tenth step on: the reveal runs through all of them.
    static int DrawsDuringReveal(const std::vector<bool>& drawn) {
        int n = 0;
        for (std::size_t i = 10; i < drawn.size(); ++i) n += drawn[i] ? 1 : 0;
        return n;
    }
};

TEST_F(RevealFramesTest, WithoutAFadeAboutOneFrameIsDrawnPerLetter) {
    const std::vector<bool> drawn = DrawnOnChange(Scene(0));
    if (HasFatalFailure() || drawn.empty()) return;
    // 90 steps of 10 ms: 22 or 23 letter steps of 40 ms, where every tick would draw 90 frames.
    const int letters = (kSteps - 10) * static_cast<int>(kStepMs) / kLetterMs;
    const int draws = DrawsDuringReveal(drawn);
    EXPECT_GE(draws, letters - 1);
    EXPECT_LE(draws, letters + 3);
}

TEST_F(RevealFramesTest, WithAFadeEveryAllowedFrameIsDrawn) {
    const std::vector<bool> drawn = DrawnOnChange(Scene(8));
    if (HasFatalFailure() || drawn.empty()) return;
    EXPECT_EQ(DrawsDuringReveal(drawn), kSteps - 10);
    // Only the fading letters are drawn again.
    EXPECT_GE(partFrames, static_cast<std::uint64_t>(kSteps - 20)) << partFrames;
}

// A part frame draws what lies under and over the letters as a whole frame does, and builds on
// the whole frames before it: a picture crosses the text and stops while the letters fade in.
TEST_F(RevealFramesTest, APartFrameDrawsWhatLiesUnderAndOverTheLettersAsAWholeFrameDoes) {
    const std::string scene = "textbox talk 140 470 10 1000 220 dejavusans.ttf 32\n"
                              "useTextbox talk\n"
                              "textSpeed talk " + std::to_string(kLetterMs) + "\n"
                              "textFlowEffect 8\n"
                              "bg backdrop sky.png\n"
                              "cg over chara.png 640 560 20\n"
                              "cg mover circle.png 200 520 30\n"
                              "move mover 900 560 300\n"
                              "\"A line long enough that one second shows only part of it, letter by letter.\n";
    const std::vector<bool> drawn = DrawnOnChange(scene);
    if (HasFatalFailure() || drawn.empty()) return;
    EXPECT_GE(partFrames, static_cast<std::uint64_t>(kSteps / 2)) << partFrames;
}

// The small novel of the idle benchmark: lines read on by themselves, then one that waits, with
// the textbox's default fade and speeds.
TEST_F(RevealFramesTest, ASmallNovelShowsTheSameFramesDrawingOnlyOnChange) {
    const std::string novel =
        "textbox talk 140 470 10 1000 220 dejavusans.ttf 32\n"
        "useTextbox talk\n"
        "bg backdrop sky.png\n"
        "systemvar vn_sysAutoWait = 1000\n"
        "textReadAuto true\n"
        "\"The first line goes on by itself after a second.\n"
        "\"So does the second.\n"
        "\"And the third.\n"
        "~textReadNormal\n"
        "\"This line waits for a click.\n";
    DrawnOnChange(novel, 250);
    EXPECT_GE(partFrames, 100u) << partFrames;
}

} // namespace
} // namespace kmr::test

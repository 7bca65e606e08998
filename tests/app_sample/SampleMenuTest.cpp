// The sample's two-choice menu played by the stand-alone game with mouse events posted to the
// platform: the captioned buttons are drawn, a click runs the chosen button's line and ends the
// button wait, and dragging the slider's ball sets its variable; of two stacked buttons under
// the pointer both run their lines with the touch filter range 0, only the front one with 1.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app_sample/SampleGame.h"
#include "runtime/CoreHelper.h"
#include "objects/Button.h"
#include "objects/Image.h"
#include "objects/Trackbar.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "text/Textbox.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {
namespace {

// A silent mono 16-bit WAV file at 22,050 Hz lasting the seconds.
std::string SilentWav(int seconds) {
    const std::uint32_t rate = 22050;
    const std::uint32_t dataBytes = rate * 2 * static_cast<std::uint32_t>(seconds);
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);         // PCM
    put(1, 2);         // mono
    put(rate, 4);
    put(rate * 2, 4);  // bytes per second
    put(2, 2);         // bytes per frame
    put(16, 2);        // bits per sample
    bytes += "data";
    put(dataBytes, 4);
    bytes.append(dataBytes, '\0');
    return bytes;
}

class SampleMenuTest : public SampleGame {
protected:
    // The pointer moved to x, y, handled by a step.
    void MoveMouse(int x, int y, bool leftHeld = false) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
        Post(e);
        Step();
    }
    // A mouse click as a player makes it: the pointer comes over the spot first.
    void ClickAt(int x, int y) {
        MoveMouse(x, y);
        Step();
        Click(x, y);
    }
    // Two buttons under the pointer, the front one made second, clicked once under the range.
    void ClickStacked(int range, const wchar_t* low, const wchar_t* high) {
        StartSample("stack.txt", "screenSpaceStart stack\n"
                                 "touchFilterRange " + std::to_string(range) + "\n"
                                 "var low = 0\n"
                                 "var high = 0\n"
                                 "touchableRes choice.png choice_over.png choice_down.png\n"
                                 "button stack_low 500 300 1 var low += 1\n"
                                 "button stack_high 520 310 2 var high += 1\n"
                                 "wait buttonSelect stack_\n"
                                 "SystemLog \"check: stack: {{low}} {{high}}\"\n"
                                 "wait\n");
        ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
        for (int i = 0; i < 5; ++i) Step();
        ClickAt(600, 330);
        const std::string expected = "check: stack: " + NHelper::WStringToUtf8(low) + " " + NHelper::WStringToUtf8(high);
        EXPECT_TRUE(TickUntilLogged(expected)) << DebugOutput();
    }
    static Vec3 BallCentre(NTrackbar& slider) {
        return slider.GetTrackball()->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>()->GetWorldCentre();
    }
    static std::wstring Var(const std::wstring& name) {
        return CVarParserMgr::GetInstance().GetVarParser()->Evaluate(name, false)->ToString();
    }
    static std::shared_ptr<NTextbox> Caption(const std::wstring& button) {
        const NObjPtr obj = getObjWithName(button);
        if (!obj) return nullptr;
        for (const auto& child : obj->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CNode>()->GetChildren()) {
            if (child->GetRunState() == ALIVE && child->GetName() == button + L"_text") {
                return std::dynamic_pointer_cast<NTextbox>(child);
            }
        }
        return nullptr;
    }
    // Whether some pixel of the rectangle is near white (a caption's letters).
    static bool HasWhite(const platform::Image& frame, int left, int top, int width, int height) {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                const std::uint8_t* p = PixelAt(frame, x, y);
                if (p[0] > 235 && p[1] > 235 && p[2] > 235) return true;
            }
        }
        return false;
    }
};

TEST_F(SampleMenuTest, TheMenuShowsTwoCaptionedChoicesAndAClickChooses) {
    StartSample("menu.txt");
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    for (int i = 0; i < 5; ++i) Step();

    ASSERT_TRUE(Caption(L"choice_stay"));
    ASSERT_TRUE(Caption(L"choice_leave"));
    EXPECT_EQ(Caption(L"choice_stay")->GetState(NStateGetMethod::CURRENT).text, L"Stay a while");
    EXPECT_EQ(Caption(L"choice_leave")->GetState(NStateGetMethod::CURRENT).text, L"Set off");
    const platform::Image frame = ReadFrame();
    // Each panel (240 x 60 at (340, 300) and (700, 300)) is drawn, with white letters inside
    // its rim, and the space between them stays dark.
    for (const int left : {340, 700}) {
        const std::uint8_t* panel = PixelAt(frame, left + 6, 306);
        EXPECT_GT(panel[2], 90) << left;
        EXPECT_LT(panel[0], 80) << left;
        EXPECT_TRUE(HasWhite(frame, left + 4, 304, 232, 52)) << left;
    }
    EXPECT_FALSE(HasWhite(frame, 590, 304, 100, 52));

    // The slider bound to the reading speed.
    const auto slider = std::dynamic_pointer_cast<NTrackbar>(getObjWithName(L"menu_speed"));
    ASSERT_TRUE(slider);

    ClickAt(820, 330);
    EXPECT_TRUE(TickUntilLogged("check: menu: chose leave at reading speed 40")) << DebugOutput();
    EXPECT_NE(MainState(), ParserState::WAIT_BTNSEL);
}

// The choices blip through the sound-effect handler: a sound effect named after the button
// starts when the pointer comes over it, and another when it is clicked.
TEST_F(SampleMenuTest, AChoiceSoundsWhenThePointerComesOverItAndWhenItIsClicked) {
    // The sounds play in real time and a finished one is taken away, which the sample's short
    // blips can be before a step on a busy machine ends: here they last five seconds.
    beforeStart = [this] {
        for (const char* file : {"hover.wav", "click.wav"}) WriteWholeFile(readDir / "Data" / "SFX" / file, SilentWav(5));
    };
    StartSample("menu.txt");
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    for (int i = 0; i < 5; ++i) Step();

    const auto soundEffect = [](const std::wstring& name) {
        const NObjPtr obj = getObjWithName(name);
        return obj && obj->GetType() == NType::sound_effect;
    };
    MoveMouse(460, 330);
    EXPECT_TRUE(soundEffect(L"vn_choice_stay_touchedSound")) << DebugOutput();
    EXPECT_FALSE(soundEffect(L"vn_choice_stay_clickedSound"));
    // Looked for in the step that handles the release.
    MouseButton(SDL_MOUSEBUTTONDOWN, 460, 330);
    MouseButton(SDL_MOUSEBUTTONUP, 460, 330);
    EXPECT_TRUE(soundEffect(L"vn_choice_stay_clickedSound")) << DebugOutput();
    EXPECT_TRUE(TickUntilLogged("check: menu: chose stay at reading speed 40")) << DebugOutput();
    EXPECT_EQ(DebugOutput().find("not available in this build"), std::string::npos);
}

// A tap, or a pointer that jumps onto the choice with no motion event first: the press and the
// release at the new place are one click, taken the first time.
TEST_F(SampleMenuTest, APressAndReleaseWithNoMotionBeforeThemChooseTheFirstTime) {
    StartSample("menu.txt");
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    for (int i = 0; i < 5; ++i) Step();

    Click(460, 330);
    EXPECT_TRUE(TickUntilLogged("check: menu: chose stay at reading speed 40", 20)) << DebugOutput();
    EXPECT_NE(MainState(), ParserState::WAIT_BTNSEL);
}

TEST_F(SampleMenuTest, DraggingTheSlidersBallChangesItsVariable) {
    StartSample("menu.txt");
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    for (int i = 0; i < 5; ++i) Step();
    ASSERT_EQ(Var(L"reading_speed"), L"40");

    // The ball sits 40 % along the 400 pixels of track from x 440, on the track's middle line.
    const auto slider = std::dynamic_pointer_cast<NTrackbar>(getObjWithName(L"menu_speed"));
    ASSERT_TRUE(slider && slider->GetTrackball());
    EXPECT_EQ(BallCentre(*slider).x(), 600.0f);
    EXPECT_EQ(BallCentre(*slider).y(), 500.0f);

    MoveMouse(600, 500);
    Step();
    MouseButton(SDL_MOUSEBUTTONDOWN, 600, 500);
    EXPECT_EQ(Var(L"reading_speed"), L"40");
    // The value follows the held pointer, also past the track's end, where it stops at 100.
    struct Case {
        int x;
        const wchar_t* value;
    };
    const Case cases[] = {{640, L"50"}, {700, L"65"}, {900, L"100"}, {740, L"75"}};
    for (const Case& c : cases) {
        MoveMouse(c.x, 500, true);
        EXPECT_EQ(Var(L"reading_speed"), c.value) << c.x;
    }
    MouseButton(SDL_MOUSEBUTTONUP, 740, 500);
    Step();
    EXPECT_EQ(Var(L"reading_speed"), L"75");
    EXPECT_EQ(BallCentre(*slider).x(), 740.0f);

    // Moving the pointer once the button is up leaves the value alone.
    MoveMouse(500, 500);
    EXPECT_EQ(Var(L"reading_speed"), L"75");

    ClickAt(460, 330);
    EXPECT_TRUE(TickUntilLogged("check: menu: chose stay at reading speed 75")) << DebugOutput();
}

TEST_F(SampleMenuTest, StackedButtonsBothRunTheirLinesWithFilterRangeZero) { ClickStacked(0, L"1", L"1"); }
TEST_F(SampleMenuTest, OnlyTheTopStackedButtonRunsItsLineWithFilterRangeOne) { ClickStacked(1, L"0", L"1"); }

} // namespace
} // namespace kmr::test

// The sample novel's dialogue scene played by the stand-alone game on a test clock, with clicks
// and keys posted as platform events: a line reveals, a click completes it, the next click
// goes on; then timed waits and typed text.

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "app_sample/SampleGame.h"
#include "foundation/Helper.h"
#include "runtime/CoreHelper.h"
#include "platform/app.h"
#include "scene/ObjHelper.h"
#include "script/Parser.h"
#include "state/DisplayVars.h"
#include "text/Face.h"
#include "text/FaceBuffer.h"
#include "text/Textbox.h"
#include "text/TextboxState.h"

namespace kmr::test {
namespace {

class SampleSceneTest : public SampleGame {
protected:
    void Start(const std::string& initialScript, const std::string& extraScript = "") {
        StartSample(initialScript, extraScript, "TextAutoWaitMethodDefault=\"1\"");
    }

    // Steps until the main parser is in the state; the limit counts frames of the test clock.
    void StepUntil(ParserState state) {
        for (int i = 0; i < 300 && MainState() != state; ++i) Step();
        ASSERT_EQ(MainState(), state) << DebugOutput();
    }
    static std::shared_ptr<NTextbox> Window() {
        return std::dynamic_pointer_cast<NTextbox>(getObjWithName(L"window"));
    }
    static std::wstring Text() { return Window()->GetState(NStateGetMethod::CURRENT).text; }
};

TEST_F(SampleSceneTest, ALineRevealsAClickCompletesItAndTheNextClickGoesOn) {
    Start("scene.txt");
    StepUntil(ParserState::PARSE_FIN);
    ASSERT_TRUE(Window());
    EXPECT_EQ(Text(), L"Welcome to the Kesmar sample.");
    ASSERT_TRUE(Window()->IsTextFlowing());
    EXPECT_LT(Window()->GetShownText().size(), Text().size());
    EXPECT_TRUE(getObjWithName(L"window_skin"));

    Click();
    EXPECT_FALSE(Window()->IsTextFlowing());
    EXPECT_EQ(Window()->GetShownText(), Text());
    EXPECT_EQ(MainState(), ParserState::PARSE_FIN);

    Click();
    EXPECT_EQ(Text(), L"Welcome to the Kesmar sample. This half continues the same line.");
    EXPECT_EQ(MainState(), ParserState::PARSE_FIN);
    EXPECT_TRUE(Window()->IsTextFlowing());

    // Enter and Space go on too; the styled span and the ruby word show their words only.
    Key(SDLK_RETURN);
    Key(SDLK_SPACE);
    EXPECT_EQ(Text(), L"Some words stand out: bold and big, and Star has a reading.");
    EXPECT_EQ(Window()->GetState(NStateGetMethod::CURRENT).ruby_texts.size(), 1u);
    Key(SDLK_SPACE);
    Key(SDLK_SPACE);
    EXPECT_EQ(Text(), L"\nA leading full stop gave this line a break; . writes a plain one.");
    Key(SDLK_SPACE);
    Key(SDLK_SPACE);
    EXPECT_NE(DebugOutput().find("check: scene: the reader reached the end"), std::string::npos) << DebugOutput();
}

// The dialogue scene as the sample plays it, called from another script: R goes back a line.
// Its points were once all named after the caller's line, so R found nothing to go back to.
TEST_F(SampleSceneTest, RGoesBackALineInTheCalledScene) {
    Start("caller.txt", "script scene.txt\nSystemLog \"check: caller: after the scene\"\n");
    const auto stepUntilText = [this](const std::wstring& text) {
        for (int i = 0; i < 300 && !(Window() && Text() == text && !Window()->IsTextFlowing()); ++i) Step();
        return Window() && Text() == text && !Window()->IsTextFlowing();
    };
    const std::wstring first = L"Welcome to the Kesmar sample. This half continues the same line.";
    const std::wstring second = L"Some words stand out: bold and big, and Star has a reading.";
    ASSERT_TRUE(stepUntilText(L"Welcome to the Kesmar sample.")) << DebugOutput();
    Click();
    ASSERT_TRUE(stepUntilText(first)) << NHelper::WStringToUtf8(Text());
    Click();
    ASSERT_TRUE(stepUntilText(second)) << NHelper::WStringToUtf8(Text());

    Key(SDLK_r);
    ASSERT_TRUE(stepUntilText(first)) << NHelper::WStringToUtf8(Text()) << DebugOutput();
    EXPECT_TRUE(CoreHelper::DisplayVars().allow_render.getCurVal(true));
    Click();
    EXPECT_TRUE(stepUntilText(second)) << NHelper::WStringToUtf8(Text());
}

// The dialogue window as the reader sees it: the skin frames the textbox (its light border a few
// pixels inside each corner of the 1080 x 260 frame centred on the 1000 x 220 textbox at 140, 470,
// nothing just outside it), the first glyph sits at the textbox's corner inside the frame, and
// Latin text breaks between words, never inside one.
TEST_F(SampleSceneTest, TheSkinFramesTheTextAndLinesBreakAtSpaces) {
    Start("scene.txt");
    StepUntil(ParserState::PARSE_FIN);
    ASSERT_TRUE(Window());
    Click();
    ASSERT_FALSE(Window()->IsTextFlowing());
    Step();
    const platform::Image frame = ReadFrame();
    const auto bright = [&](int x, int y) {
        const std::uint8_t* p = PixelAt(frame, x, y);
        return p[0] > 120 && p[1] > 120 && p[2] > 150;
    };
    const auto dark = [&](int x, int y) {
        const std::uint8_t* p = PixelAt(frame, x, y);
        return p[0] < 60 && p[1] < 60 && p[2] < 90;
    };
    const struct {
        int x, y;
        bool border;
    } corners[] = {
        {104, 454, true},   {1175, 454, true},  {104, 705, true},  {1175, 705, true},
        {95, 454, false},   {1184, 454, false}, {104, 445, false}, {1175, 714, false},
    };
    for (const auto& c : corners) {
        const std::uint8_t* p = PixelAt(frame, c.x, c.y);
        const std::string at = std::to_string(c.x) + ", " + std::to_string(c.y) + ": " + std::to_string(p[0]) + " " +
                               std::to_string(p[1]) + " " + std::to_string(p[2]);
        EXPECT_EQ(bright(c.x, c.y), c.border) << at;
    }
    // Inside the frame, right of the short first line: the skin's dark fill.
    EXPECT_TRUE(dark(1000, 520));
    // The first glyph ("W") is drawn in the top-left corner of the textbox.
    int glyphPixels = 0;
    for (int y = 470; y < 510; ++y) {
        for (int x = 140; x < 175; ++x) glyphPixels += bright(x, y) ? 1 : 0;
    }
    EXPECT_GT(glyphPixels, 40);
    int leftOfText = 0;
    for (int y = 470; y < 510; ++y) {
        for (int x = 112; x < 136; ++x) leftOfText += bright(x, y) ? 1 : 0;
    }
    EXPECT_EQ(leftOfText, 0);

    // The third line is longer than the box: it breaks at a space, every word whole.
    Click();
    Key(SDLK_RETURN);
    Key(SDLK_SPACE);
    ASSERT_EQ(Text(), L"Some words stand out: bold and big, and Star has a reading.");
    std::set<std::wstring> words;
    {
        std::wistringstream in(Text());
        for (std::wstring word; in >> word;) words.insert(word);
    }
    const auto& lines = Window()->GetState(NStateGetMethod::CURRENT).lines;
    ASSERT_GE(lines.size(), 2u);
    for (const auto& line : lines) {
        std::wstring text;
        for (const auto& face : line) text += face->GetFaceBuffer().getChar();
        std::wistringstream in(text);
        for (std::wstring word; in >> word;) EXPECT_TRUE(words.contains(word)) << NHelper::WStringToUtf8(text);
    }
}

TEST_F(SampleSceneTest, TimedWaitsAndTypedTextHoldTheScript) {
    Start("waits.txt", "textbox window 100 100 0 800 200 dejavusans.ttf 28\n"
                       "useTextbox window\n"
                       "\"Name?\\c\n"
                       "~wait 500\n"
                       "SystemLog \"check: waited\"\n"
                       "wait textInputFin\n"
                       "SystemLog \"check: typed\"\n");
    StepUntil(ParserState::WAIT_TIME);
    for (int i = 0; i < 24; ++i) Step(20);
    EXPECT_EQ(MainState(), ParserState::WAIT_TIME);
    EXPECT_EQ(DebugOutput().find("check: waited"), std::string::npos);
    // 500 ms of the test clock end it within the next frames.
    Step(20);
    Step(20);
    EXPECT_NE(MainState(), ParserState::WAIT_TIME);
    StepUntil(ParserState::WAIT_TEXTINPUT);
    EXPECT_NE(DebugOutput().find("check: waited"), std::string::npos);

    platform::TextInputEvent typed{"<b>"};
    app->textInputEvent(typed);
    Step();
    EXPECT_EQ(Text(), L"Name?<b>");
    // Backspace takes back typed characters only.
    for (int i = 0; i < 5; ++i) Key(SDLK_BACKSPACE);
    EXPECT_EQ(Text(), L"Name?");
    platform::TextInputEvent more{"Ann"};
    app->textInputEvent(more);
    Key(SDLK_RETURN);
    EXPECT_EQ(Text(), L"Name?Ann");
    EXPECT_NE(MainState(), ParserState::WAIT_TEXTINPUT);
    EXPECT_NE(DebugOutput().find("check: typed"), std::string::npos) << DebugOutput();
}

} // namespace
} // namespace kmr::test

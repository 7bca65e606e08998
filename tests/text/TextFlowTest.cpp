// The letter reveal of a textbox on a stepped clock: the alpha of each letter, the flow states
// a text goes through, the release of scripts waiting for the reveal, the read fade, the
// repeated display and the texts built from table lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TextScene.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Filepath.h"
#include "foundation/StreamLoadMgr.h"
#include "render/RenderMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/CurrentState.h"
#include "state/SysVars.h"
#include "scene/Colour.h"
#include "text/Face.h"
#include "text/TextFrame.h"
#include "text/TextboxBuffer.h"
#include "vars/CSVMgr.h"
#include "vars/VNVar.h"
#include "script/ParserServices.h"

namespace {

using kmr::CalcAlphaLetter;
using kmr::ParserState;

// Times count from the start of the reveal. A letter starts at (index - flow start) * delay and
// fades over strength * delay. For index 2, delay 30 and strength 8 it starts at 60 ms and takes
// 240 ms, so at 180 ms it has half of 255, cut to 127. At its exact start the alpha is still 0,
// even with strength 0.
TEST(CalcAlphaLetter, RevealsEachLetterAtItsTimeAndFadesOverTheStrength) {
    struct Case {
        const char* what;
        std::int32_t index, length, flow_start, due, elapsed, strength, delay;
        int expected;
    };
    // Each row is index, length, flow start, letters due, elapsed ms, strength, delay and the
    // alpha expected. In the last two rows 10,000 * 1,000,000 gives a fade of which 10^9 ms is a
    // tenth, so 25 of 255, while letter 3000 would start 10^9 ms after the elapsed time. Products
    // kept in 32 bits would give other results.
    const std::vector<Case> cases = {
        {"third letter halfway through its fade", 2, 10, 0, 7, 180, 8, 30, 127},
        {"third letter at the end of its fade", 2, 10, 0, 10, 300, 8, 30, 255},
        {"third letter after its fade", 2, 10, 0, 10, 900, 8, 30, 255},
        {"the exact start shows nothing", 2, 10, 0, 3, 60, 8, 30, 0},
        {"strength 0: whole one ms after the start", 2, 10, 0, 3, 61, 0, 30, 255},
        {"strength 0: nothing at the start", 2, 10, 0, 3, 60, 0, 30, 0},
        {"a letter before the flow start", 1, 10, 4, 1, 0, 8, 30, 255},
        {"counted from the flow start", 6, 10, 4, 7, 180, 8, 30, 127},
        {"-1 letters due: no reveal", 9, 10, 0, -1, -1, 8, 30, 255},
        {"a lower full alpha", 2, 10, 0, 7, 180, 8, 30, 63},
        // Script values whose products leave 32 bits: a fade of 10^10 ms, a start at 3 * 10^9 ms.
        {"a fade longer than 32 bits counts", 0, 10, 0, 1, 1'000'000'000, 10'000, 1'000'000, 25},
        {"a start later than 32 bits is not reached", 3000, 4000, 0, 2000, 2'000'000'000, 1, 1'000'000, 0},
    };
    for (const Case& c : cases) {
        // The full alpha isn't a column of the table. The expected value 63 marks the one row that
        // runs with 127, so a new row expecting 63 would get that full alpha too.
        const std::int32_t full = c.expected == 63 ? 127 : 255;
        EXPECT_EQ(CalcAlphaLetter(c.index, c.length, full, c.flow_start, c.due, c.elapsed, c.strength, c.delay),
                  c.expected)
            << c.what;
    }
}

// Fixture with one textbox, tb, named as the current one, so that the end of its reveal releases
// parsers in WAIT_TEXTDISPLAYFIN. Time moves only through Advance. With delay 30 and strength 8 a
// text of n letters is whole (n - 1) * 30 + 240 ms after its first prepared frame: 270 ms for two
// letters, 300 ms for three. Most waits in the tests below come from these two sums.
class TextFlow : public text_test::TextScene {
protected:
    void SetUp() override {
        TextScene::SetUp();
        // A skip here leaves SetUp before the box and the managers exist. GoogleTest then passes
        // over the test body but still runs TearDown.
        if (!font) GTEST_SKIP() << "fonts-dejavu-core is missing";
        StartPlay(0);
        // The clock counts in nanoseconds, as Advance shows, so this is one second. The value is a
        // static that outlives each test, which is why it is set again here.
        Now() = 1'000'000'000;
        kmr::SetClockSource([] { return Now(); });
        kmr::CTimeMgr::CreateInstance();
        kmr::CParserMgr::CreateInstance();
        kmr::RegisterScriptSeams();
        // Main() dereferences the main parser without a check, so this has to succeed before a
        // test touches it. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(kmr::CParserMgr::GetInstance().InitWithParser(
            kmr::Parser::CreateFromText(L"main.txt", kmr::NFilepath(L"Scripts/main.txt"), L"a\nb\n", 2)));
        box = MakeTextbox(L"tb", 400, 200);
        Box().textSpeed = 30;
        Box().textFlowStrength = 8;
        // The name must match the one given to MakeTextbox above. A textbox under another name
        // doesn't release the waiting parser.
        kmr::CoreHelper::ReadingVars().curUseTextareaName.getCurValForWrite() = L"tb";
    }
    // Also runs after a skipped or failed SetUp, hence the Exists checks before the managers are
    // destroyed. The box is let go first, while the managers are still there, and the clock source
    // is put back to empty so that the stepped clock doesn't reach later tests.
    void TearDown() override {
        box.reset();
        if (kmr::CParserMgr::Exists()) kmr::CParserMgr::DestroyInstance();
        kmr::RemoveScriptSeams();
        if (kmr::CTimeMgr::Exists()) kmr::CTimeMgr::DestroyInstance();
        if (kmr::CCSVMgr::Exists()) kmr::CCSVMgr::DestroyInstance();
        if (kmr::CRenderMgr::Exists()) kmr::CRenderMgr::DestroyInstance();
        kmr::SetClockSource({});
        TextScene::TearDown();
    }

    // A function-local static rather than a member, so that the clock lambda in SetUp can read it
    // without capturing the fixture.
    static std::int64_t& Now() {
        static std::int64_t now = 0;
        return now;
    }
    static void Advance(std::int64_t ms) { Now() += ms * 1'000'000; }
    // Changes made through this reference edit the current state in place. Tests that need a new
    // state at the current line ask for PUSH instead.
    kmr::sTextbox& Box() { return box->GetState(kmr::NStateGetMethod::CURRENT); }
    kmr::Parser& Main() { return *kmr::CParserMgr::GetInstance().MainParser(); }
    // Draws one frame at `ms` after the current time, counted as a drawn frame as the core does.
    void DrawAfter(std::int64_t ms) {
        // The order matters: the clock moves first, the time manager then counts the frame,
        // PrepareFrame moves the reveal to that time, and Draw shows the result. With 0 ms a
        // further frame is made at the same moment, which is how a requested reveal is started
        // without using up any of its time.
        Advance(ms);
        kmr::CTimeMgr::GetInstance().AddDrawFrame();
        box->PrepareFrame();
        box->Draw();
    }
    static void SetSystemNumber(const wchar_t* name, float value) {
        kmr::CoreHelper::ScriptVars().Variables.getCurValForWrite().Write()[name] =
            kmr::VNVar(value, kmr::VNVarRange::SYSTEM);
    }

    std::shared_ptr<kmr::NTextbox> box;
};

// Follows one box through a new text and a continuation. The last letter of abc starts at 60 ms
// and is whole at 300, so it still flows at 299. The continuation counts from its own first frame:
// d is shown after 30 ms, and e is whole at 270 ms, well before the last step at 330.
TEST_F(TextFlow, StepsThroughRequestedRunningAndShown) {
    struct Step {
        const char* what;
        const wchar_t* text;  // null: draw only
        bool new_text;
        std::int64_t after_ms;
        bool flowing;
        const wchar_t* shown;
    };
    const std::vector<Step> steps = {
        {"a new text is requested", L"abc", true, 0, true, L""},
        {"the first frame starts it", nullptr, false, 0, true, L""},
        {"a letter every delay", nullptr, false, 30, true, L"a"},
        {"the last letter started, not yet whole", nullptr, false, 269, true, L"abc"},
        {"ends when the last letter is whole", nullptr, false, 1, false, L"abc"},
        {"a continuation after the reveal", L"de", false, 0, true, L"abc"},
        {"reveals only its new letters", nullptr, false, 0, true, L"abc"},
        {"one delay later", nullptr, false, 30, true, L"abcd"},
        {"and ends after its own last letter", nullptr, false, 300, false, L"abcde"},
    };
    for (const Step& s : steps) {
        if (s.text) {
            // A text step only sets the text and draws no frame, so the checks after it see the
            // state between the request and the first frame. The flow is already reported as
            // running there, with the old letters shown.
            ASSERT_TRUE(box->SetText(s.text, s.new_text, true, false)) << s.what;
        } else {
            DrawAfter(s.after_ms);
        }
        EXPECT_EQ(box->IsTextFlowing(), s.flowing) << s.what;
        EXPECT_EQ(box->GetShownText(), s.shown) << s.what;
    }
}

// Drawing changes nothing: the reveal moves, ends and lets the script go on only when the
// textbox is readied for a frame, however often it is drawn in between.
TEST_F(TextFlow, DrawingOnlyShowsWhatTheLastPreparationLeft) {
    // The waiting parser serves as a witness: it goes to PARSE_CONT only when the reveal really
    // ends.
    Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    for (int i = 0; i < 3; ++i) {
        Advance(400);
        box->Draw();
    }
    EXPECT_TRUE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"");

    DrawAfter(0);  // the reveal starts at this frame
    // 1000 ms is far past the 300 ms this text needs, so the reveal would be over if Draw alone
    // could move it.
    Advance(1000);
    box->Draw();
    box->Draw();
    EXPECT_TRUE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"");
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_TEXTDISPLAYFIN);

    // No more time passes here. The preparation alone finds 1000 ms gone since the start, ends the
    // reveal and releases the parser.
    DrawAfter(0);
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"abc");
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

// The core's step before each frame readies the textboxes anywhere under the scene's root.
TEST_F(TextFlow, TheFramePreparationMovesTheRevealsUnderTheRoot) {
    const auto holder = MakeTextbox(L"holder", 400, 200);
    ASSERT_TRUE(scene_test::Attach(Root(), holder));
    // The box hangs two levels below the root, so the preparation has to walk the whole tree and
    // not just the root's own children.
    ASSERT_TRUE(scene_test::Attach(*holder, box));
    const auto loose = MakeTextbox(L"loose", 400, 200);  // in no scene
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    ASSERT_TRUE(loose->SetNewText(L"abc", true, false));

    // The first call only starts the reveal, whatever time has passed since SetNewText. The
    // second, 1000 ms later, finds it complete.
    kmr::PrepareTextForFrame();
    Advance(1000);
    kmr::PrepareTextForFrame();
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"abc");
    EXPECT_TRUE(loose->IsTextFlowing());
    EXPECT_EQ(loose->GetShownText(), L"");
}

TEST_F(TextFlow, AContinuationDuringARevealStartsWhereItHadGot) {
    ASSERT_TRUE(box->SetNewText(L"abcdef", true, false));
    DrawAfter(0);
    DrawAfter(60);
    ASSERT_EQ(box->GetShownText(), L"ab");
    ASSERT_TRUE(box->SetText(L"gh", false, true, false));
    // After 60 ms two delays of 30 ms have passed, so two letters count as shown and the new flow
    // starts at index 2. The letters c to f that were still due are revealed again together with
    // gh, and c is shown 30 ms after the next first frame.
    EXPECT_EQ(box->GetFlowStartIdx(), 2);
    DrawAfter(0);
    EXPECT_EQ(box->GetShownText(), L"ab");
    DrawAfter(30);
    EXPECT_EQ(box->GetShownText(), L"abc");
}

TEST_F(TextFlow, ATextWithoutRevealReleasesEveryParserWaitingForTheCurrentTextbox) {
    Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
    // A parallel script is current while the main one waits.
    auto parallel = kmr::Parser::CreateFromText(L"p.txt", kmr::NFilepath(L"Scripts/p.txt"), L"x\n", 4);
    ASSERT_TRUE(kmr::CParserMgr::GetInstance().PushParser(parallel));
    // With the second argument false there is no reveal: the text is whole and the waiting parser
    // released inside this call, without any frame. The release has to reach the main parser
    // although it isn't the current one.
    ASSERT_TRUE(box->SetNewText(L"abc", false, false));
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"abc");
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

TEST_F(TextFlow, AnotherTextboxLeavesTheWaitingParserWaiting) {
    auto other = MakeTextbox(L"other", 400, 200);
    Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
    ASSERT_TRUE(other->SetNewText(L"abc", false, false));
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_TEXTDISPLAYFIN);
    // The box has been given no text and has no reveal running, yet finishing its flow still
    // releases the parser, because its name is the current one.
    box->FinishTextFlow();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

TEST_F(TextFlow, ShownWholeAtTheFirstFrame) {
    struct Case {
        const char* what;
        bool play;
        std::int32_t speed;
        std::uint8_t read_method;
    };
    const std::vector<Case> cases = {
        {"edit mode", false, 30, 0},
        {"delay 0", true, 0, 0},
        {"skipping", true, 30, 2},
    };
    // The mode, the read method and the delay are set anew for each case, since the box and the
    // global state carry over from the case before.
    for (const Case& c : cases) {
        if (c.play) {
            StartPlay(0);
        } else {
            StopPlay();
        }
        kmr::CoreHelper::ReadingVars().textReadMethod = c.read_method;
        Box().textSpeed = c.speed;
        Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
        ASSERT_TRUE(box->SetNewText(L"abc", true, false)) << c.what;
        // Even when no letter will fade in, SetNewText only requests the flow. The first frame
        // decides that the text is shown whole, and the parser is released there.
        EXPECT_TRUE(box->IsTextFlowing()) << c.what;
        DrawAfter(0);
        EXPECT_FALSE(box->IsTextFlowing()) << c.what;
        EXPECT_EQ(box->GetShownText(), L"abc") << c.what;
        EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT) << c.what;
    }
}

TEST_F(TextFlow, ARevealThatDrawsNothingStillEnds) {
    // An empty text ends at its first frame; an invisible one once its last letter would be whole.
    Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
    ASSERT_TRUE(box->SetNewText(L"", true, false));
    DrawAfter(0);
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);

    // World alpha 0 makes the letters invisible, but the reveal keeps its normal length: 2 * 30 +
    // 240 = 300 ms, so it still flows at 299.
    Box().FindComponent<kmr::CColour>()->SetColour(CoreMath::Colour(255.0f, 255.0f, 255.0f, 0.0f));
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    DrawAfter(0);
    DrawAfter(299);
    EXPECT_TRUE(box->IsTextFlowing());
    DrawAfter(1);
    EXPECT_FALSE(box->IsTextFlowing());
}

// The result is a time counted from the start of the reveal, not a wait from now, and -1 when
// nothing more will change. Strength 10 makes a fade of 300 ms: at 1 ms the alpha is 255 / 300,
// cut to 0, and at 2 ms it is 1, hence 2. Strength 8 fades in 240 ms, which gives at least one
// step every millisecond.
TEST_F(TextFlow, TheNextChangeOfARevealIsTheFirstMillisecondThatShowsSomethingElse) {
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    struct Case {
        const char* what;
        std::int32_t strength, delay, flow_start, elapsed;
        float world_alpha;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"no fade: the first letter one ms after its start", 0, 30, 0, 0, 255, 1},
        {"no fade: nothing moves until the next letter", 0, 30, 0, 1, 255, 31},
        {"no fade: the next letter from its own start", 0, 30, 0, 30, 255, 31},
        {"no fade: the last letter shown, nothing more", 0, 30, 0, 61, 255, -1},
        {"a fade moves at once", 8, 30, 0, 0, 255, 1},
        {"a fade slower than one step a millisecond", 10, 30, 0, 0, 255, 2},
        {"the end of the last letter's fade", 8, 30, 0, 299, 255, 300},
        {"after the end", 8, 30, 0, 300, 255, -1},
        {"invisible: only the end, when the last letter would be whole", 8, 30, 0, 0, 0, 300},
        {"a continuation with nothing new ends at its first millisecond", 8, 30, 3, 0, 255, 1},
        {"no letter delay: the next millisecond, to be safe", 8, 0, 0, 5, 255, 6},
        {"a negative strength: the next millisecond", -1, 30, 0, 5, 255, 6},
    };
    for (const Case& c : cases) {
        Box().textFlowStrength = c.strength;
        Box().textSpeed = c.delay;
        Box().FindComponent<kmr::CColour>()->SetColour(CoreMath::Colour(255.0f, 255.0f, 255.0f, c.world_alpha));
        // The elapsed time is passed in, so neither the clock nor a drawn frame plays a part. The
        // text set before the loop only supplies the three letters.
        EXPECT_EQ(kmr::NextRevealChangeMs(*box, c.flow_start, c.elapsed), c.expected) << c.what;
    }
}

// Without a fade a frame is asked for only when the next letter appears: the update asks for it
// once that moment has come, not before.
TEST_F(TextFlow, ARevealAsksForAFrameWhenItsPictureChanges) {
    // With strength 0 a letter is whole one millisecond after its start, so the picture changes
    // only at 1, 31 and 61 ms.
    Box().textFlowStrength = 0;
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    DrawAfter(0);
    DrawAfter(1);
    // Taking the request also clears it. Without this, one left by the two frames above would be
    // counted for the first step.
    kmr::TakeFrameRequest();
    struct Step {
        std::int64_t after_ms;
        bool asks;
    };
    // The second letter appears at 31 ms: 30 ms after the frame at 1 ms.
    for (const Step& s : {Step{10, false}, Step{19, false}, Step{1, true}, Step{0, false}}) {
        Advance(s.after_ms);
        box->Update();
        EXPECT_EQ(kmr::TakeFrameRequest(), s.asks) << Now();
    }
    DrawAfter(0);
    // GetShownText counts the delays that have fully passed, 31 / 30 = 1, so it gives one letter
    // although the second is already in the picture at 31 ms.
    EXPECT_EQ(box->GetShownText(), L"a");
    // Clears what the frame at 31 ms may have asked for, so that the last check sees only the
    // request of the frame that ends the reveal.
    kmr::TakeFrameRequest();
    // The frame that ends the reveal (the last letter whole at 61 ms) asks for the next, which
    // shows the text as finished.
    DrawAfter(30);
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_TRUE(kmr::TakeFrameRequest());
}

TEST_F(TextFlow, DrawingSwitchedOffHoldsTheReveal) {
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    DrawAfter(0);
    box->SetDrawEnabled(false);
    // The first frame above has started the reveal, so this one would end it if drawing were on.
    DrawAfter(1000);
    EXPECT_TRUE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"");
    // The reveal keeps its start time: the letters due meanwhile appear at once.
    box->SetDrawEnabled(true);
    DrawAfter(0);
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"abc");
}

// A textbox the render filter keeps away is not drawn, so its reveal holds as with drawing
// switched off, and shows the letters due meanwhile once it is near again; one on the camera is
// never kept away.
TEST_F(TextFlow, TheRenderFilterHoldsTheRevealOfATextboxItKeepsAway) {
    kmr::CRenderMgr::CreateInstance();
    // Placed at the current line; the tick after starts by taking the new place.
    const auto place = [](kmr::NObj& obj, float x) {
        obj.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(kmr::Vec3(x, 0.0f, 0.0f));
        Root().UpdateTree_First();
    };
    const auto centre = MakeTextbox(L"centre", 10, 10);
    const auto fixed = MakeTextbox(L"fixed", 400, 200);
    // This box is placed as far off as the filtered one will be, so the camera relationship is the
    // only reason its reveal goes on.
    fixed->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CRenderable>()->_camera_relationship =
        kmr::CRenderable::camera_on_camera;
    for (const auto& textbox : {centre, box, fixed}) ASSERT_TRUE(scene_test::Attach(Root(), textbox));
    place(*fixed, 10000.0f);
    // The limit is a squared distance: 2000 * 2000 is 4,000,000, while a box at x = 10000 is at
    // 100,000,000 from the centre and is kept away.
    kmr::CoreHelper::DisplayVars().render_filter_from_obj.getCurValForWrite() = {L"centre", 2000 * 2000, false};
    ASSERT_TRUE(box->SetNewText(L"abc", true, false));
    ASSERT_TRUE(fixed->SetNewText(L"abc", true, false));
    Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
    // The reveal must start while the box is still near. The single preparation after its return
    // can end it only because the start time was taken here.
    kmr::PrepareTextForFrame();
    ASSERT_TRUE(box->IsTextFlowing());

    place(*box, 10000.0f);
    Advance(1000);
    kmr::PrepareTextForFrame();
    EXPECT_TRUE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"");
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_TEXTDISPLAYFIN) << "the reveal did not end";
    EXPECT_FALSE(fixed->IsTextFlowing());
    EXPECT_EQ(fixed->GetShownText(), L"abc");

    place(*box, 0.0f);
    kmr::PrepareTextForFrame();
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), L"abc");
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

// The automatic wait is set to 100 ms, reached by frames of 50, 40 and 10 ms. The 300 ms frame
// that ends the reveal doesn't count towards it. In the second case 80 ms have passed when cd
// arrives. Had they been kept, the frame 50 ms after its reveal would make 130 and start it again
// too early.
TEST_F(TextFlow, RepeatedDisplayStartsAgainAtOnceOrAfterTheAutomaticWait) {
    SetSystemNumber(L"vn_sysAutoWait", 100.0f);
    struct Step {
        const char* what;
        const wchar_t* text;  // null: draw only
        std::int64_t after_ms;
        bool flowing;
        const wchar_t* shown;
    };
    struct Case {
        const char* what;
        bool follow_auto;
        std::vector<Step> steps;
        // Defaults for the cases that run in play with normal reading. Only the skipping and
        // editor cases give their own values.
        bool play = true;
        std::uint8_t read_method = 0;
    };
    // Two letters at 30 ms each with strength 8 are whole 270 ms after the start.
    const std::vector<Case> cases = {
        {"at once",
         false,
         {
             {"the reveal starts", L"ab", 0, true, L""},
             {"and ends", nullptr, 300, false, L"ab"},
             {"the next frame asks for it again", nullptr, 50, true, L"ab"},
             {"from the first letter", nullptr, 0, true, L""},
         }},
        {"following the automatic speed",
         true,
         {
             {"the reveal starts", L"ab", 0, true, L""},
             {"and ends", nullptr, 300, false, L"ab"},
             {"50 ms of drawn frames", nullptr, 50, false, L"ab"},
             {"90 ms", nullptr, 40, false, L"ab"},
             {"the automatic wait", nullptr, 10, true, L"ab"},
             {"from the first letter", nullptr, 0, true, L""},
             {"ends again", nullptr, 300, false, L"ab"},
             {"the wait counts afresh", nullptr, 80, false, L"ab"},
             // A new text before the wait is over: its reveal does not inherit the time waited.
             {"a new text", L"cd", 0, true, L""},
             {"its reveal ends", nullptr, 300, false, L"cd"},
             {"50 ms after it", nullptr, 50, false, L"cd"},
             {"90 ms after it", nullptr, 40, false, L"cd"},
             {"its own wait", nullptr, 10, true, L"cd"},
         }},
        // A text shown whole at every frame is not asked to flow again: skipping and the wait
        // command would wait for it for ever.
        {"while skipping",
         false,
         {
             {"shown whole at once", L"ab", 0, false, L"ab"},
             {"and stays so", nullptr, 50, false, L"ab"},
         },
         true,
         2},
        {"in the editor",
         false,
         {
             {"shown whole at once", L"ab", 0, false, L"ab"},
             {"and stays so", nullptr, 50, false, L"ab"},
         },
         false},
    };
    for (const Case& c : cases) {
        if (c.play) {
            StartPlay(0);
        } else {
            StopPlay();
        }
        kmr::CoreHelper::ReadingVars().textReadMethod = c.read_method;
        Box().repeat_display = true;
        Box().text_speed_follow_auto = c.follow_auto;
        for (const Step& s : c.steps) {
            if (s.text) {
                ASSERT_TRUE(box->SetNewText(s.text, true, false)) << c.what << ": " << s.what;
            }
            // Here a step with a text also draws a frame, unlike in the step test further up, so
            // its checks see the reveal already started. When a repeat is due, one frame only
            // requests it and still shows the old letters; the next frame starts it from nothing.
            DrawAfter(s.after_ms);
            EXPECT_EQ(box->IsTextFlowing(), s.flowing) << c.what << ": " << s.what;
            EXPECT_EQ(box->GetShownText(), s.shown) << c.what << ": " << s.what;
        }
    }
}

TEST_F(TextFlow, ReadTransitionsAreArmedAtTheEndAndStartedByAContinuation) {
    Box().read_transition_dest_alpha = 100;
    Box().read_transition_ms = 200;
    ASSERT_TRUE(box->SetNewText(L"ab", true, false));
    DrawAfter(0);
    // Two letters are whole at 270 ms, so this frame ends the reveal and arms the fade on its
    // letters.
    DrawAfter(300);
    ASSERT_FALSE(box->IsTextFlowing());
    // Holding the pointer keeps this very letter in hand across the continuation, whatever SetText
    // does to the lines.
    const std::shared_ptr<kmr::NFace> first = Box().lines.front().front();
    ASSERT_TRUE(first->GetReadTransition().has_value());
    EXPECT_EQ(first->GetReadTransition()->dest_alpha, 100);
    EXPECT_FALSE(first->IsReadTransitionStarted());
    // The continuation starts the fade at once, before a frame is drawn.
    ASSERT_TRUE(box->SetText(L"c", false, true, false));
    EXPECT_TRUE(first->IsReadTransitionStarted());
}

// A wait icon that counts how often it is drawn.
class IconProbe : public scene_test::NItem {
public:
    IconProbe() : NItem(L"") {}
    void Draw() override { ++draws; }
    int draws = 0;
};

TEST_F(TextFlow, TheWaitIconShowsAfterTheRevealWhileTheParserWaitsForThePlayer) {
    auto icon = std::make_shared<IconProbe>();
    auto unused = std::make_shared<IconProbe>();
    Box().waitIcons = {kmr::WaitIconInfo{1, {0.0f, 0.0f}, icon}, kmr::WaitIconInfo{1, {0.0f, 0.0f}, unused}};
    // The icon needs three things together: no text flowing, a parser in this state and a read
    // method of 0. The test takes them away one at a time.
    Main().setParserState(ParserState::PARSE_FIN);
    ASSERT_TRUE(box->SetNewText(L"ab", true, false));
    DrawAfter(0);
    DrawAfter(100);
    EXPECT_EQ(icon->draws, 0) << "not while the text flows";
    DrawAfter(300);
    // One more frame after the one that ends the reveal. The check asks for at least one draw, so
    // it doesn't matter whether the ending frame already shows the icon.
    DrawAfter(0);
    EXPECT_GE(icon->draws, 1);
    EXPECT_EQ(unused->draws, 0) << "only the first icon is drawn";

    // The count so far is the baseline: it must stand still while either of the other two
    // conditions fails.
    const int shown = icon->draws;
    kmr::CoreHelper::ReadingVars().textReadMethod = 1;
    DrawAfter(0);
    EXPECT_EQ(icon->draws, shown) << "not while reading automatically";
    kmr::CoreHelper::ReadingVars().textReadMethod = 0;
    Main().setParserState(ParserState::PARSE_CONT);
    DrawAfter(0);
    EXPECT_EQ(icon->draws, shown) << "not while the script reads on";
    EXPECT_TRUE(scene_test::ChildrenOf(*box).empty()) << "the icon is a child only while drawn";
}

TEST_F(TextFlow, TableTextsShowTheirCleanedLinesJoinedWithoutReveal) {
    const std::filesystem::path tables =
        std::filesystem::path(kmr::CStreamLoadMgr::GetInstance().GetReadDirectory()) / "Data" / "Scripts" / "Tables";
    std::filesystem::create_directories(tables);
    // The file holds the escapes as typed characters: a backslash with n becomes a line feed, \c
    // and \w are dropped, and a double backslash becomes a single one, so the n after it stays a
    // letter. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(tables / "Lines.csv") << "id,eng\n1,first\\nsecond\n2,\\cthird\\w\n3,x\\\\ny\n";
    kmr::CCSVMgr::CreateInstance();
    kmr::CCSVMgr::GetInstance().SetColumnToRead(L"eng");
    // The folder and file names differ in case from those on disk, and Data is left out. The
    // lookup has to find the table all the same.
    const std::wstring table = L"Scripts/tables/lines.csv";
    // Rows count from 0 and leave out the header, so the three data rows are 0 to 2 and row 3,
    // added further down, is past the end.
    Box().table_text_infos = {{table, 0}, {table, 1}, {table, 2}};
    Box().cur_text_is_from_skippable_line = true;
    Main().setParserState(ParserState::WAIT_TEXTDISPLAYFIN);

    // The rows are joined with nothing between them, so second and third run together. The text is
    // whole without a frame and the waiting parser is released in the call, while the skippable
    // flag set above survives.
    EXPECT_TRUE(box->DisplayTableTexts());
    const std::wstring shown = L"first\nsecondthirdx\\ny";
    EXPECT_EQ(Box().text, shown);
    EXPECT_EQ(Box().lines.size(), 2u) << "the line feed breaks the line";
    EXPECT_TRUE(Box().cur_text_is_from_skippable_line);
    EXPECT_FALSE(box->IsTextFlowing());
    EXPECT_EQ(box->GetShownText(), shown);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);

    Box().table_text_infos.push_back({table, 3});
    EXPECT_FALSE(box->DisplayTableTexts()) << "a row past the end";
    // A failed call leaves the earlier text in place, although the first three rows could still be
    // read.
    EXPECT_EQ(Box().text, shown);
}

TEST_F(TextFlow, AnEmptyContinuationChangesNothing) {
    ASSERT_TRUE(box->SetNewText(L"ab", false, false));
    const std::int32_t line = box->GetStateCurLine();
    SetLine(5);
    EXPECT_TRUE(box->SetText(L"", false, true, false));
    EXPECT_EQ(box->GetStateCurLine(), line) << "no version recorded";
    EXPECT_FALSE(box->IsTextFlowing());
    // As a new text, unlike as a continuation, the empty string does take effect and clears the
    // box.
    EXPECT_TRUE(box->SetNewText(L"", false, false));
    EXPECT_TRUE(Box().text.empty());
}

TEST_F(TextFlow, FittingATextObjectMovesItsGlyphsByTheBoundsEachTime) {
    auto text = MakeTextbox(L"t", 400, 200, kmr::NType::text);
    ASSERT_TRUE(text->SetNewText(L"ab", false, false));
    kmr::sTextbox& state = text->GetState(kmr::NStateGetMethod::CURRENT);
    const float base = state.lines.front().front()->GetFaceBuffer().getBasePos().y();
    const float top = state.text_bounds.y;
    // With a top of 0 the glyphs wouldn't move and the checks below would pass without proving
    // anything.
    ASSERT_NE(top, 0.0f);
    const auto buffer = text->GetTextboxBuffer();
    text->UpdateFaceTransforms();
    EXPECT_EQ(state.lines.front().front()->GetFaceBuffer().getBasePos().y(), base - top);
    EXPECT_NE(text->GetTextboxBuffer(), buffer) << "a fresh buffer measures the box again";
    // The shift adds up: each call takes the top away once more, so the second leaves the glyphs
    // at base - 2 * top. A caller must not repeat the call expecting the same place. The base and
    // the top are copies from before the first call.
    text->UpdateFaceTransforms();
    EXPECT_EQ(state.lines.front().front()->GetFaceBuffer().getBasePos().y(), base - 2 * top);
}

// The name is emptied only when it is the box's own. In the second half the current name is
// another one, and terminating tb must leave it alone.
TEST_F(TextFlow, TerminatingTheCurrentTextboxEmptiesItsName) {
    box->OnTerminate();
    EXPECT_EQ(kmr::CoreHelper::SysVars().GetTextboxName(), L"");
    kmr::CoreHelper::ReadingVars().curUseTextareaName.getCurValForWrite() = L"other";
    box->OnTerminate();
    EXPECT_EQ(kmr::CoreHelper::SysVars().GetTextboxName(), L"other");
}

} // namespace

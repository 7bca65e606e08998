// wait and continueRead: the state and record each form sets, and the reader's "go on".

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "commands/TextCommandWorld.h"
#include "runtime/CoreVars.h"
#include "text/TypedText.h"

namespace kmr::test {
namespace {

// Turns play mode on for the text command engine, since outside it wait succeeds without stopping
// the parser.
class WaitTest : public TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        SetPlayMode(true);
    }
    // Sends the line under the main parser's real id, because wait changes the state of the parser
    // that sent it.
    CommandResult RunMain(const std::wstring& line) {
        return Run(line, CommandResult::success, Main().info.unique_id);
    }
};

TEST_F(WaitTest, EveryFormSetsItsStateAndRecord) {
    // The main parser is the base script of the only screen space.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().back().source_parser_unique_id = Main().info.unique_id;
    using Names = std::unordered_set<std::wstring>;
    struct Case {
        const wchar_t* line;
        ParserState state;
        Names names;
        const wchar_t* prefix;
    };
    // Names after tween_finish are separated by commas: "hero, heroine, cat" records three, while
    // "hero heroine" records only hero. The same holds for obj_destroy, where later is dropped.
    const Case cases[] = {
        {L"wait", ParserState::PARSE_FIN, {}, L""},
        {L"wait buttonSelect btn_", ParserState::WAIT_BTNSEL, {}, L"btn_"},
        {L"wait tween_finish hero, heroine, cat", ParserState::WAIT_TWEEN_FINISH, {L"hero", L"heroine", L"cat"}, L""},
        {L"wait tween_finish hero heroine", ParserState::WAIT_TWEEN_FINISH, {L"hero"}, L""},
        {L"wait animation_finish spin", ParserState::WAIT_ANIMATION_FINISH, {L"spin"}, L""},
        {L"wait obj_destroy gone later", ParserState::WAIT_OBJECT_DESTRUCTION, {L"gone"}, L""},
        {L"wait msgboxSelect", ParserState::WAIT_MSGBOXSEL, {}, L""},
        {L"wait 500", ParserState::WAIT_TIME, {}, L""},
        {L"wait 1.5", ParserState::WAIT_TIME, {}, L""},
        {L"wait preventContinueRead", ParserState::WAIT_PREVENTCONTINUEREAD, {}, L""},
        {L"wait stateUpdate", ParserState::WAIT_STATE_UPDATE, {}, L""},
        {L"wait textInputFin", ParserState::WAIT_TEXTINPUT, {}, L""},
    };
    for (const Case& c : cases) {
        // The rows share one parser, so its state, names and prefix are put back first; otherwise
        // a row could pass on what the row before it left behind.
        Main().setParserState(ParserState::PARSE_CONT);
        Main()._wait_obj_names.Reset({});
        Main().wait_btn_prefix.Reset(L"");
        log.Clear();
        EXPECT_EQ(RunMain(c.line), CommandResult::success) << c.line;
        EXPECT_EQ(Main().getParserState(), c.state) << c.line;
        EXPECT_EQ(Main()._wait_obj_names.getCurVal(true), c.names) << c.line;
        EXPECT_EQ(Main().wait_btn_prefix.getCurVal(true), c.prefix) << c.line;
        // The bare form is left out of the log check, as it ends the reading step with PARSE_FIN
        // rather than waiting for something.
        if (std::wstring(c.line) != L"wait") {
            EXPECT_TRUE(log.Contains(std::wstring(L"wait for: ") + c.line)) << c.line;
        }
    }
}

TEST_F(WaitTest, AWaitForTimeEndsAfterItsMilliseconds) {
    EXPECT_EQ(RunMain(L"wait 500"), CommandResult::success);
    // One millisecond short of the 500 asked for, so the wait must hold; the next call brings the
    // sum to exactly 500 and must end it.
    Main().CountWaitTime(499.0);
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_TIME);
    Main().CountWaitTime(1.0);
    EXPECT_NE(Main().getParserState(), ParserState::WAIT_TIME);
}

// A wait whose condition is already met succeeds and leaves the parser at PARSE_CONT, as waiting
// for an event that is not coming would stall the script.
TEST_F(WaitTest, FormsThatDoNotApplyLeaveTheParserReading) {
    MakeBox();
    // The textbox has nothing to reveal, and there is no movie.
    EXPECT_EQ(RunMain(L"wait textDisplayFin"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    EXPECT_EQ(RunMain(L"wait movieFin userCanEnd"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    // Starts a reveal, so the same command that passed straight through above now has something to
    // wait for.
    Say(L"\"revealing");
    EXPECT_EQ(RunMain(L"wait textDisplayFin"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_TEXTDISPLAYFIN);
    // The reveal's end releases it.
    Box()->FinishTextFlow();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

TEST_F(WaitTest, WaitRefusesWhatItCannotDo) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* message;
    };
    // buttonSelect needs exactly one prefix; with btn_ the line is well formed and fails only
    // because screen space 7 is on top. No row makes a textbox, so textDisplayFin is refused here.
    const Case cases[] = {
        {L"wait buttonSelect", CommandResult::invalid_tokens, nullptr},
        {L"wait buttonSelect a b", CommandResult::invalid_tokens, nullptr},
        {L"wait buttonSelect btn_", CommandResult::failed,
         L"button clicks only affect screenspace base stack script: (id: 7)"},
        {L"wait 123456789", CommandResult::invalid_tokens, nullptr},
        {L"wait soon", CommandResult::invalid_tokens, nullptr},
        {L"wait msgboxSelect now", CommandResult::invalid_tokens, nullptr},
        {L"wait textDisplayFin", CommandResult::invalid_tokens, L"no textbox exists"},
    };
    // The top screen space belongs to another script, whose base the main parser is not.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 7, true, L""});
    for (const Case& c : cases) {
        // Set before each row so that the check after it proves a refused wait leaves the parser
        // reading.
        Main().setParserState(ParserState::PARSE_CONT);
        log.Clear();
        EXPECT_EQ(RunMain(c.line), c.result) << c.line;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.line;
        }
        EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT) << c.line;
    }
    // 999 matches no parser, so there is nothing to put into a waiting state.
    EXPECT_EQ(Run(L"wait 10", CommandResult::success, 999), CommandResult::failed);

    // While a load is pending the line counts as handled and does not wait. The state goes back to
    // normal before the play mode check, which would otherwise stop at this same refusal.
    CoreHelper::CoreVars().engineState = EngineState::loadPending;
    EXPECT_EQ(RunMain(L"wait 10"), CommandResult::failed_assume_handled);
    CoreHelper::CoreVars().engineState = EngineState::normal;
    SetPlayMode(false);
    // Outside play mode the command reports success but leaves the parser at PARSE_CONT.
    EXPECT_EQ(RunMain(L"wait 10"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

// Two calls are needed: the first only completes the flowing text and keeps the parser at
// PARSE_FIN, and the second lets it read on. A single call doing both would skip the reader past
// text just shown in full.
TEST_F(WaitTest, ContinueReadCompletesARevealFirstAndThenLetsTheParserRead) {
    MakeBox();
    Sys().reading.textAutoWait.Reset(TextAutoWaitMethod::selected_lines);
    Say(L"\"Hello there");
    ASSERT_TRUE(Box()->IsTextFlowing());
    ASSERT_EQ(Main().getParserState(), ParserState::PARSE_FIN);

    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::success);
    EXPECT_FALSE(Box()->IsTextFlowing());
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_FIN);

    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    EXPECT_TRUE(log.Contains(L"Execute_continueRead::TRIGGER READSCRIPT"));
}

TEST_F(WaitTest, ContinueReadLeavesAutomaticReadingAndEndsAFreeMovieWait) {
    MakeBox();
    // A value other than 0 stands for automatic reading here; one continueRead must both reset it
    // and release the movie wait.
    Sys().reading.textReadMethod = 1;
    Main().setParserState(ParserState::WAIT_MOVIEFIN_FREE);
    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::success);
    EXPECT_EQ(Sys().reading.textReadMethod, 0);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    EXPECT_TRUE(log.Contains(L"UpdateKeyboard::END MOVIE"));
}

TEST_F(WaitTest, ContinueReadRefusesATransparentTextboxAndOutsidePlayMode) {
    ASSERT_EQ(Run(L"textbox0 box 0 0 0 300 100 dejavu.ttf 20"), CommandResult::success);
    Run(L"useTextbox box");
    Main().setParserState(ParserState::PARSE_FIN);
    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"(Execute_ContinueGame) main-textbox:'box' currently transparent. preventing continue"));
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_FIN);
    // While the backlog is shown the box may be hidden.
    Sys().reading.backlogShowing.Reset(true);
    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);

    // Put back because the call above moved the parser on; the last check could not show a refusal
    // otherwise.
    Main().setParserState(ParserState::PARSE_FIN);
    // Unlike wait, which succeeds quietly outside play mode, continueRead answers play_mode_only.
    SetPlayMode(false);
    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::play_mode_only);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_FIN);
}

} // namespace
} // namespace kmr::test

namespace kmr::test {
namespace {

// Follows typed input from the wait that activates it to the end of that wait, with the prompt
// "Name: " already in the box.
TEST_F(WaitTest, TypedTextShowsAsWrittenAndOnlyItCanBeTakenBack) {
    MakeBox();
    Say(L"\"Name: ");
    EXPECT_FALSE(typed_text::IsActive());
    ASSERT_EQ(RunMain(L"wait textInputFin"), CommandResult::success);
    ASSERT_TRUE(typed_text::IsActive());

    // Tags and expressions typed by the player are plain text.
    typed_text::Append(L"<textSize 90>{{1+1}}");
    EXPECT_EQ(State().text, L"Name: <textSize 90>{{1+1}}");
    // The tag has 13 characters and the braces with their content 7, so the length is 20; the
    // prompt is not counted.
    EXPECT_EQ(typed_text::Length(), 20);
    // The typed tag asks for size 90, so an unchanged 20 shows that it was not applied.
    EXPECT_EQ(State().default_face.getFontSize(), 20);
    // A composition is replaced as a whole.
    typed_text::PopComposed(15);
    EXPECT_EQ(State().text, L"Name: <text");
    // Ten removals for five remaining characters: the extra ones must do nothing, so the prompt
    // stays whole.
    for (int i = 0; i < 10; ++i) typed_text::PopLast();
    EXPECT_EQ(State().text, L"Name: ");
    EXPECT_EQ(typed_text::Length(), 0);

    typed_text::EndWait();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    EXPECT_FALSE(typed_text::IsActive());
}

// Input is active even with no box to show it, so appending and removing must be harmless and the
// length stays 0. EndWait must still release the parser, or the script would be stuck.
TEST_F(WaitTest, WithoutATextboxTypingGoesNowhereButEnterStillEndsTheWait) {
    ASSERT_EQ(RunMain(L"wait textInputFin"), CommandResult::success);
    ASSERT_TRUE(typed_text::IsActive());
    typed_text::Append(L"lost");
    typed_text::PopLast();
    EXPECT_EQ(typed_text::Length(), 0);
    typed_text::EndWait();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

} // namespace
} // namespace kmr::test

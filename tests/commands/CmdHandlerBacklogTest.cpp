// The backlog commands over a real backlog object: its formatting textbox, the settings each
// entry is written with, recording and extending entries, and scrolling while it is shown.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/TextCommandWorld.h"
#include "text/Backlog.h"
#include "vars/VariableSources.h"

namespace kmr::test {
namespace {

using R = CommandResult;

// Runs backlog command lines against a live NBacklog and checks the result codes, the settings
// held in the reading variables and the rows recorded. The fixture prepares the button pictures, a
// log textbox and a separate dialogue box, then puts a fresh backlog into the shared entities,
// where the commands look for it. Tests that record or scroll first run backlogConfig and then
// switch to play mode, because recording commands are refused while editing.
class BacklogCommandsTest : public TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        for (const char* name : {"up.png", "over.png", "down.png"}) WriteImage(name, 20, 20);
        // The pictures come first: backlogConfig makes voice buttons from them and fails when they
        // are not set.
        ASSERT_EQ(Run(L"touchableRes up.png over.png down.png"), R::success);
        // 150 px at 30 px rows: five rows a page.
        ASSERT_EQ(Run(L"textbox logbox 0 0 0 600 150 dejavu.ttf 20"), R::success) << log.Text();
        // This leaves "box" as the current textbox, which the refusal test relies on.
        MakeBox();
        CoreHelper::Entities().pBacklog = std::make_shared<NBacklog>();
    }
    void TearDown() override {
        // Both hooks are emptied before the base takes its world down, so nothing set during a
        // test can be called through them afterwards.
        SetBacklogTextboxLookup({});
        SetBacklogScrollSource({});
        TextCommandWorld::TearDown();
    }

    // Call this only while pBacklog is set: an empty pointer must not be dereferenced, and an
    // object of another type makes the reference cast throw.
    static NBacklog& Backlog() { return dynamic_cast<NBacklog&>(*CoreHelper::Entities().pBacklog); }
    static std::vector<std::wstring> Rows() { return Backlog().GetLines(); }
};

TEST_F(BacklogCommandsTest, CommandsOnTheBacklogObjectNeedItAndMostNeedPlayMode) {
    const wchar_t* const lines[] = {L"backlogConfig logbox", L"backlogAddLines false", L"backlogReset",
                                    L"backlogAddLineCont \"more\""};
    CoreHelper::Entities().pBacklog.reset();
    for (const wchar_t* line : lines) {
        // Cleared for each command, so that the failed check found below was logged by this line
        // and not by an earlier one.
        log.Clear();
        EXPECT_EQ(Run(line), R::failed) << line;
        EXPECT_TRUE(log.Contains(L"FAILED CHECK: CoreHelper::Entities().pBacklog")) << line;
    }

    CoreHelper::Entities().pBacklog = std::make_shared<NBacklog>();
    for (const wchar_t* line : {L"backlogAddLines false", L"backlogReset", L"backlogAddLineCont \"more\""}) {
        EXPECT_EQ(Run(line), R::play_mode_only) << line;
    }
    // The refused "backlogAddLines false" must leave the flag as it was.
    EXPECT_TRUE(Backlog()._addLines);
    // The configuration and the entry settings work while editing too.
    EXPECT_EQ(Run(L"backlogConfig logbox"), R::success) << log.Text();
    EXPECT_EQ(Run(L"backlogCurSpeaker Alice"), R::success);
}

TEST_F(BacklogCommandsTest, BacklogConfigMakesTheTextboxTheBacklogsAndTakesItFromTheDialogue) {
    // Made current first, so that the configuration has a dialogue textbox to take away.
    ASSERT_EQ(Run(L"useTextbox logbox"), R::success);
    EXPECT_EQ(Run(L"backlogConfig logbox"), R::success) << log.Text();
    const auto logbox = Box(L"logbox");
    EXPECT_EQ(Backlog().GetTextboxForFormatting(), logbox);
    EXPECT_EQ(logbox->GetType(), NType::sysBacklogTextbox);
    EXPECT_EQ(Sys().reading.curBacklogUseTextboxName.getCurVal(true), L"logbox");
    EXPECT_EQ(Backlog().GetMaxLinesInView(), 5);
    EXPECT_TRUE(Find(L"~vn_backlog_btn0"));
    // Button names count from 0, so with five rows in view the last one is btn4.
    EXPECT_TRUE(Find(L"~vn_backlog_btn4"));

    // The current textbox was the backlog's: dialogue has nowhere to go until another is named.
    EXPECT_EQ(Sys().reading.curUseTextareaName.getCurVal(true), L"");
    EXPECT_EQ(Say(L"\"Hello"), R::failed);
    ASSERT_EQ(Run(L"useTextbox box"), R::success);
    EXPECT_EQ(Say(L"\"Hello"), R::success);

    // Configuring again while another textbox is current leaves that one current.
    EXPECT_EQ(Run(L"backlogConfig logbox"), R::success);
    EXPECT_EQ(Sys().reading.curUseTextareaName.getCurVal(true), L"box");
}

TEST_F(BacklogCommandsTest, BacklogConfigRefusesWhatCannotLayOutTheBacklog) {
    WriteImage("face.png", 8, 8);
    ASSERT_EQ(Run(L"cg face face.png 0 0 0"), R::success) << log.Text();

    // A missing name and an object that is no textbox give the same result, and neither leaves a
    // textbox name or a formatting textbox behind.
    EXPECT_EQ(Run(L"backlogConfig nobody"), R::failed_assume_handled);
    EXPECT_EQ(Run(L"backlogConfig face"), R::failed_assume_handled);
    EXPECT_EQ(Sys().reading.curBacklogUseTextboxName.getCurVal(true), L"");
    EXPECT_FALSE(Backlog().GetTextboxForFormatting());

    ASSERT_EQ(Run(L"textAutoIndent box 「"), R::success) << log.Text();
    log.Clear();
    EXPECT_EQ(Run(L"backlogConfig box"), R::failed);
    EXPECT_TRUE(log.Contains(L"cannot apply auto indent on backlog textbox"));
    // After the refusal the box is still a plain textbox and still current, so dialogue can go on
    // using it.
    EXPECT_EQ(Box()->GetType(), NType::textbox);
    EXPECT_EQ(Sys().reading.curUseTextareaName.getCurVal(true), L"box");

    // Without button pictures the backlog cannot make its voice buttons.
    SetLine(1);
    Sys().assets.resources.Reset(UIBasicRes{});
    log.Clear();
    EXPECT_EQ(Run(L"backlogConfig logbox"), R::failed);
    EXPECT_TRUE(log.Contains(L"button resources not set"));
}

TEST_F(BacklogCommandsTest, EntrySettingsAreWrittenAtTheCurrentLine) {
    SetLine(3);
    Run(L"temp_globalvar who = \"Bob\"");
    const std::pair<const wchar_t*, R> lines[] = {
        {L"backlogVoiceOffset 12 -4.5", R::success},       {L"backlogVoiceOffset left 4", R::invalid_tokens},
        {L"backlogVoiceOverwrite false", R::success},      {L"backlogVoiceOverwrite no", R::invalid_tokens},
        {L"backlogCurSpeaker \"{{who}}: \"", R::success}, {L"backlogNewPagePrefix \\n", R::success},
    };
    for (const auto& [line, result] : lines) EXPECT_EQ(Run(line), result) << line;
    // The fraction is cut toward zero: -4.5 becomes -4, not -5. The refused "left 4" that followed
    // has not disturbed the stored pair.
    EXPECT_EQ(Sys().reading.backlog_voice_button_offset.getCurVal(true), CoreMath::Vector2<int>(12, -4));
    EXPECT_FALSE(Sys().reading.backlog_overwrite_playing_voices.getCurVal(true));
    // The variable is replaced before the speaker is stored, while the prefix below stays a
    // backslash and an n, not a line break.
    EXPECT_EQ(Sys().reading.backlog_current_speaker.getCurVal(true), L"Bob: ");
    EXPECT_EQ(Sys().reading.backlog_new_page_prefix.getCurVal(true), L"\\n");
    // The speaker goes to the clipboard copy, which the game makes only when asked to.
    ASSERT_FALSE(app.clipboard.empty());
    EXPECT_EQ(app.clipboard.back(), "Bob: ");

    SetLine(2);
    EXPECT_EQ(Sys().reading.backlog_voice_button_offset.getCurVal(true), CoreMath::Vector2<int>(0, 0));
    EXPECT_TRUE(Sys().reading.backlog_overwrite_playing_voices.getCurVal(true));
    EXPECT_EQ(Sys().reading.backlog_current_speaker.getCurVal(true), L"");
    EXPECT_EQ(Sys().reading.backlog_new_page_prefix.getCurVal(true), L"");
}

TEST_F(BacklogCommandsTest, ShownLinesAreRecordedExtendedAndClearedInPlayMode) {
    ASSERT_EQ(Run(L"backlogConfig logbox"), R::success);
    SetPlayMode(true);
    ASSERT_EQ(Run(L"backlogCurSpeaker \"A: \""), R::success);
    ASSERT_EQ(Run(L"backlogNewPagePrefix \\n"), R::success);
    ASSERT_EQ(Say(L"\"Hello"), R::success);
    // The speaker goes in front of the text, and the page prefix adds no empty row before the
    // first entry.
    EXPECT_EQ(Rows(), std::vector<std::wstring>({L"A: Hello"}));

    EXPECT_EQ(Run(L"backlogAddLines maybe"), R::invalid_tokens);
    EXPECT_EQ(Run(L"backlogAddLines false"), R::success);
    ASSERT_EQ(Say(L"\"Not kept"), R::success);
    // Turning recording off affects the backlog alone: the line is still shown in the dialogue
    // box.
    EXPECT_EQ(State().text, L"Not kept");
    EXPECT_EQ(Rows(), std::vector<std::wstring>({L"A: Hello"}));
    EXPECT_EQ(Run(L"backlogAddLines true"), R::success);

    EXPECT_EQ(Run(L"backlogAddLineCont more"), R::invalid_tokens);
    // The quoted text joins the newest entry as it stands, without the speaker being written
    // again.
    EXPECT_EQ(Run(L"backlogAddLineCont \" and more\""), R::success);
    EXPECT_EQ(Rows(), std::vector<std::wstring>({L"A: Hello and more"}));

    ASSERT_EQ(Run(L"backlogCurSpeaker \"B: \""), R::success);
    ASSERT_EQ(Say(L"\"Bye"), R::success);
    // A new speaker applies to later entries; the row already recorded keeps "A: ".
    EXPECT_EQ(Rows(), std::vector<std::wstring>({L"A: Hello and more", L"B: Bye"}));

    EXPECT_EQ(Run(L"backlogReset"), R::success);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(BacklogCommandsTest, ScrollingWorksOnlyWhileTheBacklogIsShown) {
    ASSERT_EQ(Run(L"backlogConfig logbox"), R::success);
    SetPlayMode(true);
    ASSERT_EQ(Run(L"backlogNewPagePrefix \\n"), R::success);
    // Twelve entries of one row each, r0 to r11, fill more than two pages of five.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(Backlog().pushNewLine(L"r" + std::to_wstring(i), true));

    EXPECT_EQ(Run(L"backlog_scroll -3"), R::failed_assume_handled);
    // While the backlog is hidden even a malformed amount gets this result; once it is shown the
    // same line is invalid_tokens.
    EXPECT_EQ(Run(L"backlog_scroll up"), R::failed_assume_handled);
    EXPECT_FALSE(Sys().reading.backlogShowing.getCurVal(true));

    Backlog().scrollBacklog(-1, true);  // opened at its last page
    ASSERT_TRUE(Sys().reading.backlogShowing.getCurVal(true));
    ASSERT_EQ(Backlog().GetViewLastRow(), 11);
    EXPECT_EQ(Run(L"backlog_scroll up"), R::invalid_tokens);
    EXPECT_EQ(Run(L"backlog_scroll -3"), R::success);
    // The last row moves from 11 to 11 - 3 = 8, and a page of five ending there starts at 8 - 4 =
    // 4.
    EXPECT_EQ(Backlog().GetViewLastRow(), 8);
    EXPECT_EQ(Backlog().GetViewText(), L"r4\nr5\nr6\nr7\nr8");

    // Past the newest entry the backlog closes and the waiting parser reads on.
    Main().setParserState(ParserState::WAIT_TIME);
    // From row 8, ten more would be row 18, past the last row 11.
    EXPECT_EQ(Run(L"backlog_scroll 10"), R::success);
    EXPECT_FALSE(Sys().reading.backlogShowing.getCurVal(true));
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

} // namespace
} // namespace kmr::test

// The message box commands on the real core in the stand-alone game: naming the dialog script,
// asking (with the refusals before a box opens) and answering, where only "yes" runs the
// confirmation line, on the parser that asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/CoreHelper.h"
#include "core/NovelWorld.h"
#include "foundation/Filepath.h"
#include "script/CommandHelper.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ScriptVars.h"
#include "text/Dialog.h"

namespace kmr::test {
namespace {

// Sends the dialog commands through DispatchCommand on a started engine, in the name of a chosen
// parser. A question opens a box with a parser of its own, running the script set by
// setDialogScript. The answer is then sent under the box parser's id, while the confirmation runs
// on the parser that asked. The tests tell the two apart by looking for local variables on each,
// and read refusals from the result and the log.
class DialogCommandTest : public NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        // The script does nothing but wait for a choice, so it adds no effects of its own to what
        // the tests check.
        WriteScript("ask.txt", L"wait msgboxSelect\n");
        ASSERT_TRUE(StartEngine(kStandalone));
        // The dialog commands are refused outside play mode, so without this flag the other tests
        // would fail for an unrelated reason.
        ASSERT_TRUE(CoreHelper::CoreVars().gameplaymode.load());
        checks.Clear();
    }

    void WriteScript(const std::string& name, const std::wstring& text) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the engine starts. Binary mode keeps the line ends as written on every
        // platform.
        std::ofstream(ReadDir() / "Data" / "Scripts" / name, std::ios::binary) << NHelper::WStringToUtf8(text);
    }

    // One command line as another origin than a script file sends it for the parser.
    static CommandResult Run(const std::wstring& line, int parserId) {
        ParseInfo info;
        info.tokens = SplitTokens(line);
        // Rebuilt from the tokens, so the line and its tokens agree whatever spacing the test
        // used.
        info.line = JoinTokens(info.tokens);
        info.line_non_parsed = info.line;
        info.parse_type = 1;
        // Decides who is asking or answering. An id that belongs to no parser makes a question
        // fail.
        info.source_parser_unique_id = parserId;
        return DispatchCommand(info);
    }
    static int MainId() { return MainParser().info.unique_id; }
    static NDialog& Dialog() { return *NDialog::Current(); }
    // Looks the parser up by the id the dialog holds. The result can be null, so callers assert it
    // before use.
    static std::shared_ptr<Parser> DialogParser() {
        return CParserMgr::GetInstance().FindParserById(Dialog().GetDialogParserId());
    }
    // A "var" line stores its variable on the parser that runs it, so this shows which parser a
    // confirmation ran on.
    static bool HasLocal(Parser& parser, const std::wstring& name) {
        return parser.Variables.getCurVal(true).vars.contains(name);
    }
};

TEST_F(DialogCommandTest, TheDialogScriptIsAProjectPathUnderScripts) {
    EXPECT_EQ(Run(L"setDialogScript ask.txt", MainId()), CommandResult::success);
    EXPECT_EQ(CoreHelper::ScriptVars().sysMsgboxScript.getCurVal(true), MakeScriptFilepath(L"Scripts/", L"ask.txt"));
    // The file is not looked at until a question is asked.
    EXPECT_EQ(Run(L"setDialogScript missing.txt", MainId()), CommandResult::success);
    // The missing file, accepted by setDialogScript, first shows here as a failed question, and no
    // box is left open.
    EXPECT_EQ(Run(L"dialog \"Quit?\" var quit = 1", MainId()), CommandResult::failed_assume_handled);
    EXPECT_FALSE(Dialog().IsActive());
}

TEST_F(DialogCommandTest, WithoutADialogScriptOnlyAnEndGameConfirmationRuns) {
    struct Case {
        const wchar_t* confirmation;
        const char* message;
        bool closes;
    };
    // All rows get the same result, so the log text and the close request are what tell them
    // apart. Only "endGame" is carried out without a box, which keeps quitting possible when no
    // dialog script is set.
    const Case cases[] = {
        {L"var quit = 1", "messagebox does not exist. continue", false},
        {L"", "messagebox does not exist. continue", false},
        {L"endGame", "messagebox does not exist, but true func is endGame. allowing error to pass.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "confirmation: " << NHelper::WStringToUtf8(c.confirmation));
        // Reset for each row, because a close request would otherwise stay set for the next one.
        CoreHelper::CoreVars().closeRequested = false;
        checks.Clear();
        EXPECT_EQ(Run(std::wstring(L"dialog \"Quit?\" ") + c.confirmation, MainId()),
                  CommandResult::failed_assume_handled);
        EXPECT_NE(Logged().find(c.message), std::string::npos) << Logged();
        EXPECT_EQ(CoreHelper::CoreVars().closeRequested, c.closes);
        EXPECT_FALSE(HasLocal(MainParser(), L"quit"));
        EXPECT_FALSE(Dialog().IsActive());
    }
}

TEST_F(DialogCommandTest, RefusalsBeforeTheBoxOpens) {
    ASSERT_EQ(Run(L"setDialogScript ask.txt", MainId()), CommandResult::success);

    // The dialog script is set and valid, so the unknown id is the only reason for this refusal.
    EXPECT_EQ(Run(L"dialog \"Quit?\" endGame", 4711), CommandResult::failed);
    EXPECT_NE(Logged().find("source parser no longer exists. source parser unique_id: '4711'"), std::string::npos);

    // Asked from the dialog script itself: the box is already what runs.
    ASSERT_EQ(Run(L"setDialogScript start.txt", MainId()), CommandResult::success);
    checks.Clear();
    EXPECT_EQ(Run(L"dialog \"Again?\" endGame", MainId()), CommandResult::failed_assume_handled);
    EXPECT_NE(Logged().find("messagebox script already running. return."), std::string::npos);

    // The editor's preview never opens a box, nor answers one.
    ASSERT_EQ(Run(L"setDialogScript ask.txt", MainId()), CommandResult::success);
    // With ask.txt back in place the question would open a box, so only the cleared flag explains
    // the refusals that follow.
    CoreHelper::CoreVars().gameplaymode = false;
    EXPECT_EQ(Run(L"dialog \"Quit?\" endGame", MainId()), CommandResult::play_mode_only);
    EXPECT_EQ(Run(L"dialogResult yes", MainId()), CommandResult::play_mode_only);
    CoreHelper::CoreVars().gameplaymode = true;
    EXPECT_FALSE(Dialog().IsActive());
    EXPECT_FALSE(CoreHelper::CoreVars().closeRequested);
}

TEST_F(DialogCommandTest, OnlyAnExactYesRunsTheConfirmationOnTheAskingParser) {
    struct Case {
        const wchar_t* answer;
        bool runs;
    };
    // The answer is compared exactly: case matters, and quotes remain part of the token, so a
    // quoted yes does not count.
    const Case cases[] = {{L"yes", true}, {L"no", false}, {L"Yes", false}, {L"\"yes\"", false}};
    ASSERT_EQ(Run(L"setDialogScript ask.txt", MainId()), CommandResult::success);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer: " << NHelper::WStringToUtf8(c.answer));
        // Each round uses a new name because the main parser keeps its locals. With a shared name,
        // the variable set by the first "yes" would make the later answers look as if they had run
        // too.
        const std::wstring answered = L"answered" + std::to_wstring(++round);
        ASSERT_EQ(Run(L"dialog \"Sure?\" var " + answered + L" = 1", MainId()), CommandResult::success) << Logged();
        const std::shared_ptr<Parser> box = DialogParser();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->_filepath_from_kmr_top, MakeScriptFilepath(L"Scripts/", L"ask.txt"));
        const auto question = Vars().find(L"vn_msg_str");
        ASSERT_NE(question, Vars().end());
        EXPECT_EQ(question->second.value->ToString(), L"Sure?");
        // The box's script is not run here, so the state its wait line would bring about is set by
        // hand. The answer must then release it to PARSE_CONT.
        box->setParserState(ParserState::WAIT_MSGBOXSEL);

        // The answer comes from the box's own script.
        EXPECT_EQ(Run(std::wstring(L"dialogResult ") + c.answer, box->info.unique_id), CommandResult::success);
        EXPECT_EQ(HasLocal(MainParser(), answered), c.runs);
        EXPECT_FALSE(HasLocal(*box, answered));
        EXPECT_EQ(box->getParserState(), ParserState::PARSE_CONT);
        EXPECT_FALSE(Dialog().IsActive());
        // Answering closes the dialog but leaves its parser in place, so it is popped before the
        // next question is asked.
        CParserMgr::GetInstance().PopParser();
    }
    // With no box open an answer does nothing.
    EXPECT_EQ(Run(L"dialogResult yes", MainId()), CommandResult::success);
}

TEST_F(DialogCommandTest, AQuestionWithoutAConfirmationOpensAndAYesRunsNothing) {
    ASSERT_EQ(Run(L"setDialogScript ask.txt", MainId()), CommandResult::success);
    ASSERT_EQ(Run(L"dialog \"Hello?\"", MainId()), CommandResult::success) << Logged();
    const std::shared_ptr<Parser> box = DialogParser();
    ASSERT_TRUE(box);
    checks.Clear();
    EXPECT_EQ(Run(L"dialogResult yes", box->info.unique_id), CommandResult::success);
    EXPECT_FALSE(Dialog().IsActive());
    // Guards against the empty confirmation being sent on as a command. The log was cleared just
    // before the answer, so a match could only come from there.
    EXPECT_EQ(Logged().find("unmatched line"), std::string::npos) << Logged();
}

TEST_F(DialogCommandTest, ASecondQuestionWhileOneIsOpenFailsAndNeverRunsItsConfirmation) {
    ASSERT_EQ(Run(L"setDialogScript ask.txt", MainId()), CommandResult::success);
    ASSERT_EQ(Run(L"dialog \"First?\" var first = 1", MainId()), CommandResult::success);
    const std::shared_ptr<Parser> box = DialogParser();
    ASSERT_TRUE(box);
    checks.Clear();
    // An open box gives failed, not the failed_assume_handled of a missing script, and the parser
    // of the first question stays the current one.
    EXPECT_EQ(Run(L"dialog \"Second?\" var second = 1", MainId()), CommandResult::failed);
    EXPECT_NE(Logged().find("already open"), std::string::npos) << Logged();
    EXPECT_EQ(DialogParser(), box);

    // Answering shows which confirmation was kept: the refused question must not have replaced the
    // first one's line.
    EXPECT_EQ(Run(L"dialogResult yes", box->info.unique_id), CommandResult::success);
    EXPECT_TRUE(HasLocal(MainParser(), L"first"));
    EXPECT_FALSE(HasLocal(MainParser(), L"second"));
}

} // namespace
} // namespace kmr::test

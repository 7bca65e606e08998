/*
 * Runs script control commands (jumps, script calls, finishing lines, prevention patterns and Lua)
 * as single command lines and checks what they did to the parsers. A test sends a line through
 * Run, then reads back the result code, the main parser's script path, read position and script
 * id, the variables and the log. The main script sits at parser index 0, and scripts it calls
 * appear at the indexes after it. Play mode, engine state, run mode and parse type decide how the
 * same line behaves, so tests set them just before the line they matter for. The Lua tests reuse
 * the same fixture and its settings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/StreamLoadMgr.h"

#include "CommandTestSupport.h"
#include "support/FetchWait.h"

using namespace kmr;

namespace {

using R = CommandResult;

class JumpTest : public test::CommandTest {
protected:
    // Set in the constructor so that the text is in place before the base SetUp runs. The bookmark
    // is on the second line, which is why a successful jump to `here` leaves the read position at
    // 2.
    JumpTest() {
        mainScript = L"first line\nbookmark here a b\nsecond line\n// end\n";
    }
    // The base SetUp has to come first, as the scripts are written into the world it prepares.
    // Play mode is on and parse type is 1 when a test body starts, so tests of the editor or of
    // background fetching must change these themselves.
    void SetUp() override {
        test::CommandTest::SetUp();
        WriteScript("other.txt", L"bookmark start n\nglobalvar seen = n\n");
        WriteScript("sub.txt", L"globalvar g = 5\nbookmark entry n\nglobalvar got = n\n");
        // The `wait 100` keeps this script unfinished in play mode, so the tests can look at a
        // called script that is still in the parser list, with `before` already set.
        WriteScript("waiting.txt", L"globalvar before = 1\nwait 100\nglobalvar after = 1\n");
        test::SetPlayMode(true);
        CParserMgr::GetInstance().TopMostParserForRead();
        // In play mode a script line's file is fetched in the background first; these tests
        // send their lines from elsewhere, FetchWaitsThenRunsTheLineAgain reads them.
        parseType = 1;
        // Cleared last, so that log checks see only what the test's own lines wrote.
        log.Clear();
    }
    // Gives an empty string for a name that is not among the main parser's locals, so an expected
    // L"" in a table means either that the variable is absent or that its value is empty.
    static std::wstring Local(const std::wstring& name) {
        const auto& vars = Main().Variables.getCurVal(true).vars;
        auto found = vars.find(name);
        return found == vars.end() ? L"" : found->second.value->ToString();
    }
};

// Each row is one jump form sent by the main parser, run in a freshly built world so that rows do
// not depend on their order.
TEST_F(JumpTest, JumpFormsMoveTheSendingParser) {
    const struct {
        const wchar_t* line;
        R result;
        const wchar_t* script;   // the main parser's script afterwards
        int readLine;            // its read position afterwards (the bookmark line)
        // A bare bookmark jump keeps the id as it was, while the `current` and file forms build it
        // from path, bookmark and parameters: `jump other.txt start 7` gives `/scripts/other.txt
        // start 7`.
        const wchar_t* scriptId;
        // Empty for the rows that go to other.txt, because the bookmark there binds its parameter
        // to `n`, not `a`.
        const wchar_t* a;        // the local variable a afterwards
        ParserState state;       // a failed move leaves the state as it was
    } cases[] = {
        {L"jump here 5 \"s\"", R::success, L"/scripts/main.txt", 2, L"/scripts/main.txt", L"5", ParserState::PARSE_CONT},
        {L"jump current here 6", R::success, L"/scripts/main.txt", 2, L"/scripts/main.txt here 6", L"6",
         ParserState::PARSE_CONT},
        {L"jump other.txt start 7", R::success, L"/scripts/other.txt", 1, L"/scripts/other.txt start 7", L"",
         ParserState::PARSE_CONT},
        {L"jump \"other.txt\"", R::success, L"/scripts/other.txt", 0, L"/scripts/other.txt", L"",
         ParserState::PARSE_CONT},
        {L"jump nowhere", R::failed, L"/scripts/main.txt", 0, L"/scripts/main.txt", L"", ParserState::PARSE_CONT},
        {L"jump missing.txt", R::failed, L"/scripts/main.txt", 0, L"/scripts/main.txt", L"", ParserState::PARSE_FIN},
        {L"jump here 1 2 3", R::success, L"/scripts/main.txt", 2, L"/scripts/main.txt", L"1", ParserState::PARSE_CONT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // gtest calls these two once per test, so the loop calls them by hand to give the next row
        // a new world. The pair must stay in this order; the last world is torn down by gtest
        // itself.
        TearDown();
        SetUp();
        // Starts from a state other than the expected PARSE_CONT, so the row shows whether the
        // line changed it. The missing bookmark still ends in PARSE_CONT, while the missing file
        // leaves PARSE_FIN.
        Main()._ParserState = ParserState::PARSE_FIN;
        EXPECT_EQ(Run(c.line, R::success, 0), c.result) << log.Text();
        EXPECT_EQ(Main()._filepath_from_kmr_top.GetFilepath(), c.script);
        EXPECT_EQ(Main().info.readlineno, c.readLine);
        EXPECT_EQ(Main()._custom_id.getCurVal(true), c.scriptId);
        EXPECT_EQ(Local(L"a"), c.a);
        EXPECT_EQ(Main().getParserState(), c.state);
    }
}

// A jump to a bookmark in the same script keeps the local variables, so a parameter that is
// already one of them cannot be bound.
TEST_F(JumpTest, ParameterBindingFailureFailsTheJump) {
    // Makes `a` a local of the main script, the same name that `bookmark here a b` wants to bind.
    ASSERT_EQ(Run(L"var a = 1"), R::success);
    EXPECT_EQ(Run(L"jump here 5"), R::failed);
    EXPECT_EQ(Local(L"a"), L"1");
    // A jump into a script starts its locals afresh.
    EXPECT_EQ(Run(L"jump current here 5"), R::success);
    EXPECT_EQ(Local(L"a"), L"5");
}

// The same line is sent twice. The first send only asks for the file and leaves the main script
// where it is; the second finds the file loaded and makes the move.
TEST_F(JumpTest, FetchWaitsThenRunsTheLineAgain) {
    // Overrides the fixture's parse type, which would otherwise run the line without the
    // background fetch.
    parseType = 0;
    EXPECT_EQ(Run(L"jump other.txt start 1"), R::wait_threaded_resource_fetch);
    EXPECT_EQ(Main()._filepath_from_kmr_top.GetFilepath(), L"/scripts/main.txt");
    // Without this the second send could still meet the unfinished fetch and answer with the wait
    // result again.
    test::WaitForFetches();
    EXPECT_EQ(Run(L"jump other.txt start 1"), R::success) << log.Text();
    EXPECT_EQ(Main()._filepath_from_kmr_top.GetFilepath(), L"/scripts/other.txt");
}

// Walks through the conditions that stop a jump, one at a time. Each condition is put back before
// the next, so that a refusal can be traced to one cause.
TEST_F(JumpTest, JumpsThatAreNotCarriedOut) {
    // The last argument is the unique id of the sending parser. A value of -1 is rejected as an
    // id, while 42 is accepted as one but matches no parser, hence the two different results.
    EXPECT_EQ(Run(L"jump here", R::success, -1), R::invalid_source_parser_unique_id);
    EXPECT_EQ(Run(L"jump here", R::success, 42), R::failed);
    EXPECT_TRUE(log.Contains(L"jump wanted for parser id: 42. parser doesn't exist."));
    Main()._ParserState = ParserState::WAIT_STATE_UPDATE;
    EXPECT_EQ(Run(L"jump here"), R::failed);
    EXPECT_TRUE(log.Contains(L"cannot execute jump on a script waiting for stateUpdate"));
    Main()._ParserState = ParserState::PARSE_CONT;
    // The editor's preview never moves the main script.
    test::SetPlayMode(false);
    EXPECT_EQ(Run(L"jump here"), R::failed_assume_handled);
    // Still the starting position, so none of the refused jumps above moved the main script.
    EXPECT_EQ(Main().info.readlineno, 0);
    test::SetPlayMode(true);
    CoreHelper::CoreVars().engineState = EngineState::loadPending;
    EXPECT_EQ(Run(L"jump here"), R::failed_assume_handled);
    // The engine state lives in shared core variables, so it is set back to normal before the test
    // ends.
    CoreHelper::CoreVars().engineState = EngineState::normal;
}

// The first token is a position in the parser list, with 0 for the main script. A token that is no
// number is a token error, while a number without a parser behind it is an ordinary failure.
TEST_F(JumpTest, SourceScriptJumpMovesByStackPosition) {
    EXPECT_EQ(Run(L"srcScriptJump 0 here"), R::success);
    EXPECT_EQ(Main().info.readlineno, 2);
    // The bookmark `start` names a parameter `n`, but the line passes none; the jump succeeds all
    // the same.
    EXPECT_EQ(Run(L"srcScriptJump 0 other.txt start"), R::success);
    EXPECT_EQ(Main()._filepath_from_kmr_top.GetFilepath(), L"/scripts/other.txt");
    EXPECT_EQ(Main().info.readlineno, 1);
    EXPECT_EQ(Run(L"srcScriptJump x here"), R::invalid_tokens);
    EXPECT_EQ(Run(L"srcScriptJump 3 here"), R::failed);
    EXPECT_TRUE(log.Contains(L"script with source idx: 3 doesn't exist."));
}

// Outside play mode a call runs the whole script before Run returns. The parser list is therefore
// back to the main script alone after each call, whether it worked or not.
TEST_F(JumpTest, CallsInTheEditorRunToTheirEnd) {
    test::SetPlayMode(false);
    CParserMgr& parsers = CParserMgr::GetInstance();
    EXPECT_EQ(Run(L"script sub.txt"), R::success) << log.Text();
    EXPECT_EQ(Value(L"g"), L"5");
    EXPECT_EQ(parsers.ParserCount(), 1u);
    EXPECT_TRUE(log.Contains(L"[Execute_Script] loading new script:/scripts/sub.txt"));
    // Enters at the bookmark, which binds 3 to `n`; the line after it copies `n` to the global
    // `got`.
    EXPECT_EQ(Run(L"script sub.txt entry 3"), R::success);
    EXPECT_EQ(Value(L"got"), L"3");
    EXPECT_EQ(Run(L"script missing.txt"), R::failed);
    EXPECT_TRUE(log.Contains(L"does not exist"));
    EXPECT_EQ(Run(L"script sub.txt nobookmark"), R::failed);
    // The two failed calls above must not leave a half-made parser in the list or move the current
    // index off the main script.
    EXPECT_EQ(parsers.ParserCount(), 1u);
    EXPECT_EQ(parsers.CurParserIndex(), 0);
}

// In play mode a called script that has to wait stays in the list beside its caller. The test then
// checks the link between the two, the refusal of duplicates, and a parallel script that has no
// link.
TEST_F(JumpTest, CallsInPlayModeStayAndTheCallerWaits) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    EXPECT_EQ(Run(L"script waiting.txt"), R::success);
    ASSERT_EQ(parsers.ParserCount(), 2u);
    std::shared_ptr<Parser> called = parsers.ParserAtIndex(1);
    // The link is kept on both sides: the called script names its source, and the caller holds the
    // called script's unique id in its waiting set.
    EXPECT_EQ(called->info.source_script_id, 0);
    EXPECT_TRUE(Main().info.waiting_for_branch_script_ids.contains(called->info.unique_id));
    EXPECT_EQ(Value(L"before"), L"1");
    // The called script has already run up to its wait, yet the current index must be the caller's
    // again.
    EXPECT_EQ(parsers.CurParserIndex(), 0);

    // The script id is the starting point; a second call of the same one is refused.
    EXPECT_EQ(Run(L"script waiting.txt"), R::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"script id: '/scripts/waiting.txt' already exists + running. prevent load"));
    // Matches the running script although its path is written with a capital, as the stored id is
    // in lower case.
    EXPECT_EQ(Run(L"unique_script /Scripts/waiting.txt"), R::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"Execute_unique_script. preventing load of already existing script: /Scripts/waiting.txt"));

    // A parallel script makes no link to its caller.
    EXPECT_EQ(Run(L"parallel_script named sub.txt"), R::success);
    ASSERT_EQ(parsers.ParserCount(), 3u);
    // The first token of `parallel_script` becomes the script id in place of the path.
    EXPECT_EQ(parsers.ParserAtIndex(2)->_custom_id.getCurVal(true), L"named");
    EXPECT_EQ(parsers.ParserAtIndex(2)->info.source_script_id, -1);
    // The one entry is waiting.txt; the parallel script added nothing to the caller's waiting set.
    EXPECT_EQ(Main().info.waiting_for_branch_script_ids.size(), 1u);

    // The called script sees its own stack position.
    parsers.SetParserIndex(1);
    EXPECT_EQ(Run(L"checkScriptIndex 1", R::success, called->info.unique_id), R::success);
    EXPECT_EQ(Run(L"checkScriptIndex 0", R::success, called->info.unique_id), R::failed);
    EXPECT_TRUE(log.Contains(L"cur parser idx:1 (wanted idx:0)"));
}

TEST_F(JumpTest, PreventedScriptsAreRefused) {
    WriteScript("ending_a.txt", L"globalvar end = 1\n");
    test::SetPlayMode(false);
    SetLine(1);
    // The pattern is only the start of the path, and in other capitals than the script id, yet it
    // covers ending_a.txt.
    ASSERT_EQ(Run(L"scriptPrevent /Scripts/ending"), R::success);
    SetLine(2);
    EXPECT_EQ(Run(L"script ending_a.txt"), R::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"prevented by pattern"));
    // Empty because the refused script did not run at all.
    EXPECT_EQ(Value(L"end"), L"");
    SetLine(0);
    EXPECT_EQ(Run(L"script ending_a.txt"), R::success);
    EXPECT_EQ(Value(L"end"), L"1");
}

// Covers who may finish: the main script is refused in run mode 1, an unknown sender is refused,
// and a called script is marked as finished.
TEST_F(JumpTest, FinishingScripts) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    CoreHelper::CoreVars().runMode = 1;
    EXPECT_EQ(Run(L"script_fin"), R::failed);  // the game's main script cannot finish
    CoreHelper::CoreVars().runMode = 0;
    EXPECT_EQ(Run(L"script_fin", R::success, 42), R::failed);
    EXPECT_TRUE(log.Contains(L"source script with unique id: '42' does not exist"));
    ASSERT_EQ(Run(L"script waiting.txt"), R::success);
    // Holding the shared pointer keeps the parser readable after it has been told to finish.
    std::shared_ptr<Parser> called = parsers.ParserAtIndex(1);
    EXPECT_EQ(Run(L"script_fin", R::success, called->info.unique_id), R::success);
    EXPECT_EQ(called->getParserState(), ParserState::PARSE_SCRIPT_FIN);

    test::SetPlayMode(false);
    EXPECT_EQ(Run(L"script_fin_return_to_main"), R::play_mode_only);
}

// A final jump sent by a called script does two things: the sender is marked finished, and the
// main script makes the move.
TEST_F(JumpTest, FinalJumpReturnsToTheMainScript) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    ASSERT_EQ(Run(L"script waiting.txt"), R::success);
    std::shared_ptr<Parser> called = parsers.ParserAtIndex(1);
    EXPECT_EQ(Run(L"finaljump other.txt start 4", R::success, called->info.unique_id), R::success);
    EXPECT_EQ(called->getParserState(), ParserState::PARSE_SCRIPT_FIN);
    EXPECT_EQ(Main()._filepath_from_kmr_top.GetFilepath(), L"/scripts/other.txt");
    EXPECT_EQ(Main()._custom_id.getCurVal(true), L"/scripts/other.txt start 4");
    // The parameter is bound among the main script's locals, because that is the parser that
    // moved.
    EXPECT_EQ(Local(L"n"), L"4");
}

// Takes over the jump fixture for its script files, play mode and immediate parse type.
class LuaCommandTest : public JumpTest {};

// Rows run in one world and share Lua's globals, so their order matters: `lua x = 1` has to come
// before the row that stores x + 1 and expects 2.
TEST_F(LuaCommandTest, FilesAndInlineCode) {
    WriteScript("intro.lua", L"kmSetGlobalVar('from_file', 'yes')\n");
    WriteScript("broken.lua", L"this is not lua\n");
    const struct {
        const wchar_t* line;
        R result;
        const wchar_t* var;
        const wchar_t* value;
    } cases[] = {
        {L"lua intro.lua", R::success, L"from_file", L"yes"},
        {L"lua \"intro.lua\"", R::success, L"from_file", L"yes"},
        {L"lua intro.txt", R::invalid_tokens, nullptr, nullptr},
        {L"lua missing.lua", R::failed, nullptr, nullptr},
        {L"lua broken.lua", R::failed, nullptr, nullptr},
        {L"lua x = 1", R::success, nullptr, nullptr},
        {L"lua kmSetGlobalVar(\"inline\", x + 1)", R::success, L"inline", L"2"},
        {L"lua this is not lua", R::failed, nullptr, nullptr},
        {L"script intro.lua", R::success, L"from_file", L"yes"},
        {L"script missing.lua", R::failed, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << log.Text();
        // Rows with a null variable name check the result code only.
        if (c.var) {
            EXPECT_EQ(Value(c.var), c.value);
        }
    }
}

// A value pasted into quoted Lua text stays a value: it cannot end the literal and run.
TEST_F(LuaCommandTest, QuotedValuesAreExpandedAsLiterals) {
    ASSERT_EQ(Run(L"temp_globalvar who = \"Alice\""), R::success);
    EXPECT_EQ(Run(L"lua kmSetGlobalVar(\"greeting\", \"hi {{who}}\")"), R::success);
    EXPECT_EQ(Value(L"greeting"), L"hi Alice");

    const std::wstring hostile = L"x\\\") kmSetGlobalVar(\\\"pwned\\\", \\\"1\\\") --";
    ASSERT_EQ(Run(L"temp_globalvar evil = \"" + hostile + L"\""), R::success) << log.Text();
    const std::wstring evil = Value(L"evil");
    // The checks that follow mean something only if the stored value really contains a quote, so
    // this makes sure the escapes above produced one.
    ASSERT_NE(evil.find(L'"'), std::wstring::npos);
    EXPECT_EQ(Run(L"lua kmSetGlobalVar(\"copy\", \"{{evil}}\")"), R::success) << log.Text();
    // The copy equals the source character for character, and the empty `pwned` shows that no part
    // of the value ran as a call.
    EXPECT_EQ(Value(L"copy"), evil);
    EXPECT_EQ(Value(L"pwned"), L"");
}

// The state is set by hand to the one a sync-marked line has while it runs. Success turns it into
// a wait that the deferred queue ends; failure goes straight to PARSE_CONT, so the script is not
// left waiting for a release.
TEST_F(LuaCommandTest, ASyncMarkedLineWaitsForTheCode) {
    Main()._ParserState = ParserState::TRY_WAIT_CMDFIN;
    EXPECT_EQ(Run(L"lua y = 2"), R::success);
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_EXTERNAL_SCRIPT_FINISH);
    // In play mode the release comes through the core's deferred queue.
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    Main()._ParserState = ParserState::TRY_WAIT_CMDFIN;
    EXPECT_EQ(Run(L"lua this fails"), R::failed);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

} // namespace

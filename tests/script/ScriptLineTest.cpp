// One script line end to end: text or commands, comments, macros, expansions, pieces, sync marks,
// resumption in the middle of a line, object-sent lines, and the current-line texts of errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunSupport.h"

namespace kmr::test {
namespace {

using PS = ParserState;
using Lines = std::vector<std::wstring>;

using ScriptLine = ScriptRun;

// Until scenario runs, lines are commands and lose their // note. In text mode a plain line gets
// -" put in front and keeps its //, and an empty line still yields a bare -" row. By the line
// after ~rec b the mode is off again, so rec c needs no tilde to run as a command.
TEST_F(ScriptLine, TextModeShowsDialogueAndTildeLinesRunAsCommands) {
    Start(L"rec a // note\n"
          L"scenario\n"
          L"Hello // not a comment\n"
          L"\"Quoted\"\n"
          L"-\"Continued\n"
          L"\n"
          L"~rec b // a comment again\n"
          L"rec c\n",
          false);
    // One call covers the whole text: -1 sets no destination, and in edit mode the
    // WAIT_TEXTDISPLAYFIN state that the text rows set does not stop the read.
    ASSERT_TRUE(main->ReadScript(-1));
    const Lines expected = {L"rec a", L"text:-\"Hello // not a comment", L"text:\"Quoted\"", L"text:-\"Continued",
                            L"text:-\"", L"rec b", L"rec c"};
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(main->parsing_scenario.getCurVal(true));
    // Counts source lines, not commands: the text has eight lines while ran holds seven entries,
    // because scenario records nothing.
    EXPECT_EQ(main->info.readlineno, 8);
    EXPECT_EQ(main->getParserState(), PS::PARSE_FIN);
}

// The dialogue rows expand their text themselves, once; commands still get their values here.
TEST_F(ScriptLine, DialogueLinesReachTheirRowsWithTheirBracesAsWritten) {
    Start(L"rec {{1+1}}\n"
          L"\"Said {{1+1}}\n"
          L"scenario\n"
          L"Hi {{1+1}}\n"
          L"-\"More \"{{1+1}}\"\n"
          L"\"New {{1+1}}\n"
          L"~rec {{1+1}}\n",
          false);
    main->ReadScript(-1);
    const Lines expected = {L"rec 2",
                            L"text:\"Said {{1+1}}",
                            L"text:-\"Hi {{1+1}}",
                            L"text:-\"More \"{{1+1}}\"",
                            L"text:\"New {{1+1}}",
                            L"rec 2"};
    EXPECT_EQ(ran, expected);
}

// A line expanded when it is sent: its command pieces take their values as one argument each,
// exactly as the whole line did before; dialogue pieces stay as written for their row, which
// expands them when it runs.
TEST_F(ScriptLine, ALineExpandedWhenSentLeavesItsDialoguePiecesToTheirRow) {
    Start(L"rec a\n", false);
    CVarParserMgr& vars = CVarParserMgr::GetInstance();
    struct Case {
        const wchar_t* line;
        const wchar_t* expanded;  // null: what expanding the whole line as a command gives
    };
    // Outside a conditional, each piece is judged by itself, past leading spaces and a tilde. In
    // the last case the dialogue piece keeps {{1}} while ~rec {{1+1}} beside it becomes ~rec 2.
    // The spaces around the bars have to survive too, as the case with double spaces shows.
    const Case cases[] = {
        {L"rec {{1+1}} | rec \"{{1+1}}\" {{\"a b\"}}", nullptr},
        {L"~rec {{1+1}} // {{2+2}}", nullptr},
        // A conditional expands its condition and its branch itself, when it runs.
        {L"if {{1}} == 1 | rec {{1+1}} | \"x \"{{1+1}}\"", L"if {{1}} == 1 | rec {{1+1}} | \"x \"{{1+1}}\""},
        {L"rec {{1+1", nullptr},
        {L"\"Said \"{{1+1}}\" {{2+2}}", L"\"Said \"{{1+1}}\" {{2+2}}"},
        // A piece ends at " | " outside quotes only: the writer's quotes are closed here.
        {L"  rec {{\"a b\"}}  |  -\"x \"{{1}}\" y\"  | rec {{3}}", L"  rec \"a b\"  |  -\"x \"{{1}}\" y\"  | rec 3"},
        {L"~\"hi \"{{1}}\"\" | ~rec {{1+1}}", L"~\"hi \"{{1}}\"\" | ~rec 2"},
    };
    for (const Case& c : cases) {
        ParseHandler sent(L"btn", c.line);
        sent.ExpandBracketsNow();
        EXPECT_TRUE(sent.brackets_expanded);
        // With a null expectation the whole-line expansion of the variable parser is the
        // yardstick. That works only for lines without a dialogue piece or a conditional, since it
        // would expand those as well.
        EXPECT_EQ(sent.line, c.expanded ? std::wstring(c.expanded) : vars.ExpandBracketsInCommand(c.line, true))
            << c.line;
    }

    ran.clear();
    ParseHandler sent(L"btn", L"rec {{1+1}} | \"Said \"{{1+1}}\"");
    // This turns the line into rec 2 | "Said "{{1+1}}". The later ParseLine has to leave the
    // remaining braces alone, and since the text row here only records its line, they show up in
    // ran.
    sent.ExpandBracketsNow();
    sent.ParseLine(0);
    EXPECT_EQ(ran, (Lines{L"rec 2", L"text:\"Said \"{{1+1}}\""}));
}

TEST_F(ScriptLine, BlockCommentsSkipLinesUntilOneEndsIt) {
    Start(L"/*\n"
          L"rec hidden\n"
          L"*/ rec still hidden\n"
          L"rec hidden too */\n"
          L"rec shown\n"
          L"/* note */\n"
          L"rec after\n"
          L"/\n",
          false);
    main->ReadScript(-1);
    const Lines expected = {L"rec shown", L"rec after"};
    EXPECT_EQ(ran, expected);
}

TEST_F(ScriptLine, BlockCommentEndsOnlyAtALineEndingInTheMark) {
    const struct {
        const wchar_t* line;
        CommandResult expected;
    } cases[] = {
        {L"text */", CommandResult::success},   {L"*/ text", CommandResult::comment_block},
        {L"/", CommandResult::comment_block},    {L"  */  \r", CommandResult::success},
        {L"", CommandResult::comment_block},
    };
    Start(L"rec a\n", false);
    for (const auto& c : cases) {
        ParseHandler request(c.line, 0);
        // The second argument is the result of the line before, so passing comment_block puts the
        // request inside an open block. Getting success back means the block has closed;
        // comment_block means the next line is still hidden. Trailing blanks and a carriage return
        // after the mark are ignored.
        EXPECT_EQ(request.ParseScriptLine(0, CommandResult::comment_block), c.expected) << c.line;
    }
}

TEST_F(ScriptLine, EmptyBlankAndCommentLinesAreEmpty) {
    Start(L"rec a\n", false);
    for (const wchar_t* line : {L"", L"   ", L"// only a comment", L"\t\r"}) {
        ParseHandler request(line, 0);
        // The answer is empty_line even though the line before succeeded, so a caller can tell a
        // line with nothing to run from one that ran.
        EXPECT_EQ(request.ParseScriptLine(0, CommandResult::success), CommandResult::empty_line) << line;
    }
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScriptLine, ExpressionStatementsRunAndRollBackWithTheLine) {
    Start(L"(kmListPushBack(xs, 1))\n"
          L"rec {{kmSize(xs)}} | (kmListPushBack(xs, 2)) | rec {{kmSize(xs)}}\n"
          L"(kmListPushBack(xs, 3))\n",
          false);
    main->ReadScript(-1);
    const Lines expected = {L"rec 1", L"rec 2"};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(Var(L"kmSize(xs)"), 3);

    // Back at an earlier line, the changes of the lines after it are gone.
    main->SetReadLine(2);
    // Two lines have run at this point, so the pushes of 1 and 2 remain and only the push of 3 is
    // undone.
    EXPECT_EQ(Var(L"kmSize(xs)"), 2);
    main->SetReadLine(1);
    EXPECT_EQ(Var(L"kmSize(xs)"), 1);
}

TEST_F(ScriptLine, ExpressionStatementKeepsTheResultOfThePieceBefore) {
    Start(L"rec a\n", false);
    EXPECT_EQ(ParseHandler(L"(kmListPushBack(xs, 5))", 0).ParseScriptLine(0, CommandResult::success),
              CommandResult::success);
    // The statement after retry must not run or replace its result: retry_line has to reach the
    // caller so that the line is tried again. The one element in xs is the 5 from the line above.
    EXPECT_EQ(ParseHandler(L"retry | (kmListPushBack(xs, 6))", 0).ParseScriptLine(0, CommandResult::success),
              CommandResult::retry_line);
    EXPECT_EQ(Var(L"kmSize(xs)"), 1) << "the retried piece stops the line";
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScriptLine, ValuesPastedIntoCommandsStayOneArgument) {
    Start(L"rec a\n", false);
    // The value contains " | ", which would split the line if it were pasted in bare. It arrives
    // in quotes instead, so rec runs once with a single argument and no second rec entry appears.
    ParseHandler(L"rec {{\"one | rec injected\"}}", 0).ParseScriptLine(0, CommandResult::success);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], L"rec \"one | rec injected\"");
}

TEST_F(ScriptLine, ParenthesisedArgumentsAreEvaluatedButKeptInTheUnparsedLine) {
    Start(L"rec a\n", false);
    std::vector<ParseInfo> seen;
    RegisterCommand(L"show", [&](const ParseInfo& info) {
        seen.push_back(info);
        return CommandResult::success;
    }, {}, 1, -1);
    ParseHandler(L"show (1 + 2) z", 0).ParseScriptLine(0, CommandResult::branch_not_taken);
    ASSERT_EQ(seen.size(), 1u);
    // The parenthesised group collapses into one token holding its value, 3, and line is joined
    // from the evaluated tokens. Only line_non_parsed still has the text as written.
    const std::vector<std::wstring> tokens = {L"show", L"3", L"z"};
    EXPECT_EQ(seen[0].tokens, tokens);
    EXPECT_EQ(seen[0].line, L"show 3 z");
    EXPECT_EQ(seen[0].line_non_parsed, L"show (1 + 2) z");
    EXPECT_EQ(seen[0].source_parser_unique_id, 0);
    EXPECT_EQ(seen[0].parse_type, 0);
    // The result handed to ParseScriptLine reaches the handler of the first piece unchanged, which
    // lets a command react to how the line before it ended.
    EXPECT_EQ(seen[0].previous_command_result, CommandResult::branch_not_taken);
}

TEST_F(ScriptLine, LineAndCommandMacrosRewriteTheLine) {
    Start(L"greet\n"
          L"go now\n"
          L"macro greet x\n",
          false);
    // A line macro is a pattern tried on the line. Anchored at both ends, it rewrites greet alone
    // but not macro greet x, where the word stands in the middle.
    Sys().script.Macros.getCurValForWrite().Write()[L"^greet$"] = ScriptVars::MacroInfo(L"rec hello", L"");
    // A command macro replaces just the first word and keeps the arguments, so go now becomes rec
    // went now.
    Sys().script.CommandMacros.getCurValForWrite().Write()[L"go"] = ScriptVars::MacroInfo(L"rec went", L"");
    RegisterCommand(L"macro", [&](const ParseInfo& info) {
        ran.push_back(info.line);
        return CommandResult::success;
    }, {}, 3, 3);
    main->ReadScript(-1);
    const Lines expected = {L"rec hello", L"rec went now", L"macro greet x"};
    EXPECT_EQ(ran, expected);
}

TEST_F(ScriptLine, SyncMarkWaitsForTheCommandOnlyWhenItWaits) {
    Start(L".rec a\n"
          L".wait 100\n"
          L"rec b\n",
          true);
    Tick();
    EXPECT_EQ(main->getParserState(), PS::WAIT_TIME);
    EXPECT_EQ(main->info.readlineno, 2);
    EXPECT_EQ(ran, Lines{L"rec a"});

    ParseHandler sent(L"sender", L".rec c");
    // An object's line has no script position to hold back, so the marked command is refused
    // before it runs and rec c is not recorded.
    EXPECT_EQ(sent.ParseLine(0), CommandResult::failed);
    EXPECT_TRUE(env.log.Contains(L"sync command cannot be from non-script source"));
    EXPECT_EQ(ran, Lines{L"rec a"});
}

TEST_F(ScriptLine, SyncMarkWithoutCommandIsReportedAndSkipped) {
    Start(L"rec a\n", true);
    // Only the empty piece is dropped. The rest of the line still runs, the line counts as a
    // success, and the parser stays in the PARSE_CONT state that Start gave it.
    EXPECT_EQ(ParseHandler(L". | rec b", 0).ParseScriptLine(0, CommandResult::success), CommandResult::success);
    EXPECT_TRUE(env.log.Contains(L"command line starts with sync identifier '.' but no command given"));
    EXPECT_EQ(ran, Lines{L"rec b"});
    EXPECT_EQ(main->getParserState(), PS::PARSE_CONT);
}

TEST_F(ScriptLine, LineResumesAfterThePieceThatWaited) {
    Start(L"rec a | wait 50 | rec d\n"
          L"rec e\n",
          true);
    Tick();
    EXPECT_EQ(ran, Lines{L"rec a"});
    // Pieces count from 0, so 2 is rec d, the piece after the wait. Storing the index of the wait
    // itself would start the wait over on each resume.
    EXPECT_EQ(main->info.continue_parsing_command_index, 2);
    EXPECT_EQ(main->info.readlineno, 0) << "the line is not done yet";

    // 60 ms is more than the 50 ms wait, so this tick finishes the line from piece 2 and reads the
    // next line as well. rec a must not appear a second time.
    Tick(60);
    const Lines expected = {L"rec a", L"rec d", L"rec e"};
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(main->info.continue_parsing_command_index);
    EXPECT_EQ(main->info.readlineno, 2);
}

TEST_F(ScriptLine, PieceWaitingForAResourceRunsAgainWhenItArrives) {
    int fetches = 0;
    RegisterCommand(L"fetch", [&](const ParseInfo&) {
        // The first call asks to wait and the second succeeds, so the command has to run twice to
        // complete.
        return ++fetches == 1 ? CommandResult::wait_threaded_resource_fetch : CommandResult::success;
    }, {}, 1, 1);
    bool pending = true;
    GetParserWaitHooks().fetchPending = [&] { return pending; };
    Start(L"rec a | fetch | rec b\n", true);
    Tick();
    EXPECT_EQ(main->getParserState(), PS::WAIT_THREADED_RESOURCE_FETCH);
    // Unlike after a timed wait, the index stays on the waiting piece itself, since fetch must run
    // again once its resource is there. rec a, at index 0, is not repeated.
    EXPECT_EQ(main->info.continue_parsing_command_index, 1);
    Tick();
    EXPECT_EQ(fetches, 1) << "still loading";

    pending = false;
    Tick();
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(ran, (Lines{L"rec a", L"rec b"}));
}

TEST_F(ScriptLine, NegativeResumeIndexRunsNothing) {
    Start(L"rec a\n", true);
    // The resume index is taken from the parser's info, not from the request, so setting it on
    // main affects the separately built request below. The negative value is reported and the line
    // is given up before its first piece.
    main->info.continue_parsing_command_index = -1;
    EXPECT_EQ(ParseHandler(L"rec a", 0).ParseScriptLine(0, CommandResult::success),
              CommandResult::invalid_resume_index);
    EXPECT_TRUE(env.log.Contains(L"FAILED CHECK: start_parsing_command_index >= 0"));
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScriptLine, ObjectLinesAreCommandsEvenInTextMode) {
    Start(L"scenario\n", false);
    main->ReadScript(-1);
    // Without text mode on, the object's line would run as a command anyway and the test would
    // prove nothing.
    ASSERT_TRUE(main->parsing_scenario.getCurVal(true));
    ParseHandler(L"button", L"rec from button // note").ParseLine(0);
    EXPECT_EQ(ran, Lines{L"rec from button"});
}

TEST_F(ScriptLine, CurrentLineTextsNameTheLineAndItsSource) {
    Start(L"rec a\n", false);
    ParseHandler(L"btn_ok", L"rec pressed").ParseLine(0);
    // The texts still describe the last line after its ParseLine has returned, so an error raised
    // later can name it.
    EXPECT_EQ(GetCurParseLine(), L"rec pressed");
    EXPECT_EQ(GetCurParseLineShort(), L"line: rec pressed, source: obj: 'btn_ok'");
    EXPECT_EQ(GetCurParseLineInfo(), L"cur parse line: rec pressed\nscript index: 0\nsource: obj: 'btn_ok'");

    std::wstring inside;
    // The given name stands in for the line only while the callback runs. The source stays that of
    // the object, and the line before is put back afterwards.
    RunWithCurParseLine(L"Execute_datavar", [&] { inside = GetCurParseLineShort(); });
    EXPECT_EQ(inside, L"line: Execute_datavar, source: obj: 'btn_ok'");
    EXPECT_EQ(GetCurParseLine(), L"rec pressed");

    ParseHandler(L"rec read", 0).ParseScriptLine(0, CommandResult::success);
    // A script line has no object behind it, so the source part is left out entirely.
    EXPECT_EQ(GetCurParseLineShort(), L"line: rec read");
    // rfind with position 0 tests only the start of the dump, so whatever follows the blank line
    // is left open.
    EXPECT_EQ(Mgr().GetStackDump().rfind(L"[Stack]\ncur parse line: rec read\nscript index: 0\n\n", 0), 0u);
}

} // namespace
} // namespace kmr::test

// The reading loop: where reading stops (destination, end of text, waits, the frame budget,
// parallel scripts, the line guard) and how it resumes in the next tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptRunSupport.h"

namespace kmr::test {
namespace {

using PS = ParserState;
using Lines = std::vector<std::wstring>;

using ScriptRead = ScriptRun;

std::wstring NumberedLines(int count, const wchar_t* command = L"rec") {
    std::wstring text;
    for (int i = 1; i <= count; ++i) text += std::wstring(command) + L" " + std::to_wstring(i) + L"\n";
    return text;
}

TEST_F(ScriptRead, EditModeReadsToTheDestinationLine) {
    Start(NumberedLines(10), false);
    ASSERT_TRUE(main->ReadScript(5));
    const Lines expected = {L"rec 1", L"rec 2", L"rec 3", L"rec 4", L"rec 5"};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(main->info.readlineno, 5);
    EXPECT_EQ(CoreHelper::CoreVars().GetMainParserLine(), 5);

    // The editor moves the cursor further down: reading goes on from where it stopped.
    ASSERT_TRUE(main->ReadScript(7));
    EXPECT_EQ(ran.size(), 7u);
    EXPECT_EQ(main->info.readlineno, 7);
}

TEST_F(ScriptRead, DestinationPastTheEndStopsAtTheEnd) {
    Start(L"rec 1\nrec 2", false);
    EXPECT_TRUE(main->ReadScript(40));
    EXPECT_EQ(ran, (Lines{L"rec 1", L"rec 2"})) << "a last line without a line break still runs";
    EXPECT_EQ(main->info.readlineno, 2);
    EXPECT_EQ(main->getParserState(), PS::PARSE_FIN);
}

TEST_F(ScriptRead, EditModeIgnoresWaitsAndDestinationBelowOneMeansNone) {
    Start(L"rec 1\nwait 100\nstop\nrec 2\n", false);
    EXPECT_TRUE(main->ReadScript(0));
    EXPECT_EQ(ran, (Lines{L"rec 1", L"rec 2"}));
    EXPECT_EQ(main->info.readlineno, 4);
}

TEST_F(ScriptRead, SubParserIgnoresTheDestination) {
    Start(L"rec main\n", false);
    auto sub = Push(L"sub.txt", NumberedLines(4, L"rec s"), 2);
    EXPECT_TRUE(sub->ReadScript(2));
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_EQ(sub->getParserState(), PS::PARSE_FIN);
    EXPECT_TRUE(sub->IsFinished());
}

TEST_F(ScriptRead, PlayModeReadsUntilAWaitAndResumesWhenItEnds) {
    Start(L"rec 1\nwait 100\nrec 2\n", true);
    Tick();
    EXPECT_EQ(ran, Lines{L"rec 1"});
    EXPECT_EQ(main->getParserState(), PS::WAIT_TIME);

    // 16 ms ticks: the 100 ms wait ends in the seventh tick (112 ms), which reads on at once.
    for (int tick = 1; tick <= 6; ++tick) {
        Tick(16);
        EXPECT_EQ(ran.size(), 1u) << "tick " << tick;
    }
    Tick(16);
    EXPECT_EQ(ran, (Lines{L"rec 1", L"rec 2"}));
    EXPECT_TRUE(env.log.Contains(L"[Parser:Continue] WAIT TIME COMPLETE. duration:100ms (actual:112ms)"));
}

TEST_F(ScriptRead, ParallelScriptRunsOneCountingLinePerTick) {
    Start(L"stop\n", true);
    Push(L"par.txt", L"rec p1\n\n// comment\nrec p2\nrec p3\n", 4);
    Tick();
    EXPECT_EQ(ran, Lines{L"rec p1"});
    Tick();
    EXPECT_EQ(ran, (Lines{L"rec p1", L"rec p2"})) << "empty and comment lines do not count";
    Tick();
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(ScriptRead, FrameBudgetCutsReadingAndTheNextTickGoesOn) {
    UseFakeClock();
    Start(NumberedLines(4, L"slow"), true);
    Mgr().Continue(16);
    // 5 ms per line: after the second line more than 1000/120 ms have passed.
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(main->getParserState(), PS::WAIT_CORE_UPDATE);

    CTimeMgr::GetInstance().AddUpdateFrame();
    Mgr().Continue(16);
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(ScriptRead, TheReaderHasItsBudgetEvenWhenTheTickSpentItsOwnBeforeReading) {
    UseFakeClock();
    Start(NumberedLines(6, L"slow"), true);
    // The objects of a big scene took 7 ms of the tick before the reader's turn. The reader
    // still reads for a budget's worth from its own start (two 5 ms lines), not one line only:
    // a script that makes thousands of objects would otherwise take a tick per line.
    CTimeMgr::GetInstance().AddUpdateFrame();
    nowNs += 7'000'000;
    Mgr().Continue(16);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(main->getParserState(), PS::WAIT_CORE_UPDATE);
}

TEST_F(ScriptRead, ABusyReaderReadsLongerEachTickUntilItRunsOutOfLines) {
    UseFakeClock();
    Start(NumberedLines(19, L"slow") + L"wait 100\n", true);
    // 5 ms lines. Each pass the budget cut doubles the next one's, up to the cap: 2 lines
    // (8.3 ms), 4 (16.7 ms), 7 (33.3 ms), then the 6 left and the wait, which ends the busy spell.
    const struct {
        std::size_t ranAfter;
        bool busy;
        double nextBudgetMs;
    } passes[] = {
        {2, true, 2 * CTimeMgr::kFrameBudgetMs},
        {6, true, 4 * CTimeMgr::kFrameBudgetMs},
        {13, true, CParserMgr::kMaxReadBudgetMs},
        {19, false, CTimeMgr::kFrameBudgetMs},
    };
    for (const auto& pass : passes) {
        CTimeMgr::GetInstance().AddUpdateFrame();
        Mgr().Continue(16);
        EXPECT_EQ(ran.size(), pass.ranAfter);
        EXPECT_EQ(Mgr().IsReaderBusy(), pass.busy) << "after " << pass.ranAfter << " lines";
        EXPECT_DOUBLE_EQ(Mgr().ReadBudgetMs(), pass.nextBudgetMs) << "after " << pass.ranAfter << " lines";
    }
}

TEST_F(ScriptRead, ScriptsOfTypeThreeAreNeverCutAndRunAsSentLines) {
    UseFakeClock();
    Start(L"stop\n", true);
    std::vector<int> parseTypes;
    RegisterCommand(L"kind", [&](const ParseInfo& info) {
        parseTypes.push_back(info.parse_type);
        nowNs += 5'000'000;
        return CommandResult::success;
    }, {}, 1, 1);
    Push(L"sys.txt", L"kind\nkind\nkind\nkind\n", 3);
    Mgr().Continue(16);
    EXPECT_EQ(parseTypes, (std::vector<int>{1, 1, 1, 1}));
}

const std::wstring kLoopMessage =
    L"Parser::ReadScript_Parse breaking. potential infinite loop: read more than limited line count: 5000";

TEST_F(ScriptRead, ALongScriptReadStraightPassesTheLineGuardWithoutAWord) {
    // A pass stops at 5000 lines at the latest; a script that only goes forward is no loop, so
    // the next tick reads on and the last of 100,000 lines is reached.
    constexpr int kLines = 100'000;
    Start(NumberedLines(kLines) + L"stop\n", true);
    Tick();
    EXPECT_LE(ran.size(), 5000u);
    EXPECT_EQ(main->getParserState(), PS::WAIT_CORE_UPDATE);
    for (int tick = 0; tick < 2 * kLines && ran.size() < kLines; ++tick) Tick();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(ran.back(), L"rec 100000");
    EXPECT_FALSE(env.log.Contains(kLoopMessage));
}

TEST_F(ScriptRead, TheEditorReadsALongScriptStraightToItsEnd) {
    CoreHelper::CoreVars().runMode = 2;
    Start(NumberedLines(12'000), false);
    Mgr().ResetReadLineCount();
    EXPECT_TRUE(main->ReadScript(11'000));
    EXPECT_EQ(ran.size(), 11'000u);
    EXPECT_EQ(main->getParserState(), PS::PARSE_CONT);
    EXPECT_FALSE(env.log.Contains(L"FAILED CHECK"));
}

TEST_F(ScriptRead, ALoopAtTheLineGuardIsReportedOnceAndReadingGoesOn) {
    // Lines 2, 3 and 5 loop for good: the jump down over line 4 is no loop, the jump up is.
    Start(L"rec 1\nrec 2\njumpTo 5\nrec skipped\njumpTo 2\n", true);
    Tick();
    EXPECT_EQ(main->getParserState(), PS::WAIT_CORE_UPDATE) << "reading goes on in the next tick";
    EXPECT_TRUE(env.log.Contains(kLoopMessage));
    EXPECT_TRUE(env.log.Contains(L"(script 'scripts/main.txt', line ")) << env.log.Text().substr(0, 3000);
    const std::size_t afterFirst = ran.size();
    env.log.Clear();
    Tick();
    Tick();
    EXPECT_GT(ran.size(), afterFirst);
    EXPECT_FALSE(env.log.Contains(kLoopMessage)) << "the same loop is reported once";
    EXPECT_EQ(std::count(ran.begin(), ran.end(), L"rec skipped"), 0);
}

TEST_F(ScriptRead, ALoopThatEndsIsReportedAndTheScriptReadsOnToItsEnd) {
    // Two scripts' worth of lines: line 3 jumps back once, after 4000 lines of the first round.
    std::wstring text = NumberedLines(4000) + L"once\n" + NumberedLines(2000, L"rec tail") + L"stop\n";
    int jumps = 0;
    RegisterCommand(L"once", [&jumps](const ParseInfo& info) {
        if (jumps++ == 0) Mgr().FindParserById(info.source_parser_unique_id)->JumpToLine(1);
        return CommandResult::success;
    }, {}, 1, 1);
    Start(text, true);
    for (int tick = 0; tick < 100 && (ran.empty() || ran.back() != L"rec tail 2000"); ++tick) Tick();
    EXPECT_EQ(ran.back(), L"rec tail 2000");
    EXPECT_EQ(ran.size(), 4000u * 2 + 2000u);
}

TEST_F(ScriptRead, LoopGuardInEditModeStopsTheRead) {
    CoreHelper::CoreVars().runMode = 2;
    Start(L"rec 1\njumpTo 1\n", false);
    Mgr().ResetReadLineCount();
    main->ReadScript(-1);
    EXPECT_EQ(main->getParserState(), PS::PARSE_FIN_MAYBE_INFINITE_LOOP);
    EXPECT_TRUE(env.log.Contains(L"FAILED CHECK: false"));
}

TEST_F(ScriptRead, RetriedLineInEditModeMeetsTheLineGuard) {
    CoreHelper::CoreVars().runMode = 2;
    Start(L"rec 1\nretry\nrec 2\n", false);
    Mgr().ResetReadLineCount();
    main->ReadScript(-1);
    EXPECT_EQ(main->getParserState(), PS::PARSE_FIN_MAYBE_INFINITE_LOOP);
    EXPECT_LE(retries, 5000);
    EXPECT_GT(retries, 1);
    EXPECT_EQ(ran, Lines{L"rec 1"});
    EXPECT_EQ(main->info.readlineno, 1) << "the retried line is still to run";
    // In the editor the guard is a failed check, so that an attached debugger stops there.
    EXPECT_TRUE(env.log.Contains(L"FAILED CHECK: false"));
}

TEST_F(ScriptRead, RetriedLineInPlayModeRunsAgainInTheNextTick) {
    Start(L"rec 1\nretry\nrec 2\n", true);
    Tick();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(main->info.continue_parsing_command_index, 0);
    Tick();
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(ran, Lines{L"rec 1"});
}

TEST_F(ScriptRead, SentLinesWaitForTheQueueAndHoldTheParsers) {
    Start(L"send rec sent\nrec 2\nrec 3\n", true);
    // One pass: the send runs, its line is queued, and the parser reads on in this pass.
    Mgr().Continue(16);
    EXPECT_EQ(ran, (Lines{L"rec 2", L"rec 3"}));
    EXPECT_EQ(Mgr().HoldForSentLine(), 1);

    CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    EXPECT_EQ(ran.back(), L"rec sent");
    EXPECT_EQ(Mgr().HoldForSentLine(), 0);
}

TEST_F(ScriptRead, HeldParsersReadNothingUntilTheSentLineHasRun) {
    Start(L"rec 1\n", true);
    ParseHandler request(L"btn", L"rec sent");
    request.hold_for_sent_line = true;
    request.ExecuteInBaseParser();
    Mgr().Continue(16);
    EXPECT_TRUE(ran.empty());
    Tick();
    EXPECT_EQ(ran, Lines{L"rec sent"});
    Tick();
    EXPECT_EQ(ran, (Lines{L"rec sent", L"rec 1"}));
}

TEST_F(ScriptRead, SameHeldLineSentTwiceDoesNotHoldTheParsersForGood) {
    Start(L"rec 1\n", true);
    for (int i = 0; i < 2; ++i) {
        ParseHandler request(L"btn", L"rec sent");
        request.hold_for_sent_line = true;
        request.ExecuteInBaseParser();
    }
    CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    EXPECT_EQ(ran, Lines{L"rec sent"}) << "the queue merges the two";
    EXPECT_EQ(Mgr().HoldForSentLine(), 0);
    Mgr().Continue(16);
    EXPECT_EQ(ran.back(), L"rec 1");
}

TEST_F(ScriptRead, EditModeRunsSentLinesAtOnce) {
    Start(L"rec 1\n", false);
    ParseHandler request(L"btn", L"rec sent");
    request.hold_for_sent_line = true;
    request.ExecuteInBaseParser();
    EXPECT_EQ(ran, Lines{L"rec sent"});
    EXPECT_EQ(Mgr().HoldForSentLine(), 0);
}

TEST_F(ScriptRead, EngineStateYieldsAndResumes) {
    Start(L"rec 1\nrec 2\n", true);
    CoreHelper::CoreVars().engineState = EngineState::paused;
    Tick();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(main->getParserState(), PS::ENGINE_STATE_YIELD);
    CoreHelper::CoreVars().engineState = EngineState::normal;
    Tick();
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(ScriptRead, ContinueWithoutScriptIdReadsNothing) {
    Start(L"rec 1\n", true);
    main->_custom_id.Reset(L"");
    EXPECT_FALSE(main->Continue(16));
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(env.log.Contains(L"FAILED CHECK: !_custom_id.getCurVal().empty() && !_filepath_from_kmr_top.empty()"));
}

} // namespace
} // namespace kmr::test

// The parser record: creation, resets, the line-tracked reading position, the state transition
// rules, and entering and ending every wait.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "ParserTestSupport.h"
#include "foundation/StreamLoadMgr.h"
#include "script/ParserServices.h"

namespace kmr::test {
namespace {

using PS = ParserState;

TEST(ParserStateNames, EveryStateHasItsNameAndGapsAreInvalid) {
    // Values are plain integers rather than enumerators, so the table can also hold numbers
    // outside the named states. For those the expected text is INVALID followed by the number, as
    // with 7, 8, 27 and 30.
    const struct {
        int value;
        const wchar_t* name;
    } cases[] = {
        {0, L"FORBID_READ"}, {1, L"PARSE_CONT"}, {3, L"PARSE_SCRIPT_FIN"}, {6, L"TRY_WAIT_CMDFIN"},
        {9, L"WAIT_TIME"}, {23, L"WAIT_THREADED_RESOURCE_FETCH"},
        // State 26 can be entered, so it must print as itself.
        {26, L"WAIT_STATE_UPDATE"}, {28, L"PARALLEL_SCRIPT_YIELD"}, {29, L"ENGINE_STATE_YIELD"},
        {7, L"INVALID: 7"}, {8, L"INVALID: 8"}, {27, L"INVALID: 27"}, {30, L"INVALID: 30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParserStateToString(static_cast<PS>(c.value)), c.name) << c.value;
    }
}

class ParserTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the environment is reset before and after
    // every one. Tests can therefore change play mode, the core flags or the wait hooks without
    // putting them back.
    ParserEnv env;
};

TEST_F(ParserTest, FreshParserHasTheStartValues) {
    auto p = MakeParser(L"menu");
    ASSERT_TRUE(p);
    // A new parser starts in PARSE_FIN, not in a reading state. That is why many tests below first
    // call setParserState with PARSE_CONT before they try to enter a wait.
    EXPECT_EQ(p->getParserState(), PS::PARSE_FIN);
    EXPECT_EQ(p->info.readlineno, 0);
    EXPECT_EQ(p->info.unique_id, -1);
    EXPECT_EQ(p->info.parser_index, -1);
    EXPECT_EQ(p->info.source_script_id, -1);
    EXPECT_TRUE(p->info.allow_parse.getCurVal(true));
    EXPECT_TRUE(p->info.using_macros.getCurVal(true));
    EXPECT_FALSE(p->info.auto_on_camera.getCurVal(true));
    EXPECT_EQ(p->info.last_line_tried_blank_autowait.getCurVal(true), -2);
    EXPECT_FALSE(p->parsing_scenario.getCurVal(true));
    EXPECT_EQ(p->_custom_id.getCurVal(true), L"menu");
}

TEST_F(ParserTest, ScriptIdWithADotIsNormalisedAsAPath) {
    auto p = MakeParser(L"sub\\menu.txt start");
    ASSERT_TRUE(p);
    // The dot makes the whole id go through NFilepath, the start word after the blank included,
    // which also gives it a leading slash. An id without a dot, such as "menu" in the test above,
    // is kept as given.
    EXPECT_EQ(p->_custom_id.getCurVal(true), NFilepath(L"sub\\menu.txt start").GetFilepath());
    EXPECT_EQ(p->_custom_id.getCurVal(true).front(), L'/');
}

TEST_F(ParserTest, CreateReadsTheFileOrReportsItMissing) {
    // A missing file yields an empty pointer, so a caller has to test the result before using it.
    // The log line names the normalised path, not the text passed in, so the expected message is
    // built through NFilepath as well.
    EXPECT_FALSE(Parser::Create(L"none", NFilepath(L"Scripts/none.txt"), 1));
    EXPECT_TRUE(env.log.Contains(NFilepath(L"Scripts/none.txt").GetFilepath() + L" does not exist"));
}

TEST_F(ParserTest, ReadingAdvancesTheLineAndPublishesTheMainParserLine) {
    // The text mixes both kinds of line end and has no newline after "third", so the test covers
    // stripping the carriage return as well as reading a last line that is not terminated.
    auto p = MakeParser(L"main", L"first\r\nsecond\nthird");
    // The index must be 0 before the first read, because the line number published in the core
    // variables is that of the main parser. A new parser has index -1.
    p->info.parser_index = 0;
    std::wstring line;
    ASSERT_TRUE(p->ReadNextLine(line));
    EXPECT_EQ(line, L"first");
    EXPECT_EQ(p->cur_cmd_text, L"first");
    EXPECT_EQ(CoreHelper::CoreVars().GetMainParserLine(), 1);
    ASSERT_TRUE(p->ReadNextLine(line));
    ASSERT_TRUE(p->ReadNextLine(line));
    EXPECT_EQ(line, L"third");
    EXPECT_EQ(p->info.readlineno, 3);
    EXPECT_TRUE(p->IsFinished());
    // Reading past the end fails without moving the position: the line number stays 3, so repeated
    // calls at the end do not make it drift.
    EXPECT_FALSE(p->ReadNextLine(line));
    EXPECT_EQ(p->info.readlineno, 3);

    ASSERT_TRUE(p->JumpToLine(2));
    EXPECT_FALSE(p->IsFinished());
    EXPECT_EQ(p->info.readlineno, 1);
    ASSERT_TRUE(p->ReadNextLine(line));
    EXPECT_EQ(line, L"second");
    EXPECT_FALSE(p->JumpToLine(10));
}

TEST_F(ParserTest, FinishedMeansEndOfTextOrScriptFinOnASubParser) {
    auto main = MakeParser(L"main");
    main->info.parser_index = 0;
    // The state is written directly because setParserState does not put a parser with index 0 into
    // PARSE_SCRIPT_FIN in any row of the transition table below. The sub parser, with index 1, can
    // take the normal way.
    main->_ParserState = PS::PARSE_SCRIPT_FIN;
    EXPECT_FALSE(main->IsFinished());
    auto sub = MakeParser(L"sub");
    sub->info.parser_index = 1;
    sub->setParserState(PS::PARSE_SCRIPT_FIN);
    EXPECT_TRUE(sub->IsFinished());
}

TEST_F(ParserTest, ResetWithContentKeepsIdsAndStateAndRestartsTheRunInfo) {
    auto p = MakeParser(L"main", L"x\ny\n");
    p->info.parser_index = 0;
    p->info.unique_id = 0;
    p->info.waiting_for_branch_script_ids = {4, 5};
    p->info.readlineTracker[1] = 3;
    p->info.starting_point = L"start";
    p->info.created_at = L"here";
    p->setParserState(PS::PARSE_CONT);
    std::wstring line;
    // The return values are ignored here. The reads only carry the position through the old
    // two-line text, so that the reset has a used-up position to undo.
    p->ReadNextLine(line);
    p->ReadNextLine(line);
    p->ReadNextLine(line);

    p->reset_with_content(NFilepath(L"Scripts/new.txt"), L"one\ntwo\n");
    EXPECT_EQ(p->info.parser_index, 0);
    EXPECT_EQ(p->info.unique_id, 0);
    // After a reset the number is 1, unlike the 0 of a new parser, yet the next read still returns
    // the first line of the new text. Code that compares line numbers has to allow for both
    // starting values.
    EXPECT_EQ(p->info.readlineno, 1);
    EXPECT_TRUE(p->info.waiting_for_branch_script_ids.empty());
    EXPECT_TRUE(p->info.readlineTracker.empty());
    EXPECT_TRUE(p->info.starting_point.empty());
    EXPECT_TRUE(p->info.created_at.empty());
    // The state survives the reset, so a parser that was reading goes on reading the new text
    // without another state change.
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
    EXPECT_EQ(p->_custom_id.getCurVal(true), NFilepath(L"Scripts/new.txt").GetFilepath());
    EXPECT_EQ(p->GetContent(), L"one\ntwo\n");
    EXPECT_FALSE(p->IsFinished());
    ASSERT_TRUE(p->ReadNextLine(line));
    EXPECT_EQ(line, L"one");
}

TEST_F(ParserTest, ResetForJumpRestoresTheLineVersions) {
    SetPlayMode(false);
    SceneLineContext().curScriptLine = 5;
    auto p = MakeParser(L"main");
    p->info.continue_parsing_command_index = 2;
    p->info.last_line_tried_blank_autowait.getCurValForWrite() = 5;
    p->Variables.getCurValForWrite().vars[L"x"] = VNVar(1.0f, VNVarRange::TEMP_LOCAL);
    p->info.using_macros.getCurValForWrite() = false;

    // With false, the pending command index and the blank autowait line go back to their start
    // values, while the variables and the macro switch keep what was written. Passing true, as
    // further down, resets those two as well.
    p->ResetForJump(false);
    EXPECT_FALSE(p->info.continue_parsing_command_index);
    EXPECT_EQ(p->info.last_line_tried_blank_autowait.getCurVal(true), -2);
    EXPECT_EQ(p->Variables.getCurVal(true).vars.size(), 1u);
    EXPECT_FALSE(p->info.using_macros.getCurVal(true));

    p->ResetForJump(true);
    EXPECT_TRUE(p->Variables.getCurVal(true).vars.empty());
    EXPECT_TRUE(p->info.using_macros.getCurVal(true));
}

TEST(MakeScriptStartText, JoinsPathWordAndValuesWithBlanks) {
    const NFilepath path(L"Scripts/a.txt");
    const std::wstring p = path.GetFilepath();
    EXPECT_EQ(MakeScriptStartText(path, L"", {}), p);
    // An empty start word adds no blank of its own, so the values follow the path after a single
    // one: the path, then " 1 2". A doubled blank here would change the text that is compared.
    EXPECT_EQ(MakeScriptStartText(path, L"", {L"1", L"2"}), p + L" 1 2");
    EXPECT_EQ(MakeScriptStartText(path, L"mark", {L"v"}), p + L" mark v");
}

// The transition rules, case by case.
TEST_F(ParserTest, StateTransitionTable) {
    const struct {
        PS from;
        PS wanted;
        bool play;
        int runMode;
        int index;
        // This is the return value of setParserState, kept apart from the resulting state because
        // the two can disagree. In edit mode a request for WAIT_TIME returns true although the
        // parser stays in PARSE_CONT, so callers cannot take true to mean that the wait was
        // entered.
        bool accepted;
        PS after;
    } cases[] = {
        {PS::WAIT_TIME, PS::WAIT_TWEEN_FINISH, true, 1, 1, false, PS::WAIT_TIME},
        {PS::WAIT_TIME, PS::PARSE_CONT, true, 1, 1, true, PS::PARSE_CONT},
        {PS::PARSE_CONT, PS::WAIT_TWEEN_FINISH, true, 1, 1, true, PS::WAIT_TWEEN_FINISH},
        {PS::PARALLEL_SCRIPT_YIELD, PS::WAIT_TIME, true, 1, 1, false, PS::PARALLEL_SCRIPT_YIELD},
        {PS::ENGINE_STATE_YIELD, PS::WAIT_BTNSEL, true, 1, 1, false, PS::ENGINE_STATE_YIELD},
        {PS::WAIT_BTNSEL, PS::PARALLEL_SCRIPT_YIELD, true, 1, 1, false, PS::WAIT_BTNSEL},
        {PS::PARSE_SCRIPT_FIN, PS::PARSE_CONT, true, 1, 1, false, PS::PARSE_SCRIPT_FIN},
        {PS::PARSE_CONT, PS::PARSE_SCRIPT_FIN, true, 1, 0, false, PS::PARSE_CONT},   // stand-alone main
        {PS::PARSE_CONT, PS::PARSE_SCRIPT_FIN, false, 2, 0, true, PS::PARSE_CONT},   // edit mode: ignored
        {PS::PARSE_CONT, PS::PARSE_SCRIPT_FIN, true, 2, 0, true, PS::PARSE_FIN},     // test play
        {PS::PARSE_CONT, PS::PARSE_SCRIPT_FIN, true, 1, 1, true, PS::PARSE_SCRIPT_FIN},
        {PS::PARSE_CONT, PS::WAIT_TIME, false, 2, 0, true, PS::PARSE_CONT},          // no waits in edit mode
        {PS::PARSE_CONT, PS::PARSE_FIN, false, 2, 0, true, PS::PARSE_CONT},
        {PS::PARSE_FIN, PS::PARSE_CONT, false, 2, 0, true, PS::PARSE_CONT},
        {PS::PARSE_CONT, PS::TRY_WAIT_CMDFIN, false, 2, 0, true, PS::TRY_WAIT_CMDFIN},
        {PS::PARSE_CONT, PS::PARALLEL_SCRIPT_YIELD, false, 2, 1, true, PS::PARALLEL_SCRIPT_YIELD},
    };
    for (const auto& c : cases) {
        SetPlayMode(c.play);
        CoreHelper::CoreVars().runMode = c.runMode;
        auto p = MakeParser(L"t");
        p->info.parser_index = c.index;
        // Writing the field directly puts the parser into the starting state without applying the
        // rules under test. Going through setParserState would fail for some rows, for example a
        // wait as the starting state outside play mode.
        p->_ParserState = c.from;
        EXPECT_EQ(p->setParserState(c.wanted), c.accepted)
            << ParserStateToString(c.from) << " -> " << ParserStateToString(c.wanted);
        EXPECT_EQ(p->getParserState(), c.after)
            << ParserStateToString(c.from) << " -> " << ParserStateToString(c.wanted);
    }
    // The log collects messages over the whole table, so these checks after the loop find the text
    // from any refused row. They cover the three reasons: wait to wait, script fin at index 0, and
    // leaving PARSE_SCRIPT_FIN.
    EXPECT_TRUE(env.log.Contains(L"invalid operation. trying to set parser state: WAIT_TWEEN_FINISH from state: WAIT_TIME"));
    EXPECT_TRUE(env.log.Contains(L"script_fin should not be used in script index 0."));
    EXPECT_TRUE(env.log.Contains(L"parser state currently: PARSE_SCRIPT_FIN. preventing state change"));
}

TEST_F(ParserTest, EnteringAWaitOrFinRestartsTheReadLineCount) {
    CParserMgr::CreateInstance();
    RegisterScriptSeams();
    auto& mgr = CParserMgr::GetInstance();
    for (PS wanted : {PS::PARSE_FIN, PS::WAIT_TIME}) {
        SetPlayMode(false);
        auto p = MakeParser(L"t");
        // One line is counted and the limit is marked as reported before the state request, so
        // that both have something to lose when the count restarts.
        mgr.CountReadLine();
        mgr.SetLoopLimitReported();
        p->setParserState(wanted);
        // Outside play mode the request for WAIT_TIME leaves the state at PARSE_FIN. The count
        // must restart all the same, so the restart depends on the requested state and not on an
        // actual change.
        EXPECT_EQ(p->getParserState(), PS::PARSE_FIN);
        EXPECT_FALSE(mgr.LoopLimitReported());
        // This is one line short of the limit. Had the line counted before the request survived,
        // the total would be 1 + (max - 1) = max and the limit would already be reached here;
        // after a restart it takes one more line.
        for (int i = 0; i < CParserMgr::MaxLinesPerPass() - 1; ++i) mgr.CountReadLine();
        EXPECT_FALSE(mgr.ReadLineLimitReached());
        mgr.CountReadLine();
        EXPECT_TRUE(mgr.ReadLineLimitReached());
    }
}

TEST_F(ParserTest, WaitTimeRunsOnlyInPlayWithATimeAndWithoutSkipping) {
    int readMethod = 0;
    GetParserWaitHooks().textReadMethod = [&] { return readMethod; };
    auto p = MakeParser(L"t");
    p->setParserState(PS::PARSE_CONT);
    // Play mode is on and the read method is 0, so the negative time is the sole reason for the
    // refusal. The next two calls use a valid 100 and change one other condition each.
    p->StartWaitTime(-1);
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
    readMethod = 2;
    p->StartWaitTime(100);
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
    readMethod = 0;
    SetPlayMode(false);
    p->StartWaitTime(100);
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
    SetPlayMode(true);
    p->StartWaitTime(100);
    EXPECT_EQ(p->getParserState(), PS::WAIT_TIME);
    p->CountWaitTime(60);
    EXPECT_EQ(p->getParserState(), PS::WAIT_TIME);
    // Passed time adds up over ticks: 60 of 100 keeps the wait, 120 ends it. The wait may
    // overshoot, which is why the log gives both the requested 100ms and the actual 120ms.
    p->CountWaitTime(60);
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
    // Both counters return to zero with the end of the wait. A leftover passed time of 120 would
    // otherwise cut the next wait short.
    EXPECT_EQ(p->_script_delay_ms_total, 0);
    EXPECT_EQ(p->_script_delay_ms_passed, 0);
    EXPECT_TRUE(env.log.Contains(L"WAIT TIME COMPLETE. duration:100ms (actual:120ms)"));
}

// Fake outside world for the waits that the parser tests itself.
struct FakeWorld {
    std::set<std::wstring> objects;
    std::set<std::wstring> tweening;
    std::set<std::wstring> animating;
    // One flag answers for both the async and the threaded fetch wait, since both ask the same
    // hook.
    bool fetchPending = false;
    bool parseEventQueued = false;
    bool engineNormal = true;

    void Install() {
        // The hooks are global and the lambdas hold a pointer to this object, so it must stay
        // alive and in place while a parser may ask them. ParserEnv clears the hooks when the test
        // ends.
        auto& h = GetParserWaitHooks();
        h.objectExists = [this](const std::wstring& n) { return objects.count(n) > 0; };
        h.anyTweenRunning = [this](const std::unordered_set<std::wstring>& names) {
            for (const auto& n : names)
                if (tweening.count(n)) return true;
            return false;
        };
        h.animationRunning = [this](const std::wstring& n) { return animating.count(n) > 0; };
        h.fetchPending = [this] { return fetchPending; };
        h.parseEventQueued = [this] { return parseEventQueued; };
        h.engineStateNormal = [this] { return engineNormal; };
    }
};

TEST_F(ParserTest, WaitsTheParserTestsItselfEndWhenTheirConditionDoes) {
    FakeWorld world;
    world.Install();
    const struct {
        PS wait;
        // The cases share one world, so each row sets what it needs before its wait is tested, and
        // its unblock must lift the same condition again or a later row could be held up by it.
        std::function<void()> block;    // keeps the wait going
        std::function<void()> unblock;  // lets it end
    } cases[] = {
        {PS::WAIT_TWEEN_FINISH, [&] { world.tweening = {L"obj"}; }, [&] { world.tweening.clear(); }},
        {PS::WAIT_ANIMATION_FINISH, [&] { world.objects = {L"obj"}, world.animating = {L"obj"}; },
         [&] { world.animating.clear(); }},
        {PS::WAIT_OBJECT_DESTRUCTION, [&] { world.objects = {L"obj"}; }, [&] { world.objects.clear(); }},
        {PS::WAIT_ASYNC_RESOURCE_FETCH, [&] { world.fetchPending = true; }, [&] { world.fetchPending = false; }},
        {PS::WAIT_THREADED_RESOURCE_FETCH, [&] { world.fetchPending = true; }, [&] { world.fetchPending = false; }},
        {PS::WAIT_PARSE_EVENT, [&] { world.parseEventQueued = true; }, [&] { world.parseEventQueued = false; }},
        {PS::ENGINE_STATE_YIELD, [&] { world.engineNormal = false; }, [&] { world.engineNormal = true; }},
    };
    for (const auto& c : cases) {
        auto p = MakeParser(L"t");
        p->setParserState(PS::PARSE_CONT);
        // The name "gone" is unknown to the fake world in every row. It must not keep a wait
        // going, so the wait hangs on "obj" alone.
        p->_wait_obj_names.getCurValForWrite() = {L"obj", L"gone"};
        p->_ParserState = c.wait;
        c.block();
        p->ResolveWaits();
        EXPECT_EQ(p->getParserState(), c.wait) << ParserStateToString(c.wait);
        c.unblock();
        EXPECT_FALSE(p->ResolveWaits());
        EXPECT_EQ(p->getParserState(), PS::PARSE_CONT) << ParserStateToString(c.wait);
        // The waited names are dropped when the wait ends, even for waits that do not look at
        // them. Old names would otherwise leak into the next object wait.
        EXPECT_TRUE(p->_wait_obj_names.getCurVal(true).empty());
    }
}

TEST_F(ParserTest, APendingFetchStopsEverythingElseThisTick) {
    FakeWorld world;
    world.Install();
    world.fetchPending = true;
    auto p = MakeParser(L"t");
    p->_ParserState = PS::WAIT_THREADED_RESOURCE_FETCH;
    // A true result tells the caller to do nothing more in this tick. Once the condition has gone,
    // as in the test above, the call returns false and reading can go on.
    EXPECT_TRUE(p->ResolveWaits());
    EXPECT_TRUE(p->IsWaitingForEvent());
}

TEST_F(ParserTest, ObjectWaitsOnNamesNeverCreatedEndAtTheNextTick) {
    for (PS wait : {PS::WAIT_OBJECT_DESTRUCTION, PS::WAIT_ANIMATION_FINISH, PS::WAIT_TWEEN_FINISH}) {
        auto p = MakeParser(L"t");
        p->setParserState(PS::PARSE_CONT);
        // No fake world is installed, so the hooks are as ParserEnv reset them. A script that
        // waits on a misspelt or never created object must go on instead of hanging.
        p->_wait_obj_names.getCurValForWrite() = {L"never"};
        p->setParserState(wait);
        p->ResolveWaits();
        EXPECT_EQ(p->getParserState(), PS::PARSE_CONT) << ParserStateToString(wait);
    }
}

TEST_F(ParserTest, YieldsAndTheStateUpdateWaitEndAtTheNextTick) {
    for (PS wait : {PS::WAIT_CORE_UPDATE, PS::PARALLEL_SCRIPT_YIELD, PS::WAIT_STATE_UPDATE}) {
        auto p = MakeParser(L"t");
        p->_ParserState = wait;
        // These waits have no condition to check: a single ResolveWaits call ends them, so they
        // last until the next tick at most.
        p->ResolveWaits();
        EXPECT_EQ(p->getParserState(), PS::PARSE_CONT) << ParserStateToString(wait);
    }
}

TEST_F(ParserTest, WaitsEndedFromOutsideHoldUntilTheirOwnerReleasesThem) {
    FakeWorld world;
    world.Install();
    for (PS wait : {PS::WAIT_CMDFIN, PS::WAIT_EXTERNAL_SCRIPT_FINISH, PS::WAIT_BTNSEL, PS::WAIT_MSGBOXSEL,
                    PS::WAIT_TEXTDISPLAYFIN, PS::WAIT_MOVIEFIN, PS::WAIT_MOVIEFIN_FREE, PS::WAIT_TEXTINPUT,
                    PS::WAIT_PREVENTCONTINUEREAD}) {
        auto p = MakeParser(L"t");
        p->setParserState(PS::PARSE_CONT);
        ASSERT_TRUE(p->setParserState(wait));
        // The fake world is empty, so a wait that was polled against it would end here. Three
        // ticks without a change show that ResolveWaits leaves these states alone, and that only
        // the later explicit change to PARSE_CONT frees the parser.
        for (int tick = 0; tick < 3; ++tick) p->ResolveWaits();
        EXPECT_EQ(p->getParserState(), wait) << ParserStateToString(wait);
        EXPECT_TRUE(p->IsWaitingForEvent());
        EXPECT_TRUE(p->setParserState(PS::PARSE_CONT)) << ParserStateToString(wait);
        EXPECT_FALSE(p->IsWaitingForEvent());
    }
}

TEST_F(ParserTest, ButtonPrefixIsClearedUnlessWaitingForAButton) {
    auto p = MakeParser(L"t");
    p->wait_btn_prefix.getCurValForWrite() = L"btn_";
    p->_ParserState = PS::WAIT_BTNSEL;
    p->ResolveWaits();
    EXPECT_EQ(p->wait_btn_prefix.getCurVal(true), L"btn_");
    p->setParserState(PS::PARSE_CONT);
    // The prefix is certain to be gone only after the next ResolveWaits following the end of the
    // button wait. While the state is WAIT_BTNSEL the same call leaves it in place.
    p->ResolveWaits();
    EXPECT_TRUE(p->wait_btn_prefix.getCurVal(true).empty());
}

TEST_F(ParserTest, WaitingForCalledScriptsCountsAsWaiting) {
    auto p = MakeParser(L"t");
    p->setParserState(PS::PARSE_CONT);
    EXPECT_FALSE(p->IsWaitingForEvent());
    // The state is still PARSE_CONT here. A non-empty set of called script ids is enough to count
    // as waiting, so checking the state alone would miss this case.
    p->info.waiting_for_branch_script_ids.insert(3);
    EXPECT_TRUE(p->IsWaitingForEvent());
}

// A fake effect standing in for a tween or transition started by a sync command.
struct FakeEffect {
    std::shared_ptr<Parser> parser;
    // Records whether this effect actually obtained the wait. End releases the parser only in that
    // case, so an effect that started without one cannot free a parser that is waiting for
    // something else.
    bool waiting = false;
    void Start() { waiting = EnterSyncCommandWait(*parser); }
    void End() {
        if (waiting) ReleaseSyncCommandWait(*parser);
    }
};

TEST_F(ParserTest, SyncCommandWaitsForItsEffectAndOnlyForIt) {
    auto p = MakeParser(L"t");
    p->setParserState(PS::PARSE_CONT);

    // A command that starts nothing: reading goes straight on.
    RunSyncCommand(*p, [] {});
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);

    FakeEffect effect{p};
    RunSyncCommand(*p, [&] { effect.Start(); });
    EXPECT_EQ(p->getParserState(), PS::WAIT_CMDFIN);
    // A tick does not end WAIT_CMDFIN. The wait lasts until the effect that entered it reports its
    // end.
    p->ResolveWaits();
    EXPECT_EQ(p->getParserState(), PS::WAIT_CMDFIN);
    effect.End();
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);

    // An effect started by a command that was not a sync command does not make the parser wait.
    FakeEffect loose{p};
    // Start runs outside RunSyncCommand here, so EnterSyncCommandWait refuses and returns false.
    // The permission to wait thus ends with the sync command and does not carry over to later
    // effects.
    loose.Start();
    EXPECT_FALSE(loose.waiting);
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
}

TEST_F(ParserTest, OutsidePlayModeASyncCommandNeverWaits) {
    SetPlayMode(false);
    auto p = MakeParser(L"t");
    p->setParserState(PS::PARSE_CONT);
    FakeEffect effect{p};
    // The effect asks for the wait from inside a sync command, as it should, but no wait is
    // entered outside play mode. Otherwise the parser would stand still until some effect ended.
    RunSyncCommand(*p, [&] { effect.Start(); });
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);
}

} // namespace
} // namespace kmr::test

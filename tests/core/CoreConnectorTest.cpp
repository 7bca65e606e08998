// The editor's test-play switch and jump to a line, run on the engine of a throw-away project
// hosted as the editor hosts it.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NovelWorld.h"
#include "core/NovelStateSwitch.h"
#include "editorlink/CoreConnectorEngine.h"
#include "input/InputMgr.h"
#include "text/BacklogLink.h"
#include "scene/ObjMgr.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr {
namespace {

using KmrCoreConnector::kPlayEditing;
using KmrCoreConnector::kPlayPaused;
using KmrCoreConnector::kPlayRunning;
using KmrCoreConnector::ResetToLine;
using KmrCoreConnector::TogglePlay_Internal;

class CoreConnectorTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // engine that did not start.
        ASSERT_TRUE(StartEngine(kEditor));
    }

    // The line the main parser reads next.
    static std::wstring NextLine() {
        std::wstring line;
        EXPECT_TRUE(MainParser().ReadNextLine(line));
        return line;
    }

    // Puts the edited script at a line, as the editor's cursor does.
    static void EditAt(int line) { ASSERT_TRUE(MainParser().warp_to_line(line)); }

    // The parser is moved first because the line it stands on counts as the object's creation
    // line. It is left there, so a test that needs another starting line calls EditAt again
    // afterwards. The returned pointer lets the test ask for the run state even after the manager
    // has dropped the object.
    std::shared_ptr<NObj> AddObjectAt(int line, const std::wstring& name) {
        EditAt(line);
        auto object = std::make_shared<test::PlainObject>(NType::empty, name);
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(object));
        return object;
    }

    // The values a play switch may change, compared as a whole so that a refused switch can be
    // shown to have touched none of them. A new field joins the comparison by itself, but the
    // braced lists in the tests would silently give it zero.
    struct Snapshot {
        bool gameplaymode;
        EngineState engineState;
        int states;
        int triggerline;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Now() {
        const kmr::CoreVars& vars = CoreHelper::CoreVars();
        return {vars.gameplaymode.load(), vars.engineState.load(), CoreHelper::VNStateCount(),
                vars.gamemode_triggerline};
    }
    // GoogleTest finds this through the argument's type and prints readable values instead of raw
    // bytes when a comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
        return out << "{play " << s.gameplaymode << ", state " << int(s.engineState) << ", stack " << s.states
                   << ", trigger " << s.triggerline << "}";
    }
};

TEST_F(CoreConnectorTest, TestPlayStartsPausesResumesAndStops) {
    EditAt(10);
    struct Step {
        int wanted;
        Snapshot after;
        bool logged;  // "[TogglePlay] Updating editor state to: n"
        // A key held before the step: a new or reverted state starts with every key free, and
        // resuming lets go of the keys held while paused.
        KeyState key;
    };
    const Step steps[] = {
        {kPlayEditing, {false, EngineState::normal, 1, 0}, false, KeyState::pressed},  // already editing
        {kPlayRunning, {true, EngineState::normal, 2, 10}, true, KeyState::none},      // start
        {kPlayRunning, {true, EngineState::normal, 2, 10}, false, KeyState::pressed},  // already running
        {kPlayPaused, {true, EngineState::paused, 2, 10}, true, KeyState::pressed},
        {kPlayPaused, {true, EngineState::paused, 2, 10}, false, KeyState::pressed},
        {kPlayRunning, {true, EngineState::normal, 2, 10}, true, KeyState::up},      // resume
        {kPlayEditing, {false, EngineState::normal, 1, -1}, true, KeyState::none},   // stop
    };
    long logged = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.wanted);
        // Pressed anew before each step, so finding it still pressed afterwards means that the
        // step left the keys alone.
        CInputMgr::GetInstance().GetKmrKeyStateInfo(L"a").state = KeyState::pressed;
        EXPECT_TRUE(TogglePlay_Internal(step.wanted));
        EXPECT_EQ(Now(), step.after);
        EXPECT_EQ(CInputMgr::GetInstance().GetKeyStateReport(L"a").state, step.key);
        // The count runs over the whole test, so only its growth since the previous step tells
        // whether this one logged.
        const long now = CountLogged("[TogglePlay] Updating editor state to: ");
        EXPECT_EQ(now - logged, step.logged ? 1 : 0);
        logged = now;
    }
    // Back in the edit state, at the line after the one test play started from.
    EXPECT_EQ(NextLine(), L"line 11");
    // Asking for the mode already in force succeeds and raises no check.
    EXPECT_TRUE(checks.Empty()) << checks.Text();
}

TEST_F(CoreConnectorTest, TestPlayStartsFromTheMainParsersLineOnACopy) {
    EditAt(4);
    SysVars* edited = &CoreHelper::SysVars();
    // A finished parser would read nothing more; the start has to set it going again.
    MainParser()._ParserState = ParserState::PARSE_FIN;
    ASSERT_TRUE(TogglePlay_Internal(kPlayRunning));
    EXPECT_NE(&CoreHelper::SysVars(), edited);
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_CONT);
    // Writes during test play land in the copy, never in the edited state.
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L" playing";
    // Switched off during play, so that reading true after the stop shows that play's values did
    // not survive it.
    Layer()._runSwitch = false;
    Layer()._realtimePreviewOn = false;
    ASSERT_TRUE(TogglePlay_Internal(kPlayEditing));
    EXPECT_EQ(&CoreHelper::SysVars(), edited);
    EXPECT_EQ(edited->display.title_suffix.getCurVal(true), L"");
    EXPECT_TRUE(Layer()._runSwitch);
    EXPECT_TRUE(Layer()._realtimePreviewOn);
}

TEST_F(CoreConnectorTest, PausingWhileEditingOnlyPausesAndAStartSetsItBack) {
    EditAt(2);
    ASSERT_TRUE(TogglePlay_Internal(kPlayPaused));
    // No copy is pushed and no trigger line stored: the stack stays at 1 and the trigger at 0.
    EXPECT_EQ(Now(), (Snapshot{false, EngineState::paused, 1, 0}));
    CInputMgr::GetInstance().GetKmrKeyStateInfo(L"a").state = KeyState::pressed;
    ASSERT_TRUE(TogglePlay_Internal(kPlayRunning));
    EXPECT_EQ(Now(), (Snapshot{true, EngineState::normal, 2, 2}));
    // A start, not a resume: the new state's keys are reset, not released.
    EXPECT_EQ(CInputMgr::GetInstance().GetKeyStateReport(L"a").state, KeyState::none);
}

TEST_F(CoreConnectorTest, RefusedSwitchesReportWhyAndChangeNothing) {
    struct Case {
        const char* condition;
        int wanted;
        bool gameplaymode;
        EngineState state;
        bool pushCopy;
    };
    // Each row names the condition expected in the report. Where the engine state is at fault, the
    // stack fits the play mode, so nothing else can cause the refusal. The last two rows break the
    // stack instead: play mode with a single state, and editing with a copy already pushed.
    const Case cases[] = {
        {"false", 3, false, EngineState::normal, false},
        {"false", -1, false, EngineState::normal, false},
        {"engineState == kmr::EngineState::paused", kPlayRunning, true, EngineState::screenshot, true},
        {"engineState == kmr::EngineState::normal", kPlayPaused, false, EngineState::loadPending, false},
        {"state_count == 2", kPlayEditing, true, EngineState::normal, false},
        {"state_count == 1", kPlayRunning, false, EngineState::normal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        test::CheckRecorder reports;
        kmr::CoreVars& vars = CoreHelper::CoreVars();
        vars.gameplaymode = c.gameplaymode;
        vars.engineState = c.state;
        // Neither 0 nor the -1 a stop writes, so a refused stop that still cleared it would show.
        vars.gamemode_triggerline = 5;
        if (c.pushCopy) CoreHelper::PushVNStateCopy();
        const Snapshot before = Now();

        EXPECT_FALSE(TogglePlay_Internal(c.wanted));
        EXPECT_TRUE(reports.Reported(c.condition)) << reports.Text();
        EXPECT_NE(reports.Text().find("FUNCTION:TogglePlay_Internal"), std::string::npos);
        EXPECT_EQ(Now(), before);

        // Undoes the row's setup by hand, since the refused switch did not and the next row counts
        // the states again.
        if (c.pushCopy) CoreHelper::RevertVNState();
        vars.gameplaymode = false;
        vars.engineState = EngineState::normal;
    }
}

TEST_F(CoreConnectorTest, TheStandaloneGameRefusesEverySwitchSilently) {
    CoreHelper::CoreVars().runMode = kStandalone;
    // The unknown value 3 raises a check in the editor but none here, so the run mode is decided
    // before the value.
    for (const int wanted : {kPlayEditing, kPlayPaused, kPlayRunning, 3}) {
        EXPECT_FALSE(TogglePlay_Internal(wanted)) << wanted;
    }
    EXPECT_TRUE(checks.Empty()) << checks.Text();
    EXPECT_EQ(Now(), (Snapshot{false, EngineState::normal, 1, 0}));
}

TEST_F(CoreConnectorTest, StoppingRemovesTheObjectsCreatedAfterTheLineAfterTheTrigger) {
    auto early = AddObjectAt(5, L"early");
    auto late = AddObjectAt(20, L"late");
    // Adding the late object left the parser at 20. Both objects exist before play starts, so what
    // decides their fate is their line, not whether play created them: 5 stays, 20 goes.
    EditAt(10);
    ASSERT_TRUE(TogglePlay_Internal(kPlayRunning));
    ASSERT_TRUE(TogglePlay_Internal(kPlayEditing));

    EXPECT_EQ(CoreHelper::CoreVars().gamemode_triggerline, -1);
    EXPECT_EQ(CoreHelper::CoreVars().GetMainParserLine(), 10);
    EXPECT_EQ(early->GetRunState(), ALIVE);
    EXPECT_EQ(late->GetRunState(), NOT_CREATED);
    EXPECT_EQ(NextLine(), L"line 11");
}

TEST_F(CoreConnectorTest, ResetToLineJumpsToTheLineAfterAndClearsTheBacklogAtTheTop) {
    struct Case {
        int line;
        const wchar_t* next;
        bool backlogReset;
    };
    const Case cases[] = {{-5, L"line 1", true}, {0, L"line 1", true}, {3, L"line 4", false}, {29, L"line 30", false}};
    auto backlog = std::make_shared<test::PlainObject>(NType::sysBacklog, L"vn_backlog");
    CoreHelper::Entities().pBacklog = backlog;
    int resets = 0;
    // Starts from the installed link so that only the reset is replaced and its other entries keep
    // working.
    BacklogLink link = GetBacklogLink();
    link.ResetBacklog = [&](NObj& object) {
        EXPECT_EQ(&object, backlog.get());
        ++resets;
    };
    SetBacklogLink(std::move(link));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EditAt(12);
        resets = 0;
        ResetToLine(c.line);
        EXPECT_EQ(resets, c.backlogReset ? 1 : 0);
        EXPECT_EQ(NextLine(), c.next);
    }
    // Past the end the parser stays where the text ends, and the author is told.
    ResetToLine(40);
    // The message names the line that would be read next, 40 + 1.
    EXPECT_EQ(CountLogged("ResetToLine: line 41 lies beyond the end of the script '/scripts/start.txt'"), 1);
}

TEST_F(CoreConnectorTest, ResetToLineRunsTheManagersUpdateWithTheTileMapStep) {
    std::vector<std::string> steps;
    CoreMgr::GetInstance().SetStepObserver([&steps](const char* step) { steps.push_back(step); });
    EditAt(12);
    ResetToLine(3);
    // The observer writes into a local vector, so it is removed before that goes out of scope.
    CoreMgr::GetInstance().SetStepObserver({});
    ASSERT_TRUE(CTilemapBufferMgr::Exists());
    // A step that never ran gets the index steps.size(), which is less than no other, so the chain
    // of comparisons below fails for a missing step as well as for a wrong order. The last
    // comparison covers the final step.
    const auto at = [&steps](const char* step) { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
    EXPECT_LT(at("tick: update managers"), at("tick: tile maps"));
    EXPECT_LT(at("tick: tile maps"), at("tick: objects"));
    EXPECT_LT(at("tick: objects"), static_cast<long>(steps.size()));
}

TEST_F(CoreConnectorTest, ResetToLineDropsTheRollbackPointsOutsidePlayMode) {
    struct Case {
        bool play;
        std::size_t left;
    };
    CGameStateMgr& gameState = CGameStateMgr::GetInstance();
    for (const Case& c : {Case{false, 0}, Case{true, 2}}) {
        SCOPED_TRACE(c.play);
        EditAt(12);
        // Emptied first so that the two points stored next are the only ones counted.
        gameState.ClearRollbackPoints();
        gameState.StoreRollbackPoint({L"a", nullptr, 1});
        gameState.StoreRollbackPoint({L"b", nullptr, 1});
        CoreHelper::CoreVars().gameplaymode = c.play;
        ResetToLine(4);
        CoreHelper::CoreVars().gameplaymode = false;
        EXPECT_EQ(gameState.GetRollbackPoints().size(), c.left);
    }
}

TEST_F(CoreConnectorTest, ResetToLineRollsTheSystemStateBack) {
    EditAt(3);
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L" early";
    EditAt(8);
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L" late";
    EditAt(12);
    ResetToLine(4);
    EXPECT_EQ(CoreHelper::DisplayVars().title_suffix.GetLastLine(), 3);
    EXPECT_EQ(CoreHelper::DisplayVars().title_suffix.getCurVal(false), L" early");
}

} // namespace
} // namespace kmr

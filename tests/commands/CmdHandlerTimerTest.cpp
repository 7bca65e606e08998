// timer, event, stateLoop, state, varChecker and forRun: what each makes or stores, names of the
// same or another type, rollback of a replacement, and when the stored lines run.

#include <chrono>
#include <thread>

#include "ObjectCommandWorld.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/Empty.h"
#include "objects/StateLoop.h"
#include "objects/Timer.h"
#include "objects/VarChecker.h"
#include "script/ParserState.h"
#include "script/ScriptEvents.h"
#include "support/FetchWait.h"

namespace kmr {
namespace {

using R = CommandResult;

// Checks commands that store a script line and run it later: timers, events, state loops, variable
// watchers and counted loops. Commands go in through Run and the objects they make are looked up
// again by name. The clock source returns _nowNs, so time passes only when a test moves it. In
// play mode the lines a command or object posts wait in a queue until RunQueue drains it, so a
// test can look at the state before and after they run. The base fixture supplies the log, the
// script position and the variable lookup.
class CmdHandlerTimerTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // The source goes in before the time manager exists, so whatever the manager reads from
        // the clock while it is created or reset is already fake time. The lambda captures this,
        // which ties it to the life of the fixture.
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().ResetClocks();
    }
    void TearDown() override {
        // The manager goes before the clock it reads. The source must then be cleared, because its
        // lambda points at this fixture and a later clock read would touch a destroyed object.
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        ObjectCommandWorld::TearDown();
    }

    // Null comes back both when no object has the name and when the object is of another type, so
    // a null check alone does not show that the name is free.
    static std::shared_ptr<NTimer> Timer(const std::wstring& name) {
        return std::dynamic_pointer_cast<NTimer>(Find(name));
    }
    static std::shared_ptr<NStateLoop> Loop(const std::wstring& name) {
        return std::dynamic_pointer_cast<NStateLoop>(Find(name));
    }
    // The reference points into the loop's current record. Use it at once and call again after a
    // further command instead of keeping it.
    static const std::wstring& LoopState(const std::shared_ptr<NStateLoop>& loop) {
        return loop->GetState(NStateGetMethod::CURRENT).state;
    }
    // A failed ASSERT in a helper leaves only the helper, so the calling test goes on even when
    // the object was not made.
    void MakeEmpty(const std::wstring& name) {
        ASSERT_EQ(Run(L"empty " + name + L" 0 0 0"), R::success);
    }
    // One update frame of ms milliseconds for the object, then the queued lines.
    void Frame(NObj& obj, double ms) {
        // Milliseconds become nanoseconds: 10 ms adds 10,000,000. The clock moves before the frame
        // is added so that the frame sees the step, and the queue runs last because the object's
        // update may post lines to it.
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        obj.Update();
        RunQueue();
    }
    static bool RunQueue() { return CoreMgr::GetInstance().ProcessEventFunctionQueues(true); }
    // Gives the lines of one event by kind, or null when the event has none. The pointer leads
    // into the live script variables, so the tests ask again for each check instead of holding it
    // across a command.
    static const std::unordered_map<std::int32_t, std::wstring>* Events(const std::wstring& name) {
        const auto& events = Sys().script.Events.getCurVal(true).Get();
        const auto found = events.find(name);
        return found == events.end() ? nullptr : &found->second;
    }

private:
    // Fake time in nanoseconds, starting at 10 s. Each test has its own fixture and so starts from
    // the same moment.
    std::int64_t _nowNs = 10'000'000'000;
};

// ---- timer ----

TEST_F(CmdHandlerTimerTest, ATimerReplacesOneOfItsNameAndARollbackRevivesTheOldOne) {
    SetLine(5);
    ASSERT_EQ(Run(L"timer t 100 temp_globalvar a = 1"), R::success);
    const auto old = Timer(L"t");
    ASSERT_TRUE(old);
    SetLine(9);
    ASSERT_EQ(Run(L"timer t 200 repeat temp_globalvar a = 2"), R::success);
    const auto replacement = Timer(L"t");
    ASSERT_TRUE(replacement);
    // The replacement is a new object, not the old one refilled. The old one stops being ALIVE but
    // has to survive as an object, since a rollback needs it again.
    EXPECT_NE(replacement, old);
    EXPECT_NE(old->GetRunState(), ALIVE);
    EXPECT_TRUE(replacement->GetState(NStateGetMethod::CURRENT).repeat);

    SetLine(6);
    EXPECT_EQ(Find(L"t"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
}

TEST_F(CmdHandlerTimerTest, TimerLinesTakeTheRepeatWordAndTheRestAsTheCommandLine) {
    MakeEmpty(L"pic");
    log.Clear();
    struct Case {
        const wchar_t* line;
        R result;
        bool repeat;
        // Null marks a line that must not give a timer. An empty string is different: the timer is
        // made and stores an empty line, as for "timer t1 100 repeat".
        const wchar_t* command;
        const wchar_t* logged;
    } cases[] = {
        {L"timer t1 100 repeat", R::success, true, L"", nullptr},
        {L"timer t2 100 temp_globalvar a = 1", R::success, false, L"temp_globalvar a = 1", nullptr},
        {L"timer t3 50 repeat \"temp_globalvar a += 1\"", R::success, true, L"temp_globalvar a += 1", nullptr},
        {L"timer t4 soon temp_globalvar a = 1", R::invalid_tokens, false, nullptr, L"does not evaluate to a number"},
        {L"timer pic 100 temp_globalvar a = 1", R::failed, false, nullptr,
         L"name:'pic' is being used by different ntype!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
        // Token 0 is the command and token 1 the object name, so "timer t3 50 repeat ..." is
        // looked up as t3.
        const std::wstring name = SplitTokens(c.line)[1];
        const auto timer = Timer(name);
        if (!c.command) {
            // In the "pic" row an object of that name does exist, but it is an empty, so the cast
            // in Timer gives null.
            EXPECT_FALSE(timer);
            continue;
        }
        ASSERT_TRUE(timer);
        EXPECT_EQ(timer->GetState(NStateGetMethod::CURRENT).repeat, c.repeat);
        // The stored line has lost the quotes that enclosed it: t3 was given in quotes and t2
        // without, and both are kept as bare command text.
        EXPECT_EQ(timer->GetState(NStateGetMethod::CURRENT).exec_cmd, c.command);
    }
}

// ---- event ----

TEST_F(CmdHandlerTimerTest, EventsAreKeptPerNameAndKindAndOnlyAfterEntriesRun) {
    // "after" is registered before "before", so the checks below cannot pass by order of
    // registration. The rollback entry shows that another event name does not add to the count for
    // load.
    ASSERT_EQ(Run(L"event load after temp_globalvar after_ran = 1"), R::success);
    ASSERT_EQ(Run(L"event load before temp_globalvar before_ran = 1"), R::success);
    ASSERT_EQ(Run(L"event rollback after temp_globalvar r = 1"), R::success);
    ASSERT_TRUE(Events(L"load"));
    EXPECT_EQ(Events(L"load")->size(), 2u);
    // The "before" line is stored under key 0 and the "after" line under kScriptEventAfter.
    EXPECT_EQ(Events(L"load")->at(0), L"temp_globalvar before_ran = 1");

    // The engine raises its events with the "after" kind only.
    EXPECT_TRUE(TriggerScriptEvent(L"load", kScriptEventAfter));
    EXPECT_EQ(Value(L"after_ran"), L"1");
    // An unset variable reads as empty text, so this shows that the "before" line did not run.
    EXPECT_EQ(Value(L"before_ran"), L"");

    // The same name with the same kind overwrites its entry: the size stays 2 and only the new
    // text runs.
    ASSERT_EQ(Run(L"event load after temp_globalvar after_ran = 2"), R::success);
    EXPECT_EQ(Events(L"load")->size(), 2u);
    EXPECT_EQ(Events(L"load")->at(kScriptEventAfter), L"temp_globalvar after_ran = 2");
    EXPECT_TRUE(TriggerScriptEvent(L"load", kScriptEventAfter));
    EXPECT_EQ(Value(L"after_ran"), L"2");
}

// ---- stateLoop and state ----

TEST_F(CmdHandlerTimerTest, AStateLoopWaitsForItsScriptFromAScriptLineThenAttachesToItsParent) {
    test::SetPlayMode(true);
    WriteScript("door.txt", L"bookmark door_closed\nline\n");
    MakeEmpty(L"door");
    // With 0 the line counts as read from a script, which is the case that waits for the file. The
    // next test sets 1 and gets its loop at once, without writing a door.txt.
    parseType = 0;
    // The first run ends in a wait result and must leave no object behind, because the whole line
    // is run again once the fetch is done.
    EXPECT_EQ(Run(L"stateLoop door door.txt door_ closed"), R::wait_threaded_resource_fetch);
    EXPECT_FALSE(Find(L"door_loop"));
    test::WaitForFetches();
    ASSERT_EQ(Run(L"stateLoop door door.txt door_ closed"), R::success);
    // The loop's name is the parent's name with "_loop" added, so door gives door_loop.
    const auto loop = Loop(L"door_loop");
    ASSERT_TRUE(loop);
    const sStateLoop& record = loop->GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(record.parent_name, L"door");
    EXPECT_EQ(record.loop_cmd_filepath, L"door.txt");
    EXPECT_EQ(record.loop_cmd_bookmark_prefix, L"door_");
    EXPECT_EQ(record.state, L"closed");
    const auto& children = Current(Find(L"door")).GetComponent<CNode>()->GetChildren();
    // Exactly one child: the run that had to wait did not attach a loop of its own.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children.front(), loop);
}

TEST_F(CmdHandlerTimerTest, StateLoopRefusesAMissingParentAndASecondLoop) {
    parseType = 1;
    EXPECT_EQ(Run(L"stateLoop ghost door.txt door_"), R::failed);
    EXPECT_TRUE(log.Contains(L"parent: 'ghost' does not exist"));
    // The refusal must come before anything is created, or a loop without a parent would remain.
    EXPECT_FALSE(Find(L"ghost_loop"));

    MakeEmpty(L"door");
    ASSERT_EQ(Run(L"stateLoop door door.txt door_ open"), R::success);
    const auto first = Loop(L"door_loop");
    log.Clear();
    // Unlike a timer, a state loop is not replaced by a second one for the same parent, even when
    // file, prefix and state all differ. The checks below confirm that the first keeps its
    // identity, state and file.
    EXPECT_EQ(Run(L"stateLoop door other.txt other_ shut"), R::failed);
    EXPECT_TRUE(log.Contains(L"cannot overwrite existing state_loop: 'door_loop'"));
    EXPECT_EQ(Loop(L"door_loop"), first);
    EXPECT_EQ(LoopState(first), L"open");
    EXPECT_EQ(first->GetState(NStateGetMethod::CURRENT).loop_cmd_filepath, L"door.txt");
}

TEST_F(CmdHandlerTimerTest, StateMovesTheFirstStateLoopChildAndReportsWhatItCouldNotDo) {
    MakeEmpty(L"door");
    MakeEmpty(L"plain");
    // A child of another type first, then the loop, then a second loop attached by hand.
    const auto decoy = NEmpty::Create(L"decoy");
    ASSERT_TRUE(Current(Find(L"door")).GetComponent<CNode>()->AddChild(decoy));
    ASSERT_EQ(Run(L"stateLoop door door.txt door_ open"), R::success);
    // Made directly, because the command refuses a second loop for one parent. The children are
    // now decoy, door_loop and door_loop2, in that order.
    const auto second = NStateLoop::Create(L"door_loop2", L"door", L"door.txt", L"door_", L"idle");
    ASSERT_TRUE(Find(L"door")->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(second));

    // The search passes over the decoy and stops at the first loop, so door_loop changes and
    // door_loop2 stays idle.
    EXPECT_EQ(Run(L"state door shut"), R::success);
    EXPECT_EQ(LoopState(Loop(L"door_loop")), L"shut");
    EXPECT_EQ(LoopState(second), L"idle");

    // The two refusals differ: a parent that exists but has no loop gives invalid_tokens, a parent
    // that does not exist gives failed.
    EXPECT_EQ(Run(L"state plain shut"), R::invalid_tokens);
    EXPECT_EQ(Run(L"state ghost shut"), R::failed);
    EXPECT_TRUE(log.Contains(L"parent: 'ghost' does not exist"));

    // While another screen space is on top the loop is held and refuses the state.
    ScreenVars::ScreenSpaceInfo menu;
    menu.name = L"menu";
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(menu);
    log.Clear();
    EXPECT_EQ(Run(L"state door open"), R::failed);
    EXPECT_TRUE(log.Contains(L"did not take state: 'open'")) << log.Text();
    EXPECT_EQ(LoopState(Loop(L"door_loop")), L"shut");
}

// ---- varChecker ----

TEST_F(CmdHandlerTimerTest, AWatcherRunsAtCreationAndOnEachChangeAndIsReplacedByName) {
    ASSERT_EQ(Run(L"temp_globalvar score = 3"), R::success);
    // The "{}" in the stored line takes the watched value. A number is written with six decimals,
    // so 3 arrives as 3.000000.
    ASSERT_EQ(Run(L"varChecker w score \"temp_globalvar first = {}\""), R::success);
    const NObjPtr old = Find(L"w");
    EXPECT_EQ(Value(L"first"), L"3.000000");
    ASSERT_EQ(Run(L"varChecker w score \"temp_globalvar got = {}\""), R::success);
    const auto watcher = std::dynamic_pointer_cast<NVarChecker>(Find(L"w"));
    ASSERT_TRUE(watcher);
    EXPECT_NE(NObjPtr(watcher), old);
    // The replaced watcher must be out of action, or both lines would run on the next change.
    EXPECT_NE(old->GetRunState(), ALIVE);
    EXPECT_EQ(Value(L"got"), L"3.000000");

    test::SetPlayMode(true);
    ASSERT_EQ(Run(L"temp_globalvar score = 7"), R::success);
    // The change from 3 to 7 is noticed by the fixed update, not by the assignment. In play mode
    // the watcher's line is then queued, so it needs RunQueue before got changes.
    watcher->Update_Fixed();
    RunQueue();
    EXPECT_EQ(Value(L"got"), L"7.000000");
    // Still the old value: the line of the replaced watcher did not run for the change to 7.
    EXPECT_EQ(Value(L"first"), L"3.000000");

    MakeEmpty(L"pic");
    log.Clear();
    EXPECT_EQ(Run(L"varChecker pic score \"temp_globalvar got = {}\""), R::failed);
    EXPECT_TRUE(log.Contains(L"name:'pic' is being used by different ntype!"));
}

TEST_F(CmdHandlerTimerTest, AWatchedValueStaysOneArgumentOfItsCommand) {
    // The value holds a "|", which separates commands on a line. Pasted in as plain text, its
    // second half would run as a command of its own and set pwned.
    ASSERT_EQ(Run(L"temp_globalvar s = \"x | temp_globalvar pwned = 1\""), R::success);
    ASSERT_EQ(Run(L"varChecker w s \"temp_globalvar got = {}\""), R::success);
    EXPECT_EQ(Value(L"pwned"), L"");
    EXPECT_EQ(Value(L"got"), L"x | temp_globalvar pwned = 1");

    test::SetPlayMode(true);
    // Scripts cannot write a double quote into a text; the value may come from elsewhere.
    Sys().script.Variables.getCurValForWrite().Write()[L"s"] =
        VNVar(L"say \"hi\" // | temp_globalvar pwned = 2", VNVarRange::TEMP_GLOBAL);
    Find(L"w")->Update_Fixed();
    RunQueue();
    EXPECT_EQ(Value(L"pwned"), L"");
    // Double quotes in the value become single ones, so the value cannot close the argument it
    // stands in. The "//" and the "|" after them stay plain text too.
    EXPECT_EQ(Value(L"got"), L"say 'hi' // | temp_globalvar pwned = 2");
}

// ---- forRun ----

TEST_F(CmdHandlerTimerTest, ForRunRunsItsLineForEachNumberInOrder) {
    // forRun needs a parser that is reading a script. Without this line it answers script_only, as
    // the last test of the loop shows.
    CParserMgr::GetInstance().SetParserIndex(0);
    ASSERT_EQ(Run(L"temp_globalvar seq = 0"), R::success);
    // Outside play mode the lines run at once and the end number is included: seq goes 0, 1, 12,
    // 123. The result depends on the order, since counting down would give 321.
    ASSERT_EQ(Run(L"forRun 1 3 \"temp_globalvar seq = seq * 10 + {}\""), R::success);
    EXPECT_EQ(Value(L"seq"), L"123");
}

// The line is a format: "{}" (every one) and "{:03}" take the number, doubled braces are one
// brace each, so an expression of the line is written in doubled double braces; one in plain
// double braces outside quotes takes its value when the loop starts, as on any command line.
TEST_F(CmdHandlerTimerTest, ForRunFormatsItsLineWithDoubledBracesAsEscapes) {
    CParserMgr::GetInstance().SetParserIndex(0);
    ASSERT_EQ(Run(L"temp_globalvar base = 7"), R::success);
    struct Case {
        const wchar_t* line;
        // Names one pass of the loop: at3 is written by the pass for 3.
        const wchar_t* variable;
        const wchar_t* expected;
    };
    // In the first row "{{{{" becomes "{{", the next "{}" becomes 3 and "}}}}" becomes "}}", which
    // leaves {{3 * 50}}, or 150. The row for now2 has plain double braces, so base is read as 7
    // before the loop and the pass for 2 computes 7 * 2.
    const Case cases[] = {
        // The command help's own example.
        {L"forRun 1 3 \"var at{} = {{{{{} * 50}}}}\"", L"at3", L"150"},
        {L"forRun 1 2 \"temp_globalvar sum{} = {{{{base}}}} + {}\"", L"sum2", L"9"},
        {L"forRun 1 2 temp_globalvar unquoted{} = {{{{base + {}}}}}", L"unquoted1", L"8"},
        {L"forRun 1 2 temp_globalvar now{} = {{base}} * {}", L"now2", L"14"},
        {L"forRun 1 2 \"temp_globalvar twice{0} = {0} + {0}\"", L"twice2", L"4"},
        {L"forRun 8 9 temp_globalvar padded{} = \"{:03}\"", L"padded8", L"008"},
        // A doubled brace is one brace of the line.
        {L"forRun 1 2 temp_globalvar brace{} = \"{{{}}}\"", L"brace1", L"{1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line);
        log.Clear();
        ASSERT_EQ(Run(c.line), R::success) << log.Text();
        EXPECT_EQ(Value(c.variable), c.expected) << log.Text();
    }
}

// A variable's value goes into the line once, as one argument: braces it holds are never read as
// an expression or as the format's, whether the value is read when the loop starts or in its line.
TEST_F(CmdHandlerTimerTest, ForRunNeverEvaluatesBracesInAValue) {
    CParserMgr::GetInstance().SetParserIndex(0);
    // The value goes straight into the variables, so no command line gets to read its braces
    // first.
    Sys().script.Variables.getCurValForWrite().Write()[L"typed"] =
        VNVar(L"{{1+1}} {} {{{{x}}}}", VNVarRange::TEMP_GLOBAL);
    // Here the doubled braces leave {{typed}} in each line, so the variable is read when that line
    // runs. The next command has plain double braces and reads it once, before the line is used as
    // a format.
    ASSERT_EQ(Run(L"forRun 1 2 \"temp_globalvar late{} = {{{{typed}}}}\""), R::success);
    ASSERT_EQ(Run(L"forRun 1 2 temp_globalvar early{} = {{typed}}"), R::success);
    for (const wchar_t* name : {L"late1", L"late2", L"early1", L"early2"}) {
        // The text must come through unchanged. A second evaluation would turn {{1+1}} into 2, and
        // a second formatting would fill "{}" with the number and halve the doubled braces.
        EXPECT_EQ(Value(name), L"{{1+1}} {} {{{{x}}}}") << name;
    }
    EXPECT_FALSE(log.Contains(L"could not format")) << log.Text();
}

TEST_F(CmdHandlerTimerTest, ForRunInPlayModePostsItsLinesAfterTheCurrentLineAndHoldsTheParser) {
    test::SetPlayMode(true);
    CParserMgr::GetInstance().SetParserIndex(0);
    ASSERT_EQ(Run(L"temp_globalvar seq = 0"), R::success);
    ASSERT_EQ(Run(L"temp_globalvar hits = 0"), R::success);
    ASSERT_EQ(Run(L"forRun 1 3 \"temp_globalvar seq = seq * 10 + {}\""), R::success);
    // Equal lines are not merged: each number runs its own.
    ASSERT_EQ(Run(L"forRun 1 4 \"temp_globalvar hits += 1\""), R::success);
    // Play mode only posts the lines, so the first loop has not touched seq when its command
    // returns.
    EXPECT_EQ(Value(L"seq"), L"0");
    // The parser waits for the posted lines. If it went on, the script lines after the loop could
    // run before the loop's own.
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_PARSE_EVENT);
    EXPECT_TRUE(Main().IsWaitingForEvent());
    // Asking while the lines are still queued must not release the parser.
    Main().ResolveWaits();
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_PARSE_EVENT);

    RunQueue();
    EXPECT_EQ(Value(L"seq"), L"123");
    EXPECT_EQ(Value(L"hits"), L"4");
    // Running the queue does not free the parser by itself; the wait ends when it is resolved
    // after the lines have run.
    Main().ResolveWaits();
    EXPECT_NE(Main().getParserState(), ParserState::WAIT_PARSE_EVENT);
    EXPECT_FALSE(Main().IsWaitingForEvent());
}

TEST_F(CmdHandlerTimerTest, ForRunRefusesEmptyAndHugeRangesAndLinesFromNoScript) {
    // A null logged text means that only the result is checked. Equal bounds count as an empty
    // range here, so "3 3" is refused although the end number is otherwise included.
    struct Case {
        const wchar_t* line;
        R result;
        const wchar_t* logged;
    } cases[] = {
        {L"forRun 3 3 \"temp_globalvar hits += 1\"", R::invalid_tokens, nullptr},
        {L"forRun 5 1 \"temp_globalvar hits += 1\"", R::invalid_tokens, nullptr},
        {L"forRun one 3 \"temp_globalvar hits += 1\"", R::invalid_tokens, nullptr},
        {L"forRun 1 20000 \"temp_globalvar hits += 1\"", R::failed,
         L"[Execute_forRun] 1 to 20000 would run 20000 lines; at most 10000 are allowed"},
    };
    ASSERT_EQ(Run(L"temp_globalvar hits = 0"), R::success);
    // A key trigger's line has no parser reading a script.
    EXPECT_EQ(Run(L"forRun 1 3 \"temp_globalvar hits += 1\""), R::script_only);
    // Up to here no parser was selected and the line was refused for that reason. From here on the
    // refusals come from the ranges themselves.
    CParserMgr::GetInstance().SetParserIndex(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
    // The line would raise hits at once outside play mode, so 0 shows that a refused loop runs
    // nothing, not even the first 10000 passes of the oversized one.
    EXPECT_EQ(Value(L"hits"), L"0");
}

} // namespace
} // namespace kmr

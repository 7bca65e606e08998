/*
 * Tests the two queues of deferred callbacks, regular and immediate, on a core with a fake clock.
 * A push stamps the entry with the current parser line and merges it by kind and name, and a tick
 * then runs the regular queue before the immediate one. Callbacks append a label to a shared list,
 * so the order of the labels shows what ran, was merged, dropped or held back. In play mode a time
 * budget can cut the regular queue, while outside it entries from lines the parser has not reached
 * are dropped. Other tests cover purging by kind, the demand for a living object, pushes from
 * several threads and shut-down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "runtime/TimeMgr.h"

namespace {

using kmr::CoreMgr;
using kmr::EventFunction;
namespace Kind = kmr::EventFunctionKind;
namespace Mode = kmr::EventFunctionPushMode;

// Owns the fake clock and the label list and creates the core and time managers for each test.
// Time moves only through AdvanceMs, so whether the budget is used up does not depend on the speed
// of the machine.
class EventFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmr::CoreHelper::CoreVars(true);
        // The fake clock has to be in place before the first call of CTime, which creates the time
        // manager if there is none.
        clock.emplace();
        CTime().SetDrawFPS(120);
        // At 500 updates per second a frame lasts 2 ms, the step by which Tick moves the clock.
        CTime().SetUpdateFPS(500);
        CTime().SetFixedUpdateFPS(50);
        core = &CoreMgr::CreateInstance(&app);
    }
    // Goes in the reverse order of SetUp: the core first, then the time manager, and last the
    // clock they were created under.
    void TearDown() override {
        CoreMgr::DestroyInstance();
        kmr::CTimeMgr::DestroyInstance();
        clock.reset();
        kmr::CoreVars& vars = kmr::CoreHelper::CoreVars(true);
        // The line lives in global variables, and several tests leave it at 10, 20 or 50. It is
        // put back so that later entries are not stamped with it.
        vars.SetMainParserLine(0);
    }

    // Creates the instance on first use, so SetUp and Tick can both call it without caring who
    // comes first.
    static kmr::CTimeMgr& CTime() {
        if (!kmr::CTimeMgr::Exists()) kmr::CTimeMgr::CreateInstance();
        return kmr::CTimeMgr::GetInstance();
    }

    // A function of a kind and name that records its label when it runs.
    EventFunction Recording(int kind, const std::wstring& name, const std::string& label) {
        // The label is captured by value, because the function runs long after the caller's string
        // may be gone. The fixture is captured by pointer, so the function must not outlive the
        // test.
        EventFunction function(name, [this, label] { ran.push_back(label); });
        // The constructor sets the kind for input; overwriting it here gives access to kinds that
        // have no maker function of their own.
        function.kind = kind;
        return function;
    }

    // One tick's processing, as the tick runs it: a new update frame starts the budget.
    bool Tick() {
        // The clock moves before the frame is added, so each frame starts at a new time and time
        // spent by callbacks in an earlier tick does not count against it.
        clock->AdvanceMs(2);
        CTime().AddUpdateFrame();
        // The argument false makes it an ordinary tick, in which the budget applies in play mode.
        // The result is false when there was nothing to process.
        return core->ProcessEventFunctionQueues(false);
    }

    // Sets the line that later pushes are stamped with, and also the line that a tick compares the
    // stamps with. Tests call it before a push for the first purpose and before Tick for the
    // second.
    void SetLine(int line) { kmr::CoreHelper::CoreVars().SetMainParserLine(line); }
    void SetPlayMode(bool on) { kmr::CoreHelper::CoreVars().gameplaymode = on; }

    // Optional, so that it can be created in SetUp and removed after the managers in TearDown.
    std::optional<kmr::test::FakeClock> clock;
    kmr::test::FakeApp app;
    CoreMgr* core = nullptr;
    std::vector<std::string> ran;
};

struct Push {
    int kind;
    const wchar_t* name;
    // A plain number and not an enumeration, so a case can pass 9, a mode that does not exist.
    std::uint8_t mode;
    const char* label;
};

} // namespace

// Every case runs on both queues, which must follow the same merge rules. Two entries match when
// both kind and name are equal; general and engine functions are exempt and stay separate whatever
// the mode.
TEST_F(EventFunctionTest, PushMergesByKindAndNameAccordingToTheMode) {
    struct Case {
        const char* what;
        std::vector<Push> pushes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"replace keeps the first place and takes the new callback",
         {{Kind::object, L"btn", Mode::replace, "first"},
          {Kind::input, L"other", Mode::append, "other"},
          {Kind::object, L"btn", Mode::replace, "second"}},
         {"second", "other"}},
        {"replace without a match appends",
         {{Kind::object, L"a", Mode::replace, "a"}, {Kind::object, L"b", Mode::replace, "b"}},
         {"a", "b"}},
        {"general functions never merge",
         {{Kind::general, L"same", Mode::replace, "one"}, {Kind::general, L"same", Mode::replace, "two"}},
         {"one", "two"}},
        {"engine functions never merge",
         {{Kind::engine, L"", Mode::moveToBack, "one"}, {Kind::engine, L"", Mode::moveToBack, "two"}},
         {"one", "two"}},
        {"move to back drops the match in the middle and appends",
         {{Kind::input, L"x", Mode::append, "x"},
          {Kind::keyTrigger, L"key:space", Mode::append, "old"},
          {Kind::input, L"y", Mode::append, "y"},
          {Kind::keyTrigger, L"key:space", Mode::moveToBack, "new"}},
         {"x", "y", "new"}},
        {"append keeps duplicates",
         {{Kind::scriptLine, L"line", Mode::append, "one"}, {Kind::scriptLine, L"line", Mode::append, "two"}},
         {"one", "two"}},
        {"an unknown mode appends",
         {{Kind::scriptLine, L"line", Mode::append, "one"}, {Kind::scriptLine, L"line", 9, "two"}},
         {"one", "two"}},
        {"same name of another kind is another function",
         {{Kind::input, L"n", Mode::append, "input"}, {Kind::collision, L"n", Mode::replace, "collision"}},
         {"input", "collision"}},
        {"names compare exactly",
         {{Kind::input, L"Name", Mode::append, "upper"}, {Kind::input, L"name", Mode::replace, "lower"}},
         {"upper", "lower"}},
        {"replace merges into the first of several matches",
         {{Kind::input, L"n", Mode::append, "one"},
          {Kind::input, L"n", Mode::append, "two"},
          {Kind::input, L"n", Mode::replace, "three"}},
         {"three", "two"}},
    };
    for (const Case& c : cases) {
        // The tick at the end of each round empties the queue, so the next round starts without
        // entries that could merge with its own.
        for (bool immediateQueue : {false, true}) {
            ran.clear();
            for (const Push& push : c.pushes) {
                // Built anew for each queue because the push moves the function away.
                EventFunction function = Recording(push.kind, push.name, push.label);
                if (immediateQueue) {
                    core->PushEventFunctionImmediate(std::move(function), push.mode);
                } else {
                    core->PushEventFunction(std::move(function), push.mode);
                }
            }
            EXPECT_TRUE(Tick()) << c.what;
            EXPECT_EQ(ran, c.expected) << c.what << (immediateQueue ? " (immediate)" : " (regular)");
        }
    }
}

// Equal kind, name and replace mode would merge within one queue. Across the two, both entries
// survive, and the order of the labels shows that the regular queue runs first.
TEST_F(EventFunctionTest, QueuesMergeOnlyWithinThemselves) {
    core->PushEventFunction(Recording(Kind::object, L"btn", "regular"), Mode::replace);
    core->PushEventFunctionImmediate(Recording(Kind::object, L"btn", "immediate"), Mode::replace);
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"regular", "immediate"}));
}

TEST_F(EventFunctionTest, ReplacedEntryKeepsItsLine) {
    // Line stamps are only checked outside play mode, so the test would prove nothing with play
    // mode on.
    SetPlayMode(false);
    SetLine(5);
    core->PushEventFunction(Recording(Kind::object, L"btn", "first"), Mode::replace);
    SetLine(9);
    core->PushEventFunction(Recording(Kind::object, L"btn", "second"), Mode::replace);
    // Back at line 5 after a rollback: an entry stamped 9 would be dropped.
    SetLine(5);
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
}

// The tick takes a queue's entries out before running them, so a callback may push without
// disturbing the run in progress. What it pushes to the same queue waits for the next tick.
TEST_F(EventFunctionTest, EachFunctionRunsOnceAndWorkPushedByACallbackWaitsForTheNextTick) {
    core->PushEventFunction(EventFunction(L"outer", [this] {
                                ran.push_back("outer");
                                core->PushEventFunction(Recording(Kind::input, L"inner", "inner"), Mode::append);
                                core->PushEventFunctionImmediate(Recording(Kind::input, L"inner", "inner immediate"),
                                                                 Mode::append);
                            }),
                            Mode::append);
    EXPECT_TRUE(Tick());
    // The immediate queue was taken after the regular one ran, so its new entry runs now.
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner immediate"}));
    // The regular entry named inner was held back to this tick. A third tick then finds both
    // queues empty and returns false.
    EXPECT_TRUE(Tick());
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner immediate", "inner"}));
    EXPECT_FALSE(Tick());
}

// The first callback uses 10 ms, more than a 2 ms frame, so a and b wait for the next tick. The
// immediate queue has no such cut: i3 still runs in the first tick although i2 uses another 10 ms
// before it.
TEST_F(EventFunctionTest, PlayModeCutsTheRegularQueueAtTheBudgetAndResumesInOrder) {
    SetPlayMode(true);
    core->PushEventFunction(EventFunction(L"slow", [this] {
                                ran.push_back("slow");
                                clock->AdvanceMs(10);
                            }),
                            Mode::append);
    core->PushEventFunction(Recording(Kind::input, L"a", "a"), Mode::append);
    core->PushEventFunction(Recording(Kind::input, L"b", "b"), Mode::append);
    core->PushEventFunctionImmediate(Recording(Kind::input, L"i1", "i1"), Mode::append);
    core->PushEventFunctionImmediate(EventFunction(L"i2", [this] {
                                         ran.push_back("i2");
                                         clock->AdvanceMs(10);
                                     }),
                                     Mode::append);
    core->PushEventFunctionImmediate(Recording(Kind::input, L"i3", "i3"), Mode::append);

    EXPECT_TRUE(Tick());
    EXPECT_EQ(ran, (std::vector<std::string>{"slow", "i1", "i2", "i3"}));
    // The new frame starts a new budget, and a and b follow in the order in which they were
    // pushed.
    EXPECT_TRUE(Tick());
    EXPECT_EQ(ran, (std::vector<std::string>{"slow", "i1", "i2", "i3", "a", "b"}));
}

// A tick has to make progress even when no time is left, or a queue behind a slow frame would
// never empty.
TEST_F(EventFunctionTest, AtLeastOneFunctionRunsPerTickEvenOverBudget) {
    SetPlayMode(true);
    for (const char* label : {"a", "b", "c"}) {
        core->PushEventFunction(EventFunction(L"slow", [this, label] {
                                    ran.push_back(label);
                                    clock->AdvanceMs(9);
                                }),
                                Mode::append);
    }
    // Tick is written out here because the 20 ms must pass between the start of the frame and the
    // processing.
    clock->AdvanceMs(2);
    CTime().AddUpdateFrame();
    clock->AdvanceMs(20);  // the budget is gone before the queue starts
    EXPECT_TRUE(core->ProcessEventFunctionQueues(false));
    EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
    // Each callback takes 9 ms and uses up its own tick, so two more ticks are needed for b and c.
    Tick();
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

// The slow callback both exhausts the budget and pushes new work, so entries put back after the
// cut meet entries that arrived in the meantime.
TEST_F(EventFunctionTest, CutFunctionsGoBackUnchangedAheadOfNewerOnes) {
    // Whether play goes on or ends right after the cut, the cut entries keep their place ahead
    // of what was queued meanwhile, their callbacks and their lines (3, where the newer ones
    // carry 10); the newer press of the same button is neither lost nor overwritten.
    struct Case {
        bool playModeAfterCut;
        std::vector<std::string> expected;
    };
    // With play mode on, all four remaining entries run in order. With it off, the line is 3
    // again: the two entries stamped 3 run, while the newer press and later, stamped 10, are
    // dropped.
    const Case cases[] = {
        {true, {"slow", "older press", "queued", "newer press", "later"}},
        {false, {"slow", "older press", "queued"}},
    };
    for (const Case& c : cases) {
        ran.clear();
        SetPlayMode(true);
        SetLine(3);
        core->PushEventFunction(EventFunction(L"slow", [this] {
                                    ran.push_back("slow");
                                    clock->AdvanceMs(10);
                                    // Meanwhile the parser moved on and the button was pressed again.
                                    SetLine(10);
                                    // Pushed with replace while an older press of the same name is
                                    // still unrun. That one has been taken out of the queue for
                                    // the running tick, so there is no match and both presses are
                                    // kept.
                                    core->PushEventFunction(Recording(Kind::object, L"btn", "newer press"),
                                                            Mode::replace);
                                    core->PushEventFunction(Recording(Kind::input, L"later", "later"), Mode::append);
                                }),
                                Mode::append);
        core->PushEventFunction(Recording(Kind::object, L"btn", "older press"), Mode::replace);
        core->PushEventFunction(Recording(Kind::input, L"queued", "queued"), Mode::append);

        Tick();
        EXPECT_EQ(ran, (std::vector<std::string>{"slow"}));

        SetPlayMode(c.playModeAfterCut);
        // The slow callback left the line at 10. Back at 3, the stamps of the newer entries lie
        // ahead of the parser, which is what separates the two cases.
        SetLine(3);
        Tick();
        EXPECT_EQ(ran, c.expected) << c.playModeAfterCut;
        // Nothing is left in either case: entries dropped for their line are removed for good and
        // do not wait until the parser gets there.
        EXPECT_FALSE(Tick());
    }
}

// Three callbacks of 10 ms each run in a single tick, many times the length of a frame. One round
// switches play mode off, the other keeps it on and asks for an immediate tick.
TEST_F(EventFunctionTest, NoBudgetCutOutsidePlayModeOrInAnImmediateTick) {
    for (const bool playMode : {false, true}) {
        ran.clear();
        SetPlayMode(playMode);
        for (const char* label : {"a", "b", "c"}) {
            core->PushEventFunction(EventFunction(L"slow", [this, label] {
                                        ran.push_back(label);
                                        clock->AdvanceMs(10);
                                    }),
                                    Mode::append);
        }
        clock->AdvanceMs(2);
        CTime().AddUpdateFrame();
        // Outside play mode the budget never applies; in play mode an immediate tick ignores it.
        core->ProcessEventFunctionQueues(playMode);
        EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"})) << playMode;
    }
}

TEST_F(EventFunctionTest, OutsidePlayModeEntriesFromLinesNotYetReachedAreDropped) {
    SetPlayMode(false);
    struct Case {
        int stampedLine;
        bool runs;
    };
    const Case cases[] = {{50, false}, {21, false}, {20, true}, {0, true}, {-1, true}};
    for (const Case& c : cases) {
        ran.clear();
        SetLine(c.stampedLine);
        core->PushEventFunction(Recording(Kind::scriptLine, L"line", "run"), Mode::append);
        SetLine(20);
        Tick();
        EXPECT_EQ(ran.size(), c.runs ? 1u : 0u) << c.stampedLine;
    }
}

TEST_F(EventFunctionTest, PlayModeRunsEntriesWhateverTheirLine) {
    SetPlayMode(true);
    SetLine(50);
    core->PushEventFunction(Recording(Kind::scriptLine, L"line", "run"), Mode::append);
    SetLine(20);
    Tick();
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(EventFunctionTest, ObjectFunctionsThatRequireTheirObjectRunOnlyWhileItExists) {
    struct Case {
        const char* what;
        EventFunction function;
        bool lookupInstalled;
        bool runs;
    };
    std::vector<Case> cases;
    const auto recordRun = [this] { ran.push_back("run"); };
    cases.push_back({"object alive", EventFunction::ForObject(L"alive", recordRun), true, true});
    cases.push_back({"object destroyed", EventFunction::ForObject(L"gone", recordRun), true, false});
    cases.push_back({"no object manager", EventFunction::ForObject(L"alive", recordRun), false, false});
    // A copy of the usual object function with the requirement switched off by hand; it runs
    // although the lookup does not know its object.
    EventFunction loose = EventFunction::ForObject(L"gone", recordRun);
    loose.requiresObject = false;
    cases.push_back({"object not required", loose, true, true});
    // The constructor makes an input function. The flag has no effect on that kind, so the missing
    // object does not stop it.
    EventFunction otherKind(L"gone", recordRun);
    otherKind.requiresObject = true;
    cases.push_back({"requirement applies to object functions only", otherKind, true, true});

    for (Case& c : cases) {
        ran.clear();
        if (c.lookupInstalled) {
            core->SetSceneObjectLookup([](const std::wstring& name) { return name == L"alive"; });
        } else {
            // An empty lookup means that no object can be confirmed, so a function that requires
            // one is dropped and not run on a guess.
            core->SetSceneObjectLookup({});
        }
        core->PushEventFunctionImmediate(c.function, Mode::append);
        Tick();
        EXPECT_EQ(ran.size(), c.runs ? 1u : 0u) << c.what;
    }
}

// The set names what to keep in addition to engine functions, which survive even with an empty
// set. The purge covers both queues and leaves the order of the remaining entries as it was.
TEST_F(EventFunctionTest, GeneralPurgeKeepsEngineWorkAndTheKindsAsked) {
    struct Case {
        std::set<int> keep;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"engine", "engine immediate"}},
        {{Kind::persistentScript}, {"engine", "persistent", "engine immediate"}},
        {{Kind::persistentScript, Kind::keyTrigger}, {"engine", "persistent", "engine immediate", "key"}},
    };
    for (const Case& c : cases) {
        ran.clear();
        core->PushEventFunction(Recording(Kind::general, L"", "general"), Mode::append);
        core->PushEventFunction(Recording(Kind::engine, L"", "engine"), Mode::append);
        core->PushEventFunction(Recording(Kind::persistentScript, L"p", "persistent"), Mode::append);
        core->PushEventFunction(Recording(Kind::scriptLine, L"s", "script"), Mode::append);
        core->PushEventFunctionImmediate(Recording(Kind::object, L"o", "object"), Mode::append);
        core->PushEventFunctionImmediate(Recording(Kind::engine, L"", "engine immediate"), Mode::append);
        core->PushEventFunctionImmediate(Recording(Kind::keyTrigger, L"key:a", "key"), Mode::append);

        // Called before any tick, so all seven entries are still queued, four regular and three
        // immediate.
        core->RemoveEventFunctions(c.keep);
        Tick();
        EXPECT_EQ(ran, c.expected) << c.keep.size();
    }
}

// Two key triggers stand next to each other. A loop that removed the first and then stepped on
// would skip the second, and its label b would show up.
TEST_F(EventFunctionTest, PurgeOfKindsRemovesAdjacentEntriesInBothQueues) {
    core->PushEventFunctionImmediate(EventFunction::ForKeyTrigger(L"a", [this] { ran.push_back("a"); }), Mode::append);
    core->PushEventFunctionImmediate(EventFunction::ForKeyTrigger(L"b", [this] { ran.push_back("b"); }), Mode::append);
    core->PushEventFunctionImmediate(Recording(Kind::input, L"i", "input"), Mode::append);
    core->PushEventFunction(Recording(Kind::collision, L"c", "collision"), Mode::append);
    core->PushEventFunction(Recording(Kind::engine, L"", "engine"), Mode::append);

    // Here the set names what to remove, the opposite of the set given to RemoveEventFunctions.
    core->RemoveEventFunctionsOfKinds({Kind::keyTrigger, Kind::collision});
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"engine", "input"}));

    // Asked for by kind, even engine work goes.
    core->PushEventFunction(Recording(Kind::engine, L"", "engine"), Mode::append);
    core->RemoveEventFunctionsOfKinds({Kind::engine});
    // The engine entry was the only one queued, so the tick finds nothing to process.
    EXPECT_FALSE(Tick());
}

// Asks after each change, so that a pending entry is seen in either queue, an entry of another
// kind does not count, and the answer falls back to false once the entry has run.
TEST_F(EventFunctionTest, ParseEventPendingInEitherQueue) {
    EXPECT_FALSE(core->HasParseEventPending());
    core->PushEventFunction(Recording(Kind::scriptLine, L"s", "s"), Mode::append);
    EXPECT_FALSE(core->HasParseEventPending());

    core->PushEventFunctionImmediate(Recording(Kind::parseEvent, L"e", "e"), Mode::append);
    EXPECT_TRUE(core->HasParseEventPending());
    Tick();
    EXPECT_FALSE(core->HasParseEventPending());

    core->PushEventFunction(Recording(Kind::parseEvent, L"e", "e"), Mode::append);
    EXPECT_TRUE(core->HasParseEventPending());
}

// The key trigger maker puts "key:" before the name it is given. A test that wants to match such
// an entry by name must use the prefixed form, such as "key:space".
TEST_F(EventFunctionTest, MakersFillKindNameAndObjectRequirement) {
    struct Case {
        EventFunction function;
        int kind;
        const wchar_t* name;
        bool requiresObject;
    };
    const auto noop = [] {};
    const Case cases[] = {
        {EventFunction(L"mouse", noop), Kind::input, L"mouse", false},
        {EventFunction::ForObject(L"btn_ok", noop), Kind::object, L"btn_ok", true},
        {EventFunction::ForKeyTrigger(L"space", noop), Kind::keyTrigger, L"key:space", false},
        {EventFunction::ForEngine(noop), Kind::engine, L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.function.kind, c.kind) << c.kind;
        EXPECT_EQ(c.function.name, c.name) << c.kind;
        EXPECT_EQ(c.function.requiresObject, c.requiresObject) << c.kind;
        EXPECT_TRUE(c.function.callback != nullptr) << c.kind;
    }
}

// A refused push must report the failed check and leave the queue as it was, in append mode as
// well as in replace mode.
TEST_F(EventFunctionTest, FunctionWithoutCallbackIsRefused) {
    // Created before the first push, because it has to be in place when the check fails.
    kmr::test::CheckRecorder checks;
    EventFunction empty(L"nothing", nullptr);
    core->PushEventFunction(empty, Mode::append);
    core->PushEventFunction(Recording(Kind::input, L"nothing", "kept"), Mode::append);
    EventFunction emptyReplacement(L"nothing", nullptr);
    // Has the same kind and name as the entry labelled kept. If it were accepted, it would
    // overwrite that entry's callback with an empty one.
    core->PushEventFunction(emptyReplacement, Mode::replace);
    EXPECT_TRUE(checks.Reported("function.callback != nullptr"));
    EXPECT_TRUE(Tick());
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

// A callback may own resources whose destructors push again. If the core destroyed such a callback
// while holding the lock of its queues, that push would wait for the same lock and the test would
// hang.
TEST_F(EventFunctionTest, ReleasingMergedOrPurgedCallbacksMayPushWithoutDeadlock) {
    // A captured resource whose release hands its clean-up to the engine thread, like a texture
    // dropped off the engine thread.
    struct PostsOnRelease {
        PostsOnRelease(CoreMgr* c, std::vector<std::string>* r) : core(c), ran(r) {}
        CoreMgr* core;
        std::vector<std::string>* ran;
        ~PostsOnRelease() {
            // The pointer to the list is copied into the callback, because the object itself is
            // gone by the time the callback runs.
            core->PushEventFunctionImmediate(EventFunction::ForEngine([r = ran] { r->push_back("released"); }),
                                             Mode::append);
        }
    };
    const auto holding = [this] {
        // The shared pointer lets the function be copied while the resource is released once, with
        // the last copy. A copy left alive somewhere would delay the released label or lose it.
        auto resource = std::make_shared<PostsOnRelease>(core, &ran);
        return EventFunction(L"btn", [resource] {});
    };

    core->PushEventFunction(holding(), Mode::append);
    // Matches the held entry, since holding builds an input function named btn. Replacing it
    // destroys the old callback, whose release goes to the immediate queue and so runs after the
    // replacement in the same tick.
    core->PushEventFunction(Recording(Kind::input, L"btn", "replacement"), Mode::replace);
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"replacement", "released"}));

    ran.clear();
    core->PushEventFunction(holding(), Mode::append);
    core->PushEventFunction(Recording(Kind::input, L"btn", "moved"), Mode::moveToBack);
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"moved", "released"}));

    ran.clear();
    core->PushEventFunction(holding(), Mode::append);
    // The entry is purged as an input function, and the release it triggers is an engine function.
    // That kind passes this purge and the next one, so all three releases are still queued at the
    // tick.
    core->RemoveEventFunctions({});
    core->PushEventFunction(holding(), Mode::append);
    core->RemoveEventFunctionsOfKinds({Kind::input});
    core->PushEventFunction(holding(), Mode::append);
    // Clears the regular queue alone, so the releases waiting in the immediate queue stay.
    core->ClearEventFunctionQueue();
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"released", "released", "released"}));
}

// Engine functions are used because they do not merge; 4 threads with 250 pushes each must
// therefore leave exactly 1000 entries.
TEST_F(EventFunctionTest, PushesFromOtherThreadsAreAllQueued) {
    constexpr int kThreads = 4;
    constexpr int kPushes = 250;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPushes; ++i) {
                core->PushEventFunction(EventFunction::ForEngine([&] { ++count; }), Mode::append);
            }
        });
    }
    // Joined before the tick, so every push has finished and a lower count can only mean a lost
    // entry.
    for (std::thread& thread : threads) thread.join();
    // Outside play mode no budget applies, so a single tick runs all the entries.
    SetPlayMode(false);
    Tick();
    EXPECT_EQ(count.load(), kThreads * kPushes);
}

TEST_F(EventFunctionTest, ShutDownDropsQueuedFunctionsUnrun) {
    core->PushEventFunction(Recording(Kind::general, L"", "regular"), Mode::append);
    core->PushEventFunctionImmediate(Recording(Kind::general, L"", "immediate"), Mode::append);
    // Removes only the regular entry; the immediate one is still there and runs in the tick below.
    core->ClearEventFunctionQueue();
    Tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"immediate"}));

    core->PushEventFunction(Recording(Kind::general, L"", "regular"), Mode::append);
    core->PushEventFunctionImmediate(Recording(Kind::general, L"", "immediate"), Mode::append);
    CoreMgr::DestroyInstance();
    // The old pointer dangles once the instance is destroyed, so it is set anew before Tick uses
    // it.
    core = &CoreMgr::CreateInstance(&app);
    EXPECT_FALSE(Tick());
    // The label comes from the first half of the test. Neither function queued before the
    // shut-down ran, not while the old core was destroyed and not on the new one.
    EXPECT_EQ(ran, (std::vector<std::string>{"immediate"}));
}

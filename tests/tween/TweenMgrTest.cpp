// The tween manager: the step of one tween (first step, ends, repetitions, jumps while editing
// or skipping), the queue's passes, its saved form, and the wait of a "." line for its tween.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "TweenTestSupport.h"
#include "runtime/CoreHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ReadingVars.h"
#include "state/ScriptVars.h"
#include "tween/TweenSync.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VariableSources.h"
#include "script/ParserServices.h"

namespace tween_test {
namespace {

using namespace kmr;

// Runs every test in play mode unless it switches over itself. Play mode is turned off again
// before the base world is torn down, so it does not leak into other tests.
class TweenMgrTest : public TweenWorld {
protected:
    void SetUp() override {
        TweenWorld::SetUp();
        Play(true);
    }
    void TearDown() override {
        Play(false);
        TweenWorld::TearDown();
    }

    // The parser's own test (setParserState) and the tweens' both ask for play mode.
    static void Play(bool on) {
        CoreHelper::CoreVars().gameplaymode = on;
        SceneLineContext().gameplaymode = on;
    }
    // Read method 2 is the one the manager treats as skipping; 0 is normal reading.
    static void Skipping(bool on) { CoreHelper::ReadingVars().textReadMethod = on ? 2 : 0; }

    // A shared variable holding a float, so that no step is cut to a whole number.
    static void SetVar(const std::wstring& name, double value) {
        // The 0.5 only makes the variable a float. The number that counts is written on the next
        // line.
        VNVar var(0.5f, VNVarRange::TEMP_GLOBAL);
        var.value->number = value;
        CoreHelper::ScriptVars().Variables.getCurValForWrite().Write()[name] = std::move(var);
    }
    // Throws if the name is unknown, so a test has to call SetVar before it reads a variable.
    static double Var(const std::wstring& name) {
        return CoreHelper::ScriptVars().Variables.getCurVal(true).Get().at(name).value->number;
    }
    static TweenInfo VarTween(const std::wstring& name, float from, float to, double ms = 1000) {
        return Record(name, TweenType::VarChange, {from}, {to}, ms);
    }

    // A move along x of a fresh object, repeating as a loop command would make it.
    TweenInfo Repeating(TweenPlayType type, int n, const std::wstring& command, float from = 0, float to = 10) {
        // Replaces the object of an earlier call. The tween holds only a bare pointer to it, so a
        // tween from before must not be stepped after this.
        obj = std::make_shared<NTweened>(L"obj");
        TweenInfo tween = Record(static_cast<NObj*>(obj.get()), TweenType::MoveX, {from}, {to}, 100);
        tween.tween_play_type = type;
        // Must follow the play type, because a ping-pong turns n into 2n legs.
        tween.SetRepetitions(n);
        tween.tween_loop_cmd = command;
        return tween;
    }
    float X() { return obj->Position().x(); }

    std::shared_ptr<NTweened> obj;
};

// ---------------------------------------------------------------------------------------------
// One step

TEST_F(TweenMgrTest, AFreshTweenTakesAtMostOneMillisecondOfItsFirstStep) {
    SetVar(L"v", 0);
    struct Case {
        double step;
        bool replaced;
        double passed;
    };
    // A first step of 16 ms counts as 1 ms unless the tween replaced a running one; then it counts
    // whole. Steps shorter than 1 ms are taken as they are, so 0.25 stays 0.25.
    const Case cases[] = {{16, false, 1}, {16, true, 16}, {0, false, 0}, {0.25, false, 0.25}, {0, true, 0}};
    for (const Case& c : cases) {
        TweenInfo tween = VarTween(L"v", 0, 100);
        tween._replaced_running = c.replaced;
        EXPECT_EQ(Mgr().execTween(tween, c.step), 0);
        EXPECT_DOUBLE_EQ(tween.passed_ms, c.passed) << c.step << (c.replaced ? " replaced" : "");
        // Once under way every step counts whole.
        if (c.passed > 0) {
            Mgr().execTween(tween, 16);
            EXPECT_DOUBLE_EQ(tween.passed_ms, c.passed + 16);
        }
    }
}

TEST_F(TweenMgrTest, TweensThatHaveNothingToDoOrNoTimeFinishAtOnce) {
    struct Case {
        const char* name;
        float from, to;
        double ms;
        bool oneFrame;
        bool kill;
        std::uint8_t result;
        double value;  // the variable starts at 7
    };
    // Equal values finish at once without being written, so the variable keeps its 7 despite the
    // long duration. With the kill flag the end value is applied and the result is 2 instead of 1,
    // which lets the caller tell the two endings apart.
    const Case cases[] = {
        {"equal values, long duration", 5, 5, 10000, false, false, 1, 7},
        {"equal values, kill: applied", 5, 5, 0, false, true, 2, 5},
        {"zero duration", 0, 50, 0, false, false, 1, 50},
        // Its one step is at 0 ms, where a linear tween leaves the value that is ahead of it.
        {"one frame only", 0, 50, 1000, true, false, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetVar(L"v", 7);
        TweenInfo tween = VarTween(L"v", c.from, c.to, c.ms);
        tween.duration.one_frame_only = c.oneFrame;
        tween.killEntityWhenDone = c.kill;
        TakeLog();
        // A step of 0 ms shows that these tweens end by their own rules and not because time ran
        // out.
        EXPECT_EQ(Mgr().execTween(tween, 0), c.result);
        EXPECT_DOUBLE_EQ(Var(L"v"), c.value);
        const std::wstring log = TakeLog();
        EXPECT_TRUE(Contains(log, L"[CTweenMgr::execTween] fin. name:v, wanted-duration:")) << log;
    }
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(TweenMgrTest, RepeatingTweensRunTheirCountThenFinish) {
    struct Case {
        const char* name;
        TweenPlayType type;
        int n;
        const wchar_t* command;
        int target;                  // runs, or legs for a ping-pong
        std::vector<float> runEnds;  // x right after each run's (or leg's) last step
    };
    // An absolute loop goes back to its start after every run but the last, which stays at 10. A
    // relative one takes each end as its next start: 10, 20, 30. The command text is what differs
    // between the two rows. A ping-pong of 2 swaps its ends after each of four legs and so
    // finishes at 0.
    const Case cases[] = {
        {"loop 3, absolute: back to the start", TweenPlayType::Loop, 3, L"move obj 10 100", 3, {0, 0, 10}},
        {"loop 3, relative: onward", TweenPlayType::Loop, 3, L"move2 obj 10 100", 3, {10, 20, 30}},
        {"ping-pong 2: four legs", TweenPlayType::PingPong, 2, L"move obj 10 100", 4, {10, 0, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweenInfo tween = Repeating(c.type, c.n, c.command);
        ASSERT_EQ(tween.GetRepetitionTarget(), c.target);
        std::vector<float> ends;
        std::uint8_t result = 0;
        // The limit of 100 steps makes a tween that does not end fail the test instead of hanging
        // it.
        for (int step = 0; step < 100 && result == 0; ++step) {
            const int runs = tween.tween_reps_cur;
            result = Mgr().execTween(tween, 40);
            // A run is over when the repetition counter moves or the tween reports its end. The
            // last run is caught by the result.
            if (result != 0 || tween.tween_reps_cur != runs) ends.push_back(X());
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ends, c.runEnds);
    }
}

TEST_F(TweenMgrTest, SkippingJumpsTweensThatAllowItAndLeavesTheOthers) {
    SetVar(L"jumps", 0);
    SetVar(L"keeps", 0);
    TweenInfo jumps = VarTween(L"jumps", 0, 100);
    TweenInfo keeps = VarTween(L"keeps", 0, 100);
    keeps.skip_condition = 2;
    TweenInfo endless = Repeating(TweenPlayType::Loop, -1, L"move obj 10 100");
    // A fresh tween takes 1 ms of this step. The 20 ms step further down therefore brings "keeps"
    // to 21 ms, and 100 * 21 / 1000 is 2.1.
    for (TweenInfo* tween : {&jumps, &keeps, &endless}) EXPECT_EQ(Mgr().execTween(*tween, 20), 0);
    // A second step moves the object away from its start, so that the later check can tell
    // "nothing applied" from "put back to the start".
    Mgr().execTween(endless, 20);
    const float endlessAt = X();

    Skipping(true);
    EXPECT_EQ(Mgr().execTween(jumps, 20), 1);
    EXPECT_EQ(Var(L"jumps"), 100);
    EXPECT_EQ(Mgr().execTween(keeps, 20), 0);
    EXPECT_DOUBLE_EQ(Var(L"keeps"), 2.1);  // 21 ms of 1000
    // An endless repetition cannot jump to an end: it applies nothing and starts its time over.
    EXPECT_EQ(Mgr().execTween(endless, 20), 0);
    EXPECT_EQ(endless.passed_ms, 0);
    // Only the time is reset. The object stays where the last played step left it.
    EXPECT_EQ(X(), endlessAt);
}

TEST_F(TweenMgrTest, AJumpedTweenEndsWhereNormalPlayWouldEndIt) {
    struct Case {
        const char* name;
        TweenPlayType type;
        const wchar_t* command;
        int playedSteps;  // steps of 40 ms before the reader skips
        float end;
    };
    // A jump must add up the runs that are left. A relative loop of three runs of 10 ends at 30
    // whether it is jumped from the start or from its second run, an absolute one ends at 10, and
    // a ping-pong with an even number of legs ends back at 0.
    const Case cases[] = {
        {"loop, absolute", TweenPlayType::Loop, L"move obj 10 100", 0, 10},
        {"loop, absolute, in its second run", TweenPlayType::Loop, L"move obj 10 100", 4, 10},
        {"loop, relative", TweenPlayType::Loop, L"move2 obj 10 100", 0, 30},
        {"loop, relative, in its second run", TweenPlayType::Loop, L"move2 obj 10 100", 4, 30},
        {"ping-pong", TweenPlayType::PingPong, L"move obj 10 100", 0, 0},
        {"ping-pong, in its second leg", TweenPlayType::PingPong, L"move obj 10 100", 4, 0},
    };
    // The reader skips during play; the author edits (only from the start: edits never play).
    for (const bool editing : {false, true}) {
        for (const Case& c : cases) {
            if (editing && c.playedSteps > 0) continue;
            SCOPED_TRACE(std::string(c.name) + (editing ? ", editing" : ", skipping"));
            // Gives the loops 3 runs and the ping-pong 2 repetitions, which are 4 legs.
            TweenInfo tween = Repeating(c.type, 3 - (c.type == TweenPlayType::PingPong ? 1 : 0), c.command);
            // The steps bring the tween to 1, 41, 81 and 121 ms. With a duration of 100 ms the
            // fourth one ends the first run, which the assertion on the counter confirms.
            for (int i = 0; i < c.playedSteps; ++i) ASSERT_EQ(Mgr().execTween(tween, 40), 0);
            if (c.playedSteps > 0) {
                ASSERT_EQ(tween.tween_reps_cur, 1);
            }
            // Exactly one cause of the jump is active: skipping in play mode, or editing without
            // skipping.
            Skipping(!editing);
            Play(!editing);
            EXPECT_EQ(Mgr().execTween(tween, 40), 1);
            EXPECT_FLOAT_EQ(X(), c.end);
            // Back to normal play, because the next case may have to play its steps before it
            // jumps.
            Skipping(false);
            Play(true);
        }
    }
}

TEST_F(TweenMgrTest, WhileEditingEveryTweenThatCanEndEndsOnItsFirstStep) {
    Play(false);
    SetVar(L"v", 0);
    // 10000 units at 3000 per second: 3333.33... ms, just above its single-precision copy.
    TweenInfo::Duration ups;
    ups.type = TweenInfo::DurationType::unit_per_sec;
    ups.time = 3000;
    TweenInfo odd(std::wstring(L"v"), TweenType::VarChange, TweenMethod::Linear, ups, {0}, {10000}, false);
    // Guards the set-up. If the single-precision copy were not the smaller one, a jump that loses
    // precision would still reach the end, and the test would prove nothing.
    ASSERT_LT(static_cast<float>(odd._duration_ms), odd._duration_ms);
    // Even with a step of 0 ms the tween has to reach its end, so the jump cannot depend on time
    // passing.
    EXPECT_EQ(Mgr().execTween(odd, 0), 1);
    EXPECT_EQ(Var(L"v"), 10000);

    // Endless ones do nothing.
    TweenInfo::Duration endless;
    endless.type = TweenInfo::DurationType::endless;
    TweenInfo forever(std::wstring(L"v"), TweenType::VarChange, TweenMethod::Linear, endless, {0}, {1}, false);
    EXPECT_EQ(Mgr().execTween(forever, 16), 0);
    EXPECT_EQ(forever.passed_ms, 0);
    EXPECT_EQ(Var(L"v"), 10000);
    // Starts at 3 and not at 0, so an x of 0 afterwards shows that not even the start value was
    // applied.
    TweenInfo repeating = Repeating(TweenPlayType::PingPong, -1, L"move obj 10 100", 3, 9);
    EXPECT_EQ(Mgr().execTween(repeating, 16), 0);
    EXPECT_EQ(X(), 0);
}

TEST_F(TweenMgrTest, AJumpCoversOnlyWhatIsLeftOfAStepwiseMove) {
    obj = std::make_shared<NTweened>(L"obj");
    TweenInfo local = Record(static_cast<NObj*>(obj.get()), TweenType::LocalMoveX, {0}, {100}, 1000);
    // Three steps of 100 ms make 1 + 100 + 100 = 201 ms, and 100 * 201 / 1000 is 20.1.
    for (int i = 0; i < 3; ++i) Mgr().execTween(local, 100);
    ASSERT_NEAR(X(), 20.1f, 1e-3);
    Skipping(true);
    EXPECT_EQ(Mgr().execTween(local, 100), 1);
    // A local move adds a part to the position at each step. The jump may add only the missing
    // 79.9; adding the full 100 would end at 120.1.
    EXPECT_NEAR(X(), 100, 1e-3);
}

TEST_F(TweenMgrTest, TileMovesFinishTheirRouteAlsoWhenJumped) {
    int finished = 0;
    // Counts how often the manager reports a finished route. It must be once, at the end, and also
    // when the move is jumped instead of played out.
    services.onFinishTileRoute = [&] { ++finished; };
    obj = std::make_shared<NTweened>(L"walker");
    TweenInfo tile = Record(static_cast<NObj*>(obj.get()), TweenType::TileMoveX, {0}, {64}, 500);
    EXPECT_EQ(Mgr().execTween(tile, 16), 0);
    EXPECT_EQ(finished, 0);
    Skipping(true);
    EXPECT_EQ(Mgr().execTween(tile, 16), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(X(), 64);
}

TEST_F(TweenMgrTest, BadTargetsAndPlayTypesAreReportedAndDropped) {
    TweenInfo nullObject = VarTween(L"v", 0, 1);
    nullObject.target = static_cast<NObj*>(nullptr);
    // A target that cannot be used returns 1, the result of a finished tween, so the queue drops
    // it instead of trying it again on every pass.
    EXPECT_EQ(Mgr().execTween(nullObject, 16), 1);
    EXPECT_EQ(FailedChecks("std::get<NObj*>(tweenInfo.target) != nullptr"), 1);
    TweenInfo noName = VarTween(L"", 0, 1);
    EXPECT_EQ(Mgr().execTween(noName, 16), 1);
    EXPECT_EQ(FailedChecks("!std::get<tstring>(tweenInfo.target).empty()"), 1);

    SetVar(L"v", 0);
    TweenInfo odd = VarTween(L"v", 0, 1);
    // A play type outside the enumeration. Together with a repetition target and skipping it
    // reaches the choice by play type inside the jump, which reports it and leaves the variable at
    // 0.
    odd.tween_play_type = static_cast<TweenPlayType>(7);
    odd.tween_reps_dest = 2;
    Skipping(true);
    EXPECT_EQ(Mgr().execTween(odd, 16), 1);
    EXPECT_EQ(FailedChecks("false"), 1);
    EXPECT_EQ(Var(L"v"), 0);

    // This entry point takes only tweens that name their target. A tween aimed at an object is
    // refused before it gets into the queue.
    Mgr().pushExternalTween(Record(static_cast<NObj*>(nullptr), TweenType::VarChange, {0}, {1}));
    EXPECT_EQ(FailedChecks("std::holds_alternative<tstring>(tween.target) && !std::get<tstring>(tween.target).empty()"),
              1);
    EXPECT_TRUE(Mgr().GetQueue().empty());
}

// ---------------------------------------------------------------------------------------------
// The queue

TEST_F(TweenMgrTest, EachPassStepsItsOwnTweensAndKeepsTheOrder) {
    for (const wchar_t* name : {L"a", L"b", L"c"}) SetVar(name, 0);
    TweenInfo::Duration ups;
    ups.type = TweenInfo::DurationType::unit_per_sec;
    ups.time = 10;
    // Not linear and with its own easing length: a fixed-step tween. (It reports that a speed
    // needs a linear curve; its duration is then 0, so give it one.)
    TweenInfo fixed(std::wstring(L"b"), TweenType::VarChange, TweenMethod::QuadIn, ups, {0}, {100}, false);
    fixed._duration_ms = 1000;
    ASSERT_TRUE(fixed.IsFixedUpdateTween());
    Mgr().pushExternalTween(VarTween(L"a", 0, 100));
    Mgr().pushExternalTween(fixed);
    Mgr().pushExternalTween(VarTween(L"c", 0, 100));
    ASSERT_EQ(Mgr().GetQueue().size(), 3u);

    // Reads the time of each queued tween in queue order, so one comparison checks both the times
    // and the places.
    const auto passed = [&] {
        std::vector<double> values;
        for (const TweenInfo& tween : Mgr().GetQueue()) values.push_back(tween.passed_ms);
        return values;
    };
    // The first argument selects the tweens: false steps the ordinary ones, true the fixed-step
    // ones. The one in the middle therefore stays at 0 until the next pass, while its neighbours
    // take their first 1 ms.
    Mgr().RunPass(false, 20);
    EXPECT_EQ(passed(), (std::vector<double>{1, 0, 1}));
    Mgr().RunPass(true, 20);
    EXPECT_EQ(passed(), (std::vector<double>{1, 1, 1}));
    Mgr().RunPass(false, 20);
    EXPECT_EQ(passed(), (std::vector<double>{21, 1, 21}));
    std::vector<std::wstring> order;
    for (const TweenInfo& tween : Mgr().GetQueue()) order.push_back(tween.GetTargetName());
    EXPECT_EQ(order, (std::vector<std::wstring>{L"a", L"b", L"c"}));

    // Finished tweens leave the queue.
    Mgr().RunPass(false, 2000);
    // The 2000 ms carry both ordinary tweens past their 1000 ms. The fixed-step one is not touched
    // by this pass and is the only one left.
    ASSERT_EQ(Mgr().GetQueue().size(), 1u);
    EXPECT_EQ(Var(L"a"), 100);
    EXPECT_EQ(Mgr().GetQueue().front().GetTargetName(), L"b");
}

// The shared variables as the system state gives them.
VNVar* SharedVariable(const std::wstring& name, bool forWrite) {
    // The pointer leads into the variable map and is null for an unknown name. On the read path
    // constness is cast away only to fit the return type, so the caller must not write through
    // that pointer.
    if (forWrite) {
        auto& vars = CoreHelper::ScriptVars().Variables.getCurValForWrite().Write();
        const auto found = vars.find(name);
        return found == vars.end() ? nullptr : &found->second;
    }
    const auto& vars = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
    const auto found = vars.find(name);
    return found == vars.end() ? nullptr : const_cast<VNVar*>(&found->second);
}

TEST_F(TweenMgrTest, ATweenPushedDuringAPassIsSteppedInIt) {
    SetVar(L"first", 0);
    SetVar(L"second", 0);
    Mgr().pushExternalTween(VarTween(L"first", 0, 100));
    // The first tween's variable look-up pushes the second, as a command run from a step would.
    bool pushed = false;
    SetSystemVariableLookup([&](const std::wstring& name, bool forWrite) -> VNVar* {
        // The flag limits this to one push. Without it, each further look-up of "first" would
        // queue another tween.
        if (name == L"first" && !pushed) {
            pushed = true;
            Mgr().pushExternalTween(VarTween(L"second", 0, 100));
        }
        return SharedVariable(name, forWrite);
    });
    Mgr().RunPass(false, 20);
    // Comes before the assertions, because ASSERT leaves the test at once. The look-up above
    // refers to a local variable, so it must not stay installed after the test has ended.
    SetSystemVariableLookup(&SharedVariable);
    ASSERT_TRUE(pushed);
    ASSERT_EQ(Mgr().GetQueue().size(), 2u);
    EXPECT_EQ(Mgr().GetQueue()[0].passed_ms, 1);
    EXPECT_EQ(Mgr().GetQueue()[1].GetTargetName(), L"second");
    // The queue grew while the pass was running, and the new tween still got its first 1 ms in
    // that same pass.
    EXPECT_EQ(Mgr().GetQueue()[1].passed_ms, 1);
}

TEST_F(TweenMgrTest, WhileEditingTheQueueIsEmptyAfterEveryPass) {
    SetVar(L"v", 0);
    Mgr().pushExternalTween(VarTween(L"v", 0, 100));
    ASSERT_EQ(Mgr().GetQueue().size(), 1u);
    Play(false);
    // One pass in edit mode is enough, since the tween jumps to its end and leaves.
    Mgr().RunPass(false, 20);
    EXPECT_TRUE(Mgr().GetQueue().empty());
    // A tween pushed while editing is at its end at once and never queued. (The variable set
    // during play belongs to the play's line and is gone now.)
    SetVar(L"v", 0);
    Mgr().pushExternalTween(VarTween(L"v", 0, 40));
    EXPECT_TRUE(Mgr().GetQueue().empty());
    EXPECT_EQ(Var(L"v"), 40);
    // The fixed-step pass must leave the queue empty as well.
    Mgr().RunPass(true, 20);
    EXPECT_TRUE(Mgr().GetQueue().empty());
}

TEST_F(TweenMgrTest, TheQueueIsSavedAndRestoredInOrder) {
    SetVar(L"a", 0);
    SetVar(L"b", 0);
    Mgr().pushExternalTween(VarTween(L"a", 0, 100));
    TweenInfo second = VarTween(L"b", 0, 50, 250);
    second.skip_condition = 2;
    Mgr().pushExternalTween(second);
    Mgr().RunPass(false, 16);
    pugi::xml_document doc;
    ASSERT_TRUE(Mgr().SaveToData(doc));
    // A copy, because the queue itself goes away with the manager below.
    const std::vector<TweenInfo> saved(Mgr().GetQueue().begin(), Mgr().GetQueue().end());

    // A new manager starts with an empty queue, so whatever is found afterwards came from the
    // saved form. The seams are removed and registered again around the change, since they belong
    // to the instance.
    CTweenMgr::DestroyInstance();
    kmr::RemoveTweenSeams();
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    ASSERT_TRUE(Mgr().CreateFromData(doc));
    ASSERT_EQ(Mgr().GetQueue().size(), 2u);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_TRUE(Mgr().GetQueue()[i] == saved[i]) << i;
        // Compared separately, because equality leaves out the target.
        EXPECT_EQ(Mgr().GetQueue()[i].GetTargetName(), saved[i].GetTargetName());
    }

    // No element: nothing changes. A child that is no tween: those before it stay.
    pugi::xml_document empty;
    EXPECT_FALSE(Mgr().CreateFromData(empty));
    EXPECT_EQ(FailedChecks("node"), 1);
    EXPECT_EQ(Mgr().GetQueue().size(), 2u);
    pugi::xml_node broken = doc.child("CTweenMgr");
    // The foreign element goes between the two tweens. Loading takes "a", stops at it and does not
    // reach "b". The queue then holds one tween and not three, so loading replaces what was there.
    broken.insert_child_after("Other", broken.first_child());
    EXPECT_FALSE(Mgr().CreateFromData(doc));
    EXPECT_EQ(FailedChecks("tween"), 1);
    ASSERT_EQ(Mgr().GetQueue().size(), 1u);
    EXPECT_EQ(Mgr().GetQueue().front().GetTargetName(), L"a");
}

TEST_F(TweenMgrTest, ANewManagerStartsWithTheDefaultLoopSettings) {
    // Set on the old manager only, to show that the settings belong to the instance and do not
    // survive it.
    Mgr().SetLoopSettings(1, 3);
    CTweenMgr::DestroyInstance();
    kmr::RemoveTweenSeams();
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    EXPECT_EQ(Mgr().GetLoopPlayType(), 0);
    EXPECT_EQ(Mgr().GetLoopRepetitions(), -1);
}

// ---------------------------------------------------------------------------------------------
// The wait of a "." line

class TweenSyncTest : public TweenMgrTest {
protected:
    // The parser manager has to exist before the parser is handed to it, and the variables are set
    // last, when play mode is already on.
    void SetUp() override {
        TweenMgrTest::SetUp();
        CParserMgr::CreateInstance();
        RegisterScriptSeams();
        main = Parser::CreateFromText(L"main.txt", NFilepath(L"/Scripts/main.txt"), L"a\n", 1);
        ASSERT_TRUE(main && CParserMgr::GetInstance().InitWithParser(main));
        CParserMgr::GetInstance().SetParserIndex(0);  // it is parsing a line
        for (const wchar_t* name : {L"a", L"b", L"c"}) SetVar(name, 0);
    }
    void TearDown() override {
        // The test's own hold on the parser is released before the manager goes, and the seams are
        // removed after that.
        main.reset();
        CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        TweenMgrTest::TearDown();
    }
    ParserState State() const { return main->getParserState(); }
    // The parse handler's part of a "." line.
    void TryLine() { main->setParserState(ParserState::TRY_WAIT_CMDFIN); }
    // If a tween has claimed the wait, the state is already WAIT_CMDFIN and must stay. Only a wait
    // that nobody took is dropped here, so a line without a running tween does not block the
    // script.
    void EndLine() {
        if (State() == ParserState::TRY_WAIT_CMDFIN) main->setParserState(ParserState::PARSE_CONT);
    }
    std::shared_ptr<Parser> main;
};

TEST_F(TweenSyncTest, ALineWaitsForItsFirstTweenOnly) {
    main->setParserState(ParserState::PARSE_CONT);
    EXPECT_FALSE(IsParserSyncPending());
    TryLine();
    EXPECT_TRUE(IsParserSyncPending());
    // The first push claims the wait: it marks the tween, stores the parser's id in it and moves
    // the parser to WAIT_CMDFIN. After that no wait is pending, so the other two are queued as
    // ordinary tweens although they belong to the same line.
    Mgr().pushExternalTween(VarTween(L"a", 0, 100, 100));
    Mgr().pushExternalTween(VarTween(L"b", 0, 100, 50));
    Mgr().pushExternalTween(VarTween(L"c", 0, 100, 1000));
    EndLine();
    EXPECT_EQ(State(), ParserState::WAIT_CMDFIN);
    const auto& queue = Mgr().GetQueue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_TRUE(queue[0].isSyncCmd);
    EXPECT_FALSE(queue[1].isSyncCmd);
    EXPECT_FALSE(queue[2].isSyncCmd);
    EXPECT_EQ(queue[0].source_script_id, main->info.unique_id);

    Mgr().RunPass(false, 60);  // fresh tweens: 1 ms
    Mgr().RunPass(false, 60);  // b ends; the parser still waits for a
    EXPECT_EQ(Mgr().GetQueue().size(), 2u);
    EXPECT_EQ(State(), ParserState::WAIT_CMDFIN);
    TakeLog();
    // Now "a" has 1 + 60 + 60 = 121 ms of its 100 and ends, which lets the parser go on. The tween
    // "c" is still running and holds nothing up.
    Mgr().RunPass(false, 60);
    EXPECT_EQ(State(), ParserState::PARSE_CONT);
    EXPECT_TRUE(Contains(TakeLog(), L"[CTweenMgr::execTween] SYNC_EXEC COMPLETE. name: 'a'"));
    EXPECT_EQ(Mgr().GetQueue().size(), 1u);
}

TEST_F(TweenSyncTest, TransitionsOfTheParser) {
    struct Case {
        const char* name;
        bool sync;          // the line began with "."
        double ms;          // duration of the line's tween; negative: no tween
        bool editAfter;     // the editor takes over before the tween ends
        ParserState afterLine;
        ParserState afterPass;
    };
    // A tween of 0 ms ends while it is being pushed, so the line goes on as if it had none. One of
    // 500 ms holds the parser through the pass, unless the editor takes over: then that pass ends
    // the tween and releases the parser.
    const Case cases[] = {
        {"plain line", false, 500, false, ParserState::PARSE_CONT, ParserState::PARSE_CONT},
        {"sync line, no tween", true, -1, false, ParserState::PARSE_CONT, ParserState::PARSE_CONT},
        {"sync line, tween ends on its first step", true, 0, false, ParserState::PARSE_CONT, ParserState::PARSE_CONT},
        {"sync line, tween runs", true, 500, false, ParserState::WAIT_CMDFIN, ParserState::WAIT_CMDFIN},
        {"sync line, tween removed by the editor", true, 500, true, ParserState::WAIT_CMDFIN, ParserState::PARSE_CONT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(true);
        main->setParserState(ParserState::PARSE_CONT);
        if (c.sync) TryLine();
        if (c.ms >= 0) Mgr().pushExternalTween(VarTween(L"a", 0, 100, c.ms));
        EndLine();
        EXPECT_EQ(State(), c.afterLine);
        Play(!c.editAfter);
        Mgr().RunPass(false, 16);
        EXPECT_EQ(State(), c.afterPass);
        // An edit pass clears the queue, and the state is then written directly, so the next row
        // starts without a tween or a wait from this one.
        Play(false);
        Mgr().RunPass(false, 16);
        main->_ParserState = ParserState::PARSE_CONT;
    }
}

TEST_F(TweenSyncTest, WhileEditingATweenThatCannotEndReleasesItsParser) {
    // The parser takes no wait while editing; this one was left waiting by a test play.
    TweenInfo::Duration endless;
    endless.type = TweenInfo::DurationType::endless;
    TweenInfo byDuration(std::wstring(L"a"), TweenType::VarChange, TweenMethod::Linear, endless, {0}, {1}, false);
    TweenInfo byRepetition = Repeating(TweenPlayType::Loop, -1, L"move obj 10 100");
    for (TweenInfo* tween : {&byDuration, &byRepetition}) {
        // Sets by hand what a push on a "." line would have set: the mark and the id of the
        // waiting parser.
        tween->isSyncCmd = true;
        tween->source_script_id = main->info.unique_id;
        main->_ParserState = ParserState::WAIT_CMDFIN;
        Play(false);
        // The result is 0 because the tween has not ended, yet the parser has to be released: no
        // end would come to do it later. The mark is cleared so that the release does not happen
        // twice.
        EXPECT_EQ(Mgr().execTween(*tween, 16), 0);
        EXPECT_EQ(State(), ParserState::PARSE_CONT);
        EXPECT_FALSE(tween->isSyncCmd);
    }
}

TEST_F(TweenSyncTest, ReleaseNeedsASyncTweenAndAWaitingParser) {
    TweenInfo tween = VarTween(L"a", 0, 1);
    tween.source_script_id = main->info.unique_id;
    main->_ParserState = ParserState::WAIT_CMDFIN;
    // A release needs three things at once: the mark on the tween, an id that belongs to a known
    // parser, and a parser that is waiting for a command. Each of the three refusals here lacks
    // exactly one of them.
    EXPECT_FALSE(release_parser_sync_cmd_state_if_needed(tween));
    tween.isSyncCmd = true;
    // An id that the only parser of this test does not have.
    tween.source_script_id = 999;
    EXPECT_FALSE(release_parser_sync_cmd_state_if_needed(tween));
    tween.source_script_id = main->info.unique_id;
    // A parser waiting for time must not be woken by a tween that ends.
    main->_ParserState = ParserState::WAIT_TIME;
    EXPECT_FALSE(release_parser_sync_cmd_state_if_needed(tween));
    main->_ParserState = ParserState::WAIT_CMDFIN;
    EXPECT_TRUE(release_parser_sync_cmd_state_if_needed(tween));
    EXPECT_EQ(State(), ParserState::PARSE_CONT);
    // The parser already goes on, so there is no wait left to finish and the call reports false.
    EXPECT_FALSE(finalise_parser_sync_cmd_state());
}

} // namespace
} // namespace tween_test

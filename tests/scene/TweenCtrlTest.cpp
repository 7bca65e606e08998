/*
 * Tests the component that holds an object's running tweens, its stack of delayed commands and its
 * excluded tween kinds. The arithmetic of tweening is replaced by FakeStepper, whose callbacks the
 * controller uses to advance a tween, bind it to a waiting parser and let that parser go. Time
 * comes from a hand-moved clock: Frame sets the length of the next frame, and Update or
 * Update_Fixed then consumes it. PushTween takes its first step at once, so many tests clear the
 * recorded steps before they count. Engine state, run mode and reading mode are shared by the
 * whole process and must be put back after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ComponentTestSupport.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "scene/NonDestroyable.h"
#include "scene/ObjHelper.h"
#include "scene/TweenCtrl.h"
#include "state/ReadingVars.h"

using namespace kmr;
using namespace scene_test;

namespace {

// Has a CPlayable because the controller looks at its play state: a paused one stops the tweens,
// and a push sets it playing again.
struct sTweenable : NState_Abstract {
    sTweenable() {
        AddComponent<CTransform>();
        AddComponent<CPlayable>(PlayState::playing);
        AddComponent<CTweenCtrl>();
    }
};

class NTweenable : public StateObj<sTweenable> {
public:
    explicit NTweenable(std::wstring name) : StateObj(NType::cg, std::move(name)) {}
    void Update() override { UpdateState(); }
    // Dereferences without a null test, which holds because the state's constructor adds the
    // component. The reference belongs to the state that the method argument selects.
    CTweenCtrl& Ctrl(NStateGetMethod method = NStateGetMethod::CURRENT) {
        return *GetAbstractState(method).GetComponent<CTweenCtrl>();
    }
    CPlayable& Playable() { return *GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CPlayable>(); }
};

// The tween manager's part, played by hand: a tween advances by the step and ends once it has
// run its _duration_ms (at once when that is 0); a "." line's parser is played by syncParser.
struct FakeStepper {
    struct Step {
        TweenType type;
        double step_ms;
        // Lets a test compare the whole list of steps, order included, in one EXPECT_EQ.
        bool operator==(const Step&) const = default;
    };

    FakeStepper() {
        // The callbacks capture this stepper, so it must stay alive for as long as controllers may
        // call them.
        SetTweenCtrlSteps({
            .execTween =
                [this](TweenInfo& tween, double step_ms) -> std::uint8_t {
                    // Recorded before the tween advances, so the opening step of 0 ms and a step
                    // that ends the tween both appear in the list.
                    steps.push_back({tween.tweenType, step_ms});
                    tween.passed_ms += step_ms;
                    // 0 means still running, 1 finished, 2 finished and the object is to be
                    // destroyed. With 25 ms to run and steps of 16, the first leaves 16 < 25 and
                    // gives 0; the second reaches 32 and gives 1.
                    if (tween.passed_ms < tween._duration_ms) return 0;
                    return tween.killEntityWhenDone || askDestroy ? 2 : 1;
                },
            .IsFixedUpdateTween = [](const TweenInfo& tween) { return tween.IsFixedUpdateTween(); },
            .BindSourceParser =
                [this](TweenInfo& tween) {
                    // Without an id the tween stays an ordinary one. The id is cleared after use,
                    // so it marks the next bound tween alone and later pushes in the same test
                    // stay plain.
                    if (!syncParser) return;
                    tween.isSyncCmd = true;
                    tween.source_script_id = *syncParser;
                    waiting.insert(*syncParser);
                    syncParser.reset();
                },
            .release_parser_sync_cmd_state_if_needed =
                [this](const TweenInfo& tween) {
                    // Erasing the id makes the release happen once: a second call for the same
                    // parser finds nothing and returns false. A tween that is not sync leaves the
                    // waiting set untouched.
                    if (!tween.isSyncCmd || !waiting.erase(tween.source_script_id)) return false;
                    released.push_back(tween.source_script_id);
                    return true;
                },
        });
    }
    // Takes the callbacks out again, since they would otherwise point to a stepper that is gone.
    ~FakeStepper() { SetTweenCtrlSteps({}); }

    std::vector<Step> steps;
    // Makes a finishing tween ask for destruction even if its own killEntityWhenDone is off.
    bool askDestroy = false;
    // The parser id the next bound tween waits with, as when a "." line runs its command.
    std::optional<std::int32_t> syncParser;
    std::set<std::int32_t> waiting;
    std::vector<std::int32_t> released;
};

TweenInfo Tween(TweenType type, double duration_ms = 1000, std::vector<float> init = {0.0f},
                std::vector<float> dest = {1.0f}) {
    // The stepper measures against _duration_ms, so it is filled in directly beside duration.time.
    // The default values 0 and 1 differ on purpose: a tween with equal ends would be dropped as
    // changing nothing.
    TweenInfo tween;
    tween.tweenType = type;
    tween.method = TweenMethod::Linear;
    tween.duration.type = TweenInfo::DurationType::total_time_ms;
    tween.duration.time = duration_ms;
    tween._duration_ms = duration_ms;
    tween.initVals = std::move(init);
    tween.destVals = std::move(dest);
    return tween;
}

TweenInfo DestroyTween(TweenType type, double duration_ms = 1000) {
    TweenInfo tween = Tween(type, duration_ms);
    tween.killEntityWhenDone = true;
    return tween;
}

// Keeps the stored order, in which a newly pushed tween stands last.
std::vector<TweenType> Types(const CTweenCtrl& ctrl) {
    std::vector<TweenType> types;
    for (const TweenInfo& tween : ctrl.GetTweens()) types.push_back(tween.tweenType);
    return types;
}

class TweenCtrlTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // The clock counts nanoseconds and is installed before the time manager is created, so the
        // manager starts from the test's time and not from the real one.
        SetClockSource([this] { return _now; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().SetUpdateFPS(100);
        // 50 fixed updates a second make a fixed step of 1000 / 50 = 20 ms, the number expected in
        // the fixed pass.
        CTimeMgr::GetInstance().SetFixedUpdateFPS(50);
        SetLine(1);
        StartPlay(0);
    }
    void TearDown() override {
        // The objects are let go first, while the time manager and the clock their controllers may
        // use still exist.
        _objects.clear();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        // Both values outlive the test, so a test that changed them would otherwise affect the
        // next one.
        CoreHelper::CoreVars().engineState = EngineState::normal;
        CoreHelper::CoreVars().runMode = 0;
        SceneWorld::TearDown();
    }

    // A new object below the parent (the root when none is given).
    NTweenable& Make(const std::wstring& name, NObj* parent = nullptr) {
        auto obj = std::make_shared<NTweenable>(name);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(Attach(parent ? *parent : Root(), obj));
        // Keeps a share of the object, so the returned reference stays valid until TearDown even
        // when the scene drops the object.
        _objects.push_back(obj);
        return *obj;
    }

    // Makes the next Update see a frame of ms milliseconds.
    void Frame(double ms) {
        // 16 ms moves the clock on by 16,000,000 ns; the new frame then measures that difference.
        _now += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
    }

    static void SetSkipping(bool skipping) { CoreHelper::ReadingVars().textReadMethod = skipping ? 2 : 0; }

    // Declared before _objects and therefore destroyed after them, so a controller that goes down
    // with its object still finds the callbacks in place.
    FakeStepper stepper;

private:
    std::int64_t _now = 1'000'000'000;
    std::vector<std::shared_ptr<NTweenable>> _objects;
};

TEST_F(TweenCtrlTest, ANewTweenReplacesARunningOneOfItsKindUnlessThatOneIsSyncOrDestroying) {
    struct Case {
        const char* running;
        bool sync;
        bool destroy;
        std::size_t kept;  // tweens after the push
        bool replaced;
    };
    const Case cases[] = {
        {"plain", false, false, 1, true},
        {"sync", true, false, 2, false},
        {"destroy", false, true, 2, false},
    };
    for (const auto& c : cases) {
        CTweenCtrl& ctrl = Make(NHelper::Utf8ToWString(c.running)).Ctrl();
        TweenInfo running = Tween(TweenType::MoveX);
        running.killEntityWhenDone = c.destroy;
        // Set right before the push, so the running tween takes the id and the MoveY and second
        // MoveX tweens stay plain.
        if (c.sync) stepper.syncParser = 3;
        ASSERT_TRUE(ctrl.PushTween(running));
        TweenInfo other = Tween(TweenType::MoveY);
        ASSERT_TRUE(ctrl.PushTween(other));

        TweenInfo next = Tween(TweenType::MoveX, 500);
        EXPECT_TRUE(ctrl.PushTween(next)) << c.running;
        // The table counts MoveX tweens; the one more is the MoveY tween, which must stay in each
        // case. A replaced plain tween gives 1 + 1 = 2, a kept sync one 2 + 1 = 3.
        EXPECT_EQ(ctrl.GetTweens().size(), c.kept + 1) << c.running;
        // PushTween takes the tween by reference and writes the flag into the caller's copy as
        // well as the stored one.
        EXPECT_EQ(next._replaced_running, c.replaced) << c.running;
        EXPECT_EQ(ctrl.GetTweens().back()._duration_ms, 500) << c.running;
        EXPECT_EQ(ctrl.GetTweens().back()._replaced_running, c.replaced) << c.running;
        EXPECT_TRUE(ctrl.HasTweenOfTypes({TweenType::MoveY})) << c.running;
    }
}

TEST_F(TweenCtrlTest, ColourTweensAddUpButOnlyOneDestroyingColourTweenRuns) {
    CTweenCtrl& ctrl = Make(L"fader").Ctrl();
    for (TweenType type : {TweenType::Colour, TweenType::Colour, TweenType::HSL, TweenType::HSL}) {
        TweenInfo tween = Tween(type);
        EXPECT_TRUE(ctrl.PushTween(tween));
        EXPECT_FALSE(tween._replaced_running);
    }
    EXPECT_EQ(ctrl.GetTweens().size(), 4u);

    TweenInfo fade = DestroyTween(TweenType::Colour);
    EXPECT_TRUE(ctrl.PushTween(fade));
    TweenInfo again = DestroyTween(TweenType::Colour, 200);
    // True does not mean stored: the second destroying fade is quietly dropped. The count stays at
    // 4 + 1 = 5, and the last tween is still the one of 1000 ms, not 200.
    EXPECT_TRUE(ctrl.PushTween(again));
    EXPECT_EQ(ctrl.GetTweens().size(), 5u);
    EXPECT_EQ(ctrl.GetTweens().back()._duration_ms, 1000);
}

TEST_F(TweenCtrlTest, TweensThatChangeNothingAreNotStored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        TweenType type;
        std::vector<float> init;
        std::vector<float> dest;
        bool destroy;
        bool stored;
    };
    // A tween counts as changing nothing when its start and end values are equal pair by pair,
    // which holds for empty lists too. NaN is not equal to itself, so that pair is kept. A tween
    // that destroys its object has an effect without values and is kept as well, whether through
    // the flag or through its kind.
    const Case cases[] = {
        {"equal", TweenType::MoveX, {1.0f, 2.0f}, {1.0f, 2.0f}, false, false},
        {"empty", TweenType::MoveX, {}, {}, false, false},
        {"one differs", TweenType::MoveX, {1.0f, 2.0f}, {1.0f, 3.0f}, false, true},
        {"NaN pair", TweenType::MoveX, {nan}, {nan}, false, true},
        {"empty, destroying", TweenType::MoveX, {}, {}, true, true},
        {"empty, delayed destroy", TweenType::DelayedDestroy, {}, {}, false, true},
    };
    for (const auto& c : cases) {
        CTweenCtrl& ctrl = Make(NHelper::Utf8ToWString(c.what)).Ctrl();
        // The stepper is shared by the cases, so the previous case's step has to go before this
        // one is counted.
        stepper.steps.clear();
        TweenInfo tween = Tween(c.type, 1000, c.init, c.dest);
        tween.killEntityWhenDone = c.destroy;
        EXPECT_TRUE(ctrl.PushTween(tween)) << c.what;
        EXPECT_EQ(ctrl.HasTween(), c.stored) << c.what;
        // A dropped no-op is not even stepped.
        EXPECT_EQ(stepper.steps.size(), c.stored ? 1u : 0u) << c.what;
    }
}

TEST_F(TweenCtrlTest, AMalformedTweenIsRefusedBeforeItReplacesAnything) {
    CTweenCtrl& ctrl = Make(L"mover").Ctrl();
    TweenInfo running = Tween(TweenType::MoveX);
    ASSERT_TRUE(ctrl.PushTween(running));

    // One start value against two end values. The sizes are checked before the search for a tween
    // to replace, so a refused push leaves the running MoveX with its end value of 1.
    TweenInfo malformed = Tween(TweenType::MoveX, 1000, {0.0f}, {1.0f, 2.0f});
    EXPECT_FALSE(ctrl.PushTween(malformed));
    EXPECT_EQ(FailedChecks("tween.initVals.size() == tween.destVals.size()"), 1);
    ASSERT_EQ(ctrl.GetTweens().size(), 1u);
    EXPECT_EQ(ctrl.GetTweens().front().destVals, std::vector<float>{1.0f});
    EXPECT_FALSE(malformed._replaced_running);
}

TEST_F(TweenCtrlTest, TheFirstStepRunsAtOnceAndMayEndTheTweenOrItsObject) {
    NTweenable& obj = Make(L"flash");
    TweenInfo instant = Tween(TweenType::MoveX, 0);
    EXPECT_TRUE(obj.Ctrl().PushTween(instant));
    // The opening step has a length of 0 ms, yet it ends this tween: 0 passed is not less than a
    // duration of 0. PushTween still returns true although nothing is left in the list.
    EXPECT_EQ(stepper.steps, (std::vector<FakeStepper::Step>{{TweenType::MoveX, 0.0}}));
    EXPECT_FALSE(obj.Ctrl().HasTween());
    EXPECT_EQ(obj.GetRunState(), ALIVE);

    TweenInfo vanish = DestroyTween(TweenType::Colour, 0);
    EXPECT_TRUE(obj.Ctrl().PushTween(vanish));
    // The step answers 2 here, so the object is terminated inside PushTween. Code that pushes a
    // tween must expect its object to be gone from play when the call returns.
    EXPECT_EQ(obj.GetRunState(), TERMINATED_PLAY);
    EXPECT_FALSE(obj.Ctrl().HasTween());
}

TEST_F(TweenCtrlTest, FramePassAndFixedPassEachStepTheirOwnTweens) {
    NTweenable& obj = Make(L"both");
    TweenInfo frame = Tween(TweenType::MoveX, 25);
    TweenInfo fixed = Tween(TweenType::RotateZ, 100);
    // With these settings IsFixedUpdateTween picks the tween for the fixed pass, so Update leaves
    // it alone and Update_Fixed steps it.
    fixed.method = TweenMethod::QuadIn;
    fixed.duration.type = TweenInfo::DurationType::unit_per_sec;
    ASSERT_TRUE(obj.Ctrl().PushTween(frame));
    ASSERT_TRUE(obj.Ctrl().PushTween(fixed));
    // Removes the two opening steps of 0 ms that the pushes recorded.
    stepper.steps.clear();

    Frame(16);
    obj.GetState(NStateGetMethod::CURRENT).Update();
    obj.GetState(NStateGetMethod::CURRENT).Update_Fixed();
    Frame(16);
    obj.GetState(NStateGetMethod::CURRENT).Update();
    using S = FakeStepper::Step;
    // The frame pass uses the measured 16 ms and the fixed pass its constant 20 ms. After two
    // frames MoveX has run 32 of 25 ms and is removed; RotateZ stands at 20 of 100.
    EXPECT_EQ(stepper.steps, (std::vector<S>{{TweenType::MoveX, 16}, {TweenType::RotateZ, 20}, {TweenType::MoveX, 16}}));
    // The frame tween ran its 25 ms and left; the fixed one goes on.
    EXPECT_EQ(Types(obj.Ctrl()), std::vector<TweenType>{TweenType::RotateZ});
}

TEST_F(TweenCtrlTest, ATweenEndingWithDestructionTakesItsObjectUnlessItIsNonDestroyable) {
    for (bool keep : {false, true}) {
        NTweenable& obj = Make(keep ? L"kept" : L"gone");
        if (keep) obj.GetState(NStateGetMethod::PUSH).AddComponent<CNonDestroyable>();
        TweenInfo stays = Tween(TweenType::MoveY, 1000);
        TweenInfo ends = Tween(TweenType::MoveX, 10);
        ASSERT_TRUE(obj.Ctrl().PushTween(stays));
        // Runs exactly 10 ms, so the frame below ends it in one step, while the MoveY tween has
        // 990 ms left.
        ASSERT_TRUE(obj.Ctrl().PushTween(ends));
        stepper.askDestroy = true;
        Frame(10);
        obj.Ctrl().Update();
        stepper.askDestroy = false;
        EXPECT_EQ(obj.GetRunState(), keep ? ALIVE : TERMINATED_PLAY);
        if (keep) {
            // The finished tween is removed even though the object refuses to die, and the other
            // tween goes on.
            EXPECT_EQ(Types(obj.Ctrl()), std::vector<TweenType>{TweenType::MoveY});
        }
    }
}

TEST_F(TweenCtrlTest, APausedObjectsTweensStayWhileItsStackRunsAndAPushWakesIt) {
    NTweenable& obj = Make(L"paused");
    TweenInfo tween = Tween(TweenType::MoveX);
    ASSERT_TRUE(obj.Ctrl().PushTween(tween));
    // A wait of 0 is already over at the first Update, so this entry shows whether the stack runs
    // while the object is paused.
    ASSERT_TRUE(obj.Ctrl().AddToTweenStack({0.0f, L"print 1"}));
    obj.Playable().SetPlayState(PlayState::paused);
    RecordSentLines();
    stepper.steps.clear();

    Frame(16);
    obj.Ctrl().Update();
    obj.Ctrl().Update_Fixed();
    EXPECT_TRUE(stepper.steps.empty());
    // The tween had its opening step of 0 ms before the pause, so any time here would come from
    // the paused updates.
    EXPECT_EQ(obj.Ctrl().GetTweens().front().passed_ms, 0);
    EXPECT_EQ(SentLines(), std::vector<std::wstring>{L"paused: print 1"});

    // Empties the log, so the warning found below must come from the next push.
    TakeLog();
    TweenInfo wake = Tween(TweenType::MoveY);
    wake.target = &obj;
    ASSERT_TRUE(obj.Ctrl().PushTween(wake));
    EXPECT_TRUE(Contains(TakeLog(), L"(warning) push tween on a CPlayable::paused. re-running. name:'paused'"));
    EXPECT_EQ(obj.Playable().GetPlayState(), PlayState::playing);
}

TEST_F(TweenCtrlTest, TheStackRunsOneEntryPerFrameOnceItsWaitHasPassed) {
    NTweenable& obj = Make(L"stacker");
    RecordSentLines();
    for (auto [wait, command] : {std::pair{100.0f, L"a"}, {0.0f, L"b"}, {0.0f, L"c"}}) {
        ASSERT_TRUE(obj.Ctrl().AddToTweenStack({wait, command}));
    }
    std::vector<std::size_t> sent;
    for (int frame = 0; frame < 5; ++frame) {
        Frame(50);
        obj.Ctrl().Update();
        sent.push_back(SentLines().size());
    }
    // The first entry waits 100 ms: 50 after one frame is too little, 100 after two is enough. The
    // others wait 0 ms but still take a frame each, because one Update runs at most one entry. The
    // fifth frame finds the stack empty.
    EXPECT_EQ(sent, (std::vector<std::size_t>{0, 1, 2, 3, 3}));
    EXPECT_EQ(SentLines(), (std::vector<std::wstring>{L"stacker: a", L"stacker: b", L"stacker: c"}));

    TakeLog();
    // A negative wait is refused with a log line and adds nothing; the stack is empty because the
    // loop above used it up.
    EXPECT_FALSE(obj.Ctrl().AddToTweenStack({-1.0f, L"never"}));
    EXPECT_TRUE(Contains(TakeLog(), L"cannot add duration < 0 to tween stack."));
    EXPECT_TRUE(obj.Ctrl().GetTweenStack().empty());
}

TEST_F(TweenCtrlTest, WhileEditingOrSkippingEveryUpdateRunsOneStackEntry) {
    for (bool editing : {true, false}) {
        if (editing) {
            StopPlay();
        } else {
            StartPlay(0);
            SetSkipping(true);
        }
        NTweenable& obj = Make(editing ? L"edited" : L"skipped");
        RecordSentLines();
        ASSERT_TRUE(obj.Ctrl().AddToTweenStack({5000.0f, L"a"}));
        ASSERT_TRUE(obj.Ctrl().AddToTweenStack({5000.0f, L"b"}));
        // One millisecond against waits of 5000: the entries below run because the wait is
        // ignored, not because time has passed. The second Update gets no new frame at all.
        Frame(1);
        obj.Ctrl().Update();
        EXPECT_EQ(SentLines().size(), 1u);
        obj.Ctrl().Update();
        EXPECT_EQ(SentLines().size(), 2u);
        // The reading mode is shared state, and the next test would otherwise start out skipping.
        SetSkipping(false);
    }
}

TEST_F(TweenCtrlTest, ExcludedKindsAreRefusedOrDropped) {
    CTweenCtrl& ctrl = Make(L"tile").Ctrl();
    ctrl.SetExcludedTweenTypesForced({TweenType::MoveX, TweenType::MoveY});
    TakeLog();
    TweenInfo forced = Tween(TweenType::MoveX);
    EXPECT_FALSE(ctrl.PushTween(forced));
    // The message names the kind by its enum number, so renumbering the tween types also changes
    // this text.
    EXPECT_TRUE(Contains(TakeLog(), L"cannot apply tween type: 8 to this object"));

    TweenInfo rotating = Tween(TweenType::RotateZ);
    ASSERT_TRUE(ctrl.PushTween(rotating));
    // Requests are filed under the name of the one who asks, and a kind stays excluded until the
    // last of them takes its request back.
    ctrl.AddExclusionRequests({TweenType::RotateZ}, L"pathfinder");
    // The running one ends at its next step.
    EXPECT_EQ(ctrl.GetTweens().front()._duration_ms, 0);

    TweenInfo dropped = Tween(TweenType::RotateZ);
    // Quietly dropped: the call returns true, but the list keeps just the tween that was running
    // before the request.
    EXPECT_TRUE(ctrl.PushTween(dropped));
    EXPECT_EQ(ctrl.GetTweens().size(), 1u);
    TweenInfo sync = Tween(TweenType::RotateZ);
    // A sync tween of a requested kind is not dropped in silence like the plain one: the push
    // returns false and logs the reason.
    sync.isSyncCmd = true;
    TakeLog();
    EXPECT_FALSE(ctrl.PushTween(sync));
    EXPECT_TRUE(Contains(TakeLog(), L"cannot apply tween type: 19 to this object. requested excluded right now."));

    ctrl.AddExclusionRequests({TweenType::RotateZ}, L"other");
    // The request of the other name still stands, so the next push is dropped again. After that
    // one is removed too, the tween of 700 ms gets in.
    ctrl.RemoveExclusionRequests({TweenType::RotateZ}, L"pathfinder");
    TweenInfo still = Tween(TweenType::RotateZ, 700);
    EXPECT_TRUE(ctrl.PushTween(still));
    EXPECT_EQ(ctrl.GetTweens().size(), 1u);
    ctrl.RemoveExclusionRequests({TweenType::RotateZ}, L"other");
    TweenInfo accepted = Tween(TweenType::RotateZ, 700);
    EXPECT_TRUE(ctrl.PushTween(accepted));
    EXPECT_EQ(ctrl.GetTweens().back()._duration_ms, 700);
}

TEST_F(TweenCtrlTest, DroppingSyncTweensLetsEveryWaitingParserGo) {
    struct Case {
        const char* how;
        bool play;
        EngineState engine;
        bool clear;  // ClearTweens instead of Release
        std::vector<std::int32_t> released;
    };
    // Release lets parsers go only while playing with the engine in its normal state; ClearTweens
    // does so in both cases tried here, playing and editing. Whichever is called, the tweens
    // themselves are dropped. The ids come back in the order of the pushes.
    const Case cases[] = {
        {"release while playing", true, EngineState::normal, false, {1, 2}},
        {"release while editing", false, EngineState::normal, false, {}},
        {"release with the engine paused", true, EngineState::paused, false, {}},
        {"clear while playing", true, EngineState::normal, true, {1, 2}},
        {"clear while editing", false, EngineState::normal, true, {1, 2}},
    };
    for (const auto& c : cases) {
        // Starts play again for each case, because the editing cases stop it further down.
        StartPlay(0);
        NTweenable& obj = Make(NHelper::Utf8ToWString(c.how));
        CTweenCtrl& ctrl = obj.Ctrl();
        for (auto [type, parser] : {std::pair{TweenType::MoveX, 1}, {TweenType::MoveY, 2}}) {
            stepper.syncParser = parser;
            TweenInfo tween = Tween(type);
            tween.target = &obj;
            ASSERT_TRUE(ctrl.PushTween(tween));
        }
        ASSERT_TRUE(ctrl.AddToTweenStack({10.0f, L"later"}));
        ctrl.SetExcludedTweenTypesForced({TweenType::Volume});
        if (!c.play) StopPlay();
        CoreHelper::CoreVars().engineState = c.engine;
        // Cleared after the setup, so the list holds just what the call under test lets go.
        stepper.released.clear();
        TakeLog();

        c.clear ? ctrl.ClearTweens() : ctrl.Release();
        EXPECT_EQ(stepper.released, c.released) << c.how;
        EXPECT_FALSE(ctrl.HasTween()) << c.how;
        // The stack and the forced exclusions outlive both calls: just the tweens are dropped.
        EXPECT_EQ(ctrl.GetTweenStack().size(), 1u) << c.how;
        EXPECT_EQ(ctrl.GetExcludedTweenTypesForced().size(), 1u) << c.how;
        if (!c.clear && !c.released.empty()) {
            EXPECT_TRUE(Contains(TakeLog(), L"[CTweenCtrl::Release] obj: '" + NHelper::Utf8ToWString(c.how) +
                                                L"' releasing paser sync wait state due to destruction."));
        }
        CoreHelper::CoreVars().engineState = EngineState::normal;
        // The cases that release nothing leave ids 1 and 2 in the set, and these must not carry
        // over into the next case.
        stepper.waiting.clear();
    }
}

TEST_F(TweenCtrlTest, OnlyEndlessTweensAndAnEmptyStackCountAsNothingLeftToWaitFor) {
    using DT = TweenInfo::DurationType;
    struct Case {
        const char* what;
        std::int32_t playType;
        std::int32_t reps;
        DT duration;
        bool endless;
    };
    // A tween is endless if its duration type says so, or if it repeats with a count of -1 under
    // play type 1 or 2. The -1 alone is not enough: under play type 0 the tween runs once. Play
    // type 3 counts as endless even with a count of 2, and an endless duration outweighs a loop of
    // three.
    const Case cases[] = {
        {"once", 0, -1, DT::total_time_ms, false},
        {"loop three times", 1, 3, DT::total_time_ms, false},
        {"loop for ever", 1, -1, DT::total_time_ms, true},
        {"ping-pong for ever", 2, -1, DT::total_time_ms, true},
        {"play type 3", 3, 2, DT::total_time_ms, true},
        {"endless duration", 0, -1, DT::endless, true},
        {"endless easing", 0, -1, DT::total_time_ms_endless, true},
        {"loop three times, endless duration", 1, 3, DT::endless, true},
        // Its length follows from its speed: it ends.
        {"units per second", 0, -1, DT::unit_per_sec, false},
    };
    for (const auto& c : cases) {
        CTweenCtrl ctrl;
        // An empty controller has nothing to wait for, so it answers true before the push.
        EXPECT_TRUE(ctrl.HasOnlyEndlessTweens());
        TweenInfo tween = Tween(TweenType::MoveX);
        tween.tween_play_type = static_cast<TweenPlayType>(c.playType);
        tween.tween_reps_dest = c.reps;
        tween.duration.type = c.duration;
        ASSERT_TRUE(ctrl.PushTween(tween));
        EXPECT_EQ(ctrl.HasOnlyEndlessTweens(), c.endless) << c.what;
    }
    // An entry in the stack still has to run, so even without tweens the answer is false.
    CTweenCtrl stacked;
    ASSERT_TRUE(stacked.AddToTweenStack({0.0f, L"x"}));
    EXPECT_FALSE(stacked.HasOnlyEndlessTweens());
}

TEST_F(TweenCtrlTest, TheTweenWaitLooksAtNamedObjectsAtAnyDepth) {
    NTweenable& parent = Make(L"parent");
    NTweenable& child = Make(L"child", &parent);
    NTweenable& grandchild = Make(L"grandchild", &child);
    EXPECT_TRUE(isTweenWaitOver({L"grandchild"}));

    TweenInfo tween = Tween(TweenType::MoveX, 30);
    ASSERT_TRUE(grandchild.Ctrl().PushTween(tween));
    EXPECT_FALSE(isTweenWaitOver({L"grandchild"}));
    // One named object with a tween is enough to keep the wait going, whatever its place in the
    // list.
    EXPECT_FALSE(isTweenWaitOver({L"parent", L"grandchild"}));
    // Tweens of a descendant do not count for its parents, and a name that no object bears does
    // not hold up the wait.
    EXPECT_TRUE(isTweenWaitOver({L"parent", L"child", L"nobody"}));

    // A destroyed object's tweens go with it.
    ASSERT_TRUE(child.Destroy());
    EXPECT_TRUE(isTweenWaitOver({L"grandchild"}));
}

TEST_F(TweenCtrlTest, ADestroyTweenMarksItsObjectAsGoingUnlessItIsNonDestroyable) {
    NTweenable& obj = Make(L"fading");
    EXPECT_FALSE(obj.IsTerminatedOrDestroying());
    TweenInfo fade = DestroyTween(TweenType::Colour);
    ASSERT_TRUE(obj.Ctrl().PushTween(fade));
    EXPECT_TRUE(obj.IsTerminatedOrDestroying());
    obj.GetState(NStateGetMethod::CURRENT).AddComponent<CNonDestroyable>();
    // The answer is worked out when asked and not stored at the push: the new component turns it
    // back to false, although nothing here took the tween away.
    EXPECT_FALSE(obj.IsTerminatedOrDestroying());
}

TEST_F(TweenCtrlTest, AnObjectDyingInPlayWithASyncTweenIsAFault) {
    for (bool play : {true, false}) {
        play ? StartPlay(0) : StopPlay();
        // Made without Make, which would attach it and keep another share; here reset drops the
        // last owner and the object dies on that line.
        auto obj = std::make_shared<NTweenable>(L"dying");
        stepper.syncParser = 4;
        TweenInfo tween = Tween(TweenType::MoveX);
        ASSERT_TRUE(obj->Ctrl().PushTween(tween));
        ASSERT_TRUE(obj->Ctrl().HasSyncTween());
        stepper.released.clear();
        obj.reset();
        EXPECT_EQ(FailedChecks("!tweenctrl.HasSyncTween()"), 1);
        // Its controller still lets the parser go on the way out.
        EXPECT_EQ(stepper.released, play ? std::vector<std::int32_t>{4} : std::vector<std::int32_t>{});
        // While editing, the parser is not let go and its id stays in the set.
        stepper.waiting.clear();
    }
}

TEST_F(TweenCtrlTest, ANewLineVersionOfTheGameKeepsOnlyTheForcedExclusions) {
    CTweenCtrl ctrl;
    ctrl.SetExcludedTweenTypesForced({TweenType::MoveZ});
    TweenInfo tween = Tween(TweenType::MoveX);
    ASSERT_TRUE(ctrl.PushTween(tween));
    ctrl.AddExclusionRequests({TweenType::Volume}, L"someone");
    ASSERT_TRUE(ctrl.AddToTweenStack({10.0f, L"x"}));

    // With run mode 1 a clone takes over the forced exclusions and nothing else. With run mode 2
    // it also copies the tweens, the stack and the exclusion requests.
    for (std::int32_t runMode : {1, 2}) {
        CoreHelper::CoreVars().runMode = runMode;
        // copy owns the clone and clone is a mere reference into it, so copy has to live through
        // the whole pass.
        auto copy = ctrl.Clone();
        auto& clone = static_cast<CTweenCtrl&>(*copy);
        const bool game = runMode == 1;
        EXPECT_EQ(clone.GetExcludedTweenTypesForced(), TweenTypeSet{TweenType::MoveZ});
        EXPECT_EQ(clone.HasTween(), !game);
        EXPECT_EQ(clone.GetTweenStack().size(), game ? 0u : 1u);
        TweenInfo volume = Tween(TweenType::Volume);
        EXPECT_TRUE(clone.PushTween(volume));
        // The push returns true in both modes. In mode 2 the request from someone was copied
        // along, so the Volume tween is dropped; in mode 1 the request is gone and the tween
        // stays.
        EXPECT_EQ(clone.HasTweenOfTypes({TweenType::Volume}), game) << runMode;
    }
}

TEST_F(TweenCtrlTest, SavedAndLoadedWithItsTweensExclusionsAndStack) {
    NTweenable& obj = Make(L"saved");
    CTweenCtrl& ctrl = obj.Ctrl();
    TweenInfo tween = Tween(TweenType::MoveX);
    tween.target = &obj;
    ASSERT_TRUE(ctrl.PushTween(tween));
    TweenInfo colour = Tween(TweenType::Colour, 300, {1.0f, 1.0f}, {0.0f, 0.5f});
    ASSERT_TRUE(ctrl.PushTween(colour));
    ctrl.SetExcludedTweenTypesForced({TweenType::MoveX, TweenType::MoveY});
    ASSERT_TRUE(ctrl.AddToTweenStack({100.0f, L"print \"é\""}));
    ASSERT_TRUE(ctrl.AddToTweenStack({0.5f, L"b"}));
    // Puts 40 of the first entry's 100 ms behind it, so a saved waiting time would be seen after
    // loading.
    Frame(40);
    ctrl.Update();
    ASSERT_FLOAT_EQ(ctrl.GetTweenStackPassedMs(), 40.0f);

    pugi::xml_document doc;
    const pugi::xml_node saved = Saved(doc, ctrl);
    std::vector<std::string> children;
    for (pugi::xml_node child : saved.children()) children.emplace_back(child.name());
    EXPECT_EQ(children, (std::vector<std::string>{"TweenInfo", "TweenInfo", "_excluded_tween_types_forced", "_tween_stack"}));

    const auto loaded = CTweenCtrl::CreateFromData(saved);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetTweens().size(), 2u);
    // The original points to its object and the loaded tween holds a name, yet they compare equal:
    // equality treats the two forms of the same target as one.
    EXPECT_EQ(loaded->GetTweens().front(), ctrl.GetTweens().front());
    EXPECT_EQ(loaded->GetTweens().back(), ctrl.GetTweens().back());
    EXPECT_EQ(std::get<std::wstring>(loaded->GetTweens().front().target), L"saved");
    EXPECT_EQ(loaded->GetExcludedTweenTypesForced(), ctrl.GetExcludedTweenTypesForced());
    ASSERT_EQ(loaded->GetTweenStack().size(), 2u);
    EXPECT_EQ(loaded->GetTweenStack()[0].command, L"print \"é\"");
    EXPECT_EQ(loaded->GetTweenStack()[0].wait_ms, 100.0f);
    EXPECT_EQ(loaded->GetTweenStack()[1].wait_ms, 0.5f);
    // The time already waited is not saved, so a loaded stack starts its first wait over: 100 ms
    // again, not the remaining 60.
    EXPECT_EQ(loaded->GetTweenStackPassedMs(), 0.0f);
}

// A loaded set is filled in another order than a made one, and a hash set's order follows its
// filling: the exclusions are written in type order, so a loaded walker saves what it was loaded
// from.
TEST_F(TweenCtrlTest, ExclusionsAreWrittenInTypeOrderSoASaveSurvivesItsOwnLoad) {
    // From no exclusion through one and a run of related kinds to a mix listed out of type order,
    // which would show a writer that merely follows the set.
    const TweenTypeSet sets[] = {
        {},
        {TweenType::MoveZ},
        {TweenType::MoveX, TweenType::MoveY, TweenType::MoveZ, TweenType::LocalMoveX, TweenType::LocalMoveY,
         TweenType::LocalMoveZ},
        {TweenType::LocalMoveZ, TweenType::Colour, TweenType::MoveX, TweenType::Volume},
    };
    for (const TweenTypeSet& set : sets) {
        CTweenCtrl ctrl;
        ctrl.SetExcludedTweenTypesForced(set);
        pugi::xml_document first;
        const pugi::xml_node saved = Saved(first, ctrl);
        std::vector<int> written;
        for (pugi::xml_node val : saved.child("_excluded_tween_types_forced").children("val")) {
            written.push_back(val.attribute("val").as_int());
        }
        // is_sorted also accepts repeated and missing values; the size on the next line rules out
        // a lost kind.
        EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
        EXPECT_EQ(written.size(), set.size());
        const auto loaded = CTweenCtrl::CreateFromData(saved);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->GetExcludedTweenTypesForced(), set);
        pugi::xml_document second;
        std::ostringstream before;
        std::ostringstream after;
        saved.print(before);
        Saved(second, *loaded).print(after);
        // Compares the printed text, so a change in the order of elements or attributes counts as
        // a difference, which comparing the sets would not reveal.
        EXPECT_EQ(after.str(), before.str());
    }
}

TEST_F(TweenCtrlTest, LoadingReadsLooseElementsAndRefusesBrokenOnes) {
    pugi::xml_document loose;
    // Unknown children are skipped, and entries inside the two lists are read whatever their
    // element is called. A missing attribute does not drop the entry: the one without val still
    // yields a kind, and the stack entries get a wait of 0 or an empty command.
    const auto ctrl = CTweenCtrl::CreateFromData(Parsed(
        loose, "<CTweenCtrl><other/><_excluded_tween_types_forced><x val=\"12\"/><y/></_excluded_tween_types_forced>"
               "<_tween_stack><val wait_ms=\"5\"/><entry command=\"jump\"/></_tween_stack></CTweenCtrl>"));
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(ctrl->GetExcludedTweenTypesForced(), (TweenTypeSet{TweenType::LocalMoveX, TweenType::Colour}));
    ASSERT_EQ(ctrl->GetTweenStack().size(), 2u);
    EXPECT_EQ(ctrl->GetTweenStack()[0].wait_ms, 5.0f);
    EXPECT_EQ(ctrl->GetTweenStack()[0].command, L"");
    EXPECT_EQ(ctrl->GetTweenStack()[1].wait_ms, 0.0f);
    EXPECT_EQ(ctrl->GetTweenStack()[1].command, L"jump");

    pugi::xml_document wrong;
    // A wrong element name gives no component at all and one failed check, unlike the odd names
    // inside a proper element.
    EXPECT_FALSE(CTweenCtrl::CreateFromData(Parsed(wrong, "<CPlayable/>")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CTweenCtrl\""), 1);
}

} // namespace

// The timer: when it counts, when it fires, and its saved form.

#include <pugixml.hpp>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "objects/Empty.h"
#include "objects/SystemObjectWorld.h"
#include "objects/Timer.h"
#include "scene/ObjMgr.h"

namespace kmr {
namespace {

// Checks when a timer counts, when it fires and what survives saving. The command given by Make
// adds one to the global variable fired, so that variable holds the number of firings. Frame moves
// the clock, updates the timer and then runs the queued lines, so fired is current when it
// returns, while a bare Update leaves the line waiting. SetUp creates fired first because the
// command reads it, and turns play mode on because time does not count without it. The loading
// tests go on from the passed_ms and duration_ms in the saved node.
class TimerTest : public test::SystemObjectWorld {
protected:
    void SetUp() override {
        SystemObjectWorld::SetUp();
        ASSERT_EQ(Run(L"globalvar fired = 0"), CommandResult::success);
        test::SetPlayMode(true);
    }
    static std::shared_ptr<NTimer> Make(const std::wstring& expression, bool repeat = false) {
        return NTimer::Create(L"t", repeat, expression, L"globalvar fired = fired + 1");
    }
    // Reads the current state without stepping the timer, so a test can look at passed_ms between
    // two frames.
    static const sTimer& State(NTimer& timer) { return timer.GetState(NStateGetMethod::CURRENT); }
    static std::wstring Fired() { return Value(L"fired"); }
};

TEST_F(TimerTest, ZeroAndNegativeDurationsFireOnTheFirstCountingFrame) {
    // The last case is quoted text that holds a number, and it is accepted like a bare 0.
    for (const wchar_t* expression : {L"0", L"-5", L"\"0\""}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(expression));
        ASSERT_EQ(Run(L"globalvar fired = 0"), CommandResult::success);
        auto once = Make(expression);
        ASSERT_TRUE(once);
        // Update is called directly because Frame would also run the queue and hide the moment
        // between ending and firing.
        once->Update();
        // Terminated in its own update; the line waits in the queue until the core runs it.
        EXPECT_TRUE(is_terminated_state(once->GetRunState()));
        EXPECT_EQ(Fired(), L"0");
        RunQueue();
        EXPECT_EQ(Fired(), L"1");
    }

    ASSERT_EQ(Run(L"globalvar fired = 0"), CommandResult::success);
    auto repeating = Make(L"0", true);
    // A period of zero is over on every frame, so three frames fire three times, and the timer
    // does not fire more than once within a frame.
    for (int frame = 0; frame < 3; ++frame) Frame(*repeating, 16);
    EXPECT_EQ(Fired(), L"3");
    EXPECT_EQ(repeating->GetRunState(), ALIVE);
}

// With a period of 100 and frames of 40 the count goes 40, 80, 120, so the third frame fires.
TEST_F(TimerTest, ThePeriodEndsOnTheFrameThatReachesItAndTheNextStartsFromZero) {
    auto timer = Make(L"100", true);
    Frame(*timer, 40);
    Frame(*timer, 40);
    EXPECT_EQ(Fired(), L"0");
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 80);
    Frame(*timer, 40);
    EXPECT_EQ(Fired(), L"1");
    // The 20 ms past the period are dropped.
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 0);
    Frame(*timer, 40);
    Frame(*timer, 40);
    // Had the extra 20 ms been carried over, the count would have gone 60, 100 and fired here
    // already. From zero it stands at 80.
    EXPECT_EQ(Fired(), L"1");
    Frame(*timer, 40);
    EXPECT_EQ(Fired(), L"2");
}

TEST_F(TimerTest, NothingHappensOutsidePlayModeAndCountingGoesOnFromThere) {
    test::SetPlayMode(false);
    auto timer = Make(L"100");
    // These 300 ms would cover the period three times over, yet none of them count, now or after
    // play mode returns.
    for (int frame = 0; frame < 5; ++frame) Frame(*timer, 60);
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 0);
    EXPECT_EQ(Fired(), L"0");
    test::SetPlayMode(true);
    Frame(*timer, 60);
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 60);
    // 60 + 40 is exactly 100: reaching the duration is enough, it need not be passed.
    Frame(*timer, 40);
    EXPECT_EQ(Fired(), L"1");
}

TEST_F(TimerTest, StoppingResetsAndPausingKeepsTheCount) {
    auto timer = Make(L"100");
    Frame(*timer, 60);
    SetPlayState(*timer, PlayState::paused);
    Frame(*timer, 60);
    // Pausing keeps the 60 ms counted before it and adds nothing for the paused frame.
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 60);
    SetPlayState(*timer, PlayState::stopped);
    Frame(*timer, 60);
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 0);
    SetPlayState(*timer, PlayState::playing);
    Frame(*timer, 60);
    // If stopping had kept the earlier 60 ms, this frame would have made 120 and fired.
    EXPECT_EQ(Fired(), L"0");
    Frame(*timer, 40);
    EXPECT_EQ(Fired(), L"1");
}

TEST_F(TimerTest, ATimerFollowsThePlayStateOfItsEmptyParent) {
    auto group = NEmpty::Create(L"group");
    auto timer = Make(L"100");
    ASSERT_TRUE(Attach(*group, timer));
    Frame(*timer, 60);
    // Only the group's play state changes; the timer's own is left alone, so the reset below comes
    // through the parent.
    SetPlayState(*group, PlayState::stopped);
    Frame(*timer, 60);
    Frame(*timer, 60);
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 0);
    EXPECT_EQ(Fired(), L"0");
    SetPlayState(*group, PlayState::playing);
    Frame(*timer, 100);
    EXPECT_EQ(Fired(), L"1");
}

TEST_F(TimerTest, FrozenWhileAnotherScreenSpaceIsOnTop) {
    auto timer = Make(L"100");
    Frame(*timer, 60);
    OpenScreenSpace(L"menu");
    Frame(*timer, 60);
    // The two covered frames would bring the count to 180. It stays at 60, and the 40 ms after
    // closing complete the period.
    Frame(*timer, 60);
    EXPECT_FLOAT_EQ(State(*timer).passed_ms, 60);
    EXPECT_EQ(Fired(), L"0");
    CloseScreenSpace();
    Frame(*timer, 40);
    EXPECT_EQ(Fired(), L"1");
}

TEST_F(TimerTest, TheCommandLosesOnePairOfQuotes) {
    auto timer = NTimer::Create(L"t", false, L"10", L"\"globalvar fired = 7\"");
    // The quotes are gone as soon as the timer is made, so the stored command is the line that
    // will be run.
    EXPECT_EQ(State(*timer).exec_cmd, L"globalvar fired = 7");
    Frame(*timer, 10);
    EXPECT_EQ(Fired(), L"7");
}

TEST_F(TimerTest, AnExpressionThatGivesNoNumberMakesNoTimer) {
    // The expression evaluates to text that is not a number, so Create returns null and logs one
    // failed check.
    EXPECT_EQ(Make(L"\"soon\""), nullptr);
    EXPECT_EQ(FailedChecks(L"!error"), 1) << log.Text();
}

TEST_F(TimerTest, ASavedTimerFiresAfterTheRestOfItsPeriod) {
    ASSERT_EQ(Run(L"globalvar len = 1000"), CommandResult::success);
    auto timer = Make(L"len", true);
    Frame(*timer, 750);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, timer);
    const pugi::xml_node properties = doc.child("obj").child("properties");
    EXPECT_STREQ(properties.attribute("repeat").as_string(), "true");
    // The expression and its result are saved side by side: the result times the period under way,
    // the expression gives the length of the next.
    EXPECT_STREQ(properties.attribute("duration_ms_eval_expression").as_string(), "len");
    EXPECT_FLOAT_EQ(properties.attribute("duration_ms").as_float(), 1000);
    EXPECT_FLOAT_EQ(properties.attribute("passed_ms").as_float(), 750);
    EXPECT_STREQ(properties.attribute("exec_cmd").as_string(), "globalvar fired = fired + 1");

    // Whatever the expression gives now, the saved period goes on.
    ASSERT_EQ(Run(L"globalvar len = 5000"), CommandResult::success);
    auto loaded = NTimer::CreateFromData(doc.child("obj"));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(State(*loaded).repeat);
    // 750 saved plus four frames of 50 make 950, just short of 1000. The fifth frame fires.
    for (int frame = 0; frame < 4; ++frame) Frame(*loaded, 50);
    EXPECT_EQ(Fired(), L"0");
    Frame(*loaded, 50);
    EXPECT_EQ(Fired(), L"1");
    // The period has ended and the timer repeats, so len was evaluated again and its present
    // value, 5000, is now the duration.
    EXPECT_FLOAT_EQ(State(*loaded).duration_ms, 5000);
}

TEST_F(TimerTest, TheObjectFactoryRebuildsASavedTimer) {
    ASSERT_EQ(Run(L"globalvar len = 1000"), CommandResult::success);
    auto timer = Make(L"len", true);
    Frame(*timer, 250);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, timer);
    const auto loaded = std::dynamic_pointer_cast<NTimer>(CreateFromData_DFS(doc.child("obj")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), timer->GetName());
    // The count comes back through the factory as well, so the loaded timer has 750 ms left and
    // not a full period.
    EXPECT_FLOAT_EQ(State(*loaded).passed_ms, 250);
}

// Nothing a save holds is evaluated while it loads: the expression is evaluated again only when a
// repeating timer's period ends.
TEST_F(TimerTest, ALoadedTimerRunsWithItsSavedDurationWithoutEvaluatingItsExpression) {
    ASSERT_EQ(Run(L"globalvar len = 1000"), CommandResult::success);
    auto timer = Make(L"len");
    Frame(*timer, 300);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, timer);
    // Replaces the saved expression with one that gives no number, so evaluating it during the
    // load would log a failed check.
    doc.child("obj").child("properties").attribute("duration_ms_eval_expression") = "\"gone\"";
    // Cleared after saving so that the log checks below cover the load alone.
    log.Clear();

    auto loaded = NTimer::CreateFromData(doc.child("obj"));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(log.Contains(L"gone")) << log.Text();
    EXPECT_EQ(FailedChecks(L"!error"), 0);
    EXPECT_FLOAT_EQ(State(*loaded).duration_ms, 1000);
    EXPECT_FLOAT_EQ(State(*loaded).passed_ms, 300);
    // 300 + 700 reaches the saved 1000. The timer does not repeat, so its expression is not needed
    // after firing either.
    Frame(*loaded, 700);
    EXPECT_EQ(Fired(), L"1");
}

TEST_F(TimerTest, LoadingFailuresAreReported) {
    EXPECT_EQ(NTimer::CreateFromData(pugi::xml_node()), nullptr);
    EXPECT_EQ(FailedChecks(L"obj_node"), 1);
    pugi::xml_document doc;
    // Saved objects sit under a node named obj. This one exists but has another name and no
    // content, so it gets past the null check and fails in InitFromData.
    pugi::xml_node wrong = doc.append_child("object");
    EXPECT_EQ(NTimer::CreateFromData(wrong), nullptr);
    // The log is not cleared between the two loads, but FailedChecks matches the whole condition,
    // so the earlier obj_node failure is not counted here.
    EXPECT_EQ(FailedChecks(L"obj->InitFromData(obj_node)"), 1);
}

} // namespace
} // namespace kmr

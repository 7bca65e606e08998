/*
 * Checks the engine's frame timing against a fake clock that moves only when a test advances it,
 * so lapses can be probed to the microsecond. The fixture gives each test a new time manager and
 * resets the shared core variables, which some tests change. Most tests set the engine's rates,
 * restart the manager's clocks, advance the fake time, register a frame and then read back the
 * delta or how far a clock lies behind now. Case tables run on one manager, so settings carry over
 * from case to case unless the loop sets them again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "CoreTestSupport.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"

namespace {

using kmr::CTimeMgr;

class TimeMgrTest : public ::testing::Test {
protected:
    // The clock is in place before the manager is created, and TearDown destroys the manager
    // before the clock, so the manager never outlives it.
    void SetUp() override {
        kmr::CoreHelper::CoreVars(true);
        clock.emplace();
        CTimeMgr::CreateInstance();
    }
    void TearDown() override {
        CTimeMgr::DestroyInstance();
        clock.reset();
        kmr::CoreHelper::CoreVars(true);
    }

    // The rates the engine runs at: draw 120, update 500 and fixed update 50 per second.
    CTimeMgr& EngineRates() {
        // The lapses become 1000/120 = 8.333... ms, 2 ms and 20 ms. The update rate goes before
        // the fixed rate because a fixed lapse is accepted only if it is longer than the current
        // update lapse.
        CTimeMgr& time = CTimeMgr::GetInstance();
        time.SetDrawFPS(120);
        time.SetUpdateFPS(500);
        time.SetFixedUpdateFPS(50);
        return time;
    }

    // Optional so that SetUp and TearDown decide its lifetime relative to the manager's.
    std::optional<kmr::test::FakeClock> clock;
};

} // namespace

TEST_F(TimeMgrTest, BeforeRatesAreSetEveryLapseHasPassed) {
    const CTimeMgr& time = CTimeMgr::GetInstance();
    EXPECT_TRUE(time.IsTimeToUpdate());
    EXPECT_TRUE(time.IsTimeToFixedUpdate());
    EXPECT_TRUE(time.IsTimeToDraw());
    EXPECT_EQ(time.GetFixedUpdatesPerSecond(), 0);
}

TEST_F(TimeMgrTest, FixedStepMustBeLongerThanTheUpdateLapse) {
    struct Case {
        int updateFps;
        int fixedFps;
        double expectedLapseMs;
        bool refused;
    };
    // The order matters: a refused rate keeps the lapse of the case before it. The last case is
    // accepted, so the manager ends at 40 ms, or 1000/40 = 25 fixed updates per second.
    const Case cases[] = {
        {500, 50, 20.0, false},
        {500, 500, 20.0, true},  // 2 ms is not longer than 2 ms: the previous 20 ms stays
        {500, 1000, 20.0, true},
        {500, 25, 40.0, false},
    };
    CTimeMgr& time = CTimeMgr::GetInstance();
    time.SetUpdateFPS(500);
    time.SetFixedUpdateFPS(50);
    for (const Case& c : cases) {
        // A new recorder for each case keeps an earlier refusal from counting for a later one.
        kmr::test::CheckRecorder checks;
        time.SetUpdateFPS(c.updateFps);
        time.SetFixedUpdateFPS(c.fixedFps);
        EXPECT_DOUBLE_EQ(time.GetFixedUpdateLapseMs(), c.expectedLapseMs) << c.fixedFps;
        EXPECT_EQ(checks.Reported("result > _update_lapse_ai_ms"), c.refused) << c.fixedFps;
    }
    EXPECT_EQ(time.GetFixedUpdatesPerSecond(), 25);
}

TEST_F(TimeMgrTest, LapseTestsAreInclusiveAtTheLapse) {
    struct Case {
        double afterMs;
        bool update;
        bool fixed;
        bool draw;
    };
    // The draw lapse of 8.333... ms falls between 8.333 and 8.334, while 2.0 and 20.0 hit their
    // lapses exactly and already count as passed.
    const Case cases[] = {
        {1.999, false, false, false}, {2.0, true, false, false},   {8.333, true, false, false},
        {8.334, true, false, true},   {19.999, true, false, true}, {20.0, true, true, true},
    };
    for (const Case& c : cases) {
        CTimeMgr& time = EngineRates();
        time.ResetClocks();
        clock->AdvanceMs(c.afterMs);
        EXPECT_EQ(time.IsTimeToUpdate(), c.update) << c.afterMs;
        EXPECT_EQ(time.IsTimeToFixedUpdate(), c.fixed) << c.afterMs;
        EXPECT_EQ(time.IsTimeToDraw(), c.draw) << c.afterMs;
    }
}

TEST_F(TimeMgrTest, UpdateDeltaIsCappedAtTheBoundAndOptionallyAtTheFixedStep) {
    struct Case {
        double deltaMs;
        bool capToFixed;
        double expectedMs;
    };
    // The bound here is 1500 ms. With the cap on, the 20 ms fixed step is the lower limit, so 35
    // and 4000 both give 20 while 19.5 stays as it is.
    const Case cases[] = {
        {5.0, false, 5.0},         {1499.9, false, 1499.9}, {1500.0, false, 1500.0}, {4000.0, false, 1500.0},
        {35.0, true, 20.0},        {19.5, true, 19.5},      {4000.0, true, 20.0},
    };
    for (const Case& c : cases) {
        CTimeMgr& time = EngineRates();
        kmr::CoreHelper::CoreVars().cap_update_dt_to_fixed_update_dt = c.capToFixed;
        time.ResetClocks();
        clock->AdvanceMs(c.deltaMs);
        time.AddUpdateFrame();
        EXPECT_DOUBLE_EQ(time.GetDeltaUpdateMs(), c.expectedMs) << c.deltaMs << " cap " << c.capToFixed;
        // The next update is measured from this one.
        EXPECT_FALSE(time.IsTimeToUpdate());
    }
}

TEST_F(TimeMgrTest, MaxUpdateDeltaMustExceedTheFixedStep) {
    CTimeMgr& time = EngineRates();
    {
        kmr::test::CheckRecorder checks;
        // 20 ms only equals the fixed step, so it is refused; the 1600 ms frame below still being
        // cut to 1500 shows that the old bound survived.
        time.SetMaxUpdateDeltaMs(20);
        EXPECT_TRUE(checks.Reported("max_ms > _fixed_update_lapse_ai_ms"));
    }
    time.ResetClocks();
    clock->AdvanceMs(1600);
    time.AddUpdateFrame();
    EXPECT_DOUBLE_EQ(time.GetDeltaUpdateMs(), 1500.0);

    time.SetMaxUpdateDeltaMs(100);
    clock->AdvanceMs(150);
    time.AddUpdateFrame();
    EXPECT_DOUBLE_EQ(time.GetDeltaUpdateMs(), 100.0);
}

TEST_F(TimeMgrTest, FrameBudgetStartsWithTheUpdateFrameAndNeedsStrictlyMore) {
    struct Case {
        double afterMs;
        bool exceeded;
    };
    const Case cases[] = {{0.0, false}, {8.333, false}, {8.334, true}, {50.0, true}};
    for (const Case& c : cases) {
        CTimeMgr& time = EngineRates();
        // These 3 ms come before the update frame and must not count: with them, the 8.333 ms case
        // would reach 11.333 ms and exceed the budget.
        clock->AdvanceMs(3);
        time.AddUpdateFrame();
        clock->AdvanceMs(c.afterMs);
        EXPECT_EQ(time.IsFrameBudgetExceeded(), c.exceeded) << c.afterMs;
    }
}

TEST_F(TimeMgrTest, FixedFrameCarriesTheOvershootOnlyWithTheCatchUpMethod) {
    struct Case {
        int method;
        double measuredMs;
        double clockBehindNowMs;
        bool result;
    };
    // Method 0 leaves the overshoot on the clock in whole milliseconds: 23.7 - 20 = 3.7 leaves 3,
    // and 61.2 - 20 = 41.2 leaves 41, enough for two more steps. Method 1 moves the clock to now.
    // At 1500 ms or more the frame returns false and the clock also jumps to now, dropping the
    // backlog.
    const Case cases[] = {
        {0, 23.7, 3.0, true},  {0, 20.0, 0.0, true},    {0, 61.2, 41.0, true},
        {1, 23.7, 0.0, true},  {0, 1500.0, 0.0, false}, {1, 1600.0, 0.0, false},
    };
    for (const Case& c : cases) {
        CTimeMgr& time = EngineRates();
        kmr::CoreHelper::CoreVars().FixedUpdateMethod = static_cast<std::uint8_t>(c.method);
        time.ResetClocks();
        clock->AdvanceMs(c.measuredMs);
        EXPECT_EQ(time.AddFixedUpdateFrame(), c.result) << c.method << " " << c.measuredMs;
        EXPECT_EQ(clock->NowNs() - time.GetFixedUpdateClock(), static_cast<std::int64_t>(c.clockBehindNowMs * 1e6))
            << c.method << " " << c.measuredMs;
    }
}

TEST_F(TimeMgrTest, DrawFrameReturnsTheTimeSinceThePreviousDraw) {
    CTimeMgr& time = EngineRates();
    time.ResetClocks();
    clock->AdvanceMs(9.5);
    EXPECT_DOUBLE_EQ(time.AddDrawFrame(), 9.5);
    EXPECT_DOUBLE_EQ(time.GetDeltaDrawMs(), 9.5);
    EXPECT_FALSE(time.IsTimeToDraw());
    clock->AdvanceMs(33.25);
    EXPECT_DOUBLE_EQ(time.AddDrawFrame(), 33.25);
}

TEST_F(TimeMgrTest, ElapsedTimeHasMicrosecondResolution) {
    struct Case {
        std::int64_t ns;
        double ms;
    };
    // Parts of a microsecond are cut off, not rounded: 8,333,999 ns gives 8.333 ms.
    const Case cases[] = {{0, 0.0}, {999, 0.0}, {1'000, 0.001}, {8'333'999, 8.333}, {1'500'000'000, 1500.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(kmr::ElapsedMs(100, 100 + c.ns), c.ms) << c.ns;
}

TEST_F(TimeMgrTest, FramesPerSecondRollOncePerFullSecond) {
    CTimeMgr& time = EngineRates();
    // The first window closes at the first call: it started at time zero.
    time.UpdateFPSCounters();
    EXPECT_EQ(time.GetUpdateFPS(), 0);
    EXPECT_EQ(time.GetDrawFPS(), 0);

    // 500 steps of 1.998 ms make 999 ms. Six draws in every 25 steps give 20 * 6 = 120 draws.
    for (int i = 0; i < 500; ++i) {
        clock->AdvanceMs(1.998);
        time.AddUpdateFrame();
        if (i % 25 < 6) time.AddDrawFrame();
        time.UpdateFPSCounters();
    }
    EXPECT_EQ(time.GetUpdateFPS(), 0);  // 999 ms: the window is still open

    clock->AdvanceMs(1.0);
    time.UpdateFPSCounters();
    EXPECT_EQ(time.GetUpdateFPS(), 500);
    EXPECT_EQ(time.GetDrawFPS(), 120);

    // The figures stay until the next full second, however many frames follow.
    for (int i = 0; i < 10; ++i) {
        clock->AdvanceMs(2);
        time.AddUpdateFrame();
        time.UpdateFPSCounters();
    }
    EXPECT_EQ(time.GetUpdateFPS(), 500);
    // This window lasted 20 + 1000 = 1020 ms and held ten updates and no draws; the figures are
    // plain counts, not scaled to the window's length.
    clock->AdvanceMs(1000);
    time.UpdateFPSCounters();
    EXPECT_EQ(time.GetUpdateFPS(), 10);
    EXPECT_EQ(time.GetDrawFPS(), 0);
}

TEST_F(TimeMgrTest, AdvanceFixedClockNeverPassesNow) {
    struct Case {
        double elapsedMs;
        int advanceMs;
        double behindNowMs;
    };
    // An advance past now is limited to the whole milliseconds elapsed: 4100 after 100 ms lands on
    // now, but 200 after 100.6 ms moves 100 and leaves 0.6.
    const Case cases[] = {{100.0, 100, 0.0}, {100.0, 60, 40.0}, {100.0, 4100, 0.0}, {100.6, 200, 0.6}};
    for (const Case& c : cases) {
        CTimeMgr& time = EngineRates();
        time.ResetClocks();
        clock->AdvanceMs(c.elapsedMs);
        time.AdvanceFixedClock(c.advanceMs);
        // Adding 0.5 rounds to the nearest nanosecond, since the cast alone would cut off a
        // product that fell just below a whole number.
        EXPECT_EQ(clock->NowNs() - time.GetFixedUpdateClock(), static_cast<std::int64_t>(c.behindNowMs * 1e6 + 0.5))
            << c.elapsedMs << " " << c.advanceMs;
    }
}

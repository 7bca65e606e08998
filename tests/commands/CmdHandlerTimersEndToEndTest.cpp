// A novel run headless by the real core in play mode on a fake clock: a repeating timer raises a
// counter, and a watcher on the counter logs every new value.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "foundation/StreamLoadMgr.h"

using namespace kmr;

namespace {

class TimersEndToEndTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        CopyIntoProject(std::filesystem::path(KMR_TEST_DATA_DIR) / "timers");
    }

    static int Counter() { return static_cast<int>(Var(L"counter").GetNumber()); }
};

TEST_F(TimersEndToEndTest, ARepeatingTimerRaisesACounterThatAWatcherLogs) {
    ASSERT_TRUE(StartEngine(kStandalone));
    Settle(1);
    const int start = Counter();
    ASSERT_LT(start, 2) << Logged();

    for (int i = 0; i < 50; ++i) Tick(10);
    EXPECT_EQ(Counter(), start + 5) << Logged();
    // Each value once, as the log line of its own (the parser stack after it repeats the line).
    for (int value = start; value <= start + 5; ++value) {
        EXPECT_EQ(CountLogged("\ncounter_now_" + std::to_string(value) + ".000000\n"), 1) << value << "\n" << Logged();
    }
    EXPECT_EQ(CountLogged("\ncounter_now_" + std::to_string(start + 6)), 0);
    EXPECT_TRUE(checks.Empty()) << checks.Text();
}

} // namespace

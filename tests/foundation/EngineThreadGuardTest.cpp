// The engine-thread guard: while it is on and an engine is hosted, a manager reached from a
// thread that is not the engine's is reported once per reach, naming the manager; anything else
// passes without a word.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/EngineThreadGuard.h"
#include "foundation/Singleton.h"
#include "platform/diag.h"

namespace guarded {

struct EngineOnlyMgr : CoreUtility::Singleton<EngineOnlyMgr> {
    int value = 7;
};

struct SharedMgr : CoreUtility::Singleton<SharedMgr> {
    static constexpr bool kAnyThreadSingleton = true;
    int value = 3;
};

} // namespace guarded

namespace {

class EngineThreadGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        guarded::EngineOnlyMgr::CreateInstance();
        guarded::SharedMgr::CreateInstance();
    }
    void TearDown() override {
        CoreUtility::SetEngineHosted(false);
        CoreUtility::SetEngineThreadGuard(false);
        guarded::SharedMgr::DestroyInstance();
        guarded::EngineOnlyMgr::DestroyInstance();
    }
};

// Runs `reach` on a thread of its own, marked as the engine's or not; the failures it added and
// what it wrote on the error output.
template <typename F>
std::pair<std::uint64_t, std::string> ReachFromThread(bool engineThread, F reach) {
    std::uint64_t added = 0;
    std::ostringstream errors;
    std::thread([&] {
        // This thread's error output goes to `errors` while the capture lives.
        kmr::platform::Error capture{&errors};
        if (engineThread) CoreUtility::MarkEngineThread();
        const std::uint64_t before = CoreUtility::EngineThreadGuardFailures();
        reach();
        added = CoreUtility::EngineThreadGuardFailures() - before;
    }).join();
    return {added, errors.str()};
}

TEST_F(EngineThreadGuardTest, ReportsOnlyAReachFromAnotherThreadWhileOnAndHosted) {
    struct Case {
        const char* name;
        bool guardOn;
        bool hosted;
        bool engineThread;
        bool anyThreadType;
        bool reported;
    };
    const Case cases[] = {
        {"off", false, true, false, false, false},
        {"on, nothing hosted", true, false, false, false, false},
        {"on, hosted, engine thread", true, true, true, false, false},
        {"on, hosted, type for any thread", true, true, false, true, false},
        {"on, hosted, other thread", true, true, false, false, true},
    };
    for (const Case& c : cases) {
        CoreUtility::SetEngineThreadGuard(c.guardOn);
        CoreUtility::SetEngineHosted(c.hosted);
        int seen = 0;
        const auto [added, errors] = ReachFromThread(c.engineThread, [&] {
            seen = c.anyThreadType ? guarded::SharedMgr::GetInstance().value : guarded::EngineOnlyMgr::GetInstance().value;
        });
        // A report never keeps the caller from its instance.
        EXPECT_EQ(seen, c.anyThreadType ? 3 : 7) << c.name;
        EXPECT_EQ(added, c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_NE(errors.find("FAILED CHECK: caller is the engine thread"), std::string::npos) << errors;
            EXPECT_NE(errors.find("guarded::EngineOnlyMgr"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, "") << c.name;
        }
    }
}

TEST_F(EngineThreadGuardTest, NamesTheEntryPointThatIsNoSingleton) {
    CoreUtility::SetEngineThreadGuard(true);
    CoreUtility::SetEngineHosted(true);
    const auto [added, errors] =
        ReachFromThread(false, [] { CoreUtility::CheckEngineThread("kmr::CoreHelper::VNStates"); });
    EXPECT_EQ(added, 1u);
    EXPECT_NE(errors.find("kmr::CoreHelper::VNStates"), std::string::npos) << errors;
}

TEST_F(EngineThreadGuardTest, StopsCheckingOnceTheEngineIsNoLongerHosted) {
    CoreUtility::SetEngineThreadGuard(true);
    CoreUtility::SetEngineHosted(true);
    CoreUtility::SetEngineHosted(false);
    EXPECT_TRUE(CoreUtility::IsEngineThreadGuardOn());
    const auto [added, errors] = ReachFromThread(false, [] { guarded::EngineOnlyMgr::GetInstance(); });
    EXPECT_EQ(added, 0u);
    EXPECT_EQ(errors, "");
}

} // namespace

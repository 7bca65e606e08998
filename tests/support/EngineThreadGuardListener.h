#pragma once
// Makes every test of an editor program fail when the engine-thread guard reported during it,
// not only the tests that look: switch the guard on, then append the listener in main().
//
//   CoreUtility::SetEngineThreadGuard(true);
//   ::testing::UnitTest::GetInstance()->listeners().Append(new test::EngineThreadGuardListener);

#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/EngineThreadGuard.h"

namespace test {

class EngineThreadGuardListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { _before = CoreUtility::EngineThreadGuardFailures(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::uint64_t reports = CoreUtility::EngineThreadGuardFailures() - _before;
        EXPECT_EQ(reports, 0u) << "the engine-thread guard reported an engine manager reached from another "
                                  "thread (see \"caller is the engine thread\" above)";
    }

private:
    std::uint64_t _before = 0;
};

} // namespace test

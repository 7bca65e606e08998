#pragma once
// Waits for the stream loader's background fetches. A test that made the engine queue one goes on
// once it has been read and its callback has run, however slowly the worker gets its turn.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/StreamLoadMgr.h"

namespace kmr::test {

// Generous: only a worker that hangs should ever reach it.
inline constexpr std::chrono::seconds kFetchWaitLimit{30};

inline void WaitForFetches() {
    if (!CStreamLoadMgr::Exists()) return;
    const auto limit = std::chrono::steady_clock::now() + kFetchWaitLimit;
    while (!CStreamLoadMgr::GetInstance().NoFetchPending()) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the stream loader's fetches did not end within " << kFetchWaitLimit.count() << " s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kmr::test

#pragma once
// Waits for the stream loader's background fetches and the save writes. A test that made the
// engine queue one goes on once it has been read (or stored) and its callback has run, however
// slowly the worker gets its turn.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr::test {

// Generous: only a worker that hangs should ever reach it.
inline constexpr std::chrono::seconds kFetchWaitLimit{30};

// True once nothing is queued or running (at once without a loader); false, with a failure
// added, when the limit passed first.
inline bool WaitForFetches() {
    WaitForSaveWrites();
    if (!CStreamLoadMgr::Exists()) return true;
    const auto limit = std::chrono::steady_clock::now() + kFetchWaitLimit;
    while (!CStreamLoadMgr::GetInstance().NoFetchPending()) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the stream loader's fetches did not end within " << kFetchWaitLimit.count() << " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kmr::test

#pragma once
// Every reader of what the log wrote (its file, the debugger output, the memory log) calls this
// first: the log manager writes on its own thread, and a line logged before the read must be
// there however slowly that thread runs.

#include <chrono>

#include <gtest/gtest.h>

#include "foundation/LogMgr.h"

namespace kmr::test {

// Generous: only a writer that hangs should ever reach it.
inline constexpr std::chrono::seconds kLogFlushLimit{30};

inline void FlushLog() {
    if (!CLogMgr::Exists()) return;
    if (!CLogMgr::GetInstance().Flush(kLogFlushLimit))
        ADD_FAILURE() << "the log writer did not write the queued lines within " << kLogFlushLimit.count() << " s";
}

} // namespace kmr::test

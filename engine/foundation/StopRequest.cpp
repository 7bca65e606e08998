/*
 * Answers a cheap poll from long work by keeping the result of an installed callback in atomics.
 * The installing thread refreshes that result once a deadline has passed; other threads only load
 * it, so for them it is as old as that thread's last check.
 */
#include "foundation/StopRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace kmr {

namespace {

constexpr std::chrono::milliseconds kCheckInterval{100};

std::atomic<bool (*)()> g_check{nullptr};
std::atomic<std::thread::id> g_checkThread{};
std::atomic<bool> g_lastAnswer{false};
std::atomic<std::int64_t> g_nextCheckNs{0};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void SetStopRequestCheck(bool (*check)()) {
    g_checkThread.store(std::this_thread::get_id());
    g_lastAnswer.store(false);
    // Zero puts the deadline in the past, so the first poll runs the new check at once.
    g_nextCheckNs.store(0);
    g_check.store(check);
}

bool StopRequested() {
    bool (*check)() = g_check.load(std::memory_order_relaxed);
    if (!check) return false;
    if (std::this_thread::get_id() != g_checkThread.load(std::memory_order_relaxed)) {
        return g_lastAnswer.load(std::memory_order_relaxed);
    }
    const std::int64_t now = NowNs();
    if (now < g_nextCheckNs.load(std::memory_order_relaxed)) return g_lastAnswer.load(std::memory_order_relaxed);
    // The deadline moves before the check runs, so a check that polls in turn gets the stored
    // answer instead of recursing.
    g_nextCheckNs.store(now + std::chrono::nanoseconds(kCheckInterval).count(), std::memory_order_relaxed);
    const bool answer = check();
    g_lastAnswer.store(answer, std::memory_order_relaxed);
    return answer;
}

} // namespace kmr

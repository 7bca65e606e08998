/*
 * Paces updates, fixed updates and draws with one clock each: a clock holds the time of its last
 * step, and a step is due once its lapse in milliseconds has passed. The caller asks an IsTimeTo
 * method, then reports the step through the matching Add method, which measures the delta and
 * restarts the clock. Set the update rate first, then the fixed rate, then the maximum delta, as
 * each setter checks against the value before it.
 */
#include "runtime/TimeMgr.h"

#include <algorithm>

#include "runtime/Clock.h"
#include "runtime/CoreVars.h"
#include "foundation/Log.h"

namespace kmr {

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

double MsSince(std::int64_t clockNs) { return ElapsedMs(clockNs, ClockNowNs()); }
} // namespace

CTimeMgr::CTimeMgr() {
    const std::int64_t now = ClockNowNs();
    _update_clock = now;
    _fixed_update_clock = now;
    _draw_clock = now;
}

CTimeMgr::~CTimeMgr() = default;

void CTimeMgr::SetDrawFPS(int fps) { _draw_lapse_ai_ms = 1000.0 / fps; }

void CTimeMgr::SetUpdateFPS(int fps) { _update_lapse_ai_ms = 1000.0 / fps; }

void CTimeMgr::SetFixedUpdateFPS(int fps) {
    const double result = 1000.0 / fps;
    // A fixed step must be longer than an update step. At 60 updates per second (16.67 ms), 50
    // fixed updates (20 ms) are accepted, while 60 are refused and the earlier lapse stays.
    KMR_CHECK(result > _update_lapse_ai_ms);
    if (result > _update_lapse_ai_ms) _fixed_update_lapse_ai_ms = result;
}

void CTimeMgr::SetMaxUpdateDeltaMs(int max_ms) {
    KMR_CHECK(max_ms > _fixed_update_lapse_ai_ms);
    if (max_ms > _fixed_update_lapse_ai_ms) _delta_update_ms_max = static_cast<float>(max_ms);
}

bool CTimeMgr::IsTimeToUpdate() const { return _update_lapse_ai_ms <= MsSince(_update_clock); }

// Goes negative once the update is overdue.
double CTimeMgr::MsUntilUpdate() const { return _update_lapse_ai_ms - MsSince(_update_clock); }

double CTimeMgr::MsSinceUpdate() const { return MsSince(_update_clock); }

double CTimeMgr::MsSinceDraw() const { return MsSince(_draw_clock); }

bool CTimeMgr::IsTimeToFixedUpdate() const { return _fixed_update_lapse_ai_ms <= MsSince(_fixed_update_clock); }

bool CTimeMgr::IsTimeToDraw() const { return _draw_lapse_ai_ms <= MsSince(_draw_clock); }

// Counts from the last AddUpdateFrame; the event queue asks this between callbacks to leave the
// rest for a later tick.
bool CTimeMgr::IsFrameBudgetExceeded() const { return MsSince(_update_frame_start) > kFrameBudgetMs; }

void CTimeMgr::AddUpdateFrame() {
    ++_update_count;
    const std::int64_t now = ClockNowNs();
    const double delta = ElapsedMs(_update_clock, now);
    if (delta < _delta_update_ms_max) {
        _delta_update_ms = delta;
    } else {
        KMR_LOG_WARNING(L"CTimeMgr::AddUpdateFrame delta_ms_actual ({}) >= _delta_update_ms_max", delta);
        // A long stall counts as the maximum delta, so one update never advances by more than
        // that.
        _delta_update_ms = _delta_update_ms_max;
    }
    if (CoreHelper::CoreVars().cap_update_dt_to_fixed_update_dt && _delta_update_ms > _fixed_update_lapse_ai_ms) {
        KMR_LOG_WARNING(L"CTimeMgr::AddUpdateFrame _delta_update_ms ({}) >= _fixed_update_lapse_ai_ms. capping.", delta);
        _delta_update_ms = _fixed_update_lapse_ai_ms;
    }
    _update_clock = now;
    _update_frame_start = now;
}

bool CTimeMgr::AddFixedUpdateFrame() {
    const std::int64_t now = ClockNowNs();
    const double delta = ElapsedMs(_fixed_update_clock, now);
    if (delta < _delta_update_ms_max) {
        _delta_fixed_update_ms = delta;
        _fixed_update_clock = now;
        // The catch-up method carries the overshoot into the next step; the other method
        // starts every step a full lapse after this one.
        if (CoreHelper::CoreVars().FixedUpdateMethod == 0 && delta > _fixed_update_lapse_ai_ms) {
            // With a 20 ms lapse and a delta of 50, the clock is set 30 ms back, so another step
            // is due at once. Fractions of a millisecond are dropped.
            const auto carryMs = static_cast<std::int64_t>(delta - _fixed_update_lapse_ai_ms);
            _fixed_update_clock -= carryMs * kNsPerMs;
        }
        return true;
    }
    KMR_LOG_WARNING(L"CTimeMgr::AddFixedUpdateFrame delta_ms_actual ({}) >= _delta_update_ms_max", delta);
    // At or past the maximum the backlog is discarded instead of carried, and false tells the
    // caller so.
    _delta_fixed_update_ms = _delta_update_ms_max;
    _fixed_update_clock = now;
    return false;
}

double CTimeMgr::AddDrawFrame() {
    ++_draw_count;
    const std::int64_t now = ClockNowNs();
    _delta_draw_ms = ElapsedMs(_draw_clock, now);
    _draw_clock = now;
    return _delta_draw_ms;
}

void CTimeMgr::UpdateFPSCounters() {
    const std::int64_t now = ClockNowNs();
    // The counts gather until a full second has passed, then become the published rates.
    if (now - _fps_window_start < kNsPerSecond) return;
    _fps_update = _update_count;
    _fps_draw = _draw_count;
    _update_count = 0;
    _draw_count = 0;
    _fps_window_start = now;
}

void CTimeMgr::AdvanceFixedClock(int ms) {
    const std::int64_t elapsedMs = (ClockNowNs() - _fixed_update_clock) / kNsPerMs;
    // Capped at the whole milliseconds elapsed, so the clock never passes the present: asked for
    // 30 with 12.7 elapsed, it moves 12.
    _fixed_update_clock += std::min<std::int64_t>(ms, elapsedMs) * kNsPerMs;
}

void CTimeMgr::ResetClocks() {
    const std::int64_t now = ClockNowNs();
    _update_clock = now;
    _fixed_update_clock = now;
    _draw_clock = now;
}

int CTimeMgr::GetFixedUpdatesPerSecond() const {
    // Before the rates are set the lapse is 0, and converting an infinite rate is undefined.
    if (_fixed_update_lapse_ai_ms <= 0) return 0;
    return static_cast<int>(1000.0 / _fixed_update_lapse_ai_ms);
}

} // namespace kmr

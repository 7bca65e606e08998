#pragma once
// The main loop's clock keeper: the update, fixed-update and draw rate limits, the per-frame
// deltas, the per-second frame counters and the frame budget. It decides nothing itself; the
// tick and the draw ask it whether a lapse has passed and tell it when a frame was made.
// Engine thread only.

#include <cstdint>

#include "foundation/Singleton.h"

namespace kmr {

class CTimeMgr : public CoreUtility::Singleton<CTimeMgr> {
public:
    // Long work inside a tick (parsers, deferred functions, texture loads) stops after this
    // much of the update frame and continues in the next tick.
    static constexpr double kFrameBudgetMs = 1000.0 / 120.0;

    CTimeMgr();
    virtual ~CTimeMgr();

    void SetDrawFPS(int fps);
    void SetUpdateFPS(int fps);
    // Refused (failed check, old lapse kept) unless the fixed step is longer than the update
    // lapse, so that steady running has at most one fixed step due per update.
    void SetFixedUpdateFPS(int fps);
    // Refused unless the bound is longer than the fixed step.
    void SetMaxUpdateDeltaMs(int max_ms);

    bool IsTimeToUpdate() const;
    // Milliseconds left until IsTimeToUpdate turns true; 0 or less once it is.
    double MsUntilUpdate() const;
    // Milliseconds since the last counted update frame and since the last counted draw.
    double MsSinceUpdate() const;
    double MsSinceDraw() const;
    // When the last draw was counted, on the engine's clock (runtime/Clock.h).
    std::int64_t DrawClockNs() const { return _draw_clock; }
    double GetDrawLapseMs() const { return _draw_lapse_ai_ms; }
    bool IsTimeToFixedUpdate() const;
    bool IsTimeToDraw() const;
    bool IsFrameBudgetExceeded() const;

    // Counts an update frame, measures its delta (capped) and starts the frame budget.
    void AddUpdateFrame();
    // Re-bases the fixed clock after the fixed steps of a tick; false when the delta hit the bound.
    bool AddFixedUpdateFrame();
    // Counts a draw; returns the time since the previous one.
    double AddDrawFrame();
    // Closes the one-second counting window once it is full.
    void UpdateFPSCounters();
    // Moves the fixed clock forward by ms, but never past now.
    void AdvanceFixedClock(int ms);
    // After a pause in the loop (test-play start, a save, a load, a skipped frame), so that the
    // time spent there does not count as one long frame.
    void ResetClocks();

    double GetDeltaUpdateMs() const { return _delta_update_ms; }
    double GetDeltaDrawMs() const { return _delta_draw_ms; }
    double GetFixedUpdateLapseMs() const { return _fixed_update_lapse_ai_ms; }
    int GetFixedUpdatesPerSecond() const;
    std::int32_t GetUpdateFPS() const { return _fps_update; }
    std::int32_t GetDrawFPS() const { return _fps_draw; }
    std::int64_t& GetFixedUpdateClock() { return _fixed_update_clock; }

private:
    double _draw_lapse_ai_ms = 0;
    double _update_lapse_ai_ms = 0;
    double _fixed_update_lapse_ai_ms = 0;
    std::int64_t _update_clock = 0;
    std::int64_t _update_frame_start = 0;
    std::int64_t _fixed_update_clock = 0;
    std::int64_t _draw_clock = 0;
    std::int64_t _fps_window_start = 0;
    std::int32_t _fps_update = 0;
    std::int32_t _update_count = 0;
    std::int32_t _fps_draw = 0;
    std::int32_t _draw_count = 0;
    double _delta_update_ms_max = 1500.0;
    double _delta_update_ms = 0;
    double _delta_fixed_update_ms = 0;
    double _delta_draw_ms = 0;
};

} // namespace kmr

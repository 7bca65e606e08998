#pragma once
// Whether the picture may differ from the frame presented last. The loop draws only while it is
// raised, and between quiet ticks waits for input instead of spinning, so everything that can
// change what is shown raises it: an input event, a script line, an event function, an editor
// job, a texture that arrived, and every animation on each step for as long as it moves (tweens,
// text reveals, films, particles, sprite animations, the camera, timed shader effects). A draw
// takes the request before it renders, so what the draw itself animates asks for the next one.
//
// When in doubt, raise it: a frame too many costs a little time, a frame too few shows a stale
// picture. Any thread (a loader's worker may raise it).

#include <atomic>

namespace kmr {

inline std::atomic<bool> g_frameRequested{true};

inline void RequestFrame() { g_frameRequested.store(true, std::memory_order_relaxed); }
inline bool IsFrameRequested() { return g_frameRequested.load(std::memory_order_relaxed); }
// Clears the request and says whether there was one.
inline bool TakeFrameRequest() { return g_frameRequested.exchange(false, std::memory_order_relaxed); }

} // namespace kmr

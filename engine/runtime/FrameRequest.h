#pragma once
// Whether the picture may differ from the frame presented last. The loop draws only while it is
// raised, and between quiet ticks waits for input instead of spinning, so everything that can
// change what is shown raises it: an input event, a script line, an event function, an editor
// job, a texture that arrived, and every animation on each step for as long as it moves (tweens,
// text reveals, films, particles, sprite animations, the camera, timed shader effects). A draw
// takes the request before it renders, so what the draw itself animates asks for the next one.
//
// A part frame is asked for by a change that names, while the frame is prepared, the part of the
// picture it touches (a text reveal's letters): when nothing else asked, only that part of the
// off-screen picture is drawn again. Any whole request makes the frame whole.
//
// When in doubt, raise a whole one: a frame too many costs a little time, a frame too few shows a
// stale picture. Any thread (a loader's worker may raise it).

#include <atomic>
#include <cstdint>

namespace kmr {

enum class FrameRequest : std::uint8_t { none = 0, part = 1, whole = 2 };

inline std::atomic<FrameRequest> g_frameRequested{FrameRequest::whole};

inline void RequestFrame() { g_frameRequested.store(FrameRequest::whole, std::memory_order_relaxed); }
// Never lowers a whole request to a part one.
inline void RequestPartFrame() {
    FrameRequest expected = FrameRequest::none;
    g_frameRequested.compare_exchange_strong(expected, FrameRequest::part, std::memory_order_relaxed);
}
inline bool IsFrameRequested() { return g_frameRequested.load(std::memory_order_relaxed) != FrameRequest::none; }
// Clears the request and says which there was.
inline FrameRequest TakeFrameRequestKind() {
    return g_frameRequested.exchange(FrameRequest::none, std::memory_order_relaxed);
}
// Clears the request and says whether there was one.
inline bool TakeFrameRequest() { return TakeFrameRequestKind() != FrameRequest::none; }

} // namespace kmr

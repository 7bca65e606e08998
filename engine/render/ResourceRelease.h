#pragma once
// The engine-wide release of resources that nothing uses any more, and the count of memory the
// loaded resources hold. Every resource manager that caches loaded data takes part; today that
// is the stream cache, and the render buffer pools, textures, fonts, audio and tile-map buffers
// join as they are built (they count what they load through AddTrackedMemory).

#include <cstdint>

namespace kmr {

// Engine thread only: from any other thread it does nothing. Logs "\nRelease_UnusedResources.\n",
// releases what only the caches hold (permanently cached resources only when force is set), then
// logs the cache sizes that are left.
void Release_UnusedResources(bool force);

// The bytes held by loaded resources. A removal larger than the count leaves 0.
void AddTrackedMemory(std::uint64_t bytes);
void RemoveTrackedMemory(std::uint64_t bytes);
// In megabytes of 1,000,000 bytes.
std::uint64_t GetUsedResourceMemoryMB();

// True in play mode when the current novel state sets an automatic release bound
// ("releaseUnusedMemoryAutoBound"), the memory management type asks for automatic release
// (above 1) and the loaded resources hold more than the bound.
bool IsMemoryAutoBoundExceeded();

} // namespace kmr

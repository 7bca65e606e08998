#pragma once
// The engine-wide release of resources that nothing uses any more. Every resource manager that
// caches loaded data takes part; today that is the stream cache, and the render buffer pools,
// textures, fonts, audio and tile-map buffers join as they are built.

namespace kmr {

// Engine thread only: from any other thread it does nothing. Logs "\nRelease_UnusedResources.\n",
// releases what only the caches hold (permanently cached resources only when force is set), then
// logs the cache sizes that are left.
void Release_UnusedResources(bool force);

} // namespace kmr

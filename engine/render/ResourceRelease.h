#pragma once
// The engine-wide release of resources that nothing uses any more, and the count of memory the
// loaded resources hold with its automatic bound ("releaseUnusedMemoryAutoBound").
//
// The counter is exact at all times: textures, decoded audio and file streams add their bytes
// when they get them and take them off when they let go, on whichever thread that happens.
// Releases and their reports happen only on the core thread.
//
// Every resource manager registers a releaser when it is created (ResourceReleaser below), so
// Release_UnusedResources reaches managers of areas it does not know (audio, tile maps).

#include <cstdint>
#include <functional>

namespace kmr {

// The fixed order in which Release_UnusedResources visits the managers; the stream cache
// always comes last, after every registered manager.
enum class ReleaseOrder : int { renderBuffers = 0, textures = 1, fonts = 2, audio = 3, tileMaps = 4 };

// Registers a releaser for as long as it lives. Any thread; the releaser itself is called on
// the core thread only, with no registry lock held.
class ResourceReleaser {
public:
    ResourceReleaser(ReleaseOrder order, std::function<void(bool force)> release);
    ~ResourceReleaser();
    ResourceReleaser(const ResourceReleaser&) = delete;
    ResourceReleaser& operator=(const ResourceReleaser&) = delete;

private:
    std::uint64_t _id;
};

// Core thread only: from any other thread, and with sysMemoryManagementType 1, it does nothing.
// Logs "\nRelease_UnusedResources.\n", then releases what only the caches hold (resources kept
// forever only when force is set): render buffers, textures, fonts, audio, tile maps, streams.
void Release_UnusedResources(bool force);

// Adds to the counter. On the core thread it then applies the automatic bound
// (ApplyMemoryAutoBound); on other threads it only adds, and the tick's test releases later.
// Must not be called on the core thread while a resource pool's lock is held; such code uses
// AddTrackedMemoryPosted.
void AddTrackedMemory(std::uint64_t bytes);
// Adds at once and posts the bound test to the core's event functions, so that a release it
// starts runs in the tick and never inside the caller (textures count through this). Any thread.
void AddTrackedMemoryPosted(std::uint64_t bytes);
// Saturates at 0. Any thread.
void RemoveTrackedMemory(std::uint64_t bytes);
// The counter in bytes, and in megabytes of 1,000,000 bytes. Any thread.
std::uint64_t GetTrackedMemoryBytes();
std::uint32_t GetUsedResourceMemoryMB();

// True in play mode when the current novel state sets a bound, sysMemoryManagementType is 2 or
// more and the counter is above the bound. Core thread.
bool IsOverMemoryAutoBound();
// Core thread (elsewhere nothing happens). With a novel state, sysMemoryManagementType 2 or more
// and a bound set: under the bound it re-arms the error report; above it logs
// "releaseUnusedMemoryAutoBound: {} mbs reached.", releases unused resources and reports whether
// the counter got back under the bound (an error at most once per crossing, see the .cpp).
void ApplyMemoryAutoBound();

// Values that code off the core thread may need from the novel state and the engine flags;
// the engine thread publishes them every tick (PublishResourceSettings), and other threads
// read only these copies.
struct ResourceSettings {
    std::uint8_t imageQuality = 1;  // SysVars imageDefaultQuality: 1 smooth
    std::uint64_t autoBoundBytes = 0;
    std::uint8_t memoryManagementType = 0;
};
void PublishResourceSettings();
ResourceSettings GetPublishedResourceSettings();
// The current image quality: read from the novel state on the core thread when there is one,
// otherwise the published copy. Any thread.
std::uint8_t CurrentImageQuality();

// True on the core thread, and before the core has named one (start-up, tests without a core).
bool OnCoreThread();

// Puts back the state of a fresh process: the error report armed, the published settings at
// their defaults. The counter is left alone: it counts what is still alive. For tests.
void ResetResourceMemoryState();

} // namespace kmr

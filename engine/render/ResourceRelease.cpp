#include "render/ResourceRelease.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "runtime/CoreVars.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "state/AssetVars.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

constexpr std::uint64_t kBytesPerMB = 1'000'000;

std::atomic<std::uint64_t> g_trackedBytes{0};
// Whether the next bound report may be raised as an error: set at start and by every test that
// finds the counter under the bound, cleared when a report was raised as an error.
std::atomic<bool> g_reportArmed{true};

std::atomic<std::uint8_t> g_publishedQuality{1};
std::atomic<std::uint64_t> g_publishedBound{0};
std::atomic<std::uint8_t> g_publishedManagement{0};

struct Registration {
    std::uint64_t id;
    ReleaseOrder order;
    std::function<void(bool)> release;
};

// Never destroyed: a manager singleton still alive at process exit unregisters from its
// destructor, which may run after this file's statics are gone.
std::mutex& g_registryMutex = *new std::mutex;
std::vector<Registration>& g_registry = *new std::vector<Registration>;
std::uint64_t g_nextRegistrationId = 1;

} // namespace

ResourceReleaser::ResourceReleaser(ReleaseOrder order, std::function<void(bool force)> release) {
    std::lock_guard lock(g_registryMutex);
    _id = g_nextRegistrationId++;
    g_registry.push_back({_id, order, std::move(release)});
}

ResourceReleaser::~ResourceReleaser() {
    std::lock_guard lock(g_registryMutex);
    std::erase_if(g_registry, [this](const Registration& entry) { return entry.id == _id; });
}

bool OnCoreThread() {
    // Before the core has named its thread, the caller is the only thread that runs the engine.
    const std::thread::id engine = CoreHelper::CoreVars().core_thread_id.load();
    return engine == std::thread::id() || engine == std::this_thread::get_id();
}

void Release_UnusedResources(bool force) {
    if (!OnCoreThread() || CoreHelper::CoreVars().sysMemoryManagementType == 1) return;

    KMR_LOG_INFO("\nRelease_UnusedResources.\n");
    std::vector<Registration> releasers;
    {
        std::lock_guard lock(g_registryMutex);
        releasers = g_registry;
    }
    // Registration order breaks ties, so two managers of one kind release as they were created.
    std::stable_sort(releasers.begin(), releasers.end(),
                     [](const Registration& a, const Registration& b) { return a.order < b.order; });
    for (const Registration& entry : releasers) entry.release(force);
    if (CStreamLoadMgr::Exists()) CStreamLoadMgr::GetInstance().ReleaseUnusedStreams(force);
    KMR_LOG_INFO("\n");
}

namespace {

// The bound as the calling thread may read it: the novel state's on the core thread, else the
// published copy. 0 when no bound applies.
std::uint64_t CurrentBoundOnCoreThread() {
    if (!CoreHelper::SysVars_Exists() || CoreHelper::CoreVars().sysMemoryManagementType <= 1) return 0;
    return CoreHelper::AssetVars().releaseUnusedMemoryAutoBound.getCurVal(false);
}

} // namespace

void ApplyMemoryAutoBound() {
    if (!OnCoreThread()) return;
    const std::uint64_t bound = CurrentBoundOnCoreThread();
    if (bound == 0 || g_trackedBytes.load() <= bound) {
        g_reportArmed = true;
        return;
    }
    KMR_LOG_INFO("releaseUnusedMemoryAutoBound: {} mbs reached.", bound / kBytesPerMB);
    Release_UnusedResources(false);

    const std::uint64_t counted = g_trackedBytes.load();
    const bool stillOver = counted > bound;
    std::string report = fmt::format("releaseUnusedMemoryAutoBound: over bound: {} mbs.", bound / kBytesPerMB);
    if (stillOver) {
        report += "\ncould not release back to safe levels! can go wrong!";
    } else {
        report += fmt::format("\nmemory dropped to safe levels after releasing unused. (current: {} mbs)",
                              counted / kBytesPerMB);
    }
    const CoreVars& vars = CoreHelper::CoreVars();
    const bool asError = stillOver || vars.runMode.load() != kStandaloneGame || vars.memory_auto_release_display_error;
    if (asError && g_reportArmed.exchange(false)) {
        KMR_LOG_ERROR("{}", report);
    } else {
        KMR_LOG_INFO("{}", report);
    }
}

void AddTrackedMemory(std::uint64_t bytes) {
    g_trackedBytes += bytes;
    // Off the core thread nothing may be released; the core's tick tests the bound instead.
    if (OnCoreThread()) ApplyMemoryAutoBound();
}

void AddTrackedMemoryPosted(std::uint64_t bytes) {
    g_trackedBytes += bytes;
    // Without a core there is no tick to release in; the next addition on the core thread or the
    // tick's own test catches up.
    if (bytes == 0 || !CoreHelper::Core_Exists()) return;
    CoreHelper::PushEventFunction(EventFunction::ForEngine(&ApplyMemoryAutoBound), EventFunctionPushMode::append);
}

void RemoveTrackedMemory(std::uint64_t bytes) {
    std::uint64_t held = g_trackedBytes.load();
    while (!g_trackedBytes.compare_exchange_weak(held, held > bytes ? held - bytes : 0)) {
    }
}

std::uint64_t GetTrackedMemoryBytes() { return g_trackedBytes.load(); }

std::uint32_t GetUsedResourceMemoryMB() { return static_cast<std::uint32_t>(g_trackedBytes.load() / kBytesPerMB); }

bool IsOverMemoryAutoBound() {
    if (!CoreHelper::IsPlayMode()) return false;
    const std::uint64_t bound = CurrentBoundOnCoreThread();
    return bound != 0 && g_trackedBytes.load() > bound;
}

void PublishResourceSettings() {
    const CoreVars& vars = CoreHelper::CoreVars();
    g_publishedManagement = vars.sysMemoryManagementType;
    if (!CoreHelper::SysVars_Exists()) return;
    AssetVars& sys = CoreHelper::AssetVars();
    g_publishedQuality = static_cast<std::uint8_t>(sys.imageDefaultQuality.getCurVal(false));
    g_publishedBound = sys.releaseUnusedMemoryAutoBound.getCurVal(false);
}

ResourceSettings GetPublishedResourceSettings() {
    return {g_publishedQuality.load(), g_publishedBound.load(), g_publishedManagement.load()};
}

std::uint8_t CurrentImageQuality() {
    if (OnCoreThread() && CoreHelper::SysVars_Exists()) {
        return static_cast<std::uint8_t>(CoreHelper::AssetVars().imageDefaultQuality.getCurVal(false));
    }
    return g_publishedQuality.load();
}

void ResetResourceMemoryState() {
    g_reportArmed = true;
    g_publishedQuality = 1;
    g_publishedBound = 0;
    g_publishedManagement = 0;
}

} // namespace kmr

// Resource pools with a fake resource type: lifetimes, load errors, prefetch, and the
// engine-wide release of unused resources.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "render/ResourceMgrAbstract.h"
#include "render/ResourceRelease.h"
#include "support/FetchWait.h"
#include "support/RenderWorld.h"

namespace kmr {
namespace {

// Loads any file but "bad"; counts its loads. While `hold` is set a load waits inside, so a test
// can keep a prefetch completion in the manager.
struct FakeResource {
    // The counters and switches are static because the manager builds the resources itself, which
    // leaves a test no instance to ask before the load is over. Only successful loads are counted.
    inline static int loads = 0;
    // A load can run on the loader's worker while the test thread sets `hold` or polls `entered`,
    // so both are atomic.
    inline static std::atomic<bool> hold = false;
    inline static std::atomic<bool> entered = false;
    std::string text;
    bool loadFromStream(std::shared_ptr<NStream> stream) {
        // Raised before the wait below, so a test that sees it knows the load is already inside
        // and will stay there until `hold` drops.
        entered = true;
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A missing stream and the refused content leave by the same path, before `text` or
        // `loads` change.
        if (!stream || stream->GetData() == "bad") return false;
        text = stream->GetData();
        ++loads;
        return true;
    }
};

class FakeMgr : public CResourceMgrAbstract<FakeMgr, FakeResource>, public CoreUtility::Singleton<FakeMgr> {
public:
    FakeMgr() : CResourceMgrAbstract(ReleaseOrder::fonts) {}
    // Closed here, while the object is still a whole FakeMgr: once the base destructor runs, a
    // virtual call such as GetSupportedExtensions no longer reaches this class.
    ~FakeMgr() override { CloseFetchGate(); }
    const ExtensionSet& GetSupportedExtensions() override {
        // Returned by reference, so the set has to outlive the call.
        static const ExtensionSet extensions{L"ttf"};
        return extensions;
    }
};

class ResourceMgrTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        // These statics keep their values from one test to the next, so each test starts them
        // over.
        FakeResource::loads = 0;
        FakeResource::hold = false;
        FakeResource::entered = false;
        FakeMgr::CreateInstance();
        WriteData("Fonts/a.ttf", "font a");
        WriteData("Fonts/bad.ttf", "bad");
    }
    void TearDown() override {
        // Must come before the destruction: a test that stopped early may have left a load waiting
        // on `hold`, and the manager's destructor would then wait for it without end.
        FakeResource::hold = false;
        // Some tests destroy the manager themselves and may stop before they create the next one.
        if (FakeMgr::Exists()) FakeMgr::DestroyInstance();
        RenderWorld::TearDown();
    }

    static FakeMgr& Mgr() { return FakeMgr::GetInstance(); }
    static std::shared_ptr<FakeResource> Get(StreamLifetime lifetime) {
        return Mgr().GetResource(NFilepath(L"/Fonts/a.ttf"), lifetime);
    }
    static bool Pooled() { return Mgr().IsPooled(NFilepath(L"/Fonts/a.ttf")); }

    long Count(const std::wstring& text) {
        const std::wstring all = log->Text();
        long count = 0;
        for (auto at = all.find(text); at != std::wstring::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
};

TEST_F(ResourceMgrTest, TemporaryEntriesAreSharedUntilAReleaseFindsThemUnused) {
    auto first = Get(StreamLifetime::temporary);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "font a");
    // The same pointer and a load count of one show that the second call took the pooled entry
    // instead of reading the file again.
    EXPECT_EQ(Get(StreamLifetime::temporary), first);
    EXPECT_EQ(FakeResource::loads, 1);

    Release_UnusedResources(false);
    EXPECT_TRUE(Pooled()) << "held by the test";
    first.reset();
    Release_UnusedResources(false);
    EXPECT_FALSE(Pooled());
    // This result is dropped at once; the second load it causes proves that the release really
    // removed the entry.
    EXPECT_TRUE(Get(StreamLifetime::temporary));
    EXPECT_EQ(FakeResource::loads, 2);
}

TEST_F(ResourceMgrTest, ForeverEntriesGoOnlyWithAForcedReleaseAndHeldEntriesNever) {
    struct Case {
        const char* name;
        StreamLifetime lifetime;
        bool held;
        bool afterUnforced;
        bool afterForced;
    };
    // An unused forever entry survives the unforced release and goes with the forced one, while a
    // held entry outlasts both, whatever its lifetime.
    const Case cases[] = {{"forever, unused", StreamLifetime::forever, false, true, false},
                          {"forever, held", StreamLifetime::forever, true, true, true},
                          {"temporary, held", StreamLifetime::temporary, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FakeResource> holder = Get(c.lifetime);
        ASSERT_TRUE(holder);
        if (!c.held) holder.reset();
        Release_UnusedResources(false);
        EXPECT_EQ(Pooled(), c.afterUnforced);
        Release_UnusedResources(true);
        EXPECT_EQ(Pooled(), c.afterForced);
        // Empties the pool for the next case, which would otherwise be given this entry, pooled
        // under another lifetime.
        holder.reset();
        Release_UnusedResources(true);
        EXPECT_FALSE(Pooled());
    }
}

TEST_F(ResourceMgrTest, DontCacheBuildsAFreshResourceAndLeavesThePoolAlone) {
    auto a = Get(StreamLifetime::dont_cache);
    auto b = Get(StreamLifetime::dont_cache);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_FALSE(Pooled());

    auto pooled = Get(StreamLifetime::temporary);
    // dont_cache keeps a new resource out of the pool but does not bypass an entry that is already
    // there.
    EXPECT_EQ(Get(StreamLifetime::dont_cache), pooled) << "the pooled entry is still returned";
    EXPECT_TRUE(Pooled());
}

TEST_F(ResourceMgrTest, AFailedLoadIsReportedOncePerCallAndPoolsNothing) {
    // The text ends at the opening quote so that the path and closing quote can be added. The path
    // is taken from NFilepath, since its form can differ from the one passed in.
    const wchar_t* const failed = L"[GetResource] loadFromStream FAILED. filepath: '";
    for (const wchar_t* path : {L"/Fonts/missing.ttf", L"/Fonts/bad.ttf"}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(path));
        log->Clear();
        EXPECT_FALSE(Mgr().GetResource(NFilepath(path), StreamLifetime::temporary));
        // The second call must report again: a failure is not remembered, and each request tries
        // the load anew.
        EXPECT_FALSE(Mgr().GetResource(NFilepath(path), StreamLifetime::temporary));
        EXPECT_EQ(Count(failed + NFilepath(path).GetFilepath() + L"'"), 2);
        EXPECT_FALSE(Mgr().IsPooled(NFilepath(path)));
    }
    log->Clear();
    EXPECT_FALSE(Mgr().GetResource(NFilepath(L"/"), StreamLifetime::temporary));
    EXPECT_EQ(Count(failed), 0) << "an empty path fails silently";
}

TEST_F(ResourceMgrTest, PrefetchTellsTheCommandWhetherToWait) {
    const NFilepath a(L"/Fonts/a.ttf");
    // Outside play mode the file is read at once and built into the pool.
    EXPECT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), std::nullopt);
    EXPECT_TRUE(Pooled());
    EXPECT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), std::nullopt) << "already pooled";
    EXPECT_EQ(Mgr().PrefetchResource(NFilepath(L"/"), StreamLifetime::temporary), CommandResult::failed);
    EXPECT_EQ(Mgr().PrefetchResource(NFilepath(L"/Fonts/missing.ttf"), StreamLifetime::temporary),
              CommandResult::failed);

    // In play mode a file not yet cached is read on the loader's worker; the command waits.
    Mgr().ErasePooled(a);
    // Erasing the pool entry is not enough. The loader may still hold the file's stream from the
    // first prefetch, and then no threaded read would be needed.
    CStreamLoadMgr::GetInstance().ReleaseUnusedStreams(true);
    CoreHelper::CoreVars().gameplaymode = true;
    EXPECT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    test::WaitForFetches();
    EXPECT_TRUE(Pooled()) << "the completion built it on the worker";

    // Without a novel state nothing is fetched.
    Mgr().ErasePooled(a);
    CoreMgr::GetInstance().vnstates.clear();
    EXPECT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), CommandResult::failed);
}

TEST_F(ResourceMgrTest, ADestroyedManagerWaitsForItsRunningCompletionAndLaterOnesReachNoManager) {
    const NFilepath a(L"/Fonts/a.ttf");
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    CoreHelper::CoreVars().gameplaymode = true;

    // A completion is loading into the manager when it goes: the destruction waits for it.
    FakeResource::hold = true;
    ASSERT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    // The deadline turns a load that never starts into a failed assertion instead of an endless
    // loop.
    const auto limit = std::chrono::steady_clock::now() + test::kFetchWaitLimit;
    while (!FakeResource::entered && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(FakeResource::entered);
    // The destructor is expected to block, so it runs on another thread, leaving this one free to
    // drop `hold`. Still being unfinished after 50 ms shows that it waits for the load.
    std::future<void> destroyed = std::async(std::launch::async, [] { FakeMgr::DestroyInstance(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the destructor returned while its completion was still loading";
    FakeResource::hold = false;
    // Joins the destruction, so the old instance is gone before a new one is created below.
    destroyed.get();
    ASSERT_TRUE(test::WaitForFetches());

    // A completion that starts once its manager is gone is dropped; it does not reach the one
    // that replaced it. The worker is kept busy so that the fetch is still queued at the swap.
    FakeMgr::CreateInstance();
    loader.ReleaseUnusedStreams(true);
    WriteData("Fonts/busy.ttf", "busy");
    std::atomic<bool> busy = true;
    // This completion spins on the worker until `busy` drops, which keeps the prefetch below
    // waiting in the queue behind it.
    ASSERT_EQ(loader.TriggerFetchResource_IfNeeded(
                  NFilepath(L"/Fonts/busy.ttf"),
                  [&busy] {
                      while (busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  },
                  kCacheDefault, kLocationData),
              kFetchQueued);
    ASSERT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    FakeMgr::DestroyInstance();
    FakeMgr::CreateInstance();
    // The first half of the test has already completed a load, so the count restarts to show only
    // what happens after the swap.
    FakeResource::loads = 0;
    busy = false;
    ASSERT_TRUE(test::WaitForFetches());
    // Both checks are needed: an empty pool alone would not rule out a resource that was loaded
    // and then thrown away.
    EXPECT_FALSE(Pooled());
    EXPECT_EQ(FakeResource::loads, 0);

    // The manager that stays takes its own completions.
    loader.ReleaseUnusedStreams(true);
    ASSERT_EQ(Mgr().PrefetchResource(a, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    EXPECT_TRUE(Pooled());
}

TEST_F(ResourceMgrTest, ReleaseVisitsTheManagersInTheirFixedOrder) {
    std::vector<std::string> visited;
    // `name` is copied into the inner callback because the outer call has returned by the time a
    // release runs; `visited` is shared by reference.
    auto record = [&visited](const char* name) { return [&visited, name](bool) { visited.push_back(name); }; };
    // Registered in a different order from the one expected below, so the result can't simply
    // follow registration.
    const ResourceReleaser tileMaps(ReleaseOrder::tileMaps, record("tile maps"));
    const ResourceReleaser buffers(ReleaseOrder::renderBuffers, record("render buffers"));
    const ResourceReleaser audio(ReleaseOrder::audio, record("audio"));
    const ResourceReleaser textures(ReleaseOrder::textures, record("textures"));
    {
        // Leaves its scope before the release, so its name must not turn up among those visited.
        const ResourceReleaser gone(ReleaseOrder::textures, record("unregistered"));
    }
    Release_UnusedResources(false);
    // The fake manager registered as the fonts.
    EXPECT_EQ(visited, (std::vector<std::string>{"render buffers", "textures", "audio", "tile maps"}));
    EXPECT_EQ(Count(L"\nRelease_UnusedResources.\n"), 1);
}

TEST_F(ResourceMgrTest, ReleasesAreRefusedOffTheCoreThreadAndWithManagementTypeOne) {
    int released = 0;
    const ResourceReleaser counter(ReleaseOrder::textures, [&released](bool) { ++released; });
    Get(StreamLifetime::temporary);
    // Joined at once, so `released` is read only after that thread has ended. Even a forced
    // release is refused there.
    std::thread([] { Release_UnusedResources(true); }).join();
    CoreHelper::CoreVars().sysMemoryManagementType = 1;
    Release_UnusedResources(true);
    EXPECT_EQ(released, 0);
    EXPECT_TRUE(Pooled());
    EXPECT_EQ(Count(L"Release_UnusedResources."), 0) << "and nothing is said";

    // The same thread with the setting back at 0 releases normally, which ties the earlier
    // refusals to the two conditions. The entry has no holder, so the unforced kind is enough.
    CoreHelper::CoreVars().sysMemoryManagementType = 0;
    Release_UnusedResources(false);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(Pooled());
}

TEST_F(ResourceMgrTest, PrintPoolNamesEveryEntryWithItsUseCount) {
    Mgr().PrintPool();
    EXPECT_EQ(Count(L"[ResourcePool::printPool] pool empty"), 1);
    auto held = Get(StreamLifetime::temporary);
    Mgr().PrintPool();
    // The count of 2 is the pool's own reference plus `held`. The name appears in lower case
    // although the file was requested as /Fonts/a.ttf.
    EXPECT_EQ(Count(L"[ResourcePool::printPool] pool contents. name:'/fonts/a.ttf' use_count:2"), 1);
}

} // namespace
} // namespace kmr

// The tile-map pool over a project on disk with the real texture manager (images decoded, never
// uploaded): shared buffers and clocks, the uncached mode, failed loads, the release of unused
// maps, and a manager destroyed under a running prefetch completion. Also the buffer's clocks
// and copies.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TilemapTestSupport.h"
#include "render/ResourceRelease.h"
#include "render/TextureMgr.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "support/FetchWait.h"
#include "support/ImageFixtures.h"
#include "support/RenderWorld.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr {
namespace {

using test::MapValue;

// A map whose tile 0 is animated over 175 ms.
MapValue AnimatedTown() {
    // Tile 0 runs 100 ms and then 75 ms, which makes the 175 ms that the clock tests count with.
    // Tile 1 has an animation without frames, so its total is zero and it covers the case where a
    // remainder cannot be taken.
    MapValue map = test::TownMap();
    map["tilesets"][0]["tiles"] = MapValue::array(
        {{{"id", 0}, {"animation", {{{"tileid", 1}, {"duration", 100}}, {{"tileid", 2}, {"duration", 75}}}}},
         {{"id", 1}, {"animation", MapValue::array()}}});
    return map;
}

// The fixture runs the real time, texture and tile-map managers on a clock that moves only in
// Tick, so animation times are exact. Tests reach the pool through Get and Pooled and read the
// clock of the first animation through Clock.
class TilemapBufferMgrTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        // Set before the time manager is created, so that its first reading already comes from the
        // test clock.
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CTilemapBufferMgr::CreateInstance();
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(32, 32, 4));
        WriteData("Maps/tiles/ground.png", std::string(png.begin(), png.end()));
        WriteData("Maps/town.json", AnimatedTown().dump());
    }
    void TearDown() override {
        // A test may stop at a failed assertion after it destroyed the manager itself. The
        // managers go in the reverse order of their creation, the tile maps before the textures
        // they hold.
        if (CTilemapBufferMgr::Exists()) CTilemapBufferMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        // The source captures the fixture, so it must be gone before the fixture is.
        SetClockSource({});
        RenderWorld::TearDown();
    }

    static CTilemapBufferMgr& Mgr() { return CTilemapBufferMgr::GetInstance(); }
    static std::shared_ptr<CTilemapBuffer> Get(const wchar_t* path = L"/Maps/town.json",
                                               StreamLifetime lifetime = StreamLifetime::temporary) {
        return Mgr().GetResource(NFilepath(path), lifetime);
    }
    static bool Pooled(const wchar_t* path = L"/Maps/town.json") { return Mgr().IsPooled(NFilepath(path)); }
    static float Clock(const CTilemapBuffer& map) { return map.GetTilesetInfos().at(0).animations.at(0).elapsed_ms; }

    // One engine tick of `ms` for the pooled maps.
    void Tick(int ms) {
        // Widened before the multiplication: as a plain 32-bit int the product would overflow from
        // 2148 ms on.
        _nowNs += std::int64_t{ms} * 1'000'000;
        // The time manager has to take the new time first, since UpdateBuffers moves the maps on
        // by the length of this tick.
        CTimeMgr::GetInstance().AddUpdateFrame();
        Mgr().UpdateBuffers();
    }

    long Count(const std::wstring& text) {
        const std::wstring all = log->Text();
        long count = 0;
        for (auto at = all.find(text); at != std::wstring::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }

private:
    std::int64_t _nowNs = 1'000'000'000;
};

TEST_F(TilemapBufferMgrTest, TwoRequestsShareOneBufferItsTilesetTextureAndItsClocks) {
    const auto first = Get();
    ASSERT_TRUE(first) << NHelper::WStringToUtf8(log->Text());
    // The second request must give back the same object, not an equal one: the comparison is of
    // pointers.
    const auto second = Get();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(Pooled());

    const NFilepath image(L"/Maps/tiles/ground.png");
    ASSERT_EQ(first->GetTilesetTextures().size(), 1u);
    // The map holds the very texture of the texture pool, so maps that use the same image share
    // it.
    EXPECT_EQ(first->GetTilesetTextures()[0], CTextureMgr::GetInstance().GetPooled(image));
    EXPECT_FALSE(first->GetTilesetTextures()[0]->isSmooth());
    EXPECT_EQ(first->GetTilesetTextures()[0]->getSize(), (CoreMath::Vector2<int>{32, 32}));

    // Two owners hold the buffer, but a tick moves its clock once: 15 + 15 = 30, where once per
    // owner would give 60.
    Tick(15);
    Tick(15);
    EXPECT_EQ(Clock(*first), 30.0f);
    EXPECT_EQ(first->GetTilesetInfos()[0].animations.at(1).elapsed_ms, 0.0f) << "an animation of no frames";
}

TEST_F(TilemapBufferMgrTest, AnUncachedMapIsNeitherPooledNorUpdated) {
    // The uncached request comes first, so the later pooled one would find this buffer if it had
    // been kept.
    const auto uncached = Get(L"/Maps/town.json", StreamLifetime::dont_cache);
    ASSERT_TRUE(uncached);
    EXPECT_FALSE(Pooled());
    const auto pooled = Get();
    ASSERT_TRUE(pooled);
    EXPECT_NE(pooled, uncached);
    // UpdateBuffers reaches pooled maps only; whoever holds an uncached map has to advance its
    // clocks.
    Tick(15);
    EXPECT_EQ(Clock(*uncached), 0.0f);
    EXPECT_EQ(Clock(*pooled), 15.0f);
}

TEST_F(TilemapBufferMgrTest, AFailedLoadIsNotPooledAndIsReadAgainOnTheNextRequest) {
    MapValue bad = test::TownMap();
    // The orientation is the only change to a good map, so it alone causes the refusal.
    bad["orientation"] = "isometric";
    WriteData("Maps/bad.json", bad.dump());
    const std::wstring refused = L"tile map '/maps/bad.json': \"orientation\" is 'isometric'";
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        EXPECT_FALSE(Get(L"/Maps/bad.json"));
        EXPECT_FALSE(Pooled(L"/Maps/bad.json"));
        // The log is not cleared between the requests, so the count rises with each one. A
        // remembered failure would leave it at 1 on the second pass.
        EXPECT_EQ(Count(refused), request);
        EXPECT_EQ(Count(L"[GetResource] loadFromStream FAILED. filepath: '/maps/bad.json'"), request);
    }
    EXPECT_FALSE(CTextureMgr::GetInstance().IsPooled(NFilepath(L"/Maps/tiles/ground.png")))
        << "a refused map asks for no tileset image";
    EXPECT_FALSE(Get(L"/Maps/missing.json"));
}

TEST_F(TilemapBufferMgrTest, AnUnknownLayerNameGetsAnEmptyLayerThatIsNotListed) {
    const auto map = Get();
    ASSERT_TRUE(map);
    // Asking for a name that is not there adds an empty, invisible entry and returns a reference
    // to it. The list of names is kept apart from these entries and still shows only the map's own
    // layer.
    LayerInfo& roof = map->GetLayerInfo(L"roof");
    EXPECT_TRUE(roof.cells.empty());
    EXPECT_FALSE(roof.visible);
    EXPECT_EQ(&map->GetLayerInfo(L"roof"), &roof) << "the name has its entry from then on";
    EXPECT_EQ(map->GetLayerNames(), std::vector<std::wstring>{L"ground"});
}

TEST_F(TilemapBufferMgrTest, MapsCountNoBytesAndAreJsonFiles) {
    const auto map = Get();
    ASSERT_TRUE(map);
    // Checked while a map is loaded, so zero means that maps add nothing to the count.
    EXPECT_EQ(Mgr().GetUsedMemory(), 0u);
    EXPECT_EQ(Mgr().GetSupportedExtensions(), ExtensionSet{L"json"});
}

TEST_F(TilemapBufferMgrTest, TheReleaseDropsAnUnheldMapAfterTheOtherPoolsAndKeepsAHeldOne) {
    WriteData("Maps/held.json", test::TownMap().dump());
    auto held = Get(L"/Maps/held.json");
    // The town map is held only by a temporary that ends with this statement, which leaves the
    // pool as its sole owner. The other map stays in a variable.
    ASSERT_TRUE(held && Get());
    // Tile maps come after fonts and audio: when audio is released the maps are all still there.
    std::vector<bool> pooledAtAudio;
    // Registered for as long as this object lives. It is declared after the list it writes to, so
    // it is gone before the list is.
    const ResourceReleaser audio(ReleaseOrder::audio, [&pooledAtAudio](bool) { pooledAtAudio.push_back(Pooled()); });
    Release_UnusedResources(false);
    EXPECT_EQ(pooledAtAudio, std::vector<bool>{true});
    EXPECT_FALSE(Pooled());
    EXPECT_TRUE(Pooled(L"/Maps/held.json"));
    // With its last outside owner gone, the same map that survived the first release is dropped by
    // the second.
    held.reset();
    Release_UnusedResources(false);
    EXPECT_FALSE(Pooled(L"/Maps/held.json"));
}

TEST_F(TilemapBufferMgrTest, TheClockIsTheFloatRemainderOfTheSumAndAZeroTotalStaysAtZero) {
    const auto map = Get();
    ASSERT_TRUE(map);
    struct Step {
        double delta;
        float clock;
    };
    // The animation lasts 175 ms.
    const Step steps[] = {{100.0, 100.0f}, {75.0, 0.0f}, {200.0, 25.0f}, {0.5, 25.5f}, {349.5, 25.0f}, {0.0, 25.0f}};
    for (const Step& step : steps) {
        map->AdvanceClocks(step.delta);
        EXPECT_EQ(Clock(*map), step.clock) << step.delta;
        // A remainder by a total of zero would be NaN, which equals nothing and so would fail the
        // next check.
        const float empty = map->GetTilesetInfos()[0].animations.at(1).elapsed_ms;
        EXPECT_EQ(empty, 0.0f) << "never NaN";
    }
}

TEST_F(TilemapBufferMgrTest, ACopySharesTheTexturesAndKeepsItsOwnClocks) {
    const auto map = Get();
    ASSERT_TRUE(map);
    // The clone comes back as its base type and keeps ownership; the cast below only borrows it.
    std::unique_ptr<CComponent> clone = map->Clone();
    auto* copy = dynamic_cast<CTilemapBuffer*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTilesetTextures(), map->GetTilesetTextures());
    EXPECT_EQ(copy->GetLayerInfo(L"ground").cells, map->GetLayerInfo(L"ground").cells);
    EXPECT_EQ(copy->GetFilepath(), map->GetFilepath());
    // Only the copy is advanced, so a clock shared with the original would show 40 there too.
    copy->AdvanceClocks(40.0);
    EXPECT_EQ(Clock(*copy), 40.0f);
    EXPECT_EQ(Clock(*map), 0.0f);
}

TEST_F(TilemapBufferMgrTest, AMapReadByAPrefetchHasItsTilesetSwitchedToNearestOnTheEngineThread) {
    // Both prefetch tests switch this on first and then expect the fetch to run on a thread.
    CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_EQ(Mgr().PrefetchResource(NFilepath(L"/Maps/town.json"), StreamLifetime::temporary),
              CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    ASSERT_TRUE(Pooled());
    // Asking for the pooled map on the engine thread does not switch the filter either; that waits
    // for the posted work.
    const auto map = Get();
    ASSERT_TRUE(map && map->GetTilesetTextures().size() == 1);
    const std::shared_ptr<Texture>& tiles = map->GetTilesetTextures()[0];
    EXPECT_TRUE(tiles->isSmooth()) << "the worker leaves the filter alone";
    // Runs the work the completion left for the engine thread, which is where the filter changes.
    RunPosted();
    EXPECT_FALSE(tiles->isSmooth());
}

TEST_F(TilemapBufferMgrTest, ADestroyedManagerWaitsForItsRunningCompletionAndLaterOnesReachNoManager) {
    const NFilepath town(L"/Maps/town.json");
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    CoreHelper::CoreVars().gameplaymode = true;

    // The completion is reading the map (asking for its image) when the manager goes.
    std::atomic<bool> hold = true;
    std::atomic<bool> entered = false;
    Mgr().SetTilesetImageSource([&](const NFilepath&) -> std::shared_ptr<Texture> {
        entered = true;
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::make_shared<Texture>();
    });
    ASSERT_EQ(Mgr().PrefetchResource(town, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    // The time limit lets a completion that never starts fail the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + test::kFetchWaitLimit;
    while (!entered && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(entered);
    // Destroyed on another thread because the call blocks until the completion ends. Called here,
    // it would never return, since hold is cleared only further down.
    std::future<void> destroyed = std::async(std::launch::async, [] { CTilemapBufferMgr::DestroyInstance(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the destructor returned while its completion was still reading";
    hold = false;
    // Waits for the destruction to finish before a new manager is created.
    destroyed.get();
    ASSERT_TRUE(test::WaitForFetches());

    // A completion that starts once its manager is gone is dropped; the worker is kept busy so
    // that the fetch is still queued when the manager is replaced.
    CTilemapBufferMgr::CreateInstance();
    // Drops the stream already read, so that the next prefetch of the same file has to queue a
    // fetch again.
    loader.ReleaseUnusedStreams(true);
    WriteData("Maps/busy.json", "busy");
    std::atomic<bool> busy = true;
    // This completion occupies the worker until busy is cleared, so the town fetch requested next
    // waits behind it.
    ASSERT_EQ(loader.TriggerFetchResource_IfNeeded(
                  NFilepath(L"/Maps/busy.json"),
                  [&busy] {
                      while (busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  },
                  kCacheDefault, kLocationData),
              kFetchQueued);
    ASSERT_EQ(Mgr().PrefetchResource(town, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    // This time the destructor must not wait: the completion has not started, and busy is cleared
    // only after this call returns.
    CTilemapBufferMgr::DestroyInstance();
    CTilemapBufferMgr::CreateInstance();
    std::atomic<int> asked = 0;
    // The counter sits on the new manager. A completion of the old one that reached it by mistake
    // would raise the count or put the map in its pool.
    Mgr().SetTilesetImageSource([&asked](const NFilepath&) -> std::shared_ptr<Texture> {
        ++asked;
        return std::make_shared<Texture>();
    });
    busy = false;
    ASSERT_TRUE(test::WaitForFetches());
    EXPECT_FALSE(Pooled());
    EXPECT_EQ(asked, 0);

    // The manager that stays takes its own completions.
    loader.ReleaseUnusedStreams(true);
    ASSERT_EQ(Mgr().PrefetchResource(town, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    EXPECT_TRUE(Pooled());
    // The count was still 0 before this prefetch, so the one request comes from it: one map with
    // one tileset image.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace kmr

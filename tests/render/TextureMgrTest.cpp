// The texture pool without GL: stale entries, prefetch, the per-tick upload pass and runtime
// textures rebuilt from their records (decoded, never uploaded).

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ResourceRelease.h"
#include "render/TextureMgr.h"
#include "scene/LineContext.h"
#include "support/FetchWait.h"
#include "support/RenderWorld.h"

namespace kmr {
namespace {

using platform::PixelFormat;

// Runs the texture manager against image files and runtime records that the tests write
// themselves, and checks which object a request returns, what stays in the pool and what is
// logged. The base fixture gives each test a new manager and one small image; the derived one adds
// a clock moved by hand and an action that records the pooled textures a pass visits. Ownership
// drives many results: a texture held only by the pool may be rebuilt, released or replaced, while
// one a test still holds may not. Play mode is a global switch that the tests turn on when they
// need pooled textures reused or files read on the worker.
class TextureMgrTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        // The line context is global, so it is cleared here and again in TearDown; a script line
        // set by one test would otherwise decide which records the next one sees.
        SceneLineContext() = {};
        CTextureMgr::CreateInstance();
        // 16 bytes are 2 x 2 pixels of 4 channels, each 200.
        WriteData("Images/a.png", Png(PixelFormat::RGBA8, 2, 2, std::vector<std::uint8_t>(16, 200)));
    }
    // The pending action is set through a static call and is not tied to an instance, so it is
    // cleared before the manager goes. The base world is taken down last because the manager was
    // created on top of it.
    void TearDown() override {
        CTextureMgr::SetPendingTextureAction(nullptr);
        CTextureMgr::DestroyInstance();
        SceneLineContext() = {};
        RenderWorld::TearDown();
    }

    static CTextureMgr& Mgr() { return CTextureMgr::GetInstance(); }
    static std::shared_ptr<Texture> Get(const wchar_t* path, StreamLifetime lifetime = StreamLifetime::temporary) {
        return Mgr().GetResource(NFilepath(path), lifetime);
    }
    // The key goes through NFilepath so that it has the same normalised form as a lookup; the
    // logged paths show it in lower case.
    static void SetRecord(const std::wstring& path, CustomTextureRecord record) {
        Sys().assets.CustomTextures.getCurValForWrite().Write()[NFilepath(path).GetFilepath()] = std::move(record);
    }
    // The fields are kind, name, width, height and colour, in that order. The colour is red with
    // alpha 0x80, which reads back as (255, 0, 0, 128).
    static CustomTextureRecord Rect(const std::wstring& name, const std::wstring& width, const std::wstring& height) {
        return {L"textureCreateRect", name, width, height, L"#FF000080"};
    }
};

TEST_F(TextureMgrTest, APoolOnlyTextureIsRebuiltOutsidePlayModeAndReusedInPlayMode) {
    // The returned pointer dies at the end of this statement, leaving the pool as sole owner. The
    // raw address serves only for comparison and must not be dereferenced.
    const Texture* first = Get(L"/Images/a.png").get();
    ASSERT_NE(first, nullptr);
    // Only the pool holds it now: outside play mode the file is read again.
    std::shared_ptr<Texture> rebuilt = Get(L"/Images/a.png");
    EXPECT_NE(rebuilt.get(), first);
    EXPECT_EQ(Get(L"/Images/a.png"), rebuilt) << "held elsewhere, so the pooled one comes back";

    const Texture* held = rebuilt.get();
    // Dropping the last outside owner brings back the pool-only state that forced a rebuild above,
    // so play mode alone accounts for the different result.
    rebuilt.reset();
    CoreHelper::CoreVars().gameplaymode = true;
    EXPECT_EQ(Get(L"/Images/a.png").get(), held);
}

TEST_F(TextureMgrTest, DontCacheHandsOutThePooledTextureAndErasesIt) {
    // Held on purpose: outside play mode a texture that only the pool owns would be rebuilt, and
    // the next request could not return the same object.
    const std::shared_ptr<Texture> pooled = Get(L"/Images/a.png");
    EXPECT_EQ(Get(L"/Images/a.png", StreamLifetime::dont_cache), pooled);
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/Images/a.png")));
    // Not pooled again by a dont_cache request.
    EXPECT_NE(Get(L"/Images/a.png", StreamLifetime::dont_cache), nullptr);
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/Images/a.png")));
}

TEST_F(TextureMgrTest, PrefetchSkipsAnimationsAndRuntimeTexturesAndMapsTheFetchCodes) {
    Sys().assets.Animations.getCurValForWrite().Write()[L"walk"] = {};
    SetRecord(L"/Images/made.png", Rect(L"made", L"2", L"2"));
    // nullopt means the command has nothing to wait for and has not failed. The name is given
    // without a folder and is looked up under /Images/.
    EXPECT_EQ(Mgr().PrefetchTexture(L"walk", StreamLifetime::temporary), std::nullopt);
    EXPECT_EQ(Mgr().PrefetchTexture(L"made.png", StreamLifetime::temporary), std::nullopt);
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/Images/walk")));
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/Images/made.png"))) << "nothing fetched for a runtime texture";

    EXPECT_EQ(Mgr().PrefetchTexture(L"", StreamLifetime::temporary), CommandResult::failed);
    EXPECT_EQ(Mgr().PrefetchTexture(L"missing.png", StreamLifetime::temporary), CommandResult::failed);
    // Outside play mode the file is read at once and decoded into the pool.
    EXPECT_EQ(Mgr().PrefetchTexture(L"a.png", StreamLifetime::temporary), std::nullopt);
    EXPECT_TRUE(Mgr().IsPooled(NFilepath(L"/Images/a.png")));
    // Prefetching decodes but does not upload, so the new entry is left for the pending pass.
    EXPECT_TRUE(Mgr().HasPendingTextures());

    // In play mode an uncached file is read on the worker and the command waits for it.
    Mgr().ErasePooled(NFilepath(L"/Images/a.png"));
    // The decoded texture and the file's stream are cached separately. Both have to go before the
    // file counts as uncached and the worker is used.
    CStreamLoadMgr::GetInstance().ReleaseUnusedStreams(true);
    CoreHelper::CoreVars().gameplaymode = true;
    EXPECT_EQ(Mgr().PrefetchTexture(L"a.png", StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    // The worker's completion puts the texture in the pool, so the pool can be checked only after
    // the fetch has ended.
    test::WaitForFetches();
    EXPECT_TRUE(Mgr().IsPooled(NFilepath(L"/Images/a.png")));
}

TEST_F(TextureMgrTest, AManagerDestroyedWhileItsFetchCompletesWaitsForItOrDropsIt) {
    // Large enough that the decode on the worker is still running when the manager goes.
    const int side = 1024;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    // Varied bytes keep the picture from being one flat colour. For example, i = 4093 gives 28651
    // + 1 = 28652, which is stored as 236.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
    WriteData("Images/big.png", Png(PixelFormat::RGBA8, side, side, pixels));
    const NFilepath path(L"/Images/big.png");
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    CoreHelper::CoreVars().gameplaymode = true;
    // The outcome depends on thread timing, so the two orders alternate over many rounds rather
    // than being tried once.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Without this, the stream cached by the round before could serve the prefetch, and no
        // fetch would be in flight when the manager is destroyed.
        loader.ReleaseUnusedStreams(true);
        ASSERT_EQ(Mgr().PrefetchTexture(L"big.png", StreamLifetime::temporary),
                  CommandResult::wait_threaded_resource_fetch);
        // Odd rounds go once the file is read, so the completion is decoding into the pool;
        // even rounds go at once, before the completion starts.
        if (round % 2 == 1) {
            while (!loader.GetCachedStream(path) && !loader.NoFetchPending()) std::this_thread::yield();
        }
        // The loader outlives the manager, so the fetch must still come to an end without it. A
        // new manager is created only once nothing is pending, so no old completion can reach it.
        CTextureMgr::DestroyInstance();
        test::WaitForFetches();
        ASSERT_TRUE(loader.NoFetchPending());
        CTextureMgr::CreateInstance();
    }
    // The manager that stays still takes its own completions.
    loader.ReleaseUnusedStreams(true);
    ASSERT_EQ(Mgr().PrefetchTexture(L"big.png", StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    test::WaitForFetches();
    EXPECT_TRUE(Mgr().IsPooled(path));
}

TEST_F(TextureMgrTest, APathAlreadyResolvedIsFetchedAsItIs) {
    WriteData("Images/b{{n}}.png", Png(PixelFormat::RGBA8, 2, 2, std::vector<std::uint8_t>(16, 200)));
    const FoundationHooks saved = GetFoundationHooks();
    FoundationHooks hooks = saved;
    // Expansion would turn b{{n}}.png into b1.png, which does not exist, so a second expansion
    // would show up as a failed prefetch. The 5 is the length of the placeholder.
    hooks.expandScriptText = [](const std::wstring& text) {
        std::wstring out = text;
        if (const auto at = out.find(L"{{n}}"); at != std::wstring::npos) out.replace(at, 5, L"1");
        return out;
    };
    SetFoundationHooks(hooks);
    // A frame name a variable gave is not expanded a second time.
    const NFilepath frame(L"/Images/b{{n}}.png");
    EXPECT_EQ(Mgr().PrefetchTexture(frame, StreamLifetime::temporary), std::nullopt);
    EXPECT_TRUE(Mgr().IsPooled(frame));
    // The hooks are global, so the saved set goes back for later tests. The checks above are
    // EXPECTs, which let the body run on to this line even when they fail.
    SetFoundationHooks(saved);
}

// The pass over pooled textures, with a clock the test moves.
class PendingTexturesTest : public TextureMgrTest {
protected:
    void SetUp() override {
        TextureMgrTest::SetUp();
        // Set before CTimeMgr is created, so that any time it reads from the start comes from the
        // test's clock.
        SetClockSource([] { return now; });
        CTimeMgr::CreateInstance();
        visited.clear();
        // Stands in for the upload. It moves the clock after recording the texture, so the cost of
        // one texture is seen when the pass considers the next.
        CTextureMgr::SetPendingTextureAction([](Texture& texture) {
            visited.push_back(&texture);
            now += stepNs;
            if (nested) nested();
        });
        for (const char* name : {"b.png", "c.png", "d.png"}) {
            WriteData(std::string("Images/") + name, Png(PixelFormat::RGBA8, 1, 1, {1, 2, 3, 4}));
        }
        CoreHelper::CoreVars().gameplaymode = true;
        for (const wchar_t* path : {L"/Images/b.png", L"/Images/c.png", L"/Images/d.png"}) held.push_back(Get(path));
    }
    // Undoes SetUp in reverse: the textures are let go before their manager is destroyed, and the
    // time manager goes before its clock source is reset.
    void TearDown() override {
        nested = nullptr;
        held.clear();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        TextureMgrTest::TearDown();
    }
    static void StartTick() { CTimeMgr::GetInstance().AddUpdateFrame(); }

    // These are static so that the lambdas above need no captures. Their values therefore outlive
    // a test: SetUp empties visited, TearDown empties nested, and now simply keeps rising.
    inline static std::int64_t now = 1'000'000'000;
    inline static std::int64_t stepNs = 0;
    inline static std::vector<Texture*> visited;
    inline static std::function<void()> nested;
    std::vector<std::shared_ptr<Texture>> held;
};

TEST_F(PendingTexturesTest, APassStopsWhenTheBudgetIsSpentAndStartsOverFromTheFirstEntry) {
    stepNs = 5'000'000;  // 5 ms a texture: the third finds the 8.3 ms budget spent
    StartTick();
    Mgr().UpdatePendingTextures();
    // Time spent is 0 ms before the first texture, 5 ms before the second and 10 ms before the
    // third, so two are visited.
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_TRUE(Mgr().HasPendingTextures());
    // Taken from the pass itself, so the test does not assume in which order the pool lists its
    // entries.
    const Texture* firstEntry = visited.front();

    visited.clear();
    StartTick();
    Mgr().UpdatePendingTextures();
    ASSERT_EQ(visited.size(), 2u);
    // A pass that was cut short leaves no position behind; the next one hands the same entries to
    // the action again.
    EXPECT_EQ(visited.front(), firstEntry);

    stepNs = 0;
    visited.clear();
    StartTick();
    Mgr().UpdatePendingTextures();
    EXPECT_EQ(visited.size(), 3u);
    // Only a pass that reaches the end of the pool clears the pending flag. The two shortened
    // passes left it set.
    EXPECT_FALSE(Mgr().HasPendingTextures());
    visited.clear();
    Mgr().UpdatePendingTextures();
    EXPECT_TRUE(visited.empty()) << "nothing added since";
}

TEST_F(PendingTexturesTest, APassNeverWaitsForThePoolLock) {
    // A second pass started while the first holds the pool must give up at once.
    bool gaveUp = false;
    bool fired = false;
    nested = [&gaveUp, &fired] {
        // Only the first visited texture starts the second pass; for the other two this returns at
        // once.
        if (std::exchange(fired, true)) return;
        // It runs on another thread while this one is still inside the action, so the first pass
        // has the pool for the whole wait.
        auto other = std::async(std::launch::async, [] { CTextureMgr::GetInstance().UpdatePendingTextures(); });
        gaveUp = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    StartTick();
    Mgr().UpdatePendingTextures();
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(visited.size(), 3u) << "the nested pass touched nothing";
}

TEST_F(TextureMgrTest, ARectangleRecordFillsEveryPixel) {
    const std::shared_ptr<Texture> texture = CreateKmrCustomTexture_rect(Rect(L"r", L"2", L"3"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize(), CoreMath::Vector2<int>(2, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(texture->getPixel({x, y}), CoreMath::Colour(255, 0, 0, 128));
    }
    // Four-number colours are read as well; a missing size or colour gives nothing.
    EXPECT_NE(CreateKmrCustomTexture_rect({L"textureCreateRect", L"r", L"1", L"1", L"1", L"2", L"3"}), nullptr);
    EXPECT_EQ(CreateKmrCustomTexture_rect({L"textureCreateRect", L"r", L"2"}), nullptr);
    EXPECT_EQ(CreateKmrCustomTexture_rect({L"textureCreateRect", L"r", L"2", L"x", L"#FF0000"}), nullptr);
}

TEST_F(TextureMgrTest, ARectangleOutsideTheTextureLimitsIsRefusedNamingItsRecord) {
    const struct {
        const wchar_t* width;
        const wchar_t* height;
    } refused[] = {{L"0", L"5"}, {L"5", L"0"}, {L"-3", L"5"}, {L"16385", L"1"}, {L"99999999", L"99999999"}};
    // The accepted range is 1 to 16384 a side. The cases cover zero, a negative, one past the
    // limit, and a size whose pixel count does not fit in 32 bits.
    for (const auto& size : refused) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const std::uint64_t before = GetTrackedMemoryBytes();
        EXPECT_EQ(CreateKmrCustomTexture_rect(Rect(L"huge", size.width, size.height)), nullptr);
        EXPECT_TRUE(log->Contains(std::wstring(L"textureCreateRect huge ") + size.width + L" " + size.height));
        // A refused size must not leave bytes in the tracked count, since no texture exists that
        // could take them off again.
        EXPECT_EQ(GetTrackedMemoryBytes(), before);
    }
    EXPECT_NE(CreateKmrCustomTexture_rect(Rect(L"edge", L"16384", L"1")), nullptr);
}

TEST_F(TextureMgrTest, AComposedRecordNeedsBothOffsetsOfEveryLayer) {
    // Entry 0 is the base, and each layer then takes three entries: image, x and y. Here the layer
    // is entry 1 and y is absent, so the pair 2 and 3 is reported.
    EXPECT_EQ(CreateKmrCustomTexture({L"a.png", L"a.png", L"10"}), nullptr);
    EXPECT_TRUE(log->Contains(L"[CreateKmrCustomTexture] no valid offset for indices: 2 3"));
    EXPECT_EQ(CreateKmrCustomTexture({L"a.png", L"a.png", L"x", L"1"}), nullptr);
    // A base that does not load gives nothing, after the load's own message.
    EXPECT_EQ(CreateKmrCustomTexture({L"none.png"}), nullptr);
    EXPECT_TRUE(log->Contains(L"[CTextureMgr::getNewResource] loadFromStream FAILED. filepath:/images/none.png"));
}

TEST_F(TextureMgrTest, ARuntimeTextureStillShownCannotBeMadeAgain) {
    const NFilepath path(L"/Images/made.png");
    std::shared_ptr<Texture> shown = Mgr().getNewResource(path, Rect(L"made", L"2", L"2"), StreamLifetime::temporary);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Mgr().getNewResource(path, Rect(L"made", L"2", L"2"), StreamLifetime::temporary), nullptr);
    // The two usages are the test's pointer and the pool's own; once shown is reset, only the
    // pool's is left and the texture can be made again.
    EXPECT_TRUE(log->Contains(
        L"cannot create custom texture: '/images/made.png'. previous creation still in use. usages: 2"));
    shown.reset();
    EXPECT_NE(Mgr().getNewResource(path, Rect(L"made", L"2", L"2"), StreamLifetime::temporary), nullptr);
    EXPECT_EQ(Mgr().getNewResource(path, {}, StreamLifetime::temporary), nullptr) << "an empty record";
}

TEST_F(TextureMgrTest, TheRecordRebuildsAReleasedTextureUntilARollbackRemovesIt) {
    SceneLineContext().curScriptLine = 5;
    SetRecord(L"/Images/made.png", Rect(L"made", L"2", L"3"));
    const Texture* first = Get(L"/Images/made.png").get();
    ASSERT_NE(first, nullptr);
    Release_UnusedResources(false);
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/Images/made.png")));

    std::shared_ptr<Texture> rebuilt = Get(L"/Images/made.png");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->getSize(), CoreMath::Vector2<int>(2, 3));
    EXPECT_EQ(rebuilt->getPixel({1, 2}), CoreMath::Colour(255, 0, 0, 128));
    // With the pool as sole owner, the next request outside play mode has to make the texture
    // again instead of returning this one.
    rebuilt.reset();

    // Back before the line that made it: the name is a plain image file again, and there is none.
    SceneLineContext().curScriptLine = 2;
    EXPECT_EQ(Get(L"/Images/made.png"), nullptr);
    EXPECT_TRUE(log->Contains(L"[CTextureMgr::getNewResource] loadFromStream FAILED. filepath:/images/made.png"));
}

TEST_F(TextureMgrTest, ARecordThatUsesItsOwnTextureFailsInsteadOfRecursing) {
    SetRecord(L"/Images/self.png", {L"self.png"});
    EXPECT_EQ(Get(L"/Images/self.png"), nullptr);
    EXPECT_TRUE(log->Contains(L"cannot create custom texture: '/images/self.png'. its record uses the texture itself"));

    // A cycle over two records: one.png needs two.png as its base, which needs one.png again. The
    // layer and its offsets are valid, so only the cycle can make it fail.
    SetRecord(L"/Images/one.png", {L"two.png", L"a.png", L"0", L"0"});
    SetRecord(L"/Images/two.png", {L"one.png"});
    EXPECT_EQ(Get(L"/Images/one.png"), nullptr);
    EXPECT_TRUE(log->Contains(L"cannot create custom texture: '/images/one.png'. its record uses the texture itself"));
}

} // namespace
} // namespace kmr

/*
 * Checks the stream cache and the background fetches of CStreamLoadMgr. A test writes files into a
 * temporary project, asks for them with get_stream or Prefetch, and compares the returned stream
 * or status with what the cache then holds. In play mode a fetch goes to a worker thread; outside
 * it the file is read at once by the caller. HoldWorker and ReleaseWorker block and free that
 * worker so that queued states can be observed without relying on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"
#include "support/FetchWait.h"

namespace fs = std::filesystem;

namespace kmr {
namespace {

class StreamCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(write());
        // The hooks read and change members of the fixture. These are atomic because the hooks can
        // run on the worker while the test thread changes or reads them.
        FoundationHooks hooks;
        hooks.isGamePlayMode = [this] { return playMode.load(); };
        hooks.hasGameState = [this] { return gameState.load(); };
        // The balance is signed, so bytes given back without having been counted would show as a
        // negative number instead of wrapping round.
        hooks.addTrackedMemory = [this](std::uint64_t n) { tracked += static_cast<std::int64_t>(n); };
        hooks.removeTrackedMemory = [this](std::uint64_t n) { tracked -= static_cast<std::int64_t>(n); };
        SetFoundationHooks(hooks);
        CStreamLoadMgr::CreateInstance(true);
        ASSERT_TRUE(loader().Init(read().wstring(), write().wstring()));
    }
    void TearDown() override {
        // A test that stopped early may have left the worker waiting in its callback, so the
        // worker is let go before the loader is destroyed. The hooks are reset last because they
        // point into this fixture, which is about to disappear.
        ReleaseWorker();
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        ResetFoundationHooks();
    }

    fs::path read() const { return temp.path() / "Novel"; }
    fs::path write() const { return temp.path() / "User"; }
    CStreamLoadMgr& loader() { return CStreamLoadMgr::GetInstance(); }

    // A resource file below the project's Data/ folder.
    NFilepath Resource(const std::string& name, const std::string& content) {
        // The file is written below Images while the returned path says images, so each use also
        // depends on the lookup ignoring letter case.
        test::WriteText(read() / "Data" / "Images" / name, content);
        return NFilepath(L"images/" + std::wstring(name.begin(), name.end()));
    }
    int Prefetch(const NFilepath& path, std::function<void()> callback = {}) {
        return loader().TriggerFetchResource_IfNeeded(path, std::move(callback), kCacheDefault, kLocationData);
    }
    // What a waiting parser does: ask until nothing is pending. The limit is for a worker that
    // hangs, not a slow one.
    bool WaitForFetches() { return test::WaitForFetches(); }
    // Keeps the worker busy inside the callback of a fetch until ReleaseWorker, so that later
    // fetches stay queued.
    void HoldWorker() {
        // The promise is shared with the callback, which may outlive this function if the
        // assertion below ends it early.
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> inside = entered->get_future();
        // A promise gives out its future just once, so HoldWorker can be called at most once in a
        // test.
        std::shared_future<void> released = _release.get_future().share();
        ASSERT_EQ(Prefetch(Resource("hold.png", "hold"), [entered, released] {
                      entered->set_value();
                      released.wait();
                  }),
                  kFetchQueued);
        // Returns when the callback has begun, not merely been queued. From here on the worker is
        // known to be occupied.
        inside.wait();
    }
    void ReleaseWorker() {
        // Tests call this and TearDown calls it again; a second set_value on the same promise
        // would throw.
        if (!_released) _release.set_value();
        _released = true;
    }

    test::TempDir temp;
    std::atomic<bool> playMode{true};
    std::atomic<bool> gameState{true};
    std::atomic<std::int64_t> tracked{0};

private:
    std::promise<void> _release;
    bool _released = false;
};

TEST_F(StreamCacheTest, CacheModesDecideWhetherAStreamIsSharedOrReadAgain) {
    const NFilepath shared = Resource("a.png", "first");
    std::shared_ptr<NStream> one = loader().get_stream(shared, kCacheDefault, kLocationData);
    ASSERT_TRUE(one);
    // The file changes on disk so that a stream from the cache, still holding "first", can be told
    // from one that was read again.
    test::WriteText(read() / "Data" / "Images" / "a.png", "changed on disk");
    std::shared_ptr<NStream> two = loader().get_stream(shared, kCacheDefault, kLocationData);
    EXPECT_EQ(one, two);
    EXPECT_EQ(two->GetData(), "first");
    EXPECT_EQ(two->GetPath(), shared);

    const NFilepath uncached = Resource("b.png", "b");
    std::shared_ptr<NStream> first = loader().get_stream(uncached, kCacheNone, kLocationData);
    std::shared_ptr<NStream> second = loader().get_stream(uncached, kCacheNone, kLocationData);
    ASSERT_TRUE(first && second);
    // Both streams are still held here, so different pointers prove two separate loads and not a
    // reused address.
    EXPECT_NE(first, second);
    EXPECT_FALSE(loader().GetCachedStream(uncached));

    // A plain file outside the resource folders is read on every request and replaces the entry.
    test::WriteText(read() / "Data" / "settings.xml", "v1");
    const NFilepath plain(L"settings.xml");
    std::shared_ptr<NStream> v1 = loader().get_stream(plain, kCacheDefault, kLocationData);
    test::WriteText(read() / "Data" / "settings.xml", "v2");
    std::shared_ptr<NStream> v2 = loader().get_stream(plain, kCacheDefault, kLocationData);
    ASSERT_TRUE(v1 && v2);
    EXPECT_EQ(v2->GetData(), "v2");
    EXPECT_EQ(loader().GetCachedStream(plain), v2);

    EXPECT_FALSE(loader().get_stream(NFilepath(L"images/missing.png"), kCacheDefault, kLocationData));
    // A failed load leaves no entry behind that a later request could mistake for a stream.
    EXPECT_FALSE(loader().GetCachedStream(NFilepath(L"images/missing.png")));
}

TEST_F(StreamCacheTest, ReleaseDropsOnlyStreamsNothingElseHolds) {
    // The two kept flags are the expected outcome without and with force. Force overrides the
    // permanent mode, but not a holder outside the cache: permanent.png goes with force, while
    // held.png stays in both rounds.
    struct Case {
        const char* name;
        std::int32_t mode;
        bool held;
        bool keptWithoutForce;
        bool keptWithForce;
    };
    const Case cases[] = {
        {"default.png", kCacheDefault, false, false, false},
        {"permanent.png", kCachePermanent, false, true, false},
        {"held.png", kCacheDefault, true, true, true},
        {"held_permanent.png", kCachePermanent, true, true, true},
    };
    for (bool force : {false, true}) {
        std::vector<std::shared_ptr<NStream>> holders;
        std::uint64_t bytes = 0;
        for (const Case& c : cases) {
            std::shared_ptr<NStream> stream = loader().get_stream(Resource(c.name, c.name), c.mode, kLocationData);
            ASSERT_TRUE(stream) << c.name;
            // Each file contains its own name, so the sizes are 11, 13, 8 and 18 bytes, 50 in
            // total. Without force 39 remain after default.png goes; with force 26 remain, those
            // of the two held files.
            bytes += stream->GetData().size();
            if (c.held) holders.push_back(stream);
        }
        EXPECT_EQ(loader().GetCachedBytes(), bytes);

        loader().ReleaseUnusedStreams(force);
        std::uint64_t left = 0;
        for (const Case& c : cases) {
            const bool kept = force ? c.keptWithForce : c.keptWithoutForce;
            // The pointer lives for one turn of the loop. If it were kept longer it would count as
            // a holder and change the next release.
            std::shared_ptr<NStream> cached = loader().GetCachedStream(Resource(c.name, c.name));
            EXPECT_EQ(static_cast<bool>(cached), kept) << c.name << " force " << force;
            if (cached) left += cached->GetData().size();
        }
        EXPECT_EQ(loader().GetCachedBytes(), left);
        // With the holders gone, a forced release must empty the cache, which also gives the next
        // round a clean start.
        holders.clear();
        loader().ReleaseUnusedStreams(true);
        EXPECT_EQ(loader().GetCachedBytes(), 0u);
    }
    // Every released stream gave its bytes back to the engine's memory count.
    EXPECT_EQ(tracked.load(), 0);
}

TEST_F(StreamCacheTest, BackgroundFetchQueuesOnceThenServesFromTheCache) {
    HoldWorker();
    const NFilepath path = Resource("a.png", "picture");
    std::atomic<int> callbacks{0};
    std::thread::id callbackThread;
    auto callback = [&] {
        callbackThread = std::this_thread::get_id();
        ++callbacks;
    };
    EXPECT_EQ(Prefetch(path, callback), kFetchQueued);
    EXPECT_EQ(Prefetch(path, callback), kFetchQueued);  // still queued: not queued a second time
    EXPECT_FALSE(loader().NoFetchPending());
    // TriggerFetchResource puts the same status into the form a command returns: still queued
    // means wait and ask again.
    EXPECT_EQ(TriggerFetchResource(path, kCacheDefault, kLocationData), kCommandResultWaitFetch);

    ReleaseWorker();
    ASSERT_TRUE(WaitForFetches());
    // Both requests passed a callback, but the second was not queued, so its callback does not
    // run.
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_NE(callbackThread, std::this_thread::get_id());  // ran on the worker
    std::shared_ptr<NStream> cached = loader().GetCachedStream(path);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetData(), "picture");

    // Once cached, the answer is immediate and the callback runs here.
    EXPECT_EQ(Prefetch(path, callback), kFetchReady);
    EXPECT_EQ(callbacks.load(), 2);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    // An empty result means that the command has nothing to wait for and can carry on.
    EXPECT_EQ(TriggerFetchResource(path, kCacheDefault, kLocationData), std::nullopt);
    EXPECT_EQ(loader().get_stream(path, kCacheDefault, kLocationData), cached);
}

TEST_F(StreamCacheTest, FailedBackgroundFetchFailsTheCommandUntilReleased) {
    const NFilepath missing(L"images/missing.png");
    bool called = false;
    // That the file is missing is found out by the worker, so the first answer is still queued and
    // the failure shows in the next request.
    EXPECT_EQ(Prefetch(missing, [&] { called = true; }), kFetchQueued);
    ASSERT_TRUE(WaitForFetches());  // the waiting parser resumes after a failure too
    EXPECT_FALSE(called);

    test::Captured captured;
    EXPECT_EQ(Prefetch(missing), kFetchFailed);
    // The path is logged in its normalized form, with a leading slash.
    EXPECT_NE(captured.log().find("failed to load: '/images/missing.png'"), std::string::npos) << captured.log();
    EXPECT_EQ(TriggerFetchResource(missing, kCacheDefault, kLocationData), kCommandResultFailed);

    // Releasing forgets the failure: the file, now present, is fetched again.
    Resource("missing.png", "late");
    // Failures are forgotten even without force. Otherwise the next request would answer
    // kFetchFailed again although the file now exists.
    loader().ReleaseUnusedStreams(false);
    EXPECT_EQ(Prefetch(missing), kFetchQueued);
    ASSERT_TRUE(WaitForFetches());
    EXPECT_EQ(Prefetch(missing), kFetchReady);
}

TEST_F(StreamCacheTest, OutsidePlayModeTheFileIsReadNowOnThisThread) {
    playMode = false;
    const NFilepath path = Resource("a.png", "first");
    std::thread::id callbackThread;
    // By the time the status is returned, the file has been read and the callback has run on the
    // calling thread.
    EXPECT_EQ(Prefetch(path, [&] { callbackThread = std::this_thread::get_id(); }), kFetchReady);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    std::shared_ptr<NStream> cached = loader().GetCachedStream(path);
    ASSERT_TRUE(cached);

    // Read again although cached, and the cached stream stays.
    test::WriteText(read() / "Data" / "Images" / "a.png", "second");
    EXPECT_EQ(Prefetch(path), kFetchReady);
    EXPECT_EQ(loader().GetCachedStream(path), cached);
    EXPECT_EQ(cached->GetData(), "first");

    test::Captured captured;
    EXPECT_EQ(Prefetch(NFilepath(L"images/missing.png")), kFetchFailed);
    EXPECT_NE(captured.log().find("failed to load: '/images/missing.png'"), std::string::npos);
    // The failed read was done on this thread, so it must not leave a count behind that a waiting
    // parser would wait on.
    EXPECT_TRUE(loader().NoFetchPending());
}

TEST_F(StreamCacheTest, PrefetchOutsidePlayModeKeepsWaitingForARunningFetch) {
    HoldWorker();
    const NFilepath queued = Resource("queued.png", "q");
    EXPECT_EQ(Prefetch(queued), kFetchQueued);

    // Test play ends while the worker is still busy; an editing prefetch must not pretend the
    // background fetches are done.
    playMode = false;
    // The answer for now.png is immediate, yet queued.png is still behind the held worker, so
    // NoFetchPending must stay false.
    EXPECT_EQ(Prefetch(Resource("now.png", "n")), kFetchReady);
    EXPECT_FALSE(loader().NoFetchPending());

    ReleaseWorker();
    ASSERT_TRUE(WaitForFetches());
    // The fetch queued in play mode still completes and fills the cache, although play mode ended
    // before the worker reached it.
    EXPECT_TRUE(loader().GetCachedStream(queued));
}

TEST_F(StreamCacheTest, PrefetchAnswersWithoutFetching) {
    struct Case {
        const char* what;
        // What the hasGameState hook answers in this row. Without game state a managed path fails
        // at once, whereas with it even a missing file would first be queued.
        bool gameState;
        NFilepath path;
        int status;
        std::optional<std::int32_t> result;
    };
    test::WriteText(read() / "Data" / "config" / "a.txt", "plain");
    const Case cases[] = {
        {"no game state yet", false, NFilepath(L"images/a.png"), kFetchFailed, kCommandResultFailed},
        {"plain file", true, NFilepath(L"config/a.txt"), kFetchNotManaged, std::nullopt},
    };
    for (const Case& c : cases) {
        gameState = c.gameState;
        EXPECT_EQ(Prefetch(c.path), c.status) << c.what;
        EXPECT_EQ(TriggerFetchResource(c.path, kCacheDefault, kLocationData), c.result) << c.what;
        EXPECT_TRUE(loader().NoFetchPending()) << c.what;
    }
}

TEST_F(StreamCacheTest, FetchResultMapsStatusesToCommandResults) {
    const std::pair<int, std::optional<std::int32_t>> cases[] = {
        {kFetchFailed, kCommandResultFailed},
        {kFetchQueued, kCommandResultWaitFetch},
        {kFetchReady, std::nullopt},
        {kFetchNotManaged, std::nullopt},
    };
    // Two statuses, ready and not managed, both map to the empty result, so a command cannot tell
    // them apart.
    for (const auto& [status, result] : cases) EXPECT_EQ(FetchResult(status), result) << status;
    // The table above compares constants with constants and would not notice a changed number, so
    // the values are pinned here separately.
    EXPECT_EQ(kCommandResultFailed, 12);
    EXPECT_EQ(kCommandResultWaitFetch, 19);
}

TEST_F(StreamCacheTest, ListFormStopsAtTheFirstAnswerThatDecides) {
    // A failed path (status 0), a cached one (2) and a plain file (3) to mix with fresh ones (1).
    const NFilepath failed(L"images/failed.png");
    // Queued now, and remembered as failed once the worker has looked for it. The wait below
    // settles both this path and the cached one before the lists are tried.
    EXPECT_EQ(Prefetch(failed), kFetchQueued);
    const NFilepath cached = Resource("cached.png", "c");
    EXPECT_EQ(Prefetch(cached), kFetchQueued);
    ASSERT_TRUE(WaitForFetches());
    test::WriteText(read() / "Data" / "config" / "plain.txt", "p");
    const NFilepath plain(L"config/plain.txt");

    struct Case {
        const char* what;
        std::vector<NFilepath> paths;
        std::optional<std::int32_t> result;
        std::vector<bool> fetched;  // whether each path ends up cached
    };
    // Queued and cached paths let the list go on; a failed or plain one ends it. Row one asks for
    // all three and must wait. Row two stops at the plain file with an empty result, although
    // q3.png was queued before it, and q4.png is not asked for. Row three stops at the failure, so
    // q5.png stays unfetched.
    const Case cases[] = {
        {"queued, cached, queued", {Resource("q1.png", "1"), cached, Resource("q2.png", "2")}, kCommandResultWaitFetch,
         {true, true, true}},
        {"queued, plain, queued", {Resource("q3.png", "3"), plain, Resource("q4.png", "4")}, std::nullopt,
         {true, false, false}},
        {"cached, failed, queued", {cached, failed, Resource("q5.png", "5")}, kCommandResultFailed, {true, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriggerFetchResource(c.paths, kCacheDefault, kLocationData), c.result) << c.what;
        // Lets queued fetches finish, so that the check below sees the final cache and the next
        // row starts with nothing pending.
        ASSERT_TRUE(WaitForFetches());
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(static_cast<bool>(loader().GetCachedStream(c.paths[i])), c.fetched[i]) << c.what << " path " << i;
        }
    }
}

TEST_F(StreamCacheTest, StoppedPoolRefusesFetchesAndLeavesNothingPending) {
    HoldWorker();
    // The queued fetch's callback owns the only token: it goes, and lets the held worker go,
    // when the stop has dropped the fetch (or, were it run instead, once it has run).
    auto dropped = std::make_shared<std::promise<void>>();
    std::future<void> droppedSeen = dropped->get_future();
    // A shared pointer runs its deleter when the last owner goes, even if it holds null. That
    // makes the destruction of the callback visible as an event.
    std::shared_ptr<void> token(nullptr, [dropped](void*) { dropped->set_value(); });
    EXPECT_EQ(Prefetch(Resource("dropped.png", "d"), [token] {}), kFetchQueued);
    // Gives up the copy held by the test, so the one captured by the queued callback is the last.
    token.reset();
    // StopFetchPool blocks this thread until the running fetch ends, so another thread has to
    // release the worker. The 30 second limit frees it even if the token never goes, so the test
    // fails instead of hanging.
    std::thread releaser([this, &droppedSeen] {
        droppedSeen.wait_for(std::chrono::seconds(30));
        ReleaseWorker();
    });
    loader().StopFetchPool();  // drops the queued fetch, waits for the running one
    releaser.join();
    EXPECT_TRUE(loader().NoFetchPending());
    EXPECT_FALSE(loader().GetCachedStream(NFilepath(L"images/dropped.png")));

    test::Captured captured;
    const NFilepath later = Resource("later.png", "l");
    // Not managed rather than failed: the command then carries on, and the file is loaded when it
    // is used.
    EXPECT_EQ(Prefetch(later), kFetchNotManaged);
    EXPECT_NE(captured.checks().find("FAILED CHECK: _concurrent_queue.Is_Processing()"), std::string::npos);
    EXPECT_NE(captured.checks().find("FUNCTION:TriggerFetchResource_IfNeeded"), std::string::npos);
    EXPECT_TRUE(loader().NoFetchPending());
    // The file is still there when it is used.
    EXPECT_TRUE(loader().get_stream(later, kCacheDefault, kLocationData));
}

TEST_F(StreamCacheTest, ThreadsLoadingOneResourceEndUpWithOneStream) {
    const NFilepath path = Resource("shared.png", std::string(4096, 'x'));
    for (int round = 0; round < 20; ++round) {
        // Streams from the previous round are no longer held, so a forced release empties the
        // cache and the threads compete to load the file anew.
        loader().ReleaseUnusedStreams(true);
        std::vector<std::shared_ptr<NStream>> got(4);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The vector already has its four elements and each thread writes its own one, so no
            // lock is needed for the results.
            threads.emplace_back([&, i] { got[i] = loader().get_stream(path, kCacheDefault, kLocationData); });
        }
        // Depending on who is first, this finds the stream cached or queues a fetch. Both are
        // right; a failure is not.
        EXPECT_NE(Prefetch(path), kFetchFailed);
        for (std::thread& thread : threads) thread.join();
        ASSERT_TRUE(WaitForFetches());
        // Whichever load finished first, the other callers must have been given that stream, and a
        // late background fetch must not have replaced it.
        for (const auto& stream : got) EXPECT_EQ(stream, loader().GetCachedStream(path));
    }
}

} // namespace
} // namespace kmr

/*
 * Checks the pool from outside, through the futures that Push returns: an accepted job gives a
 * valid future, a refused one an empty future, and a dropped one a broken promise. Stop lets the
 * queue run out, ClearAndStop discards it, and Restart makes a stopped pool take jobs again. The
 * cases use one worker, two workers and none, where the job runs inside Push itself. Jobs write to
 * locals captured by reference, so each test waits, through a stop, a join or the futures, before
 * it relies on them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/WorkerPool.h"

using kmr::WorkerPool;

TEST(WorkerPoolTest, RunsJobsInOrderAndStopWaitsForThem) {
    WorkerPool pool("test", 1);
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) {
        pool.Push([&order, i] {
            // The sleep makes jobs slower than pushes, so jobs are still queued when Stop is
            // called and a Stop that dropped them would leave the list short.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            order.push_back(i);
        });
    }
    pool.Stop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(pool.Is_Processing());
}

TEST(WorkerPoolTest, ClearAndStopDropsQueuedJobs) {
    WorkerPool pool("test", 1);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> started;
    bool longJobDone = false;
    int droppedRan = 0;
    pool.Push([&, gate] {
        started.set_value();
        gate.wait();
        longJobDone = true;
    });
    std::vector<std::future<void>> dropped;
    for (int i = 0; i < 5; ++i) dropped.push_back(pool.Push([&] { ++droppedRan; }));
    // Wait until the only worker is inside the long job. Before that, ClearAndStop could drop this
    // job too.
    started.get_future().wait();

    // ClearAndStop waits for the running job, and that job waits for the gate this thread opens,
    // so calling it here directly would deadlock.
    std::thread stopper([&] { pool.ClearAndStop(); });
    // ClearAndStop drops the queue at once; only then let the running job finish.
    for (auto& f : dropped) {
        try {
            // The gate is still shut, so this get can only return because the queued job was
            // destroyed, not because it ran.
            f.get();
            ADD_FAILURE() << "a dropped job's future became ready";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
        }
    }
    release.set_value();
    stopper.join();
    EXPECT_TRUE(longJobDone);
    EXPECT_EQ(droppedRan, 0);
}

TEST(WorkerPoolTest, EmptyJobOrStoppedPoolGivesEmptyFuture) {
    WorkerPool pool("test", 1);
    EXPECT_FALSE(pool.Push(nullptr).valid());
    pool.Stop();
    pool.Stop();  // second stop does nothing
    int ran = 0;
    EXPECT_FALSE(pool.Push([&] { ++ran; }).valid());
    EXPECT_EQ(ran, 0);

    // Without threads the pool runs jobs inline (below) until it is stopped.
    WorkerPool none("none", 0);
    none.Stop();
    EXPECT_FALSE(none.Is_Processing());
    EXPECT_FALSE(none.Push([] {}).valid());
}

TEST(WorkerPoolTest, RestartRunsJobsAgain) {
    WorkerPool pool("test", 2);
    pool.Stop();
    pool.Restart();
    EXPECT_TRUE(pool.Is_Processing());
    // Two workers may increment at the same time, so the counter must be atomic.
    std::atomic<int> ran{0};
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 20; ++i) futures.push_back(pool.Push([&] { ++ran; }));
    for (auto& f : futures) f.get();
    EXPECT_EQ(ran.load(), 20);
}

// A pool without threads runs each job on the pusher's thread before Push returns, including
// a job pushed from inside another; Stop and ClearAndStop then refuse further jobs.
TEST(WorkerPoolTest, InlinePoolRunsJobsAtPush) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "ClearAndStop" : "Stop");
        WorkerPool pool("inline", 0);
        EXPECT_TRUE(pool.IsInline());
        EXPECT_TRUE(pool.Is_Processing());
        std::vector<int> order;
        std::thread::id ranOn;
        std::future<void> first = pool.Push([&] {
            ranOn = std::this_thread::get_id();
            order.push_back(1);
            // Pushing from inside a job would hang if the pool held a non-recursive lock while
            // running it.
            std::future<void> nested = pool.Push([&order] { order.push_back(2); });
            EXPECT_EQ(nested.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            order.push_back(3);
        });
        ASSERT_TRUE(first.valid());
        EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

        // The exception is kept in the future and does not escape from Push.
        std::future<void> failed = pool.Push([] { throw std::runtime_error("job failed"); });
        EXPECT_THROW(failed.get(), std::runtime_error);

        if (clear) {
            pool.ClearAndStop();
        } else {
            pool.Stop();
        }
        EXPECT_FALSE(pool.Is_Processing());
        EXPECT_FALSE(pool.Push([&order] { order.push_back(4); }).valid());
        EXPECT_EQ(order.size(), 3u);
        pool.Restart();
        EXPECT_TRUE(pool.Push([&order] { order.push_back(5); }).valid());
        EXPECT_EQ(order.back(), 5);
    }
}

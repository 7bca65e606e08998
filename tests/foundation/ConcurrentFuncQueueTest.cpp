/*
 * Exercises a queue that runs pushed callables on a worker thread, or on the caller's thread in
 * inline mode, and hands results and exceptions back through futures. The tests record what ran in
 * plain locals and read them once a future or a join shows the writer is done. Effects that no
 * future reports, such as idle passes and the after-job hook, are polled with a deadline instead.
 * Locals captured by reference must stay alive for as long as a job or hook can still use them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ConcurrentFuncQueue.h"
#include "platform/diag.h"
#include "platform/os.h"

using CoreUtility::ConcurrentFuncQueue;
using namespace std::chrono_literals;

namespace {

// Collects the debugger output so the constructed / removed lines can be read.
class DebugOutputCapture {
public:
    // The sink captures this object, so the destructor must take it out before the text and the
    // mutex go away. The lock lets one thread write while another reads.
    DebugOutputCapture() {
        kmr::platform::os::setDebugOutputSink([this](std::string_view s) {
            std::lock_guard lock(_m);
            _text += s;
        });
    }
    ~DebugOutputCapture() { kmr::platform::os::setDebugOutputSink(nullptr); }
    std::string Text() {
        std::lock_guard lock(_m);
        return _text;
    }

private:
    std::mutex _m;
    std::string _text;
};

// The limit is for a thread that hangs, not a slow one.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 30s) {
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, and one that came true during the last sleep still counts.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(ConcurrentFuncQueueTest, JobsFromManyThreadsRunInPerThreadOrder) {
    ConcurrentFuncQueue queue(nullptr, 1);
    std::mutex m;
    std::map<int, std::vector<int>> seen;
    std::vector<std::thread> producers;
    // Each producer writes only its own element, so the vector needs no lock.
    std::vector<std::future<void>> last(4);
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The other 199 futures are dropped at once. Their jobs must run all the same, as
                // the count of 200 checks.
                auto f = queue.Push([&, t, i] {
                    std::lock_guard lock(m);
                    seen[t].push_back(i);
                });
                if (i == 199) last[t] = std::move(f);
            }
        });
    }
    // Joining comes first because the producers fill in `last`; calling get on an element not yet
    // assigned would use an invalid future.
    for (auto& p : producers) p.join();
    for (auto& f : last) f.get();
    // With each producer's final job finished and per-thread order kept, its earlier jobs are
    // finished too, so the map is read without the lock. If the order were broken, the size or the
    // sequence would differ.
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(seen[t].size(), 200u);
        for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(ConcurrentFuncQueueTest, PushReturnsTheJobsResult) {
    ConcurrentFuncQueue queue(nullptr, 0);
    std::future<bool> started = queue.Push([] { return true; });
    EXPECT_TRUE(started.get());
    std::thread::id worker;
    // Waiting on the future orders the worker's write to the plain variable before the read below.
    queue.Push([&] { worker = std::this_thread::get_id(); }).get();
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(ConcurrentFuncQueueTest, IdleFunctionRunsOnlyWhileEnabled) {
    std::atomic<int> idle{0};
    ConcurrentFuncQueue queue([&] { ++idle; }, 0);
    // More than ten passes without a single push show that the idle function repeats by itself.
    ASSERT_TRUE(WaitFor([&] { return idle.load() > 10; }));

    queue.SetEnabled(false);
    // One idle pass may already be under way; after a job has run, none may start.
    queue.Push([] {}).get();
    const int frozen = idle.load();
    // A plain int is enough: each push is waited for before the next, so no two increments
    // overlap.
    int jobsRun = 0;
    for (int i = 0; i < 20; ++i) queue.Push([&] { ++jobsRun; }).get();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(idle.load(), frozen);
    EXPECT_EQ(jobsRun, 20);

    queue.SetEnabled(true);
    // Passing the frozen count shows that idle passes resume without a new job to wake the worker.
    EXPECT_TRUE(WaitFor([&] { return idle.load() > frozen; }));
}

TEST(ConcurrentFuncQueueTest, StopsAfterPushLast) {
    std::ostringstream errors;
    kmr::platform::Error redirect{&errors};
    // Declared outside the block so that it can be examined after the queue is gone, when nothing
    // can fulfil its promise any more.
    std::future<void> late;
    std::vector<int> order;
    {
        auto queue = std::make_unique<ConcurrentFuncQueue>(nullptr, 1);
        auto first = queue->Push([&] { order.push_back(1); });
        auto lastJob = queue->PushLast([&] { order.push_back(2); });
        lastJob.get();
        ASSERT_TRUE(WaitFor([&] { return queue->IsEmpty(); }));
        late = queue->Push([&] { order.push_back(3); });
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message and leaves the rest open.
        EXPECT_EQ(errors.str().rfind("!_endcond  file: ", 0), 0u) << errors.str();
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    try {
        late.get();
        ADD_FAILURE() << "a job pushed after the end ran";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
}

TEST(ConcurrentFuncQueueTest, DestructionDropsQueuedJobsWithBrokenPromises) {
    std::promise<void> release;
    // The future is shared so that the job can hold its own copy of the gate.
    std::shared_future<void> gate = release.get_future().share();
    std::vector<std::future<void>> pending;
    std::thread releaser;
    int ran = 0;
    {
        ConcurrentFuncQueue queue(nullptr, 1);
        std::promise<void> started;
        queue.Push([&, gate] {
            started.set_value();
            gate.wait();
        });
        // Once the first job has started, it holds the worker at the gate, so the five jobs pushed
        // next stay queued.
        started.get_future().wait();
        for (int i = 0; i < 5; ++i) pending.push_back(queue.Push([&] { ++ran; }));
        // Destruction drains the five queued jobs while the first still runs, then joins. A
        // dropped job breaks its promise, so the first one is let go once all five are dropped.
        releaser = std::thread([&] {
            // A broken promise also makes a future ready, so these waits end as the jobs are
            // dropped. The time limit opens the gate even if dropping fails, so that the test
            // fails instead of hanging.
            for (auto& f : pending) f.wait_for(30s);
            release.set_value();
        });
    }
    // Joining inside the block would wait on futures that only the queue's destruction settles.
    releaser.join();
    EXPECT_EQ(ran, 0);
    for (auto& f : pending) {
        try {
            f.get();
            ADD_FAILURE() << "a dropped job's future became ready";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
        }
    }
}

TEST(ConcurrentFuncQueueTest, JobPushedFromAJobRunsLater) {
    ConcurrentFuncQueue queue(nullptr, 1);
    std::vector<int> order;
    std::promise<void> innerDone;
    queue.Push([&] {
        queue.Push([&] {
            order.push_back(2);
            innerDone.set_value();
        });
        // Recorded after the inner push on purpose: if that push ran its job on the spot, 2 would
        // come before 1.
        order.push_back(1);
    });
    innerDone.get_future().get();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ConcurrentFuncQueueTest, ConstructedAndRemovedMessagesCountQueues) {
    DebugOutputCapture capture;
    {
        ConcurrentFuncQueue a(nullptr, 1);
        {
            ConcurrentFuncQueue b(nullptr, 1);
        }
    }
    // The number is the count of living queues after each change: 1, 2, then 1, 0. The exact text
    // needs every other queue to be gone before this test starts.
    EXPECT_EQ(capture.Text(),
              "\nconcurrentFuncQueue) constructed. threads:1\n"
              "\nconcurrentFuncQueue) constructed. threads:2\n"
              "\n~concurrentFuncQueue) rem threads:1\n"
              "\n~concurrentFuncQueue) rem threads:0\n");
}

TEST(ConcurrentFuncQueueTest, ThrowingJobsAndIdlePassesLeaveTheWorkerRunning) {
    std::atomic<int> idlePasses{0};
    std::atomic<int> afterJobs{0};
    ConcurrentFuncQueue queue(
        [&] {
            ++idlePasses;
            throw std::runtime_error("idle");
        },
        1, [&] { ++afterJobs; });
    // The worker survives a throwing idle pass.
    ASSERT_TRUE(WaitFor([&] { return idlePasses.load() >= 2; }));

    auto failing = queue.Push([]() -> int { throw std::runtime_error("job"); });
    auto next = queue.Push([] { return 7; });
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(next.get(), 7);
    // The hook runs after every job, the throwing one included.
    EXPECT_TRUE(WaitFor([&] { return afterJobs.load() >= 2; }));

    // A throwing last job still ends the worker.
    auto last = queue.PushLast([] { throw std::logic_error("last"); });
    EXPECT_THROW(last.get(), std::logic_error);
}

// An inline queue starts no thread: each job and the after-job hook run on the pusher's thread
// before Push returns, a job pushed from a job runs inside it, and PushLast ends the queue.
TEST(ConcurrentFuncQueueTest, InlineQueueRunsJobsAtPush) {
    const int threadsBefore = ConcurrentFuncQueue::ThreadCount();
    std::vector<std::string> events;
    std::atomic<int> idlePasses{0};
    {
        ConcurrentFuncQueue queue([&idlePasses] { ++idlePasses; }, 0, [&events] { events.push_back("after"); },
                                  ConcurrentFuncQueue::Mode::Inline);
        EXPECT_TRUE(queue.IsInline());
        EXPECT_EQ(ConcurrentFuncQueue::ThreadCount(), threadsBefore);

        std::thread::id ranOn;
        std::future<int> outer = queue.Push([&] {
            ranOn = std::this_thread::get_id();
            events.push_back("outer");
            std::future<void> inner = queue.Push([&events] { events.push_back("inner"); });
            EXPECT_EQ(inner.wait_for(0s), std::future_status::ready);
            return 7;
        });
        EXPECT_EQ(outer.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(outer.get(), 7);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        // The inner job runs, with its hook, before the outer one returns. The first "after"
        // therefore belongs to the inner job and the second to the outer.
        EXPECT_EQ(events, (std::vector<std::string>{"outer", "inner", "after", "after"}));

        std::future<void> last = queue.PushLast([&events] { events.push_back("last"); });
        EXPECT_EQ(last.wait_for(0s), std::future_status::ready);
        // The hook follows the last job too, so "last" is the event before the final one.
        EXPECT_EQ(events.back(), "after");
        EXPECT_EQ(events[events.size() - 2], "last");
    }
    EXPECT_EQ(idlePasses.load(), 0);
    EXPECT_EQ(ConcurrentFuncQueue::ThreadCount(), threadsBefore);
}

#include "foundation/SaveWrites.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "foundation/WorkerPool.h"

namespace kmr {

namespace {

// Writes are numbered as posted and finish in that order, so "everything up to number n is
// done" is one counter.
struct Queue {
    std::mutex mutex;
    std::condition_variable finished;
    std::uint64_t posted = 0;
    std::uint64_t done = 0;
    std::uint64_t lastSlotWrite = 0;
    // One thread: the order of the writes is the order of the posts.
    WorkerPool pool{"save writes", 1};

    // A save asked for before the exit is stored, not dropped with the pool.
    ~Queue() { WaitUntilDone(posted); }

    void Finished(std::uint64_t number) {
        std::lock_guard lock(mutex);
        if (number > done) done = number;
        finished.notify_all();
    }
    void WaitUntilDone(std::uint64_t number) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this, number] { return done >= number; });
    }
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

} // namespace

std::shared_ptr<const SaveWrite> PostSaveWrite(std::function<bool()> job, bool slotFiles) {
    auto write = std::make_shared<SaveWrite>();
    Queue& queue = TheQueue();
    std::unique_lock lock(queue.mutex);
    const std::uint64_t number = ++queue.posted;
    if (slotFiles) queue.lastSlotWrite = number;
    auto run = [&queue, write, job = std::move(job), number] {
        bool ok = false;
        try {
            ok = job && job();
        } catch (...) {
            ok = false;
        }
        write->Finish(ok);
        queue.Finished(number);
    };
    // Pushed under the lock, so that the pool's order is the numbers' order. A pool without
    // threads (or one that takes nothing) has the write done here rather than lost.
    if (queue.pool.IsInline() || !queue.pool.Is_Processing() || !queue.pool.Push(run).valid()) {
        lock.unlock();
        run();
    }
    return write;
}

namespace {

// Waits for every write up to the number `last` reads when called.
void WaitUpTo(std::uint64_t Queue::*last) {
    Queue& queue = TheQueue();
    std::uint64_t number = 0;
    {
        std::lock_guard lock(queue.mutex);
        number = queue.*last;
    }
    queue.WaitUntilDone(number);
}

} // namespace

void WaitForSaveWrites() { WaitUpTo(&Queue::posted); }

void WaitForSlotWrites() { WaitUpTo(&Queue::lastSlotWrite); }

bool SaveWritesPending() {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return queue.done < queue.posted;
}

} // namespace kmr

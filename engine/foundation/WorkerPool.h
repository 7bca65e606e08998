#pragma once
// A named pool of worker threads that runs jobs in the order they were pushed.
// Any thread may push; Stop and ClearAndStop must not be called from one of the pool's threads.
//
// A pool made with no threads is inline: it starts none, and Push runs each job at once on the
// caller's thread, its future ready on return. A job may push another, which then runs inside
// it, so no job may take a lock its pusher holds. A build without threads (the browser's)
// makes every pool this way.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kmr {

class WorkerPool {
public:
    using Job = std::function<void()>;

    // threadCount 0 makes the pool inline.
    WorkerPool(std::string name, int threadCount);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    bool Start();
    bool Is_Processing() const;

    // Queues the job; the future becomes ready once it has run. An empty job, or a pool that is
    // not running, gives an empty (invalid) future and queues nothing.
    std::future<void> Push(Job job);

    // Drops queued jobs no thread has taken yet; their futures report a broken promise.
    void Clear();
    // Lets the queued jobs run, then joins the threads.
    void Stop();
    // Drops the queued jobs, then stops.
    void ClearAndStop();
    void Restart();

    const std::string& Name() const { return _name; }
    bool IsInline() const { return _threadCount == 0; }

private:
    struct Task {
        Job job;
        std::shared_ptr<std::promise<void>> done;
    };

    void WorkerLoop();
    static void RunTask(Task& task);
    void StopAfterQueued();

    std::string _name;
    std::vector<std::thread> _threads;
    int _threadCount;
    std::deque<Task> _tasks;
    std::atomic<bool> _stop{false};
    std::condition_variable _wake;
    mutable std::mutex _mutex;
};

} // namespace kmr

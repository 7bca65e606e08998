#pragma once
// Runs jobs on one worker thread of its own. Any thread may push; jobs pushed by one thread
// run in push order. When no job waits, the worker runs the idle function (while enabled) and
// then sleeps for the constructor's milliseconds. Jobs still queued at destruction are dropped
// unrun, so their futures report a broken promise.
//
// The editor hosts the engine this way: its worker thread is the engine thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include <concurrentqueue/concurrentqueue.h>

#include "foundation/Singleton.h"
#include "platform/os.h"

namespace CoreUtility {

class ConcurrentFuncQueue {
public:
    using Job = std::function<void()>;

    ConcurrentFuncQueue(std::function<void()> idleFunc, int sleepMilliseconds)
        : _queue(1024), _idleFunc(std::move(idleFunc)) {
        _thread = std::thread([this, sleepMilliseconds] { WorkerLoop(sleepMilliseconds); });
        const int count = ++_threadCount;
        kmr::platform::os::debugOutput("\nconcurrentFuncQueue) constructed. threads:" + std::to_string(count) + "\n");
    }

    virtual ~ConcurrentFuncQueue() {
        Job dropped;
        while (_queue.try_dequeue(dropped)) dropped = nullptr;
        if (!_endcond.load()) _queue.enqueue([this] { _endcond.store(true); });
        if (_thread.joinable()) _thread.join();
        const int count = --_threadCount;
        kmr::platform::os::debugOutput("\n~concurrentFuncQueue) rem threads:" + std::to_string(count) + "\n");
    }

    ConcurrentFuncQueue(const ConcurrentFuncQueue&) = delete;
    ConcurrentFuncQueue& operator=(const ConcurrentFuncQueue&) = delete;

    // Returns a future of what f returns (nothing or a truth value). A job reaching the worker
    // after the queue ended is not run and its promise stays unfulfilled.
    template <typename F>
    auto Push(F f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        CheckNotEnded(__LINE__);
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> future = promise->get_future();
        _queue.enqueue([this, promise, f = std::move(f)]() mutable {
            if (_endcond.load()) return;
            if constexpr (std::is_void_v<R>) {
                f();
                promise->set_value();
            } else {
                promise->set_value(f());
            }
        });
        return future;
    }

    // Queues a job after which the worker stops: no further job and no further idle pass.
    template <typename F>
    std::future<void> PushLast(F f) {
        CheckNotEnded(__LINE__);
        auto promise = std::make_shared<std::promise<void>>();
        std::future<void> future = promise->get_future();
        _queue.enqueue([this, promise, f = std::move(f)]() mutable {
            f();
            // Ended before the promise is kept, so a caller that waited on it sees the end.
            _endcond.store(true);
            promise->set_value();
        });
        return future;
    }

    // False suspends the idle function from its next pass on; jobs still run.
    void SetEnabled(bool enabled) { _enabled.exchange(enabled); }

    // A snapshot: another thread may push at the same moment.
    bool IsEmpty() const { return _queue.size_approx() == 0; }

    static int ThreadCount() { return _threadCount.load(); }

private:
    void CheckNotEnded(int line) {
        if (_endcond.load()) {
            detail::ReportSingletonCheck("!_endcond", __FILE__, line, nullptr);
        }
    }

    void WorkerLoop(int sleepMilliseconds) {
        while (!_endcond.load()) {
            if (_queue.try_dequeue(_currentJob)) {
                _currentJob();
                continue;
            }
            if (_idleFunc && _enabled.load()) _idleFunc();
            if (sleepMilliseconds > 0) {
                std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(sleepMilliseconds));
            }
        }
    }

    std::thread _thread;
    moodycamel::ConcurrentQueue<Job> _queue;
    std::atomic<bool> _endcond{false};
    std::atomic<bool> _enabled{true};
    Job _currentJob;
    std::function<void()> _idleFunc;

    inline static std::atomic<int> _threadCount{0};
};

} // namespace CoreUtility

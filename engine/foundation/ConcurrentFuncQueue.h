#pragma once
// Runs jobs on one worker thread of its own. Any thread may push; jobs pushed by one thread
// run in push order. When no job waits, the worker runs the idle function (while enabled) and
// then sleeps for the constructor's milliseconds. Jobs still queued at destruction are dropped
// unrun, so their futures report a broken promise.
//
// A job or idle pass that throws is logged ("engine job failed: ...") and the worker goes on;
// the exception travels to the job's future.
//
// The editor hosts the engine this way: its worker thread is the engine thread.
//
// An inline queue (Mode::Inline, the only one in a build without threads) starts no thread:
// Push runs the job at once on the caller's thread, then afterJob, and its future is ready on
// return; a job may push another, which runs inside it. The idle function never runs there:
// the caller's own loop does that work.

#include <atomic>
#include <chrono>
#include <exception>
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

namespace detail {
// Logs what a job or idle pass threw. Out of line so that this header stays free of the log.
void ReportJobFailure(std::exception_ptr failure);
} // namespace detail

class ConcurrentFuncQueue {
public:
    using Job = std::function<void()>;
    enum class Mode { Thread, Inline };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    static constexpr bool kThreadsAvailable = false;
#else
    static constexpr bool kThreadsAvailable = true;
#endif

    // `afterJob` runs on the worker after every job (also one that threw), before the next.
    ConcurrentFuncQueue(std::function<void()> idleFunc, int sleepMilliseconds, std::function<void()> afterJob = {},
                        Mode mode = Mode::Thread)
        : _queue(1024), _inline(mode == Mode::Inline || !kThreadsAvailable), _idleFunc(std::move(idleFunc)),
          _afterJob(std::move(afterJob)) {
        if (_inline) return;
        _thread = std::thread([this, sleepMilliseconds] { WorkerLoop(sleepMilliseconds); });
        const int count = ++_threadCount;
        kmr::platform::os::debugOutput("\nconcurrentFuncQueue) constructed. threads:" + std::to_string(count) + "\n");
    }

    virtual ~ConcurrentFuncQueue() {
        if (_inline) return;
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
        Job job = [this, promise, f = std::move(f)]() mutable {
            if (_endcond.load()) return;
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    promise->set_value();
                } else {
                    promise->set_value(f());
                }
            } catch (...) {
                detail::ReportJobFailure(std::current_exception());
                promise->set_exception(std::current_exception());
            }
        };
        Submit(std::move(job));
        return future;
    }

    // Queues a job after which the worker stops: no further job and no further idle pass.
    template <typename F>
    std::future<void> PushLast(F f) {
        CheckNotEnded(__LINE__);
        auto promise = std::make_shared<std::promise<void>>();
        std::future<void> future = promise->get_future();
        Job job = [this, promise, f = std::move(f)]() mutable {
            std::exception_ptr failure;
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
                detail::ReportJobFailure(failure);
            }
            // Ended before the promise is kept, so a caller that waited on it sees the end.
            _endcond.store(true);
            if (failure) {
                promise->set_exception(failure);
            } else {
                promise->set_value();
            }
        };
        Submit(std::move(job));
        return future;
    }

    // False suspends the idle function from its next pass on; jobs still run.
    void SetEnabled(bool enabled) { _enabled.exchange(enabled); }

    // A snapshot: another thread may push at the same moment.
    bool IsEmpty() const { return _queue.size_approx() == 0; }

    static int ThreadCount() { return _threadCount.load(); }
    bool IsInline() const { return _inline; }

private:
    void CheckNotEnded(int line) {
        if (_endcond.load()) {
            detail::ReportSingletonCheck("!_endcond", __FILE__, line, nullptr);
        }
    }

    void Submit(Job job) {
        if (!_inline) {
            _queue.enqueue(std::move(job));
            return;
        }
        // Not the worker's _currentJob: a job pushed from inside this one runs meanwhile.
        job();
        RunGuarded(_afterJob);
    }

    static void RunGuarded(const std::function<void()>& f) {
        if (!f) return;
        try {
            f();
        } catch (...) {
            detail::ReportJobFailure(std::current_exception());
        }
    }

    void WorkerLoop(int sleepMilliseconds) {
        while (!_endcond.load()) {
            if (_queue.try_dequeue(_currentJob)) {
                _currentJob();
                _currentJob = nullptr;
                RunGuarded(_afterJob);
                continue;
            }
            if (_enabled.load()) RunGuarded(_idleFunc);
            if (sleepMilliseconds > 0) {
                std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(sleepMilliseconds));
            }
        }
    }

    std::thread _thread;
    moodycamel::ConcurrentQueue<Job> _queue;
    const bool _inline;
    std::atomic<bool> _endcond{false};
    std::atomic<bool> _enabled{true};
    Job _currentJob;
    std::function<void()> _idleFunc;
    std::function<void()> _afterJob;

    inline static std::atomic<int> _threadCount{0};
};

} // namespace CoreUtility

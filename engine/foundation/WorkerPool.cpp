#include "foundation/WorkerPool.h"

#include "foundation/EngineThreadGuard.h"
#include "platform/os.h"

namespace kmr {

namespace {

// Without threads in the build the first std::thread would throw.
int UsableThreadCount(int asked) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    (void)asked;
    return 0;
#else
    return asked < 0 ? 0 : asked;
#endif
}

} // namespace

WorkerPool::WorkerPool(std::string name, int threadCount)
    : _name(std::move(name)), _threadCount(UsableThreadCount(threadCount)) {
    Start();
}

WorkerPool::~WorkerPool() {
    // Jobs still queued at destruction are dropped; the ones running finish first.
    ClearAndStop();
    std::lock_guard lock(_mutex);
    _tasks.clear();
}

bool WorkerPool::Start() {
    for (int i = 0; i < _threadCount; ++i) _threads.emplace_back([this] { WorkerLoop(); });
    return true;
}

bool WorkerPool::Is_Processing() const { return !_stop.load() && (IsInline() || !_threads.empty()); }

std::future<void> WorkerPool::Push(Job job) {
    if (!job || !Is_Processing()) return {};
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    if (IsInline()) {
        Task task{std::move(job), std::move(done)};
        RunTask(task);
        return future;
    }
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back(Task{std::move(job), std::move(done)});
    }
    _wake.notify_one();
    return future;
}

void WorkerPool::Clear() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(_mutex);
        dropped.swap(_tasks);
    }
    // Destroying the promises outside the lock breaks them for anyone waiting.
}

void WorkerPool::Stop() {
    if (_stop.load()) return;
    StopAfterQueued();
}

void WorkerPool::ClearAndStop() {
    if (_stop.load()) return;
    Clear();
    StopAfterQueued();
}

void WorkerPool::StopAfterQueued() {
    std::future<void> stopped = Push([this] { _stop.store(true); });
    if (!stopped.valid()) return;
    stopped.wait();
    // Taking the mutex once orders the stop flag before any worker's next predicate check,
    // so no worker can miss the wake-up below.
    { std::lock_guard lock(_mutex); }
    _wake.notify_all();
    for (std::thread& thread : _threads) {
        if (thread.joinable()) thread.join();
    }
    _threads.clear();

    bool left = false;
    {
        std::lock_guard lock(_mutex);
        left = !_tasks.empty();
    }
    if (left) platform::os::debugBreak();
}

void WorkerPool::Restart() {
    if (!_stop.load() || !_threads.empty()) platform::os::debugBreak();
    _stop.store(false);
    if (!Start()) platform::os::debugBreak();
}

void WorkerPool::WorkerLoop() {
    // The engine's pools (fetches, the log writer) run engine work by design.
    CoreUtility::MarkEngineThread();
    while (!_stop.load()) {
        Task task;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return !_tasks.empty() || _stop.load(); });
            if (_stop.load()) return;
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        RunTask(task);
    }
}

void WorkerPool::RunTask(Task& task) {
    // A job should not throw; if one does, its caller sees the exception instead of the pool
    // thread taking the process down.
    try {
        task.job();
        task.done->set_value();
    } catch (...) {
        task.done->set_exception(std::current_exception());
    }
}

} // namespace kmr

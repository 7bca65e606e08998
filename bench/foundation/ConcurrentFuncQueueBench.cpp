#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/ConcurrentFuncQueue.h"

using CoreUtility::ConcurrentFuncQueue;

// Jobs per second through Push: the producers push trivial jobs, then wait until the worker
// has run them all, so the figure covers enqueue, dequeue and the promise round trip.
static void BM_FuncQueuePush(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int jobsPerProducer = 10000;
    ConcurrentFuncQueue queue(nullptr, 1);
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&] {
                for (int i = 0; i < jobsPerProducer; ++i) queue.Push([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        }
        for (auto& t : threads) t.join();
        queue.Push([] {}).get();
        while (ran.load() < producers * jobsPerProducer) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * producers * jobsPerProducer);
}
BENCHMARK(BM_FuncQueuePush)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

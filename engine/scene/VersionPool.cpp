#include "scene/VersionPool.h"

#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KMR_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KMR_POOL_ASAN 1
#endif

#ifdef KMR_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define KMR_POOL_POISON(addr, size) ASAN_POISON_MEMORY_REGION((addr), (size))
#define KMR_POOL_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION((addr), (size))
#else
#define KMR_POOL_POISON(addr, size) ((void)(addr), (void)(size))
#define KMR_POOL_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace kmr::pool {

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kMaxPooledSize / kGranule;
constexpr std::size_t kChunkSize = 64 * 1024;

// The free blocks of each class are kept as a stack of addresses rather than linked through the
// blocks themselves: after a rollback they lie all over the heap, and a linked list would make
// every request wait for the previous block to load before it knew the next one.
struct ThreadPool {
    std::vector<void*> free[kClasses];
    char* next = nullptr;
    char* end = nullptr;
};

// Every chunk and every thread's pool stays listed here until exit and is never destroyed:
// components may still be freed while static objects are destroyed, after thread-local ones,
// and leak checks see every pooled block as reachable.
std::mutex g_listsMutex;
std::vector<void*>& Chunks() {
    static auto* chunks = new std::vector<void*>();
    return *chunks;
}

ThreadPool& LocalPool() {
    thread_local ThreadPool* local = nullptr;
    if (!local) {
        local = new ThreadPool();
        static auto* pools = new std::vector<ThreadPool*>();
        const std::lock_guard lock(g_listsMutex);
        pools->push_back(local);
    }
    return *local;
}

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

char* NewChunk() {
    char* chunk = static_cast<char*>(::operator new(kChunkSize));
    {
        const std::lock_guard lock(g_listsMutex);
        Chunks().push_back(chunk);
    }
    KMR_POOL_POISON(chunk, kChunkSize);
    return chunk;
}

} // namespace

void* Allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxPooledSize) return ::operator new(size);
    const std::size_t cls = ClassOf(size);
    const std::size_t rounded = (cls + 1) * kGranule;
    ThreadPool& pool = LocalPool();
    std::vector<void*>& spare = pool.free[cls];
    if (!spare.empty()) {
        void* block = spare.back();
        spare.pop_back();
        KMR_POOL_UNPOISON(block, rounded);
        return block;
    }
    if (static_cast<std::size_t>(pool.end - pool.next) < rounded) {
        // What is left of the old chunk (less than one block) is given up.
        pool.next = NewChunk();
        pool.end = pool.next + kChunkSize;
    }
    char* block = pool.next;
    pool.next += rounded;
    KMR_POOL_UNPOISON(block, rounded);
    return block;
}

void Free(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (size == 0) size = 1;
    if (size > kMaxPooledSize) {
        ::operator delete(block);
        return;
    }
    const std::size_t cls = ClassOf(size);
    KMR_POOL_POISON(block, (cls + 1) * kGranule);
    std::vector<void*>& spare = LocalPool().free[cls];
    try {
        spare.push_back(block);
    } catch (...) {
        // No room to remember it: the block stays unused in its chunk, which is still listed.
    }
}

} // namespace kmr::pool

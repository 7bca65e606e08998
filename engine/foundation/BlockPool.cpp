#include "foundation/BlockPool.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/os.h"

#if defined(__SANITIZE_ADDRESS__)
#define KMR_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KMR_POOL_ASAN 1
#endif
#endif

#if defined(KMR_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define KMR_POOL_NO_ASAN __attribute__((no_sanitize_address))
#else
#define KMR_POOL_NO_ASAN
#endif

namespace kmr::block_pool {

namespace {

constexpr std::size_t kFineLargest = 1024;
constexpr std::size_t kFineClasses = kFineLargest / kAlignment;
constexpr unsigned kFineBits = 10;  // kFineLargest is 1 << kFineBits
constexpr std::size_t kClasses = kFineClasses + 4 * (std::bit_width(kLargest) - 1 - kFineBits);
// A chunk is one huge page, so the kernel can back it with one when advised.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
// A thread carves new blocks of every size, one after the other, from a run of this length
// taken from the current chunk: what one object's construction takes lies together, as the
// walks read it, while sizes are still reused separately once freed.
constexpr std::size_t kRunBytes = std::size_t{64} << 10;
// The start of every chunk links it to the one made before, so the chunks stay reachable
// (the leak checker follows pointers only through reachable memory).
constexpr std::size_t kChunkHeader = kAlignment;

struct FreeBlock {
    FreeBlock* next;
};

// A size's free blocks, handed out lowest address first once many were freed: a scene torn down
// and built again then gets its objects' parts back in the order they were carved, side by side
// as its walks read them. Handed out in the order freed, they would lie in the order the old
// scene was destroyed, each size shuffled differently, and every walk after a reload would
// jump around memory.
struct FreeList {
    FreeBlock* head;
    FreeBlock* tail;
    std::size_t count;
    // Blocks freed since the list was last put in address order.
    std::size_t unordered;
};

// The list is put in order again when most of it came since the last time, so each block is
// sorted a bounded number of times. A rollback over many lines frees many blocks at once: the
// next line pays for one sort of them (a few milliseconds per hundred thousand), and gets back
// records that lie together instead of in the order the rollback dropped them.
constexpr std::size_t kOrderFrom = 64;

std::size_t ClassOf(std::size_t bytes) {
    if (bytes <= kFineLargest) return bytes == 0 ? 0 : (bytes - 1) / kAlignment;
    const std::size_t last = bytes - 1;
    const auto power = static_cast<unsigned>(std::bit_width(last) - 1);
    const std::size_t quarter = (last >> (power - 2)) & 3;
    return kFineClasses + 4 * (power - kFineBits) + quarter;
}
std::size_t ClassBytes(std::size_t sizeClass) {
    if (sizeClass < kFineClasses) return (sizeClass + 1) * kAlignment;
    const std::size_t coarse = sizeClass - kFineClasses;
    const std::size_t power = kFineBits + coarse / 4;
    return (4 + coarse % 4 + 1) << (power - 2);
}
// The largest class whose blocks fit in the bytes (at least kAlignment of them).
std::size_t ClassWithin(std::size_t bytes) {
    std::size_t sizeClass = ClassOf(bytes);
    if (ClassBytes(sizeClass) > bytes) --sizeClass;
    return sizeClass;
}

// Free blocks are poisoned whole; their link is read and written past the poison.
KMR_POOL_NO_ASAN FreeBlock* LinkOf(const FreeBlock* block) { return block->next; }
KMR_POOL_NO_ASAN void SetLink(FreeBlock* block, FreeBlock* next) { block->next = next; }

void PushBack(FreeList& list, FreeBlock* block) {
    SetLink(block, nullptr);
    if (list.tail) SetLink(list.tail, block);
    else list.head = block;
    list.tail = block;
    ++list.count;
    ++list.unordered;
}

void PutInAddressOrder(FreeList& list) {
    static thread_local std::vector<FreeBlock*> t_sorting;
    t_sorting.clear();
    for (FreeBlock* block = list.head; block; block = LinkOf(block)) t_sorting.push_back(block);
    std::sort(t_sorting.begin(), t_sorting.end(), std::less<>());
    for (std::size_t i = 0; i + 1 < t_sorting.size(); ++i) SetLink(t_sorting[i], t_sorting[i + 1]);
    SetLink(t_sorting.back(), nullptr);
    list.head = t_sorting.front();
    list.tail = t_sorting.back();
    list.unordered = 0;
}

void Poison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#if defined(KMR_POOL_ASAN)
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

void Unpoison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#if defined(KMR_POOL_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

// What all threads share: the chunks, the free space of the newest one, and the free blocks
// of threads that ended, one list per ended thread and class (so handing them over walks
// nothing). Reached only when a thread's own blocks and run are used up.
struct Shared {
    std::mutex lock;
    void* chunks = nullptr;
    char* chunkAt = nullptr;
    char* chunkEnd = nullptr;
    std::vector<FreeList> free[kClasses];
};

// Never destroyed: threads may still give blocks back while the process ends.
Shared& TheShared() {
    static Shared* shared = new Shared;
    return *shared;
}

// Under the lock: fresh space of at least the bytes, from a new chunk when the current one
// has too little left (its rest is left unused).
char* TakeRunLocked(Shared& shared, std::size_t runBytes) {
    if (shared.chunkEnd - shared.chunkAt < static_cast<std::ptrdiff_t>(runBytes)) {
        void* chunk = std::aligned_alloc(kChunkBytes, kChunkBytes);
        if (!chunk) throw std::bad_alloc();
        platform::os::adviseHugePages(chunk, kChunkBytes);
        *static_cast<void**>(chunk) = shared.chunks;
        shared.chunks = chunk;
        shared.chunkAt = static_cast<char*>(chunk) + kChunkHeader;
        shared.chunkEnd = static_cast<char*>(chunk) + kChunkBytes;
        Poison(shared.chunkAt, static_cast<std::size_t>(shared.chunkEnd - shared.chunkAt));
    }
    char* run = shared.chunkAt;
    shared.chunkAt += runBytes;
    return run;
}

// A thread's free blocks by size class and the run it carves from. Plain data, so reaching it
// costs no guard.
struct ThreadBlocks {
    FreeList free[kClasses];
    char* runAt;
    char* runEnd;
};
constinit thread_local ThreadBlocks t_blocks{};

// Cuts what is left of the thread's run into the largest blocks that fit, onto its free lists.
void RetireRun() {
    while (t_blocks.runAt && t_blocks.runEnd - t_blocks.runAt >= static_cast<std::ptrdiff_t>(kAlignment)) {
        const std::size_t sizeClass = ClassWithin(static_cast<std::size_t>(t_blocks.runEnd - t_blocks.runAt));
        PushBack(t_blocks.free[sizeClass], reinterpret_cast<FreeBlock*>(t_blocks.runAt));
        t_blocks.runAt += ClassBytes(sizeClass);
    }
    t_blocks.runAt = t_blocks.runEnd = nullptr;
}

// Hands what an ending thread holds to the shared store.
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd() {
        RetireRun();
        Shared& shared = TheShared();
        const std::lock_guard hold(shared.lock);
        for (std::size_t c = 0; c < kClasses; ++c) {
            if (!t_blocks.free[c].head) continue;
            shared.free[c].push_back(t_blocks.free[c]);
            t_blocks.free[c] = {};
        }
    }
};

// The slow way to a block, onto the thread's empty list: the blocks of an ended thread first,
// then the thread's run, then a new run.
void Refill(std::size_t sizeClass) {
    static thread_local ThreadEnd t_end;
    t_end.armed = true;
    const std::size_t size = ClassBytes(sizeClass);
    if (!t_blocks.runAt || t_blocks.runEnd - t_blocks.runAt < static_cast<std::ptrdiff_t>(size)) {
        Shared& shared = TheShared();
        std::unique_lock hold(shared.lock);
        if (!shared.free[sizeClass].empty()) {
            t_blocks.free[sizeClass] = shared.free[sizeClass].back();
            shared.free[sizeClass].pop_back();
            return;
        }
        const std::size_t runBytes = std::max(kRunBytes, size);
        char* run = TakeRunLocked(shared, runBytes);
        hold.unlock();
        RetireRun();
        t_blocks.runAt = run;
        t_blocks.runEnd = run + runBytes;
        // The retired run may have left a block of this size.
        if (t_blocks.free[sizeClass].head) return;
    }
    PushBack(t_blocks.free[sizeClass], reinterpret_cast<FreeBlock*>(t_blocks.runAt));
    t_blocks.runAt += size;
}

} // namespace

void* Allocate(std::size_t bytes) {
    if (bytes > kLargest) return ::operator new(bytes);
    const std::size_t sizeClass = ClassOf(bytes);
    FreeList& list = t_blocks.free[sizeClass];
    if (!list.head) Refill(sizeClass);
    if (list.unordered >= kOrderFrom && list.unordered * 2 > list.count) {
        PutInAddressOrder(list);
    }
    FreeBlock* block = list.head;
    list.head = LinkOf(block);
    --list.count;
    if (!list.head) list = {};
    Unpoison(block, bytes);
    return block;
}

void Free(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes > kLargest) {
        ::operator delete(block);
        return;
    }
    const std::size_t sizeClass = ClassOf(bytes);
#if defined(KMR_POOL_ASAN)
    // Stale pointers in a free block would hide leaks from the leak checker.
    std::memset(block, 0, bytes);
    Poison(block, ClassBytes(sizeClass));
#endif
    PushBack(t_blocks.free[sizeClass], static_cast<FreeBlock*>(block));
}

} // namespace kmr::block_pool

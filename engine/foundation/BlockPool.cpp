#include "foundation/BlockPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/BlockPoolMode.h"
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
// The sanitizer runtime's; not every compiler ships the header that declares it.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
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
// walks read it, while sizes are still reused separately once freed. Runs start on a multiple
// of their length, so a block finds its run's record from its address alone.
constexpr std::size_t kRunBytes = std::size_t{64} << 10;
constexpr std::size_t kRunsPerChunk = kChunkBytes / kRunBytes;

// A size's free blocks, kept outside the blocks (taking the blocks of an emptied run off the
// lists reads the lists only) and handed out lowest address first once many were freed: the
// parts of a scene torn down and built again come back in the order they were carved, side by
// side as its walks read them. Handed out in the order freed, they would lie in the order the
// old scene was destroyed, each size shuffled differently, and every walk after a reload would
// jump around memory. Plain data, so a thread's lists cost no guard to reach.
struct FreeList {
    void** items;  // the next block to hand out is the last
    std::size_t count;
    std::size_t capacity;
    // Blocks freed since the list was last put in address order.
    std::size_t unordered;
};

// The list is put in order again when most of it came since the last time, so each block is
// sorted a bounded number of times. A rollback over many lines frees many blocks at once: the
// next line pays for one sort of them (a few milliseconds per hundred thousand), and gets back
// records that lie together instead of in the order the rollback dropped them.
constexpr std::size_t kOrderFrom = 64;

enum class RunState : std::uint8_t { Carving, InUse, Emptied, Spare };

// What the pool knows of a run. Only the thread that carved it (its owner) counts its blocks:
// the count goes up when the owner takes a block of the run and down when the owner gives one
// back, so it reaches zero only when every block of the run lies on the owner's own free lists
// (a block given back on another thread keeps it above zero for good). A run at zero is taken
// off the lists whole and carved again in order, as a fresh one: a scene torn down and built
// again then lies in creation order, parts of every size side by side, instead of each size
// refilling the holes the old scene left.
struct RunInfo {
    std::uint64_t owner;
    std::uint32_t live;
    // Blocks cut from the run since it was last fresh.
    std::uint32_t carved;
    // The run's first slot (runs of large blocks take more than one); its length in slots.
    std::uint8_t head;
    std::uint8_t slots;
    RunState state;
    RunInfo* next;  // on its owner's list of emptied or spare runs
};

// The start of every chunk: the link to the chunk made before (so the chunks stay reachable:
// the leak checker follows pointers only through reachable memory) and the records of its runs.
struct ChunkHead {
    void* previous;
    RunInfo runs[kRunsPerChunk];
};
constexpr std::size_t kChunkHeadBytes = (sizeof(ChunkHead) + 63) / 64 * 64;

ChunkHead* ChunkOf(const void* at) {
    return reinterpret_cast<ChunkHead*>(reinterpret_cast<std::uintptr_t>(at) & ~(kChunkBytes - 1));
}
RunInfo& RunOf(const void* block) {
    ChunkHead* chunk = ChunkOf(block);
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(block) & (kChunkBytes - 1)) / kRunBytes;
    return chunk->runs[chunk->runs[slot].head];
}
// The bytes of a run that blocks may take (the first run of a chunk starts after its head).
char* RunStart(RunInfo& run) {
    char* chunk = reinterpret_cast<char*>(ChunkOf(&run));
    return chunk + run.head * kRunBytes + (run.head == 0 ? kChunkHeadBytes : 0);
}
char* RunEnd(RunInfo& run) {
    return reinterpret_cast<char*>(ChunkOf(&run)) + (std::size_t{run.head} + run.slots) * kRunBytes;
}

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

// What all threads share: the chunks, the free space of the newest one, and what threads that
// ended left: their free blocks, one list per ended thread and class (so handing them over
// walks nothing), and their runs that held no block. Reached only when a thread's own blocks
// and run are used up.
struct Shared {
    std::mutex lock;
    void* chunks = nullptr;
    std::size_t chunkSlot = kRunsPerChunk;
    std::vector<FreeList> free[kClasses];
    std::vector<RunInfo*> spare;
    std::uint64_t lastThread = 0;
};

// Never destroyed: threads may still give blocks back while the process ends.
Shared& TheShared() {
    static Shared* shared = new Shared;
    return *shared;
}

// Whole slots from `head` on hold the bytes.
std::size_t SlotsFor(std::size_t head, std::size_t bytes) {
    const std::size_t wanted = bytes + (head == 0 ? kChunkHeadBytes : 0);
    return (wanted + kRunBytes - 1) / kRunBytes;
}

// Under the lock: a new run with room for at least the bytes, from a new chunk when the current
// one has too few slots left (the rest is left unused).
RunInfo& TakeRunLocked(Shared& shared, std::size_t bytes) {
    if (shared.chunkSlot + SlotsFor(shared.chunkSlot, bytes) > kRunsPerChunk) {
        void* memory = std::aligned_alloc(kChunkBytes, kChunkBytes);
        if (!memory) throw std::bad_alloc();
        platform::os::adviseHugePages(memory, kChunkBytes);
        auto* chunk = new (memory) ChunkHead{};
        chunk->previous = shared.chunks;
        shared.chunks = chunk;
        shared.chunkSlot = 0;
        Poison(static_cast<char*>(memory) + kChunkHeadBytes, kChunkBytes - kChunkHeadBytes);
    }
    ChunkHead* chunk = static_cast<ChunkHead*>(shared.chunks);
    const std::size_t head = shared.chunkSlot;
    const std::size_t slots = SlotsFor(head, bytes);
    for (std::size_t i = 0; i < slots; ++i) chunk->runs[head + i].head = static_cast<std::uint8_t>(head);
    shared.chunkSlot += slots;
    RunInfo& run = chunk->runs[head];
    run.slots = static_cast<std::uint8_t>(slots);
    return run;
}

// A thread's free blocks by size class and the run it carves from. Plain data, so reaching it
// costs no guard.
struct ThreadBlocks {
    FreeList free[kClasses];
    char* runAt;
    char* runEnd;
    RunInfo* run;
    // Names the thread as its runs' owner; 0 until it first carves.
    std::uint64_t id;
    // Runs whose every block is back on this thread's lists, waiting to be taken off them.
    RunInfo* emptied;
    std::size_t emptiedBlocks;
    std::size_t freeBlocks;
    bool takeOffDue;
    // Runs taken off the lists, lowest address first: carved again before new ones.
    RunInfo* spare;
};
constinit thread_local ThreadBlocks t_blocks{};

void ArmThreadEnd() noexcept;

// False when the list could not grow: the block is then left off the lists (never handed out
// again, never written to), which loses its bytes and nothing else.
bool PushBack(FreeList& list, void* block) noexcept {
    if (list.count == list.capacity) {
        ArmThreadEnd();
        const std::size_t capacity = std::max<std::size_t>(64, list.capacity * 2);
        auto* grown = static_cast<void**>(std::realloc(list.items, capacity * sizeof(void*)));
        if (!grown) return false;
        list.items = grown;
        list.capacity = capacity;
    }
    list.items[list.count++] = block;
    ++list.unordered;
    ++t_blocks.freeBlocks;
    return true;
}

void PutInAddressOrder(FreeList& list) {
    std::sort(list.items, list.items + list.count, std::greater<>());
    list.unordered = 0;
}

// A run the owner holds no block of any more waits to be taken off the lists. That is done
// once its blocks are half of all the thread holds free, so each free block is walked a
// bounded number of times however runs empty.
void NoteEmptied(RunInfo& run) {
    run.state = RunState::Emptied;
    run.next = t_blocks.emptied;
    t_blocks.emptied = &run;
    t_blocks.emptiedBlocks += run.carved;
    if (t_blocks.emptiedBlocks >= kOrderFrom && t_blocks.emptiedBlocks * 2 >= t_blocks.freeBlocks) {
        t_blocks.takeOffDue = true;
    }
}

// Adds runs to the thread's spare ones, keeping them in address order.
void AddSpares(std::vector<RunInfo*>& runs) {
    for (RunInfo* run = t_blocks.spare; run; run = run->next) runs.push_back(run);
    std::sort(runs.begin(), runs.end(), std::greater<>());
    t_blocks.spare = nullptr;
    for (RunInfo* run : runs) {
        run->state = RunState::Spare;
        run->next = t_blocks.spare;
        t_blocks.spare = run;
    }
    runs.clear();
}

bool Recyclable(const void* block) {
    const RunInfo& run = RunOf(block);
    return run.owner == t_blocks.id && run.state == RunState::Emptied && run.live == 0;
}

// Takes the blocks of emptied runs off the lists and keeps those runs as spare; the run being
// carved too when it holds no block, so what comes next is carved in address order.
void TakeOffEmptied() {
    t_blocks.takeOffDue = false;
    if (RunInfo* run = t_blocks.run; run && run->live == 0) {
        t_blocks.run = nullptr;
        t_blocks.runAt = t_blocks.runEnd = nullptr;
        run->state = RunState::Emptied;
        run->next = t_blocks.emptied;
        t_blocks.emptied = run;
    }
    std::size_t kept = 0;
    for (FreeList& list : t_blocks.free) {
        void** const end = std::remove_if(list.items, list.items + list.count, Recyclable);
        list.count = static_cast<std::size_t>(end - list.items);
        list.unordered = std::min(list.unordered, list.count);
        kept += list.count;
    }
    t_blocks.freeBlocks = kept;
    std::vector<RunInfo*> recycled;
    for (RunInfo* run = t_blocks.emptied; run; run = run->next) {
        if (run->live == 0) {
            run->carved = 0;
            recycled.push_back(run);
        } else {
            run->state = RunState::InUse;
        }
    }
    AddSpares(recycled);
    t_blocks.emptied = nullptr;
    t_blocks.emptiedBlocks = 0;
}

// Cuts what is left of the thread's run into the largest blocks that fit, onto its free lists.
void RetireRun() {
    RunInfo* run = t_blocks.run;
    if (!run) return;
    while (t_blocks.runEnd - t_blocks.runAt >= static_cast<std::ptrdiff_t>(kAlignment)) {
        const std::size_t sizeClass = ClassWithin(static_cast<std::size_t>(t_blocks.runEnd - t_blocks.runAt));
        if (!PushBack(t_blocks.free[sizeClass], t_blocks.runAt)) break;
        t_blocks.runAt += ClassBytes(sizeClass);
        ++run->carved;
    }
    t_blocks.runAt = t_blocks.runEnd = nullptr;
    t_blocks.run = nullptr;
    run->state = RunState::InUse;
    if (run->live == 0) NoteEmptied(*run);
}

void StartRun(RunInfo& run) {
    run.owner = t_blocks.id;
    run.live = 0;
    run.carved = 0;
    run.state = RunState::Carving;
    t_blocks.run = &run;
    t_blocks.runAt = RunStart(run);
    t_blocks.runEnd = RunEnd(run);
}

// Hands what an ending thread holds to the shared store.
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd() {
        RetireRun();
        if (t_blocks.emptied) TakeOffEmptied();
        Shared& shared = TheShared();
        const std::lock_guard hold(shared.lock);
        for (std::size_t c = 0; c < kClasses; ++c) {
            if (t_blocks.free[c].count) shared.free[c].push_back(t_blocks.free[c]);
            else std::free(t_blocks.free[c].items);
            t_blocks.free[c] = {};
        }
        for (RunInfo* run = t_blocks.spare; run; run = run->next) shared.spare.push_back(run);
        t_blocks.spare = nullptr;
        t_blocks.freeBlocks = 0;
    }
};

// A thread that holds blocks (taken, or only given back) hands them on when it ends.
void ArmThreadEnd() noexcept {
    static thread_local ThreadEnd t_end;
    t_end.armed = true;
}

// The slow way to a block, onto the thread's empty list: the blocks of an ended thread first,
// then the thread's run, then a spare run, then a new one.
void Refill(std::size_t sizeClass) {
    ArmThreadEnd();
    const std::size_t size = ClassBytes(sizeClass);
    if (t_blocks.runEnd - t_blocks.runAt < static_cast<std::ptrdiff_t>(size)) {
        Shared& shared = TheShared();
        std::unique_lock hold(shared.lock);
        if (t_blocks.id == 0) t_blocks.id = ++shared.lastThread;
        if (!shared.free[sizeClass].empty()) {
            std::free(t_blocks.free[sizeClass].items);
            t_blocks.free[sizeClass] = shared.free[sizeClass].back();
            shared.free[sizeClass].pop_back();
            t_blocks.freeBlocks += t_blocks.free[sizeClass].count;
            return;
        }
        RunInfo* next = nullptr;
        for (RunInfo** at = &t_blocks.spare; *at; at = &(*at)->next) {
            if (RunEnd(**at) - RunStart(**at) >= static_cast<std::ptrdiff_t>(size)) {
                next = *at;
                *at = next->next;
                break;
            }
        }
        // The runs of the thread that ended last first.
        for (std::size_t i = shared.spare.size(); !next && i-- > 0;) {
            if (RunEnd(*shared.spare[i]) - RunStart(*shared.spare[i]) >= static_cast<std::ptrdiff_t>(size)) {
                next = shared.spare[i];
                shared.spare.erase(shared.spare.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (!next) next = &TakeRunLocked(shared, size);
        hold.unlock();
        RetireRun();
        StartRun(*next);
        // The retired run may have left a block of this size.
        if (t_blocks.free[sizeClass].count) return;
    }
    if (!PushBack(t_blocks.free[sizeClass], t_blocks.runAt)) throw std::bad_alloc();
    t_blocks.runAt += size;
    ++t_blocks.run->carved;
}

#if defined(KMR_POOL_ASAN)
// Off: every block is an allocation of the general heap of its own.
std::atomic<bool> g_carveChunks{false};
#endif

} // namespace

bool CarveChunksUnderSanitizer([[maybe_unused]] bool on) noexcept {
#if defined(KMR_POOL_ASAN)
    return g_carveChunks.exchange(on);
#else
    return true;
#endif
}

void* Allocate(std::size_t bytes) {
#if defined(KMR_POOL_ASAN)
    if (!g_carveChunks.load(std::memory_order_relaxed)) return ::operator new(bytes);
#endif
    if (bytes > kLargest) return ::operator new(bytes);
    if (t_blocks.takeOffDue) TakeOffEmptied();
    const std::size_t sizeClass = ClassOf(bytes);
    FreeList& list = t_blocks.free[sizeClass];
    if (!list.count) Refill(sizeClass);
    if (list.unordered >= kOrderFrom && list.unordered * 2 > list.count) {
        PutInAddressOrder(list);
    }
    void* block = list.items[--list.count];
    list.unordered = std::min(list.unordered, list.count);
    --t_blocks.freeBlocks;
    RunInfo& run = RunOf(block);
    if (run.owner == t_blocks.id) ++run.live;
    Unpoison(block, bytes);
    return block;
}

void Free(void* block, std::size_t bytes) noexcept {
    if (!block) return;
#if defined(KMR_POOL_ASAN)
    // A block of the heap starts an allocation of its own; a carved one never does.
    if (__sanitizer_get_ownership(block)) {
        ::operator delete(block);
        return;
    }
#endif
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
    PushBack(t_blocks.free[sizeClass], block);
    RunInfo& run = RunOf(block);
    if (run.owner == t_blocks.id && --run.live == 0 && run.state == RunState::InUse) NoteEmptied(run);
}

} // namespace kmr::block_pool

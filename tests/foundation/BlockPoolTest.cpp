#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/BlockPool.h"
#include "foundation/BlockPoolMode.h"

#if defined(__SANITIZE_ADDRESS__)
#define KMR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KMR_TEST_ASAN 1
#endif
#endif

#if defined(KMR_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace pool = kmr::block_pool;

namespace {

// Runs f on a thread of its own, which starts with no blocks of its own.
template <typename F>
void OnFreshThread(F f) {
    std::thread thread(f);
    thread.join();
}

struct Pooled : kmr::PoolAllocated {
    virtual ~Pooled() = default;
    std::uint64_t value = 0;
};

struct LargerPooled : Pooled {
    char payload[200] = {};
};

// The pool's layout is what these tests check: sanitizer builds carve from chunks here too.
class BlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override { _carved = pool::CarveChunksUnderSanitizer(true); }
    void TearDown() override { pool::CarveChunksUnderSanitizer(_carved); }

private:
    bool _carved = true;
};

struct Part {
    unsigned char* block;
    std::size_t size;
};

// Fills a block with a pattern of its own; Holds tells whether it is still there.
void Stamp(const Part& part, unsigned char seed) { std::memset(part.block, seed, part.size); }
bool Holds(const Part& part, unsigned char seed) {
    return std::all_of(part.block, part.block + part.size, [seed](unsigned char b) { return b == seed; });
}

} // namespace

TEST_F(BlockPoolTest, BlocksAreAlignedAndHoldWhatWasAskedFor) {
    const std::size_t sizes[] = {0, 1, 8, 15, 16, 17, 100, 256, 1000, 1024, 1025, 1280, 1281, 5000, 12000, pool::kLargest, pool::kLargest + 1};
    std::vector<std::pair<unsigned char*, std::size_t>> held;
    for (std::size_t size : sizes) {
        auto* block = static_cast<unsigned char*>(pool::Allocate(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % pool::kAlignment, 0u) << size;
        std::memset(block, static_cast<int>(size & 0xff), size);
        held.emplace_back(block, size);
    }
    // No two blocks overlap: each still holds its own pattern.
    for (const auto& [block, size] : held) {
        EXPECT_TRUE(std::all_of(block, block + size, [size = size](unsigned char b) { return b == (size & 0xff); }))
            << size;
    }
    for (const auto& [block, size] : held) pool::Free(block, size);
    pool::Free(nullptr, 16);
}

TEST_F(BlockPoolTest, BlocksMadeOneAfterTheOtherLieOneAfterTheOther) {
    OnFreshThread([] {
        // Sizes of whole blocks, taken in turn as an object's parts are: each block follows the
        // one before, whatever its size.
        const std::size_t sizes[] = {1008, 48, 4096, 272, 1008, 48, 4096, 272, 1008, 48};
        std::vector<char*> blocks;
        for (std::size_t size : sizes) blocks.push_back(static_cast<char*>(pool::Allocate(size)));
        for (std::size_t i = 1; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i] - blocks[i - 1], static_cast<std::ptrdiff_t>(sizes[i - 1])) << i;
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) pool::Free(blocks[i], sizes[i]);
        // Freed blocks are taken again before new ones are carved.
        void* again = pool::Allocate(4096);
        EXPECT_TRUE(again == blocks[2] || again == blocks[6]);
        pool::Free(again, 4096);
    });
}

TEST_F(BlockPoolTest, ManyFreedBlocksComeBackInAddressOrder) {
    OnFreshThread([] {
        // A scene torn down in its own order and built again: the parts come back in the order
        // they were first carved.
        constexpr std::size_t kSize = 880;
        std::vector<void*> first;
        for (int i = 0; i < 200; ++i) first.push_back(pool::Allocate(kSize));
        std::vector<void*> freeing = first;
        for (std::size_t i = 0; i < freeing.size(); ++i) std::swap(freeing[i], freeing[(i * 7919) % freeing.size()]);
        for (void* block : freeing) pool::Free(block, kSize);
        std::vector<void*> again;
        for (int i = 0; i < 200; ++i) again.push_back(pool::Allocate(kSize));
        std::sort(first.begin(), first.end(), std::less<>());
        EXPECT_EQ(again, first);
        for (void* block : again) pool::Free(block, kSize);
    });
}

TEST_F(BlockPoolTest, BlocksOfAnEndedThreadServeTheNextThread) {
    constexpr std::size_t kSize = 976;
    constexpr int kCount = 40;
    std::vector<void*> first;
    OnFreshThread([&] {
        for (int i = 0; i < kCount; ++i) first.push_back(pool::Allocate(kSize));
        for (void* block : first) pool::Free(block, kSize);
    });
    std::vector<void*> second;
    OnFreshThread([&] {
        for (int i = 0; i < kCount; ++i) second.push_back(pool::Allocate(kSize));
        for (void* block : second) pool::Free(block, kSize);
    });
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);
}

TEST_F(BlockPoolTest, ABlockMayBeGivenBackOnAnotherThread) {
    constexpr int kCount = 2000;
    std::vector<std::unique_ptr<Pooled>> made(kCount);
    OnFreshThread([&] {
        for (int i = 0; i < kCount; ++i) {
            made[i] = i % 2 ? std::make_unique<LargerPooled>() : std::make_unique<Pooled>();
            made[i]->value = static_cast<std::uint64_t>(i);
        }
    });
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(made[i]->value, static_cast<std::uint64_t>(i));
    OnFreshThread([&] { made.clear(); });
    // Given back where they were not taken, the blocks are handed out again all the same.
    std::vector<std::unique_ptr<Pooled>> again;
    for (int i = 0; i < kCount; ++i) again.push_back(std::make_unique<LargerPooled>());
    for (const auto& p : again) EXPECT_EQ(p->value, 0u);
}

TEST_F(BlockPoolTest, SharedObjectsComeWithTheirCountInOneBlock) {
    auto shared = kmr::MakePooled<LargerPooled>();
    std::weak_ptr<LargerPooled> watch = shared;
    shared->value = 7;
    auto copy = shared;
    shared.reset();
    EXPECT_EQ(copy->value, 7u);
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(BlockPoolTest, ASceneBuiltAgainIsCarvedAfreshBesideWhatStayed) {
    OnFreshThread([] {
        // Objects of three parts; every 200th outlives the teardown of the rest (and keeps the
        // space it was carved from in use).
        constexpr int kObjects = 1000;
        constexpr std::size_t kOldParts[] = {1008, 48, 272};
        constexpr std::size_t kNewParts[] = {512, 1008, 96};
        std::vector<std::vector<Part>> old(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            for (std::size_t size : kOldParts) {
                old[i].push_back({static_cast<unsigned char*>(pool::Allocate(size)), size});
                Stamp(old[i].back(), static_cast<unsigned char>(i % 251));
            }
        }
        std::vector<std::pair<int, std::vector<Part>>> kept;
        for (int i = kObjects - 1; i >= 0; --i) {
            if (i % 200 == 0) {
                kept.emplace_back(i, old[i]);
                continue;
            }
            for (const Part& part : old[i]) pool::Free(part.block, part.size);
        }
        // Parts of other sizes: most new objects' parts lie one after the other, as a fresh
        // scene's do, instead of in the holes of the sizes the old scene freed (only the holes
        // beside what stayed are filled first).
        std::vector<std::vector<Part>> built(kObjects);
        int sideBySide = 0;
        for (int i = 0; i < kObjects; ++i) {
            for (std::size_t size : kNewParts) {
                built[i].push_back({static_cast<unsigned char*>(pool::Allocate(size)), size});
                Stamp(built[i].back(), static_cast<unsigned char>(i % 251 + 1));
            }
            sideBySide += built[i][1].block == built[i][0].block + kNewParts[0] &&
                          built[i][2].block == built[i][1].block + kNewParts[1];
        }
        EXPECT_GE(sideBySide, kObjects / 2);
        // Nothing handed out twice: what stayed and what was built keep their own bytes.
        for (const auto& [i, parts] : kept) {
            for (const Part& part : parts) EXPECT_TRUE(Holds(part, static_cast<unsigned char>(i % 251))) << i;
        }
        for (int i = 0; i < kObjects; ++i) {
            for (const Part& part : built[i]) EXPECT_TRUE(Holds(part, static_cast<unsigned char>(i % 251 + 1))) << i;
        }
        for (const auto& [i, parts] : kept) {
            for (const Part& part : parts) pool::Free(part.block, part.size);
        }
        for (const auto& parts : built) {
            for (const Part& part : parts) pool::Free(part.block, part.size);
        }
    });
}

TEST(BlockPoolLeakTest, ALeakedPooledObjectIsReported) {
#if defined(KMR_TEST_ASAN)
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options && std::strstr(options, "detect_leaks=0")) GTEST_SKIP() << "leak checking is off";
    // The only copy of the address is kept scrambled, so the checker sees the object as lost;
    // it is made on a thread of its own, whose registers and stack are gone once it ended.
    constexpr std::uintptr_t kScramble = 0x5a5a5a5a5a5a5a5a;
    std::uintptr_t hidden = 0;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    OnFreshThread([&hidden] {
        auto* lost = new LargerPooled;
        lost->value = 42;
        hidden = reinterpret_cast<std::uintptr_t>(lost) ^ kScramble;
    });
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1);
    auto* found = reinterpret_cast<LargerPooled*>(hidden ^ kScramble);
    EXPECT_EQ(found->value, 42u);
    delete found;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    GTEST_SKIP() << "needs LeakSanitizer";
#endif
}

TEST(BlockPoolDeathTest, AFreedBlockIsReportedWhenUsedAgain) {
#if defined(KMR_TEST_ASAN)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        bool pastTheEnd;
        void (*use)();
    } cases[] = {
        {"written after free", false,
         [] {
             auto* block = static_cast<volatile std::uint64_t*>(pool::Allocate(48));
             pool::Free(const_cast<std::uint64_t*>(block), 48);
             block[2] = 1;
         }},
        {"read after free", false,
         [] {
             auto* block = static_cast<volatile char*>(pool::Allocate(200));
             pool::Free(const_cast<char*>(block), 200);
             std::printf("%d\n", block[150]);
         }},
        {"object read after delete", false,
         [] {
             auto* object = new LargerPooled;
             volatile char* payload = object->payload;
             delete object;
             std::printf("%d\n", payload[10]);
         }},
        {"read past what was asked for", true,
         [] {
             auto* block = static_cast<volatile char*>(pool::Allocate(20));
             std::printf("%d\n", block[24]);
         }},
    };
    // Blocks of the heap (the default here) and carved blocks (poisoned when free) alike.
    const struct {
        bool carved;
        const char* afterFree;
        const char* pastTheEnd;
    } modes[] = {
        {false, "heap-use-after-free", "heap-buffer-overflow"},
        {true, "use-after-poison", "use-after-poison"},
    };
    for (const auto& mode : modes) {
        const bool before = pool::CarveChunksUnderSanitizer(mode.carved);
        for (const auto& c : cases) {
            EXPECT_DEATH(c.use(), c.pastTheEnd ? mode.pastTheEnd : mode.afterFree)
                << c.what << (mode.carved ? " (carved)" : " (heap)");
        }
        pool::CarveChunksUnderSanitizer(before);
    }
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

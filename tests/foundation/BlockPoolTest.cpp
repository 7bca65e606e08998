#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/BlockPool.h"

#if defined(__SANITIZE_ADDRESS__)
#define KMR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KMR_TEST_ASAN 1
#endif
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

} // namespace

TEST(BlockPoolTest, BlocksAreAlignedAndHoldWhatWasAskedFor) {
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

TEST(BlockPoolTest, BlocksMadeOneAfterTheOtherLieOneAfterTheOther) {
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

TEST(BlockPoolTest, ManyFreedBlocksComeBackInAddressOrder) {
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

TEST(BlockPoolTest, BlocksOfAnEndedThreadServeTheNextThread) {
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

TEST(BlockPoolTest, ABlockMayBeGivenBackOnAnotherThread) {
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

TEST(BlockPoolTest, SharedObjectsComeWithTheirCountInOneBlock) {
    auto shared = kmr::MakePooled<LargerPooled>();
    std::weak_ptr<LargerPooled> watch = shared;
    shared->value = 7;
    auto copy = shared;
    shared.reset();
    EXPECT_EQ(copy->value, 7u);
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(BlockPoolDeathTest, AFreedBlockIsReportedWhenUsedAgain) {
#if defined(KMR_TEST_ASAN)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        void (*use)();
    } cases[] = {
        {"written after free",
         [] {
             auto* block = static_cast<volatile std::uint64_t*>(pool::Allocate(48));
             pool::Free(const_cast<std::uint64_t*>(block), 48);
             block[2] = 1;
         }},
        {"read after free",
         [] {
             auto* block = static_cast<volatile char*>(pool::Allocate(200));
             pool::Free(const_cast<char*>(block), 200);
             std::printf("%d\n", block[150]);
         }},
        {"object read after delete",
         [] {
             auto* object = new LargerPooled;
             volatile char* payload = object->payload;
             delete object;
             std::printf("%d\n", payload[10]);
         }},
        {"read past what was asked for",
         [] {
             auto* block = static_cast<volatile char*>(pool::Allocate(20));
             std::printf("%d\n", block[24]);
         }},
    };
    for (const auto& c : cases) EXPECT_DEATH(c.use(), "use-after-poison") << c.what;
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

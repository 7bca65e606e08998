// The shared-buffer pools: one object per key, kept while someone holds it, released after,
// and a release that ignores the force flag.

#include <memory>

#include <gtest/gtest.h>

#include "render/BufferPool.h"

namespace kmr {
namespace {

// Checks a pool that shares one object per size key and builds it again once it has been released.
// FakeBuffer raises a counter when constructed, so a test can tell a reused object from a new one.
// The fixture's Get passes the pool a factory bound to that counter.
struct FakeBuffer {
    explicit FakeBuffer(BufferSizeKey key, int* built) : size(key) { ++*built; }
    BufferSizeKey size;
};

class BufferPoolTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBuffer> Get(int width, int height) {
        const BufferSizeKey key{width, height};
        return pool.Get(key, [&] { return std::make_shared<FakeBuffer>(key, &built); });
    }
    BufferPool<BufferSizeKey, FakeBuffer, BufferSizeKeyHash> pool;
    int built = 0;
};

TEST_F(BufferPoolTest, TheSameKeyGivesTheSameObject) {
    const auto first = Get(1, 1);
    const auto second = Get(1, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(built, 1);
}

// Both sizes have the same area and the same two numbers, so equality must respect their order
// even if the hashes were to collide.
TEST_F(BufferPoolTest, TransposedSizesAreDistinctKeys) {
    const auto wide = Get(64, 32);
    const auto tall = Get(32, 64);
    EXPECT_NE(wide, tall);
    EXPECT_EQ(wide->size, (BufferSizeKey{64, 32}));
    EXPECT_EQ(tall->size, (BufferSizeKey{32, 64}));
}

TEST_F(BufferPoolTest, AHeldObjectSurvivesAReleaseAndAnUnheldOneIsRebuilt) {
    auto held = Get(1, 1);
    // Only a weak pointer is kept, so nothing in the test holds this object when the release runs.
    std::weak_ptr<FakeBuffer> dropped = Get(2, 2);
    pool.ReleaseUnused();
    EXPECT_TRUE(dropped.expired());
    EXPECT_EQ(Get(1, 1), held);
    EXPECT_EQ(pool.CountHeld(), 1u);

    std::weak_ptr<FakeBuffer> was = held;
    held.reset();
    pool.ReleaseUnused();
    EXPECT_TRUE(was.expired());
    EXPECT_EQ(pool.CountHeld(), 0u);
    Get(1, 1);
    EXPECT_EQ(built, 3);  // (1, 1), (2, 2), then (1, 1) again
}

// A null result is not remembered as the answer for its key: the second request calls the factory
// again, and nothing counts as held.
TEST_F(BufferPoolTest, AFailedBuildLeavesTheEntryEmptyAndIsTriedAgain) {
    int attempts = 0;
    const auto fail = [&] {
        ++attempts;
        return std::shared_ptr<FakeBuffer>();
    };
    EXPECT_EQ(pool.Get({5, 5}, fail), nullptr);
    EXPECT_EQ(pool.Get({5, 5}, fail), nullptr);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(pool.CountHeld(), 0u);
}

} // namespace
} // namespace kmr

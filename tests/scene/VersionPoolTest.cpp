#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "scene/VersionPool.h"

namespace {

namespace pool = kmr::pool;

struct Block {
    void* at;
    std::size_t size;
};

TEST(VersionPoolTest, BlocksAreAlignedDistinctAndKeepTheirContents) {
    // Every size class, its edges, and sizes past the pooled range.
    const std::vector<std::size_t> sizes = {0, 1, 15, 16, 17, 100, 255, 256, 511, 512, 513, 4096};
    std::vector<Block> blocks;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size : sizes) blocks.push_back({pool::Allocate(size), size});
    }
    std::set<void*> seen;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        ASSERT_NE(block.at, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.at) % 16, 0u) << block.size;
        EXPECT_TRUE(seen.insert(block.at).second) << block.size;
        std::memset(block.at, static_cast<int>(i & 0xff), block.size);
    }
    // Writing one block reached no other.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(blocks[i].at);
        for (std::size_t b = 0; b < blocks[i].size; ++b) ASSERT_EQ(bytes[b], i & 0xff) << blocks[i].size;
    }
    for (const Block& block : blocks) pool::Free(block.at, block.size);
    pool::Free(nullptr, 16);
}

TEST(VersionPoolTest, AFreedBlockServesTheNextRequestOfItsClass) {
    void* first = pool::Allocate(40);
    pool::Free(first, 40);
    void* again = pool::Allocate(48);  // the same 16-byte class
    EXPECT_EQ(again, first);
    void* other = pool::Allocate(64);
    EXPECT_NE(other, first);
    pool::Free(again, 48);
    pool::Free(other, 64);
}

TEST(VersionPoolTest, BlocksMayBeFreedOnAnotherThread) {
    std::vector<void*> made;
    std::thread maker([&made] {
        for (int i = 0; i < 1000; ++i) made.push_back(pool::Allocate(96));
    });
    maker.join();
    for (void* block : made) pool::Free(block, 96);
    std::set<void*> reused;
    for (int i = 0; i < 1000; ++i) reused.insert(pool::Allocate(96));
    EXPECT_EQ(reused.size(), 1000u);
    for (void* block : reused) pool::Free(block, 96);
}

} // namespace

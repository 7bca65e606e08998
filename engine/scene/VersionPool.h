#pragma once
// Memory for the small blocks that script-line versions are made of: the components of each
// state record and the nodes of each history's version map.
//
// A version is made on every line that writes an object and a rollback drops them by the
// hundred thousand. Each size class (16-byte steps up to kMaxPooledSize) keeps its free blocks per
// thread and never gives its memory back, so neither making nor dropping a version pays for the
// general allocator's bookkeeping (bins, merging neighbours) or for fresh pages. A block freed
// on another thread joins that thread's list. Larger blocks go to the general allocator.
// Under AddressSanitizer a free block is poisoned, so a use after free is still reported.

#include <cstddef>

namespace kmr::pool {

inline constexpr std::size_t kMaxPooledSize = 512;

// Never null (throws std::bad_alloc like operator new); 16-byte aligned.
void* Allocate(std::size_t size);
// size must be the size given to Allocate; null is ignored.
void Free(void* block, std::size_t size) noexcept;

// A standard allocator over the pool, for containers of version records.
template <typename T>
struct Allocator {
    using value_type = T;

    Allocator() noexcept = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 16);
        return static_cast<T*>(Allocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { Free(block, n * sizeof(T)); }

    friend bool operator==(const Allocator&, const Allocator&) noexcept { return true; }
};

} // namespace kmr::pool

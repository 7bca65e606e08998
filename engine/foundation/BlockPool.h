#pragma once
// The engine's pools for its hot records: scene objects, their state records and components,
// and the versions that line-tracked values keep.
//
// A walk over the scene visits thousands of small records several times a frame. From the
// general heap they lie wherever a free block happened to be, among strings and lists; here
// they are fixed-size blocks carved in order from runs of large chunks (advised for huge pages
// where the kernel allows), blocks of every size one after the other, so records made one after
// the other sit one after the other. Freed blocks are reused; a run none of whose blocks is in
// use any more is carved afresh, so a scene built again lies in creation order again.
// Each thread keeps its own free blocks, so taking and giving back needs no lock; a block may
// be given back on another thread than the one that took it. What a thread holds goes to a
// shared store when the thread ends, for the next thread that needs blocks of that size.
// Sanitizer builds give each block its own heap allocation unless told otherwise, so the leak
// checker sees pooled records (foundation/BlockPoolMode.h); carved free blocks are poisoned.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace kmr::block_pool {

// Larger requests go to the general heap. Up to 1 KiB the sizes step by 16 bytes; above, by a
// quarter of the power of two below (a block wastes at most a fifth of itself).
inline constexpr std::size_t kLargest = std::size_t{64} << 10;
// Every block is aligned to this; types that need more go to the general heap.
inline constexpr std::size_t kAlignment = 16;

// A block of at least `bytes` (its contents undefined); std::bad_alloc when memory runs out.
void* Allocate(std::size_t bytes);
// Gives back a block from Allocate; `bytes` must be what was asked for. Null does nothing.
void Free(void* block, std::size_t bytes) noexcept;

} // namespace kmr::block_pool

namespace kmr {

// Base of the types whose instances come from the pools when made with new (make_unique and
// clones included). Deleting through a base pointer needs a virtual destructor, as always:
// the size handed back is the dynamic type's.
class PoolAllocated {
public:
    static void* operator new(std::size_t bytes) { return block_pool::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { block_pool::Free(block, bytes); }
    static void* operator new(std::size_t bytes, std::align_val_t align) { return ::operator new(bytes, align); }
    static void operator delete(void* block, std::size_t bytes, std::align_val_t align) noexcept {
        ::operator delete(block, bytes, align);
    }
};

// An allocator over the pools, for std::allocate_shared (one block for the object and its
// count) and for containers of hot records.
template <typename T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() noexcept = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if constexpr (alignof(T) > block_pool::kAlignment) {
            return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(alignof(T))));
        } else {
            return static_cast<T*>(block_pool::Allocate(count * sizeof(T)));
        }
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if constexpr (alignof(T) > block_pool::kAlignment) {
            ::operator delete(block, count * sizeof(T), std::align_val_t(alignof(T)));
        } else {
            block_pool::Free(block, count * sizeof(T));
        }
    }

    template <typename U>
    friend bool operator==(const PoolAllocator&, const PoolAllocator<U>&) noexcept {
        return true;
    }
};

// std::make_shared with the object and its count in one pool block.
template <typename T, typename... Args>
std::shared_ptr<T> MakePooled(Args&&... args) {
    return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Args>(args)...);
}

} // namespace kmr

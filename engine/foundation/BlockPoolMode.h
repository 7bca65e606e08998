#pragma once
// How sanitizer builds back the block pools.
//
// The leak checker tracks allocations of the general heap and cannot see blocks carved inside a
// chunk: a pooled record that nobody frees would go unreported. So in sanitizer builds each
// block is an allocation of the heap of its own by default, and a leaked record is reported
// with the stack that made it, as any other; AddressSanitizer's own heap checks then cover
// use after free. Carving from chunks, as other builds always do, is turned on by the pool's
// own tests (a block freed there is poisoned, so its use is reported just the same). Blocks
// taken in either way may be given back in either.

namespace kmr::block_pool {

// Sets whether sanitizer builds carve blocks from chunks; returns the previous setting. Other
// builds always carve, ignore it and return true.
bool CarveChunksUnderSanitizer(bool on) noexcept;

} // namespace kmr::block_pool

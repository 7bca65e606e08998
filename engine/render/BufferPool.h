#pragma once
// BufferPool<Key, T>: GPU building blocks shared by key, built on first request and handed out
// by shared pointer. The pool needs T complete only where an entry is built (the factory the
// caller passes to Get), so a pool of a type from another area is declared with a forward
// declaration alone. Engine thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kmr {

// A pixel or quad size used as a pool key.
struct BufferSizeKey {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const BufferSizeKey&) const = default;
};

struct BufferSizeKeyHash {
    std::size_t operator()(const BufferSizeKey& key) const {
        const std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.width)) << 32) |
                                     static_cast<std::uint32_t>(key.height);
        return std::hash<std::uint64_t>{}(packed);
    }
};

template <typename Key, typename T, typename Hash = std::hash<Key>>
class BufferPool {
public:
    // The entry of the key; when it holds nothing, build() makes it. A build that gives an
    // empty pointer (a failed load) leaves the entry empty, so the next request tries again.
    template <typename Build>
    std::shared_ptr<T> Get(const Key& key, Build&& build) {
        std::shared_ptr<T>& entry = _entries[key];
        if (!entry) entry = std::forward<Build>(build)();
        return entry;
    }

    // Empties every entry only the pool holds. Keys stay, so cycles of release and reuse never
    // rehash.
    void ReleaseUnused() {
        for (auto& [key, entry] : _entries) {
            if (entry.use_count() <= 1) entry.reset();
        }
    }

    // Entries that hold an object.
    std::size_t CountHeld() const {
        std::size_t held = 0;
        for (const auto& [key, entry] : _entries) held += entry ? 1 : 0;
        return held;
    }

private:
    std::unordered_map<Key, std::shared_ptr<T>, Hash> _entries;
};

} // namespace kmr

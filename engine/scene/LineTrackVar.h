#pragma once
// LineTrackVar<T>: the history of one value by script line.
//
// A write is recorded as the version of the write key (the main parser's current line, or one
// fixed key in play mode); a read returns the latest version. When the current line is set back,
// each history drops the versions after it at its own next access, so nothing has to visit every
// history on a rollback. In play mode nothing is ever dropped.
//
// A version is a full copy of T, made with T's copy construction; only the first write on a line
// copies, later writes on that line reuse the version. The latest version is also kept at hand
// (its key and address), because every phase of every object asks for it: reading it must not
// walk the tree. Engine thread only; no locks.
//
// Storage: a script that writes an object on every line gives its history one version per line,
// and a jump back drops them all again. The versions therefore live in blocks of the history's
// own that double in size (1, 2, 4, ... versions), filled and emptied from the top: a new version
// rarely allocates and a dropped one frees nothing but its value, while an ordered list of their
// addresses keeps them by key. A version never moves once made, so references to it stay valid
// until it is dropped. Only a write before the latest version (play mode writing its fixed key
// while later versions are still stored) takes a heap version of its own: the blocks stay
// ordered by key, which lets them be emptied from the top. Blocks, version lists and heap versions
// come from the engine's pools where they fit, so the records a walk reads lie close together.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include "foundation/BlockPool.h"
#include "scene/LineContext.h"
#include "scene/SceneStamp.h"

namespace kmr {

template <typename T>
class LineTrackVar {
public:
    // One version: its key and its value, as an ordered map would hold them.
    using Version = std::pair<const std::int32_t, T>;

    // Every stored version in key order, read-only; iterates as an ordered map of key to value.
    class VersionsView {
    public:
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = Version;
            using difference_type = std::ptrdiff_t;
            using pointer = const Version*;
            using reference = const Version&;

            const_iterator() = default;
            explicit const_iterator(const std::uintptr_t* at) : _at(at) {}
            reference operator*() const { return *ToVersion(*_at); }
            pointer operator->() const { return ToVersion(*_at); }
            reference operator[](difference_type n) const { return *ToVersion(_at[n]); }
            const_iterator& operator++() { ++_at; return *this; }
            const_iterator operator++(int) { auto was = *this; ++_at; return was; }
            const_iterator& operator--() { --_at; return *this; }
            const_iterator operator--(int) { auto was = *this; --_at; return was; }
            const_iterator& operator+=(difference_type n) { _at += n; return *this; }
            const_iterator& operator-=(difference_type n) { _at -= n; return *this; }
            friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
            friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
            friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const_iterator a, const_iterator b) { return a._at - b._at; }
            friend bool operator==(const_iterator a, const_iterator b) { return a._at == b._at; }
            friend auto operator<=>(const_iterator a, const_iterator b) { return a._at <=> b._at; }

        private:
            const std::uintptr_t* _at = nullptr;
        };
        using iterator = const_iterator;
        using value_type = Version;
        using key_type = std::int32_t;
        using mapped_type = T;
        using size_type = std::size_t;
        using reference = const Version&;
        using const_reference = const Version&;

        VersionsView(const std::uintptr_t* first, std::size_t count) : _first(first), _count(count) {}
        const_iterator begin() const { return const_iterator(_first); }
        const_iterator end() const { return const_iterator(_first + _count); }
        std::size_t size() const { return _count; }
        bool empty() const { return _count == 0; }
        std::size_t count(std::int32_t key) const { return find(key) != end() ? 1 : 0; }
        const_iterator find(std::int32_t key) const {
            const auto it = std::lower_bound(begin(), end(), key,
                                             [](const Version& held, std::int32_t wanted) { return held.first < wanted; });
            return it != end() && it->first == key ? it : end();
        }
        const T& at(std::int32_t key) const {
            const auto it = find(key);
            if (it == end()) throw std::out_of_range("LineTrackVar: no version at this key");
            return it->second;
        }
        friend bool operator==(const VersionsView& a, const VersionsView& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
        }

    private:
        const std::uintptr_t* _first;
        std::size_t _count;
    };

    LineTrackVar() = default;
    explicit LineTrackVar(T base) : _base(std::move(base)) {}
    LineTrackVar(const LineTrackVar& other) : _base(other._base) { CopyVersionsFrom(other); }
    LineTrackVar(LineTrackVar&& other) noexcept : _base(std::move(other._base)) { TakeVersionsFrom(other); }
    // Replacing a whole history changes the current value.
    LineTrackVar& operator=(const LineTrackVar& other) {
        if (&other != this) {
            ClearVersions();
            CopyVersionsFrom(other);
            _base = other._base;
        }
        BumpSceneChangeStamp();
        return *this;
    }
    LineTrackVar& operator=(LineTrackVar&& other) noexcept {
        if (&other != this) {
            ClearVersions();
            FreeBlocks();
            TakeVersionsFrom(other);
            _base = std::move(other._base);
        }
        BumpSceneChangeStamp();
        return *this;
    }
    virtual ~LineTrackVar() {
        ClearVersions();
        FreeBlocks();
    }

    // Drops the versions recorded after the current line (the version at the line stays).
    // True when at least one was dropped; always false in play mode.
    bool EraseFutureVersions() {
        if (!_latest || LineContextPlayMode()) return false;
        const std::int32_t line = LineContextCurLine();
        // Every access asks; nearly always the latest version is not after the line.
        if (_latestKey <= line) return false;
        DropFrom(UpperBound(line));
        BumpSceneChangeStamp();
        return true;
    }

    // The latest version (or the base when there is none); erase drops later versions first.
    const T& getCurVal(bool erase) { return getCurValInPlace(erase); }

    // As getCurVal, but writable in place: a change made through it records no new version.
    // For work that must not start a line of its own (tweens advancing a value each frame).
    T& getCurValInPlace(bool erase) {
        if (erase) EraseFutureVersions();
        return _latest ? *_latest : _base;
    }

    // The version at the write key, created as a copy of the latest value when missing.
    // Later versions left by a rollback are dropped first: handing one of those out would lose
    // the write at their next truncation.
    T& getCurValForWrite() {
        EraseFutureVersions();
        const std::int32_t key = LineTrackWriteKey();
        // Most writes land on the latest version or just after it.
        if (!_latest || _latestKey < key) {
            T& made = Append(key, _latest ? *_latest : _base);
            _latest = &made;
            _latestKey = key;
            return made;
        }
        if (_latestKey == key) return *_latest;
        const std::size_t at = LowerBound(key);
        if (KeyAt(at) == key) return ToVersion(_entries[at])->second;
        // A version before the latest one (play mode writes to a fixed key): the latest stays.
        return InsertBefore(at, key, *_latest);
    }

    // Drops every version and makes the value the base. Taken by value: the argument may be
    // one of the versions being dropped.
    void Reset(T value) {
        ClearVersions();
        _base = std::move(value);
        BumpSceneChangeStamp();
    }

    // Replaces the base and keeps the versions: a default that later lines still override.
    void SetBase(T value) {
        _base = std::move(value);
        BumpSceneChangeStamp();
    }

    // Key of the earliest version, -1 when there is none.
    std::int32_t GetFirstLine() const { return _size == 0 ? -1 : KeyAt(0); }
    // Key of the latest version, -1 when there is none. Drops nothing.
    std::int32_t GetLastLine() const { return _latest ? _latestKey : -1; }

    bool empty() const { return _size == 0; }
    std::size_t size() const { return _size; }
    const T& GetBase() const { return _base; }
    // Runs f on the base and on every version, oldest first; for fixing up what a copy carried
    // over (the owner of copied state records).
    template <typename F>
    void ForEachValue(F&& f) {
        f(_base);
        for (std::uint32_t i = 0; i < _size; ++i) f(ToVersion(_entries[i])->second);
    }
    // Every stored version by key, for checks and saves that need the whole history. Valid
    // until the history changes.
    VersionsView GetVersions() const { return VersionsView(_entries, _size); }

private:
    // Entries whose version has a heap allocation of its own carry this bit.
    static constexpr std::uintptr_t kOwnAllocation = 1;
    static constexpr std::uint32_t kInlineEntries = 2;
    static_assert(alignof(Version) > 1, "the low address bit marks versions of their own");

    // A block of versions, filled from the front; blocks are stacked, the newest on top.
    struct Block {
        Block* below;
        std::uint32_t capacity;
        std::uint32_t used;
    };
    static constexpr std::size_t kSlotsOffset = (sizeof(Block) + alignof(Version) - 1) / alignof(Version) * alignof(Version);

    static Version* ToVersion(std::uintptr_t entry) { return reinterpret_cast<Version*>(entry & ~kOwnAllocation); }
    static Version* SlotOf(Block* block, std::uint32_t index) {
        return reinterpret_cast<Version*>(reinterpret_cast<std::byte*>(block) + kSlotsOffset) + index;
    }
    static std::size_t BlockBytes(std::uint32_t capacity) { return kSlotsOffset + sizeof(Version) * capacity; }
    static void* TakeMemory(std::size_t bytes) {
        if constexpr (alignof(Version) > block_pool::kAlignment) {
            return ::operator new(bytes, std::align_val_t(alignof(Version)));
        } else {
            return block_pool::Allocate(bytes);
        }
    }
    static void GiveMemory(void* memory, std::size_t bytes) {
        if constexpr (alignof(Version) > block_pool::kAlignment) {
            ::operator delete(memory, std::align_val_t(alignof(Version)));
        } else {
            block_pool::Free(memory, bytes);
        }
    }
    static Block* NewBlock(std::uint32_t capacity, Block* below) {
        return new (TakeMemory(BlockBytes(capacity))) Block{below, capacity, 0};
    }
    static void DeleteBlock(Block* block) { GiveMemory(block, BlockBytes(block->capacity)); }
    static void DeleteVersion(Version* version) {
        version->~Version();
        GiveMemory(version, sizeof(Version));
    }
    static std::uintptr_t* NewEntries(std::uint32_t capacity) {
        return static_cast<std::uintptr_t*>(block_pool::Allocate(sizeof(std::uintptr_t) * capacity));
    }
    void FreeEntries() {
        if (_entries != _inlineEntries) block_pool::Free(_entries, sizeof(std::uintptr_t) * _capacity);
    }

    std::int32_t KeyAt(std::size_t index) const { return ToVersion(_entries[index])->first; }
    // First index whose key is not below / is above the key; _size when there is none.
    // The first index whose key is not `before` the given one: versions are kept in key order.
    template <typename Before>
    std::size_t PartitionPoint(Before before) const {
        std::size_t low = 0, high = _size;
        while (low < high) {
            const std::size_t mid = (low + high) / 2;
            if (before(KeyAt(mid))) low = mid + 1;
            else high = mid;
        }
        return low;
    }
    std::size_t LowerBound(std::int32_t key) const {
        return PartitionPoint([key](std::int32_t at) { return at < key; });
    }
    std::size_t UpperBound(std::int32_t key) const {
        return PartitionPoint([key](std::int32_t at) { return at <= key; });
    }

    void ReserveEntries(std::size_t wanted) {
        if (wanted <= _capacity) return;
        const auto capacity = static_cast<std::uint32_t>(std::max<std::size_t>(wanted, std::size_t{_capacity} * 2));
        auto* grown = NewEntries(capacity);
        if (_size) std::memcpy(grown, _entries, sizeof(std::uintptr_t) * _size);
        FreeEntries();
        _entries = grown;
        _capacity = capacity;
    }

    // A slot on top of the block stack; a new block doubles the one below (or reuses the spare).
    Version* TakeSlot() {
        if (!_top || _top->used == _top->capacity) {
            const std::uint32_t capacity = _top ? _top->capacity * 2 : 1;
            if (_spare && _spare->capacity == capacity) {
                _spare->below = _top;
                _top = _spare;
                _spare = nullptr;
            } else {
                _top = NewBlock(capacity, _top);
            }
        }
        return SlotOf(_top, _top->used++);
    }
    // Gives back the top slots (their versions are destroyed already). An emptied block is kept
    // as the spare, so a line dropped and written again does not allocate; any other is freed.
    void GiveBackSlots(std::size_t count) {
        while (count) {
            const auto from_top = static_cast<std::uint32_t>(std::min<std::size_t>(count, _top->used));
            _top->used -= from_top;
            count -= from_top;
            if (_top->used) continue;
            Block* emptied = _top;
            _top = emptied->below;
            if (_spare) DeleteBlock(_spare);
            _spare = emptied;
        }
    }

    T& Append(std::int32_t key, const T& source) {
        ReserveEntries(std::size_t{_size} + 1);
        Version* slot = TakeSlot();
        try {
            new (slot) Version(key, source);
        } catch (...) {
            GiveBackSlots(1);
            throw;
        }
        _entries[_size++] = reinterpret_cast<std::uintptr_t>(slot);
        return slot->second;
    }

    T& InsertBefore(std::size_t at, std::int32_t key, const T& source) {
        ReserveEntries(std::size_t{_size} + 1);
        void* memory = TakeMemory(sizeof(Version));
        Version* version;
        try {
            version = new (memory) Version(key, source);
        } catch (...) {
            GiveMemory(memory, sizeof(Version));
            throw;
        }
        std::memmove(_entries + at + 1, _entries + at, sizeof(std::uintptr_t) * (_size - at));
        _entries[at] = reinterpret_cast<std::uintptr_t>(version) | kOwnAllocation;
        ++_size;
        return version->second;
    }

    // The versions after a line were each made on a line of their own, and what they own lies
    // scattered over the heap. Values that own memory elsewhere ask for it in two rounds before
    // anything is destroyed (what the value holds, then what that points at), so the cache misses
    // overlap instead of queueing one by one in the destructors.
    void PrefetchForDrop(std::size_t first) {
        if constexpr (requires(const T& value) { value.PrefetchOwned(0); }) {
            for (int round = 0; round < 2; ++round) {
                for (std::size_t i = first; i < _size; ++i) ToVersion(_entries[i])->second.PrefetchOwned(round);
            }
        }
    }

    // Destroys the versions from the index on, oldest first.
    void DropFrom(std::size_t first) {
        PrefetchForDrop(first);
        std::size_t block_versions = 0;
        for (std::size_t i = first; i < _size; ++i) {
            const std::uintptr_t entry = _entries[i];
            if (entry & kOwnAllocation) {
                DeleteVersion(ToVersion(entry));
            } else {
                ToVersion(entry)->~Version();
                ++block_versions;
            }
        }
        _size = static_cast<std::uint32_t>(first);
        // Block versions are in key order too, so the dropped ones are the top slots.
        GiveBackSlots(block_versions);
        SyncLatest();
    }

    void ClearVersions() {
        if (_size) DropFrom(0);
        if (_entries != _inlineEntries) {
            FreeEntries();
            _entries = _inlineEntries;
            _capacity = kInlineEntries;
        }
    }
    // Frees the blocks of an empty history.
    void FreeBlocks() {
        while (_top) {
            Block* below = _top->below;
            DeleteBlock(_top);
            _top = below;
        }
        if (_spare) DeleteBlock(_spare);
        _spare = nullptr;
    }

    // Into an empty history: every version copied, in key order, into one block sized for them.
    void CopyVersionsFrom(const LineTrackVar& other) {
        if (other._size == 0) return;
        ReserveEntries(other._size);
        FreeBlocks();
        _top = NewBlock(other._size, nullptr);
        for (std::uint32_t i = 0; i < other._size; ++i) {
            const Version& source = *ToVersion(other._entries[i]);
            Version* slot = SlotOf(_top, _top->used);
            new (slot) Version(source);
            ++_top->used;
            _entries[_size++] = reinterpret_cast<std::uintptr_t>(slot);
        }
        SyncLatest();
    }

    // Into an empty history without blocks: the versions stay where they are.
    void TakeVersionsFrom(LineTrackVar& other) noexcept {
        if (other._entries == other._inlineEntries) {
            std::copy(other._inlineEntries, other._inlineEntries + kInlineEntries, _inlineEntries);
            _entries = _inlineEntries;
        } else {
            _entries = other._entries;
        }
        _size = other._size;
        _capacity = other._capacity;
        _top = other._top;
        _spare = other._spare;
        other._entries = other._inlineEntries;
        other._size = 0;
        other._capacity = kInlineEntries;
        other._top = nullptr;
        other._spare = nullptr;
        SyncLatest();
        other.SyncLatest();
    }

    void SyncLatest() {
        if (_size == 0) {
            _latest = nullptr;
            _latestKey = -1;
        } else {
            Version* last = ToVersion(_entries[_size - 1]);
            _latest = &last->second;
            _latestKey = last->first;
        }
    }

    // The latest version (null when there is none) and its key; versions never move. First,
    // so an owner's walk finds them in the same cache line as the owner's start.
    T* _latest = nullptr;
    std::int32_t _latestKey = -1;
    std::uint32_t _size = 0;
    // The versions' addresses in key order (a marked bit for those of their own allocation);
    // the first two sit here, so a short history allocates no list.
    std::uintptr_t* _entries = _inlineEntries;
    std::uint32_t _capacity = kInlineEntries;
    std::uintptr_t _inlineEntries[kInlineEntries] = {};
    Block* _top = nullptr;
    Block* _spare = nullptr;
    T _base{};
};

} // namespace kmr

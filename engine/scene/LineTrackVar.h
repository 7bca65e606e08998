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

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "scene/LineContext.h"
#include "scene/SceneStamp.h"

namespace kmr {

template <typename T>
class LineTrackVar {
public:
    LineTrackVar() = default;
    explicit LineTrackVar(T base) : _base(std::move(base)) {}
    LineTrackVar(const LineTrackVar& other) : _versions(other._versions), _base(other._base) { SyncLatest(); }
    LineTrackVar(LineTrackVar&& other) noexcept : _versions(std::move(other._versions)), _base(std::move(other._base)) {
        SyncLatest();
        other.SyncLatest();
    }
    // Replacing a whole history changes the current value.
    LineTrackVar& operator=(const LineTrackVar& other) {
        _versions = other._versions;
        _base = other._base;
        SyncLatest();
        BumpSceneChangeStamp();
        return *this;
    }
    LineTrackVar& operator=(LineTrackVar&& other) noexcept {
        _versions = std::move(other._versions);
        _base = std::move(other._base);
        SyncLatest();
        other.SyncLatest();
        BumpSceneChangeStamp();
        return *this;
    }
    virtual ~LineTrackVar() = default;

    // Drops the versions recorded after the current line (the version at the line stays).
    // True when at least one was dropped; always false in play mode.
    bool EraseFutureVersions() {
        if (!_latest || LineContextPlayMode()) return false;
        const std::int32_t line = LineContextCurLine();
        // Every access asks; nearly always the latest version is not after the line.
        if (_latestKey <= line) return false;
        const auto first = _versions.upper_bound(line);
        PrefetchForDrop(first);
        DropFrom(first);
        SyncLatest();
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
            const T& source = _latest ? *_latest : _base;
            T& made = _versions.emplace_hint(_versions.end(), key, source)->second;
            _latest = &made;
            _latestKey = key;
            return made;
        }
        if (_latestKey == key) return *_latest;
        auto at_key = _versions.lower_bound(key);
        if (at_key != _versions.end() && at_key->first == key) return at_key->second;
        // A version before the latest one (play mode writes to a fixed key): the latest stays.
        return _versions.emplace_hint(at_key, key, *_latest)->second;
    }

    // Drops every version and makes the value the base. Taken by value: the argument may be
    // one of the versions being dropped.
    void Reset(T value) {
        _versions.clear();
        SyncLatest();
        _base = std::move(value);
        BumpSceneChangeStamp();
    }

    // Replaces the base and keeps the versions: a default that later lines still override.
    void SetBase(T value) {
        _base = std::move(value);
        BumpSceneChangeStamp();
    }

    // Key of the earliest version, -1 when there is none.
    std::int32_t GetFirstLine() const { return _versions.empty() ? -1 : _versions.begin()->first; }
    // Key of the latest version, -1 when there is none. Drops nothing.
    std::int32_t GetLastLine() const { return _latest ? _latestKey : -1; }

    bool empty() const { return _versions.empty(); }
    std::size_t size() const { return _versions.size(); }
    const T& GetBase() const { return _base; }
    // Runs f on the base and on every version, oldest first; for fixing up what a copy carried
    // over (the owner of copied state records).
    template <typename F>
    void ForEachValue(F&& f) {
        f(_base);
        for (auto& [key, value] : _versions) f(value);
    }
    // Asks the cache for the latest version ahead of its use; a hint only: nothing is dropped.
    void PrefetchLatest() const {
        if (!_latest) return;
        const char* at = reinterpret_cast<const char*>(_latest);
        for (std::size_t offset = 0; offset < sizeof(T) && offset < kPrefetchBytes; offset += 64) {
            __builtin_prefetch(at + offset);
        }
    }
    // The latest version as stored, without dropping anything first (null when there is none):
    // for prefetch hints, which must not change what is current.
    const T* PeekLatest() const { return _latest; }

    // Every stored version by key, for checks and saves that need the whole history.
    const std::map<std::int32_t, T>& GetVersions() const { return _versions; }

private:
    static constexpr std::size_t kPrefetchBytes = 256;

    // The versions after a line were each made on a line of their own, so they lie scattered
    // over the heap. Values that own memory elsewhere ask for it in two rounds before anything
    // is destroyed (what the value holds, then what that points at), so the cache misses
    // overlap instead of queueing one by one in the destructors.
    void PrefetchForDrop(typename std::map<std::int32_t, T>::iterator first) {
        if constexpr (requires(const T& value) { value.PrefetchOwned(0); }) {
            for (int round = 0; round < 2; ++round) {
                for (auto it = first; it != _versions.end(); ++it) it->second.PrefetchOwned(round);
            }
        }
    }

    // Erases the versions from first on. A jump back usually keeps few versions and drops many:
    // then the kept ones are taken out (their nodes, and so their addresses, stay as they are)
    // and the map is cleared whole, which skips the rebalancing of one erase per node.
    void DropFrom(typename std::map<std::int32_t, T>::iterator first) {
        constexpr std::size_t kFewKept = 8;
        std::size_t kept = 0;
        for (auto it = _versions.begin(); it != first && kept <= kFewKept; ++it) ++kept;
        if (kept > kFewKept || kept * 2 >= _versions.size()) {
            _versions.erase(first, _versions.end());
            return;
        }
        std::array<typename std::map<std::int32_t, T>::node_type, kFewKept> keep;
        for (std::size_t i = 0; i < kept; ++i) keep[i] = _versions.extract(_versions.begin());
        _versions.clear();
        for (std::size_t i = 0; i < kept; ++i) _versions.insert(_versions.end(), std::move(keep[i]));
    }

    void SyncLatest() {
        if (_versions.empty()) {
            _latest = nullptr;
            _latestKey = -1;
        } else {
            auto last = std::prev(_versions.end());
            _latest = &last->second;
            _latestKey = last->first;
        }
    }

    // The latest version (null when there is none) and its key; map nodes never move. First,
    // so an owner's walk finds them in the same cache line as the owner's start.
    T* _latest = nullptr;
    std::int32_t _latestKey = -1;
    std::map<std::int32_t, T> _versions;
    T _base{};
};

} // namespace kmr

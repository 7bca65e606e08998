#pragma once
// The phase walk's cache hints.
//
// A tick walks the whole tree four times in the same order, and each visit waits on a chain of
// loads (the object, its current record, the record's components, the child list) scattered over
// the heap. Every visit of a walk writes down the addresses it read; the next walk, at visit N,
// asks the cache for what visit N + kAhead read last time. The addresses are only prefetched,
// never read through, so one left stale by a change of the tree costs a wasted load and nothing
// else. Engine thread only (each thread keeps its own trail).

#include <cstddef>

namespace kmr {

class CComponentContainer;
class CNode;
class NObj;
enum class ObjPhase : unsigned char;

// Open while the object manager walks the scene for one phase; nested opens count once.
class ScenePhaseWalk {
public:
    ScenePhaseWalk();
    ~ScenePhaseWalk();
    ScenePhaseWalk(const ScenePhaseWalk&) = delete;
    ScenePhaseWalk& operator=(const ScenePhaseWalk&) = delete;
};

namespace phase_trail {

inline constexpr std::size_t kNoVisit = ~std::size_t{0};

// Starts the object's visit: notes its address and prefetches ahead. kNoVisit outside a walk.
std::size_t BeginVisit(const NObj& obj);
// Notes what the visit read of the object's current record: the record, its components and the
// node's child list.
void NoteRecord(std::size_t visit, ObjPhase phase, const CComponentContainer& record, const CNode* node);

} // namespace phase_trail
} // namespace kmr

#include "scene/PhaseTrail.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "scene/ComponentContainer.h"
#include "scene/Node.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

// One visit's addresses, a cache line each; an unused slot repeats the object's first line.
struct Visit {
    static constexpr std::size_t kSlots = 12;
    const char* lines[kSlots];
};

// How far ahead a visit prefetches. Further ahead only crowds the cache: a visit waits less on
// the latency of memory than on how much of it is in flight at once.
constexpr std::size_t kAhead = 4;

void Prefetch(const Visit& visit) {
    for (const char* line : visit.lines) __builtin_prefetch(line);
}

// The component phase of the walk that follows one of the given phase: a tick walks them in
// this order, so it is the one a visit's notes are for.
std::uint8_t NextPhase(ObjPhase phase) {
    switch (phase) {
    case ObjPhase::Update_First: return kPhaseUpdate;
    case ObjPhase::Update: return kPhaseFixed;
    case ObjPhase::Update_Fixed: return kPhaseLast;
    case ObjPhase::Update_Last: return kPhaseFirst;
    }
    return kPhaseAll;
}

// Two lists of visits, the last walk's and the one being walked; each keeps its storage, so a
// walk allocates only when the tree grew past every walk before it.
struct Trail {
    std::unique_ptr<Visit[]> previous;
    std::size_t previousSize = 0;
    std::unique_ptr<Visit[]> current;
    std::size_t currentSize = 0;
    std::size_t capacity = 0;
    int open = 0;

    Visit& Append() {
        if (currentSize == capacity) Grow();
        return current[currentSize++];
    }

    void Grow() {
        const std::size_t grown = capacity == 0 ? 1024 : capacity * 2;
        // Left uninitialised on purpose (visits are written before they are read); not every
        // standard library has make_unique_for_overwrite.
        std::unique_ptr<Visit[]> larger(new Visit[grown]);
        std::copy_n(current.get(), currentSize, larger.get());
        current = std::move(larger);
        // The other list takes the same size when the walk ends; its visits are kept.
        std::unique_ptr<Visit[]> other(new Visit[grown]);
        std::copy_n(previous.get(), previousSize, other.get());
        previous = std::move(other);
        capacity = grown;
    }
};

thread_local Trail t_trail;

} // namespace

ScenePhaseWalk::ScenePhaseWalk() {
    if (t_trail.open++ == 0) t_trail.currentSize = 0;
}

ScenePhaseWalk::~ScenePhaseWalk() {
    Trail& trail = t_trail;
    if (--trail.open != 0) return;
    trail.previous.swap(trail.current);
    trail.previousSize = trail.currentSize;
    trail.currentSize = 0;
}

namespace phase_trail {

std::size_t BeginVisit(const NObj& obj) {
    Trail& trail = t_trail;
    if (trail.open == 0) return kNoVisit;
    const std::size_t visit = trail.currentSize;
    if (visit + kAhead < trail.previousSize) Prefetch(trail.previous[visit + kAhead]);
    const char* at = reinterpret_cast<const char*>(&obj);
    Visit& noted = trail.Append();
    for (const char*& line : noted.lines) line = at;
    // The line after the base part, where a state object keeps its current record's address.
    noted.lines[1] = at + sizeof(NObj) + 8;
    return visit;
}

void NoteRecord(std::size_t visit, ObjPhase phase, const CComponentContainer& record, const CNode* node) {
    if (visit == kNoVisit) return;
    const char** lines = t_trail.current[visit].lines;
    const char* at = reinterpret_cast<const char*>(&record);
    // The record's first two lines (its bits and the list's header) and its first entries.
    lines[2] = at;
    lines[3] = at + 64;
    lines[4] = reinterpret_cast<const char*>(record.PeekComponentList().data() + 2);
    std::size_t slot = 5;
    if (node) {
        const CNode::ChildList& children = node->GetChildren();
        lines[slot++] = reinterpret_cast<const char*>(&children);
        if (!children.empty()) lines[slot++] = reinterpret_cast<const char*>(children.data());
    }
    // The components that take part in the phase walked next (a tick walks them in a fixed
    // order): the lines its phases read for the update phase, the first line for the others.
    const std::uint8_t next = NextPhase(phase);
    for (const ComponentRef& component : record.PeekComponentList()) {
        if (component.get() == node || !(component->GetPhases() & next)) continue;
        const char* start = reinterpret_cast<const char*>(component.get());
        const std::uint8_t count = next == kPhaseUpdate ? component->GetHotLines() : 1;
        for (std::uint8_t line = 0; line < count; ++line) {
            if (slot == Visit::kSlots) return;
            lines[slot++] = start + 64 * line;
        }
    }
}

} // namespace phase_trail
} // namespace kmr

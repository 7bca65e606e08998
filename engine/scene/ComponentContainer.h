#pragma once
// CComponentContainer: owns at most one component of each type and carries its object's
// per-frame phases to them.
//
// Every object state record is a container, and a script line that writes an object copies its
// record. A copy shares the components instead of cloning them: each one is cloned only when a
// holder first hands it out for use (GetComponent, FindComponent, the phases, the component
// list), so a new version costs one clone per component actually used and dropping it frees only
// those. Read-only looks (PeekComponent, HasComponent) clone nothing. Components are kept in one
// array ordered by their type's fixed ordinal; the phases walk it and the save writes it in that
// same order. Engine thread only.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "scene/Component.h"

namespace kmr {

class NObj;

// One held component as the component list hands it out.
class ComponentRef {
public:
    ComponentRef() = default;
    explicit ComponentRef(CComponent* component) : _component(component) {}
    CComponent* get() const { return _component; }
    CComponent* operator->() const { return _component; }
    CComponent& operator*() const { return *_component; }
    explicit operator bool() const { return _component != nullptr; }

private:
    CComponent* _component = nullptr;
};

// The components of a container in ordinal order. Up to kInline of them sit in the container
// itself (every engine record fits), so a copied record makes no list of its own on the heap.
// Only the container changes it; ownership stays with the container.
class ComponentList {
public:
    static constexpr std::size_t kInline = 8;

    ComponentList() = default;
    ComponentList(const ComponentList&) = delete;
    ComponentList& operator=(const ComponentList&) = delete;
    ComponentList(ComponentList&& other) noexcept { Take(other); }
    ComponentList& operator=(ComponentList&& other) noexcept {
        if (&other != this) Take(other);
        return *this;
    }

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const ComponentRef* data() const { return _heap ? _heap.get() : _inline.data(); }
    ComponentRef* data() { return _heap ? _heap.get() : _inline.data(); }
    const ComponentRef* begin() const { return data(); }
    const ComponentRef* end() const { return data() + _size; }
    ComponentRef* begin() { return data(); }
    ComponentRef* end() { return data() + _size; }
    const ComponentRef& operator[](std::size_t index) const { return data()[index]; }
    ComponentRef& operator[](std::size_t index) { return data()[index]; }

    void Insert(std::size_t at, CComponent* component);
    void Append(CComponent* component) { Insert(_size, component); }
    // Forgets the entries; the caller has dealt with the components.
    void Clear() {
        _heap.reset();
        _capacity = kInline;
        _size = 0;
    }

private:
    void Take(ComponentList& other);

    // The count and the spilled list first: a walk reads them before the entries.
    std::uint32_t _size = 0;
    std::uint32_t _capacity = kInline;
    std::unique_ptr<ComponentRef[]> _heap;
    std::array<ComponentRef, kInline> _inline{};
};

class CComponentContainer {
public:
    CComponentContainer() = default;
    // Holds the same components as the other (shared until one side uses them), with its owner.
    CComponentContainer(const CComponentContainer& other);
    CComponentContainer(CComponentContainer&& other) noexcept;
    // Assignment of state records is CopyFrom: components of a type the source lacks stay.
    CComponentContainer& operator=(const CComponentContainer& other);
    CComponentContainer& operator=(CComponentContainer&& other) noexcept;
    virtual ~CComponentContainer();

    // Takes each component of the source (shared, as in a copy), replacing one of the same
    // type, and takes the source's owner.
    void CopyFrom(const CComponentContainer& source);

    // Stores a component that belongs to no container, replacing (and destroying) one of the
    // same type. Null, after a failed check, for a missing or already stored component; one
    // stored elsewhere stays with its container, untouched.
    CComponent* EmplaceComponent(std::unique_ptr<CComponent> component);

    NObj* GetOwnerObj() const { return _owner; }
    // A new owner may mean a new parent chain for the matrices composed from this record. A
    // different owner also takes its own copy of every shared component: the components of two
    // objects never reach each other's owner.
    void SetOwner(NObj* owner);

    // Asks the cache for what this container owns, ahead of its destruction: round 0 the
    // component list, round 1 the components (which needs the list loaded by then).
    void PrefetchOwned(int round) const {
        if (round == 0) {
            if (_components.size() > ComponentList::kInline) __builtin_prefetch(_components.data());
            return;
        }
        for (const auto& component : _components) __builtin_prefetch(component.get());
    }

    // The components as stored, for cache hints only: neither clones nor claims a shared one.
    const ComponentList& PeekComponentList() const { return _components; }

    // The components in update and save order, each this container's own (shared ones are
    // cloned first), since callers may write to them.
    const ComponentList& GetComponentMap() const {
        OwnAll();
        return _components;
    }

    void Update_First();
    // Update then UpdateInput of each component in turn; a component that used the input does
    // not stop the others.
    void Update();
    void Update_Last();
    void Update_Fixed();
    void OnRevive();
    void OnTerminate();

    // The component of type T, or null after the failed check "false" when there is none:
    // callers that may meet a container without it ask HasComponent<T> first. The component is
    // this container's own: writing to it changes no other record.
    template <typename T>
    T* GetComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        return static_cast<T*>(GetComponent(T::kOrdinal));
    }

    // The component of type T, or null without a report: for containers that may lack it.
    // Like GetComponent, this container's own.
    template <typename T>
    T* FindComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        const std::size_t index = IndexOf(T::kOrdinal);
        return index == kNone ? nullptr : static_cast<T*>(Own(index));
    }

    // The component of type T for reading only, or null: a shared one stays shared.
    template <typename T>
    const T* PeekComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        const std::size_t index = IndexOf(T::kOrdinal);
        return index == kNone ? nullptr : static_cast<const T*>(Peek(index));
    }

    template <typename T>
    bool HasComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        return IndexOf(T::kOrdinal) != kNone;
    }

    // Builds a T from the arguments and stores it, replacing a T already present.
    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<CComponent, T>);
        return *static_cast<T*>(EmplaceComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    // Answered from the presence bits alone: a phase walk asks for the node of every object, and
    // reading each component's ordinal would touch every component.
    std::size_t IndexOf(ComponentOrdinal ordinal) const {
        const unsigned value = static_cast<unsigned>(ordinal);
        const std::uint64_t word = _present[value >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (value & 63);
        if (!(word & bit)) return kNone;
        std::size_t index = static_cast<std::size_t>(std::popcount(word & (bit - 1)));
        for (unsigned w = 0; w < (value >> 6); ++w) index += static_cast<std::size_t>(std::popcount(_present[w]));
        return index;
    }
    bool MaybeShared(std::size_t index) const { return index >= 64 || (_maybeShared >> index) & 1; }
    // The component at the index, this container's alone from now on: a shared one is replaced
    // by a clone. Cloning changes no value, only which copy this record holds, so the read
    // accessors may do it.
    CComponent* Own(std::size_t index) const {
        if (!MaybeShared(index)) return _components[index].get();
        return OwnShared(index);
    }
    CComponent* OwnShared(std::size_t index) const;
    void OwnAll() const;
    const CComponent* Peek(std::size_t index) const;
    CComponent* GetComponent(ComponentOrdinal ordinal) const;
    // Holds the component in the slot of its ordinal; one already there is let go. The
    // component is either new to every container or shared in (then counted by the caller).
    CComponent* Place(CComponent* component, bool shared);
    // This container's hold on the component ends: the last holder frees it.
    void Release(CComponent* component) const;
    void ReleaseAll();
    // Recomputes the presence bits and the phases from the components.
    void Reindex();
    bool TakesPart(std::size_t index, std::uint8_t phase) const {
        const std::uint8_t phases = index < 16 ? static_cast<std::uint8_t>(_componentPhases >> (4 * index))
                                               : _components[index]->GetPhases();
        return (phases & phase) != 0;
    }
    // Runs the member on each component that takes part in the phase (all of them for
    // kPhaseAll), each this container's own and marked running during the call.
    template <typename Call>
    void Broadcast(std::uint8_t phase, Call call);

    // What every phase reads of a record comes first, so that a walk touches as few cache lines
    // of it as it can: the owner, the phases, the presence and sharing bits, then the list.
    NObj* _owner = nullptr;
    // The components' declared phases, four bits each for the first sixteen (so a phase walk
    // skips a component without touching it), and their union: a phase nobody takes part in
    // costs nothing.
    std::uint8_t _phases = 0;
    std::uint64_t _componentPhases = 0;
    // One bit per index below 64: set when the component there may be held by another container
    // too (a copy sets it on both sides); clear means this container's alone. Components from
    // index 64 on are always asked.
    mutable std::uint64_t _maybeShared = 0;
    // One bit per ordinal held; the components are in ordinal order, so a component's index is
    // the number of bits below its own.
    std::array<std::uint64_t, 4> _present{};
    mutable ComponentList _components;
};

} // namespace kmr

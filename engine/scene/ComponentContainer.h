#pragma once
// CComponentContainer: owns at most one component of each type and carries its object's
// per-frame phases to them.
//
// Every object state record is a container, so copying a record (a new script-line version)
// clones each component once: O(number of components), no hashing. Components are kept in one
// array ordered by their type's fixed ordinal; the phases walk it and the save writes it in that
// same order. Engine thread only.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/Component.h"

namespace kmr {

class NObj;

class CComponentContainer {
public:
    using ComponentList = std::vector<std::unique_ptr<CComponent>>;

    CComponentContainer() = default;
    // Starts empty, then CopyFrom: every component cloned, the owner carried over.
    CComponentContainer(const CComponentContainer& other);
    CComponentContainer(CComponentContainer&& other) noexcept;
    // Assignment of state records is CopyFrom: components of a type the source lacks stay.
    CComponentContainer& operator=(const CComponentContainer& other);
    CComponentContainer& operator=(CComponentContainer&& other) noexcept;
    virtual ~CComponentContainer();

    // Clones each component of the source into this container, replacing one of the same type,
    // and takes the source's owner.
    void CopyFrom(const CComponentContainer& source);

    // Stores a component that belongs to no container, replacing (and destroying) one of the
    // same type. Null, after a failed check, for a missing or already stored component; one
    // stored elsewhere stays with its container, untouched.
    CComponent* EmplaceComponent(std::unique_ptr<CComponent> component);

    NObj* GetOwnerObj() const { return _owner; }
    // A new owner may mean a new parent chain for the matrices composed from this record.
    void SetOwner(NObj* owner);

    // Asks the cache for what this container owns, ahead of its destruction: round 0 the
    // component list, round 1 the components (which needs the list loaded by then).
    void PrefetchOwned(int round) const {
        if (round == 0) {
            if (!_components.empty()) __builtin_prefetch(_components.data());
            return;
        }
        for (const auto& component : _components) __builtin_prefetch(component.get());
    }

    // The components in update and save order.
    const ComponentList& GetComponentMap() const { return _components; }

    void Update_First();
    // Update then UpdateInput of each component in turn; a component that used the input does
    // not stop the others.
    void Update();
    void Update_Last();
    void Update_Fixed();
    void OnRevive();
    void OnTerminate();

    // The component of type T, or null after the failed check "false" when there is none:
    // callers that may meet a container without it ask HasComponent<T> first.
    template <typename T>
    T* GetComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        return static_cast<T*>(GetComponent(T::kOrdinal));
    }

    // The component of type T, or null without a report: for containers that may lack it.
    template <typename T>
    T* FindComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        return static_cast<T*>(Find(T::kOrdinal));
    }

    template <typename T>
    bool HasComponent() const {
        static_assert(std::is_base_of_v<CComponent, T>);
        return Find(T::kOrdinal) != nullptr;
    }

    // Builds a T from the arguments and stores it, replacing a T already present.
    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<CComponent, T>);
        return *static_cast<T*>(EmplaceComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }

private:
    // Answered from the presence bits alone: a phase walk asks for the node of every object, and
    // reading each component's ordinal would touch every component.
    CComponent* Find(ComponentOrdinal ordinal) const {
        const unsigned value = static_cast<unsigned>(ordinal);
        const std::uint64_t word = _present[value >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (value & 63);
        if (!(word & bit)) return nullptr;
        std::size_t index = static_cast<std::size_t>(std::popcount(word & (bit - 1)));
        for (unsigned w = 0; w < (value >> 6); ++w) index += static_cast<std::size_t>(std::popcount(_present[w]));
        return _components[index].get();
    }
    CComponent* GetComponent(ComponentOrdinal ordinal) const;
    void AdoptAll();
    // Recomputes the presence bits and the phases from the components.
    void Reindex();
    bool TakesPart(std::size_t index, std::uint8_t phase) const {
        const std::uint8_t phases = index < 16 ? static_cast<std::uint8_t>(_componentPhases >> (4 * index))
                                               : _components[index]->GetPhases();
        return (phases & phase) != 0;
    }

    NObj* _owner = nullptr;
    ComponentList _components;
    // One bit per ordinal held; the components are in ordinal order, so a component's index is
    // the number of bits below its own.
    std::array<std::uint64_t, 4> _present{};
    // The components' declared phases, four bits each for the first sixteen (so a phase walk
    // skips a component without touching it), and their union: a phase nobody takes part in
    // costs nothing.
    std::uint64_t _componentPhases = 0;
    std::uint8_t _phases = 0;
};

} // namespace kmr

#pragma once
// CComponentContainer: owns at most one component of each type and carries its object's
// per-frame phases to them.
//
// Every object state record is a container, so copying a record (a new script-line version)
// clones each component once: O(number of components), no hashing. Components are kept in one
// array ordered by their type's fixed ordinal; the phases walk it and the save writes it in that
// same order. Engine thread only.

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
    CComponent* Find(ComponentOrdinal ordinal) const;
    CComponent* GetComponent(ComponentOrdinal ordinal) const;
    void AdoptAll();

    NObj* _owner = nullptr;
    ComponentList _components;
};

} // namespace kmr

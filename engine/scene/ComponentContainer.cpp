#include "scene/ComponentContainer.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/Log.h"
#include "scene/SceneStamp.h"

namespace kmr {

namespace {

bool OrdinalLess(const std::unique_ptr<CComponent>& component, ComponentOrdinal ordinal) {
    return component->GetOrdinal() < ordinal;
}

} // namespace

CComponentContainer::CComponentContainer(const CComponentContainer& other) {
    // The source is already in order, so a straight clone keeps it; no search per component.
    _components.reserve(other._components.size());
    for (const auto& component : other._components) {
        _components.push_back(component->Clone());
        _components.back()->_container = this;
    }
    _owner = other._owner;
    _present = other._present;
    _componentPhases = other._componentPhases;
    _phases = other._phases;
}

CComponentContainer::CComponentContainer(CComponentContainer&& other) noexcept
    : _owner(other._owner), _components(std::move(other._components)), _present(other._present),
      _componentPhases(other._componentPhases), _phases(other._phases) {
    other._components.clear();
    other._present = {};
    other._componentPhases = 0;
    other._phases = 0;
    AdoptAll();
}

CComponentContainer& CComponentContainer::operator=(const CComponentContainer& other) {
    CopyFrom(other);
    return *this;
}

CComponentContainer& CComponentContainer::operator=(CComponentContainer&& other) noexcept {
    if (&other == this) return *this;
    // Same outcome as CopyFrom, moving instead of cloning.
    for (auto& component : other._components) {
        component->_container = nullptr;
        EmplaceComponent(std::move(component));
    }
    other._components.clear();
    other.Reindex();
    _owner = other._owner;
    BumpSceneChangeStamp();
    return *this;
}

CComponentContainer::~CComponentContainer() {
    // Each destructor starts with a load from its component, and those lie apart: start them all
    // before the first one runs.
    PrefetchOwned(1);
}

void CComponentContainer::SetOwner(NObj* owner) {
    _owner = owner;
    BumpSceneChangeStamp();
}

void CComponentContainer::CopyFrom(const CComponentContainer& source) {
    if (&source == this) return;
    for (const auto& component : source._components) EmplaceComponent(component->Clone());
    _owner = source._owner;
    BumpSceneChangeStamp();
}

CComponent* CComponentContainer::EmplaceComponent(std::unique_ptr<CComponent> component) {
    KMR_CHECK(component && !component->HasContainer());
    if (!component) return nullptr;
    if (component->HasContainer()) {
        // Its container owns it: let go without destroying it under that container's feet.
        (void)component.release();
        return nullptr;
    }

    const ComponentOrdinal ordinal = component->GetOrdinal();
    auto slot = std::lower_bound(_components.begin(), _components.end(), ordinal, OrdinalLess);
    if (slot != _components.end() && (*slot)->GetOrdinal() == ordinal) {
        // Two component types sharing one ordinal would hand out the wrong type later.
        KMR_CHECK(typeid(**slot) == typeid(*component));
        *slot = std::move(component);
    } else {
        slot = _components.insert(slot, std::move(component));
    }
    (*slot)->_container = this;
    CComponent* stored = slot->get();
    Reindex();
    BumpSceneChangeStamp();
    return stored;
}

void CComponentContainer::Update_First() {
    if (!(_phases & kPhaseFirst)) return;
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) {
        if (TakesPart(i, kPhaseFirst)) _components[i]->Update_First();
    }
}

void CComponentContainer::Update() {
    if (!(_phases & kPhaseUpdate)) return;
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) {
        if (!TakesPart(i, kPhaseUpdate)) continue;
        CComponent& component = *_components[i];
        component.Update();
        component.UpdateInput();
    }
}

void CComponentContainer::Update_Last() {
    if (!(_phases & kPhaseLast)) return;
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) {
        if (TakesPart(i, kPhaseLast)) _components[i]->Update_Last();
    }
}

void CComponentContainer::Update_Fixed() {
    if (!(_phases & kPhaseFixed)) return;
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) {
        if (TakesPart(i, kPhaseFixed)) _components[i]->Update_Fixed();
    }
}

void CComponentContainer::OnRevive() {
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) _components[i]->OnRevive();
}

void CComponentContainer::OnTerminate() {
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) _components[i]->OnTerminate();
}

CComponent* CComponentContainer::GetComponent(ComponentOrdinal ordinal) const {
    CComponent* component = Find(ordinal);
    if (!component) KMR_CHECK(false);
    return component;
}

void CComponentContainer::AdoptAll() {
    for (auto& component : _components) component->_container = this;
}

void CComponentContainer::Reindex() {
    _present = {};
    _componentPhases = 0;
    _phases = 0;
    for (std::size_t i = 0; i < _components.size(); ++i) {
        const CComponent& component = *_components[i];
        const unsigned value = static_cast<unsigned>(component.GetOrdinal());
        _present[value >> 6] |= std::uint64_t{1} << (value & 63);
        if (i < 16) _componentPhases |= std::uint64_t{component.GetPhases()} << (4 * i);
        _phases |= component.GetPhases();
    }
}

} // namespace kmr

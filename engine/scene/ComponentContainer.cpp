#include "scene/ComponentContainer.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/Log.h"
#include "scene/SceneStamp.h"

namespace kmr {

void ComponentList::Insert(std::size_t at, CComponent* component) {
    if (_size == _capacity) {
        const std::uint32_t capacity = _capacity * 2;
        auto grown = std::make_unique<ComponentRef[]>(capacity);
        std::copy(begin(), end(), grown.get());
        _heap = std::move(grown);
        _capacity = capacity;
    }
    ComponentRef* entries = data();
    std::copy_backward(entries + at, entries + _size, entries + _size + 1);
    entries[at] = ComponentRef(component);
    ++_size;
}

void ComponentList::Take(ComponentList& other) {
    _heap = std::move(other._heap);
    _inline = other._inline;
    _size = other._size;
    _capacity = other._capacity;
    other.Clear();
}

namespace {

// Moves the bits at and above the index one place up, leaving the index clear.
std::uint64_t OpenBit(std::uint64_t bits, std::size_t index) {
    if (index >= 64) return bits;
    const std::uint64_t below = index == 0 ? 0 : bits & ((std::uint64_t{1} << index) - 1);
    return below | ((bits & ~below) << 1);
}

} // namespace

CComponentContainer::CComponentContainer(const CComponentContainer& other) {
    // The source is already in order, so its list is taken as it stands; no search per component.
    for (const auto& entry : other._components) {
        CComponent* component = entry.get();
        if (component->_running) {
            // Code running on it writes through its own this: the copy keeps what it was.
            std::unique_ptr<CComponent> clone = component->Clone();
            clone->_container = this;
            _components.Append(clone.release());
            continue;
        }
        ++component->_shares;
        _components.Append(component);
    }
    // Both sides now hold the shared ones; a running component's clone is ours alone, and the
    // original is asked about before its next use anyway.
    _maybeShared = ~std::uint64_t{0};
    other._maybeShared = ~std::uint64_t{0};
    _owner = other._owner;
    _present = other._present;
    _componentPhases = other._componentPhases;
    _phases = other._phases;
}

CComponentContainer::CComponentContainer(CComponentContainer&& other) noexcept
    : _owner(other._owner), _phases(other._phases), _componentPhases(other._componentPhases),
      _maybeShared(other._maybeShared), _present(other._present), _components(std::move(other._components)) {
    other._maybeShared = 0;
    other._present = {};
    other._componentPhases = 0;
    other._phases = 0;
    for (auto& component : _components) component->_container = this;
}

CComponentContainer& CComponentContainer::operator=(const CComponentContainer& other) {
    CopyFrom(other);
    return *this;
}

CComponentContainer& CComponentContainer::operator=(CComponentContainer&& other) noexcept {
    if (&other == this) return *this;
    // Same outcome as CopyFrom, moving the holds instead of adding to them.
    for (std::size_t i = 0, n = other._components.size(); i < n; ++i) {
        CComponent* component = other._components[i].get();
        if (component->_container == &other) component->_container = nullptr;
        Place(component, other.MaybeShared(i));
    }
    other._components.Clear();
    other._maybeShared = 0;
    other.Reindex();
    _owner = other._owner;
    BumpSceneChangeStamp();
    return *this;
}

CComponentContainer::~CComponentContainer() {
    // Each destructor starts with a load from its component, and those lie apart: start them all
    // before the first one runs.
    PrefetchOwned(1);
    ReleaseAll();
}

void CComponentContainer::SetOwner(NObj* owner) {
    if (owner != _owner) OwnAll();
    _owner = owner;
    BumpSceneChangeStamp();
}

void CComponentContainer::CopyFrom(const CComponentContainer& source) {
    if (&source == this) return;
    for (std::size_t i = 0, n = source._components.size(); i < n; ++i) {
        CComponent* component = source._components[i].get();
        if (component->_running) {
            EmplaceComponent(component->Clone());
            continue;
        }
        ++component->_shares;
        if (i < 64) source._maybeShared |= std::uint64_t{1} << i;
        Place(component, true);
    }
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
    return Place(component.release(), false);
}

CComponent* CComponentContainer::Place(CComponent* component, bool shared) {
    const ComponentOrdinal ordinal = component->GetOrdinal();
    auto slot = std::lower_bound(_components.begin(), _components.end(), ordinal,
                                 [](const ComponentRef& held, ComponentOrdinal wanted) { return held->GetOrdinal() < wanted; });
    const auto index = static_cast<std::size_t>(slot - _components.begin());
    if (slot != _components.end() && (*slot)->GetOrdinal() == ordinal) {
        // Two component types sharing one ordinal would hand out the wrong type later.
        const CComponent& held = **slot;
        KMR_CHECK(typeid(held) == typeid(*component));
        CComponent* replaced = slot->get();
        *slot = ComponentRef(component);
        Release(replaced);
    } else {
        _components.Insert(index, component);
        _maybeShared = OpenBit(_maybeShared, index);
    }
    if (index < 64) {
        const std::uint64_t bit = std::uint64_t{1} << index;
        _maybeShared = shared ? (_maybeShared | bit) : (_maybeShared & ~bit);
    }
    if (!component->_container) component->_container = this;
    Reindex();
    BumpSceneChangeStamp();
    return component;
}

CComponent* CComponentContainer::OwnShared(std::size_t index) const {
    CComponent* component = _components[index].get();
    auto* self = const_cast<CComponentContainer*>(this);
    if (component->_shares != 0) {
        std::unique_ptr<CComponent> clone = component->Clone();
        clone->_container = self;
        Release(component);
        component = clone.release();
        _components[index] = ComponentRef(component);
        // Another component now answers for this ordinal: what was read from the shared one is
        // no longer what a write will change.
        BumpSceneChangeStamp();
    } else {
        component->_container = self;
    }
    if (index < 64) _maybeShared &= ~(std::uint64_t{1} << index);
    return component;
}

void CComponentContainer::OwnAll() const {
    if (!_maybeShared && _components.size() <= 64) return;
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) Own(i);
}

const CComponent* CComponentContainer::Peek(std::size_t index) const {
    CComponent* component = _components[index].get();
    // A shared component may have lost the holder it pointed at; any holder will do.
    if (MaybeShared(index) && !component->_container) component->_container = const_cast<CComponentContainer*>(this);
    return component;
}

void CComponentContainer::Release(CComponent* component) const {
    if (component->_shares == 0) {
        delete component;
        return;
    }
    --component->_shares;
    if (component->_container == this) component->_container = nullptr;
}

void CComponentContainer::ReleaseAll() {
    for (const auto& component : _components) Release(component.get());
    _components.Clear();
    _maybeShared = 0;
}

template <typename Call>
void CComponentContainer::Broadcast(std::uint8_t phase, Call call) {
    for (std::size_t i = 0, n = _components.size(); i < n; ++i) {
        if (phase != kPhaseAll && !TakesPart(i, phase)) continue;
        CComponent* component = Own(i);
        ++component->_running;
        call(*component);
        --component->_running;
    }
}

void CComponentContainer::Update_First() {
    if (!(_phases & kPhaseFirst)) return;
    Broadcast(kPhaseFirst, [](CComponent& component) { component.Update_First(); });
}

void CComponentContainer::Update() {
    if (!(_phases & kPhaseUpdate)) return;
    Broadcast(kPhaseUpdate, [](CComponent& component) {
        component.Update();
        component.UpdateInput();
    });
}

void CComponentContainer::Update_Last() {
    if (!(_phases & kPhaseLast)) return;
    Broadcast(kPhaseLast, [](CComponent& component) { component.Update_Last(); });
}

void CComponentContainer::Update_Fixed() {
    if (!(_phases & kPhaseFixed)) return;
    Broadcast(kPhaseFixed, [](CComponent& component) { component.Update_Fixed(); });
}

void CComponentContainer::OnRevive() {
    Broadcast(kPhaseAll, [](CComponent& component) { component.OnRevive(); });
}

void CComponentContainer::OnTerminate() {
    Broadcast(kPhaseAll, [](CComponent& component) { component.OnTerminate(); });
}

CComponent* CComponentContainer::GetComponent(ComponentOrdinal ordinal) const {
    const std::size_t index = IndexOf(ordinal);
    if (index == kNone) {
        KMR_CHECK(false);
        return nullptr;
    }
    return Own(index);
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

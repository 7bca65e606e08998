#include "scene/Playable.h"

#include <pugixml.hpp>

#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/Node.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

// The CPlayable of the object's parent in its current version; null when there is no alive
// parent or the parent carries none, which ends the inherited chain.
const CPlayable* ParentPlayable(const CComponent& component) {
    NObj* owner = component.GetContainer()->GetOwnerObj();
    if (!owner) return nullptr;
    const CNode* node = owner->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    NObj* parent = node ? node->GetParent() : nullptr;
    if (!parent) return nullptr;
    return parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CPlayable>();
}

} // namespace

std::unique_ptr<CComponent> CPlayable::Clone() const { return std::make_unique<CPlayable>(*this); }

void CPlayable::SaveToData(pugi::xml_node components) {
    components.append_child("CPlayable").append_attribute("_state") = static_cast<int>(_state);
}

std::unique_ptr<CPlayable> CPlayable::CreateFromData(pugi::xml_node component_node, PlayState fallback) {
    if (!CheckComponentNodeName(component_node, "CPlayable")) return nullptr;
    auto playable = std::make_unique<CPlayable>(PlayState::not_started);
    const pugi::xml_attribute state = component_node.attribute("_state");
    playable->_state = state ? static_cast<PlayState>(state.as_int()) : fallback;
    return playable;
}

PlayState CPlayable::GetPlayState() const {
    if (!HasContainer()) {
        GetContainer();  // reports the failed check
        return _state;
    }
    // A stopped holder anywhere in the chain wins over a paused one; either wins over the own
    // state, so a paused child of a playing parent stays paused.
    bool paused = _state == PlayState::paused;
    if (_state == PlayState::stopped) return PlayState::stopped;
    // Bounded by the depth of the tree: parent links never form a loop.
    for (const CPlayable* at = ParentPlayable(*this); at; at = at->HasContainer() ? ParentPlayable(*at) : nullptr) {
        if (at->_state == PlayState::stopped) return PlayState::stopped;
        if (at->_state == PlayState::paused) paused = true;
    }
    return paused ? PlayState::paused : _state;
}

void CPlayable::SetPlayState(PlayState state, bool notify_only) {
    if (notify_only) {
        if (on_change) on_change(state, PlayState::unknown);
        return;
    }
    if (state_source) {
        // A source that knows nothing (a sound without a device) leaves the stored state alone.
        if (const PlayState reported = state_source(); reported != PlayState::unknown) _state = reported;
    }
    if (state == PlayState::playing && _state == PlayState::playing) return;
    _state_prev = _state;
    _state = state;
    if (on_change) on_change(_state, _state_prev);
}

void CPlayable::Update() {
    if (!state_source) return;
    const PlayState reported = state_source();
    // Compared with the own state, not the inherited one: a player under a paused parent that
    // reports its own state must not push a version every tick.
    if (reported == PlayState::unknown || reported == _state) return;
    NObj* owner = GetContainer() ? GetContainer()->GetOwnerObj() : nullptr;
    KMR_CHECK(owner);
    if (!owner) return;
    CPlayable* writable = owner->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CPlayable>();
    if (writable) writable->SetPlayState(reported);
}

void CPlayable::OnTerminate() { SetPlayState(PlayState::paused, true); }

void CPlayable::OnRevive() { SetPlayState(_state, true); }

std::unique_ptr<CComponent> CVolume::Clone() const { return std::make_unique<CVolume>(*this); }

void CVolume::SaveToData(pugi::xml_node components) { components.append_child("CVolume").append_attribute("val") = val; }

std::unique_ptr<CVolume> CVolume::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CVolume")) return nullptr;
    auto volume = std::make_unique<CVolume>();
    volume->val = 0.0f;
    if (!ReadSavedFloat(component_node, "val", volume->val)) return nullptr;
    return volume;
}

} // namespace kmr

#pragma once
// NState_Abstract: base of every object state record. A record is a component container, so
// one state version carries that version's components and a rollback brings them all back.

#include "scene/ComponentContainer.h"

namespace kmr {

class NState_Abstract : public CComponentContainer {
public:
    // Every record holds from birth a node (its place in the tree) and a location (the screen
    // space and script position it was made in), added in that order.
    NState_Abstract();
    NState_Abstract(const NState_Abstract&) = default;
    NState_Abstract(NState_Abstract&&) noexcept = default;
    NState_Abstract& operator=(const NState_Abstract&) = default;
    NState_Abstract& operator=(NState_Abstract&&) noexcept = default;
    ~NState_Abstract() override = default;
};

} // namespace kmr

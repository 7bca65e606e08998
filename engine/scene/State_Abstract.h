#pragma once
// NState_Abstract: base of every object state record. A record is a component container, so
// one state version carries that version's components and a rollback brings them all back.

#include "scene/ComponentContainer.h"

namespace kmr {

class NState_Abstract : public CComponentContainer {
public:
    // The node and location components that every record holds from birth are added here by
    // the object tree's code.
    NState_Abstract() = default;
    NState_Abstract(const NState_Abstract&) = default;
    NState_Abstract(NState_Abstract&&) noexcept = default;
    NState_Abstract& operator=(const NState_Abstract&) = default;
    NState_Abstract& operator=(NState_Abstract&&) noexcept = default;
    ~NState_Abstract() override = default;
};

} // namespace kmr

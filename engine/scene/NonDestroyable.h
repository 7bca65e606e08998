#pragma once
// CNonDestroyable: a marker without data. An object whose current state holds it refuses
// destruction and is always saved, from the line of that state version on.

#include "scene/Component.h"

namespace kmr {

class CNonDestroyable : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::NonDestroyable;

    CNonDestroyable() : CComponent(kOrdinal, kPhaseNone) {}

    std::unique_ptr<CComponent> Clone() const override;
};

} // namespace kmr

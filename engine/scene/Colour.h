#pragma once
// CColour: an object's own tint and opacity. The colour an object is drawn with (its world
// colour) inherits only opacity from the parents, through the unbroken chain of parents that
// carry a CColour; red, green and blue are always the object's own. Engine thread only.

#include <memory>

#include "foundation/Colour.h"
#include "scene/Component.h"

namespace kmr {

class CColour : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Colour;

    CColour() : CComponent(kOrdinal, kPhaseNone) {}
    CColour(const CColour& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;

    // Null after a failed check for an element of another name. A missing "_val" child leaves
    // opaque white; a missing channel reads 255, so a partial save never turns an object
    // invisible.
    static std::unique_ptr<CColour> CreateFromData(pugi::xml_node component_node);

    const CoreMath::Colour& GetColour() const { return _val; }
    void SetColour(const CoreMath::Colour& colour) { _val = colour; }
    // (own r, own g, own b, parent's world a / 255 x own a), or the own colour when the alive
    // parent has no CColour.
    CoreMath::Colour GetColourWorld() const;

private:
    CoreMath::Colour _val;
};

} // namespace kmr

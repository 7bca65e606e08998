#pragma once
// CLocation: where something was made. The screen space on top of the stack, the parser that
// owns it and the script position (or the non-script source) of the line being executed are
// captured once, at construction; copies carry them unchanged, except that the parser id is
// forgotten once that parser is gone. Screen-space filters (collisions, clicks, tweens) ask
// IsCurrentScreenSpace so that only objects of the topmost screen space react.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "scene/Component.h"

namespace kmr {

class CLocation : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Location;

    // Captures the current place.
    CLocation();
    CLocation(const CLocation& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;
    // Forgets the parser id once no parser has it.
    void Update_First() override;

    // A location filled from the saved element (missing attributes read as empty and 0); null
    // after a failed check for an element of another name.
    static std::unique_ptr<CLocation> CreateFromData(pugi::xml_node component_node);
    // The place a component made now records as created_at (see there).
    static std::wstring CurrentPlaceText();

    const std::wstring& GetScreenSpaceName() const { return screenspace_name; }
    // Whether the captured screen space is the topmost one now (exact, whole-name comparison).
    bool IsCurrentScreenSpace() const;

    std::wstring screenspace_name;
    // Position in the screen-space stack, from 0 at the bottom; -1 when there was no stack.
    std::int32_t screenspace_index = -1;
    std::int32_t parser_unique_id = -1;
    // "<script>:<line>", or "temp. line: <line text>[, source: <source>]" for a line that no
    // parser was parsing; empty without a parser manager.
    std::wstring created_at;
};

} // namespace kmr

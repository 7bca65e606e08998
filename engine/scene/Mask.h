#pragma once
// CMask: the object is drawn through an alpha mask, the image of a mask object (type "mask").
// The mask object is held by pointer and by name; a mask restored from a save knows only the
// name, and the renderer finds the object again by it. apply_type 0 multiplies the object's
// alpha by the mask's (the object shows only inside the mask); 1 inverts it (the mask cuts its
// shape out of the object). Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "scene/Component.h"

namespace kmr {

class NObj;

class CMask : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Mask;

    CMask() : CComponent(kOrdinal, kPhaseNone) {}
    // Copies share the mask object.
    CMask(const CMask& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;

    // Null after a failed check for an element of another name; the mask object stays empty,
    // missing attributes read as empty and 0.
    static std::unique_ptr<CMask> CreateFromData(pugi::xml_node component_node);

    // Stores the mask object, its current name and the apply type; true. False, after a failed
    // check, without a mask object.
    bool ApplyMask(const std::shared_ptr<NObj>& mask, std::int32_t apply_type);

    // The automatic mask of a new object, before its first update: when the system state's
    // "autoApplyMask" is on and its name names a mask object, the object's writable state gets
    // that mask. False (after the error "ApplyMask failed for obj: '{}'") only when applying
    // failed; no mask object under the name leaves the object unmasked and gives true.
    static bool ApplyAutoMask(NObj& obj);

    std::shared_ptr<NObj> mask_obj;
    // Empty: no mask.
    std::wstring mask_name;
    std::int32_t apply_type = 0;
};

} // namespace kmr

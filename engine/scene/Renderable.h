#pragma once
// CRenderable: the component of every drawn object. It holds how the object meets the camera
// (its camera relationship), a depth-resolution flag and the blend state it is drawn with, and
// it decides whether the object takes part in a save-slot screenshot. Engine thread only.

#include <cstdint>
#include <memory>

#include "foundation/BlendMode.h"
#include "scene/Component.h"

namespace kmr {

class CRenderable : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Renderable;

    // Values of _camera_relationship.
    enum CameraRelationship : std::int32_t {
        camera_current_mode = 0,  // the camera's current 2D or 3D view
        camera_on_camera = 1,     // fixed to the screen
        camera_2d_view = 2,
        camera_3d_view = 3,
        camera_lock_y = 4,   // as 0, and keeps facing the camera about y
        camera_lock_xy = 5,  // as 4, about x as well
    };

    CRenderable() : CComponent(kOrdinal, kPhaseNone) {}
    CRenderable(const CRenderable& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;

    // Null after a failed check for an element of another name. Missing blend attributes keep
    // the normal blend mode (all zeros would be no valid blend state).
    static std::unique_ptr<CRenderable> CreateFromData(pugi::xml_node component_node);

    // Always true outside the save-slot screenshot draw. During it, an object without a name or
    // one the system state keeps out of screenshots is left out (logged "NOT SAVING IN SS: ").
    bool IsRenderable() const;

    std::int32_t _camera_relationship = camera_current_mode;
    // Set for objects of the walk-area commands; carried, copied and saved.
    std::int32_t _same_z_resolution = 0;
    BlendMode blendMode;
};

} // namespace kmr

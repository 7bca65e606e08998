#pragma once
// CManipulateObj: the editor's preview object for an insert-command tool. It keeps the object at
// a fixed place in front of the camera, lets it follow the mouse and lets the wheel scale it; a
// left click leaves the chosen position and scale, the preview's sequence number and a free
// object name in CoreVars::insertPreview for the editor and destroys the object. Edit mode only:
// play mode destroys the object at its next update. Not saved. Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "foundation/Vector3.h"
#include "scene/Component.h"

namespace kmr {

class CManipulateObj : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::ManipulateObj;
    // Mode bits.
    static constexpr std::int32_t kFollowMouse = 1;
    static constexpr std::int32_t kWheelScales = 2;
    // Clicks this soon after the tool started are the tool's own click, not a choice.
    static constexpr float kIgnoreClicksMs = 1000.0f;

    // Names the object the inserted lines make; called at the confirming click.
    using ChoiceNamer = std::function<std::wstring()>;

    // `sequence` tells this preview's confirmation from any other's (0: none given).
    explicit CManipulateObj(std::int32_t mode, std::uint64_t sequence = 0)
        : CComponent(kOrdinal, kPhaseUpdate), _mode(mode), _sequence(sequence) {}
    CManipulateObj(const CManipulateObj& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    // Places the object in front of the camera.
    void Update() override;
    // Follows the mouse, scales with the wheel; true when the click chose the place.
    bool UpdateInput() override;

    std::int32_t GetMode() const { return _mode; }
    std::uint64_t GetSequence() const { return _sequence; }
    // Without one the click takes create_random_obj_name.
    void SetChoiceNamer(ChoiceNamer namer) { _namer = std::move(namer); }
    float GetElapsedMs() const { return _elapsed_ms; }
    const CoreMath::Vector3<float>& GetCameraRelativeCenterPosition() const { return _camera_relative_center_position; }

private:
    std::int32_t _mode;
    std::uint64_t _sequence;
    ChoiceNamer _namer;
    float _elapsed_ms = 0.0f;
    // The object's centre relative to the camera's centre, before the camera's rotation.
    CoreMath::Vector3<float> _camera_relative_center_position{0.0f, 0.0f, 0.0f};
};

} // namespace kmr

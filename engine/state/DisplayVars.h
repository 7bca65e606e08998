#pragma once
// The window and what is drawn in it: title, cursor, clear colours, depth test and sorting,
// lights, the drawing filter and what is applied to layers on its own. Part of SysVars; engine
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Colour.h"
#include "scene/LineTrackVar.h"
#include "state/CurrentState.h"
#include "state/DistanceFilter.h"

namespace kmr {

class NShader;

struct DisplayVars {
    struct AutoShader {
        std::int32_t layer_min = -1;
        std::int32_t layer_max = -1;
        // Shared by copies on purpose: a shader holds GL programs, which are never duplicated.
        std::shared_ptr<NShader> shader;
        bool operator==(const AutoShader&) const = default;
    };
    struct AutoApplyMask {
        bool use = false;
        std::wstring mask_name;
        bool mask_inverse = false;
        bool operator==(const AutoApplyMask&) const = default;
    };

    LineTrackVar<std::wstring> title_suffix;
    LineTrackVar<std::int32_t> mouseCursorAutoHide_ms{0};
    LineTrackVar<CoreMath::Colour> windowClearColour{CoreMath::Colour(0, 0, 0, 255)};
    LineTrackVar<CoreMath::Colour> clear{CoreMath::Colour(0, 0, 0, 255)};
    LineTrackVar<bool> allow_render{true};
    LineTrackVar<bool> use_depth_test{true};
    LineTrackVar<bool> object_sort_by_camera_z{false};
    LineTrackVar<bool> object_sort_on_camera_to_front{false};
    LineTrackVar<std::int32_t> light_mode{0};
    LineTrackVar<DistanceFilterObj> render_filter_from_obj;
    LineTrackVar<AutoShader> shader_auto_applied;
    LineTrackVar<AutoApplyMask> autoApplyMask;
};

} // namespace kmr

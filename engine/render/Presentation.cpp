/*
 * Works out where the logical picture lands in the window and which blend modes keep that picture
 * opaque. The letterbox gives one scale and one offset, and the presentation matrix applies them
 * before the window projection. Everything here is computed from the arguments alone, with no GL
 * calls and no stored state.
 */
#include "render/Presentation.h"

#include <algorithm>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/BlendMode.h"
#include "render/CameraMath.h"

namespace kmr {

Letterbox ComputeLetterbox(platform::Vector2i window, platform::Vector2i logical) {
    Letterbox box;
    if (logical.x <= 0 || logical.y <= 0) return box;
    const float sx = static_cast<float>(window.x) / static_cast<float>(logical.x);
    const float sy = static_cast<float>(window.y) / static_cast<float>(logical.y);
    // The smaller ratio makes the whole picture fit. A 1280 by 720 picture in a 1920 by 1200
    // window has ratios 1.5 and 1.67, so it is scaled by 1.5 and offset_y is (1200 - 1080) / 2 =
    // 60.
    box.scale = std::min(sx, sy);
    if (sx > sy) {
        box.offset_x = static_cast<int>((static_cast<float>(window.x) - static_cast<float>(logical.x) * box.scale) / 2.0f);
    } else {
        box.offset_y = static_cast<int>((static_cast<float>(window.y) - static_cast<float>(logical.y) * box.scale) / 2.0f);
    }
    return box;
}

glm::mat4 WindowPixelProjection(platform::Vector2i window) {
    const float w = static_cast<float>(window.x);
    const float h = static_cast<float>(window.y);
    // A camera at the window's centre looking down -z; the negative height flips y.
    const glm::mat4 view = glm::inverse(
        CameraMath::LookAt(glm::vec3(w / 2, h / 2, 1.0f), glm::vec3(w / 2, h / 2, -1000.0f), glm::vec3(0, 1, 0)));
    return CameraMath::OrthographicProjection(glm::vec2(w, -h), 0.0f, 1000.0f) * view;
}

glm::mat4 PresentationMatrix(platform::Vector2i window, platform::Vector2i logical) {
    const Letterbox box = ComputeLetterbox(window, logical);
    // Applied from right to left: scaling must come before the offset, which is already in window
    // pixels and would otherwise be scaled too.
    return WindowPixelProjection(window) *
           glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(box.offset_x), static_cast<float>(box.offset_y), 0.0f)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(box.scale, box.scale, 1.0f));
}

bool KeepsOpaqueDestination(const BlendMode& mode) {
    if (mode.alphaEquation != BlendMode::kFuncAdd) return false;
    if (mode.alphaDstFactor == BlendMode::kOne) return true;
    return mode.alphaSrcFactor == BlendMode::kOne && mode.alphaDstFactor == BlendMode::kOneMinusSrcAlpha;
}

} // namespace kmr

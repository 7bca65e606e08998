/*
 * Builds the ground grid's lines once, on first use, and hands them to a line drawer with the
 * default camera's combined view and projection matrix.
 */
#include "world3d/Grid.h"

#include <vector>

#include "foundation/Log.h"
#include "world3d/CameraMgr.h"

namespace kmr {

namespace {

constexpr int kGridHalfCount = 100;
constexpr float kGridSpacing = 100.0f;
// Equals kGridHalfCount * kGridSpacing (100 * 100). Change the three together, or the lines end
// short of the outermost crossing lines or run past them.
constexpr float kGridExtent = 10000.0f;

std::vector<PreviewLine> MakeGridLines() {
    const glm::vec4 grey(0.5f, 0.5f, 0.5f, 1.0f);
    std::vector<PreviewLine> lines;
    lines.reserve(4 * kGridHalfCount);
    // i runs from -100 to 99, so z goes from -10000 to 9900 in 200 steps; with the 200 of the
    // second loop that fills the reserved 400 entries exactly.
    for (int i = -kGridHalfCount; i < kGridHalfCount; ++i) {
        const float z = kGridSpacing * static_cast<float>(i);
        lines.push_back({{-kGridExtent, 0.0f, z}, {kGridExtent, 0.0f, z}, grey});
    }
    for (int i = -kGridHalfCount; i < kGridHalfCount; ++i) {
        const float x = kGridSpacing * static_cast<float>(i);
        lines.push_back({{x, 0.0f, -kGridExtent}, {x, 0.0f, kGridExtent}, grey});
    }
    return lines;
}

} // namespace

NGrid::NGrid() : NObj(NType::axes, L"vn_axes") { MakeAlwaysAlive(); }

NGrid::~NGrid() = default;

std::span<const PreviewLine> NGrid::Lines() {
    // Kept for the life of the program, so the span returned below stays valid between draws.
    static const std::vector<PreviewLine> lines = MakeGridLines();
    return lines;
}

void NGrid::Draw() {
    if (!PreviewLinesShown()) return;
    if (!CCameraMgr::Exists()) {
        KMR_CHECK(CCameraMgr::Exists());
        return;
    }
    _drawer.Draw(PreviewLineSet::grid, Lines(),
                 CCameraMgr::GetInstance().GetViewProjectionMatrix(CCameraMgr::camera_default));
}

} // namespace kmr

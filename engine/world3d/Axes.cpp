/*
 * Draws a constant table of six coloured segments with the default camera's view-projection
 * matrix. Lines returns a view of the same table that Draw hands to the drawer, so a caller reads
 * exactly what is drawn.
 */
#include "world3d/Axes.h"

#include <array>

#include "foundation/Log.h"
#include "world3d/CameraMgr.h"

namespace kmr {

namespace {

constexpr float kAxisLength = 10000.0f;

// Each row is start, end and RGBA colour. The two halves of an axis are separate rows because
// their colours differ.
const std::array<PreviewLine, 6> kAxesLines = {{
    {{0.0f, 0.0f, 0.0f}, {-kAxisLength, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
    {{kAxisLength, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.8f, 0.8f, 1.0f}},
    {{0.0f, 0.0f, 0.0f}, {0.0f, -kAxisLength, 0.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
    {{0.0f, kAxisLength, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.8f, 1.0f, 0.8f, 1.0f}},
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -kAxisLength}, {0.0f, 0.0f, 1.0f, 1.0f}},
    {{0.0f, 0.0f, kAxisLength}, {0.0f, 0.0f, 0.0f}, {0.8f, 0.8f, 1.0f, 1.0f}},
}};

} // namespace

NAxes::NAxes() : NObj(NType::axes, L"vn_axes") { MakeAlwaysAlive(); }

NAxes::~NAxes() = default;

std::span<const PreviewLine> NAxes::Lines() { return kAxesLines; }

void NAxes::Draw() {
    if (!PreviewLinesShown()) return;
    // Drawing before the camera manager exists is a programming error: reported, not fatal.
    if (!CCameraMgr::Exists()) {
        // The condition is already known to be false here, so this serves as the report, and the
        // return keeps GetInstance from being reached.
        KMR_CHECK(CCameraMgr::Exists());
        return;
    }
    _drawer.Draw(PreviewLineSet::axes, Lines(),
                 CCameraMgr::GetInstance().GetViewProjectionMatrix(CCameraMgr::camera_default));
}

} // namespace kmr

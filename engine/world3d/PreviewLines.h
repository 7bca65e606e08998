#pragma once
// The lines of the preview's orientation helpers (NAxes, NGrid) and the GL side they share.
//
// The helpers are made with every Entities, often without a GL context (headless tests, the
// editor's many novel states), so nothing here touches GL until the first draw. Each helper's
// lines then become one vertex buffer, made once per context and shared by every helper of that
// kind while any of them holds it; the line program is shared the same way. Engine thread only.

#include <memory>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kmr {

// One line in stored world units (x and y in pixels) and its colour (0..1).
struct PreviewLine {
    glm::vec3 from;
    glm::vec3 to;
    glm::vec4 colour;
};

enum class PreviewLineSet { axes = 0, grid = 1 };

class PreviewLineResources;

// What a helper object holds of the shared GL side; empty until its first draw.
class PreviewLineDrawer {
public:
    PreviewLineDrawer();
    ~PreviewLineDrawer();
    PreviewLineDrawer(const PreviewLineDrawer&) = delete;
    PreviewLineDrawer& operator=(const PreviewLineDrawer&) = delete;

    // Draws the lines in order with the view-projection given, consecutive lines of one colour
    // in one draw call. Nothing without a current context.
    void Draw(PreviewLineSet set, std::span<const PreviewLine> lines, const glm::mat4& view_projection);

private:
    std::shared_ptr<PreviewLineResources> _resources;
};

// The helpers draw only in the editor's preview and only while its "DisplayAxes" switch is on,
// never in the stand-alone game.
bool PreviewLinesShown();

} // namespace kmr

/*
 * Draws coloured line sets, building the GL objects on the first draw and sharing them between
 * drawers. A drawer finds the current context, takes or renews its hold on that context's
 * resources, and passes them the lines. Positions go into a vertex buffer once per set, while the
 * colour is a program uniform, so each run of equal colours needs its own draw call.
 */
#include "world3d/PreviewLines.h"

#include <optional>

#include <glm/gtc/type_ptr.hpp>

#include "foundation/RunMode.h"
#include "platform/gl.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "render/GlMatrix.h"
#include "render/RendererStatus.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"

namespace kmr {

class PreviewLineResources {
public:
    explicit PreviewLineResources(const void* context)
        : _context(context), _program(platform::gl::BuiltinProgram::Line) {}

    // The resources of the context current now: the shared ones while they belong to it, else
    // new ones, which become the shared ones.
    static std::shared_ptr<PreviewLineResources> ForCurrentContext(const void* context) {
        // Weak, so the drawers alone keep the resources alive. Replacing it for another context
        // leaves the old resources with the drawers that still hold them.
        static std::weak_ptr<PreviewLineResources> shared;
        std::shared_ptr<PreviewLineResources> resources = shared.lock();
        if (!resources || resources->_context != context) {
            resources = std::make_shared<PreviewLineResources>(context);
            shared = resources;
        }
        return resources;
    }

    const void* Context() const { return _context; }

    // Positions come from the buffer made at a set's first draw, but colours and line count come
    // from this call, so callers must pass the same lines in the same order each time.
    void Draw(PreviewLineSet set, std::span<const PreviewLine> lines, const glm::mat4& view_projection) {
        if (!_program.ok() || lines.empty()) return;
        platform::gl::Mesh& mesh = MeshOf(set, lines);
        _program.setTransformationProjectionMatrix(ToGlMat4(view_projection));
        std::size_t first = 0;
        while (first < lines.size()) {
            std::size_t end = first + 1;
            while (end < lines.size() && lines[end].colour == lines[first].colour) ++end;
            const glm::vec4& c = lines[first].colour;
            _program.setColor({c.r, c.g, c.b, c.a});
            mesh.drawRange(_program, static_cast<int>(first * 2), static_cast<int>((end - first) * 2));
            first = end;
        }
    }

private:
    platform::gl::Mesh& MeshOf(PreviewLineSet set, std::span<const PreviewLine> lines) {
        std::optional<platform::gl::Mesh>& mesh = _meshes[static_cast<int>(set)];
        if (!mesh) {
            platform::gl::LineMeshData data;
            data.positions.reserve(lines.size() * 6);
            data.indices.reserve(lines.size() * 2);
            for (const PreviewLine& line : lines) {
                for (const glm::vec3& end : {line.from, line.to}) {
                    // Taken before the position is appended, so the indices run 0, 1, 2 and so on,
                    // and no vertex is shared.
                    data.indices.push_back(static_cast<std::uint16_t>(data.positions.size() / 3));
                    data.positions.insert(data.positions.end(), {end.x, end.y, end.z});
                }
            }
            mesh = platform::gl::compileLineMesh(data);
        }
        return *mesh;
    }

    const void* _context;
    platform::gl::FlatProgram _program;
    // Indexed by the value of PreviewLineSet, so a new set needs a larger array.
    std::optional<platform::gl::Mesh> _meshes[2];
};

PreviewLineDrawer::PreviewLineDrawer() = default;
PreviewLineDrawer::~PreviewLineDrawer() = default;

void PreviewLineDrawer::Draw(PreviewLineSet set, std::span<const PreviewLine> lines, const glm::mat4& view_projection) {
    const void* context = platform::gl::currentContextHandle();
    if (!context) return;
    // A drawer that moves to another context drops its share of the former one's resources here.
    if (!_resources || _resources->Context() != context) _resources = PreviewLineResources::ForCurrentContext(context);
    CheckRendererStatus(__FILE__, __LINE__);
    _resources->Draw(set, lines, view_projection);
    CheckRendererStatus(__FILE__, __LINE__);
}

// Draw does not check this itself, so the caller has to.
bool PreviewLinesShown() {
    const CoreVars& vars = CoreHelper::CoreVars();
    return vars.displayAxes && vars.runMode.load() != kStandaloneGame;
}

} // namespace kmr

// The wireframe debug views: object bounding boxes and collider outlines over the scene.

#include <memory>

#include <glm/ext/matrix_transform.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "render/CameraView.h"
#include "render/GlMatrix.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "scene/Collider.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/State_Abstract.h"
#include "state/DisplayVars.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

// The box mesh spans -1 .. 1; the wire box is the unit box.
const glm::mat4 kHalf = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));

} // namespace

// The two meshes and the line program, built once and shared by every wire draw.
class CRenderMgr::CWireBufferImpl {
public:
    CWireBufferImpl()
        : _box_mesh(MakeMesh(platform::gl::wireCubeData())), _sphere_mesh(MakeMesh(platform::gl::wireSphereData(4, 8))) {}

    // Any shape other than box selects the sphere mesh, so a new WireShape value needs its own
    // case here.
    platform::gl::Mesh& MeshOf(WireShape shape) { return shape == WireShape::box ? *_box_mesh : *_sphere_mesh; }

    void Draw(platform::gl::Mesh& mesh, const glm::mat4& matrix, const CoreMath::Colour& colour) {
        // Drains errors left by earlier GL calls, so that whatever the check at the end reports
        // was raised by this draw.
        CheckRendererStatus(__FILE__, __LINE__);
        // The program is built on the first draw and kept even if it is not ok, so a failed build
        // is not retried and later draws submit nothing.
        if (!_program) _program = std::make_unique<platform::gl::FlatProgram>(platform::gl::BuiltinProgram::Line);
        if (_program->ok()) {
            // The matrix carries the whole projection.
            _program->setColor({colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f});
            _program->setTransformationProjectionMatrix(ToGlMat4(matrix));
            mesh.draw(*_program);
        }
        CheckRendererStatus(__FILE__, __LINE__);
    }

private:
    static std::shared_ptr<platform::gl::Mesh> MakeMesh(const platform::gl::LineMeshData& data) {
        return std::make_shared<platform::gl::Mesh>(platform::gl::compileLineMesh(data));
    }

    std::shared_ptr<platform::gl::Mesh> _box_mesh;
    std::shared_ptr<platform::gl::Mesh> _sphere_mesh;
    std::unique_ptr<platform::gl::FlatProgram> _program;
};

bool CRenderMgr::WireViewsAllowed() { return CoreHelper::CoreVars().runMode.load() != kStandaloneGame; }

// The first call builds both meshes, whichever shape is asked for; later calls reuse them.
void CRenderMgr::DrawWireMesh(WireShape shape, const glm::mat4& matrix, const CoreMath::Colour& colour) {
    if (!_wire_buffer) _wire_buffer = std::make_shared<CWireBufferImpl>();
    _wire_buffer->Draw(_wire_buffer->MeshOf(shape), matrix, colour);
}

// With force set, the box is drawn whatever the run mode and the bounding box setting; otherwise
// both must allow it.
void CRenderMgr::DrawWireBox(const glm::mat4& matrix, const CoreMath::Colour& colour, bool force) {
    if (!force && (!WireViewsAllowed() || !CoreHelper::CoreVars().editorBoundingBoxDisplay)) return;
    // kHalf stands on the right, so it shrinks the mesh before the caller's matrix applies: a
    // vertex at 1 becomes 0.5, and a scale of 40 then gives a box 40 wide, not 80.
    Ops().DrawWire(WireShape::box, matrix * kHalf, colour);
}

void CRenderMgr::DrawWireColliderBox(const glm::mat4& matrix) {
    if (!WireViewsAllowed() || !CoreHelper::CoreVars().viewColliders) return;
    // Seen through whatever lies in front of it.
    SetDepthTest(false);
    Ops().DrawWire(WireShape::box, matrix * kHalf, kColliderWireColour);
    // Depth testing goes back to the display variable's current value, or to on without system
    // variables. The state before the call is not saved, so a caller that had set its own must set
    // it again.
    SetDepthTest(!CoreHelper::SysVars_Exists() || CoreHelper::DisplayVars().use_depth_test.getCurVal(true));
}

// The matrix is used without kHalf, so its scale acts as a radius, not a diameter. Unlike the
// collider box, the depth test is left as it is.
void CRenderMgr::DrawWireSphere(const glm::mat4& matrix) {
    if (!WireViewsAllowed() || !CoreHelper::CoreVars().viewColliders) return;
    Ops().DrawWire(WireShape::sphere, matrix, kColliderWireColour);
}

void CRenderMgr::DrawColliderView() {
    for (const NObjPtr& obj : getObjsWithTypes({NType::collider_rect, NType::tilemap_cg, NType::tilemap_char})) {
        CCollider* collider = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CCollider>();
        // An object may lack a collider in its current state, hence the null test; inactive
        // colliders are skipped too.
        if (collider && collider->_data.active) collider->DrawDebug();
    }
}

void CRenderMgr::DrawColliderOutline(CCollider& collider) {
    const CameraView* cameras = CurrentCameraView();
    if (!CRenderMgr::Exists() || !cameras) return;
    CRenderMgr& mgr = CRenderMgr::GetInstance();
    // Shapes without a case here draw nothing.
    switch (collider._data.shape) {
    case ColliderType::rect:
    case ColliderType::rect_tile: {
        const CCollider::IntRect rect = collider.getCollisionRectWorld().second;
        const float w = static_cast<float>(rect.w);
        const float h = static_cast<float>(rect.h);
        // The rectangle is given by its corner but the wire box is centred on its origin, so it
        // moves by half the size: x 100 with w 40 puts the centre at 120 and the edges at 100 and
        // 140.
        const glm::mat4 place = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(rect.x) + w * 0.5f,
                                                                         static_cast<float>(rect.y) + h * 0.5f, 0.0f));
        // Read right to left: size, then place, then project. Swapping scale and place would
        // multiply the position by the size as well. The depth of 10 spans z -5 to 5.
        mgr.DrawWireColliderBox(cameras->ViewProjectionMatrix(CameraView::view_2d) * place *
                                glm::scale(glm::mat4(1.0f), glm::vec3(w, h, 10.0f)));
        break;
    }
    case ColliderType::sphere: {
        const auto [radius, centre] = collider.getCollisionRadiusWorld();
        const glm::mat4 place = glm::translate(glm::mat4(1.0f), glm::vec3(centre.x(), centre.y(), centre.z()));
        mgr.DrawWireSphere(cameras->ViewProjectionMatrix(CameraView::camera_default) * place *
                           glm::scale(glm::mat4(1.0f), glm::vec3(radius)));
        break;
    }
    }
}

} // namespace kmr

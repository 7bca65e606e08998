/*
 * Draws an object's current state as one quad scaled to its frame. Render collects the effect
 * programs from the state's shader stack, RenderWithPrograms takes them from its caller, and both
 * end in RenderActual. There the state is checked, the matrix is built from camera, transform and
 * frame size, and the quad's own Render takes over. The quad comes from the buffer manager on the
 * first draw that gets that far and stays in _impl.
 */
#include "render/SpriteBuffer.h"

#include <glm/ext/matrix_transform.hpp>

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "render/BufferMgr.h"
#include "render/CameraView.h"
#include "render/RenderMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBufferImpl.h"
#include "scene/Colour.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/Shader.h"
#include "scene/ShaderCtrl.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"

namespace kmr {

// GLM stores columns, so matrix[2] is the translation: (u, v, 1) becomes (u * width + x, v *
// height + y, 1). With x 0.5 and width 0.25, u from 0 to 1 lands on 0.5 to 0.75.
glm::mat3 FrameTextureMatrix(float x, float y, float width, float height) {
    glm::mat3 matrix(1.0f);
    matrix[0][0] = width;
    matrix[1][1] = height;
    matrix[2][0] = x;
    matrix[2][1] = y;
    return matrix;
}

glm::mat4 StateWVPMatrix(NState_Abstract& state) {
    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    const CameraView* camera = CurrentCameraView();
    // Without a camera nothing is drawn; callers check first.
    if (!camera) return glm::mat4(1.0f);
    return camera->WVPMatrix(*state.GetComponent<CTransform>(), renderable ? renderable->_camera_relationship : 0);
}

CSpriteBuffer::CSpriteBuffer() : CComponent(kOrdinal, kPhaseNone) {}

CSpriteBuffer::CSpriteBuffer(const CSpriteBuffer& other) : CComponent(other), _impl(other._impl) {}

CSpriteBuffer::~CSpriteBuffer() = default;

std::unique_ptr<CComponent> CSpriteBuffer::Clone() const { return std::make_unique<CSpriteBuffer>(*this); }

void CSpriteBuffer::Render(NObj& obj) {
    SpritePrograms programs;
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    if (const CShaderCtrl* shaders = state.PeekComponent<CShaderCtrl>()) {
        // The object's update advanced the effects already; the draw only hands their current
        // values to their programs.
        for (NShader* shader : shaders->GetShaders()) {
            shader->UpdateShaderVars();
            // An effect without a program is left out. If none has one, the list stays empty and
            // the built-in program draws the object.
            if (NShader_SpriteImpl* impl = shader->GetImpl()) programs.push_back(impl);
        }
    }
    RenderActual(obj, programs);
}

void CSpriteBuffer::RenderWithPrograms(NObj& obj, const SpritePrograms& programs) {
    const SpritePrograms copy = programs;
    RenderActual(obj, copy);
}

void CSpriteBuffer::RenderActual(NObj& obj, const SpritePrograms& programs) {
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    // The return matters as much as the check: StateWVPMatrix dereferences the transform without a
    // test.
    if (!state.HasComponent<CTransform>()) {
        KMR_CHECK(state.HasComponent<CTransform>());
        return;
    }
    if (!state.HasComponent<CSpriteAnimationCtrl>()) {
        KMR_CHECK(state.HasComponent<CSpriteAnimationCtrl>());
        return;
    }
    if (!CurrentCameraView() || !CRenderMgr::Exists() || !CBufferMgr::Exists()) return;
    // Nothing to show yet (a picture still loading, a failed load): skipped, tried next frame.
    const std::optional<TextureInfo> frame =
        state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    if (!frame || !frame->texture) return;

    // The quad is 1 x 1 because the matrix below brings in the frame size; a quad with its own
    // size would be scaled twice.
    if (!_impl) _impl = CBufferMgr::GetInstance().GetSpriteBufferImpl(1, 1);

    const glm::mat4 wvp = StateWVPMatrix(state);
    const CColour* colour = state.PeekComponent<CColour>();
    const CoreMath::Colour world_colour = colour ? colour->GetColourWorld() : kColourWhite;

    CRenderMgr& render = CRenderMgr::GetInstance();
    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    const bool on_camera = renderable && renderable->_camera_relationship == CRenderable::camera_on_camera;
    // With this camera relationship the object is drawn whatever depth the frame already holds.
    if (on_camera) render.SetDepthTest(false);
    // The scale acts first: for a 200 x 100 frame the quad's corner (1, 1) becomes (200, 100),
    // which wvp then places.
    const glm::mat4 transformation =
        wvp * glm::scale(glm::mat4(1.0f), glm::vec3(static_cast<float>(frame->size.x()), static_cast<float>(frame->size.y()), 1.0f));
    _impl->Render(state, transformation, world_colour, programs);
    // SetDepthTest keeps the test off anyway while "use_depth_test" is off.
    if (on_camera) render.SetDepthTest(true);
}

} // namespace kmr

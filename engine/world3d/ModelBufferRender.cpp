#include "world3d/ModelBuffer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/Log.h"
#include "platform/gl.h"
#include "platform/glmesh.h"
#include "platform/gltexture.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "scene/Colour.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "state/CurrentState.h"
#include "state/DisplayVars.h"
#include "world3d/CameraMgr.h"
#include "world3d/Light.h"
#include "world3d/Phong.h"

namespace kmr {

namespace {

const std::wstring kModelDrawCountLabel = L"model";

// A model file counts y upwards, the engine downwards: the whole model is mirrored on y once, at
// its root, so that its node transforms apply in the frame the file was written for.
const glm::mat4 kModelMirrorY = glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 1, 0),
                                          glm::vec4(0, 0, 0, 1));

// The inverse transpose of the transformation's upper-left 3x3, brought to unit size: the
// shader makes each normal unit length again, so only the directions count, and a node scaled by
// 100 (or by 0.01) must not leave normals too short or too long for the shader's precision.
glm::mat3 NormalMatrixOf(const glm::mat4& transformation) {
    glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(transformation)));
    const float size = std::max({glm::length(normal[0]), glm::length(normal[1]), glm::length(normal[2])});
    if (std::isfinite(size) && size > 0.0f) normal /= size;
    return normal;
}

void SendModelLights(Shaders::NPhong* shader, const LightSlots& slots) {
    if (!shader || !shader->isValid()) return;
    shader->setLightPositions(std::span<const glm::vec4>(slots.positions));
    shader->setLightColors(std::span<const glm::vec4>(slots.colours));
}

} // namespace

bool CModelBuffer::lightsEnabled() const {
    if (!_light_apply || !CoreHelper::SysVars_Exists()) return false;
    return CoreHelper::DisplayVars().light_mode.getCurVal(true) != 0;
}

CModelBuffer::PhongShader& CModelBuffer::getColoredShader() {
    const bool lit = lightsEnabled();
    if (!_jointMatrices.empty()) {
        if (!_p_coloredShader_flat_skinned.shader || !_p_coloredShader_skinned.shader) {
            KMR_CHECK(_p_coloredShader_flat_skinned.shader && _p_coloredShader_skinned.shader);
        } else {
            return lit ? _p_coloredShader_skinned : _p_coloredShader_flat_skinned;
        }
    }
    return lit ? _coloredShader : _coloredShader_flat;
}

CModelBuffer::PhongShader& CModelBuffer::getTexturedShader() {
    const bool lit = lightsEnabled();
    if (!_jointMatrices.empty()) {
        if (!_p_coloredShader_flat_skinned.shader || !_p_coloredShader_skinned.shader) {
            KMR_CHECK(_p_coloredShader_flat_skinned.shader && _p_coloredShader_skinned.shader);
        } else {
            return lit ? _p_texturedShader_skinned : _p_texturedShader_flat_skinned;
        }
    }
    return lit ? _texturedShader : _texturedShader_flat;
}

void CModelBuffer::Render(NObj& obj, bool light_apply) {
    if (!_loaded) return;
    _light_apply = light_apply;
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    CTransform* transform = state.FindComponent<CTransform>();
    if (!transform) {
        KMR_CHECK(transform);
        return;
    }
    if (!CCameraMgr::Exists() || !CRenderMgr::Exists()) return;
    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    const std::int32_t relationship = renderable ? renderable->_camera_relationship : 0;
    CCameraMgr& cameras = CCameraMgr::GetInstance();
    const glm::mat4 view = cameras.GetViewMatrix(relationship);
    const glm::mat4 projection = cameras.GetProjectionMatrix(relationship);

    const CColour* colour = state.PeekComponent<CColour>();
    const CoreMath::Colour world = colour ? colour->GetColourWorld() : kColourWhite;
    const glm::vec4 modelColour = glm::vec4(world.r, world.g, world.b, world.a) / 255.0f;

    // Every variant this draw may use gets the colour (and the lights): drawables without
    // joints in a skinned model draw with the unskinned ones.
    const bool lit = lightsEnabled();
    PhongShader* const used[] = {
        lit ? &_coloredShader : &_coloredShader_flat,
        lit ? &_texturedShader : &_texturedShader_flat,
        lit ? &_p_coloredShader_skinned : &_p_coloredShader_flat_skinned,
        lit ? &_p_texturedShader_skinned : &_p_texturedShader_flat_skinned,
    };
    for (PhongShader* shader : used) {
        shader->colour = modelColour;
        if (shader->shader && (*shader)->isValid()) (*shader)->setModelColour(modelColour);
    }
    if (lit) {
        const LightSlots slots = MakeLightSlots(SceneLightsForFrame(), view);
        for (PhongShader* shader : used) SendModelLights(shader->shader.get(), slots);
    }
    if (modelColour.a <= 0.0f) return;

    CheckRendererStatus(__FILE__, __LINE__);
    CRenderMgr& render = CRenderMgr::GetInstance();
    render.SetBlendMode(kBlendModeNormal);
    platform::gl::setDepthFunction(GL_LESS);

    // Joint pass: every joint's transform relative to the model root times its inverse bind.
    _tree.ComputeAbsolute(glm::mat4(1.0f), _absolute);
    for (const JointDrawable& joint : _jointDrawables) {
        _jointMatrices[joint.slot] = _absolute[static_cast<std::size_t>(joint.node)] * joint.inverseBindMatrix;
    }

    // Mesh pass: the root carries view x world as translation, rotation and scaling, so a shear
    // of the placement does not reach the model, then the mirror into the engine's frame. The
    // joint matrices stay in the file's frame: a skinned mesh draws through the root alone.
    const TrsParts placement = SplitTransformation(view * transform->GetWorldMatrix());
    const glm::mat4 root =
        ComposeTransformation(placement.translation, placement.rotation, placement.scaling) * kModelMirrorY;
    _tree.ComputeAbsolute(root, _absolute);
    for (const Drawable& drawable : _drawables) DrawMesh(drawable, root, projection);
    platform::gl::setClockwiseFrontFace(false);

    render.SetBlendMode(render.GetBlendMode());
    platform::gl::setDepthFunction(GL_LEQUAL);
    CheckRendererStatus(__FILE__, __LINE__);
}

void CModelBuffer::DrawMesh(const Drawable& drawable, const glm::mat4& root, const glm::mat4& projection) {
    const MeshEntry& mesh = _meshes[static_cast<std::size_t>(drawable.mesh)];
    if (!mesh.mesh) return;
    const bool skinned = drawable.jointCount > 0;
    // A skinned instance takes its node transforms from the joints, not from its own node.
    const glm::mat4& transformation = skinned ? root : _absolute[static_cast<std::size_t>(drawable.node)];
    const bool lit = lightsEnabled();
    const platform::gl::Texture2D* texture =
        drawable.texture >= 0 ? _textures[static_cast<std::size_t>(drawable.texture)].get() : nullptr;

    PhongShader* chosen = nullptr;
    if (texture) {
        chosen = skinned ? (lit ? &_p_texturedShader_skinned : &_p_texturedShader_flat_skinned)
                         : (lit ? &_texturedShader : &_texturedShader_flat);
    } else {
        chosen = skinned ? (lit ? &_p_coloredShader_skinned : &_p_coloredShader_flat_skinned)
                         : (lit ? &_coloredShader : &_coloredShader_flat);
    }
    if (!chosen->shader) {
        KMR_CHECK(chosen->shader);
        return;
    }
    Shaders::NPhong& shader = **chosen;
    if (!shader.isValid()) return;

    if (lit) {
        shader.setNormalMatrix(NormalMatrixOf(transformation));
        shader.setTransformationMatrix(transformation).setProjectionMatrix(projection);
        if (texture) {
            shader.bindDiffuseTexture(*texture);
        } else {
            shader.setDiffuseColor(drawable.colour);
        }
        shader.setAmbientColor({0.0f, 0.0f, 0.0f, 1.0f}).setDoubleSided(drawable.doubleSided);
    } else {
        shader.setTransformationMatrix(transformation).setProjectionMatrix(projection);
        if (texture) {
            shader.bindAmbientTexture(*texture).setAmbientColor(chosen->colour);
        } else {
            shader.setAmbientColor(drawable.colour);
        }
    }
    // A mirroring transformation (a node or a placement scaled by a negative factor) turns the
    // winding of the faces it draws: their outsides would count as back faces and a double-sided
    // material would be lit from behind. Whether the winding turned is GL's own rule: the
    // projection and the transformation together keep it when their determinants differ in sign.
    const float orientation = glm::determinant(projection) * glm::determinant(glm::mat3(transformation));
    platform::gl::setClockwiseFrontFace(orientation > 0.0f);
    if (skinned) {
        const std::size_t count = std::min<std::size_t>(drawable.jointCount, shader.jointCount());
        shader.setJointMatrices(std::span<const glm::mat4>(_jointMatrices.data() + drawable.jointOffset, count));
        shader.setPerVertexJointCount(drawable.perVertexJointCount, drawable.secondaryPerVertexJointCount);
    }
    mesh.mesh->draw(shader.program());
    CRenderMgr::GetInstance().AddRenderCount(kModelDrawCountLabel);
}

} // namespace kmr

/*
 * Draws a cube map on a cube around the sky-box camera. The component gathers what a draw needs
 * from the object's current state (transform, colour) and from the published camera, then passes
 * it to an implementation object that owns the mesh and the program. That implementation is made
 * on the first draw that has both a camera and a render manager, and is reused afterwards. The
 * program takes one matrix and one colour per draw and reads its texture from unit 0.
 */
#include "render/CubeBuffer.h"

#include <span>

#include <glm/ext/matrix_transform.hpp>

#include "foundation/BlendMode.h"
#include "foundation/Log.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "render/CameraView.h"
#include "render/GlMatrix.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/TextureCube.h"
#include "scene/Colour.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// Channels run from 0 to 255 here, as in the colours given to Render, not from 0 to 1 as in the
// shader.
constexpr CoreMath::Colour kCubeWireColour{0.0f, 0.0f, 255.0f, 255.0f};

// The first line stays a comment: the program wrapper puts the version line in front.
constexpr std::string_view kCubeVertexSource = R"(//#version 100
layout(location = 0) in vec3 position;
uniform mat4 transformationProjectionMatrix;
uniform vec4 colour;
out vec4 v_texCoords;
out vec4 v_colour;
void main() {
    v_texCoords = vec4(position, 1.0);
    v_colour = colour;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

// The interpolated position is used as a direction without normalising it, since a cube map lookup
// depends on the direction and not on the length. The tint multiplies the texel, alpha included.
constexpr std::string_view kCubeFragmentSource = R"(//#version 100
precision mediump float;
in vec4 v_texCoords;
in vec4 v_colour;
uniform samplerCube skyboxSampler;
out vec4 FragColor;
void main() {
    FragColor = v_colour * texture(skyboxSampler, v_texCoords.xyz);
}
)";

} // namespace

// The sky-box program: the cube corner is the lookup direction.
class CubeBufferShaderImpl : public platform::gl::Program {
public:
    // The locations can be asked for only once the program is built, so a failed build returns
    // early and leaves them at -1; callers must test ok() before setting anything. The sampler is
    // set once, to unit 0, and Render has to bind its texture to that same unit.
    CubeBufferShaderImpl() {
        _ok = build(_vertex_source, _fragment_source);
        if (!_ok) {
            KMR_LOG_ERROR("CubeBufferShaderImpl: the program could not be built: {}", log());
            return;
        }
        _colour_location = uniformLocation("colour");
        _matrix_location = uniformLocation("transformationProjectionMatrix");
        setUniform(uniformLocation("skyboxSampler"), 0);
    }
    bool ok() const { return _ok; }
    void setColour(const platform::gl::Vec4& colour) { setUniform(_colour_location, colour); }
    void setTransformationProjectionMatrix(const platform::gl::Mat4& matrix) { setUniform(_matrix_location, matrix); }

private:
    // Both sources are members with initialisers, so they are filled before the constructor body
    // passes them to build.
    std::string _vertex_source{kCubeVertexSource};
    std::string _fragment_source{kCubeFragmentSource};
    bool _ok = false;
    int _colour_location = -1;
    int _matrix_location = -1;
};

// Six faces of two triangles give 36 vertices, or 108 floats. The constructor derives the draw
// count from this size (108 / 3 = 36), so an added vertex needs all three of its coordinates.
const std::vector<float>& CCubeBufferImpl::Vertices() {
    static const std::vector<float> vertices = {
        -1, 1,  -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,  -1,  // z = -1
        -1, -1, 1,  -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,   // x = -1
        1,  -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1,  // x = 1
        -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1, 1,   // z = 1
        -1, 1,  -1, 1,  1,  -1, 1,  1,  1,  1,  1,  1,  -1, 1,  1,  -1, 1,  -1,  // y = 1
        -1, -1, -1, -1, -1, 1,  1,  -1, -1, 1,  -1, -1, -1, -1, 1,  1,  -1, 1,   // y = -1
    };
    return vertices;
}

CCubeBufferImpl::CCubeBufferImpl()
    : _mesh(std::make_shared<platform::gl::Mesh>(platform::gl::MeshPrimitive::Triangles)),
      _program(std::make_shared<CubeBufferShaderImpl>()) {
    platform::gl::Buffer buffer;
    // The data is uploaded before the buffer is moved into the mesh, which holds it from then on;
    // the local buffer must not be used after the move.
    buffer.setData(std::span<const float>(Vertices()));
    _mesh->addVertexBuffer(std::move(buffer), 3, false).setCount(static_cast<int>(Vertices().size() / 3));
}

CCubeBufferImpl::~CCubeBufferImpl() = default;

void CCubeBufferImpl::Render(const glm::mat4& transformation, platform::gl::CubeMapTexture* texture,
                             const CoreMath::Colour& colour, const std::vector<NShader_SpriteImpl*>&) {
    CRenderMgr& render = CRenderMgr::GetInstance();
    // A transparent colour, a missing texture or a failed program skips the cube alone; the wire
    // box below is still requested.
    if (colour.a > 0.0f && texture && _program->ok()) {
        CheckRendererStatus(__FILE__, __LINE__);
        render.SetBlendMode(kBlendModeNormal);
        // The shader multiplies by values from 0 to 1, so a channel of 51 is sent as 0.2 and 255
        // leaves the texel as it is.
        _program->setColour({colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f});
        _program->setTransformationProjectionMatrix(ToGlMat4(transformation));
        texture->bind(0);
        _mesh->draw(*_program);
        // The cube was drawn with the normal blend mode; the mode the render manager reports is
        // applied again for whatever is drawn next.
        render.SetBlendMode(render.GetBlendMode());
        CheckRendererStatus(__FILE__, __LINE__);
    }
    // The wire box has edge 1; the cube has edge 2.
    render.DrawWireBox(transformation * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)), kCubeWireColour, false);
}

CCubeBuffer::CCubeBuffer() : CComponent(kOrdinal, kPhaseNone) {}

CCubeBuffer::~CCubeBuffer() = default;

std::unique_ptr<CComponent> CCubeBuffer::Clone() const { return nullptr; }

// Checks everything the draw depends on before touching the implementation. An object without a
// transform is reported through KMR_CHECK, while a missing camera or render manager is an ordinary
// state and returns quietly.
void CCubeBuffer::Render(NObj& obj, TextureCube& texture) {
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    CTransform* transform = state.FindComponent<CTransform>();
    if (!transform) {
        KMR_CHECK(transform);
        return;
    }
    const CameraView* camera = CurrentCameraView();
    // This test has to come before the implementation is made and used, because its Render calls
    // CRenderMgr::GetInstance without asking whether the manager exists.
    if (!camera || !CRenderMgr::Exists()) return;
    if (!_impl) _impl = std::make_shared<CCubeBufferImpl>();
    const glm::mat4 transformation = camera->WVPMatrix(*transform, kSkyboxCameraRelationship);
    // The colour is optional: without the component the box is drawn with kColourWhite.
    const CColour* colour = state.PeekComponent<CColour>();
    _impl->Render(transformation, texture.getTextureToRender(), colour ? colour->GetColourWorld() : kColourWhite, {});
}

} // namespace kmr

/*
 * Fills a unit square with one flat colour through a small GL program of its own. The constructor
 * uploads the four corners, and the first Draw builds the program. Once that has succeeded, a Draw
 * sets the colour and matrix uniforms and then draws the strip.
 */
#include "render/SquareColoured.h"

#include <array>
#include <string_view>

#include "foundation/Log.h"
#include "platform/glmesh.h"

namespace kmr {

class CSquareColouredImplShader : public platform::gl::Program {
public:
    CSquareColouredImplShader() {
        _ok = build(kVertexSource, kFragmentSource);
        if (!_ok) {
            KMR_LOG_ERROR("CSquareColouredImplShader: the program could not be built: {}", log());
            return;
        }
        // Locations are looked up only after a successful build. Otherwise they keep -1, GL's
        // value for a uniform that does not exist, and ok() tells Draw to stop.
        _colour = uniformLocation("colour");
        _matrix = uniformLocation("transformationProjectionMatrix");
    }

    bool ok() const { return _ok; }
    void setColour(const platform::gl::Vec4& colour) { setUniform(_colour, colour); }
    void setMatrix(const platform::gl::Mat4& matrix) { setUniform(_matrix, matrix); }

private:
    // All four vertices carry the same colour, so interpolation between them leaves the fill flat.
    static constexpr std::string_view kVertexSource = R"(//#version 100
layout(location = 0) in vec3 position;
uniform mat4 transformationProjectionMatrix;
uniform vec4 colour;
out vec4 v_colour;
void main() {
    v_colour = colour;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";
    static constexpr std::string_view kFragmentSource = R"(//#version 100
precision mediump float;
in vec4 v_colour;
out vec4 FragColor;
void main() {
    FragColor = v_colour;
}
)";

    bool _ok = false;
    int _colour = -1;
    int _matrix = -1;
};

CSquareColouredImpl::CSquareColouredImpl() : _mesh(std::make_shared<platform::gl::Mesh>(platform::gl::MeshPrimitive::TriangleStrip)) {
    // Corners in strip order, (0, 0), (0, 1), (1, 0), (1, 1); the two triangles share the middle
    // pair.
    static constexpr std::array<float, 12> kCorners = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    platform::gl::Buffer buffer;
    buffer.setData(std::span<const float>(kCorners), platform::gl::BufferUsage::StaticDraw);
    _mesh->addVertexBuffer(std::move(buffer), 3, false).setCount(4);
}

CSquareColouredImpl::~CSquareColouredImpl() = default;

void CSquareColouredImpl::Draw(const platform::gl::Mat4& transformation_projection_matrix,
                               const CoreMath::Colour& colour) {
    // A program that failed to build is kept as well, so the build and its error message are not
    // repeated on each draw.
    if (!_shader) _shader = std::make_shared<CSquareColouredImplShader>();
    if (!_shader->ok()) return;
    _shader->setColour({colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f});
    _shader->setMatrix(transformation_projection_matrix);
    _mesh->draw(*_shader);
}

} // namespace kmr

/*
 * Builds a GL program from a vertex and a fragment source and keeps the locations of the two
 * uniforms its drawers share, so that the setters write them without a lookup by name. A
 * constructor does not throw or stop when the build fails; the caller has to ask ok() before using
 * the program. The setters return the program itself so that calls can be chained.
 */
#include "render/ShaderSpriteImpl.h"

#include <string>

#include "foundation/Log.h"

namespace kmr {

namespace {

// The first line stays a comment: the program wrapper puts the version line in front.
constexpr std::string_view kSpriteVertexSource = R"(//#version 100
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 textureCoordinates;
uniform mat4 transformationProjectionMatrix;
uniform vec4 colour;
out vec4 v_texCoords;
out vec4 v_colour;
void main() {
    v_texCoords = vec4(textureCoordinates, 0.0, 1.0);
    v_colour = colour;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

} // namespace

NShader_SpriteImpl::NShader_SpriteImpl(std::string_view vertex_source, std::string_view fragment_source) {
    _ok = build(vertex_source, fragment_source);
    if (!_ok) {
        KMR_LOG_ERROR("NShader_SpriteImpl: the program could not be built: {}", log());
        // Without a linked program there is nothing to look up, so both locations stay at -1.
        return;
    }
    _colour_location = uniformLocation("colour");
    _transformation_projection_matrix_location = uniformLocation("transformationProjectionMatrix");
}

NShader_SpriteImpl::NShader_SpriteImpl(std::string_view vertex_source, std::string_view fragment_source,
                                       ProjectFragment) {
    _ok = build(vertex_source, fragment_source, false);
    // Silent on purpose: the caller knows the file name and reports log() with it, as
    // NShader_UserCustomImpl::Create does.
    if (!_ok) return;
    _colour_location = uniformLocation("colour");
    _transformation_projection_matrix_location = uniformLocation("transformationProjectionMatrix");
}

NShader_SpriteImpl::~NShader_SpriteImpl() = default;

NShader_SpriteImpl& NShader_SpriteImpl::bindTexture(platform::gl::Texture2D&) { return *this; }

NShader_SpriteImpl& NShader_SpriteImpl::setColour(const platform::gl::Vec4& colour) {
    setUniform(_colour_location, colour);
    return *this;
}

NShader_SpriteImpl& NShader_SpriteImpl::setTransformationProjectionMatrix(const platform::gl::Mat4& matrix) {
    setUniform(_transformation_projection_matrix_location, matrix);
    return *this;
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view NShader_SpriteImpl::SpriteVertexSource() { return kSpriteVertexSource; }

} // namespace kmr

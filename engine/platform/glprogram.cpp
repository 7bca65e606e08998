/*
 * Compiles GLSL sources, links them into programs and sets their uniforms. Program::build runs the
 * whole path from two sources to a linked program and leaves the driver's text in the log; uniform
 * locations are then looked up by name and cached until the next link. FlatProgram picks one of
 * the built-in source pairs, builds it in its constructor and gives its uniforms usable starting
 * values. Setting a uniform also makes its program current, so a setter call changes which program
 * later GL calls act on.
 */
#include "platform/glprogram.h"

#include <GLES3/gl3.h>

#include <vector>

#include "platform/gltexture.h"

namespace kmr::platform::gl {
namespace {

// GL's log length includes the terminating zero, so a length of 1 is an empty log. The buffer has
// room for that zero, and the returned string stops at it. programLog works the same way for
// programs.
std::string shaderLog(GLuint id) {
    GLint length = 0;
    glGetShaderiv(id, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::vector<char> text(static_cast<std::size_t>(length));
    glGetShaderInfoLog(id, length, nullptr, text.data());
    return std::string(text.data());
}

std::string programLog(GLuint id) {
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::vector<char> text(static_cast<std::size_t>(length));
    glGetProgramInfoLog(id, length, nullptr, text.data());
    return std::string(text.data());
}

// The sources carry no version line, since Shader puts it in front. They state a precision for
// their floating-point variables because GLSL ES gives fragment shaders no default one for floats.
// The attribute locations must agree with kPositionLocation and kTextureCoordinatesLocation.
const char* const kFlatVertex = R"(
layout(location = 0) in highp vec3 position;
uniform highp mat4 transformationProjectionMatrix;
void main() {
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

const char* const kFlatFragment = R"(
uniform lowp vec4 color;
out lowp vec4 fragmentColor;
void main() {
    fragmentColor = color;
}
)";

const char* const kTexturedVertex = R"(
layout(location = 0) in highp vec3 position;
layout(location = 1) in mediump vec2 textureCoordinates;
uniform highp mat4 transformationProjectionMatrix;
out mediump vec2 interpolatedTextureCoordinates;
void main() {
    interpolatedTextureCoordinates = textureCoordinates;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

// The coordinates are extended with 1 so that the matrix's third column can shift them. With the
// column-major matrix 0.5, 0, 0, 0, 0.5, 0, 0.25, 0, 1, a u from 0 to 1 becomes 0.25 to 0.75 and v
// becomes 0 to 0.5.
const char* const kTransformedTexturedVertex = R"(
layout(location = 0) in highp vec3 position;
layout(location = 1) in mediump vec2 textureCoordinates;
uniform highp mat4 transformationProjectionMatrix;
uniform highp mat3 textureMatrix;
out mediump vec2 interpolatedTextureCoordinates;
void main() {
    interpolatedTextureCoordinates = (textureMatrix * vec3(textureCoordinates, 1.0)).xy;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

// Serves both textured vertex shaders, so the two must give their output the name and type read
// here.
const char* const kTexturedFragment = R"(
uniform lowp vec4 color;
uniform lowp sampler2D textureData;
in mediump vec2 interpolatedTextureCoordinates;
out lowp vec4 fragmentColor;
void main() {
    fragmentColor = color * texture(textureData, interpolatedTextureCoordinates);
}
)";

} // namespace

Shader::Shader(ShaderType type, std::string_view source, bool addVersion)
    : _name(ObjectKind::Shader, glCreateShader(type == ShaderType::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER)) {
    // The version directive has to come first in the source, so it is put in front of the text. GL
    // copies the string during glShaderSource, which lets the local text go when the constructor
    // ends.
    std::string text = addVersion ? "#version 300 es\n" : "";
    text += source;
    const char* pointer = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(id(), 1, &pointer, &length);
}

bool Shader::compile() {
    glCompileShader(id());
    GLint ok = GL_FALSE;
    glGetShaderiv(id(), GL_COMPILE_STATUS, &ok);
    // The log is read after a success too, since a driver may have warnings; it replaces that of
    // an earlier compile.
    _log = shaderLog(id());
    return ok == GL_TRUE;
}

Program::Program() : _name(ObjectKind::Program, glCreateProgram()) {}

void Program::attachShader(const Shader& shader) { glAttachShader(id(), shader.id()); }

// The binding takes effect at the next link, so call this before link(). A layout(location) in the
// shader takes precedence over it.
void Program::bindAttributeLocation(int location, const char* name) {
    glBindAttribLocation(id(), static_cast<GLuint>(location), name);
}

bool Program::link() {
    glLinkProgram(id());
    GLint ok = GL_FALSE;
    glGetProgramiv(id(), GL_LINK_STATUS, &ok);
    _log = programLog(id());
    // Locations may move with a new link.
    _uniforms.clear();
    return ok == GL_TRUE;
}

// A compile failure returns before anything is attached or linked, and a vertex shader failure
// leaves the fragment shader uncompiled, so the log tells of the first failing stage. After a
// successful link the log holds the driver's link text without a prefix.
bool Program::build(std::string_view vertexSource, std::string_view fragmentSource, bool fragmentVersion) {
    Shader vertex(ShaderType::Vertex, vertexSource);
    Shader fragment(ShaderType::Fragment, fragmentSource, fragmentVersion);
    if (!vertex.compile()) {
        _log = "vertex shader: " + vertex.log();
        return false;
    }
    if (!fragment.compile()) {
        _log = "fragment shader: " + fragment.log();
        return false;
    }
    attachShader(vertex);
    attachShader(fragment);
    const bool linked = link();
    // link() has just stored the program log, so the prefix is added afterwards; log() then reads
    // "link: " followed by the driver's text.
    if (!linked) _log = "link: " + _log;
    // The shaders are no longer needed once linked; detaching lets them be deleted now.
    glDetachShader(id(), vertex.id());
    glDetachShader(id(), fragment.id());
    return linked;
}

// A missing uniform's -1 is cached as well, so asking for it again costs no GL call. Ask after
// linking: a result stored earlier would stay until link() clears the map.
int Program::uniformLocation(const std::string& name) {
    const auto found = _uniforms.find(name);
    if (found != _uniforms.end()) return found->second;
    const int location = glGetUniformLocation(id(), name.c_str());
    _uniforms.emplace(name, location);
    return location;
}

void Program::use() const { useProgram(id()); }

// glUniform* act on the current program, so each setter makes this one current first.
void Program::setUniform(int location, int value) {
    // Returning before use() means that an absent uniform leaves the current program as it was.
    // The other setters follow the same order.
    if (location < 0) return;
    use();
    // Sampler uniforms are set through this overload too; the value is then the texture unit.
    glUniform1i(location, value);
}

void Program::setUniform(int location, float value) {
    if (location < 0) return;
    use();
    glUniform1f(location, value);
}

void Program::setUniform(int location, std::uint32_t value) {
    if (location < 0) return;
    use();
    // GL raises an error when a uint uniform is set through the signed call, so the argument's
    // type must match the shader's declaration.
    glUniform1ui(location, value);
}

void Program::setUniform(int location, const UVec2& value) {
    if (location < 0) return;
    use();
    glUniform2uiv(location, 1, value.data());
}

void Program::setUniform(int location, const Vec2& value) {
    if (location < 0) return;
    use();
    glUniform2fv(location, 1, value.data());
}

void Program::setUniform(int location, const Vec3& value) {
    if (location < 0) return;
    use();
    glUniform3fv(location, 1, value.data());
}

void Program::setUniform(int location, const Vec4& value) {
    if (location < 0) return;
    use();
    glUniform4fv(location, 1, value.data());
}

void Program::setUniform(int location, const Mat3& value) {
    if (location < 0) return;
    use();
    // GL_FALSE asks for no transposing, as the arrays are already column-major.
    glUniformMatrix3fv(location, 1, GL_FALSE, value.data());
}

void Program::setUniform(int location, const Mat4& value) {
    if (location < 0) return;
    use();
    glUniformMatrix4fv(location, 1, GL_FALSE, value.data());
}

void Program::setUniform(int location, std::span<const Vec3> values) {
    // The empty test must come before front(), which is undefined on an empty span.
    if (location < 0 || values.empty()) return;
    use();
    // The arrays lie back to back, so the first one's data starts one run of floats. The count is
    // in vectors: two Vec3 values pass 2 and GL reads 6 floats.
    glUniform3fv(location, static_cast<GLsizei>(values.size()), values.front().data());
}

void Program::setUniform(int location, std::span<const Vec4> values) {
    if (location < 0 || values.empty()) return;
    use();
    glUniform4fv(location, static_cast<GLsizei>(values.size()), values.front().data());
}

void Program::setUniform(int location, std::span<const Mat4> values) {
    if (location < 0 || values.empty()) return;
    use();
    // The count is in matrices here: 3 of them make GL read 48 floats.
    glUniformMatrix4fv(location, static_cast<GLsizei>(values.size()), GL_FALSE, values.front().data());
}

FlatProgram::FlatProgram(BuiltinProgram kind) : _kind(kind) {
    // The line program has the flat program's code but is a program of its own, so wireframe
    // draws keep their colour and matrix apart from the flat draws between them.
    const bool transformed = kind == BuiltinProgram::TexturedFlatTransformed;
    const bool textured = transformed || kind == BuiltinProgram::TexturedFlat;
    // Flat and Line take the plain pair. The two textured kinds share a fragment shader and differ
    // in the vertex shader.
    _ok = build(transformed ? kTransformedTexturedVertex : textured ? kTexturedVertex : kFlatVertex,
                textured ? kTexturedFragment : kFlatFragment);
    // After a failed build the locations stay -1, so the matrix and colour setters do nothing
    // rather than raise GL errors.
    if (!_ok) return;
    _matrixLocation = uniformLocation("transformationProjectionMatrix");
    _colorLocation = uniformLocation("color");
    // Uniforms are zero after linking. A zero matrix would collapse the geometry to one point and
    // a zero colour would draw transparent black, so identity and opaque white are set until the
    // caller chooses.
    setUniform(_matrixLocation, kIdentity4);
    setUniform(_colorLocation, Vec4{1.0f, 1.0f, 1.0f, 1.0f});
    // Unit 0 is the one bindTexture uses; change both together.
    if (textured) setUniform(uniformLocation("textureData"), 0);
    if (transformed) {
        _textureMatrixLocation = uniformLocation("textureMatrix");
        setUniform(_textureMatrixLocation, kIdentity3);
    }
}

FlatProgram& FlatProgram::setTransformationProjectionMatrix(const Mat4& matrix) {
    setUniform(_matrixLocation, matrix);
    return *this;
}

FlatProgram& FlatProgram::setColor(const Vec4& color) {
    setUniform(_colorLocation, color);
    return *this;
}

FlatProgram& FlatProgram::bindTexture(const Texture2D& texture) {
    // The untextured kinds leave unit 0 alone. The program is not made current here; a draw does
    // that.
    if (_kind == BuiltinProgram::TexturedFlat || _kind == BuiltinProgram::TexturedFlatTransformed) texture.bind(0);
    return *this;
}

FlatProgram& FlatProgram::setTextureMatrix(const Mat3& matrix) {
    // For the other kinds the location is still -1 and the call has no effect.
    setUniform(_textureMatrixLocation, matrix);
    return *this;
}

} // namespace kmr::platform::gl

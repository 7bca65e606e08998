/*
 * Builds a GLSL ES 3.00 program for ambient plus per-light diffuse shading, tailored by a set of
 * flags, a light count and joint counts, and feeds its uniforms and textures. The constructor runs
 * Build, which checks the configuration, puts a block of preprocessor defines in front of two
 * fixed shader sources, compiles them, then looks up uniform locations and uploads default values.
 * A failure at any of these checks leaves no program and a stored error text, and the setters then
 * make no GL calls but still report misuse. Setters return the object so that calls can be
 * chained. The configuration decides which uniforms exist, so the conditions in the shader text,
 * the define builders, the location lookup and the setters must stay in step.
 */
#include "world3d/Phong.h"

#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/Log.h"
#include "platform/diag.h"
#include "platform/gl.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"

namespace kmr::Shaders {

namespace {

using Flag = NPhong::Flag;
using Flags = NPhong::Flags;

// Per-vertex joint influences come in sets of four (one uvec4 of ids, one vec4 of weights).
constexpr std::uint32_t kPhongMaxPerVertexJoints = 4;

// Texture units, one per map. QueryLocations writes these numbers into the samplers once, and the
// bind methods bind to the same numbers, so both sides must use these constants. Binding something
// else to units 0 to 3 between a bind call and the draw replaces the map that the shader samples.
constexpr int kPhongAmbientUnit = 0;
constexpr int kPhongDiffuseUnit = 1;
constexpr int kPhongSpecularUnit = 2;
constexpr int kPhongNormalUnit = 3;

// Printing order: a composite flag before the flag it includes, so that it prints as itself.
struct PhongFlagName {
    // Compared as a whole value by FlagText and as a bit mask by FlagsText, so it may hold more
    // than one bit.
    Flag flag;
    // Bare enumerator name; FlagText puts the qualifying prefix in front.
    const char* name;
};
// A flag missing from this table still prints, but as a hexadecimal number.
constexpr PhongFlagName kPhongFlagNames[] = {
    {Flag::AmbientTexture, "AmbientTexture"},
    {Flag::DiffuseTexture, "DiffuseTexture"},
    {Flag::SpecularTexture, "SpecularTexture"},
    {Flag::NormalTexture, "NormalTexture"},
    {Flag::AlphaMask, "AlphaMask"},
    {Flag::VertexColor, "VertexColor"},
    {Flag::InstancedTextureOffset, "InstancedTextureOffset"},
    {Flag::TextureTransformation, "TextureTransformation"},
    {Flag::InstancedObjectId, "InstancedObjectId"},
    {Flag::ObjectId, "ObjectId"},
    {Flag::InstancedTransformation, "InstancedTransformation"},
    {Flag::DynamicPerVertexJointCount, "DynamicPerVertexJointCount"},
};

// Must name the same four maps as the TEXTURED condition at the top of the fragment source. The
// vertex stage gets TEXTURED from here and the fragment stage works it out itself, and if they
// disagreed, the texture coordinates would be read in one stage without being written in the
// other.
bool PhongIsTextured(Flags flags) {
    return flags.has(Flag::AmbientTexture) || flags.has(Flag::DiffuseTexture) || flags.has(Flag::SpecularTexture) ||
           flags.has(Flag::NormalTexture);
}

// One set of influences is enough, either primary or secondary. The result decides whether
// JOINT_COUNT is defined, and with it whether the vertex stage has any skinning code.
bool PhongHasSkin(std::uint32_t perVertex, std::uint32_t secondary) { return perVertex != 0 || secondary != 0; }

// What both stages share: the version-dependent switches and the attribute and output
// locations. Only GLSL ES 3.00 is built, so the switches are fixed.
const char* const kPhongCompatibility = R"(
#define NEW_GLSL
#define EXPLICIT_ATTRIB_LOCATION
)";

// Given to both stages, so the fragment source can name its outputs from the same list. These
// numbers are the contract with the vertex layouts of meshes: changing one here breaks meshes set
// up for the old one. A matrix attribute takes one location per column, so the mat3 at 12 fills 12
// to 14 and the texture offset comes at 15.
const char* const kPhongGeneric = R"(
#define POSITION_ATTRIBUTE_LOCATION 0
#define TEXTURECOORDINATES_ATTRIBUTE_LOCATION 1
#define COLOR_ATTRIBUTE_LOCATION 2
#define TANGENT_ATTRIBUTE_LOCATION 3
#define OBJECT_ID_ATTRIBUTE_LOCATION 4
#define NORMAL_ATTRIBUTE_LOCATION 5
#define JOINTIDS_ATTRIBUTE_LOCATION 6
#define WEIGHTS_ATTRIBUTE_LOCATION 7
#define TRANSFORMATION_MATRIX_ATTRIBUTE_LOCATION 8
#define SECONDARY_JOINTIDS_ATTRIBUTE_LOCATION 10
#define SECONDARY_WEIGHTS_ATTRIBUTE_LOCATION 11
#define NORMAL_MATRIX_ATTRIBUTE_LOCATION 12
#define TEXTURE_OFFSET_ATTRIBUTE_LOCATION 15
#define COLOR_OUTPUT_ATTRIBUTE_LOCATION 0
#define OBJECT_ID_OUTPUT_ATTRIBUTE_LOCATION 1
)";

// The matrices apply right to left: skin, then instance, then transformationMatrix, then
// projection. Joint ids are local to an instance: with perInstanceJointCount 20, instance 2 and id
// 3 read jointMatrices[43]. Lighting works on the position after transformationMatrix, so light
// positions must be given in that same space. An instanced texture offset is added before
// textureMatrix, so the matrix acts on it too: coordinate 0.25 plus offset 0.5 under a scale of 2
// gives 1.5.
const char* const kPhongVertex = R"(
uniform highp mat4 transformationMatrix;
uniform highp mat4 projectionMatrix;

layout(location = POSITION_ATTRIBUTE_LOCATION) in highp vec4 position;

#if LIGHT_COUNT
uniform mediump mat3 normalMatrix;
layout(location = NORMAL_ATTRIBUTE_LOCATION) in mediump vec3 normal;
out mediump vec3 transformedNormal;
out highp vec3 transformedPosition;
#ifdef NORMAL_TEXTURE
layout(location = TANGENT_ATTRIBUTE_LOCATION) in mediump vec3 tangent;
out mediump vec3 transformedTangent;
#endif
#endif

#ifdef TEXTURED
layout(location = TEXTURECOORDINATES_ATTRIBUTE_LOCATION) in mediump vec2 textureCoordinates;
out mediump vec2 interpolatedTextureCoordinates;
#ifdef TEXTURE_TRANSFORMATION
uniform mediump mat3 textureMatrix;
#endif
#ifdef INSTANCED_TEXTURE_OFFSET
layout(location = TEXTURE_OFFSET_ATTRIBUTE_LOCATION) in mediump vec2 instancedTextureOffset;
#endif
#endif

#ifdef VERTEX_COLOR
layout(location = COLOR_ATTRIBUTE_LOCATION) in lowp vec4 vertexColor;
out lowp vec4 interpolatedVertexColor;
#endif

#ifdef INSTANCED_OBJECT_ID
layout(location = OBJECT_ID_ATTRIBUTE_LOCATION) in highp uint instanceObjectId;
flat out highp uint interpolatedInstanceObjectId;
#endif

#ifdef INSTANCED_TRANSFORMATION
layout(location = TRANSFORMATION_MATRIX_ATTRIBUTE_LOCATION) in highp mat4 instancedTransformationMatrix;
#if LIGHT_COUNT
layout(location = NORMAL_MATRIX_ATTRIBUTE_LOCATION) in highp mat3 instancedNormalMatrix;
#endif
#endif

#ifdef JOINT_COUNT
uniform mat4 jointMatrices[JOINT_COUNT];
uniform uint perInstanceJointCount;
#ifdef DYNAMIC_PER_VERTEX_JOINT_COUNT
uniform mediump uvec2 perVertexJointCount;
#endif
#if PER_VERTEX_JOINT_COUNT
layout(location = JOINTIDS_ATTRIBUTE_LOCATION) in mediump uvec4 jointIds;
layout(location = WEIGHTS_ATTRIBUTE_LOCATION) in mediump vec4 weights;
#endif
#if SECONDARY_PER_VERTEX_JOINT_COUNT
layout(location = SECONDARY_JOINTIDS_ATTRIBUTE_LOCATION) in mediump uvec4 secondaryJointIds;
layout(location = SECONDARY_WEIGHTS_ATTRIBUTE_LOCATION) in mediump vec4 secondaryWeights;
#endif
#endif

void main() {
#ifdef JOINT_COUNT
    // Skinning moves positions only; normals keep their rest pose.
    highp uint jointOffset = uint(gl_InstanceID) * perInstanceJointCount;
    highp mat4 skinMatrix = mat4(0.0);
#if PER_VERTEX_JOINT_COUNT
    for (uint i = 0u; i < PER_VERTEX_JOINT_COUNT; ++i) {
#ifdef DYNAMIC_PER_VERTEX_JOINT_COUNT
        if (i >= perVertexJointCount.x) break;
#endif
        skinMatrix += weights[i] * jointMatrices[jointOffset + jointIds[i]];
    }
#endif
#if SECONDARY_PER_VERTEX_JOINT_COUNT
    for (uint i = 0u; i < SECONDARY_PER_VERTEX_JOINT_COUNT; ++i) {
#ifdef DYNAMIC_PER_VERTEX_JOINT_COUNT
        if (i >= perVertexJointCount.y) break;
#endif
        skinMatrix += secondaryWeights[i] * jointMatrices[jointOffset + secondaryJointIds[i]];
    }
#endif
#endif

    highp vec4 viewPosition = transformationMatrix
#ifdef INSTANCED_TRANSFORMATION
        * instancedTransformationMatrix
#endif
#ifdef JOINT_COUNT
        * skinMatrix
#endif
        * position;

#if LIGHT_COUNT
    transformedPosition = viewPosition.xyz / viewPosition.w;
    transformedNormal = normalMatrix
#ifdef INSTANCED_TRANSFORMATION
        * instancedNormalMatrix
#endif
        * normal;
#ifdef NORMAL_TEXTURE
    transformedTangent = normalMatrix
#ifdef INSTANCED_TRANSFORMATION
        * instancedNormalMatrix
#endif
        * tangent;
#endif
#endif

    gl_Position = projectionMatrix * viewPosition;

#ifdef TEXTURED
#ifdef TEXTURE_TRANSFORMATION
    interpolatedTextureCoordinates = (textureMatrix * vec3(
#ifdef INSTANCED_TEXTURE_OFFSET
        instancedTextureOffset +
#endif
        textureCoordinates, 1.0)).xy;
#else
    interpolatedTextureCoordinates = textureCoordinates;
#endif
#endif

#ifdef VERTEX_COLOR
    interpolatedVertexColor = vertexColor;
#endif
#ifdef INSTANCED_OBJECT_ID
    interpolatedInstanceObjectId = instanceObjectId;
#endif
}
)";

// Alpha comes from the ambient term alone, and the mask is tested before modelColour is applied,
// so neither diffuse nor model alpha changes what is discarded. In a light position, w = 1 means a
// point and w = 0 a direction shared by every fragment: a light at (0,0,5,1) and a fragment at
// (0,0,-3) give (0,0,8), normalized to (0,0,1). Diffuse 0.5 with alpha 1, under a white light of
// alpha 0.5 at intensity 0.8, adds 0.2. The normal is flipped for back faces before the tangent
// basis is built, so normal maps follow the flip.
const char* const kPhongFragment = R"(
precision mediump float;

#if defined(AMBIENT_TEXTURE) || defined(DIFFUSE_TEXTURE) || defined(SPECULAR_TEXTURE) || defined(NORMAL_TEXTURE)
#define TEXTURED
#endif

uniform lowp vec4 ambientColor;
uniform lowp vec4 modelColour;
#ifdef AMBIENT_TEXTURE
uniform lowp sampler2D ambientTexture;
#endif

#if LIGHT_COUNT
uniform lowp vec4 diffuseColor;
uniform highp vec4 lightPositions[LIGHT_COUNT];
uniform lowp vec4 lightColors[LIGHT_COUNT];
uniform bool double_sided;
#ifdef DIFFUSE_TEXTURE
uniform lowp sampler2D diffuseTexture;
#endif
#ifdef SPECULAR_TEXTURE
uniform lowp sampler2D specularTexture;
#endif
#ifdef NORMAL_TEXTURE
uniform lowp sampler2D normalTexture;
in mediump vec3 transformedTangent;
#endif
in mediump vec3 transformedNormal;
in highp vec3 transformedPosition;
#endif

#ifdef ALPHA_MASK
uniform lowp float alphaMask;
#endif
#ifdef OBJECT_ID
uniform highp uint objectId;
#endif
#ifdef INSTANCED_OBJECT_ID
flat in highp uint interpolatedInstanceObjectId;
#endif

#ifdef TEXTURED
in mediump vec2 interpolatedTextureCoordinates;
#endif
#ifdef VERTEX_COLOR
in lowp vec4 interpolatedVertexColor;
#endif

layout(location = COLOR_OUTPUT_ATTRIBUTE_LOCATION) out lowp vec4 fragmentColor;
#ifdef OBJECT_ID
layout(location = OBJECT_ID_OUTPUT_ATTRIBUTE_LOCATION) out highp uint fragmentObjectId;
#endif

void main() {
    lowp vec4 ambient = ambientColor;
#ifdef AMBIENT_TEXTURE
    ambient *= texture(ambientTexture, interpolatedTextureCoordinates);
#endif
#ifdef VERTEX_COLOR
    ambient *= interpolatedVertexColor;
#endif
    fragmentColor = ambient;

#if LIGHT_COUNT
    lowp vec4 diffuse = diffuseColor;
#ifdef DIFFUSE_TEXTURE
    diffuse *= texture(diffuseTexture, interpolatedTextureCoordinates);
#endif
#ifdef VERTEX_COLOR
    diffuse *= interpolatedVertexColor;
#endif

    mediump vec3 normalDirection = normalize(transformedNormal);
    if (double_sided && !gl_FrontFacing) normalDirection = -normalDirection;
#ifdef NORMAL_TEXTURE
    mediump vec3 tangentDirection = normalize(transformedTangent);
    mediump mat3 tbn = mat3(tangentDirection, normalize(cross(normalDirection, tangentDirection)), normalDirection);
    normalDirection = tbn * (texture(normalTexture, interpolatedTextureCoordinates).rgb * 2.0 - 1.0);
#endif

    for (int i = 0; i < LIGHT_COUNT; ++i) {
        lowp vec4 light = lightColors[i];
        // Alpha 0 switches the light off; other alphas scale it. The lights never add alpha.
        if (light.a == 0.0) continue;
        highp vec3 toLight = normalize(lightPositions[i].xyz - transformedPosition * lightPositions[i].w);
        lowp float intensity = max(0.0, dot(normalDirection, toLight));
        fragmentColor.rgb += diffuse.rgb * light.rgb * intensity * (light.a * diffuse.a);
    }
#endif

#ifdef ALPHA_MASK
    if (fragmentColor.a <= alphaMask) discard;
#endif

    fragmentColor *= modelColour;

#ifdef OBJECT_ID
    fragmentObjectId =
#ifdef INSTANCED_OBJECT_ID
        interpolatedInstanceObjectId +
#endif
        objectId;
#endif
}
)";

// Fallback text for bits without a name; 0x80 becomes Shaders::NPhong::Flag(0x80).
std::string PhongHex(std::uint32_t bits) { return fmt::format("Shaders::NPhong::Flag({:#x})", bits); }

// Copies the floats in memory order. glm stores matrices column by column, which is the order GL
// expects, so no transpose is needed. The copy length is the size of the destination, so both
// types must hold the same sixteen packed floats.
platform::gl::Mat4 PhongMat4(const glm::mat4& m) {
    platform::gl::Mat4 out{};
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

// Same copy for nine floats; it relies on the columns being packed, with no padding after each
// three.
platform::gl::Mat3 PhongMat3(const glm::mat3& m) {
    platform::gl::Mat3 out{};
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

platform::gl::Vec4 PhongVec4(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }

} // namespace

// A misuse of a setter: the failed check with its message, and the call changes nothing.
#define KMR_PHONG_REQUIRE(condition, ...)                                                              \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            ::kmr::ReportFailedCheck(#condition, __FILE__, __LINE__, __func__, fmt::format(__VA_ARGS__)); \
            ::kmr::detail::BreakIfDebugging();                                                         \
            return *this;                                                                              \
        }                                                                                              \
    } while (false)

// Matches the whole value, so a combination that has no entry of its own in the table comes out in
// hexadecimal rather than as a list. FlagsText is the one that splits combinations.
std::string NPhong::FlagText(Flag flag) {
    for (const PhongFlagName& entry : kPhongFlagNames) {
        if (entry.flag == flag) return std::string("Shaders::NPhong::Flag::") + entry.name;
    }
    return PhongHex(static_cast<std::uint32_t>(flag));
}

// Peels named flags off a copy of the bits in table order, joins them with a bar, and prints what
// remains as one hexadecimal term. No bit is therefore lost from the text, even one the table does
// not know.
std::string NPhong::FlagsText(Flags flags) {
    if (flags.empty()) return "Shaders::NPhong::Flags{}";
    std::string text;
    std::uint32_t left = flags.bits();
    for (const PhongFlagName& entry : kPhongFlagNames) {
        const auto bits = static_cast<std::uint32_t>(entry.flag);
        // All bits of the entry must still be present; testing for any overlap would print a
        // composite flag when only its included part is set.
        if ((left & bits) != bits) continue;
        if (!text.empty()) text += '|';
        text += FlagText(entry.flag);
        // Removing the bits of a composite keeps the flag it includes from being printed a second
        // time further down the table.
        left &= ~bits;
    }
    if (left != 0) {
        if (!text.empty()) text += '|';
        text += PhongHex(left);
    }
    return text;
}

// Returns an empty string for an accepted configuration, otherwise the message for the first rule
// broken. It needs no GL context, as it looks only at its arguments.
std::string NPhong::ConfigurationError(Flags flags, std::uint32_t jointCount, std::uint32_t perVertexJointCount,
                                       std::uint32_t secondaryPerVertexJointCount) {
    // The vertex source declares textureMatrix only inside its TEXTURED block, so without a map
    // there would be no uniform for setTextureMatrix to fill.
    if (flags.has(Flag::TextureTransformation) && !PhongIsTextured(flags)) {
        return "Shaders::NPhong: texture transformation enabled but the shader is not textured";
    }
    if (jointCount != 0) {
        // Ids and weights arrive in four-component vectors and the shader loop indexes them by
        // influence, so a count of 5 would read past the last component.
        if (perVertexJointCount > kPhongMaxPerVertexJoints) {
            return fmt::format(
                "Shaders::PhongGL::Configuration::setJointCount(): expected at most 4 per-vertex joints, got {}",
                perVertexJointCount);
        }
        if (secondaryPerVertexJointCount > kPhongMaxPerVertexJoints) {
            return fmt::format(
                "Shaders::PhongGL::Configuration::setJointCount(): expected at most 4 secondary per-vertex joints, got {}",
                secondaryPerVertexJointCount);
        }
        // JOINT_COUNT is defined only when a vertex has influences. Joints without any would leave
        // a program that has no jointMatrices uniform while the joint setters believe it has one.
        if (!PhongHasSkin(perVertexJointCount, secondaryPerVertexJointCount)) {
            return "Shaders::PhongGL::Configuration::setJointCount(): count has to be zero if per-vertex joint count is "
                   "zero";
        }
    }
    return {};
}

// Writes the lines that switch parts of the vertex source on. The text must come before that
// source, because its conditions are evaluated from top to bottom.
std::string NPhong::VertexDefines(Flags flags, std::uint32_t lightCount, std::uint32_t jointCount,
                                  std::uint32_t perVertexJointCount, std::uint32_t secondaryPerVertexJointCount) {
    std::string text;
    if (PhongIsTextured(flags)) text += "#define TEXTURED\n";
    if (flags.has(Flag::NormalTexture)) text += "#define NORMAL_TEXTURE\n";
    if (flags.has(Flag::VertexColor)) text += "#define VERTEX_COLOR\n";
    if (flags.has(Flag::TextureTransformation)) text += "#define TEXTURE_TRANSFORMATION\n";
    // Written even when the count is zero: the sources test it with #if, which needs a value,
    // while the flag names are tested with #ifdef and are simply left out.
    text += fmt::format("#define LIGHT_COUNT {}\n", lightCount);
    if (flags.has(Flag::InstancedObjectId)) text += "#define INSTANCED_OBJECT_ID\n";
    if (flags.has(Flag::InstancedTransformation)) text += "#define INSTANCED_TRANSFORMATION\n";
    if (flags.has(Flag::InstancedTextureOffset)) text += "#define INSTANCED_TEXTURE_OFFSET\n";
    // The two per-vertex counts carry a u suffix because the shader compares them with an unsigned
    // loop counter, and GLSL ES does not convert between int and uint by itself. A count of zero
    // removes the loop and the attributes of that set.
    if (PhongHasSkin(perVertexJointCount, secondaryPerVertexJointCount)) {
        text += fmt::format("#define JOINT_COUNT {}\n#define PER_VERTEX_JOINT_COUNT {}u\n#define SECONDARY_PER_VERTEX_JOINT_COUNT {}u\n",
                            jointCount, perVertexJointCount, secondaryPerVertexJointCount);
    }
    // The loops keep their compiled upper limits; this adds an early break at the counts held in
    // the perVertexJointCount uniform.
    if (flags.has(Flag::DynamicPerVertexJointCount)) text += "#define DYNAMIC_PER_VERTEX_JOINT_COUNT\n";
    return text;
}

// Fragment counterpart of VertexDefines. Flags that shape data passed between the stages, such as
// NORMAL_TEXTURE, VERTEX_COLOR and INSTANCED_OBJECT_ID, must be written by both functions, or the
// inputs of one stage would not match the outputs of the other.
std::string NPhong::FragmentDefines(Flags flags, std::uint32_t lightCount) {
    std::string text;
    if (flags.has(Flag::AmbientTexture)) text += "#define AMBIENT_TEXTURE\n";
    if (flags.has(Flag::DiffuseTexture)) text += "#define DIFFUSE_TEXTURE\n";
    if (flags.has(Flag::SpecularTexture)) text += "#define SPECULAR_TEXTURE\n";
    if (flags.has(Flag::NormalTexture)) text += "#define NORMAL_TEXTURE\n";
    if (flags.has(Flag::VertexColor)) text += "#define VERTEX_COLOR\n";
    if (flags.has(Flag::AlphaMask)) text += "#define ALPHA_MASK\n";
    if (flags.has(Flag::ObjectId)) text += "#define OBJECT_ID\n";
    if (flags.has(Flag::InstancedObjectId)) text += "#define INSTANCED_OBJECT_ID\n";
    text += fmt::format("#define LIGHT_COUNT {}\n#define LIGHT_COLORS_LOCATION {}\n", lightCount, 10 + lightCount);
    return text;
}

// Counts the vertex stage's uniform space in four-component vectors, for the limit check in Build.
// One light and 32 joints need 8 + 3 + 4 * 32 + 1 = 140. A uniform added to the vertex source has
// to be added here as well, or the check lets through skins that are too large.
std::uint32_t NPhong::VertexUniformVectors(Flags flags, std::uint32_t lightCount, std::uint32_t jointCount) {
    // The two 4x4 matrices; a 3x3 matrix fills three vectors, a scalar or uvec2 one.
    std::uint32_t vectors = 8;
    if (lightCount != 0) vectors += 3;
    if (flags.has(Flag::TextureTransformation)) vectors += 3;
    // Four vectors per joint matrix, plus one for perInstanceJointCount.
    if (jointCount != 0) vectors += 4 * jointCount + 1;
    if (flags.has(Flag::DynamicPerVertexJointCount)) vectors += 1;
    return vectors;
}

// Does not throw on a bad configuration or a failed compile: Build records the error and leaves
// the object without a program. A GL context must be current, since an accepted configuration goes
// on to query and compile.
NPhong::NPhong(Flags flags, std::uint32_t lightCount, std::uint32_t jointCount, std::uint32_t perVertexJointCount,
               std::uint32_t secondaryPerVertexJointCount)
    : _flags(flags),
      _lightCount(lightCount),
      _jointCount(jointCount),
      _perVertexJointCount(perVertexJointCount),
      _secondaryPerVertexJointCount(secondaryPerVertexJointCount) {
    Build();
}

// The program goes over to the target and the source keeps none, so uniform setters called on the
// source afterwards upload nothing.
NPhong::NPhong(NPhong&& other) noexcept = default;
NPhong& NPhong::operator=(NPhong&& other) noexcept = default;
NPhong::~NPhong() = default;

// Dropping the program is what turns the later setters into no-ops, since they test the pointer
// before they touch GL. The message is kept in _error as well as logged.
void NPhong::Fail(std::string message) {
    _program.reset();
    _error = std::move(message);
    KMR_LOG_ERROR("{}", _error);
}

// Runs its checks from cheapest to dearest and stops at the first failure, so at most one error is
// stored. Locations and defaults come last because both need a linked program.
void NPhong::Build() {
    // Decided from the configuration alone, before any GL call.
    if (std::string error = ConfigurationError(_flags, _jointCount, _perVertexJointCount, _secondaryPerVertexJointCount);
        !error.empty()) {
        Fail(std::move(error));
        return;
    }
    if (!platform::gl::isEs30OrLater()) {
        Fail("Magnum::GL: required version OpenGL ES 3.0 is not supported");
        return;
    }
    // A skin too large for the vertex stage is refused here with a clear message: drivers fail
    // such a program in ways of their own, some only when it draws.
    const std::uint32_t needed = VertexUniformVectors(_flags, _lightCount, _jointCount);
    const int available = platform::gl::maxVertexUniformVectors();
    // A negative limit is taken as zero before the cast; as an unsigned number, -1 would become
    // 4294967295 and every skin would pass. Needing exactly the available amount is accepted: with
    // 256 vectors and one light, 61 joints need 8 + 3 + 245 = 256 and fit, while 62 do not.
    if (needed > static_cast<std::uint32_t>(available < 0 ? 0 : available)) {
        Fail(fmt::format("Shaders::NPhong: {} joints need {} uniform vectors, the context has {}", _jointCount, needed,
                         available));
        return;
    }

    // The order matters: the configuration defines come first, then the shared switches and
    // locations, then the source that tests and uses them.
    const std::string vertex = VertexDefines(_flags, _lightCount, _jointCount, _perVertexJointCount,
                                             _secondaryPerVertexJointCount) +
                               kPhongCompatibility + kPhongGeneric + kPhongVertex;
    const std::string fragment = FragmentDefines(_flags, _lightCount) + kPhongCompatibility + kPhongGeneric + kPhongFragment;
    auto program = std::make_unique<platform::gl::Program>();
    // The program stays in a local until it has built, so a failed one is destroyed on return and
    // never becomes visible to the setters.
    if (!program->build(vertex, fragment)) {
        Fail("Shaders::NPhong: " + program->log());
        return;
    }
    // Must happen before the next two calls: QueryLocations dereferences _program without a check,
    // and the setters used by SetDefaults would skip their uploads without it.
    _program = std::move(program);
    _error.clear();
    QueryLocations();
    SetDefaults();
}

// Looks up a location only when the configuration gives the shader that uniform; the setters
// repeat the same conditions before they use it. Expects _program to be set.
void NPhong::QueryLocations() {
    platform::gl::Program& program = *_program;
    if (_flags.has(Flag::DynamicPerVertexJointCount)) _locations.perVertexJointCount = program.uniformLocation("perVertexJointCount");
    _locations.transformationMatrix = program.uniformLocation("transformationMatrix");
    if (_flags.has(Flag::TextureTransformation)) _locations.textureMatrix = program.uniformLocation("textureMatrix");
    _locations.projectionMatrix = program.uniformLocation("projectionMatrix");
    _locations.ambientColor = program.uniformLocation("ambientColor");
    // These five uniforms are declared inside the LIGHT_COUNT blocks of the sources, so an unlit
    // program has none of them.
    if (_lightCount != 0) {
        _locations.normalMatrix = program.uniformLocation("normalMatrix");
        _locations.diffuseColor = program.uniformLocation("diffuseColor");
        _locations.lightPositions = program.uniformLocation("lightPositions");
        _locations.lightColors = program.uniformLocation("lightColors");
        _locations.double_sided = program.uniformLocation("double_sided");
    }
    if (_flags.has(Flag::AlphaMask)) _locations.alphaMask = program.uniformLocation("alphaMask");
    if (_flags.has(Flag::ObjectId)) _locations.objectId = program.uniformLocation("objectId");
    if (_jointCount != 0) {
        _locations.jointMatrices = program.uniformLocation("jointMatrices");
        _locations.perInstanceJointCount = program.uniformLocation("perInstanceJointCount");
    }
    _locations.modelColour = program.uniformLocation("modelColour");

    // Samplers get their unit once here and keep it for the life of the program, so later binds
    // touch only texture units.
    if (_flags.has(Flag::AmbientTexture)) program.setUniform(program.uniformLocation("ambientTexture"), kPhongAmbientUnit);
    // The ambient map is sampled with or without lights, but the other three samplers are declared
    // only in a lit shader.
    if (_lightCount != 0) {
        if (_flags.has(Flag::DiffuseTexture)) program.setUniform(program.uniformLocation("diffuseTexture"), kPhongDiffuseUnit);
        if (_flags.has(Flag::SpecularTexture)) program.setUniform(program.uniformLocation("specularTexture"), kPhongSpecularUnit);
        if (_flags.has(Flag::NormalTexture)) program.setUniform(program.uniformLocation("normalTexture"), kPhongNormalUnit);
    }
}

// Linking leaves uniforms at zero, which for matrices would collapse the geometry. This goes
// through the public setters, so their checks hold here too, and each flag-dependent call needs
// its flag tested first or the setter would report a misuse.
void NPhong::SetDefaults() {
    // Starts at the compiled maximum; left at zero, both loops would break at once and the skin
    // matrix would stay zero.
    if (_flags.has(Flag::DynamicPerVertexJointCount)) setPerVertexJointCount(_perVertexJointCount, _secondaryPerVertexJointCount);
    // With a map, white passes the texture through unchanged. Without one, black adds no light of
    // its own, while alpha 1 keeps the fragment opaque, since alpha comes from the ambient colour.
    setAmbientColor(_flags.has(Flag::AmbientTexture) ? glm::vec4(1.0f) : glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    setTransformationMatrix(glm::mat4(1.0f));
    setProjectionMatrix(glm::mat4(1.0f));
    if (_lightCount != 0) {
        setDiffuseColor(glm::vec4(1.0f));
        const std::vector<glm::vec4> white(_lightCount, glm::vec4(1.0f));
        setLightColors(white);
        setNormalMatrix(glm::mat3(1.0f));
        setDoubleSided(false);
    }
    if (_flags.has(Flag::TextureTransformation)) setTextureMatrix(glm::mat3(1.0f));
    if (_flags.has(Flag::AlphaMask)) setAlphaMask(0.5f);
    if (_jointCount != 0) {
        // Identity joints leave a vertex in its rest position as long as its weights add up to
        // one.
        const std::vector<glm::mat4> identities(_jointCount, glm::mat4(1.0f));
        setJointMatrices(identities);
    }
    // Light positions, the object id and the model colour stay zero, as linking left them.
}

bool NPhong::IsTextured() const { return PhongIsTextured(_flags); }

// Builds a name such as lightPositions[2] and asks the program on every call, so the array setters
// are the better choice for many elements. Dereferences _program, so callers test it first.
int NPhong::ElementLocation(const char* array, std::uint32_t index) {
    return _program->uniformLocation(fmt::format("{}[{}]", array, index));
}

NPhong& NPhong::setTransformationMatrix(const glm::mat4& matrix) {
    if (_program) _program->setUniform(_locations.transformationMatrix, PhongMat4(matrix));
    return *this;
}

NPhong& NPhong::setProjectionMatrix(const glm::mat4& matrix) {
    if (_program) _program->setUniform(_locations.projectionMatrix, PhongMat4(matrix));
    return *this;
}

// Ignored without a report when there are no lights, as the shader then has no normals. For
// non-uniform scaling, pass the inverse transpose of the upper 3x3 part of the transformation, or
// normals tilt off the surface.
NPhong& NPhong::setNormalMatrix(const glm::mat3& matrix) {
    if (_program && _lightCount != 0) _program->setUniform(_locations.normalMatrix, PhongMat3(matrix));
    return *this;
}

// Applied to the coordinates extended by 1, so a translation belongs in the third column. The flag
// is checked before the program, so a misuse is reported even when the build failed.
NPhong& NPhong::setTextureMatrix(const glm::mat3& matrix) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::TextureTransformation),
                      "Shaders::NPhong::setTextureMatrix(): the shader was not created with texture transformation enabled");
    if (_program) _program->setUniform(_locations.textureMatrix, PhongMat3(matrix));
    return *this;
}

// Multiplied by the ambient map and the vertex colour where these are enabled. Its alpha becomes
// the fragment's alpha, which is what the mask tests.
NPhong& NPhong::setAmbientColor(const glm::vec4& colour) {
    if (_program) _program->setUniform(_locations.ambientColor, PhongVec4(colour));
    return *this;
}

NPhong& NPhong::setDiffuseColor(const glm::vec4& colour) {
    if (_program && _lightCount != 0) _program->setUniform(_locations.diffuseColor, PhongVec4(colour));
    return *this;
}

// Scales the finished colour, alpha included, after lighting and masking. It is zero until the
// first call, and a zero factor wipes out the whole colour, so set it before drawing.
NPhong& NPhong::setModelColour(const glm::vec4& colour) {
    if (_program) _program->setUniform(_locations.modelColour, PhongVec4(colour));
    return *this;
}

// Sent as an integer, which GL accepts for a bool uniform. It only flips the normal of back faces
// for lighting; face culling is separate GL state and is not changed here.
NPhong& NPhong::setDoubleSided(bool doubleSided) {
    if (_program && _lightCount != 0) _program->setUniform(_locations.double_sided, doubleSided ? 1 : 0);
    return *this;
}

NPhong& NPhong::setAlphaMask(float mask) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::AlphaMask),
                      "Shaders::NPhong::setAlphaMask(): the shader was not created with alpha mask enabled");
    if (_program) _program->setUniform(_locations.alphaMask, mask);
    return *this;
}

// With instanced ids this value is a base added to the id of each instance: 100 and instance id 7
// write 107.
NPhong& NPhong::setObjectId(std::uint32_t id) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::ObjectId),
                      "Shaders::NPhong::setObjectId(): the shader was not created with object ID enabled");
    if (_program) _program->setUniform(_locations.objectId, id);
    return *this;
}

// Takes exactly one position per light; a shorter list is refused rather than filled up. Positions
// start at zero, which gives the shader no direction to normalize, so a lit shader needs this
// call, or setLightPosition for each light, before drawing.
NPhong& NPhong::setLightPositions(std::span<const glm::vec4> positions) {
    KMR_PHONG_REQUIRE(positions.size() == _lightCount, "Shaders::NPhong::setLightPositions(): expected {} items but got {}",
                      _lightCount, positions.size());
    if (_program && _lightCount != 0) {
        // The cast below reads the caller's glm vectors in place as platform vectors, which needs
        // equal sizes; a mismatch then stops compilation instead of uploading shifted data.
        static_assert(sizeof(glm::vec4) == sizeof(platform::gl::Vec4));
        _program->setUniform(_locations.lightPositions,
                             std::span(reinterpret_cast<const platform::gl::Vec4*>(positions.data()), positions.size()));
    }
    return *this;
}

NPhong& NPhong::setLightPositions(std::initializer_list<glm::vec4> positions) {
    return setLightPositions(std::span(positions.begin(), positions.size()));
}

// An id equal to the light count is already out of bounds, so a shader without lights refuses
// every id, and that is why no separate light count test follows.
NPhong& NPhong::setLightPosition(std::uint32_t id, const glm::vec4& position) {
    KMR_PHONG_REQUIRE(id < _lightCount, "Shaders::NPhong::setLightPosition(): light ID {} is out of bounds for {} lights", id,
                      _lightCount);
    if (_program) _program->setUniform(ElementLocation("lightPositions", id), PhongVec4(position));
    return *this;
}

// One colour per light, with alpha as its strength: 0 skips the light in the shader loop, which
// turns it off without rebuilding the program. The cast depends on the size match asserted in
// setLightPositions.
NPhong& NPhong::setLightColors(std::span<const glm::vec4> colours) {
    KMR_PHONG_REQUIRE(colours.size() == _lightCount, "Shaders::NPhong::setLightColors(): expected {} items but got {}",
                      _lightCount, colours.size());
    if (_program && _lightCount != 0) {
        _program->setUniform(_locations.lightColors,
                             std::span(reinterpret_cast<const platform::gl::Vec4*>(colours.data()), colours.size()));
    }
    return *this;
}

NPhong& NPhong::setLightColors(std::initializer_list<glm::vec4> colours) {
    return setLightColors(std::span(colours.begin(), colours.size()));
}

NPhong& NPhong::setLightColor(std::uint32_t id, const glm::vec4& colour) {
    KMR_PHONG_REQUIRE(id < _lightCount, "Shaders::NPhong::setLightColor(): light ID {} is out of bounds for {} lights", id,
                      _lightCount);
    if (_program) _program->setUniform(ElementLocation("lightColors", id), PhongVec4(colour));
    return *this;
}

// Unlike the light setters, this accepts fewer items than the shader has room for. Only the
// leading joints are uploaded: 10 matrices in a 32-joint shader go to joints 0 to 9 and the others
// are not written. With several instances, lay the matrices out one instance after another.
NPhong& NPhong::setJointMatrices(std::span<const glm::mat4> matrices) {
    KMR_PHONG_REQUIRE(matrices.size() <= _jointCount,
                      "Shaders::PhongGL::setJointMatrices(): expected at most {} items but got {}", _jointCount,
                      matrices.size());
    if (_program && _jointCount != 0) {
        static_assert(sizeof(glm::mat4) == sizeof(platform::gl::Mat4));
        _program->setUniform(_locations.jointMatrices,
                             std::span(reinterpret_cast<const platform::gl::Mat4*>(matrices.data()), matrices.size()));
    }
    return *this;
}

NPhong& NPhong::setJointMatrices(std::initializer_list<glm::mat4> matrices) {
    return setJointMatrices(std::span(matrices.begin(), matrices.size()));
}

NPhong& NPhong::setJointMatrix(std::uint32_t id, const glm::mat4& matrix) {
    KMR_PHONG_REQUIRE(id < _jointCount, "Shaders::PhongGL::setJointMatrix(): joint ID {} is out of bounds for {} joints", id,
                      _jointCount);
    if (_program) _program->setUniform(ElementLocation("jointMatrices", id), PhongMat4(matrix));
    return *this;
}

// The distance in jointMatrices between the joints of one instance and the next. It starts at
// zero, which makes every instance share the joints from index 0. The last instance must still end
// within the compiled joint count: 3 instances of 20 joints need 60.
NPhong& NPhong::setPerInstanceJointCount(std::uint32_t count) {
    if (_program && _jointCount != 0) _program->setUniform(_locations.perInstanceJointCount, count);
    return *this;
}

// Lowers how many influences the shader reads per vertex, within the counts it was compiled for,
// so one program can draw meshes with different numbers of influences. Both limits are checked
// before anything is uploaded, so a bad secondary count leaves the primary one as it was too.
NPhong& NPhong::setPerVertexJointCount(std::uint32_t count, std::uint32_t secondaryCount) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::DynamicPerVertexJointCount),
                      "Shaders::PhongGL::setPerVertexJointCount(): the shader was not created with dynamic per-vertex "
                      "joint count enabled");
    KMR_PHONG_REQUIRE(count <= _perVertexJointCount,
                      "Shaders::PhongGL::setPerVertexJointCount(): expected at most {} per-vertex joints, got {}",
                      _perVertexJointCount, count);
    KMR_PHONG_REQUIRE(secondaryCount <= _secondaryPerVertexJointCount,
                      "Shaders::PhongGL::setPerVertexJointCount(): expected at most {} secondary per-vertex joints, got {}",
                      _secondaryPerVertexJointCount, secondaryCount);
    if (_program) _program->setUniform(_locations.perVertexJointCount, platform::gl::UVec2{count, secondaryCount});
    return *this;
}

NPhong& NPhong::bindAmbientTexture(const platform::gl::Texture2D& texture) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::AmbientTexture),
                      "Shaders::NPhong::bindAmbientTexture(): the shader was not created with ambient texture enabled");
    if (_program) texture.bind(kPhongAmbientUnit);
    return *this;
}

// Without lights the shader has no diffuse sampler, so the call passes its flag check and binds
// nothing.
NPhong& NPhong::bindDiffuseTexture(const platform::gl::Texture2D& texture) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::DiffuseTexture),
                      "Shaders::NPhong::bindDiffuseTexture(): the shader was not created with diffuse texture enabled");
    if (_program && _lightCount != 0) texture.bind(kPhongDiffuseUnit);
    return *this;
}

NPhong& NPhong::bindSpecularTexture(const platform::gl::Texture2D& texture) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::SpecularTexture),
                      "Shaders::NPhong::bindSpecularTexture(): the shader was not created with specular texture enabled");
    if (_program && _lightCount != 0) texture.bind(kPhongSpecularUnit);
    return *this;
}

NPhong& NPhong::bindNormalTexture(const platform::gl::Texture2D& texture) {
    KMR_PHONG_REQUIRE(_flags.has(Flag::NormalTexture),
                      "Shaders::NPhong::bindNormalTexture(): the shader was not created with normal texture enabled");
    if (_program && _lightCount != 0) texture.bind(kPhongNormalUnit);
    return *this;
}

// A null pointer leaves its unit as it is, so whatever was bound there before stays in use. The
// check asks for at least one enabled map and does not match each pointer against its own flag.
NPhong& NPhong::bindTextures(const platform::gl::Texture2D* ambient, const platform::gl::Texture2D* diffuse,
                             const platform::gl::Texture2D* specular, const platform::gl::Texture2D* normal) {
    KMR_PHONG_REQUIRE(IsTextured(), "Shaders::NPhong::bindTextures(): the shader was not created with any textures enabled");
    if (!_program) return *this;
    if (ambient) ambient->bind(kPhongAmbientUnit);
    if (diffuse) diffuse->bind(kPhongDiffuseUnit);
    if (specular) specular->bind(kPhongSpecularUnit);
    if (normal) normal->bind(kPhongNormalUnit);
    return *this;
}

#undef KMR_PHONG_REQUIRE

// Formats through FlagText and FlagsText, so diagnostics show the same text as those functions
// return.
platform::DiagStream& operator<<(platform::DiagStream& out, NPhong::Flag flag) { return out << NPhong::FlagText(flag); }
platform::DiagStream& operator<<(platform::DiagStream& out, NPhong::Flags flags) { return out << NPhong::FlagsText(flags); }
// Lets a temporary stream start a chain. Inside the function the named parameter is an lvalue, and
// the returned reference is good only until the end of the full expression that made the
// temporary, so it must not be stored.
platform::DiagStream& operator<<(platform::DiagStream&& out, NPhong::Flag flag) { return out << NPhong::FlagText(flag); }
platform::DiagStream& operator<<(platform::DiagStream&& out, NPhong::Flags flags) { return out << NPhong::FlagsText(flags); }

} // namespace kmr::Shaders

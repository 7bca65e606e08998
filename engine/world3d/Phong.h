#pragma once
// Shaders::NPhong: the program that draws 3D models. Per-fragment diffuse light from up to
// LIGHT_COUNT point (or directional) lights, optional ambient / diffuse / specular / normal
// textures, vertex colours, skinning by joint matrices, instancing and object ids, and a final
// per-model colour that multiplies everything, alpha included. GLSL ES 3.00 only.
//
//   Shaders::NPhong shader{Shaders::NPhong::Flag::DiffuseTexture, 12};
//   if (!shader.isValid()) return;              // errorMessage() says why; already logged
//   shader.setLightPositions(positions).setLightColors(colours).setModelColour(colour);
//   shader.bindDiffuseTexture(texture);
//   mesh.draw(shader.program());
//
// Nothing here stops the process. A configuration error, a context below ES 3.0, a skin that
// needs more vertex uniforms than the context has, or a compile or link failure leaves the
// shader invalid (isValid() false) with the message or the driver's log kept and logged once;
// the setters then send nothing. A setter or bind used against the configuration (a flag the
// shader lacks, a list of the wrong length, an id out of bounds) reports a failed check with its
// message and changes nothing.
//
// Vertex attributes: position 0 (vec4; three components read as w = 1), texture coordinates 1,
// vertex colour 2, tangent 3, instance object id 4, normal 5, joint ids 6, weights 7,
// instanced transformation 8..11, secondary joint ids 10, secondary weights 11, instanced normal
// matrix 12..14, instanced texture offset 15. Outputs: colour 0, object id 1. Texture units:
// ambient 0, diffuse 1, specular 2, normal 3.
//
// Engine thread only (the thread of the current context), except construction with a
// configuration error, which makes no GL call at all.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kmr::platform {
class DiagStream;
}
namespace kmr::platform::gl {
class Program;
class Texture2D;
} // namespace kmr::platform::gl

namespace kmr::Shaders {

class NPhong {
public:
    enum class Flag : std::uint32_t {
        AmbientTexture = 1u << 0,
        DiffuseTexture = 1u << 1,
        // Declared and bound only: the fragment stage has no specular term.
        SpecularTexture = 1u << 2,
        AlphaMask = 1u << 3,
        NormalTexture = 1u << 4,
        VertexColor = 1u << 5,
        TextureTransformation = 1u << 6,
        ObjectId = 1u << 7,
        // Composite flags include the flag they build on.
        InstancedObjectId = (1u << 8) | ObjectId,
        InstancedTransformation = 1u << 9,
        InstancedTextureOffset = (1u << 10) | TextureTransformation,
        DynamicPerVertexJointCount = 0x40000u,
    };

    // A set of flags as the bits of one word.
    class Flags {
    public:
        constexpr Flags() : _bits(0) {}
        constexpr Flags(Flag flag) : _bits(static_cast<std::uint32_t>(flag)) {}
        constexpr explicit Flags(std::uint32_t bits) : _bits(bits) {}
        constexpr std::uint32_t bits() const { return _bits; }
        // True when every bit of the flag is set (a composite flag needs all of its bits).
        constexpr bool has(Flag flag) const {
            return (_bits & static_cast<std::uint32_t>(flag)) == static_cast<std::uint32_t>(flag);
        }
        constexpr bool empty() const { return _bits == 0; }
        friend constexpr Flags operator|(Flags a, Flags b) { return Flags(a._bits | b._bits); }
        constexpr Flags& operator|=(Flags other) {
            _bits |= other._bits;
            return *this;
        }
        constexpr bool operator==(const Flags&) const = default;

    private:
        std::uint32_t _bits;
    };

    // The diagnostic text of a flag ("Shaders::NPhong::Flag::AmbientTexture") and of a set
    // ("Shaders::NPhong::Flags{}" when empty, else the flags joined by "|", a composite flag
    // printed as itself rather than as its parts; bits of no known flag as "Flag(0x...)").
    static std::string FlagText(Flag flag);
    static std::string FlagsText(Flags flags);

    // The refusal of a configuration, decided without any GL call: empty when the configuration
    // can be built, else the message the shader keeps.
    static std::string ConfigurationError(Flags flags, std::uint32_t jointCount, std::uint32_t perVertexJointCount,
                                          std::uint32_t secondaryPerVertexJointCount);
    // The define blocks that follow the version line of each stage, in their fixed order.
    static std::string VertexDefines(Flags flags, std::uint32_t lightCount, std::uint32_t jointCount,
                                     std::uint32_t perVertexJointCount, std::uint32_t secondaryPerVertexJointCount);
    static std::string FragmentDefines(Flags flags, std::uint32_t lightCount);
    // The vertex uniform vectors (vec4 slots) the configuration needs: four per joint matrix and
    // the stage's other uniforms.
    static std::uint32_t VertexUniformVectors(Flags flags, std::uint32_t lightCount, std::uint32_t jointCount);

    // Builds, compiles and links the program and sets the defaults. Give a joint count whenever
    // a per-vertex count is not 0.
    explicit NPhong(Flags flags = {}, std::uint32_t lightCount = 1, std::uint32_t jointCount = 0,
                    std::uint32_t perVertexJointCount = 0, std::uint32_t secondaryPerVertexJointCount = 0);
    NPhong(NPhong&& other) noexcept;
    NPhong& operator=(NPhong&& other) noexcept;
    NPhong(const NPhong&) = delete;
    NPhong& operator=(const NPhong&) = delete;
    virtual ~NPhong();

    bool isValid() const { return _program != nullptr; }
    // Why the shader is invalid; empty when it is valid.
    const std::string& errorMessage() const { return _error; }
    // The linked program, to draw meshes with; only while valid.
    platform::gl::Program& program() const { return *_program; }

    Flags flags() const { return _flags; }
    std::uint32_t lightCount() const { return _lightCount; }
    std::uint32_t jointCount() const { return _jointCount; }
    std::uint32_t perVertexJointCount() const { return _perVertexJointCount; }
    std::uint32_t secondaryPerVertexJointCount() const { return _secondaryPerVertexJointCount; }

    // Model-view.
    NPhong& setTransformationMatrix(const glm::mat4& matrix);
    NPhong& setProjectionMatrix(const glm::mat4& matrix);
    // Does nothing without lights.
    NPhong& setNormalMatrix(const glm::mat3& matrix);
    // Needs TextureTransformation.
    NPhong& setTextureMatrix(const glm::mat3& matrix);
    NPhong& setAmbientColor(const glm::vec4& colour);
    // Does nothing without lights.
    NPhong& setDiffuseColor(const glm::vec4& colour);
    NPhong& setModelColour(const glm::vec4& colour);
    // Lights the back of a face with its flipped normal. Does nothing without lights.
    NPhong& setDoubleSided(bool doubleSided);
    // Needs AlphaMask.
    NPhong& setAlphaMask(float mask);
    // Needs ObjectId.
    NPhong& setObjectId(std::uint32_t id);
    // Exactly lightCount() items; w = 1 is a point in view space, w = 0 a direction.
    NPhong& setLightPositions(std::span<const glm::vec4> positions);
    NPhong& setLightPositions(std::initializer_list<glm::vec4> positions);
    NPhong& setLightPosition(std::uint32_t id, const glm::vec4& position);
    // Exactly lightCount() items; alpha 0 switches a light off, other alphas scale it.
    NPhong& setLightColors(std::span<const glm::vec4> colours);
    NPhong& setLightColors(std::initializer_list<glm::vec4> colours);
    NPhong& setLightColor(std::uint32_t id, const glm::vec4& colour);
    // At most jointCount() items, from joint 0.
    NPhong& setJointMatrices(std::span<const glm::mat4> matrices);
    NPhong& setJointMatrices(std::initializer_list<glm::mat4> matrices);
    NPhong& setJointMatrix(std::uint32_t id, const glm::mat4& matrix);
    // Does nothing without joints.
    NPhong& setPerInstanceJointCount(std::uint32_t count);
    // Needs DynamicPerVertexJointCount; each at most the configured count.
    NPhong& setPerVertexJointCount(std::uint32_t count, std::uint32_t secondaryCount = 0);

    NPhong& bindAmbientTexture(const platform::gl::Texture2D& texture);
    // The diffuse, specular and normal binds do nothing without lights.
    NPhong& bindDiffuseTexture(const platform::gl::Texture2D& texture);
    NPhong& bindSpecularTexture(const platform::gl::Texture2D& texture);
    NPhong& bindNormalTexture(const platform::gl::Texture2D& texture);
    // Units 0 to 3 in one call; a null texture leaves its unit as it is.
    NPhong& bindTextures(const platform::gl::Texture2D* ambient, const platform::gl::Texture2D* diffuse,
                         const platform::gl::Texture2D* specular, const platform::gl::Texture2D* normal);

private:
    struct Locations {
        int transformationMatrix = -1;
        int projectionMatrix = -1;
        int normalMatrix = -1;
        int textureMatrix = -1;
        int ambientColor = -1;
        int diffuseColor = -1;
        int alphaMask = -1;
        int objectId = -1;
        int lightPositions = -1;
        int lightColors = -1;
        int jointMatrices = -1;
        int perInstanceJointCount = -1;
        int perVertexJointCount = -1;
        int double_sided = -1;
        int modelColour = -1;
    };

    void Build();
    void Fail(std::string message);
    void QueryLocations();
    void SetDefaults();
    bool IsTextured() const;
    // The location of one element of a uniform array (element locations need not be adjacent).
    int ElementLocation(const char* array, std::uint32_t index);

    Flags _flags;
    std::uint32_t _lightCount = 0;
    std::uint32_t _jointCount = 0;
    std::uint32_t _perVertexJointCount = 0;
    std::uint32_t _secondaryPerVertexJointCount = 0;
    Locations _locations;
    std::unique_ptr<platform::gl::Program> _program;
    std::string _error;
};

constexpr NPhong::Flags operator|(NPhong::Flag a, NPhong::Flag b) { return NPhong::Flags(a) | NPhong::Flags(b); }

platform::DiagStream& operator<<(platform::DiagStream& out, NPhong::Flag flag);
platform::DiagStream& operator<<(platform::DiagStream& out, NPhong::Flags flags);
// For a stream that is printed to as it is made (`platform::Debug{} << flags`).
platform::DiagStream& operator<<(platform::DiagStream&& out, NPhong::Flag flag);
platform::DiagStream& operator<<(platform::DiagStream&& out, NPhong::Flags flags);

} // namespace kmr::Shaders

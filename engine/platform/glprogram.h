#pragma once
// Shaders and programs. Compile and link failures hand back the driver's log as text; nothing
// here stops the process. Context thread only, except that they may be destroyed on any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gl.h"

namespace kmr::platform::gl {

class Texture2D;

// Uniform values as plain floats; matrices are column-major.
using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using UVec2 = std::array<std::uint32_t, 2>;
using Mat3 = std::array<float, 9>;
using Mat4 = std::array<float, 16>;

inline constexpr Mat3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr Mat4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

enum class ShaderType { Vertex, Fragment };

class Shader {
public:
    // With `addVersion` the source is prefixed with "#version 300 es".
    Shader(ShaderType type, std::string_view source, bool addVersion = true);
    Shader(Shader&&) noexcept = default;
    Shader& operator=(Shader&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }
    bool compile();
    // The driver's compile log (empty when it had nothing to say).
    const std::string& log() const { return _log; }

private:
    ObjectName _name;
    std::string _log;
};

class Program {
public:
    Program();
    Program(Program&&) noexcept = default;
    Program& operator=(Program&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }

    void attachShader(const Shader& shader);
    void bindAttributeLocation(int location, const char* name);
    bool link();
    const std::string& log() const { return _log; }

    // Compiles both sources (with the version line; a fragment source that brings its own is
    // taken as it stands with `fragmentVersion` false) and links them; on failure log() holds
    // what the driver said, prefixed with the stage that failed.
    bool build(std::string_view vertexSource, std::string_view fragmentSource, bool fragmentVersion = true);

    // The uniform's location, remembered per name; -1 when the program has no such active uniform.
    // The setters ignore -1, as GL does.
    int uniformLocation(const std::string& name);

    void use() const;
    void setUniform(int location, int value);
    void setUniform(int location, float value);
    void setUniform(int location, std::uint32_t value);
    void setUniform(int location, const UVec2& value);
    void setUniform(int location, const Vec2& value);
    void setUniform(int location, const Vec3& value);
    void setUniform(int location, const Vec4& value);
    void setUniform(int location, const Mat3& value);
    void setUniform(int location, const Mat4& value);
    // Uniform arrays from their element 0 (the location of the array's name) on: one call sets
    // as many elements as the list holds. An empty list sends nothing.
    void setUniform(int location, std::span<const Vec3> values);
    void setUniform(int location, std::span<const Vec4> values);
    void setUniform(int location, std::span<const Mat4> values);

private:
    ObjectName _name;
    std::string _log;
    std::unordered_map<std::string, int> _uniforms;
};

// The built-in programs. Vertex attributes: position (vec3) at location 0, texture coordinates
// (vec2) at location 1. Uniforms: "transformationProjectionMatrix" (mat4), "color" (vec4) and,
// textured, "textureData" (sampler on unit 0, multiplied by the colour). The transformed textured
// program also has "textureMatrix" (mat3, identity until set), applied to the texture coordinates,
// so that one quad can show any rectangle of an image.
enum class BuiltinProgram { Flat, TexturedFlat, Line, TexturedFlatTransformed };

inline constexpr int kPositionLocation = 0;
inline constexpr int kTextureCoordinatesLocation = 1;

class FlatProgram : public Program {
public:
    // Builds the program; check ok() and log().
    explicit FlatProgram(BuiltinProgram kind);

    bool ok() const { return _ok; }
    BuiltinProgram kind() const { return _kind; }

    FlatProgram& setTransformationProjectionMatrix(const Mat4& matrix);
    FlatProgram& setColor(const Vec4& color);
    // Textured kinds only: binds the texture to unit 0.
    FlatProgram& bindTexture(const Texture2D& texture);
    // The transformed textured kind only.
    FlatProgram& setTextureMatrix(const Mat3& matrix);

private:
    BuiltinProgram _kind;
    bool _ok = false;
    int _matrixLocation = -1;
    int _colorLocation = -1;
    int _textureMatrixLocation = -1;
};

} // namespace kmr::platform::gl

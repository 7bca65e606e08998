#pragma once
// NShader_SpriteImpl: base of the engine's sprite-style GL programs (the effect programs, the
// glyph and sprite-animation programs). Every drawer sets "colour" (0..1) and
// "transformationProjectionMatrix", binds the texture it draws through bindTexture and draws the
// sprite mesh. Most of these programs share one vertex stage, SpriteVertexSource().
//
// Engine thread only, with an OpenGL ES 3.0 context current (the sources are GLSL ES 3.00).

#include <string_view>

#include "platform/glprogram.h"

namespace kmr {

class NShader_SpriteImpl : public platform::gl::Program {
public:
    // Compiles and links the two stages; a program that failed is not usable (ok() false, the
    // driver's words in log()), and nothing stops on it.
    NShader_SpriteImpl(std::string_view vertex_source, std::string_view fragment_source);
    virtual ~NShader_SpriteImpl();

    bool ok() const { return _ok; }

    // Binds the texture being drawn. Effect programs bind it to unit 0; the base binds nothing,
    // and the drawers of the built-in programs bind their textures themselves.
    virtual NShader_SpriteImpl& bindTexture(platform::gl::Texture2D& texture);

    // Colour channels 0..1.
    NShader_SpriteImpl& setColour(const platform::gl::Vec4& colour);
    NShader_SpriteImpl& setTransformationProjectionMatrix(const platform::gl::Mat4& matrix);

    // The shared vertex stage: "position" (location 0) and "textureCoordinates" (location 1) in;
    // "v_texCoords" = (u, v, 0, 1) and "v_colour" = "colour" out.
    static std::string_view SpriteVertexSource();

protected:
    // A fragment source written by the project: it carries its own version line, and the
    // caller reports a failure itself, naming the file.
    struct ProjectFragment {};
    NShader_SpriteImpl(std::string_view vertex_source, std::string_view fragment_source, ProjectFragment);

    std::int32_t _colour_location = -1;
    std::int32_t _transformation_projection_matrix_location = -1;

private:
    bool _ok = false;
};

} // namespace kmr

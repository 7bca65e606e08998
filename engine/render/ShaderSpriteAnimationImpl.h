#pragma once
// NShader_SpriteAnimationImpl: the built-in program of every ordinary image. It draws the
// current picture ("texture_first") changing into the next one ("texture_next") by the
// fraction "time_passed_fraction": cross-faded with proper alpha, or, with an alpha-transition
// texture, switched per pixel where the texture's red is at or below the fraction. Each picture
// has its own texture matrix, which picks a frame out of a sprite sheet. It can be masked (the
// image lookup: v flipped).
//
// With the fraction 0 and the same texture twice it draws the plain picture.
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include "render/ShaderMaskedSpriteImpl.h"

namespace kmr {

class NShader_SpriteAnimationImpl : public NShader_MaskedSpriteImpl {
public:
    static constexpr int kFirstTextureUnit = 0;
    static constexpr int kNextTextureUnit = 1;
    static constexpr int kAlphaTransitionTextureUnit = 2;
    static constexpr int kMaskTextureUnit = 3;

    NShader_SpriteAnimationImpl();
    ~NShader_SpriteAnimationImpl() override;

    NShader_SpriteAnimationImpl& setTimePassedFraction(float fraction);
    NShader_SpriteAnimationImpl& setUseAlphaTransition(bool use);
    // Map the quad's (u, v, 1) to each picture's texture coordinates.
    NShader_SpriteAnimationImpl& setTextureMatrixFirst(const platform::gl::Mat3& matrix);
    NShader_SpriteAnimationImpl& setTextureMatrixNext(const platform::gl::Mat3& matrix);

    // Fills the mask uniforms for the target object from its CMask. False when the target must
    // not be drawn this frame: its mask name finds no mask object, or a multiply mask has no
    // extent. A mask object no longer alive is forgotten (name too) and the target drawn
    // unmasked.
    bool set_mask_variables(NObj& target, CMask& mask);

private:
    std::int32_t _texture_first_location = -1;
    std::int32_t _texture_next_location = -1;
    std::int32_t _texture_alpha_transition_location = -1;
    std::int32_t _texture_use_alpha_transition_location = -1;
    std::int32_t _time_passed_fraction_location = -1;
    std::int32_t _texture_matrix_first_location = -1;
    std::int32_t _texture_matrix_next_location = -1;
};

} // namespace kmr

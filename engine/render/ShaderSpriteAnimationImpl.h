#pragma once
// NShader_SpriteAnimationImpl: the built-in program of every ordinary image. It draws the
// current picture ("texture_first") changing into the next one ("texture_next") by the
// fraction "time_passed_fraction": cross-faded with proper alpha, or, with an alpha-transition
// texture, switched per pixel where the texture's red is at or below the fraction. Each picture
// has its own texture matrix, which picks a frame out of a sprite sheet. It can be masked (the
// image lookup: v flipped).
//
// With the fraction 0 or 1 and the same texture twice it draws the plain picture.
//
// Under a software rasteriser every branch runs for every pixel, whatever the uniforms say, so
// the full program carries lean variants for the common cases, built beside it with the
// unreachable code left out. The drawer sets the mask (set_mask_variables or setMaskMode) and
// the transition flag on the full program, asks SelectForDraw which program draws, and sets the
// other uniforms on that one. Each variant gives exactly the full program's pixels, byte for byte.
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <array>
#include <memory>

#include "render/ShaderMaskedSpriteImpl.h"

namespace kmr {

class NShader_SpriteAnimationImpl : public NShader_MaskedSpriteImpl {
public:
    static constexpr int kFirstTextureUnit = 0;
    static constexpr int kNextTextureUnit = 1;
    static constexpr int kAlphaTransitionTextureUnit = 2;
    static constexpr int kMaskTextureUnit = 3;

    enum class Variant {
        full,            // everything: masks, alpha transition, cross-fade
        picture,         // no mask, no alpha transition
        single_picture,  // as picture, with the same texture and matrix for both pictures
        plain,           // as single_picture, not changing (progress 0 or 1), white: texel times colour
        plain_tinted,    // as plain, for a colour whose rgb is not white
    };

    // The full program also builds the lean variants it hands out.
    explicit NShader_SpriteAnimationImpl(Variant variant = Variant::full);
    ~NShader_SpriteAnimationImpl() override;

    // The program that draws what the mask mode and transition flag set on this program ask for:
    // the leanest variant that computes the same pixels. `same_picture`: both pictures are the
    // same texture through the same texture matrix. Uniforms other than the mask and the flag
    // go on the program returned. `time_passed_fraction` and `colour` are what the draw will set.
    NShader_SpriteAnimationImpl& SelectForDraw(bool same_picture, float time_passed_fraction,
                                               const platform::gl::Vec4& colour);
    // Off: the full program draws every case (to compare the variants against it).
    void setVariantsEnabled(bool enabled) { _variants_enabled = enabled; }
    // This program if it is that variant; for the full program also its lean ones (null when
    // one did not build).
    NShader_SpriteAnimationImpl* variant(Variant which);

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
    Variant _variant;
    bool _variants_enabled = true;
    bool _use_alpha_transition = false;
    std::array<std::unique_ptr<NShader_SpriteAnimationImpl>, 4> _lean;
    std::int32_t _texture_first_location = -1;
    std::int32_t _texture_next_location = -1;
    std::int32_t _texture_alpha_transition_location = -1;
    std::int32_t _texture_use_alpha_transition_location = -1;
    std::int32_t _time_passed_fraction_location = -1;
    std::int32_t _texture_matrix_first_location = -1;
    std::int32_t _texture_matrix_next_location = -1;
};

} // namespace kmr

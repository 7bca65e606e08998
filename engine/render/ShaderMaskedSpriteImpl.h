#pragma once
// NShader_MaskedSpriteImpl: a sprite-style program that can be masked by another object's image.
// The mask's alpha, mapped onto the target through both objects' world-view-projection
// matrices, scales the target's alpha: mode 1 (multiply) shows the target only where the mask
// is opaque and hides it outside the mask's rectangle; mode 2 (inverse) hides it where the mask
// is opaque and leaves it unchanged outside. Mode 0 draws unmasked.
//
// A program's fragment source calls apply_alpha_mask(colour, uv) on its finished colour; the
// function comes from AlphaMaskFragmentSource and is pasted in front of the program's own code.
// The drawer fills the uniforms (normally through set_mask_variables) before each draw.
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <glm/mat4x4.hpp>

#include "foundation/Vector2.h"

#include "render/ShaderSpriteImpl.h"

namespace kmr {

class CMask;
class NObj;

class NShader_MaskedSpriteImpl : public NShader_SpriteImpl {
public:
    enum class MaskLookup {
        // Image quads: texture v runs bottom-up, target pixels top-down.
        flip_v,
        // Glyph quads carry their texture rows top-down already.
        keep_v,
    };

    // Values of "texture_use_alpha_mask".
    static constexpr int kMaskOff = 0;
    static constexpr int kMaskMultiply = 1;
    static constexpr int kMaskInverse = 2;

    // The mask declarations and apply_alpha_mask, for the fragment source (after its
    // precision line).
    static std::string AlphaMaskFragmentSource(MaskLookup lookup);

    int maskTextureUnit() const { return _mask_unit; }

    NShader_MaskedSpriteImpl& setMaskMode(int mode);
    // The mode last set.
    int maskMode() const { return _mask_mode; }
    NShader_MaskedSpriteImpl& setMaskAlpha(float alpha);
    NShader_MaskedSpriteImpl& setMaskSize(const platform::gl::Vec2& size);
    NShader_MaskedSpriteImpl& setTargetSize(const platform::gl::Vec2& size);
    NShader_MaskedSpriteImpl& setTargetWvpMatrix(const platform::gl::Mat4& matrix);
    NShader_MaskedSpriteImpl& setInverseMaskWvpMatrix(const platform::gl::Mat4& matrix);
    NShader_MaskedSpriteImpl& bindMaskTexture(const platform::gl::Texture2D& texture);

protected:
    // Builds the program, then looks the mask uniforms up and puts the mask sampler on its unit.
    NShader_MaskedSpriteImpl(std::string_view vertex_source, std::string_view fragment_source, int mask_unit);

    // What a mask step of set_mask_variables found.
    enum class MaskState {
        unresolved,  // the target is not drawn this frame
        none,        // no mask (any more): mode 0 is set
        live,        // mode, image, size and alpha are set
    };
    struct LiveMask {
        glm::mat4 wvp{1.0f};                     // the mask object's world-view-projection
        CoreMath::Vector2<float> extent{0, 0};  // its drawn size: scale x image size
    };
    // The steps every masked program shares: finds the mask object by name (reported once per
    // target and name while none is found), forgets a mask that is no longer alive, and for a
    // live one sets the mode, binds its image and sets its size and alpha. With check_extent a
    // mask of no extent refuses the draw in multiply mode and masks nothing in inverse mode.
    // `target` only keys the report.
    MaskState PrepareMask(CMask& mask, const NObj* target, bool check_extent, LiveMask& live);
    void SetMaskGeometry(const CoreMath::Vector2<float>& target_size, const glm::mat4& target_wvp,
                         const glm::mat4& mask_wvp);
    // set_mask_variables of an image-like target: the shared steps, then the geometry of the
    // target's current frame under its own camera. False when the target must not be drawn.
    bool SetObjectMaskVariables(NObj& target, CMask& mask, bool check_extent);

private:
    int _mask_unit;
    int _mask_mode = kMaskOff;
    std::int32_t _texture_use_alpha_mask_location = -1;
    std::int32_t _mask_size_location = -1;
    std::int32_t _mask_alpha_location = -1;
    std::int32_t _target_size_location = -1;
    std::int32_t _target_wvp_matrix_location = -1;
    std::int32_t _inverse_mask_wvp_matrix_location = -1;
    std::int32_t _texture_alpha_mask_location = -1;
    // Targets whose mask name found no mask object, already reported. An entry goes once the
    // name is found, so a mask lost again is reported again.
    using MissingMaskKey = std::pair<const NObj*, std::wstring>;
    std::set<MissingMaskKey> _reported_missing_masks;
};

} // namespace kmr

/*
 * Cuts a sprite or glyph by the alpha of a mask object's picture, either keeping what lies under
 * the mask or removing it. PrepareMask finds the mask object, sets mode, texture, size and alpha,
 * and reports whether to draw masked, unmasked or not at all. For a live mask the caller then adds
 * the target's size and both matrices through SetMaskGeometry. With these the shader carries each
 * target pixel to the screen and back into the mask's own pixels. Objects go through
 * SetObjectMaskVariables, which joins the two steps.
 */
#include "render/ShaderMaskedSpriteImpl.h"

#include <optional>

#include <glm/matrix.hpp>

#include "foundation/Log.h"
#include "platform/gltexture.h"
#include "render/CameraView.h"
#include "render/GlMatrix.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/Texture.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// Positions and matrices are highp: target pixels of a full-HD picture need more than the
// mediump default carries on mobile GPUs. The mask is sampled outside the branches so that the
// lookup stays in uniform control flow.
constexpr std::string_view kAlphaMaskSource = R"(
uniform int texture_use_alpha_mask;
uniform sampler2D texture_alpha_mask;
uniform highp vec2 mask_size;
uniform highp vec2 target_size;
uniform highp mat4 target_wvp_matrix;
uniform highp mat4 inverse_mask_wvp_matrix;
uniform float mask_alpha;
vec4 apply_alpha_mask(vec4 colour, highp vec2 uv) {
    if (texture_use_alpha_mask == 0) return colour;
    highp vec2 local = vec2(uv.x, MASK_TARGET_V) * target_size;
    highp vec4 p = target_wvp_matrix * vec4(local, 0.0, 1.0);
    p = vec4(p.xy / p.w, 0.0, 1.0);
    highp vec4 m = inverse_mask_wvp_matrix * p;
    highp vec2 mask_uv = m.xy / mask_size;
    mask_uv.y = 1.0 - mask_uv.y;
    bool outside = mask_uv.x < 0.0 || mask_uv.x > 1.0 || mask_uv.y < 0.0 || mask_uv.y > 1.0;
    float mask = texture(texture_alpha_mask, mask_uv).a * mask_alpha;
    if (texture_use_alpha_mask == 1) {
        if (outside) return vec4(1.0, 1.0, 1.0, 0.0);
        colour.a *= mask;
    } else if (!outside) {
        colour.a *= 1.0 - mask;
    }
    return colour;
}
)";

} // namespace

// The define turns the texture row into the target's local y, and has to stand before the source
// that uses it. For a 200 x 100 target, uv (0.5, 0.25) becomes local (100, 75) with flip_v and
// (100, 25) with keep_v. The shader multiplies that by the target's matrix, divides by w, applies
// the inverse mask matrix and divides by mask_size to get the mask's uv.
std::string NShader_MaskedSpriteImpl::AlphaMaskFragmentSource(MaskLookup lookup) {
    std::string source = lookup == MaskLookup::flip_v ? "#define MASK_TARGET_V (1.0 - uv.y)\n"
                                                      : "#define MASK_TARGET_V (uv.y)\n";
    source += kAlphaMaskSource;
    return source;
}

NShader_MaskedSpriteImpl::NShader_MaskedSpriteImpl(std::string_view vertex_source, std::string_view fragment_source,
                                                   int mask_unit)
    : NShader_SpriteImpl(vertex_source, fragment_source), _mask_unit(mask_unit) {
    // A program that did not build has no uniforms to look up.
    if (!ok()) return;
    _texture_use_alpha_mask_location = uniformLocation("texture_use_alpha_mask");
    _mask_size_location = uniformLocation("mask_size");
    _mask_alpha_location = uniformLocation("mask_alpha");
    _target_size_location = uniformLocation("target_size");
    _target_wvp_matrix_location = uniformLocation("target_wvp_matrix");
    _inverse_mask_wvp_matrix_location = uniformLocation("inverse_mask_wvp_matrix");
    _texture_alpha_mask_location = uniformLocation("texture_alpha_mask");
    setUniform(_texture_alpha_mask_location, _mask_unit);
}

// The mode is kept here as well as sent, since the choice of a glyph program depends on it before
// anything is drawn.
NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setMaskMode(int mode) {
    _mask_mode = mode;
    setUniform(_texture_use_alpha_mask_location, mode);
    return *this;
}

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setMaskAlpha(float alpha) {
    setUniform(_mask_alpha_location, alpha);
    return *this;
}

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setMaskSize(const platform::gl::Vec2& size) {
    setUniform(_mask_size_location, size);
    return *this;
}

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setTargetSize(const platform::gl::Vec2& size) {
    setUniform(_target_size_location, size);
    return *this;
}

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setTargetWvpMatrix(const platform::gl::Mat4& matrix) {
    setUniform(_target_wvp_matrix_location, matrix);
    return *this;
}

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setInverseMaskWvpMatrix(const platform::gl::Mat4& matrix) {
    setUniform(_inverse_mask_wvp_matrix_location, matrix);
    return *this;
}

// Has to be the unit the constructor assigned to the texture_alpha_mask sampler, or the shader
// would read another texture as the mask.
NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::bindMaskTexture(const platform::gl::Texture2D& texture) {
    texture.bind(_mask_unit);
    return *this;
}

// none: the mode is off, draw unmasked. unresolved: do not draw, as the uniforms may still hold an
// earlier draw's mask. live: all is set but the geometry, which the caller must add from live.wvp.
// The target serves only as part of the key for reports and may be null.
NShader_MaskedSpriteImpl::MaskState NShader_MaskedSpriteImpl::PrepareMask(CMask& mask, const NObj* target,
                                                                         bool check_extent, LiveMask& live) {
    if (!mask.mask_obj && !mask.mask_name.empty()) {
        const MissingMaskKey key{target, mask.mask_name};
        const bool reported = _reported_missing_masks.contains(key);
        const auto [found, valid] = getObjWithNameInTypes(mask.mask_name, {NType::mask}, !reported);
        if (!valid || !found) {
            // Looked up again on every draw, but reported once per object and name: the log
            // would otherwise fill at the frame rate.
            if (!reported) {
                _reported_missing_masks.insert(key);
                ReportFailedCheck("result.is_valid_search && result.foundEntity", __FILE__, __LINE__,
                                  "set_mask_variables", mask.mask_name);
            }
            return MaskState::unresolved;
        }
        // Forgetting the report lets a later failure for the same object and name be logged again.
        _reported_missing_masks.erase(key);
        // Kept in the component, so later draws skip the search by name.
        mask.mask_obj = found;
    }
    if (!mask.mask_obj) {
        setMaskMode(kMaskOff);
        return MaskState::none;
    }
    if (mask.mask_obj->GetRunState() != ALIVE) {
        // Dropped for good: the target is drawn unmasked from now on.
        mask.mask_obj.reset();
        // The name has to go along with the object, or the next draw would search for it again and
        // could leave the target undrawn.
        mask.mask_name.clear();
        setMaskMode(kMaskOff);
        return MaskState::none;
    }

    NState_Abstract& mask_state = mask.mask_obj->GetAbstractState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl* picture = mask_state.FindComponent<CSpriteAnimationCtrl>();
    CTransform* transform = mask_state.FindComponent<CTransform>();
    const std::optional<TextureInfo> image = picture ? picture->GetCurrentTextureInfo_Optional() : std::nullopt;
    platform::gl::Texture2D* image_gl = image && image->texture ? image->texture->getTextureToRender() : nullptr;
    // A mask object without a picture (still loading) masks nothing yet; the target waits.
    if (!transform || !image_gl || !CurrentCameraView()) return MaskState::unresolved;

    // Shifts the type past 0, which means off in the shader: type 0 becomes mode 1 (multiply) and
    // type 1 becomes mode 2 (inverse).
    setMaskMode(mask.apply_type + 1);
    bindMaskTexture(*image_gl);
    const CoreMath::Vector2<int> image_size = image->texture->getSize();
    setMaskSize({static_cast<float>(image_size.x()), static_cast<float>(image_size.y())});
    const CColour* colour = mask_state.PeekComponent<CColour>();
    // The mask's own opacity scales its effect: an alpha of 128 gives about 0.502, so a multiply
    // mask lets at most half the target through. Without a colour component the mask counts in
    // full.
    setMaskAlpha(colour ? colour->GetColourWorld().a / 255.0f : 1.0f);

    live.wvp = StateWVPMatrix(mask_state);
    const auto scale = transform->GetScale();
    // The scale is a percentage: 50 on a 400 pixel wide picture gives an extent of 200.
    live.extent = {scale.x() / 100.0f * static_cast<float>(image_size.x()),
                   scale.y() / 100.0f * static_cast<float>(image_size.y())};
    if (check_extent && (live.extent.x() <= 0.0f || live.extent.y() <= 0.0f)) {
        // A multiply mask with no extent leaves nothing of the target to show. An inverse one
        // cuts nothing out; its matrix cannot be inverted, so the target is drawn unmasked
        // rather than sampled at undefined places.
        if (mask.apply_type == 0) return MaskState::unresolved;
        // Takes back the mode set above, which would otherwise have the shader use the mask after
        // all.
        setMaskMode(kMaskOff);
        return MaskState::none;
    }
    return MaskState::live;
}

// The mask's matrix must be invertible, as the shader needs the way from the screen back to the
// mask. With check_extent, PrepareMask has already turned away a mask scaled to zero.
void NShader_MaskedSpriteImpl::SetMaskGeometry(const CoreMath::Vector2<float>& target_size, const glm::mat4& target_wvp,
                                               const glm::mat4& mask_wvp) {
    setTargetSize({target_size.x(), target_size.y()});
    setTargetWvpMatrix(ToGlMat4(target_wvp));
    setInverseMaskWvpMatrix(ToGlMat4(glm::inverse(mask_wvp)));
}

// False means the target must not be drawn this frame: its mask is unresolved, or it lacks a
// picture or transform to take the geometry from. True covers both a live mask and no mask.
bool NShader_MaskedSpriteImpl::SetObjectMaskVariables(NObj& target, CMask& mask, bool check_extent) {
    LiveMask live;
    const MaskState found = PrepareMask(mask, &target, check_extent, live);
    if (found != MaskState::live) return found == MaskState::none;
    NState_Abstract& state = target.GetAbstractState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl* picture = state.FindComponent<CSpriteAnimationCtrl>();
    if (!picture || !state.HasComponent<CTransform>()) return false;
    const CoreMath::Vector2<int> size = picture->GetCurrentTextureInfo().size;
    SetMaskGeometry({static_cast<float>(size.x()), static_cast<float>(size.y())}, StateWVPMatrix(state), live.wvp);
    return true;
}

} // namespace kmr

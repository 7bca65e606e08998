#include "render/ShaderMaskedSpriteImpl.h"

#include "platform/gltexture.h"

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

std::string NShader_MaskedSpriteImpl::AlphaMaskFragmentSource(MaskLookup lookup) {
    std::string source = lookup == MaskLookup::flip_v ? "#define MASK_TARGET_V (1.0 - uv.y)\n"
                                                      : "#define MASK_TARGET_V (uv.y)\n";
    source += kAlphaMaskSource;
    return source;
}

NShader_MaskedSpriteImpl::NShader_MaskedSpriteImpl(std::string_view vertex_source, std::string_view fragment_source,
                                                   int mask_unit)
    : NShader_SpriteImpl(vertex_source, fragment_source), _mask_unit(mask_unit) {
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

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::setMaskMode(int mode) {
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

NShader_MaskedSpriteImpl& NShader_MaskedSpriteImpl::bindMaskTexture(const platform::gl::Texture2D& texture) {
    texture.bind(_mask_unit);
    return *this;
}

} // namespace kmr

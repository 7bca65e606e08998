/*
 * Assembles the glyph program's source, with or without the mask function, and feeds its uniforms.
 * A full instance owns a second, unmasked instance and hands it out when the mask mode is off. For
 * each glyph set_mask_variables runs first, because it sets the mode that SelectForDraw then
 * reads; gradient and colour go on whichever program that returns.
 */
#include "render/ShaderGlyphImpl.h"

#include <string>

#include "render/RendererStatus.h"
#include "scene/ComponentContainer.h"
#include "scene/Mask.h"

namespace kmr {

namespace {

// One source for both variants: the unmasked one leaves out only the mask, which returns the
// colour unchanged when its mode is off.
std::string GlyphFragmentSource(NShader_GlyphImpl::Variant variant) {
    const bool masked = variant == NShader_GlyphImpl::Variant::full;
    std::string source = "//#version 100\nprecision mediump float;\n";
    source += masked ? "#define MASKED 1\n" : "#define MASKED 0\n";
    if (masked) {
        source += NShader_MaskedSpriteImpl::AlphaMaskFragmentSource(NShader_MaskedSpriteImpl::MaskLookup::keep_v);
    }
    // With a stop of 0.5, a pixel at uv.y 0.75 gets (0.75 - 0.5) / (1 - 0.5) = 0.5, an even mix of
    // both colours.
    source += R"(
in vec4 v_texCoords;
in vec4 v_colour;
uniform sampler2D font_tex;
uniform float colour0_stop;
uniform vec4 colour1;
out vec4 FragColor;
void main() {
    vec2 uv = v_texCoords.xy;
    float coverage = texture(font_tex, uv).r;
    vec4 colour = v_colour;
    // Only reached with a stop below 1, so the fraction never divides by zero.
    if (uv.y > colour0_stop) colour = mix(v_colour, colour1, (uv.y - colour0_stop) / (1.0 - colour0_stop));
    colour.a *= coverage;
    if (colour.a <= 0.0) discard;
#if MASKED
    FragColor = apply_alpha_mask(colour, uv);
#else
    FragColor = colour;
#endif
}
)";
    return source;
}

} // namespace

NShader_GlyphImpl::NShader_GlyphImpl(Variant variant)
    : NShader_MaskedSpriteImpl(SpriteVertexSource(), GlyphFragmentSource(variant), kMaskTextureUnit),
      _variant(variant) {
    if (!ok()) return;
    _font_tex_location = uniformLocation("font_tex");
    _colour0_stop_location = uniformLocation("colour0_stop");
    _colour1_location = uniformLocation("colour1");
    setUniform(_font_tex_location, kFontTextureUnit);
    // OpenGL starts uniforms at zero, and a stop of 0 would run the gradient over the whole glyph
    // towards transparent black; a stop of 1 gives plain colour.
    setColour0Stop(1.0f);
    setColour1({1.0f, 1.0f, 1.0f, 1.0f});
    setMaskMode(kMaskOff);
    // Ends the recursion: the variant made below runs this same constructor and must not build
    // another.
    if (variant != Variant::full) return;
    // A variant that does not build leaves every glyph to the full program.
    auto unmasked = std::make_unique<NShader_GlyphImpl>(Variant::unmasked);
    if (unmasked->ok()) _unmasked = std::move(unmasked);
}

NShader_GlyphImpl::~NShader_GlyphImpl() = default;

NShader_GlyphImpl* NShader_GlyphImpl::variant(Variant which) {
    if (which == _variant) return this;
    return _variant == Variant::full ? _unmasked.get() : nullptr;
}

// The answer holds for the current glyph only; one kept from an earlier glyph could miss a mask
// set since.
NShader_GlyphImpl& NShader_GlyphImpl::SelectForDraw() {
    if (!_variants_enabled || maskMode() != kMaskOff) return *this;
    NShader_GlyphImpl* unmasked = variant(Variant::unmasked);
    return unmasked ? *unmasked : *this;
}

NShader_GlyphImpl& NShader_GlyphImpl::setColour0Stop(float stop) {
    setUniform(_colour0_stop_location, stop);
    return *this;
}

NShader_GlyphImpl& NShader_GlyphImpl::setColour1(const platform::gl::Vec4& colour) {
    setUniform(_colour1_location, colour);
    return *this;
}

bool NShader_GlyphImpl::set_mask_variables(const CoreMath::Vector2<int>& glyph_texture_size, float scale_x,
                                           float scale_y, const glm::mat4& target_wvp, CMask& mask) {
    LiveMask live;
    const NObj* owner = mask.HasContainer() ? mask.GetContainer()->GetOwnerObj() : nullptr;
    const MaskState found = PrepareMask(mask, owner, true, live);
    // No mask means draw (true), an unresolved one means skip (false). Neither needs the geometry:
    // with the mode off the shader returns before reading it.
    if (found != MaskState::live) return found == MaskState::none;
    SetMaskGeometry({static_cast<float>(glyph_texture_size.x()) * scale_x, static_cast<float>(glyph_texture_size.y()) * scale_y},
                    target_wvp, live.wvp);
    CheckRendererStatus(__FILE__, __LINE__);
    return true;
}

} // namespace kmr

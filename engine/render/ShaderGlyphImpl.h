#pragma once
// NShader_GlyphImpl: the built-in program that draws one text glyph. The glyph texture holds
// the coverage in its red channel; the colour is "colour" down to the texture row "colour0_stop"
// and then runs linearly to "colour1" at the bottom row. Uncovered pixels are discarded, so a
// glyph never writes depth where it shows nothing. It can be masked (the glyph lookup: texture
// rows are already top-down).
//
// Drawer: set_mask_variables (skip the glyph on false), ask SelectForDraw which program draws,
// bind the glyph texture to unit 0, set colour1, colour0_stop, colour and the matrix on that
// program, draw.
//
// Under a software rasteriser the mask code costs every pixel even when no mask is set, so the
// full program carries an unmasked variant built from the same source without it, which
// computes the same pixels when the mask mode is off.
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <memory>
#include <string_view>

#include "render/ShaderMaskedSpriteImpl.h"

namespace kmr {

class NShader_GlyphImpl : public NShader_MaskedSpriteImpl {
public:
    static constexpr int kFontTextureUnit = 0;
    static constexpr int kMaskTextureUnit = 1;

    enum class Variant {
        full,      // with the mask code
        unmasked,  // without it: draws what the full program draws with the mask mode off
    };

    // The full program also builds the unmasked variant it hands out.
    explicit NShader_GlyphImpl(Variant variant = Variant::full);
    ~NShader_GlyphImpl() override;

    // The program that draws what the mask mode set on this program asks for. Uniforms other
    // than the mask's go on the program returned.
    NShader_GlyphImpl& SelectForDraw();
    // Off: the full program draws every glyph (to compare the variant against it).
    void setVariantsEnabled(bool enabled) { _variants_enabled = enabled; }
    // This program if it is that variant; for the full program also its unmasked one (null when
    // it did not build).
    NShader_GlyphImpl* variant(Variant which);

    // The texture coordinate v (0..1 down the glyph texture) where the gradient starts; 1 or
    // more draws the glyph in plain "colour".
    NShader_GlyphImpl& setColour0Stop(float stop);
    // The gradient's end colour, channels 0..1.
    NShader_GlyphImpl& setColour1(const platform::gl::Vec4& colour);

    // Fills the mask uniforms for one glyph: its texture's pixel size times its scale factors is
    // the target size, `target_wvp` the glyph's world-view-projection. False when the glyph must
    // not be drawn this frame (as for the sprite program).
    bool set_mask_variables(const CoreMath::Vector2<int>& glyph_texture_size, float scale_x, float scale_y,
                            const glm::mat4& target_wvp, CMask& mask);

    static constexpr std::wstring_view kClassName = L"NShader_GlyphImpl";

private:
    Variant _variant;
    bool _variants_enabled = true;
    std::unique_ptr<NShader_GlyphImpl> _unmasked;
    std::int32_t _font_tex_location = -1;
    std::int32_t _colour0_stop_location = -1;
    std::int32_t _colour1_location = -1;
};

} // namespace kmr

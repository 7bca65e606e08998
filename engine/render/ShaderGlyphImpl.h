#pragma once
// NShader_GlyphImpl: the built-in program that draws one text glyph. The glyph texture holds
// the coverage in its red channel; the colour is "colour" down to the texture row "colour0_stop"
// and then runs linearly to "colour1" at the bottom row. Uncovered pixels are discarded, so a
// glyph never writes depth where it shows nothing. It can be masked (the glyph lookup: texture
// rows are already top-down).
//
// Drawer: set_mask_variables (skip the glyph on false), bind the glyph texture to unit 0, set
// colour1, colour0_stop, colour and the matrix, draw.
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <string_view>

#include "render/ShaderMaskedSpriteImpl.h"

namespace kmr {

class NShader_GlyphImpl : public NShader_MaskedSpriteImpl {
public:
    static constexpr int kFontTextureUnit = 0;
    static constexpr int kMaskTextureUnit = 1;

    NShader_GlyphImpl();
    ~NShader_GlyphImpl() override;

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
    std::int32_t _font_tex_location = -1;
    std::int32_t _colour0_stop_location = -1;
    std::int32_t _colour1_location = -1;
};

} // namespace kmr

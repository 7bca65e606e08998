#pragma once
// NShader_NineCGImpl: the program of the nine-slice image. The object draws one quad of the
// requested size; the program maps each point of it back into the picture so that the four
// corners keep their pixel size while the edges and the centre stretch (type 0) or repeat
// (types 1 and 2). It can be masked like an ordinary image. Each nine-slice image has its own
// instance; all uniforms but the mask's are set once, when it is built.
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <cstdint>
#include <string>

#include "render/NineSliceUniforms.h"
#include "render/ShaderMaskedSpriteImpl.h"

namespace kmr {

class CMask;
class NObj;

class NShader_NineCGImpl : public NShader_MaskedSpriteImpl {
public:
    static constexpr int kTextureUnit = 0;
    static constexpr int kMaskTextureUnit = 1;

    NShader_NineCGImpl();
    ~NShader_NineCGImpl() override;

    NShader_SpriteImpl& bindTexture(platform::gl::Texture2D& texture) override;
    NShader_NineCGImpl& setSlicing(const NineSliceUniforms& uniforms);

    // Fills the mask uniforms for the nine-slice object from its CMask. False when the object
    // must not be drawn this frame (its mask name finds no mask object yet), so that mask
    // values of an earlier draw never apply to it.
    bool set_mask_variables(NObj& target, CMask& mask);

    static const wchar_t* Name() { return L"NShader_NineCGImpl"; }

private:
    static std::string FragmentSource();

    std::string _fragment_source;
    std::int32_t _stretch_type_location = -1;
    std::int32_t _x_cuts_u_location = -1;
    std::int32_t _y_cuts_v_location = -1;
    std::int32_t _x_cuts_u_in_extended_location = -1;
    std::int32_t _y_cuts_v_in_extended_location = -1;
    std::int32_t _times_u_location = -1;
    std::int32_t _times_v_location = -1;
};

} // namespace kmr

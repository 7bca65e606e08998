#pragma once
// NShader_FlowCGImpl: the program of the flowing image. It shifts the texture lookup by
// "uv_offset" and wraps it inside the picture, so the picture scrolls endlessly in its own
// rectangle. Each flowing image has its own instance. Engine thread only, with an OpenGL ES 3.0
// context current.

#include <string>

#include "render/ShaderSpriteImpl.h"

namespace kmr {

class NShader_FlowCGImpl : public NShader_SpriteImpl {
public:
    static constexpr int kTextureUnit = 0;

    NShader_FlowCGImpl();
    ~NShader_FlowCGImpl() override;

    NShader_SpriteImpl& bindTexture(platform::gl::Texture2D& texture) override;
    // Texture coordinates added before the wrap (fractions of the picture).
    NShader_FlowCGImpl& setUVOffset(const platform::gl::Vec2& offset);

    static const wchar_t* Name() { return L"NShader_FlowCGImpl"; }

private:
    std::string _fragment_source;
    std::int32_t _uv_offset_location = -1;
};

} // namespace kmr

/*
 * Builds the program that shows a picture shifted by an offset and wrapped at its edges;
 * setUVOffset sends the offset, and bindTexture uses the unit the constructor gave the sampler.
 */
#include "render/ShaderFlowCGImpl.h"

#include "platform/gltexture.h"

namespace kmr {

namespace {

// fract wraps each coordinate before the lookup: 0.75 plus an offset of 0.5 is 1.25, sampled at
// 0.25.
constexpr std::string_view kFlowFragmentSource = R"(//#version 100
precision mediump float;
in vec4 v_texCoords;
in vec4 v_colour;
uniform vec2 uv_offset;
uniform sampler2D target_tex;
out vec4 FragColor;
void main() {
    vec2 me_uv = fract(v_texCoords.xy + uv_offset);
    FragColor = v_colour * texture(target_tex, me_uv);
}
)";

} // namespace

NShader_FlowCGImpl::NShader_FlowCGImpl()
    : NShader_SpriteImpl(SpriteVertexSource(), kFlowFragmentSource), _fragment_source(kFlowFragmentSource) {
    if (!ok()) return;
    _uv_offset_location = uniformLocation("uv_offset");
    setUniform(uniformLocation("target_tex"), kTextureUnit);
}

NShader_FlowCGImpl::~NShader_FlowCGImpl() = default;

NShader_SpriteImpl& NShader_FlowCGImpl::bindTexture(platform::gl::Texture2D& texture) {
    texture.bind(kTextureUnit);
    return *this;
}

NShader_FlowCGImpl& NShader_FlowCGImpl::setUVOffset(const platform::gl::Vec2& offset) {
    setUniform(_uv_offset_location, offset);
    return *this;
}

} // namespace kmr

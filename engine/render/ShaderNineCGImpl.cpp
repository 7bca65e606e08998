/*
 * Draws a picture at another size without distorting its corners, by mapping each point of the
 * quad back to a point of the picture in the fragment shader. ComputeNineSliceUniforms turns pixel
 * cuts into fractions of the picture and of the drawn quad, and setSlicing uploads them. The
 * shader picks one of nine fields from the quad cuts, samples the picture there, tints the texel
 * and applies the mask last, using the quad's own coordinates. The constructor uploads only
 * default slicing, so setSlicing has to follow with real values before a draw.
 */
#include "render/ShaderNineCGImpl.h"

#include <cmath>

#include "platform/gltexture.h"

namespace kmr {

namespace {

// (u, v) is the point on the drawn quad; XE/YE are the cut lines on the quad, XC/YC in the
// picture. A point exactly on a cut line belongs to the first rule that lists it.
constexpr std::string_view kNineSliceSource = R"(
in vec4 v_texCoords;
in vec4 v_colour;
uniform int stretch_type;
uniform vec2 x_cuts_u;
uniform vec2 y_cuts_v;
uniform vec2 x_cuts_u_in_extended;
uniform vec2 y_cuts_v_in_extended;
uniform float original_times_in_extended_u;
uniform float original_times_in_extended_v;
uniform sampler2D target_tex;
out vec4 FragColor;
float middle(float t, float e0, float e1, float c0, float c1, float times) {
    float r = (t - e0) / (e1 - e0);
    if (stretch_type == 0) return c0 + (c1 - c0) * r;
    if (stretch_type == 1 || stretch_type == 2) return c0 + (c1 - c0) * (mod(r, 1.0 / times) * times);
    return 0.0;
}
void main() {
    vec2 uv = v_texCoords.xy;
    float u = uv.x;
    float v = uv.y;
    vec2 XC = x_cuts_u;
    vec2 YC = y_cuts_v;
    vec2 XE = x_cuts_u_in_extended;
    vec2 YE = y_cuts_v_in_extended;
    float left = XC.x * (u / XE.x);
    float right = XC.y + (1.0 - XC.y) * ((u - XE.y) / (1.0 - XE.y));
    float bottom = YC.x * (v / YE.x);
    float top = YC.y + (1.0 - YC.y) * ((v - YE.y) / (1.0 - YE.y));
    float mid_u = middle(u, XE.x, XE.y, XC.x, XC.y, original_times_in_extended_u);
    float mid_v = middle(v, YE.x, YE.y, YC.x, YC.y, original_times_in_extended_v);
    vec2 src;
    if (u <= XE.x && v <= YE.x) src = vec2(left, bottom);
    else if (u >= XE.y && v <= YE.x) src = vec2(right, bottom);
    else if (u <= XE.x && v >= YE.y) src = vec2(left, top);
    else if (u >= XE.y && v >= YE.y) src = vec2(right, top);
    else if (XE.x < u && u < XE.y && v <= YE.x) src = vec2(mid_u, bottom);
    else if (XE.x < u && u < XE.y && v > YE.y) src = vec2(mid_u, top);
    else if (u < XE.x && YE.x < v && v < YE.y) src = vec2(left, mid_v);
    else if (u > XE.y && YE.x < v && v < YE.y) src = vec2(right, mid_v);
    else src = vec2(mid_u, mid_v);
    FragColor = apply_alpha_mask(v_colour * texture(target_tex, src), uv);
}
)";

CoreMath::Vector2<float> Pair(float a, float b) { return {a, b}; }

platform::gl::Vec2 ToGl(const CoreMath::Vector2<float>& value) { return {value.x(), value.y()}; }

} // namespace

// Cuts are pixels counted from the left and the top of the picture. The growth, start size minus
// texture size, goes entirely into the middle field, so both borders keep their pixel width. The
// two cuts of an axis must differ, because their distance is a divisor.
NineSliceUniforms ComputeNineSliceUniforms(std::int32_t stretch_type, CoreMath::Vector2<int> texture_size,
                                           CoreMath::Vector2<int> cut_x, CoreMath::Vector2<int> cut_y,
                                           CoreMath::Vector2<int> start_size) {
    const auto f = [](int value) { return static_cast<float>(value); };
    const float w = f(texture_size.x());
    const float h = f(texture_size.y());
    const float ex = f(start_size.x() - texture_size.x());
    const float ey = f(start_size.y() - texture_size.y());
    const float sx = f(start_size.x());
    const float sy = f(start_size.y());
    NineSliceUniforms out;
    out.stretch_type = stretch_type;
    // Whole number of tiles across the middle. Width 100 with cuts 20 and 80 drawn at 220 gives
    // 120 / 60 + 1 = 3 tiles of 60 pixels; at 250 it rounds 2.5 up and gives 4 tiles squeezed to
    // 52.5 pixels.
    out.original_times_in_extended_u = std::round(ex / f(cut_x.y() - cut_x.x())) + 1.0f;
    out.original_times_in_extended_v = std::round(ey / f(cut_y.y() - cut_y.x())) + 1.0f;
    out.x_cuts_u = Pair(f(cut_x.x()) / w, f(cut_x.y()) / w);
    // Texture v runs upwards, so the lower cut comes first: height 50 with cuts 10 and 30 gives
    // 0.4 and 0.8.
    out.y_cuts_v = Pair(1.0f - f(cut_y.y()) / h, 1.0f - f(cut_y.x()) / h);
    // The second cut moves right by the growth: 20 / 220 and (120 + 80) / 220, which leaves 20
    // pixels for the right border.
    out.x_cuts_u_in_extended = Pair(f(cut_x.x()) / sx, (ex + f(cut_x.y())) / sx);
    out.y_cuts_v_in_extended = Pair(1.0f - (ey + f(cut_y.y())) / sy, 1.0f - f(cut_y.x()) / sy);
    return out;
}

// The order matters: the precision line must precede the first float declaration, and
// apply_alpha_mask must be declared before main calls it.
std::string NShader_NineCGImpl::FragmentSource() {
    std::string source = "precision mediump float;\n";
    source += AlphaMaskFragmentSource(MaskLookup::flip_v);
    source += kNineSliceSource;
    return source;
}

NShader_NineCGImpl::NShader_NineCGImpl()
    : NShader_MaskedSpriteImpl(SpriteVertexSource(), FragmentSource(), kMaskTextureUnit),
      _fragment_source(FragmentSource()) {
    // After a failed build the locations keep their -1 and nothing is uploaded.
    if (!ok()) return;
    _stretch_type_location = uniformLocation("stretch_type");
    _x_cuts_u_location = uniformLocation("x_cuts_u");
    _y_cuts_v_location = uniformLocation("y_cuts_v");
    _x_cuts_u_in_extended_location = uniformLocation("x_cuts_u_in_extended");
    _y_cuts_v_in_extended_location = uniformLocation("y_cuts_v_in_extended");
    _times_u_location = uniformLocation("original_times_in_extended_u");
    _times_v_location = uniformLocation("original_times_in_extended_v");
    // The sampler stays on this unit, so bindTexture only has to bind there; the mask has a unit
    // of its own.
    setUniform(uniformLocation("target_tex"), kTextureUnit);
    setSlicing({});
    setMaskMode(kMaskOff);
}

NShader_NineCGImpl::~NShader_NineCGImpl() = default;

NShader_SpriteImpl& NShader_NineCGImpl::bindTexture(platform::gl::Texture2D& texture) {
    texture.bind(kTextureUnit);
    return *this;
}

NShader_NineCGImpl& NShader_NineCGImpl::setSlicing(const NineSliceUniforms& uniforms) {
    setUniform(_stretch_type_location, static_cast<int>(uniforms.stretch_type));
    setUniform(_x_cuts_u_location, ToGl(uniforms.x_cuts_u));
    setUniform(_y_cuts_v_location, ToGl(uniforms.y_cuts_v));
    setUniform(_x_cuts_u_in_extended_location, ToGl(uniforms.x_cuts_u_in_extended));
    setUniform(_y_cuts_v_in_extended_location, ToGl(uniforms.y_cuts_v_in_extended));
    setUniform(_times_u_location, uniforms.original_times_in_extended_u);
    setUniform(_times_v_location, uniforms.original_times_in_extended_v);
    return *this;
}

bool NShader_NineCGImpl::set_mask_variables(NObj& target, CMask& mask) {
    // No extent test: a nine-slice image is drawn whatever the mask's scale.
    return SetObjectMaskVariables(target, mask, false);
}

} // namespace kmr

/*
 * Turns three movie planes into a coloured picture on the GPU, optionally cutting out a key
 * colour. The constructor builds the program and ties the samplers to their units; setChromaKey
 * then converts the key colour to the planes' chroma scale and writes the key's uniforms. The
 * fragment stage measures each pixel's chroma distance from the key, averages it with four
 * neighbouring samples, and derives alpha and the remaining colour from how far the result lies
 * beyond similarity.
 */
#include "render/ShaderVideoBuffer.h"

#include <string>

#include "foundation/Log.h"

namespace kmr {

namespace {

// The five chroma distances of the key's box filter are all taken before any branch, so every
// lookup stays in uniform control flow. rec601's columns are the rows of red, green, blue and
// alpha: (y, cb, cr, 1) times the matrix as a row vector.
constexpr std::string_view kVideoFragmentSource = R"(//#version 100
precision mediump float;
uniform sampler2D y_tex;
uniform sampler2D cb_tex;
uniform sampler2D cr_tex;
uniform bool chromakey_use;
uniform bool chromakey_debug;
uniform highp vec2 video_size;
uniform vec2 keyCC;
uniform float similarity;
uniform float smoothness;
uniform float spill;
in vec4 v_texCoords;
in vec4 v_colour;
out vec4 FragColor;

const mat4 rec601 = mat4(
    1.16438, 0.00000, 1.59603, -0.87079,
    1.16438, -0.39176, -0.81297, 0.52959,
    1.16438, 2.01723, 0.00000, -1.08139,
    0.0, 0.0, 0.0, 1.0);

float GetChromaDist(highp vec2 p) {
    return distance(vec2(texture(cb_tex, p).r, texture(cr_tex, p).r), keyCC);
}

float GetBoxFilteredChromaDist(highp vec2 t, float centre) {
    highp vec2 pixel = vec2(1.0 / video_size.x, 1.0 / video_size.y);
    highp vec2 half_pixel = pixel / 2.0;
    highp vec2 a = vec2(pixel.x, half_pixel.y);
    highp vec2 b = vec2(half_pixel.x, -pixel.y);
    float d0 = GetChromaDist(t - a);
    float d1 = GetChromaDist(t + a);
    float d2 = GetChromaDist(t - b);
    float d3 = GetChromaDist(t + b);
    if (d0 <= similarity || d1 <= similarity || d2 <= similarity || d3 <= similarity || centre <= similarity) {
        return 0.0;
    }
    return ((d0 + d1 + d2 + d3) * 2.0 + centre) / 9.0;
}

void main() {
    highp vec2 t = v_texCoords.xy;
    float y = texture(y_tex, t).r;
    float cb = texture(cb_tex, t).r;
    float cr = texture(cr_tex, t).r;
    vec4 colour = vec4(y, cb, cr, 1.0) * rec601;
    float centre = GetChromaDist(t);
    float filtered = GetBoxFilteredChromaDist(t, centre);
    if (chromakey_use) {
        if (chromakey_debug) {
            colour = vec4(centre, centre, centre, 1.0);
        } else {
            if (filtered == 0.0) discard;
            float base = filtered - similarity;
            colour.a = pow(clamp(base / max(smoothness, 1e-4), 0.0, 1.0), 1.5);
            float s = pow(clamp(base / max(spill, 1e-4), 0.0, 1.0), 1.5);
            float grey = clamp(dot(colour.rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
            colour.rgb = mix(vec3(grey), colour.rgb, s);
        }
    }
    FragColor = colour * v_colour;
}
)";

} // namespace

// Converts RGB to full-range chroma centred on 0.5, then to the scale a sampled 8-bit plane has,
// where 255 reads as 1.0. Pure blue gives cb = 0.5 + 0.5 = 1.0 and cr = 0.5 - 0.0813 = 0.4187,
// which become 240 / 255 = 0.9412 and 109.79 / 255 = 0.4305.
platform::Vector2f VideoKeyChroma(const CoreMath::Colour& key) {
    const double r = key.r / 255.0;
    const double g = key.g / 255.0;
    const double b = key.b / 255.0;
    const double cb = -0.1687 * r - 0.3313 * g + 0.5 * b + 0.5;
    const double cr = 0.5 * r - 0.4187 * g - 0.0813 * b + 0.5;
    // The planes hold studio-range samples: the full-range key is brought into the same range.
    return {static_cast<float>((16.0 + 224.0 * cb) / 255.0), static_cast<float>((16.0 + 224.0 * cr) / 255.0)};
}

Shader_VideoBuffer::Shader_VideoBuffer() : Shader_VideoBuffer(kVideoFragmentSource) {}

Shader_VideoBuffer::Shader_VideoBuffer(std::string_view fragment_source)
    : NShader_SpriteImpl(SpriteVertexSource(), fragment_source) {
    // A failed program has no uniforms to find or set, so the locations stay at -1.
    if (!ok()) return;
    LookUpUniforms();
    // The key stays off until setChromaKey is called, so a movie without one needs no key
    // settings.
    setUniform(_chromakey_use_location, 0);
    // Sampler units are kept by the program, so setting them once is enough; the planes have to be
    // bound to these same units for each draw.
    setUniform(_y_tex_location, kYUnit);
    setUniform(_cb_tex_location, kCbUnit);
    setUniform(_cr_tex_location, kCrUnit);
}

void Shader_VideoBuffer::LookUpUniforms() {
    _y_tex_location = uniformLocation("y_tex");
    _cb_tex_location = uniformLocation("cb_tex");
    _cr_tex_location = uniformLocation("cr_tex");
    _chromakey_use_location = uniformLocation("chromakey_use");
    _chromakey_debug_location = uniformLocation("chromakey_debug");
    _video_size_location = uniformLocation("video_size");
    _key_cc_location = uniformLocation("keyCC");
    _similarity_location = uniformLocation("similarity");
    _smoothness_location = uniformLocation("smoothness");
    _spill_location = uniformLocation("spill");
}

// The settings are written even when the key is off. The stage divides 1 by each side of
// picture_size, so neither may be zero; a width of 640 makes a sideways step of 1/640.
Shader_VideoBuffer& Shader_VideoBuffer::setChromaKey(const VideoChromaKey& key, platform::Vector2i picture_size) {
    const platform::Vector2f chroma = VideoKeyChroma(key.colour);
    setUniform(_chromakey_use_location, key.use ? 1 : 0);
    setUniform(_chromakey_debug_location, key.debug ? 1 : 0);
    setUniform(_video_size_location,
               platform::gl::Vec2{static_cast<float>(picture_size.x), static_cast<float>(picture_size.y)});
    setUniform(_key_cc_location, platform::gl::Vec2{chroma.x, chroma.y});
    // Measured in the same 0..1 chroma scale as the distances; a pixel is dropped if its own
    // distance or one of its four neighbour samples is at or below this.
    setUniform(_similarity_location, key.similarity);
    // Width of the soft edge beyond similarity. With similarity 0.1 and smoothness 0.2, a filtered
    // distance of 0.2 gives alpha (0.1 / 0.2)^1.5, about 0.35. The stage raises 0 to 1e-4, which
    // makes the edge practically hard.
    setUniform(_smoothness_location, key.smoothness);
    // Follows the same curve as smoothness, but the result is the share of the pixel's own colour
    // kept against its grey.
    setUniform(_spill_location, key.spill);
    return *this;
}

std::string_view Shader_VideoBuffer::FragmentSource() { return kVideoFragmentSource; }

} // namespace kmr

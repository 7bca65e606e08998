/*
 * Shows a picture changing into the next one, either by a weighted blend or by a threshold read
 * from a transition texture, with an optional mask on top. One full program handles every case and
 * owns up to four lean ones that leave out work a simpler draw does not need. SelectForDraw
 * chooses among them from the mask mode and transition flag last set on the full program, so both
 * must be up to date before it is called. Uniform values belong to one GL program, so the values
 * for the draw must then be set on the program it returns.
 */
#include "render/ShaderSpriteAnimationImpl.h"

#include <memory>
#include <string>

#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "scene/Mask.h"
#include "scene/Obj.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

constexpr platform::gl::Mat3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The first line stays a comment: the program wrapper puts the version line in front.
constexpr std::string_view kVertexSource = R"(//#version 100
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 textureCoordinates;
uniform mat4 transformationProjectionMatrix;
uniform vec4 colour;
uniform mat3 textureMatrix_texture_first;
uniform mat3 textureMatrix_texture_next;
out vec2 v_texCoords_texture_first;
out vec2 v_texCoords_texture_next;
out vec2 v_texCoords;
out vec4 v_colour;
void main() {
    v_texCoords_texture_first = (textureMatrix_texture_first * vec3(textureCoordinates, 1.0)).xy;
    v_texCoords_texture_next = (textureMatrix_texture_next * vec3(textureCoordinates, 1.0)).xy;
    v_texCoords = textureCoordinates;
    v_colour = colour;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

// One source for every variant: a variant only leaves out what its case cannot reach, so the
// expressions that remain, and their order, are those of the full program and every pixel
// comes out the same.
std::string FragmentSource(NShader_SpriteAnimationImpl::Variant variant) {
    using Variant = NShader_SpriteAnimationImpl::Variant;
    std::string source = "//#version 100\nprecision mediump float;\n";
    // Every switch is written out as 0 or 1, because GLSL ES does not treat an undefined name in
    // an #if as 0. The picture variant has all four at 0, while plain_tinted has SINGLE_PICTURE,
    // PLAIN and TINTED at 1.
    source += variant == Variant::full ? "#define FULL 1\n" : "#define FULL 0\n";
    const bool plain = variant == Variant::plain || variant == Variant::plain_tinted;
    const bool one_picture = variant == Variant::single_picture || plain;
    source += one_picture ? "#define SINGLE_PICTURE 1\n" : "#define SINGLE_PICTURE 0\n";
    source += plain ? "#define PLAIN 1\n" : "#define PLAIN 0\n";
    source += variant == Variant::plain_tinted ? "#define TINTED 1\n" : "#define TINTED 0\n";
    // Only the full source calls apply_alpha_mask, so only it needs the function, which must stand
    // before main.
    if (variant == Variant::full) {
        source += NShader_MaskedSpriteImpl::AlphaMaskFragmentSource(NShader_MaskedSpriteImpl::MaskLookup::flip_v);
    }
    // In the blend, two opaque pictures at progress 0.25 give s_a 0.25, d_a 0.75 and out_a 0.8125,
    // so the colour is about 31 percent next and 69 percent first; the equal alphas then restore
    // out_a to 1. With a transition texture there is no mixing: a texel with red 0.3 switches to
    // the next picture once the progress reaches 0.3.
    source += R"(
in vec2 v_texCoords_texture_first;
in vec2 v_texCoords_texture_next;
in vec2 v_texCoords;
in vec4 v_colour;
uniform sampler2D texture_first;
uniform sampler2D texture_next;
uniform float time_passed_fraction;
#if FULL
uniform sampler2D texture_alpha_transition;
uniform bool texture_use_alpha_transition;
#endif
out vec4 FragColor;
void main() {
    float t = time_passed_fraction;
    vec4 dest = texture(texture_first, v_texCoords_texture_first);
#if SINGLE_PICTURE
    // The same texture through the same matrix: the second lookup would give the same texel.
    vec4 src = dest;
#else
    vec4 src = texture(texture_next, v_texCoords_texture_next);
#endif
    vec4 colour;
#if FULL
    if (texture_use_alpha_transition) {
        float threshold = texture(texture_alpha_transition, v_texCoords).r;
        colour = v_colour * (threshold <= t ? src : dest);
    } else
#endif
    {
#if PLAIN
        // The progress is 0 or 1 and src is dest: the weights below come out exactly as out_a =
        // dest.a and out_rgb = (dest.rgb * dest.a) / dest.a. That is not dest.rgb in the last
        // bits of a float; times a white colour it still gives the same bytes, times a tint it
        // does not, so a tinted picture keeps the division.
        if (dest.a <= 0.01) discard;
#if TINTED
        colour = vec4((dest.rgb * dest.a) / dest.a, dest.a) * v_colour;
#else
        colour = dest * v_colour;
#endif
#else
        // src drawn over dest, each weighted by the progress.
        float s_a = src.a * t;
        float d_a = dest.a * (1.0 - t);
        float out_a = s_a + d_a * (1.0 - s_a);
        if (out_a <= 0.01) discard;
        vec3 out_rgb = (src.rgb * s_a + dest.rgb * d_a * (1.0 - s_a)) / out_a;
        // Two equally transparent pictures must not dip in the middle of the change.
        if (abs(dest.a - src.a) < 0.05) out_a = src.a;
        colour = vec4(out_rgb, out_a) * v_colour;
#endif
    }
#if FULL
    FragColor = apply_alpha_mask(colour, v_texCoords);
#else
    FragColor = colour;
#endif
}
)";
    return source;
}

} // namespace

// Building the full variant also builds the lean ones. Those return before the loop, so the
// nesting ends after one level.
NShader_SpriteAnimationImpl::NShader_SpriteAnimationImpl(Variant variant)
    : NShader_MaskedSpriteImpl(kVertexSource, FragmentSource(variant), kMaskTextureUnit), _variant(variant) {
    if (!ok()) return;
    _texture_first_location = uniformLocation("texture_first");
    _texture_next_location = uniformLocation("texture_next");
    // Lean programs do not declare the transition uniforms. GL reports -1 for a name that is not
    // active and ignores writes to it, so the same setup serves every variant.
    _texture_alpha_transition_location = uniformLocation("texture_alpha_transition");
    _texture_use_alpha_transition_location = uniformLocation("texture_use_alpha_transition");
    _time_passed_fraction_location = uniformLocation("time_passed_fraction");
    _texture_matrix_first_location = uniformLocation("textureMatrix_texture_first");
    _texture_matrix_next_location = uniformLocation("textureMatrix_texture_next");
    setUniform(_texture_first_location, kFirstTextureUnit);
    setUniform(_texture_next_location, kNextTextureUnit);
    setUniform(_texture_alpha_transition_location, kAlphaTransitionTextureUnit);
    // Goes through the setter so that the flag SelectForDraw reads agrees with the uniform.
    setUseAlphaTransition(false);
    setTextureMatrixFirst(kIdentity3);
    setTextureMatrixNext(kIdentity3);
    setMaskMode(kMaskOff);
    if (variant != Variant::full) return;
    // A lean variant that does not build leaves its case to the full program.
    for (const Variant lean : {Variant::picture, Variant::single_picture, Variant::plain, Variant::plain_tinted}) {
        auto program = std::make_unique<NShader_SpriteAnimationImpl>(lean);
        // The slot is the variant's value less one, since full has no slot. A variant that failed
        // leaves its slot null, which variant() hands on to its caller.
        if (program->ok()) _lean[static_cast<std::size_t>(lean) - 1] = std::move(program);
    }
}

NShader_SpriteAnimationImpl::~NShader_SpriteAnimationImpl() = default;

NShader_SpriteAnimationImpl& NShader_SpriteAnimationImpl::setTimePassedFraction(float fraction) {
    setUniform(_time_passed_fraction_location, fraction);
    return *this;
}

NShader_SpriteAnimationImpl& NShader_SpriteAnimationImpl::setUseAlphaTransition(bool use) {
    _use_alpha_transition = use;
    setUniform(_texture_use_alpha_transition_location, use ? 1 : 0);
    return *this;
}

NShader_SpriteAnimationImpl& NShader_SpriteAnimationImpl::setTextureMatrixFirst(const platform::gl::Mat3& matrix) {
    setUniform(_texture_matrix_first_location, matrix);
    return *this;
}

NShader_SpriteAnimationImpl& NShader_SpriteAnimationImpl::setTextureMatrixNext(const platform::gl::Mat3& matrix) {
    setUniform(_texture_matrix_next_location, matrix);
    return *this;
}

// Null means the variant did not build, or that a lean program was asked for a variant other than
// its own. Asking the full program for full returns at the first test, before the slot index is
// computed.
NShader_SpriteAnimationImpl* NShader_SpriteAnimationImpl::variant(Variant which) {
    if (which == _variant) return this;
    if (_variant != Variant::full) return nullptr;
    return _lean[static_cast<std::size_t>(which) - 1].get();
}

// Tries the leanest program that fits and falls back step by step: plain or plain_tinted,
// single_picture, picture, then the full program itself. same_picture may be true only if both the
// texture and its matrix are the same, because those variants sample through the first matrix
// alone.
NShader_SpriteAnimationImpl& NShader_SpriteAnimationImpl::SelectForDraw(bool same_picture, float time_passed_fraction,
                                                                       const platform::gl::Vec4& colour) {
    if (!_variants_enabled || _variant != Variant::full) return *this;
    // The lean sources contain neither the mask nor the transition code, so either feature needs
    // the full program.
    if (maskMode() != kMaskOff || _use_alpha_transition) return *this;
    // Between 0 and 1 the weights of one picture over itself are not exact.
    if (same_picture && (time_passed_fraction == 0.0f || time_passed_fraction == 1.0f)) {
        // Alpha is not tested, since the division the tinted variant keeps affects only red, green
        // and blue. A colour of (1, 1, 1, 0.5) takes plain, while (1, 0.5, 0.5, 1) takes
        // plain_tinted.
        const bool white = colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f;
        if (NShader_SpriteAnimationImpl* plain = variant(white ? Variant::plain : Variant::plain_tinted)) return *plain;
    }
    if (same_picture) {
        if (NShader_SpriteAnimationImpl* single = variant(Variant::single_picture)) return *single;
    }
    // Reached by two different pictures at any progress, and by one picture whose leaner programs
    // were not built.
    if (NShader_SpriteAnimationImpl* picture = variant(Variant::picture)) return *picture;
    return *this;
}

// Passes true for the extent check, so in multiply mode a mask scaled to nothing makes this return
// false and the target is not drawn.
bool NShader_SpriteAnimationImpl::set_mask_variables(NObj& target, CMask& mask) {
    return SetObjectMaskVariables(target, mask, true);
}

} // namespace kmr

#pragma once
// Shader_VideoBuffer: the program that turns a movie picture, held as three 8-bit plane textures
// (Y on unit 0, Cb on unit 1, Cr on unit 2, studio range), into colour through the rec601
// matrix, with an optional chroma key: pixels near the key colour are discarded, their edges
// softened ("smoothness") and colour spilling from the key pulled towards grey ("spill"). The
// debug view shows each pixel's chroma distance from the key as grey instead.
//
//   Shader_VideoBuffer program;                 // check ok(); log() holds the driver's words
//   program.setChromaKey(key, {width, height}).setColour(c).setTransformationProjectionMatrix(m);
//   planes.bind(); mesh.draw(program);
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <string_view>

#include "foundation/Colour.h"
#include "platform/geometry.h"
#include "render/ShaderSpriteImpl.h"

namespace kmr {

// The chroma-key settings of a movie as its state record holds them; the key colour in 0..255
// (its alpha is not used).
struct VideoChromaKey {
    bool use = false;
    bool debug = false;
    CoreMath::Colour colour{0.0f, 255.0f, 0.0f, 255.0f};
    float similarity = 0.0f;
    float smoothness = 0.0f;
    float spill = 0.0f;
};

// The key colour's (Cb, Cr) in the planes' own studio range ((16 + 224 x C) / 255 of the
// full-range value), so that the distance compares like with like: pure green gives
// (0.2109, 0.1342), white (0.5020, 0.5020).
platform::Vector2f VideoKeyChroma(const CoreMath::Colour& key);

class Shader_VideoBuffer : public NShader_SpriteImpl {
public:
    static constexpr int kYUnit = 0;
    static constexpr int kCbUnit = 1;
    static constexpr int kCrUnit = 2;

    // Builds the program; a program that fails to build is not usable (ok() false, log() says
    // why) and nothing stops on it.
    Shader_VideoBuffer();

    // Writes the key settings and the picture size (the key's box filter steps by one pixel).
    Shader_VideoBuffer& setChromaKey(const VideoChromaKey& key, platform::Vector2i picture_size);

    static std::string_view FragmentSource();

protected:
    // Tests: a program from another fragment stage, to see a failing build refused.
    explicit Shader_VideoBuffer(std::string_view fragment_source);

private:
    void LookUpUniforms();

    int _y_tex_location = -1;
    int _cb_tex_location = -1;
    int _cr_tex_location = -1;
    int _chromakey_use_location = -1;
    int _chromakey_debug_location = -1;
    int _video_size_location = -1;
    int _key_cc_location = -1;
    int _similarity_location = -1;
    int _smoothness_location = -1;
    int _spill_location = -1;
};

} // namespace kmr

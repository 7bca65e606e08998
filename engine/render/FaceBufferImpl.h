#pragma once
// CFaceBufferImpl: the unit quad every glyph is drawn with, and the draw of one glyph bitmap
// through the glyph program. One instance is shared by all faces (CBufferMgr::GetFaceBufferImpl).
// Texture v grows with y, so the bitmap's first row sits at y = 0. Engine thread only.

#include <array>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "foundation/Colour.h"

namespace kmr::platform::gl {
class Mesh;
}

namespace kmr {

class CMask;
class NShader_GlyphImpl;
class NState_Abstract;
struct Glyph;

class CFaceBufferImpl {
public:
    CFaceBufferImpl();
    ~CFaceBufferImpl();
    CFaceBufferImpl(const CFaceBufferImpl&) = delete;
    CFaceBufferImpl& operator=(const CFaceBufferImpl&) = delete;

    // The four strip vertices, five floats each (x, y, z, u, v).
    static constexpr std::array<float, 20> kVertices{0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1};

    platform::gl::Mesh& GetMesh() { return *_mesh; }

    // Draws the glyph's bitmap with its top-left corner at (-v, -v) of `matrix`'s space, where
    // v = extra_offset + the bitmap border, coloured by the gradient (colours 0..255). Nothing
    // is drawn for a glyph without pixels or a transparent colour0; the yellow debug box is drawn
    // for any glyph with pixels. `parent` must hold the CMask of the text.
    // The complete matrix of the unit square Render draws the glyph's bitmap through.
    static glm::mat4 QuadMatrix(const Glyph& glyph, const glm::mat4& matrix, int extra_offset);
    static void Render(CFaceBufferImpl* quad, const std::wstring& label, NState_Abstract& parent, const Glyph* glyph,
                       const glm::mat4& matrix, const CoreMath::Colour& colour0, float colour0_stop,
                       const CoreMath::Colour& colour1, int extra_offset);

    // While one is alive, the glyphs rendered draw with the state the previous glyph left: the
    // program and the parent's mask are looked up once, and colour uniforms equal to the last
    // ones sent are not sent again. (The blend mode is set around each glyph as without a run:
    // the render manager skips a mode already applied.) Nothing but glyphs may draw while a run
    // is alive. Runs do not nest: an inner one changes nothing. Engine thread only.
    class Run {
    public:
        Run();
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        friend class CFaceBufferImpl;
        bool _outer = false;
        NShader_GlyphImpl* _program = nullptr;
        const NState_Abstract* _mask_parent = nullptr;
        CMask* _mask = nullptr;
        // The program the colours below were sent to (glyphs with and without a mask are drawn
        // by different ones).
        const NShader_GlyphImpl* _colours_sent = nullptr;
        CoreMath::Colour _colour0;
        CoreMath::Colour _colour1;
        float _colour0_stop = 0.0f;
    };
    // Tests: false makes every run change nothing, so each glyph sets all its state as alone.
    static void SetRunsEnabledForTesting(bool enabled);

private:
    std::shared_ptr<platform::gl::Mesh> _mesh;
};

} // namespace kmr

/*
 * Draws one glyph of a text as a textured quad, cut by the parent's mask and coloured with two
 * colours and a stop. The quad mesh is passed in by the caller, while the placement comes from the
 * glyph's bitmap size and the matrix of its face. While a Run object is alive, consecutive glyphs
 * share the program, the mask and the colours already sent, all kept in the outermost run; without
 * one, each glyph looks them up and sends them again. The active run is a plain global without a
 * lock, so runs and drawing belong on one thread.
 */
#include "render/FaceBufferImpl.h"

#include <span>

#include <glm/ext/matrix_transform.hpp>

#include "foundation/Log.h"
#include "platform/glmesh.h"
#include "platform/gltexture.h"
#include "render/Font.h"
#include "render/GlMatrix.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderMgr.h"
#include "render/Texture.h"
#include "scene/Mask.h"
#include "scene/State_Abstract.h"

namespace kmr {

namespace gl = platform::gl;

namespace {

constexpr CoreMath::Colour kDebugBoxColour{225.0f, 225.0f, 0.0f, 255.0f};

gl::Vec4 ToUnitColour(const CoreMath::Colour& colour) {
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
}

// Does nothing without a render manager, so a glyph can be drawn before one exists.
void SetBlend(const BlendMode& mode) {
    if (CRenderMgr::Exists()) CRenderMgr::GetInstance().SetBlendMode(mode);
}

} // namespace

CFaceBufferImpl::CFaceBufferImpl() : _mesh(std::make_shared<gl::Mesh>(gl::MeshPrimitive::TriangleStrip)) {
    gl::Buffer buffer;
    // Four vertices of three floats make the quad as a triangle strip, so their order in kVertices
    // matters.
    buffer.setData(std::span<const float>(kVertices), gl::BufferUsage::StaticDraw);
    _mesh->addVertexBuffer(std::move(buffer), 3, true).setCount(4);
}

CFaceBufferImpl::~CFaceBufferImpl() = default;

namespace {

CFaceBufferImpl::Run* gActiveRun = nullptr;
bool gRunsEnabled = true;

} // namespace

// Only the first run alive becomes the active one. A run opened inside it stays passive, and the
// glyphs drawn there go on using the outer run's cache.
CFaceBufferImpl::Run::Run() {
    if (gActiveRun || !gRunsEnabled) return;
    _outer = true;
    gActiveRun = this;
}

CFaceBufferImpl::Run::~Run() {
    // A passive run must leave the pointer alone: clearing it would end the outer run's sharing
    // halfway. The outer run has to clear it, or the next glyph would reach into a destroyed
    // object.
    if (_outer) gActiveRun = nullptr;
}

// Affects only runs made afterwards; one that is already active keeps its cache.
void CFaceBufferImpl::SetRunsEnabledForTesting(bool enabled) { gRunsEnabled = enabled; }

glm::mat4 CFaceBufferImpl::QuadMatrix(const Glyph& glyph, const glm::mat4& matrix, int extra_offset) {
    const float v = static_cast<float>(extra_offset + Glyph::kBorder);
    // glm::translate and glm::scale multiply on the right, so a vertex is scaled first and shifted
    // second. The shift is thus in the face's units: a 20 by 30 bitmap gives a quad of 20 by 30,
    // moved left and up or down by v whatever its size.
    const glm::mat4 placed = glm::translate(matrix, glm::vec3(-v, -v, 0.0f));
    const glm::vec3 bitmap_size(static_cast<float>(glyph.textureRect.w), static_cast<float>(glyph.textureRect.h), 1.0f);
    return glm::scale(placed, bitmap_size);
}

void CFaceBufferImpl::Render(CFaceBufferImpl* quad, const std::wstring& label, NState_Abstract& parent,
                             const Glyph* glyph, const glm::mat4& matrix, const CoreMath::Colour& colour0,
                             float colour0_stop, const CoreMath::Colour& colour1, int extra_offset) {
    if (!glyph) {
        KMR_CHECK(glyph);
        return;
    }
    // A glyph without a texture has no bitmap to show and is skipped without a report, unlike a
    // null glyph.
    if (!glyph->texture) return;
    const glm::mat4 quad_matrix = QuadMatrix(*glyph, matrix, extra_offset);
    Run* run = gActiveRun;

    if (colour0.a > 0.0f && quad) {
        CheckRendererStatus(__FILE__, __LINE__);
        SetBlend(kBlendModeNormal);
        // The first glyph of a run loads the program and later ones reuse it. The run keeps a raw
        // pointer, so the program must stay loaded for as long as the run lives.
        NShader_GlyphImpl* program = run ? run->_program : nullptr;
        if (!program) {
            program = static_cast<NShader_GlyphImpl*>(CShaderMgr::GetInstance().loadShader(CShaderMgr::kGlyph).get());
            if (run) run->_program = program;
        }
        // The cached mask counts only for the parent it was found on; a glyph of another parent
        // looks up its own. A parent's mask must therefore not be replaced or removed while a run
        // is drawing it.
        CMask* mask = run && run->_mask_parent == &parent ? run->_mask : parent.FindComponent<CMask>();
        if (!mask) {
            KMR_CHECK(parent.HasComponent<CMask>());
            return;
        }
        if (run) {
            run->_mask_parent = &parent;
            run->_mask = mask;
        }
        gl::Texture2D* texture = glyph->texture->getTextureToRender();
        // The mask is laid over the bitmap's size from the face's origin, the place the layout gave it.
        if (texture && program->set_mask_variables({glyph->textureRect.w, glyph->textureRect.h}, 1.0f, 1.0f, matrix,
                                                   *mask)) {
            // The mask just set decides which program draws; the rest goes on that one.
            NShader_GlyphImpl& drawing = program->SelectForDraw();
            texture->bind(NShader_GlyphImpl::kFontTextureUnit);
            // A run's glyphs share their colours but for a reveal's fading letters: the program
            // keeps what it was last sent.
            const bool same_colours = run && run->_colours_sent == &drawing && run->_colour0 == colour0 &&
                                      run->_colour1 == colour1 && run->_colour0_stop == colour0_stop;
            if (!same_colours) {
                drawing.setColour1(ToUnitColour(colour1));
                drawing.setColour0Stop(colour0_stop);
                drawing.setColour(ToUnitColour(colour0));
                if (run) {
                    run->_colours_sent = &drawing;
                    run->_colour0 = colour0;
                    run->_colour1 = colour1;
                    run->_colour0_stop = colour0_stop;
                }
            }
            // The matrix differs from glyph to glyph, so it is sent on every draw and not kept in
            // the run.
            drawing.setTransformationProjectionMatrix(ToGlMat4(quad_matrix));
            quad->GetMesh().draw(drawing);
        }
        if (CRenderMgr::Exists()) {
            CRenderMgr& render = CRenderMgr::GetInstance();
            render.SetBlendMode(render.GetBlendMode());
            render.AddRenderCount(label);
        }
        CheckRendererStatus(__FILE__, __LINE__);
    }
    if (CRenderMgr::Exists()) {
        // The wire box is centred on its origin while the quad spans 0 to 1, so half a unit in
        // quad space brings them together; for a 20 by 30 bitmap that is 10 and 15.
        CRenderMgr::GetInstance().DrawWireBox(glm::translate(quad_matrix, glm::vec3(0.5f, 0.5f, 0.0f)),
                                              kDebugBoxColour, false);
    }
}

} // namespace kmr

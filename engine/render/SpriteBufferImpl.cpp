/*
 * Draws a sprite's current frame on the quad along one of two routes. Render leaves out the
 * picture of a fully transparent sprite, and DrawFrame fetches the frame's GL texture and sets the
 * blend mode. An empty program list then goes to DrawPlain, which uses the built-in program with
 * cross-fade and mask; a filled one goes to DrawThroughPrograms, which chains the effects through
 * two alternating off-screen targets. Both routes draw the same mesh and change shared render
 * state, so the order of binds and blend modes matters.
 */
#include "render/SpriteBufferImpl.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/Log.h"
#include "platform/glframebuffer.h"
#include "platform/glmesh.h"
#include "platform/gltexture.h"
#include "render/BufferMgr.h"
#include "render/GlMatrix.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/ShaderMgr.h"
#include "render/ShaderSpriteAnimationImpl.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "scene/Mask.h"
#include "scene/Renderable.h"
#include "scene/State_Abstract.h"

namespace kmr {

namespace gl = platform::gl;

std::array<float, 20> CSpriteBufferImpl::BuildVertices(float width, float height, bool flip_horizontally,
                                                        bool flip_vertically) {
    // Flips swap texture coordinates only; positions and strip order stay the same. For a 1 x 1
    // quad without flips, corner (0, 0) gets (u, v) = (0, 1) and corner (1, 1) gets (1, 0).
    const float u0 = flip_horizontally ? 1.0f : 0.0f;
    const float u1 = 1.0f - u0;
    const float v_top = flip_vertically ? 0.0f : 1.0f;  // at y = 0
    const float v_bottom = 1.0f - v_top;                // at y = height
    return {0.0f,  0.0f,   0.0f, u0, v_top,    //
            0.0f,  height, 0.0f, u0, v_bottom, //
            width, 0.0f,   0.0f, u1, v_top,    //
            width, height, 0.0f, u1, v_bottom};
}

CSpriteBufferImpl::CSpriteBufferImpl(float width, float height, bool flip_horizontally, bool flip_vertically)
    : _width(width), _height(height), _mesh(std::make_shared<gl::Mesh>(gl::MeshPrimitive::TriangleStrip)) {
    const std::array<float, 20> vertices = BuildVertices(width, height, flip_horizontally, flip_vertically);
    gl::Buffer buffer;
    buffer.setData(std::span<const float>(vertices), gl::BufferUsage::StaticDraw);
    // Each vertex has three position floats followed by two texture coordinates, so the 20 floats
    // make the strip's 4 vertices.
    _mesh->addVertexBuffer(std::move(buffer), 3, true).setCount(4);
}

CSpriteBufferImpl::~CSpriteBufferImpl() = default;

namespace {

constexpr CoreMath::Colour kWireBoxColour{0.0f, 255.0f, 0.0f, 255.0f};

// Engine colours run from 0 to 255, shader colours from 0 to 1: a channel of 51 becomes 0.2.
platform::gl::Vec4 Normalised(const CoreMath::Colour& colour) {
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
}

bool IsWholeTexture(const UVRect& rect) { return rect == UVRect{0.0f, 0.0f, 1.0f, 1.0f}; }

glm::mat3 TextureMatrixOf(const UVRect& rect) { return FrameTextureMatrix(rect.x, rect.y, rect.width, rect.height); }

// The floats are copied as they lie in memory, which keeps GLM's column order, the order GLSL
// matrices use too.
platform::gl::Mat3 ToGlMat3(const glm::mat3& m) {
    platform::gl::Mat3 out{};
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

// Null means there is no shader manager or the program is not usable, so callers test the result
// and give up their draw. The cast holds only while the manager builds this name as that class.
NShader_SpriteAnimationImpl* SpriteAnimationProgram() {
    if (!CShaderMgr::Exists()) return nullptr;
    auto* program = static_cast<NShader_SpriteAnimationImpl*>(
        CShaderMgr::GetInstance().loadShader(CShaderMgr::kSpriteAnimation).get());
    return program && program->ok() ? program : nullptr;
}

} // namespace

void CSpriteBufferImpl::Render(NState_Abstract& state, const glm::mat4& transformation, const CoreMath::Colour& colour,
                               const SpritePrograms& programs) {
    if (colour.a > 0.0f) {
        // Only the picture needs these components. A transparent sprite without them still reaches
        // the wire box below, while a visible one returns before it.
        if (!state.HasComponent<CSpriteAnimationCtrl>() || !state.HasComponent<CMask>()) {
            KMR_CHECK(state.HasComponent<CSpriteAnimationCtrl>() && state.HasComponent<CMask>());
            return;
        }
        DrawFrame(state, transformation, colour, programs);
    }
    // For the 1 x 1 quad, a box reaching from -0.5 to 0.5 is moved onto 0 to 1, the span of the
    // quad. The z scale of 0 flattens it.
    CRenderMgr::GetInstance().DrawWireBox(
        transformation * glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(_width, _height, 0.0f)),
        kWireBoxColour, false);
}

void CSpriteBufferImpl::DrawFrame(NState_Abstract& state, const glm::mat4& transformation,
                                  const CoreMath::Colour& colour, const SpritePrograms& programs) {
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    const std::optional<TextureInfo> first = picture.GetCurrentTextureInfo_Optional();
    // A frame that is not there (or cannot be uploaded) is skipped; the next frame tries again.
    platform::gl::Texture2D* first_gl = first && first->texture ? first->texture->getTextureToRender() : nullptr;
    // Returning here, before the blend mode is set and the draw is counted, leaves the render
    // manager as it was.
    if (!first_gl) return;
    CheckRendererStatus(__FILE__, __LINE__);

    CRenderMgr& render = CRenderMgr::GetInstance();
    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    render.SetBlendMode(renderable ? renderable->blendMode : kBlendModeNormal);
    const platform::gl::Vec4 normalised = Normalised(colour);

    if (programs.empty()) {
        DrawPlain(state, picture, *first, *first_gl, transformation, normalised);
    } else {
        // The blend mode is passed along although it is already set, because the off-screen passes
        // switch to replace and the last pass has to set it again.
        DrawThroughPrograms(*first, *first_gl, transformation, normalised, programs,
                            renderable ? renderable->blendMode : kBlendModeNormal);
    }

    render.SetBlendMode(render.GetBlendMode());
    // The object counts once, whatever number of passes its programs took.
    render._render_count += 1;
    CheckRendererStatus(__FILE__, __LINE__);
}

void CSpriteBufferImpl::DrawPlain(NState_Abstract& state, CSpriteAnimationCtrl& picture, const TextureInfo& first,
                                  platform::gl::Texture2D& first_gl, const glm::mat4& transformation,
                                  const platform::gl::Vec4& colour) {
    NShader_SpriteAnimationImpl* program = SpriteAnimationProgram();
    if (!program) return;
    NObj* owner = state.GetOwnerObj();
    // If the mask cannot be set up, the sprite is left out rather than shown unmasked.
    if (!owner || !program->set_mask_variables(*owner, *state.GetComponent<CMask>())) return;

    // Without a fade the frame fades into itself.
    const std::optional<TextureInfo> next_info = picture.GetNextTransitionTextureInfo_Optional();
    const TextureInfo& next = next_info && next_info->texture ? *next_info : first;
    platform::gl::Texture2D* next_gl = next.texture->getTextureToRender();
    // A next image that cannot be uploaded is replaced by the current one, so the next unit has a
    // texture bound either way.
    if (!next_gl) next_gl = &first_gl;
    const std::shared_ptr<Texture>& alpha = picture.GetAlphaTransitionTexture();
    platform::gl::Texture2D* alpha_gl = alpha ? alpha->getTextureToRender() : nullptr;

    first_gl.bind(NShader_SpriteAnimationImpl::kFirstTextureUnit);
    next_gl->bind(NShader_SpriteAnimationImpl::kNextTextureUnit);
    if (alpha_gl) alpha_gl->bind(NShader_SpriteAnimationImpl::kAlphaTransitionTextureUnit);
    // Set before SelectForDraw so that the selection can take it into account. The returned
    // program may be another object, which is why the value is set once more on `drawing`.
    program->setUseAlphaTransition(alpha_gl != nullptr);
    // Texture and part must both match: two frames of one sprite sheet share the GL texture but
    // show different pictures.
    const bool same_picture = next_gl == &first_gl && next.uv_rect == first.uv_rect;
    const float progress = picture.GetTransitionProgress();
    NShader_SpriteAnimationImpl& drawing = program->SelectForDraw(same_picture, progress, colour);
    drawing.setUseAlphaTransition(alpha_gl != nullptr)
        .setTextureMatrixFirst(ToGlMat3(TextureMatrixOf(first.uv_rect)))
        .setTextureMatrixNext(ToGlMat3(TextureMatrixOf(next.uv_rect)))
        .setTimePassedFraction(progress);
    drawing.setColour(colour).setTransformationProjectionMatrix(ToGlMat4(transformation));
    _mesh->draw(drawing);
}

void CSpriteBufferImpl::DrawThroughPrograms(const TextureInfo& first, platform::gl::Texture2D& first_gl,
                                            const glm::mat4& transformation, const platform::gl::Vec4& colour,
                                            const SpritePrograms& programs, const BlendMode& blend_mode) {
    CRenderMgr& render = CRenderMgr::GetInstance();
    // At least 1 here, since DrawFrame sends empty lists to DrawPlain. With 0, count - 1 below
    // would wrap around and programs[0] would not exist.
    const std::size_t count = programs.size();
    // Effect programs see 0..1 over the picture they change. A frame cut from a larger texture
    // (a sprite sheet) is first copied out at its own size; the copy goes into the target the
    // first pass does not write.
    const bool copy_frame = !IsWholeTexture(first.uv_rect);
    // A 64 x 64 frame from a 512 x 512 sheet needs only 64 x 64 targets.
    const CoreMath::Vector2<int> size = copy_frame ? first.size : first.texture->getSize();
    if (size.x() <= 0 || size.y() <= 0) return;
    std::shared_ptr<CBufferMgr::RenderResource> targets;
    // One program on a whole texture draws straight onto the frame; `targets` then stays null, and
    // the code below that uses it is not reached.
    if (count > 1 || copy_frame) targets = CBufferMgr::GetInstance().GetRenderResource(size.x(), size.y());
    // Makes the 1 x 1 quad cover size.x by size.y units of a target.
    const glm::mat4 fill_target =
        targets ? targets->projection * glm::scale(glm::mat4(1.0f), glm::vec3(size.x(), size.y(), 1.0f)) : glm::mat4(1.0f);
    const platform::gl::Vec4 white{1.0f, 1.0f, 1.0f, 1.0f};

    platform::gl::Texture2D* source = &first_gl;
    if (copy_frame) {
        NShader_SpriteAnimationImpl* copier = SpriteAnimationProgram();
        if (!copier) return;
        // Pass i writes target i % 2, so the first pass, i = count - 1, writes the other one. With
        // 3 programs the copy goes to target 1, pass 2 reads it and writes 0, pass 1 reads 0 and
        // writes 1, and the final draw reads 1.
        const int target = static_cast<int>(count % 2);
        // Replace stores the frame's pixels with their own alpha instead of mixing them with the
        // cleared colour.
        render.SetBlendMode(kBlendModeReplace);
        targets->framebuffers[target]->clearColor(0, 1.0f, 1.0f, 1.0f, 0.0f);
        targets->framebuffers[target]->bind();
        first_gl.bind(NShader_SpriteAnimationImpl::kFirstTextureUnit);
        first_gl.bind(NShader_SpriteAnimationImpl::kNextTextureUnit);
        // DrawPlain uses this program too, so it may still hold the mask and alpha switches of an
        // earlier sprite. The copy has to take the frame's pixels alone, and the mask is turned
        // off before the selection.
        copier->setMaskMode(NShader_MaskedSpriteImpl::kMaskOff);
        copier->setUseAlphaTransition(false);
        NShader_SpriteAnimationImpl& drawing = copier->SelectForDraw(true, 0.0f, white);
        drawing.setUseAlphaTransition(false)
            .setTextureMatrixFirst(ToGlMat3(TextureMatrixOf(first.uv_rect)))
            .setTextureMatrixNext(ToGlMat3(TextureMatrixOf(first.uv_rect)))
            .setTimePassedFraction(0.0f);
        drawing.setColour(white).setTransformationProjectionMatrix(ToGlMat4(fill_target));
        _mesh->draw(drawing);
        // A borrowed pointer: `targets` keeps the texture alive until the function ends.
        source = targets->textures[target].get();
    }

    // Passes from the last program to the second, each into a target from the previous result.
    // Only the last pass onto the frame applies the object's colour and blend mode, so neither
    // compounds through the chain.
    if (count > 1) render.SetBlendMode(kBlendModeReplace);
    // The index is unsigned, but the loop stops at 1 and so never steps below zero. With a single
    // program it starts at 0 and does not run.
    for (std::size_t i = count - 1; i >= 1; --i) {
        const int target = static_cast<int>(i % 2);
        targets->framebuffers[target]->clearColor(0, 1.0f, 1.0f, 1.0f, 0.0f);
        targets->framebuffers[target]->bind();
        programs[i]->setColour(white).setTransformationProjectionMatrix(ToGlMat4(fill_target));
        programs[i]->bindTexture(*source);
        _mesh->draw(*programs[i]);
        source = targets->textures[target].get();
    }
    // The framebuffer bound last is the one that holds `source`. Without going back to the
    // manager's target, the final draw would sample the very texture it writes.
    if (targets) {
        CheckRendererStatus(__FILE__, __LINE__);
        render.BindForRendering();
    }
    render.SetBlendMode(blend_mode);
    programs[0]->setColour(colour).setTransformationProjectionMatrix(ToGlMat4(transformation));
    programs[0]->bindTexture(*source);
    _mesh->draw(*programs[0]);
    CheckRendererStatus(__FILE__, __LINE__);
}

} // namespace kmr

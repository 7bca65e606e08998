// The render manager's targets: creation, the frame, clearing and binding, the auto-applied
// layer shader's target, the letterboxed presentation and screenshots.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "platform/diag.h"
#include "platform/gl.h"
#include "platform/glframebuffer.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/CameraMath.h"
#include "render/CameraView.h"
#include "render/GlMatrix.h"
#include "render/Presentation.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/ShaderSpriteImpl.h"
#include "render/SquareColoured.h"
#include "render/Texture.h"
#include "scene/Obj.h"
#include "scene/Shader.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/SysVars.h"

namespace kmr {

namespace gl = platform::gl;

namespace {

constexpr std::uint32_t kDepthLessOrEqual = 0x0203;  // GL_LEQUAL

bool check_framebuffer_status(gl::Framebuffer& framebuffer) {
    bool complete = true;
    const gl::FramebufferStatus read = framebuffer.checkStatus(gl::FramebufferTarget::Read);
    if (read != gl::FramebufferStatus::Complete) {
        platform::Error{} << "framebuffer status read error: " << gl::framebufferStatusName(read);
        complete = false;
    }
    const gl::FramebufferStatus draw = framebuffer.checkStatus(gl::FramebufferTarget::Draw);
    if (draw != gl::FramebufferStatus::Complete) {
        platform::Error{} << "framebuffer status draw error: " << gl::framebufferStatusName(draw);
        complete = false;
    }
    return complete;
}

std::shared_ptr<gl::Texture2D> MakeColourTexture(platform::Vector2i size) {
    auto texture = std::make_shared<gl::Texture2D>();
    // A refused size leaves the texture without storage; the framebuffer check reports it.
    texture->setStorage(platform::PixelFormat::RGBA8, size);
    return texture;
}

bool IsOpaqueInWholeNumbers(const CoreMath::Colour& colour) {
    const auto whole = [](float v) { return std::floor(v) == v; };
    return colour.a == 255.0f && whole(colour.r) && whole(colour.g) && whole(colour.b);
}

// How the window is filled before the picture: its clear colour, then either the backdrop (a
// quad in the off-screen clear colour under the picture) or, where that quad would leave one
// flat colour over the whole viewport, a clear of the viewport to that colour.
struct WindowFill {
    bool draw_backdrop = true;
    std::optional<CoreMath::Colour> viewport_clear;
};

// Under the software renderer every full-window quad costs milliseconds, so the backdrop is left
// out where it provably changes no pixel. Blended normally, an opaque backdrop leaves exactly its
// own colour (whole numbers convert alike in a clear and in a draw): in the window's own clear
// colour it changes nothing; covering the whole viewport it leaves that colour there, which a
// clear of the viewport gives too. A translucent backdrop, or one beside bars of another colour,
// is drawn as before.
WindowFill PlanWindowFill(const CoreMath::Colour& backdrop, const CoreMath::Colour& window,
                          platform::Vector2i viewport, platform::Vector2i logical) {
    if (!IsOpaqueInWholeNumbers(backdrop)) return {};
    if (backdrop == window) return {false, std::nullopt};
    const Letterbox box = ComputeLetterbox(viewport, logical);
    // Pixel centres lie half a pixel inside the viewport's edges: a picture edge closer to the
    // edge than that still covers the last row and column.
    constexpr float kEdgeSlack = 0.25f;
    const bool covers = box.offset_x == 0 && box.offset_y == 0 &&
                        static_cast<float>(logical.x) * box.scale >= static_cast<float>(viewport.x) - kEdgeSlack &&
                        static_cast<float>(logical.y) * box.scale >= static_cast<float>(viewport.y) - kEdgeSlack;
    if (covers) return {false, backdrop};
    return {};
}

void ClearTo(const CoreMath::Colour& colour) {
    gl::setClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    gl::clear(gl::ClearColor);
}

// Clears the window but for the rectangle of `covered` from its bottom-left corner, which the
// copy of the picture fills. The window's framebuffer may be larger than the viewport while the
// window is resized: two clipped clears reach whatever lies beyond, and cost nothing where
// nothing does (a clear of the whole window costs the software renderer as much as a copy).
void ClearAround(const CoreMath::Colour& colour, platform::Vector2i covered) {
    // Beyond any framebuffer's side.
    constexpr int kFar = 1 << 16;
    gl::setScissorTest(true);
    gl::setScissor({covered.x, 0}, {kFar, kFar});
    ClearTo(colour);
    gl::setScissor({0, covered.y}, {kFar, kFar});
    ClearTo(colour);
    gl::setScissorTest(false);
}

} // namespace

// The full-screen quad of the logical size and the built-in textured program that present the
// off-screen picture.
class CRenderMgr::BufferImpl {
public:
    BufferImpl(int width, int height) : _size{width, height}, _program(gl::BuiltinProgram::TexturedFlat) {
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        // The y = 0 edge samples the texture's top row (v = 1): rows are stored bottom-up.
        const float vertices[] = {0, 0, 0, 0, 1, w, 0, 0, 1, 1, w, h, 0, 1, 0,
                                  0, 0, 0, 0, 1, w, h, 0, 1, 0, 0, h, 0, 0, 0};
        gl::Buffer buffer;
        buffer.setData(std::span<const float>(vertices), gl::BufferUsage::StaticDraw);
        _mesh.addVertexBuffer(std::move(buffer), 3, true).setCount(6);
    }

    // Without draw_backdrop the window already holds what the backdrop would leave.
    void Draw(const CoreMath::Colour& clear, CSquareColouredImpl& square, gl::Texture2D& texture,
              platform::Vector2i viewport, NShader_SpriteImpl* program, bool smooth_when_scaled,
              bool draw_backdrop) {
        CheckRendererStatus(__FILE__, __LINE__);
        const glm::mat4 m = PresentationMatrix(viewport, _size);
        SetSampling(texture, viewport, smooth_when_scaled);
        if (draw_backdrop) square.Draw(ToGlMat4(m * glm::scale(glm::mat4(1.0f), glm::vec3(_size.x, _size.y, 1.0f))), clear);
        DrawQuad(texture, ToGlMat4(m), program);
        CheckRendererStatus(__FILE__, __LINE__);
    }

    // The picture copied as it is into the window of its own size. The sampling is set as for the
    // quad, so the texture's state does not depend on the way it was presented.
    void Copy(gl::Framebuffer& frame, gl::Texture2D& texture, platform::Vector2i viewport, bool smooth_when_scaled) {
        CopyBox(frame, texture, viewport, smooth_when_scaled, {0, 0}, _size);
    }
    // Only the box of the picture at origin (bottom-left), to the same place in the window.
    void CopyBox(gl::Framebuffer& frame, gl::Texture2D& texture, platform::Vector2i viewport, bool smooth_when_scaled,
                 platform::Vector2i origin, platform::Vector2i size) {
        CheckRendererStatus(__FILE__, __LINE__);
        SetSampling(texture, viewport, smooth_when_scaled);
        frame.blitToDefaultFramebuffer(origin, size);
        CheckRendererStatus(__FILE__, __LINE__);
    }

    // near_plane and far_plane as the camera stores them (negated).
    void DrawAtLayer(gl::Texture2D& texture, float layer, float camera_z, float near_plane, float far_plane,
                     NShader_SpriteImpl* program) {
        CheckRendererStatus(__FILE__, __LINE__);
        const float w = static_cast<float>(_size.x);
        const float h = static_cast<float>(_size.y);
        CTransform model;
        model.SetPosition(Vec3(-w / 2, -h / 2, std::min(layer, camera_z) - camera_z));
        const glm::mat4 projection = CameraMath::OrthographicProjection(glm::vec2(w, -h), -near_plane, -far_plane);
        DrawQuad(texture, ToGlMat4(projection * model.GetWorldMatrix()), program);
        CheckRendererStatus(__FILE__, __LINE__);
    }

private:
    void SetSampling(gl::Texture2D& texture, platform::Vector2i viewport, bool smooth_when_scaled) const {
        if (ComputeLetterbox(viewport, _size).scale != 1.0f && smooth_when_scaled) {
            texture.setMagnificationFilter(gl::SamplerFilter::Linear);
            texture.setMinificationFilter(gl::SamplerFilter::Linear, gl::SamplerMipmap::Linear);
        } else {
            texture.setMagnificationFilter(gl::SamplerFilter::Nearest);
            texture.setMinificationFilter(gl::SamplerFilter::Nearest, gl::SamplerMipmap::Nearest);
        }
    }

    void DrawQuad(gl::Texture2D& texture, const gl::Mat4& matrix, NShader_SpriteImpl* program) {
        if (program && program->ok()) {
            program->setColour({1, 1, 1, 1});
            program->setTransformationProjectionMatrix(matrix);
            program->bindTexture(texture);
            _mesh.draw(*program);
            return;
        }
        _program.setColor({1, 1, 1, 1}).setTransformationProjectionMatrix(matrix).bindTexture(texture);
        _mesh.draw(_program);
    }

    platform::Vector2i _size;
    gl::Mesh _mesh{gl::MeshPrimitive::Triangles};
    gl::FlatProgram _program;
};

bool CRenderMgr::HasTargets() const { return _frame_buffer && _rendertex && _buffer_impl; }

bool CRenderMgr::Init(int width, int height) {
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    // A context made anew (the editor re-creating the engine) starts with blending off.
    _blend_mode_applied = false;
    // New targets hold nothing known yet, and the window may belong to a new context.
    _target_opaque = false;
    _target_holds_frame = false;
    _frame_planned = false;
    _presented_by_copy = false;
    _window_takes_copy.reset();
    _reported_missing_camera = false;
    _logical_size = {width, height};
    if (!SetUpTargets(width, height)) return false;
    _buffer_impl = std::make_shared<BufferImpl>(width, height);
    // A resolution change drops the screen post shader.
    _post_shaders = std::make_shared<CShaderCtrl>();
    SetBlendMode(_blend_mode);
    return true;
}

bool CRenderMgr::SetUpTargets(int width, int height) {
    const platform::Vector2i size{width, height};
    _rendertex = MakeColourTexture(size);
    _depth_buffer = std::make_shared<gl::Renderbuffer>();
    if (width > 0 && height > 0) _depth_buffer->setStorage(gl::RenderbufferFormat::DepthComponent32F, size);
    auto frame_buffer = std::make_shared<gl::Framebuffer>(size);
    frame_buffer->attachTexture(0, *_rendertex).attachDepthRenderbuffer(*_depth_buffer);
    if (!check_framebuffer_status(*frame_buffer)) {
        ReportFailedCheck("check_framebuffer_status(*frame_buffer)", __FILE__, __LINE__, "Init", std::string());
        return false;
    }
    _frame_buffer = std::move(frame_buffer);
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);

    auto rendertex_auto = MakeColourTexture(size);
    auto frame_buffer_auto = std::make_shared<gl::Framebuffer>(size);
    frame_buffer_auto->attachTexture(0, *rendertex_auto);
    if (!check_framebuffer_status(*frame_buffer_auto)) {
        ReportFailedCheck("check_framebuffer_status(*frame_buffer)", __FILE__, __LINE__, "Init", std::string());
        return false;
    }
    _rendertex_shader_auto = std::move(rendertex_auto);
    _frame_buffer_shader_auto = std::move(frame_buffer_auto);
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    return true;
}

void CRenderMgr::PlanFrame(bool part_allowed, bool shown, bool window_takes_part) {
    _frame_planned = true;
    _frame_part = part_allowed;
    _frame_shown = shown;
    _frame_window_takes_part = window_takes_part;
    _damage_min = {0, 0};
    _damage_max = {0, 0};
}

void CRenderMgr::AddFrameDamage(const glm::mat4& matrix) {
    if (!FrameMayBePart()) return;
    // Corners closer than this to the camera plane are not bounded on screen.
    constexpr float kMinW = 1e-6f;
    const float width = static_cast<float>(_logical_size.x);
    const float height = static_cast<float>(_logical_size.y);
    float low_x = std::numeric_limits<float>::max();
    float low_y = std::numeric_limits<float>::max();
    float high_x = std::numeric_limits<float>::lowest();
    float high_y = std::numeric_limits<float>::lowest();
    for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1), glm::vec2(1, 1)}) {
        const glm::vec4 clip = matrix * glm::vec4(corner, 0.0f, 1.0f);
        if (!(clip.w > kMinW) || !std::isfinite(clip.x) || !std::isfinite(clip.y)) {
            MarkFrameWhole();
            return;
        }
        const float x = (clip.x / clip.w * 0.5f + 0.5f) * width;
        const float y = (clip.y / clip.w * 0.5f + 0.5f) * height;
        low_x = std::min(low_x, x);
        low_y = std::min(low_y, y);
        high_x = std::max(high_x, x);
        high_y = std::max(high_y, y);
    }
    // A pixel beyond each edge: a pixel is drawn when its centre is covered, and an edge may
    // round either way.
    const auto clamp = [](float v, int limit) {
        return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(limit)));
    };
    const platform::Vector2i low{clamp(std::floor(low_x) - 1.0f, _logical_size.x),
                                 clamp(std::floor(low_y) - 1.0f, _logical_size.y)};
    const platform::Vector2i high{clamp(std::ceil(high_x) + 1.0f, _logical_size.x),
                                  clamp(std::ceil(high_y) + 1.0f, _logical_size.y)};
    if (low.x >= high.x || low.y >= high.y) return;
    if (!HasDamage()) {
        _damage_min = low;
        _damage_max = high;
        return;
    }
    _damage_min = {std::min(_damage_min.x, low.x), std::min(_damage_min.y, low.y)};
    _damage_max = {std::max(_damage_max.x, high.x), std::max(_damage_max.y, high.y)};
}

bool CRenderMgr::Render() {
    SysVars& sys = CoreHelper::SysVars();
    const bool allow = sys.display.allow_render.getCurVal(true);
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    const CoreMath::Colour clear = sys.display.clear.getCurVal(true);
    if (!HasTargets()) {
        KMR_CHECK(_frame_buffer && _rendertex);
        return allow;
    }
    const bool planned = std::exchange(_frame_planned, false);
    // The layer shader composites a target of its own that a clip would leave part empty.
    const bool part = planned && _frame_part && _part_frames_enabled && _target_holds_frame &&
                      !sys.display.shader_auto_applied.getCurVal(true).shader;
    const bool damaged = HasDamage();
    // The window shows the last frame, copied whole from the target: a part frame then only
    // needs its box copied and shown.
    const bool show_part = allow && part && _frame_window_takes_part && _presented_by_copy;
    _presented_part.reset();
    if (allow) {
        if (part) ++_part_frames;
        // Nothing damaged in a part frame: the target already holds it.
        if (!part || damaged) {
            const bool opaque_outside = _target_opaque;
            struct ClipScope {
                explicit ClipScope(bool on) : on(on) {}
                ~ClipScope() {
                    if (on) gl::clearFramebufferClip();
                }
                bool on;
            } clip(part);
            if (part) gl::setFramebufferClip(_frame_buffer->id(), _damage_min, DamageSize());
            ClearRender();
            // The target (or in a part frame its damaged box) now holds the clear colour. The
            // pass's first draws may come before any drawer sets a mode: the one in force counts.
            _target_opaque = (!part || opaque_outside) && clear.a >= 255.0f && _blend_mode_applied &&
                             KeepsOpaqueDestination(_applied_blend_mode);
            struct PassScope {
                explicit PassScope(bool& flag) : flag(flag) { flag = true; }
                ~PassScope() { flag = false; }
                bool& flag;
            } pass(_in_pass);
            SetDepthTest(true);
            RenderEntities();
        }
        _target_holds_frame = planned && _frame_shown;
    } else {
        // The drawers' record of what they last drew has moved on past the target's picture.
        _target_holds_frame = false;
    }
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    SetDepthTest(false);

    const CoreMath::Colour window = sys.display.windowClearColour.getCurVal(true);
    gl::bindDefaultFramebuffer();
    gl::setViewport({0, 0}, _window_viewport);
    if (!_window_takes_copy) {
        const gl::DrawFramebufferFormat format = gl::drawFramebufferFormat();
        _window_takes_copy = format.red == 8 && format.green == 8 && format.blue == 8 && format.sampleBuffers == 0;
    }
    // Under the software renderer the copy costs a fraction of the quad. Over an opaque picture
    // of the window's size the quad leaves each pixel exactly the picture's (normal blending with
    // source alpha 1, nearest sampling at scale 1), which the copy gives too.
    _presented_by_copy = _present_by_copy_enabled && _target_opaque && !HasPostShaders() &&
                         _window_viewport == _logical_size && *_window_takes_copy;
    if (_presented_by_copy) {
        // The next pass starts in the mode the quad would have left.
        SetBlendMode(kBlendModeNormal);
        const bool smooth = sys.assets.imageDefaultQuality.getCurVal(true) != static_cast<ImageQuality>(0);
        if (show_part) {
            // Nothing damaged: nothing to show.
            PresentedPart shown;
            if (damaged) {
                shown = {_damage_min, DamageSize()};
                _buffer_impl->CopyBox(*_frame_buffer, *_rendertex, _window_viewport, smooth, shown.origin, shown.size);
            }
            _presented_part = shown;
            KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
            return allow;
        }
        ClearAround(window, _logical_size);
        _buffer_impl->Copy(*_frame_buffer, *_rendertex, _window_viewport, smooth);
        KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
        return allow;
    }
    ClearTo(window);
    const WindowFill fill = PlanWindowFill(clear, window, _window_viewport, _logical_size);
    if (fill.viewport_clear) {
        // The viewport is the whole window but for a frame while it is resized: then the rest
        // keeps the window's clear colour, as under the backdrop. A clear of the whole window
        // only replaces the one above, at no cost to the software renderer.
        gl::setScissorTest(true);
        gl::setScissor({0, 0}, _window_viewport);
        ClearTo(*fill.viewport_clear);
        gl::setScissorTest(false);
    }

    if (!_square) _square = std::make_shared<CSquareColouredImpl>();
    SetBlendMode(kBlendModeNormal);
    NShader_SpriteImpl* program = nullptr;
    if (HasPostShaders()) {
        NShader* post = _post_shaders->GetShaders().front();
        post->UpdateShaderVars();
        program = post->GetImpl();
    }
    const bool smooth = sys.assets.imageDefaultQuality.getCurVal(true) != static_cast<ImageQuality>(0);
    _buffer_impl->Draw(clear, *_square, *_rendertex, _window_viewport, program, smooth, fill.draw_backdrop);
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    return allow;
}

bool CRenderMgr::ClearRender() {
    if (!_frame_buffer || !_rendertex) {
        KMR_CHECK(_frame_buffer && _rendertex);
        return false;
    }
    ForceDepthTest();
    Ops().SetDepthMask(true);
    gl::setDepthFunction(kDepthLessOrEqual);
    const CoreMath::Colour clear = CoreHelper::DisplayVars().clear.getCurVal(true);
    _frame_buffer->clearColor(0, clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    // Left bound: what may draw into it before the next pass is not followed.
    _target_opaque = false;
    _target_holds_frame = false;
    _frame_buffer->clearDepth(1.0f);
    _frame_buffer->bind();
    return true;
}

void CRenderMgr::BindForRendering() {
    if (!_frame_buffer || !_rendertex) {
        KMR_CHECK(_frame_buffer && _rendertex);
        return;
    }
    // Drawing into the target outside the pass is not followed: the picture is unproven.
    if (!_in_pass) {
        _target_opaque = false;
        _target_holds_frame = false;
    }
    _frame_buffer->bind();
}

void CRenderMgr::BindAutoShaderForRendering() {
    if (!_frame_buffer_shader_auto) {
        KMR_CHECK(_frame_buffer_shader_auto);
        return;
    }
    _frame_buffer_shader_auto->clearColor(0, 1.0f, 1.0f, 1.0f, 0.0f);
    _frame_buffer_shader_auto->bind();
}

void CRenderMgr::FinishAutoShaderForRendering(float last_rendered_layer) {
    BindForRendering();
    if (last_rendered_layer == std::numeric_limits<float>::min()) {
        KMR_CHECK(last_rendered_layer != std::numeric_limits<float>::min());
        return;
    }
    const DisplayVars::AutoShader& auto_shader_info = CoreHelper::DisplayVars().shader_auto_applied.getCurVal(true);
    if (!_rendertex_shader_auto || !auto_shader_info.shader) {
        KMR_CHECK(_rendertex_shader_auto && auto_shader_info.shader);
        return;
    }
    // The layer is placed against the script camera; without one it cannot be composited.
    const CameraView* view = CurrentCameraView();
    NObj* camera = view && view->has_script_camera ? CoreHelper::Entities().pCamera.get() : nullptr;
    CTransform* camera_transform =
        camera ? camera->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>() : nullptr;
    if (!camera_transform) {
        if (!_reported_missing_camera) {
            _reported_missing_camera = true;
            KMR_CHECK(camera_transform);
        }
        return;
    }
    const std::shared_ptr<NShader> shader = auto_shader_info.shader;
    // The layer's effect moves with the draws.
    RequestFrame();
    const float delta = CTimeMgr::Exists() ? static_cast<float>(CTimeMgr::GetInstance().GetDeltaDrawMs()) : 0.0f;
    shader->Update(delta);
    _buffer_impl->DrawAtLayer(*_rendertex_shader_auto, last_rendered_layer, camera_transform->GetWorldZ(),
                              view->script_camera_near, view->script_camera_far, shader->GetImpl());
}

platform::Image CRenderMgr::ReadScreenshot() {
    if (!_frame_buffer) {
        KMR_CHECK(_frame_buffer);
        return {};
    }
    return _frame_buffer->read(0, {0, 0}, _frame_buffer->viewportSize());
}

namespace {

// A band of rows read at once stays this small: a small block the allocator hands back on the
// next band, instead of a whole frame's fresh pages.
constexpr std::size_t kReadBandBytes = 64 * 1024;

} // namespace

platform::Image CRenderMgr::ReadScreenshotScaled(platform::Vector2i size) {
    if (!_frame_buffer) {
        KMR_CHECK(_frame_buffer);
        return {};
    }
    if (size.x < 1 || size.y < 1) return {};
    const platform::Vector2i source = _frame_buffer->viewportSize();
    if (source.x < 1 || source.y < 1) return {};
    if (size.x == source.x && size.y == source.y) return ReadScreenshot();

    constexpr std::size_t kPixelBytes = 4;
    std::vector<int> columns(static_cast<std::size_t>(size.x));
    for (int j = 0; j < size.x; ++j) columns[static_cast<std::size_t>(j)] = NearestSourceIndex(j, size.x, source.x);
    const std::size_t rowBytes = static_cast<std::size_t>(size.x) * kPixelBytes;
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(size.y));
    const int bandRows =
        static_cast<int>(std::max<std::size_t>(1, kReadBandBytes / (static_cast<std::size_t>(source.x) * kPixelBytes)));

    platform::Image band;
    int bandFirst = 0;
    for (int i = 0; i < size.y; ++i) {
        const int sy = NearestSourceIndex(i, size.y, source.y);
        if (band.empty() || sy < bandFirst || sy >= bandFirst + band.size().y) {
            // From this row to the last row the picture uses within one band: rows it skips
            // past the end are not read.
            int last = sy;
            for (int k = i + 1; k < size.y; ++k) {
                const int next = NearestSourceIndex(k, size.y, source.y);
                if (next >= sy + bandRows) break;
                last = next;
            }
            bandFirst = sy;
            band = _frame_buffer->read(0, {0, sy}, {source.x, last - sy + 1});
            if (band.empty()) return {};
        }
        const std::uint8_t* sourceRow = band.row(sy - bandFirst).data();
        std::uint8_t* out = bytes.data() + rowBytes * static_cast<std::size_t>(i);
        for (const int sx : columns) {
            std::memcpy(out, sourceRow + static_cast<std::size_t>(sx) * kPixelBytes, kPixelBytes);
            out += kPixelBytes;
        }
    }
    return platform::Image(platform::PixelFormat::RGBA8, size, std::move(bytes), 1);
}

Texture CRenderMgr::GetScreenshot() {
    Texture ret;
    if (!_frame_buffer) {
        KMR_CHECK(_frame_buffer);
        return ret;
    }
    platform::Image image = ReadScreenshot();
    if (!ret.loadFromData(std::move(image))) {
        ReportFailedCheck("ret.loadFromData(std::move(image))", __FILE__, __LINE__, "GetScreenshot", std::string());
    }
    return ret;
}

} // namespace kmr

#pragma once
// CRenderMgr: turns each draw of the core into one frame. The alive scene objects are collected,
// ordered (DrawOrder.h) and drawn into an off-screen target of the logical size, which is then
// presented letterboxed in the window, through the screen post shader when there is one. Every
// drawer sets its blend mode and depth test through here.
//
//   CRenderMgr::CreateInstance();
//   CRenderMgr::GetInstance().Init(1280, 720);   // the application's resolution set-up
//   CRenderMgr::GetInstance().Render();          // the core's draw
//
// Engine thread only, with the GL context current for everything that draws (the constructor,
// the post-shader list and the render count touch no GL).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/BlendMode.h"
#include "foundation/Colour.h"
#include "foundation/Singleton.h"
#include "platform/geometry.h"
#include "render/DrawOrder.h"
#include "scene/ReferenceObject.h"

namespace kmr {

class CCollider;
class CShaderCtrl;
class CSquareColouredImpl;
class NObj;
class NShader;
class NShader_SpriteImpl;
class Texture;

namespace platform {
class Image;
}
namespace platform::gl {
class Framebuffer;
class Renderbuffer;
class Texture2D;
} // namespace platform::gl

// The two wireframe meshes: the box with corners (±1, ±1, ±1) and the sphere of radius 1 (4
// rings, 8 segments).
enum class WireShape { box, sphere };

// The GL state changes, target switches and wireframe draws the scene pass makes between object
// draws. The manager's own implementation talks to GL; tests put a recorder in its place to
// follow the pass without a context.
class RenderPassOps {
public:
    virtual ~RenderPassOps() = default;
    // The mesh through the complete matrix, in the colour (channels 0..255).
    virtual void DrawWire(WireShape shape, const glm::mat4& matrix, const CoreMath::Colour& colour) = 0;
    virtual void SetDepthMask(bool enabled) = 0;
    // The plain switch, after the manager has applied "use_depth_test".
    virtual void SetDepthTest(bool enabled) = 0;
    virtual void BindAutoShader() = 0;
    virtual void FinishAutoShader(float last_rendered_layer) = 0;
};

class CRenderMgr : public CoreUtility::Singleton<CRenderMgr> {
public:
    class BufferImpl;
    class CWireBufferImpl;

    // Colliders are outlined in magenta.
    static constexpr CoreMath::Colour kColliderWireColour{255.0f, 0.0f, 255.0f, 255.0f};

    // Touches no GL: the blend cache starts empty, so the first SetBlendMode of this manager (or
    // after Init) always reaches GL, whatever an earlier engine left in the context.
    CRenderMgr();
    virtual ~CRenderMgr();
    CRenderMgr(const CRenderMgr&) = delete;
    CRenderMgr& operator=(const CRenderMgr&) = delete;

    // (Re)creates the off-screen targets and the presentation quad for the logical size and
    // empties the post-shader list. False (after a failed check) when a target is incomplete.
    bool Init(int width, int height);
    // True once Init has made the targets.
    bool HasTargets() const;
    // One frame: the scene into the off-screen target (unless "allow_render" is false, which
    // keeps the last picture), then the presentation. Returns the "allow_render" used.
    //
    // The presentation copies the target into the window instead of drawing it as a blended quad
    // where that gives the same pixels: no post shader, a window of the logical size (no bars, no
    // scaling), a window framebuffer of 8 bits a colour channel that is not multisampled, and a
    // picture opaque in every pixel. The last is proven per composed picture: the target was
    // cleared to an opaque colour and every blend mode in force while the pass drew keeps an
    // opaque pixel opaque. Anything else that may have written into the target leaves it
    // unproven, and the quad is drawn.
    //
    // A frame planned as a part frame (PlanFrame) draws the scene again only inside the box of
    // the damage its drawers added while it was prepared, when the target still holds the last
    // shown frame: every draw is made as in a whole frame, clipped to that box, so the pixels
    // inside are the ones a whole frame gives and those outside are already right.
    bool Render();
    // How the core's next Render may draw. `part_allowed`: nothing but part requests asked for
    // it (runtime/FrameRequest.h). `shown` false: it is read back and never presented (a save's
    // picture), so the next frame cannot build on it. `window_takes_part`: the window can show a
    // box of its back buffer alone (the core then shows PresentedPart() instead of swapping). A
    // Render without a plan is whole and what it leaves is not built on either. Clears the damage.
    void PlanFrame(bool part_allowed, bool shown, bool window_takes_part = false);
    // A part frame whose window was presented by copy before copies only its damaged box into
    // the window's back buffer: the box to show (empty: nothing changed), in window pixels from
    // the bottom-left. Unset after any other frame, which must be shown whole.
    struct PresentedPart {
        platform::Vector2i origin;
        platform::Vector2i size;
    };
    const std::optional<PresentedPart>& PresentedPartOfWindow() const { return _presented_part; }
    // Whether the planned frame may still be drawn in part: damage is worth adding.
    bool FrameMayBePart() const { return _frame_planned && _frame_part; }
    // The unit square drawn through `matrix` (a complete world-view-projection) changes in the
    // planned frame. A square not wholly in front of the camera makes the frame whole.
    void AddFrameDamage(const glm::mat4& matrix);
    // Something changed that no box bounds: the planned frame is drawn whole.
    void MarkFrameWhole() { _frame_part = false; }
    // How many Renders drew only part of the target, or nothing of it (tests and diagnostics).
    std::uint64_t PartFrameCount() const { return _part_frames; }
    // Tests: false makes every frame whole (on by default).
    void SetPartFramesEnabled(bool enabled) { _part_frames_enabled = enabled; }
    // True when the last Render presented by the copy.
    bool PresentedByCopy() const { return _presented_by_copy; }
    // Tests: false makes every presentation draw the quad (on by default).
    void SetPresentByCopyEnabled(bool enabled) { _present_by_copy_enabled = enabled; }
    // Clears the off-screen target to the "clear" colour and binds it.
    bool ClearRender();
    void BindForRendering();
    void BindAutoShaderForRendering();
    void FinishAutoShaderForRendering(float last_rendered_layer);
    // The picture the last frame drew off-screen (no post shader, no letterbox).
    Texture GetScreenshot();
    // The same picture as plain pixels, for work off the engine thread; empty without a target.
    platform::Image ReadScreenshot();
    // That picture resampled to `size` by nearest neighbour, pixel for pixel what ScaledNearest
    // makes of ReadScreenshot(), but reading only the rows it uses, a small band at a time: a
    // slot picture costs a fraction of a whole frame's read-back. Empty without a target or for
    // a size that is not positive.
    platform::Image ReadScreenshotScaled(platform::Vector2i size);
    // The off-screen picture's texture; null before Init. Whoever holds it may write into it, so
    // the picture is no longer proven opaque.
    platform::gl::Texture2D* GetRenderTexture() const {
        _target_opaque = false;
        _target_holds_frame = false;
        return _rendertex.get();
    }

    // The window framebuffer's size; the application keeps it current on every viewport event.
    void SetWindowViewport(platform::Vector2i size) { _window_viewport = size; }
    platform::Vector2i GetWindowViewport() const { return _window_viewport; }

    void SetBlendMode(const BlendMode& mode);
    const BlendMode& GetBlendMode() const { return _blend_mode; }
    // Depth testing follows "use_depth_test": while it is false the test stays off.
    void SetDepthTest(bool enable);
    void ForceDepthTest();

    // The screen post shader: a second call replaces the first. False (and an error) for null.
    bool AddPostShader(const std::shared_ptr<NShader>& shader, std::function<void()> on_finish);
    void ClearPostShaders();
    // The post-shader list; null until the first AddPostShader or Init, and after a clear.
    const CShaderCtrl* GetPostShaders() const { return _post_shaders.get(); }
    bool HasPostShaders() const;
    // Advances the post shader by the update step; the core's draw calls it on every call.
    bool UpdatePostShaders();

    // Wireframe debug views. None draws in the stand-alone game (run mode 1) except a forced
    // box. Matrices are the caller's complete world-view-projection.
    //
    // The unit box (-0.5 .. 0.5 on every axis) in the colour, while the bounding-box display is
    // on or when forced. The depth test stays as the caller has it.
    void DrawWireBox(const glm::mat4& matrix, const CoreMath::Colour& colour, bool force);
    // The unit box in magenta without depth test, while the collider view is on; the depth test
    // then follows "use_depth_test" again.
    void DrawWireColliderBox(const glm::mat4& matrix);
    // The sphere of radius 1 in magenta, while the collider view is on.
    void DrawWireSphere(const glm::mat4& matrix);

    // One draw counted under its label (the editor's snapshot shows both counts). Drawers that
    // have no label add to _render_count directly.
    void AddRenderCount(const std::wstring& label);
    std::int32_t GetRenderCount() const { return _render_count; }
    const std::unordered_map<std::wstring, std::int32_t>& GetRenderCountsByLabel() const { return _render_counts; }

    // The scene pass; called by Render only (public for tests that drive it without GL).
    void RenderEntities();
    // The render filter the scene pass applies to the scene tree, its reference object looked
    // up (a name that finds none clears the filter at the current line).
    RenderFilter CurrentRenderFilter();
    // A number of its own for each scene pass while it runs (never reused in the process, even
    // by another manager), 0 outside one: what drawers use to gather per-frame data once for
    // all the objects they draw.
    std::uint64_t GetEntityPassNumber() const { return _current_entity_pass; }
    const std::vector<NObj*>& GetDrawList() const { return _draw_list; }

    // Tests: replaces the GL side of the scene pass (null restores it).
    void SetPassOpsForTesting(std::unique_ptr<RenderPassOps> ops);

    std::int32_t _render_count = 0;

private:
    class GlPassOps;
    bool SetUpTargets(int width, int height);
    bool HasDamage() const { return _damage_min.x < _damage_max.x && _damage_min.y < _damage_max.y; }
    platform::Vector2i DamageSize() const { return {_damage_max.x - _damage_min.x, _damage_max.y - _damage_min.y}; }
    void ResolveRenderFilter();
    void DrawSceneObjects();
    // The editor's collider view: the outlines of the active colliders of collider rectangles
    // and tile maps.
    void DrawColliderView();
    static void DrawColliderOutline(CCollider& collider);
    static bool WireViewsAllowed();
    void DrawWireMesh(WireShape shape, const glm::mat4& matrix, const CoreMath::Colour& colour);
    RenderPassOps& Ops();

    std::shared_ptr<platform::gl::Framebuffer> _frame_buffer;
    std::shared_ptr<platform::gl::Texture2D> _rendertex;
    std::shared_ptr<platform::gl::Renderbuffer> _depth_buffer;
    std::shared_ptr<CShaderCtrl> _post_shaders;
    std::shared_ptr<platform::gl::Framebuffer> _frame_buffer_shader_auto;
    std::shared_ptr<platform::gl::Texture2D> _rendertex_shader_auto;
    std::shared_ptr<BufferImpl> _buffer_impl;
    std::vector<NObj*> _draw_list;
    BlendMode _blend_mode = kBlendModeNormal;
    std::uint64_t _current_entity_pass = 0;
    std::shared_ptr<CSquareColouredImpl> _square;
    std::shared_ptr<CWireBufferImpl> _wire_buffer;
    ReferenceObject _render_filter_obj;

    // The last blend mode sent to GL by this manager; empty until the first one.
    BlendMode _applied_blend_mode = kBlendModeNormal;
    bool _blend_mode_applied = false;
    platform::Vector2i _window_viewport;
    platform::Vector2i _logical_size;
    DrawOrderPass _order;
    std::unordered_map<std::wstring, std::int32_t> _render_counts;
    std::unique_ptr<RenderPassOps> _gl_ops;
    std::unique_ptr<RenderPassOps> _test_ops;
    // The layer composite needs the script camera; without one it is skipped after one report.
    bool _reported_missing_camera = false;

    // Whether every pixel of the target is known to be opaque (see Render). Kept by ClearRender,
    // SetBlendMode during the pass and every other way into the target; false until proven.
    mutable bool _target_opaque = false;
    // True while Render composes the scene into the target.
    bool _in_pass = false;
    bool _presented_by_copy = false;
    bool _present_by_copy_enabled = true;
    // The plan of the next Render (PlanFrame) and the box its drawers damaged, in target pixels
    // (origin bottom-left, max exclusive; empty while min is not below max).
    bool _frame_planned = false;
    bool _frame_part = false;
    bool _frame_shown = true;
    bool _frame_window_takes_part = false;
    std::optional<PresentedPart> _presented_part;
    platform::Vector2i _damage_min;
    platform::Vector2i _damage_max;
    // Whether the target holds the last shown frame with nothing written into it since: a part
    // frame builds on it. Kept as _target_opaque is.
    mutable bool _target_holds_frame = false;
    std::uint64_t _part_frames = 0;
    bool _part_frames_enabled = true;
    // Whether the window's framebuffer takes the copy as the quad would be drawn (8 bits a colour
    // channel, so that no dithering differs; not multisampled), asked once per Init.
    std::optional<bool> _window_takes_copy;
};

} // namespace kmr

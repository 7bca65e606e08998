// The render manager's state (blend, depth, post shader, render count) and the scene pass.

#include "render/RenderMgr.h"

#include <algorithm>
#include <limits>

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "platform/gl.h"
#include "runtime/CoreVars.h"
#include "render/Presentation.h"
#include "render/SquareColoured.h"
#include "render/Texture.h"
#include "scene/Collider.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Shader.h"
#include "scene/ShaderCtrl.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/DisplayVars.h"
#include "state/DistanceFilter.h"

namespace kmr {

namespace {

// Marks "no layer drawn yet" in the auto-shader loop.
constexpr float kNoLayerDrawn = std::numeric_limits<float>::min();

} // namespace

// The pass steps as real GL calls or calls back into the manager. The scene pass reaches them
// through Ops(), so a test can replace them and record the order of steps without a context.
class CRenderMgr::GlPassOps : public RenderPassOps {
public:
    explicit GlPassOps(CRenderMgr& mgr) : _mgr(mgr) {}
    void SetDepthMask(bool enabled) override { platform::gl::setDepthMask(enabled); }
    void SetDepthTest(bool enabled) override { platform::gl::setDepthTest(enabled); }
    void BindAutoShader() override { _mgr.BindAutoShaderForRendering(); }
    void FinishAutoShader(float last_rendered_layer) override { _mgr.FinishAutoShaderForRendering(last_rendered_layer); }
    void DrawWire(WireShape shape, const glm::mat4& matrix, const CoreMath::Colour& colour) override {
        _mgr.DrawWireMesh(shape, matrix, colour);
    }

private:
    // A plain reference is enough, as the manager owns this object.
    CRenderMgr& _mgr;
};

CRenderMgr::CRenderMgr() : _gl_ops(std::make_unique<GlPassOps>(*this)) {
    SetColliderDebugDrawer(&CRenderMgr::DrawColliderOutline);
}

// Takes back the drawer the constructor registered, so that colliders do not call into a manager
// that is gone.
CRenderMgr::~CRenderMgr() { SetColliderDebugDrawer(nullptr); }

// Chosen anew at each call, so replaced ops take effect from the next step on.
RenderPassOps& CRenderMgr::Ops() { return _test_ops ? *_test_ops : *_gl_ops; }

void CRenderMgr::SetPassOpsForTesting(std::unique_ptr<RenderPassOps> ops) { _test_ops = std::move(ops); }

// ---------------------------------------------------------------------------------------------
// Blend and depth state

void CRenderMgr::SetBlendMode(const BlendMode& mode) {
    // Counted whichever framebuffer is bound: a drawer that set it for its own target may come
    // back to the frame's without setting it again.
    if (_in_pass && !KeepsOpaqueDestination(mode)) _target_opaque = false;
    // Skipping is right only while GL still has the mode recorded here, so blend state set past
    // this method would go unnoticed. The return comes after the opacity note above, because a
    // mode applied before the pass still affects what is drawn in it.
    if (_blend_mode_applied && mode == _applied_blend_mode) return;
    platform::gl::setBlending(true);
    platform::gl::setBlendFunctionSeparate(mode.rgbSrcFactor, mode.rgbDstFactor, mode.alphaSrcFactor,
                                           mode.alphaDstFactor);
    platform::gl::setBlendEquationSeparate(mode.rgbEquation, mode.alphaEquation);
    _applied_blend_mode = mode;
    _blend_mode_applied = true;
}

void CRenderMgr::SetDepthTest(bool enable) {
    // The display setting can only turn the test off, never on against the caller. Before the
    // system variables exist, the caller's wish stands alone.
    const bool allowed = !CoreHelper::SysVars_Exists() || CoreHelper::DisplayVars().use_depth_test.getCurVal(true);
    Ops().SetDepthTest(allowed && enable);
}

// Goes straight to the ops and so ignores the display setting that SetDepthTest obeys.
void CRenderMgr::ForceDepthTest() { Ops().SetDepthTest(true); }

// ---------------------------------------------------------------------------------------------
// Post shader

bool CRenderMgr::AddPostShader(const std::shared_ptr<NShader>& shader, std::function<void()> on_finish) {
    // A null shader is refused before anything changes, so the shaders already set stay.
    if (!shader) {
        KMR_LOG_ERROR(L"AddPostShader: shader is null");
        return false;
    }
    if (!_post_shaders) _post_shaders = std::make_shared<CShaderCtrl>();
    _post_shaders->SetShader(shader, std::move(on_finish));
    return true;
}

void CRenderMgr::ClearPostShaders() { _post_shaders.reset(); }

bool CRenderMgr::HasPostShaders() const { return _post_shaders && !_post_shaders->GetShaders().empty(); }

bool CRenderMgr::UpdatePostShaders() {
    if (HasPostShaders()) _post_shaders->Update();
    // Asked again after the update, so the result tells whether any shader is left and not whether
    // there was one.
    return HasPostShaders();
}

// ---------------------------------------------------------------------------------------------
// Render count

void CRenderMgr::AddRenderCount(const std::wstring& label) {
    ++_render_count;
    ++_render_counts[label];
}

// ---------------------------------------------------------------------------------------------
// Scene pass

void CRenderMgr::ResolveRenderFilter() {
    DisplayVars& sys = CoreHelper::DisplayVars();
    const std::wstring& name = sys.render_filter_from_obj.getCurVal(true).name;
    // Only a name that finds no object resets the setting to its base value; every other result
    // leaves it as it is.
    if (_render_filter_obj.Update(name) != ReferenceObject::UpdateResult::object_with_name_not_found) return;
    // Written once: the emptied name finds nothing to look up on later frames.
    sys.render_filter_from_obj.getCurValForWrite() = sys.render_filter_from_obj.GetBase();
}

RenderFilter CRenderMgr::CurrentRenderFilter() {
    RenderFilter filter;
    if (!CoreHelper::SysVars_Exists()) return filter;
    // Must come before the setting is read, since it may write that same setting back to its base.
    ResolveRenderFilter();
    const DistanceFilterObj& setting = CoreHelper::DisplayVars().render_filter_from_obj.getCurVal(true);
    filter.reference = _render_filter_obj.get();
    filter.distance_squared = setting.distance_squared;
    filter.includes_z = setting.includes_z;
    return filter;
}

// Draws one frame's entities in a fixed order: collect and sort, background, scene objects, then
// the overlays without depth test. The render counts restart here, even when there are no system
// variables and nothing is drawn.
void CRenderMgr::RenderEntities() {
    LogClock clock(L"RenderEntities", 1000.0f);
    static std::uint64_t entity_passes_in_process = 0;
    // Numbers the pass for as long as this method runs. The counter is static, so a number is not
    // reused by another manager; it starts at 1, leaving 0 to mean that no pass is running. The
    // destructor restores that 0 on the early return as well.
    struct PassNumber {
        explicit PassNumber(CRenderMgr& mgr) : mgr(mgr) { mgr._current_entity_pass = ++entity_passes_in_process; }
        ~PassNumber() { mgr._current_entity_pass = 0; }
        CRenderMgr& mgr;
    } pass_number(*this);
    _render_count = 0;
    _render_counts.clear();
    if (!CoreHelper::SysVars_Exists()) return;
    DisplayVars& sys = CoreHelper::DisplayVars();
    Entities& entities = CoreHelper::Entities();

    const RenderFilter filter = CurrentRenderFilter();

    const bool on_camera_to_front = sys.object_sort_on_camera_to_front.getCurVal(true);
    // Collect is called twice to fill one list, so the list has to be emptied first or last
    // frame's entries would be drawn again.
    _order.Clear();
    _order.Collect(entities.pRoot.get(), filter, on_camera_to_front);
    // The editor's preview object is never filtered.
    _order.Collect(entities.pControlledObj.get(), RenderFilter{}, on_camera_to_front);

    DrawSortOptions options;
    // Without a camera, or with one that has no transform, the sort runs with the default centre.
    if (entities.pCamera) {
        if (CTransform* camera = entities.pCamera->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>()) {
            options.camera_centre = camera->GetWorldCentre();
        }
    }
    options.by_camera_distance = sys.object_sort_by_camera_z.getCurVal(true);
    options.on_camera_to_front = on_camera_to_front;
    _order.Sort(options, _draw_list);

    // Background: never written to the depth buffer, so everything else draws over it.
    Ops().SetDepthMask(false);
    if (entities.pAxes) entities.pAxes->Render();
    if (entities.pGrid) entities.pGrid->Render();
    if (NObjPtr skybox = getObjWithType(NType::sysSkybox)) skybox->Render();
    Ops().SetDepthMask(true);

    DrawSceneObjects();

    // The overlays must show whatever depth the scene left behind. The test is turned back on at
    // the end, subject to the display setting.
    SetDepthTest(false);
    if (CoreHelper::CoreVars().viewColliders) DrawColliderView();
    if (entities.pMouseCursor) entities.pMouseCursor->Render();
    // Drawn a second time on top, so the author always sees what the snippet will place.
    if (entities.pControlledObj) entities.pControlledObj->Render();
    SetDepthTest(true);
}

// Draws the sorted entries and wraps those whose z lies in the auto shader's layer range in a bind
// and a finish. With a range of 1 to 10 and entries at z -2, 1, 3 and 12, the shader is bound
// before 1 and finished before 12, with 3 as the last layer.
void CRenderMgr::DrawSceneObjects() {
    const DisplayVars::AutoShader& auto_shader = CoreHelper::DisplayVars().shader_auto_applied.getCurVal(true);
    const float layer_min = static_cast<float>(auto_shader.layer_min);
    const float layer_max = static_cast<float>(auto_shader.layer_max);
    const bool has_shader = auto_shader.shader != nullptr;
    float last_rendered_layer = kNoLayerDrawn;
    bool bound = false;
    for (const DrawEntry& entry : _order.Entries()) {
        NObj* obj = entry.obj;
        // Checked before the layer logic, so an object that is not alive neither draws nor binds
        // or finishes the shader.
        if (obj->GetRunState() != ALIVE) continue;
        // An entry without a transform has no layer: it is drawn under whatever is bound at that
        // point and changes nothing.
        if (entry.has_transform) {
            const float z = entry.sort_point.z();
            if (z >= layer_min && z <= layer_max) {
                last_rendered_layer = std::max(last_rendered_layer, z);
                // Bound at the first entry in range and not up front, so a frame with nothing in
                // those layers never starts the shader.
                if (!bound && has_shader) {
                    Ops().BindAutoShader();
                    bound = true;
                }
            } else if (z > layer_max && bound) {
                Ops().FinishAutoShader(last_rendered_layer);
                bound = false;
            }
        }
        obj->Render();
    }
    // When no entry lies above the range, nothing in the loop closes the binding, so it is
    // finished here.
    if (bound) Ops().FinishAutoShader(last_rendered_layer);
}

} // namespace kmr

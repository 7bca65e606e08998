/*
 * Keeps the scene's point lights and turns them into what lit models need. GatherSceneLights reads
 * the current state of each light object, SceneLightsForFrame keeps that list for one scene pass,
 * and MakeLightSlots moves the first twelve into a model's view space. The list comes from one of
 * two places held in file-level variables: a list pinned by a living ScopedSceneLights, which
 * wins, or the cache stamped with the render manager's pass number. The light object itself only
 * draws a debug box, whose matrix is built apart from the light's real transform.
 */
#include "world3d/Light.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "input/ManipulateObj.h"
#include "render/RenderMgr.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjData.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "world3d/CameraMgr.h"

namespace kmr {

namespace {

constexpr CoreMath::Colour kLightBoxColour{255.0f, 0.0f, 0.0f, 255.0f};
constexpr float kLightBoxScale = 10.0f;

// Set while more lights are alive than a shader takes, so the warning comes once a spell.
bool g_too_many_lights_warned = false;

// The last gathered list and the pass it belongs to. Pass 0 stands for no pass, so the starting
// value never counts as a hit.
struct LightFrameCache {
    std::uint64_t pass = 0;
    std::vector<SceneLight> lights;
};
LightFrameCache g_light_frame;
// Points into the innermost living ScopedSceneLights, or is null; nothing is owned through it.
const std::vector<SceneLight>* g_pinned_lights = nullptr;

} // namespace

sLight::sLight() {
    AddComponent<CRenderable>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
}

NLight::NLight(std::wstring name) : StateObj<sLight>(NType::light, std::move(name)) {}

NLight::~NLight() = default;

std::shared_ptr<NLight> NLight::Create(std::wstring name) {
    auto light = kmr::MakePooled<NLight>(std::move(name));
    light->Update();
    return light;
}

std::shared_ptr<NLight> NLight::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    std::shared_ptr<NLight> obj = kmr::MakePooled<NLight>(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()));
    if (!obj->InitFromData(obj_node)) {
        // Reported with the call's text, without filling the object a second time.
        ReportFailedCheck("obj->InitFromData(obj_node)", __FILE__, __LINE__, __func__, std::string());
        return nullptr;
    }
    return obj;
}

void NLight::Update() {
    UpdateState();
    GetStateCurLine();
}

void NLight::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    obj.append_child("properties");
}

// Works on the current state and gives the identity matrix when there is no transform or no camera
// manager to project with.
glm::mat4 NLight::DebugBoxMatrix() {
    sLight& state = GetState(NStateGetMethod::CURRENT);
    CTransform* transform = state.FindComponent<CTransform>();
    if (!transform || !CCameraMgr::Exists()) return glm::mat4(1.0f);
    // The light's own matrix with its scale at 100 %, on its parent's world matrix: the
    // transform itself (and so the script's scale, its save and its children) stays untouched.
    LocalTransform local = transform->GetLocalTransform();
    // The multiplier is the factor that stands for 100 %, so setting it as the scale on all three
    // axes cancels whatever the script chose.
    const float unit = transform->GetScaleMultiplier();
    local.SetScale(Vec3(unit, unit, unit));
    glm::mat4 world = local.GetMatrix();
    if (const CNode* node = state.PeekComponent<CNode>()) {
        if (NObj* parent = node->GetParent()) {
            if (CTransform* parent_transform = parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>()) {
                // The parent's matrix goes on the left: a point is placed by the light first and
                // by the parent after it. The parent's own scale therefore still affects the box.
                world = parent_transform->GetWorldMatrix() * world;
            }
        }
    }
    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    const std::int32_t relationship = renderable ? renderable->_camera_relationship : 0;
    CCameraMgr& cameras = CCameraMgr::GetInstance();
    // Read from right to left: world, then view, then projection. Both camera matrices must use
    // the same relationship, or the box would be viewed by one camera and projected by another.
    const glm::mat4 wvp = cameras.GetProjectionMatrix(relationship) * cameras.GetViewMatrix(relationship) * world;
    // glm::scale multiplies on the right, so the factor of 10 enlarges the box around its own
    // centre and does not move it away from the light.
    return glm::scale(wvp, glm::vec3(kLightBoxScale));
}

void NLight::Draw() {
    if (!CRenderMgr::Exists()) return;
    const glm::mat4 matrix = DebugBoxMatrix();
    // The manipulation component is what marks the editor's preview light, whose box is forced.
    const bool preview = GetState(NStateGetMethod::CURRENT).PeekComponent<CManipulateObj>() != nullptr;
    CRenderMgr::GetInstance().DrawWireBox(matrix, kLightBoxColour, preview);
}

std::vector<SceneLight> GatherSceneLights() {
    std::vector<SceneLight> lights;
    for (const NObjPtr& obj : getObjsWithType(NType::light)) {
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
        // Starts at the origin with colour zero, so a state without a CColour still takes a place
        // in the list but gives no light.
        SceneLight light;
        if (CTransform* transform = state.FindComponent<CTransform>()) {
            const Vec3 centre = transform->GetWorldCentreRaw();
            light.centre = {centre.x(), centre.y(), centre.z(), 1.0f};
        }
        if (const CColour* colour = state.PeekComponent<CColour>()) {
            const CoreMath::Colour world = colour->GetColourWorld();
            // From the 0..255 scale to 0..1, alpha included: 255 becomes 1 and 51 becomes 0.2.
            light.colour = glm::vec4(world.r, world.g, world.b, world.a) / 255.0f;
        }
        lights.push_back(light);
    }
    return lights;
}

// Gathers afresh even inside another scope. The earlier pointer is remembered so that scopes can
// nest.
ScopedSceneLights::ScopedSceneLights() : _lights(GatherSceneLights()), _previous(g_pinned_lights) {
    g_pinned_lights = &_lights;
}

// Puts back the enclosing scope's list, or null. Scopes must end in the reverse order of their
// making, or the pointer would be left on a destroyed list.
ScopedSceneLights::~ScopedSceneLights() { g_pinned_lights = _previous; }

const std::vector<SceneLight>& SceneLightsForFrame() {
    if (g_pinned_lights) return *g_pinned_lights;
    const std::uint64_t pass = CRenderMgr::Exists() ? CRenderMgr::GetInstance().GetEntityPassNumber() : 0;
    // Outside a pass the number is 0 and nothing can tell one frame from the next, so the list is
    // gathered each time. The reference returned is to the shared cache: the next gather changes
    // it, so use it at once.
    if (pass == 0 || pass != g_light_frame.pass) {
        g_light_frame.lights = GatherSceneLights();
        g_light_frame.pass = pass;
    }
    return g_light_frame.lights;
}

LightSlots MakeLightSlots(std::span<const SceneLight> lights, const glm::mat4& view) {
    if (lights.size() > static_cast<std::size_t>(NLight::g_max_lights)) {
        if (!g_too_many_lights_warned) {
            KMR_LOG_WARNING(L"{} lights are alive; models are lit by the first {} only", lights.size(),
                            NLight::g_max_lights);
            g_too_many_lights_warned = true;
        }
    } else {
        g_too_many_lights_warned = false;
    }
    LightSlots slots;
    // With 14 lights, slots 0 to 11 are filled and the last two lights are dropped; with 3, slots
    // 3 to 11 keep their zeros.
    const std::size_t used = std::min(lights.size(), static_cast<std::size_t>(NLight::g_max_lights));
    for (std::size_t i = 0; i < used; ++i) {
        glm::vec4 position = view * lights[i].centre;
        // An affine view leaves w at 1 and this changes nothing; the test avoids a division by
        // zero for other matrices.
        if (position.w != 0.0f) position /= position.w;
        position.w = 1.0f;
        slots.positions[i] = position;
        slots.colours[i] = lights[i].colour;
    }
    return slots;
}

} // namespace kmr

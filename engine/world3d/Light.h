#pragma once
// NLight: one point light of the 3D scene: its CTransform is where it is, its CColour how strong
// (red, green and blue scale the light, alpha scales it again; alpha 0 is off). Lights reach
// only lit models: the model buffer gathers them once per scene pass (SceneLightsForFrame) and
// hands each model the first NLight::g_max_lights of them in its own view space
// (MakeLightSlots). In the editor's debug view a light is a red wire box.
//
// Engine thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class sLight : public NState_Abstract {
public:
    // CRenderable, CTransform, CColour, CPlayable (playing) and CTweenCtrl.
    sLight();
};

class NLight : public StateObj<sLight> {
public:
    // The lights a model shader takes, and the most the light command lets a scene hold.
    static constexpr int g_max_lights = 12;

    explicit NLight(std::wstring name);
    ~NLight() override;

    // A new light, updated once.
    static std::shared_ptr<NLight> Create(std::wstring name);
    // From a saved "obj" element; null after the failed check "obj_node" (no element) or
    // "obj->InitFromData(obj_node)".
    static std::shared_ptr<NLight> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // The debug box: the render manager's wire box, forced for the editor's preview light.
    void Draw() override;
    // The common part and an empty "properties".
    void SaveToData(pugi::xml_node obj) override;

    // The debug box's world-view-projection: the light's, as if its scale were 100 %, times a
    // scaling of 10. The light's own scale is left as the script set it.
    glm::mat4 DebugBoxMatrix();
};

// One alive light: its world centre in stored units (w = 1) and its world colour on 0..1.
struct SceneLight {
    glm::vec4 centre{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 colour{0.0f};
};

// What a lit model's shaders receive: exactly NLight::g_max_lights positions (view space) and
// colours, zero where there is no light.
struct LightSlots {
    std::array<glm::vec4, NLight::g_max_lights> positions{};
    std::array<glm::vec4, NLight::g_max_lights> colours{};
};

// Every alive light in collection order (the editor's preview light included).
std::vector<SceneLight> GatherSceneLights();
// GatherSceneLights, gathered once per scene pass of the render manager and reused by every
// model drawn in it; gathered afresh on every call outside a pass.
const std::vector<SceneLight>& SceneLightsForFrame();
// Draws outside the render manager's scene pass (tools, benchmarks) that stand for one frame:
// while it lives, SceneLightsForFrame gives the lights gathered when it was made.
class ScopedSceneLights {
public:
    ScopedSceneLights();
    ~ScopedSceneLights();
    ScopedSceneLights(const ScopedSceneLights&) = delete;
    ScopedSceneLights& operator=(const ScopedSceneLights&) = delete;

private:
    std::vector<SceneLight> _lights;
    const std::vector<SceneLight>* _previous;
};
// The first g_max_lights lights through `view`, divided by w and with w set to 1. With more,
// one warning until the count is back within the limit.
LightSlots MakeLightSlots(std::span<const SceneLight> lights, const glm::mat4& view);

} // namespace kmr

#include "objects/ParticleMaker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "foundation/XmlFloat.h"
#include "objects/Particle.h"
#include "scene/SavedObj.h"
#include "render/ShaderAlphaMask.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {

namespace {

using Vec3f = sParticleMaker::Vec3f;

// A script may give any float; converting one outside int's range is undefined, so the bound is
// held at the nearest int first (and NaN counts as 0).
int TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    constexpr float kLow = static_cast<float>(std::numeric_limits<int>::min());
    constexpr float kHigh = 2147483520.0f;  // the largest float below 2^31
    return static_cast<int>(std::clamp(value, kLow, kHigh));
}

// A whole number between the bounds (each truncated first), as a float.
float RandomBetween(float bound1, float bound2) {
    return static_cast<float>(NHelper::RandomInt(TruncateToInt(bound1), TruncateToInt(bound2)));
}

Vec3f RandomPerComponent(const Vec3f& min, const Vec3f& max) {
    const float x = RandomBetween(min.x(), max.x());
    const float y = RandomBetween(min.y(), max.y());
    const float z = RandomBetween(min.z(), max.z());
    return {x, y, z};
}

CoreMath::Colour RandomPerChannel(const CoreMath::Colour& min, const CoreMath::Colour& max) {
    const float r = RandomBetween(min.r, max.r);
    const float g = RandomBetween(min.g, max.g);
    const float b = RandomBetween(min.b, max.b);
    const float a = RandomBetween(min.a, max.a);
    return {r, g, b, a};
}

// The shape of the lower bound says which zoom axes move together: all three equal, one draw
// for all; x and y equal (z not), one for both and one for z; else one per axis.
Vec3f RandomZoom(const Vec3f& min, const Vec3f& max) {
    if (min.x() != min.y()) return RandomPerComponent(min, max);
    const float xy = RandomBetween(min.x(), max.x());
    const float z = min.z() == min.x() ? xy : RandomBetween(min.z(), max.z());
    return {xy, xy, z};
}

} // namespace

sParticleMaker::sParticleMaker() {
    AddComponent<CRenderable>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
    AddComponent<CTransform>();
    AddComponent<CSpriteAnimationCtrl>();
    AddComponent<CColour>();
    AddComponent<CShaderCtrl>();
}

NParticleMaker::NParticleMaker(std::wstring name) : StateObj<sParticleMaker>(NType::particle_maker, std::move(name)) {}

NParticleMaker::~NParticleMaker() = default;

std::shared_ptr<NParticleMaker> NParticleMaker::Create(std::wstring name, const std::wstring& filepath_or_anim_name,
                                                       std::int32_t x, std::int32_t y, std::int32_t z,
                                                       std::int32_t lifetime_min_ms, std::int32_t lifetime_max_ms,
                                                       std::int32_t count_max) {
    if (lifetime_min_ms <= 0 || lifetime_max_ms <= 0) {
        KMR_LOG_ERROR(L"lifetime_min_ms <= 0 || lifetime_max_ms <= 0");
        return nullptr;
    }
    auto emitter = kmr::MakePooled<NParticleMaker>(std::move(name));
    sParticleMaker& state = emitter->GetState(NStateGetMethod::CURRENT);
    // The emitter keeps the name as given; its particles take the quotes off.
    if (!state.GetComponent<CSpriteAnimationCtrl>()->loadExpandedTextureFromFile(filepath_or_anim_name)) return nullptr;
    CTransform& transform = *state.GetComponent<CTransform>();
    transform.SetPositionXY({static_cast<float>(x), static_cast<float>(y)});
    transform.SetZ(static_cast<float>(z));
    state.filepath_or_anim_name = filepath_or_anim_name;
    state.lifetime_min_ms = static_cast<float>(lifetime_min_ms);
    state.lifetime_max_ms = static_cast<float>(lifetime_max_ms);
    state.count_max = count_max;
    return emitter;
}

namespace {

// The vector and colour settings in their saved order, with their keys.
template <typename Visit>
void VisitEmitterRanges(sParticleMaker& s, Visit&& visit) {
    visit("pos_range_min", s.pos_range_min);
    visit("pos_range_max", s.pos_range_max);
    visit("rotation_range_min", s.rotation_range_min);
    visit("rotation_range_max", s.rotation_range_max);
    visit("rotation_range_end_min", s.rotation_range_end_min);
    visit("rotation_range_end_max", s.rotation_range_end_max);
    visit("zoom_range_min", s.zoom_range_min);
    visit("zoom_range_max", s.zoom_range_max);
    visit("zoom_range_end_min", s.zoom_range_end_min);
    visit("zoom_range_end_max", s.zoom_range_end_max);
    visit("velocity_range_min", s.velocity_range_min);
    visit("velocity_range_max", s.velocity_range_max);
    visit("acceleration", s.acceleration);
    visit("colour_range_start_min", s.colour_range_start_min);
    visit("colour_range_start_max", s.colour_range_start_max);
    visit("colour_range_end_min", s.colour_range_end_min);
    visit("colour_range_end_max", s.colour_range_end_max);
}

} // namespace

void NParticleMaker::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    sParticleMaker& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("filepath_or_anim_name") = NHelper::WStringToUtf8(state.filepath_or_anim_name).c_str();
    NHelperXML::AppendFloat(properties, "spawn_delay_min_ms", state.spawn_delay_min_ms);
    NHelperXML::AppendFloat(properties, "spawn_delay_max_ms", state.spawn_delay_max_ms);
    NHelperXML::AppendFloat(properties, "lifetime_min_ms", state.lifetime_min_ms);
    NHelperXML::AppendFloat(properties, "lifetime_max_ms", state.lifetime_max_ms);
    properties.append_attribute("count_max") = state.count_max;
    VisitEmitterRanges(state, [&](const char* key, const auto& value) { value.SaveToData(properties.append_child(key)); });
}

std::shared_ptr<NParticleMaker> NParticleMaker::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node properties = saved->properties;
    auto emitter = kmr::MakePooled<NParticleMaker>(saved->name);
    if (!InitSavedObj(emitter.get(), obj_node)) return nullptr;
    sParticleMaker& state = emitter->GetState(NStateGetMethod::CURRENT);
    // A new emitter's settings are all 0, as a missing value reads.
    state.filepath_or_anim_name = NHelper::Utf8ToWString(properties.attribute("filepath_or_anim_name").as_string());
    // Every particle spawned later loads this name: it must stay inside the project.
    if (const char* why = ProjectPathRefusal(state.filepath_or_anim_name);
        why && !state.filepath_or_anim_name.empty()) {
        KMR_LOG_ERROR(L"saved particle emitter '{}' refused: filepath_or_anim_name '{}' {}", saved->name,
                      state.filepath_or_anim_name, NHelper::Utf8ToWString(why));
        return nullptr;
    }
    if (!ReadSavedFloat(properties, "spawn_delay_min_ms", state.spawn_delay_min_ms) ||
        !ReadSavedFloat(properties, "spawn_delay_max_ms", state.spawn_delay_max_ms) ||
        !ReadSavedFloat(properties, "lifetime_min_ms", state.lifetime_min_ms) ||
        !ReadSavedFloat(properties, "lifetime_max_ms", state.lifetime_max_ms) ||
        !ReadSavedInt(properties, "count_max", INT32_MIN, INT32_MAX, state.count_max)) {
        return nullptr;
    }
    // The check the command makes: a particle's lifetime of 0 would divide its age by zero.
    for (const auto& [key, lifetime] : {std::pair{"lifetime_min_ms", state.lifetime_min_ms},
                                        std::pair{"lifetime_max_ms", state.lifetime_max_ms}}) {
        if (!(lifetime > 0.0f)) {
            RefuseSavedValue(key, "is not above 0");
            return nullptr;
        }
    }
    VisitEmitterRanges(state, [&](const char* key, auto& value) { value.LoadFromData(properties.child(key)); });
    return emitter;
}

void NParticleMaker::Update() {
    UpdateState();
    sParticleMaker& state = GetState(NStateGetMethod::CURRENT);
    const PlayState play = state.GetComponent<CPlayable>()->GetPlayState();
    if (play == PlayState::stopped) {
        _accumulated_ms = 0.0f;
        return;
    }
    if (play != PlayState::playing) return;
    // The own colour, not the inherited one: a fading parent does not stop the spawning.
    if (state.GetComponent<CColour>()->GetColour().a == 0.0f) return;
    RequestFrame();

    _accumulated_ms += CTimeMgr::Exists() ? static_cast<float>(CTimeMgr::GetInstance().GetDeltaUpdateMs()) : 0.0f;
    if (_accumulated_ms < _spawn_delay_ms) return;
    // A negative delay gives a negative count: nothing more is spawned.
    const int count = _spawn_delay_ms == 0.0f ? 1 : TruncateToInt(_accumulated_ms / _spawn_delay_ms);
    for (int i = 0; i < count; ++i) SpawnParticle();
    // What is left of the frame after the last spawn is dropped, not carried over.
    _accumulated_ms = 0.0f;
    _spawn_delay_ms = RandomBetween(state.spawn_delay_min_ms, state.spawn_delay_max_ms);
}

void NParticleMaker::SpawnParticle() {
    // Particles keep no history: they hang from the version in force, and a new line version
    // of the emitter does not copy them away from it.
    sParticleMaker& state = GetState(NStateGetMethod::CURRENT);
    CNode& node = *state.GetComponent<CNode>();
    node.RemoveChildrenIf([](const std::shared_ptr<NObj>& child) {
        return child->GetType() == NType::particle && child->GetRunState() != ALIVE;
    });
    if (static_cast<std::int64_t>(node.GetChildren().size()) >= state.count_max) return;

    const std::shared_ptr<NParticle> particle = NParticle::Create(state.filepath_or_anim_name);
    KMR_CHECK(particle);
    if (!particle) return;

    for (const auto& shader : state.GetComponent<CShaderCtrl>()->GetShaderList()) {
        const auto* mask = dynamic_cast<const NShader_AlphaMask*>(shader.get());
        if (!mask) continue;
        // A restored effect whose mask was never found has nothing to copy (it has reported
        // that itself); the particle goes unmasked rather than failing at every spawn.
        if (mask->GetMask()) {
            particle->GetComponent<CShaderCtrl>()->SetShader(
                NShader_AlphaMask::Create(particle.get(), mask->GetMask(), mask->GetApplyType()), {});
        }
        break;
    }

    if (!node.AddChild(particle)) {
        ReportFailedCheck("mynode.AddChild(particle)", __FILE__, __LINE__, "SpawnParticle", std::string());
        detail::BreakIfDebugging();
        return;
    }
    particle->GetComponent<CRenderable>()->_camera_relationship =
        state.GetComponent<CRenderable>()->_camera_relationship;

    particle->lifetime_ms = RandomBetween(state.lifetime_min_ms, state.lifetime_max_ms);
    particle->velocity = RandomPerComponent(state.velocity_range_min, state.velocity_range_max);
    particle->acceleration = state.acceleration;
    particle->colour_start = RandomPerChannel(state.colour_range_start_min, state.colour_range_start_max);
    const bool same_colour_range = state.colour_range_end_min == state.colour_range_start_min &&
                                   state.colour_range_end_max == state.colour_range_start_max;
    particle->colour_end = same_colour_range
                               ? particle->colour_start
                               : RandomPerChannel(state.colour_range_end_min, state.colour_range_end_max);
    particle->rotation_start = RandomPerComponent(state.rotation_range_min, state.rotation_range_max);
    const bool same_rotation_range = state.rotation_range_end_min == state.rotation_range_min &&
                                     state.rotation_range_end_max == state.rotation_range_max;
    particle->rotation_end = same_rotation_range
                                 ? particle->rotation_start
                                 : RandomPerComponent(state.rotation_range_end_min, state.rotation_range_end_max);
    particle->zoom_start = RandomZoom(state.zoom_range_min, state.zoom_range_max);
    const bool same_zoom_range =
        state.zoom_range_end_min == state.zoom_range_min && state.zoom_range_end_max == state.zoom_range_max;
    particle->zoom_end =
        same_zoom_range ? particle->zoom_start : RandomZoom(state.zoom_range_end_min, state.zoom_range_end_max);

    CTransform& transform = *particle->GetComponent<CTransform>();
    const float x = RandomBetween(state.pos_range_min.x(), state.pos_range_max.x());
    const float y = RandomBetween(state.pos_range_min.y(), state.pos_range_max.y());
    transform.SetPositionXY({x, y});
    transform.SetZ(RandomBetween(state.pos_range_min.z(), state.pos_range_max.z()));
}

} // namespace kmr

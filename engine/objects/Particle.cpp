/*
 * Steps one particle through its life frame by frame, and writes it to and reads it back from XML.
 * Create only loads the picture and sizes the transform; the lifetime, motion and start and end
 * values keep their defaults until the caller fills the public fields, as the emitter's
 * SpawnParticle does after attaching it. From then on Update ages the particle, writes blended
 * values into its colour and transform components, and destroys it once its age reaches the
 * lifetime. Velocity and age change as it runs, so a save taken midway holds the current motion
 * rather than the spawn values.
 */
#include "objects/Particle.h"

#include <algorithm>
#include <cmath>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/XmlFloat.h"
#include "scene/SavedObj.h"
#include "scene/ObjData.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// Does not clamp t; Update keeps it from passing 1. Lerp(255, 0, 0.25) gives 191.25.
float Lerp(float from, float to, float t) { return from + (to - from) * t; }

} // namespace

// Create and Update dereference these components without a null check, so each one they use must
// be added here.
NParticle::NParticle() : NObj(NType::particle, L"vn_particle"), _sprite_buffer(std::make_shared<CSpriteBuffer>()) {
    AddComponent<CRenderable>();
    AddComponent<CSpriteAnimationCtrl>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CMask>();
    AddComponent<CShaderCtrl>();
    SetOwner(this);
}

NParticle::~NParticle() = default;

std::shared_ptr<NParticle> NParticle::Create(const std::wstring& filepath_or_anim_name) {
    auto particle = kmr::MakePooled<NParticle>();
    CSpriteAnimationCtrl& picture = *particle->GetComponent<CSpriteAnimationCtrl>();
    // The load comes first because the size read below is that of the texture now current.
    if (!picture.loadExpandedTextureFromFile(NHelper::StripQuotes(filepath_or_anim_name))) return nullptr;
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    particle->GetComponent<CTransform>()->SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});
    return particle;
}

NState_Abstract& NParticle::GetAbstractState(NStateGetMethod) { return *this; }

void NParticle::Update() {
    // Both base updates run before the play state is looked at, so they go on while the particle
    // is paused or stopped.
    CComponentContainer::Update();
    NObj::Update();

    const PlayState play = GetComponent<CPlayable>()->GetPlayState();
    if (play == PlayState::stopped) {
        // Only the age goes back to 0. Position and velocity stay as the last playing frame left
        // them, while colour, zoom and rotation start over from their start values when play
        // resumes.
        time_passed_ms = 0.0f;
        return;
    }
    if (play != PlayState::playing) return;
    RequestFrame();

    // Without a time manager the step is 0: the particle neither ages nor moves.
    const float dt_ms = CTimeMgr::Exists() ? static_cast<float>(CTimeMgr::GetInstance().GetDeltaUpdateMs()) : 0.0f;
    time_passed_ms += dt_ms;
    // Tested before blending, so the exact end values are never applied. With a lifetime of 1000
    // and steps of 16 ms, the 62nd step blends at 0.992 and the 63rd, at 1008, destroys the
    // particle.
    if (time_passed_ms >= lifetime_ms) {
        Destroy();
        return;
    }
    const float t = std::min(time_passed_ms / lifetime_ms, 1.0f);

    GetComponent<CColour>()->SetColour(CoreMath::Colour(Lerp(colour_start.r, colour_end.r, t),
                                                        Lerp(colour_start.g, colour_end.g, t),
                                                        Lerp(colour_start.b, colour_end.b, t),
                                                        Lerp(colour_start.a, colour_end.a, t)));
    CTransform& transform = *GetComponent<CTransform>();
    // The z zoom has no part in a flat picture.
    transform.SetScale({Lerp(zoom_start.x(), zoom_end.x(), t), Lerp(zoom_start.y(), zoom_end.y(), t), 100.0f});
    // Only the x components of the rotation vectors are used, as the angle about z.
    transform.SetRotation({0.0f, 0.0f, Lerp(rotation_start.x(), rotation_end.x(), t)});

    // Constant acceleration over the frame: the mean of the old and new velocity.
    const float s = dt_ms / 1000.0f;
    // Kept because the member is overwritten before the position step, which needs both values.
    const CoreMath::Vector3<float> old_velocity = velocity;
    velocity = {velocity.x() + acceleration.x() * s, velocity.y() + acceleration.y() * s,
                velocity.z() + acceleration.z() * s};
    // From 100 with acceleration 50 over 0.1 s, the velocity becomes 105 and the move is 10 + 0.25
    // = 10.25. Two steps of 0.05 s add up to the same distance, so the path does not depend on the
    // frame rate beyond rounding.
    const auto moved = [s](float old_v, float new_v) { return old_v * s + (new_v - old_v) * s / 2.0f; };
    const Vec3 position = transform.GetPosition();
    transform.SetPosition({position.x() + moved(old_velocity.x(), velocity.x()),
                           position.y() + moved(old_velocity.y(), velocity.y()),
                           position.z() + moved(old_velocity.z(), velocity.z())});
}

// The keys must match those CreateFromData reads.
void NParticle::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    NHelperXML::AppendFloat(properties, "time_passed_ms", time_passed_ms);
    NHelperXML::AppendFloat(properties, "lifetime_ms", lifetime_ms);
    velocity.SaveToData(properties.append_child("velocity"));
    acceleration.SaveToData(properties.append_child("acceleration"));
    rotation_start.SaveToData(properties.append_child("rotation_start"));
    rotation_end.SaveToData(properties.append_child("rotation_end"));
    zoom_start.SaveToData(properties.append_child("zoom_start"));
    zoom_end.SaveToData(properties.append_child("zoom_end"));
    colour_start.SaveToData(properties.append_child("colour_start"));
    colour_end.SaveToData(properties.append_child("colour_end"));
}

std::shared_ptr<NParticle> NParticle::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    auto particle = kmr::MakePooled<NParticle>();
    if (!InitSavedObj(particle.get(), obj_node)) return nullptr;
    const pugi::xml_node properties = saved->properties;
    particle->time_passed_ms = properties.attribute("time_passed_ms").as_float(0.0f);
    // A missing lifetime reads as 0 and is refused below, whereas a missing age just starts at 0.
    // The negated comparison also catches NaN, which a plain "<= 0" would let through.
    particle->lifetime_ms = properties.attribute("lifetime_ms").as_float(0.0f);
    // An emitter never spawns such a particle; its age would be divided by its lifetime.
    if (!(particle->lifetime_ms > 0.0f) || !std::isfinite(particle->lifetime_ms) ||
        !std::isfinite(particle->time_passed_ms)) {
        KMR_LOG_ERROR(L"saved particle '{}' refused: lifetime_ms {} time_passed_ms {}", saved->name,
                      particle->lifetime_ms, particle->time_passed_ms);
        return nullptr;
    }
    particle->velocity.LoadFromData(properties.child("velocity"));
    particle->acceleration.LoadFromData(properties.child("acceleration"));
    particle->rotation_start.LoadFromData(properties.child("rotation_start"));
    particle->rotation_end.LoadFromData(properties.child("rotation_end"));
    particle->zoom_start.LoadFromData(properties.child("zoom_start"));
    particle->zoom_end.LoadFromData(properties.child("zoom_end"));
    particle->colour_start.LoadFromData(properties.child("colour_start"));
    particle->colour_end.LoadFromData(properties.child("colour_end"));
    return particle;
}

void NParticle::Draw() { _sprite_buffer->Render(*this); }

} // namespace kmr

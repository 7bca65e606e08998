#pragma once
// NParticle: one short-lived image spawned by a particle emitter (NParticleMaker) as its child.
// It lives for its lifetime, moves with its velocity under a constant acceleration, and fades
// its colour, zoom and rotation from their start to their end values over its life; it ages
// only while the emitter plays (the play state is inherited through the tree).
//
// Particles are many and short-lived, so they keep no per-line history: the object is itself
// its one component container, and its values are plain members. Engine thread only.

#include <memory>
#include <string>

#include "foundation/Colour.h"
#include "foundation/Vector3.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;

class NParticle : public NObj, public NState_Abstract {
public:
    // Named "vn_particle", with CRenderable, CSpriteAnimationCtrl, CTransform, CColour,
    // CPlayable (playing), CMask and CShaderCtrl after the node and location.
    NParticle();
    ~NParticle() override;

    // A particle showing the image or animation; one pair of surrounding double quotes is
    // removed first; the name is not expanded (its emitter's command did that). Centred on its
    // position at its frame's size. Null when it cannot be loaded.
    static std::shared_ptr<NParticle> Create(const std::wstring& filepath_or_anim_name);
    // From its saved "obj" element: its components, then its age, lifetime, motion and colours
    // from "properties". The saved name is not read (a particle is always "vn_particle"). Null
    // after a failed check, or (logged) for a lifetime that is not positive or a time that is
    // not a number.
    static std::shared_ptr<NParticle> CreateFromData(pugi::xml_node obj_node);
    void SaveToData(pugi::xml_node obj) override;

    // Both bases have phases of these names; the object's own are NObj's.
    using NObj::OnRevive;
    using NObj::OnTerminate;
    using NObj::Update_First;
    using NObj::Update_Last;

    void Update() override;
    void Update_Fixed() override {}
    void Draw() override;
    // The particle is its own state, whatever the method.
    NState_Abstract& GetAbstractState(NStateGetMethod method) override;

    float time_passed_ms = 0.0f;
    float lifetime_ms = 0.0f;
    CoreMath::Vector3<float> velocity;
    CoreMath::Vector3<float> acceleration;
    CoreMath::Vector3<float> rotation_start;
    CoreMath::Vector3<float> rotation_end;
    CoreMath::Vector3<float> zoom_start;
    CoreMath::Vector3<float> zoom_end;
    CoreMath::Colour colour_start;
    CoreMath::Colour colour_end;

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
};

} // namespace kmr

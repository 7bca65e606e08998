#pragma once
// NParticleMaker: the particle emitter. While it plays and is visible it spawns particles
// (NParticle) as its own children, at random intervals and up to a maximum count, each with
// random lifetime, position, velocity, colour, zoom and rotation drawn from the emitter's
// ranges. The emitter draws nothing itself. Its settings are line-tracked like every object
// state; its particles are not. An emitter carrying an alpha-mask effect masks every new
// particle the same way.
//
//   auto emitter = NParticleMaker::Create(L"snow", L"flake.png", 0, 0, 0, 1000, 3000, 50);
//   auto& settings = emitter->GetState(NStateGetMethod::PUSH);
//   settings.velocity_range_min = {-20, 40, 0};
//
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Colour.h"
#include "foundation/Vector3.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class sParticleMaker : public NState_Abstract {
public:
    // CRenderable, CPlayable (playing), CTweenCtrl, CTransform, CSpriteAnimationCtrl, CColour
    // and CShaderCtrl after the node and location every record has.
    sParticleMaker();

    using Vec3f = CoreMath::Vector3<float>;

    std::wstring filepath_or_anim_name;
    float spawn_delay_min_ms = 0.0f;
    float spawn_delay_max_ms = 0.0f;
    float lifetime_min_ms = 0.0f;
    float lifetime_max_ms = 0.0f;
    // At most this many children at a time (children of every type count).
    std::int32_t count_max = 0;
    // Relative to the emitter: x, y and script z.
    Vec3f pos_range_min{0.0f, 0.0f, 0.0f};
    Vec3f pos_range_max{0.0f, 0.0f, 0.0f};
    // Degrees; x is the angle the particle turns by.
    Vec3f rotation_range_min{0.0f, 0.0f, 0.0f};
    Vec3f rotation_range_max{0.0f, 0.0f, 0.0f};
    Vec3f rotation_range_end_min{0.0f, 0.0f, 0.0f};
    Vec3f rotation_range_end_max{0.0f, 0.0f, 0.0f};
    // Percent.
    Vec3f zoom_range_min{100.0f, 100.0f, 100.0f};
    Vec3f zoom_range_max{100.0f, 100.0f, 100.0f};
    Vec3f zoom_range_end_min{100.0f, 100.0f, 100.0f};
    Vec3f zoom_range_end_max{100.0f, 100.0f, 100.0f};
    // Position units per second, and per second squared.
    Vec3f velocity_range_min{0.0f, 0.0f, 0.0f};
    Vec3f velocity_range_max{0.0f, 0.0f, 0.0f};
    Vec3f acceleration{0.0f, 0.0f, 0.0f};
    // Channels 0..255.
    CoreMath::Colour colour_range_start_min{255.0f, 255.0f, 255.0f, 255.0f};
    CoreMath::Colour colour_range_start_max{255.0f, 255.0f, 255.0f, 255.0f};
    CoreMath::Colour colour_range_end_min{255.0f, 255.0f, 255.0f, 255.0f};
    CoreMath::Colour colour_range_end_max{255.0f, 255.0f, 255.0f, 255.0f};
};

class NParticleMaker : public StateObj<sParticleMaker> {
public:
    explicit NParticleMaker(std::wstring name);
    ~NParticleMaker() override;

    // A new emitter at (x, y) and script z whose particles show the image or animation. Null
    // after the error "lifetime_min_ms <= 0 || lifetime_max_ms <= 0" for a lifetime bound that is
    // not positive, and when the picture cannot be loaded (the loader says why). The name is
    // used as its command expanded it. The caller puts it into the scene.
    static std::shared_ptr<NParticleMaker> Create(std::wstring name, const std::wstring& filepath_or_anim_name,
                                                  std::int32_t x, std::int32_t y, std::int32_t z,
                                                  std::int32_t lifetime_min_ms, std::int32_t lifetime_max_ms,
                                                  std::int32_t count_max);

    // From its saved "obj" element; its particles are its saved children. Null after a failed
    // check, or with the error Create gives for a lifetime bound that is not positive.
    static std::shared_ptr<NParticleMaker> CreateFromData(pugi::xml_node obj_node);
    void SaveToData(pugi::xml_node obj) override;

    // Components first; then, while playing and not fully transparent, spawns what the time
    // since the last spawn allows. Stopped starts the count again, paused keeps it.
    void Update() override;
    void Draw() override {}

    // Spawns at most one particle: drops the dead particles, then adds one unless the emitter
    // has count_max children.
    void SpawnParticle();

private:
    float _spawn_delay_ms = 0.0f;
    float _accumulated_ms = 0.0f;
};

} // namespace kmr

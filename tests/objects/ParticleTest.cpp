// The particle emitter and its particles, on a hand-stepped update clock with a seeded random
// generator: when the emitter spawns, what it gives each particle, and how a particle ages.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "objects/Image.h"
#include "objects/Particle.h"
#include "objects/ParticleMaker.h"
#include "render/ShaderAlphaMask.h"
#include "render/TextureMgr.h"
#include "scene/Colour.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Root.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "support/RenderWorld.h"
#include "vars/VarParserMgr.h"

namespace kmr {
namespace {

using Vec3f = CoreMath::Vector3<float>;
using Colour = CoreMath::Colour;

// Fixture that runs emitters and particles without real time: the clock source reads _now_ns, and
// Frame moves that counter, registers an update frame and updates the object a test hands it.
// Spawn bypasses the frame and calls the emitter directly, so the values a particle was given can
// be read before it has aged. Alive and Listed read the emitter's child list back, which is how
// tests tell a living particle from a dead one that is still held.
class ParticleTest : public test::RenderWorld {
protected:
    // The clock source goes in before the time manager is created and its clocks are reset, so
    // both run against the stepped counter. The root has to exist before Emitter is called, since
    // that attaches to it.
    void SetUp() override {
        RenderWorld::SetUp();
        SceneLineContext() = {};
        SetClockSource([this] { return _now_ns; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().ResetClocks();
        CTextureMgr::CreateInstance();
        CVarParserMgr::CreateInstance();
        CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
        // 4 x 2 pixels of 4 bytes each make the 32 bytes. The size matters: a particle made from
        // this picture is later expected to measure (4, 2, 0).
        WriteData("Images/p.png", Png(platform::PixelFormat::RGBA8, 4, 2, std::vector<std::uint8_t>(32, 200)));
        // A fixed seed repeats the same draws on each run, so the checks on random ranges do not
        // pass one time and fail the next.
        NHelper::SeedRandomInt(2024);
    }
    // Undoes SetUp from the end: the root and the objects it holds are let go while the managers
    // still exist, then the managers go in the reverse of their creation order.
    void TearDown() override {
        CoreHelper::Entities().pRoot.reset();
        CVarParserMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        // The installed source captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        SetClockSource({});
        SceneLineContext() = {};
        RenderWorld::TearDown();
    }

    // An emitter under the root; lifetimes long enough that nothing dies unless a test says so.
    std::shared_ptr<NParticleMaker> Emitter(std::int32_t count_max, std::int32_t lifetime_ms = 100000) {
        // After the two names come x, y and z, the lowest and highest lifetime, and the maximum
        // count. Passing one lifetime as both bounds leaves the draw a single possible value,
        // which lets tests count on exact ages.
        auto emitter = NParticleMaker::Create(L"fx", L"p.png", 10, 20, 0, lifetime_ms, lifetime_ms, count_max);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure here is
        // recorded and the function carries on.
        EXPECT_TRUE(emitter);
        CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(emitter);
        return emitter;
    }
    // Returns a reference to the live state, not a copy: what a test writes through it is what the
    // next spawn reads.
    static sParticleMaker& Settings(NParticleMaker& emitter) { return emitter.GetState(NStateGetMethod::CURRENT); }

    // One update frame of the emitter and everything below it.
    void Frame(NObj& obj, double ms) {
        // Milliseconds to nanoseconds: a 16 ms frame adds 16,000,000.
        _now_ns += static_cast<std::int64_t>(ms * 1'000'000.0);
        // The counter has to move first, so that this frame covers the new time; the update then
        // works with that frame's length.
        CTimeMgr::GetInstance().AddUpdateFrame();
        obj.UpdateTree();
    }

    // Collects the living particles in child order, which lets a test take the last entry as the
    // newest. The shared pointers keep a particle readable after the emitter has dropped it.
    static std::vector<std::shared_ptr<NParticle>> Alive(NParticleMaker& emitter) {
        std::vector<std::shared_ptr<NParticle>> alive;
        for (const auto& child : Settings(emitter).GetComponent<CNode>()->GetChildren()) {
            // The type is tested before the cast because a static pointer cast does no check of
            // its own.
            if (child->GetType() == NType::particle && child->GetRunState() == ALIVE) {
                alive.push_back(std::static_pointer_cast<NParticle>(child));
            }
        }
        return alive;
    }
    // Counts the children whatever their run state, so a dead particle that has not been cleared
    // yet is included.
    static std::size_t Listed(NParticleMaker& emitter) {
        return Settings(emitter).GetComponent<CNode>()->GetChildren().size();
    }
    // Spawns n particles at once and gives them back.
    std::vector<std::shared_ptr<NParticle>> Spawn(NParticleMaker& emitter, int n) {
        // No time passes between these calls. The result is everything alive afterwards, so
        // particles from earlier spawns would be in it too.
        for (int i = 0; i < n; ++i) emitter.SpawnParticle();
        return Alive(emitter);
    }

    // Counts how often the log reports a failed check on this condition. The space added at the
    // end makes the name match whole: "mask" does not also count a condition that starts with
    // "mask_name".
    long FailedChecks(const std::wstring& condition) {
        const std::wstring text = log->Text();
        const std::wstring part = L"FAILED CHECK: " + condition + L" ";
        long count = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

private:
    // In nanoseconds, so the clock starts at 10 seconds. Frame is the one place that moves it.
    std::int64_t _now_ns = 10'000'000'000;
};

TEST_F(ParticleTest, CreationNeedsPositiveLifetimesAndAPicture) {
    // The numbers all differ, so two arguments stored in each other's place would show up below.
    const auto emitter = NParticleMaker::Create(L"fx", L"p.png", 10, 20, 3, 500, 900, 7);
    ASSERT_TRUE(emitter);
    const sParticleMaker& settings = Settings(*emitter);
    EXPECT_EQ(settings.filepath_or_anim_name, L"p.png");
    EXPECT_EQ(settings.lifetime_min_ms, 500.0f);
    EXPECT_EQ(settings.lifetime_max_ms, 900.0f);
    EXPECT_EQ(settings.count_max, 7);
    EXPECT_EQ(settings.GetComponent<CTransform>()->GetPosition(), Vec3f(10.0f, 20.0f, 3.0f));

    // One pair breaks the rule through the lower lifetime with zero, the other through the upper
    // one with a negative value, so each half of the condition is tried while the other half is
    // valid.
    for (const auto& [low, high] : {std::pair{0, 100}, std::pair{100, -1}}) {
        EXPECT_EQ(NParticleMaker::Create(L"fx", L"p.png", 0, 0, 0, low, high, 7), nullptr);
    }
    EXPECT_TRUE(log->Contains(L"lifetime_min_ms <= 0 || lifetime_max_ms <= 0"));
    // The lifetimes are valid here, which leaves the picture as the reason for the null result.
    EXPECT_EQ(NParticleMaker::Create(L"fx", L"missing.png", 0, 0, 0, 100, 100, 7), nullptr);
}

TEST_F(ParticleTest, SpawnTimingFollowsTheDelayRange) {
    struct Case {
        const char* name;
        float delay_min, delay_max;
        std::int32_t count_max;
        // Both lists run in step: entry i of alive_after is the count expected once frame i has
        // been run.
        std::vector<double> frames_ms;
        std::vector<std::size_t> alive_after;
    };
    // Each row uses equal delay bounds, so no randomness enters the counts. In the 10 ms row the
    // first 16 ms frame gives one spawn and drops 6 ms; were those kept, the next frame would have
    // 41 ms and give four spawns instead of three.
    const Case cases[] = {
        {"no room", 0, 0, 0, {16, 16, 16}, {0, 0, 0}},
        {"negative room", 0, 0, -3, {16, 16}, {0, 0}},
        {"one per update up to the maximum", 0, 0, 3, {16, 16, 16, 16, 16}, {1, 2, 3, 3, 3}},
        // 35 ms over a 10 ms delay is three spawns; the 5 ms left are dropped, so 5 more is not
        // enough for the next, and 10 more is.
        {"whole delays per frame, remainder dropped", 10, 10, 100, {16, 35, 5, 10}, {1, 4, 4, 5}},
        {"a negative delay spawns once", -5, -5, 100, {16, 16, 100, 16}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Emitters from earlier rows stay under the root but do not disturb this one, because
        // Frame updates only the object it is given. The default lifetime of 100000 ms far exceeds
        // the frames of any row, so no death lowers a count.
        const auto emitter = Emitter(c.count_max);
        Settings(*emitter).spawn_delay_min_ms = c.delay_min;
        Settings(*emitter).spawn_delay_max_ms = c.delay_max;
        for (std::size_t i = 0; i < c.frames_ms.size(); ++i) {
            Frame(*emitter, c.frames_ms[i]);
            EXPECT_EQ(Alive(*emitter).size(), c.alive_after[i]) << c.name << ", frame " << i;
        }
    }
}

TEST_F(ParticleTest, AParticleDiesWhenItsAgeReachesItsLifetimeAndLeavesAtTheNextSpawn) {
    // With a maximum of one, no replacement can appear while the first particle lives.
    const auto emitter = Emitter(1, 1000);
    Frame(*emitter, 250);
    // Holding the pointer keeps the dead particle's memory in use, so the later comparison with
    // its replacement cannot be fooled by a reused address.
    const auto particles = Alive(*emitter);
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_EQ(particles[0]->lifetime_ms, 1000.0f);
    // Spawned and aged in the same frame.
    EXPECT_EQ(particles[0]->time_passed_ms, 250.0f);
    // These three frames bring the age to 250 + 250 + 250 + 249 = 999 ms, one short of the
    // lifetime. The 1 ms frame after them reaches exactly 1000, which shows that equality is
    // enough to die.
    Frame(*emitter, 250);
    Frame(*emitter, 250);
    Frame(*emitter, 249);
    EXPECT_EQ(particles[0]->GetRunState(), ALIVE);
    Frame(*emitter, 1);
    EXPECT_NE(particles[0]->GetRunState(), ALIVE);
    // Still listed until the emitter spawns again, which makes room for a new one.
    EXPECT_EQ(Listed(*emitter), 1u);
    // The old particle is removed and the new one added within this one frame, so the list still
    // has a single entry.
    Frame(*emitter, 16);
    ASSERT_EQ(Alive(*emitter).size(), 1u);
    EXPECT_NE(Alive(*emitter)[0], particles[0]);
    EXPECT_EQ(Listed(*emitter), 1u);
}

TEST_F(ParticleTest, RangesAreDrawnPerComponentWithinTheirBounds) {
    const auto emitter = Emitter(50);
    sParticleMaker& settings = Settings(*emitter);
    settings.lifetime_min_ms = 100;
    settings.lifetime_max_ms = 200;
    // The emitter stands at (10, 20, 0), yet the positions below are checked against this range
    // alone: a particle's position is not shifted by the emitter's.
    settings.pos_range_min = {-5, 0, 1};
    settings.pos_range_max = {5, 10, 2};
    settings.velocity_range_min = {-3, 7, 0};
    settings.velocity_range_max = {3, 9, 0};
    settings.acceleration = {1, 2, 3};
    settings.colour_range_start_min = {0, 100, 200, 50};
    settings.colour_range_start_max = {10, 110, 210, 60};
    // The end ranges lie apart from the start ranges here, so end values must come from draws of
    // their own. The next test covers ranges that are equal.
    settings.colour_range_end_min = {20, 20, 20, 0};
    settings.colour_range_end_max = {30, 30, 30, 0};
    settings.rotation_range_min = {0, 0, 0};
    settings.rotation_range_max = {90, 0, 0};
    settings.rotation_range_end_min = {180, 0, 0};
    settings.rotation_range_end_max = {270, 0, 0};
    // Both bounds count as inside, since a draw may land on either of them.
    const auto within = [](float value, float low, float high) { return value >= low && value <= high; };
    // No frame is run after the spawn, so the values are still as drawn, with no movement or
    // fading applied.
    for (const auto& particle : Spawn(*emitter, 50)) {
        const Vec3f position = particle->GetComponent<CTransform>()->GetPosition();
        EXPECT_TRUE(within(position.x(), -5, 5) && within(position.y(), 0, 10) && within(position.z(), 1, 2));
        EXPECT_TRUE(within(particle->lifetime_ms, 100, 200));
        EXPECT_TRUE(within(particle->velocity.x(), -3, 3) && within(particle->velocity.y(), 7, 9));
        EXPECT_EQ(particle->acceleration, Vec3f(1, 2, 3));
        EXPECT_TRUE(within(particle->colour_start.r, 0, 10) && within(particle->colour_start.a, 50, 60));
        EXPECT_TRUE(within(particle->colour_end.g, 20, 30) && particle->colour_end.a == 0.0f);
        EXPECT_TRUE(within(particle->rotation_start.x(), 0, 90) && within(particle->rotation_end.x(), 180, 270));
        // Whole numbers: each bound is truncated and the draw is an integer.
        EXPECT_EQ(particle->lifetime_ms, static_cast<float>(static_cast<int>(particle->lifetime_ms)));
    }
}

// When the end range matches the start range, the end takes the value already drawn for the start.
// A second draw from 0 to 255 per channel would almost surely differ, and the particle would drift
// in colour although none was asked for.
TEST_F(ParticleTest, EndValuesEqualToTheStartRangesKeepTheDrawnStart) {
    const auto emitter = Emitter(20);
    sParticleMaker& settings = Settings(*emitter);
    settings.colour_range_start_min = settings.colour_range_end_min = {0, 0, 0, 0};
    settings.colour_range_start_max = settings.colour_range_end_max = {255, 255, 255, 255};
    settings.rotation_range_min = settings.rotation_range_end_min = {0, 0, 0};
    settings.rotation_range_max = settings.rotation_range_end_max = {360, 0, 0};
    const auto particles = Spawn(*emitter, 20);
    ASSERT_EQ(particles.size(), 20u);
    for (const auto& particle : particles) {
        EXPECT_EQ(particle->colour_end, particle->colour_start);
        EXPECT_EQ(particle->rotation_end, particle->rotation_start);
    }
    // The colour stays what was drawn over the whole life.
    const Colour drawn = particles[0]->colour_start;
    // Five seconds out of a lifetime of 100 keep the particle alive while its colour is worked out
    // anew, between two equal ends.
    for (int i = 0; i < 5; ++i) {
        Frame(*emitter, 1000);
        EXPECT_EQ(particles[0]->GetComponent<CColour>()->GetColour(), drawn);
    }
}

TEST_F(ParticleTest, TheLowerZoomBoundSaysWhichAxesMoveTogether) {
    struct Case {
        const char* name;
        Vec3f min, max;
        // Expected grouping: whether y shares x's draw, and whether z shares it as well.
        bool xy_together, z_with_xy;
    };
    // The upper bounds of the first row differ on purpose: the axes still move together, so the
    // lower bounds alone decide. The shared draw runs from 50 to 150, which may put z above its
    // own upper bound of 100; that is why y and z are held to their own bounds only when drawn
    // separately.
    const Case cases[] = {
        {"all equal", {50, 50, 50}, {150, 200, 100}, true, true},
        {"x differs from y", {50, 60, 70}, {150, 160, 170}, false, false},
        {"x equals y, z differs", {50, 50, 70}, {150, 150, 170}, true, false},
    };
    for (const Case& c : cases) {
        const auto emitter = Emitter(40);
        Settings(*emitter).zoom_range_min = c.min;
        Settings(*emitter).zoom_range_max = c.max;
        // Separate draws can coincide for a single particle, so the flags gather over all 40: one
        // difference proves the axes independent, while shared axes must show none.
        bool xy_apart = false;
        bool z_apart = false;
        for (const auto& particle : Spawn(*emitter, 40)) {
            const Vec3f zoom = particle->zoom_start;
            xy_apart |= zoom.x() != zoom.y();
            z_apart |= zoom.z() != zoom.x();
            // Together, the shared draw comes from x's bounds.
            EXPECT_TRUE(zoom.x() >= c.min.x() && zoom.x() <= c.max.x()) << c.name;
            if (!c.xy_together) {
                EXPECT_TRUE(zoom.y() >= c.min.y() && zoom.y() <= c.max.y()) << c.name;
            }
            if (!c.z_with_xy) {
                EXPECT_TRUE(zoom.z() >= c.min.z() && zoom.z() <= c.max.z()) << c.name;
            }
        }
        // Comparing for equality tests both directions: axes meant to be separate must have
        // differed at least once, and shared ones never.
        EXPECT_EQ(xy_apart, !c.xy_together) << c.name;
        EXPECT_EQ(z_apart, !c.z_with_xy) << c.name;
    }
}

TEST_F(ParticleTest, AParticleFadesZoomsTurnsAndMovesOverItsLife) {
    const auto emitter = Emitter(1, 1000);
    // The particle is spawned with whatever the settings draw, then each value the checks depend
    // on is overwritten, so the results can be worked out by hand.
    const auto particle = Spawn(*emitter, 1).at(0);
    particle->colour_start = {0, 0, 0, 255};
    particle->colour_end = {200, 100, 0, 55};
    particle->zoom_start = {100, 50, 7};
    particle->zoom_end = {200, 150, 9};
    particle->rotation_start = {10, 0, 0};
    particle->rotation_end = {50, 0, 0};
    particle->velocity = {10, 0, 0};
    particle->acceleration = {0, 20, 0};
    // Starting from the origin makes the position after the frame equal to the distance moved.
    particle->GetComponent<CTransform>()->SetPosition({0, 0, 0});

    particle->time_passed_ms = 0;
    // The frame goes to the particle itself, not through the emitter. 500 of 1000 ms is half its
    // life, so each faded value should be the midpoint: red (0 + 200) / 2 = 100, alpha (255 + 55)
    // / 2 = 155.
    Frame(*particle, 500);
    EXPECT_EQ(particle->GetComponent<CColour>()->GetColour(), Colour(100, 50, 0, 155));
    const CTransform& transform = *particle->GetComponent<CTransform>();
    // x is midway from 100 to 200 and y midway from 50 to 150. The midpoint of the z zoom would be
    // 8, but the scale keeps 100 there, so the z zoom does not reach the transform.
    EXPECT_EQ(transform.GetScale(), Vec3f(150, 100, 100));
    // The x component of the particle's rotation, midway from 10 to 50, arrives as the transform's
    // turn about z.
    EXPECT_FLOAT_EQ(transform.GetRotation().z(), 30.0f);
    // Half a second: x by 10 x 0.5; y by the mean of 0 and 10 over 0.5 s.
    EXPECT_EQ(transform.GetPosition(), Vec3f(5.0f, 2.5f, 0.0f));
    // The velocity has gained the full 20 x 0.5 = 10 by the end of the frame, though the move
    // above used the average over it.
    EXPECT_EQ(particle->velocity, Vec3f(10, 10, 0));
}

TEST_F(ParticleTest, ATransparentEmitterNeitherSpawnsNorCountsButItsParticlesMove) {
    const auto emitter = Emitter(100);
    Settings(*emitter).spawn_delay_min_ms = Settings(*emitter).spawn_delay_max_ms = 10;
    Settings(*emitter).velocity_range_min = Settings(*emitter).velocity_range_max = {100, 0, 0};
    Frame(*emitter, 16);
    const auto particles = Alive(*emitter);
    ASSERT_EQ(particles.size(), 1u);
    const float x = particles[0]->GetComponent<CTransform>()->GetPosition().x();

    // Only the alpha is set to zero; the emitter is still updated, and its update still reaches
    // the particles below it.
    Settings(*emitter).GetComponent<CColour>()->SetColour({255, 255, 255, 0});
    // At a 10 ms delay each of these frames would give three spawns if the emitter were visible.
    Frame(*emitter, 35);
    Frame(*emitter, 35);
    EXPECT_EQ(Alive(*emitter).size(), 1u);
    EXPECT_GT(particles[0]->GetComponent<CTransform>()->GetPosition().x(), x);

    // Nothing was counted meanwhile: 5 ms is still short of the delay.
    Settings(*emitter).GetComponent<CColour>()->SetColour({255, 255, 255, 255});
    // Had the 70 ms spent transparent been stored up, this short frame would set off spawns at
    // once.
    Frame(*emitter, 5);
    EXPECT_EQ(Alive(*emitter).size(), 1u);
}

TEST_F(ParticleTest, PausingFreezesTheParticlesAndStoppingResetsTheirAge) {
    const auto emitter = Emitter(1);
    Settings(*emitter).velocity_range_min = Settings(*emitter).velocity_range_max = {100, 0, 0};
    Frame(*emitter, 100);
    const auto particle = Alive(*emitter).at(0);
    // The play state is changed on the emitter alone; the particle is expected to follow it.
    CPlayable& playable = *Settings(*emitter).GetComponent<CPlayable>();

    playable.SetPlayState(PlayState::paused);
    const float age = particle->time_passed_ms;
    const Vec3f position = particle->GetComponent<CTransform>()->GetPosition();
    // The clock does move 100 ms here, so an unchanged age comes from the pause and not from a
    // frame without length.
    Frame(*emitter, 100);
    EXPECT_EQ(particle->time_passed_ms, age);
    EXPECT_EQ(particle->GetComponent<CTransform>()->GetPosition(), position);

    playable.SetPlayState(PlayState::stopped);
    // Two frames show that a stopped particle is held at zero, not just reset once and then aged
    // again.
    for (int i = 0; i < 2; ++i) {
        Frame(*emitter, 100);
        EXPECT_EQ(particle->time_passed_ms, 0.0f);
    }
    playable.SetPlayState(PlayState::playing);
    // The age is 100 and not more: it counts from the reset, and the time spent paused or stopped
    // is not made up.
    Frame(*emitter, 100);
    EXPECT_EQ(particle->time_passed_ms, 100.0f);
}

TEST_F(ParticleTest, EveryNewParticleIsMaskedLikeTheEmitter) {
    auto mask = std::make_shared<NSprite>(NType::mask, L"m");
    const auto emitter = Emitter(3);
    CShaderCtrl& shaders = *Settings(*emitter).GetComponent<CShaderCtrl>();
    // The final 1 is the apply type, read back from each particle's effect below.
    ASSERT_TRUE(shaders.SetShader(NShader_AlphaMask::Create(emitter.get(), mask, 1), {}));
    Frame(*emitter, 16);
    Frame(*emitter, 16);
    const auto particles = Alive(*emitter);
    ASSERT_EQ(particles.size(), 2u);
    for (const auto& particle : particles) {
        const auto& list = particle->GetComponent<CShaderCtrl>()->GetShaderList();
        ASSERT_EQ(list.size(), 1u);
        const auto* effect = dynamic_cast<const NShader_AlphaMask*>(list[0].get());
        ASSERT_TRUE(effect);
        // The mask sprite is shared with the emitter's effect, but the target is the particle
        // itself, so each particle needs an effect object of its own.
        EXPECT_EQ(effect->GetMask(), mask);
        EXPECT_EQ(effect->GetApplyType(), 1);
        EXPECT_EQ(effect->GetTarget(), particle.get());
    }
    // A restored mask effect not found yet has nothing to copy: particles come unmasked.
    pugi::xml_document doc;
    // Builds saved data by hand with a mask name that no object carries, so the effect exists
    // while its mask stays unresolved.
    pugi::xml_node saved = doc.append_child("NShader_AlphaMask");
    saved.append_attribute("_name") = "vn_alphaMask";
    saved.append_attribute("mask_name") = "nowhere";
    // CreateFromData hands back a raw pointer, so it is wrapped at once to give it an owner.
    shaders.SetShader(std::shared_ptr<NShader>(NShader_AlphaMask::CreateFromData(saved)), {});
    Frame(*emitter, 16);
    ASSERT_EQ(Alive(*emitter).size(), 3u);
    // Index 2 is the newest particle, as children are listed in the order they were added. Its
    // empty list also shows that the earlier mask is no longer handed out.
    EXPECT_TRUE(Alive(*emitter)[2]->GetComponent<CShaderCtrl>()->GetShaderList().empty());
    // The unresolved mask is an accepted state, so passing it over must not be logged as a failed
    // check.
    EXPECT_EQ(FailedChecks(L"mask"), 0);
}

TEST_F(ParticleTest, TheEmitterKeepsQuotesAndItsParticlesTakeThemOff) {
    // Room for two, with one spawned first, so the failed spawn at the end cannot be put down to
    // the maximum count.
    const auto emitter = Emitter(2);
    Settings(*emitter).filepath_or_anim_name = L"\"p.png\"";
    ASSERT_EQ(Spawn(*emitter, 1).size(), 1u);
    EXPECT_EQ(Settings(*emitter).filepath_or_anim_name, L"\"p.png\"");
    const auto particle = NParticle::Create(L"\"p.png\"");
    ASSERT_TRUE(particle);
    EXPECT_EQ(particle->GetName(), L"vn_particle");
    EXPECT_EQ(particle->GetType(), NType::particle);
    // The size comes from the 4 x 2 picture, which shows that the quoted name led to the real
    // file. The anchor is the middle of the picture.
    EXPECT_EQ(particle->GetComponent<CTransform>()->GetSize(), Vec3f(4, 2, 0));
    EXPECT_EQ(particle->GetComponent<CTransform>()->GetAnchor(), Vec3f(0.5f, 0.5f, 0));

    // A picture that cannot be loaded spawns nothing; the emitter tries again next time.
    Settings(*emitter).filepath_or_anim_name = L"gone.png";
    emitter->SpawnParticle();
    // One attempt leaves one logged failure, and the list stays at the first particle, with no
    // empty entry added.
    EXPECT_EQ(FailedChecks(L"particle"), 1);
    EXPECT_EQ(Listed(*emitter), 1u);
}

TEST_F(ParticleTest, ParticlesTakeTheEmittersCameraRelationship) {
    const auto emitter = Emitter(1);
    // Set after the emitter was made and before the spawn, so the value has to be read at spawn
    // time.
    Settings(*emitter).GetComponent<CRenderable>()->_camera_relationship = CRenderable::camera_on_camera;
    const auto particle = Spawn(*emitter, 1).at(0);
    EXPECT_EQ(particle->GetComponent<CRenderable>()->_camera_relationship, CRenderable::camera_on_camera);
}

// An emitter comes back with its settings and its particles, each particle with its own age,
// motion and colours: saved half way through its life, it lives out the other half.
TEST_F(ParticleTest, AnEmitterAndItsParticlesRoundTripThroughTheFactory) {
    const auto emitter = Emitter(1, 1000);
    sParticleMaker& settings = Settings(*emitter);
    // A spread of settings is changed, a different number for each, so a field that is dropped or
    // swapped on the way through the file is noticed.
    settings.spawn_delay_min_ms = 5;
    settings.spawn_delay_max_ms = 15;
    settings.pos_range_min = {-3, -4, 0};
    settings.zoom_range_end_max = {120, 130, 140};
    settings.acceleration = {0, 9, 0};
    settings.colour_range_end_min = {10, 20, 30, 40};
    const auto particle = Spawn(*emitter, 1).at(0);
    particle->lifetime_ms = 1000;
    particle->time_passed_ms = 500;
    particle->colour_start = {0, 0, 0, 255};
    particle->colour_end = {200, 100, 0, 55};
    particle->velocity = {10, 0, 0};

    pugi::xml_document doc;
    // Saving goes down the tree, so the particle is written inside the emitter's own obj element.
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, emitter));
    const auto loaded = std::dynamic_pointer_cast<NParticleMaker>(CreateFromData_DFS(doc.child("obj")));
    ASSERT_TRUE(loaded);
    const sParticleMaker& back = Settings(*loaded);
    EXPECT_EQ(back.filepath_or_anim_name, L"p.png");
    EXPECT_EQ(back.spawn_delay_min_ms, 5.0f);
    EXPECT_EQ(back.spawn_delay_max_ms, 15.0f);
    EXPECT_EQ(back.lifetime_min_ms, 1000.0f);
    EXPECT_EQ(back.count_max, 1);
    EXPECT_EQ(back.pos_range_min, Vec3f(-3, -4, 0));
    EXPECT_EQ(back.zoom_range_end_max, Vec3f(120, 130, 140));
    EXPECT_EQ(back.acceleration, Vec3f(0, 9, 0));
    EXPECT_EQ(back.colour_range_end_min, Colour(10, 20, 30, 40));

    const auto& children = back.GetComponent<CNode>()->GetChildren();
    ASSERT_EQ(children.size(), 1u);
    const auto copy = std::dynamic_pointer_cast<NParticle>(children.front());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetName(), L"vn_particle");
    EXPECT_EQ(copy->time_passed_ms, 500.0f);
    EXPECT_EQ(copy->colour_start, Colour(0, 0, 0, 255));
    EXPECT_EQ(copy->colour_end, Colour(200, 100, 0, 55));
    EXPECT_EQ(copy->velocity, Vec3f(10, 0, 0));
    // The copy resumes at 500 ms and reaches 750 of 1000: red 0.75 x 200 = 150, green 75, alpha
    // 255 - 0.75 x 200 = 105. Had the age been lost, a quarter of the fade would show instead.
    Frame(*copy, 250);
    EXPECT_EQ(copy->GetComponent<CColour>()->GetColour(), Colour(150, 75, 0, 105));
    // This brings the age to exactly 1000 ms, where the copy dies as the original would have.
    Frame(*copy, 250);
    EXPECT_NE(copy->GetRunState(), ALIVE);
}

// What the emitter command refuses, a save cannot bring back either; the error names the object.
TEST_F(ParticleTest, SavedEmittersAndParticlesTheCommandsWouldRefuseAreRefused) {
    struct Case {
        const char* xml;
        const wchar_t* reported;
    };
    // Each row gives one reason to be refused. The second leaves lifetime_max_ms out altogether,
    // which is treated like a value not above zero; the third has valid lifetimes and fails on its
    // path alone.
    const Case cases[] = {
        {R"(<obj name="fx" nType="19"><properties filepath_or_anim_name="p.png" lifetime_min_ms="0" lifetime_max_ms="10"/></obj>)",
         L"object 'fx': lifetime_min_ms is not above 0"},
        {R"(<obj name="fx" nType="19"><properties filepath_or_anim_name="p.png" lifetime_min_ms="10"/></obj>)",
         L"object 'fx': lifetime_max_ms is not above 0"},
        {R"(<obj name="fx" nType="19"><properties filepath_or_anim_name="../p.png" lifetime_min_ms="10" lifetime_max_ms="10"/></obj>)",
         L"saved particle emitter 'fx' refused: filepath_or_anim_name '../p.png'"},
        {R"(<obj name="vn_particle" nType="18"><properties time_passed_ms="0" lifetime_ms="0"/></obj>)",
         L"saved particle 'vn_particle' refused"},
    };
    for (const Case& c : cases) {
        // Adds the row's XML to any failure message, since all rows share the same checks.
        SCOPED_TRACE(c.xml);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.xml));
        // Without this, a message left by an earlier row could satisfy the check for this one.
        log->Clear();
        EXPECT_EQ(CreateFromData_DFS(doc.child("obj")), nullptr);
        EXPECT_TRUE(log->Contains(c.reported)) << NHelper::WStringToUtf8(log->Text());
    }
}

} // namespace
} // namespace kmr

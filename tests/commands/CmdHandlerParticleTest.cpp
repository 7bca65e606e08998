// particleMaker and the range setters: the emitter a line makes, the refusals in their order,
// and every setter's fields, targets and rollback.

#include <functional>

#include "ObjectCommandWorld.h"
#include "objects/ParticleMaker.h"

namespace kmr {
namespace {

using Vec3f = sParticleMaker::Vec3f;

// Drives script lines through Run against the scene that the base fixture builds, then reads the
// resulting emitter back through Emitter. Emitters are made first, because the setters find their
// targets by name. State is kept per script line: SetLine chooses the line that commands write at,
// and moving it back makes the earlier values current again. Messages are checked through the
// shared log, so a test clears it before a line whose text it wants to see.
class CmdHandlerParticleTest : public test::ObjectCommandWorld {
protected:
    // The base set-up runs first because the image and the log belong to its world. The log is
    // emptied last, so that messages from the preparation cannot satisfy a later Contains.
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        WriteImage("spark.png", 4, 4);
        log.Clear();
    }

    // The emitter must exist under this name. The cast to a reference throws std::bad_cast for an
    // object of another type, so a cg is never read as an emitter. The tests call this again after
    // each SetLine instead of keeping the reference.
    static sParticleMaker& Emitter(const wchar_t* name) {
        return dynamic_cast<NParticleMaker&>(*Find(name)).GetState(NStateGetMethod::CURRENT);
    }
};

TEST_F(CmdHandlerParticleTest, ParticleMakerPlacesAnEmitterWithWholeNumbers) {
    // The words after the name are image, x, y, z, shortest life, longest life and count. The
    // position is cut toward zero: 10.9 gives 10, and -20.5 gives -20, not -21.
    ASSERT_EQ(Run(L"particleMaker p1 spark.png 10.9 -20.5 3 1 500 30"), CommandResult::success);
    const NObjPtr obj = Find(L"p1");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->GetType(), NType::particle_maker);
    EXPECT_EQ(Transform(obj).GetPositionXY().x(), 10.0f);
    EXPECT_EQ(Transform(obj).GetPositionXY().y(), -20.0f);
    EXPECT_EQ(Transform(obj).GetZ(), 3.0f);
    const sParticleMaker& state = Emitter(L"p1");
    EXPECT_EQ(state.filepath_or_anim_name, L"spark.png");
    // A shortest life of 1 is accepted, while 0 is refused in the next test.
    EXPECT_EQ(state.lifetime_min_ms, 1.0f);
    EXPECT_EQ(state.lifetime_max_ms, 500.0f);
    EXPECT_EQ(state.count_max, 30);
    EXPECT_EQ(Current(obj).GetComponent<CColour>()->GetColour().a, 255.0f);

    // particleMaker0 differs in its starting alpha, 0 instead of 255. It reuses the name p1 here,
    // so it also shows that an emitter, unlike a collider, is replaced by a new object.
    ASSERT_EQ(Run(L"particleMaker0 p1 spark.png 0 0 0 100 500 30"), CommandResult::success);
    EXPECT_NE(Find(L"p1"), obj);
    EXPECT_EQ(Current(Find(L"p1")).GetComponent<CColour>()->GetColour().a, 0.0f);
    // Still one child: the old emitter left the root when the new one came in.
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerParticleTest, ParticleMakerRefusesInItsOrder) {
    // Two objects for the refused lines to run into: pic holds a name under another type, and p1
    // is an emitter that a valid line would replace.
    ASSERT_EQ(Run(L"cg pic spark.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"particleMaker p1 spark.png 0 0 0 100 500 30"), CommandResult::success);
    const NObjPtr old = Find(L"p1");
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;
    };
    // A token that is no number gives invalid_tokens, while a number that parses but is out of
    // range gives failed. The last row has both a taken name and a bad x, so its result tells
    // which test comes first.
    const Case cases[] = {
        {L"particleMaker p1 spark.png 0 0 0 0 500 30", CommandResult::failed,
         L"lifetime_min_ms <= 0 || lifetime_max_ms <= 0"},
        {L"particleMaker p1 spark.png 0 0 0 100 -5 30", CommandResult::failed,
         L"lifetime_min_ms <= 0 || lifetime_max_ms <= 0"},
        {L"particleMaker p1 spark.png 0 0 0 100 500 many", CommandResult::invalid_tokens, L""},
        {L"particleMaker p1 missing.png 0 0 0 100 500 30", CommandResult::failed, L""},
        // The name is looked up before the numbers are tested.
        {L"particleMaker pic spark.png x 0 0 100 500 30", CommandResult::failed, L"is being used by different ntype"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        EXPECT_TRUE(log.Contains(c.logged)) << NHelper::WStringToUtf8(c.line);
    }
    // A refusal has to come before the old emitter is removed. The same p1 is still alive, and the
    // root holds just p1 and pic.
    EXPECT_EQ(Find(L"p1"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
    EXPECT_EQ(RootChildren(), 2u);
}

// The rows run in order on the same two emitters and build on each other: a row for an end range
// also expects the start range left by an earlier row. Moving or removing a row can therefore
// break later ones.
TEST_F(CmdHandlerParticleTest, EachSetterWritesItsFieldsOnEveryEmitter) {
    using Check = std::function<void(const sParticleMaker&, const std::string&)>;
    // A null check means that just the result of the line is compared.
    struct Case {
        const wchar_t* line;
        CommandResult result;
        Check check;
    };
    const Vec3f zero{0, 0, 0};
    const Case cases[] = {
        {L"spawnDelayRange p1, p2 10 20.5 99", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             // Delays keep their fraction, and the surplus 99 at the end of the line is ignored.
             EXPECT_EQ(s.spawn_delay_min_ms, 10.0f) << at;
             EXPECT_EQ(s.spawn_delay_max_ms, 20.5f) << at;
         }},
        {L"positionRange p1, p2 -1 -2 -3 1 2 3", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             EXPECT_EQ(s.pos_range_min, (Vec3f{-1, -2, -3})) << at;
             EXPECT_EQ(s.pos_range_max, (Vec3f{1, 2, 3})) << at;
         }},
        {L"rotationRange p1, p2 0 360", CommandResult::success,
         [zero](const sParticleMaker& s, const std::string& at) {
             // The plain setter writes the start and the end range alike. A single number per
             // bound goes to x, and y and z are 0.
             EXPECT_EQ(s.rotation_range_min, zero) << at;
             EXPECT_EQ(s.rotation_range_end_min, zero) << at;
             EXPECT_EQ(s.rotation_range_max, (Vec3f{360, 0, 0})) << at;
             EXPECT_EQ(s.rotation_range_end_max, (Vec3f{360, 0, 0})) << at;
         }},
        {L"endRotationRange p1, p2 90 180", CommandResult::success,
         [zero](const sParticleMaker& s, const std::string& at) {
             // The end setter leaves the start range alone, so this is still the 0 from the row
             // before.
             EXPECT_EQ(s.rotation_range_min, zero) << at;
             EXPECT_EQ(s.rotation_range_end_min, (Vec3f{90, 0, 0})) << at;
             EXPECT_EQ(s.rotation_range_end_max, (Vec3f{180, 0, 0})) << at;
         }},
        {L"zoomRange p1, p2 50% 150%", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             // One percentage per bound is spread over x, y and z, and is stored as 50, not as
             // 0.5.
             EXPECT_EQ(s.zoom_range_min, (Vec3f{50, 50, 50})) << at;
             EXPECT_EQ(s.zoom_range_end_min, (Vec3f{50, 50, 50})) << at;
             EXPECT_EQ(s.zoom_range_max, (Vec3f{150, 150, 150})) << at;
             EXPECT_EQ(s.zoom_range_end_max, (Vec3f{150, 150, 150})) << at;
         }},
        {L"endZoomRange p1, p2 100% 0%", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             EXPECT_EQ(s.zoom_range_min, (Vec3f{50, 50, 50})) << at;
             EXPECT_EQ(s.zoom_range_end_min, (Vec3f{100, 100, 100})) << at;
             // The bounds are stored as written, even with the minimum above the maximum: 100 and
             // 0 are not swapped.
             EXPECT_EQ(s.zoom_range_end_max, (Vec3f{0, 0, 0})) << at;
         }},
        {L"zoomRange p1, p2 50% 60% 70% 80%", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             // Four percentages are x and y of the minimum, then x and y of the maximum; z becomes
             // 100 in both.
             EXPECT_EQ(s.zoom_range_min, (Vec3f{50, 60, 100})) << at;
             EXPECT_EQ(s.zoom_range_max, (Vec3f{70, 80, 100})) << at;
         }},
        {L"endZoomRange p1, p2 1% 2% 3% 4% 5% 6%", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             // Six percentages fill all three axes of both bounds, minimum first.
             EXPECT_EQ(s.zoom_range_end_min, (Vec3f{1, 2, 3})) << at;
             EXPECT_EQ(s.zoom_range_end_max, (Vec3f{4, 5, 6})) << at;
             EXPECT_EQ(s.zoom_range_min, (Vec3f{50, 60, 100})) << at;
         }},
        {L"velocityRange p1, p2 -10 -20 0 10 20 0.5", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             EXPECT_EQ(s.velocity_range_min, (Vec3f{-10, -20, 0})) << at;
             EXPECT_EQ(s.velocity_range_max, (Vec3f{10, 20, 0.5f})) << at;
         }},
        {L"acceleration p1, p2 0 9.8 0", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             EXPECT_EQ(s.acceleration, (Vec3f{0, 9.8f, 0})) << at;
         }},
        // A cg among the targets is skipped with a warning; whole numbers for colours.
        {L"RGBARange p1, pic, p2 255 0 0 255 255 255.9 0 255", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             // The first four numbers are the minimum colour, the last four the maximum. 255.9 is
             // cut to 255.
             EXPECT_EQ(s.colour_range_start_min, CoreMath::Colour(255, 0, 0, 255)) << at;
             EXPECT_EQ(s.colour_range_end_min, CoreMath::Colour(255, 0, 0, 255)) << at;
             EXPECT_EQ(s.colour_range_start_max, CoreMath::Colour(255, 255, 0, 255)) << at;
             EXPECT_EQ(s.colour_range_end_max, CoreMath::Colour(255, 255, 0, 255)) << at;
         }},
        {L"endRGBARange p1, p2 0 0 0 0 10 10 10 10", CommandResult::success,
         [](const sParticleMaker& s, const std::string& at) {
             EXPECT_EQ(s.colour_range_start_min, CoreMath::Colour(255, 0, 0, 255)) << at;
             EXPECT_EQ(s.colour_range_end_min, CoreMath::Colour(0, 0, 0, 0)) << at;
             EXPECT_EQ(s.colour_range_end_max, CoreMath::Colour(10, 10, 10, 10)) << at;
         }},
        // Refused lines change nothing (the last colours stay).
        {L"zoomRange p1, p2 50% 60% 70%", CommandResult::invalid_tokens, nullptr},
        {L"zoomRange p1, p2 50 150", CommandResult::invalid_tokens, nullptr},
        {L"zoomRange p1, p2 50%", CommandResult::invalid_tokens, nullptr},
        {L"RGBARange p1, p2 255 0 0 255 255 255 0", CommandResult::invalid_tokens, nullptr},
        {L"velocityRange p1, p2 1 2 3 4 5 six", CommandResult::invalid_tokens, nullptr},
        {L"acceleration p1, p2 1 2", CommandResult::invalid_tokens,
         [](const sParticleMaker& s, const std::string& at) {
             // Two numbers are too few for a vector, so x and y are not written either: 9.8 is
             // still there from the accepted line.
             EXPECT_EQ(s.acceleration, (Vec3f{0, 9.8f, 0})) << at;
             EXPECT_EQ(s.colour_range_end_max, CoreMath::Colour(10, 10, 10, 10)) << at;
         }},
        // No emitter found: nothing to do, still a success.
        {L"acceleration nobody 1 2 3", CommandResult::success, nullptr},
    };
    ASSERT_EQ(Run(L"particleMaker p1 spark.png 0 0 0 100 500 30"), CommandResult::success);
    ASSERT_EQ(Run(L"particleMaker p2 spark.png 0 0 0 100 500 30"), CommandResult::success);
    ASSERT_EQ(Run(L"cg pic spark.png 0 0 0"), CommandResult::success);
    for (const Case& c : cases) {
        const std::string at = NHelper::WStringToUtf8(c.line);
        log.Clear();
        // An assert, since the rows after a failed one would start from the wrong state.
        ASSERT_EQ(Run(c.line), c.result) << at;
        if (c.check) {
            c.check(Emitter(L"p1"), at + " (p1)");
            c.check(Emitter(L"p2"), at + " (p2)");
        }
    }
}

TEST_F(CmdHandlerParticleTest, ASetterWarnsForOtherTargetsAndRollsBack) {
    SetLine(2);
    ASSERT_EQ(Run(L"particleMaker p1 spark.png 0 0 0 100 500 30"), CommandResult::success);
    ASSERT_EQ(Run(L"cg pic spark.png 0 0 0"), CommandResult::success);
    SetLine(4);
    // pic stands before p1 on purpose: skipping a target of the wrong type must not end the walk
    // through the list.
    ASSERT_EQ(Run(L"RGBARange pic, p1 1 2 3 4 5 6 7 8"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"object: 'pic' is not of type: particle_maker. skipping."));
    SetLine(6);
    ASSERT_EQ(Run(L"spawnDelayRange p1 10 10"), CommandResult::success);
    EXPECT_EQ(Emitter(L"p1").colour_range_start_max, CoreMath::Colour(5, 6, 7, 8));
    EXPECT_EQ(Emitter(L"p1").spawn_delay_max_ms, 10.0f);

    SetLine(5);
    EXPECT_EQ(Emitter(L"p1").spawn_delay_max_ms, 0.0f);
    EXPECT_EQ(Emitter(L"p1").colour_range_start_max, CoreMath::Colour(5, 6, 7, 8));
    SetLine(3);
    EXPECT_EQ(Emitter(L"p1").colour_range_start_max, CoreMath::Colour(255, 255, 255, 255));
}

} // namespace
} // namespace kmr

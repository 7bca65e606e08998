// The flowing image: how its offset advances, wraps and freezes, the lookup shift it draws with,
// and its saved keys.

#include <gtest/gtest.h>

#include "objects/FlowCG.h"
#include "objects/PictureObjectWorld.h"
#include "scene/Playable.h"
#include "scene/Transform.h"

namespace kmr {
namespace {

// Drives a flowing image over a 40 x 20 picture without drawing it: the tests write speed, axis
// and offset straight into the object's current state, call AdvanceFlow or GetUVOffset, and
// compare what comes out. SetUp writes the picture file first, because creation needs its size.
// The rows of a table get a new object apiece, so no offset carries over from one row to the next.
// The last test sends the same state through XML and back, then loads the document again with its
// properties removed.
class FlowCGTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        WriteImage("flow.png", 40, 20);
    }
    // A flow over the 40 x 20 picture with a speed in pixels per second.
    std::shared_ptr<NFlowCG> Flow(float speed, bool vertical = false) {
        // The picture name carries script quotes inside the string, as an argument written in a
        // script would.
        auto obj = NFlowCG::Create(L"flow", L"\"flow.png\"");
        EXPECT_TRUE(obj);
        // EXPECT_TRUE only records a failure and goes on, and the fatal ASSERT macros cannot be
        // used in a function that returns a value. Without this return, a failed creation would be
        // dereferenced on the next line.
        if (!obj) return nullptr;
        sFlowCG& state = obj->GetState(NStateGetMethod::CURRENT);
        state.move_units_per_second = speed;
        // The flag picks the axis: true flows along y, false along x.
        state.direction = vertical;
        return obj;
    }
    static sFlowCG& State(NFlowCG& obj) { return obj.GetState(NStateGetMethod::CURRENT); }
};

TEST_F(FlowCGTest, CreatedAtItsPictureSizeAndRefusedWithoutAPicture) {
    const auto obj = Flow(0.0f);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->GetType(), NType::flow_cg);
    EXPECT_EQ(State(*obj).GetComponent<CTransform>()->GetSize(), Vec3(40.0f, 20.0f, 0.0f));
    EXPECT_EQ(NFlowCG::Create(L"flow", L"missing.png"), nullptr);
}

TEST_F(FlowCGTest, SpeedIsInUnitsPerSecondWhateverTheTickLength) {
    struct Case {
        double delta_ms;
        int ticks;
        float expected;
    };
    // 100 units per second: 1 unit per 10 ms tick, 0.5 per 5 ms tick; nothing for a tick of no
    // length (before the first tick of the engine).
    for (const Case c : {Case{10.0, 1, 1.0f}, Case{10.0, 10, 10.0f}, Case{5.0, 2, 1.0f}, Case{0.0, 3, 0.0f}}) {
        const auto obj = Flow(100.0f);
        for (int i = 0; i < c.ticks; ++i) obj->AdvanceFlow(c.delta_ms);
        // Ten additions of a float step need not sum exactly, hence the tolerance.
        EXPECT_NEAR(State(*obj).offset_px.x(), c.expected, 1e-4f) << c.delta_ms << " x " << c.ticks;
    }
}

TEST_F(FlowCGTest, TheOffsetWrapsAtThePictureSizeKeepingItsSignOnTheFlowAxisOnly) {
    struct Case {
        const char* name;
        bool vertical;
        float speed;
        float start;  // on the flow axis
        float expected;
    };
    // A speed of 1000 and one tick of 10 ms move the offset by 10 pixels, so the start values lie
    // within 10 of the limit where a wrap is expected. The limit is the width of 40 for x and the
    // height of 20 for y.
    const Case cases[] = {
        {"x reaches the width", false, 1000.0f, 35.0f, 5.0f},     // 35 + 10 = 45 -> 5
        {"x negative", false, -1000.0f, -35.0f, -5.0f},          // -45 -> -5
        {"x below the width", false, 1000.0f, 20.0f, 30.0f},
        {"y reaches the height", true, 1000.0f, 15.0f, 5.0f},    // 25 -> 5
        {"y negative", true, -1000.0f, -15.0f, -5.0f},
    };
    for (const Case& c : cases) {
        const auto obj = Flow(c.speed, c.vertical);
        sFlowCG& state = State(*obj);
        // The axis that does not flow starts at 7 rather than 0, so that a reset of it would show
        // as well as a step.
        state.offset_px = c.vertical ? CoreMath::Vector2<float>(7.0f, c.start) : CoreMath::Vector2<float>(c.start, 7.0f);
        obj->AdvanceFlow(10.0);
        EXPECT_NEAR(c.vertical ? state.offset_px.y() : state.offset_px.x(), c.expected, 1e-4f) << c.name;
        // The other axis keeps its value.
        EXPECT_EQ(c.vertical ? state.offset_px.x() : state.offset_px.y(), 7.0f) << c.name;
    }
}

TEST_F(FlowCGTest, PausedFlowsKeepTheirOffsetAndPlayingResumesFromIt) {
    const auto obj = Flow(100.0f);
    obj->AdvanceFlow(10.0);
    State(*obj).GetComponent<CPlayable>()->SetPlayState(PlayState::paused);
    // Three ticks would add 3 units if the pause were ignored.
    for (int i = 0; i < 3; ++i) obj->AdvanceFlow(10.0);
    EXPECT_NEAR(State(*obj).offset_px.x(), 1.0f, 1e-4f);
    State(*obj).GetComponent<CPlayable>()->SetPlayState(PlayState::playing);
    // One tick after resuming gives 2, not 5: the time spent paused is not caught up.
    obj->AdvanceFlow(10.0);
    EXPECT_NEAR(State(*obj).offset_px.x(), 2.0f, 1e-4f);
}

TEST_F(FlowCGTest, TheLookupShiftNegatesXAndTakesNegativeOffsetsFromTheFarEdge) {
    struct Case {
        CoreMath::Vector2<float> offset;
        CoreMath::Vector2<float> uv;
    };
    // For x the shift is the offset negated and brought into the picture: 10 gives 40 - 10 = 30,
    // and -10 gives 10. For y the sign stays: 5 gives 5, and -5 gives 20 - 5 = 15. Both are then
    // divided by the picture size.
    const Case cases[] = {
        {{10.0f, 5.0f}, {30.0f / 40.0f, 5.0f / 20.0f}},
        {{-10.0f, -5.0f}, {10.0f / 40.0f, 15.0f / 20.0f}},
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const auto obj = Flow(0.0f);
        State(*obj).offset_px = c.offset;
        const CoreMath::Vector2<float> uv = obj->GetUVOffset();
        EXPECT_NEAR(uv.x(), c.uv.x(), 1e-6f) << c.offset.x();
        EXPECT_NEAR(uv.y(), c.uv.y(), 1e-6f) << c.offset.y();
        // The range is half open. A zero offset must give 0 and not 40 / 40 = 1.
        EXPECT_GE(uv.x(), 0.0f);
        EXPECT_LT(uv.x(), 1.0f);
    }
}

TEST_F(FlowCGTest, SavedKeysComeBackAndMissingOnesLeaveTheDefaults) {
    const auto obj = Flow(-12.5f, true);
    State(*obj).offset_px = {3.0f, -4.5f};
    pugi::xml_document doc;
    // The cast gives null both for a failed load and for an object of another type. The result is
    // checked only after the document, so a wrong key is reported even when loading fails.
    const auto loaded = std::dynamic_pointer_cast<NFlowCG>(SaveAndLoad(obj, doc));
    const pugi::xml_node properties = doc.child("obj").child("properties");
    EXPECT_STREQ(properties.attribute("direction").as_string(), "1");
    EXPECT_EQ(properties.attribute("move_units_per_second").as_float(), -12.5f);
    ASSERT_TRUE(loaded);
    const sFlowCG& state = State(*loaded);
    EXPECT_TRUE(state.direction);
    EXPECT_EQ(state.move_units_per_second, -12.5f);
    EXPECT_EQ(state.offset_px, CoreMath::Vector2<float>(3.0f, -4.5f));

    // Only the properties go and the rest of the saved object stays, so loading must still succeed
    // and fall back to horizontal flow at speed 0.
    doc.child("obj").remove_child("properties");
    const auto bare = NFlowCG::CreateFromData(doc.child("obj"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(State(*bare).direction);
    EXPECT_EQ(State(*bare).move_units_per_second, 0.0f);
    EXPECT_EQ(NFlowCG::CreateFromData(pugi::xml_node()), nullptr);
}

} // namespace
} // namespace kmr

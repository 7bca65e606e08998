/*
 * Runs tween steps directly through CTweenMgr and checks the value computed, the step's return
 * code and what the step did to the object, the record or a script variable. A step returns 0 to
 * go on, 1 to end the tween and 2 to have the object destroyed. Most appliers are covered by one
 * table whose loop sets play mode, resets the shared fake services, prepares an object, builds its
 * record and applies one step, in that order. The variable tests put two parsers in place instead,
 * since a record names the parser that started it.
 */
#include <cmath>
#include <functional>

#include "TweenTestSupport.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ScriptVars.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "script/ParserServices.h"

namespace tween_test {
namespace {

using namespace kmr;
using Vec3f = CoreMath::Vector3<float>;
// Marks a start or end value as absent: that component then keeps whatever the object holds at
// present.
constexpr float K = kTweenKeepMarker;

class TweenAppliersTest : public TweenWorld {};

TEST_F(TweenAppliersTest, TweenedValue) {
    const TweenInfo up = Record(std::wstring(L"v"), TweenType::MoveX, {0}, {100});
    const TweenInfo down = Record(std::wstring(L"v"), TweenType::MoveX, {100}, {0});
    struct Case {
        const TweenInfo* tween;
        double time;
        float current;
        double expected;
    };
    // A linear tween never takes a value back past where something else put it.
    const Case cases[] = {
        {&up, 500, 30, 50},    {&up, 500, 70, 70},   {&up, 500, 120, 100}, {&up, 1000, 70, 100},
        {&up, 1500, 170, 100}, {&down, 500, 70, 50}, {&down, 500, 30, 30}, {&down, 500, -10, 0},
    };
    // For the rising tween the result is the larger of the curve and the present value, held at
    // the end value. At 500 ms the curve is at 50, so 30 gives 50, 70 stays 70 and 120 is cut to
    // 100. The falling tween mirrors this: 70 gives 50, 30 stays and -10 is raised to 0.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CTweenMgr::GetTweenedValue(*c.tween, c.time, c.current, c.tween->initVals[0],
                                                    c.tween->destVals[0], 1000),
                         c.expected)
            << c.tween->initVals[0] << "->" << c.tween->destVals[0] << " at " << c.time << " from " << c.current;
    }
    // Eased curves and rotations follow the curve whatever the present value.
    const TweenInfo quad = Record(std::wstring(L"v"), TweenType::MoveX, {0}, {100}, 1000, TweenMethod::QuadIn);
    // Half way along quad in is 0.5 x 0.5 = 0.25 of the distance, so the result drops from the
    // present 90 to 25.
    EXPECT_DOUBLE_EQ(CTweenMgr::GetTweenedValue(quad, 500, 90, 0, 100, 1000), 25);
    const TweenInfo back = Record(std::wstring(L"v"), TweenType::MoveX, {0}, {100}, 1000, TweenMethod::BackInOut);
    // This curve dips below its start early on, so the result must not be clamped to the range
    // between start and end.
    EXPECT_LT(CTweenMgr::GetTweenedValue(back, 100, 0, 0, 100, 1000), 0);
    const TweenInfo turn = Record(std::wstring(L"v"), TweenType::RotateZ, {0}, {720});
    // A quarter of 720 is 180. The rule for linear moves would have held the present 300, so
    // rotations have to be left out of it even though their method is linear.
    EXPECT_DOUBLE_EQ(CTweenMgr::GetTweenedValue(turn, 250, 300, 0, 720, 1000), 180);
    // Keep markers, no duration.
    EXPECT_EQ(CTweenMgr::GetTweenedValue(up, 500, 12, K, 100, 1000), 12);
    // One marker on either side is enough to keep the present 12; the marker must not enter the
    // arithmetic as if it were a real start or end.
    EXPECT_EQ(CTweenMgr::GetTweenedValue(up, 500, 12, 0, K, 1000), 12);
    // A zero duration gives the end value at once, which also avoids dividing the time by zero.
    EXPECT_EQ(CTweenMgr::GetTweenedValue(up, 0, 12, 0, 100, 0), 100);
}

// One row per behaviour of one applier: the object is prepared, the record built, one step run
// (in play mode or not), and the result and the object checked.
struct Row {
    const char* name;
    // Play mode matters because speed, acceleration and jump do nothing outside it, and the
    // pointer follows a moved cursor object only within it.
    bool play;
    // Called after arrange, with the object of this row; the record keeps that bare pointer, so
    // the object has to outlive the step.
    std::function<TweenInfo(NObj*)> make;
    // Time since the tween began, in milliseconds. Curve-driven kinds work from this value.
    double time;
    // Length of this one frame in milliseconds. Speed, acceleration, jump and local move add up
    // distance from it, which is why some of their rows leave time at 0.
    double step;
    // Expected return code: 0 goes on, 1 ends the tween, 2 asks for the object to be destroyed.
    int result;
    // Gets the record as the step left it, so a row can also check the velocity that acceleration
    // and jump write back into extra_data.
    std::function<void(NTweened&, const TweenInfo&, FakeTweenServices&)> check;
    // Runs before the record is built. Left null when a fresh object and default services will do.
    std::function<void(NTweened&, FakeTweenServices&)> arrange = nullptr;
    // Text of the condition that must fail exactly once during the step. Null means the row makes
    // no claim about failed checks.
    const char* failedCheck = nullptr;
};

// The layout of extra_data depends on the kind: speed has its stop flags alone, acceleration
// starts with the velocity followed by the flags, and jump has the velocity, then the end
// direction, then the stop direction.
TweenInfo WithExtra(TweenInfo tween, std::vector<float> extra) {
    tween.extra_data = std::move(extra);
    return tween;
}

TweenInfo WithDurationType(TweenInfo tween, TweenInfo::DurationType type) {
    tween.duration.type = type;
    return tween;
}

// Gives the object a collider and fixes the fake's answer to the push-out query. In the rows where
// that push is taken, the object rests one unit short of it: -2 leaves it at -1, -5 at -4, and 1
// at 0. The helper returns void because the fatal assertion inside it requires that; a failure
// there leaves the helper but not the calling row.
void AddWall(NTweened& obj, FakeTweenServices& services, PushOut answer) {
    ASSERT_TRUE(scene_test::Attach(obj, std::make_shared<NColliderRect>(L"body", true)));
    services.pushOut = answer;
}

CoreMath::Colour ColourOf(NTweened& obj) { return obj.Get<CColour>().GetColour(); }

TEST_F(TweenAppliersTest, EveryApplierStep) {
    using DT = TweenInfo::DurationType;
    const Vec3f origin(0, 0, 0);
    // Some rows are easiest to read with the sums done. A speed of 100 per second over a 500 ms
    // step gives 50. Layer 4 at half way is 2 layers, which come out as z 200. Volume from 100 to
    // 0 at 333 ms is 66.7 and is stored as 66.
    const std::vector<Row> rows = {
        // --- colour ---
        {"alpha only: keep markers leave r, g, b exactly", false,
         [](NObj* o) { return Record(o, TweenType::Colour, {K, K, K, 0}, {K, K, K, 255}); }, 500, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) {
             // Half of 255 is 127.5, cut to 127. Red stays at 10.5, which shows that a kept
             // channel is not even passed through the rounding.
             EXPECT_EQ(ColourOf(obj), (CoreMath::Colour{10.5f, 20, 30, 127}));
         },
         [](NTweened& obj, FakeTweenServices&) { obj.Get<CColour>().SetColour({10.5f, 20, 30, 0}); }},
        {"colour channels stop at 0 and 255", false,
         [](NObj* o) { return Record(o, TweenType::Colour, {0, 0, 0, 0}, {255.9f, 256, -1, 300}); }, 1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) {
             // 255.9 and 256 both end at 255, -1 ends at 0, and alpha obeys the same limits as the
             // colours.
             EXPECT_EQ(ColourOf(obj), (CoreMath::Colour{255, 255, 0, 255}));
         }},
        {"hsl turns red into green and keeps alpha", false,
         [](NObj* o) { return Record(o, TweenType::HSL, {0, 100, 50}, {120, 100, 50}); }, 1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) {
             // Hue 120 at full saturation and half lightness is pure green. The three values carry
             // no alpha, so the 77 set beforehand has to survive.
             EXPECT_EQ(ColourOf(obj), (CoreMath::Colour{0, 255, 0, 77}));
         },
         [](NTweened& obj, FakeTweenServices&) { obj.Get<CColour>().SetColour({255, 0, 0, 77}); }},
        {"method 21 changes nothing", false,
         [](NObj* o) {
             // At 1000 ms a linear tween would have brought every channel to 9. The colour staying
             // white shows that the step is skipped, not eased.
             return Record(o, TweenType::Colour, {0, 0, 0, 0}, {9, 9, 9, 9}, 1000, TweenMethod::Idle);
         },
         1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(ColourOf(obj), kColourWhite); }},
        {"kind 28 changes nothing", false, [](NObj* o) { return Record(o, TweenType::Idle, {0}, {9}); }, 1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, 0, 0)); }},
        {"unknown kind is reported and goes on", false, [](NObj* o) { return Record(o, TweenType::unknown, {0}, {9}); },
         1000, 16, 0, [](NTweened&, const TweenInfo&, FakeTweenServices&) {}, nullptr, "false"},
        {"unequal value lengths end the tween", false,
         [](NObj* o) {
             // Two end values against one start value: the lengths are compared before anything is
             // written, so the object stays at 0.
             TweenInfo t = Record(o, TweenType::MoveX, {0}, {9});
             t.destVals.push_back(1);
             return t;
         },
         1000, 16, 1, [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position().x(), 0); },
         nullptr, "tweenInfo.initVals.size() == tweenInfo.destVals.size()"},
        {"a name where an object is needed is reported", false,
         [](NObj*) { return Record(std::wstring(L"obj"), TweenType::RotateZ, {0}, {9}); }, 1000, 16, 1,
         [](NTweened&, const TweenInfo&, FakeTweenServices&) {}, nullptr,
         "std::holds_alternative<NObj*>(tweenInfo.target)"},
        // --- speed ---
        {"speed moves by speed x step in play mode", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::SpeedX, {0}, {100}, 0), {0}); }, 0, 500, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(50, 0, 0)); }},
        {"speed does nothing while editing", false,
         [](NObj* o) { return WithExtra(Record(o, TweenType::SpeedY, {0}, {100}, 0), {0}); }, 0, 500, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, 0, 0)); }},
        {"speed needs its stop flags", true, [](NObj* o) { return Record(o, TweenType::SpeedX, {0}, {100}, 0); }, 0,
         500, 1, [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position().x(), 0); },
         nullptr, "tweenInfo.extra_data.size() == 1"},
        {"speed stopped by an opposing wall ends", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::SpeedX, {0}, {100}, 0), {0}); }, 0, 500, 1,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(-1, 0, 0)); },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {-2, 1}); }},
        {"speed ignores a contact that does not oppose it", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::SpeedX, {0}, {100}, 0), {0}); }, 0, 500, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(50, 0, 0)); },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {2, 2}); }},
        // --- acceleration ---
        {"acceleration integrates velocity and distance", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::AccelerationY, {0}, {100}, 0), {10, 0, 0}); }, 0, 1000,
         0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // The first extra value is the velocity: 10 + 100 per second over one second is 110.
             EXPECT_EQ(t.extra_data[0], 110);
             // The distance uses the mean of the old and new velocity, (10 + 110) / 2 = 60, rather
             // than the new velocity alone, which would give 110.
             EXPECT_EQ(obj.Position(), Vec3f(0, 60, 0));
         }},
        {"acceleration stops at a wall with its flag and stays put", true,
         [](NObj* o) {
             // The second extra value holds the stop flags. This flag matches the direction of
             // travel, so the wall halts the object.
             return WithExtra(Record(o, TweenType::AccelerationX, {0}, {100}, 0), {10, StopOnCollisionXPlus, 0});
         },
         0, 1000, 0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // Only the velocity is cleared. The step still returns 0, so the tween stays alive
             // and can build up speed again from zero.
             EXPECT_EQ(t.extra_data[0], 0);
             EXPECT_EQ(obj.Position(), Vec3f(5, 0, 0));
         },
         [](NTweened& obj, FakeTweenServices& s) {
             // Starting at 5 rather than 0 tells staying put apart from being reset to the origin
             // or moved by the push.
             obj.Get<CTransform>().SetPositionRaw({5, 0, 0});
             AddWall(obj, s, {-3, 1});
         }},
        {"acceleration without the flag takes the pushed position", true,
         [](NObj* o) {
             // The flag is for y while the motion is along x, so it must not trigger a stop.
             return WithExtra(Record(o, TweenType::AccelerationX, {0}, {100}, 0), {10, StopOnCollisionYPlus, 0});
         },
         0, 1000, 0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // Without a matching flag the velocity goes on growing even though the wall holds the
             // object back.
             EXPECT_EQ(t.extra_data[0], 110);
             // The push of -3 applies one unit short, so the object moves back to -2 instead of
             // going forward by 60.
             EXPECT_EQ(obj.Position(), Vec3f(-2, 0, 0));
         },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {-3, 1}); }},
        {"acceleration does nothing while editing", false,
         [](NObj* o) { return WithExtra(Record(o, TweenType::AccelerationX, {0}, {100}, 0), {10, 0, 0}); }, 0, 1000,
         0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // The velocity must stay at 10 as well; changing it while editing would alter the
             // later motion even though nothing moved on screen.
             EXPECT_EQ(t.extra_data[0], 10);
             EXPECT_EQ(obj.Position(), Vec3f(0, 0, 0));
         }},
        // --- jump ---
        {"jump falls under gravity", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::Jump, {20, -10}, {0, 0}, 0), {20, -1, 0}); }, 0, 1000, 0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // The start values are velocity 20 and gravity -10, so after one second the velocity
             // is 10 and the height gained is their mean, 15.
             EXPECT_EQ(t.extra_data[0], 10);
             EXPECT_EQ(obj.Position(), Vec3f(0, 15, 0));
         }},
        {"jump with end direction -1 ends on landing", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::Jump, {20, -10}, {0, 0}, 0), {0, -1, 0}); }, 0, 1000, 1,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, 0, 0)); },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {1, 4}); }},
        {"jump with stop direction -1 lands and keeps running", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::Jump, {20, -10}, {0, 0}, 0), {0, 0, -1}); }, 0, 1000, 0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // Landing clears the velocity but returns 0. With -1 as the second extra value the
             // same landing ends the tween; with -1 as the third it merely stops the fall.
             EXPECT_EQ(t.extra_data[0], 0);
             EXPECT_EQ(obj.Position(), Vec3f(0, 0, 0));
         },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {1, 4}); }},
        {"jump does nothing while editing", false,
         [](NObj* o) { return WithExtra(Record(o, TweenType::Jump, {20, -10}, {0, 0}, 0), {20, -1, 0}); }, 0, 1000, 0,
         [](NTweened& obj, const TweenInfo& t, FakeTweenServices&) {
             // As with acceleration, the stored velocity has to stay untouched outside play mode.
             EXPECT_EQ(t.extra_data[0], 20);
             EXPECT_EQ(obj.Position(), Vec3f(0, 0, 0));
         }},
        {"jump needs its two start values", true,
         [](NObj* o) { return WithExtra(Record(o, TweenType::Jump, {20}, {0}, 0), {20, -1, 0}); }, 0, 1000, 1,
         [](NTweened&, const TweenInfo&, FakeTweenServices&) {}, nullptr, "tweenInfo.initVals.size() == 2"},
        // --- move ---
        {"move x halfway", false, [](NObj* o) { return Record(o, TweenType::MoveX, {0}, {100}); }, 500, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(50, 0, 0)); }},
        {"move layer works in script z", false, [](NObj* o) { return Record(o, TweenType::MoveLayer, {0}, {4}); },
         500, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, 0, 200)); }},
        {"move stopped by an opposing wall ends there", false,
         [](NObj* o) { return Record(o, TweenType::MoveY, {0}, {100}); }, 500, 16, 1,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, -4, 0)); },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {-5, 3}); }},
        {"move z stopped by a z contact", false, [](NObj* o) { return Record(o, TweenType::MoveZ, {0}, {-100}); },
         500, 16, 1,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, 0, 2)); },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {3, 6}); }},
        {"moving the cursor in play mode moves the pointer", true,
         [](NObj* o) { return Record(o, TweenType::MoveX, {0}, {100}); }, 500, 16, 0,
         [](NTweened&, const TweenInfo&, FakeTweenServices& s) {
             // Fatal, because the next line indexes the first entry; it leaves this check only,
             // not the whole table.
             ASSERT_EQ(s.warps.size(), 1u);
             // The pointer takes both coordinates from the object: x is the tweened 50, y is the 7
             // set beforehand.
             EXPECT_EQ(s.warps[0], (CoreMath::Vector2<float>{50, 7}));
         },
         [](NTweened& obj, FakeTweenServices& s) {
             // A borrowed pointer. The object lives for this row alone, and the next row's fresh
             // services drop the pointer.
             s.cursor = &obj;
             obj.Get<CTransform>().SetPositionRaw({0, 7, 0});
         }},
        {"moving the cursor while editing leaves the pointer", false,
         [](NObj* o) { return Record(o, TweenType::MoveX, {0}, {100}); }, 500, 16, 0,
         [](NTweened&, const TweenInfo&, FakeTweenServices& s) { EXPECT_TRUE(s.warps.empty()); },
         [](NTweened& obj, FakeTweenServices& s) { s.cursor = &obj; }},
        // --- local move ---
        {"local move goes along the turned axis", false,
         [](NObj* o) { return Record(o, TweenType::LocalMoveX, {0}, {100}); }, 1000, 1000, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) {
             // A quarter turn about z points the object's own x axis along world y, so the whole
             // distance of 100 shows up there. The margin absorbs rounding in the rotation.
             EXPECT_NEAR(obj.Position().x(), 0, 1e-4);
             EXPECT_NEAR(obj.Position().y(), 100, 1e-4);
         },
         [](NTweened& obj, FakeTweenServices&) { obj.Get<CTransform>().SetRotation({0, 0, 90}); }},
        {"endless local move runs at its speed", true,
         [](NObj* o) { return WithDurationType(Record(o, TweenType::LocalMoveY, {0}, {100}, 0), DT::endless); }, 0,
         250, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(0, 25, 0)); }},
        {"local move stopped by a wall against its direction ends", false,
         [](NObj* o) { return Record(o, TweenType::LocalMoveX, {0}, {-100}); }, 1000, 1000, 1,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Position(), Vec3f(1, 0, 0)); },
         [](NTweened& obj, FakeTweenServices& s) { AddWall(obj, s, {2, 2}); }},
        // --- tile move ---
        {"tile move does not advance at exactly a quarter tile", false,
         [](NObj* o) { return Record(o, TweenType::TileMoveX, {0}, {72}); }, 1000, 16, 0,
         [](NTweened&, const TweenInfo&, FakeTweenServices& s) {
             // The figures fit tiles of 32 with the centre of tile 2 at 80 and a quarter tile of
             // 8. A position of 72 is exactly 8 away, so the comparison has to be strict; 73 in
             // the next row is 7 away and does advance.
             EXPECT_EQ(s.route.size(), 2u);
             EXPECT_FALSE(s.currentTile);
         },
         [](NTweened&, FakeTweenServices& s) { s.route = {{2, 0}, {3, 0}}; }},
        {"tile move advances inside a quarter tile", false,
         [](NObj* o) { return Record(o, TweenType::TileMoveX, {0}, {73}); }, 1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices& s) {
             EXPECT_EQ(obj.Position().x(), 73);
             EXPECT_EQ(s.route.size(), 1u);
             // The tile just reached is taken off the front of the route and becomes the current
             // one, leaving {3, 0} as the next goal.
             EXPECT_EQ(s.currentTile, (CoreMath::Vector2<int>{2, 0}));
         },
         [](NTweened&, FakeTweenServices& s) { s.route = {{2, 0}, {3, 0}}; }},
        {"tile move counts the offset from the tile centre", false,
         [](NObj* o) { return Record(o, TweenType::TileMoveY, {0}, {60}); }, 1000, 16, 0,
         [](NTweened&, const TweenInfo&, FakeTweenServices& s) { EXPECT_TRUE(s.route.empty()); },
         [](NTweened&, FakeTweenServices& s) {
             // The centre of tile 1 is at 48 and the offset of 10 moves the goal to 58, so 60 is 2
             // away. Measured from the bare centre it would be 12 away, outside the quarter tile,
             // and the route would remain.
             s.route = {{0, 1}};
             s.routeOffset = {0, 10};
         }},
        {"tile move without a walk area keeps its route", false,
         [](NObj* o) { return Record(o, TweenType::TileMoveX, {0}, {80}); }, 1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices& s) {
             // The move itself does not depend on the walk area; just the route bookkeeping is
             // left out.
             EXPECT_EQ(obj.Position().x(), 80);
             EXPECT_EQ(s.route.size(), 1u);
         },
         [](NTweened&, FakeTweenServices& s) {
             // The end value of 80 is right at the centre of this tile, so distance cannot be what
             // keeps the entry in the route.
             s.route = {{2, 0}};
             s.walkArea = false;
         }},
        // --- rotate, zoom, volume ---
        {"rotation follows the curve past the present angle", false,
         [](NObj* o) { return Record(o, TweenType::RotateZ, {0}, {720}); }, 250, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) {
             // 250 ms of 1000 is a quarter of 720, so the angle goes back from 300 to 180 where a
             // linear move would have waited.
             EXPECT_EQ(obj.Get<CTransform>().GetRotation(), Vec3f(0, 0, 180));
         },
         [](NTweened& obj, FakeTweenServices&) { obj.Get<CTransform>().SetRotation({0, 0, 300}); }},
        {"zoom y halfway", false, [](NObj* o) { return Record(o, TweenType::ZoomY, {100}, {200}); }, 500, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) {
             // Scale is in percent, with an untouched axis reading 100, so half way from 100 to
             // 200 is 150.
             EXPECT_NEAR(obj.Get<CTransform>().GetScale().y(), 150, 1e-3);
             EXPECT_NEAR(obj.Get<CTransform>().GetScale().x(), 100, 1e-3);
         }},
        {"volume above 100 is kept", false, [](NObj* o) { return Record(o, TweenType::Volume, {0}, {300}); }, 1000,
         16, 0, [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Get<CVolume>().val, 300); }},
        {"volume stops at 0 and 1000", false, [](NObj* o) { return Record(o, TweenType::Volume, {0}, {1200.7f}); },
         1000, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Get<CVolume>().val, 1000); }},
        {"volume truncates", false, [](NObj* o) { return Record(o, TweenType::Volume, {100}, {0}); }, 333, 16, 0,
         [](NTweened& obj, const TweenInfo&, FakeTweenServices&) { EXPECT_EQ(obj.Get<CVolume>().val, 66); },
         [](NTweened& obj, FakeTweenServices&) { obj.Get<CVolume>().val = 100; }},
        {"volume needs one value", false,
         [](NObj* o) { return Record(o, TweenType::Volume, {0, 0}, {1, 1}); }, 1000, 16, 1,
         [](NTweened&, const TweenInfo&, FakeTweenServices&) {}, nullptr, "initVals.size() == 1"},
        // --- shader, delayed destroy ---
        {"shader is checked and changes nothing", false, [](NObj* o) { return Record(o, TweenType::Shader, {0}, {1}); },
         1000, 16, 0, [](NTweened&, const TweenInfo&, FakeTweenServices&) {}},
        {"shader needs one value", false, [](NObj* o) { return Record(o, TweenType::Shader, {0, 0}, {1, 1}); }, 1000,
         16, 1, [](NTweened&, const TweenInfo&, FakeTweenServices&) {}, nullptr, "initVals.size() == 1"},
        {"delayed destroy waits", false, [](NObj* o) { return Record(o, TweenType::DelayedDestroy, {}, {}, 500); },
         499.9, 16, 0, [](NTweened&, const TweenInfo&, FakeTweenServices&) {}},
        {"delayed destroy destroys on time", false,
         [](NObj* o) { return Record(o, TweenType::DelayedDestroy, {}, {}, 500); }, 500, 16, 2,
         [](NTweened&, const TweenInfo&, FakeTweenServices&) {}},
        {"delayed destroy needs a total time", false,
         [](NObj* o) {
             // The time is already up, so accepting this duration type would return 2 and destroy
             // the object; the expected 1 ends the tween and leaves the object alone.
             return WithDurationType(Record(o, TweenType::DelayedDestroy, {}, {}, 500), DT::unit_per_sec);
         },
         500, 16, 1, [](NTweened&, const TweenInfo&, FakeTweenServices&) {}, nullptr,
         "tweenInfo.duration.type == TweenInfo::DurationType::total_time_ms"},
    };
    for (const auto& row : rows) {
        // Adds the row name to failure messages, since every row fails at the same source lines.
        SCOPED_TRACE(row.name);
        if (row.play) {
            StartPlay(0);
        } else {
            // Needed explicitly, because play mode would otherwise carry over from an earlier row.
            StopPlay();
        }
        // Clears the route, walls, cursor and recorded warps of the row before. It has to come
        // ahead of arrange, which fills these in for the current row.
        services = FakeTweenServices();
        // Several rows expect the same condition to fail, such as the one-value check of volume
        // and shader, so the count is compared with its value before the step.
        const int checksBefore = row.failedCheck ? FailedChecks(row.failedCheck) : 0;
        auto obj = std::make_shared<NTweened>(L"obj");
        if (row.arrange) row.arrange(*obj, services);
        TweenInfo tween = row.make(obj.get());
        // The step takes the record itself and may change it; the check below reads that same
        // record.
        EXPECT_EQ(Mgr().applyTween(tween, row.time, row.step), row.result);
        row.check(*obj, tween, services);
        if (row.failedCheck) {
            EXPECT_EQ(FailedChecks(row.failedCheck), checksBefore + 1);
        }
    }
}

// A collider alone lacks the parts these kinds work on. That ends the tween as an ordinary case,
// without reporting a failed check.
TEST_F(TweenAppliersTest, ObjectWithoutTheComponentEndsSilently) {
    auto bare = std::make_shared<NColliderRect>(L"bare", false);
    for (TweenType type : {TweenType::Colour, TweenType::MoveX, TweenType::Volume}) {
        // Four values suit colour but not volume, which insists on one. Since no check may fail
        // here, the missing component has to be noticed before the number of values is tested.
        TweenInfo tween = Record(static_cast<NObj*>(bare.get()), type, {0, 0, 0, 0}, {1, 1, 1, 1});
        EXPECT_EQ(Mgr().applyTween(tween, 500, 16), 1) << static_cast<int>(type);
    }
    EXPECT_EQ(AllFailedChecks(), 0);
}

// Local move adds up a share per frame rather than setting an absolute position, so errors could
// gather over uneven frames.
TEST_F(TweenAppliersTest, LocalMoveTravelsExactlyItsDistance) {
    auto obj = std::make_shared<NTweened>(L"walker");
    TweenInfo tween = Record(static_cast<NObj*>(obj.get()), TweenType::LocalMoveX, {0}, {100});
    // Uneven steps, the last one past the end, as the frame times fall.
    double time = 0;
    // The steps add up to 1050 ms for a 1000 ms tween. The last one starts at 700, so just 300 of
    // its 350 ms may count; taking it whole would end at 105.
    for (double step : {0.0, 1.0, 16.0, 33.0, 250.0, 400.0, 350.0}) {
        time += step;
        // Returns 0 even past the end: running out of time is not reported by this step for a
        // local move.
        EXPECT_EQ(Mgr().applyTween(tween, time, step), 0);
    }
    EXPECT_NEAR(obj->Position().x(), 100, 1e-4);
}

// Keeps two parsers alive, main and sub, with sub as the current one, so a test can tell the
// parser named in the record from the one that happens to be running.
class VarChangeTest : public TweenWorld {
protected:
    void SetUp() override {
        TweenWorld::SetUp();
        CParserMgr::CreateInstance();
        RegisterScriptSeams();
        main = Parser::CreateFromText(L"main.txt", NFilepath(L"/Scripts/main.txt"), L"a\n", 1);
        ASSERT_TRUE(main && CParserMgr::GetInstance().InitWithParser(main));
        sub = Parser::CreateFromText(L"sub.txt", NFilepath(L"/Scripts/sub.txt"), L"a\n", 1);
        ASSERT_TRUE(sub && CParserMgr::GetInstance().PushParser(sub));
        // Makes sub current. Writing to the current parser by mistake would then show up as a
        // change in sub.
        CParserMgr::GetInstance().SetParserIndex(1);
        // The record finds its parser by this id, so equal ids would make the tests below
        // meaningless.
        ASSERT_NE(main->info.unique_id, sub->info.unique_id);
    }
    // The fixture's own references go before the parser manager, and the base class is torn down
    // last, the reverse of the setup.
    void TearDown() override {
        main.reset();
        sub.reset();
        CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        TweenWorld::TearDown();
    }
    // Creates the variable or replaces it, type included, so a test controls whether it starts as
    // an integer, a float or text.
    static void SetLocal(Parser& parser, const std::wstring& name, VNVar value) {
        parser.Variables.getCurValForWrite().vars[name] = std::move(value);
    }
    // Returns a reference into the parser's own storage, so read it afresh after each step instead
    // of holding on to it. A name that does not exist throws.
    static const Calc::Token& Local(Parser& parser, const std::wstring& name) {
        return *parser.Variables.getCurValInPlace(true).vars.at(name).value;
    }
    // Quad in over 1000 ms: at 500 ms the value has covered a quarter of the way. The id decides
    // whose variables are searched first.
    TweenInfo VarTween(const std::wstring& name, float from, float to, int parserId) {
        TweenInfo tween = Record(name, TweenType::VarChange, {from}, {to}, 1000, TweenMethod::QuadIn);
        tween.source_script_id = parserId;
        return tween;
    }
    std::shared_ptr<Parser> main;
    std::shared_ptr<Parser> sub;
};

TEST_F(VarChangeTest, WritesTheVariableOfTheParserThatStartedIt) {
    // Guards the point of the test: the writes below must reach main although sub is current.
    ASSERT_EQ(CParserMgr::GetInstance().CurParser(), sub);
    // A whole number given as a float is stored with the integer type, as the type check below
    // confirms, while 0.5 is stored as a float.
    SetLocal(*main, L"n", VNVar(0.0f, VNVarRange::TEMP_LOCAL));
    SetLocal(*sub, L"n", VNVar(0.0f, VNVarRange::TEMP_LOCAL));
    SetLocal(*main, L"f", VNVar(0.5f, VNVarRange::TEMP_LOCAL));
    TweenInfo integer = VarTween(L"n", 0, 20, main->info.unique_id);
    EXPECT_EQ(Mgr().applyTween(integer, 500, 16), 0);  // quad in: 20 x 0.25 = 5
    EXPECT_EQ(Local(*main, L"n").number, 5);
    // The variable of the same name in the current parser must be left alone.
    EXPECT_EQ(Local(*sub, L"n").number, 0);

    // An integer takes the whole part and stays an integer; a float takes the value as it is.
    integer.destVals = {10};
    // The variable already holds 5, but an eased curve does not wait for the present value, so it
    // goes back to 2.
    EXPECT_EQ(Mgr().applyTween(integer, 500, 16), 0);  // 2.5
    EXPECT_EQ(Local(*main, L"n").type, Calc::TokenType::INTEGER);
    EXPECT_EQ(Local(*main, L"n").number, 2);
    TweenInfo real = VarTween(L"f", 0, 10, main->info.unique_id);
    EXPECT_EQ(Mgr().applyTween(real, 500, 16), 0);
    EXPECT_EQ(Local(*main, L"f").type, Calc::TokenType::FLOAT);
    EXPECT_EQ(Local(*main, L"f").number, 2.5);

    // Not among the parser's variables (or the parser is gone): the system variables.
    CoreHelper::ScriptVars().Variables.getCurValForWrite().Write()[L"g"] = VNVar(1.0f, VNVarRange::TEMP_GLOBAL);
    TweenInfo global = VarTween(L"g", 0, 100, 999);
    EXPECT_EQ(Mgr().applyTween(global, 1000, 16), 0);
    // At 1000 ms the curve is complete, so the full 100 is expected.
    EXPECT_EQ(CoreHelper::ScriptVars().Variables.getCurVal(true).Get().at(L"g").value->number, 100);
    // Falling back to the system variables is a normal path and must not be reported as a failed
    // check.
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(VarChangeTest, MissingOrTextVariablesEndTheTween) {
    SetLocal(*main, L"s", VNVar(std::wstring(L"abc"), VNVarRange::TEMP_LOCAL));
    // Discards what the setup may have logged, so the text searched below comes from the two
    // steps.
    TakeLog();
    TweenInfo missing = VarTween(L"nothing", 0, 1, main->info.unique_id);
    EXPECT_EQ(Mgr().applyTween(missing, 500, 16), 1);
    TweenInfo text = VarTween(L"s", 0, 1, main->info.unique_id);
    EXPECT_EQ(Mgr().applyTween(text, 500, 16), 1);
    const std::wstring log = TakeLog();
    EXPECT_TRUE(Contains(log, L"var: 'nothing' does not exist")) << log;
    EXPECT_TRUE(Contains(log, L"var: 's' type is not a number")) << log;
    // The refused step must not turn the text into a number.
    EXPECT_EQ(Local(*main, L"s").type, Calc::TokenType::STRING);

    auto obj = std::make_shared<NTweened>(L"obj");
    TweenInfo onObject = VarTween(L"n", 0, 1, main->info.unique_id);
    // Replaces the variable name with an object, the opposite mismatch to the rotation row that
    // was given a name.
    onObject.target = static_cast<NObj*>(obj.get());
    EXPECT_EQ(Mgr().applyTween(onObject, 500, 16), 1);
    // A wrong kind of target counts as a failed check, whereas a missing or text variable is
    // written to the log.
    EXPECT_EQ(FailedChecks("std::holds_alternative<std::wstring>(tweenInfo.target)"), 1);
}

} // namespace
} // namespace tween_test

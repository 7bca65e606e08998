/*
 * Checks the small calculations that tweens rest on: hue, saturation and lightness values,
 * trapezoid distance, direction bit sets and the push back from a collider. Most tests call the
 * functions directly with tables of cases. The last one uses the fixture from the support header,
 * whose fake service returns a preset push-out and records who was asked, so it can check both
 * where the object stops and which queries led there.
 */
#include "TweenTestSupport.h"
#include "tween/ColourHSL.h"
#include "tween/TweenSupport.h"

namespace tween_test {
namespace {

using namespace kmr;
using Vec3f = CoreMath::Vector3<float>;

TEST(ColourHSLTest, OutOfRangeValuesWrapTheHueAndClampTheRest) {
    struct Case {
        float h, s, l;
        double eh, es, el;
    };
    // The hue wraps by whole turns, so -400 becomes -40 and then 320. Exactly 360 stays 360, while
    // -360 and 720 end at 0. Saturation and lightness are cut to 0..100 instead.
    const Case cases[] = {
        {-30, 50, 50, 330, 50, 50},  {400, 50, 50, 40, 50, 50},    {-400, 150, 50, 320, 100, 50},
        {-360, 50, 50, 0, 50, 50},   {360, 50, 50, 360, 50, 50},   {720, -20, 130, 0, 0, 100},
        {120, 100, 0, 120, 100, 0},
    };
    for (const auto& c : cases) {
        const ColourHSL hsl(c.h, c.s, c.l);
        EXPECT_DOUBLE_EQ(hsl.h, c.eh) << c.h;
        EXPECT_DOUBLE_EQ(hsl.s, c.es) << c.s;
        EXPECT_DOUBLE_EQ(hsl.l, c.el) << c.l;
        // EXPECT_DOUBLE_EQ takes -0.0 as equal to 0, so a negative zero left by wrapping -360
        // would only show up here.
        EXPECT_FALSE(std::signbit(hsl.h)) << c.h;
    }
}

TEST(ColourHSLTest, ConvertsToAndFromColour) {
    const ColourHSL red = ColourHSL::FromColour({255, 0, 0, 10});
    EXPECT_DOUBLE_EQ(red.h, 0);
    EXPECT_DOUBLE_EQ(red.s, 100);
    EXPECT_DOUBLE_EQ(red.l, 50);
    const ColourHSL blue = ColourHSL::FromColour({0, 0, 255, 255});
    EXPECT_NEAR(blue.h, 240, 1e-4);
    EXPECT_EQ(ColourHSL(0, 0, 50).ToColour(), (CoreMath::Colour{127.5f, 127.5f, 127.5f, 255}));
    EXPECT_EQ(ColourHSL(120, 100, 50).ToColour(), (CoreMath::Colour{0, 255, 0, 255}));
    // A full turn of the wrapped hue is the same colour.
    EXPECT_EQ(ColourHSL(-240, 100, 50).ToColour(), ColourHSL(120, 100, 50).ToColour());
}

TEST(TweenSupportTest, TrapezoidDistanceAndDirectionBits) {
    EXPECT_EQ(TweenHelper::TrapezoidDistance(2, 4, 3), 9);
    EXPECT_EQ(TweenHelper::TrapezoidDistance(0, -10, 1), -5);
    struct Case {
        float mask;
        std::set<int> bits;
    };
    // The mask loses its fraction first, so 5.9 counts as 5, which is 1 + 4. Only the six bits
    // from 1 to 32 are reported: 64 gives nothing, and neither does 1e20, which no int can hold.
    const Case cases[] = {{5.9f, {1, 4}}, {64, {}}, {63, {1, 2, 4, 8, 16, 32}}, {12, {4, 8}}, {0, {}}, {1e20f, {}}};
    for (const auto& c : cases) EXPECT_EQ(DirectionBitsToSet(c.mask), c.bits) << c.mask;
}

TEST(TweenSupportTest, PushBackOnlyWhenTheContactOpposesTheMovement) {
    const Vec3f at(10, 20, 30);
    struct Case {
        Vec3f movement;
        int direction;
        Vec3f position;
        int result;
    };
    // The signed distance is added on the contact's axis whatever the direction: from x = 10, -3
    // gives 7 both for movement along +x with direction 1 and along -x with direction 2.
    // Directions 1, 3 and 5 oppose positive movement, 2, 4 and 6 negative; 7 matches no axis.
    const Case cases[] = {
        {{5, 0, 0}, 1, {7, 20, 30}, 1},     {{5, 0, 0}, 2, at, 0},           {{5, 0, 0}, 3, at, 0},
        {{5, 0, 0}, 4, at, 0},              {{-5, 0, 0}, 2, {7, 20, 30}, 2}, {{-5, 0, 0}, 1, at, 0},
        {{0, 5, 0}, 3, {10, 17, 30}, 3},    {{0, -5, 0}, 4, {10, 17, 30}, 4}, {{0, 0, 5}, 5, {10, 20, 27}, 5},
        {{0, 0, -5}, 6, {10, 20, 27}, 6},   {{0, 0, -5}, 5, at, 0},           {{5, 5, 0}, 7, at, 0},
        {{0, 0, 0}, 3, at, 3},  // no movement: handed back as it came
    };
    for (const auto& c : cases) {
        const CollisionStop stop = PushBackFromCollision(at, c.movement, c.direction, -3.0f);
        EXPECT_EQ(stop.direction, c.result) << c.direction;
        EXPECT_EQ(stop.position, c.position) << c.direction;
    }
}

class CollisionStopTest : public TweenWorld {};

TEST_F(CollisionStopTest, OnlyTheFirstAliveCollidingChildIsAsked) {
    auto mover = std::make_shared<NTweened>(L"mover");
    TweenInfo tween;
    tween.screenspace_name = L"main";
    auto& state = mover->GetAbstractState(NStateGetMethod::CURRENT);
    services.pushOut = {-2.0f, 1};

    // Without a child that keeps others out, nothing stops the object.
    auto open = std::make_shared<NColliderRect>(L"open", false);
    ASSERT_TRUE(scene_test::Attach(*mover, open));
    CollisionStop stop = position_xyz_after_any_immovable_collision(state, {0, 0, 0}, {5, 0, 0}, tween);
    EXPECT_EQ(stop.direction, 0);
    EXPECT_EQ(stop.position, Vec3f(5, 0, 0));
    EXPECT_TRUE(services.queries.empty());

    auto gone = std::make_shared<NColliderRect>(L"gone", true);
    auto first = std::make_shared<NColliderRect>(L"first", true);
    auto second = std::make_shared<NColliderRect>(L"second", true);
    for (const auto& child : {gone, first, second}) ASSERT_TRUE(scene_test::Attach(*mover, child));
    gone->setRunState(TERMINATED);

    // The one-unit probe meets the wall already.
    stop = position_xyz_after_any_immovable_collision(state, {0, 0, 0}, {5, 0, 0}, tween);
    // The probe stands at x = 1, and the push-out of -2 takes it to -1. Just one query is made:
    // open lets others in, gone is terminated, and second comes after first.
    EXPECT_EQ(stop.direction, 1);
    EXPECT_EQ(stop.position, Vec3f(-1, 0, 0));
    EXPECT_EQ(services.queries, (std::vector<std::wstring>{L"first@main"}));

    // A contact that does not oppose the movement: the wanted position is asked too.
    services.queries.clear();
    // Direction 2 opposes movement along -x, but this movement goes along +x, so neither of the
    // two queries stops the object.
    services.pushOut = {2.0f, 2};
    stop = position_xyz_after_any_immovable_collision(state, {0, 0, 0}, {5, 0, 0}, tween);
    EXPECT_EQ(stop.direction, 0);
    EXPECT_EQ(stop.position, Vec3f(5, 0, 0));
    EXPECT_EQ(services.queries.size(), 2u);
    EXPECT_EQ(AllFailedChecks(), 0);
}

} // namespace
} // namespace tween_test

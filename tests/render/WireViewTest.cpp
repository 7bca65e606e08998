// The wireframe debug views without GL: which draws pass their switches, in which colour, and
// where the collider view places the outlines of rectangle and sphere colliders.

#include <memory>

#include <glm/ext/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "physics/ColliderRect.h"
#include "render/RenderTestSupport.h"
#include "scene/Collider.h"
#include "world3d/CameraMgr.h"

namespace render_test {
namespace {

using Names = std::vector<std::string>;
using Colour = CoreMath::Colour;

constexpr Colour kMagenta(255, 0, 255, 255);
constexpr Colour kGreen(0, 255, 0, 255);

// Holds a transform, a node and a collider but no picture component, so an outline is all that an
// object of this state is expected to add to a frame.
struct sCollider : kmr::NState_Abstract {
    sCollider() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CNode>();
        AddComponent<kmr::CCollider>();
    }
};

// Fixes the object type at compile time, so objects of several types can be built from the same
// state with only a name. That is how one test sets outlined types beside a type the view has to
// skip.
template <kmr::NType Type>
class NColliderOf : public NDrawnOf<sCollider> {
public:
    explicit NColliderOf(std::wstring name) : NDrawnOf<sCollider>(std::move(name), Type) {}
};

// Where the matrix takes a point of the mesh.
glm::vec3 Apply(const glm::mat4& m, float x, float y, float z) {
    // The 1 in w makes this a point, so the matrix's translation counts. The division by w changes
    // nothing while the view-projection is the identity, but keeps the result right for a
    // projecting matrix.
    const glm::vec4 p = m * glm::vec4(x, y, z, 1.0f);
    return glm::vec3(p) / p.w;
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

// Tests set the switches through Vars(), draw through Render(), then read shape, matrix and colour
// from WireDraws() or the order of calls from Events(). Both records are cleared by hand where a
// later draw in the same test is compared as a whole.
class WireViewTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Never updated here, so every view-projection is the identity and the outlines stay in
        // world units.
        kmr::CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        // The switches count in this mode. In mode 1, as the first test's table shows, the
        // collider outlines stay away even with their switch on, so the later tests would record
        // nothing.
        Vars().runMode = 2;
    }
    void TearDown() override {
        // The camera manager goes first and its seams next, so the base class is not torn down
        // under a live camera manager.
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        RenderTest::TearDown();
    }

    static kmr::CoreVars& Vars() { return kmr::CoreHelper::CoreVars(); }

    static kmr::CCollider& ColliderOf(kmr::NObj& obj) {
        // The component pointer is dereferenced unchecked, so the object's state must include a
        // CCollider.
        return *obj.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CCollider>();
    }
    // Drops matrix and colour, so a whole run of draws can be compared with a plain list, order
    // included.
    static std::vector<kmr::WireShape> Shapes() {
        std::vector<kmr::WireShape> shapes;
        for (const WireDraw& draw : WireDraws()) shapes.push_back(draw.shape);
        return shapes;
    }
};

TEST_F(WireViewTest, EachDrawPassesOnlyItsOwnSwitchAndOnlyAForcedBoxDrawsInTheGame) {
    using kmr::WireShape;
    struct Case {
        int run_mode;
        bool bounding_boxes;
        bool colliders;
        bool force;
        std::vector<WireShape> expected;  // box, collider box, sphere, in that order of calls
    };
    // The last two rows differ only in force: in mode 1 both switches are on and still nothing
    // passes, until force lets through the plain box alone. In the mode 3 row the two box entries
    // come from two different calls, DrawWireBox and DrawWireColliderBox, which record the same
    // shape.
    const Case cases[] = {
        {2, false, false, false, {}},
        {2, true, false, false, {WireShape::box}},
        {2, false, true, false, {WireShape::box, WireShape::sphere}},
        {2, false, false, true, {WireShape::box}},
        {3, true, true, false, {WireShape::box, WireShape::box, WireShape::sphere}},
        {1, true, true, false, {}},
        {1, true, true, true, {WireShape::box}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run mode " << c.run_mode << " boxes " << c.bounding_boxes << " colliders "
                                        << c.colliders << " force " << c.force);
        Vars().runMode = c.run_mode;
        Vars().editorBoundingBoxDisplay = c.bounding_boxes;
        Vars().viewColliders = c.colliders;
        // Without this, the shapes of the earlier rows would stand in front of this row's.
        WireDraws().clear();
        Render().DrawWireBox(glm::mat4(1.0f), kGreen, c.force);
        Render().DrawWireColliderBox(glm::mat4(1.0f));
        Render().DrawWireSphere(glm::mat4(1.0f));
        EXPECT_EQ(Shapes(), c.expected);
    }
}

TEST_F(WireViewTest, BoxesAreUnitBoxesInTheCallersColourAndCollidersAreMagenta) {
    Vars().editorBoundingBoxDisplay = true;
    Vars().viewColliders = true;
    // The scale applies first and the move second: the unit box's corner (0.5, 0.5, 0.5) becomes
    // (10, 5, 1) and then (15, 11, 1).
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 6.0f, 0.0f)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(20.0f, 10.0f, 2.0f));
    Render().DrawWireBox(m, kGreen, false);
    Render().DrawWireColliderBox(m);
    Render().DrawWireSphere(m);
    ASSERT_EQ(WireDraws().size(), 3u);
    // The box mesh's corners (±1) land on the unit box's (±0.5); the sphere keeps radius 1.
    ExpectNear(Apply(WireDraws()[0].matrix, 1, 1, 1), {15.0f, 11.0f, 1.0f});
    ExpectNear(Apply(WireDraws()[1].matrix, -1, -1, -1), {-5.0f, 1.0f, -1.0f});
    // The sphere's matrix is not halved: 1 * 20 + 5 = 25, where the box's halving would give 15.
    ExpectNear(Apply(WireDraws()[2].matrix, 1, 0, 0), {25.0f, 6.0f, 0.0f});
    EXPECT_EQ(WireDraws()[0].colour, kGreen);
    EXPECT_EQ(WireDraws()[1].colour, kMagenta);
    EXPECT_EQ(WireDraws()[2].colour, kMagenta);
}

TEST_F(WireViewTest, TheColliderBoxDrawsWithoutDepthTestAndThenFollowsTheSetting) {
    Vars().viewColliders = true;
    // Both values are needed: a draw that simply switched the depth test on afterwards would pass
    // with true and fail only with false.
    for (const bool use_depth_test : {true, false}) {
        SCOPED_TRACE(use_depth_test);
        Sys().display.use_depth_test.getCurValForWrite() = use_depth_test;
        Events().clear();
        Render().DrawWireColliderBox(glm::mat4(1.0f));
        EXPECT_EQ(Events(), (Names{"depth:0", "wire:box", use_depth_test ? "depth:1" : "depth:0"}));
    }
    // The sphere leaves the depth test alone.
    Events().clear();
    Render().DrawWireSphere(glm::mat4(1.0f));
    EXPECT_EQ(Events(), (Names{"wire:sphere"}));
}

TEST_F(WireViewTest, TheColliderViewOutlinesOnlyActiveCollidersOfItsThreeTypes) {
    // A rectangle collider of 40 x 20, 10 to the right of its object's centre: the world
    // rectangle (190, 90, 40, 20).
    auto rect = Add<NColliderOf<kmr::NType::collider_rect>>(L"rect", 100, 50, 0, nullptr, {200.0f, 100.0f});
    // The object spans 100 to 300 by 50 to 150, so its centre is (200, 100). The offset moves that
    // to (210, 100), and taking off half of 40 x 20 gives the corner (190, 90).
    ColliderOf(*rect)._data.size = {40, 20};
    ColliderOf(*rect)._data.rect_offset = {10, 0};
    // A sphere of radius 15 around the centre (10, 10) of a tile map.
    auto sphere = Add<NColliderOf<kmr::NType::tilemap_cg>>(L"sphere", 0, 0, 0, nullptr, {20.0f, 20.0f});
    ColliderOf(*sphere)._data.shape = kmr::ColliderType::sphere;
    ColliderOf(*sphere)._data.radius = 15.0f;
    auto inactive = Add<NColliderOf<kmr::NType::tilemap_char>>(L"inactive", 0, 0, 0);
    ColliderOf(*inactive)._data.active = false;
    auto other_type = Add<NColliderOf<kmr::NType::cg>>(L"image", 0, 0, 0);
    // It has a size, so an empty rectangle cannot be the reason it is left out; its type is.
    ColliderOf(*other_type)._data.size = {5, 5};

    Render().RenderEntities();
    EXPECT_TRUE(WireDraws().empty()) << "the view is off";

    Vars().viewColliders = true;
    Render().RenderEntities();
    ASSERT_EQ(WireDraws().size(), 2u);
    const WireDraw& box = WireDraws()[0];
    EXPECT_EQ(box.shape, kmr::WireShape::box);
    ExpectNear(Apply(box.matrix, -1, -1, 0), {190.0f, 90.0f, 0.0f});
    // The far corner is 190 + 40 and 90 + 20. Mesh z 1 landing on 5, with z 0 staying at 0, means
    // the outline reaches 5 units to the front.
    ExpectNear(Apply(box.matrix, 1, 1, 1), {230.0f, 110.0f, 5.0f});
    const WireDraw& ball = WireDraws()[1];
    EXPECT_EQ(ball.shape, kmr::WireShape::sphere);
    ExpectNear(Apply(ball.matrix, 0, 0, 0), {10.0f, 10.0f, 0.0f});
    // The mesh radius of 1 is scaled by the collider's radius: 10 + 15 = 25.
    ExpectNear(Apply(ball.matrix, 0, 1, 0), {10.0f, 25.0f, 0.0f});

    // After the scene, once its depth test is off; none of these objects is drawn itself.
    Events().clear();
    Render().RenderEntities();
    // The second "depth:0" and the "depth:1" after "wire:box" belong to the collider box, which
    // sets the depth test around its own draw. The sphere adds no depth call, so the last
    // "depth:1" comes from the end of the pass.
    EXPECT_EQ(Events(), (Names{"mask:0", "mask:1", "depth:0", "depth:0", "wire:box", "depth:1", "wire:sphere", "depth:1"}));
}

TEST_F(WireViewTest, TheColliderViewOutlinesTheColliderObjectsScriptsMake) {
    // As colliderRect makes it: a collider object of 40 x 20, with no picture of its own.
    auto made = kmr::NColliderRect::CreateRect(L"wall", 40, 20);
    made->GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(kmr::Vec3(100, 50, 0));
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(made));
    // The expected edges come from the collider's own world rectangle, not from literals, so the
    // test ties the outline to the area used for collisions.
    const auto rect = ColliderOf(*made).getCollisionRectWorld().second;

    Vars().viewColliders = true;
    Render().RenderEntities();
    ASSERT_EQ(WireDraws().size(), 1u);
    const WireDraw& box = WireDraws()[0];
    EXPECT_EQ(box.shape, kmr::WireShape::box);
    const glm::vec3 low = Apply(box.matrix, -1, -1, 0);
    const glm::vec3 high = Apply(box.matrix, 1, 1, 0);
    EXPECT_NEAR(low.x, static_cast<float>(rect.x), 1e-3f);
    EXPECT_NEAR(low.y, static_cast<float>(rect.y), 1e-3f);
    EXPECT_NEAR(high.x, static_cast<float>(rect.x + rect.w), 1e-3f);
    EXPECT_NEAR(high.y, static_cast<float>(rect.y + rect.h), 1e-3f);
}

} // namespace
} // namespace render_test

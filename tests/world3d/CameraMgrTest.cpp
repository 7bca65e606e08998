/*
 * Checks the matrices that the camera manager hands out for drawing, and the state around them:
 * the free camera, the published view value, key triggers, resizes and the camera slot. A typical
 * test writes the script camera's state, calls UpdateMatrices, and only then queries by
 * relationship number, because the queries answer from what the last update computed. The fixture
 * supplies a 1280 x 720 back buffer and a fresh manager for each test. Script camera states belong
 * to script lines, so a test that moves the line sees an earlier or later camera.
 */
#include <algorithm>
#include <cmath>

#include "CameraTestSupport.h"

namespace world3d_test {
namespace {

using kmr::CCameraMgr;
using kmr::NStateGetMethod;
using kmr::Vec3;

constexpr float kEps = 1e-4f;
constexpr float kPi = 3.1415927f;

// Compares x and y only. The z passed in the expected vectors is a filler, so a depth error does
// not show up here.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, kEps) << what;
    EXPECT_NEAR(actual.y, expected.y, kEps) << what;
}

// The tolerance is absolute for entries up to 1 and relative above that: with the default eps an
// expected 300000 may be off by 30, while an expected 0.5 may be off by 0.0001. Indexing is column
// first, as glm stores its matrices.
void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float eps = kEps) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Relative: the translations of a view reach hundreds of thousands of units.
            const float scale = std::max(1.0f, std::fabs(expected[c][r]));
            EXPECT_NEAR(actual[c][r], expected[c][r], eps * scale) << c << "," << r;
        }
    }
}

class CameraMgrTest : public CameraTest {};

// No UpdateMatrices call is made here, so view and projection are still identity and the
// world-view-projection matrix shrinks to the object's world matrix. The camera's 30 degree turn
// must not leak into these results.
TEST_F(CameraMgrTest, EveryQueryIsIdentityBeforeTheFirstDraw) {
    auto thing = AddThing(L"a", Vec3(10.0f, 20.0f, 1.0f));
    kmr::CTransform& t = thing->Transform();
    t.SetRotation(Vec3(0.0f, 10.0f, 0.0f));
    CameraTransform(NStateGetMethod::PUSH).SetRotation(Vec3(0.0f, 30.0f, 0.0f));
    const glm::mat4 world = t.GetWorldMatrix();

    // 99 stands for a number with no relationship behind it; it has to answer like the rest. The
    // lock_y case is checked apart below, since its result is not the plain world matrix.
    for (int relationship : {0, 1, 2, 3, 6, 99}) {
        EXPECT_EQ(Cameras().GetProjectionMatrix(relationship), glm::mat4(1.0f)) << relationship;
        EXPECT_EQ(Cameras().GetViewMatrix(relationship), glm::mat4(1.0f)) << relationship;
        EXPECT_EQ(Cameras().GetViewProjectionMatrix(relationship), glm::mat4(1.0f)) << relationship;
        EXPECT_EQ(Cameras().GetWVPMatrix(t, relationship), world) << relationship;
    }
    // lock_y still turns the object against the camera: 10 - 30 about y.
    kmr::CTransform turned = t;
    // The local matrix is enough as a reference because the thing sits directly under the root and
    // view and projection are still identity.
    turned.SetRotation(Vec3(0.0f, -20.0f, 0.0f));
    ExpectMatrixNear(Cameras().GetWVPMatrix(t, CCameraMgr::lock_y), turned.GetLocalMatrix(), 1e-3f);
}

TEST_F(CameraMgrTest, TheDefaultCameraMapsTheBackBufferOntoClipSpace) {
    Cameras().UpdateMatrices();
    kmr::CTransform origin;
    // In the default mode these three relationships share one pixel mapping: x runs from -1 to 1
    // over 1280 pixels, and y is flipped, so row 0 lands on 1 and row 720 on -1.
    for (int relationship : {0, 1, 2}) {
        const glm::mat4 wvp = Cameras().GetWVPMatrix(origin, relationship);
        const std::string what = "relationship " + std::to_string(relationship);
        ExpectNear(Clip(wvp, {0.0f, 0.0f, 0.0f}), {-1.0f, 1.0f, 0.0f}, what);
        ExpectNear(Clip(wvp, {1280.0f, 720.0f, 0.0f}), {1.0f, -1.0f, 0.0f}, what);
        // The view-projection query agrees with the world-view-projection one.
        ExpectMatrixNear(Cameras().GetViewProjectionMatrix(relationship), wvp);
    }

    // The perspective view looks at the screen centre from script z 3000.
    ExpectNear(Clip(Cameras().GetWVPMatrix(origin, 3), {640.0f, 360.0f, 0.0f}), {0.0f, 0.0f, 0.0f}, "3D view");
    // The mode changes after this test's single UpdateMatrices call, so whatever relationship 0
    // takes from it has to be read by the query itself.
    Camera().GetState(NStateGetMethod::PUSH)._mode.type = 2;
    ExpectNear(Clip(Cameras().GetWVPMatrix(origin, 0), {640.0f, 360.0f, 0.0f}), {0.0f, 0.0f, 0.0f}, "3D mode");
    // Right of and below the centre stays right and below on screen.
    const glm::vec3 corner = Clip(Cameras().GetWVPMatrix(origin, 0), {1280.0f, 720.0f, 0.0f});
    EXPECT_GT(corner.x, 0.0f);
    EXPECT_LT(corner.y, 0.0f);
    ExpectMatrixNear(Cameras().GetViewProjectionMatrix(0), Cameras().GetWVPMatrix(origin, 0));
}

TEST_F(CameraMgrTest, CameraScaleZoomsTheOrthographicViewAndNarrowsTheFieldOfView) {
    Cameras().UpdateMatrices();
    // Copied by value, so that the next UpdateMatrices cannot change the matrix it is later
    // compared with.
    const glm::mat4 persp = Cameras().GetProjectionMatrix(3);

    // A scale of 200 percent halves the visible area to 640 x 360 around (640, 360), which puts
    // its corners at (320, 180) and (960, 540). The x and y scale must leave the perspective
    // projection alone.
    CameraTransform(NStateGetMethod::PUSH).SetScale(Vec3(200.0f, 200.0f, 100.0f));
    Cameras().UpdateMatrices();
    kmr::CTransform origin;
    // Half the width and height is visible, around the same centre.
    ExpectNear(Clip(Cameras().GetWVPMatrix(origin, 2), {320.0f, 180.0f, 0.0f}), {-1.0f, 1.0f, 0.0f}, "zoomed");
    ExpectNear(Clip(Cameras().GetWVPMatrix(origin, 2), {960.0f, 540.0f, 0.0f}), {1.0f, -1.0f, 0.0f}, "zoomed");
    ExpectMatrixNear(Cameras().GetProjectionMatrix(3), persp);

    // The z scale is the one that drives the perspective view. At 200 the full vertical angle is
    // 22.5 degrees, so the expected entry is -1 / tan(11.25 degrees), about -5.03; it is negative
    // because y grows downwards in the scene.
    CameraTransform(NStateGetMethod::PUSH).SetScale(Vec3(100.0f, 100.0f, 200.0f));
    Cameras().UpdateMatrices();
    const float half_fov = 22.5f / 2.0f * kPi / 180.0f;
    EXPECT_NEAR(Cameras().GetProjectionMatrix(3)[1][1], -1.0f / std::tan(half_fov), 1e-3f);
}

// A zero scale would otherwise divide by zero, and a negative one would mirror the picture. Both
// are treated as 0.01, so the visible width becomes 1280 / 0.01 = 128000 units.
TEST_F(CameraMgrTest, AScaleAtOrBelowZeroCountsAsOnePercent) {
    CameraTransform(NStateGetMethod::PUSH).SetScale(Vec3(0.0f, -50.0f, 0.0f));
    Cameras().UpdateMatrices();
    for (int relationship : {0, 2, 3, 6}) {
        const glm::mat4& p = Cameras().GetProjectionMatrix(relationship);
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(p[c][r])) << relationship;
        }
    }
    // The expected entries are tiny, 2 / 128000 = 0.0000156 and 2 / -72000 = -0.0000278, so kEps
    // would accept even a zero here; hence the much tighter bound.
    EXPECT_NEAR(Cameras().GetProjectionMatrix(2)[0][0], 2.0f / (1280.0f / 0.01f), 1e-9f);
    EXPECT_NEAR(Cameras().GetProjectionMatrix(2)[1][1], 2.0f / (-720.0f / 0.01f), 1e-9f);
}

TEST_F(CameraMgrTest, LockedRelationshipsTurnAgainstTheCameraWithoutTouchingTheObject) {
    auto parent = AddThing(L"parent", Vec3(100.0f, 50.0f, 0.0f));
    auto child = std::make_shared<NThing>(L"child");
    child->Transform(NStateGetMethod::PUSH).SetPosition(Vec3(10.0f, 20.0f, 0.0f));
    // The child hangs below the parent instead of the root, so the parent's offset of (100, 50)
    // has to appear in the result along with the changed rotation.
    ASSERT_TRUE(parent->GetAbstractState(NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->AddChild(child));
    kmr::CTransform& t = child->Transform();
    t.SetSize(Vec3(40.0f, 40.0f, 0.0f));
    t.SetAnchor({0.5f, 0.5f});
    t.SetRotation(Vec3(5.0f, 10.0f, 0.0f));
    CameraTransform(NStateGetMethod::PUSH).SetRotation(Vec3(20.0f, 30.0f, 0.0f));
    Cameras().UpdateMatrices();

    struct Case {
        int relationship;
        Vec3 drawn_rotation;
    };
    // The camera's turn is subtracted on the locked axes: y gives 10 - 30 = -20 in both cases,
    // while x stays 5 for lock_y and becomes 5 - 20 = -15 for lock_xy.
    const Case cases[] = {{CCameraMgr::lock_y, Vec3(5.0f, -20.0f, 0.0f)}, {CCameraMgr::lock_xy, Vec3(-15.0f, -20.0f, 0.0f)}};
    for (const Case& c : cases) {
        // The reference is a copy that differs from the object in rotation alone, so size, anchor
        // and position still enter the expected matrix. The parent's matrix is multiplied in
        // separately.
        kmr::CTransform reference = t;
        reference.SetRotation(c.drawn_rotation);
        const glm::mat4 expected = Cameras().GetViewMatrix(0) * parent->Transform().GetWorldMatrix() *
                                   reference.GetLocalMatrix();
        ExpectMatrixNear(Cameras().GetViewModelMatrix(t, c.relationship), expected, 1e-2f);
        EXPECT_EQ(t.GetRotation(), Vec3(5.0f, 10.0f, 0.0f)) << c.relationship;
    }
}

TEST_F(CameraMgrTest, TheFreeCameraReplacesTheViewButNotTheScreenOrTheProjectionSettings) {
    // The free camera takes the script camera's pose, then the script camera goes back home.
    CameraTransform(NStateGetMethod::PUSH).SetPosition(Vec3(100.0f, 0.0f, 3000.0f));
    CameraTransform().SetRotation(Vec3(0.0f, 30.0f, 0.0f));
    Cameras().FreeCameraCopyFromCamera();
    CameraTransform().SetPosition(Vec3(0.0f, 0.0f, 3000.0f));
    CameraTransform().SetRotation(Vec3(0.0f, 0.0f, 0.0f));
    Camera().GetState(NStateGetMethod::PUSH)._mode = kmr::CameraMode{2, -5.0f, -1000.0f};
    Cameras().UpdateMatrices();
    // These four are copies, because the updates below recompute the matrices they are compared
    // with.
    const glm::mat4 script_view = Cameras().GetViewMatrix(3);
    const glm::mat4 script_sky = Cameras().GetViewMatrix(6);
    const glm::mat4 screen = Cameras().GetViewMatrix(1);
    const glm::mat4 projection = Cameras().GetProjectionMatrix(0);

    Cameras().SetFreeCameraEnabled(true);
    Cameras().UpdateMatrices();
    // These relationships share one view while the free camera is on. Relationship 6 has a view of
    // its own, which must change too, and relationship 1 is fixed to the screen and must not.
    for (int relationship : {0, 2, 3, 4, 5}) {
        const glm::mat4& view = Cameras().GetViewMatrix(relationship);
        EXPECT_NE(view, script_view) << relationship;
        EXPECT_EQ(view, Cameras().GetViewMatrix(2)) << relationship;
    }
    EXPECT_NE(Cameras().GetViewMatrix(6), script_sky);
    EXPECT_EQ(Cameras().GetViewMatrix(1), screen);
    // Near, far and the 3D mode still come from the camera object.
    EXPECT_EQ(Cameras().GetProjectionMatrix(0), projection);
    // Near and far are stored as negative numbers, and the projection uses their distances, 5 and
    // 1000. The depth entry is therefore 1005 / -995, about -1.01.
    EXPECT_NEAR(Cameras().GetProjectionMatrix(0)[2][2], (5.0f + 1000.0f) / (5.0f - 1000.0f), kEps);

    Cameras().SetFreeCameraEnabled(false);
    Cameras().UpdateMatrices();
    EXPECT_EQ(Cameras().GetViewMatrix(3), script_view);
}

// Drawing and input read the published camera value: after a frame's matrices it answers as
// the manager does, for every relationship, mode and camera (script or free).
TEST_F(CameraMgrTest, ThePublishedCameraValueAnswersAsTheManager) {
    // Compares addresses, not contents: the published value is the manager's own object, so an
    // update is visible to readers without publishing it again.
    ASSERT_EQ(kmr::CurrentCameraView(), &Cameras().View());
    auto thing = AddThing(L"a", Vec3(30.0f, -40.0f, 2.0f));
    kmr::CTransform& t = thing->Transform();
    t.SetRotation(Vec3(15.0f, 25.0f, 5.0f));
    CameraTransform(NStateGetMethod::PUSH).SetPosition(Vec3(50.0f, 20.0f, 2500.0f));
    CameraTransform().SetRotation(Vec3(10.0f, 40.0f, 0.0f));

    struct Case {
        std::int32_t mode_type;
        bool free_camera;
    };
    const Case cases[] = {{1, false}, {2, false}, {1, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode_type << " free " << c.free_camera);
        Camera().GetState(NStateGetMethod::PUSH)._mode = kmr::CameraMode{c.mode_type, -5.0f, -9000.0f};
        Cameras().SetFreeCameraEnabled(c.free_camera);
        Cameras().UpdateMatrices();
        const kmr::CameraView& view = *kmr::CurrentCameraView();
        EXPECT_EQ(view.free_camera_on.load(), c.free_camera);
        EXPECT_EQ(view.Orthographic(), c.mode_type == 1);
        EXPECT_EQ(view.script_camera_near, -5.0f);
        EXPECT_EQ(view.script_camera_far, -9000.0f);
        for (std::int32_t relationship : {0, 1, 2, 3, 4, 5, 6, 99}) {
            SCOPED_TRACE(relationship);
            EXPECT_EQ(view.WVPMatrix(t, relationship), Cameras().GetWVPMatrix(t, relationship));
            EXPECT_EQ(view.ViewProjectionMatrix(relationship), Cameras().GetViewProjectionMatrix(relationship));
        }
    }
    Cameras().SetFreeCameraEnabled(false);
    EXPECT_EQ(Cameras().View().backbuffer_size, (CoreMath::Vector2<int>{1280, 720}));

    // Gone with the manager: drawing then skips instead of reading a dead value.
    CCameraMgr::DestroyInstance();
    kmr::RemoveCameraSeams();
    EXPECT_EQ(kmr::CurrentCameraView(), nullptr);
    CCameraMgr::CreateInstance(Ents().pCamera);
    kmr::RegisterCameraSeams();
    EXPECT_EQ(kmr::CurrentCameraView(), &Cameras().View());
}

// The free camera suspends the trigger without unregistering it, so it answers again as soon as
// the free camera is off.
TEST_F(CameraMgrTest, NoKeyTriggerFiresWhileTheFreeCameraIsOn) {
    ASSERT_TRUE(Input().RegisterKeyTrigger(L"w", kmr::KeyState::down, L"jump x", L"main.txt:1"));
    EXPECT_TRUE(Input().HasKeyTrigger(L"w", kmr::KeyState::down));
    Cameras().SetFreeCameraEnabled(true);
    EXPECT_FALSE(Input().HasKeyTrigger(L"w", kmr::KeyState::down));
    Cameras().SetFreeCameraEnabled(false);
    EXPECT_TRUE(Input().HasKeyTrigger(L"w", kmr::KeyState::down));
}

TEST_F(CameraMgrTest, AResizeResetsTheCameraAtTheCurrentLine) {
    SetLine(3);
    kmr::CTransform& moved = CameraTransform(NStateGetMethod::PUSH);
    moved.SetPosition(Vec3(50.0f, 60.0f, 10.0f));
    moved.SetScale(Vec3(150.0f, 150.0f, 100.0f));
    moved.SetRotation(Vec3(0.0f, 0.0f, 45.0f));
    Camera().GetState(NStateGetMethod::PUSH)._mode.type = 2;

    SetLine(7);
    Cameras().setBackbufferSize({800, 600});
    EXPECT_EQ(Cameras().getBackbufferSize(), (CoreMath::Vector2<int>{800, 600}));
    EXPECT_EQ(kmr::CoreHelper::CoreVars().viewportSize.get(), (CoreMath::Vector2<int>{800, 600}));
    EXPECT_EQ(Camera().GetStateCurLine(), 7);
    EXPECT_EQ(CameraTransform().GetPosition(), Vec3(0.0f, 0.0f, 3000.0f));
    EXPECT_EQ(CameraTransform().GetScale(), Vec3(100.0f, 100.0f, 100.0f));
    EXPECT_EQ(CameraTransform().GetRotation(), Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(CameraTransform().GetSize(), Vec3(800.0f, 600.0f, 0.0f));
    EXPECT_EQ(Camera().CurrentState()._mode, kmr::CameraMode{});
    EXPECT_EQ(Cameras().GetFreeCamera().GetSize(), Vec3(800.0f, 600.0f, 0.0f));

    SetLine(4);
    EXPECT_EQ(CameraTransform().GetPosition(), Vec3(50.0f, 60.0f, 10.0f));
}

TEST_F(CameraMgrTest, TheManagerFillsAnEmptyCameraSlot) {
    kmr::CCameraMgr::DestroyInstance();
    kmr::RemoveCameraSeams();
    // The slot is emptied while no manager exists, so the next CreateInstance finds no camera and
    // has to put one into the slot itself.
    Ents().pCamera.reset();
    kmr::CCameraMgr::CreateInstance(Ents().pCamera);
    kmr::RegisterCameraSeams();
    ASSERT_NE(kmr::CurrentCamera(), nullptr);
    EXPECT_EQ(Ents().pCamera->GetName(), L"vn_sys_camera");
}

} // namespace
} // namespace world3d_test

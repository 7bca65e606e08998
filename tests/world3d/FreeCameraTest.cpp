/*
 * Drives the free camera with made-up input and checks the pose it ends in. The fixture switches
 * the camera on before each test; Steer then writes keys, wheel and mouse movement into the shared
 * input state and script variables and runs one update, and Pose reads the result back. Steps add
 * up within a test until the camera is reset, so the order of calls matters. The script's own
 * camera is touched only where a test copies from it or rolls it back.
 */
#include <cmath>
#include <vector>

#include "CameraTestSupport.h"
#include "vars/VNVar.h"

namespace world3d_test {
namespace {

using kmr::KeyState;
using kmr::NStateGetMethod;
using kmr::Vec3;

class FreeCameraTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Cameras().SetFreeCameraEnabled(true);
    }

    // Holds the keys, sets the wheel and the mouse movement, and runs one steering step.
    void Steer(const std::vector<const wchar_t*>& keys, double dt_ms = 20.0, int wheel = 0, float dx = 0.0f,
               float dy = 0.0f) {
        // Without this, keys pressed by an earlier Steer in the same test would stay pressed. The
        // wheel and both mouse deltas are overwritten on each call for the same reason.
        Input().ResetAllKeyStates();
        for (const wchar_t* key : keys) Input().GetKmrKeyStateInfo(key).state = KeyState::pressed;
        Input().CurFrameData().wheel_delta = wheel;
        auto& vars = Sys().script.Variables.getCurValInPlace(false).Write();
        vars.insert_or_assign(L"vn_mouse_delta_x", kmr::VNVar(dx, kmr::VNVarRange::SYSTEM_NON_MODIFIABLE));
        vars.insert_or_assign(L"vn_mouse_delta_y", kmr::VNVar(dy, kmr::VNVarRange::SYSTEM_NON_MODIFIABLE));
        Cameras().UpdateFreeCamera(dt_ms);
    }

    static kmr::CCameraMgr::Pose Pose() { return Cameras().GetFreeCameraPose(); }

    // The tolerance absorbs float rounding yet stays far below 0.3, the smallest change the tests
    // expect from a step.
    static void ExpectVecNear(const Vec3& actual, const Vec3& expected, const std::string& what) {
        EXPECT_NEAR(actual.x(), expected.x(), 1e-3f) << what;
        EXPECT_NEAR(actual.y(), expected.y(), 1e-3f) << what;
        EXPECT_NEAR(actual.z(), expected.z(), 1e-3f) << what;
    }
};

TEST_F(FreeCameraTest, StartsAtItsDefaultViewAndResetsToIt) {
    ExpectVecNear(Pose().position, Vec3(0.0f, 0.0f, 200.0f), "position");
    ExpectVecNear(Pose().rotation, Vec3(0.0f, 0.0f, 0.0f), "rotation");
    ExpectVecNear(Pose().scale, Vec3(100.0f, 100.0f, 100.0f), "scale");
    EXPECT_EQ(Cameras().GetFreeCameraSpeed(), 15.0f);
    // Moves and zooms the camera first, so that the reset has something to undo.
    Steer({L"a"}, 500.0, 1);
    Cameras().FreeCameraReset();
    ExpectVecNear(Pose().position, Vec3(0.0f, 0.0f, 200.0f), "after reset");
    ExpectVecNear(Pose().scale, Vec3(100.0f, 100.0f, 100.0f), "after reset");
}

TEST_F(FreeCameraTest, KeysMoveTurnAndZoomAtTheSpeed) {
    // Speed 15 in a 20 ms tick: 30 stored units (0.3 script z), or 0.3 degree.
    struct Case {
        std::vector<const wchar_t*> keys;
        int wheel;
        Vec3 position;
        Vec3 rotation;
        Vec3 scale;
    };
    // Conflicting keys have a winner: w beats s, and d beats q, so q with d slides by +30 without
    // turning. A turn below zero wraps, 0 - 0.3 giving 359.7. Wheel 3 zooms as far as wheel 1, so
    // only its direction counts.
    const Case cases[] = {
        {{L"w"}, 0, Vec3(0.0f, 0.0f, 199.7f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"w", L"s"}, 0, Vec3(0.0f, 0.0f, 199.7f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"s"}, 0, Vec3(0.0f, 0.0f, 200.3f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"q", L"d"}, 0, Vec3(30.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"a"}, 0, Vec3(-30.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"r"}, 0, Vec3(0.0f, -30.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"f"}, 0, Vec3(0.0f, 30.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"e"}, 0, Vec3(0.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 0.3f), Vec3(100.0f, 100.0f, 100.0f)},
        {{L"q"}, 0, Vec3(0.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 359.7f), Vec3(100.0f, 100.0f, 100.0f)},
        {{}, 1, Vec3(0.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(130.0f, 130.0f, 100.0f)},
        {{}, 3, Vec3(0.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(130.0f, 130.0f, 100.0f)},
        {{}, -1, Vec3(0.0f, 0.0f, 200.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(70.0f, 70.0f, 100.0f)},
    };
    for (const Case& c : cases) {
        Cameras().FreeCameraReset();
        Steer(c.keys, 20.0, c.wheel);
        const std::string what = std::to_string(c.keys.size()) + " keys, wheel " + std::to_string(c.wheel);
        ExpectVecNear(Pose().position, c.position, what);
        ExpectVecNear(Pose().rotation, c.rotation, what);
        ExpectVecNear(Pose().scale, c.scale, what);
    }
}

TEST_F(FreeCameraTest, NothingMovesWhileItIsOff) {
    Cameras().SetFreeCameraEnabled(false);
    // Gives a key, the wheel and a mouse drag at once, so that one step covers movement, zoom and
    // turning.
    Steer({L"w", L"wheel.click"}, 20.0, 1, 10.0f, 5.0f);
    ExpectVecNear(Pose().position, Vec3(0.0f, 0.0f, 200.0f), "off");
    ExpectVecNear(Pose().rotation, Vec3(0.0f, 0.0f, 0.0f), "off");
    ExpectVecNear(Pose().scale, Vec3(100.0f, 100.0f, 100.0f), "off");
}

TEST_F(FreeCameraTest, TheMouseWithTheWheelButtonPansAndTurns) {
    // A pan at 200 % follows the mouse on screen: 10 units move the camera 5 pixels against it.
    CameraTransform(NStateGetMethod::PUSH).SetScale(Vec3(200.0f, 200.0f, 100.0f));
    CameraTransform().SetPosition(Vec3(0.0f, 0.0f, 200.0f));
    Cameras().FreeCameraCopyFromCamera();
    // The vertical movement of -4 is halved and reversed too, giving +2.
    Steer({L"wheel.click", L"shift.r"}, 20.0, 0, 10.0f, -4.0f);
    ExpectVecNear(Pose().position, Vec3(-5.0f, 2.0f, 200.0f), "pan");

    Cameras().FreeCameraReset();
    // Without shift the same drag turns: 10 across gives 2 degrees about y, and 5 down gives -1
    // about x, which wraps to 359.
    Steer({L"wheel.click"}, 20.0, 0, 10.0f, 5.0f);
    ExpectVecNear(Pose().rotation, Vec3(359.0f, 2.0f, 0.0f), "turn");
    ExpectVecNear(Pose().position, Vec3(0.0f, 0.0f, 200.0f), "turn");
}

TEST_F(FreeCameraTest, ASlowTickWithTheWheelKeepsTheScalePositive) {
    // At the normal rate of 30 per 20 ms, 1500 ms would add 2250; the cap leaves 50.
    Steer({}, 1500.0, 1);
    ExpectVecNear(Pose().scale, Vec3(150.0f, 150.0f, 100.0f), "capped zoom in");
    // Twelve steps are enough to reach the lower limit and then push against it.
    for (int i = 0; i < 12; ++i) {
        Steer({}, 1500.0, -1);
        EXPECT_GE(Pose().scale.x(), 1.0f) << i;
        EXPECT_GE(Pose().scale.y(), 1.0f) << i;
    }
    EXPECT_EQ(Pose().scale.x(), 1.0f);
    // The views stay finite at the smallest zoom.
    kmr::CTransform origin;
    Cameras().UpdateMatrices();
    const glm::mat4 wvp = Cameras().GetWVPMatrix(origin, 2);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(wvp[c][r]));
    }
}

TEST_F(FreeCameraTest, ARollbackDoesNotMoveIt) {
    SetLine(5);
    Steer({L"a"});
    CameraTransform(NStateGetMethod::PUSH).SetPosition(Vec3(10.0f, 10.0f, 3000.0f));
    SetLine(2);
    Camera().Update();
    ExpectVecNear(Pose().position, Vec3(-30.0f, 0.0f, 200.0f), "after rollback");
}

} // namespace
} // namespace world3d_test

// The camera commands as scripts write them: the mode, follow and range settings each line
// leaves in the camera's state, the refused lines, the immediate step onto the target, the reset,
// and a rollback to an earlier line.

#include <memory>
#include <string>
#include <vector>

#include "ObjectCommandWorld.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "tween/TweenMgr.h"
#include "world3d/Camera.h"

namespace kmr {
namespace {

class CmdHandlerCameraTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{1280, 720};
        CoreHelper::Entities().pCamera = NCamera::Create();
        SetLine(1);
        ASSERT_EQ(Run(L"empty hero 400 300 1"), CommandResult::success);
        log.Clear();
    }
    void TearDown() override {
        // Exists has to be asked before GetInstance, and the entities are reached only when there
        // is a state to hold them. This lets tear-down run after a set-up that stopped early.
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pCamera.reset();
        // Only the test that needs tweens creates this manager, so it is often absent here.
        if (CTweenMgr::Exists()) CTweenMgr::DestroyInstance();
        ObjectCommandWorld::TearDown();
    }

    static NCamera& Camera() { return *CurrentCamera(); }
    static sCamera& State() { return Camera().CurrentState(); }
    // The camera's centre: its position plus half its size.
    static Vec3 Centre() {
        // With a size of 1280 by 720, a position of -240, -60 puts the centre at 400, 300.
        const Vec3 p = Camera().CurrentTransform().GetPosition();
        const Vec3 s = Camera().CurrentTransform().GetSize();
        return Vec3(p.x() + s.x() / 2.0f, p.y() + s.y() / 2.0f, p.z());
    }
    // The inverse of Centre for x and y, used to give the camera a known start.
    static void MoveCentreTo(float x, float y) {
        const Vec3 s = Camera().CurrentTransform().GetSize();
        Camera().CurrentTransform().SetPositionXY(CoreMath::Vector2<float>(x - s.x() / 2.0f, y - s.y() / 2.0f));
    }
};

TEST_F(CmdHandlerCameraTest, CameraModeMapsTheScriptValuesOntoTheTwoTypes) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        CameraMode mode;  // after the line
    };
    // A default-made mode stands for the state before any camera_mode line.
    const CameraMode initial;
    // The cases run in order on one camera, so each expected mode builds on the one before. Script
    // value 0 gives type 1, while 2 and 3 both give type 2. The 0.1 and 500 of the first line stay
    // through every later one, accepted or refused.
    const Case cases[] = {
        {L"camera_mode 2 0.1 500", CommandResult::success, {2, 0.1f, 500.0f}},
        {L"camera_mode 0", CommandResult::success, {1, 0.1f, 500.0f}},
        {L"camera_mode 3", CommandResult::success, {2, 0.1f, 500.0f}},
        // A near without a far keeps both.
        {L"camera_mode 3 7", CommandResult::success, {2, 0.1f, 500.0f}},
        {L"camera_mode 1", CommandResult::invalid_tokens, {2, 0.1f, 500.0f}},
        {L"camera_mode 3D", CommandResult::invalid_tokens, {2, 0.1f, 500.0f}},
    };
    ASSERT_EQ(State()._mode, initial);
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(State()._mode, c.mode) << c.line;
    }
}

TEST_F(CmdHandlerCameraTest, CameraFollowStoresFlagsOffsetsAndTime) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        CoreMath::Vector3<bool> flags;
        CoreMath::Vector3<int> offsets;
        float time;
    };
    const Case cases[] = {
        {L"cameraFollow hero x y 0 -100", CommandResult::success, {true, true, false}, {0, -100, 0}, 300.0f},
        {L"cameraFollow hero x r 12.7 -3 50", CommandResult::success, {true, false, true}, {12, 0, -3}, 50.0f},
        {L"cameraFollow hero y 5", CommandResult::success, {false, true, false}, {0, 5, 0}, 300.0f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.line), c.result) << c.line;
        const CameraFollowSettings& f = State()._follow_settings;
        EXPECT_EQ(f.target_name, L"hero") << c.line;
        // Each line replaces the flags as a whole: y, set by the first case, is off again after
        // the second.
        EXPECT_EQ(f.follow_xyr, c.flags) << c.line;
        EXPECT_EQ(f.offset_xyr, c.offsets) << c.line;
        EXPECT_FLOAT_EQ(f.approx_time_to_target_ms, c.time) << c.line;
    }
}

TEST_F(CmdHandlerCameraTest, RefusedFollowLinesKeepTheEarlierSettings) {
    ASSERT_EQ(Run(L"cameraFollow hero x y 0 -100"), CommandResult::success);
    // A copy and not a reference, so that the comparisons below are with the settings from before
    // the refused lines.
    const CameraFollowSettings before = State()._follow_settings;
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;  // null: nothing of the handler's own
    };
    // In "x 0 -5" the 0 is the offset and -5 the time, which may not be negative. The 3D command
    // needs six numbers after the target, so five are refused. The word "true" is read as a target
    // name, and no such object exists.
    const Case cases[] = {
        // The letters count only in the order x, y, r: this "x" is y's offset.
        {L"cameraFollow hero y x 0 0", CommandResult::invalid_tokens, nullptr},
        {L"cameraFollow hero", CommandResult::invalid_tokens, nullptr},
        {L"cameraFollow hero 0 0", CommandResult::invalid_tokens, nullptr},
        {L"cameraFollow hero x left", CommandResult::invalid_tokens, nullptr},
        {L"cameraFollow true x 0", CommandResult::failed, L"invalid follow target: true"},
        {L"cameraFollow ghost x 0", CommandResult::failed, L"invalid follow target: ghost"},
        {L"cameraFollow hero x 0 -5", CommandResult::failed, L"invalid approx_time_to_target_ms: -5"},
        {L"cameraFollow3D hero 1 2 3 4 5", CommandResult::invalid_tokens, nullptr},
        // Used to answer "failed and already reported" without reporting anything.
        {L"cameraFollow3D hero 10 0 x 0 0 0", CommandResult::invalid_tokens, L"invalid tokens"},
        {L"cameraFollow3D ghost 10 0 0 0 0 0", CommandResult::failed, L"invalid follow target: ghost"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.line << "\n" << log.Text();
        }
        EXPECT_EQ(State()._follow_settings, before) << c.line;
        // The accepted line above was a 2D one, so a name here could only come from a refused 3D
        // line.
        EXPECT_TRUE(State()._follow_settings3d.target_name.empty()) << c.line;
    }
}

TEST_F(CmdHandlerCameraTest, FalseStopsBothKindsOfFollowing) {
    // Tries all four pairings, since the stop word of either command must end following of either
    // kind, not just its own.
    for (const wchar_t* line : {L"cameraFollow hero x 0", L"cameraFollow3D hero 10 0 0 0 0 0"}) {
        for (const wchar_t* stop : {L"cameraFollow false", L"cameraFollow3D false"}) {
            ASSERT_EQ(Run(line), CommandResult::success) << line;
            ASSERT_EQ(Run(stop), CommandResult::success) << stop;
            EXPECT_TRUE(State()._follow_settings.target_name.empty()) << line << " / " << stop;
            EXPECT_TRUE(State()._follow_settings3d.target_name.empty()) << line << " / " << stop;
        }
    }
}

TEST_F(CmdHandlerCameraTest, StartAtTargetPlacesTheCameraAtOnce) {
    test::SetPlayMode(true);  // where approach times count
    // The camera starts away from the target in both directions, so that an axis that moves can be
    // told from one that does not.
    MoveCentreTo(0.0f, 0.0f);
    ASSERT_EQ(Run(L"cameraFollow hero x 0 0 startAtTarget"), CommandResult::success);
    // Without a time of its own the line would have 300, so the 0 comes from startAtTarget.
    EXPECT_FLOAT_EQ(State()._follow_settings.approx_time_to_target_ms, 0.0f);
    EXPECT_FLOAT_EQ(Centre().x(), 400.0f);
    EXPECT_FLOAT_EQ(Centre().y(), 0.0f);  // y is not followed

    // Without this step back, x would still be at 400 from the line before and its check would
    // show nothing.
    MoveCentreTo(0.0f, 0.0f);
    ASSERT_EQ(Run(L"cameraFollow hero x y 0 0 500 startAtTarget"), CommandResult::success);
    EXPECT_FLOAT_EQ(Centre().x(), 400.0f);
    EXPECT_FLOAT_EQ(Centre().y(), 300.0f);

    // In 3D the camera lands on its goal behind the target, however long the approach.
    MoveCentreTo(0.0f, 0.0f);
    ASSERT_EQ(Run(L"cameraFollow3D hero 10 0 0 0 0 0 2000 startAtTarget"), CommandResult::success);
    EXPECT_EQ(State()._follow_settings3d.target_name, L"hero");
    // Unlike the first 2D line, this one keeps its time in the settings although the camera has
    // already arrived.
    EXPECT_FLOAT_EQ(State()._follow_settings3d.approx_time_to_target_ms, 2000.0f);
    EXPECT_NEAR(Centre().x(), 400.0f, 1e-3);
    EXPECT_NEAR(Centre().y(), 300.0f, 1e-3);
}

TEST_F(CmdHandlerCameraTest, RangesAreStoredAsWrittenAndHoldTheCentre) {
    // The larger value is written first on purpose: the pair must be stored unsorted.
    ASSERT_EQ(Run(L"cameraRangeX 100 -100"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraRangeY -50 50"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraRangeR 1 2"), CommandResult::success);
    EXPECT_EQ(Run(L"cameraRangeX left 5"), CommandResult::invalid_tokens);
    ASSERT_TRUE(State()._range_x);
    // Checked after the refused cameraRangeX line, so it also shows that the refusal left the
    // earlier pair alone.
    EXPECT_EQ(*State()._range_x, CoreMath::Vector2<float>(100.0f, -100.0f));
    EXPECT_EQ(*State()._range_y, CoreMath::Vector2<float>(-50.0f, 50.0f));
    EXPECT_EQ(*State()._range_r, CoreMath::Vector2<float>(1.0f, 2.0f));

    // A reversed pair gives its upper limit wherever the camera stood.
    for (const float x : {-300.0f, 0.0f, 50.0f, 300.0f}) {
        MoveCentreTo(x, 80.0f);
        // No target is followed in this test, so the ranges have to hold the camera in this update
        // even without one.
        Camera().UpdateFollowFrame(16.0);
        EXPECT_FLOAT_EQ(Centre().x(), -100.0f) << x;
        EXPECT_FLOAT_EQ(Centre().y(), 50.0f) << x;
    }

    ASSERT_EQ(Run(L"cameraRangeReset"), CommandResult::success);
    EXPECT_FALSE(State()._range_x);
    EXPECT_FALSE(State()._range_y);
    EXPECT_FALSE(State()._range_r);
}

TEST_F(CmdHandlerCameraTest, CameraResetClearsTweensAndMakesAMissingCamera) {
    // The manager has to exist before the zoom line can start a tween, and TearDown destroys it.
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    test::SetPlayMode(true);
    SetLine(2);
    ASSERT_EQ(Run(L"zoom vn_sys_camera 200% 5000"), CommandResult::success);
    // Makes sure that a tween is running, since otherwise the check after the reset would pass
    // with nothing cleared.
    ASSERT_FALSE(Tweens(CoreHelper::Entities().pCamera).empty());
    ASSERT_EQ(Run(L"camera_mode 2"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraRangeX 0 10"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraFollow hero x 0"), CommandResult::success);
    MoveCentreTo(5.0f, 5.0f);

    ASSERT_EQ(Run(L"cameraReset"), CommandResult::success);
    EXPECT_TRUE(Tweens(CoreHelper::Entities().pCamera).empty());
    EXPECT_EQ(State()._mode, CameraMode{});
    EXPECT_FALSE(State()._range_x);
    EXPECT_TRUE(State()._follow_settings.target_name.empty());
    // The camera had been moved away, so this shows that the reset also restores its place, not
    // only its settings.
    EXPECT_EQ(Camera().CurrentTransform().GetPosition(), Vec3(0.0f, 0.0f, 3000.0f));

    // With no camera left, the command has to make one. The helpers may not be used until it has,
    // which is why the null check comes before the name check.
    CoreHelper::Entities().pCamera.reset();
    ASSERT_EQ(Run(L"cameraReset"), CommandResult::success);
    ASSERT_NE(CurrentCamera(), nullptr);
    EXPECT_EQ(Camera().GetName(), L"vn_sys_camera");
}

TEST_F(CmdHandlerCameraTest, ARollbackRestoresModeFollowingAndRanges) {
    SetLine(2);
    ASSERT_EQ(Run(L"camera_mode 2 0.1 500"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraFollow hero x y 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraRangeX -10 10"), CommandResult::success);
    SetLine(3);
    ASSERT_EQ(Run(L"camera_mode 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraFollow3D hero 10 0 0 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cameraRangeReset"), CommandResult::success);

    SetLine(2);
    EXPECT_EQ(State()._mode, (CameraMode{2, 0.1f, 500.0f}));
    EXPECT_EQ(State()._follow_settings.target_name, L"hero");
    EXPECT_TRUE(State()._follow_settings3d.target_name.empty());
    ASSERT_TRUE(State()._range_x);
    EXPECT_EQ(*State()._range_x, CoreMath::Vector2<float>(-10.0f, 10.0f));
    SetLine(1);
    EXPECT_EQ(State()._mode, CameraMode{});
    EXPECT_TRUE(State()._follow_settings.target_name.empty());
    EXPECT_FALSE(State()._range_x);
}

} // namespace
} // namespace kmr

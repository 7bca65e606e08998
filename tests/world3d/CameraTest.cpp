/*
 * Exercises the script camera object: its defaults, the 2D and 3D follows, the ranges that limit
 * its centre, and its saved form. A follow test sets settings that name a target, then calls
 * UpdateFollowFrame with a frame time in milliseconds, which finds the target and moves the
 * camera. Positions are compared by centre, since that is what a follow brings onto the target.
 * Play mode decides whether an approach time is honoured, and the current script line decides
 * which camera and target states are in force, so the order of SetLine calls matters.
 */
#include <cmath>

#include <pugixml.hpp>

#include "CameraTestSupport.h"
#include "scene/TweenCtrl.h"

namespace world3d_test {
namespace {

using kmr::NStateGetMethod;
using kmr::Vec3;

// An object whose state has no transform.
struct sBare : kmr::NState_Abstract {};
// Can be found by name but offers nothing to follow, which separates a target without a transform
// from a name that does not exist.
class NBare : public kmr::StateObj<sBare> {
public:
    explicit NBare(std::wstring name) : StateObj(kmr::NType::empty, std::move(name)) {}
};

class CameraObjectTest : public CameraTest {
protected:
    // The camera centre: its position plus half its size.
    static Vec3 Centre() {
        // A default camera at (0, 0, 3000) sized 1280 x 720 has its centre at (640, 360, 3000).
        // The z is passed through without any half size.
        const Vec3 p = CameraTransform().GetPosition();
        const Vec3 s = CameraTransform().GetSize();
        return Vec3(p.x() + s.x() / 2.0f, p.y() + s.y() / 2.0f, p.z());
    }
    // The third follow axis is off, so the camera keeps its own z. An approach time of 0 means
    // that the camera jumps to the target within one frame.
    static kmr::CameraFollowSettings Follow2D(const std::wstring& name, float approach = 0.0f,
                                              CoreMath::Vector3<int> offset = {0, 0, 0}) {
        kmr::CameraFollowSettings s;
        s.target_name = name;
        s.follow_xyr = {true, true, false};
        s.offset_xyr = offset;
        s.approx_time_to_target_ms = approach;
        return s;
    }
    static kmr::CameraFollowSettings3D Follow3D(const std::wstring& name, float distance) {
        kmr::CameraFollowSettings3D s;
        s.target_name = name;
        s.distance = distance;
        return s;
    }
};

TEST_F(CameraObjectTest, ANewCameraHasItsDefaultView) {
    kmr::NCamera& camera = Camera();
    EXPECT_EQ(camera.GetName(), L"vn_sys_camera");
    EXPECT_EQ(camera.GetType(), kmr::NType::sysCamera);
    EXPECT_EQ(camera.GetRunState(), kmr::ALIVE);
    // The script camera refuses to be destroyed, unlike the things these tests add as targets.
    EXPECT_FALSE(camera.Destroy());
    EXPECT_EQ(CameraTransform().GetPosition(), Vec3(0.0f, 0.0f, 3000.0f));
    EXPECT_EQ(CameraTransform().GetSize(), Vec3(1280.0f, 720.0f, 0.0f));
    EXPECT_EQ(camera.CurrentState()._mode, (kmr::CameraMode{1, -1.0f, -400000.0f}));
    // Scripts move the camera with tweens.
    EXPECT_TRUE(camera.CurrentState().HasComponent<kmr::CTweenCtrl>());
}

TEST_F(CameraObjectTest, AFailedResetLeavesNoCamera) {
    // A camera takes its size from the viewport when it is reset, so a negative width makes the
    // reset fail. Create then returns null instead of a half-built camera, and the log carries the
    // broken condition.
    kmr::CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{-1, 720};
    EXPECT_EQ(kmr::NCamera::Create(), nullptr);
    EXPECT_TRUE(log.Contains(L"viewport_size.x >= 0 && viewport_size.y >= 0"));
}

TEST_F(CameraObjectTest, A2DFollowWithoutApproachSitsOnTheTargetEveryFrame) {
    auto target = AddThing(L"hero", Vec3(500.0f, 300.0f, 7.0f));
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"hero", 0.0f, {10, -20, 0})));
    SetPlay(true);
    // The target jumps between frames to show that no motion is smoothed. At x = 800 its centre is
    // 850, and the offset of 10 puts the camera's centre at 860; y is 300 + 50 - 20 = 330.
    for (float x : {500.0f, 800.0f, -40.0f}) {
        target->Transform().SetPosition(Vec3(x, 300.0f, 7.0f));
        Camera().UpdateFollowFrame(16.0);
        EXPECT_EQ(Centre(), Vec3(x + 50.0f + 10.0f, 330.0f, 3000.0f)) << x;
    }
}

TEST_F(CameraObjectTest, ThePreviewSnapsWhatPlayApproachesWithoutPassingTheGoal) {
    AddThing(L"hero", Vec3(1590.0f, 310.0f, 0.0f));  // centre 1000 pixels right of the camera's
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"hero", 500.0f)));
    // SetUp leaves play mode off, so the 500 ms approach is ignored and one frame reaches the
    // target's centre, 1590 + 50 = 1640.
    Camera().UpdateFollowFrame(16.0);
    EXPECT_EQ(Centre().x(), 1640.0f) << "edit mode snaps";

    // Brings the centre back to 640 and ends the first follow, so that the approach in play mode
    // starts at the full distance and from rest.
    ASSERT_TRUE(Camera().Reset());
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"hero", 500.0f)));
    SetPlay(true);
    // The first step from rest follows the spring exactly.
    const double omega = 2.0 / 0.5;
    const double x = omega * 0.016;
    const double k = 1.0 / (1.0 + x + 0.48 * x * x + 0.235 * x * x * x);
    Camera().UpdateFollowFrame(16.0);
    EXPECT_NEAR(Centre().x(), 1640.0 + (640.0 - 1640.0) * (1.0 + x) * k, 1e-2);

    float previous = Centre().x();
    // 400 frames are 6.4 seconds, far longer than the approach time. The camera must close in
    // without stepping back or overshooting, and must end exactly on 1640 instead of creeping
    // towards it.
    for (int i = 0; i < 400 && Centre().x() != 1640.0f; ++i) {
        Camera().UpdateFollowFrame(16.0);
        EXPECT_GE(Centre().x(), previous) << i;
        EXPECT_LE(Centre().x(), 1640.0f) << i;
        previous = Centre().x();
    }
    EXPECT_EQ(Centre().x(), 1640.0f);
}

TEST_F(CameraObjectTest, ANewFollowStartsFromRestAfterARunningOne) {
    AddThing(L"a", Vec3(1590.0f, 310.0f, 0.0f));
    AddThing(L"b", Vec3(-410.0f, 310.0f, 0.0f));
    SetPlay(true);
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"a", 500.0f)));
    for (int i = 0; i < 5; ++i) Camera().UpdateFollowFrame(16.0);
    // After five frames towards a on the right the camera has speed. The new follow must drop it,
    // or the first step towards b on the left would fall short of the formula below, which has no
    // velocity term.
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"b", 500.0f)));
    // The new follow starts from wherever the old one had brought the camera, so the start is read
    // here and not assumed to be 640. The goal is b's centre, -410 + 50 = -360.
    const double start = Centre().x();
    Camera().UpdateFollowFrame(16.0);
    const double x = 4.0 * 0.016;
    const double k = 1.0 / (1.0 + x + 0.48 * x * x + 0.235 * x * x * x);
    EXPECT_NEAR(Centre().x(), -360.0 + (start + 360.0) * (1.0 + x) * k, 1e-2);
}

// The two follows cannot run together, so setting one clears the other's target name. An empty
// name is what marks a follow as inactive.
TEST_F(CameraObjectTest, OneKindOfFollowEndsTheOther) {
    AddThing(L"a", Vec3(100.0f, 100.0f, 0.0f));
    ASSERT_TRUE(Camera().SetFollow3D(Follow3D(L"a", 10.0f)));
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"a")));
    EXPECT_EQ(Camera().CurrentState()._follow_settings.target_name, L"a");
    EXPECT_TRUE(Camera().CurrentState()._follow_settings3d.target_name.empty());
    ASSERT_TRUE(Camera().SetFollow3D(Follow3D(L"a", 10.0f)));
    EXPECT_TRUE(Camera().CurrentState()._follow_settings.target_name.empty());
    EXPECT_EQ(Camera().CurrentState()._follow_settings3d.target_name, L"a");
}

TEST_F(CameraObjectTest, InvalidFollowsAreRefusedAndKeepTheRunningOne) {
    AddThing(L"a", Vec3(100.0f, 100.0f, 0.0f));
    auto bare = std::make_shared<NBare>(L"bare");
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(bare));
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"a")));

    struct Case {
        kmr::CameraFollowSettings settings;
        const wchar_t* message;
    };
    // One case for each reason to refuse: a name that leads nowhere, an object without a
    // transform, and a negative approach time.
    const Case cases[] = {
        {Follow2D(L"nobody"), L"invalid follow target: nobody"},
        {Follow2D(L"bare"), L"invalid follow target: bare"},
        {Follow2D(L"a", -1.0f), L"invalid approx_time_to_target_ms: -1"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(Camera().SetFollow(c.settings)) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // Compares the whole settings, so a refused call that had already written part of its
        // values would be noticed.
        EXPECT_EQ(Camera().CurrentState()._follow_settings, Follow2D(L"a")) << c.message;
    }
    EXPECT_FALSE(Camera().SetFollow3D(Follow3D(L"bare", 1.0f)));
}

TEST_F(CameraObjectTest, ADestroyedTargetStopsTheFollowAndARollbackResumesIt) {
    SetLine(1);
    auto target = AddThing(L"hero", Vec3(100.0f, 100.0f, 0.0f));
    SetLine(2);
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"hero")));
    Camera().UpdateFollowFrame(16.0);
    SetLine(5);
    ASSERT_TRUE(target->Destroy());
    Camera().UpdateFollowFrame(16.0);
    EXPECT_TRUE(Camera().CurrentState()._follow_settings.target_name.empty());
    EXPECT_EQ(Centre(), Vec3(150.0f, 150.0f, 3000.0f));

    SetLine(3);
    target->Transform().SetPosition(Vec3(300.0f, 100.0f, 0.0f));
    Camera().UpdateFollowFrame(16.0);
    EXPECT_EQ(Camera().CurrentState()._follow_settings.target_name, L"hero");
    EXPECT_EQ(Centre(), Vec3(350.0f, 150.0f, 3000.0f));
}

TEST_F(CameraObjectTest, TheTargetIsLookedUpAgainWhenItsNameLeadsElsewhere) {
    SetLine(1);
    auto a = AddThing(L"a", Vec3(100.0f, 100.0f, 0.0f));
    AddThing(L"b", Vec3(700.0f, 100.0f, 0.0f));
    SetLine(2);
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"a")));
    SetLine(6);
    ASSERT_TRUE(Camera().SetFollow(Follow2D(L"b")));
    Camera().UpdateFollowFrame(16.0);
    EXPECT_EQ(Centre().x(), 750.0f);

    // A rollback brings back the follow of "a" while "b" is still held.
    SetLine(3);
    Camera().UpdateFollowFrame(16.0);
    EXPECT_EQ(Centre().x(), 150.0f);

    // "a" is replaced by another object of the same name.
    SetLine(4);
    // Destroying the old object alone would end the follow. As another a exists by the time of the
    // next frame, the name is looked up again and the follow continues at 400 + 50 = 450.
    ASSERT_TRUE(a->Destroy());
    AddThing(L"a", Vec3(400.0f, 100.0f, 0.0f));
    Camera().UpdateFollowFrame(16.0);
    EXPECT_EQ(Camera().CurrentState()._follow_settings.target_name, L"a");
    EXPECT_EQ(Centre().x(), 450.0f);
}

TEST_F(CameraObjectTest, RangesKeepTheCentreInside) {
    struct Case {
        float centre_x;
        float expected;
    };
    // The range limits the centre, not the top-left position: 600 is cut to 500, -20 is raised to
    // 0, and 250 lies inside and stays. No follow is set here, so the frame applies ranges even
    // without one.
    const Case cases[] = {{600.0f, 500.0f}, {-20.0f, 0.0f}, {250.0f, 250.0f}};
    Camera().GetState(NStateGetMethod::PUSH)._range_x = CoreMath::Vector2<float>(0.0f, 500.0f);
    for (const Case& c : cases) {
        // Half the camera's width is 640, so this position puts the centre at centre_x. The y axis
        // has no range and keeps its centre at 360.
        CameraTransform().SetPosition(Vec3(c.centre_x - 640.0f, 0.0f, 3000.0f));
        Camera().UpdateFollowFrame(16.0);
        EXPECT_EQ(Centre().x(), c.expected) << c.centre_x;
        EXPECT_EQ(Centre().y(), 360.0f) << c.centre_x;
    }
    // The third range works on script z.
    Camera().GetState(NStateGetMethod::PUSH)._range_r = CoreMath::Vector2<float>(-100.0f, 100.0f);
    Camera().UpdateFollowFrame(16.0);
    EXPECT_EQ(CameraTransform().GetZ(), 100.0f);
}

TEST_F(CameraObjectTest, A3DFollowStandsInFrontOfTheTargetAlongItsTurnedAxis) {
    struct Case {
        Vec3 rotation;
        Vec3 offset;  // stored units from the target's centre
    };
    // A distance of 10 is 1000 stored units, because one step of script z is 100 units. Unturned,
    // the camera stands 10 script z in front, at 2 + 10 = 12; turned 90 degrees about y it stands
    // 1000 to the right, and about x 1000 above.
    const Case cases[] = {
        {Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1000.0f)},
        {Vec3(0.0f, 90.0f, 0.0f), Vec3(1000.0f, 0.0f, 0.0f)},
        {Vec3(90.0f, 0.0f, 0.0f), Vec3(0.0f, -1000.0f, 0.0f)},
    };
    auto target = AddThing(L"ship", Vec3(500.0f, 300.0f, 2.0f));
    // Turned about its centre, so that the centre stays where it is.
    target->Transform().SetAnchor({0.5f, 0.5f});
    for (const Case& c : cases) {
        target->Transform().SetRotation(c.rotation);
        ASSERT_TRUE(Camera().SetFollow3D(Follow3D(L"ship", 10.0f)));
        Camera().UpdateFollowFrame(16.0);
        const Vec3 centre = Centre();
        EXPECT_NEAR(centre.x(), 550.0f + c.offset.x(), 1e-2f);
        EXPECT_NEAR(centre.y(), 350.0f + c.offset.y(), 1e-2f);
        EXPECT_NEAR(centre.z(), 2.0f + c.offset.z() / 100.0f, 1e-4f);
        const Vec3 r = CameraTransform().GetRotation();
        // The camera's turn is the opposite of the target's, up to whole turns: for a target at 90
        // both -90 and 270 are accepted, since their sums are 0 and 360.
        EXPECT_NEAR(std::fmod(r.x() + c.rotation.x(), 360.0f), 0.0f, 1e-3f);
        EXPECT_NEAR(std::fmod(r.y() + c.rotation.y(), 360.0f), 0.0f, 1e-3f);
    }
}

TEST_F(CameraObjectTest, TheSavedFormRoundTrips) {
    AddThing(L"hero", Vec3(0.0f, 0.0f, 0.0f));
    kmr::sCamera& state = Camera().GetState(NStateGetMethod::PUSH);
    // The fields are written directly, because SetFollow and SetFollow3D would clear each other's
    // target. The values differ from the defaults, so a key that is dropped on saving or loading
    // shows up as a mismatch.
    state._mode = kmr::CameraMode{2, -5.0f, -1000.0f};
    state._follow_settings = Follow2D(L"hero", 250.0f, {1, -2, 3});
    state._follow_settings.follow_xyr = {true, false, true};
    state._follow_settings3d.distance = 12.5f;
    state._follow_settings3d.extra_rotation = {1.0f, 2.0f, 3.0f};
    state._follow_settings3d.offset = {4.0f, -5.0f};
    state._follow_settings3d.approx_time_to_target_ms = 75.0f;

    // A range that is not set must be left out of the file and load as unset; read as 0 to 0 it
    // would pin the camera. _range_y stays unset in both passes.
    for (bool with_ranges : {true, false}) {
        if (with_ranges) {
            state._range_x = CoreMath::Vector2<float>(0.0f, 500.0f);
            state._range_r = CoreMath::Vector2<float>(-10.0f, 20.0f);
        } else {
            state._range_x.reset();
            state._range_r.reset();
        }
        pugi::xml_document doc;
        pugi::xml_node obj = doc.append_child("obj");
        Camera().SaveToData(obj);
        EXPECT_EQ(static_cast<bool>(obj.child("properties").child("_range_x")), with_ranges);
        EXPECT_FALSE(obj.child("properties").child("_range_y"));

        const auto loaded = kmr::NCamera::CreateFromData(obj);
        ASSERT_NE(loaded, nullptr);
        const kmr::sCamera& copy = static_cast<kmr::NCamera&>(*loaded).CurrentState();
        EXPECT_EQ(copy._mode, state._mode);
        EXPECT_EQ(copy._follow_settings, state._follow_settings);
        EXPECT_EQ(copy._follow_settings3d, state._follow_settings3d);
        EXPECT_EQ(copy._range_x, state._range_x);
        EXPECT_EQ(copy._range_y, state._range_y);
        EXPECT_EQ(copy._range_r, state._range_r);
    }
    EXPECT_EQ(kmr::NCamera::CreateFromData(pugi::xml_node()), nullptr);
}

// Keys an older or partial save lacks read as the reset camera has them, not as 0.
TEST_F(CameraObjectTest, MissingSavedKeysReadAsTheResetCamera) {
    pugi::xml_document doc;
    pugi::xml_node obj = doc.append_child("obj");
    obj.append_attribute("name") = "vn_sys_camera";
    obj.append_attribute("nType") = 35;
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("_mode.type") = 2;
    properties.append_attribute("_follow_settings3d.distance") = 7.5f;

    const auto loaded = kmr::NCamera::CreateFromData(obj);
    ASSERT_NE(loaded, nullptr);
    const kmr::sCamera& copy = static_cast<kmr::NCamera&>(*loaded).CurrentState();
    // A default CameraMode serves as the reference, with near -1 and far -400000, so a missing key
    // that was read as 0 would fail the comparison.
    const kmr::CameraMode reset;
    EXPECT_EQ(copy._mode.type, 2);
    EXPECT_EQ(copy._mode._near, reset._near);
    EXPECT_EQ(copy._mode._far, reset._far);
    EXPECT_EQ(copy._follow_settings, kmr::CameraFollowSettings{});
    EXPECT_EQ(copy._follow_settings3d.distance, 7.5f);
    EXPECT_EQ(copy._follow_settings3d.extra_rotation, (CoreMath::Vector3<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(copy._range_x);

    // A save that is not an object element is refused as the other objects' are.
    pugi::xml_node wrong = doc.append_child("camera");
    EXPECT_EQ(kmr::NCamera::CreateFromData(wrong), nullptr);
}

} // namespace
} // namespace world3d_test

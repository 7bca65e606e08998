/*
 * Checks the preview object that an author places with the mouse, scales with the wheel and
 * confirms with a click. Make builds the preview, PreviewFrame moves the test clock and runs one
 * input frame with the preview's update inside it, and a confirming click leaves its choice in the
 * core variables, where Result reads it. Clicks count only once the preview is a second old, so
 * tests that want a choice first run enough frames. The tests work in edit mode, since play mode
 * ends the preview.
 */
#include <gtest/gtest.h>

#include "ClickTestSupport.h"
#include "runtime/TimeMgr.h"
#include "input/ManipulateObj.h"
#include "state/Entities.h"
#include "world3d/CameraMgr.h"

using namespace kmr;
using namespace kmr::test;

namespace {

struct sPreview : NState_Abstract {
    explicit sPreview(std::int32_t mode = 3) {
        AddComponent<CTransform>();
        AddComponent<CManipulateObj>(mode);
    }
};

class NPreview : public StateObj<sPreview> {
public:
    explicit NPreview(std::int32_t mode, std::uint64_t sequence = 0) : StateObj(NType::cg, L"vn_controlled_obj") {
        // The state's constructor has already added this component with mode 3 and no sequence;
        // adding it again puts the wanted values in force.
        GetState(NStateGetMethod::PUSH).AddComponent<CManipulateObj>(mode, sequence);
        GetState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetSize(Vec3(100.0f, 100.0f, 0.0f));
    }
    void Update() override { UpdateState(); }
    CTransform& Transform() { return *GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>(); }
    CManipulateObj& Manipulate() { return *GetState(NStateGetMethod::CURRENT).GetComponent<CManipulateObj>(); }
};

class ManipulateObjTest : public ClickTest {
protected:
    void SetUp() override {
        ClickTest::SetUp();
        // Must be off: an update in play mode ends the preview and fails a check.
        SetPlayMode(false);
        CTimeMgr::CreateInstance();
        // The camera manager works on this shared pointer, so it is emptied first and the manager
        // does not start with a camera from elsewhere.
        CoreHelper::Entities().pCamera.reset();
        CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({1280, 720});
    }
    void TearDown() override {
        // The preview goes while the time, camera and input managers its update relies on still
        // exist. They follow in reverse order of creation, the base fixture last.
        preview.reset();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        CTimeMgr::DestroyInstance();
        ClickTest::TearDown();
    }

    void Make(std::int32_t mode, std::uint64_t sequence = 0) {
        preview = std::make_shared<NPreview>(mode, sequence);
        // Takes the current clock as the starting point, so the first PreviewFrame measures its
        // own milliseconds and nothing from before the preview existed.
        CTimeMgr::GetInstance().AddUpdateFrame();
    }

    // One frame of ms milliseconds: the time manager's delta, then the preview's update.
    void PreviewFrame(double ms) {
        now_ns += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        Input().EndFrame();
        // Runs after EndFrame, when the key states of the frame are final, and before StartFrame
        // replaces them.
        preview->Update();
        Input().DispatchKeyTriggers();
        Input().StartFrame();
    }

    void Click(double ms) {
        Press(L"l.click");
        PreviewFrame(ms);
        // Falls into the frame PreviewFrame has just opened. The preview therefore sees the button
        // down for the whole click frame and up in the next one.
        Release(L"l.click");
    }

    static CoreVars::InsertPreview Result() { return CoreHelper::CoreVars().insertPreview.get(); }

    std::shared_ptr<NPreview> preview;
};

TEST_F(ManipulateObjTest, AClickInTheFirstSecondIsIgnoredAndTheNextOneChooses) {
    Make(3);
    Click(16.0);
    EXPECT_FALSE(Result().valid);
    EXPECT_EQ(preview->GetRunState(), ALIVE);
    PreviewFrame(60.0);
    // Together with the frames above the clock has moved 16 + 60 + 20 * 60 = 1276 ms, past the
    // limit of 1000. The early click must not be remembered, so there is still no result.
    for (int i = 0; i < 20; ++i) PreviewFrame(60.0);
    EXPECT_EQ(preview->Manipulate().GetElapsedMs() >= 1000.0f, true);
    EXPECT_FALSE(Result().valid);

    Click(16.0);
    EXPECT_TRUE(Result().valid);
    EXPECT_TRUE(is_terminated_state(preview->GetRunState()));
}

TEST_F(ManipulateObjTest, TheWheelScalesByTenPointsAFrameOnlyWhenTheModeAsksForIt) {
    struct Case {
        std::int32_t mode;
        int wheel;
        float expected;
    };
    // The step depends on the wheel's sign, not its amount: -2 gives 90, not 80. Mode 3 scales all
    // three axes alike, mode 1 ignores the wheel.
    for (const Case& c : {Case{3, 1, 110.0f}, Case{3, -2, 90.0f}, Case{3, 0, 100.0f}, Case{1, 1, 100.0f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " wheel " << c.wheel);
        Make(c.mode);
        Input().SetWheelDelta(c.wheel);
        preview->Update();
        const Vec3 scale = preview->Transform().GetScale();
        EXPECT_FLOAT_EQ(scale.x(), c.expected);
        EXPECT_FLOAT_EQ(scale.y(), c.expected);
        EXPECT_FLOAT_EQ(scale.z(), c.expected);
        // No frame is closed in this loop, so the delta would otherwise still be set for the next
        // row.
        Input().SetWheelDelta(0);
    }
}

TEST_F(ManipulateObjTest, TheMouseAtTheBackBufferCentrePutsTheObjectOnTheCameraCentre) {
    Make(1);
    // The window and the back buffer are both 1280 x 720, so (640, 360) is the centre of each and
    // the offset from the camera comes out as 0 in x and y.
    MoveMouse(640.0f, 360.0f);
    PreviewFrame(16.0);
    const CoreMath::Vector3<float> relative = preview->Manipulate().GetCameraRelativeCenterPosition();
    EXPECT_FLOAT_EQ(relative.x(), 0.0f);
    EXPECT_FLOAT_EQ(relative.y(), 0.0f);
    EXPECT_FLOAT_EQ(relative.z(), -3.0f);

    // The next update places it: its centre on the camera's.
    preview->Update();
    CTransform& camera =
        *CoreHelper::Entities().pCamera->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
    const Vec3 centre = preview->Transform().GetWorldCentre();
    const Vec3 cameraCentre = camera.GetWorldCentre();
    EXPECT_NEAR(centre.x(), cameraCentre.x(), 0.01f);
    EXPECT_NEAR(centre.y(), cameraCentre.y(), 0.01f);
    // In front of an unturned 2D camera the script z is held at 80 at most.
    EXPECT_LE(preview->Transform().GetZ(), 80.0f);
}

TEST_F(ManipulateObjTest, TheChosenScaleIsTheXAxisAndThePositionTheObjects) {
    Make(0);
    // The axes differ on purpose: a percent of 150 can come from x alone, not from y (80) or z
    // (100).
    preview->GetState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetScale(Vec3(150.0f, 80.0f, 100.0f));
    // Twelve frames of 100 ms make 1200 ms, enough for the click to count.
    for (int i = 0; i < 12; ++i) PreviewFrame(100.0);
    const Vec3 position = preview->Transform().GetPosition();
    Click(16.0);
    const CoreVars::InsertPreview result = Result();
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(result.percent, 150);
    EXPECT_FLOAT_EQ(result.position.x(), position.x());
    EXPECT_FLOAT_EQ(result.position.y(), position.y());
}

TEST_F(ManipulateObjTest, TheChoiceCarriesThePreviewsNumberAndANameFoundAtTheClick) {
    const struct Case {
        bool withNamer;
        const wchar_t* name;
    } cases[] = {{true, L"id9"}, {false, L"id0"}};
    std::uint64_t sequence = 40;
    for (const Case& c : cases) {
        // The previews are numbered 41 and 42. The first row's result is still valid during the
        // second, so the number is what proves that the second click wrote its own.
        Make(3, ++sequence);
        int named = 0;
        if (c.withNamer) {
            preview->Manipulate().SetChoiceNamer([&named] {
                ++named;
                return std::wstring(L"id9");
            });
        }
        for (int i = 0; i < 12; ++i) PreviewFrame(100.0);
        // The namer must not run while the preview is merely shown. It is asked once, by the
        // confirming click; without a namer the name is id0.
        EXPECT_EQ(named, 0);
        Click(16.0);
        const CoreVars::InsertPreview result = Result();
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(result.sequence, sequence);
        EXPECT_EQ(result.objectName, c.name);
        EXPECT_EQ(named, c.withNamer ? 1 : 0);
    }
    // Nothing but the next click replaces a confirmation: a new preview leaves it for its reader.
    Make(1, 50);
    PreviewFrame(16.0);
    EXPECT_TRUE(Result().valid);
    EXPECT_EQ(Result().sequence, 42u);
}

TEST_F(ManipulateObjTest, PlayModeDestroysThePreviewAtItsNextUpdate) {
    Make(3);
    PreviewFrame(16.0);
    EXPECT_EQ(preview->GetRunState(), ALIVE);
    SetPlayMode(true);
    preview->Update();
    EXPECT_TRUE(is_terminated_state(preview->GetRunState()));
    // The input step that follows in the same update refuses to run in play mode.
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: !corevars.gameplaymode"));
    EXPECT_FALSE(Result().valid);
}

} // namespace

// The mouse cursor headless: hiding after the pointer is still, the system arrow asked of the
// application, its picture, the save screenshot, and its slot in a new novel state. The pointer
// comes from the input manager's fake feed; the fake application records the cursor requests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "runtime/Clock.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "input/InputTestSupport.h"
#include "objects/MouseCursor.h"
#include "platform/image.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "state/Entities.h"

namespace kmr {
namespace {

// Runs the cursor frame by frame on a hand-driven clock: Frame sets the pointer, moves the clock,
// lets the time manager take an update frame and then updates the cursor. Stillness is thus a sum
// of chosen milliseconds and does not depend on the speed of the machine. Draw is called
// separately, and its effect is read from the list of visibility requests that the fake
// application records. The managers are singletons, created before the cursor and destroyed after
// it.
class MouseCursorTest : public test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The clock reads a member through the captured fixture, so TearDown must replace the
        // source before the fixture goes away. It is set before the time manager is created and
        // its clocks are reset, so that those start from the test's time.
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().ResetClocks();
        CTextureMgr::CreateInstance();
        WriteImage("arrow.png", 32, 48);
        cursor = NCursor::Create();
    }
    void TearDown() override {
        // The cursor is released first, while the managers it was created under still exist.
        cursor.reset();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        InputTest::TearDown();
    }

    void WriteImage(const std::string& name, int width, int height) {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) {
            for (auto& byte : image.row(y)) byte = 200;
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        // Pictures go under the test's own root in the folder for images, so the tests name them
        // by file name alone.
        const auto file = log.Root() / "read" / "Data" / "Images" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }

    // One update frame of `ms` milliseconds with the pointer at (x, y).
    void Frame(double ms, float x = 10.0f, float y = 10.0f) {
        // The position and the clock are set before Update, so the cursor sees this frame's
        // pointer together with this frame's length. Updating first would count the frame against
        // the previous position.
        Input().UpdateMouseKmrPosition({x, y});
        // The clock counts nanoseconds: 16 ms adds 16,000,000.
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        cursor->Update();
    }
    static void SetAutoHide(std::int32_t ms) { Sys().display.mouseCursorAutoHide_ms.getCurValForWrite() = ms; }

    std::shared_ptr<NCursor> cursor;

private:
    std::int64_t _nowNs = 5'000'000'000;
};

TEST_F(MouseCursorTest, AStillPointerHidesTheCursorOnceTheFramesSumToTheAutoHideTime) {
    Frame(16);
    // 300 frames of 16 ms make 4800 ms of stillness while the auto-hide time still has its initial
    // value.
    for (int i = 0; i < 300; ++i) Frame(16);
    EXPECT_TRUE(cursor->IsShown()) << "0 never hides";

    SetAutoHide(2000);
    // The 4800 ms from before do not count here, or the first of these frames would already hide
    // the cursor. Three frames reach 1500 of 2000 ms, and the fourth reaches the limit exactly,
    // which is enough to hide.
    for (int i = 0; i < 3; ++i) Frame(500);
    EXPECT_TRUE(cursor->IsShown()) << "1500 ms";
    Frame(500);
    EXPECT_FALSE(cursor->IsShown()) << "2000 ms";
    // Any move shows it again, and the still time starts afresh.
    Frame(16, 10.25f, 10.0f);
    EXPECT_TRUE(cursor->IsShown());
    // Counting from the move, 3 x 600 = 1800 ms is still short, and 200 more reach 2000. The
    // pointer stays at 10.25, since a return to 10 would be another move.
    for (int i = 0; i < 3; ++i) Frame(600, 10.25f, 10.0f);
    EXPECT_TRUE(cursor->IsShown()) << "1800 ms";
    Frame(200, 10.25f, 10.0f);
    EXPECT_FALSE(cursor->IsShown());

    // Switching hiding off while hidden leaves it hidden until the pointer moves.
    SetAutoHide(0);
    Frame(16, 10.25f, 10.0f);
    EXPECT_FALSE(cursor->IsShown());
    Frame(16, 11.0f, 10.0f);
    EXPECT_TRUE(cursor->IsShown());
}

TEST_F(MouseCursorTest, ARunningTweenFreezesTheStillTime) {
    SetAutoHide(1000);
    Frame(16);
    Frame(600);
    // The duration of 1e9 ms is given both as the requested time and as the resolved one, so the
    // tween cannot end during the five frames below.
    TweenInfo tween;
    tween.tweenType = TweenType::MoveX;
    tween.method = TweenMethod::Linear;
    tween.duration.type = TweenInfo::DurationType::total_time_ms;
    tween.duration.time = 1e9;
    tween._duration_ms = 1e9;
    tween.initVals = {0.0f};
    tween.destVals = {1.0f};
    CTweenCtrl& tweens = *cursor->GetState(NStateGetMethod::CURRENT).GetComponent<CTweenCtrl>();
    ASSERT_TRUE(tweens.PushTween(tween));
    // 5 x 600 = 3000 ms would pass the limit of 1000 three times over if stillness were counted
    // during the tween.
    for (int i = 0; i < 5; ++i) Frame(600);
    ASSERT_TRUE(tweens.HasTween());
    EXPECT_TRUE(cursor->IsShown()) << "the still time did not grow";
    // Nor did a move reset it: 600 ms were counted before the tween.
    tweens.ClearTweens();
    // 600 + 400 = 1000 reaches the limit only if the count from before the tween was kept.
    Frame(400);
    EXPECT_FALSE(cursor->IsShown());
}

TEST_F(MouseCursorTest, TheSystemArrowShowsOnlyWithoutAPictureWhileShown) {
    Frame(16, 100.0f, 100.0f);
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible, (std::vector<bool>{true}));

    SetAutoHide(100);
    // One frame of 100 ms at the same position reaches the limit of 100 by itself.
    Frame(100, 100.0f, 100.0f);
    ASSERT_FALSE(cursor->IsShown());
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible.back(), false) << "hidden for stillness";

    EXPECT_TRUE(cursor->SetCursorImage(L"arrow.png"));
    const CTransform& transform = *cursor->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
    EXPECT_EQ(transform.GetSize(), Vec3(32.0f, 48.0f, 0.0f));
    // A picture that fails to load is reported by the result and in the log.
    EXPECT_FALSE(cursor->SetCursorImage(L"missing.png"));
    EXPECT_TRUE(log.Contains(L"missing.png"));

    // "none" brings the arrow back.
    EXPECT_TRUE(cursor->SetCursorImage(L"none"));
    EXPECT_FALSE(cursor->GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional());
    // The cursor is still hidden for stillness at this point, so the pointer has to move before
    // the arrow can return: it needs both no picture and a shown cursor.
    Frame(16, 120.0f, 100.0f);
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible.back(), true);
}

TEST_F(MouseCursorTest, TheApplicationIsAskedOnlyWhenWhatIsShownChanges) {
    WriteImage("other.png", 32, 48);
    Frame(16, 100.0f, 100.0f);
    // Three draws lead to one request, because what the application shows does not change between
    // them.
    for (int i = 0; i < 3; ++i) cursor->Draw();
    EXPECT_EQ(app.cursor_visible, (std::vector<bool>{true}));

    // A picture hides the arrow; another picture changes nothing the application shows.
    ASSERT_TRUE(cursor->SetCursorImage(L"arrow.png"));
    cursor->Draw();
    ASSERT_TRUE(cursor->SetCursorImage(L"other.png"));
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible, (std::vector<bool>{true, false}));
    ASSERT_TRUE(cursor->SetCursorImage(L"none"));
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible, (std::vector<bool>{true, false, true}));

    // After a window change, and after another novel state's cursor asked, it asks again.
    NCursor::ForgetSystemCursor();
    // The picture state is unchanged, so the fourth entry comes only from having forgotten the
    // last request.
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible.size(), 4u);
    const std::shared_ptr<NCursor> other = NCursor::Create();
    ASSERT_TRUE(other->SetCursorImage(L"arrow.png"));
    other->Draw();
    // This cursor last asked for a visible arrow and wants the same now, yet it must ask again,
    // since the other cursor has hidden it in between. What was last asked is therefore compared
    // across cursors and not per object.
    cursor->Draw();
    EXPECT_EQ(app.cursor_visible, (std::vector<bool>{true, false, true, true, false, true}));
}

TEST_F(MouseCursorTest, ASaveScreenshotLeavesTheCursorAndTheSystemCursorAlone) {
    Frame(16, 100.0f, 100.0f);
    CoreHelper::CoreVars().engineState = EngineState::screenshot;
    cursor->Draw();
    // The engine state is global, so it is put back before the checks and does not stay behind if
    // one of them fails.
    CoreHelper::CoreVars().engineState = EngineState::normal;
    EXPECT_TRUE(app.cursor_visible.empty());
    EXPECT_FALSE(cursor->IsScreenshotTarget());
}

TEST_F(MouseCursorTest, ItCannotBeDestroyedAndComesBackFromItsSavedForm) {
    EXPECT_FALSE(cursor->Destroy());
    EXPECT_EQ(cursor->GetRunState(), ALIVE);
    EXPECT_EQ(cursor->GetName(), L"vn_mousecursor");
    EXPECT_EQ(cursor->GetType(), NType::sysMouseCursor);

    SetAutoHide(100);
    Frame(16);
    // The limit is 100 ms, so a still frame of 200 ms hides the cursor before it is saved.
    Frame(200);
    ASSERT_FALSE(cursor->IsShown());
    pugi::xml_document document;
    CObjMgr::SaveObjToDataDFS(document, cursor);
    const pugi::xml_node saved = document.child("obj");
    ASSERT_TRUE(saved.child("obj_properties"));
    // With no properties node in the save, the hidden state has nowhere to be stored, which is why
    // the loaded cursor starts out shown.
    EXPECT_FALSE(saved.child("properties"));
    const auto loaded = NCursor::CreateFromData(saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"vn_mousecursor");
    EXPECT_TRUE(loaded->IsShown()) << "shown afresh";

    EXPECT_EQ(NCursor::CreateFromData(pugi::xml_node()), nullptr);
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: obj_node"));
}

TEST_F(MouseCursorTest, ANewNovelStateHasACursorExceptInToolMode) {
    const Entities play;
    ASSERT_TRUE(play.pMouseCursor);
    EXPECT_EQ(play.pMouseCursor->GetType(), NType::sysMouseCursor);
    CoreHelper::CoreVars().runMode = 3;
    const Entities tool;
    // The run mode is read while Entities is being built, so it can be reset straight after the
    // construction; left at 3, it would carry into later tests.
    CoreHelper::CoreVars().runMode = 0;
    EXPECT_EQ(tool.pMouseCursor, nullptr);
    // Tool mode leaves out the cursor but still builds the root of the scene.
    EXPECT_TRUE(tool.pRoot);
}

} // namespace
} // namespace kmr

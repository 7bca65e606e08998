// touchArea, touchAreaScreen, touchAlpha, touchMode, touchStateForce and defaultTouchMode: what
// they write into the buttons they name, and how buttons made by the commands then react to a
// pointer from the input manager's fake feed.

#include <memory>
#include <string>
#include <vector>

#include "ObjectCommandWorld.h"
#include "core/CoreMgr.h"
#include "input/Clickable.h"
#include "input/InputTestSupport.h"
#include "objects/Button.h"
#include "scene/Location.h"

namespace kmr {
namespace {

// Checks the touch commands in two ways: by reading what they write into a button's state, and by
// moving a fake pointer over the button and watching its reaction. Make builds a button whose
// touch lines count into the variables starts, exits and ups, and adds it to the list that Frame
// updates. Frame plays one tick in a fixed order, with input first, then buttons, then picking,
// then the deferred lines. Counts can therefore be read after a tick.
class CmdHandlerTouchTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // The input manager is created only after its platform is in place. TearDown takes things
        // apart in the opposite order, with picking before input, and clears the platform pointer
        // last because it points at a member of this fixture.
        SetInputPlatform(&platform);
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{1280, 720};
        CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
        CPickingMgr::CreateInstance();
        WriteImage("up.png", 100, 50);
        // Sets the default button images, which is why the button lines in Make name none. The
        // image size of 100 x 50 is also the touch area a new button starts with.
        ASSERT_EQ(Run(L"touchableRes up.png up.png up.png"), CommandResult::success);
        // The counters have to exist before a "+=" line uses them, and starting at 0 lets Counts
        // read "0 0 0".
        for (const wchar_t* name : {L"starts", L"exits", L"ups"}) Run(std::wstring(L"var ") + name + L" = 0");
        log.Clear();
    }
    void TearDown() override {
        CPickingMgr::DestroyInstance();
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        SetInputPlatform(nullptr);
        ObjectCommandWorld::TearDown();
    }

    // A 100 x 50 button with its top-left corner at (x, y) whose lines count into variables.
    std::shared_ptr<NButton> Make(const std::wstring& name, int x = 100, int y = 100) {
        // EXPECT is used because the function returns a value, and ASSERT compiles only in
        // functions that return void. The null check below stops the helper instead.
        EXPECT_EQ(Run(L"button " + name + L" " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" 0 var ups += 1"),
                  CommandResult::success)
            << log.Text();
        auto button = std::dynamic_pointer_cast<NButton>(Find(name));
        if (!button) return nullptr;
        EXPECT_EQ(Run(L"onTouchStart " + name + L" var starts += 1"), CommandResult::success);
        EXPECT_EQ(Run(L"onTouchExit " + name + L" var exits += 1"), CommandResult::success);
        // Made by the main script.
        button->GetState(NStateGetMethod::PUSH).GetComponent<CLocation>()->parser_unique_id = Main().info.unique_id;
        // Frame updates only the buttons in this list. The tests also rely on its order, which is
        // the order of creation.
        buttons.push_back(button);
        return button;
    }

    static CClickable& Click(const NObjPtr& obj) { return *Current(obj).GetComponent<CClickable>(); }
    static sButton& State(const std::shared_ptr<NButton>& button) {
        return button->GetState(NStateGetMethod::CURRENT);
    }

    // One tick with the pointer at (x, y): the input frame, the buttons' update, the picking
    // manager and the deferred lines.
    void Frame(float x, float y, int press = 0) {
        CInputMgr& input = CInputMgr::GetInstance();
        input.UpdateMouseKmrPosition({x, y});
        // The last argument is true for a release. With press at 0 the key is left alone, so a
        // button pressed in one frame stays down until a frame with -1.
        if (press > 0) input.UpdateKmrKeyState(L"l.click", false);
        if (press < 0) input.UpdateKmrKeyState(L"l.click", true);
        // Ending the input frame first settles what the buttons and the picking manager read next.
        // The queue comes last, because the touch lines raised during this tick are deferred to
        // it.
        input.EndFrame();
        for (const auto& button : buttons) button->Update();
        CPickingMgr::GetInstance().Update();
        input.StartFrame();
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }
    std::wstring Counts() { return Value(L"starts") + L" " + Value(L"exits") + L" " + Value(L"ups"); }

    test::FakeInputPlatform platform;
    std::vector<std::shared_ptr<NButton>> buttons;
};

TEST_F(CmdHandlerTouchTest, TouchAreasGoIntoEveryButtonTheNamePatternMatches) {
    for (const wchar_t* name : {L"menu1", L"menu2", L"menu3", L"other"}) ASSERT_TRUE(Make(name));
    const CoreMath::Rect<float> whole(0, 0, 100, 50);

    ASSERT_EQ(Run(L"touchArea menu.* 10 5 80.5 40"), CommandResult::success);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(State(buttons[i]).touchArea, CoreMath::Rect<float>(10, 5, 80.5f, 40)) << i;
    }
    EXPECT_EQ(State(buttons[3]).touchArea, whole);
    // A pattern that matches no button is not an error, while an unreadable number is. The bad
    // line leaves the area as it was.
    EXPECT_EQ(Run(L"touchArea nothing.* 1 2 3 4"), CommandResult::success);
    EXPECT_EQ(Run(L"touchArea other 1 2 wide 4"), CommandResult::invalid_tokens);
    EXPECT_EQ(State(buttons[3]).touchArea, whole);

    ASSERT_EQ(Run(L"touchAreaScreen other 0 0 640 720"), CommandResult::success);
    EXPECT_TRUE(State(buttons[3]).useTouchAreaScreen);
    EXPECT_EQ(State(buttons[3]).touchAreaScreen, CoreMath::Rect<float>(0, 0, 640, 720));
    // The screen area has its own field and flag, so setting it leaves the button's own touch area
    // alone.
    EXPECT_EQ(State(buttons[3]).touchArea, whole);
    EXPECT_FALSE(State(buttons[0]).useTouchAreaScreen);

    // The hit test follows: the pointer on the left edge of menu1 misses its narrowed area.
    Frame(102, 110);
    // The button starts at x 100, so the pointer is 2 pixels in, while the narrowed area starts at
    // 10. At 115 it is 15 pixels in and 10 down, past the new left edge of 10 and top edge of 5.
    EXPECT_FALSE(buttons[0]->HitTest());
    Frame(115, 110);
    EXPECT_TRUE(buttons[0]->HitTest());
}

TEST_F(CmdHandlerTouchTest, TouchAlphaDecidesFromWhichAlphaAButtonTakesTouches) {
    const auto button = Make(L"b");
    ASSERT_TRUE(button);
    // Half transparent: 128 is under the default limit, above a limit of 0 and again under 255, so
    // one colour serves all three checks.
    button->GetState(NStateGetMethod::PUSH).GetComponent<CColour>()->SetColour({255, 255, 255, 128});
    EXPECT_FALSE(Click(button).CanTouch()) << "the default needs full opacity";

    ASSERT_EQ(Run(L"touchAlpha b 0"), CommandResult::success);
    EXPECT_EQ(Click(button).touch_min_alpha, 0.0f);
    EXPECT_TRUE(Click(button).CanTouch());
    ASSERT_EQ(Run(L"touchAlpha b 255"), CommandResult::success);
    EXPECT_FALSE(Click(button).CanTouch());
    EXPECT_EQ(Run(L"touchAlpha b half"), CommandResult::invalid_tokens);
    EXPECT_EQ(Click(button).touch_min_alpha, 255.0f);
}

TEST_F(CmdHandlerTouchTest, TouchModeOneTouchesOnlyOnAPressAndOtherModesAreRefused) {
    test::SetPlayMode(true);
    const auto button = Make(L"b");
    ASSERT_TRUE(button);
    EXPECT_EQ(Run(L"touchMode b 2"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"touchMode b touch"), CommandResult::invalid_tokens);
    // Neither refused line has changed the mode, so the button is still in mode 0 when mode 1 is
    // set.
    EXPECT_EQ(Click(button).touch_mode, 0);
    ASSERT_EQ(Run(L"touchMode b 1"), CommandResult::success);
    EXPECT_EQ(Click(button).touch_mode, 1);

    // The pointer is over the button, which covers 100 to 200 by 100 to 150, yet nothing starts
    // without a press.
    Frame(150, 120);
    EXPECT_EQ(Click(button).state, TouchState::untouched) << "no resting touch";
    EXPECT_EQ(Counts(), L"0 0 0");
    Frame(150, 120, 1);
    EXPECT_EQ(Click(button).state, TouchState::click_start);
    EXPECT_EQ(Counts(), L"1 0 0") << log.Text();
    Frame(150, 120, -1);
    EXPECT_EQ(Click(button).state, TouchState::clicked_up);
    // One more frame after the release, with the pointer still over the button. By then the exit
    // line has been counted as well, as mode 1 keeps no touch without a press.
    Frame(150, 120);
    EXPECT_EQ(Counts(), L"1 1 1");
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
}

TEST_F(CmdHandlerTouchTest, AForcedTouchStateIgnoresThePointerUntilReleasedWithFalse) {
    test::SetPlayMode(true);
    const auto button = Make(L"b");
    ASSERT_TRUE(button);
    ASSERT_EQ(Run(L"touchStateForce b 4"), CommandResult::success);
    // The pointer is far from the button in all three frames. The click line must run once for the
    // forced state, not once per frame.
    for (int i = 0; i < 3; ++i) Frame(900, 600);
    EXPECT_EQ(Click(button).state, TouchState::clicked_up);
    EXPECT_EQ(Value(L"ups"), L"1") << "the click line ran once";

    // Only "false" ends the force. "true" is refused as a token and the force stays on.
    EXPECT_EQ(Run(L"touchStateForce b true"), CommandResult::invalid_tokens);
    EXPECT_TRUE(Click(button).state_forced);
    ASSERT_EQ(Run(L"touchStateForce b false"), CommandResult::success);
    EXPECT_FALSE(Click(button).state_forced);
    Frame(900, 600);
    EXPECT_EQ(Click(button).state, TouchState::untouched);
    Frame(150, 120);
    EXPECT_EQ(Click(button).state, TouchState::touched) << "it follows the pointer again";
}

TEST_F(CmdHandlerTouchTest, DefaultTouchModeIsTheModeOfButtonsMadeLater) {
    const auto before = Make(L"before");
    ASSERT_TRUE(before);
    EXPECT_EQ(Run(L"defaultTouchMode touch"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"defaultTouchMode 2"), CommandResult::invalid_tokens);
    EXPECT_EQ(CoreHelper::CoreVars().inputType, 0);
    ASSERT_EQ(Run(L"defaultTouchMode 1"), CommandResult::success);
    EXPECT_EQ(CoreHelper::CoreVars().inputType, 1);
    // Placed at x 300 so that it does not overlap the first button, which ends at 200.
    const auto after = Make(L"after", 300, 100);
    ASSERT_TRUE(after);
    EXPECT_EQ(Click(after).touch_mode, 1);
    // The default is read when a button is made, so one that already exists keeps its mode.
    EXPECT_EQ(Click(before).touch_mode, 0);
}

} // namespace
} // namespace kmr

/*
 * Drives clickables through simulated input frames and compares their state, their C++ callbacks
 * and the script lines they send. A test places the mouse, presses or releases the button, and
 * calls Frame, which closes the input, updates the objects and runs the lines; the lines change
 * script variables that Value then reads as text. Settings are written to the PUSH state before a
 * frame, and results are read from the CURRENT state after it. Lines are sent only in play mode,
 * so it has to be on before the frames whose lines are counted. The last tests skip the frames and
 * work on the parser or the saved form directly.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "ClickTestSupport.h"
#include "script/ParseHandler.h"
#include "state/Entities.h"
#include "world3d/CameraMgr.h"

using namespace kmr;
using namespace kmr::test;

namespace {

using TS = TouchState;

// The button stays as it was between steps, so keep after press means held down, and keep after
// release means up.
enum class Button { keep, press, release };

// One frame of input and the state the object must have once that frame has run.
struct Step {
    bool over;
    Button button;
    TS expected;
};

class ClickableTest : public ClickTest {
protected:
    void SetUp() override {
        ClickTest::SetUp();
        // The lines add to these variables, so they have to exist before any line runs.
        for (const wchar_t* name : {L"starts", L"exits", L"ups"}) Run(std::wstring(L"var ") + name + L" = 0");
    }

    // Gives the object the three lines, each counting into its own variable.
    static void CountLines(NClickTarget& target) {
        CClickable& click = target.Click(NStateGetMethod::PUSH);
        click.on_touch_start_kmr_command = L"var starts = starts + 1";
        click.on_touch_exit_kmr_command = L"var exits = exits + 1";
        click.on_clicked_up_kmr_command = L"var ups = ups + 1";
    }

    // Runs the steps on the object at (100, 100), the mouse inside it or far outside.
    void RunSteps(NClickTarget& target, const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            // The object covers 100 up to, but not including, 200 on both axes, so (150, 150) hits
            // it and (900, 600) misses.
            MoveMouse(step.over ? 150.0f : 900.0f, step.over ? 150.0f : 600.0f);
            // The button changes before Frame, because Frame begins by closing the input frame and
            // a later press would count for the next one.
            if (step.button == Button::press) Press(L"l.click");
            if (step.button == Button::release) Release(L"l.click");
            Frame();
            EXPECT_EQ(target.Click().state, step.expected) << "step " << i;
        }
    }
};

TEST_F(ClickableTest, PointerSequencesGoThroughTheTouchMachine) {
    // clicking counts callback calls, while starts, exits and ups count script lines that ran. The
    // two differ in edit mode, where the same steps still give two callbacks but no lines.
    struct Case {
        const char* name;
        std::uint8_t touch_mode;
        bool keep_pressed_outside;
        bool play;
        std::vector<Step> steps;
        int clicking;
        int starts, exits, ups;
    };
    // The two held frames after click_start give two clicking callbacks. Falling back from
    // clicked_up to touched is not a new touch, so starts stays at 1.
    const std::vector<Step> fullClick = {{true, Button::keep, TS::touched},     {true, Button::press, TS::click_start},
                                         {true, Button::keep, TS::clicking},    {true, Button::keep, TS::clicking},
                                         {true, Button::release, TS::clicked_up}, {true, Button::keep, TS::touched}};
    // A click must begin with a press on the object; one held from outside does nothing until its
    // release. In touch mode the object goes to untouched after the release even though the
    // position is still inside, which adds an exit. Dragging off cancels the click with an exit
    // and no up, unless keep_pressed_outside holds it until the release.
    const std::vector<Case> cases = {
        {"mouse: hover, press, hold two frames, release",
         0, false, true,
         fullClick,
         2, 1, 0, 1},
        {"mouse: the same in edit mode runs callbacks and sends no line",
         0, false, false,
         fullClick,
         2, 0, 0, 0},
        {"mouse: a press outside moved over is no click",
         0, false, true,
         {{false, Button::press, TS::untouched},
          {true, Button::keep, TS::untouched},
          {true, Button::release, TS::touched}},
         0, 1, 0, 0},
        {"mouse: a press that arrives with the pointer, no motion before it, clicks the first time",
         0, false, true,
         {{true, Button::press, TS::click_start},
          {true, Button::keep, TS::clicking},
          {true, Button::release, TS::clicked_up},
          {true, Button::keep, TS::touched}},
         1, 1, 0, 1},
        {"touch: press and release",
         1, false, true,
         {{true, Button::press, TS::click_start},
          {true, Button::release, TS::clicked_up},
          {true, Button::keep, TS::untouched}},
         0, 1, 1, 1},
        {"mouse: dragged off with keep_pressed_outside still clicks",
         0, true, true,
         {{true, Button::keep, TS::touched},
          {true, Button::press, TS::click_start},
          {false, Button::keep, TS::clicking},
          {false, Button::release, TS::clicked_up},
          {false, Button::keep, TS::untouched}},
         1, 1, 1, 1},
        {"mouse: dragged off without it cancels",
         0, false, true,
         {{true, Button::keep, TS::touched},
          {true, Button::press, TS::click_start},
          {false, Button::keep, TS::untouched},
          {false, Button::release, TS::untouched}},
         0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const wchar_t* name : {L"starts", L"exits", L"ups"}) Run(std::wstring(L"var ") + name + L" = 0");
        SetPlayMode(c.play);
        // Drop the previous case's object first, or it would go on being updated and add to the
        // same counters.
        objects.clear();
        auto target = Add(L"btn", 100.0f, 100.0f, 0.0f);
        CountLines(*target);
        target->Click(NStateGetMethod::PUSH).touch_mode = c.touch_mode;
        target->Click(NStateGetMethod::PUSH).SetKeepPressedOutside(c.keep_pressed_outside);

        RunSteps(*target, c.steps);
        EXPECT_EQ(target->clicking, c.clicking);
        EXPECT_EQ(Value(L"starts"), std::to_wstring(c.starts)) << log.Text();
        EXPECT_EQ(Value(L"exits"), std::to_wstring(c.exits));
        EXPECT_EQ(Value(L"ups"), std::to_wstring(c.ups));

        // Leave play mode before the extra frames, so that they send no lines, and let the button
        // go so that the next case starts with it up.
        SetPlayMode(false);
        Release(L"l.click");
        Frame();
        Frame();
    }
}

TEST_F(ClickableTest, TakingTheClickMarksTheFramesLeftClickAsUsed) {
    auto target = Add(L"btn", 100.0f, 100.0f, 0.0f);
    MoveMouse(150.0f, 150.0f);
    Frame();
    Press(L"l.click");
    // The frame is closed by hand, without the rest of Frame, so the flag is read before the next
    // input frame opens.
    Input().EndFrame();
    EXPECT_TRUE(target->Click().UpdateInput());
    EXPECT_TRUE(Input().CurFrameData().lclick_taken);
}

TEST_F(ClickableTest, AForcedClickStartIsOneWholeClickAndIsSavedAsClickedUp) {
    SetPlayMode(true);
    auto target = Add(L"btn", 100.0f, 100.0f, 0.0f);
    CountLines(*target);
    std::vector<TS> entered;
    CClickable& click = target->Click(NStateGetMethod::PUSH);
    click.SetOnClickStart([&entered] { entered.push_back(TS::click_start); });
    click.SetOnClickedUp([&entered] { entered.push_back(TS::clicked_up); });
    // No mouse move or press is fed in; the forced state alone has to carry the object through the
    // click.
    click.state_forced = TS::click_start;

    Frame();
    // Both states are entered within a single frame, in this order, and the up line runs once.
    EXPECT_EQ(entered, (std::vector<TS>{TS::click_start, TS::clicked_up}));
    EXPECT_EQ(target->Click().state, TS::clicked_up);
    ASSERT_TRUE(target->Click().state_forced.has_value());
    // The forced state is not cleared but moves on to clicked_up, which is the value 4 written to
    // the saved form below.
    EXPECT_EQ(*target->Click().state_forced, TS::clicked_up);
    EXPECT_EQ(Value(L"ups"), L"1");

    pugi::xml_document doc;
    target->Click().SaveToData(doc.append_child("components"));
    EXPECT_EQ(doc.child("components").child("CClickable").attribute("state_forced").as_int(), 4);
}

TEST_F(ClickableTest, TheFilterRangeDecidesWhichOfTwoOverlappingObjectsRunsItsLine) {
    struct Case {
        int range;
        const wchar_t* order;
    };
    // With range 1 only the front object's line runs. With range 0 both run, in update order,
    // which gives "ab".
    for (const Case& c : {Case{1, L"b"}, Case{0, L"ab"}}) {
        SCOPED_TRACE(c.range);
        SetPlayMode(false);
        Run(L"var order = \"\"");
        SetPlayMode(true);
        objects.clear();
        // b is in front of a; a is updated first.
        auto a = Add(L"a", 100.0f, 100.0f, 1.0f);
        auto b = Add(L"b", 120.0f, 120.0f, 5.0f);
        // Each line appends its own letter, so the variable shows both which lines ran and in what
        // order.
        a->Click(NStateGetMethod::PUSH).on_clicked_up_kmr_command = L"var order = order + \"a\"";
        b->Click(NStateGetMethod::PUSH).on_clicked_up_kmr_command = L"var order = order + \"b\"";
        Sys().input.touchFilterRange.getCurValForWrite().Write()[CurrentScreenSpaceName()] = c.range;

        // (150, 150) lies in both squares: a spans 100 to 200 and b spans 120 to 220.
        MoveMouse(150.0f, 150.0f);
        Frame();
        Press(L"l.click");
        Frame();
        Release(L"l.click");
        Frame();
        // The range filters only the lines. Both objects still go through the whole click,
        // whichever line is held back.
        EXPECT_EQ(a->Click().state, TS::clicked_up);
        EXPECT_EQ(b->Click().state, TS::clicked_up);
        EXPECT_EQ(Value(L"order"), c.order) << log.Text();
    }
}

TEST_F(ClickableTest, APartlyTransparentObjectKeepsItsStateAndIgnoresThePointer) {
    auto target = Add(L"btn", 100.0f, 100.0f, 0.0f);
    MoveMouse(150.0f, 150.0f);
    Frame();
    ASSERT_EQ(target->Click().state, TS::touched);

    // Alpha 254 is one below the default minimum of 255, which is enough to stop the object from
    // taking the pointer.
    target->GetState(NStateGetMethod::PUSH).GetComponent<CColour>()->SetColour(CoreMath::Colour(255, 255, 255, 254));
    EXPECT_FALSE(target->Click().CanTouch());
    MoveMouse(900.0f, 600.0f);
    Frame();
    // The mouse has left, yet the state is frozen at touched while the object cannot be touched.
    EXPECT_EQ(target->Click().state, TS::touched);

    // The limit is inclusive: alpha 254 meets a minimum of 254. The next frame then notices that
    // the pointer is gone.
    target->Click(NStateGetMethod::PUSH).touch_min_alpha = 254.0f;
    EXPECT_TRUE(target->Click().CanTouch());
    Frame();
    EXPECT_EQ(target->Click().state, TS::untouched);
}

TEST_F(ClickableTest, TheFreeCameraLeavesEveryClickableUntouched) {
    CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
    kmr::RegisterCameraSeams();
    SetPlayMode(true);
    auto target = Add(L"btn", 100.0f, 100.0f, 0.0f);
    CountLines(*target);
    MoveMouse(150.0f, 150.0f);
    Frame();
    ASSERT_EQ(target->Click().state, TS::touched);

    CCameraMgr::GetInstance().SetFreeCameraEnabled(true);
    // The mouse has not moved, so the exit comes from the free camera alone.
    Frame();
    EXPECT_EQ(target->Click().state, TS::untouched);
    EXPECT_EQ(Value(L"exits"), L"1");
    // A further frame shows that the object is not touched again while the free camera stays on.
    Frame();
    EXPECT_EQ(target->Click().state, TS::untouched);
    CCameraMgr::DestroyInstance();
    kmr::RemoveCameraSeams();
}

TEST_F(ClickableTest, AVariablePastedIntoAClickLineStaysOneArgument) {
    struct Case {
        const wchar_t* assign;
        const wchar_t* expected;
    };
    // The first value contains a bar followed by a whole var command. It has to arrive in got as
    // plain text, and pwn must never come into being.
    const Case cases[] = {
        {L"var v = \"a | var pwn = 1 | b\"", L"a | var pwn = 1 | b"},
        {L"var v = \"x \\\"quoted\\\" y\"", L"x 'quoted' y"},  // an inner quote cannot be carried and becomes an apostrophe
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SetPlayMode(false);
        Run(L"var w = \"boom\"");
        Run(L"var got = \"\"");
        ASSERT_EQ(Run(c.assign), CommandResult::success) << log.Text();
        SetPlayMode(true);
        objects.clear();
        auto target = Add(L"btn", 100.0f, 100.0f, 0.0f);
        // The braces are replaced by the value of v when the touch starts, so the line is built
        // from whatever text the variable holds.
        target->Click(NStateGetMethod::PUSH).on_touch_start_kmr_command = L"var got = {{v}}";
        MoveMouse(150.0f, 150.0f);
        Frame();
        EXPECT_EQ(Value(L"got"), c.expected) << log.Text();
        EXPECT_EQ(Find(L"pwn"), nullptr);
    }
}

TEST_F(ClickableTest, AClickLineExpandedWhenQueuedIsNotExpandedAgain) {
    Run(L"var v = 5");
    const auto send = [this](bool marked) {
        // Resetting got makes a refused command visible: the variable then keeps 0.
        Run(L"var got = 0");
        ParseHandler handler(L"btn", L"var got = {{v}}");
        handler.brackets_expanded = marked;
        handler.Execute(Main().info.unique_id);
        return Value(L"got");
    };
    EXPECT_EQ(send(false), L"5");
    // Marked: the braces reach the command as written, which refuses them as a name.
    EXPECT_EQ(send(true), L"0");
}

TEST_F(ClickableTest, TheMinimumAlphaIsSavedAsAFloatAndMissingReadsTheDefault) {
    CClickable click;
    // The fraction would be lost if the value were saved or read as an integer.
    click.touch_min_alpha = 127.5f;
    click.on_clicked_up_kmr_command = L"jump end";
    pugi::xml_document doc;
    click.SaveToData(doc.append_child("components"));
    const pugi::xml_node node = doc.child("components").child("CClickable");
    // Without a forced state the attribute is left out, so loading can tell none from a forced
    // state with value 0.
    EXPECT_TRUE(node.attribute("state_forced").empty());
    const auto loaded = CClickable::CreateFromData(node);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->touch_min_alpha, 127.5f);
    EXPECT_EQ(loaded->on_clicked_up_kmr_command, L"jump end");
    EXPECT_FALSE(loaded->state_forced.has_value());

    pugi::xml_document old;
    // Only the state is given here. The value 1 reads back as touched, and the missing alpha
    // becomes 255.
    old.append_child("CClickable").append_attribute("state") = 1;
    const auto defaulted = CClickable::CreateFromData(old.child("CClickable"));
    ASSERT_TRUE(defaulted);
    EXPECT_EQ(defaulted->touch_min_alpha, 255.0f);
    EXPECT_EQ(defaulted->state, TS::touched);

    pugi::xml_document wrong;
    // A node with another component's name gives null, not a clickable filled with defaults.
    EXPECT_EQ(CClickable::CreateFromData(wrong.append_child("CColour")), nullptr);
}

// The clickable lives above the scene's loader table; the input manager adds it there.
TEST_F(ClickableTest, AnObjectsSavedFormBringsItsClickableBack) {
    CClickable saved;
    saved.touch_min_alpha = 127.5f;
    saved.on_clicked_up_kmr_command = L"jump end";
    saved.state_forced = TS::clicked_up;
    pugi::xml_document doc;
    pugi::xml_node obj = doc.append_child("obj");
    saved.SaveToData(obj.append_child("components"));

    const auto target = Add(L"loaded", 0.0f, 0.0f, 0.0f);
    // The values can only come from the saved node, since the target was built with its own
    // clickable and none of these settings.
    ASSERT_TRUE(target->InitFromData(obj));
    const CClickable& loaded = target->Click();
    EXPECT_EQ(loaded.touch_min_alpha, 127.5f);
    EXPECT_EQ(loaded.on_clicked_up_kmr_command, L"jump end");
    EXPECT_EQ(loaded.state_forced, TS::clicked_up);
}

} // namespace

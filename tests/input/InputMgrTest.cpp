/*
 * Drives the input and picking managers through whole frames and checks key states, mouse data,
 * key triggers and picked commands. Key and mouse events land in the open frame; Tick then closes
 * it, reads the watched key, dispatches the triggers, opens the next frame and runs the event
 * queues. Tick therefore returns the state of the frame just closed, while State called afterwards
 * reads the new one. The trigger tests have script lines add to the variable hits, so its value
 * tells which triggers ran. Tests that need to act between two of these steps call them one by one
 * instead of using Tick.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "script/Parser.h"
#include "script/ParserState.h"

using namespace kmr;

namespace {

// SDL key codes, as the window hands them over.
constexpr std::int32_t kKeyA = 97;
constexpr std::int32_t kKeyReturn = 13;
// SDL builds the code of a key without a character from its scancode with bit 30 set: 0x58 is
// scancode 88 and 0x5D is 93. Such codes cannot collide with character codes like 97.
constexpr std::int32_t kKeyKeypadEnter = 0x40000058;
constexpr std::int32_t kKeyKeypad5 = 0x4000005D;
// This code has no entry among the manager's keys, so the table below uses it for the
// unhandled-key message, which prints both '=' and 61.
constexpr std::int32_t kKeyEquals = 61;

// One event for the table below. A non-null name sends it through UpdateKmrKeyState, a null one
// sends keyCode through UpdateImplKeyState, so both entry points share one list.
struct KeyEvent {
    std::int32_t keyCode;  // 0: by name
    const wchar_t* name;
    bool released;
};

KeyEvent Code(std::int32_t keyCode, bool released = false) { return {keyCode, nullptr, released}; }
KeyEvent Named(const wchar_t* name, bool released = false) { return {0, name, released}; }

class InputMgrTest : public test::InputTest {};

// A key takes one change per frame. A further change in the same frame is logged as "delegating"
// and carried into the next, so a quick press and release still shows as down and then up instead
// of vanishing.
TEST_F(InputMgrTest, KeyStatesFollowTheEventsOneChangePerFrame) {
    struct Case {
        const char* what;
        const wchar_t* key;
        // The events that arrive before each tick; ticks past the list get none.
        std::vector<std::vector<KeyEvent>> frames;
        // The state expected at each tick. Its length also sets how many ticks the case runs, so a
        // list longer than frames checks how the key develops without events.
        std::vector<KeyState> seen;
        // Text the log has to contain. With null the log is not examined, so null does not claim
        // that nothing was logged.
        const wchar_t* logged;
    };
    // In the delegating messages the digit after the key name is the released flag: a1 is a
    // postponed release, wheel.up0 a postponed press. The wheel case ends in none although no
    // release was ever sent, whereas a held letter goes from down through pressed_start to pressed
    // and stays there.
    const Case cases[] = {
        {"press and release between two ticks", L"a", {{Code(kKeyA), Code(kKeyA, true)}},
         {KeyState::down, KeyState::up, KeyState::none}, L"delegating. UpdateKmrKeyState: a1"},
        {"held without repeat events", L"a", {{Code(kKeyA)}},
         {KeyState::down, KeyState::pressed_start, KeyState::pressed, KeyState::pressed}, nullptr},
        {"a repeat event while down", L"a", {{Code(kKeyA)}, {Code(kKeyA)}},
         {KeyState::down, KeyState::pressed_start, KeyState::pressed}, nullptr},
        {"released after holding", L"a", {{Code(kKeyA)}, {}, {Code(kKeyA, true)}},
         {KeyState::down, KeyState::pressed_start, KeyState::up, KeyState::none}, nullptr},
        {"two wheel events", L"wheel.up", {{Named(L"wheel.up"), Named(L"wheel.up")}},
         {KeyState::down, KeyState::pressed_start, KeyState::none}, L"delegating. UpdateKmrKeyState: wheel.up0"},
        {"an unknown key code", L"a", {{Code(kKeyEquals)}}, {KeyState::none},
         L"[UpdateImplKeyState] unhandled impl key: '=', impl_keycode: '61'"},
        {"Return", L"enter", {{Code(kKeyReturn)}}, {KeyState::down}, nullptr},
        {"keypad Enter", L"enter", {{Code(kKeyKeypadEnter)}}, {KeyState::down}, nullptr},
        {"keypad digit", L"5", {{Code(kKeyKeypad5)}}, {KeyState::down, KeyState::pressed_start}, nullptr},
        {"a release of a free key", L"a", {{Code(kKeyA, true)}}, {KeyState::none, KeyState::none}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one manager. The reset drops the keys left held by the previous case, the
        // tick closes the frame in which that happened, and clearing the log keeps old messages
        // from satisfying this case.
        Input().ResetAllKeyStates();
        Tick();
        log.Clear();
        std::vector<KeyState> seen;
        for (std::size_t tick = 0; tick < c.seen.size(); ++tick) {
            if (tick < c.frames.size()) {
                for (const KeyEvent& e : c.frames[tick]) {
                    if (e.name) {
                        Input().UpdateKmrKeyState(e.name, e.released);
                    } else {
                        Input().UpdateImplKeyState(e.keyCode, e.released);
                    }
                }
            }
            seen.push_back(Tick(c.key));
        }
        EXPECT_EQ(seen, c.seen);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
    // Nothing but the watched keys ever moved.
    for (const auto& [name, info] : Input().CurFrameData().kmrkey_states) {
        EXPECT_TRUE(info.state == KeyState::none || name == L"5" || name == L"enter") << name;
    }
}

TEST_F(InputMgrTest, TheKeyTableHasItsSixtyNineNamesAndOnlyThose) {
    EXPECT_EQ(Input().CurFrameData().kmrkey_states.size(), 69u);
    for (const wchar_t* name : {L"l.click", L"wheel.down", L"esc", L"ctrl.r", L"/", L"*", L"f12", L"0", L"z"}) {
        EXPECT_TRUE(Input().GetKeyStateReport(name).found) << name;
    }
    // Lookup is exact, so "A" misses although "a" exists. A miss comes back as found == false with
    // a state of value 0, which callers have to tell apart by checking found.
    for (const wchar_t* name : {L"tab", L"A", L"alt", L"f13", L""}) {
        const KeyStateReport report = Input().GetKeyStateReport(name);
        EXPECT_FALSE(report.found) << name;
        EXPECT_EQ(static_cast<int>(report.state), 0) << name;
    }
}

TEST_F(InputMgrTest, WheelDeltaLastsOneFrame) {
    Input().SetWheelDelta(2);
    // The second call replaces the first instead of adding to it: 2 and then -1 gives -1, not 1.
    Input().SetWheelDelta(-1);
    EXPECT_EQ(Input().GetWheelDelta(), -1);
    Tick();
    EXPECT_EQ(Input().GetWheelDelta(), 0);
}

// With runMode 1 the platform's held keys and buttons are compared with the recorded states when a
// frame closes. A key recorded as pressed but no longer held goes up without a release event.
TEST_F(InputMgrTest, TheStandaloneGamePollsHeldKeysAndRepairsMissedReleases) {
    CoreHelper::CoreVars().runMode = 1;
    platform.held = {kKeyA};
    // Covers the left button but not the right one, so r.click, pressed below by event, counts as
    // a missed release.
    platform.buttons = 1;
    Press(L"a");
    Press(L"l.click");
    Press(L"r.click");
    EXPECT_EQ(Tick(), KeyState::down);
    EXPECT_EQ(Tick(), KeyState::pressed_start);
    EXPECT_EQ(State(L"l.click"), KeyState::pressed_start);
    // The right button went up while another window had the focus.
    EXPECT_EQ(State(L"r.click"), KeyState::up);
    EXPECT_TRUE(log.Contains(L"key up. key: r.click"));
    // No release event is sent here either: the next EndFrame finds the key gone, reports up, and
    // the frame after that none.
    platform.held.clear();
    EXPECT_EQ(Tick(), KeyState::up);
    EXPECT_EQ(Tick(), KeyState::none);
}

// The screen of 1280 x 720 is scaled by the smaller of the two window ratios and centred. A window
// point maps to (point - bar) / scale, and the way back is point * scale + bar; each row is
// checked in both directions.
TEST_F(InputMgrTest, LetterboxMapsBothWays) {
    struct Case {
        CoreMath::Vector2<int> window;
        CoreMath::Vector2<float> windowPoint;
        CoreMath::Vector2<float> screenPoint;
    };
    // For 720 x 1280 the scale is 720 / 1280 = 0.5625, the picture is 405 high and the bar (1280 -
    // 405) / 2 = 437.5, cut to 437. Screen y 360 then lies at 437 + 202.5 = 639.5. Points on the
    // bars are not clamped: window x 0 with a bar of 160 gives -160.
    const Case cases[] = {
        // Scale 1.25, no bars.
        {{1600, 900}, {0, 0}, {0, 0}},
        {{1600, 900}, {1600, 900}, {1280, 720}},
        {{1600, 900}, {800, 450}, {640, 360}},
        // Scale 1, bars of 160 left and right.
        {{1600, 720}, {160, 0}, {0, 0}},
        {{1600, 720}, {1440, 720}, {1280, 720}},
        // A tall window: scale 0.5625, bars of 437 above and below (truncated).
        {{720, 1280}, {0, 437}, {0, 0}},
        {{720, 1280}, {360, 639.5f}, {640, 360}},
        // Outside the screen: returned as computed.
        {{1600, 720}, {0, 0}, {-160, 0}},
        {{1600, 720}, {1600, 800}, {1440, 800}},
    };
    for (const Case& c : cases) {
        platform.window = c.window;
        const auto screen = Input().WindowToScreenPosition(c.windowPoint);
        EXPECT_FLOAT_EQ(screen.x(), c.screenPoint.x()) << c.window.x() << "x" << c.window.y();
        EXPECT_FLOAT_EQ(screen.y(), c.screenPoint.y()) << c.window.x() << "x" << c.window.y();
        const auto window = Input().ScreenToWindowPosition(c.screenPoint);
        EXPECT_FLOAT_EQ(window.x(), c.windowPoint.x()) << c.window.x() << "x" << c.window.y();
        EXPECT_FLOAT_EQ(window.y(), c.windowPoint.y()) << c.window.x() << "x" << c.window.y();
    }
}

TEST_F(InputMgrTest, MouseVariablesHoldTheLastMoveAndItsDelta) {
    const auto number = [this](const wchar_t* name) {
        const VNVar* var = Find(name);
        // A missing variable reads as -9999, so it fails the comparisons with 0 instead of passing
        // as a zero.
        return var ? var->GetNumber() : -9999.0;
    };
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play ? "play mode" : "editing");
        test::SetPlayMode(play);
        // Scale 1 with side bars of 160, so window x 290 becomes 130 while y stays the same. The
        // delta is the difference of the two moves: 290 - 260 = 30 and 40 - 50 = -10.
        platform.window = {1600, 720};
        // Needed for the second round, which would otherwise begin with the position and delta of
        // the first.
        Input().ResetMousePosition();
        EXPECT_EQ(number(L"vn_mouse_x"), 0);
        EXPECT_EQ(number(L"vn_mouse_delta_x"), 0);
        Input().UpdateMouseKmrPosition({260, 50});
        Input().UpdateMouseKmrPosition({290, 40});
        // Only the last move's delta remains.
        EXPECT_EQ(number(L"vn_mouse_x"), 130);
        EXPECT_EQ(number(L"vn_mouse_y"), 40);
        EXPECT_EQ(number(L"vn_mouse_delta_x"), 30);
        EXPECT_EQ(number(L"vn_mouse_delta_y"), -10);
        EXPECT_FLOAT_EQ(Input().GetMousePosition().x(), 130);
        Tick();
        // Play mode starts every frame without a movement; the editor keeps the last one.
        EXPECT_EQ(number(L"vn_mouse_delta_x"), play ? 0 : 30);
        EXPECT_EQ(number(L"vn_mouse_x"), 130);
    }
}

TEST_F(InputMgrTest, ReleaseAllKeysLetsHeldKeysGoAndResetClearsEveryKey) {
    Press(L"a");
    Tick();
    Press(L"b");
    Release(L"c");
    // Takes effect at once, even for b, which already went down in this frame: it is up without
    // waiting a frame as a single release would. The free key c stays none, and every key is
    // marked updated.
    Input().ReleaseAllKeys();
    EXPECT_EQ(State(L"a"), KeyState::up);
    EXPECT_EQ(State(L"b"), KeyState::up);
    EXPECT_EQ(State(L"c"), KeyState::none);
    for (const auto& [name, info] : Input().CurFrameData().kmrkey_states) EXPECT_TRUE(info.updated) << name;

    Tick();
    Press(L"d");
    // Unlike ReleaseAllKeys this passes through no up state: d goes from its press straight to
    // none.
    Input().ResetAllKeyStates();
    for (const auto& [name, info] : Input().CurFrameData().kmrkey_states) {
        EXPECT_EQ(info.state, KeyState::none) << name;
        EXPECT_TRUE(info.updated) << name;
    }
}

// Between DispatchKeyTriggers and StartFrame the closed frame must stay as the triggers saw it.
// Key and mouse changes arriving in that gap are kept and applied by StartFrame.
TEST_F(InputMgrTest, ChangesAfterTheTriggerDispatchWaitForTheNextFrame) {
    test::SetPlayMode(true);
    Press(L"a");
    Tick();
    Input().EndFrame();
    Input().DispatchKeyTriggers();
    // An error box shown here releases every key; that must not report a failed check of its
    // own, which would show another box.
    Input().ReleaseAllKeys();
    Input().UpdateMouseKmrPosition({10, 20});
    EXPECT_EQ(State(L"a"), KeyState::pressed_start);
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
    Input().StartFrame();
    EXPECT_EQ(State(L"a"), KeyState::up);
    EXPECT_FLOAT_EQ(Input().GetMousePosition().y(), 20);
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));

    // A key event in the same window counts in the next frame.
    Tick();
    // Two ticks are needed: the first closes the frame in which a is up, the second brings it to
    // none, so the press below starts from a free key.
    Tick();
    Input().EndFrame();
    Input().DispatchKeyTriggers();
    Input().UpdateImplKeyState(kKeyA, false);
    EXPECT_EQ(State(L"a"), KeyState::none);
    Input().StartFrame();
    EXPECT_EQ(State(L"a"), KeyState::down);
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
}

// These mistakes are logged as failed checks and the call returns, so the test can go on. Updating
// an unknown key and asking for its info fail separate checks, hence the two different texts.
TEST_F(InputMgrTest, AFrameOpenedTwiceAndAnUnknownKeyAreFailedChecks) {
    Input().StartFrame();
    Input().StartFrame();
    EXPECT_TRUE(log.Contains(L"!_frame_started"));
    Press(L"tab");
    EXPECT_TRUE(log.Contains(L"iter != data.kmrkey_states.end()"));
    Input().GetKmrKeyStateInfo(L"tab");
    EXPECT_TRUE(log.Contains(L"iter != CurFrameData().kmrkey_states.end()"));
}

// ---------------------------------------------------------------------------------------------
// Key triggers

class KeyTriggerTest : public test::InputTest {
protected:
    // Triggers run in play mode, and hits has to exist before a script line can add to it. The
    // tick gives the test a fresh frame after the mode change.
    void SetUp() override {
        InputTest::SetUp();
        test::SetPlayMode(true);
        ASSERT_EQ(Run(L"temp_globalvar hits = 0"), CommandResult::success);
        Tick();
    }
    std::wstring Hits() { return Value(L"hits"); }
    // Builds one script line, for example "keyDown a temp_globalvar hits += 1": everything after
    // the key is the command the trigger runs. A failed ASSERT leaves this helper but not the
    // calling test.
    void Trigger(const std::wstring& command, const std::wstring& key, const std::wstring& line = L"temp_globalvar hits += 1") {
        ASSERT_EQ(Run(command + L" " + key + L" " + line), CommandResult::success);
    }
};

// The down trigger adds 1 and the up trigger 10, so 11 means exactly one run of each. The ticks in
// between hold the key, one of them with a fixed step due, and must not add another 1.
TEST_F(KeyTriggerTest, DownAndUpTriggersRunOncePerPressAndRelease) {
    Trigger(L"keyDown", L"a");
    Trigger(L"keyUp", L"a", L"temp_globalvar hits += 10");
    Press(L"a");
    Tick();
    EXPECT_EQ(Hits(), L"1");
    Tick();
    Tick(L"a", true);
    EXPECT_EQ(Hits(), L"1");
    Release(L"a");
    Tick();
    EXPECT_EQ(Hits(), L"11");
    EXPECT_FALSE(log.Contains(L"FAILED CHECK")) << log.Text();
}

TEST_F(KeyTriggerTest, AClickTakenByAnObjectFiresNoDownTriggerButAHeldClickStillFires) {
    Trigger(L"keyDown", L"l.click");
    Trigger(L"keyPress", L"l.click", L"temp_globalvar hits += 10");
    Press(L"l.click");
    // Marks the click in the open frame as used by an object. That stops the keyDown trigger in
    // this frame, but further down the same mark does not stop the keyPress trigger of a held
    // button.
    Input().CurFrameData().lclick_taken = true;
    Tick(L"l.click");
    EXPECT_EQ(Hits(), L"0");
    Tick(L"l.click");
    Input().CurFrameData().lclick_taken = true;
    // The third tick is the first to see pressed, and its due fixed step is what makes Tick
    // dispatch the held keys' triggers.
    EXPECT_EQ(Tick(L"l.click", true), KeyState::pressed);
    EXPECT_EQ(Hits(), L"10");
}

TEST_F(KeyTriggerTest, ARightClickEndsAFreeMovieWaitInsteadOfFiring) {
    Trigger(L"keyDown", L"r.click");
    struct Case {
        ParserState waiting;
        ParserState after;
        const wchar_t* hits;
    };
    // In the free wait the click is used up: the parser goes on to PARSE_CONT and hits stays 0. In
    // the other wait the state is unchanged and the trigger runs as usual.
    const Case cases[] = {
        {ParserState::WAIT_MOVIEFIN_FREE, ParserState::PARSE_CONT, L"0"},
        {ParserState::WAIT_MOVIEFIN, ParserState::WAIT_MOVIEFIN, L"1"},
    };
    for (const Case& c : cases) {
        Run(L"temp_globalvar hits = 0");
        log.Clear();
        ASSERT_TRUE(Main().setParserState(c.waiting));
        Press(L"r.click");
        Tick(L"r.click");
        EXPECT_EQ(Main().getParserState(), c.after);
        EXPECT_EQ(log.Contains(L"UpdateMouse::END MOVIE"), c.waiting == ParserState::WAIT_MOVIEFIN_FREE);
        EXPECT_EQ(Hits(), c.hits);
        Release(L"r.click");
        // Puts the parser back to normal. The two ticks after it take the button through up to
        // none, so the next row's press is a new one.
        Main().setParserState(ParserState::PARSE_CONT);
        Tick(L"r.click");
        Tick(L"r.click");
    }
}

TEST_F(KeyTriggerTest, WhileTypingOnlyHeldKeysFire) {
    Trigger(L"keyDown", L"a");
    Trigger(L"keyPress", L"b", L"temp_globalvar hits += 10");
    Press(L"b");
    Tick(L"b");
    Tick(L"b");
    ASSERT_TRUE(Main().setParserState(ParserState::WAIT_TEXTINPUT));
    Press(L"a");
    // Both keys are candidates in this tick: b fires as pressed and adds 10, while the fresh press
    // of a is withheld during text input. Had a fired too, hits would be 11.
    EXPECT_EQ(Tick(L"b", true), KeyState::pressed);
    EXPECT_EQ(Hits(), L"10");
}

TEST_F(KeyTriggerTest, ALockedScreenSpaceAndARemovedTriggerFireNothing) {
    Trigger(L"keyDown", L"a");
    ASSERT_EQ(Run(L"inputLock true"), CommandResult::success);
    Press(L"a");
    Tick();
    EXPECT_EQ(Hits(), L"0");
    ASSERT_EQ(Run(L"inputLock false"), CommandResult::success);
    // Lets go of a and waits until it is none; a press while it still counted as held would bring
    // no new down state.
    Release(L"a");
    Tick();
    Tick();

    // Queued, then removed before the queue runs.
    Press(L"a");
    Input().EndFrame();
    Input().DispatchKeyTriggers();
    // Dispatching only queues the trigger's command; ProcessEventFunctionQueues would run it. Tick
    // is written out here so that the reset falls between the two and the queued run comes to
    // nothing.
    ASSERT_EQ(Run(L"keyTriggerReset"), CommandResult::success);
    Input().StartFrame();
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_EQ(Hits(), L"0");
}

TEST_F(KeyTriggerTest, TriggersRunOnlyInPlayModeAndWhileActive) {
    Trigger(L"keyDown", L"a");
    CoreHelper::InputVars().keyTriggersActive.getCurValForWrite() = false;
    Press(L"a");
    Tick();
    EXPECT_EQ(Hits(), L"0");
    CoreHelper::InputVars().keyTriggersActive.getCurValForWrite() = true;
    Release(L"a");
    Tick();
    Tick();
    // While the author edits, nothing is even considered.
    test::SetPlayMode(false);
    Press(L"a");
    Input().EndFrame();
    Input().DispatchKeyTriggers();
    // Read before StartFrame, while the frame just dispatched is still the current one. In edit
    // mode the dispatch leaves the key's used flag unset.
    EXPECT_FALSE(Input().GetKeyStateReport(L"a").used);
}

// The builtins see a change in the frame it arrives, before any tick. After three ticks the key is
// pressed, and kmKeyFree is already true in the very frame of the release.
TEST_F(KeyTriggerTest, KeyBuiltinsReadTheCurrentFrame) {
    Press(L"a");
    EXPECT_EQ(Eval(L"kmKeyDown(\"a\")"), L"true");
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(Eval(L"kmKeyPressed(\"a\")"), L"true");
    EXPECT_EQ(Eval(L"kmKeyFree(\"a\")"), L"false");
    Release(L"a");
    EXPECT_EQ(Eval(L"kmKeyFree(\"a\")"), L"true");
    EXPECT_EQ(Eval(L"kmKeyDown(\"a\")"), L"false");
}

// ---------------------------------------------------------------------------------------------
// Picking

class PickingMgrTest : public test::InputTest {};

TEST_F(PickingMgrTest, TheFilterRangeChoosesWhichPickedCommandsRun) {
    struct Case {
        int range;
        std::vector<float> depths;
        std::string ran;
    };
    // Range 0 runs all picked commands in the order they were pushed, whatever their depth. Range
    // 1 runs the one with the greatest depth, and of equals the one pushed first: depths 2, 2, 1
    // give "0". Range 2 runs none.
    const Case cases[] = {
        {0, {1, 3, 2}, "012"},
        {1, {1, 3, 2}, "1"},
        {1, {2, 2, 1}, "0"},
        {1, {}, ""},
        {2, {1, 3}, ""},
    };
    for (const Case& c : cases) {
        InputVars::TouchFilterRangeStates ranges;
        ranges[ScreenVars::kMainScreenSpace] = c.range;
        Sys().input.touchFilterRange.getCurValForWrite() = CopyOnWrite<InputVars::TouchFilterRangeStates>(ranges);
        std::string ran;
        for (std::size_t i = 0; i < c.depths.size(); ++i) {
            // The command writes to a string local to this row, so it must have run or been
            // dropped before the row ends. The index is captured by value because the loop goes on
            // before Update calls it.
            CPickingMgr::GetInstance().Push({c.depths[i], [&ran, i] { ran += std::to_string(i); }});
        }
        CPickingMgr::GetInstance().Update();
        EXPECT_EQ(ran, c.ran) << c.range;
        // The list is emptied whatever ran.
        CPickingMgr::GetInstance().Update();
        EXPECT_EQ(ran, c.ran) << c.range;
    }
}

// The range is checked even with nothing pushed. Three updates must leave a single message, so a
// bad stored value does not flood the log once per frame.
TEST_F(PickingMgrTest, AnInvalidStoredRangeIsReportedOncePerScreenSpace) {
    InputVars::TouchFilterRangeStates ranges;
    ranges[ScreenVars::kMainScreenSpace] = 2;
    Sys().input.touchFilterRange.getCurValForWrite() = CopyOnWrite<InputVars::TouchFilterRangeStates>(ranges);
    for (int tick = 0; tick < 3; ++tick) CPickingMgr::GetInstance().Update();
    const std::wstring text = log.Text();
    const std::wstring message = L"CPickingMgr. Invalid button filter range: 2";
    const auto first = text.find(message);
    ASSERT_NE(first, std::wstring::npos);
    EXPECT_EQ(text.find(message, first + 1), std::wstring::npos);
}

} // namespace

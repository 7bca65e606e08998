// Keys, mouse, wheel, typed text and input-method composition reaching the engine's input hooks.

#include <cstring>

#include <SDL2/SDL.h>

#include "AppTestSupport.h"

namespace kmr::test {
namespace {

// Drives the running application through its real event path: the fixture starts a 640 x 360 game,
// runs one loop iteration and forgets the calls recorded so far, so a test sees only what its own
// events cause. Tests queue SDL events, let one iteration handle whatever is waiting, then compare
// the ordered call texts and typed text that the services object gathered. The key states and the
// text-input flag in that object work the other way round: a test sets them before running the
// loop, and the application's reaction depends on them.
class AppEventsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartGame("Width=\"640\" Height=\"360\"");
        ASSERT_TRUE(app->IsInitialised());
        ASSERT_TRUE(app->mainLoopIteration());
        services.calls.clear();
    }

    // Takes the event by value, so a caller can change its own copy and post it again.
    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it.
    void Post(SDL_Event event) {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void PostKey(Uint32 type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        Post(e);
    }
    void PostButton(Uint32 type, Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        e.button.clicks = 1;
        Post(e);
    }
    // The cast cuts towards zero, so 0.5 and -0.99 both carry a whole-step count of 0 beside their
    // precise offset.
    void PostWheel(float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseY = y;
        e.wheel.y = static_cast<Sint32>(y);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        Post(e);
    }
    void Run() { ASSERT_TRUE(app->mainLoopIteration()); }

    // The explicit clear is needed because a moved-from vector has no guaranteed content.
    std::vector<std::wstring> Take() {
        auto calls = std::move(services.calls);
        services.calls.clear();
        return calls;
    }

    RecordingServices services;
};

using Calls = std::vector<std::wstring>;

TEST_F(AppEventsTest, KeysReachTheInputManagerAsPlatformCodes) {
    PostKey(SDL_KEYDOWN, SDLK_a);
    PostKey(SDL_KEYUP, SDLK_a);
    Run();
    EXPECT_EQ(Take(), (Calls{L"key 97 down", L"key 97 up"}));
}

TEST_F(AppEventsTest, MouseButtonsBecomeEngineKeys) {
    PostButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    PostButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21);
    PostButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 12, 22);
    PostButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 13, 23);
    PostButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 13, 23);
    // The fourth button has no engine key; only its position is taken.
    PostButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 30, 40);
    PostButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1, 30, 40);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 50;
    move.motion.y = 60;
    Post(move);
    Run();
    // A press reports its position before its key, while a release reports the key alone: the left
    // button's release at 11,21 leaves no mouse entry.
    EXPECT_EQ(Take(), (Calls{L"mouse 10,20", L"l.click down", L"l.click up", L"mouse 12,22", L"wheel.click down",
                             L"mouse 13,23", L"r.click down", L"r.click up", L"mouse 30,40", L"mouse 50,60"}));
}

TEST_F(AppEventsTest, WheelPressesAKeyOnlyForAWholeStep) {
    struct Case {
        float offset;
        Calls calls;
    };
    // The offset is reported even when it comes to 0, but a key needs a whole step, and -2 still
    // gives one press, not two.
    const Case cases[] = {
        {0.5f, {L"wheel 0"}},
        {-2.0f, {L"wheel -2", L"wheel.down down"}},
        {1.0f, {L"wheel 1", L"wheel.up down"}},
        {-0.99f, {L"wheel 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        PostWheel(c.offset);
        Run();
        EXPECT_EQ(Take(), c.calls);
    }
}

TEST_F(AppEventsTest, TypedTextGoesToTheWaitingTextBoxOnly) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ab");
    Post(text);
    Run();
    EXPECT_EQ(services.typed, L"");

    // Text that arrived before the wait is lost, not held back: the result below holds "ab" once.
    services.textInputActive = true;
    Post(text);
    std::strcpy(text.text.text, "\xc3\xa9");  // é
    Post(text);
    Run();
    EXPECT_EQ(services.typed, L"ab\u00e9");
}

TEST_F(AppEventsTest, CompositionIsReplacedWholeAndDroppedOnCommit) {
    services.textInputActive = true;
    services.typed = L"x";
    auto edit = [&](const char* utf8) {
        platform::TextEditingEvent event{utf8, 0, 0};
        app->textEditingEvent(event);
    };
    auto commit = [&](const char* utf8) {
        platform::TextInputEvent event{utf8};
        app->textInputEvent(event);
    };
    // Committed "x" first, so the composition starts after it.
    commit("");
    services.typed = L"x";

    edit("\xe3\x81\x8b\xe3\x81\x84");  // かい
    EXPECT_EQ(services.typed, L"x\u304b\u3044");
    // The shorter composition replaces both earlier characters, while the committed "x" before
    // them stays.
    edit("\xe3\x81\x8b");  // か
    EXPECT_EQ(services.typed, L"x\u304b");
    // The commit removes the composed character before adding its own, so it appears once, not
    // twice.
    commit("\xe3\x81\x8b");
    EXPECT_EQ(services.typed, L"x\u304b");

    // An empty composition ends it: Backspace works again.
    edit("\xe3\x81\x82");  // あ
    services.keyStates[L"backspace"] = AppKeyState::down;
    PostKey(SDL_KEYDOWN, SDLK_BACKSPACE);
    Run();
    EXPECT_EQ(services.typed, L"x\u304b\u3042");  // the input method owns Backspace meanwhile
    edit("");
    EXPECT_EQ(services.typed, L"x\u304b");
    PostKey(SDL_KEYDOWN, SDLK_BACKSPACE);
    Run();
    EXPECT_EQ(services.typed, L"x");
    // Two Backspace presses were posted, but only the one after the composition ended was
    // consumed.
    EXPECT_EQ(services.Count(L"used backspace"), 1);
}

TEST_F(AppEventsTest, EnterEndsTheWaitForTypedText) {
    services.textInputActive = true;
    app->startTextInput();
    services.keyStates[L"enter"] = AppKeyState::down;
    PostKey(SDL_KEYDOWN, SDLK_RETURN);
    Run();
    EXPECT_EQ(services.Count(L"end wait"), 1);
    EXPECT_EQ(services.Count(L"used enter"), 1);
    EXPECT_FALSE(app->isTextInputActive());
}

TEST_F(AppEventsTest, EnterWhileNoTextIsAwaitedOnlyReachesTheInputManager) {
    services.keyStates[L"enter"] = AppKeyState::down;
    PostKey(SDL_KEYDOWN, SDLK_RETURN);
    Run();
    // Comparing the whole list also proves that no "end wait" or "used enter" was recorded; 13 is
    // the value of SDLK_RETURN.
    EXPECT_EQ(Take(), (Calls{L"key 13 down"}));
}

TEST_F(AppEventsTest, FocusLossReleasesAllKeysInTheStandAloneGame) {
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(app->nativeWindow()));
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Post(focus);
    Run();
    EXPECT_EQ(services.Count(L"release all"), 1);
}

} // namespace
} // namespace kmr::test

/*
 * Drives an Application through SDL's event queue with a live window and OpenGL ES context, and
 * checks what reaches its handlers. Most tests open a window through the fixture, push made-up
 * events, run one loop iteration and compare the recorded calls and payloads. The queue belongs to
 * the process rather than to an app, so events raised by opening a window have to be drained
 * before a test pushes its own. Expected call lists are exact, which also proves that nothing
 * extra was dispatched.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/gl.h"
#include "platform/image.h"

using namespace kmr::platform;

namespace {

// Records every handler call as one line, in order.
class RecordingApp : public Application {
public:
    using Application::Application;

    std::vector<std::string> calls;
    // Presses and releases share this list, as they do in `mouseButtons`; the matching entries in
    // `calls` tell which is which.
    std::vector<KeyEvent> keys;
    std::vector<MouseEvent> mouseButtons;
    std::vector<MouseMoveEvent> moves;
    std::vector<MouseScrollEvent> scrolls;
    std::vector<TextInputEvent> texts;
    std::vector<TextEditingEvent> edits;
    std::vector<ViewportEvent> viewports;
    std::vector<AnyEvent> others;  // `native` is only valid during the handler
    // Copied out inside the handler, because the pointer kept in `others` can't be followed once
    // the handler has returned.
    std::vector<Uint32> windowIds;
    // Makes each tick ask for a redraw, so the draw follows within the same iteration.
    bool redrawOnTick = false;
    // The answer given to a close request: true lets it end the loop, false turns it down.
    bool acceptExit = true;

protected:
    // The handlers store copies, so a test can inspect the payloads after the iteration has ended.
    void viewportEvent(ViewportEvent& e) override { calls.push_back("viewport"); viewports.push_back(e); }
    void drawEvent() override { calls.push_back("draw"); }
    void keyPressEvent(KeyEvent& e) override { calls.push_back("keyPress"); keys.push_back(e); }
    void keyReleaseEvent(KeyEvent& e) override { calls.push_back("keyRelease"); keys.push_back(e); }
    void mousePressEvent(MouseEvent& e) override { calls.push_back("mousePress"); mouseButtons.push_back(e); }
    void mouseReleaseEvent(MouseEvent& e) override { calls.push_back("mouseRelease"); mouseButtons.push_back(e); }
    void mouseMoveEvent(MouseMoveEvent& e) override { calls.push_back("mouseMove"); moves.push_back(e); }
    void mouseScrollEvent(MouseScrollEvent& e) override { calls.push_back("scroll"); scrolls.push_back(e); }
    void textInputEvent(TextInputEvent& e) override { calls.push_back("textInput"); texts.push_back(e); }
    void textEditingEvent(TextEditingEvent& e) override { calls.push_back("textEditing"); edits.push_back(e); }
    void exitEvent(ExitEvent& e) override {
        calls.push_back("exit");
        e.accepted = acceptExit;
    }
    // Having this override matters even when it asks for no redraw: it keeps an iteration from
    // sleeping on an empty queue, which the tests that push nothing rely on.
    void tickEvent() override {
        calls.push_back("tick");
        if (redrawOnTick) redraw();
    }
    void anyEvent(AnyEvent& e) override {
        calls.push_back("any");
        others.push_back(e);
        // SDL_Event is a union, so `window` may be read only when the event really is a window
        // event.
        if (e.isWindowEvent) windowIds.push_back(static_cast<const SDL_Event*>(e.native)->window.windowID);
    }
};

// Without a tick handler the loop may sleep until the next event.
class IdleApp : public Application {
public:
    int draws = 0;

protected:
    void drawEvent() override { ++draws; }
};

// SDL copies the event into its queue, so the parameter may die on return. A return of 1 means
// queued; 0 means filtered out and a negative value means an error. The assertion leaves only this
// helper: a failed push fails the test, but the caller carries on.
void push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

SDL_Event keyEvent(Uint32 type, SDL_Keycode key, SDL_Scancode scancode, Uint16 mod, Uint8 repeat) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    // Derived from the type so the two can't disagree: SDL_KEYDOWN gives SDL_PRESSED, anything
    // else SDL_RELEASED.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// The button state stays zero, even for a press, so only the type separates a press from a
// release.
SDL_Event buttonEvent(Uint32 type, Uint8 button, int x, int y, Uint8 clicks) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = clicks;
    return e;
}

SDL_Event wheelEvent(float x, float y, Uint32 direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // A fixed pointer position that the scroll test expects back with every event.
    e.wheel.mouseX = 7;
    e.wheel.mouseY = 9;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    // The whole-number fields lose the fraction: 0.5 becomes 0 here and survives only in
    // `preciseY`. A loop that read these fields would fail the fractional case.
    e.wheel.x = static_cast<Sint32>(x);
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.direction = direction;
    return e;
}

// `which` is one of the SDL_WINDOWEVENT_* numbers; the outer type is the same for all of them.
SDL_Event windowEvent(Uint8 which, Uint32 windowId) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    e.window.windowID = windowId;
    return e;
}

class ApplicationTest : public ::testing::Test {
protected:
    // Opens the window the way the engine does and drains the events its creation raised.
    void open(RecordingApp& app, WindowConfig config = {}) {
        ASSERT_TRUE(app.tryCreate(config, GLConfig{})) << app.lastError();
        // Besides emptying the queue, this iteration uses up any redraw that opening the window
        // asked for. Otherwise a stray "draw" would turn up in the first exact call list of a
        // test.
        app.mainLoopIteration();
        app.calls.clear();
        app.viewports.clear();
        app.others.clear();
    }

    Uint32 windowId(const Application& app) { return SDL_GetWindowID(static_cast<SDL_Window*>(app.nativeWindow())); }
};

} // namespace

TEST_F(ApplicationTest, ConstructsWithoutWindowAndStillRunsTheLoop) {
    RecordingApp app;
    EXPECT_FALSE(app.hasWindow());
    EXPECT_EQ(app.windowSize(), (Vector2i{0, 0}));
    EXPECT_EQ(app.nativeWindow(), nullptr);
    // The image is a valid 2x2 one, so the refusal comes from the missing window and not from an
    // empty image.
    EXPECT_FALSE(app.setWindowIcon(Image(PixelFormat::RGBA8, {2, 2})));
    EXPECT_TRUE(app.mainLoopIteration());
    EXPECT_EQ(app.calls, std::vector<std::string>{"tick"});
}

TEST_F(ApplicationTest, CreatesAnEs3ContextWithRgba8AndDepth24) {
    RecordingApp app;
    WindowConfig config;
    config.title = "Kesmar";
    config.size = {0, 0};  // sized later, as the engine does
    ASSERT_TRUE(app.tryCreate(config, GLConfig{})) << app.lastError();
    EXPECT_TRUE(app.hasWindow());
    EXPECT_EQ(app.windowTitle(), "Kesmar");

    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that accepts any 3.x version.
    EXPECT_EQ(gl::versionString().rfind("OpenGL ES 3.", 0), 0u) << gl::versionString();
    struct Attribute { SDL_GLattr attribute; int expected; const char* name; };
    const Attribute attributes[] = {
        {SDL_GL_RED_SIZE, 8, "red"}, {SDL_GL_GREEN_SIZE, 8, "green"}, {SDL_GL_BLUE_SIZE, 8, "blue"},
        {SDL_GL_ALPHA_SIZE, 8, "alpha"}, {SDL_GL_DEPTH_SIZE, 24, "depth"},
        {SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES, "profile"},
    };
    for (const auto& a : attributes) {
        // A value no attribute expects, so a query that fails without writing can't pass the
        // comparison below.
        int value = -1;
        EXPECT_EQ(SDL_GL_GetAttribute(a.attribute, &value), 0) << a.name;
        EXPECT_EQ(value, a.expected) << a.name;
    }
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3);
    EXPECT_EQ(gl::framebufferStatus(), gl::FramebufferStatus::Complete);

    // A second window is refused and the first one stays.
    EXPECT_FALSE(app.tryCreate(config, GLConfig{}));
    // The refused call reports through `lastError()`, while the window and context of the first
    // call stay in use.
    EXPECT_NE(app.lastError().find("already open"), std::string::npos) << app.lastError();
    EXPECT_TRUE(app.hasWindow());
}

TEST_F(ApplicationTest, AnIterationDispatchesEventsThenTicksThenDrawsWhenAsked) {
    RecordingApp app;
    open(app);

    push(keyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, 0, 0));
    app.redrawOnTick = true;
    EXPECT_TRUE(app.mainLoopIteration());
    // The redraw asked for during the tick is served in the same iteration, not the next one.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"keyPress", "tick", "draw"}));

    // Without a redraw request nothing is drawn.
    app.calls.clear();
    app.redrawOnTick = false;
    EXPECT_TRUE(app.mainLoopIteration());
    EXPECT_EQ(app.calls, std::vector<std::string>{"tick"});

    // A redraw asked for outside the loop is drawn once.
    app.calls.clear();
    app.redraw();
    app.mainLoopIteration();
    app.mainLoopIteration();
    // The first iteration ticks and then uses up the request; the second finds none left and only
    // ticks.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"tick", "draw", "tick"}));
}

TEST_F(ApplicationTest, ExitFlagAndCloseRequests) {
    {
        RecordingApp app;
        open(app);
        // Called outside the loop, this only sets the flag and the code. The next iteration
        // reports false, and `exec()` then returns 3.
        app.exit(3);
        EXPECT_TRUE(app.isExiting());
        EXPECT_FALSE(app.mainLoopIteration());
        EXPECT_EQ(app.exec(), 3);
    }
    {
        // A close request that the handler accepts ends the loop before the tick.
        RecordingApp app;
        open(app);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push(quit);
        EXPECT_FALSE(app.mainLoopIteration());
        EXPECT_TRUE(app.isExiting());
        EXPECT_EQ(app.exitCode(), 0);
        // No "tick" follows, so an accepted close request cuts the iteration short right after its
        // handler.
        EXPECT_EQ(app.calls, std::vector<std::string>{"exit"});
    }
    {
        // One that is not accepted changes nothing: the loop goes on.
        RecordingApp app;
        open(app);
        app.acceptExit = false;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push(quit);
        EXPECT_TRUE(app.mainLoopIteration());
        EXPECT_FALSE(app.isExiting());
        EXPECT_EQ(app.calls, (std::vector<std::string>{"exit", "tick"}));
    }
}

TEST_F(ApplicationTest, ANewApplicationSeesNothingLeftByTheLastOne) {
    Uint32 oldWindow = 0;
    {
        RecordingApp first;
        open(first);
        oldWindow = windowId(first);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push(quit);
        SDL_Event user{};
        user.type = SDL_USEREVENT;
        push(user);
        // The user event was queued behind the close request, so it is still waiting when `first`
        // is destroyed, and closing the window may add events of its own.
        EXPECT_FALSE(first.mainLoopIteration());  // stops at the close request, the rest still queued
    }
    RecordingApp second;
    // `open()` is avoided on purpose: it would drain the queue and clear the records, hiding the
    // very leftovers this test looks for.
    ASSERT_TRUE(second.tryCreate(WindowConfig{}, GLConfig{})) << second.lastError();
    push(keyEvent(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B, 0, 0));
    second.mainLoopIteration();
    ASSERT_EQ(second.keys.size(), 1u);  // delivered in the first iteration
    for (const auto& e : second.others) EXPECT_NE(e.type, static_cast<std::uint32_t>(SDL_USEREVENT));
    for (const Uint32 id : second.windowIds) EXPECT_NE(id, oldWindow);
    EXPECT_EQ(std::count(second.calls.begin(), second.calls.end(), "keyPress"), 1);
    // The check on window ids above depends on this: if the new window reused the old id, stale
    // events would look like its own.
    EXPECT_NE(windowId(second), oldWindow);
}

TEST_F(ApplicationTest, KeyAndMouseEventsArriveAsPlainStructs) {
    RecordingApp app;
    open(app);

    push(keyEvent(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT, 1));
    push(keyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 0));
    push(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20, 2));
    // An extra button checks that the mapping goes beyond the three common ones.
    push(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1, 11, 21, 1));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 30;
    motion.motion.y = 40;
    // A negative step checks that relative motion keeps its sign.
    motion.motion.xrel = -3;
    motion.motion.yrel = 4;
    motion.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    push(motion);
    app.mainLoopIteration();

    EXPECT_EQ(app.calls, (std::vector<std::string>{"keyPress", "keyRelease", "mousePress", "mouseRelease", "mouseMove", "tick"}));
    ASSERT_EQ(app.keys.size(), 2u);
    EXPECT_EQ(app.keys[0].key, SDLK_RETURN);
    EXPECT_EQ(app.keys[0].scancode, SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.keys[0].modifiers, KMOD_LSHIFT);
    EXPECT_TRUE(app.keys[0].repeated);
    EXPECT_EQ(app.keys[1].key, SDLK_BACKSPACE);
    EXPECT_FALSE(app.keys[1].repeated);
    ASSERT_EQ(app.mouseButtons.size(), 2u);
    EXPECT_EQ(app.mouseButtons[0].button, MouseButton::Left);
    EXPECT_EQ(app.mouseButtons[0].position, (Vector2i{10, 20}));
    EXPECT_EQ(app.mouseButtons[0].clickCount, 2);
    EXPECT_EQ(app.mouseButtons[1].button, MouseButton::X1);
    EXPECT_EQ(app.mouseButtons[1].position, (Vector2i{11, 21}));
    ASSERT_EQ(app.moves.size(), 1u);
    EXPECT_EQ(app.moves[0].position, (Vector2i{30, 40}));
    EXPECT_EQ(app.moves[0].relativePosition, (Vector2i{-3, 4}));
    // SDL gives each button one bit, counted from button 1: left is bit 0 and right is bit 2, so
    // both held down give 1 + 4 = 5.
    EXPECT_EQ(app.moves[0].buttons, 0b101u);
}

TEST_F(ApplicationTest, ScrollOffsetsKeepFractionsAndOneDirection) {
    RecordingApp app;
    open(app);
    struct Case { float x, y; Uint32 direction; Vector2f expected; };
    // A flipped wheel reports its values with the opposite sign, so the offset is negated to bring
    // both kinds to one convention: 3 with SDL_MOUSEWHEEL_FLIPPED arrives as -3. Normal values
    // pass unchanged.
    const Case cases[] = {
        {0.0f, 0.5f, SDL_MOUSEWHEEL_NORMAL, {0.0f, 0.5f}},
        {0.0f, -2.0f, SDL_MOUSEWHEEL_NORMAL, {0.0f, -2.0f}},
        {1.0f, 0.0f, SDL_MOUSEWHEEL_NORMAL, {1.0f, 0.0f}},
        {0.0f, 3.0f, SDL_MOUSEWHEEL_FLIPPED, {0.0f, -3.0f}},
    };
    for (const auto& c : cases) push(wheelEvent(c.x, c.y, c.direction));
    app.mainLoopIteration();
    // Fatal on a mismatch, since the loop below indexes `scrolls` by case number and relies on
    // queue order.
    ASSERT_EQ(app.scrolls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(app.scrolls[i].offset, cases[i].expected) << "case " << i;
        EXPECT_EQ(app.scrolls[i].position, (Vector2i{7, 9})) << "case " << i;
    }
}

TEST_F(ApplicationTest, TextInputAndCompositionCarryUtf8) {
    RecordingApp app;
    open(app);
    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    // The event holds a fixed-size buffer; SDL_strlcpy cuts the text to fit and always terminates
    // it. These are two characters of three bytes each, so bytes and characters can't be confused
    // unnoticed.
    SDL_strlcpy(editing.edit.text, "\xe3\x81\x8b\xe3\x81\xaa", sizeof(editing.edit.text));  // "kana" in hiragana
    editing.edit.start = 1;
    editing.edit.length = 2;
    push(editing);
    SDL_Event input{};
    input.type = SDL_TEXTINPUT;
    SDL_strlcpy(input.text.text, "\xc3\xa9", sizeof(input.text.text));
    push(input);
    app.mainLoopIteration();

    EXPECT_EQ(app.calls, (std::vector<std::string>{"textEditing", "textInput", "tick"}));
    ASSERT_EQ(app.edits.size(), 1u);
    EXPECT_EQ(app.edits[0].text, "\xe3\x81\x8b\xe3\x81\xaa");
    EXPECT_EQ(app.edits[0].start, 1);
    EXPECT_EQ(app.edits[0].length, 2);
    ASSERT_EQ(app.texts.size(), 1u);
    EXPECT_EQ(app.texts[0].text, "\xc3\xa9");

    app.startTextInput();
    // The flag follows the start and stop calls at once, with no loop iteration between them.
    EXPECT_TRUE(app.isTextInputActive());
    app.stopTextInput();
    EXPECT_FALSE(app.isTextInputActive());
}

TEST_F(ApplicationTest, OtherEventsReachAnyEventWithTheWindowEventNumber) {
    RecordingApp app;
    open(app);
    push(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, windowId(app)));
    push(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, windowId(app)));
    push(windowEvent(SDL_WINDOWEVENT_MINIMIZED, windowId(app)));
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    push(user);
    app.mainLoopIteration();

    ASSERT_EQ(app.others.size(), 4u);
    EXPECT_TRUE(app.others[0].isWindowEvent);
    EXPECT_EQ(app.others[0].windowEvent, WindowEvent::FocusGained);
    EXPECT_EQ(app.others[1].windowEvent, WindowEvent::FocusLost);
    // Compared as a number: the enum carries SDL's own value through the cast, so it can be
    // checked against the SDL constant directly.
    EXPECT_EQ(static_cast<int>(app.others[2].windowEvent), SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(app.others[3].isWindowEvent);
    EXPECT_EQ(app.others[3].type, static_cast<std::uint32_t>(SDL_USEREVENT));
    // Only the pointer's value is checked; the event it pointed to was valid only during the
    // handler.
    ASSERT_NE(app.others[3].native, nullptr);
    // Focus changes and minimizing are window events too, but they must not be taken for a resize.
    EXPECT_TRUE(app.viewports.empty());
}

TEST_F(ApplicationTest, ResizingRaisesAViewportEventAndARedraw) {
    // `requested` is in unscaled units. The window gets it multiplied by the scaling and cut to
    // whole pixels: 101 x 1.5 = 151.5 gives 151, and 33 x 1.5 = 49.5 gives 49, where rounding
    // would give 152 and 50.
    struct Case { Vector2f dpiScaling; Vector2i requested; Vector2i expectedWindow; };
    const Case cases[] = {
        {{1.0f, 1.0f}, {320, 200}, {320, 200}},
        {{2.0f, 2.0f}, {100, 50}, {200, 100}},
        {{1.5f, 1.5f}, {101, 33}, {151, 49}},  // truncated, not rounded
    };
    for (const auto& c : cases) {
        RecordingApp app;
        WindowConfig config;
        config.dpiScaling = c.dpiScaling;
        // No case asks for this size, so each resize below is a real change that raises an event.
        config.size = {64, 64};
        open(app, config);
        EXPECT_EQ(app.dpiScaling(), c.dpiScaling);

        app.setWindowSize(c.requested);
        app.mainLoopIteration();
        EXPECT_EQ(app.windowSize(), c.expectedWindow);
        ASSERT_EQ(app.viewports.size(), 1u) << c.requested.x;
        EXPECT_EQ(app.viewports[0].windowSize, c.expectedWindow);
        EXPECT_EQ(app.viewports[0].framebufferSize, app.framebufferSize());
        EXPECT_EQ(app.viewports[0].dpiScaling, c.dpiScaling);
        // The test never calls `redraw()`: the resize itself asks for the draw, and the viewport
        // handler runs first so that drawing sees the new size.
        EXPECT_EQ(app.calls, (std::vector<std::string>{"viewport", "tick", "draw"}));
    }
}

TEST_F(ApplicationTest, ClearsPresentsAndReadsBackBottomUp) {
    RecordingApp app;
    WindowConfig config;
    config.size = {8, 4};
    open(app, config);
    // Fatal, because the scissor box and the pixel positions below assume a framebuffer of exactly
    // 8x4 pixels.
    ASSERT_EQ(app.framebufferSize(), (Vector2i{8, 4}));
    gl::bindDefaultFramebuffer();
    gl::setViewport({0, 0}, app.framebufferSize());
    gl::setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    gl::clear();
    // Only the bottom row turns green.
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so a box one pixel high at y = 0 is the lowest row. The
    // scissor test limits clears as well as draws, which leaves the other three rows red.
    glScissor(0, 0, 8, 1);
    gl::setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    gl::clear(gl::ClearColor);
    glDisable(GL_SCISSOR_TEST);

    // Read before `swapBuffers()`, since the back buffer's content is undefined after a swap. Row
    // 0 of the image is the bottom row of the framebuffer, so it is green and row 1 is red.
    const Image pixels = gl::readPixels({0, 0}, {8, 2});
    ASSERT_EQ(pixels.size(), (Vector2i{8, 2}));
    EXPECT_EQ(pixels.format(), PixelFormat::RGBA8);
    const auto bottom = pixels.pixel(3, 0);
    const auto above = pixels.pixel(3, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(bottom.begin(), bottom.end()), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(above.begin(), above.end()), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    app.swapBuffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ApplicationTest, FramebufferStatusNamesIncompleteTargets) {
    RecordingApp app;
    open(app);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    // A freshly generated framebuffer has no attachments, which is the simplest way to get an
    // incomplete one.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const gl::FramebufferStatus status = gl::framebufferStatus();
    EXPECT_EQ(status, gl::FramebufferStatus::IncompleteMissingAttachment);
    EXPECT_STREQ(gl::framebufferStatusName(status), "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
    gl::bindDefaultFramebuffer();
    glDeleteFramebuffers(1, &framebuffer);
    // Complete again, which shows that the status is that of the framebuffer bound at the time of
    // the call.
    EXPECT_EQ(gl::framebufferStatus(), gl::FramebufferStatus::Complete);
    EXPECT_STREQ(gl::framebufferStatusName(gl::FramebufferStatus::Complete), "GL_FRAMEBUFFER_COMPLETE");
}

TEST_F(ApplicationTest, WindowSettingsTakeEffect) {
    RecordingApp app;
    open(app);

    // The escapes are the three UTF-8 bytes of an em dash. The space after them also ends the last
    // hex escape.
    app.setWindowTitle("Novel \xe2\x80\x94 Kesmar");
    EXPECT_EQ(app.windowTitle(), "Novel \xe2\x80\x94 Kesmar");

    EXPECT_TRUE(app.setSwapInterval(0));
    EXPECT_EQ(app.swapInterval(), 0);

    app.setCursor(Cursor::Hidden);
    EXPECT_EQ(app.cursor(), Cursor::Hidden);
    // SDL_QUERY reads SDL's cursor state without changing it, so the setting is checked in SDL
    // itself and not only in the app's own getter.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    app.setCursor(Cursor::Arrow);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    std::string error;
    const auto desktop = app.desktopSize(&error);
    ASSERT_TRUE(desktop) << error;
    EXPECT_GT(desktop->x, 0);
    EXPECT_GT(desktop->y, 0);
    EXPECT_FALSE(app.isWindowMinimized());

    const PixelFormat formats[] = {PixelFormat::R8, PixelFormat::RG8, PixelFormat::RGB8, PixelFormat::RGBA8};
    // One to four channels at a width of 3 give rows of 3, 6, 9 and 12 pixel bytes, the first
    // three of which are not multiples of four.
    for (const PixelFormat format : formats) {
        EXPECT_TRUE(app.setWindowIcon(Image(format, {3, 5}))) << static_cast<int>(format);
    }
    // The window exists here, so this refusal is due to the empty image alone.
    EXPECT_FALSE(app.setWindowIcon(Image{}));
}

TEST_F(ApplicationTest, MinimalLoopPeriodPacesTheLoop) {
    RecordingApp app;
    open(app);
    app.setMinimalLoopPeriod(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    app.mainLoopIteration();
    app.mainLoopIteration();
    // Two iterations of at least 30 ms each make 60 ms. There is no upper bound, because a busy
    // machine may stretch any sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(ApplicationTest, WithoutTickHandlerTheLoopWaitsForEvents) {
    IdleApp app;
    ASSERT_TRUE(app.tryCreate(WindowConfig{}, GLConfig{})) << app.lastError();
    // The pending redraw gives the first iteration something to do.
    app.redraw();
    EXPECT_TRUE(app.mainLoopIteration());
    EXPECT_EQ(app.draws, 1);
    // Drain what opening the window raised, without blocking.
    SDL_Event drained;
    // SDL is polled directly, bypassing the app. An event left in the queue would wake the next
    // iteration at once and spoil the timing.
    while (SDL_PollEvent(&drained)) {
    }

    // Nothing to do: the next iteration sleeps until another thread sends an event. The clock
    // starts before that thread does, so however late either thread runs, an iteration that
    // waited for the event has taken at least the sender's pause.
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        SDL_Event user{};
        user.type = SDL_USEREVENT;
        // SDL allows events to be pushed from another thread, and the push wakes a loop that is
        // waiting for one.
        SDL_PushEvent(&user);
    });
    EXPECT_TRUE(app.mainLoopIteration());
    const auto waited = std::chrono::steady_clock::now() - start;
    // The join must come before the thread object goes out of scope, as destroying a joinable
    // std::thread ends the program.
    sender.join();
    EXPECT_GE(waited, std::chrono::milliseconds(80));
}

TEST_F(ApplicationTest, PlatformFactsAreAvailable) {
    RecordingApp app;
    // The compiled version comes from the headers and the linked one from the library loaded at
    // run time. They may differ in minor version, so only the major number is checked.
    const LibraryVersion compiled = sdlCompiledVersion();
    const LibraryVersion linked = sdlLinkedVersion();
    EXPECT_EQ(compiled.major, 2);
    EXPECT_EQ(linked.major, 2);
    EXPECT_GT(systemRamMb(), 0);
    const std::string base = basePath();
    ASSERT_FALSE(base.empty());
    // The trailing slash lets callers append a file name directly.
    EXPECT_EQ(base.back(), '/');
    EXPECT_TRUE(setHint("SDL_IME_SHOW_UI", "1"));
    // Read back through SDL, to show that the hint reached the library.
    EXPECT_STREQ(SDL_GetHint("SDL_IME_SHOW_UI"), "1");
}

// The preview canvas without a window system: the SDL events a key typed into it becomes (read
// back from SDL's queue, with only SDL's event subsystem running), its focus log lines, its
// refresh timer and the refusal to embed where the platform cannot.

#include <string>
#include <vector>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTest>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "runtime/CoreVars.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "EditorTestSupport.h"

namespace KmrEditor::test {
namespace {

// These three helpers spell an event as a short text. Expected and received events go through the
// same ones, so they compare directly and a failure prints readably.
std::string KeyDown(std::int32_t code) { return "down " + std::to_string(code); }
std::string KeyUp(std::int32_t code) { return "up " + std::to_string(code); }
std::string Text(const std::string& text) { return "text " + text; }

// Lets a test read back what the canvas puts into SDL's queue. The queue is shared by the whole
// process, so it is emptied before and after each test.
class KeyForwardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL returns 0 on success. The subsystem is counted by reference, so the quit in TearDown
        // pairs with this call.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        // The mode flag is global and one test here changes it. Setting it back to true keeps that
        // from reaching the tests that run later.
        kmr::CoreHelper::CoreVars().gameplaymode.store(true);
    }

    // Everything waiting in SDL's queue, oldest first.
    static std::vector<std::string> TakeEvents() {
        std::vector<std::string> seen;
        SDL_Event event;
        // Takes one event at a time off the queue and returns how many it got: 0 for an empty
        // queue and a negative number on an error, both of which end the loop.
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            switch (event.type) {
            case SDL_KEYDOWN: seen.push_back(KeyDown(event.key.keysym.sym)); break;
            case SDL_KEYUP: seen.push_back(KeyUp(event.key.keysym.sym)); break;
            case SDL_TEXTINPUT: seen.push_back(Text(event.text.text)); break;
            // An event of an unexpected type is recorded too, so it makes the comparison fail
            // instead of vanishing.
            default: seen.push_back("other " + std::to_string(event.type));
            }
        }
        return seen;
    }
};

constexpr bool kEdit = false;
constexpr bool kPlay = true;
constexpr bool kPress = true;
constexpr bool kRelease = false;

TEST_F(KeyForwardingTest, KeysBecomeTheEventsTheEngineExpects) {
    // 13 three-byte characters and one more byte: 40 bytes, cut to the 10 characters that fit.
    const std::string kana = "\xE3\x81\x82";
    std::string longText;
    for (int i = 0; i < 13; ++i) longText += kana;
    longText += "x";
    // SDL's text field holds 32 bytes with its terminator. Ten characters take 30 of the 31 usable
    // ones, and an eleventh would need 33, so the cut falls back to a whole character instead of
    // splitting one.
    std::string cutText;
    for (int i = 0; i < 10; ++i) cutText += kana;

    // The key and text are what Qt delivers, and events is what must then be in the queue, oldest
    // first. An empty list means the key is swallowed.
    struct Case {
        const char* what;
        bool play;
        int qtKey;
        std::string text;
        bool press;
        bool repeat;
        std::vector<std::string> events;
    };
    // The same key can differ by mode: Space does nothing while editing but goes down and up in
    // play. A shifted W keeps the key code of w and carries its case in the text alone. A comma
    // has no key event, just its text, so its release yields nothing. Plus gives a key without
    // text. Repeats post nothing, whether pressed or released.
    const std::vector<Case> cases = {
        {"edit W", kEdit, Qt::Key_W, "w", kPress, false, {KeyDown(SDLK_w), Text("w")}},
        {"edit shifted W", kEdit, Qt::Key_W, "W", kPress, false, {KeyDown(SDLK_w), Text("W")}},
        {"edit F release", kEdit, Qt::Key_F, "f", kRelease, false, {KeyUp(SDLK_f)}},
        {"edit Space", kEdit, Qt::Key_Space, " ", kPress, false, {}},
        {"edit Return", kEdit, Qt::Key_Return, "\r", kPress, false, {}},
        {"edit Up", kEdit, Qt::Key_Up, "", kPress, false, {}},
        {"edit Left", kEdit, Qt::Key_Left, "", kPress, false, {}},
        {"edit X", kEdit, Qt::Key_X, "x", kPress, false, {}},
        {"edit Shift", kEdit, Qt::Key_Shift, "", kPress, false, {KeyDown(SDLK_LSHIFT)}},
        {"play Shift", kPlay, Qt::Key_Shift, "", kPress, false, {KeyDown(SDLK_LSHIFT)}},
        {"play Space", kPlay, Qt::Key_Space, " ", kPress, false, {KeyDown(SDLK_SPACE)}},
        {"play plus", kPlay, Qt::Key_Plus, "+", kPress, false, {KeyDown(SDLK_PLUS)}},
        {"play comma", kPlay, Qt::Key_Comma, ",", kPress, false, {Text(",")}},
        {"play comma release", kPlay, Qt::Key_Comma, ",", kRelease, false, {}},
        {"play digit", kPlay, Qt::Key_7, "7", kPress, false, {KeyDown(SDLK_7), Text("7")}},
        {"play letter release", kPlay, Qt::Key_X, "x", kRelease, false, {KeyUp(SDLK_x)}},
        {"play Space release", kPlay, Qt::Key_Space, " ", kRelease, false, {KeyUp(SDLK_SPACE)}},
        {"play repeated W", kPlay, Qt::Key_W, "w", kPress, true, {}},
        {"edit repeated W", kEdit, Qt::Key_W, "w", kPress, true, {}},
        {"play repeated release", kPlay, Qt::Key_W, "w", kRelease, true, {}},
        {"play asterisk", kPlay, Qt::Key_Asterisk, "*", kPress, false, {KeyDown(SDLK_KP_MULTIPLY)}},
        {"play multiplication sign", kPlay, Qt::Key_multiply, "\xC3\x97", kPress, false, {KeyDown(SDLK_KP_MULTIPLY)}},
        {"play F12", kPlay, Qt::Key_F12, "", kPress, false, {KeyDown(SDLK_F12)}},
        {"play Enter", kPlay, Qt::Key_Enter, "\r", kPress, false, {KeyDown(SDLK_RETURN)}},
        {"play long Japanese text", kPlay, 0, longText, kPress, false, {Text(cutText)}},
        {"play Home", kPlay, Qt::Key_Home, "", kPress, false, {}},
        {"play Alt", kPlay, Qt::Key_Alt, "", kPress, false, {}},
    };
    for (const auto& c : cases) {
        const PreviewKey key{c.qtKey, c.text, c.press, c.repeat};
        // The return value counts posted events, not keys: a pressed W gives 2, one for the key
        // and one for its text.
        const int posted = CoreCanvas::ForwardKey(key, c.play);
        // Reading also empties the queue, so each case starts fresh.
        EXPECT_EQ(TakeEvents(), c.events) << c.what;
        EXPECT_EQ(posted, static_cast<int>(c.events.size())) << c.what;
    }
}

TEST_F(KeyForwardingTest, TheFilterReadsTheModeAndNeverConsumes) {
    CoreCanvas canvas;
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // The last argument marks the press as an automatic repeat, as Qt sends for a held key.
    QKeyEvent heldW(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w", true);
    QKeyEvent releasedW(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, "w");

    kmr::CoreHelper::CoreVars().gameplaymode.store(false);
    // A return value of false lets Qt deliver the event onwards, so the filter listens in without
    // taking keys away.
    EXPECT_FALSE(canvas.eventFilter(&canvas, &space));
    EXPECT_FALSE(canvas.eventFilter(&canvas, &heldW));
    EXPECT_FALSE(canvas.eventFilter(&canvas, &releasedW));
    // One reading after three events: Space does nothing in edit mode, the held W is a repeat, and
    // so the release alone remains.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{KeyUp(SDLK_w)}));

    // The very same Space event now posts a key, so the mode is looked up at each event and not
    // kept from the canvas's creation.
    kmr::CoreHelper::CoreVars().gameplaymode.store(true);
    EXPECT_FALSE(canvas.eventFilter(&canvas, &space));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{KeyDown(SDLK_SPACE)}));

    QFocusEvent focus(QEvent::FocusIn);
    EXPECT_FALSE(canvas.eventFilter(&canvas, &focus));
    EXPECT_TRUE(TakeEvents().empty());
}

// A menu shortcut and the same keys as the engine's window reports them meet as one chord, so
// the editor recognises its shortcuts among the keys the engine's window takes.
TEST(ShortcutChordTest, MenuShortcutsMeetTheKeysTheEngineWindowReports) {
    // Left and right Ctrl count as the same modifier and Num Lock is ignored, but Ctrl, Shift and
    // Alt must agree exactly: one too many, as with F5 under Ctrl, fails just like one missing.
    const struct {
        const char* shortcut;
        std::int32_t key;
        std::uint16_t modifiers;
        bool same;
    } cases[] = {
        {"F5", SDLK_F5, KMOD_NONE, true},
        {"Ctrl+S", SDLK_s, KMOD_LCTRL, true},
        {"Ctrl+S", SDLK_s, KMOD_RCTRL | KMOD_NUM, true},
        {"Ctrl+S", SDLK_s, KMOD_NONE, false},
        {"Ctrl+S", SDLK_s, KMOD_LCTRL | KMOD_LSHIFT, false},
        {"Alt+Q", SDLK_q, KMOD_LALT, true},
        {"Ctrl+F", SDLK_f, KMOD_LCTRL, true},
        {"F5", SDLK_F5, KMOD_LCTRL, false},
        {"Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, true},
        {"Ctrl+1", SDLK_1, KMOD_LCTRL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shortcut) + " " + std::to_string(c.key) + " " + std::to_string(c.modifiers));
        KeyChord chord;
        ASSERT_TRUE(CoreCanvas::ChordOfShortcut(QKeySequence(QString::fromLatin1(c.shortcut)), chord));
        EXPECT_EQ(chord == CoreCanvas::ChordOfSdlKey(c.key, c.modifiers), c.same);
    }
    KeyChord none;
    // An empty sequence, or a key without a counterpart such as Home, is refused with false. The
    // caller must check that before using the chord.
    EXPECT_FALSE(CoreCanvas::ChordOfShortcut(QKeySequence(), none));
    EXPECT_FALSE(CoreCanvas::ChordOfShortcut(QKeySequence(Qt::Key_Home), none));
}

class CoreCanvasTest : public EditorTest {};

TEST_F(CoreCanvasTest, LogsFocusChangesWhileTheLogExists) {
    CoreCanvas canvas;
    QFocusEvent in(QEvent::FocusIn);
    QFocusEvent out(QEvent::FocusOut);
    // sendEvent delivers before it returns, so the log can be searched straight afterwards.
    QCoreApplication::sendEvent(&canvas, &in);
    QCoreApplication::sendEvent(&canvas, &out);
    EXPECT_TRUE(Log().Contains(L"preview: focus in"));
    EXPECT_TRUE(Log().Contains(L"preview: focus out"));
}

TEST_F(CoreCanvasTest, FirstShowStartsTheRefreshAndPaintDrawsNothing) {
    CoreCanvas canvas;
    // Creating the canvas is not enough to start the timer; showing it is.
    EXPECT_FALSE(canvas.IsRefreshRunning());
    // Without a paint engine Qt does not paint into this widget, which leaves its surface to other
    // drawing.
    EXPECT_EQ(canvas.paintEngine(), nullptr);
    canvas.resize(64, 48);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    EXPECT_TRUE(canvas.IsRefreshRunning());
    // Hiding and showing once more must leave the refresh running.
    canvas.hide();
    canvas.show();
    EXPECT_TRUE(canvas.IsRefreshRunning());
    // Painting must not need a paint engine.
    canvas.repaint();
}

TEST_F(CoreCanvasTest, EmbeddingNeedsX11AndLeavesNothingBehindWhenRefused) {
    CoreCanvas canvas;
    std::string error;
    // The number is just some window id. The refusal names Qt's "offscreen" platform, on which
    // this test has to run to pass.
    EXPECT_FALSE(canvas.EmbedEngineWindow(0x1234, &error));
    EXPECT_NE(error.find("\"offscreen\" cannot embed a native window"), std::string::npos) << error;
    EXPECT_FALSE(canvas.HasEngineWindow());
    // A refused attempt must not leave a container widget behind as a child of the canvas.
    EXPECT_TRUE(canvas.children().isEmpty());
    // Releasing must also work when nothing was embedded.
    canvas.ReleaseEngineWindow();
}

} // namespace
} // namespace KmrEditor::test

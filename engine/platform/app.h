#pragma once
// The SDL2 application base: one window with an OpenGL ES context, a main loop that runs
// one iteration at a time, and plain event structs for the handlers.
//
// Construct without a window, then open it with tryCreate(). Each mainLoopIteration()
// dispatches the pending events to the virtual handlers, then calls tickEvent(), then
// drawEvent() when a redraw was asked for. The thread that constructs the application
// owns it: every member must be called on that thread (SDL and the GL context are bound
// to it). A host that runs the loop itself (the editor) calls mainLoopIteration() once per
// turn of its own loop; a stand-alone program calls exec().

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace kmr::platform {

class Image;

struct WindowConfig {
    std::string title;
    // In DPI-independent units; multiplied by the DPI scaling. A zero size opens the
    // smallest window the platform allows, for callers that size it later.
    Vector2i size{800, 600};
    // Zero components mean "ask the platform" (1 on Linux, where no scaling is applied).
    Vector2f dpiScaling{0.0f, 0.0f};
    bool resizable = false;
    bool borderless = false;
    bool hidden = false;
};

// The graphics context: OpenGL ES 3.0, RGBA8 colour, 24-bit depth, no stencil, no
// multisampling unless changed.
struct GLConfig {
    int versionMajor = 3;
    int versionMinor = 0;
    int redBits = 8;
    int greenBits = 8;
    int blueBits = 8;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 0;
    int sampleCount = 0;
};

// Keys carry SDL's key code and scan code unchanged, so key tables built on SDL's names
// keep working; modifiers are SDL's KMOD_* bits.
struct KeyEvent {
    std::int32_t key = 0;
    std::int32_t scancode = 0;
    std::uint16_t modifiers = 0;
    bool repeated = false;
    bool accepted = false;
};

// The numbers are SDL's button numbers.
enum class MouseButton : int { Left = 1, Middle = 2, Right = 3, X1 = 4, X2 = 5 };

struct MouseEvent {
    MouseButton button = MouseButton::Left;
    Vector2i position;  // window pixels
    int clickCount = 1;
    bool accepted = false;
};

struct MouseMoveEvent {
    Vector2i position;
    Vector2i relativePosition;
    std::uint32_t buttons = 0;  // bit (n - 1) set while button n is held
    bool accepted = false;
};

struct MouseScrollEvent {
    Vector2f offset;    // positive y scrolls away from the user
    Vector2i position;  // of the mouse when it scrolled
    bool accepted = false;
};

struct TextInputEvent {
    std::string text;  // UTF-8
    bool accepted = false;
};

// An input-method composition changed; `text` is the whole composition so far.
struct TextEditingEvent {
    std::string text;  // UTF-8
    int start = 0;
    int length = 0;
    bool accepted = false;
};

struct ViewportEvent {
    Vector2i windowSize;
    Vector2i framebufferSize;
    Vector2f dpiScaling;
};

// A close request (the window's close button, SIGINT/SIGTERM). Accepting it ends the loop.
struct ExitEvent {
    bool accepted = false;
};

// SDL's window event numbers.
enum class WindowEvent : int {
    None = 0, Shown = 1, Hidden = 2, Exposed = 3, Moved = 4, Resized = 5, SizeChanged = 6,
    Minimized = 7, Maximized = 8, Restored = 9, Enter = 10, Leave = 11, FocusGained = 12,
    FocusLost = 13, Close = 14, TakeFocus = 15, HitTest = 16, IccProfileChanged = 17, DisplayChanged = 18,
};

// Every event that no other handler took, window events among them.
struct AnyEvent {
    std::uint32_t type = 0;                     // SDL's event type number
    bool isWindowEvent = false;
    WindowEvent windowEvent = WindowEvent::None;  // SDL's number, also when not named above
    const void* native = nullptr;               // the SDL_Event, valid during the handler only
};

enum class Cursor { Arrow, Hidden };

// The program's command line as main() received it.
struct ApplicationArguments {
    int argc = 0;
    char** argv = nullptr;
};

class Application {
public:
    using Arguments = ApplicationArguments;

    // Starts SDL's video subsystem; opens no window.
    explicit Application(Arguments arguments = {});
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const Arguments& arguments() const { return _arguments; }

    // Opens the window and its graphics context and makes the context current. On failure
    // returns false, keeps no window, writes the reason to the Error output and keeps it in
    // lastError(). Fails while a window is open.
    bool tryCreate(const WindowConfig& config, const GLConfig& glConfig);
    bool hasWindow() const;
    const std::string& lastError() const { return _lastError; }

    // One turn of the loop: events, then tickEvent(), then drawEvent() if redraw() was called.
    // Returns false once exit() was called or a close request was accepted. Never blocks while
    // tickEvent() is overridden; without it, waits for the next event when there is no redraw.
    bool mainLoopIteration();
    // Runs iterations until exit; returns the exit code.
    int exec();
    void exit(int exitCode = 0);
    bool isExiting() const { return _exiting; }
    int exitCode() const { return _exitCode; }

    // Asks for one drawEvent() at the end of the current or next iteration.
    void redraw() { _redrawRequested = true; }
    // How many events the current iteration has dispatched so far (counted before each reaches
    // its handler, whether or not one took it).
    int eventsThisIteration() const { return _eventsThisIteration; }
    // Waits up to `timeout` for the next event without taking it from the queue; true when one
    // is there. Does not wait when the timeout is zero or less.
    bool waitForEvent(std::chrono::milliseconds timeout);

    // 0 presents at once, 1 waits for vertical sync. False when the platform refuses.
    bool setSwapInterval(int interval);
    int swapInterval() const;
    // An iteration that ends sooner than this sleeps for the rest; 0 never sleeps.
    void setMinimalLoopPeriod(std::chrono::milliseconds period) { _minimalLoopPeriod = period; }
    std::chrono::milliseconds minimalLoopPeriod() const { return _minimalLoopPeriod; }
    // Presents the frame drawn into the default framebuffer.
    void swapBuffers();
    // Whether presentRegion can show part of the back buffer: an X11 window drawn through GLX
    // with GLX_MESA_copy_sub_buffer. Asked of the context once.
    bool canPresentRegion();
    // Shows a rectangle of the back buffer (origin bottom-left) in the window without swapping:
    // the rest of the window keeps what the last presentation showed. Only after
    // canPresentRegion() said yes.
    void presentRegion(Vector2i origin, Vector2i size);

    // The window size in window pixels, the framebuffer size in framebuffer pixels.
    Vector2i windowSize() const;
    Vector2i framebufferSize() const;
    Vector2f dpiScaling() const { return _dpiScaling; }
    // `size` is in DPI-independent units and is multiplied by the DPI scaling.
    void setWindowSize(Vector2i size);
    // Centres the window on the display it is on.
    void centerWindow();
    // The desktop size of the display the window is on (or the first display without a window).
    std::optional<Vector2i> desktopSize(std::string* error = nullptr) const;

    void setWindowTitle(std::string_view utf8);
    std::string windowTitle() const;
    // Any pixel format; false for an empty image or without a window.
    bool setWindowIcon(const Image& icon);
    bool isWindowMinimized() const;
    bool hasInputFocus() const;

    void setCursor(Cursor cursor);
    Cursor cursor() const { return _cursor; }

    // Text input (typed text and input-method composition events) is process-wide in SDL.
    void startTextInput();
    void stopTextInput();
    bool isTextInputActive() const;

    // The SDL_Window, for the few places that must talk to SDL themselves; null without a window.
    void* nativeWindow() const;
    // The window system's id of the window (an X11 window), which a host embeds; 0 without a
    // window or where the window system gives none (the offscreen driver).
    std::uintptr_t nativeWindowId() const;

protected:
    virtual void viewportEvent(ViewportEvent& event);
    virtual void drawEvent();
    virtual void keyPressEvent(KeyEvent& event);
    virtual void keyReleaseEvent(KeyEvent& event);
    virtual void mousePressEvent(MouseEvent& event);
    virtual void mouseReleaseEvent(MouseEvent& event);
    virtual void mouseMoveEvent(MouseMoveEvent& event);
    virtual void mouseScrollEvent(MouseScrollEvent& event);
    virtual void textInputEvent(TextInputEvent& event);
    virtual void textEditingEvent(TextEditingEvent& event);
    // The default accepts, which ends the loop.
    virtual void exitEvent(ExitEvent& event);
    virtual void tickEvent();
    virtual void anyEvent(AnyEvent& event);

private:
    struct Native;

    void fail(std::string reason);
    // Returns false when the loop must stop at once.
    bool dispatch(const void* sdlEvent);

    Arguments _arguments;
    std::unique_ptr<Native> _native;
    std::string _lastError;
    Vector2f _dpiScaling{1.0f, 1.0f};
    std::chrono::milliseconds _minimalLoopPeriod{0};
    Cursor _cursor = Cursor::Arrow;
    int _exitCode = 0;
    bool _exiting = false;
    bool _redrawRequested = false;
    bool _hasTickEvent = true;
    int _eventsThisIteration = 0;
};

struct LibraryVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// The SDL version the program was built against and the one loaded at run time.
LibraryVersion sdlCompiledVersion();
LibraryVersion sdlLinkedVersion();
// Installed memory in megabytes, as SDL reports it.
int systemRamMb();
// The folder of the executable with a trailing '/', as SDL reports it; empty when unknown.
std::string basePath();
// Sets an SDL hint such as "SDL_IME_SHOW_UI"; false when SDL refuses it.
bool setHint(std::string_view name, std::string_view value);
// Puts UTF-8 text on the system clipboard; needs SDL's video subsystem (an Application).
bool setClipboardText(std::string_view utf8);

} // namespace kmr::platform

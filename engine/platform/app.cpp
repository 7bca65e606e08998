#include "platform/app.h"

#include <SDL2/SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/diag.h"
#include "platform/gl.h"
#include "platform/image.h"

namespace kmr::platform {

static_assert(static_cast<int>(MouseButton::Left) == SDL_BUTTON_LEFT);
static_assert(static_cast<int>(MouseButton::Middle) == SDL_BUTTON_MIDDLE);
static_assert(static_cast<int>(MouseButton::Right) == SDL_BUTTON_RIGHT);
static_assert(static_cast<int>(MouseButton::X1) == SDL_BUTTON_X1);
static_assert(static_cast<int>(MouseButton::X2) == SDL_BUTTON_X2);
static_assert(static_cast<int>(WindowEvent::SizeChanged) == SDL_WINDOWEVENT_SIZE_CHANGED);
static_assert(static_cast<int>(WindowEvent::FocusGained) == SDL_WINDOWEVENT_FOCUS_GAINED);
static_assert(static_cast<int>(WindowEvent::FocusLost) == SDL_WINDOWEVENT_FOCUS_LOST);
static_assert(static_cast<int>(WindowEvent::Close) == SDL_WINDOWEVENT_CLOSE);
static_assert(static_cast<int>(WindowEvent::DisplayChanged) == SDL_WINDOWEVENT_DISPLAY_CHANGED);

// Owns every SDL handle of the application; released in reverse order of creation.
struct Application::Native {
    bool videoStarted = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Cursor* arrowCursor = nullptr;
    // GLX's copy of part of the back buffer into the window with what it is called with, looked
    // up once per context; empty functions where there is none.
    struct SubBufferCopy {
        void* (*currentDisplay)() = nullptr;
        unsigned long (*currentDrawable)() = nullptr;
        void (*copy)(void* display, unsigned long drawable, int x, int y, int width, int height) = nullptr;
    };
    std::optional<SubBufferCopy> subBufferCopy;

    ~Native() {
        if (arrowCursor) SDL_FreeCursor(arrowCursor);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (videoStarted) {
            // The queue outlives us when something else keeps SDL running: events of the window
            // just destroyed would reach the next application, and a loop that stopped at a close
            // request leaves SDL's end-of-poll marker behind, which would swallow the next poll.
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
};

Application::Application(Arguments arguments) : _arguments(arguments), _native(std::make_unique<Native>()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        _native->videoStarted = true;
    } else {
        _lastError = std::string("cannot start SDL video: ") + SDL_GetError();
        Error{} << "Application:" << _lastError;
    }
}

Application::~Application() = default;

void Application::fail(std::string reason) {
    _lastError = std::move(reason);
    Error{} << "Application::tryCreate:" << _lastError;
}

bool Application::tryCreate(const WindowConfig& config, const GLConfig& glConfig) {
    if (!_native->videoStarted) {
        fail(_lastError.empty() ? std::string("SDL video is not available") : _lastError);
        return false;
    }
    if (_native->window) {
        fail("a window is already open");
        return false;
    }

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, glConfig.versionMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, glConfig.versionMinor);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, glConfig.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, glConfig.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, glConfig.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, glConfig.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, glConfig.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, glConfig.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, glConfig.sampleCount > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, std::max(glConfig.sampleCount, 0));
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    _dpiScaling = {config.dpiScaling.x > 0.0f ? config.dpiScaling.x : 1.0f,
                   config.dpiScaling.y > 0.0f ? config.dpiScaling.y : 1.0f};

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (config.borderless) flags |= SDL_WINDOW_BORDERLESS;
    flags |= config.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    const int width = std::max(1, static_cast<int>(static_cast<float>(config.size.x) * _dpiScaling.x));
    const int height = std::max(1, static_cast<int>(static_cast<float>(config.size.y) * _dpiScaling.y));

    _native->window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       width, height, flags);
    if (!_native->window) {
        fail(std::string("cannot create the window: ") + SDL_GetError());
        return false;
    }
    _native->subBufferCopy.reset();
    _native->context = SDL_GL_CreateContext(_native->window);
    if (!_native->context) {
        fail("cannot create an OpenGL ES " + std::to_string(glConfig.versionMajor) + "." +
             std::to_string(glConfig.versionMinor) + " context: " + SDL_GetError());
        SDL_DestroyWindow(_native->window);
        _native->window = nullptr;
        return false;
    }
    // This thread owns the context now: wrappers dying elsewhere queue their names for it, the
    // state cache starts from known values, and decoding learns the largest texture it may make.
    gl::setContextThread();
    gl::resetState();
    gl::maxTextureSize();
    _lastError.clear();
    return true;
}

bool Application::hasWindow() const { return _native->window != nullptr; }

void* Application::nativeWindow() const { return _native->window; }

bool Application::mainLoopIteration() {
    const auto start = std::chrono::steady_clock::now();

    _eventsThisIteration = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ++_eventsThisIteration;
        if (!dispatch(&event)) return false;
    }

    // GL objects released on other threads (the stream loader's worker) are deleted here.
    if (_native->context) gl::drainDeletionQueue();

    if (_hasTickEvent) tickEvent();

    const bool drew = _redrawRequested;
    if (_redrawRequested) {
        // Cleared first so that the draw itself may ask for the next one.
        _redrawRequested = false;
        drawEvent();
    }

#if defined(__EMSCRIPTEN__)
    // The browser calls each iteration from its frame callback: waiting or sleeping here would
    // freeze the page.
    (void)start;
    (void)drew;
#else
    if (!_hasTickEvent && !drew && !_redrawRequested && !_exiting) {
        // Nothing to do until something happens: sleep in SDL instead of spinning.
        SDL_WaitEvent(nullptr);
    } else if (_minimalLoopPeriod.count() > 0) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed < _minimalLoopPeriod) std::this_thread::sleep_for(_minimalLoopPeriod - elapsed);
    }
#endif
    return !_exiting;
}

#if defined(__EMSCRIPTEN__)
namespace {
void browserLoopIteration(void* application) {
    if (!static_cast<Application*>(application)->mainLoopIteration()) emscripten_cancel_main_loop();
}
} // namespace
#endif

bool Application::waitForEvent(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return SDL_PollEvent(nullptr) == 1;
#if defined(__EMSCRIPTEN__)
    // The page would freeze: the browser calls the loop again on its next frame anyway.
    return SDL_PollEvent(nullptr) == 1;
#else
    const bool arrived = SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout.count())) == 1;
    // The wait marks the end of a poll cycle in the queue ahead of what arrived during it; left
    // there, the next turn's poll would stop at it and handle the input a turn late.
    SDL_FlushEvent(SDL_POLLSENTINEL);
    return arrived;
#endif
}

int Application::exec() {
#if defined(__EMSCRIPTEN__)
    // The browser's frame callback drives the loop; with "simulate infinite loop" this call does
    // not return while the page runs.
    emscripten_set_main_loop_arg(&browserLoopIteration, this, 0, 1);
#else
    while (mainLoopIteration()) {
    }
#endif
    return _exitCode;
}

void Application::exit(int exitCode) {
    _exitCode = exitCode;
    _exiting = true;
}

bool Application::dispatch(const void* sdlEvent) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    switch (e.type) {
    case SDL_WINDOWEVENT: {
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            ViewportEvent viewport{windowSize(), framebufferSize(), _dpiScaling};
            viewportEvent(viewport);
            _redrawRequested = true;
            break;
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) _redrawRequested = true;
        AnyEvent any{e.type, true, static_cast<WindowEvent>(e.window.event), &e};
        anyEvent(any);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        KeyEvent key{e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod, e.key.repeat != 0};
        if (e.type == SDL_KEYDOWN) {
            keyPressEvent(key);
        } else {
            keyReleaseEvent(key);
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        MouseEvent mouse{static_cast<MouseButton>(e.button.button), {e.button.x, e.button.y}, e.button.clicks};
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            mousePressEvent(mouse);
        } else {
            mouseReleaseEvent(mouse);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        MouseMoveEvent move{{e.motion.x, e.motion.y}, {e.motion.xrel, e.motion.yrel}, e.motion.state};
        mouseMoveEvent(move);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // "Flipped" wheels (natural scrolling) report inverted values; undo that so positive
        // y always means the same direction on screen.
        const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        MouseScrollEvent scroll{{e.wheel.preciseX * sign, e.wheel.preciseY * sign}, {e.wheel.mouseX, e.wheel.mouseY}};
        mouseScrollEvent(scroll);
        break;
    }
    case SDL_TEXTINPUT: {
        TextInputEvent text{e.text.text};
        textInputEvent(text);
        break;
    }
    case SDL_TEXTEDITING: {
        TextEditingEvent editing{e.edit.text, e.edit.start, e.edit.length};
        textEditingEvent(editing);
        break;
    }
    case SDL_QUIT: {
        ExitEvent exitRequest;
        exitEvent(exitRequest);
        if (exitRequest.accepted) {
            exit(_exitCode);
            return false;
        }
        break;
    }
    default: {
        AnyEvent any{e.type, false, WindowEvent::None, &e};
        anyEvent(any);
        break;
    }
    }
    return !_exiting;
}

bool Application::setSwapInterval(int interval) {
#if defined(__EMSCRIPTEN__)
    // The browser paces frames itself; asking before its loop exists only logs an error.
    (void)interval;
    return false;
#endif
    return _native->context && SDL_GL_SetSwapInterval(interval) == 0;
}

int Application::swapInterval() const { return _native->context ? SDL_GL_GetSwapInterval() : 0; }

void Application::swapBuffers() {
    if (_native->window) SDL_GL_SwapWindow(_native->window);
}

namespace {

// Whether a space-separated extension list names `name` as a whole word.
bool NamesExtension(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(' '), list.size());
        if (list.substr(0, end) == name) return true;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

} // namespace

bool Application::canPresentRegion() {
    if (!_native->window || !_native->context) return false;
    if (!_native->subBufferCopy) {
        // A value, not emplace(): clang 14 cannot default-construct a nested struct with member
        // initialisers inside its enclosing class.
        Native::SubBufferCopy& glx = _native->subBufferCopy.emplace(Native::SubBufferCopy{});
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::string_view(driver) != "x11") return false;
        using QueryExtensions = const char* (*)(void* display, int screen);
        const auto display =
            reinterpret_cast<decltype(glx.currentDisplay)>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
        const auto drawable =
            reinterpret_cast<decltype(glx.currentDrawable)>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
        const auto extensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
        // A context made through EGL has no current GLX drawable.
        if (!display || !drawable || !extensions || !display() || drawable() == 0) return false;
        const char* list = extensions(display(), 0);
        if (!list || !NamesExtension(list, "GLX_MESA_copy_sub_buffer")) return false;
        glx.copy = reinterpret_cast<decltype(glx.copy)>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
        glx.currentDisplay = display;
        glx.currentDrawable = drawable;
    }
    return _native->subBufferCopy->copy != nullptr;
}

void Application::presentRegion(Vector2i origin, Vector2i size) {
    if (!canPresentRegion() || size.x <= 0 || size.y <= 0) return;
    const Native::SubBufferCopy& glx = *_native->subBufferCopy;
    glx.copy(glx.currentDisplay(), glx.currentDrawable(), origin.x, origin.y, size.x, size.y);
}

Vector2i Application::windowSize() const {
    Vector2i size;
    if (_native->window) SDL_GetWindowSize(_native->window, &size.x, &size.y);
    return size;
}

Vector2i Application::framebufferSize() const {
    Vector2i size;
    if (_native->window) SDL_GL_GetDrawableSize(_native->window, &size.x, &size.y);
    return size;
}

void Application::setWindowSize(Vector2i size) {
    if (!_native->window) return;
    SDL_SetWindowSize(_native->window, static_cast<int>(static_cast<float>(size.x) * _dpiScaling.x),
                      static_cast<int>(static_cast<float>(size.y) * _dpiScaling.y));
}

void Application::centerWindow() {
    if (!_native->window) return;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(_native->window));
    SDL_SetWindowPosition(_native->window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

std::optional<Vector2i> Application::desktopSize(std::string* error) const {
    int display = 0;
    if (_native->window) display = SDL_GetWindowDisplayIndex(_native->window);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) {
        if (error) *error = SDL_GetError();
        return std::nullopt;
    }
    return Vector2i{mode.w, mode.h};
}

void Application::setWindowTitle(std::string_view utf8) {
    if (!_native->window) return;
    // The engine sets its title on every tick; setting the same one again costs the window
    // system's conversions and allocations each time and changes nothing.
    if (const char* current = SDL_GetWindowTitle(_native->window); current && utf8 == current) return;
    SDL_SetWindowTitle(_native->window, std::string(utf8).c_str());
}

std::string Application::windowTitle() const {
    return _native->window ? std::string(SDL_GetWindowTitle(_native->window)) : std::string();
}

bool Application::setWindowIcon(const Image& icon) {
    if (!_native->window || icon.empty()) return false;
    const Vector2i size = icon.size();
    // SDL wants the top row first and one of its own layouts; RGBA bytes cover every format.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4);
    const int channels = pixelSize(icon.format());
    for (int y = 0; y < size.y; ++y) {
        const auto source = icon.row(size.y - 1 - y);
        std::uint8_t* target = rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.x) * 4;
        for (int x = 0; x < size.x; ++x) {
            const std::uint8_t* p = source.data() + static_cast<std::size_t>(x) * channels;
            std::uint8_t* q = target + static_cast<std::size_t>(x) * 4;
            switch (icon.format()) {
            case PixelFormat::R8: q[0] = q[1] = q[2] = p[0]; q[3] = 255; break;
            case PixelFormat::RG8: q[0] = q[1] = q[2] = p[0]; q[3] = p[1]; break;
            case PixelFormat::RGB8: q[0] = p[0]; q[1] = p[1]; q[2] = p[2]; q[3] = 255; break;
            case PixelFormat::RGBA8: q[0] = p[0]; q[1] = p[1]; q[2] = p[2]; q[3] = p[3]; break;
            }
        }
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), size.x, size.y, 32, size.x * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    // SDL keeps its own copy of the icon.
    SDL_SetWindowIcon(_native->window, surface);
    SDL_FreeSurface(surface);
    return true;
}

bool Application::isWindowMinimized() const {
    return _native->window && (SDL_GetWindowFlags(_native->window) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Application::hasInputFocus() const {
    return _native->window && (SDL_GetWindowFlags(_native->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Application::setCursor(Cursor cursor) {
    _cursor = cursor;
    if (cursor == Cursor::Hidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (!_native->arrowCursor) _native->arrowCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (_native->arrowCursor) SDL_SetCursor(_native->arrowCursor);
    SDL_ShowCursor(SDL_ENABLE);
}

void Application::startTextInput() { SDL_StartTextInput(); }
void Application::stopTextInput() { SDL_StopTextInput(); }
bool Application::isTextInputActive() const { return SDL_IsTextInputActive() == SDL_TRUE; }

void Application::viewportEvent(ViewportEvent&) {}
void Application::drawEvent() {}
void Application::keyPressEvent(KeyEvent&) {}
void Application::keyReleaseEvent(KeyEvent&) {}
void Application::mousePressEvent(MouseEvent&) {}
void Application::mouseReleaseEvent(MouseEvent&) {}
void Application::mouseMoveEvent(MouseMoveEvent&) {}
void Application::mouseScrollEvent(MouseScrollEvent&) {}
void Application::textInputEvent(TextInputEvent&) {}
void Application::textEditingEvent(TextEditingEvent&) {}
void Application::exitEvent(ExitEvent& event) { event.accepted = true; }
// Reached only when a subclass does not override it: from then on the loop may wait for events.
void Application::tickEvent() { _hasTickEvent = false; }
void Application::anyEvent(AnyEvent&) {}

LibraryVersion sdlCompiledVersion() {
    SDL_version v;
    SDL_VERSION(&v);
    return {v.major, v.minor, v.patch};
}

LibraryVersion sdlLinkedVersion() {
    SDL_version v;
    SDL_GetVersion(&v);
    return {v.major, v.minor, v.patch};
}

int systemRamMb() { return SDL_GetSystemRAM(); }

std::string basePath() {
    char* path = SDL_GetBasePath();
    if (!path) return {};
    std::string result(path);
    SDL_free(path);
    return result;
}

bool setHint(std::string_view name, std::string_view value) {
    return SDL_SetHint(std::string(name).c_str(), std::string(value).c_str()) == SDL_TRUE;
}

bool setClipboardText(std::string_view utf8) {
    return SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
}

} // namespace kmr::platform

#include "platform/messagebox.h"

#include <SDL2/SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/app.h"
#include "platform/os.h"

namespace kmr::platform {
namespace {

std::mutex& functionMutex() {
    static std::mutex m;
    return m;
}

MessageBoxFunction& replacement() {
    static MessageBoxFunction f;
    return f;
}

Uint32 sdlFlags(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxKind::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxKind::Information: break;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

// Whether a box can be shown at all. Where its own driver has no box to show, SDL hands it to a
// helper program (zenity) and reports success even when that program fails for want of a
// display, so the box would be lost; the decision is taken here from what the platform knows.
bool canShowBoxes() {
    const auto noBoxDriver = [](std::string_view driver) {
        return driver == "offscreen" || driver == "dummy" || driver == "evdev";
    };
    if (const char* driver = SDL_GetCurrentVideoDriver()) return !noBoxDriver(driver);
    // Before the window exists (a fatal start-up message), the driver the window would get.
    if (const char* wanted = std::getenv("SDL_VIDEODRIVER"); wanted && noBoxDriver(wanted)) return false;
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Nothing is lost when a box could not be shown or its showing not be confirmed.
void writeOut(const std::string& title, const std::string& message) {
    os::debugOutput("[message box] " + title + "\n" + message + "\n");
}

MessageBoxQuestionFunction& questionReplacement() {
    static MessageBoxQuestionFunction f;
    return f;
}

int askWithSdl(const MessageBoxQuestion& question) {
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(question.buttons.size());
    for (const auto& button : question.buttons) {
        Uint32 flags = 0;
        if (button.returnKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (button.escapeKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, button.id, button.text.c_str()});
    }
    SDL_MessageBoxColorScheme scheme;
    for (std::size_t i = 0; i < question.colours.size(); ++i) {
        scheme.colors[i] = {question.colours[i].r, question.colours[i].g, question.colours[i].b};
    }
    const SDL_MessageBoxData data{sdlFlags(question.kind),
                                  static_cast<SDL_Window*>(question.parentWindow),
                                  question.title.c_str(),
                                  question.message.c_str(),
                                  static_cast<int>(buttons.size()),
                                  buttons.data(),
                                  question.hasColours ? &scheme : nullptr};
    int pressed = -1;
    const bool shown = canShowBoxes() && SDL_ShowMessageBox(&data, &pressed) == 0;
    // A failed helper program reports success with no button pressed: that is no answer.
    const bool answered = shown && std::any_of(question.buttons.begin(), question.buttons.end(),
                                               [&](const MessageBoxButton& b) { return b.id == pressed; });
    if (!answered) {
        writeOut(question.title, question.message);
        return -1;
    }
    return pressed;
}

#if defined(__EMSCRIPTEN__)
// A blocking box would stop the page, and SDL has none there: the page shows the message over
// the player instead, which goes on. False when the page offers no such panel.
bool showOnPage(const MessageBoxRequest& request) {
    const char* kind = request.kind == MessageBoxKind::Error     ? "error"
                       : request.kind == MessageBoxKind::Warning ? "warning"
                                                                 : "information";
    // clang-format off
    return EM_ASM_INT({
        if (typeof Module === 'undefined' || typeof Module['kmrShowMessage'] !== 'function') return 0;
        Module['kmrShowMessage'](UTF8ToString($0), UTF8ToString($1), UTF8ToString($2));
        return 1;
    }, kind, request.title.c_str(), request.message.c_str()) != 0;
    // clang-format on
}
#endif

void showWithSdl(const MessageBoxRequest& request) {
#if defined(__EMSCRIPTEN__)
    if (showOnPage(request)) return;
#endif
    constexpr int okId = 1;
    const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                      okId, "OK"};
    const SDL_MessageBoxData data{sdlFlags(request.kind), static_cast<SDL_Window*>(request.parentWindow),
                                  request.title.c_str(), request.message.c_str(), 1, &ok, nullptr};
    // Only a pressed OK confirms that the box was seen; SDL's simple box cannot tell.
    int pressed = -1;
    if (canShowBoxes() && SDL_ShowMessageBox(&data, &pressed) == 0 && pressed == okId) return;
    writeOut(request.title, request.message);
}

} // namespace

void setMessageBoxFunction(MessageBoxFunction function) {
    std::lock_guard lock(functionMutex());
    replacement() = std::move(function);
}

void showMessageBox(MessageBoxKind kind, std::string_view title, std::string_view message, const Application* parent) {
    MessageBoxRequest request{kind, std::string(title), std::string(message), parent ? parent->nativeWindow() : nullptr};
    // Copied out so the lock is not held while a box blocks, and a function may replace itself.
    MessageBoxFunction function;
    {
        std::lock_guard lock(functionMutex());
        function = replacement();
    }
    if (function) {
        function(request);
    } else {
        showWithSdl(request);
    }
}

void setMessageBoxQuestionFunction(MessageBoxQuestionFunction function) {
    std::lock_guard lock(functionMutex());
    questionReplacement() = std::move(function);
}

int askMessageBox(const MessageBoxQuestion& question) {
    MessageBoxQuestionFunction function;
    {
        std::lock_guard lock(functionMutex());
        function = questionReplacement();
    }
    return function ? function(question) : askWithSdl(question);
}

} // namespace kmr::platform

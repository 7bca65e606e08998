#include "platform/messagebox.h"

#include <SDL2/SDL.h>

#include <mutex>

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
    if (SDL_ShowMessageBox(&data, &pressed) < 0) {
        os::debugOutput("[message box] " + question.title + "\n" + question.message + "\n");
        return -1;
    }
    return pressed;
}

void showWithSdl(const MessageBoxRequest& request) {
    if (SDL_ShowSimpleMessageBox(sdlFlags(request.kind), request.title.c_str(), request.message.c_str(),
                                 static_cast<SDL_Window*>(request.parentWindow)) == 0) {
        return;
    }
    os::debugOutput("[message box] " + request.title + "\n" + request.message + "\n");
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

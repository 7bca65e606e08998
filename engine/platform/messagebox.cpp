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

} // namespace kmr::platform

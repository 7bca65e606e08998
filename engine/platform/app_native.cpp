// The window system's id of the application window. Apart from app.cpp because SDL's window
// manager header brings in X11's macros.

// First, before X11's macros can reach its declarations.
#include "platform/app.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace kmr::platform {

std::uintptr_t Application::nativeWindowId() const {
    auto* window = static_cast<SDL_Window*>(nativeWindow());
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<std::uintptr_t>(info.info.x11.window);
#endif
    return 0;
}

} // namespace kmr::platform

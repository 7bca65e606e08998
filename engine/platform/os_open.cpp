/*
 * Sends addresses to SDL unless a replacement opener is set; one mutex guards that shared opener.
 */
#include <SDL2/SDL.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/os.h"

namespace kmr::platform::os {

namespace {

std::mutex& OpenerMutex() {
    static std::mutex mutex;
    return mutex;
}

UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

} // namespace

bool openUrl(const std::string& url) {
    // Copied under the lock but called after its release, so an opener may itself call
    // setUrlOpener without deadlocking.
    UrlOpener opener;
    {
        std::lock_guard lock(OpenerMutex());
        opener = Opener();
    }
    if (opener) return opener(url);
    return SDL_OpenURL(url.c_str()) == 0;
}

std::string systemName() { return SDL_GetPlatform(); }

void setUrlOpener(UrlOpener opener) {
    std::lock_guard lock(OpenerMutex());
    Opener() = std::move(opener);
}

} // namespace kmr::platform::os

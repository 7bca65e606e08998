// The stand-alone novel player: the project lies beside the executable.

#include <optional>

#include "app/App.h"
#include "platform/messagebox.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

int main(int argc, char** argv) {
    // Started again by itself to show a message box: that and nothing else.
    if (const std::optional<int> helped = kmr::platform::runMessageBoxHelper(argc, argv)) return *helped;
#if defined(__GLIBC__)
    // A software GL driver takes megabytes of small blocks for every frame and frees them at its
    // end. The allocator gave them back to the system each time (until its own thresholds
    // happened to grow), so every frame paid a page fault for each page again inside its draw:
    // half the cost of a frame with text, and the first frame after a load, whose restore had
    // taken the blocks left. Memory kept at the heap's top stays there for the next frame.
    mallopt(M_TOP_PAD, 8 * 1024 * 1024);
#endif
#if defined(__EMSCRIPTEN__)
    // The browser runs the loop after main has given its frame back: the application must
    // outlive it.
    auto* browserApp = new CoreApp::MyApp({argc, argv}, 1);
    if (!browserApp->IsInitialised()) {
        // The page keeps this on screen: its message panel may be closed, the console unread.
        EM_ASM({
            if (typeof Module['kmrStartRefused'] === 'function') Module['kmrStartRefused']();
        });
        return 1;
    }
    return browserApp->exec();
#else
    CoreApp::MyApp app({argc, argv}, 1);
    // A failed start-up has already told the player why in a message box.
    if (!app.IsInitialised()) return 1;
    return app.exec();
#endif
}

// The stand-alone novel player: the project lies beside the executable.

#include "app/App.h"

int main(int argc, char** argv) {
#if defined(__EMSCRIPTEN__)
    // The browser runs the loop after main has given its frame back: the application must
    // outlive it.
    auto* browserApp = new CoreApp::MyApp({argc, argv}, 1);
    if (!browserApp->IsInitialised()) return 1;
    return browserApp->exec();
#else
    CoreApp::MyApp app({argc, argv}, 1);
    // A failed start-up has already told the player why in a message box.
    if (!app.IsInitialised()) return 1;
    return app.exec();
#endif
}

// The stand-alone novel player: the project lies beside the executable.

#include "app/App.h"
#include "platform/os.h"

int main(int argc, char** argv) {
    kmr::platform::os::useHugePageHeap(argv);
    CoreApp::MyApp app({argc, argv}, 1);
    // A failed start-up has already told the player why in a message box.
    if (!app.IsInitialised()) return 1;
    return app.exec();
}

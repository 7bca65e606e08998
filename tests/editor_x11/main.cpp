// One QApplication on the X server that xvfb-run started for this program.

#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "foundation/EngineThreadGuard.h"
#include "support/EngineThreadGuardListener.h"

// Qt's xcb plug-in, Xlib and Mesa's GLX keep connection and screen records until the process
// ends. These apply also when the build lists the tests, which runs without scripts/lsan.supp.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt5\nleak:libqxcb\nleak:libxcb\nleak:libX11\nleak:libGLX\nleak:libGLdispatch\n"
           "leak:libGLX_mesa\nleak:libEGL_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\n"
           "leak:libSDL2\nleak:libfontconfig\nleak:libdbus\nleak:libglib\n";
}

int main(int argc, char** argv) {
    // These tests are about X11, whatever the calling shell chose for the other tests.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    Q_INIT_RESOURCE(resources);
    QApplication application(argc, argv);
    // Every hosted engine here refuses its managers to any thread but its own, as in a build
    // with assertions.
    CoreUtility::SetEngineThreadGuard(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new test::EngineThreadGuardListener);
    return RUN_ALL_TESTS();
}

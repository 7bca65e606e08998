// One QApplication for the whole test program; widgets run on Qt's offscreen platform.

#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foundation/EngineThreadGuard.h"
#include "support/EngineThreadGuardListener.h"

// Qt keeps its platform plug-in's screen objects until the process ends. These apply also when
// the build lists the tests, which runs without the suppression file of scripts/test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt5\nleak:libqoffscreen\n"; }

int main(int argc, char** argv) {
    // Test discovery runs the program outside scripts/test too.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Q_INIT_RESOURCE(resources);
    QApplication application(argc, argv);
    // The script tabs journal unsaved text under the user's data folder: never the real one.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    // Every hosted engine here refuses its managers to any thread but its own, as in a build
    // with assertions.
    CoreUtility::SetEngineThreadGuard(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new test::EngineThreadGuardListener);
    return RUN_ALL_TESTS();
}

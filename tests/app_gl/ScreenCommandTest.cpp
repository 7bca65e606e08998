// The screen command on a real window: the size it asks for, and the desktop-sized modes.

#include <string>

#include "AppTestSupport.h"
#include "script/CommandHelper.h"
#include "script/ParseInfo.h"

namespace kmr::test {
namespace {

using ScreenCommandTest = AppFixture;

CommandResult RunLine(const std::wstring& line) { return DispatchCommand(ParseInfo::FromCommandLine(line)); }

TEST_F(ScreenCommandTest, WindowTakesTheAskedSizeOrTheDesktop) {
    StartGame("Width=\"640\" Height=\"360\"");
    ASSERT_TRUE(app->IsInitialised());
    // Start-up ran "screen 1" with the project's size.
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{640, 360}));
    EXPECT_NE(SavedSettings().find("vn_sysWindowMode=\"1\""), std::string::npos) << SavedSettings();

    EXPECT_EQ(RunLine(L"screen 1 800 450"), CommandResult::success);
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{800, 450}));
    EXPECT_NE(SavedSettings().find("vn_win_width=\"800\""), std::string::npos) << SavedSettings();

    const auto desktop = app->desktopSize();
    ASSERT_TRUE(desktop.has_value());
    EXPECT_EQ(RunLine(L"screen 0"), CommandResult::success);
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{desktop->x + 2, desktop->y + 2}));
    EXPECT_EQ(CoreHelper::CoreVars().windowMode, 0);
}

} // namespace
} // namespace kmr::test

// A novel run headless by the real core in play mode, its keys pressed through the application's
// input services: key triggers count presses, and a screen space's trigger fires only while
// that screen space is on top.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "foundation/StreamLoadMgr.h"
#include "script/ParserMgr.h"

using namespace kmr;

namespace {

constexpr std::int32_t kKeySpace = 32;
constexpr std::int32_t kKeyM = 109;
constexpr std::int32_t kKeyX = 120;

class KeysEndToEndTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        CopyIntoProject(std::filesystem::path(KMR_TEST_DATA_DIR) / "keys");
    }

    void Tick() {
        clock.AdvanceMs(2);
        CoreMgr::GetInstance().Update(false);
    }
    // Ticks until the scripts wait for nothing more (script files come from the loader's thread).
    void Settle() {
        TickUntilLoaded([this] { Tick(); });
    }
    // One key press and release between ticks, as the window delivers them.
    void Tap(std::int32_t keyCode) {
        GetAppServices().UpdateImplKeyState(keyCode, kKeyPressed);
        Tick();
        GetAppServices().UpdateImplKeyState(keyCode, kKeyReleased);
        Settle();
    }
    static std::wstring Number(const wchar_t* name) { return std::to_wstring(static_cast<int>(Var(name).GetNumber())); }
};

TEST_F(KeysEndToEndTest, TriggersCountPressesOnlyInTheirScreenSpace) {
    ASSERT_TRUE(StartEngine(kStandalone));
    Settle();
    ASSERT_EQ(Number(L"presses"), L"0") << Logged();

    Tap(kKeySpace);
    Tap(kKeySpace);
    EXPECT_EQ(Number(L"presses"), L"2");
    // A press and release between two ticks still counts once.
    GetAppServices().UpdateImplKeyState(kKeySpace, kKeyPressed);
    GetAppServices().UpdateImplKeyState(kKeySpace, kKeyReleased);
    Settle();
    EXPECT_EQ(Number(L"presses"), L"3");

    Tap(kKeyM);
    ASSERT_EQ(CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true)->back().name, L"menu") << Logged();
    Tap(kKeySpace);
    Tap(kKeySpace);
    EXPECT_EQ(Number(L"presses"), L"3");
    EXPECT_EQ(Number(L"menu_hits"), L"2");

    Tap(kKeyX);
    ASSERT_EQ(CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true)->size(), 1u) << Logged();
    Tap(kKeySpace);
    EXPECT_EQ(Number(L"presses"), L"4");
    EXPECT_EQ(Number(L"menu_hits"), L"2");
    EXPECT_TRUE(checks.Empty()) << checks.Text();
}

} // namespace

/*
 * Runs the commands that set display switches, clear colours, distance filters, the mouse cursor
 * and the window, and reads back what each one stored. The values that follow the script line are
 * written at one line and read again at an earlier one, where the old value must return. Refused
 * arguments must leave the stored value as it was, so many case tables depend on the order of
 * their rows. The window cases also go through settings.xml in the write directory, which has to
 * be written before the command runs and is parsed again afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

#include <pugixml.hpp>

#include "ObjectCommandWorld.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/MouseCursor.h"
#include "scene/Shader.h"
#include "support/FetchWait.h"

using namespace kmr;

namespace {

using R = CommandResult;

// Adds to the command world a settings file that tests can write and read back, and a cursor that
// they create on demand.
class SwitchesTest : public test::ObjectCommandWorld {
protected:
    // "settings.xml" in the write directory, where the game keeps the player's copy.
    void WriteSettings(const std::string& settings, const std::string& gameSettings) {
        // Both arguments are pasted in as ready attribute text, such as Width="640". The stream is
        // a temporary that closes at the end of the statement, so the file is complete before a
        // command reads it.
        std::ofstream(log.Root() / "write" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" "
            << settings << "/>\n\t<GameSettings " << gameSettings << "/>\n</Quintaro>\n";
    }
    // Reads the file from disk on each call, so it sees what the command saved and not a copy in
    // memory. A missing attribute gives "", which the tests take as "nothing was saved". The file
    // must exist, or the load check fails.
    std::string GameSetting(const char* name) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((log.Root() / "write" / "settings.xml").c_str()));
        return doc.child("Quintaro").child("GameSettings").attribute(name).value();
    }
    void UseCursor() { CoreHelper::Entities().pMouseCursor = NCursor::Create(); }
};

TEST_F(SwitchesTest, BoolSwitchesAreWrittenAtTheLineAndRollBack) {
    const struct {
        const wchar_t* command;
        // A pointer to the member lets one loop serve all three switches.
        LineTrackVar<bool> DisplayVars::*member;
        bool fallback;
    } cases[] = {
        {L"allowRender", &DisplayVars::allow_render, true},
        {L"objectDepthTest", &DisplayVars::use_depth_test, true},
        {L"objectSortByCameraZ", &DisplayVars::object_sort_by_camera_z, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::wstring name = c.command;
        // The opposite of the value before the line is written, since writing the same value would
        // prove nothing.
        const bool flipped = !c.fallback;
        SetLine(5);
        EXPECT_EQ(Run(name + (flipped ? L" true" : L" false")), R::success);
        EXPECT_EQ((Sys().display.*c.member).getCurVal(true), flipped);
        // Only the exact lower-case words count: neither a capital nor a number passes for true.
        for (const wchar_t* bad : {L" True", L" 1", L" yes"}) EXPECT_EQ(Run(name + bad), R::invalid_tokens) << bad;
        EXPECT_EQ((Sys().display.*c.member).getCurVal(true), flipped);
        SetLine(4);
        EXPECT_EQ((Sys().display.*c.member).getCurVal(true), c.fallback);
    }
}

TEST_F(SwitchesTest, ClearColours) {
    using CoreMath::Colour;
    // The rows build on each other at one line. The two refused rows expect 10 20 30 40, the
    // colour of the last accepted row. Without a fourth part alpha is 255, and the hex pair 80
    // gives 128.
    const struct {
        const wchar_t* args;
        R result;
        Colour colour;
    } cases[] = {
        {L"#FF0000", R::success, Colour(255, 0, 0, 255)},
        {L"#FF000080", R::success, Colour(255, 0, 0, 128)},
        {L"0 0 255", R::success, Colour(0, 0, 255, 255)},
        {L"10 20 30 40", R::success, Colour(10, 20, 30, 40)},
        {L"0 0", R::invalid_tokens, Colour(10, 20, 30, 40)},
        {L"red", R::invalid_tokens, Colour(10, 20, 30, 40)},
    };
    for (const auto& member : {std::make_pair(L"windowClearRGB ", &DisplayVars::windowClearColour),
                               std::make_pair(L"clearRGB ", &DisplayVars::clear)}) {
        SetLine(3);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::wstring(member.first) + c.args);
            EXPECT_EQ(Run(std::wstring(member.first) + c.args), c.result);
            EXPECT_EQ((Sys().display.*member.second).getCurVal(true), c.colour);
        }
        SetLine(2);
        EXPECT_EQ((Sys().display.*member.second).getCurVal(true), Colour(0, 0, 0, 255));
    }
}

TEST_F(SwitchesTest, SortByCameraZRefusedUnderAnAutoAppliedShader) {
    DisplayVars::AutoShader shader;
    shader.shader = std::make_shared<NShader>(L"screen");
    // Written straight into the variables, because only the presence of an auto-applied shader
    // matters here.
    Sys().display.shader_auto_applied.getCurValForWrite() = shader;
    EXPECT_EQ(Run(L"objectSortByCameraZ true"), R::failed);
    EXPECT_TRUE(log.Contains(L"cannot use objectSortByCameraZ when shader_auto_applied true"));
    EXPECT_FALSE(Sys().display.object_sort_by_camera_z.getCurVal(true));
    // Only turning the sort on is refused: false goes through while the shader is still applied.
    EXPECT_EQ(Run(L"objectSortByCameraZ false"), R::success);
}

// The command accepts any argument and stores nothing. The size of 0 shows that not even an entry
// with an unchanged value was recorded.
TEST_F(SwitchesTest, OnCameraToFrontChangesNothing) {
    EXPECT_EQ(Run(L"onCameraToFront true"), R::success);
    EXPECT_EQ(Run(L"onCameraToFront anything"), R::success);
    EXPECT_FALSE(Sys().display.object_sort_on_camera_to_front.getCurVal(true));
    EXPECT_EQ(Sys().display.object_sort_on_camera_to_front.size(), 0u);
}

TEST_F(SwitchesTest, DistanceFilters) {
    // The filter commands look the object up by name, so hero has to exist. No object is called
    // ghost, and its row is refused.
    ASSERT_EQ(Run(L"empty hero 10 20 1"), R::success);
    // 46340 squared is 2147395600 and still fits, while 46341 squared is 2147488281, past the
    // limit of 2147483647.
    constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();
    // The square is taken before the fraction is cut: 2.5 gives 6.25 and so 6, where cutting first
    // would give 4. The sign of -10 disappears in the square.
    const struct {
        const wchar_t* args;
        R result;
        std::int64_t square;  // -1: no filter stored
    } cases[] = {
        {L"hero 300", R::success, 90000},
        {L"hero -10", R::success, 100},
        {L"hero 2.5", R::success, 6},
        // Past 46340 the square no longer fits an int: it stays the largest one.
        {L"hero 46341", R::success, kMaxInt},
        {L"hero 99999999", R::success, kMaxInt},
        {L"hero far", R::invalid_tokens, -1},
        {L"ghost 10", R::invalid_tokens, -1},
    };
    // The two filters live in different records: each case reaches its own.
    using Filter = LineTrackVar<DistanceFilterObj>& (*)();
    const std::pair<const wchar_t*, Filter> filters[] = {
        {L"renderFilterObj ", []() -> auto& { return Sys().display.render_filter_from_obj; }},
        {L"collisionFilterObj ", []() -> auto& { return Sys().physics.collision_filter_from_obj; }},
    };
    for (const auto& member : filters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::wstring(member.first) + c.args);
            SetLine(7);
            // Empties the filter, so that a refused row cannot be judged by what the row before it
            // stored.
            member.second().Reset({});
            EXPECT_EQ(Run(std::wstring(member.first) + c.args), c.result);
            const DistanceFilterObj& filter = member.second().getCurVal(true);
            if (c.square < 0) {
                EXPECT_TRUE(filter.name.empty());
                continue;
            }
            EXPECT_EQ(filter.name, L"hero");
            EXPECT_EQ(filter.distance_squared, c.square);
            EXPECT_FALSE(filter.includes_z);
            SetLine(6);
            EXPECT_TRUE(member.second().getCurVal(true).name.empty());
        }
    }
    EXPECT_TRUE(log.Contains(L"obj: 'ghost' doesn't exist."));
}

TEST_F(SwitchesTest, CursorCommandsNeedTheCursor) {
    CoreHelper::Entities().pMouseCursor.reset();
    EXPECT_EQ(Run(L"mouseCursor none"), R::failed);
    EXPECT_EQ(Run(L"mouseCursorAutoHide 100"), R::failed);
    const std::wstring text = log.Text();
    // The log quotes the checked expression and the name of the handler, so renaming either one
    // changes the text expected here.
    EXPECT_NE(text.find(L"kmr::CoreHelper::Entities().pMouseCursor"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"Execute_mouseCursorAutoHide"), std::wstring::npos) << text;
}

TEST_F(SwitchesTest, CursorAutoHide) {
    UseCursor();
    // A refused row repeats the value in force before it, here the 1500 of the first row.
    // Fractions are cut, so 250.9 gives 250 and 0.5 would give 0, which is refused like a plain 0.
    // Only the word false turns the hiding off and stores 0.
    const struct {
        const wchar_t* arg;
        R result;
        std::int32_t ms;
    } cases[] = {
        {L"1500", R::success, 1500}, {L"0", R::invalid_tokens, 1500}, {L"true", R::invalid_tokens, 1500},
        {L"-5", R::invalid_tokens, 1500}, {L"0.5", R::invalid_tokens, 1500}, {L"false", R::success, 0},
        {L"250.9", R::success, 250},
    };
    SetLine(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(Run(std::wstring(L"mouseCursorAutoHide ") + c.arg), c.result);
        EXPECT_EQ(Sys().display.mouseCursorAutoHide_ms.getCurVal(true), c.ms);
    }
    SetLine(3);
    EXPECT_EQ(Sys().display.mouseCursorAutoHide_ms.getCurVal(true), 0);
}

TEST_F(SwitchesTest, CursorPicture) {
    UseCursor();
    WriteImage("pointer.png", 12, 16);
    auto* cursor = static_cast<NCursor*>(CoreHelper::Entities().pMouseCursor.get());
    // Reads the size anew on each call, so the lines below see the effect of the command just run.
    auto size = [&] { return Transform(CoreHelper::Entities().pMouseCursor).GetSize(); };
    EXPECT_EQ(Run(L"mouseCursor pointer.png"), R::success);
    EXPECT_FLOAT_EQ(size().x(), 12.0f);
    EXPECT_FLOAT_EQ(size().y(), 16.0f);
    EXPECT_EQ(Run(L"mouseCursor missing.png"), R::failed);
    // The failed load must leave the former picture in place, so the width is still 12.
    EXPECT_FLOAT_EQ(size().x(), 12.0f);
    EXPECT_EQ(Run(L"mouseCursor none"), R::success);
    ASSERT_NE(cursor, nullptr);

    // A script line in play mode waits for the picture's background fetch first.
    WriteImage("pointer2.png", 8, 8);
    test::SetPlayMode(true);
    parseType = 0;
    // The first try only reports that the fetch is pending. Once it has finished, the same line is
    // run again and succeeds.
    EXPECT_EQ(Run(L"mouseCursor pointer2.png"), R::wait_threaded_resource_fetch);
    test::WaitForFetches();
    EXPECT_EQ(Run(L"mouseCursor pointer2.png"), R::success);
}

// Sets run mode 1, in which the screen command works. The first test changes it to 2 to see the
// refusal.
class ScreenTest : public SwitchesTest {
protected:
    void SetUp() override {
        SwitchesTest::SetUp();
        CoreHelper::CoreVars().runMode = 1;
    }
};

TEST_F(ScreenTest, OnlyTheStandAloneGame) {
    WriteSettings("Width=\"640\" Height=\"360\"", "");
    CoreHelper::CoreVars().runMode = 2;
    EXPECT_EQ(Run(L"screen 1 800 600"), R::app_mode_only);
    EXPECT_TRUE(log.Contains(L"only works in app mode"));
    EXPECT_TRUE(app.window_modes.empty());
    // The refusal comes before anything is saved, so the settings file has no window mode.
    EXPECT_EQ(GameSetting("vn_sysWindowMode"), "");
}

TEST_F(ScreenTest, SizesAndWindowKinds) {
    // Each row gives the game settings before the line and what must follow from it: the window
    // call, the mode in memory and the saved values. A size needs both sides above 0. Otherwise
    // the whole pair is dropped, so a saved 0 by 576 leads to the project's 640 by 360 and not to
    // a mix.
    const struct {
        const char* gameSettings;  // before the line
        const wchar_t* line;
        std::int32_t kind;  // 0: the window is left alone
        int width;
        int height;
        // Only eight bits wide: for 257 it holds 257 - 256 = 1 and the window behaves as for mode
        // 1, while the settings keep 257 as written.
        std::uint8_t coreMode;
        const char* savedMode;
    } cases[] = {
        {"", L"screen 1 1280 720", 1, 1280, 720, 1, "1"},
        // Without a size: the size saved last, else the project's.
        {"vn_win_width=\"1024\" vn_win_height=\"576\"", L"screen 1", 1, 1024, 576, 1, "1"},
        {"vn_win_width=\"0\" vn_win_height=\"576\"", L"screen 1", 1, 640, 360, 1, "1"},
        // A size with a 0 (or a negative side) is no size.
        {"vn_win_width=\"1024\" vn_win_height=\"576\"", L"screen 1 1280 0", 1, 1024, 576, 1, "1"},
        {"vn_win_width=\"1024\" vn_win_height=\"576\"", L"screen 1 -1280 720", 1, 1024, 576, 1, "1"},
        {"", L"screen 1 1280", 1, 640, 360, 1, "1"},
        {"", L"screen 0", 4, 640, 360, 0, "0"},
        {"", L"screen 2 800 600", 3, 800, 600, 2, "2"},
        {"", L"screen 3", 4, 640, 360, 3, "3"},
        {"", L"screen 4", 3, 640, 360, 4, "4"},
        {"", L"screen 257 800 600", 1, 800, 600, 1, "257"},
        {"", L"screen 7 800 600", 0, 800, 600, 9, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Written anew for each row, because the command saves its size and the next row would
        // otherwise find it there.
        WriteSettings("Width=\"640\" Height=\"360\"", c.gameSettings);
        app.window_modes.clear();
        // No row asks for mode 9, so finding 9 afterwards, as in the row for mode 7, shows that
        // the command did not touch it.
        CoreHelper::CoreVars().windowMode = 9;
        EXPECT_EQ(Run(c.line), R::success);
        // An unknown mode leaves the window alone, yet the mode and the size are still saved, as
        // the checks after this branch show.
        if (c.kind == 0) {
            EXPECT_TRUE(app.window_modes.empty());
        } else {
            ASSERT_EQ(app.window_modes.size(), 1u);
            EXPECT_EQ(app.window_modes[0].kind, c.kind);
            EXPECT_EQ(app.window_modes[0].size, (CoreMath::Vector2<int>{c.width, c.height}));
            EXPECT_EQ(CoreHelper::CoreVars().windowSize.get(), (CoreMath::Vector2<int>{c.width, c.height}));
        }
        EXPECT_EQ(CoreHelper::CoreVars().windowMode, c.coreMode);
        EXPECT_EQ(GameSetting("vn_sysWindowMode"), c.savedMode);
        // The size saved is the one finally used, even when it came from the settings and not from
        // the line.
        EXPECT_EQ(GameSetting("vn_win_width"), std::to_string(c.width));
        EXPECT_EQ(GameSetting("vn_win_height"), std::to_string(c.height));
    }
}

TEST_F(ScreenTest, NoSizeAnywhereAndBadMode) {
    // One side of 0 is enough to make the project's size useless, and with no saved size either
    // the command has nothing to fall back on.
    WriteSettings("Width=\"0\" Height=\"360\"", "");
    EXPECT_EQ(Run(L"screen 1"), R::failed);
    EXPECT_TRUE(log.Contains(L"settings: Width == 0 || Height == 0"));
    EXPECT_EQ(Run(L"screen big"), R::invalid_tokens);
    EXPECT_TRUE(app.window_modes.empty());
    EXPECT_EQ(GameSetting("vn_sysWindowMode"), "");
}

} // namespace

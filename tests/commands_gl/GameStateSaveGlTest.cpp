// A save's screenshot on a real context: drawn by the core in the screenshot state without the
// objects the script keeps off screenshots and without the mouse cursor, resized and written as PNG beside the slot, and the
// next frame drawn whole again.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "commands_gl/CommandGlWorld.h"
#include "core/CoreMgr.h"
#include "core/GameStateLinks.h"
#include "foundation/SaveWrites.h"
#include "platform/image.h"
#include "state/GameStateMgr.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

struct Counts {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// How many pixels are mostly red, green and blue.
Counts CountColours(const platform::Image& image) {
    Counts counts;
    const auto bytes = image.data();
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const int r = bytes[i], g = bytes[i + 1], b = bytes[i + 2];
        if (r > 200 && g < 60 && b < 60) ++counts.red;
        if (g > 200 && r < 60 && b < 60) ++counts.green;
        if (b > 200 && r < 60 && g < 60) ++counts.blue;
    }
    return counts;
}

class GameStateSaveGlTest : public test::CommandGlWorld {
protected:
    void SetUp() override {
        CommandGlWorld::SetUp();
        if (HasFatalFailure()) return;
        CGameStateMgr::CreateInstance();
        LinkGameStateMgr(CGameStateMgr::GetInstance());
        ASSERT_TRUE(CGameStateMgr::GetInstance().Init());
    }
    void TearDown() override {
        if (CGameStateMgr::Exists()) CGameStateMgr::DestroyInstance();
        CommandGlWorld::TearDown();
    }

    // The picture written beside the slot, found whatever the letter case of its folder.
    std::optional<platform::Image> SlotPicture(const std::string& name) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(log.Root() / "write")) {
            if (entry.path().filename() != name) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return platform::decodeImage(bytes);
        }
        return std::nullopt;
    }
};

TEST_F(GameStateSaveGlTest, TheSlotPictureLeavesOutTheCursorAndWhatTheScriptKeepsOffScreenshots) {
    WriteSolid("back.png", kSize, kSize, test::kRed);
    WriteSolid("secret.png", 16, 16, test::kBlue);
    ASSERT_EQ(Run(L"cg back back.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg secret secret.png 24 24 1"), CommandResult::success);
    // The pointer stays at the top-left corner: the cursor's picture is centred there.
    WriteSolid("pointer.png", 16, 16, test::kGreen);
    ASSERT_EQ(Run(L"mouseCursor pointer.png"), CommandResult::success);
    Sys().saves.noSaveScreenshotRange.getCurValForWrite() = L"secret";

    SaveOptions options;
    options.take_screenshot = true;
    options.screenshot_width = 320;
    options.screenshot_height = 180;
    ASSERT_TRUE(CGameStateMgr::GetInstance().saveSaveData(NFilepath(L"SaveData/saveslot1"), options)) << log.Text();
    EXPECT_EQ(CoreHelper::CoreVars().engineState.load(), EngineState::normal);

    const std::optional<platform::Image> picture = SlotPicture("saveslot1.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().x, 320);
    EXPECT_EQ(picture->size().y, 180);
    const Counts saved = CountColours(*picture);
    EXPECT_GT(saved.red, 320 * 180 / 2);
    EXPECT_EQ(saved.blue, 0);
    EXPECT_EQ(saved.green, 0);

    // The picture's frame is never the window's: the screenshot command, reading the frame last
    // drawn, finds everything in it again.
    ASSERT_TRUE(CGameStateMgr::GetInstance().WriteLastFrame(L"Screenshots/after.png")) << log.Text();
    // The picture is stored off the engine thread.
    WaitForSaveWrites();
    const std::optional<platform::Image> shot = SlotPicture("after.png");
    ASSERT_TRUE(shot);
    const Counts window = CountColours(*shot);
    EXPECT_EQ(window.blue, 16 * 16);
    EXPECT_GT(window.green, 0);
}

// The screenshot command's picture is encoded and stored by the save writer, so the engine
// thread (and the film sound it feeds) never waits for a PNG encoder: the command has returned
// while the writer is still held, and the picture comes once the writer goes on.
TEST_F(GameStateSaveGlTest, TheLastFrameIsStoredOffTheEngineThread) {
    WriteSolid("back.png", kSize, kSize, test::kRed);
    ASSERT_EQ(Run(L"cg back back.png 0 0 0"), CommandResult::success);
    CoreMgr::GetInstance().Draw(true);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PostSaveWrite([released] {
        released.wait();
        return true;
    }, false);
    const bool taken = CGameStateMgr::GetInstance().WriteLastFrame(L"Screenshots/held.png");
    EXPECT_TRUE(taken) << log.Text();
    EXPECT_FALSE(SlotPicture("held.png")) << "written before the writer went on";
    release.set_value();
    WaitForSaveWrites();
    const std::optional<platform::Image> shot = SlotPicture("held.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(CountColours(*shot).red, kSize * kSize);
}

} // namespace
} // namespace kmr

// Saving in the stand-alone game: the sample menu's save button writes slot 1 with its picture
// and its load button brings the saved scene back, and the screenshot command writes the frame
// last drawn, every object on it, under "Screenshots/".

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app_sample/SampleGame.h"
#include "foundation/SaveWrites.h"
#include "platform/image.h"
#include "scene/ObjHelper.h"
#include "script/CommandHelper.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "text/Textbox.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {
namespace {

class SampleSaveTest : public SampleGame {
protected:
    // The files of a folder of the write directory, found whatever the letter case of its name.
    std::vector<std::filesystem::path> WrittenFiles(const std::string& folder) const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(writeDir)) {
            if (!entry.is_directory() || NHelper::ToLowerString(entry.path().filename().wstring()) !=
                                             NHelper::ToLowerString(NHelper::Utf8ToWString(folder))) {
                continue;
            }
            for (const auto& file : std::filesystem::directory_iterator(entry.path())) files.push_back(file.path());
        }
        return files;
    }
    // The pointer over x, y, then a click there, as a player clicks.
    void PointAndClick(int x, int y) {
        MoveMouse(x, y);
        Click(x, y);
    }
    void MoveMouse(int x, int y) {
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.x = x;
        move.motion.y = y;
        Post(move);
        Step();
    }
    // A line as a button would send it.
    static CommandResult Command(const std::wstring& line) {
        ParseInfo info = ParseInfo::FromCommandLine(line);
        info.parse_type = 1;
        return DispatchCommand(info);
    }
    static std::wstring Var(const std::wstring& name) {
        return CVarParserMgr::GetInstance().GetVarParser()->Evaluate(name, false)->ToString();
    }
    static std::optional<platform::Image> Decode(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return platform::decodeImage(bytes);
    }
    // Pixels of the two images that differ by more than a rounding step in some channel.
    static int Differing(const platform::Image& a, const platform::Image& b) {
        EXPECT_EQ(a.format(), platform::PixelFormat::RGBA8);
        EXPECT_EQ(b.format(), platform::PixelFormat::RGBA8);
        int count = 0;
        for (int y = 0; y < a.size().y; ++y) {
            const auto rowA = a.row(y);
            const auto rowB = b.row(y);
            for (int x = 0; x < a.size().x; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const int d = static_cast<int>(rowA[x * 4 + c]) - static_cast<int>(rowB[x * 4 + c]);
                    if (d > 2 || d < -2) {
                        ++count;
                        break;
                    }
                }
            }
        }
        return count;
    }
};

// The hero is kept off save pictures, yet the screenshot shows the frame as the player saw it.
// The command runs right after a drawn frame was read back, so that both see the same frame.
TEST_F(SampleSaveTest, AScreenshotIsTheLastFrameWithEveryObject) {
    StartSample("shot.txt", "bg backdrop sky.png\n"
                            "cg hero chara.png 640 400 1\n"
                            "zoom hero 300%\n"
                            "noSaveSSRange hero\n"
                            "wait 1000\n"
                            "SystemLog \"check: shot: ready\"\n"
                            "wait 100000\n");
    ASSERT_TRUE(TickUntilLogged("check: shot: ready")) << DebugOutput();
    Step();
    const platform::Image frame = ReadFrame();
    ASSERT_EQ(Command(L"screenshot"), CommandResult::success) << DebugOutput();
    // The picture is stored off the engine thread.
    WaitForSaveWrites();

    const std::vector<std::filesystem::path> shots = WrittenFiles("Screenshots");
    ASSERT_EQ(shots.size(), 1u);
    const std::string name = shots[0].filename().string();
    EXPECT_EQ(name.rfind("ss", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("ssYYMMDD_HHMMSS.png").size()) << name;
    const std::optional<platform::Image> shot = Decode(shots[0]);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->size().x, kWidth);
    ASSERT_EQ(shot->size().y, kHeight);
    EXPECT_EQ(Differing(*shot, frame), 0);

    // The slot's picture of the same scene leaves the hero out: it differs where she stands.
    ASSERT_EQ(Command(L"save 2 1280 720"), CommandResult::success) << DebugOutput();
    // The files are stored off the engine thread.
    WaitForSaveWrites();
    std::optional<platform::Image> slotPicture;
    for (const auto& file : WrittenFiles("SaveData")) {
        if (file.filename() == "saveslot2.png") slotPicture = Decode(file);
    }
    ASSERT_TRUE(slotPicture) << DebugOutput();
    EXPECT_GT(Differing(*shot, *slotPicture), 1000);
}

TEST_F(SampleSaveTest, TheMenusSaveButtonKeepsTheGameInSlotOne) {
    StartSample("menu.txt");
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_FALSE(CGameStateMgr::SaveExists(L"1"));

    PointAndClick(460, 630);
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_TRUE(CGameStateMgr::SaveExists(L"1")) << DebugOutput();
    bool picture = false;
    for (const auto& file : WrittenFiles("SaveData")) picture = picture || file.filename() == "saveslot1.png";
    EXPECT_TRUE(picture);
    // Saving does not answer the menu: it still waits for a choice.
    EXPECT_EQ(MainState(), ParserState::WAIT_BTNSEL);
    EXPECT_EQ(DebugOutput().find("not available in this build"), std::string::npos);
}

TEST_F(SampleSaveTest, TheMenusLoadButtonBringsTheSavedSceneBack) {
    StartSample("menu.txt");
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    // The pointer away from every button, so that none is lit when the frames are compared.
    MoveMouse(1270, 10);
    for (int i = 0; i < 5; ++i) Step();
    const platform::Image saved = ReadFrame();
    PointAndClick(460, 630);
    ASSERT_TRUE(CGameStateMgr::SaveExists(L"1")) << DebugOutput();

    // The game moves on: a picture over the menu and a changed variable.
    ASSERT_EQ(Command(L"cg extra knob.png 100 100 30"), CommandResult::success);
    ASSERT_EQ(Command(L"var choice = \"changed\""), CommandResult::success);
    MoveMouse(1270, 10);
    for (int i = 0; i < 5; ++i) Step();
    ASSERT_GT(Differing(saved, ReadFrame()), 0);
    ASSERT_EQ(Var(L"choice"), L"changed");

    PointAndClick(820, 630);
    MoveMouse(1270, 10);
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_FALSE(getObjWithName(L"extra"));
    EXPECT_EQ(Var(L"choice"), L"");
    EXPECT_EQ(MainState(), ParserState::WAIT_BTNSEL);
    // The load's handler has turned drawing on again: the frame is the saved scene's.
    EXPECT_EQ(Differing(saved, ReadFrame()), 0);
    EXPECT_EQ(DebugOutput().find("load failed"), std::string::npos) << DebugOutput();

    // And the menu still answers a choice.
    PointAndClick(820, 330);
    EXPECT_TRUE(TickUntilLogged("check: menu: chose leave")) << DebugOutput();
}

// The dialogue scene's R key goes back a line; the scene's rollback handler turns drawing and
// input on again, so the reader goes on from there with a click.
TEST_F(SampleSaveTest, TheScenesRollbackKeyGoesBackALine) {
    StartSample("scene.txt", "", "TextAutoWaitMethodDefault=\"1\"");
    const auto text = [] {
        const auto window = std::dynamic_pointer_cast<NTextbox>(getObjWithName(L"window"));
        return window ? window->GetState(NStateGetMethod::CURRENT).text : std::wstring();
    };
    const std::wstring first = L"Welcome to the Kesmar sample.";
    ASSERT_TRUE(TickUntilState(ParserState::PARSE_FIN)) << DebugOutput();
    ASSERT_EQ(text(), first);
    Click();
    Click();
    ASSERT_EQ(text(), first + L" This half continues the same line.");
    Click();
    Click();
    ASSERT_EQ(text(), L"Some words stand out: bold and big, and Star has a reading.");

    Key(SDLK_r);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(text(), first + L" This half continues the same line.") << DebugOutput();
    SysVars& sys = CoreHelper::SysVars();
    EXPECT_TRUE(sys.display.allow_render.getCurVal(true));
    EXPECT_TRUE(sys.input.input_locked_screenspaces.getCurVal(true)->empty());
    EXPECT_EQ(DebugOutput().find("rollback failed"), std::string::npos) << DebugOutput();

    // Points of this scene are kept packed: a thousand of them, a point after every line of a
    // long reading, fit the store's budget, which itself stays well within a player's memory.
    const CGameStateMgr& store = CGameStateMgr::GetInstance();
    ASSERT_FALSE(store.GetRollbackPoints().empty());
    const std::size_t perPoint = store.GetRollbackPointsBytes() / store.GetRollbackPoints().size();
    RecordProperty("bytes_per_point", static_cast<int>(perPoint));
    EXPECT_LT(1000 * perPoint, CGameStateMgr::kRollbackPointsByteBudget) << perPoint << " bytes a point";
    EXPECT_LE(CGameStateMgr::kRollbackPointsByteBudget, std::size_t{150} * 1024 * 1024);

    // The reader goes on from the line rolled back to.
    Click();
    Click();
    EXPECT_EQ(text(), L"Some words stand out: bold and big, and Star has a reading.");
}

} // namespace
} // namespace kmr::test

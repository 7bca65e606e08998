// save, savedelete, quickSave, deleteglobalinfo, screenshot, the rollback point commands and the
// switches that shape a save. The game state manager is real and writes into the temporary
// project; its renderer is a fake that records the pictures asked and writes stand-in files.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "commands/CommandHandlers.h"
#include "commands/ObjectCommandWorld.h"
#include "foundation/HelperXML.h"
#include "foundation/SaveSlotFile.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/MouseCursor.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/GameStateMgr.h"
#include "vars/BuiltinSources.h"
#include "vars/SaveSlots.h"
#include "world3d/Camera.h"

namespace kmr::test {
namespace {

using R = CommandResult;
namespace fs = std::filesystem;

// 2024-06-15 12:00:30 UTC.
std::chrono::system_clock::time_point FixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1718452830));
}

class SaveCommandTest : public ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        CoreHelper::Entities().pCamera = NCamera::Create();
        CoreHelper::Entities().pMouseCursor = NCursor::Create();
        CGameStateMgr::CreateInstance();
        ASSERT_TRUE(Mgr().Init());
        InstallFakeRenderer();
        SetTimeNowSource(&FixedNow);
        log.Clear();
    }
    void TearDown() override {
        SetTimeNowSource({});
        CoreHelper::CoreVars().saveDataFetched = false;
        if (CGameStateMgr::Exists()) CGameStateMgr::DestroyInstance();
        ObjectCommandWorld::TearDown();
    }

    static CGameStateMgr& Mgr() { return CGameStateMgr::GetInstance(); }

    // One line as the main parser reads it, run once.
    CommandResult RunRead(const std::wstring& line, CommandResult previous = CommandResult::success) {
        const std::int32_t sentType = parseType;
        parseType = 0;
        const CommandResult result = ObjectCommandWorld::Run(line, previous, Main().info.unique_id);
        parseType = sentType;
        return result;
    }
    // One line as the main parser reads it to its end: a save's line waits for its files to be
    // stored, then runs again and answers with the save's result.
    CommandResult Run(const std::wstring& line, CommandResult previous = CommandResult::success) {
        const CommandResult result = RunRead(line, previous);
        if (result != CommandResult::wait_threaded_resource_fetch) return result;
        WaitForSaveWrites();
        return RunRead(line, result);
    }
    // The slot picture a path is written for: a save writes it beside the slot under a passing
    // name, renamed once the document is stored.
    static std::string PictureName(const std::wstring& path) {
        const std::string name = NHelper::WStringToUtf8(NFilepath(path).GetFilepath());
        return name.substr(0, name.find(".tmp"));
    }
    // The frame is read back at once (recorded in `pictures`); its job, run by the save writer,
    // stores a stand-in picture after `writeMs`, as a slow disk would.
    void InstallReadBackRenderer(int writeMs = 0) {
        GameStateLinks links;
        links.drawFrame = [] {};
        links.readScreenshot = [this, writeMs](const std::wstring& path, std::int32_t width, std::int32_t height) {
            pictures.push_back(PictureName(path) + " " + std::to_string(width) + "x" + std::to_string(height));
            return std::function<bool()>([path, writeMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(writeMs));
                return CStreamLoadMgr::GetInstance().WriteFile(NFilepath(path), kLocationWrite, "picture");
            });
        };
        links.maxTextureSide = [] { return std::int64_t{4096}; };
        Mgr().SetLinks(std::move(links));
    }
    // Whatever the save folder holds that is half-written: a temporary of an atomic write.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(SaveDir())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".tmp") != std::string::npos) names.push_back(name);
        }
        return names;
    }
    fs::path WriteDir() const { return log.Root() / "write"; }
    fs::path SaveDir() const { return WriteDir() / "SaveData"; }

    void InstallFakeRenderer() {
        GameStateLinks links;
        links.drawFrame = [] {};
        links.writeScreenshot = [this](const std::wstring& path, std::int32_t width, std::int32_t height) {
            pictures.push_back(PictureName(path) + " " + std::to_string(width) + "x" + std::to_string(height));
            return CStreamLoadMgr::GetInstance().WriteFile(NFilepath(path), kLocationWrite, "picture");
        };
        links.writeLastFrame = [this](const std::wstring& path) {
            frames.push_back(NHelper::WStringToUtf8(path));
            return CStreamLoadMgr::GetInstance().WriteFile(NFilepath(path), kLocationWrite, "frame");
        };
        links.maxTextureSide = [] { return std::int64_t{4096}; };
        Mgr().SetLinks(std::move(links));
    }

    // The slot files of the save folder, by name; a file save also writes the global variables.
    std::set<std::string> SaveFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(SaveDir())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("global0.", 0) != 0) names.insert(name);
        }
        return names;
    }
    static void SetVariable(const std::wstring& name, const wchar_t* text) {
        Sys().script.Variables.getCurValForWrite().Write()[name] = VNVar(text, VNVarRange::DATA);
    }
    void ClearSaveFolder() {
        for (const auto& entry : fs::directory_iterator(SaveDir())) fs::remove_all(entry.path());
        pictures.clear();
    }

    // Five points taken at script lines 1 to 5, the newest first in the store.
    void AddFivePoints() {
        for (int line = 1; line <= 5; ++line) {
            Main().SetReadLine(line);
            ASSERT_EQ(Run(L"rollback_point"), R::success);
        }
    }
    static std::vector<std::wstring> PointLines() {
        std::vector<std::wstring> lines;
        for (const RollbackPoint& point : Mgr().GetRollbackPoints()) lines.push_back(point.name.substr(point.name.rfind(L'_') + 1));
        return lines;
    }

    std::vector<std::string> pictures;
    std::vector<std::string> frames;
};

TEST_F(SaveCommandTest, CommandsThatTouchFilesWorkOnlyInPlayMode) {
    SetPlayMode(false);
    for (const wchar_t* line : {L"save 1", L"save 1 320 180", L"savedelete 1", L"quickSave 320 180",
                                L"deleteglobalinfo", L"screenshot"}) {
        EXPECT_EQ(Run(line), R::play_mode_only) << line;
    }
    EXPECT_EQ(SaveFiles(), std::set<std::string>{});
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(log.Contains(L"Command: savedelete only works in play mode."));
}

// The engine thread takes the frame and the document; the files are stored off it, behind the
// writes queued before. The line waits until then, and its run after the wait answers with the
// save's result; a look at the slot in the meantime sees the finished file, not the missing one.
TEST_F(SaveCommandTest, ASaveLineWaitsForItsFilesAndTheSlotIsSeenOnlyFinished) {
    SetPlayMode(true);
    InstallReadBackRenderer();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PostSaveWrite([released] {
        released.wait();
        return true;
    });

    const R wait = R::wait_threaded_resource_fetch;
    EXPECT_EQ(RunRead(L"save 3 320 180"), wait);
    EXPECT_EQ(pictures, std::vector<std::string>{"/savedata/saveslot3.png 320x180"}) << "the frame is read at once";
    EXPECT_EQ(SaveFiles(), std::set<std::string>{}) << "nothing is stored on the engine thread";
    EXPECT_EQ(RunRead(L"save 3 320 180", wait), wait) << "the line's result is not known yet";

    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    EXPECT_TRUE(CGameStateMgr::SaveExists(L"3"));
    releaser.join();
    EXPECT_EQ(SaveFiles(), (std::set<std::string>{"saveslot3.mcdat", "saveslot3.png"}));
    EXPECT_EQ(RunRead(L"save 3 320 180", wait), R::success);
    EXPECT_EQ(pictures.size(), 1u) << "the run after the wait saves nothing again";

    // A save inside a condition comes back through the condition's line, which hands its
    // branch no previous result: still the same save, answered once it is stored.
    EXPECT_EQ(RunRead(L"if true save 3 320 180"), R::retry_line);
    EXPECT_EQ(pictures.size(), 2u);
    WaitForSaveWrites();
    EXPECT_EQ(RunRead(L"if true save 3 320 180", R::retry_line), R::branch_taken);
    EXPECT_EQ(pictures.size(), 2u) << "a condition's save is not made again on every rerun";

    // A wait cut short (a jump): the parser's next save line makes its own save.
    EXPECT_EQ(RunRead(L"save 3 320 180"), wait);
    ClearSaveFolder();
    EXPECT_EQ(Run(L"save 4 320 180"), R::success);
    EXPECT_EQ(pictures, std::vector<std::string>{"/savedata/saveslot4.png 320x180"});
    EXPECT_EQ(RunRead(L"save 3 320 180"), wait) << "the old save's result is not taken for a new run";
    WaitForSaveWrites();

    // The parsers rebuilt while a save waited (a load): the new main parser has the old one's id,
    // but its save line is a save of its own.
    const int oldId = Main().info.unique_id;
    CParserMgr::DestroyInstance();
    CParserMgr::CreateInstance();
    ASSERT_TRUE(CParserMgr::GetInstance().InitWithParser(
        Parser::CreateFromText(L"/scripts/main.txt", NFilepath(L"Scripts/main.txt"), mainScript, 2)));
    ASSERT_EQ(Main().info.unique_id, oldId);
    EXPECT_EQ(RunRead(L"save 3 320 180"), wait) << "a rebuilt parser is not answered with a gone one's save";
    WaitForSaveWrites();
    EXPECT_EQ(RunRead(L"save 3 320 180", wait), R::success);
}

// Saves queued one behind the other, then at once a look into the slot: what is read is the last
// save, whole. Each picture takes a while to store, so the saves are still queued when the read
// comes.
TEST_F(SaveCommandTest, SavesQueuedBehindEachOtherAreReadWholeAndInOrder) {
    SetPlayMode(true);
    InstallReadBackRenderer(15);
    parseType = 1;
    for (int turn = 1; turn <= 6; ++turn) {
        SetVariable(L"turn", (L"turn number " + std::to_wstring(turn)).c_str());
        EXPECT_EQ(ObjectCommandWorld::Run(L"save 3 320 180"), R::success) << "a button's save ends at once";
    }
    EXPECT_EQ(CParserMgr::GetInstance().HoldForSentLine(), 6) << "the reading waits for the stored files";
    SetVariable(L"turn", L"turn number 7");
    EXPECT_EQ(RunRead(L"save 3 320 180"), R::wait_threaded_resource_fetch);

    std::string bytes;
    std::string reason;
    ASSERT_TRUE(ReadSaveSlotFile(SlotFilepath(3), bytes, reason)) << reason;
    EXPECT_TRUE(Temporaries().empty()) << Temporaries().front();
    EXPECT_NE(bytes.find("turn number 7"), std::string::npos) << "the newest save is the one stored";
    EXPECT_EQ(bytes.find("turn number 6"), std::string::npos);
    NCommands::ReleaseStoredSaves();
    EXPECT_EQ(CParserMgr::GetInstance().HoldForSentLine(), 0);
    EXPECT_EQ(RunRead(L"save 3 320 180", R::wait_threaded_resource_fetch), R::success);

}

// A save whose files cannot be stored fails its line once that is known. A line sent by a button
// ends at once: the reading is held until the files are stored, and a failure is logged then.
TEST_F(SaveCommandTest, ASaveThatCannotBeStoredFailsWhenThatIsKnown) {
    SetPlayMode(true);
    fs::remove_all(SaveDir());
    EXPECT_EQ(RunRead(L"save 4"), R::wait_threaded_resource_fetch);
    WaitForSaveWrites();
    EXPECT_EQ(RunRead(L"save 4", R::wait_threaded_resource_fetch), R::failed);

    CParserMgr& parsers = CParserMgr::GetInstance();
    // Queued behind a write still going, so its result is not known when the line ends.
    std::promise<void> release;
    PostSaveWrite([released = release.get_future().share()] {
        released.wait();
        return true;
    });
    EXPECT_EQ(ObjectCommandWorld::Run(L"save 4"), R::success);
    EXPECT_EQ(parsers.HoldForSentLine(), 1);
    release.set_value();
    WaitForSaveWrites();
    NCommands::ReleaseStoredSaves();
    EXPECT_EQ(parsers.HoldForSentLine(), 0);
    EXPECT_TRUE(log.Contains(L"saveslot4' was not stored")) << NHelper::WStringToUtf8(log.Text());

    fs::create_directories(SaveDir());
    EXPECT_EQ(ObjectCommandWorld::Run(L"save 5"), R::success);
    WaitForSaveWrites();
    NCommands::ReleaseStoredSaves();
    EXPECT_EQ(parsers.HoldForSentLine(), 0);
    EXPECT_EQ(SaveFiles(), std::set<std::string>{"saveslot5.mcdat"});
}

TEST_F(SaveCommandTest, SaveWritesTheSlotAndItsPictureOnlyWithTwoSizes) {
    SetPlayMode(true);
    struct Case {
        const wchar_t* line;
        R result;
        std::set<std::string> files;
        std::vector<std::string> pictures;
    };
    const Case cases[] = {
        {L"save 3", R::success, {"saveslot3.mcdat"}, {}},
        {L"save 3 320 180", R::success, {"saveslot3.mcdat", "saveslot3.png"}, {"/savedata/saveslot3.png 320x180"}},
        {L"save 3 320", R::success, {"saveslot3.mcdat"}, {}},
        {L"save 3 320 wide", R::success, {"saveslot3.mcdat"}, {}},
        {L"save 3 320.7 180.2", R::success, {"saveslot3.mcdat", "saveslot3.png"}, {"/savedata/saveslot3.png 320x180"}},
        {L"save 2.9", R::success, {"saveslot2.mcdat"}, {}},
        {L"save 0", R::success, {"saveslot0.mcdat"}, {}},
        {L"save -1", R::invalid_tokens, {}, {}},
        // Cut to 0, it used to overwrite the quick save.
        {L"save -0.5", R::invalid_tokens, {}, {}},
        {L"save 99999999", R::success, {"saveslot99999999.mcdat"}, {}},
        {L"save 2147483647", R::invalid_tokens, {}, {}},
        {L"save slot", R::invalid_tokens, {}, {}},
        // A size the renderer cannot make fails the save; nothing is written.
        {L"save 3 0 180", R::failed, {}, {}},
        {L"quickSave 64 32", R::success, {"saveslot0.mcdat", "saveslot0.png"}, {"/savedata/saveslot0.png 64x32"}},
        {L"quickSave 64 tall", R::invalid_tokens, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearSaveFolder();
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(SaveFiles(), c.files);
        EXPECT_EQ(pictures, c.pictures);
    }
    EXPECT_TRUE(log.Contains(L"Command: save error. invalid tokens: save -1"));
    // The refusal says what a slot may be.
    EXPECT_TRUE(log.Contains(L"save: slot '-0.5' refused: a slot is a number from 0 to 99999999 (2.9 is slot 2)"));

    // What was saved is a whole slot the slot functions can read.
    ClearSaveFolder();
    ASSERT_EQ(Run(L"save 3"), R::success);
    pugi::xml_document doc;
    ASSERT_TRUE(NHelperXML::LoadFileFromWriteDirectory(doc, SlotFilepath(3)));
    EXPECT_TRUE(doc.child("Info"));
    EXPECT_TRUE(doc.child("SysVars"));
}

// The slot is a number like save's: a token cannot carry a path out of the save folder.
TEST_F(SaveCommandTest, SavedeleteRemovesOnlyTheNumberedSlot) {
    SetPlayMode(true);
    const fs::path outside = WriteDir() / "victim.mcdat";
    struct Case {
        const wchar_t* setup;  // a save made first, or null
        const wchar_t* line;
        R result;
        std::set<std::string> left;
    };
    const Case cases[] = {
        {L"save 3 320 180", L"savedelete 3", R::success, {}},
        {L"save 4", L"savedelete 4", R::success, {}},
        {L"save 2", L"savedelete 2.9", R::success, {}},
        {L"save 2", L"savedelete 5", R::failed_assume_handled, {"saveslot2.mcdat"}},
        {L"save 2", L"savedelete -2", R::invalid_tokens, {"saveslot2.mcdat"}},
        {L"save 0", L"savedelete -0.5", R::invalid_tokens, {"saveslot0.mcdat"}},
        {L"save 2", L"savedelete two", R::invalid_tokens, {"saveslot2.mcdat"}},
        {L"save 2", L"savedelete ../x", R::invalid_tokens, {"saveslot2.mcdat"}},
        {L"save 2", L"savedelete 2/../../victim", R::invalid_tokens, {"saveslot2.mcdat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearSaveFolder();
        std::ofstream(outside) << "keep";
        ASSERT_EQ(Run(c.setup), R::success);
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(SaveFiles(), c.left);
        EXPECT_TRUE(fs::exists(outside));
    }
    // A slot that was removed is gone for the slot test too.
    EXPECT_FALSE(CGameStateMgr::SaveExists(L"3"));
}

// A load is only queued here: the restore runs in a later tick (the end-to-end tests run it).
TEST_F(SaveCommandTest, LoadAndQuickLoadQueueARestoreOfAnExistingSlot) {
    EXPECT_EQ(Run(L"load 1"), R::play_mode_only);
    EXPECT_EQ(Run(L"quickLoad"), R::play_mode_only);
    SetPlayMode(true);
    ASSERT_EQ(Run(L"save 2"), R::success);
    struct Case {
        const wchar_t* line;
        R result;
        bool queued;
    };
    const Case cases[] = {
        {L"load -1", R::failed_assume_handled, false},
        {L"load -0.5", R::failed_assume_handled, false},
        {L"load 5", R::failed_assume_handled, false},
        {L"load slot", R::invalid_tokens, false},
        {L"quickLoad", R::success, false},  // no slot 0: nothing to do
        {L"load 2.9", R::success, true},
        {L"load 2", R::success, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CoreHelper::CoreVars().engineState = EngineState::normal;
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(CoreHelper::CoreVars().engineState.load() == EngineState::loadPending, c.queued);
    }
    // One load at a time: a second while the first is queued fails.
    EXPECT_EQ(Run(L"load 2"), R::failed);

    CoreHelper::CoreVars().engineState = EngineState::normal;
    ASSERT_EQ(Run(L"quickSave 64 32"), R::success);
    EXPECT_EQ(Run(L"quickLoad"), R::success);
    EXPECT_EQ(CoreHelper::CoreVars().engineState.load(), EngineState::loadPending);
    CoreHelper::CoreVars().engineState = EngineState::normal;
}

TEST_F(SaveCommandTest, RollbackTakesTheNewestPointOnlyInPlayMode) {
    SetPlayMode(true);
    EXPECT_EQ(Run(L"rollback"), R::success) << "no point yet";
    AddFivePoints();
    SetPlayMode(false);
    EXPECT_EQ(Run(L"rollback"), R::success);
    EXPECT_EQ(Mgr().GetRollbackPoints().size(), 5u);
    SetPlayMode(true);
    // At line 5 the newest point is where the game is: the rollback takes the one before it.
    EXPECT_EQ(Run(L"rollback"), R::success);
    EXPECT_EQ(PointLines(), (std::vector<std::wstring>{L"3", L"2", L"1"}));
}

TEST_F(SaveCommandTest, SavedeleteKeepsTheSlotWhenItsPictureCannotGo) {
    SetPlayMode(true);
    ASSERT_EQ(Run(L"save 6"), R::success);
    // A folder with something in it where the picture would be: it cannot be removed as a file.
    fs::create_directories(SaveDir() / "saveslot6.png" / "inside");
    EXPECT_EQ(Run(L"savedelete 6"), R::failed);
    EXPECT_TRUE(log.Contains(L"could not remove file: '/savedata/saveslot6.png'"));
    EXPECT_TRUE(CGameStateMgr::SaveExists(L"6"));
}

TEST_F(SaveCommandTest, DeleteglobalinfoRemovesTheGlobalVariablesFile) {
    SetPlayMode(true);
    Mgr().GetGlobalDoc();
    ASSERT_TRUE(Mgr().SaveGlobalVariables(true));
    ASSERT_TRUE(fs::exists(SaveDir() / "global0.mcdat"));
    EXPECT_EQ(Run(L"deleteglobalinfo"), R::success);
    EXPECT_FALSE(fs::exists(SaveDir() / "global0.mcdat"));
    EXPECT_FALSE(Mgr().HasGlobalDoc());
    // Nothing left to delete is no failure.
    EXPECT_EQ(Run(L"deleteglobalinfo"), R::success);
}

TEST_F(SaveCommandTest, ScreenshotWritesTheLastFrameUnderANameNoOtherPictureHas) {
    SetPlayMode(true);
    const std::string stem = "Screenshots/ss" + NHelper::WStringToUtf8(NHelper::FormatLocalTime(L"%y%m%d_%H%M%S", FixedNow()));
    // Three pictures in one second: none replaces another.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Run(L"screenshot"), R::success);
    EXPECT_EQ(frames, (std::vector<std::string>{stem + ".png", stem + "_2.png", stem + "_3.png"}));
    for (const std::string& frame : frames) EXPECT_TRUE(fs::exists(WriteDir() / frame)) << frame;
    EXPECT_TRUE(pictures.empty()) << "nothing is drawn for it";
}

TEST_F(SaveCommandTest, AScreenshotThatCannotBeWrittenFails) {
    SetPlayMode(true);
    fs::remove_all(WriteDir() / "Screenshots");
    std::ofstream(WriteDir() / "Screenshots") << "not a folder";
    EXPECT_EQ(Run(L"screenshot"), R::failed);
    ASSERT_EQ(frames.size(), 1u);

    // Without a renderer at all.
    fs::remove(WriteDir() / "Screenshots");
    fs::create_directories(WriteDir() / "Screenshots");
    Mgr().SetLinks({});
    EXPECT_EQ(Run(L"screenshot"), R::failed);
    EXPECT_TRUE(log.Contains(L"no renderer to take a screenshot"));
    EXPECT_TRUE(fs::is_empty(WriteDir() / "Screenshots"));
}

TEST_F(SaveCommandTest, RollbackPointsAreAddedCappedAndCleared) {
    // Outside play mode a point is no error and adds nothing.
    EXPECT_EQ(Run(L"rollback_point"), R::success);
    EXPECT_TRUE(Mgr().GetRollbackPoints().empty());

    SetPlayMode(true);
    AddFivePoints();
    ASSERT_EQ(PointLines(), (std::vector<std::wstring>{L"5", L"4", L"3", L"2", L"1"}));
    EXPECT_EQ(Run(L"rollback_points_max 3"), R::success);
    EXPECT_EQ(PointLines(), (std::vector<std::wstring>{L"5", L"4", L"3"}));
    EXPECT_EQ(Sys().saves.rollbackPointsMax.getCurVal(true), 3);

    // Under the cap a new point drops the oldest; 0 lifts the cap for the points that follow.
    Main().SetReadLine(6);
    ASSERT_EQ(Run(L"rollback_point"), R::success);
    EXPECT_EQ(PointLines(), (std::vector<std::wstring>{L"6", L"5", L"4"}));
    EXPECT_EQ(Run(L"rollback_points_max 0"), R::success);
    AddFivePoints();
    EXPECT_EQ(Mgr().GetRollbackPoints().size(), 8u);

    EXPECT_EQ(Run(L"rollback_points_max many"), R::invalid_tokens);
    EXPECT_EQ(Sys().saves.rollbackPointsMax.getCurVal(true), 0);
    EXPECT_EQ(Run(L"rollback_points_clear"), R::success);
    EXPECT_TRUE(Mgr().GetRollbackPoints().empty());
}

TEST_F(SaveCommandTest, NumberSwitchesKeepTheirLowByte) {
    struct Case {
        const wchar_t* line;
        R result;
        int autoAdd;
        int textMethod;
    };
    const Case cases[] = {
        {L"rollback_point_AutoAdd 1", R::success, 1, 0},
        {L"rollback_point_AutoAdd 1 and then some words", R::success, 1, 0},
        {L"rollback_point_AutoAdd yes", R::invalid_tokens, 0, 0},
        {L"rollback_point_AutoAdd 257", R::success, 1, 0},
        {L"rollback_point_AutoAdd 2.9", R::success, 2, 0},
        {L"saveTextMethod 1", R::success, 0, 1},
        {L"saveTextMethod 257", R::success, 0, 1},
        {L"saveTextMethod 256", R::success, 0, 0},
        {L"saveTextMethod keep", R::invalid_tokens, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Sys().saves.rollbackPointAutoAddMethod.Reset(RollbackPointAutoAdd::none);
        Sys().saves.save_text_method.Reset(SaveTextMethod::line_breaks_as_blanks);
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(static_cast<int>(Sys().saves.rollbackPointAutoAddMethod.getCurVal(true)), c.autoAdd);
        EXPECT_EQ(static_cast<int>(Sys().saves.save_text_method.getCurVal(true)), c.textMethod);
    }
}

TEST_F(SaveCommandTest, NoSavePatternsMustCompileAndAnEmptyOneSwitchesOff) {
    using Member = LineTrackVar<std::wstring> SaveVars::*;
    const std::pair<const wchar_t*, Member> commands[] = {{L"noSaveRange", &SaveVars::noSaveRange},
                                                          {L"noSaveSSRange", &SaveVars::noSaveScreenshotRange}};
    SetVariable(L"prefix", L"tmp");
    for (const auto& [command, member] : commands) {
        const std::wstring name(command);
        SCOPED_TRACE(name);
        struct Case {
            std::wstring line;
            R result;
            const wchar_t* pattern;
        };
        const Case cases[] = {
            {name + L" keep.*", R::success, L"keep.*"},
            {name + L" \"\"", R::success, L""},
            {name + L" \"a b|c\"", R::success, L"a b|c"},
            {name + L" {{prefix}}_[0-9]+", R::success, L"tmp_[0-9]+"},
            {name + L" (ab", R::invalid_tokens, L"tmp_[0-9]+"},
            {name + L" " + std::wstring(300, L'a'), R::invalid_tokens, L"tmp_[0-9]+"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            EXPECT_EQ(Run(c.line), c.result);
            EXPECT_EQ((Sys().saves.*member).getCurVal(true), c.pattern);
        }
        EXPECT_TRUE(log.Contains(L"invalid regex: '(ab'"));
        log.Clear();
    }
}

// The switches are line-tracked: the version at the current line is replaced, and going back to
// an earlier line brings the earlier value back.
TEST_F(SaveCommandTest, SwitchesFollowTheScriptLine) {
    struct Case {
        const wchar_t* command;
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* third;
        std::function<std::wstring()> read;
    };
    const auto number = [](auto value) { return std::to_wstring(static_cast<int>(value)); };
    const Case cases[] = {
        {L"rollback_points_max", L"7", L"2", L"4", [] { return std::to_wstring(Sys().saves.rollbackPointsMax.getCurVal(true)); }},
        {L"saveTextMethod", L"1", L"0", L"3", [&] { return number(Sys().saves.save_text_method.getCurVal(true)); }},
        {L"rollback_point_AutoAdd", L"1", L"0", L"5", [&] { return number(Sys().saves.rollbackPointAutoAddMethod.getCurVal(true)); }},
        {L"noSaveRange", L"a", L"b", L"c", [] { return Sys().saves.noSaveRange.getCurVal(true); }},
        {L"noSaveSSRange", L"a", L"b", L"c", [] { return Sys().saves.noSaveScreenshotRange.getCurVal(true); }},
    };
    for (const Case& c : cases) {
        const std::wstring command(c.command);
        SCOPED_TRACE(command);
        SetLine(3);
        ASSERT_EQ(Run(command + L" " + c.first), R::success);
        SetLine(5);
        ASSERT_EQ(Run(command + L" " + c.second), R::success);
        ASSERT_EQ(Run(command + L" " + c.third), R::success);
        EXPECT_EQ(c.read(), c.third);
        SetLine(4);
        EXPECT_EQ(c.read(), c.first);
        SetLine(2);
        EXPECT_EQ(c.read(), c.command == std::wstring(L"noSaveRange") || c.command == std::wstring(L"noSaveSSRange")
                                ? L""
                                : L"0");
    }
}

TEST_F(SaveCommandTest, WaitSaveDataFetchAnswersWhetherSaveDataWasFetched) {
    EXPECT_EQ(Run(L"waitSaveDataFetch a b"), R::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"Command: waitSaveDataFetch failed. assuming handled"));
    CoreHelper::CoreVars().saveDataFetched = true;
    EXPECT_EQ(Run(L"waitSaveDataFetch a b"), R::success);
}

} // namespace
} // namespace kmr::test

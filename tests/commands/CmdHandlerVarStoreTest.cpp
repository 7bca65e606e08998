// clearVars, eraseVars / eraseVars2, saveGlobalVars, saveSystemVars and clearVarContents.

#include <filesystem>
#include <fstream>
#include <set>

#include <pugixml.hpp>

#include "CommandTestSupport.h"
#include "state/GameStateMgr.h"
#include "state/GlobalVarsStore.h"

namespace kmr::test {
namespace {

using R = CommandResult;
namespace fs = std::filesystem;

// Counts the writes and deletes the commands ask for and keeps its document in memory, so a test
// can tell whether the store was reached without looking at a file.
class CountingGlobalVarsStore : public GlobalVarsStore {
public:
    pugi::xml_document& GetGlobalDoc() override { return doc; }
    // The call is counted before the outcome is returned, so a failed attempt counts as well.
    bool record_global_variables() override {
        ++records;
        return recordSucceeds;
    }
    bool DeleteGlobalInfo() override {
        ++deletes;
        return true;
    }

    pugi::xml_document doc;
    int records = 0;
    int deletes = 0;
    // Set to false to make the next record fail; saveGlobalVars must then return failed.
    bool recordSucceeds = true;
};

class VarStoreCommandTest : public CommandTest {
protected:
    // The store is a member of this fixture and is registered by address, so it has to be
    // unregistered before the fixture dies or the pointer would dangle.
    void TearDown() override {
        SetGlobalVarsStore(nullptr);
        CommandTest::TearDown();
    }

    fs::path WriteDir() const { return log.Root() / "write"; }

    // Parent folders are created first because an output stream doesn't create them. The temporary
    // stream closes at the end of its statement, so the file is complete on return.
    void WriteFile(const fs::path& relative, const std::string& text = "x") {
        const fs::path path = WriteDir() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // One variable of each range, and one local variable of the main parser.
    void FillStores() {
        // Both stores are emptied first, so nothing left by an earlier case or line of the test
        // can show up in Names().
        Main().Variables.Reset({});
        Sys().script.Variables.Reset(CopyOnWrite<ScriptVars::UserVars>{});
        Main().Variables.getCurValForWrite().vars[L"loc"] = VNVar(1.0f, VNVarRange::TEMP_LOCAL);
        auto& globals = Sys().script.Variables.getCurValForWrite().Write();
        globals[L"tg"] = VNVar(1.0f, VNVarRange::TEMP_GLOBAL);
        globals[L"dv"] = VNVar(1.0f, VNVarRange::DATA);
        globals[L"gv"] = VNVar(1.0f, VNVarRange::GLOBAL);
        globals[L"sv"] = VNVar(1.0f, VNVarRange::SYSTEM);
        globals[L"snm"] = VNVar(1.0f, VNVarRange::SYSTEM_NON_MODIFIABLE);
    }

    // Joins the local and the shared store into one sorted set, so a case can list what remains in
    // any order. A name held in both stores would appear once.
    static std::set<std::wstring> Names() {
        std::set<std::wstring> names;
        for (const auto& [name, var] : Main().Variables.getCurVal(true).vars) names.insert(name);
        for (const auto& [name, var] : Sys().script.Variables.getCurVal(true).Get()) names.insert(name);
        return names;
    }

    CountingGlobalVarsStore store;
};

TEST_F(VarStoreCommandTest, ClearVarsByLevelAndMode) {
    SetGlobalVarsStore(&store);
    const std::set<std::wstring> all{L"loc", L"tg", L"dv", L"gv", L"sv", L"snm"};
    // Levels 0 and 1 leave the same variables: loc, tg and dv go. Level 2 takes gv too, while both
    // system ranges survive every level.
    const std::set<std::wstring> keepGlobal{L"gv", L"sv", L"snm"};
    const std::set<std::wstring> keepSystem{L"sv", L"snm"};
    struct Case {
        const wchar_t* line;
        bool play;
        R result;
        std::set<std::wstring> left;
        // Covers both save files, the one in the Old subfolder included, so level 1 has to clear
        // nested folders as well.
        bool filesGone;
        int globalDeletes;
    };
    // A refused line must change nothing: "clearVars 1" in edit mode returns play_mode_only with
    // all six names and both files still there. The -1 line also runs in edit mode yet expects
    // invalid_tokens, so an unknown level is reported as such and not as a mode problem.
    const Case cases[] = {
        {L"clearVars", false, R::success, keepGlobal, false, 0},
        {L"clearVars 0", true, R::success, keepGlobal, false, 0},
        {L"clearVars level", false, R::success, keepGlobal, false, 0},  // not a number: level 0
        {L"clearVars 1", true, R::success, keepGlobal, true, 0},
        {L"clearVars 2", true, R::success, keepSystem, true, 1},
        {L"clearVars 1", false, R::play_mode_only, all, false, 0},
        {L"clearVars 2", false, R::play_mode_only, all, false, 0},
        {L"clearVars 7", true, R::invalid_tokens, all, false, 0},
        {L"clearVars -1", false, R::invalid_tokens, all, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::wstring(c.play ? L" in play mode" : L" in edit mode"));
        SetPlayMode(c.play);
        // Variables, files and the delete count are set up again on each pass, because a
        // successful case removes them and the next would otherwise start from its leftovers.
        FillStores();
        WriteFile("SaveData/saveslot1.mcdat");
        WriteFile("SaveData/Old/saveslot2.mcdat");
        store.deletes = 0;

        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(!fs::exists(WriteDir() / "SaveData/saveslot1.mcdat"), c.filesGone);
        EXPECT_EQ(!fs::exists(WriteDir() / "SaveData/Old/saveslot2.mcdat"), c.filesGone);
        EXPECT_EQ(store.deletes, c.globalDeletes);
    }
    EXPECT_TRUE(log.Contains(L"clearVars: unknown level 7; the levels are 0, 1 and 2"));
    EXPECT_TRUE(log.Contains(L"Command: clearVars only works in play mode."));
}

TEST_F(VarStoreCommandTest, ClearedVariablesComeBackOnRollback) {
    SetLine(2);
    FillStores();
    SetLine(5);
    ASSERT_EQ(Run(L"clearVars"), R::success);
    EXPECT_EQ(Value(L"loc"), L"");
    EXPECT_EQ(Value(L"dv"), L"");

    SetLine(3);
    EXPECT_EQ(Value(L"loc"), L"1");
    EXPECT_EQ(Value(L"dv"), L"1");
}

TEST_F(VarStoreCommandTest, DeletedSaveFilesLeaveTheStreamCache) {
    SetPlayMode(true);
    WriteFile("SaveData/saveslot3.mcdat", "<Info/>");
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const NFilepath slot(L"SaveData/saveslot3.mcdat");
    ASSERT_TRUE(loader.get_stream(slot, kCacheDefault, kLocationWrite));
    // Proves the stream was cached, so that its absence after the command means it was dropped and
    // not that it was never kept.
    ASSERT_TRUE(loader.GetCachedStream(slot));

    ASSERT_EQ(Run(L"clearVars 1"), R::success);
    EXPECT_FALSE(loader.GetCachedStream(slot));
    // A stream left in the cache could still be handed out here although its file is gone.
    EXPECT_FALSE(loader.get_stream(slot, kCacheDefault, kLocationWrite));
}

TEST_F(VarStoreCommandTest, EraseVarsByNameAndPattern) {
    // The main parser is the one parsing the line, so its local store is searched too.
    CParserMgr::GetInstance().SetParserIndex(0);
    struct Case {
        const wchar_t* line;
        R result;
        std::set<std::wstring> left;
    };
    // Commas separate names: "alpha beta" without one erases alpha only. A pattern has to match
    // from the start of the name, so tmp_.* takes tmp_1 and tmp_x but leaves my_tmp_1. An unknown
    // name is still a success, and a broken pattern erases nothing.
    const Case cases[] = {
        {L"eraseVars alpha, beta, gamma", R::success, {L"tmp_1", L"tmp_x", L"my_tmp_1", L"sv", L"loc"}},
        {L"eraseVars alpha beta", R::success, {L"beta", L"gamma", L"tmp_1", L"tmp_x", L"my_tmp_1", L"sv", L"loc"}},
        {L"eraseVars2 tmp_.*", R::success, {L"alpha", L"beta", L"gamma", L"my_tmp_1", L"sv", L"loc"}},
        {L"eraseVars loc", R::success, {L"alpha", L"beta", L"gamma", L"tmp_1", L"tmp_x", L"my_tmp_1", L"sv"}},
        {L"eraseVars nothing", R::success, {L"alpha", L"beta", L"gamma", L"tmp_1", L"tmp_x", L"my_tmp_1", L"sv", L"loc"}},
        // A protected variable stops the command; the names before it stay erased.
        {L"eraseVars alpha, sv, beta", R::failed, {L"beta", L"gamma", L"tmp_1", L"tmp_x", L"my_tmp_1", L"sv", L"loc"}},
        {L"eraseVars2 ([", R::invalid_tokens, {L"alpha", L"beta", L"gamma", L"tmp_1", L"tmp_x", L"my_tmp_1", L"sv", L"loc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Main().Variables.Reset({});
        Sys().script.Variables.Reset(CopyOnWrite<ScriptVars::UserVars>{});
        Main().Variables.getCurValForWrite().vars[L"loc"] = VNVar(1.0f, VNVarRange::TEMP_LOCAL);
        auto& globals = Sys().script.Variables.getCurValForWrite().Write();
        for (const wchar_t* name : {L"alpha", L"beta", L"gamma", L"tmp_1", L"tmp_x", L"my_tmp_1"}) {
            globals[name] = VNVar(1.0f, VNVarRange::DATA);
        }
        globals[L"sv"] = VNVar(1.0f, VNVarRange::SYSTEM);

        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(Names(), c.left);
    }
    EXPECT_TRUE(log.Contains(L"cannot delete var: 'sv' with range: 'SYSTEM'"));
    EXPECT_TRUE(log.Contains(L"[getObjsWithNameRegex] regex error: (["));
}

TEST_F(VarStoreCommandTest, SaveGlobalVarsRecordsInPlayModeOnly) {
    SetGlobalVarsStore(&store);
    // The refusal comes before the store is touched, hence the count of 0.
    EXPECT_EQ(Run(L"saveGlobalVars"), R::play_mode_only);
    EXPECT_EQ(store.records, 0);

    SetPlayMode(true);
    EXPECT_EQ(Run(L"saveGlobalVars"), R::success);
    store.recordSucceeds = false;
    EXPECT_EQ(Run(L"saveGlobalVars"), R::failed);
    // Both play mode runs reached the store, the failed one included; the edit mode run did not.
    EXPECT_EQ(store.records, 2);
}

// The counting store is left out here. Destroying and recreating CGameStateMgr plays the part of a
// restart, and each check loads into a new SysVars, so a variable found there can't come from the
// memory of the first run.
TEST_F(VarStoreCommandTest, GlobalVariablesOutliveTheRun) {
    CGameStateMgr::CreateInstance();
    SetPlayMode(true);
    FillStores();
    ASSERT_EQ(Run(L"saveGlobalVars"), R::success);
    ASSERT_TRUE(CGameStateMgr::GetInstance().SaveGlobalVariables(true));
    // The next run's manager reads the file afresh.
    CGameStateMgr::DestroyInstance();
    CGameStateMgr::CreateInstance();

    SysVars next;
    ASSERT_TRUE(next.LoadGlobalVars());
    const auto& vars = next.script.Variables.getCurVal(true).Get();
    ASSERT_TRUE(vars.contains(L"gv"));
    EXPECT_EQ(vars.at(L"gv").range, VNVarRange::GLOBAL);
    // Only the global range is carried over; dv was set in the same FillStores call but has the
    // DATA range.
    EXPECT_FALSE(vars.contains(L"dv"));

    // Level 2 takes the file away for good.
    ASSERT_EQ(Run(L"clearVars 2"), R::success);
    CGameStateMgr::DestroyInstance();
    CGameStateMgr::CreateInstance();
    SysVars after;
    // Loading still succeeds once the file has been deleted; a missing file just yields no gv.
    ASSERT_TRUE(after.LoadGlobalVars());
    EXPECT_FALSE(after.script.Variables.getCurVal(true)->contains(L"gv"));
    CGameStateMgr::DestroyInstance();
}

TEST_F(VarStoreCommandTest, SaveSystemVarsRewritesTheGameSettings) {
    // The user's copy in the write directory is the one read and written.
    std::ofstream(WriteDir() / "settings.xml")
        << "<?xml version=\"1.0\"?>\n<Quintaro><Settings NovelTitle=\"t\" disableDebugLog=\"true\"/>"
           "<GameSettings keep=\"1\"><vnvar name=\"stale\"/></GameSettings></Quintaro>\n";
    EXPECT_EQ(Run(L"saveSystemVars"), R::play_mode_only);

    SetPlayMode(true);
    FillStores();
    CoreHelper::CoreVars().windowMode = 1;
    // This size must come back below as the vn_win_width and vn_win_height attributes.
    CoreHelper::CoreVars().windowSize = CoreMath::Vector2<int>(1280, 720);
    ASSERT_EQ(Run(L"saveSystemVars"), R::success);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((WriteDir() / "settings.xml").c_str()));
    const pugi::xml_node game = doc.child("Quintaro").child("GameSettings");
    // Attributes already on the node are kept, while its children are replaced: the stale entry
    // must be gone from the list below.
    EXPECT_STREQ(game.attribute("keep").value(), "1");
    EXPECT_EQ(game.attribute("vn_win_width").as_int(), 1280);
    EXPECT_EQ(game.attribute("vn_win_height").as_int(), 720);
    std::vector<std::string> saved;
    for (pugi::xml_node child : game.children()) saved.push_back(child.attribute("name").value());
    // Of the six variables only the SYSTEM one is written; snm, though also a system range, is
    // left out.
    EXPECT_EQ(saved, std::vector<std::string>{"sv"});

    // With no SYSTEM variable the children still go and the file is still written.
    Sys().script.Variables.Reset(CopyOnWrite<ScriptVars::UserVars>{});
    ASSERT_EQ(Run(L"saveSystemVars"), R::success);
    // Loading into the same document discards its earlier content, so sv can't linger from the
    // first read.
    ASSERT_TRUE(doc.load_file((WriteDir() / "settings.xml").c_str()));
    EXPECT_FALSE(doc.child("Quintaro").child("GameSettings").first_child());
}

// The name is still recognised, but running it only gives its own result code and a log line, even
// in edit mode.
TEST_F(VarStoreCommandTest, ClearVarContentsIsRetired) {
    EXPECT_EQ(Run(L"clearVarContents a b"), R::deprecated);
    EXPECT_TRUE(log.Contains(L"Command: clearVarContents is deprecated."));
}

} // namespace
} // namespace kmr::test

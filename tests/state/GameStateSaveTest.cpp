// Saving: the save document and its order, slot files and their screenshots, rollback points,
// what a failed save leaves behind, and a slot file that survives its writer being killed. The
// screenshot frame is a fake renderer that records the engine state of each forced draw and
// writes a stand-in picture; the save's clock is fixed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "commands/CmdHandlerText.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/Scrambler.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreVars.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/GameStateMgr.h"
#include "foundation/SaveDocumentCheck.h"
#include "support/LogCapture.h"
#include "tilemap/PathfinderMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"
#include "world3d/Camera.h"
#include "script/ParserServices.h"

namespace {

namespace fs = std::filesystem;

using kmr::CGameStateMgr;
using kmr::EngineState;
using kmr::NFilepath;
using kmr::SaveOptions;

// 2024-06-15 12:00 UTC: the same month in every time zone.
std::chrono::system_clock::time_point FixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1718452800));
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TopLevelNames(const pugi::xml_node& doc) {
    std::vector<std::string> names;
    for (pugi::xml_node child : doc.children()) names.push_back(child.name());
    return names;
}

SaveOptions FileSave(bool screenshot = false, std::int32_t width = 320, std::int32_t height = 180) {
    SaveOptions options;
    options.take_screenshot = screenshot;
    options.screenshot_width = width;
    options.screenshot_height = height;
    return options;
}

class GameStateSaveTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        NHelperXML::ResetCachedState();
        kmr::RegisterObjFactory();
        kmr::CParserMgr::CreateInstance();
        kmr::RegisterScriptSeams();
        kmr::CCSVMgr::CreateInstance();
        kmr::CVarParserMgr::CreateInstance();
        auto parser = kmr::Parser::CreateFromText(L"Scripts/Main.txt", NFilepath(L"Scripts/Main.txt"),
                                                  std::wstring(20, L'\n'), 1);
        ASSERT_TRUE(kmr::CParserMgr::GetInstance().InitWithParser(parser));
        parser->SetReadLine(7);
        Ents().pCamera = kmr::NCamera::Create();
        ASSERT_TRUE(Ents().pCamera);
        ASSERT_TRUE(Ents().pMouseCursor);
        SetVariable(L"vn_save_time_format", L"\"%Y-%m\"");

        CGameStateMgr::CreateInstance();
        kmr::LinkGameStateMgr(Mgr());
        ASSERT_TRUE(Mgr().Init());
        Mgr().SetSaveClock(&FixedNow);
        InstallFakeRenderer();
    }
    void TearDown() override {
        kmr::CoreHelper::CoreVars().engineState = EngineState::normal;
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        if (CGameStateMgr::Exists()) CGameStateMgr::DestroyInstance();
        for (auto destroy : {&kmr::CVarParserMgr::DestroyInstance, &kmr::CCSVMgr::DestroyInstance}) destroy();
        kmr::CParserMgr::DestroyInstance();
        kmr::RemoveScriptSeams();
        NHelperXML::ResetCachedState();
        StateTest::TearDown();
    }

    static CGameStateMgr& Mgr() { return CGameStateMgr::GetInstance(); }
    fs::path SaveDir() const { return log.Root() / "write" / "SaveData"; }
    static NFilepath Slot(int number = 3) { return NFilepath(L"SaveData/saveslot" + std::to_wstring(number)); }

    static void SetVariable(const std::wstring& name, const kmr::VNVar& var) {
        Sys().script.Variables.getCurValForWrite().Write()[name] = var;
    }
    static void SetVariable(const std::wstring& name, const wchar_t* text) {
        SetVariable(name, kmr::VNVar(text, kmr::VNVarRange::DATA));
    }

    // What the fake renderer saw: the engine state of every forced draw, and the pictures asked.
    struct Frames {
        std::vector<EngineState> draws;
        std::vector<std::string> pictures;
    };
    Frames frames;
    std::int64_t maxSide = 16384;
    std::wstring textboxText;
    bool haveTextbox = false;

    void InstallFakeRenderer() {
        kmr::GameStateLinks links;
        links.textboxText = [this](kmr::NObj&) -> std::optional<std::wstring> { return textboxText; };
        links.drawFrame = [this] { frames.draws.push_back(kmr::CoreHelper::CoreVars().engineState.load()); };
        links.writeScreenshot = [this](const std::wstring& path, std::int32_t width, std::int32_t height) {
            const std::string name = fs::path(NHelper::WStringToUtf8(path)).filename().string();
            // Written beside the slot under a passing name, and renamed once the document is stored.
            frames.pictures.push_back(name.substr(0, name.find(".tmp")) + " " + std::to_string(width) + "x" +
                                      std::to_string(height));
            std::ofstream(SaveDir() / name) << "picture " << frames.pictures.size();
            return true;
        };
        links.maxTextureSide = [this] { return maxSide; };
        // Keeps the core's own unlinking, so the rollback seam is still taken out with the manager.
        links.unlink = [] { kmr::NCommands::SetRollbackPointAdder(nullptr); };
        Mgr().SetLinks(std::move(links));
    }

    // A current textbox, found by its name among the text objects.
    void MakeTextbox(const std::wstring& text) {
        class NBox : public kmr::StateObj<state_test::sThing> {
        public:
            NBox() : StateObj<state_test::sThing>(kmr::NType::textbox, L"box") {}
        };
        auto box = std::make_shared<NBox>();
        state_test::Attach(*Ents().pRoot, box);
        Sys().reading.curUseTextareaName.getCurValForWrite() = L"box";
        textboxText = text;
    }

    bool LoadSlot(pugi::xml_document& doc, int number = 3) const {
        return NHelperXML::LoadFileFromWriteDirectory(doc, NFilepath(Slot(number).GetFilepath() + L".xml"));
    }
    std::vector<std::string> SaveDirFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(SaveDir())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    kmr::test::LogCapture log;
};

// ---------------------------------------------------------------------------------------------
// The document

TEST_F(GameStateSaveTest, TheDocumentHoldsItsNineSectionsInOrder) {
    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave()));
    pugi::xml_document doc;
    ASSERT_TRUE(LoadSlot(doc));
    EXPECT_EQ(TopLevelNames(doc), (std::vector<std::string>{"Info", "Parsers", "TextTables", "Entities", "CTweenMgr",
                                                            "CColliderMgr", "CPathfinderMgr", "SysEntities",
                                                            "SysVars"}));
    // No collider manager or path finder lives here: their elements are empty.
    EXPECT_FALSE(doc.child("CColliderMgr").first_child());
    EXPECT_FALSE(doc.child("CPathfinderMgr").first_child());
    EXPECT_FALSE(doc.child("CPathfinderMgr").first_attribute());
    EXPECT_TRUE(doc.child("Parsers").first_child());
    EXPECT_STREQ(doc.child("Info").attribute("date").value(), "2024-06");
    // Saving makes no version of anything: a second save gives the same bytes.
    const std::string first = ReadBytes(SaveDir() / "saveslot3.mcdat");
    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave()));
    EXPECT_EQ(ReadBytes(SaveDir() / "saveslot3.mcdat"), first);
}

// ---------------------------------------------------------------------------------------------
// The checks a stored document passes before a restore touches anything

std::string Serialised(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ");
    return out.str();
}

// `depth` "obj" elements, each inside the "children" of the one before, as saving nests them.
void AppendNestedObjects(pugi::xml_node parent, int depth) {
    for (int i = 0; i < depth; ++i) parent = parent.append_child("obj").append_child("children");
}

// A living path finder writes its own section, walk area name and all.
TEST_F(GameStateSaveTest, APathFinderWritesItsSection) {
    kmr::CPathfinderMgr::CreateInstance();
    kmr::RegisterTilemapSeams();
    const bool saved = Mgr().saveSaveData(Slot(), FileSave());
    kmr::CPathfinderMgr::DestroyInstance();
    kmr::RemoveTilemapSeams();
    ASSERT_TRUE(saved);
    pugi::xml_document doc;
    ASSERT_TRUE(LoadSlot(doc));
    EXPECT_TRUE(doc.child("CPathfinderMgr").attribute("_walk_tilelayer_name"));
}

TEST_F(GameStateSaveTest, WhatSavingWritesPassesTheLoadChecks) {
    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave()));
    std::string stored = ReadBytes(SaveDir() / "saveslot3.mcdat");
    ASSERT_TRUE(kmr::ScrambleData(stored, -1));
    pugi::xml_document doc;
    std::string reason;
    EXPECT_TRUE(kmr::ParseAndCheckSaveDocument(stored, doc, reason)) << reason;

    // With the backlog, and as a rollback point.
    kmr::CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ASSERT_EQ(Mgr().GetRollbackPoints().size(), 1u);
    EXPECT_TRUE(kmr::CheckSaveDocument(*state_test::Unpacked(Mgr().GetRollbackPoints().front()), reason)) << reason;
    EXPECT_TRUE(kmr::ParseAndCheckSaveDocument(Serialised(*state_test::Unpacked(Mgr().GetRollbackPoints().front())), doc, reason))
        << reason;
}

TEST_F(GameStateSaveTest, AMalformedTruncatedOrHostileDocumentIsRefusedWithItsReason) {
    kmr::CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    const std::string good = Serialised(*state_test::Unpacked(Mgr().GetRollbackPoints().front()));

    struct Case {
        const char* what;
        std::function<void(pugi::xml_document&)> change; // applied to a copy of the good document
        const char* reason;                               // a part of the reason given
        // False where the parser itself drops the fault (text outside the sections).
        bool inStoredBytes = true;
    };
    const std::vector<Case> cases = {
        {"missing section", [](pugi::xml_document& d) { d.remove_child("TextTables"); },
         "section TextTables expected, found Entities"},
        {"last section missing", [](pugi::xml_document& d) { d.remove_child("SysVars"); }, "section SysVars missing"},
        {"SysVars of the wrong name", [](pugi::xml_document& d) { d.child("SysVars").set_name("SysVarz"); },
         "section SysVars expected, found SysVarz"},
        {"sections swapped",
         [](pugi::xml_document& d) { d.insert_move_before(d.child("Entities"), d.child("TextTables")); },
         "section TextTables expected, found Entities"},
        {"a tenth section", [](pugi::xml_document& d) { d.append_child("Extra"); }, "unexpected section Extra"},
        {"text at the top", [](pugi::xml_document& d) { d.append_child(pugi::node_pcdata).set_value("x"); },
         "unexpected content at the top", false},
        {"no camera", [](pugi::xml_document& d) { d.child("SysEntities").remove_child("Camera"); },
         "SysEntities/Camera missing"},
        {"a stranger among the system objects",
         [](pugi::xml_document& d) { d.child("SysEntities").append_child("Root").append_child("obj"); },
         "unexpected or misplaced element SysEntities/Root"},
        {"a system object without its obj",
         [](pugi::xml_document& d) { d.child("SysEntities").child("MouseCursor").remove_children(); },
         "SysEntities/MouseCursor must hold exactly one obj"},
        {"300 nested objects",
         [](pugi::xml_document& d) { AppendNestedObjects(d.child("Entities"), 300); },
         "objects nested deeper than 256"},
        {"elements nested past the bound",
         [](pugi::xml_document& d) {
             pugi::xml_node node = d.child("SysVars");
             for (int i = 0; i < kmr::kMaxSaveElementDepth + 10; ++i) node = node.append_child("v");
         },
         "elements nested deeper than 1024"},
        {"a path with ..",
         [](pugi::xml_document& d) {
             d.child("Entities").append_child("obj").append_attribute("filepath").set_value("Images/../../x.png");
         },
         "'..' segment"},
        {"a drive path",
         [](pugi::xml_document& d) {
             d.child("Parsers").append_child("p").append_attribute("font_filepath").set_value("C:/windows/x");
         },
         "drive or scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document changed;
        ASSERT_TRUE(changed.load_string(good.c_str()));
        c.change(changed);
        std::string reason;
        EXPECT_FALSE(kmr::CheckSaveDocument(changed, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (!c.inStoredBytes) continue;
        // The same from the stored bytes.
        pugi::xml_document parsed;
        reason.clear();
        EXPECT_FALSE(kmr::ParseAndCheckSaveDocument(Serialised(changed), parsed, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // The bytes themselves: cut anywhere, random, scrambled with another key, too big.
    std::vector<std::pair<std::string, std::string>> refused; // (what, bytes)
    for (int tenth = 0; tenth < 10; ++tenth) {
        refused.emplace_back("cut at tenth " + std::to_string(tenth), good.substr(0, good.size() * tenth / 10));
    }
    std::mt19937 random(20240615);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    refused.emplace_back("random bytes", noise);
    std::string otherKey = good;
    for (std::size_t i = 0; i < otherKey.size(); ++i) otherKey[i] = static_cast<char>(otherKey[i] ^ (0x5a + i % 7));
    refused.emplace_back("another key", otherKey);
    for (const auto& [what, bytes] : refused) {
        pugi::xml_document doc;
        std::string reason;
        EXPECT_FALSE(kmr::ParseAndCheckSaveDocument(bytes, doc, reason)) << what;
        EXPECT_FALSE(reason.empty()) << what;
    }

    // Over the size bound: refused before any parsing, whatever the bytes.
    std::string huge = good;
    huge.resize(kmr::kMaxSaveFileBytes + 1, ' ');
    pugi::xml_document doc;
    std::string reason;
    EXPECT_FALSE(kmr::ParseAndCheckSaveDocument(huge, doc, reason));
    EXPECT_NE(reason.find("exceeds the bound"), std::string::npos) << reason;
    // Trailing blanks within the bound are harmless.
    EXPECT_TRUE(kmr::ParseAndCheckSaveDocument(good + "\n\n", doc, reason)) << reason;
}

TEST_F(GameStateSaveTest, InfoHoldsTheCurrentTextboxTextAsTheSaveTextMethodSays) {
    struct Case {
        const char* what;
        bool textbox;
        kmr::SaveTextMethod method;
        const char* text;  // nullptr: no "text" attribute
    };
    const Case cases[] = {
        {"no current textbox", false, kmr::SaveTextMethod::line_breaks_as_blanks, nullptr},
        {"line breaks as blanks", true, kmr::SaveTextMethod::line_breaks_as_blanks, "first second"},
        {"line breaks kept", true, kmr::SaveTextMethod::keep_line_breaks, "first\nsecond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.textbox && !haveTextbox) {
            MakeTextbox(L"first\nsecond");
            haveTextbox = true;
        }
        Sys().saves.save_text_method.getCurValForWrite() = c.method;
        kmr::CoreHelper::CoreVars().gameplaymode = true;
        Mgr().ClearRollbackPoints();
        ASSERT_TRUE(Mgr().AddRollbackPoint());
        ASSERT_EQ(Mgr().GetRollbackPoints().size(), 1u);
        const std::shared_ptr<pugi::xml_document> point = state_test::Unpacked(Mgr().GetRollbackPoints().front());
        const pugi::xml_node info = point->child("Info");
        EXPECT_STREQ(info.first_attribute().name(), "date");
        if (c.text) {
            EXPECT_STREQ(info.attribute("text").value(), c.text);
        } else {
            EXPECT_FALSE(info.attribute("text"));
        }
    }
}

TEST_F(GameStateSaveTest, SysEntitiesHoldTheBacklogOnlyWhenTheSceneHasOne) {
    struct Case {
        bool backlog;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        {true, {"Backlog", "Camera", "MouseCursor"}},
        {false, {"Camera", "MouseCursor"}},
    };
    ASSERT_TRUE(Ents().pBacklog);
    for (const Case& c : cases) {
        if (!c.backlog) Ents().pBacklog.reset();
        ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave())) << log.Text();
        pugi::xml_document doc;
        ASSERT_TRUE(LoadSlot(doc));
        EXPECT_EQ(TopLevelNames(doc.child("SysEntities")), c.children) << c.backlog;
        for (pugi::xml_node child : doc.child("SysEntities").children()) {
            EXPECT_TRUE(child.child("obj")) << child.name();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files, screenshots and points

TEST_F(GameStateSaveTest, WhereEachKindOfSaveGoes) {
    struct Case {
        const char* what;
        bool devSettings;
        SaveOptions options;
        std::vector<std::string> files;  // in "SaveData/" afterwards, besides the global file
        std::size_t points;
        std::vector<EngineState> draws;
        bool globalFile;
    };
    SaveOptions pointWithPicture;
    pointWithPicture.in_memory = true;
    pointWithPicture.take_screenshot = true;
    pointWithPicture.screenshot_width = 320;
    pointWithPicture.screenshot_height = 180;
    const Case cases[] = {
        {"a point asking for a picture makes none", false, pointWithPicture, {}, 1, {}, false},
        {"a slot", false, FileSave(), {"saveslot3.mcdat"}, 0, {}, true},
        {"a slot with its picture, drawn once for it and once for the window", false, FileSave(true),
         {"saveslot3.mcdat", "saveslot3.png"}, 0, {EngineState::screenshot, EngineState::normal}, true},
        {"a slot of a development project", true, FileSave(true), {"saveslot3.png", "saveslot3.xml"}, 0,
         {EngineState::screenshot, EngineState::normal}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(SaveDir());
        fs::create_directories(SaveDir());
        fs::remove(log.Root() / "read" / "settings_dev.xml");
        if (c.devSettings) std::ofstream(log.Root() / "read" / "settings_dev.xml") << "<Quintaro><EditorSettings/></Quintaro>";
        NHelperXML::ResetCachedState();
        Mgr().ClearRollbackPoints();
        Mgr().DeleteGlobalInfo();
        // As the start-up load of the global variables does.
        Mgr().GetGlobalDoc();
        frames = {};

        ASSERT_TRUE(Mgr().saveSaveData(Slot(), c.options)) << log.Text();
        std::vector<std::string> files = SaveDirFiles();
        const bool globalFile = std::erase(files, "global0.mcdat") + std::erase(files, "global0.xml") > 0;
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(globalFile, c.globalFile);
        EXPECT_EQ(Mgr().GetRollbackPoints().size(), c.points);
        EXPECT_EQ(frames.draws, c.draws);
        if (!c.draws.empty()) {
            EXPECT_EQ(frames.pictures, std::vector<std::string>{"saveslot3.png 320x180"});
        }
        EXPECT_TRUE(log.Contains(L"CalcTimePassed"));
        EXPECT_EQ(kmr::CoreHelper::CoreVars().engineState.load(), EngineState::normal);
    }
    fs::remove(log.Root() / "read" / "settings_dev.xml");
}

TEST_F(GameStateSaveTest, ASaveStartsOnlyInTheNormalEngineState) {
    for (const EngineState state : {EngineState::loadPending, EngineState::paused, EngineState::screenshot}) {
        SCOPED_TRACE(static_cast<int>(state));
        log.Clear();
        frames = {};
        kmr::CoreHelper::CoreVars().engineState = state;
        EXPECT_FALSE(Mgr().saveSaveData(Slot(), FileSave(true)));
        // A save that waits for its files cannot wait for a queued load too: it is refused with
        // a message, not a failed check.
        EXPECT_TRUE(log.Contains(state == EngineState::loadPending ? L"save refused: '/savedata/saveslot3': a load is under way"
                                                                   : L"FAILED CHECK: engineState == EngineState::normal"))
            << log.Text();
        EXPECT_TRUE(frames.draws.empty());
        EXPECT_EQ(SaveDirFiles(), std::vector<std::string>{});
        kmr::CoreHelper::CoreVars().engineState = EngineState::normal;
    }
}

TEST_F(GameStateSaveTest, AScriptsScreenshotSizeIsCheckedBeforeAnythingIsDrawn) {
    maxSide = 4096;
    struct Case {
        std::int32_t width;
        std::int32_t height;
    };
    const Case refused[] = {{0, 180},    {320, 0},   {-1, 180},  {320, -5},
                            {4097, 180}, {320, 4097}, {100000, 100000},
                            {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
                            {std::numeric_limits<std::int32_t>::min(), 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        log.Clear();
        frames = {};
        EXPECT_FALSE(Mgr().saveSaveData(Slot(), FileSave(true, c.width, c.height)));
        EXPECT_TRUE(log.Contains(L"ERROR. failed to save screenshot. slot: /savedata/saveslot3"));
        EXPECT_TRUE(frames.draws.empty());
        EXPECT_EQ(SaveDirFiles(), std::vector<std::string>{});
    }
    // The bounds themselves are taken.
    for (const Case& c : {Case{1, 1}, Case{4096, 4096}}) {
        frames = {};
        EXPECT_TRUE(Mgr().saveSaveData(Slot(), FileSave(true, c.width, c.height))) << c.width;
        EXPECT_EQ(frames.draws.size(), 2u);
    }
}

// The sanitizer runtime's count of live heap bytes when the tests run under it (C linkage: the
// one symbol of the runtime, whatever namespace declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

std::size_t HeapInUse() {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The store trims by what its points are counted to hold: the count must be what they take in
// memory. It used to count the document as text, about a fifth of its tree, so the store grew to
// about five times its budget before trimming.
TEST_F(GameStateSaveTest, ARollbackPointIsCountedAsTheMemoryItHolds) {
    for (int i = 0; i < 300; ++i) state_test::Attach(*Ents().pRoot, state_test::Thing(L"thing" + std::to_wstring(i)));
    kmr::CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_TRUE(Mgr().AddRollbackPoint());  // whatever a first save sets up once
    Mgr().ClearRollbackPoints();
    constexpr int kPoints = 20;
    const std::size_t before = HeapInUse();
    for (int i = 0; i < kPoints; ++i) ASSERT_TRUE(Mgr().AddRollbackPoint());
    const double heap = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / kPoints;
    const double counted = static_cast<double>(Mgr().GetRollbackPointsBytes()) / kPoints;
    EXPECT_GT(counted, 0.75 * heap) << "counted " << counted << " bytes, heap " << heap;
    EXPECT_LT(counted, 1.5 * heap) << "counted " << counted << " bytes, heap " << heap;
    // The default budget keeps 1,000 points of a scene like the sample's dialogue scene (about
    // 0.5 MiB each) under 150 MiB.
    EXPECT_LE(CGameStateMgr::kRollbackPointsByteBudget, std::size_t{150} * 1024 * 1024);
}

TEST_F(GameStateSaveTest, RollbackPointsAreAddedInPlayModeOnlyAndKeepTheirName) {
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    EXPECT_TRUE(Mgr().GetRollbackPoints().empty());

    kmr::CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ASSERT_EQ(Mgr().GetRollbackPoints().size(), 2u);
    for (const kmr::RollbackPoint& point : Mgr().GetRollbackPoints()) {
        EXPECT_EQ(point.name, L"/_rollback_scripts/main.txt_7");
        ASSERT_TRUE(point.packed);
        EXPECT_EQ(TopLevelNames(*state_test::Unpacked(point)).size(), 9u);
        EXPECT_GT(point.bytes, 0u);
    }
    EXPECT_EQ(Mgr().GetRollbackPointsBytes(), 2 * Mgr().GetRollbackPoints().front().bytes);
    // No picture, no file, and the global variables are written by file saves only.
    EXPECT_TRUE(frames.draws.empty());
    EXPECT_EQ(SaveDirFiles(), std::vector<std::string>{});

    Sys().saves.rollbackPointsMax.getCurValForWrite() = 2;
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    EXPECT_EQ(Mgr().GetRollbackPoints().size(), 2u);
}

TEST_F(GameStateSaveTest, ASectionThatFailsStoresNothingAndLeavesTheOldSlotAsItWas) {
    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave()));
    const std::string oldSlot = ReadBytes(SaveDir() / "saveslot3.mcdat");
    ASSERT_FALSE(oldSlot.empty());
    kmr::CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_TRUE(Mgr().AddRollbackPoint());

    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> mend;
        const wchar_t* check;
    };
    std::shared_ptr<kmr::NObj> camera;
    const std::vector<kmr::SaveSection> sections = Mgr().SaveSections();
    const auto restoreSections = [&] { Mgr().SaveSections() = sections; };
    const auto failing = [](pugi::xml_node) { return false; };
    const Case cases[] = {
        {"parsers", [&] { Mgr().SetSectionWriter("Parsers", failing); },
         restoreSections,
         L"FAILED CHECK: CParserMgr::GetInstance().SaveToData(doc)"},
        {"tweens", [&] { Mgr().SetSectionWriter("CTweenMgr", failing); }, restoreSections,
         L"FAILED CHECK: CTweenMgr::GetInstance().SaveToData(doc)"},
        {"no camera", [&] { camera = std::move(Ents().pCamera); }, [&] { Ents().pCamera = camera; },
         L"FAILED CHECK: entities.pCamera"},
        // A variable whose value was lost cannot be written: the system state is not whole.
        {"system state", [&] {
             kmr::VNVar& lost = Sys().script.Variables.getCurValForWrite().Write()[L"lost"];
             lost = kmr::VNVar(1.0f, kmr::VNVarRange::DATA);
             lost.value = nullptr;
         },
         [&] { Sys().script.Variables.getCurValForWrite().Write().erase(L"lost"); },
         L"FAILED CHECK: CoreHelper::SysVars().SaveToData(doc)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        c.breakIt();
        for (const bool inMemory : {false, true}) {
            SaveOptions options = FileSave();
            options.in_memory = inMemory;
            EXPECT_FALSE(Mgr().saveSaveData(Slot(), options)) << inMemory;
            EXPECT_FALSE(Mgr().AddRollbackPoint()) << inMemory;
        }
        EXPECT_TRUE(log.Contains(c.check));
        EXPECT_EQ(ReadBytes(SaveDir() / "saveslot3.mcdat"), oldSlot);
        EXPECT_EQ(Mgr().GetRollbackPoints().size(), 1u);
        c.mend();
        ASSERT_TRUE(Mgr().saveSaveData(Slot(4), FileSave())) << log.Text();
    }
}

// A slot's picture and document are always those of one save: a document that cannot be stored
// keeps the old picture too, and a save without a picture leaves none of an older one.
TEST_F(GameStateSaveTest, ASlotsPictureAndDocumentBelongToOneSave) {
    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave(true))) << log.Text();
    const std::string oldSlot = ReadBytes(SaveDir() / "saveslot3.mcdat");
    EXPECT_EQ(ReadBytes(SaveDir() / "saveslot3.png"), "picture 1");

    // The document cannot be stored: a folder stands where it goes.
    fs::rename(SaveDir() / "saveslot3.mcdat", SaveDir() / "kept");
    fs::create_directory(SaveDir() / "saveslot3.mcdat");
    log.Clear();
    EXPECT_FALSE(Mgr().saveSaveData(Slot(), FileSave(true)));
    EXPECT_TRUE(log.Contains(L"save failed: the document could not be stored")) << log.Text();
    EXPECT_EQ(ReadBytes(SaveDir() / "saveslot3.png"), "picture 1");
    fs::remove(SaveDir() / "saveslot3.mcdat");
    fs::rename(SaveDir() / "kept", SaveDir() / "saveslot3.mcdat");
    EXPECT_EQ(ReadBytes(SaveDir() / "saveslot3.mcdat"), oldSlot);
    for (const std::string& name : SaveDirFiles()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave(true)));
    EXPECT_EQ(ReadBytes(SaveDir() / "saveslot3.png"), "picture 3");
    ASSERT_TRUE(Mgr().saveSaveData(Slot(), FileSave()));
    EXPECT_FALSE(fs::exists(SaveDir() / "saveslot3.png"));
}

TEST_F(GameStateSaveTest, AFreshStartRemovesWhatInterruptedWritesLeft) {
    const std::vector<std::string> left = {"saveslot1.mcdat.tmp4242_0", "global0.mcdat.tmp17_3"};
    const std::vector<std::string> kept = {"saveslot1.mcdat", "notes.tmp", "saveslot2.mcdat.tmpx_1", "a.tmp1_"};
    for (const auto& name : left) std::ofstream(SaveDir() / name) << "part";
    for (const auto& name : kept) std::ofstream(SaveDir() / name) << "whole";
    CGameStateMgr::DestroyInstance();
    CGameStateMgr::CreateInstance();
    ASSERT_TRUE(Mgr().Init());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SaveDirFiles(), expected);
}

// ---------------------------------------------------------------------------------------------
// A save killed at any moment

// Where the crash test's child process works; set only in that child.
constexpr const char* kCrashChildDir = "KMR_SAVE_CRASH_DIR";
constexpr int kKills = 50;
// Two scenes of different sizes, so that a slot written half over the other shows.
constexpr std::size_t kLargePayload = 200000;

void SetPayload(bool large) {
    kmr::CoreHelper::ScriptVars().Variables.getCurValForWrite().Write()[L"payload"] =
        kmr::VNVar(large ? std::wstring(kLargePayload, L'x') : std::wstring(L"small"), kmr::VNVarRange::DATA);
}

// The crash test's child, started afresh so that it holds no thread but its own: on the parent's
// project it forks a saver per round that writes slot 1 over and over, the two scenes in turn,
// kills it at a random moment and records what the slot holds then, one line per kill in
// "report". Without the project folder in the environment there is nothing to do.
TEST_F(GameStateSaveTest, ChildOfTheCrashTest) {
    const char* dir = std::getenv(kCrashChildDir);
    if (!dir) GTEST_SKIP() << "run by the crash test in a child process";
    // The log's writer thread goes: a fork copies the calling thread only.
    kmr::CLogMgr::DestroyInstance();
    kmr::CStreamLoadMgr::DestroyInstance();
    kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
    const fs::path root(dir);
    ASSERT_TRUE(kmr::CStreamLoadMgr::GetInstance().Init((root / "read").wstring() + L"/", (root / "write").wstring() + L"/"));
    kmr::CStreamLoadMgr::GetInstance().StopFetchPool();
    NHelperXML::ResetCachedState();

    std::string whole[2];
    const auto started = std::chrono::steady_clock::now();
    for (const bool large : {false, true}) {
        SetPayload(large);
        ASSERT_TRUE(Mgr().saveSaveData(Slot(1), FileSave()));
        whole[large] = ReadBytes(root / "write" / "SaveData" / "saveslot1.mcdat");
    }
    // Kills spread over a few saves of either scene, whatever this machine's speed.
    const auto pair = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::ofstream report(root / "report");
    std::mt19937 random(20240615);
    std::uniform_int_distribution<std::int64_t> delayUs(0, 2 * pair.count());
    for (int round = 0; round < kKills; ++round) {
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            // Bounded, so that nothing is left behind for long should the child die first.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (bool large = false; std::chrono::steady_clock::now() < until; large = !large) {
                SetPayload(large);
                Mgr().saveSaveData(Slot(1), FileSave());
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        const std::string slot = ReadBytes(root / "write" / "SaveData" / "saveslot1.mcdat");
        report << (slot == whole[0] || slot == whole[1] ? "whole" : "broken " + std::to_string(slot.size())) << "\n";
    }
    report.close();
    // What the fixture takes down at the end.
    kmr::CLogMgr::CreateInstance(kmr::CStreamLoadMgr::GetInstance());
}

TEST_F(GameStateSaveTest, ASaveKilledAtAnyMomentLeavesOneWholeSlot) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string arg0 = self;
    std::string arg1 = "--gtest_filter=GameStateSaveTest.ChildOfTheCrashTest";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    std::vector<std::string> environment = {std::string(kCrashChildDir) + "=" + log.Root().string()};
    for (char** e = environ; *e; ++e) {
        if (!std::string_view(*e).starts_with(kCrashChildDir)) environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Its own output would repeat the test header.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::ifstream report(log.Root() / "report");
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>(kKills, "whole"));
    pugi::xml_document doc;
    EXPECT_TRUE(LoadSlot(doc, 1));
    EXPECT_EQ(TopLevelNames(doc).size(), 9u);

    // A fresh start removes what the killed writes left.
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(SaveDir())) {
        if (entry.path().filename().string().find(".tmp") != std::string::npos) ++leftovers;
    }
    CGameStateMgr::DestroyInstance();
    CGameStateMgr::CreateInstance();
    ASSERT_TRUE(Mgr().Init());
    for (const auto& entry : fs::directory_iterator(SaveDir())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    RecordProperty("temporary_files_left_by_kills", leftovers);
}

} // namespace

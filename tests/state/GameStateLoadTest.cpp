// Loading and rollback: a slot or rollback point restored in a later tick, all or nothing. The
// tests run in play mode on a project of their own (a main script, a text table), with the real
// restore steps of the core, a "rec" command that records the lines the script's handlers run,
// and objects that record their own release and their on-destroy lines.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/RunMode.h"
#include "foundation/SaveWrites.h"
#include "foundation/Scrambler.h"
#include "objects/Empty.h"
#include "physics/ColliderMgr.h"
#include "render/RenderMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/SceneHooks.h"
#include "scene/Transform.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptEvents.h"
#include "state/GameStateMgr.h"
#include "foundation/SaveDocumentCheck.h"
#include "support/LogCapture.h"
#include "text/Dialog.h"
#include "tween/TweenMgr.h"
#include "vars/CSVMgr.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParserMgr.h"
#include "world3d/Camera.h"
#include "script/ParserServices.h"
#include "physics/WorldTweenServices.h"

namespace {

namespace fs = std::filesystem;

using kmr::CGameStateMgr;
using kmr::EngineState;
using kmr::NFilepath;

std::chrono::system_clock::time_point LoadTestNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1718452800));
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string DocumentText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ");
    return out.str();
}

std::size_t Occurrences(const std::wstring& text, const std::wstring& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class GameStateLoadTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        NHelperXML::ResetCachedState();
        kmr::RegisterObjFactory();
        StartPlay(0);
        Vars().gameplaymode = true;
        WriteProject("Data/Scripts/main.txt", NumberedLines(30));
        WriteProject("Data/Scripts/lines.csv", "eng,fra\nHello,Bonjour\nBye,Salut\n");

        kmr::CVarParserMgr::CreateInstance();
        kmr::CCommandMgr::CreateInstance();
        kmr::createCommand(L"rec", [this](const kmr::ParseInfo& info) {
            ran.push_back(info.line);
            return kmr::CommandResult::success;
        }, {}, 1, -1, 0);
        kmr::CParserMgr::CreateInstance();
        kmr::RegisterScriptSeams();
        kmr::CCSVMgr::CreateInstance();
        kmr::CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
        const NFilepath script(L"Scripts/main.txt");
        main = kmr::Parser::Create(script.GetFilepath(), script, 1);
        ASSERT_TRUE(main);
        ASSERT_TRUE(kmr::CParserMgr::GetInstance().InitWithParser(main));
        main->SetReadLine(7);
        kmr::CCSVMgr::GetInstance().SetColumnToRead(L"eng");
        ASSERT_TRUE(kmr::CCSVMgr::GetInstance().loadcsv(NFilepath(L"Scripts/lines.csv"), 1));
        Ents().pCamera = kmr::NCamera::Create();
        ASSERT_TRUE(Ents().pCamera);
        ASSERT_TRUE(Ents().pMouseCursor);
        kmr::GetSceneHooks().sendObjectLine = [this](const std::wstring& name, const std::wstring& line) {
            objectLines.push_back(name + L": " + line);
        };

        CGameStateMgr::CreateInstance();
        kmr::LinkGameStateMgr(Mgr());
        ASSERT_TRUE(Mgr().Init());
        Mgr().SetSaveClock(&LoadTestNow);
    }
    void TearDown() override {
        Vars().engineState = EngineState::normal;
        Vars().gameplaymode = false;
        Vars().runMode = 0;
        if (CGameStateMgr::Exists()) CGameStateMgr::DestroyInstance();
        kmr::CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        kmr::CCSVMgr::DestroyInstance();
        main.reset();
        kmr::CParserMgr::DestroyInstance();
        kmr::RemoveScriptSeams();
        kmr::CCommandMgr::DestroyInstance();
        kmr::CVarParserMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        StateTest::TearDown();
    }

    static std::string NumberedLines(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) text += "rec " + std::to_string(i) + "\n";
        return text;
    }
    void WriteProject(const std::string& name, const std::string& text) { WriteBytes(log.Root() / "read" / name, text); }
    fs::path SaveDir() const { return log.Root() / "write" / "SaveData"; }
    static NFilepath Slot(int number) { return NFilepath(L"SaveData/saveslot" + std::to_wstring(number)); }
    fs::path StoredSlot(int number) const { return SaveDir() / ("saveslot" + std::to_string(number) + ".mcdat"); }

    static CGameStateMgr& Mgr() { return CGameStateMgr::GetInstance(); }
    // The running main parser: a restore replaces it.
    static void ReadTo(int line) { kmr::CParserMgr::GetInstance().MainParser()->SetReadLine(line); }
    static kmr::CoreVars& Vars() { return kmr::CoreHelper::CoreVars(); }
    static void RunQueue() { Core().ProcessEventFunctionQueues(false); }

    static void SetMarker(const std::wstring& value) {
        Sys().script.Variables.getCurValForWrite().Write()[L"marker"] = kmr::VNVar(value, kmr::VNVarRange::DATA);
    }
    static std::wstring Marker() {
        const auto& vars = Sys().script.Variables.getCurVal(true).Get();
        const auto found = vars.find(L"marker");
        return found == vars.end() ? std::wstring(L"<none>") : found->second.value->ToString();
    }
    // A top-level object that records its release and has an on-destroy line.
    static void AddThing(const std::wstring& name) {
        auto thing = state_test::Thing(name);
        thing->GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->SetOnDestroy(L"rec gone " + name);
        state_test::Attach(*Ents().pRoot, thing);
    }
    static std::vector<std::wstring> TopNames() {
        std::vector<std::wstring> names;
        auto* node = Ents().pRoot->GetAbstractState(kmr::NStateGetMethod::CURRENT).FindComponent<kmr::CNode>();
        for (const auto& child : node->GetChildren()) names.push_back(child->GetName());
        return names;
    }
    static std::vector<std::wstring> PointNames() {
        std::vector<std::wstring> names;
        for (const auto& point : Mgr().GetRollbackPoints()) names.push_back(point.name);
        return names;
    }
    static bool RenderAllowed() { return Sys().display.allow_render.getCurVal(true); }
    static bool InputLocked() {
        return Sys().input.input_locked_screenspaces.getCurVal(true)->contains(kmr::ScreenVars::kMainScreenSpace);
    }
    void Save(int number) { ASSERT_TRUE(Mgr().saveSaveData(Slot(number), kmr::SaveOptions{})); }
    // The same save's plain document, for tests that change it.
    std::string PlainSlot(int number) const {
        std::string bytes = FileBytes(StoredSlot(number));
        kmr::ScrambleData(bytes, -1);
        return bytes;
    }
    void StorePlain(int number, std::string plain) const {
        kmr::ScrambleData(plain, -1);
        WriteBytes(StoredSlot(number), plain);
    }

    std::vector<std::wstring> ran;
    std::vector<std::wstring> objectLines;
    std::shared_ptr<kmr::Parser> main;
    kmr::test::LogCapture log;
};

// ---------------------------------------------------------------------------------------------
// Loading a slot

TEST_F(GameStateLoadTest, ALoadRestoresTheSlotInALaterTickAndDropsTheReplacedSceneSilently) {
    AddThing(L"saved");
    SetMarker(L"at save");
    kmr::SetScriptEvent(L"load", kmr::kScriptEventAfter, L"rec loaded");
    Save(3);
    ASSERT_TRUE(Mgr().AddRollbackPoint());

    AddThing(L"later");
    SetMarker(L"after save");
    ReadTo(12);

    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    // Nothing happens inside the command that asked for it.
    EXPECT_EQ(Vars().engineState.load(), EngineState::loadPending);
    EXPECT_EQ(Marker(), L"after save");
    EXPECT_EQ(Mgr().GetRollbackPoints().size(), 1u);

    RunQueue();
    EXPECT_EQ(Vars().engineState.load(), EngineState::normal);
    EXPECT_EQ(Marker(), L"at save");
    EXPECT_EQ(TopNames(), std::vector<std::wstring>{L"saved"});
    EXPECT_EQ(kmr::CParserMgr::GetInstance().MainParser()->info.readlineno, 7);
    EXPECT_EQ(kmr::CCSVMgr::GetInstance().GetNextLineToRead(NFilepath(L"Scripts/lines.csv")), 1);
    // The objects the save replaced are gone without running a line.
    EXPECT_EQ(state_test::Released(), (std::vector<std::wstring>{L"saved", L"later"}));
    EXPECT_TRUE(objectLines.empty());
    // A load replaces the store by the loaded position; rendering and input wait for the
    // handler, which ran once.
    EXPECT_EQ(PointNames(), std::vector<std::wstring>{CGameStateMgr::GetRollbackPointName().GetFilepath()});
    EXPECT_FALSE(RenderAllowed());
    EXPECT_TRUE(InputLocked());
    EXPECT_EQ(ran, std::vector<std::wstring>{L"rec loaded"});
    EXPECT_EQ(Occurrences(log.Text(), L"load failed"), 0u);
}

TEST_F(GameStateLoadTest, ASlotThatDoesNotExistLeavesTheGameAsItWas) {
    SetMarker(L"running");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ASSERT_TRUE(Mgr().loadSaveData(Slot(42)));
    RunQueue();
    EXPECT_EQ(Vars().engineState.load(), EngineState::normal);
    EXPECT_EQ(Marker(), L"running");
    EXPECT_EQ(Mgr().GetRollbackPoints().size(), 1u);
    EXPECT_TRUE(RenderAllowed());
    const std::wstring text = log.Text();
    EXPECT_EQ(Occurrences(text, L"load failed. slot: '"), 1u) << text;
    EXPECT_NE(text.find(L"saveslot42.mcdat': no such file"), std::wstring::npos) << text;
}

TEST_F(GameStateLoadTest, ASecondLoadWhileOneIsQueuedIsRefusedWithAMessage) {
    Save(3);
    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    EXPECT_FALSE(Mgr().loadSaveData(Slot(3)));
    // And so is a save that waits here for its files: it cannot wait for the load as well.
    EXPECT_FALSE(Mgr().saveSaveData(Slot(4), kmr::SaveOptions{}));
    RunQueue();
    EXPECT_EQ(Vars().engineState.load(), EngineState::normal);
    EXPECT_TRUE(Mgr().loadSaveData(Slot(3)));
    RunQueue();
    const std::wstring text = log.Text();
    EXPECT_EQ(Occurrences(text, L"load refused. slot: '/savedata/saveslot3.mcdat': a load is already under way"), 1u)
        << text;
    EXPECT_EQ(Occurrences(text, L"FAILED CHECK"), 0u) << text;
}

// A save key handled in the frame after a load key: the save is taken once the load has run, of
// the game it restored.
TEST_F(GameStateLoadTest, ASaveAskedForWhileALoadIsQueuedRunsAfterIt) {
    SetMarker(L"at save");
    Save(3);
    SetMarker(L"after save");
    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    const std::shared_ptr<const kmr::SaveWrite> write = Mgr().StartSave(Slot(4), kmr::SaveOptions{});
    ASSERT_TRUE(write);
    EXPECT_FALSE(write->Done());
    RunQueue();
    kmr::WaitForSaveWrites();
    EXPECT_TRUE(write->Done());
    EXPECT_TRUE(write->Succeeded());
    EXPECT_EQ(Marker(), L"at save");

    SetMarker(L"changed");
    ASSERT_TRUE(Mgr().loadSaveData(Slot(4)));
    RunQueue();
    EXPECT_EQ(Marker(), L"at save");
    EXPECT_EQ(Occurrences(log.Text(), L"FAILED CHECK"), 0u) << log.Text();
}

// A "load" handler that loads again: the load under way stands, the other is refused, and the
// game settles.
TEST_F(GameStateLoadTest, ALoadAskedForByTheLoadHandlerIsRefusedAndTheGameSettles) {
    kmr::createCommand(L"loadagain", [this](const kmr::ParseInfo& info) {
        ran.push_back(info.line);
        return Mgr().loadSaveData(Slot(3)) ? kmr::CommandResult::success : kmr::CommandResult::failed;
    }, {}, 1, -1, 0);
    kmr::SetScriptEvent(L"load", kmr::kScriptEventAfter, L"loadagain");
    Save(3);
    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    RunQueue();
    RunQueue();
    EXPECT_EQ(Vars().engineState.load(), EngineState::normal);
    EXPECT_EQ(ran, std::vector<std::wstring>{L"loadagain"});
    const std::wstring text = log.Text();
    EXPECT_EQ(Occurrences(text, L"LOAD COMPLETE"), 1u) << text;
    EXPECT_EQ(Occurrences(text, L"a load is already under way"), 1u) << text;
    EXPECT_EQ(Occurrences(text, L"FAILED CHECK"), 0u) << text;
}

// The purges of screenSpaceStart (all but persistent lines), screenSpaceFin and finaljump (all):
// a load is an engine job, which none of them drops.
TEST_F(GameStateLoadTest, AQueuedLoadSurvivesThePurgesOfScreenSpacesAndJumps) {
    SetMarker(L"at save");
    Save(3);
    SetMarker(L"after save");
    for (const std::set<int>& kept : {std::set<int>{kmr::EventFunctionKind::persistentScript}, std::set<int>{}}) {
        ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
        kmr::CoreHelper::RemoveEventFunctions(kept);
        RunQueue();
        EXPECT_EQ(Vars().engineState.load(), EngineState::normal);
        EXPECT_EQ(Marker(), L"at save");
        SetMarker(L"after save");
    }
}

// In the editor's tool mode the load used to run inside the command, under its own parser.
TEST_F(GameStateLoadTest, ToolModeDefersTheLoadToo) {
    SetMarker(L"at save");
    Save(3);
    SetMarker(L"after save");
    Vars().runMode = kmr::kToolMode;
    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    EXPECT_EQ(Marker(), L"after save");
    RunQueue();
    EXPECT_EQ(Marker(), L"at save");
}

// A save made while a second screen space is open comes back with its parser reading there: the
// screen-space record is part of the restored state, and the base parser follows it.
TEST_F(GameStateLoadTest, ASaveMadeInASecondScreenSpaceLoadsReadingThere) {
    WriteProject("Data/Scripts/menu.txt", NumberedLines(10));
    const NFilepath script(L"Scripts/menu.txt");
    auto menu = kmr::Parser::Create(script.GetFilepath(), script, 2);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(kmr::CParserMgr::GetInstance().PushParser(menu));
    menu->SetReadLine(3);
    const int menuId = menu->info.unique_id;
    kmr::ScreenVars::ScreenSpaceInfo space;
    space.name = L"menu";
    space.source_parser_unique_id = menuId;
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(space);
    kmr::CParserMgr::GetInstance().UpdateBaseParserIndex();
    Save(3);

    // The menu closes and its parser reads on before the load.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().pop_back();
    kmr::CParserMgr::GetInstance().UpdateBaseParserIndex();
    menu->SetReadLine(8);
    menu.reset();

    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    RunQueue();
    kmr::CParserMgr& parsers = kmr::CParserMgr::GetInstance();
    ASSERT_EQ(parsers.ParserCount(), 2u);
    ASSERT_FALSE(Sys().screens.screenSpaceStack.getCurVal(true).Get().empty());
    EXPECT_EQ(Sys().screens.screenSpaceStack.getCurVal(true).Get().back().name, L"menu");
    ASSERT_TRUE(parsers.BaseParser());
    EXPECT_EQ(parsers.BaseParser()->info.unique_id, menuId);
    EXPECT_EQ(parsers.BaseParser()->info.readlineno, 3);
    EXPECT_EQ(parsers.MainParser()->info.readlineno, 7);
}

// A message box still open when a save is restored (a quick-load key pressed while it asks)
// closes unanswered: its script went with the parsers the restore replaced, so a later "yes"
// must not confirm its question into the restored game. Left open, it also refused every later
// question.
TEST_F(GameStateLoadTest, ARestoreClosesAMessageBoxLeftOpenUnanswered) {
    WriteProject("Data/Scripts/box.txt", NumberedLines(3));
    // The box starts its script as the script command does: a parser pushed on the queue.
    kmr::createCommand(L"script", [](const kmr::ParseInfo& info) {
        const NFilepath path(info.tokens.at(1));
        const bool pushed = kmr::CParserMgr::GetInstance().PushParser(kmr::Parser::Create(path.GetFilepath(), path, 2));
        return pushed ? kmr::CommandResult::success : kmr::CommandResult::failed;
    }, {}, 2, -1, 0);
    Sys().script.sysMsgboxScript.getCurValForWrite() = NFilepath(L"Scripts/box.txt");
    kmr::SaveOptions inMemory;
    inMemory.in_memory = true;
    ASSERT_TRUE(Mgr().saveSaveData(Slot(1), inMemory));
    const std::shared_ptr<pugi::xml_document> point = state_test::Unpacked(Mgr().GetRollbackPoints().front());

    for (const bool rollback : {false, true}) {
        SCOPED_TRACE(rollback ? "rollback" : "load");
        kmr::NDialog box;
        bool confirmed = false;
        ASSERT_TRUE(box.Open(L"Return to the title?", [&confirmed] { confirmed = true; })) << log.Text();
        ASSERT_TRUE(box.IsActive());
        pugi::xml_document doc;
        doc.reset(*point);
        std::string reason;
        ASSERT_TRUE(CGameStateMgr::execute_load(doc, rollback, &reason)) << reason;
        EXPECT_FALSE(box.IsActive());
        box.FinishImmediate(1);
        EXPECT_FALSE(confirmed);
    }
}

// The message box's script is in no save, but a screen space it opened was kept on the saved
// stack: restored on top with no script, it left the base parser unfound and the spaces below
// without input. The restore ends such spaces from the top down, with the objects made in them;
// a space whose script was saved stays with its objects, and the base parser is the top space's
// script.
TEST_F(GameStateLoadTest, ARestoreEndsTheScreenSpacesWhoseScriptTheSaveLeftOut) {
    const std::wstring main = kmr::ScreenVars::kMainScreenSpace;
    struct Space {
        const wchar_t* name;
        bool openedByTheBox;
    };
    struct Case {
        const char* what;
        std::vector<Space> opened;  // above the main screen space, bottom first
        std::vector<std::wstring> left;
    };
    const Case cases[] = {
        {"the box's space", {{L"box", true}}, {main}},
        {"the box over a menu", {{L"menu", false}, {L"box", true}}, {main, L"menu"}},
        {"two spaces of the box", {{L"box", true}, {L"box_page", true}}, {main}},
        {"a menu's space", {{L"menu", false}}, {main, L"menu"}},
    };
    kmr::CParserMgr& parsers = kmr::CParserMgr::GetInstance();
    int run = 0;
    for (const Case& c : cases) {
        for (const bool rollback : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rollback ? ", rollback" : ", load"));
            // Scripts of their own: a restored menu script still runs, and a script runs once.
            const std::wstring menuScript = L"Scripts/menu" + std::to_wstring(run) + L".txt";
            const std::wstring boxScript = L"Scripts/box" + std::to_wstring(run++) + L".txt";
            WriteProject("Data/" + NHelper::WStringToUtf8(menuScript), NumberedLines(10));
            WriteProject("Data/" + NHelper::WStringToUtf8(boxScript), NumberedLines(3));
            Sys().script.sysMsgboxScript.getCurValForWrite() = NFilepath(boxScript);
            Sys().screens.screenSpaceStack.getCurValForWrite().Write().resize(1);
            const auto start = [&parsers](const std::wstring& path) {
                const NFilepath script(path);
                auto parser = kmr::Parser::Create(script.GetFilepath(), script, 2);
                EXPECT_TRUE(parser && parsers.PushParser(parser));
                return parser ? parser->info.unique_id : -1;
            };
            const int menuId = start(menuScript);
            const int boxId = start(boxScript);
            // One object made in each screen space, named after it.
            const auto objectOf = [run](const std::wstring& space) { return L"in_" + space + std::to_wstring(run); };
            const auto make = [&objectOf](const std::wstring& space) {
                state_test::Attach(*Ents().pRoot, kmr::NEmpty::Create(objectOf(space)));
            };
            make(main);
            for (const Space& opened : c.opened) {
                kmr::ScreenVars::ScreenSpaceInfo space;
                space.name = opened.name;
                space.source_parser_unique_id = opened.openedByTheBox ? boxId : menuId;
                Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(space);
                make(opened.name);
            }
            parsers.UpdateBaseParserIndex();
            kmr::SaveOptions inMemory;
            inMemory.in_memory = true;
            ASSERT_TRUE(Mgr().saveSaveData(Slot(1), inMemory));
            pugi::xml_document doc;
            doc.reset(*state_test::Unpacked(Mgr().GetRollbackPoints().front()));

            std::string reason;
            ASSERT_TRUE(CGameStateMgr::execute_load(doc, rollback, &reason)) << reason;
            std::vector<std::wstring> left;
            for (const kmr::ScreenVars::ScreenSpaceInfo& space : Sys().screens.screenSpaceStack.getCurVal(true).Get()) {
                left.push_back(space.name);
            }
            EXPECT_EQ(left, c.left);
            for (const Space& opened : c.opened) {
                const bool stays = std::ranges::find(c.left, std::wstring(opened.name)) != c.left.end();
                EXPECT_EQ(static_cast<bool>(kmr::getObjWithName(objectOf(opened.name))), stays)
                    << NHelper::WStringToUtf8(objectOf(opened.name));
            }
            EXPECT_TRUE(kmr::getObjWithName(objectOf(main)));
            EXPECT_FALSE(parsers.FindParserById(boxId));
            ASSERT_TRUE(parsers.BaseParser());
            EXPECT_EQ(parsers.BaseParser()->info.unique_id,
                      Sys().screens.screenSpaceStack.getCurVal(true).Get().back().source_parser_unique_id);
            EXPECT_EQ(Occurrences(log.Text(), L"FAILED CHECK"), 0u) << log.Text();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Rollback

TEST_F(GameStateLoadTest, ARollbackWithNothingToGoBackToChangesNothing) {
    struct Case {
        const char* what;
        int points;          // made at the current position
        bool play;
    };
    const Case cases[] = {{"empty store", 0, true}, {"outside play mode", 1, false},
                          {"only the current position's point", 1, true}};
    for (const Case& c : cases) {
        Mgr().ClearRollbackPoints();
        Vars().gameplaymode = true;
        for (int i = 0; i < c.points; ++i) ASSERT_TRUE(Mgr().AddRollbackPoint());
        Vars().gameplaymode = c.play;
        const std::vector<std::wstring> before = PointNames();
        EXPECT_TRUE(Mgr().Rollback()) << c.what;
        RunQueue();
        EXPECT_EQ(PointNames(), before) << c.what;
        EXPECT_TRUE(RenderAllowed()) << c.what;
    }
}

TEST_F(GameStateLoadTest, ARollbackSkipsThePointOfThePositionAndRestoresTheOneBefore) {
    kmr::SetScriptEvent(L"rollback", kmr::kScriptEventAfter, L"rec rolled back");
    ReadTo(5);
    SetMarker(L"B");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    const std::wstring nameB = Mgr().GetRollbackPoints().front().name;
    ReadTo(9);
    SetMarker(L"A");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ASSERT_EQ(PointNames().size(), 2u);

    ASSERT_TRUE(Mgr().Rollback());
    // The engine state of a rollback stays normal while it waits.
    EXPECT_EQ(Vars().engineState.load(), EngineState::normal);
    EXPECT_TRUE(Mgr().GetRollbackPoints().empty());
    RunQueue();
    EXPECT_EQ(Marker(), L"B");
    EXPECT_EQ(kmr::CParserMgr::GetInstance().MainParser()->info.readlineno, 5);
    // The position reached is the store's one point, which the next rollback skips.
    EXPECT_EQ(PointNames(), std::vector<std::wstring>{nameB});
    EXPECT_EQ(CGameStateMgr::GetRollbackPointName().GetFilepath(), NFilepath(nameB).GetFilepath());
    EXPECT_FALSE(RenderAllowed());
    EXPECT_TRUE(InputLocked());
    EXPECT_EQ(ran, std::vector<std::wstring>{L"rec rolled back"});
}

// The loaded line is the first a rollback after the load reaches; the points from before the
// load are gone.
TEST_F(GameStateLoadTest, ARollbackAfterALoadReachesTheLoadedLine) {
    ReadTo(3);
    SetMarker(L"before");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ReadTo(5);
    SetMarker(L"loaded");
    Save(3);
    ReadTo(9);
    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    RunQueue();
    ASSERT_EQ(Marker(), L"loaded");

    // One line read after the load, with its point.
    ReadTo(7);
    SetMarker(L"read on");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ASSERT_TRUE(Mgr().Rollback());
    RunQueue();
    EXPECT_EQ(Marker(), L"loaded");
    EXPECT_EQ(kmr::CParserMgr::GetInstance().MainParser()->info.readlineno, 5);
    // Nothing from before the load is left to go back to.
    ASSERT_TRUE(Mgr().Rollback());
    RunQueue();
    EXPECT_EQ(Marker(), L"loaded");
}

// Points are kept packed: each of a long reading must give back exactly the game it was taken
// in, the oldest as well as the newest. A slot saved from the restored game is compared with one
// saved when the point was taken, and the point's own document with that slot.
TEST_F(GameStateLoadTest, EveryPointOfALongReadingRestoresTheGameItWasTakenIn) {
    const auto slotText = [this] {
        Save(1);
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(PlainSlot(1).c_str()));
        return DocumentText(doc);
    };
    struct Taken {
        std::wstring marker;
        std::vector<std::wstring> objects;
        std::string slot;
    };
    std::vector<Taken> taken;
    constexpr int kLines = 30;
    for (int line = 1; line <= kLines; ++line) {
        ReadTo(line);
        SetMarker(L"at " + std::to_wstring(line));
        state_test::Attach(*Ents().pRoot, kmr::NEmpty::Create(L"obj" + std::to_wstring(line)));
        ASSERT_TRUE(Mgr().AddRollbackPoint());
        taken.push_back({Marker(), TopNames(), slotText()});
        EXPECT_EQ(DocumentText(*state_test::Unpacked(Mgr().GetRollbackPoints().front())), taken.back().slot) << line;
    }
    ASSERT_EQ(PointNames().size(), static_cast<std::size_t>(kLines));

    for (int line = kLines - 1; line >= 1; --line) {
        SCOPED_TRACE("line " + std::to_string(line));
        ASSERT_TRUE(Mgr().Rollback());
        RunQueue();
        const Taken& expected = taken[static_cast<std::size_t>(line - 1)];
        EXPECT_EQ(kmr::CParserMgr::GetInstance().MainParser()->info.readlineno, line);
        EXPECT_EQ(Marker(), expected.marker);
        EXPECT_EQ(TopNames(), expected.objects);
        EXPECT_EQ(slotText(), expected.slot);
        EXPECT_EQ(PointNames().size(), static_cast<std::size_t>(line));
    }
}

// The position a rollback reaches is kept as the very point it restored instead of being written
// anew. That holds only while the restore leaves the document as it was and a save made where the
// fresh point is taken writes that same document, which this pins on a scene with objects, a text
// table and variables.
TEST_F(GameStateLoadTest, ARollbackKeepsThePointItRestoredAsTheFreshPoint) {
    // Objects as the factory builds them, so that the save of the rebuilt scene can be compared.
    const auto add = [](const std::wstring& name) { state_test::Attach(*Ents().pRoot, kmr::NEmpty::Create(name)); };
    add(L"first");
    add(L"second");
    ReadTo(5);
    SetMarker(L"B");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    const std::string pointB = DocumentText(*state_test::Unpacked(Mgr().GetRollbackPoints().front()));
    add(L"third");
    ReadTo(9);
    SetMarker(L"A");
    ASSERT_TRUE(Mgr().AddRollbackPoint());

    ASSERT_TRUE(Mgr().Rollback());
    RunQueue();
    ASSERT_EQ(Marker(), L"B");
    ASSERT_EQ(PointNames().size(), 1u);
    EXPECT_EQ(DocumentText(*state_test::Unpacked(Mgr().GetRollbackPoints().front())), pointB);

    // The same restore with the fresh point written anew, as a document from elsewhere gets it.
    pugi::xml_document again;
    ASSERT_TRUE(again.load_string(pointB.c_str()));
    Mgr().ClearRollbackPoints();
    std::string reason;
    ASSERT_TRUE(CGameStateMgr::execute_load(again, true, &reason)) << reason;
    ASSERT_EQ(PointNames().size(), 1u);
    EXPECT_EQ(DocumentText(*state_test::Unpacked(Mgr().GetRollbackPoints().front())), pointB);
    EXPECT_EQ(TopNames(), (std::vector<std::wstring>{L"first", L"second"}));
}

// A rollback asked while a load waits would undo the load: it is not run.
TEST_F(GameStateLoadTest, ALoadDropsTheRollbacksQueuedBeforeItRan) {
    kmr::SetScriptEvent(L"rollback", kmr::kScriptEventAfter, L"rec rolled back");
    ReadTo(5);
    SetMarker(L"point");
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    SetMarker(L"slot");
    Save(3);
    ReadTo(9);
    SetMarker(L"running");

    ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
    ASSERT_TRUE(Mgr().Rollback());
    RunQueue();
    RunQueue();
    EXPECT_EQ(Marker(), L"slot");
    EXPECT_TRUE(ran.empty());
    // A rollback asked after the load runs.
    ReadTo(11);
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    SetMarker(L"moved on");
    ReadTo(13);
    ASSERT_TRUE(Mgr().Rollback());
    RunQueue();
    EXPECT_EQ(Marker(), L"slot");
    EXPECT_EQ(ran, std::vector<std::wstring>{L"rec rolled back"});
}

// ---------------------------------------------------------------------------------------------
// Refused saves: the error names the file and the reason, and the running game is untouched

TEST_F(GameStateLoadTest, ACorruptTruncatedOrHostileSaveIsRefusedAndTheGameGoesOn) {
    AddThing(L"running");
    SetMarker(L"running");
    kmr::SetScriptEvent(L"load", kmr::kScriptEventAfter, L"rec loaded");
    Save(3);
    const std::string good = PlainSlot(3);
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    ReadTo(9);
    ASSERT_TRUE(Mgr().AddRollbackPoint());
    Save(8);
    const std::string before = FileBytes(StoredSlot(8));
    const std::vector<std::wstring> points = PointNames();

    const auto edited = [&good](const std::function<void(pugi::xml_document&)>& edit) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(good.c_str()));
        edit(doc);
        return DocumentText(doc);
    };
    struct Case {
        std::string what;
        std::function<void()> prepare;   // stores slot 5 and changes the project
        std::function<void()> restore;   // puts the project back
        std::wstring reason;             // a part of the error line
        bool alone = false;              // the error is the only message of the attempt
    };
    std::vector<Case> cases;
    // Saved before the file went: the save names a script and a table the project no longer has.
    cases.push_back({"its script removed", [&] {
                         StorePlain(5, edited([](pugi::xml_document& doc) {
                             for (pugi::xml_node parser : doc.child("Parsers").children()) {
                                 parser.attribute("script_filepath").set_value("/scripts/removed.txt");
                             }
                         }));
                     },
                     nullptr, L"Parsers: script '/scripts/removed.txt': script_filepath names a script this project does not have",
                     true});
    cases.push_back({"its text table removed", [&] {
                         StorePlain(5, edited([](pugi::xml_document& doc) {
                             doc.child("TextTables").child("Table").attribute("kmr_filepath_from_top").set_value(
                                 "/scripts/removed.csv");
                         }));
                     },
                     nullptr, L"a text table could not be reopened"});
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const std::size_t cut = good.size() * tenth / 11;
        cases.push_back({"cut at " + std::to_string(cut), [&, cut] { StorePlain(5, good.substr(0, cut)); }, nullptr,
                         L"not a well-formed document"});
    }
    // Fails after the objects, the system state and the parsers were replaced: all go back.
    cases.push_back({"a tween that cannot be rebuilt",
                     [&] { StorePlain(5, edited([](pugi::xml_document& doc) { doc.child("CTweenMgr").append_child("Tween"); })); },
                     nullptr, L"CTweenMgr: cannot be used: the check"});
    cases.push_back({"a missing section",
                     [&] { StorePlain(5, edited([](pugi::xml_document& doc) { doc.remove_child("CTweenMgr"); })); },
                     nullptr, L"section CTweenMgr expected, found CColliderMgr"});
    cases.push_back({"SysVars misnamed",
                     [&] { StorePlain(5, edited([](pugi::xml_document& doc) { doc.child("SysVars").set_name("SysVarz"); })); },
                     nullptr, L"section SysVars expected, found SysVarz"});
    cases.push_back({"300 nested objects", [&] {
                         StorePlain(5, edited([](pugi::xml_document& doc) {
                             pugi::xml_node at = doc.child("Entities").child("obj").child("children");
                             for (int i = 0; i < 300; ++i) at = at.append_child("obj").append_child("children");
                         }));
                     },
                     nullptr, L"objects nested deeper than"});
    cases.push_back({"a path leaving the project", [&] {
                         StorePlain(5, edited([](pugi::xml_document& doc) {
                             doc.child("TextTables").child("Table").attribute("kmr_filepath_from_top").set_value(
                                 "Scripts/../../../outside.csv");
                         }));
                     },
                     nullptr, L"refused"});
    cases.push_back({"random bytes", [&] {
                         std::mt19937 random(7);
                         std::string bytes(4096, '\0');
                         for (char& c : bytes) c = static_cast<char>(random() & 0xff);
                         WriteBytes(StoredSlot(5), bytes);
                     },
                     nullptr, L"not a well-formed document"});
    cases.push_back({"scrambled with another key", [&] {
                         std::string bytes = good;
                         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ (0x5a + 7 * i));
                         WriteBytes(StoredSlot(5), bytes);
                     },
                     nullptr, L"not a well-formed document"});
    // Values their reader cannot use: each used to load, and fail later or quietly.
    const auto running = [](pugi::xml_document& doc) {
        return doc.child("Entities").child("obj").child("children").find_child_by_attribute("obj", "name", "running");
    };
    const auto mainParser = [](pugi::xml_document& doc) { return doc.child("Parsers").child("Parser"); };
    // A top-level object of the type with these properties, as its own save would write them.
    const auto addObject = [](pugi::xml_document& doc, const char* name, int type,
                              std::initializer_list<std::pair<const char*, const char*>> properties) {
        pugi::xml_node obj = doc.child("Entities").child("obj").child("children").append_child("obj");
        obj.append_attribute("name") = name;
        obj.append_attribute("nType") = type;
        pugi::xml_node node = obj.append_child("properties");
        for (const auto& [key, value] : properties) node.append_attribute(key) = value;
        return node;
    };
    const auto setAttribute = [](pugi::xml_node node, const char* name, const char* value) {
        node.remove_attribute(name);
        node.append_attribute(name) = value;
    };
    const auto ComponentsOf = [](pugi::xml_node obj) {
        pugi::xml_node components = obj.child("components");
        return components ? components : obj.append_child("components");
    };
    // A collider as a save writes one, added to the object.
    const auto ColliderOf = [&ComponentsOf](pugi::xml_node obj) {
        pugi::xml_node collider = ComponentsOf(obj).append_child("CCollider");
        for (const auto& [name, value] : {std::pair{"shape", "0"}, {"active", "true"}, {"group_id", "0"},
                                          {"radius", "0"}, {"accept_collision_type", "0"}, {"prevent_entry", "false"}}) {
            collider.append_attribute(name) = value;
        }
        for (const char* vector : {"size", "rect_offset"}) {
            pugi::xml_node at = collider.append_child(vector);
            at.append_attribute("x") = "0";
            at.append_attribute("y") = "0";
        }
        return collider;
    };
    const auto marker = [](pugi::xml_document& doc) {
        return doc.select_node("//vnvar[@name='marker']").node();
    };
    struct ValueCase {
        std::string what;
        std::function<void(pugi::xml_document&)> edit;
        std::wstring reason;
    };
    const ValueCase valueCases[] = {
        // One flipped bit: the renderer refused the equation at every frame after the load.
        {"a blend equation no renderer knows",
         [&](pugi::xml_document& doc) {
             pugi::xml_node components = running(doc).child("components");
             pugi::xml_node renderable = components.child("CRenderable");
             if (!renderable) renderable = components.append_child("CRenderable");
             const std::pair<const char*, int> blend[] = {
                 {"blendMode.rgbSrcFactor", 770},   {"blendMode.rgbDstFactor", 771},   {"blendMode.rgbEquation", 33774},
                 {"blendMode.alphaSrcFactor", 1},   {"blendMode.alphaDstFactor", 771}, {"blendMode.alphaEquation", 32774}};
             for (const auto& [name, value] : blend) {
                 renderable.remove_attribute(name);
                 renderable.append_attribute(name) = value;
             }
         },
         L"object 'running': blendMode.rgbEquation '33774' is none of the values it may take"},
        // Read as false: the novel stood still.
        {"a flag reading maybe", [&](pugi::xml_document& doc) { mainParser(doc).attribute("allow_parse") = "maybe"; },
         L"Parsers: script '/scripts/main.txt': allow_parse is neither true nor false: 'maybe'"},
        // Read as line 0 (or 1): the script restarted from its top.
        {"a line that is text", [&](pugi::xml_document& doc) { mainParser(doc).attribute("readlineno") = "abc"; },
         L"Parsers: script '/scripts/main.txt': readlineno is not a whole number: 'abc'"},
        {"a line of 1e30", [&](pugi::xml_document& doc) { mainParser(doc).attribute("readlineno") = "1e30"; },
         L"readlineno is not a whole number: '1e30'"},
        // Dropped with no word.
        {"a type number beyond the types", [&](pugi::xml_document& doc) { running(doc).attribute("nType") = 9999; },
         L"object 'running': nType '9999' is outside 0 to 41"},
        {"a position that is not a number",
         [&](pugi::xml_document& doc) {
             pugi::xml_node transform = running(doc).child("components").append_child("CTransform");
             for (const char* vector : {"bounds", "origin", "xyr", "rotation", "scale"}) {
                 pugi::xml_node at = transform.append_child(vector);
                 for (const char* axis : {"x", "y", "z"}) at.append_attribute(axis) = "1";
             }
             transform.child("xyr").attribute("x") = "nan";
         },
         L"object 'running': xyr.x is not a finite number: 'nan'"},
        {"an attribute written twice", [&](pugi::xml_document& doc) { running(doc).append_attribute("nType") = 4; },
         L"/Entities/obj/children/obj@nType appears twice"},
        {"two objects of one name",
         [&](pugi::xml_document& doc) {
             pugi::xml_node thing = running(doc);
             thing.parent().append_copy(thing);
         },
         L"object 'running': name is held by two objects"},
        // Loaded with no script running: nothing could move the novel on.
        {"no parsers",
         [&](pugi::xml_document& doc) {
             pugi::xml_node parsers = doc.child("Parsers");
             while (parsers.first_child()) parsers.remove_child(parsers.first_child());
         },
         L"Parsers: holds no script"},
        // Read as not looping: the sound was left out without a word.
        {"a sound's looping flag reading maybe",
         [&](pugi::xml_document& doc) {
             addObject(doc, "chime", 12, {{"m_filepath_from_root", "/sfx/chime.ogg"}, {"repeat", "maybe"}});
         },
         L"object 'chime': repeat is neither true nor false: 'maybe'"},
        // Ended its fades at once.
        {"a background voice fading for a negative time",
         [&](pugi::xml_document& doc) {
             addObject(doc, "murmur", 14,
                       {{"m_filepath_from_root", "/voices/murmur.ogg"}, {"repeat", "true"}, {"fade_total_ms", "-5"}});
         },
         L"object 'murmur': fade_total_ms '-5' is out of range"},
        // Never fired.
        {"a sound checker waiting for an endless time",
         [&](pugi::xml_document& doc) {
             addObject(doc, "cue", 16, {{"_target_name", "chime"}, {"_command_trigger_ms", "inf"}, {"_command", "rec cue"}});
         },
         L"object 'cue': _command_trigger_ms is not a finite number: 'inf'"},
        {"a timer whose time passed is not a number",
         [&](pugi::xml_document& doc) {
             addObject(doc, "tick", 21,
                       {{"repeat", "true"}, {"duration_ms_eval_expression", "100"}, {"duration_ms", "100"},
                        {"passed_ms", "nan"}, {"exec_cmd", "rec tick"}});
         },
         L"object 'tick': passed_ms is not a finite number: 'nan'"},
        {"a track bar's range that is no whole number",
         [&](pugi::xml_document& doc) {
             pugi::xml_node range = addObject(doc, "slider", 20, {{"is_horizontal", "true"}}).append_child("position_range");
             range.append_attribute("x") = "1.5";
             range.append_attribute("y") = "200";
         },
         L"object 'slider': position_range.x is not a whole number: '1.5'"},
        {"a track bar's direction reading maybe",
         [&](pugi::xml_document& doc) { addObject(doc, "slider", 20, {{"is_horizontal", "maybe"}}); },
         L"object 'slider': is_horizontal is neither true nor false: 'maybe'"},
        // Cut to a byte and taken as an ordinary button.
        {"a button trigger no button has",
         [&](pugi::xml_document& doc) { addObject(doc, "ok", 11, {{"triggerType", "7"}}); },
         L"object 'ok': triggerType '7' is none of the values it may take"},
        {"a button's touch area that is not a number",
         [&](pugi::xml_document& doc) { addObject(doc, "ok", 11, {{"triggerType", "0"}, {"touchArea:width", "nan"}}); },
         L"object 'ok': touchArea:width is not a finite number: 'nan'"},
        {"a touch state the input never leaves",
         [&](pugi::xml_document& doc) {
             pugi::xml_node components = running(doc).child("components");
             if (!components) components = running(doc).append_child("components");
             components.append_child("CClickable").append_attribute("state") = "9";
         },
         L"object 'running': state '9' is none of the values it may take"},
        {"a camera plane that is not a number",
         [&](pugi::xml_document& doc) {
             setAttribute(doc.child("SysEntities").child("Camera").child("obj").child("properties"), "_mode._near", "nan");
         },
         L"SysEntities: Camera: _mode._near is not a finite number: 'nan'"},
        {"a particle count that is text",
         [&](pugi::xml_document& doc) {
             addObject(doc, "sparks", 19,
                       {{"filepath_or_anim_name", "spark.png"}, {"lifetime_min_ms", "10"}, {"lifetime_max_ms", "10"},
                        {"count_max", "many"}});
         },
         L"object 'sparks': count_max is not a whole number: 'many'"},
        // The low byte of any number was taken as a range.
        {"a variable of no range",
         [&](pugi::xml_document& doc) { setAttribute(marker(doc), "range", "258"); },
         L"SysVars: variable 'marker': range '258' is none of the values it may take"},
        {"a variable value of no kind",
         [&](pugi::xml_document& doc) { setAttribute(marker(doc).child("value"), "type", "22"); },
         L"SysVars: variable 'marker': type '22' is none of the values it may take"},
        {"a variable number that is text",
         [&](pugi::xml_document& doc) { setAttribute(marker(doc).child("value"), "number", "twelve"); },
         L"SysVars: variable 'marker': number is not a number: 'twelve'"},
        // The later one replaced the earlier without a word.
        {"two variables of one name",
         [&](pugi::xml_document& doc) {
             pugi::xml_node copy = marker(doc).parent().append_copy(marker(doc));
             setAttribute(copy.child("value"), "literal", "\"other\"");
         },
         L"SysVars: variable 'marker': name is held by two variables"},
        // A file the project no longer has: one message naming it, no loader's report beside it.
        {"a textbox font the project lacks",
         [&](pugi::xml_document& doc) { addObject(doc, "msg", 10, {{"fontName", "gone.ttf"}, {"width", "100"}}); },
         L"object 'msg': fontName names a font this project does not have: '/fonts/gone.ttf'"},
        // Each kept, silently changed or dropped the object.
        {"a collider shape no check knows",
         [&](pugi::xml_document& doc) { ColliderOf(running(doc)).attribute("shape") = "9999"; },
         L"object 'running': shape '9999' is none of the values it may take"},
        {"a collider radius that is not a number",
         [&](pugi::xml_document& doc) { ColliderOf(running(doc)).attribute("radius") = "inf"; },
         L"object 'running': radius is not a finite number: 'inf'"},
        {"a collider flag reading maybe",
         [&](pugi::xml_document& doc) { ColliderOf(running(doc)).attribute("active") = "maybe"; },
         L"object 'running': active is neither true nor false: 'maybe'"},
        {"a collider group that is text",
         [&](pugi::xml_document& doc) { ColliderOf(running(doc)).attribute("group_id") = "abc"; },
         L"object 'running': group_id is not a whole number: 'abc'"},
        {"a component no engine knows",
         [&](pugi::xml_document& doc) { ComponentsOf(running(doc)).append_child("CMocation"); },
         L"object 'running': has a component this engine does not know: 'CMocation'"},
        {"a camera mode no camera has",
         [&](pugi::xml_document& doc) {
             setAttribute(doc.child("SysEntities").child("Camera").child("obj").child("properties"), "_mode.type", "9999");
         },
         L"SysEntities: Camera: _mode.type '9999' is none of the values it may take"},
        {"a flowing picture's speed that is not a number",
         [&](pugi::xml_document& doc) {
             addObject(doc, "river", 25, {{"direction", "0"}, {"move_units_per_second", "nan"}});
         },
         L"object 'river': move_units_per_second is not a finite number: 'nan'"},
        {"a music looping flag reading maybe",
         [&](pugi::xml_document& doc) {
             addObject(doc, "bgm", 38, {{"playFilename", "/bgm/theme.ogg"}, {"repeat", "maybe"}});
         },
         L"object 'bgm': repeat is neither true nor false: 'maybe'"},
        {"music from outside the project",
         [&](pugi::xml_document& doc) {
             addObject(doc, "bgm", 38, {{"playFilename", "/bgm/../../outside.ogg"}, {"repeat", "true"}});
         },
         L"object 'bgm': names a path outside the project: '/bgm/../../outside.ogg'"},
        {"a textbox alignment no command sets",
         [&](pugi::xml_document& doc) { addObject(doc, "msg", 10, {{"width", "100"}, {"textAlignment", "9"}}); },
         L"object 'msg': textAlignment '9' is none of the values it may take"},
        {"a textbox width that is text",
         [&](pugi::xml_document& doc) { addObject(doc, "msg", 10, {{"width", "wide"}}); },
         L"object 'msg': width is not a whole number: 'wide'"},
        {"a textbox speed that is negative",
         [&](pugi::xml_document& doc) { addObject(doc, "msg", 10, {{"width", "100"}, {"textSpeed", "-3"}}); },
         L"object 'msg': textSpeed '-3' is outside 0 to"},
        {"a variable value that is not UTF-8",
         [&](pugi::xml_document& doc) { setAttribute(marker(doc).child("value"), "literal", "\"\xff\xfe\""); },
         L"/vnvar/value@literal is not valid UTF-8"},
        {"an object name that is not UTF-8",
         [&](pugi::xml_document& doc) { setAttribute(running(doc), "_on_destroy", "\xc0\x80"); },
         L"@_on_destroy (object 'running') is not valid UTF-8"},
        // Names no script could have given: they loaded and were written back.
        {"an object name starting with a digit",
         [&](pugi::xml_document& doc) { running(doc).attribute("name") = "1hero"; },
         L"object '1hero': name starts with a digit"},
        {"an object name holding a dot",
         [&](pugi::xml_document& doc) { running(doc).attribute("name") = "he.ro"; },
         L"object 'he.ro': name holds '.' or '/'"},
        {"an object without a name",
         [&](pugi::xml_document& doc) { running(doc).attribute("name") = ""; },
         L"object '': name is empty"},
        {"a variable name with a blank",
         [&](pugi::xml_document& doc) { setAttribute(marker(doc), "name", "a b"); },
         L"SysVars: variable 'a b': name is no name a variable can have"},
        {"a variable name of a list element",
         [&](pugi::xml_document& doc) { setAttribute(marker(doc), "name", "lst[1]"); },
         L"SysVars: variable 'lst[1]': name is no name a variable can have"},
        {"a parser id that is text",
         [&](pugi::xml_document& doc) { mainParser(doc).attribute("unique_id") = "abc"; },
         L"Parsers: unique_id is not a whole number: 'abc'"},
        {"a map the project lacks",
         [&](pugi::xml_document& doc) {
             addObject(doc, "field_ground", 29, {{"_layer_name", "ground"}, {"filepathFromKmrTop", "/maps/gone.tmx"}});
         },
         L"object 'field_ground': filepathFromKmrTop names a map this project does not have: '/maps/gone.tmx'"},
    };
    for (const ValueCase& value : valueCases) {
        cases.push_back({value.what, [&, edit = value.edit] { StorePlain(5, edited(edit)); }, nullptr, value.reason, true});
    }
    cases.push_back({"over the size bound", [&] {
                         WriteBytes(StoredSlot(5), std::string());
                         fs::resize_file(StoredSlot(5), kmr::kMaxSaveFileBytes + 1);
                     },
                     nullptr, L"exceeds the bound"});

    for (const Case& c : cases) {
        c.prepare();
        const std::size_t errorsBefore = Occurrences(log.Text(), L"load failed. slot: '");
        const std::size_t textBefore = log.Text().size();
        ASSERT_TRUE(Mgr().loadSaveData(Slot(5))) << c.what;
        RunQueue();
        if (c.restore) c.restore();
        const std::wstring text = log.Text();
        EXPECT_EQ(Occurrences(text, L"load failed. slot: '"), errorsBefore + 1) << c.what;
        const std::size_t line = text.rfind(L"load failed. slot: '");
        const std::wstring error = line == std::wstring::npos ? std::wstring() : text.substr(line, text.find(L'\n', line) - line);
        EXPECT_NE(error.find(L"saveslot5.mcdat"), std::wstring::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << c.what << ": " << error;
        // One message says it all: no failed check or reader's error beside it.
        if (c.alone) {
            const std::wstring attempt = text.substr(std::min(textBefore, text.size()));
            for (const wchar_t* other : {L"FAILED CHECK", L"does not exist", L"null parser", L"refused: its",
                                         L"failed to load", L"FAILED. filepath"}) {
                EXPECT_EQ(attempt.find(other), std::wstring::npos) << c.what << ": " << NHelper::WStringToUtf8(attempt);
            }
        }
        EXPECT_EQ(Vars().engineState.load(), EngineState::normal) << c.what;
        EXPECT_EQ(PointNames(), points) << c.what;
        EXPECT_EQ(Marker(), L"running") << c.what;
        EXPECT_EQ(TopNames(), std::vector<std::wstring>{L"running"}) << c.what;
        EXPECT_TRUE(state_test::Released().empty()) << c.what;
        EXPECT_TRUE(objectLines.empty()) << c.what;
        EXPECT_TRUE(ran.empty()) << c.what;
        EXPECT_TRUE(RenderAllowed()) << c.what;
        Save(9);
        EXPECT_TRUE(FileBytes(StoredSlot(9)) == before) << c.what << ": the save after the attempt differs";
    }
}

// A slot far beyond any save is refused before a byte of it is read: at once, and without the
// memory of the file. It used to be read whole first (seconds, and its size in memory).
TEST_F(GameStateLoadTest, AHugeSlotIsRefusedAtOnceWithoutReadingIt) {
    WriteBytes(StoredSlot(6), "<Info/>");
    fs::resize_file(StoredSlot(6), std::uintmax_t{200} * 1000 * 1000);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(CGameStateMgr::load_slot_file(Slot(6)));
    const auto took = std::chrono::steady_clock::now() - started;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(took, std::chrono::milliseconds(50));
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
    EXPECT_TRUE(log.Contains(L"saveslot6.mcdat': file of 200000000 bytes exceeds the bound"))
        << log.Text();
}

// ---------------------------------------------------------------------------------------------
// Managers that hold a scene object by name across a restore

// The render pass without GL.
class NoPassOps : public kmr::RenderPassOps {
public:
    void DrawWire(kmr::WireShape, const glm::mat4&, const CoreMath::Colour&) override {}
    void SetDepthMask(bool) override {}
    void SetDepthTest(bool) override {}
    void BindAutoShader() override {}
    void FinishAutoShader(float) override {}
};

class GameStateLoadFilterTest : public GameStateLoadTest {
protected:
    void SetUp() override {
        GameStateLoadTest::SetUp();
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        kmr::CColliderMgr::CreateInstance();
        kmr::RegisterPhysicsSeams();
        kmr::CRenderMgr::CreateInstance();
        kmr::CRenderMgr::GetInstance().SetPassOpsForTesting(std::make_unique<NoPassOps>());
    }
    void TearDown() override {
        kmr::CRenderMgr::DestroyInstance();
        kmr::CColliderMgr::DestroyInstance();
        kmr::RemovePhysicsSeams();
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        GameStateLoadTest::TearDown();
    }

    static std::shared_ptr<kmr::NObj> Empty(const std::wstring& name, float x, kmr::NObj& parent) {
        auto obj = kmr::NEmpty::Create(name);
        obj->GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(kmr::Vec3(x, 0, 1));
        state_test::Attach(parent, obj);
        return obj;
    }
    static void MoveTo(kmr::NObj& obj, float x) {
        obj.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(kmr::Vec3(x, 0, 1));
    }
    // One frame of the two filters: the render pass and the collider tick.
    static void Frame() {
        kmr::CObjMgr::GetInstance().Update();
        kmr::CRenderMgr::GetInstance().RenderEntities();
        kmr::CColliderMgr::GetInstance().Update();
    }
    static bool Drawn(const std::wstring& name) {
        const auto& list = kmr::CRenderMgr::GetInstance().GetDrawList();
        return std::any_of(list.begin(), list.end(), [&](kmr::NObj* obj) { return obj->GetName() == name; });
    }
};

// The render and collision filters keep the object they measure from between frames. A restore
// replaces every object: both must measure from the restored one of that name, never from the
// replaced one, whose parent may already be freed. A refused load puts the running objects back,
// still alive, and the filters go on measuring from them.
TEST_F(GameStateLoadFilterTest, TheDistanceFiltersMeasureFromTheObjectOfTheirNameAfterARestore) {
    struct Case {
        const char* what;
        bool nested;   // the reference lies under a group that the restore replaces too
        bool refused;  // the save fails after its objects were built
    };
    const Case cases[] = {{"nested", true, false}, {"top-level", false, false}, {"nested, load refused", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring tag = std::to_wstring(&c - cases);
        const std::wstring ref = L"ref" + tag, near = L"near" + tag, far = L"far" + tag;
        auto group = Empty(L"group" + tag, 0, *Ents().pRoot);
        auto reference = Empty(ref, 0, c.nested ? *group : *Ents().pRoot);
        Empty(near, 30, *Ents().pRoot);
        Empty(far, 1000, *Ents().pRoot);
        Sys().display.render_filter_from_obj.getCurValForWrite() = {ref, 100 * 100, false};
        Sys().physics.collision_filter_from_obj.getCurValForWrite() = {ref, 100 * 100, false};
        Frame();
        ASSERT_TRUE(Drawn(near));
        ASSERT_FALSE(Drawn(far));
        Save(3);
        if (c.refused) {
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(PlainSlot(3).c_str()));
            doc.child("CTweenMgr").append_child("Tween");
            StorePlain(3, DocumentText(doc));
        }

        // The running reference moves away from where the save has it.
        MoveTo(c.nested ? *group : *reference, 1000);
        Frame();
        ASSERT_FALSE(Drawn(near));
        ASSERT_TRUE(Drawn(far));
        const kmr::NObj* running = reference.get();
        group.reset();
        reference.reset();

        ASSERT_TRUE(Mgr().loadSaveData(Slot(3)));
        RunQueue();
        Frame();
        const kmr::NObjPtr found = kmr::getObjWithName(ref);
        ASSERT_TRUE(found);
        EXPECT_EQ(found.get() == running, c.refused);
        EXPECT_EQ(found->GetRunState(), kmr::ALIVE);
        EXPECT_EQ(Drawn(near), !c.refused);
        EXPECT_EQ(Drawn(far), c.refused);
        EXPECT_EQ(kmr::CColliderMgr::GetInstance().GetCollisionFilterObj().get(), found.get());
        EXPECT_FLOAT_EQ(kmr::CColliderMgr::GetInstance().GetCollisionFilterObjPos().x(), c.refused ? 1000.0f : 0.0f);
        EXPECT_TRUE(objectLines.empty());
    }
}

} // namespace

// The game-state manager: its folders, the save-slot test, the global-variable document and
// the store of rollback points, over a temporary write directory.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/GameStateMgr.h"
#include "state/GlobalVarsStore.h"
#include "support/LogCapture.h"
#include "script/ParserServices.h"

namespace {

namespace fs = std::filesystem;

using kmr::CGameStateMgr;
using kmr::NFilepath;
using kmr::RollbackPoint;
using kmr::VNVar;
using kmr::VNVarRange;

// Exercises the game-state manager against real files, with a fresh manager built for each test
// and the temporary root supplied by the log capture. Script variables set in the shared engine
// state are recorded into the manager's XML document, and from there saved under "SaveData".
// Rollback points take another path: a document is packed into a point, points are stored newest
// first, and trimming removes them from the old end by count and by bytes. The XML helper, the
// foundation hooks and the engine variables outlive a single manager, so tests that change them
// must reset or restore them.
class GameStateMgrTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The helper remembers project settings between calls, so the cache is dropped here and
        // again in TearDown; otherwise one test's development settings could decide the file names
        // of the next.
        NHelperXML::ResetCachedState();
        CGameStateMgr::CreateInstance();
    }
    void TearDown() override {
        // Both managers are destroyed only if they exist: the global-store test has already
        // destroyed the state manager by this point, and only the point-naming test creates a
        // parser manager.
        if (CGameStateMgr::Exists()) CGameStateMgr::DestroyInstance();
        if (kmr::CParserMgr::Exists()) kmr::CParserMgr::DestroyInstance();
        kmr::RemoveScriptSeams();
        NHelperXML::ResetCachedState();
        StateTest::TearDown();
    }

    static CGameStateMgr& Mgr() { return CGameStateMgr::GetInstance(); }
    fs::path WriteDir() const { return log.Root() / "write"; }
    fs::path ReadDir() const { return log.Root() / "read"; }

    // Puts the variable straight into the live map without running a script, replacing an entry of
    // the same name. The manager's document does not see it until the variables are recorded.
    static void SetGlobal(const std::wstring& name, const VNVar& var) {
        Sys().script.Variables.getCurValForWrite().Write()[name] = var;
    }
    // The global-variable file as it lies on disk, read back through the XML helper.
    static bool LoadGlobalFile(pugi::xml_document& doc) {
        // Parses the file into the caller's own document, so a test compares what reached the disk
        // and not what the manager holds in memory.
        return NHelperXML::LoadFileFromWriteDirectory(doc, NHelperXML::GetGlobalVariablesFilepath());
    }
    // Accepts either extension, because the stored name depends on the project's settings. The
    // separate "test_global0" file of tool mode does not count.
    bool GlobalFileExists() const {
        return fs::exists(WriteDir() / "SaveData" / "global0.mcdat") || fs::exists(WriteDir() / "SaveData" / "global0.xml");
    }
    // Returns the names in document order. A missing "GlobalVars" element gives an empty list,
    // just as an empty one does, since pugixml lets a null node be iterated.
    static std::vector<std::string> GlobalNames(const pugi::xml_document& doc) {
        std::vector<std::string> names;
        for (pugi::xml_node var : doc.child("GlobalVars").children("vnvar")) names.push_back(var.attribute("name").value());
        return names;
    }

    kmr::test::LogCapture log;
};

// ---------------------------------------------------------------------------------------------
// Folders and slots

TEST_F(GameStateMgrTest, InitMakesAMissingFolderAndFailsWhenOneCannotBeMade) {
    // A replacement by a file also needs the folder removed first, so both changes other than
    // "none" share the removal step below.
    enum class Change { none, remove, replaceByFile };
    struct Case {
        const char* what;
        const char* folder;
        Change change;
        bool expected;
        const wchar_t* named;  // the folder the error names, when Init fails
    };
    const Case cases[] = {
        {"both present", "SaveData", Change::none, true, nullptr},
        {"saves removed after the loader started", "SaveData", Change::remove, true, nullptr},
        {"screenshots removed after the loader started", "Screenshots", Change::remove, true, nullptr},
        {"a file where the saves belong", "SaveData", Change::replaceByFile, false, L"SaveData/' could not be made"},
        {"a file where the screenshots belong", "Screenshots", Change::replaceByFile, false,
         L"Screenshots/' could not be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are restored for each case, so a case starts with just the one change it
        // describes.
        fs::create_directories(WriteDir() / "SaveData");
        fs::create_directories(WriteDir() / "Screenshots");
        const fs::path folder = WriteDir() / c.folder;
        if (c.change != Change::none) fs::remove_all(folder);
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before Init meets it.
        if (c.change == Change::replaceByFile) std::ofstream(folder) << "x";
        log.Clear();

        EXPECT_EQ(Mgr().Init(), c.expected);
        if (c.expected) {
            EXPECT_TRUE(fs::is_directory(WriteDir() / "SaveData"));
            EXPECT_TRUE(fs::is_directory(WriteDir() / "Screenshots"));
        } else {
            // The machine's fault (a file in the way, a read-only disk) is an error naming the
            // folder, not a failed check.
            EXPECT_TRUE(log.Contains(c.named)) << NHelper::WStringToUtf8(log.Text());
            EXPECT_FALSE(log.Contains(L"FAILED CHECK")) << NHelper::WStringToUtf8(log.Text());
        }
        // Takes away the blocking file as well as a folder. Left in place, it would make
        // create_directories fail at the start of a following case.
        fs::remove_all(folder);
    }
}

TEST_F(GameStateMgrTest, SaveExistsLooksForTheStoredNameAndSeesARemovalAtOnce) {
    struct Case {
        const char* what;
        bool devSettings;     // "settings_dev.xml" beside the project: saves stay plain XML
        const char* written;  // the file put into "SaveData/"
        bool expected;
    };
    // A slot counts only under the extension the project currently writes, so each kind of project
    // ignores the other's file. "saveslot30" guards against matching by prefix: it begins with
    // "saveslot3" but is not slot 3.
    const Case cases[] = {
        {"scrambled slot", false, "saveslot3.mcdat", true},
        {"plain slot of a scrambling project", false, "saveslot3.xml", false},
        {"plain slot of a development project", true, "saveslot3.xml", true},
        {"scrambled slot of a development project", true, "saveslot3.mcdat", false},
        {"another slot", false, "saveslot30.mcdat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ReadDir() / "settings_dev.xml");
        if (c.devSettings) std::ofstream(ReadDir() / "settings_dev.xml") << "<Quintaro><EditorSettings/></Quintaro>";
        // Must come after the settings file is written or removed, so that the next lookup reads
        // the new settings and not the previous case's answer.
        NHelperXML::ResetCachedState();
        const fs::path slot = WriteDir() / "SaveData" / c.written;
        std::ofstream(slot) << "slot";

        EXPECT_EQ(CGameStateMgr::SaveExists(L"3"), c.expected);
        // Deleted behind the engine's back: no copy answers for it.
        fs::remove(slot);
        EXPECT_FALSE(CGameStateMgr::SaveExists(L"3"));
    }
}

// ---------------------------------------------------------------------------------------------
// The global-variable document

TEST_F(GameStateMgrTest, TheDocumentIsLoadedOnFirstUseAndMarkedTouched) {
    // Written through the helper before the manager is asked for its document, so the name "old"
    // found later can only have come from disk.
    pugi::xml_document file;
    ASSERT_TRUE(VNVar(L"kept", VNVarRange::GLOBAL).SaveObjToData(file.append_child("GlobalVars"), L"old"));
    ASSERT_TRUE(NHelperXML::SaveFile(file, NHelperXML::GetGlobalVariablesFilepath()));

    // These two queries must not load anything themselves; they report the state before the first
    // use.
    EXPECT_FALSE(Mgr().HasGlobalDoc());
    EXPECT_FALSE(Mgr().IsGlobalDocTouched());
    pugi::xml_document& doc = Mgr().GetGlobalDoc();
    EXPECT_TRUE(Mgr().HasGlobalDoc());
    // Fetching the document is enough to mark it touched, although nothing in it has been changed
    // yet.
    EXPECT_TRUE(Mgr().IsGlobalDocTouched());
    EXPECT_EQ(GlobalNames(doc), std::vector<std::string>{"old"});
    // One document for the run: the second use hands out the same one.
    EXPECT_EQ(&Mgr().GetGlobalDoc(), &doc);
}

TEST_F(GameStateMgrTest, RecordRewritesGlobalVarsFromTheGlobalVariablesOnly) {
    pugi::xml_document& doc = Mgr().GetGlobalDoc();
    pugi::xml_node globals = doc.append_child("GlobalVars");
    // This entry belongs to no live variable. Recording has to drop it, which shows that the
    // element is rebuilt and not added to.
    ASSERT_TRUE(VNVar(1.0f, VNVarRange::GLOBAL).SaveObjToData(globals, L"earlier"));
    doc.append_child("ReadTracker").append_child("Script");

    struct Case {
        const char* what;
        std::vector<std::pair<std::wstring, VNVarRange>> vars;
        std::vector<std::string> written;
    };
    // TEMP_GLOBAL is left out just like DATA; only GLOBAL is written. In the second case "zeta" is
    // set before "alpha" but written after it, so the order comes from the names and not from the
    // order of setting.
    const Case cases[] = {
        {"no global variable", {{L"d", VNVarRange::DATA}, {L"t", VNVarRange::TEMP_GLOBAL}}, {}},
        {"global ones in name order",
         {{L"zeta", VNVarRange::GLOBAL}, {L"d", VNVarRange::DATA}, {L"alpha", VNVarRange::GLOBAL}},
         {"alpha", "zeta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the live variables, so the globals of one case cannot turn up in the next.
        Sys().script.Variables.Reset(kmr::CopyOnWrite<kmr::ScriptVars::UserVars>{});
        for (const auto& [name, range] : c.vars) SetGlobal(name, VNVar(2.0f, range));
        // Having no global variable to write is a success, not a failure.
        EXPECT_TRUE(Mgr().record_global_variables());
        EXPECT_EQ(GlobalNames(doc), c.written);
        // The read-line ranges beside it are left alone.
        EXPECT_TRUE(doc.child("ReadTracker").child("Script"));
    }
}

TEST_F(GameStateMgrTest, AVariableThatCannotBeWrittenLeavesTheOthersWritten) {
    SetGlobal(L"a", VNVar(1.0f, VNVarRange::GLOBAL));
    SetGlobal(L"b", VNVar(2.0f, VNVarRange::GLOBAL));
    SetGlobal(L"c", VNVar(3.0f, VNVarRange::GLOBAL));
    // A value lost in place: copying a variable would give it a value again.
    Sys().script.Variables.getCurValForWrite().Write()[L"b"].value = nullptr;

    // The result is false because "b" failed, yet the loop went on to "c". No half-written node
    // for "b" may remain either, as the list of names shows.
    EXPECT_FALSE(Mgr().record_global_variables());
    EXPECT_EQ(GlobalNames(Mgr().GetGlobalDoc()), (std::vector<std::string>{"a", "c"}));
    // The log line quotes the source text of the failed check, so renaming a variable in that
    // expression means changing this string too.
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: varPair.second.SaveObjToData(globalVarsNode, varPair.first.c_str())"));
}

TEST_F(GameStateMgrTest, SavingWritesNothingBeforeFirstUseAndRecordsFirstWhenForced) {
    // With no document loaded, even a forced save reports success, creates no file and does not
    // load the document as a side effect.
    for (const bool force : {false, true}) {
        EXPECT_TRUE(Mgr().SaveGlobalVariables(force)) << force;
        EXPECT_FALSE(GlobalFileExists()) << force;
        EXPECT_FALSE(Mgr().HasGlobalDoc()) << force;
    }

    // Set after the last saveGlobalVars would have recorded: the close still writes it.
    Mgr().GetGlobalDoc();
    SetGlobal(L"late", VNVar(7.0f, VNVarRange::GLOBAL));
    ASSERT_TRUE(Mgr().SaveGlobalVariables(true));
    EXPECT_TRUE(fs::exists(WriteDir() / "SaveData" / "global0.mcdat"));
    pugi::xml_document written;
    ASSERT_TRUE(LoadGlobalFile(written));
    EXPECT_EQ(GlobalNames(written), std::vector<std::string>{"late"});
    // Saving does not clear the mark, so the document still counts as touched for a later unforced
    // save.
    EXPECT_TRUE(Mgr().IsGlobalDocTouched());
}

TEST_F(GameStateMgrTest, TheUnforcedSaveWritesATouchedDocument) {
    Mgr().GetGlobalDoc();
    SetGlobal(L"g", VNVar(1.0f, VNVarRange::GLOBAL));
    // The variable was set after the document was fetched and never recorded by the test, so its
    // presence in the file shows that the unforced save records the variables as well.
    ASSERT_TRUE(Mgr().SaveGlobalVariables(false));
    pugi::xml_document written;
    ASSERT_TRUE(LoadGlobalFile(written));
    EXPECT_EQ(GlobalNames(written), std::vector<std::string>{"g"});
}

TEST_F(GameStateMgrTest, DeleteGlobalInfoRemovesTheFileOnlyWhenADocumentIsLoaded) {
    pugi::xml_document file;
    file.append_child("GlobalVars");
    ASSERT_TRUE(NHelperXML::SaveFile(file, NHelperXML::GetGlobalVariablesFilepath()));

    // Nothing loaded: the file stays.
    EXPECT_TRUE(Mgr().DeleteGlobalInfo());
    // The call above still returned true: having nothing loaded counts as success, so the result
    // alone does not say whether a file was removed.
    EXPECT_TRUE(GlobalFileExists());

    // This marker exists only in memory. It lets the later check tell a newly started document
    // from the dropped one.
    Mgr().GetGlobalDoc().append_child("ReadTracker");
    EXPECT_TRUE(Mgr().DeleteGlobalInfo());
    EXPECT_FALSE(GlobalFileExists());
    EXPECT_FALSE(Mgr().HasGlobalDoc());
    EXPECT_FALSE(Mgr().IsGlobalDocTouched());
    // The next use starts from the (missing) file, not from the dropped document.
    EXPECT_FALSE(Mgr().GetGlobalDoc().child("ReadTracker"));
    // The check above loaded a document again while no file exists, so this covers deleting with a
    // document but without its file.
    EXPECT_TRUE(Mgr().DeleteGlobalInfo());
}

TEST_F(GameStateMgrTest, ToolModeKeepsItsOwnFile) {
    // The hooks are global to the process. Between here and the restoring call the test uses only
    // EXPECT checks, because a failing ASSERT would return early and leave tool mode on for later
    // tests.
    const kmr::FoundationHooks saved = kmr::GetFoundationHooks();
    kmr::FoundationHooks hooks = saved;
    hooks.isToolMode = [] { return true; };
    kmr::SetFoundationHooks(hooks);
    Mgr().GetGlobalDoc();
    SetGlobal(L"g", VNVar(1.0f, VNVarRange::GLOBAL));
    EXPECT_TRUE(Mgr().SaveGlobalVariables(true));
    kmr::SetFoundationHooks(saved);
    EXPECT_TRUE(fs::exists(WriteDir() / "SaveData" / "test_global0.mcdat"));
    EXPECT_FALSE(GlobalFileExists());
}

TEST_F(GameStateMgrTest, TheManagerIsTheGlobalStoreWhileItLives) {
    // The cast gives the address of the store base inside the manager, which is what the
    // registered reference points to; that need not equal the address of the manager itself.
    EXPECT_EQ(&kmr::GetGlobalVarsStore(), static_cast<kmr::GlobalVarsStore*>(&Mgr()));
    // A replacing instance is installed before the old one goes, and keeps its place.
    CGameStateMgr& replaced = CGameStateMgr::CreateInstance();
    // The old instance's destruction comes after the new one's registration, so it must not clear
    // an entry that is no longer its own.
    EXPECT_EQ(&kmr::GetGlobalVarsStore(), static_cast<kmr::GlobalVarsStore*>(&replaced));
    CGameStateMgr::DestroyInstance();
    kmr::GlobalVarsStore& fallback = kmr::GetGlobalVarsStore();
    EXPECT_NE(dynamic_cast<CGameStateMgr*>(&fallback), &replaced);
    // With no manager alive the getter still returns a usable reference, but to a store of another
    // type, for which the pointer cast yields null.
    EXPECT_EQ(dynamic_cast<CGameStateMgr*>(&fallback), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Rollback points

RollbackPoint Point(const std::wstring& name, std::size_t bytes = 1) {
    // The packed text is empty and the byte count is simply claimed, so a test can fill a budget
    // of many MiB without allocating it. Such a point serves for counting and trimming, not for
    // unpacking.
    return RollbackPoint{name, std::make_shared<const std::string>(), bytes};
}

std::vector<std::wstring> PointNames(const CGameStateMgr& mgr) {
    // Goes from front to back, which is newest first: storing puts a new point at the front.
    std::vector<std::wstring> names;
    for (const RollbackPoint& point : mgr.GetRollbackPoints()) names.push_back(point.name);
    return names;
}

// Every node of a document in order, one line each: depth, type, name, value and attributes.
// Walked by the library without recursion, so a deep document compares as well.
std::vector<std::string> NodeLines(const pugi::xml_document& doc) {
    struct Lines : pugi::xml_tree_walker {
        std::vector<std::string> lines;
        bool for_each(pugi::xml_node& node) override {
            // The node type is part of the line, so character data and plain text with the same
            // content do not compare as equal.
            std::string line = std::to_string(depth()) + " " + std::to_string(node.type()) + " <" + node.name() +
                               "> [" + node.value() + "]";
            for (const pugi::xml_attribute& attribute : node.attributes()) {
                line += std::string(" ") + attribute.name() + "=[" + attribute.value() + "]";
            }
            lines.push_back(std::move(line));
            return true;
        }
    } walker;
    // Traversal is not const in pugixml, but this walker only reads, so the document is left
    // unchanged.
    const_cast<pugi::xml_document&>(doc).traverse(walker);
    return walker.lines;
}

TEST_F(GameStateMgrTest, APointUnpacksToTheVeryDocumentItPacked) {
    struct Case {
        const char* what;
        std::function<void(pugi::xml_document&)> build;
    };
    // The documents hold what a round trip through XML text may lose or alter under default
    // parsing: blank-only text, carriage returns, and line breaks or tabs inside attributes.
    const Case cases[] = {
        {"empty", [](pugi::xml_document&) {}},
        {"every kind of node", [](pugi::xml_document& doc) {
             doc.append_child(pugi::node_declaration).append_attribute("version") = "1.0";
             doc.append_child(pugi::node_doctype).set_value("save");
             doc.append_child(pugi::node_comment).set_value(" a comment ");
             pugi::xml_node pi = doc.append_child(pugi::node_pi);
             pi.set_name("tool");
             pi.set_value("x=1");
             pugi::xml_node top = doc.append_child("Info");
             top.append_child(pugi::node_cdata).set_value("<raw> & ]]");
             top.append_child(pugi::node_pcdata).set_value("   ");
             top.append_child(pugi::node_pcdata).set_value("\r\n\t line\r");
             top.append_child("empty");
         }},
        {"text that markup would change", [](pugi::xml_document& doc) {
             pugi::xml_node node = doc.append_child("obj");
             node.append_attribute("text") = "a \"quoted\" <tag> & 'x'\n\tnext\r";
             node.append_attribute("blank") = "";
             node.append_attribute("spaces") = "  ";
             node.append_attribute("unicode") = "\xe3\x81\x82\xf0\x9f\x98\x80";
             // Appending does not replace, so the node now has two attributes named "text", and
             // both must come back in order.
             node.append_attribute("text") = "the same name twice";
             node.text().set("  kept as it is  ");
         }},
        {"deep", [](pugi::xml_document& doc) {
             pugi::xml_node node = doc;
             // One chain of 100,000 nested elements: packing or unpacking by recursion per level
             // would risk exhausting the stack.
             for (int i = 0; i < 100000; ++i) node = node.append_child("obj");
             node.append_attribute("bottom") = 1;
         }},
        {"wide", [](pugi::xml_document& doc) {
             pugi::xml_node node = doc.append_child("Entities");
             for (int i = 0; i < 20000; ++i) node.append_child("obj").append_attribute("name") = i;
             doc.append_child("SysVars");
         }},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        c.build(doc);
        const RollbackPoint point = RollbackPoint::Pack(L"p", doc);
        ASSERT_TRUE(point.packed) << c.what;
        // The count covers at least the packed data itself; it may be larger, but counting less
        // would let the store outgrow its budget.
        EXPECT_GE(point.bytes, point.packed->size()) << c.what;
        pugi::xml_document again;
        // Old content in the target must be replaced. In the "empty" case any leftover would show
        // up as an extra line.
        again.append_child("left over");
        ASSERT_TRUE(point.Unpack(again)) << c.what;
        EXPECT_EQ(NodeLines(again), NodeLines(doc)) << c.what;
    }

    // A damaged point gives no document rather than part of one.
    pugi::xml_document doc;
    doc.append_child("Parsers").append_attribute("count") = 3;
    const RollbackPoint point = RollbackPoint::Pack(L"p", doc);
    ASSERT_TRUE(point.packed);
    // Cuts the data to nothing, to its first five bytes, and to all but the last byte, so even a
    // loss of one byte has to be noticed.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, point.packed->size() - 1}) {
        const RollbackPoint damaged{L"p", std::make_shared<const std::string>(point.packed->substr(0, keep)), 1};
        pugi::xml_document out;
        EXPECT_FALSE(damaged.Unpack(out)) << keep;
        EXPECT_FALSE(out.first_child()) << keep;
    }
    // A default-built point has nothing packed in it and is refused in the same way.
    EXPECT_FALSE(RollbackPoint{}.Unpack(doc));
}

TEST_F(GameStateMgrTest, APointIsNamedAfterTheMainParsersScriptAndLine) {
    kmr::CParserMgr::CreateInstance();
    kmr::RegisterScriptSeams();
    // Twenty line breaks give the script enough lines for the read positions 12 and 13 used below.
    auto parser = kmr::Parser::CreateFromText(L"Scripts/Main.txt", NFilepath(L"Scripts/Main.txt"),
                                              std::wstring(20, L'\n'), 1);
    ASSERT_TRUE(kmr::CParserMgr::GetInstance().InitWithParser(parser));
    parser->SetReadLine(12);

    EXPECT_EQ(CGameStateMgr::GetRollbackPointName().GetFilepath(), L"/_rollback_scripts/main.txt_12");
    // Two points on one line share the name.
    EXPECT_EQ(CGameStateMgr::GetRollbackPointName(), CGameStateMgr::GetRollbackPointName());
    parser->SetReadLine(13);
    EXPECT_EQ(CGameStateMgr::GetRollbackPointName().GetFilepath(), L"/_rollback_scripts/main.txt_13");
}

TEST_F(GameStateMgrTest, TrimKeepsTheNewestPointsUpToTheMaximum) {
    struct Case {
        int max;
        std::vector<std::wstring> left;
    };
    // Only a positive maximum limits the count: 0 and -1 both keep all five points, as does a
    // maximum of 7, which is above the number stored.
    const Case cases[] = {
        {3, {L"p5", L"p4", L"p3"}},
        {0, {L"p5", L"p4", L"p3", L"p2", L"p1"}},
        {-1, {L"p5", L"p4", L"p3", L"p2", L"p1"}},
        {7, {L"p5", L"p4", L"p3", L"p2", L"p1"}},
    };
    for (const Case& c : cases) {
        Mgr().ClearRollbackPoints();
        for (const wchar_t* name : {L"p1", L"p2", L"p3", L"p4", L"p5"}) Mgr().StoreRollbackPoint(Point(name, 10));
        Sys().saves.rollbackPointsMax.getCurValForWrite() = c.max;
        Mgr().TrimRollbackPoints();
        EXPECT_EQ(PointNames(Mgr()), c.left) << c.max;
        // The byte total must follow the removals: three points left at 10 bytes each make 30.
        EXPECT_EQ(Mgr().GetRollbackPointsBytes(), c.left.size() * 10) << c.max;
    }
}

TEST_F(GameStateMgrTest, TrimDropsTheOldestPointsBeyondTheByteBudgetWithOneWarning) {
    constexpr std::size_t kMiB = 1024 * 1024;
    // Two points fit the budget, three do not.
    constexpr std::size_t kPoint = CGameStateMgr::kRollbackPointsByteBudget * 2 / 5;
    // A maximum of 0 lifts the limit on the count, leaving the byte budget as the only reason to
    // drop a point.
    Sys().saves.rollbackPointsMax.getCurValForWrite() = 0;
    for (const wchar_t* name : {L"p1", L"p2", L"p3", L"p4"}) Mgr().StoreRollbackPoint(Point(name, kPoint));
    Mgr().TrimRollbackPoints();
    // Four points start at eight fifths of the budget. Dropping p1 leaves six fifths, still too
    // much; dropping p2 leaves four fifths, and trimming stops.
    EXPECT_EQ(PointNames(Mgr()), (std::vector<std::wstring>{L"p4", L"p3"}));
    EXPECT_LE(Mgr().GetRollbackPointsBytes(), CGameStateMgr::kRollbackPointsByteBudget);
    const std::wstring warning =
        L"rollback points hold more than " + std::to_wstring(CGameStateMgr::kRollbackPointsByteBudget / kMiB) + L" MiB";
    EXPECT_TRUE(log.Contains(warning));

    log.Clear();
    Mgr().StoreRollbackPoint(Point(L"p5", kPoint));
    Mgr().TrimRollbackPoints();
    EXPECT_EQ(PointNames(Mgr()), (std::vector<std::wstring>{L"p5", L"p4"}));
    // p3 was dropped for the budget again, but the same manager has already given its warning and
    // stays silent.
    EXPECT_FALSE(log.Contains(warning));

    // One point over the budget on its own is the one a rollback asks for next: it stays.
    Mgr().StoreRollbackPoint(Point(L"huge", CGameStateMgr::kRollbackPointsByteBudget + kMiB));
    // The older points go first, and trimming then stops at the last one left even though the
    // total is still over the budget.
    Mgr().TrimRollbackPoints();
    EXPECT_EQ(PointNames(Mgr()), std::vector<std::wstring>{L"huge"});
}

TEST_F(GameStateMgrTest, ClearingOutsidePlayModeOnly) {
    struct Case {
        bool play;
        std::size_t left;
    };
    for (const Case& c : {Case{true, 2}, Case{false, 0}}) {
        // This clearing does not depend on the mode: at the start of the second case play mode is
        // still on from the first, and the two points kept then must go.
        Mgr().ClearRollbackPoints();
        Mgr().StoreRollbackPoint(Point(L"a", 5));
        Mgr().StoreRollbackPoint(Point(L"b", 5));
        kmr::CoreHelper::CoreVars().gameplaymode = c.play;
        Mgr().ClearRollbackPointsIfNotPlaying();
        EXPECT_EQ(Mgr().GetRollbackPoints().size(), c.left) << c.play;
        // The byte total has to match the points in both cases: 10 when the two stay, 0 once they
        // are cleared.
        EXPECT_EQ(Mgr().GetRollbackPointsBytes(), c.left * 5) << c.play;
    }
    kmr::CoreHelper::CoreVars().gameplaymode = false;
}

} // namespace

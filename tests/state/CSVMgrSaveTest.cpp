// The saved form of the text tables: the column to read and each table's cursor, written in path
// order and reopened by a new manager at the same lines.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "support/LogCapture.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

namespace {

namespace fs = std::filesystem;

using kmr::CCSVMgr;
using kmr::NFilepath;

// Checks that open text tables and their cursors survive a trip through XML. Most tests open
// tables in one manager, let Save write them under a Slot node and compare the text that
// TablesText makes of it; some then fill a second manager from the same node with InitFromData.
// The refusal test parses hand-written elements instead of saved ones. The fixture writes the csv
// files into the project folder first, since both opening and restoring a table read them from
// there.
std::string TablesText(const pugi::xml_node& slot) {
    std::ostringstream out;
    // Raw format adds no indents or line breaks, so tests can compare the whole element as one
    // string. Without a TextTables child the node is null and the result is empty.
    slot.child("TextTables").print(out, "", pugi::format_raw);
    return out.str();
}

// A table of `rows` numbered rows with the columns "id" and "eng".
std::string Table(int rows) {
    // The header is not counted as a line: cursor 12 stands for the row "12,row 12".
    std::string text = "id,eng\n";
    for (int i = 0; i < rows; ++i) text += std::to_string(i) + ",row " + std::to_string(i) + "\n";
    return text;
}

class CSVMgrSaveTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        StartPlay(0);
        kmr::CVarParserMgr::CreateInstance();
        WriteTable("a.csv", Table(20));
        WriteTable("b.csv", Table(5));
        // Its header lacks "eng", so with that column selected the table is refused although the
        // file exists.
        WriteTable("nocolumn.csv", "id,jap\n0,x\n");
    }
    void TearDown() override {
        kmr::CVarParserMgr::DestroyInstance();
        StateTest::TearDown();
    }

    // Binary mode keeps the "\n" line ends as given. The temporary stream closes at the end of its
    // statement, so the file is complete before a manager opens it.
    void WriteTable(const std::string& name, const std::string& text) {
        const fs::path file = log.Root() / "read" / "Data" / "Scripts" / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    void RemoveTable(const std::string& name) { fs::remove(log.Root() / "read" / "Data" / "Scripts" / name); }

    // The nodes belong to the document, so the caller must hold the returned pointer as long as it
    // uses them. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    static std::unique_ptr<pugi::xml_document> Save(CCSVMgr& mgr) {
        auto doc = std::make_unique<pugi::xml_document>();
        EXPECT_TRUE(mgr.SaveToData(doc->append_child("Slot")));
        return doc;
    }

    // Built before SetUp and destroyed after TearDown, so its root folder is there for the whole
    // test.
    kmr::test::LogCapture log;
};

TEST_F(CSVMgrSaveTest, ATableSavedAtALineReadsThatLineNextAfterTheLoad) {
    CCSVMgr running;
    running.SetColumnToRead(L"eng");
    // b is opened before a, yet the expected text lists a first: the order comes from the paths.
    ASSERT_TRUE(running.loadcsv(NFilepath(L"Scripts/b.csv"), 2));
    ASSERT_TRUE(running.loadcsv(NFilepath(L"Scripts/a.csv"), 12));
    const auto saved = Save(running);
    EXPECT_EQ(TablesText(saved->child("Slot")),
              "<TextTables _col_to_read=\"eng\">"
              "<Table kmr_filepath_from_top=\"/scripts/a.csv\" next_line_to_read=\"12\"/>"
              "<Table kmr_filepath_from_top=\"/scripts/b.csv\" next_line_to_read=\"2\"/>"
              "</TextTables>");

    CCSVMgr loaded;
    ASSERT_TRUE(loaded.InitFromData(saved->child("Slot")));
    EXPECT_EQ(loaded.GetColumnToRead(), L"eng");
    const auto next = loaded.get_next_line(NFilepath(L"Scripts/a.csv"));
    // Must stop the test here, as the next lines dereference the optional.
    ASSERT_TRUE(next);
    EXPECT_EQ(next->first, 12);
    EXPECT_EQ(next->second, L"row 12");
    EXPECT_EQ(loaded.GetNextLineToRead(NFilepath(L"Scripts/b.csv")), 2);
    // Written again (the cursor of a is one on now): the same form.
    ASSERT_TRUE(loaded.loadcsv(NFilepath(L"Scripts/a.csv"), 12));
    EXPECT_EQ(TablesText(Save(loaded)->child("Slot")), TablesText(saved->child("Slot")));
}

TEST_F(CSVMgrSaveTest, WithoutAColumnNothingIsWrittenAndNothingRestored) {
    CCSVMgr running;
    const auto saved = Save(running);
    // The element is written even with no column, but bare. Loading accepts this form, while a
    // column attribute that is present and empty is refused, as a case further down shows.
    EXPECT_EQ(TablesText(saved->child("Slot")), "<TextTables/>");

    CCSVMgr loaded;
    ASSERT_TRUE(loaded.InitFromData(saved->child("Slot")));
    EXPECT_TRUE(loaded.GetColumnToRead().empty());
    EXPECT_FALSE(loaded.GetNextLineToRead(NFilepath(L"Scripts/a.csv")));
}

TEST_F(CSVMgrSaveTest, ATableWithoutACursorInForceIsNotWritten) {
    CCSVMgr running;
    running.SetColumnToRead(L"eng");
    ASSERT_TRUE(running.loadcsv(NFilepath(L"Scripts/a.csv"), 3));
    // Opened, but refused for its missing column: it is dropped at the next update.
    ASSERT_FALSE(running.loadcsv(NFilepath(L"Scripts/nocolumn.csv"), 0));
    // Saved with no update in between, so the writer itself has to leave out the refused table.
    const auto saved = Save(running);
    EXPECT_EQ(TablesText(saved->child("Slot")),
              "<TextTables _col_to_read=\"eng\">"
              "<Table kmr_filepath_from_top=\"/scripts/a.csv\" next_line_to_read=\"3\"/>"
              "</TextTables>");
    // Had nocolumn.csv been written, this restore would fail on its missing column.
    CCSVMgr loaded;
    EXPECT_TRUE(loaded.InitFromData(saved->child("Slot")));
}

TEST_F(CSVMgrSaveTest, ARefusedElementEndsTheRestore) {
    struct Case {
        const char* what;
        const char* tables;  // "TextTables" as written, or another element
        const wchar_t* error;
        bool firstReopened;  // the table before the refused one stays open
    };
    const Case cases[] = {
        {"no element", "<Other/>", L"FAILED CHECK: node", false},
        {"an empty column", "<TextTables _col_to_read=\"\"/>", L"FAILED CHECK: !col.empty()", false},
        {"a negative cursor",
         "<TextTables _col_to_read=\"eng\"><Table kmr_filepath_from_top=\"/scripts/a.csv\" next_line_to_read=\"-1\"/>"
         "</TextTables>",
         L"next_line_to_read: -1 < 0", false},
        {"a path leaving the project",
         "<TextTables _col_to_read=\"eng\"><Table kmr_filepath_from_top=\"/scripts/../settings.xml\" "
         "next_line_to_read=\"0\"/></TextTables>",
         L"\"kmr_filepath_from_top\" '/scripts/../settings.xml'", false},
        {"another top folder",
         "<TextTables _col_to_read=\"eng\"><Table kmr_filepath_from_top=\"/config/a.csv\" next_line_to_read=\"0\"/>"
         "</TextTables>",
         L"\"kmr_filepath_from_top\" '/config/a.csv'", false},
        {"a table missing at load",
         "<TextTables _col_to_read=\"eng\"><Table kmr_filepath_from_top=\"/scripts/a.csv\" next_line_to_read=\"4\"/>"
         "<Table kmr_filepath_from_top=\"/scripts/gone.csv\" next_line_to_read=\"0\"/></TextTables>",
         L"could not get stream for: /scripts/gone.csv", true},
        {"a table without the column",
         "<TextTables _col_to_read=\"eng\"><Table kmr_filepath_from_top=\"/scripts/a.csv\" next_line_to_read=\"4\"/>"
         "<Table kmr_filepath_from_top=\"/scripts/nocolumn.csv\" next_line_to_read=\"0\"/></TextTables>",
         L"csv column doesn't exist: 'eng'", true},
        {"a stranger",
         "<TextTables _col_to_read=\"eng\"><Table kmr_filepath_from_top=\"/scripts/a.csv\" next_line_to_read=\"4\"/>"
         "<Row/></TextTables>",
         L"FAILED CHECK: tstring(table_node.name()) == L\"Table\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a message logged by an earlier case could satisfy the check below.
        log.Clear();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string((std::string("<Slot>") + c.tables + "</Slot>").c_str()));
        // A new manager for each case, so a table reopened by the previous one cannot count as
        // open here.
        CCSVMgr loaded;
        EXPECT_FALSE(loaded.InitFromData(doc.child("Slot")));
        EXPECT_TRUE(log.Contains(c.error)) << log.Text();
        EXPECT_EQ(loaded.GetNextLineToRead(NFilepath(L"Scripts/a.csv")).has_value(), c.firstReopened);
    }
}

TEST_F(CSVMgrSaveTest, TheSameTablesGiveTheSameBytesWhateverTheOrderTheyWereOpenedIn) {
    // Three rows each, so the cursors i % 3 used below, 0 to 2, always name an existing row.
    for (int i = 0; i < 30; ++i) WriteTable("t" + std::to_string(i) + ".csv", Table(3));
    CCSVMgr forward;
    CCSVMgr backward;
    forward.SetColumnToRead(L"eng");
    backward.SetColumnToRead(L"eng");
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(forward.loadcsv(NFilepath(L"Scripts/t" + std::to_wstring(i) + L".csv"), i % 3));
        ASSERT_TRUE(backward.loadcsv(NFilepath(L"Scripts/t" + std::to_wstring(29 - i) + L".csv"), (29 - i) % 3));
    }
    EXPECT_EQ(TablesText(Save(forward)->child("Slot")), TablesText(Save(backward)->child("Slot")));
}

} // namespace

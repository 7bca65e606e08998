/*
 * Tests CSV reading at two levels: the document, which splits raw bytes into a header and rows,
 * and the manager, which loads tables by path and keeps one column to read and a cursor for each
 * table. The fixture writes real files into a temporary project and sets the script line by hand.
 * A manager test picks a column, then reads by index or loads a table and reads at its cursor.
 * Column and cursor are tied to the script line that set them, so moving back and calling Update
 * undoes later changes.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "core/CoreMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/LineContext.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

using kmr::CCSVMgr;
using kmr::CSVDocument;
using kmr::NFilepath;

namespace {

TEST(CSVDocumentTest, ReadsCellsWithTheTableDefaults) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t rows;
        const char* column;
        std::size_t row;
        const char* cell;
    };
    // Each case looks up one cell by column name and row index, and the header does not count as a
    // row. A line break ends the row even inside quotes, which makes two rows of that case and
    // leaves the unclosed quote in the first cell.
    const Case cases[] = {
        {"plain", "id,eng\n1,hello\n2,bye\n", 2, "eng", 1, "bye"},
        {"CR LF", "id,eng\r\n1,hello\r\n2,bye\r\n", 2, "eng", 0, "hello"},
        {"no final line end", "id,eng\n1,hello", 1, "eng", 0, "hello"},
        {"BOM", "\xEF\xBB\xBFid,eng\n1,x\n", 1, "id", 0, "1"},
        {"quoted comma", "id,eng\n1,\"a, b\"\n", 1, "eng", 0, "a, b"},
        {"doubled quote", "id,eng\n1,\"say \"\"hi\"\"\"\n", 1, "eng", 0, "say \"hi\""},
        {"quote inside a plain cell", "id,eng\n1,5\" tall\n", 1, "eng", 0, "5\" tall"},
        {"no trimming", "id,eng\n1,  spaced  \n", 1, "eng", 0, "  spaced  "},
        {"empty line is a row", "id,eng\n\n1,x\n", 2, "eng", 1, "x"},
        {"line break in quotes ends the row", "id,eng\n1,\"a\nb\"\n", 2, "eng", 0, "\"a"},
        {"quoted header", "\"id\",\"e n g\"\n1,x\n", 1, "e n g", 0, "x"},
        {"UTF-8", "id,jap\n1,こんにちは\n", 1, "jap", 0, "こんにちは"},
    };
    for (const Case& c : cases) {
        CSVDocument doc(c.bytes);
        EXPECT_EQ(doc.GetRowCount(), c.rows) << c.what;
        const int column = doc.GetColumnIdx(c.column);
        ASSERT_GE(column, 0) << c.what;
        auto cell = doc.GetCell(static_cast<std::size_t>(column), c.row);
        ASSERT_TRUE(cell) << c.what;
        EXPECT_EQ(*cell, c.cell) << c.what;
    }
    EXPECT_EQ(CSVDocument("").GetRowCount(), 0u);
    EXPECT_EQ(CSVDocument("").GetColumnIdx(""), -1);
    EXPECT_EQ(CSVDocument("id,eng\n").GetRowCount(), 0u);
    // Column names match by exact case, and a row shorter than the header has no cell there, not
    // an empty one.
    EXPECT_EQ(CSVDocument("id,eng\n").GetColumnIdx("Eng"), -1);
    EXPECT_FALSE(CSVDocument("id,eng\n1\n").GetCell(1, 0));
}

// The manager on a temporary project, the main parser's line and play mode set by hand.
class CSVMgrTest : public ::testing::Test {
protected:
    // The CSV manager goes up last and down first. The line context is reset on both sides so that
    // no line or play mode leaks into another test.
    void SetUp() override {
        kmr::SceneLineContext() = {};
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CVarParserMgr::CreateInstance();
        CCSVMgr::CreateInstance();
        // Tables live beside the scripts in the data folder, under names whose letter case
        // differs from the paths the scripts write.
        std::filesystem::create_directories(Tables());
        // Covers several traits at once: a byte order mark, CR LF, an expression in braces, a
        // quoted comma and a last row without its third cell.
        std::ofstream(Tables() / "Lines.csv") << "\xEF\xBB\xBFid,eng,jap\r\n1,first {{1+1}},ichi\r\n"
                                                         "2,\"second, quoted\",ni\r\n3,third\r\n";
        std::ofstream(Tables() / "Header.CSV") << "id,eng\n";
        std::ofstream(Tables() / "empty.csv") << "";
    }
    void TearDown() override {
        CCSVMgr::DestroyInstance();
        kmr::CVarParserMgr::DestroyInstance();
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
    }
    static void AtLine(int line) { kmr::SceneLineContext().curScriptLine = line; }
    static std::filesystem::path Tables() {
        return std::filesystem::path(kmr::CStreamLoadMgr::GetInstance().GetReadDirectory()) / "Data" / "Scripts" /
               "Tables";
    }

    kmr::test::LogCapture log;
    CCSVMgr& csv() { return CCSVMgr::GetInstance(); }
    const NFilepath lines{L"Scripts/tables/lines.csv"};
};

TEST_F(CSVMgrTest, ReadsByIndexAndAtTheCursor) {
    EXPECT_EQ(csv().SetColumnToRead(L""), 0);
    EXPECT_TRUE(log.Contains(L"cannot have empty column name"));
    // 2 reports a changed column, 1 the same column again, and 0 a refused name.
    EXPECT_EQ(csv().SetColumnToRead(L"eng"), 2);
    EXPECT_EQ(csv().SetColumnToRead(L"eng"), 1);

    // get_line loads a table it has not seen, with the cursor at 0.
    EXPECT_EQ(csv().get_line(lines, 1).value_or(L"?"), L"second, quoted");
    // Reading by index left the cursor where it was.
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 0);
    auto first = csv().get_next_line(lines);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 0);
    // The expression in double braces is already evaluated in the returned text: {{1+1}} comes out
    // as 2.
    EXPECT_EQ(first->second, L"first 2");
    EXPECT_TRUE(csv().get_next_line(lines));
    EXPECT_TRUE(csv().get_next_line(lines));
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 3);
    log.Clear();
    EXPECT_FALSE(csv().get_next_line(lines));
    EXPECT_TRUE(log.Contains(L"could not read to line idx: 3"));
    // The failed read past the last of the three rows does not advance the cursor.
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 3);
    EXPECT_FALSE(csv().get_line(lines, 3));
    EXPECT_TRUE(log.Contains(L"could not read line idx: 3 (from: '/scripts/tables/lines.csv')"));

    // A later load keeps the parsed table and only moves the cursor.
    std::ofstream(Tables() / "Lines.csv") << "id,eng\n1,changed\n";
    EXPECT_TRUE(csv().loadcsv(lines, 1));
    EXPECT_EQ(csv().get_next_line(lines)->second, L"second, quoted");

    EXPECT_EQ(csv().SetColumnToRead(L"jap"), 2);
    EXPECT_EQ(csv().get_line(lines, 0).value_or(L"?"), L"ichi");
}

TEST_F(CSVMgrTest, ShortRowsReadAsEmptyWithAWarning) {
    csv().SetColumnToRead(L"jap");
    EXPECT_TRUE(csv().loadcsv(lines, 2));
    log.Clear();
    // Row 2 is "3,third" and has no jap cell. The manager returns an empty string with a warning,
    // whereas a missing row returns no value, so callers can tell the two apart.
    EXPECT_EQ(csv().get_line(lines, 2).value_or(L"?"), L"");
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"(warning)"), std::wstring::npos);
    EXPECT_NE(text.find(L"csv row 2"), std::wstring::npos);
    EXPECT_NE(text.find(L"/scripts/tables/lines.csv"), std::wstring::npos);
    auto next = csv().get_next_line(lines);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->second, L"");
    // The empty cell still counts as read: the cursor goes from 2 to 3.
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 3);
}

TEST_F(CSVMgrTest, FailuresAreLoggedAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        const wchar_t* path;
        int cursor;
        const wchar_t* message;
    };
    csv().SetColumnToRead(L"eng");
    // The empty file opens but has no header, so it fails on the column and not on the stream.
    const Case cases[] = {
        {"negative cursor", L"Scripts/tables/lines.csv", -1, L"next_line_to_read: -1 < 0"},
        {"missing file", L"Scripts/tables/none.csv", 0, L"could not get stream for: /scripts/tables/none.csv"},
        {"empty file", L"Scripts/tables/empty.csv", 0, L"[loadcsv] csv column doesn't exist: 'eng' (filename: '/scripts/tables/empty.csv')"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(csv().loadcsv(NFilepath(c.path), c.cursor)) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what;
    }
    csv().Update();
    EXPECT_FALSE(csv().GetNextLineToRead(NFilepath(L"Scripts/tables/empty.csv")));

    log.Clear();
    // Unlike get_line, get_next_line does not load a table that has not been loaded yet.
    EXPECT_FALSE(csv().get_next_line(NFilepath(L"Scripts/tables/header.csv")));
    EXPECT_TRUE(log.Contains(L"file not loaded"));
    EXPECT_TRUE(csv().loadcsv(NFilepath(L"Scripts/tables/header.csv"), 0));
    // A table with just a header loads, but has no row 0 to read.
    EXPECT_FALSE(csv().get_line(NFilepath(L"Scripts/tables/header.csv"), 0));
    EXPECT_TRUE(log.Contains(L"could not read line idx: 0"));
    EXPECT_FALSE(csv().get_next_line(NFilepath(L"Scripts/tables/header.csv")));
    EXPECT_TRUE(log.Contains(L"could not read to line idx: 0"));
}

TEST_F(CSVMgrTest, ColumnAndCursorRollBackWithTheLine) {
    AtLine(5);
    csv().SetColumnToRead(L"eng");
    AtLine(20);
    ASSERT_TRUE(csv().loadcsv(lines, 0));
    AtLine(21);
    csv().get_next_line(lines);
    AtLine(22);
    csv().get_next_line(lines);
    csv().SetColumnToRead(L"jap");
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 2);

    // Back to line 21: the cursor and the column of that line are in force again.
    AtLine(21);
    csv().Update();
    EXPECT_EQ(csv().GetColumnToRead(), L"eng");
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 1);
    EXPECT_EQ(csv().get_next_line(lines)->second, L"second, quoted");

    // Before the loading line the table is gone; before the column line every table is.
    AtLine(10);
    csv().Update();
    EXPECT_FALSE(csv().GetNextLineToRead(lines));
    AtLine(20);
    ASSERT_TRUE(csv().loadcsv(lines, 0));
    AtLine(1);
    csv().Update();
    EXPECT_EQ(csv().GetColumnToRead(), L"");
    EXPECT_FALSE(csv().GetNextLineToRead(lines));

    // In play mode nothing is dropped.
    kmr::SceneLineContext().gameplaymode = true;
    AtLine(30);
    csv().SetColumnToRead(L"eng");
    ASSERT_TRUE(csv().loadcsv(lines, 2));
    AtLine(0);
    csv().Update();
    EXPECT_EQ(csv().GetNextLineToRead(lines).value_or(-9), 2);
}

} // namespace

// Text tables: rows shown by read cursor or by number, the cursor given back when a row is not
// shown, and a column change re-reading the table texts on screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/TextCommandWorld.h"
#include "foundation/Filepath.h"
#include "vars/CSVMgr.h"

namespace kmr::test {
namespace {

class TextTableTest : public TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        if (IsSkipped()) return;
        SetPlayMode(true);
        const auto path = log.Root() / "read" / "Data" / "Scripts" / "lines.csv";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "eng,fra\nHello,Bonjour\n world, monde\nThird,Troisieme\n";
        CCSVMgr::CreateInstance();
    }
    void TearDown() override {
        if (CCSVMgr::Exists()) CCSVMgr::DestroyInstance();
        TextCommandWorld::TearDown();
    }

    static std::optional<int> Cursor() {
        return CCSVMgr::GetInstance().GetNextLineToRead(MakeScriptFilepath(L"Scripts/", L"lines.csv"));
    }
    static std::vector<int> ShownRows(const std::wstring& name = L"box") {
        std::vector<int> rows;
        for (const TableTextInfo& info : State(name).table_text_infos) rows.push_back(info.row_number);
        return rows;
    }
    // English chosen, the table loaded at its first row.
    void LoadEnglish() {
        ASSERT_EQ(Run(L"textTableColumn eng"), CommandResult::success) << log.Text();
        ASSERT_EQ(Run(L"textTableLoad lines.csv 0"), CommandResult::success) << log.Text();
    }
};

TEST_F(TextTableTest, RowsComeByCursorOrByNumberIntoTheNamedOrCurrentTextbox) {
    MakeBox();
    ASSERT_EQ(Run(L"textbox other 10 300 5 400 200 dejavu.ttf 20"), CommandResult::success) << log.Text();
    LoadEnglish();
    struct Case {
        const wchar_t* line;
        const wchar_t* box;
        const wchar_t* shown;
        int row;
        int cursorAfter;
    };
    const Case cases[] = {
        {L"textTableLine lines.csv", L"box", L"Hello", 0, 1},
        {L"textTableLine other lines.csv", L"other", L" world", 1, 2},
        {L"textTableLine lines.csv 0", L"box", L"Hello", 0, 2},
        {L"textTableLine other lines.csv 2", L"other", L"Third", 2, 2},
        {L"textTableLine lines.csv", L"box", L"Third", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        EXPECT_EQ(Run(c.line), CommandResult::success) << log.Text();
        EXPECT_EQ(State(c.box).text, c.shown);
        EXPECT_EQ(ShownRows(c.box), std::vector<int>{c.row});
        EXPECT_EQ(Cursor(), c.cursorAfter);
    }
    // A textbox name needs a table after it.
    EXPECT_EQ(Run(L"textTableLine other"), CommandResult::invalid_tokens);
}

TEST_F(TextTableTest, ARowThatIsNotShownIsReadAgainNextTime) {
    LoadEnglish();
    // No current textbox yet: the row cannot be shown.
    EXPECT_EQ(Run(L"textTableLine lines.csv"), CommandResult::failed);
    EXPECT_EQ(Cursor(), 0);
    MakeBox();
    EXPECT_EQ(Run(L"textTableLine lines.csv"), CommandResult::success) << log.Text();
    EXPECT_EQ(State().text, L"Hello");
    EXPECT_EQ(Cursor(), 1);

    // Past the last row nothing is shown and the cursor stays.
    ASSERT_EQ(Run(L"textTableLoad lines.csv 3"), CommandResult::success);
    log.Clear();
    EXPECT_EQ(Run(L"textTableLine lines.csv"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"could not read to line idx: 3")) << log.Text();
    EXPECT_EQ(Cursor(), 3);
    EXPECT_EQ(State().text, L"Hello");
}

TEST_F(TextTableTest, LoadingRefusesABadLineAndAMissingTable) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
    };
    const Case cases[] = {
        {L"textTableLoad lines.csv first", CommandResult::invalid_tokens},
        {L"textTableLoad lines.csv -1", CommandResult::failed},
        {L"textTableLoad missing.csv 0", CommandResult::failed},
        {L"textTableLoad lines.csv 1", CommandResult::success},
    };
    ASSERT_EQ(Run(L"textTableColumn eng"), CommandResult::success);
    for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
    EXPECT_EQ(Cursor(), 1);
    EXPECT_EQ(RunTokens({L"textTableColumn", L""}), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot have empty column name"));
}

TEST_F(TextTableTest, AColumnChangeReplacesTheShownRowsContinuationsIncluded) {
    MakeBox();
    LoadEnglish();
    ASSERT_EQ(Run(L"textTableLine lines.csv"), CommandResult::success) << log.Text();
    // A script's own continuation cannot extend a table text; the table's continuation can.
    EXPECT_EQ(Say(L"-\" more"), CommandResult::failed);
    ASSERT_EQ(Run(L"textTableLineCont lines.csv"), CommandResult::success) << log.Text();
    EXPECT_EQ(State().text, L"Hello world");
    EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1}));

    EXPECT_EQ(Run(L"textTableColumn fra"), CommandResult::success) << log.Text();
    EXPECT_EQ(State().text, L"Bonjour monde");
    EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1}));

    // A column the table lacks cannot be shown; choosing it again re-reads nothing.
    log.Clear();
    EXPECT_EQ(Run(L"textTableColumn deu"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"csv column doesn't exist: 'deu'")) << log.Text();
    log.Clear();
    EXPECT_EQ(Run(L"textTableColumn deu"), CommandResult::success);
    EXPECT_FALSE(log.Contains(L"csv column doesn't exist")) << log.Text();

    // A script line ends the table text: later column changes leave it alone.
    ASSERT_EQ(Run(L"textTableColumn eng"), CommandResult::success);
    EXPECT_EQ(Say(L"\"plain"), CommandResult::success);
    EXPECT_TRUE(ShownRows().empty());
    EXPECT_EQ(Run(L"textTableColumn fra"), CommandResult::success);
    EXPECT_EQ(State().text, L"plain");
}

} // namespace
} // namespace kmr::test

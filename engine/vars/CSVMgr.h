#pragma once
// CCSVMgr: text tables read by scripts ("textTableLoad", "textTableColumn", "textTableLine").
//
//   auto& csv = CCSVMgr::GetInstance();
//   csv.SetColumnToRead(L"eng");
//   csv.loadcsv(NFilepath(L"Scripts/lines.csv"), 0);
//   auto next = csv.get_next_line(NFilepath(L"Scripts/lines.csv"));   // {0, "first line"}
//
// A table is a CSV file whose first row names the columns; the column to read is one name for
// all tables. The column and each table's read cursor are line-tracked, so moving the editor
// back restores them and tables loaded after that line are dropped at the next Update.
// Every text handed out has its double-brace expressions expanded.
//
// Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Singleton.h"
#include "scene/LineTrackVar.h"

namespace pugi {
class xml_node;
}

namespace kmr {

// A parsed CSV text with the defaults tables have always been read with: the first row names
// the columns, "," separates, double quotes quote (a doubled quote inside is one quote), cells
// are not trimmed, a carriage return before a line end is dropped, a line break always ends a
// row (also inside quotes), a leading UTF-8 byte-order mark is skipped, empty lines are rows.
class CSVDocument {
public:
    explicit CSVDocument(std::string_view bytes);

    // The column's index in the header row, -1 when it has none.
    int GetColumnIdx(const std::string& name) const;
    // Rows after the header.
    std::size_t GetRowCount() const { return _rows.empty() ? 0 : _rows.size() - 1; }
    // The cell of a data row; empty when the row is shorter than the column index.
    std::optional<std::string> GetCell(std::size_t column, std::size_t row) const;

private:
    std::vector<std::vector<std::string>> _rows;
};

class CCSVMgr : public CoreUtility::Singleton<CCSVMgr> {
public:
    struct TableInfo {
        std::unique_ptr<CSVDocument> reader;
        std::wstring filepath;
        LineTrackVar<int> next_line_to_read{-1};
    };

    CCSVMgr();
    ~CCSVMgr();
    CCSVMgr(const CCSVMgr&) = delete;
    CCSVMgr& operator=(const CCSVMgr&) = delete;

    // Parses the table when it is not loaded yet, checks it has the column to read and sets its
    // cursor at the write line.
    bool loadcsv(const NFilepath& path, int next_line_to_read);
    // The expanded text of a row in the column to read; loads the table (cursor 0) when needed.
    std::optional<std::wstring> get_line(const NFilepath& path, int line_to_read);
    // The row at the cursor and its expanded text; the cursor moves on by one.
    std::optional<std::pair<int, std::wstring>> get_next_line(const NFilepath& path);
    // 0 refused (empty name), 1 already the column in force, 2 written.
    std::uint8_t SetColumnToRead(const std::wstring& name);
    // Per tick: drops tables whose cursor in force is negative, and outside play mode every
    // table while no column is chosen.
    void Update();
    std::optional<int> GetNextLineToRead(const NFilepath& path);
    const std::wstring& GetColumnToRead() { return _col_to_read.getCurVal(true); }

    // The saved form (CSVMgrSave.cpp): "TextTables" with the column to read and each table's
    // read cursor, tables in path order. Always true.
    bool SaveToData(pugi::xml_node node);
    // Reopens the saved tables at their cursors; meant for a new manager, which the loader puts
    // in place once the whole save has loaded. False, with an error naming the element, when a
    // table is refused or cannot be opened.
    bool InitFromData(pugi::xml_node node);
    // Exchanges the tables and the column with another manager's: a load reads a save's tables
    // into a manager of its own and swaps them in only once the whole save has loaded.
    void SwapTables(CCSVMgr& other) noexcept;

private:
    bool CheckColumn(const CSVDocument& reader, const std::wstring& column, const std::wstring& path,
                     const char* operation) const;
    std::optional<std::wstring> ReadCell(const TableInfo& table, int row);

    std::unordered_map<std::wstring, TableInfo> _tables;
    LineTrackVar<std::wstring> _col_to_read;
};

} // namespace kmr

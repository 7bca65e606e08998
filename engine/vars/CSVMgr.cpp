/*
 * Parses CSV files into memory and serves the cells of one chosen column, by row or through a
 * cursor kept per file. loadcsv parses a file on first use, stores it under its path and sets the
 * cursor; get_line reads a given row, while get_next_line reads at the cursor and then advances
 * it. The column choice is shared by all tables, so both readers check it against the table's
 * header before they read. Update discards tables that have no usable cursor.
 */
#include "vars/CSVMgr.h"

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/LineContext.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

constexpr char kSeparator = ',';
constexpr char kQuote = '"';

// A quoted cell loses its enclosing quotes and reads a doubled quote as one.
std::string Unquote(std::string cell) {
    // Both ends must be quotes and be two separate characters, so a cell holding a single quote
    // stays as it is.
    if (cell.size() >= 2 && cell.front() == kQuote && cell.back() == kQuote) {
        cell = cell.substr(1, cell.size() - 2);
        std::string out;
        out.reserve(cell.size());
        for (std::size_t i = 0; i < cell.size(); ++i) {
            out += cell[i];
            // Skips the second quote of a pair after the first was copied: the cell "a""b" reads
            // as a"b.
            if (cell[i] == kQuote && i + 1 < cell.size() && cell[i + 1] == kQuote) ++i;
        }
        return out;
    }
    return cell;
}

void ReportCheck(const char* condition, int line, const char* function) {
    ReportFailedCheck(condition, "CSVMgr", line, function, std::string());
    detail::BreakIfDebugging();
}

} // namespace

CSVDocument::CSVDocument(std::string_view bytes) {
    // Left in place, the UTF-8 byte order mark would become part of the first header name and that
    // column could not be found.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    bool pending = false; // something of the current row was read
    for (char ch : bytes) {
        if (ch == kQuote) {
            // A quote counts as quoting only when the cell starts with one; in 5" pipe,x it is
            // plain text and the comma still separates. A doubled quote inside a quoted cell
            // toggles twice and so changes nothing.
            if (cell.empty() || cell.front() == kQuote) quoted = !quoted;
            cell += ch;
            pending = true;
        } else if (ch == kSeparator && !quoted) {
            row.push_back(Unquote(std::move(cell)));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next cell.
            cell.clear();
            pending = true;
        } else if (ch == '\r') {
            // Dropped: CR LF and a stray CR both leave the cell as written without it.
        } else if (ch == '\n') {
            // A line break ends the row even inside quotes.
            row.push_back(Unquote(std::move(cell)));
            cell.clear();
            // A blank line also adds a row, holding one empty cell, which keeps row numbers in
            // step with the lines of the file.
            _rows.push_back(std::move(row));
            row.clear();
            // Resetting here limits an unclosed quote to its own row.
            quoted = false;
            pending = false;
        } else {
            cell += ch;
            pending = true;
        }
    }
    // Picks up a last line without a line break. After a final line break nothing is pending, so
    // no extra empty row appears.
    if (pending) {
        row.push_back(Unquote(std::move(cell)));
        _rows.push_back(std::move(row));
    }
}

int CSVDocument::GetColumnIdx(const std::string& name) const {
    if (_rows.empty()) return -1;
    const std::vector<std::string>& header = _rows.front();
    for (std::size_t i = 0; i < header.size(); ++i) {
        // The match is exact, and with duplicate names the leftmost column wins.
        if (header[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> CSVDocument::GetCell(std::size_t column, std::size_t row) const {
    // Data row 0 is stored at index 1, after the header. Adding to the row instead of subtracting
    // from the size avoids wrapping below zero on an empty document.
    if (row + 1 >= _rows.size()) return std::nullopt;
    const std::vector<std::string>& cells = _rows[row + 1];
    if (column >= cells.size()) return std::nullopt;
    return cells[column];
}

CCSVMgr::CCSVMgr() : _col_to_read(std::wstring()) {}

CCSVMgr::~CCSVMgr() = default;

bool CCSVMgr::CheckColumn(const CSVDocument& reader, const std::wstring& column, const std::wstring& path,
                          const char* operation) const {
    // The parsed header keeps the file's bytes, so the wide name is converted to UTF-8 for the
    // comparison.
    if (reader.GetColumnIdx(NHelper::WStringToUtf8(column)) >= 0) return true;
    KMR_LOG_ERROR(L"[{}] csv column doesn't exist: '{}' (filename: '{}')", NHelper::Utf8ToWString(operation), column,
                  path);
    return false;
}

bool CCSVMgr::loadcsv(const NFilepath& path, int next_line_to_read) {
    if (next_line_to_read < 0) {
        KMR_LOG_ERROR(L"next_line_to_read: {} < 0", next_line_to_read);
        return false;
    }
    const std::wstring& key = path.GetFilepath();
    auto it = _tables.find(key);
    // A known path is not read again; loading it a second time only moves its cursor.
    if (it == _tables.end()) {
        std::shared_ptr<NStream> stream =
            CStreamLoadMgr::Exists() ? CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData)
                                     : nullptr;
        // Nothing has been stored at this point, so a later call tries the file again.
        if (!stream) {
            KMR_LOG_ERROR(L"could not get stream for: {}", key);
            return false;
        }
        TableInfo table;
        table.reader = std::make_unique<CSVDocument>(stream->GetData());
        table.filepath = key;
        it = _tables.emplace(key, std::move(table)).first;
    }
    // A failed check leaves the table without a cursor; the next Update drops it.
    if (!CheckColumn(*it->second.reader, _col_to_read.getCurVal(true), key, "loadcsv")) return false;
    it->second.next_line_to_read.getCurValForWrite() = next_line_to_read;
    return true;
}

// Callers check the column and row beforehand. A value comes back on every path: a cell missing
// from a short row gives empty text, not none.
std::optional<std::wstring> CCSVMgr::ReadCell(const TableInfo& table, int row) {
    const std::wstring& column = _col_to_read.getCurVal(true);
    const int index = table.reader->GetColumnIdx(NHelper::WStringToUtf8(column));
    std::optional<std::string> cell = table.reader->GetCell(static_cast<std::size_t>(index), static_cast<std::size_t>(row));
    std::wstring text;
    if (cell) {
        text = NHelper::Utf8ToWString(*cell);
    } else {
        // A row shorter than the header: its missing cells read as empty, and the author learns
        // which row to fix.
        KMR_LOG_WARNING(L"csv row {} (line {}) has no cell in column '{}' (filename: '{}')", row, row + 2, column,
                        table.filepath);
    }
    // The table keeps the unexpanded text, so expansion is done anew at each read.
    if (CVarParserMgr::Exists()) return CVarParserMgr::GetInstance().GetExpanded(text);
    return text;
}

std::optional<std::wstring> CCSVMgr::get_line(const NFilepath& path, int line_to_read) {
    const std::wstring& key = path.GetFilepath();
    // A file first met here is loaded with its cursor at row 0; one already loaded keeps the
    // cursor it has.
    if (_tables.find(key) == _tables.end() && !loadcsv(path, 0)) return std::nullopt;
    auto it = _tables.find(key);
    if (it == _tables.end()) return std::nullopt;
    TableInfo& table = it->second;
    if (!table.reader) {
        ReportCheck("tableinfo.reader", __LINE__, "get_line");
        return std::nullopt;
    }
    if (!CheckColumn(*table.reader, _col_to_read.getCurVal(true), key, "get_line")) return std::nullopt;
    if (line_to_read < 0) {
        ReportCheck("line_to_read >= 0", __LINE__, "get_line");
        return std::nullopt;
    }
    if (static_cast<std::size_t>(line_to_read) >= table.reader->GetRowCount()) {
        KMR_LOG_ERROR(L"could not read line idx: {} (from: '{}')", line_to_read, key);
        return std::nullopt;
    }
    return ReadCell(table, line_to_read);
}

std::optional<std::pair<int, std::wstring>> CCSVMgr::get_next_line(const NFilepath& path) {
    const std::wstring& key = path.GetFilepath();
    auto it = _tables.find(key);
    // Unlike get_line, this does not load the file itself, so loadcsv or get_line must have come
    // first.
    if (it == _tables.end()) {
        KMR_LOG_ERROR(L"file not loaded");
        return std::nullopt;
    }
    TableInfo& table = it->second;
    if (!table.reader) {
        ReportCheck("tableinfo.reader", __LINE__, "get_next_line");
        return std::nullopt;
    }
    if (!CheckColumn(*table.reader, _col_to_read.getCurVal(true), key, "get_next_line")) return std::nullopt;
    const int cursor = table.next_line_to_read.getCurVal(true);
    if (cursor < 0) {
        ReportCheck("line_to_read >= 0", __LINE__, "get_next_line");
        return std::nullopt;
    }
    // At the end the cursor stays put: with 3 data rows, rows 0 to 2 are returned and each further
    // call fails until loadcsv sets a new position.
    if (static_cast<std::size_t>(cursor) >= table.reader->GetRowCount()) {
        KMR_LOG_ERROR(L"could not read to line idx: {}", cursor);
        return std::nullopt;
    }
    std::optional<std::wstring> text = ReadCell(table, cursor);
    if (!text) return std::nullopt;
    // Advanced only after the cell was read. The caller receives the row just read, so reading row
    // 4 returns 4 and stores 5.
    table.next_line_to_read.getCurValForWrite() = cursor + 1;
    return std::make_pair(cursor, std::move(*text));
}

// Returns 0 for a refused empty name, 1 when the name is already chosen and 2 when it changed. The
// name is not compared with any table here; an unknown column shows up at the next load or read.
std::uint8_t CCSVMgr::SetColumnToRead(const std::wstring& name) {
    if (name.empty()) {
        KMR_LOG_ERROR(L"cannot have empty column name");
        return 0;
    }
    if (_col_to_read.getCurVal(true) == name) return 1;
    _col_to_read.getCurValForWrite() = name;
    return 2;
}

void CCSVMgr::Update() {
    _col_to_read.EraseFutureVersions();
    // Outside play mode, with no column chosen, every table goes, whatever its cursor.
    if (!LineContextPlayMode() && _col_to_read.getCurVal(false).empty()) {
        _tables.clear();
        return;
    }
    for (auto it = _tables.begin(); it != _tables.end();) {
        if (it->second.next_line_to_read.getCurVal(true) < 0) {
            // Erasing invalidates the iterator, so the loop continues from the one erase returns.
            // The file is parsed afresh if it is asked for again.
            it = _tables.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<int> CCSVMgr::GetNextLineToRead(const NFilepath& path) {
    auto it = _tables.find(path.GetFilepath());
    if (it == _tables.end()) return std::nullopt;
    // None means the file is not loaded; a negative number means it is loaded but has no cursor
    // yet.
    return it->second.next_line_to_read.getCurVal(true);
}

} // namespace kmr

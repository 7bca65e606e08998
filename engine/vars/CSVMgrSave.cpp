// The saved form of the text tables: the "TextTables" element of a save slot or rollback point.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "vars/CSVMgr.h"

namespace kmr {

namespace {

void ReportTableSaveCheck(const char* condition, int line, const char* function, const std::wstring& info = {}) {
    ReportFailedCheck(condition, __FILE__, line, function, info);
    detail::BreakIfDebugging();
}

} // namespace

bool CCSVMgr::SaveToData(pugi::xml_node node) {
    pugi::xml_node tablesNode = node.append_child("TextTables");
    const std::wstring& column = _col_to_read.getCurVal(true);
    // Without a column no table can be read, and none is written.
    if (column.empty()) return true;
    tablesNode.append_attribute("_col_to_read").set_value(NHelper::WStringToUtf8(column).c_str());

    std::vector<std::pair<std::wstring, int>> tables;
    tables.reserve(_tables.size());
    for (auto& [path, table] : _tables) {
        const int cursor = table.next_line_to_read.getCurVal(true);
        // A table without a cursor in force is dropped at the next update; written, it would
        // make the save refuse to load.
        if (cursor < 0) continue;
        tables.emplace_back(path, cursor);
    }
    std::sort(tables.begin(), tables.end());
    for (const auto& [path, cursor] : tables) {
        pugi::xml_node tableNode = tablesNode.append_child("Table");
        tableNode.append_attribute("kmr_filepath_from_top").set_value(NHelper::WStringToUtf8(path).c_str());
        tableNode.append_attribute("next_line_to_read").set_value(cursor);
    }
    return true;
}

bool CCSVMgr::InitFromData(pugi::xml_node node) {
    const pugi::xml_node tablesNode = node.child("TextTables");
    if (!tablesNode) {
        ReportTableSaveCheck("node", __LINE__, "InitFromData");
        return false;
    }
    const pugi::xml_attribute colAttr = tablesNode.attribute("_col_to_read");
    if (!colAttr) return true;
    const std::wstring col = NHelper::Utf8ToWString(colAttr.value());
    if (col.empty()) {
        ReportTableSaveCheck("!col.empty()", __LINE__, "InitFromData");
        return false;
    }
    // First: opening a table checks that it has this column.
    _col_to_read.getCurValForWrite() = col;
    _tables.clear();

    for (pugi::xml_node tableNode : tablesNode.children()) {
        if (tableNode.type() != pugi::node_element) continue;
        if (std::string_view(tableNode.name()) != "Table") {
            ReportTableSaveCheck("tstring(table_node.name()) == L\"Table\"", __LINE__, "InitFromData",
                                 NHelper::Utf8ToWString(tableNode.name()));
            return false;
        }
        const int line = tableNode.attribute("next_line_to_read").as_int(0);
        const std::wstring path = NHelper::Utf8ToWString(tableNode.attribute("kmr_filepath_from_top").value());
        // Used as written: the saved path is the one the table command already resolved.
        if (const char* reason = SavedScriptPathRefusal(path)) {
            KMR_LOG_ERROR(L"saved text table refused: \"kmr_filepath_from_top\" '{}' ({})", path,
                          NHelper::Utf8ToWString(reason));
            return false;
        }
        if (!loadcsv(NFilepath(path), line)) return false;
    }
    return true;
}

void CCSVMgr::SwapTables(CCSVMgr& other) noexcept {
    _tables.swap(other._tables);
    std::swap(_col_to_read, other._col_to_read);
}

} // namespace kmr

// Dialogue read from CSV text tables: loading a table with its read cursor, choosing the column
// (the language) every table is read in, and showing a row as a dialogue line or continuation.
// A column change re-reads every table text on screen, so the novel switches language at once.

#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerText.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/ObjHelper.h"
#include "text/Textbox.h"
#include "text/TextboxState.h"
#include "vars/CSVMgr.h"

namespace kmr::NCommands {

namespace {

NFilepath TablePath(const std::wstring& token) {
    return MakeExpandedScriptFilepath(L"Scripts/", cmd_common::Expanded(token));
}

// [textbox] path [row]: shows the row as a new line or as a continuation of the textbox's text.
CommandResult Handle_textTableLine(bool newLine, const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // A table path always has an extension; a textbox name never needs a full stop.
    const bool firstIsPath = cmd_common::Expanded(tokens[1]).find(L'.') != std::wstring::npos;
    const std::size_t pathIndex = firstIsPath ? 1 : 2;
    if (pathIndex >= tokens.size()) return CommandResult::invalid_tokens;
    // Handle_line expands the name when it looks the textbox up.
    const std::wstring textboxName = firstIsPath ? std::wstring() : tokens[1];
    const NFilepath path = TablePath(tokens[pathIndex]);
    if (!CCSVMgr::Exists()) return CommandResult::failed;
    CCSVMgr& tables = CCSVMgr::GetInstance();

    const std::size_t rowIndex = pathIndex + 1;
    const bool fromCursor = !(rowIndex < tokens.size() && NHelper::IsNumberString(tokens[rowIndex]));
    std::int32_t row = 0;
    std::wstring text;
    if (fromCursor) {
        std::optional<std::pair<int, std::wstring>> next = tables.get_next_line(path);
        if (!next) return CommandResult::failed;
        row = next->first;
        text = std::move(next->second);
    } else {
        row = ToWhole(tokens[rowIndex]).value_or(0);
        std::optional<std::wstring> line = tables.get_line(path, row);
        if (!line) return CommandResult::failed;
        text = std::move(*line);
    }

    ParseInfo shown = info;
    shown.line = (newLine ? L"\"" : L"-\"") + text;
    const CommandResult result = Handle_line(textboxName, shown, newLine, TableTextInfo{path.GetFilepath(), row});
    // The row was not shown (or shows only its first page): the next read must give it again.
    if (result != CommandResult::success && fromCursor) tables.loadcsv(path, row);
    return result;
}

} // namespace

// textTableLoad path next-line
CommandResult Execute_textTableLoad(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {2})) return CommandResult::invalid_tokens;
    const NFilepath path = TablePath(info.tokens[1]);
    if (info.parse_type == 0) {
        if (std::optional<std::int32_t> wait = TriggerFetchResource(path, kCacheDefault, kLocationData)) {
            return static_cast<CommandResult>(*wait);
        }
    }
    if (!CCSVMgr::Exists()) return CommandResult::failed;
    const bool loaded = CCSVMgr::GetInstance().loadcsv(path, ToWhole(info.tokens[2]).value_or(0));
    return loaded ? CommandResult::success : CommandResult::failed;
}

// textTableColumn name
CommandResult Execute_textTableColumn(const ParseInfo& info) {
    if (!CCSVMgr::Exists()) return CommandResult::failed;
    // The name is taken as written: it must match the table's header cell.
    switch (CCSVMgr::GetInstance().SetColumnToRead(info.tokens[1])) {
    case 0: return CommandResult::failed;
    case 1: return CommandResult::success;
    default: break;
    }
    for (const NObjPtr& obj : getObjsWithTypes(NTypeSet{NType::text, NType::textbox})) {
        const std::shared_ptr<NTextbox> textbox = std::dynamic_pointer_cast<NTextbox>(obj);
        if (!textbox) continue;
        // The new language belongs to this line: earlier lines keep showing the old one.
        textbox->GetState(NStateGetMethod::PUSH);
        if (!textbox->DisplayTableTexts()) return CommandResult::failed;
    }
    return CommandResult::success;
}

CommandResult Execute_textTableLine(const ParseInfo& info) { return Handle_textTableLine(true, info); }

CommandResult Execute_textTableLineCont(const ParseInfo& info) { return Handle_textTableLine(false, info); }

} // namespace kmr::NCommands

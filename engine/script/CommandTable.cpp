/*
 * Turns the command rows into registered commands. The row list is expanded into a constant array;
 * building a table walks it, pairs each row with the handler installed at the same index, and has
 * createCommand enter the result into the manager's maps. Handlers must be installed first,
 * because a row's handler is read only while the table is built.
 */
#include "script/CommandTable.h"

#include <utility>

#include "foundation/Log.h"
#include "script/CommandMgr.h"

namespace kmr {

namespace {

struct CommandRow {
    const wchar_t* name;
    // Must not be null: the constructor reads its first character, and an empty string means no
    // suffixed name.
    const wchar_t* suffix;
    std::int32_t minTokens;
    std::int32_t maxTokens;
    std::int32_t prefix;
};

// Expanded from the same list as CommandId, so a row's index equals its id's value.
constexpr std::array<CommandRow, kCommandCount> kRows = {{
#define KMR_COMMAND_ROW(id, name, minTokens, maxTokens, suffix, prefix) {name, suffix, minTokens, maxTokens, prefix},
    KMR_COMMAND_ROWS(KMR_COMMAND_ROW)
#undef KMR_COMMAND_ROW
}};

const CommandHandlerSet* g_handlers = nullptr;

} // namespace

void SetCommandHandlers(const CommandHandlerSet* handlers) { g_handlers = handlers; }

CommandHandlerSet::Handler FindCommandHandler(CommandId id) {
    return g_handlers ? g_handlers->handlers[static_cast<std::size_t>(id)] : nullptr;
}

std::shared_ptr<NCommand> createCommand(const std::wstring& name, NCommand::ExecFunc handler,
                                        std::vector<std::wstring> suffixes, std::int32_t minTokens,
                                        std::int32_t maxTokens, std::int32_t prefix) {
    KMR_CHECK(CCommandMgr::Exists());
    if (!CCommandMgr::Exists()) return nullptr;
    // suffixes is not moved here because the loop below still reads it.
    auto command = std::make_shared<NCommand>(name, std::move(handler), suffixes, minTokens, maxTokens, prefix);

    CommandMgrData& data = CCommandMgr::GetInstance()._data;
    data.commandMap[name] = command;
    if (prefix != 0) {
        data.prefixCommandMap.try_emplace(name, command);
        return command;
    }
    data.commandNameMap.try_emplace(name, command);
    // Name "ab" with suffix "c" gives the keys "ab" and "abc", both leading to one shared command.
    for (const std::wstring& suffix : suffixes) data.commandNameMap.try_emplace(name + suffix, command);
    return command;
}

CommandTable::CommandTable() {
    for (std::size_t row = 0; row < kRows.size(); ++row) {
        const CommandRow& r = kRows[row];
        std::vector<std::wstring> suffixes;
        if (r.suffix[0] != L'\0') suffixes.emplace_back(r.suffix);
        NCommand::ExecFunc handler;
        if (g_handlers && g_handlers->handlers[row]) handler = g_handlers->handlers[row];
        _slots[row] =
            createCommand(r.name, std::move(handler), std::move(suffixes), r.minTokens, r.maxTokens, r.prefix);
    }
}

CommandTable::~CommandTable() {
    for (auto slot = _slots.rbegin(); slot != _slots.rend(); ++slot) slot->reset();
}

} // namespace kmr

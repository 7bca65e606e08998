#pragma once
// The fixed table of the script commands the engine knows: one slot per row of CommandRows.h,
// each holding the row's NCommand with the row's installed handler (CommandHandlerSet). Building
// the table registers every row with the command manager (createCommand), which is what fills
// its command maps.
//
//   const CommandTable* table = CCommandMgr::GetInstance().Commands();
//   const std::wstring& name = (*table)[CommandId::bg]->GetCurrentToken();
//
// Engine thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/Command.h"
#include "script/CommandRows.h"

namespace kmr {

enum class CommandId : std::int32_t {
#define KMR_COMMAND_ID(id, name, minTokens, maxTokens, suffix, prefix) id,
    KMR_COMMAND_ROWS(KMR_COMMAND_ID)
#undef KMR_COMMAND_ID
};

inline constexpr std::size_t kCommandCount = 0
#define KMR_COMMAND_COUNT(id, name, minTokens, maxTokens, suffix, prefix) +1
    KMR_COMMAND_ROWS(KMR_COMMAND_COUNT)
#undef KMR_COMMAND_COUNT
    ;

// The handlers of the rows. They live above the parser, with the command groups (commands/),
// which install them at start-up (NCommands::InstallCommandHandlers, from the core's start-up;
// a test that builds a table without the core installs them itself). A table built without them
// holds commands without handlers, which no line can run.
struct CommandHandlerSet {
    using Handler = CommandResult (*)(const ParseInfo& info);
    // By row (CommandId).
    std::array<Handler, kCommandCount> handlers{};
};

// Not owned; null removes them. Tables already built keep the handlers they took.
void SetCommandHandlers(const CommandHandlerSet* handlers);
// The installed handler of the row; null without installed handlers. For the engine's own lines
// that must not go through the dispatch (a renamed command or a macro must not change them).
CommandHandlerSet::Handler FindCommandHandler(CommandId id);

// Makes the command and enters it into the command manager's maps: commandMap takes it under its
// name (replacing an earlier command of that name); commandNameMap (prefix 0: the name and each
// suffixed name) or prefixCommandMap (prefix 1) take it only where the name is not a key yet.
// Without a command manager: a failed check, an empty pointer, and nothing is registered.
std::shared_ptr<NCommand> createCommand(const std::wstring& name, NCommand::ExecFunc handler,
                                        std::vector<std::wstring> suffixes, std::int32_t minTokens,
                                        std::int32_t maxTokens, std::int32_t prefix);

class CommandTable {
public:
    // Registers the rows in row order.
    CommandTable();
    // Lets go of the rows in reverse row order; a command lives on while a map still holds it.
    ~CommandTable();

    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Empty only when the table was built without a command manager.
    const std::shared_ptr<NCommand>& operator[](CommandId id) const { return _slots[static_cast<std::size_t>(id)]; }
    const std::shared_ptr<NCommand>& Row(std::size_t row) const { return _slots.at(row); }
    static constexpr std::size_t size() { return kCommandCount; }

private:
    std::array<std::shared_ptr<NCommand>, kCommandCount> _slots;
};

} // namespace kmr

#include "commands/NotAvailable.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "commands/CommandHandlers.h"
#include "foundation/Log.h"
#include "script/CommandMgr.h"

namespace kmr::NCommands {

namespace {

// A plain array: deducing std::array's size from 272 elements goes past clang's bracket depth.
constexpr CommandId kNotAvailable[] = {
#define KMR_NOT_AVAILABLE_ID(id) CommandId::id,
    KMR_NOT_AVAILABLE_COMMANDS(KMR_NOT_AVAILABLE_ID)
#undef KMR_NOT_AVAILABLE_ID
};

// The registered names by row, for the message when no manager holds the table.
constexpr std::array<const wchar_t*, kCommandCount> kRegisteredNames = {
#define KMR_COMMAND_NAME(id, name, minTokens, maxTokens, suffix, prefix) name,
    KMR_COMMAND_ROWS(KMR_COMMAND_NAME)
#undef KMR_COMMAND_NAME
};

} // namespace

CommandResult NotAvailableInThisBuild(CommandId id, const ParseInfo&) {
    const std::wstring registered = kRegisteredNames[static_cast<std::size_t>(id)];
    const NCommand* command = FindRegisteredCommand(registered);
    KMR_LOG_ERROR(L"command '{}' is not available in this build", command ? command->GetCurrentToken() : registered);
    return CommandResult::failed;
}

bool IsAvailableInThisBuild(CommandId id) {
    return std::find(std::begin(kNotAvailable), std::end(kNotAvailable), id) == std::end(kNotAvailable);
}

#define KMR_NOT_AVAILABLE_HANDLER(id) \
    CommandResult Execute_##id(const ParseInfo& info) { return NotAvailableInThisBuild(CommandId::id, info); }
KMR_NOT_AVAILABLE_COMMANDS(KMR_NOT_AVAILABLE_HANDLER)
#undef KMR_NOT_AVAILABLE_HANDLER

} // namespace kmr::NCommands

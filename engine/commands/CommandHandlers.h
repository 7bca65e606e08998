#pragma once
// The handler of every command table row: NCommands::Execute_<id> (CommandRows.h). Each takes the
// line's ParseInfo and answers a CommandResult; the command table is their only caller.
//
// A handler that this build does not have yet is listed in NotAvailable.h instead of being
// written in its group's file; it answers `failed` and logs
// "command '<name>' is not available in this build".

#include "script/CommandTable.h"
#include "script/ParseInfo.h"

namespace kmr::NCommands {

#define KMR_COMMAND_HANDLER(id, name, minTokens, maxTokens, suffix, prefix) \
    CommandResult Execute_##id(const ParseInfo& info);
KMR_COMMAND_ROWS(KMR_COMMAND_HANDLER)
#undef KMR_COMMAND_HANDLER

// The one handler behind every command of NotAvailable.h: logs the error with the command's
// current name and answers `failed`.
CommandResult NotAvailableInThisBuild(CommandId id, const ParseInfo& info);

// False for the commands of NotAvailable.h.
bool IsAvailableInThisBuild(CommandId id);

} // namespace kmr::NCommands

#pragma once
// The handler of every command table row: NCommands::Execute_<id> (CommandRows.h). Each takes the
// line's ParseInfo and answers a CommandResult. The command table below takes them from the set
// InstallCommandHandlers installs, and script lines reach them only through the table's dispatch.
// Three engine paths call a handler directly, on a line the engine built itself: the novel
// layer's start-up "screen" and the application's start-up memory bound (VNLayerMgr.cpp), and
// the save of the system variables after a script event (ScriptEvents.cpp, through the installed
// set, as the parser may not include this file). They bypass the dispatch on purpose: a project's
// command file may rename the command and its macros may rewrite the line, and neither may change
// what the engine asks for. Each asks IsAvailableInThisBuild first and does what the command would
// without a handler.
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

// Hands every row's handler and IsAvailableInThisBuild to the command table (SetCommandHandlers);
// the core's start-up does so before it builds the table. Tables built before keep theirs.
void InstallCommandHandlers();

} // namespace kmr::NCommands

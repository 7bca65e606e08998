#pragma once
// The handler of every command table row: NCommands::Execute_<id> (CommandRows.h). Each takes the
// line's ParseInfo and answers a CommandResult. The command table below takes them from the set
// InstallCommandHandlers installs, and script lines reach them only through the table's dispatch.
// Three engine paths call a handler directly, on a line the engine built itself: the novel
// layer's start-up "screen" and the application's start-up memory bound (VNLayerMgr.cpp), and
// the save of the system variables after a script event (ScriptEvents.cpp, through the installed
// set, as the parser may not include this file). They bypass the dispatch on purpose: a project's
// command file may rename the command and its macros may rewrite the line, and neither may change
// what the engine asks for.

#include "script/CommandTable.h"
#include "script/ParseInfo.h"

namespace kmr::NCommands {

#define KMR_COMMAND_HANDLER(id, name, minTokens, maxTokens, suffix, prefix) \
    CommandResult Execute_##id(const ParseInfo& info);
KMR_COMMAND_ROWS(KMR_COMMAND_HANDLER)
#undef KMR_COMMAND_HANDLER

// Hands every row's handler to the command table (SetCommandHandlers); the core's start-up does
// so before it builds the table. Tables built before keep theirs.
void InstallCommandHandlers();

// Gives the parsers back their reading once the files of an object-sent save (a button's "save")
// are stored, and reports such a save that failed; the core calls it once a tick.
void ReleaseStoredSaves();

} // namespace kmr::NCommands

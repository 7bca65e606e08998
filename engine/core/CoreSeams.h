#pragma once
// The core's side of the upward interfaces: the layers below the core (the foundation's log and
// file access, the scene's line-tracked values) must not include it, so each offers an
// interface that the core fills at start-up and empties when it goes.
//
//   foundation/LogHost.h         run mode, engine thread, play mode, core present, message boxes
//   foundation/FoundationHooks.h tool mode, play mode, the current parser's path prefix,
//                                double-brace expansion, the loaded-memory count
//   scene/LineContext.h          main parser line, play mode, the line test play started on
//   script/CommandTable.h        the command handlers the table is built with
//   script/ParserServices.h      whether an object's picture animation still holds a line
//
// Every answer is read from CoreVars when asked, so the two interfaces that both report the run
// and play modes can never disagree.
//
// The novel state's links reach the features above it:
//
//   state/Entities.h    the backlog and mouse cursor a new novel state starts with
//   state/SysVars.h     the camera and key-trigger parts of the clear command's reset
//
// They go in when the core is made, not at Init: a test world makes a core and its novel states
// without starting it, and must get the same objects and reset. Engine thread only.

namespace kmr {

void InstallCoreSeams();
void RemoveCoreSeams();

void InstallStateLinks();
void RemoveStateLinks();

} // namespace kmr

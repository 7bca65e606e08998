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
// and it calls each layer's registration, the only place that installs their seams (a check in
// scripts/check-layers refuses an installation anywhere else outside the core):
//
//   commands/CommandHandlers.h   NCommands::InstallCommandHandlers
//   script/ParserServices.h      RegisterScriptSeams: ScriptServices, the parser's hooks
//   scene/ObjMgr.h               RegisterSceneSeams: the event queues' object look-up
//   input/InputMgr.h             RegisterInputSeams: the key built-ins' look-up
//   tween/TweenMgr.h             RegisterTweenSeams: the objects' tween controller steps
//   world3d/CameraMgr.h          RegisterCameraSeams: the input side's free-camera switch
//   physics/WorldTweenServices.h RegisterPhysicsSeams: the world's tween services
//   tilemap/PathfinderMgr.h      RegisterTilemapSeams: the sort point of tile-bound objects
//   text/Backlog.h               InstallBacklogOperations
//
// Every answer is read from CoreVars when asked, so the two interfaces that both report the run
// and play modes can never disagree.
//
// The novel state's links reach the features above it:
//
//   state/Entities.h      the backlog and mouse cursor a new novel state starts with
//   state/SysVars.h       the camera and key-trigger parts of the clear command's reset
//   state/SysVarsSeams.h  RegisterStateSeams: the system state's answers to the layers below
//
// They go in when the core is made, not at Init: a test world makes a core and its novel states
// without starting it, and must get the same objects and reset. Engine thread only.

namespace kmr {

// Also registers each layer's seams (the commands', the script's, the scene's, input's, the
// tween's, the camera's, physics', the tilemap's, the backlog's): the one place where start-up installs them. Only the core calls it.
void InstallCoreSeams();
void RemoveCoreSeams();

// The application's start-up, before the core exists: its log manager already asks the core's
// questions (run mode, engine thread), so the seams go in then; the core's Init installs them
// again. CancelCoreStart takes them out when no core was made after all.
void PrepareCoreStart();
void CancelCoreStart();

void InstallStateLinks();
void RemoveStateLinks();

} // namespace kmr

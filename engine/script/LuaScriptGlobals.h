#pragma once
// The ten km* globals through which Lua code reaches back into the engine, and the engine-side
// work behind them. CExternScriptMgr registers the globals in every state it builds.
//
//   kmSignalExternalParseComplete(id)  releases parser id from WAIT_EXTERNAL_SCRIPT_FINISH
//   kmCmd(line)                         runs a command line as a line sent by an object would run
//   kmGetVar(name) -> string            the variable's value as text
//   kmSetVar / kmSetDataVar / kmSetGlobalVar(name, value)
//                                       set a TEMP_LOCAL / DATA / GLOBAL variable to a Lua string,
//                                       number or boolean, taken as it is (never evaluated)
//   kmLog(text)                         an info line in the log
//   kmSystemMessage(text)               the system message box (play mode only)
//   kmSystemError(text)                 an error line shown to the user (play mode only)
//   kmFileExists(path) -> boolean       whether the project file can be opened
//
// A global called with the wrong arguments raises the Lua error "input error". Engine thread
// only.

#include <string>
#include <string_view>

struct lua_State;

namespace kmr {

// Sets the ten globals of the table above, in that order.
void RegisterLuaScriptGlobals(lua_State* L);

// Releases the parser with the unique id when it waits in WAIT_EXTERNAL_SCRIPT_FINISH: in play
// mode from the core's deferred queue (the parser must not read on inside the running Lua), else
// at once. No such parser, or one that does not wait: nothing.
void SignalExternalParseComplete(int parserUniqueId);

// Text that came out of Lua (UTF-8 by convention, but any bytes) as wide text; a byte that is
// no part of a valid UTF-8 sequence becomes U+FFFD instead of losing the whole text.
std::wstring LuaTextToWString(std::string_view bytes);

} // namespace kmr

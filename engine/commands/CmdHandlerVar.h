#pragma once
// The shared worker of the variable commands (var, temp_globalvar, datavar, globalvar,
// systemvar): reads "name op expression" from the line and writes the variable at the current
// script line. Later variable commands reuse it. Engine thread only.

#include "script/ParseInfo.h"
#include "vars/VNVar.h"

namespace kmr::NCommands {

// The text after the command word is a left side (a name, optionally followed by keys in square
// brackets), one of "=", "+=", "-=", "*=", "/=", "%=", and an expression. A new variable gets the
// range asked for; an existing one must already have it.
CommandResult ExecuteVarSet(const ParseInfo& source, VNVarRange range);

} // namespace kmr::NCommands

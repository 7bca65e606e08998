#pragma once
// What the jump and script-starting commands use besides the parser's own moves
// (Parser::warp_to_bookmark, warp_to_line, warp_to_script): binding the values of a call to the
// parameter names written on the bookmark line just reached.
//
//   bookmark greet who mood      <- the script line
//   parser->warp_to_bookmark(L"greet");
//   PushScriptVarValues(*parser, {L"\"Ann\"", L"2 + 1"});   // who = "Ann", mood = 3
//
// Engine thread only.

#include <string>
#include <vector>

namespace kmr {

class Parser;

// Each value is evaluated as an expression and bound, in order, to a new local variable of the
// parser named by the bookmark line's parameters; parameters without a value get the undefined
// value and values without a parameter are ignored. False, with an error naming the parameter,
// when a name is no valid variable name or is taken already (bindings made before it stay).
bool PushScriptVarValues(Parser& parser, const std::vector<std::wstring>& values);

// Forgets every indexed script text (tests, and a project that is replaced).
void ClearScriptJumpIndex();

} // namespace kmr

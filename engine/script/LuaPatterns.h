#pragma once
// Lua's pattern functions string.find, string.match, string.gmatch and string.gsub, done here
// rather than by Lua's string library so that one call's work is charged while it runs. A single
// match can backtrack for years inside one C call ("(.-)(.-)(.-)...x" against a long subject),
// where the instruction hook never runs; here every step of the matcher, and every byte a plain
// search compares, counts against the run's budget. Results and error messages are those of
// Lua 5.3's own functions.

struct lua_State;

namespace kmr {

// Replaces the four functions in the string library table (the global "string", which string
// methods reach too).
void OpenChargedPatternFunctions(lua_State* L);

// Charges `steps` of pattern work to the run on `L`; raises a Lua error once the run's budget is
// spent. Defined by the state's owner (ExternScriptMgr.cpp).
void ChargePatternWork(lua_State* L, unsigned long long steps);

} // namespace kmr

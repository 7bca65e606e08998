// Built-in functions on scene objects.
//
// The module's functions come with the module; until then it registers nothing, and a script
// that calls one of its names gets "function does not exist".

#include "vars/VarParserMgr.h"

namespace kmr {

void CVarParserMgr::RegisterObjectFunctions() {}

} // namespace kmr

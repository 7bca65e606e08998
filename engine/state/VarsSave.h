#pragma once
// The variables of one range of a variable table, written as the global-variable file and the
// settings keep them. Engine thread only.

#include <string>
#include <unordered_map>

#include "vars/VNVar.h"

namespace pugi {
class xml_node;
}

namespace kmr {

// Appends the saved form of every variable of the range under the parent, in name order, so a
// file changes only when a variable does. A variable that cannot be written is reported (the
// failed check `condition`, for `function`) and left out; the others are written and the result
// is false.
bool SaveVarsOfRange(const std::unordered_map<std::wstring, VNVar>& vars, VNVarRange range, pugi::xml_node parent,
                     const char* condition, const char* function);

} // namespace kmr

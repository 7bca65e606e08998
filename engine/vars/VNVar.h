#pragma once
// A script variable: one value, the range that says who sees it and where it is saved, and a
// note of where it was created. Holders keep variables in maps by name.
//
// Copying or assigning a variable clones its value deeply, so a line-tracked table copied for a
// new script line never shares a list or map with the version of an earlier line.
//
// Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vars/Token.h"

namespace kmr {

// Stored as its number in saves.
enum class VNVarRange : std::int8_t {
    TEMP_LOCAL = 0,            // one parser's local variable
    TEMP_GLOBAL = 1,           // seen by all scripts, never saved
    DATA = 2,                  // saved in each save slot
    GLOBAL = 3,                // saved in the global-variable file
    SYSTEM = 4,                // an engine setting published to scripts
    SYSTEM_NON_MODIFIABLE = 5, // an engine value published for reading
};

// The enumerator name; a failed check and "undefined" for a byte outside the range.
std::wstring GetVNVarRangeString(VNVarRange range);

struct VNVar {
    VNVarRange range = VNVarRange::TEMP_LOCAL;
    std::shared_ptr<Calc::Token> value;
    std::wstring created_at;

    VNVar();
    VNVar(bool b, VNVarRange range);
    // Through the token from a double: a whole value becomes INTEGER, any other FLOAT.
    VNVar(float f, VNVarRange range);
    VNVar(const std::wstring& text, VNVarRange range);
    // Without this a string literal would pick the bool constructor.
    VNVar(const wchar_t* text, VNVarRange range) : VNVar(std::wstring(text), range) {}

    VNVar(const VNVar& other);
    VNVar& operator=(const VNVar& other);
    bool operator==(const VNVar& other) const;

    // Typed reads: a failed check and 0, false or an empty text for a value of another kind.
    double GetNumber() const;
    bool GetBool() const;
    std::wstring GetString() const;

    // Typed writes: only within the same kind (truth value, number, string); false otherwise.
    bool SetFromBool(bool b);
    bool SetFromNum(float f);
    bool SetFromString(const std::wstring& text);

    std::wstring RangeStr() const { return GetVNVarRangeString(range); }
};

// Whether a text may name a variable.
bool IsValidVarName(const std::wstring& name);

// Object-type words (from the command file) may not name variables. The command manager owns
// those words and installs the test here; with none installed no name is an object type.
using ObjTypeNameTest = std::function<bool(const std::wstring& name)>;
void SetObjTypeNameTest(ObjTypeNameTest test);

} // namespace kmr

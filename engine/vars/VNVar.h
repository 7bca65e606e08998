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

namespace pugi {
class xml_node;
}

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

    // The saved form: a "vnvar" element appended to parent, with "name", "range", "created_at"
    // and the value as a "value" child (lists and maps nested to any depth). False, with a
    // failed check, when the value could not be written whole.
    bool SaveObjToData(pugi::xml_node parent, const std::wstring& name) const;
    // Never fails outright: a malformed element is a failed check and gives the default
    // variable (TEMP_LOCAL, UNDEFINED, empty created_at).
    static VNVar CreateFromData(pugi::xml_node vnvar_node);
};

// The value half of the saved form, walked depth first. The reader gives null for a malformed
// element; a missing "literal" reads as the type's own text ("true", "undefined", an empty
// quoted string ...), so a hand-edited save never yields a value that prints wrongly.
bool save_value_to_data_dfs(const Calc::TokenPtr& value, pugi::xml_node parent);
std::unique_ptr<Calc::Token> create_value_from_data_dfs(pugi::xml_node node);

// Whether a text may name a variable.
bool IsValidVarName(const std::wstring& name);

// Object-type words (from the command file) may not name variables. The command manager owns
// those words and installs the test here; with none installed no name is an object type.
using ObjTypeNameTest = std::function<bool(const std::wstring& name)>;
void SetObjTypeNameTest(ObjTypeNameTest test);

} // namespace kmr

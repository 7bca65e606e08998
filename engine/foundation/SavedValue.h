#pragma once
// Strict reading of the values of a saved document (a save slot or rollback point). Every reader
// of a saved form takes its numbers, flags and enumerations through these, so a value its reader
// cannot use (a flipped bit in an enumeration, "maybe" for a flag, text or 1e30 for a line,
// not-a-number for a position) stops the restore with one reason instead of loading into a
// state that fails later.
//
//   SavedReadScope scope;                          // the restore: collects the first refusal
//   {
//       SavedReadPlace place("object 'bg'");       // what is being read, innermost wins
//       int line = 0;
//       if (!ReadSavedInt(node, "readlineno", 0, kMaxLine, line)) return nullptr;
//   }
//   if (scope.Failed()) refuse(scope.Reason());    // "object 'bg': readlineno is not a whole number: 'abc'"
//
// An absent attribute leaves the value as it was and is no fault (older saves lack newer
// attributes), unless the reader says it is required. Outside a scope a refusal is logged as an
// error. Engine thread (the scope is per thread).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
} // namespace pugi

namespace kmr {

class NFilepath;

// Collects the first refusal made on this thread while it lives; scopes nest, the outer one
// takes over again when the inner one ends.
class SavedReadScope {
public:
    SavedReadScope();
    ~SavedReadScope();
    SavedReadScope(const SavedReadScope&) = delete;
    SavedReadScope& operator=(const SavedReadScope&) = delete;

    bool Failed() const { return !_reason.empty(); }
    const std::string& Reason() const { return _reason; }

private:
    friend bool HoldSavedReadError(const std::wstring& text);
    friend std::string LastHeldSavedReadError();
    friend void RefuseSavedValue(std::string_view attribute, std::string_view why);
    friend bool SavedFilePresent(const NFilepath& path, std::string_view attribute, std::string_view kind);
    SavedReadScope* _outer;
    std::string _reason;
    // Project files found present in this restore: a glyph per face names its font.
    std::vector<std::wstring> _present;
    // Errors logged while the scope lives (HoldSavedReadError).
    std::vector<std::wstring> _heldErrors;
};

// Names what is read while it lives ("Parsers: script 'scripts/main.txt'", "object 'bg'"); the
// innermost place names a refusal.
class SavedReadPlace {
public:
    explicit SavedReadPlace(std::string place);
    ~SavedReadPlace();
    SavedReadPlace(const SavedReadPlace&) = delete;
    SavedReadPlace& operator=(const SavedReadPlace&) = delete;

private:
    friend std::string CurrentSavedReadPlace();
    SavedReadPlace* _outer;
    std::string _place;
};
std::string CurrentSavedReadPlace();

// Records "<place>: <attribute> <why>" as the refusal of the current scope (the first one
// counts), or logs it as an error outside any scope.
void RefuseSavedValue(std::string_view attribute, std::string_view why);
// An error logged on this thread while a scope lives is held back (true) instead of shown: a
// refused restore has one message, its refusal, and the held errors go to the log as plain lines
// when the scope ends; a restore that went through shows them as errors then.
bool HoldSavedReadError(const std::wstring& text);
// The last error held back in the current scope, for a refusal that has no reason of its own;
// empty when there is none.
std::string LastHeldSavedReadError();
// Whether the current scope already holds a refusal (false outside a scope).
bool SavedReadFailed();
// Whether a scope is open on this thread: readers shared with other documents check strictly
// only then.
bool SavedReadActive();

// A whole decimal number within [min, max].
bool ReadSavedInt(const pugi::xml_node& node, const char* name, std::int64_t min, std::int64_t max,
                  std::int32_t& value, bool required = false);
bool ReadSavedInt64(const pugi::xml_node& node, const char* name, std::int64_t min, std::int64_t max,
                    std::int64_t& value, bool required = false);
// A finite number within [min, max] (by default any finite float).
bool ReadSavedFloat(const pugi::xml_node& node, const char* name, float& value, bool required = false,
                    double min = -3.4028234663852886e38, double max = 3.4028234663852886e38);
bool ReadSavedDouble(const pugi::xml_node& node, const char* name, double& value, bool required = false);
// "true" or "false" as saves write them ("1" and "0" too).
bool ReadSavedBool(const pugi::xml_node& node, const char* name, bool& value, bool required = false);
// A whole number that is one of `allowed`.
bool ReadSavedChoice(const pugi::xml_node& node, const char* name, std::initializer_list<std::uint32_t> allowed,
                     std::uint32_t& value, bool required = false);
// During a restore, whether a file of the project (the published store included) is at the data
// path; when none is, refuses `attribute` with "names a <kind> this project does not have: '<path>'"
// so that the one message names the file, and no loader reports it again. Each path is looked up
// once per restore. Outside a restore: true, and the loader reports as it always has.
bool SavedFilePresent(const NFilepath& path, std::string_view attribute, std::string_view kind);
// The checks alone, for text a reader already holds: the reason when it is no such value.
bool ParseSavedInt(std::string_view text, std::int64_t& value);
bool ParseSavedDouble(std::string_view text, double& value);

} // namespace kmr

/*
 * Turns the attribute text of a saved XML document into checked numbers, flags and choices, and
 * gathers refusals in per-thread state. Two thread-local pointers name the innermost scope and
 * place; each object remembers the one it displaced and puts it back in its destructor, so they
 * must end in reverse order of creation, as locals do. The readers find the attribute through
 * Present, parse it, check it, and write the caller's variable only once it has passed. A failure
 * goes through RefuseSavedValue, which puts the current place in front and gives the text to the
 * scope, or to the log when there is none.
 */
#include "foundation/SavedValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/FloatParse.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr {

namespace {

thread_local SavedReadScope* t_scope = nullptr;
thread_local SavedReadPlace* t_place = nullptr;

// The value as quoted in a reason, cut short: a hostile save may hold megabytes in one attribute.
std::string Quoted(std::string_view text, std::size_t shownBytes = 40) {
    std::string shown(text.substr(0, shownBytes));
    if (text.size() > shownBytes) shown += "...";
    return "'" + shown + "'";
}

// The attribute, or a refusal when it is missing and required. `found` tells whether to read it.
bool Present(const pugi::xml_node& node, const char* name, bool required, pugi::xml_attribute& attribute) {
    attribute = node.attribute(name);
    // An attribute that is there but empty counts as present, so even an optional one written as
    // "" reaches the parser and is refused there.
    if (attribute) return true;
    if (required) RefuseSavedValue(name, "is missing");
    return false;
}

} // namespace

SavedReadScope::SavedReadScope() : _outer(t_scope) { t_scope = this; }
SavedReadScope::~SavedReadScope() {
    // Unlinked before the loop, so a HoldSavedReadError call made while logging reaches the outer
    // scope or none, not the vector being walked. The refusal itself is not passed outward:
    // whoever opens a nested scope must ask Failed() before it ends.
    t_scope = _outer;
    for (std::wstring& error : _heldErrors) {
        if (Failed()) {
            LogText(LOG_INFO, L"(not shown: the load was refused) " + error);
        } else {
            LogText(LOG_ERROR, std::move(error));
        }
    }
}

bool HoldSavedReadError(const std::wstring& text) {
    if (!t_scope) return false;
    // A hostile save could log an error per object: the first ones tell what went wrong.
    constexpr std::size_t kMaxHeldErrors = 64;
    // Past the limit the text is dropped but the answer stays true, so a 65th error is neither
    // kept nor left to the caller.
    if (t_scope->_heldErrors.size() < kMaxHeldErrors) t_scope->_heldErrors.push_back(text);
    return true;
}

std::string LastHeldSavedReadError() {
    if (!t_scope || t_scope->_heldErrors.empty()) return {};
    std::string text = NHelper::WStringToUtf8(t_scope->_heldErrors.back().substr(0, 300));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

SavedReadPlace::SavedReadPlace(std::string place) : _outer(t_place), _place(std::move(place)) { t_place = this; }
SavedReadPlace::~SavedReadPlace() { t_place = _outer; }

std::string CurrentSavedReadPlace() { return t_place ? t_place->_place : std::string(); }

void RefuseSavedValue(std::string_view attribute, std::string_view why) {
    std::string reason = CurrentSavedReadPlace();
    if (!reason.empty()) reason += ": ";
    reason += attribute;
    // An empty attribute name leaves out its space: place "object 'bg'" with why "is missing"
    // gives "object 'bg': is missing".
    if (!attribute.empty()) reason += ' ';
    reason += why;
    if (!t_scope) {
        KMR_LOG_ERROR("saved value refused: {}", reason);
        return;
    }
    // Failed() means a non-empty reason, so a refusal needs some text to count.
    if (t_scope->_reason.empty()) t_scope->_reason = std::move(reason);
}

bool SavedReadFailed() { return t_scope && t_scope->Failed(); }

bool SavedReadActive() { return t_scope != nullptr; }

bool ParseSavedInt(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Reaching the end is part of the test: "12px" stops at the "p" and fails, though `value` then
    // already holds 12. Leading spaces and a "+" fail as well, and so does a number beyond 64
    // bits.
    return error == std::errc() && at == end && !text.empty();
}

bool ParseSavedDouble(std::string_view text, double& value) {
    // Through our own reader: the browser build's standard library reads no floats with from_chars.
    const char* end = text.data() + text.size();
    const NHelper::FloatParseResult result = NHelper::ParseDouble(text.data(), end, value);
    return result.ec == std::errc() && result.end == end && !text.empty() && std::isfinite(value);
}

namespace {

// The attribute as a whole number, refused by name when it is none.
bool ReadWholeNumber(const pugi::xml_attribute& attribute, const char* name, std::int64_t& read) {
    if (ParseSavedInt(attribute.value(), read)) return true;
    RefuseSavedValue(name, "is not a whole number: " + Quoted(attribute.value()));
    return false;
}

} // namespace

bool ReadSavedInt64(const pugi::xml_node& node, const char* name, std::int64_t min, std::int64_t max,
                    std::int64_t& value, bool required) {
    pugi::xml_attribute attribute;
    // Present is false for both kinds of absence: an optional one becomes success with `value`
    // untouched, a required one, already refused, becomes failure.
    if (!Present(node, name, required, attribute)) return !required;
    std::int64_t read = 0;
    if (!ReadWholeNumber(attribute, name, read)) return false;
    if (read < min || read > max) {
        RefuseSavedValue(name, Quoted(attribute.value()) + " is outside " + std::to_string(min) + " to " +
                                   std::to_string(max));
        return false;
    }
    value = read;
    return true;
}

bool ReadSavedInt(const pugi::xml_node& node, const char* name, std::int64_t min, std::int64_t max,
                  std::int32_t& value, bool required) {
    // Starts from the caller's value, so that an absent optional attribute comes back unchanged
    // through the cast below.
    std::int64_t read = value;
    // Narrowing the bounds first keeps the cast lossless: with a `max` of 5000000000 the limit
    // becomes 2147483647, and a saved 3000000000 is refused instead of wrapping.
    min = std::max<std::int64_t>(min, std::numeric_limits<std::int32_t>::min());
    max = std::min<std::int64_t>(max, std::numeric_limits<std::int32_t>::max());
    if (!ReadSavedInt64(node, name, min, max, read, required)) return false;
    value = static_cast<std::int32_t>(read);
    return true;
}

bool ReadSavedDouble(const pugi::xml_node& node, const char* name, double& value, bool required) {
    pugi::xml_attribute attribute;
    if (!Present(node, name, required, attribute)) return !required;
    double read = 0;
    if (!ParseSavedDouble(attribute.value(), read)) {
        RefuseSavedValue(name, "is not a finite number: " + Quoted(attribute.value()));
        return false;
    }
    value = read;
    return true;
}

bool ReadSavedFloat(const pugi::xml_node& node, const char* name, float& value, bool required, double min,
                    double max) {
    // The range test below also sees this starting value when an optional attribute is absent, so
    // the caller's default must itself lie within [min, max].
    double read = value;
    if (!ReadSavedDouble(node, name, read, required)) return false;
    // Compared as a double, before narrowing: 1e39 is a finite double but beyond any float, and
    // the default bounds stop it here.
    if (read < min || read > max) {
        RefuseSavedValue(name, Quoted(node.attribute(name).value()) + " is out of range");
        return false;
    }
    value = static_cast<float>(read);
    return true;
}

bool ReadSavedBool(const pugi::xml_node& node, const char* name, bool& value, bool required) {
    pugi::xml_attribute attribute;
    if (!Present(node, name, required, attribute)) return !required;
    const std::string_view text = attribute.value();
    // The match is exact and case-sensitive, so "True" or "yes" is refused.
    if (text == "true" || text == "1") {
        value = true;
    } else if (text == "false" || text == "0") {
        value = false;
    } else {
        RefuseSavedValue(name, "is neither true nor false: " + Quoted(text));
        return false;
    }
    return true;
}

bool ReadSavedChoice(const pugi::xml_node& node, const char* name, std::initializer_list<std::uint32_t> allowed,
                     std::uint32_t& value, bool required) {
    pugi::xml_attribute attribute;
    if (!Present(node, name, required, attribute)) return !required;
    std::int64_t read = 0;
    if (!ReadWholeNumber(attribute, name, read)) return false;
    for (const std::uint32_t choice : allowed) {
        // Compared in 64 bits, so that 4294967297 is not cut down to a permitted 1, nor -1 taken
        // for 4294967295.
        if (read == static_cast<std::int64_t>(choice)) {
            value = choice;
            return true;
        }
    }
    RefuseSavedValue(name, Quoted(attribute.value()) + " is none of the values it may take");
    return false;
}

bool SavedFilePresent(const NFilepath& path, std::string_view attribute, std::string_view kind) {
    // The message is there to name the file: a project path is shown whole, a hostile one cut.
    constexpr std::size_t kShownPath = 260;
    if (!t_scope) return true;
    const std::wstring& name = path.GetFilepath();
    std::vector<std::wstring>& present = t_scope->_present;
    // Only paths that were found are in this list, and it belongs to the innermost scope, so a
    // nested scope starts with an empty one.
    if (std::find(present.begin(), present.end(), name) != present.end()) return true;
    // The stream is what every loader reads, so a file only the published store holds counts.
    if (!name.empty() && CStreamLoadMgr::Exists() &&
        CStreamLoadMgr::GetInstance().get_stream(path, kCacheNone, kLocationData)) {
        present.push_back(name);
        return true;
    }
    RefuseSavedValue(attribute, "names a " + std::string(kind) + " this project does not have: " +
                                    Quoted(NHelper::WStringToUtf8(name), kShownPath));
    return false;
}

} // namespace kmr

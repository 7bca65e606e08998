/*
 * Keeps four replaceable callbacks and passes the variable look-up's questions on to them. A
 * setter overwrites the earlier callback outright, and the readers test their slot on each call,
 * so a source can be installed or removed between any two look-ups.
 */
#include "vars/VariableSources.h"

#include <utility>

namespace kmr {

namespace {
VariableTableLookup g_parserLookup;
VariableTableLookup g_systemLookup;
BacklogScrollSource g_backlogSource;
LocationTextSource g_locationSource;
} // namespace

void SetParserVariableLookup(VariableTableLookup lookup) { g_parserLookup = std::move(lookup); }
void SetSystemVariableLookup(VariableTableLookup lookup) { g_systemLookup = std::move(lookup); }
void SetBacklogScrollSource(BacklogScrollSource source) { g_backlogSource = std::move(source); }
void SetLocationTextSource(LocationTextSource source) { g_locationSource = std::move(source); }

namespace variable_sources {

VNVar* FindParserVariable(const std::wstring& name, bool forWrite) {
    // Calling an empty std::function throws std::bad_function_call, so the slot is tested before
    // the call.
    return g_parserLookup ? g_parserLookup(name, forWrite) : nullptr;
}

VNVar* FindSystemVariable(const std::wstring& name, bool forWrite) {
    return g_systemLookup ? g_systemLookup(name, forWrite) : nullptr;
}

std::optional<float> BacklogScrollFraction() {
    return g_backlogSource ? g_backlogSource() : std::nullopt;
}

std::optional<std::wstring> CurrentLocationText() {
    if (!g_locationSource) return std::nullopt;
    return g_locationSource();
}

} // namespace variable_sources

} // namespace kmr

#pragma once
// What the script layer reads and writes in the novel's system state, without depending on it.
// The core registers the state's hooks while it exists (state/SysVarsSeams.cpp); a missing
// hook, or one that finds no current system state, means "nothing there": no event handler, no
// user variable, no global-data document (read lines are then neither kept nor found). Engine
// thread only. User variables are read through variable_sources
// (vars/VariableSources.h).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

namespace kmr {

class NFilepath;
struct VNVar;

struct ScriptStateHooks {
    // The command line registered for the script event and trigger, as stored (it may be empty);
    // null when none is registered.
    std::function<const std::wstring*(const std::wstring& name, std::int32_t triggerOn)> eventHandler;
    // Registers the line for the event and trigger, replacing any other.
    std::function<void(const std::wstring& name, std::int32_t triggerOn, const std::wstring& line)> setEventHandler;
    // The user variable of that name in the latest version, added (empty) when missing.
    std::function<VNVar*(const std::wstring& name)> addUserVariable;
    // The current message-box dialog script; false without a system state.
    std::function<bool(NFilepath& path)> dialogScript;
    // The unique id of the parser under which other scripts are held ("prevent scripts"); -1 when
    // none is.
    std::function<std::int32_t()> scriptsHeldUnder;
    // Lets the held scripts run again (no parser holds them any more).
    std::function<void()> releaseHeldScripts;
    // The path prefixes of the scripts that may not load, as stored.
    std::function<std::vector<std::wstring>()> scriptsPreventedFromLoading;
    // The screen-space stack, which a rollback or a load restores with the rest of the state.
    // Its depth; -1 without a system state.
    std::function<std::int32_t()> screenSpaceDepth;
    // The unique id of the top screen space's base parser; -1 with an empty stack.
    std::function<std::int32_t()> topScreenSpaceParserId;
    // Names the parser as the base screen space's source, unless it already is (a state loaded
    // or copied already names it: no new version then). Nothing with an empty stack.
    std::function<void(std::int32_t uniqueId)> setBaseScreenSpaceParser;
    // As a main parser starts: drops the stack's versions ahead of the current one; false when
    // the stack is then empty (a broken state).
    std::function<bool()> dropFutureScreenSpaces;
    // Back to the stack the state started with.
    std::function<void()> resetScreenSpaces;
    // The current text read method (0 normal, 1 auto, 2 skip), for reading and writing in place;
    // null without a system state.
    std::function<std::uint8_t*()> textReadMethod;
    // The text skip method (0 skips unread text too, 1 stops at it), in place as above; null
    // without a system state.
    std::function<std::uint8_t*()> textSkipMethod;
    // The user variable of that name in the latest version, read or written in place: the read
    // check of every line must not start a line version. Null when it is missing or there is no
    // system state.
    std::function<VNVar*(const std::wstring& name, bool forWrite)> latestUserVariable;
    // The global-data document, which keeps the read lines of every script between sessions.
    std::function<pugi::xml_document*()> globalDoc;
};

// The installed hooks; reset with = {} between tests.
ScriptStateHooks& GetScriptStateHooks();

} // namespace kmr

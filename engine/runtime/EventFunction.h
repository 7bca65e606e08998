#pragma once
// A deferred function: work handed to the engine thread and run once per tick by CoreMgr.
// The kind and name let a poster merge a duplicate into one queued entry and let the engine
// purge whole groups (after a rollback, a load, a pause, a modal message box).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kmr {

namespace EventFunctionKind {
enum : int {
    general = 0,           // never merged
    engine = 1,            // never merged, survives every general purge
    input = 2,
    persistentScript = 3,  // kept by the purges of screen-space end and "clear"
    object = 4,            // named after a scene object; may require it to exist
    scriptLine = 5,
    parseEvent = 6,        // a parser waiting for parse events waits while one is queued
    collision = 7,
    keyTrigger = 8,
};
} // namespace EventFunctionKind

// How a push treats an entry of the same kind and name already in the queue.
namespace EventFunctionPushMode {
enum : std::uint8_t {
    replace = 0,     // the queued entry takes the new callback and keeps its place
    moveToBack = 1,  // the queued entry is dropped and the new one appended
    append = 2,      // no merge; any other value behaves the same
};
} // namespace EventFunctionPushMode

struct EventFunction {
    EventFunction() = default;
    EventFunction(std::wstring name, std::function<void()> callback)
        : name(std::move(name)), callback(std::move(callback)) {}

    // Named after the object; dropped unrun when no scene object of that name exists any more.
    static EventFunction ForObject(std::wstring objectName, std::function<void()> callback);
    static EventFunction ForKeyTrigger(const std::wstring& keyName, std::function<void()> callback);
    static EventFunction ForEngine(std::function<void()> callback);

    int kind = EventFunctionKind::input;
    std::wstring name;
    std::function<void()> callback;
    // Written by the push: the mode it was last queued with.
    std::uint8_t pushMode = EventFunctionPushMode::append;
    bool requiresObject = false;
};

struct EventFunctionEntry {
    // The main script line when the entry was queued; outside play mode an entry from a line
    // the main parser has not reached (after a rollback) is dropped.
    std::int32_t line = 0;
    EventFunction function;
};

} // namespace kmr

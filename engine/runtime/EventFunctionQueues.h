#pragma once
// The two queues of deferred event functions: work handed to the engine thread (a regular
// queue, cut by the frame budget in play mode, and an immediate one that always runs whole).
// The core owns one and runs them once per tick; every area pushes through
// CoreHelper::PushEventFunction.
//
// The pushes are safe on any thread; everything else runs on the engine thread. A function
// queued while the queues are being processed runs in the next processing.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "runtime/EventFunction.h"

namespace kmr {

class CEventFunctionQueues {
public:
    CEventFunctionQueues() = default;
    CEventFunctionQueues(const CEventFunctionQueues&) = delete;
    CEventFunctionQueues& operator=(const CEventFunctionQueues&) = delete;
    // Queued functions never run.
    ~CEventFunctionQueues() { DropAll(); }

    // Pushing a function without a callback is refused with a failed check.
    void Push(EventFunction function, std::uint8_t pushMode);
    void PushImmediate(EventFunction function, std::uint8_t pushMode);
    // Runs both queues once; true when at least one function ran. With immediate false and in
    // play mode the regular queue stops at the frame budget (after at least one function) and
    // keeps the rest, unchanged and in order, ahead of anything queued meanwhile.
    bool Process(bool immediate);
    // Removes from both queues every entry whose kind is neither engine nor in kindsToKeep.
    void Remove(const std::set<int>& kindsToKeep);
    // Removes from both queues every entry whose kind is in kinds.
    void RemoveKinds(const std::set<int>& kinds);
    bool HasParseEventPending() const;
    // Drops the regular queue unrun; the immediate queue is left as it is.
    void ClearRegular();
    // Drops both queues unrun.
    void DropAll();

    // How the queues learn whether a scene object of a name exists, for functions that require
    // their object; without one no object exists.
    using SceneObjectLookup = std::function<bool(const std::wstring& name)>;
    void SetSceneObjectLookup(SceneObjectLookup lookup);

private:
    using Queue = std::deque<EventFunctionEntry>;

    void PushTo(Queue& queue, EventFunction function, std::uint8_t pushMode);
    bool ProcessQueue(Queue& queue, bool immediate);

    // One lock for both queues, held only to push, remove, scan or move a queue out, never
    // while a callback runs or is destroyed: not recursive, and nothing that can push (a
    // callback, or the release of what a callback captured) ever runs while it is held.
    mutable std::mutex _mutex;
    Queue _regular;
    Queue _immediate;
    SceneObjectLookup _sceneObjectLookup;
};

} // namespace kmr

#pragma once
// The engine core: the stack of novel states, the engine application and the two queues of
// deferred event functions. Start-up, the tick, the draw and shut-down build on this.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/EventFunction.h"
#include "foundation/Singleton.h"

namespace CoreApp {
class MyAppAbstract;
}

namespace kmr {

class VNState;

class CoreMgr : public CoreUtility::Singleton<CoreMgr> {
public:
    // The application owns the core; the core only points back to it.
    explicit CoreMgr(CoreApp::MyAppAbstract* app);
    // Drops the novel states, then both queues; queued functions never run.
    virtual ~CoreMgr();

    CoreApp::MyAppAbstract* GetApp() const { return _app; }

    // Deferred event functions. The pushes are safe on any thread; everything else runs on the
    // engine thread. A function queued while the queues are being processed runs in the next
    // processing. Pushing a function without a callback is refused with a failed check.
    void PushEventFunction(EventFunction function, std::uint8_t pushMode);
    // The immediate queue always runs whole, never cut by the frame budget.
    void PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode);
    // Runs both queues once; true when at least one function ran. With immediate false and in
    // play mode the regular queue stops at the frame budget (after at least one function) and
    // keeps the rest, unchanged and in order, ahead of anything queued meanwhile.
    bool ProcessEventFunctionQueues(bool immediate);
    // Removes from both queues every entry whose kind is neither engine nor in kindsToKeep.
    void RemoveEventFunctions(const std::set<int>& kindsToKeep);
    // Removes from both queues every entry whose kind is in kinds.
    void RemoveEventFunctionsOfKinds(const std::set<int>& kinds);
    bool HasParseEventPending() const;
    // Drops the regular queue unrun (shut-down); the immediate queue is left as it is.
    void ClearEventFunctionQueue();

    // How the queues learn whether a scene object of a name exists, for functions that require
    // their object. The object manager installs it; without one no object exists.
    using SceneObjectLookup = std::function<bool(const std::wstring& name)>;
    void SetSceneObjectLookup(SceneObjectLookup lookup);

    // The stack of novel states; the back is the current one. Engine thread only.
    std::deque<std::shared_ptr<VNState>> vnstates;

private:
    using EventFunctionQueue = std::deque<EventFunctionEntry>;

    void PushTo(EventFunctionQueue& queue, EventFunction function, std::uint8_t pushMode);
    bool ProcessEventFunctionQueue(EventFunctionQueue& queue, bool immediate);
    void DropEventFunctionQueues();

    // Both queues share one mutex, held only to push, remove, scan or move a queue out, never
    // while a callback runs or is destroyed.
    EventFunctionQueue _eventFunctionQueue;
    EventFunctionQueue _eventFunctionQueue_immediate;
    CoreApp::MyAppAbstract* _app = nullptr;
    SceneObjectLookup _sceneObjectLookup;
};

} // namespace kmr

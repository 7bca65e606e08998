// The deferred event-function queues of CoreMgr.

#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreMgr.h"
#include "core/CoreVars.h"
#include "core/TimeMgr.h"
#include "foundation/Log.h"

namespace kmr {

namespace {

// One lock for both queues. Not recursive: nothing that can push (a callback, or the release
// of what a callback captured) ever runs while it is held.
std::mutex _eventFunctionQueueMutex;

// A queue processing this slow is logged: it shows in the frame rate.
constexpr float kSlowProcessingMs = 3;

bool Merges(int kind, std::uint8_t pushMode) {
    if (kind == EventFunctionKind::general || kind == EventFunctionKind::engine) return false;
    return pushMode == EventFunctionPushMode::replace || pushMode == EventFunctionPushMode::moveToBack;
}

template <typename Queue, typename Predicate>
void EraseInto(Queue& queue, std::vector<EventFunctionEntry>& erased, Predicate matches) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (matches(it->function.kind)) {
            erased.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

EventFunction EventFunction::ForObject(std::wstring objectName, std::function<void()> callback) {
    EventFunction function(std::move(objectName), std::move(callback));
    function.kind = EventFunctionKind::object;
    function.requiresObject = true;
    return function;
}

EventFunction EventFunction::ForKeyTrigger(const std::wstring& keyName, std::function<void()> callback) {
    EventFunction function(L"key:" + keyName, std::move(callback));
    function.kind = EventFunctionKind::keyTrigger;
    return function;
}

EventFunction EventFunction::ForEngine(std::function<void()> callback) {
    EventFunction function(std::wstring(), std::move(callback));
    function.kind = EventFunctionKind::engine;
    return function;
}

void CoreMgr::PushEventFunction(EventFunction function, std::uint8_t pushMode) {
    PushTo(_eventFunctionQueue, std::move(function), pushMode);
}

void CoreMgr::PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode) {
    PushTo(_eventFunctionQueue_immediate, std::move(function), pushMode);
}

void CoreMgr::PushTo(EventFunctionQueue& queue, EventFunction function, std::uint8_t pushMode) {
    KMR_CHECK_INFO(function.callback != nullptr,
                   fmt::format(L"event function without a callback. kind: {} name: '{}'", function.kind, function.name));
    if (!function.callback) return;

    // Read before taking the queue lock: the line comes from the value the parser manager
    // publishes, so a push never waits on another manager's lock while holding this one.
    const std::int32_t line = CoreHelper::CoreVars().GetMainParserLine();
    function.pushMode = pushMode;

    // Whatever the merge drops is released after the lock is gone: a callback's captures may
    // push work of their own when they are destroyed.
    std::function<void()> replacedCallback;
    EventFunctionEntry removedEntry;

    std::lock_guard lock(_eventFunctionQueueMutex);
    if (Merges(function.kind, pushMode)) {
        auto match = queue.begin();
        for (; match != queue.end(); ++match) {
            if (match->function.kind == function.kind && match->function.name == function.name) break;
        }
        if (match != queue.end()) {
            if (pushMode == EventFunctionPushMode::replace) {
                replacedCallback = std::exchange(match->function.callback, std::move(function.callback));
                return;
            }
            removedEntry = std::move(*match);
            queue.erase(match);
        }
    }
    queue.push_back(EventFunctionEntry{line, std::move(function)});
}

bool CoreMgr::ProcessEventFunctionQueues(bool immediate) {
    bool ranRegular = false;
    bool ranImmediate = false;
    {
        LogClock clock("_eventFunctionQueue", kSlowProcessingMs);
        ranRegular = ProcessEventFunctionQueue(_eventFunctionQueue, immediate);
    }
    {
        LogClock clock("_eventFunctionQueue_immediate", kSlowProcessingMs);
        ranImmediate = ProcessEventFunctionQueue(_eventFunctionQueue_immediate, true);
    }
    return ranRegular || ranImmediate;
}

bool CoreMgr::ProcessEventFunctionQueue(EventFunctionQueue& queue, bool immediate) {
    // The work of one processing is fixed here; whatever the callbacks push waits for the next.
    EventFunctionQueue pending;
    {
        std::lock_guard lock(_eventFunctionQueueMutex);
        pending.swap(queue);
    }

    const kmr::CoreVars& vars = CoreHelper::CoreVars();
    bool ran = false;
    while (!pending.empty()) {
        if (!immediate && ran && vars.gameplaymode && CTimeMgr::Exists() &&
            CTimeMgr::GetInstance().IsFrameBudgetExceeded()) {
            // The rest goes back ahead of anything queued meanwhile, exactly as it was: a
            // re-push would restamp its lines, reorder it behind newer entries and let an
            // older callback overwrite a newer one of the same kind and name.
            std::lock_guard lock(_eventFunctionQueueMutex);
            _eventFunctionQueue.insert(_eventFunctionQueue.begin(), std::make_move_iterator(pending.begin()),
                                       std::make_move_iterator(pending.end()));
            pending.clear();
            break;
        }

        EventFunctionEntry entry = std::move(pending.front());
        pending.pop_front();

        if (!vars.gameplaymode && entry.line > vars.GetMainParserLine()) continue;
        if (entry.function.requiresObject && entry.function.kind == EventFunctionKind::object &&
            !(_sceneObjectLookup && _sceneObjectLookup(entry.function.name))) {
            continue;
        }
        entry.function.callback();
        ran = true;
    }
    return ran;
}

void CoreMgr::RemoveEventFunctions(const std::set<int>& kindsToKeep) {
    std::vector<EventFunctionEntry> erased;
    std::lock_guard lock(_eventFunctionQueueMutex);
    const auto matches = [&](int kind) { return kind != EventFunctionKind::engine && kindsToKeep.count(kind) == 0; };
    EraseInto(_eventFunctionQueue, erased, matches);
    EraseInto(_eventFunctionQueue_immediate, erased, matches);
}

void CoreMgr::RemoveEventFunctionsOfKinds(const std::set<int>& kinds) {
    std::vector<EventFunctionEntry> erased;
    std::lock_guard lock(_eventFunctionQueueMutex);
    const auto matches = [&](int kind) { return kinds.count(kind) != 0; };
    EraseInto(_eventFunctionQueue, erased, matches);
    EraseInto(_eventFunctionQueue_immediate, erased, matches);
}

bool CoreMgr::HasParseEventPending() const {
    std::lock_guard lock(_eventFunctionQueueMutex);
    for (const EventFunctionQueue* queue : {&_eventFunctionQueue, &_eventFunctionQueue_immediate}) {
        for (const EventFunctionEntry& entry : *queue) {
            if (entry.function.kind == EventFunctionKind::parseEvent) return true;
        }
    }
    return false;
}

void CoreMgr::ClearEventFunctionQueue() {
    EventFunctionQueue dropped;
    std::lock_guard lock(_eventFunctionQueueMutex);
    dropped.swap(_eventFunctionQueue);
}

void CoreMgr::DropEventFunctionQueues() {
    EventFunctionQueue droppedImmediate;
    EventFunctionQueue dropped;
    {
        std::lock_guard lock(_eventFunctionQueueMutex);
        droppedImmediate.swap(_eventFunctionQueue_immediate);
        dropped.swap(_eventFunctionQueue);
    }
    droppedImmediate.clear();
    dropped.clear();
}

void CoreMgr::SetSceneObjectLookup(SceneObjectLookup lookup) { _sceneObjectLookup = std::move(lookup); }

} // namespace kmr

#include "runtime/EventFunctionQueues.h"

#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"

namespace kmr {

namespace {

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

void CEventFunctionQueues::Push(EventFunction function, std::uint8_t pushMode) {
    PushTo(_regular, std::move(function), pushMode);
}

void CEventFunctionQueues::PushImmediate(EventFunction function, std::uint8_t pushMode) {
    PushTo(_immediate, std::move(function), pushMode);
}

void CEventFunctionQueues::PushTo(Queue& queue, EventFunction function, std::uint8_t pushMode) {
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

    std::lock_guard lock(_mutex);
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

bool CEventFunctionQueues::Process(bool immediate) {
    bool ranRegular = false;
    bool ranImmediate = false;
    {
        LogClock clock("_eventFunctionQueue", kSlowProcessingMs);
        ranRegular = ProcessQueue(_regular, immediate);
    }
    {
        LogClock clock("_eventFunctionQueue_immediate", kSlowProcessingMs);
        ranImmediate = ProcessQueue(_immediate, true);
    }
    return ranRegular || ranImmediate;
}

bool CEventFunctionQueues::ProcessQueue(Queue& queue, bool immediate) {
    // The work of one processing is fixed here; whatever the callbacks push waits for the next.
    Queue pending;
    {
        std::lock_guard lock(_mutex);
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
            std::lock_guard lock(_mutex);
            _regular.insert(_regular.begin(), std::make_move_iterator(pending.begin()),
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

void CEventFunctionQueues::Remove(const std::set<int>& kindsToKeep) {
    std::vector<EventFunctionEntry> erased;
    std::lock_guard lock(_mutex);
    const auto matches = [&](int kind) { return kind != EventFunctionKind::engine && kindsToKeep.count(kind) == 0; };
    EraseInto(_regular, erased, matches);
    EraseInto(_immediate, erased, matches);
}

void CEventFunctionQueues::RemoveKinds(const std::set<int>& kinds) {
    std::vector<EventFunctionEntry> erased;
    std::lock_guard lock(_mutex);
    const auto matches = [&](int kind) { return kinds.count(kind) != 0; };
    EraseInto(_regular, erased, matches);
    EraseInto(_immediate, erased, matches);
}

bool CEventFunctionQueues::HasParseEventPending() const {
    std::lock_guard lock(_mutex);
    for (const Queue* queue : {&_regular, &_immediate}) {
        for (const EventFunctionEntry& entry : *queue) {
            if (entry.function.kind == EventFunctionKind::parseEvent) return true;
        }
    }
    return false;
}

void CEventFunctionQueues::ClearRegular() {
    Queue dropped;
    std::lock_guard lock(_mutex);
    dropped.swap(_regular);
}

void CEventFunctionQueues::DropAll() {
    Queue droppedImmediate;
    Queue dropped;
    {
        std::lock_guard lock(_mutex);
        droppedImmediate.swap(_immediate);
        dropped.swap(_regular);
    }
    droppedImmediate.clear();
    dropped.clear();
}

void CEventFunctionQueues::SetSceneObjectLookup(SceneObjectLookup lookup) { _sceneObjectLookup = std::move(lookup); }

} // namespace kmr

#include "input/PickingMgr.h"

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "state/SysVars.h"
#include "state/VNState.h"

namespace kmr {

void CPickingMgr::Push(PickEntry entry) { _entries.push_back(std::move(entry)); }

void CPickingMgr::Update() {
    // Taken first: an action may post again, and that entry belongs to the next tick.
    std::vector<PickEntry> entries = std::move(_entries);
    _entries.clear();

    int range = 0;
    std::wstring space;
    if (CoreHelper::SysVars_Exists()) {
        SysVars& sys = CoreHelper::SysVars();
        const ScreenVars::ScreenSpaceStack& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
        if (!stack.empty()) space = stack.back().name;
        const InputVars::TouchFilterRangeStates& ranges = sys.input.touchFilterRange.getCurVal(true).Get();
        if (const auto found = ranges.find(space); found != ranges.end()) range = found->second;
    }

    if (range == 0) {
        _reported_space.clear();
        for (PickEntry& entry : entries) {
            if (entry.action) entry.action();
        }
        return;
    }
    if (range == 1) {
        _reported_space.clear();
        PickEntry* chosen = nullptr;
        for (PickEntry& entry : entries) {
            if (!chosen || entry.depth > chosen->depth) chosen = &entry;
        }
        if (chosen && chosen->action) chosen->action();
        return;
    }
    // A range the command refuses can still come from an older save. Nothing runs while it
    // stays; it is reported once per screen space and value rather than on every tick.
    if (space != _reported_space || range != _reported_range) {
        KMR_LOG_ERROR(L"CPickingMgr. Invalid button filter range: {}", range);
        _reported_space = space;
        _reported_range = range;
    }
}

} // namespace kmr

#pragma once
// What input reaches: key triggers, locked screen spaces, button wait groups and touch filters,
// each per screen space. Part of SysVars; engine thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "scene/LineTrackVar.h"
#include "state/CopyOnWrite.h"
#include "state/CurrentState.h"

namespace kmr {

struct InputVars {
    using NameSet = std::unordered_set<std::wstring>;

    struct KeyTriggerInfo {
        std::wstring trigger_function;
        std::wstring created_at;
        bool operator==(const KeyTriggerInfo&) const = default;
    };
    // Screen space -> engine key name -> key-state number -> trigger.
    using KeyTriggerMap =
        std::unordered_map<std::wstring,
                           std::unordered_map<std::wstring, std::unordered_map<std::uint8_t, KeyTriggerInfo>>>;

    struct ButtonWaitGroup {
        std::wstring prefix;  // the same as its key
        bool one_clicked = false;
        NameSet names;
        bool operator==(const ButtonWaitGroup&) const = default;
    };
    using ButtonWaitGroupStates = std::unordered_map<std::wstring, ButtonWaitGroup>;
    // Screen space -> range.
    using TouchFilterRangeStates = std::unordered_map<std::wstring, std::int32_t>;

    LineTrackVar<CopyOnWrite<KeyTriggerMap>> KeyTriggers;
    LineTrackVar<CopyOnWrite<NameSet>> input_locked_screenspaces;
    LineTrackVar<bool> keyTriggersActive{true};
    LineTrackVar<CopyOnWrite<ButtonWaitGroupStates>> btn_wait_group_prefixes;
    LineTrackVar<CopyOnWrite<TouchFilterRangeStates>> touchFilterRange;
};

} // namespace kmr

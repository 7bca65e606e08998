#pragma once
// The screen-space stack and the scripts kept from running under it. Part of SysVars; engine
// thread only.

#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>

#include "scene/LineTrackVar.h"
#include "state/CopyOnWrite.h"
#include "state/CurrentState.h"

namespace kmr {

struct ScreenVars {
    struct ScreenSpaceInfo {
        std::wstring name;
        std::int32_t source_parser_unique_id = -1;
        bool can_ignore_on_return_to_main = true;
        std::wstring created_at;  // the script position that opened it
        bool operator==(const ScreenSpaceInfo&) const = default;
    };
    using ScreenSpaceStack = std::list<ScreenSpaceInfo>;
    using NameSet = std::unordered_set<std::wstring>;

    // The name of the bottom screen space, which the stack starts with.
    static constexpr const wchar_t* kMainScreenSpace = L"vn_screen_space_main";

    // The stack starts with the main screen space alone.
    ScreenVars();

    LineTrackVar<CopyOnWrite<ScreenSpaceStack>> screenSpaceStack;
    LineTrackVar<std::int32_t> prevent_scripts_under_unique_id{-1};
    LineTrackVar<CopyOnWrite<NameSet>> scripts_to_prevent_load;
};

} // namespace kmr

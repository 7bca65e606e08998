#pragma once
// What the script runs with: the dialog script, error switches, macros, events and the user
// variables. Part of SysVars; engine thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/Filepath.h"
#include "scene/LineTrackVar.h"
#include "script/ScriptMacro.h"
#include "state/CopyOnWrite.h"
#include "state/CurrentState.h"
#include "vars/VNVar.h"

namespace kmr {

struct ScriptVars {
    struct MacroInfo {
        MacroInfo() = default;
        MacroInfo(std::wstring result, std::wstring created_at)
            : result(std::move(result)), created_at(std::move(created_at)) {}

        std::wstring result;
        std::wstring created_at;
        // The pattern compiled once for the line rules; filled on first use, shared by copies.
        mutable ScriptMacro compiled;
        bool operator==(const MacroInfo& other) const {
            return result == other.result && created_at == other.created_at;
        }
    };
    // Pattern (a regular expression; for command macros the registered command name) -> macro.
    using MacroRes = std::unordered_map<std::wstring, MacroInfo>;

    // Event name -> trigger kind -> command line. A struct, not an alias, so that the type stays
    // nameable as `struct ScriptVars::Events` beside the member.
    struct Events : std::unordered_map<std::wstring, std::unordered_map<std::int32_t, std::wstring>> {
        using unordered_map::unordered_map;
    };
    using UserVars = std::unordered_map<std::wstring, VNVar>;

    LineTrackVar<NFilepath> sysMsgboxScript;
    LineTrackVar<bool> errorOnNoCommandMatch{true};
    LineTrackVar<bool> errorOnSameLayerObjects{false};
    LineTrackVar<CopyOnWrite<MacroRes>> Macros;
    LineTrackVar<CopyOnWrite<MacroRes>> CommandMacros;
    LineTrackVar<CopyOnWrite<MacroRes>> StringMacros;
    LineTrackVar<CopyOnWrite<ScriptVars::Events>> Events;
    LineTrackVar<CopyOnWrite<UserVars>> Variables;
};

} // namespace kmr

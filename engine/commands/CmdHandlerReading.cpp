// How the reader goes through the text: skipping, automatic reading and the rule set that
// combines them (textReadVersion, textReadSkip, textReadAuto, textReadNormalForce, textSkipMode),
// and the line-tracked settings of the dialogue lines' automatic waits (textAutoWait,
// textAutoNewline, textOverflowAutoWait, restoreReadOnContinue). textReadNormal lives with
// continueRead in CmdHandlerWait.cpp.
//
// The switches are system variables, so they are saved and roll back with the game; the method
// in force is worked out by the main parser's CheckReadSkip, which each switch runs again at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "state/CopyOnWrite.h"
#include "state/SysVars.h"
#include "vars/VNVar.h"

namespace kmr::NCommands {

namespace {

constexpr const wchar_t* kSkipOn = L"vn_sysTextSkipOn";
constexpr const wchar_t* kAutoOn = L"vn_sysTextAutoOn";
constexpr const wchar_t* kNormalForce = L"vn_sysTextNormalForce";
constexpr const wchar_t* kReadVersion = L"vn_sysTextReadVersion";

// The variable table of the current line, a version of its own made when missing.
ScriptVars::UserVars& CurrentVariables() { return CoreHelper::ScriptVars().Variables.getCurValForWrite().Write(); }

void SetSystemNumber(const std::wstring& name, int number) {
    ScriptVars::UserVars& table = CurrentVariables();
    const auto value = static_cast<float>(number);
    if (auto found = table.find(name); found == table.end() || !found->second.SetFromNum(value)) {
        table.insert_or_assign(name, VNVar(value, VNVarRange::SYSTEM));
    }
}

int ReadVersion() {
    const ScriptVars::UserVars& table = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
    const auto found = table.find(kReadVersion);
    if (found == table.end() || !found->second.value) return 0;
    return static_cast<int>(found->second.GetNumber());
}

// The integer's low byte, as the one-byte settings keep it (257 is 1, -1 is 255).
std::uint8_t LowByte(int number) { return static_cast<std::uint8_t>(number); }

// The switch of token 1, or none when it is not exactly "true" or "false".
std::optional<bool> Switch(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return std::nullopt;
    return info.tokens[1] == L"true";
}

bool IsNumberArgument(const ParseInfo& info) { return NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1}); }

} // namespace

CommandResult Execute_textReadVersion(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!IsNumberArgument(info)) return CommandResult::invalid_tokens;
    const int version = ToWhole(info.tokens[1]).value_or(0);
    if (version != 0 && version != 1) return CommandResult::invalid_tokens;
    SetSystemNumber(kReadVersion, version);
    cmd_common::RecheckReadMethod();
    return CommandResult::success;
}

CommandResult Execute_textReadSkip(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<bool> on = Switch(info);
    if (!on) return CommandResult::invalid_tokens;
    if (*on) {
        CoreHelper::ReadingVars().textReadMethod = 2;
        cmd_common::SetSystemSwitch(kSkipOn, true);
        // Rule set 0 keeps skipping and automatic reading apart.
        if (ReadVersion() == 0) cmd_common::SetSystemSwitch(kAutoOn, false);
    } else {
        cmd_common::SetSystemSwitch(kSkipOn, false);
    }
    cmd_common::RecheckReadMethod();
    return CommandResult::success;
}

CommandResult Execute_textReadAuto(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<bool> on = Switch(info);
    if (!on) return CommandResult::invalid_tokens;
    cmd_common::SetSystemSwitch(kAutoOn, *on);
    if (*on && ReadVersion() == 0) cmd_common::SetSystemSwitch(kSkipOn, false);
    cmd_common::RecheckReadMethod();
    return CommandResult::success;
}

CommandResult Execute_textReadNormalForce(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::optional<bool> on = Switch(info);
    if (!on) return CommandResult::invalid_tokens;
    cmd_common::SetSystemSwitch(kNormalForce, *on);
    cmd_common::RecheckReadMethod();
    return CommandResult::success;
}

CommandResult Execute_textSkipMode(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!IsNumberArgument(info)) return CommandResult::invalid_tokens;
    SysVars& sys = CoreHelper::SysVars();
    sys.reading.textSkipMethod = LowByte(ToWhole(info.tokens[1]).value_or(0));
    // The player's choice outlives this run. The settings file keeps it as a signed byte.
    const int stored = static_cast<std::int8_t>(sys.reading.textSkipMethod);
    if (!NHelperXML::SaveConfigGameSetting(L"vn_sysTextSkipMethod", std::to_wstring(stored))) {
        // The save logged why; the method still holds for this run.
        return CommandResult::failed;
    }
    // Also mirrors the method into the scripts' read-only "vn_sysTextSkipMethod".
    sys.EraseFutureVersions();
    return CommandResult::success;
}

CommandResult Execute_textAutoWait(const ParseInfo& info) {
    if (!IsNumberArgument(info)) return CommandResult::invalid_tokens;
    CoreHelper::ReadingVars().textAutoWait.getCurValForWrite() =
        static_cast<TextAutoWaitMethod>(LowByte(ToWhole(info.tokens[1]).value_or(0)));
    return CommandResult::success;
}

CommandResult Execute_textAutoNewline(const ParseInfo& info) {
    const std::optional<bool> on = Switch(info);
    if (!on) return CommandResult::invalid_tokens;
    CoreHelper::ReadingVars().textAutoNewline.getCurValForWrite() = *on;
    return CommandResult::success;
}

CommandResult Execute_textOverflowAutoWait(const ParseInfo& info) {
    const std::optional<bool> on = Switch(info);
    if (!on) return CommandResult::invalid_tokens;
    CoreHelper::ReadingVars().textOverflowAutoWait.getCurValForWrite() = *on;
    return CommandResult::success;
}

CommandResult Execute_restoreReadOnContinue(const ParseInfo& info) {
    const std::optional<bool> on = Switch(info);
    if (!on) return CommandResult::invalid_tokens;
    CoreHelper::ReadingVars().restoreReadOnContinue.getCurValForWrite() = *on;
    return CommandResult::success;
}

} // namespace kmr::NCommands

// System messages, the window-title suffix and memory release.

#include <cstdint>
#include <cwchar>
#include <string>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/ResourceRelease.h"
#include "script/CommandHelper.h"
#include "script/ParserMgr.h"
#include "state/AssetVars.h"
#include "state/DisplayVars.h"

namespace kmr::NCommands {

namespace {

// The message, a blank line, and the parser stack when a script is running.
std::wstring WithParserStack(const std::wstring& message) {
    std::wstring text = message + L"\n\n";
    if (CParserMgr* parsers = cmd_common::Parsers()) text += parsers->GetStackDump();
    return text;
}

void ShowDialog(const std::wstring& message, const std::wstring& title) {
    if (!CoreHelper::Core_Exists()) return;
    CoreHelper::App().showSystemMessage(NHelper::WStringToUtf8(message), NHelper::WStringToUtf8(title));
}

} // namespace

CommandResult Execute_SystemDialog(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    const std::wstring message = cmd_common::Expanded(info.tokens[1]);
    // Only a quoted third token is a title; anything else leaves the default title.
    const bool hasTitle = info.tokens.size() > 2 && NHelper::CheckTokensAreQuoted(cmd_common::View(info.tokens), {2});
    ShowDialog(message, hasTitle ? cmd_common::Expanded(info.tokens[2]) : std::wstring());
    return CommandResult::success;
}

CommandResult Execute_SystemMessage(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    ShowDialog(WithParserStack(cmd_common::Expanded(info.tokens[1])), std::wstring());
    return CommandResult::success;
}

CommandResult Execute_SystemError(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    KMR_LOG_ERROR(L"{}", cmd_common::Expanded(info.tokens[1]));
    return CommandResult::success;
}

CommandResult Execute_SystemLog(const ParseInfo& info) {
    KMR_LOG_INFO(L"{}", WithParserStack(cmd_common::Expanded(info.tokens[1])));
    return CommandResult::success;
}

CommandResult Execute_setTitleSuffix(const ParseInfo& info) {
    const std::wstring suffix = cmd_common::Expanded(info.tokens[1]);
    if (!CoreHelper::Core_Exists() || !CoreHelper::SysVars_Exists()) {
        KMR_CHECK(CoreHelper::SysVars_Exists());
        return CommandResult::failed;
    }
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = suffix;
    return CommandResult::success;
}

CommandResult Execute_releaseUnusedMemory(const ParseInfo& info) {
    Release_UnusedResources(TokenIsKeyword(cmd_common::View(info.tokens), 1, L"all"));
    return CommandResult::success;
}

namespace {

// The bound in megabytes (0 or less: no bound), written at the current line.
bool SetReleaseUnusedMemoryAutoBound(std::int64_t megabytes) {
    KMR_LOG_INFO(L"setting releaseUnusedMemoryAutoBound: {} mbs", megabytes);
    if (!CoreHelper::Core_Exists() || !CoreHelper::SysVars_Exists()) {
        KMR_CHECK(CoreHelper::SysVars_Exists());
        return false;
    }
    // A negative bound means no bound, as 0 does, rather than a wrapped huge one.
    const std::uint64_t bytes = megabytes > 0 ? static_cast<std::uint64_t>(megabytes) * 1'000'000u : 0u;
    CoreHelper::AssetVars().releaseUnusedMemoryAutoBound.getCurValForWrite() = bytes;
    return true;
}

} // namespace

CommandResult Execute_releaseUnusedMemoryAutoBound(const ParseInfo& info) {
    if (!NHelper::IsNumberString(info.tokens[1])) return CommandResult::invalid_tokens;
    // At most eight digits before the point, so the bytes cannot overflow.
    const std::int64_t megabytes = std::wcstoll(info.tokens[1].c_str(), nullptr, 10);
    return SetReleaseUnusedMemoryAutoBound(megabytes) ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_createDummyCG(const ParseInfo&) { return CommandResult::deprecated; }

} // namespace kmr::NCommands

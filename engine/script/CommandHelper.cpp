#include "script/CommandHelper.h"

#include <memory>

#include "foundation/Log.h"
#include "scene/ObjHelper.h"
#include "script/Command.h"
#include "script/LineText.h"
#include "vars/ScriptServices.h"

namespace kmr {

namespace {

const CommandMgrData* Data() { return CCommandMgr::Exists() ? &CCommandMgr::GetInstance()._data : nullptr; }

CommandResult Unmatched(const ParseInfo& info) {
    if (GetScriptServices().ErrorOnNoCommandMatch()) {
        KMR_LOG_ERROR(L"unmatched line: '{}'", info.line);
        return CommandResult::unmatched_line;
    }
    KMR_LOG_WARNING(L"unmatched line: '{}'", info.line);
    return CommandResult::success;
}

CommandResult Handled(const ParseInfo& info, CommandResult result) {
    // The comment command opens a block; when the same line closes it again, nothing stays open
    // and the following lines must be read.
    if (result == CommandResult::comment_block && IsBlockCommentClosedOnLine(info.line)) return CommandResult::success;
    return result;
}

} // namespace

CommandResult DispatchCommand(const ParseInfo& info) {
    if (info.line.empty()) return CommandResult::success;
    const CommandMgrData* data = Data();
    if (!data) return Unmatched(info);

    if (!info.tokens.empty()) {
        if (auto found = data->commandNameMap.find(info.tokens.front()); found != data->commandNameMap.end()) {
            // Held here: a handler may rebuild the command manager (a settings reload) while it runs.
            const std::shared_ptr<NCommand> command = found->second;
            const auto [handled, result] = command->try_ExecuteCommand(info);
            // A named command that refuses the line is not offered to the prefix commands.
            return handled ? Handled(info, result) : Unmatched(info);
        }
    }
    // Iterating is safe: the loop only goes on while no handler has run.
    for (const auto& [name, prefixCommand] : data->prefixCommandMap) {
        const std::shared_ptr<NCommand> command = prefixCommand;
        const auto [handled, result] = command->try_ExecuteCommand(info);
        if (handled) return Handled(info, result);
    }
    return Unmatched(info);
}

std::wstring GetCmdOption(const std::wstring& key) {
    static const std::unordered_map<std::wstring, ScriptStringEntry> empty;
    const CommandMgrData* data = Data();
    const auto& cache = data ? data->cmdOptionMap : empty;
    auto iter = cache.find(key);
    KMR_CHECK_INFO(iter != cache.end(), fmt::format(L"unknown key: '{}'", key));
    if (iter == cache.end()) return L"unknown_option";
    return iter->second.display;
}

bool IsKeyword(const std::wstring& token, const std::wstring& key) {
    const CommandMgrData* data = Data();
    if (!data) return false;
    auto entry = data->cmdOptionMap.find(key);
    return entry != data->cmdOptionMap.end() && entry->second.aliases.contains(token);
}

bool TokenIsKeyword(const NHelper::TokenView& tokens, std::int32_t index, const std::wstring& key) {
    if (index < 0 || index >= tokens.count) return false;
    return IsKeyword(tokens[index], key);
}

NType GetObjTypeFromName(const std::wstring& text) {
    return GetObjTypeFromExpandedName(GetScriptServices().GetExpanded(text));
}

NType GetObjTypeFromExpandedName(const std::wstring& expanded) {
    const CommandMgrData* data = Data();
    if (!data) return NType::undefined;
    for (const auto& [type, entry] : data->typeMap) {
        if (entry.aliases.contains(expanded)) return type;
    }
    return NType::undefined;
}

std::wstring GetObjTypeName(NType type) {
    if (const CommandMgrData* data = Data()) {
        if (auto entry = data->typeMap.find(type); entry != data->typeMap.end()) return entry->second.display;
    }
    return ntype2str(type);
}

} // namespace kmr

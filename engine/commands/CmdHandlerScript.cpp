// Script flow: script access and read control, macros, jumps and script calls, and Lua.

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "core/CoreHelper.h"
#include "core/CoreMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Location.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptMacro.h"
#include "state/SysVars.h"

namespace kmr::NCommands {

namespace {

bool SysVarsReady() {
    if (CoreMgr::Exists() && CoreHelper::SysVars_Exists()) return true;
    KMR_CHECK(CoreHelper::SysVars_Exists());
    return false;
}

// The prefix as a project path; scripts write it from the project's top ("/Scripts/ending").
std::wstring PreventPrefix(const std::wstring& token) {
    const std::wstring expanded = cmd_common::Expanded(token);
    KMR_CHECK_INFO(!expanded.empty() && expanded.front() == L'/', expanded);
    return NFilepath(expanded).GetFilepath();
}

} // namespace

// ---- script access and read control ----

CommandResult Execute_scriptPrevent(const ParseInfo& info) {
    const std::wstring prefix = PreventPrefix(info.tokens[1]);
    auto& prefixes = CurParserSystemState().scripts_to_prevent_load.getCurValForWrite();
    if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(prefix);
    return CommandResult::success;
}

CommandResult Execute_scriptAllow(const ParseInfo& info) {
    const std::wstring prefix = PreventPrefix(info.tokens[1]);
    auto& state = CurParserSystemState().scripts_to_prevent_load;
    const auto& current = state.getCurVal(true);
    if (std::find(current.begin(), current.end(), prefix) == current.end()) {
        KMR_LOG_ERROR(L"prefix did not previously exist. '{}'", prefix);
        return CommandResult::failed;
    }
    auto& prefixes = state.getCurValForWrite();
    prefixes.erase(std::remove(prefixes.begin(), prefixes.end(), prefix), prefixes.end());
    return CommandResult::success;
}

CommandResult Execute_scriptAllowAll(const ParseInfo&) {
    CurParserSystemState().scripts_to_prevent_load.getCurValForWrite().clear();
    return CommandResult::success;
}

CommandResult Execute_scriptReadType(const ParseInfo& info) {
    const std::wstring& value = info.tokens.back();
    if (!NHelper::IsNumberString(value)) return CommandResult::invalid_tokens;
    const long type = std::wcstol(value.c_str(), nullptr, 10);
    if (type != 0 && type != 1) return CommandResult::invalid_tokens;
    std::shared_ptr<Parser> parser = cmd_common::CurParser();
    if (!parser) {
        KMR_CHECK(parser);
        return CommandResult::failed;
    }
    parser->script_type = type == 1 ? 3 : 2;
    return CommandResult::success;
}

CommandResult Execute_pauseLowerScripts(const ParseInfo& info) {
    const std::wstring& word = info.tokens[1];
    if (!NHelper::IsBoolString(word)) return CommandResult::invalid_tokens;
    const bool pause = NHelper::IsTrueString(word);
    auto& value = CurParserSystemState().prevent_scripts_under_unique_id;
    const std::int32_t current = value.getCurVal(true);
    std::int32_t next = -1;
    if (current < 0) {
        next = pause ? info.source_parser_unique_id : -1;
    } else if (pause) {
        KMR_LOG_ERROR(L"pauseLowerScripts currently active. cannot redo.");
        return CommandResult::failed;
    }
    value.getCurValForWrite() = next;
    return CommandResult::success;
}

CommandResult Execute_checkScriptIndex(const ParseInfo& info) {
    if (!cmd_common::IsPlayMode()) return CommandResult::play_mode_only;
    std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    const long wanted = std::wcstol(info.tokens[1].c_str(), nullptr, 10);
    if (parser->info.parser_index == wanted) return CommandResult::success;
    KMR_LOG_ERROR(L"[Execute_CheckParserIndex] cur parser idx:{} (wanted idx:{})", parser->info.parser_index, wanted);
    return CommandResult::failed;
}

// The parser reads bookmark lines and block comments itself; the commands only answer.
CommandResult Execute_bookmark(const ParseInfo&) { return CommandResult::success; }
CommandResult Execute_commentBlock(const ParseInfo&) { return CommandResult::comment_block; }

CommandResult Execute_blockOpen(const ParseInfo& info) {
    return cmd_common::FindParser(info.source_parser_unique_id) ? CommandResult::success
                                                                 : CommandResult::invalid_tokens;
}
CommandResult Execute_blockClose(const ParseInfo& info) { return Execute_blockOpen(info); }

// ---- macros ----

namespace {

// Defines or redefines a regular-expression macro at the current line.
CommandResult DefineRegexMacro(const ParseInfo& info, LineTrackVar<CopyOnWrite<SysVars::MacroRes>> SysVars::*table) {
    const std::wstring pattern = NHelper::StripQuotes(info.tokens[1]);
    const std::wstring result = NHelper::StripQuotes(info.tokens[2]);
    if (pattern.empty() || result.empty()) return CommandResult::invalid_tokens;
    // Compiled once here; an invalid expression is reported by the compile.
    ScriptMacro compiled = ScriptMacro::Compile(pattern, result);
    if (!compiled.IsValid()) return CommandResult::failed;
    if (!SysVarsReady()) return CommandResult::failed;
    SysVars::MacroInfo entry(result, CLocation().created_at);
    entry.compiled = std::move(compiled);
    ((CoreHelper::SysVars().*table).getCurValForWrite().Write())[pattern] = std::move(entry);
    return CommandResult::success;
}

} // namespace

CommandResult Execute_macro(const ParseInfo& info) { return DefineRegexMacro(info, &SysVars::Macros); }
CommandResult Execute_stringMacro(const ParseInfo& info) { return DefineRegexMacro(info, &SysVars::StringMacros); }

CommandResult Execute_commandMacro(const ParseInfo& info) {
    const std::wstring word = NHelper::StripQuotes(info.tokens[1]);
    const std::wstring line = NHelper::StripQuotes(info.tokens[2]);
    if (word.empty() || line.empty()) return CommandResult::invalid_tokens;
    if (!SysVarsReady()) return CommandResult::failed;
    CoreHelper::SysVars().CommandMacros.getCurValForWrite().Write()[word] = SysVars::MacroInfo(line, CLocation().created_at);
    return CommandResult::success;
}

CommandResult Execute_macroApply(const ParseInfo& info) {
    std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    if (!NHelper::IsBoolString(info.tokens[1])) return CommandResult::invalid_tokens;
    parser->info.using_macros.getCurValForWrite() = NHelper::IsTrueString(info.tokens[1]);
    return CommandResult::success;
}

} // namespace kmr::NCommands

/*
 * Holds a command's names and turns one parsed line into a handler call. Names are built when the
 * command is constructed and rebuilt when a language file renames it; once the command is
 * registered, further names also flow into the manager's name map. A line passes the token-count
 * and name test, then the handler runs, and its result becomes either a parser state change or a
 * log report. Parser states live in the script services, keyed by the source parser's id, so the
 * order of the steps after the handler matters.
 */
#include "script/Command.h"

#include <algorithm>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "script/CommandMgr.h"
#include "script/ParserState.h"
#include "script/ScriptTextBasics.h"
#include "vars/ScriptServices.h"

namespace kmr {

namespace {

// The text is passed as an argument, not as the format string, because it can quote a script line
// whose braces would otherwise be read as placeholders.
void LogReport(const CommandReport& report) {
    switch (report.level) {
    case LOG_INFO: KMR_LOG_INFO(L"{}", report.text); break;
    case LOG_WARNING: KMR_LOG_WARNING(L"{}", report.text); break;
    case LOG_ERROR: KMR_LOG_ERROR(L"{}", report.text); break;
    case LOG_DEBUG: KMR_LOG_DEBUG(L"{}", report.text); break;
    }
}

// Compares registered names, so the answer stays the same when the command file renames a jump for
// another language. In play mode or while a load is pending, no jump counts as held.
bool IsPreviewHeldJump(const NCommand& command) {
    if (CoreHelper::IsPlayMode() || CoreHelper::CoreVars().engineState.load() == EngineState::loadPending) return false;
    const std::wstring& registered = command.GetRegisteredName();
    return registered == L"jump" || registered == L"finaljump" || registered == L"srcScriptJump";
}

} // namespace

// `name` is copied into _current_token before it is moved into _registered_name. Initialisation
// follows the declaration order in the class, so swapping those two members there would leave the
// current name empty.
NCommand::NCommand(std::wstring name, ExecFunc handler, std::vector<std::wstring> suffixes, std::int32_t minTokens,
                   std::int32_t maxTokens, std::int32_t prefix)
    : _min_tokens(minTokens),
      _max_tokens(maxTokens),
      _suffixes(std::move(suffixes)),
      _current_token(name),
      _registered_name(std::move(name)),
      _prefix(prefix),
      _execfunc(std::move(handler)) {
    Reset_WithCommandToken(_registered_name);
    // With minTokens 3 and maxTokens 0 the upper bound becomes 3, so only lines of exactly three
    // tokens fit.
    if (_max_tokens == 0) _max_tokens = _min_tokens;
}

void NCommand::Reset_WithCommandToken(const std::wstring& new_token_name) {
    KMR_CHECK(!new_token_name.empty());
    if (new_token_name.empty()) return;
    // Copy first: the new name may be one of the names cleared below.
    _current_token = std::wstring(new_token_name);
    _accepted_names.clear();
    _tokens.clear();
    _tokens.insert(_registered_name);
    // The registered name goes in first, so it still matches after a rename. If the new name
    // equals it, AddCommandToken returns at once and nothing is listed twice.
    AddAcceptedName(_registered_name);
    AddCommandToken(_current_token);
}

void NCommand::AddAcceptedName(const std::wstring& name) {
    _accepted_names.push_back(name);
    // For the name "a" with suffixes "x" and "y" the list gains "a", "ax" and "ay".
    for (const std::wstring& suffix : _suffixes) _accepted_names.push_back(name + suffix);
}

void NCommand::AddCommandToken(const std::wstring& token) {
    // Suffixed forms count as known too, so a token equal to one of them does not enter _tokens
    // and gets no suffixes of its own.
    if (std::find(_accepted_names.begin(), _accepted_names.end(), token) != _accepted_names.end()) return;
    _tokens.insert(token);
    AddAcceptedName(token);

    // The name map is searched by whole token, which could not find a prefix match, so prefix
    // commands stay out of it.
    if (_prefix != 0 || !CCommandMgr::Exists()) return;
    auto& nameMap = CCommandMgr::GetInstance()._data.commandNameMap;
    auto registered = nameMap.find(_registered_name);
    if (registered == nameMap.end()) return;
    // Held by value: inserting may rehash and move the entry it came from.
    const std::shared_ptr<NCommand> command = registered->second;
    // Walks all accepted names, so those gathered before registration are entered as well.
    // try_emplace leaves an existing entry alone: a name already held by another command stays
    // with that command.
    for (const std::wstring& name : _accepted_names) nameMap.try_emplace(name, command);
}

bool NCommand::MatchesName(std::wstring_view token) const {
    if (_prefix != 0) {
        return std::any_of(_accepted_names.begin(), _accepted_names.end(),
                           [token](const std::wstring& name) { return script_text::BeginsWithName(token, name); });
    }
    return std::find(_accepted_names.begin(), _accepted_names.end(), token) != _accepted_names.end();
}

bool NCommand::checkCommandMatch(std::span<const std::wstring> tokens) const {
    if (tokens.empty()) return false;
    const auto count = static_cast<std::int64_t>(tokens.size());
    // The count is signed so that it compares correctly with -1. With bounds 2 and 4, five tokens
    // are refused; with 2 and -1 they fit.
    const bool withinBounds = count >= _min_tokens && (_max_tokens == -1 || count <= _max_tokens);
    if (withinBounds || _min_tokens == -1) return MatchesName(tokens.front());
    return false;
}

std::pair<bool, CommandResult> NCommand::try_ExecuteCommand(const ParseInfo& info) const {
    // The `success` beside `false` is only a filler; callers must look at the first value before
    // using the second.
    if (!checkCommandMatch(info.tokens)) return {false, CommandResult::success};
    KMR_CHECK(_execfunc);
    if (!_execfunc) return {false, CommandResult::success};

    const CommandResult result = _execfunc(info);

    ScriptServices& services = GetScriptServices();
    const int sourceId = info.source_parser_unique_id;
    if (result == CommandResult::wait_threaded_resource_fetch) {
        if (!services.FindParserState(sourceId)) {
            // Nobody could resume this line once the resource arrives. The handler did run, so
            // this is a failed command, not a line that no command takes.
            KMR_LOG_ERROR(L"Command: {} triggered with invalid source_parser_unique_id: {}", _current_token, sourceId);
            return {true, CommandResult::failed};
        }
        // Setting this state also keeps the check at the end from releasing the parser, since it
        // acts only on TRY_WAIT_CMDFIN.
        services.SetParserState(sourceId, ParserState::WAIT_THREADED_RESOURCE_FETCH);
    } else if (auto report = DescribeCommandResult(*this, info, result)) {
        LogReport(*report);
    }

    // A sync-marked line whose command started nothing to wait for must not leave its parser
    // waiting for nothing.
    if (auto state = services.FindParserState(sourceId); state && *state == ParserState::TRY_WAIT_CMDFIN) {
        services.SetParserState(sourceId, ParserState::PARSE_CONT);
    }
    return {true, result};
}

// Unlike try_ExecuteCommand, this neither logs the result nor touches the parser state; both are
// left to the caller.
CommandResult NCommand::ExecuteHandler(const ParseInfo& info) const {
    KMR_CHECK(_execfunc);
    if (!_execfunc) return CommandResult::failed;
    return _execfunc(info);
}

// Only builds the report and logs nothing itself, so the caller decides what to do with the text.
std::optional<CommandReport> DescribeCommandResult(const NCommand& command, const ParseInfo& info,
                                                   CommandResult result) {
    const std::wstring& name = command.GetCurrentToken();
    switch (result) {
    case CommandResult::failed_assume_handled:
        // The editor's preview holds the main script on the line being edited: every jump it
        // passes is held on purpose, and a "failed" line for each would read as a fault.
        if (IsPreviewHeldJump(command)) {
            return CommandReport{LOG_DEBUG, fmt::format(L"Command: {} not followed: the preview stays on its line", name)};
        }
        return CommandReport{LOG_INFO, fmt::format(L"Command: {} failed. assuming handled", name)};
    case CommandResult::play_mode_only:
        return CommandReport{LOG_INFO, fmt::format(L"Command: {} only works in play mode.", name)};
    case CommandResult::app_mode_only:
        return CommandReport{LOG_INFO, fmt::format(L"Command: {} only works in app mode", name)};
    case CommandResult::script_only:
        return CommandReport{
            LOG_INFO,
            fmt::format(L"Command: {} only works when executed within a script. will fail ex. through key triggers", name)};
    case CommandResult::invalid_source_parser_unique_id:
        return CommandReport{LOG_ERROR, fmt::format(L"Command: {} triggered with invalid source_parser_unique_id: {}",
                                                    name, info.source_parser_unique_id)};
    case CommandResult::not_implemented:
        return CommandReport{LOG_ERROR, fmt::format(L"Command: {} is not_implemented.", name)};
    case CommandResult::deprecated:
        return CommandReport{LOG_ERROR, fmt::format(L"Command: {} is deprecated.", name)};
    case CommandResult::invalid_tokens:
        return CommandReport{LOG_ERROR, fmt::format(L"Command: {} error. invalid tokens: {}", name, info.line)};
    // Plain `failed` ends here too, so a handler that returns it gets no message from this layer.
    default:
        return std::nullopt;
    }
}

} // namespace kmr

// varChecker: a watcher object that runs a line whenever an expression's value changes.
// forRun: one line run for every integer of a range, after the line that asked for it.

#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/VarChecker.h"
#include "scene/Obj.h"
#include "script/LineText.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"

namespace kmr::NCommands {

namespace {

// More lines than this from one forRun would flood the deferred queue and hold the script for
// minutes; it is far beyond any loop a novel needs.
constexpr long kMaxForRunLines = 10'000;

// The loop's line for one number: every "{}" takes the number first, so that it can take part
// in the line's expressions ("{{{} * 50}}"), then the line's braces are expanded, once, with
// each value as one argument; the run must not expand it again.
ParseHandler MakeLoopLine(const std::wstring& command, long number) {
    std::wstring line = command;
    NHelper::ReplaceAll(line, L"{}", std::to_wstring(number));
    ParseHandler request(std::move(line), 1);
    request.ExpandBracketsNow();
    return request;
}

} // namespace

// varChecker name expression line...
CommandResult Execute_varChecker(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::var_checker);
    if (!lookup.usable) return CommandResult::failed;

    const std::shared_ptr<NVarChecker> created = NVarChecker::Create(name, tokens[2], JoinTokens(tokens, 3));
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], 0);
    return ReplaceAndAdd(created, lookup.old);
}

// forRun first last line...: every "{}" in the line takes each number in turn.
CommandResult Execute_forRun(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    // The line handling leaves a loop's line as written, so its expressions see the number; the
    // bounds are expanded here.
    const std::vector<std::wstring> bounds = {tokens[0], cmd_common::ExpandedWithParentheses(tokens[1]),
                                              cmd_common::ExpandedWithParentheses(tokens[2])};
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(bounds), {1, 2})) return CommandResult::invalid_tokens;
    const std::wstring command = NHelper::StripQuotes(JoinTokens(tokens, 3));
    // Number texts carry at most eight digits before the point: no overflow, fraction cut off.
    const long first = std::wcstol(bounds[1].c_str(), nullptr, 10);
    const long last = std::wcstol(bounds[2].c_str(), nullptr, 10);
    if (first >= last) return CommandResult::invalid_tokens;
    if (last - first + 1 > kMaxForRunLines) {
        KMR_LOG_ERROR(L"[Execute_forRun] {} to {} would run {} lines; at most {} are allowed", first, last,
                      last - first + 1, kMaxForRunLines);
        return CommandResult::failed;
    }

    const std::int32_t parserId = parser->info.unique_id;
    if (!CoreHelper::IsPlayMode() || !CoreHelper::Core_Exists()) {
        for (long i = first; i <= last; ++i) MakeLoopLine(command, i).ParseLine_Actual(parserId, true, CommandResult::success);
        return CommandResult::success;
    }
    // The parser waits while any of these is queued; appended, so equal lines each run, in order.
    parser->setParserState(ParserState::WAIT_PARSE_EVENT);
    for (long i = first; i <= last; ++i) {
        EventFunction function;
        function.kind = EventFunctionKind::parseEvent;
        function.callback = [request = MakeLoopLine(command, i), parserId]() mutable {
            request.ParseLine_Actual(parserId, true, CommandResult::success);
        };
        function.name = L"forRun";
        CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::append);
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands

// varChecker: a watcher object that runs a line whenever an expression's value changes.
// forRun: one line run for every integer of a range, after the line that asked for it.

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "foundation/FormatEach.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/VarChecker.h"
#include "scene/Obj.h"
#include "script/LineText.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "vars/VarParserMgr.h"

namespace kmr::NCommands {

namespace {

// More lines than this from one forRun would flood the deferred queue and hold the script for
// minutes; it is far beyond any loop a novel needs.
constexpr long kMaxForRunLines = 10'000;

// The private-use characters a loop's command does not hold, handed out one by one.
class FreeMarks {
public:
    explicit FreeMarks(const std::wstring& command) : _command(command) {}
    // None when every one is taken.
    std::optional<wchar_t> Next() {
        for (; _next <= kLast; ++_next) {
            if (_command.find(_next) == std::wstring::npos) return _next++;
        }
        return std::nullopt;
    }

private:
    static constexpr wchar_t kLast = L'\uF8FF';
    const std::wstring& _command;
    wchar_t _next = L'\uE000';
};

// Texts kept apart from a line until it is complete, each behind a mark the line does not hold,
// so that neither the format nor the line's expansion reads them.
class HeldTexts {
public:
    explicit HeldTexts(FreeMarks& marks) : _marks(marks) {}
    // The text's mark, or the text itself when no mark is left.
    std::wstring Hold(std::wstring text) {
        const std::optional<wchar_t> mark = _marks.Next();
        if (!mark) return text;
        _held.emplace_back(*mark, std::move(text));
        return std::wstring(1, *mark);
    }
    // In one pass, so that a held text is never searched for another's mark.
    void PutBack(std::wstring& line) const {
        if (_held.empty()) return;
        std::wstring out;
        out.reserve(line.size());
        for (const wchar_t c : line) {
            const auto held = std::find_if(_held.begin(), _held.end(), [c](const auto& entry) { return entry.first == c; });
            if (held == _held.end()) {
                out += c;
            } else {
                out += held->second;
            }
        }
        line = std::move(out);
    }

private:
    FreeMarks& _marks;
    std::vector<std::pair<wchar_t, std::wstring>> _held;
};

// A run of three or more braces is the format's: "{{{{x}}}}" is "{{x}}" in every line, and
// "{{{{{} * 50}}}}" computes with the number.
bool IsFormatBraceRun(const std::wstring& text, std::size_t at, std::size_t& length) {
    const wchar_t brace = text[at];
    if (brace != L'{' && brace != L'}') return false;
    length = 1;
    while (at + length < text.size() && text[at + length] == brace) ++length;
    return length >= 3;
}

// The loop's command, as the line handling leaves any other command line: an expression between
// exactly two braces outside quotes takes its value now, once, held in `values` as one argument.
// What comes back is a format in which "{}" is the number and doubled braces are one brace each.
std::wstring HoldValuesOfNow(const std::wstring& joined, FreeMarks& marks, HeldTexts& values) {
    HeldTexts formatBraces(marks);
    std::wstring hidden;
    for (std::size_t i = 0; i < joined.size();) {
        std::size_t length = 1;
        hidden += IsFormatBraceRun(joined, i, length) ? formatBraces.Hold(joined.substr(i, length))
                                                      : joined.substr(i, length);
        i += length;
    }
    CVarParserMgr* vars = CVarParserMgr::GetInstanceOrNull();
    const auto hold = [&values](const std::wstring& value) { return values.Hold(PasteIntoCommand(value)); };
    std::wstring expanded = vars ? vars->ExpandBracketsWith(hidden, true, hold) : hidden;
    formatBraces.PutBack(expanded);
    return expanded;
}

// The loop's line for one number: the number into the format (fmt's rules, so "{:03}" pads it),
// then the line's own braces expanded once, then the values of the moment the loop started, each
// as one argument. The run must not expand the line again.
ParseHandler MakeLoopLine(const std::wstring& format, long number, const HeldTexts& values) {
    ParseHandler request(NHelper::SafeFormatEach(format, number), 1);
    request.ExpandBracketsNow();
    values.PutBack(request.line);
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
    // Number texts carry at most eight digits before the point: no overflow, fraction cut off.
    const long first = std::wcstol(bounds[1].c_str(), nullptr, 10);
    const long last = std::wcstol(bounds[2].c_str(), nullptr, 10);
    if (first >= last) return CommandResult::invalid_tokens;
    if (last - first + 1 > kMaxForRunLines) {
        KMR_LOG_ERROR(L"[Execute_forRun] {} to {} would run {} lines; at most {} are allowed", first, last,
                      last - first + 1, kMaxForRunLines);
        return CommandResult::failed;
    }
    const std::wstring joined = JoinTokens(tokens, 3);
    FreeMarks marks(joined);
    HeldTexts values(marks);
    const std::wstring format = NHelper::StripQuotes(HoldValuesOfNow(joined, marks, values));

    const std::int32_t parserId = parser->info.unique_id;
    if (!CoreHelper::IsPlayMode() || !CoreHelper::Core_Exists()) {
        for (long i = first; i <= last; ++i) {
            MakeLoopLine(format, i, values).ParseLine_Actual(parserId, true, CommandResult::success);
        }
        return CommandResult::success;
    }
    // The parser waits while any of these is queued; appended, so equal lines each run, in order.
    parser->setParserState(ParserState::WAIT_PARSE_EVENT);
    for (long i = first; i <= last; ++i) {
        EventFunction function;
        function.kind = EventFunctionKind::parseEvent;
        function.callback = [request = MakeLoopLine(format, i, values), parserId]() mutable {
            request.ParseLine_Actual(parserId, true, CommandResult::success);
        };
        function.name = L"forRun";
        CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::append);
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands

#include "script/ParseHandler.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/FrameRequest.h"
#include "runtime/EventFunction.h"
#include "foundation/Log.h"
#include "foundation/ScriptPlace.h"
#include "script/Command.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/SentLineHold.h"
#include "script/ScriptTextBasics.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

namespace kmr {

namespace {

// The line being parsed and where it came from. Overwritten by every line and never cleared:
// a failed check raised long after a line ran still names the last one.
std::wstring _curParseLine;
std::wstring _curParseSource;

// Lines that run lines (an "if" running its branch, a Lua call running a command) nest on the
// stack, several frames a level; one script line of a thousand nested "if" conditions overflowed
// the default stack. Far below that, and far above what any real line nests.
constexpr int kMaxLineNesting = 200;
int gLineNesting = 0;

// The refused line is shown cut: it is the one that nests a few hundred levels deep.
constexpr std::size_t kShownNestedLineLength = 80;

constexpr std::wstring_view kTextLineRow = L"\"";
constexpr std::wstring_view kTextLineContRow = L"-\"";

// The other commands that run the rest of their piece as a line of its own.
bool IsRunningRestOfPiece(std::wstring_view word) {
    const LineRuleCommands* rules = CurrentLineRuleCommands();
    return IsNameOfCommand(rules ? rules->velse.get() : nullptr, L"else", word) ||
           IsNameOfCommand(rules ? rules->forRun.get() : nullptr, L"forRun", word) ||
           IsNameOfCommand(nullptr, L"loop", word);
}

// How deep the commands of one line that run the rest of their piece would nest: each "if",
// "elseif", "else", "forRun" or "loop" runs it one level deeper. Counted before anything runs,
// since each level builds its own copies of the line: ten thousand of them took gigabytes before
// the level bound was hit.
int ConditionalNesting(const std::wstring& line, const NCommand* ifCommand, const NCommand* elseIfCommand) {
    // Every level takes a command word and a condition: a line of fewer words cannot go deep, and
    // most lines need no closer look.
    std::size_t words = 0;
    bool inWord = false;
    for (const wchar_t c : line) {
        const bool blank = c == L' ' || c == L'\t';
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    if (words < 2 * static_cast<std::size_t>(kMaxLineNesting)) return 0;
    int deepest = 0;
    for (const std::wstring& piece : SplitCommands(line)) {
        int count = 0;
        for (const std::wstring& token : SplitTokens(piece)) {
            if (IsNameOfCommand(ifCommand, L"if", token) || IsNameOfCommand(elseIfCommand, L"elseif", token) ||
                IsRunningRestOfPiece(token)) {
                ++count;
            }
        }
        deepest = std::max(deepest, count);
    }
    return deepest;
}

bool HasBraces(const std::wstring& text) { return text.find(L"{{") != std::wstring::npos; }

// A piece that a dialogue row takes: its handler expands the text itself.
bool IsDialoguePiece(std::wstring_view piece) {
    piece = script_text::TrimLineStart(piece);
    return piece.starts_with(kTextLineRow) || piece.starts_with(kTextLineContRow);
}

// A piece whose command expands its own braces when it runs: a conditional (its condition and
// branch), a counted loop (its line, once per number) and a Lua call. Expanding them before
// would expand the values pasted in a second time there.
bool ExpandsItsOwnBraces(std::wstring_view piece) {
    if (IsLuaLine(piece)) return true;
    const LineRuleCommands* rules = CurrentLineRuleCommands();
    const std::wstring_view firstWord = GetFirstWord(script_text::TrimLineStart(piece));
    return IsNameOfCommand(rules ? rules->vif.get() : nullptr, L"if", firstWord) ||
           IsNameOfCommand(rules ? rules->velseif.get() : nullptr, L"elseif", firstWord) ||
           IsNameOfCommand(rules ? rules->velse.get() : nullptr, L"else", firstWord) ||
           IsNameOfCommand(rules ? rules->forRun.get() : nullptr, L"forRun", firstWord);
}

// The line with its double braces expanded as a command line's, except in its dialogue pieces
// and the pieces that expand their own braces: those expand them when they run, and a value
// pasted here would be expanded again there. The text between such pieces is expanded in one
// run, as the whole line was.
std::wstring ExpandAllButDialogue(CVarParserMgr& vars, const std::wstring& line) {
    std::wstring out;
    std::size_t done = 0;    // the line up to here is in out
    std::size_t cursor = 0;  // the next piece starts at or after here
    bool anyKept = false;
    for (const std::wstring& piece : SplitCommands(line)) {
        // Pieces are the line's own text, trimmed, in order.
        const std::size_t at = line.find(piece, cursor);
        if (at == std::wstring::npos) return vars.ExpandBracketsInCommand(line, true);
        cursor = at + piece.size();
        if (!IsDialoguePiece(piece) && !ExpandsItsOwnBraces(piece)) continue;
        anyKept = true;
        out += vars.ExpandBracketsInCommand(line.substr(done, at - done), true);
        out += piece;
        done = cursor;
    }
    if (!anyKept) return vars.ExpandBracketsInCommand(line, true);
    out += vars.ExpandBracketsInCommand(line.substr(done), true);
    return out;
}

bool IsParenthesised(std::wstring_view text) {
    return text.size() >= 2 && text.front() == L'(' && text.back() == L')';
}

// The two text rows are called by their handlers directly: a dialogue line has no tokens, so the
// token checks of the dispatcher would refuse it.
CommandResult RunTextRow(std::wstring_view row, const ParseInfo& info) {
    if (!CCommandMgr::Exists()) {
        KMR_LOG_ERROR(L"unmatched line: '{}'", info.line);
        return CommandResult::failed;
    }
    const auto& commands = CCommandMgr::GetInstance()._data.commandMap;
    auto found = commands.find(std::wstring(row));
    if (found == commands.end() || !found->second) {
        KMR_LOG_ERROR(L"unmatched line: '{}'", info.line);
        return CommandResult::failed;
    }
    // Held here: the handler may rebuild the command manager while it runs.
    const std::shared_ptr<NCommand> command = found->second;
    return command->ExecuteHandler(info);
}

std::shared_ptr<Parser> FindParser(std::int32_t id, bool& foundById) {
    foundById = false;
    if (!CParserMgr::Exists()) return nullptr;
    CParserMgr& mgr = CParserMgr::GetInstance();
    if (auto parser = mgr.FindParserById(id)) {
        foundById = true;
        return parser;
    }
    return mgr.HasMainParser() ? mgr.CurParser() : nullptr;
}

} // namespace

ParseHandler::ParseHandler(std::wstring line, std::int32_t parse_type) : line(std::move(line)), parse_type(parse_type) {}

ParseHandler::ParseHandler(const std::wstring& objectName, std::wstring line)
    : source(fmt::format(L"obj: '{}'", objectName)), line(std::move(line)) {}

void ParseHandler::ExpandBracketsNow() {
    brackets_expanded = true;
    CVarParserMgr* vars = CVarParserMgr::GetInstanceOrNull();
    if (vars) line = ExpandAllButDialogue(*vars, line);
}

CommandResult ParseHandler::ParseLine_Actual(std::int32_t parserId, bool objectSent, CommandResult previous) {
    if (gLineNesting >= kMaxLineNesting) {
        KMR_LOG_ERROR(L"commands nested more than {} deep in one line; not run: '{}'", kMaxLineNesting,
                      line.substr(0, kShownNestedLineLength));
        return CommandResult::failed;
    }
    // A line may change anything shown, whoever runs it (a script, a timer, a held key's
    // trigger): the frame after it is drawn.
    RequestFrame();
    ++gLineNesting;
    struct NestingLevel {
        ~NestingLevel() { --gLineNesting; }
    } level;

    // A line the parser read from its script names its place in every error it raises; a line
    // run from inside one (a branch) keeps that place.
    std::optional<ScriptPlaceScope> place;
    if (!objectSent) {
        if (CParserMgr::Exists()) {
            if (const std::shared_ptr<Parser> reader = CParserMgr::GetInstance().FindParserById(parserId)) {
                place.emplace(fmt::format(L"{}:{}", reader->_filepath_from_kmr_top.RelativePath(),
                                          reader->info.readlineno));
            }
        }
    }
    LogClock clock(fmt::format(L"ParseLine_Actual: {} (parse_type: {})", line, parse_type), 0.5f);

    _curParseLine = line;
    _curParseSource = source;
    if (!_curParseLine.empty() && _curParseLine.front() == script_text::kByteOrderMark) _curParseLine.erase(0, 1);

    if (previous == CommandResult::comment_block) {
        const std::wstring_view trimmed = script_text::TrimLine(_curParseLine);
        const bool closes = trimmed.size() > 1 && trimmed.substr(trimmed.size() - 2) == L"*/";
        return closes ? CommandResult::success : CommandResult::comment_block;
    }

    bool foundById = false;
    // Held for the whole line: a command may pop the parser that reads it.
    const std::shared_ptr<Parser> parser = FindParser(parserId, foundById);

    const std::wstring_view start = script_text::TrimLineStart(_curParseLine);
    if (parser && !start.empty() && start.front() == L'~') parser->parsing_scenario.getCurValForWrite() = false;

    bool scenario = false;
    if (parser) {
        const bool current = parser->parsing_scenario.getCurVal(true);
        scenario = !parser->parsing_scenario.empty() && current;
    }
    if (objectSent || !scenario) _curParseLine = StripLineComment(std::move(_curParseLine));
    if (!_curParseLine.empty() && _curParseLine.back() == L'\r') _curParseLine.pop_back();

    if (!objectSent && scenario) return ParseTextLine(parser.get());
    return ParseCommandLine(parserId, foundById ? parser.get() : nullptr, parser.get(), previous);
}

CommandResult ParseHandler::ParseTextLine(Parser* parser) {
    // The braces are left to the dialogue handler, which expands the text once: a value
    // expanded here as well would be expanded a second time there.
    ParseInfo info;
    info.line = std::wstring(script_text::TrimLineStart(_curParseLine));
    info.parse_type = 0;
    info.source_parser_unique_id = -1;
    info.already_read = already_read;
    info.previous_command_result = CommandResult::success;

    if (parser) parser->info.continue_parsing_command_index.reset();

    std::wstring_view row = kTextLineContRow;
    if (!info.line.empty() && info.line.front() == L'"') {
        row = kTextLineRow;
    } else if (!info.line.starts_with(kTextLineContRow)) {
        info.line.insert(0, kTextLineContRow);
    }
    const CommandResult result = RunTextRow(row, info);
    ContinueAfterPiece(parser, result, 0, 1);
    return result;
}

CommandResult ParseHandler::ParseCommandLine(std::int32_t parserId, Parser* parserById, Parser* parser,
                                             CommandResult previous) {
    {
        const std::wstring_view trimmed = script_text::TrimLine(_curParseLine);
        if (!IsLuaLine(trimmed)) {
            std::wstring rewritten = ApplyMacros(std::wstring(trimmed));
            if (rewritten != trimmed) _curParseLine = std::move(rewritten);
        }
    }
    if (script_text::TrimLine(_curParseLine).empty()) {
        if (parser) parser->info.continue_parsing_command_index.reset();
        return CommandResult::empty_line;
    }

    const LineRuleCommands* rules = CurrentLineRuleCommands();
    const NCommand* ifCommand = rules ? rules->vif.get() : nullptr;
    const NCommand* elseIfCommand = rules ? rules->velseif.get() : nullptr;
    // Only for a line read from a script or sent by an object: a branch was counted with its line.
    if (gLineNesting == 1 && gLineNesting + ConditionalNesting(_curParseLine, ifCommand, elseIfCommand) > kMaxLineNesting) {
        KMR_LOG_ERROR(L"commands nested more than {} deep in one line; not run: '{}'", kMaxLineNesting,
                      _curParseLine.substr(0, kShownNestedLineLength));
        if (parser) parser->info.continue_parsing_command_index.reset();
        return CommandResult::failed;
    }

    std::vector<std::wstring> pieces = SplitCommands(_curParseLine);

    std::size_t startPiece = 0;
    if (parse_type == 0 && parser && parser->info.continue_parsing_command_index) {
        const int index = *parser->info.continue_parsing_command_index;
        if (index < 0) {
            ReportFailedCheck("start_parsing_command_index >= 0", __FILE__, __LINE__, "ParseLine_Actual",
                              std::string());
            detail::BreakIfDebugging();
            return CommandResult::invalid_resume_index;
        }
        startPiece = static_cast<std::size_t>(index);
    }
    if (startPiece >= pieces.size()) {
        if (parse_type == 0 && parser) parser->info.continue_parsing_command_index.reset();
        return CommandResult::success;
    }

    CVarParserMgr* vars = CVarParserMgr::GetInstanceOrNull();

    CommandResult running = CommandResult::success;
    CommandResult previousOfPiece = previous;
    for (std::size_t i = startPiece; i < pieces.size(); ++i) {
        std::wstring& piece = pieces[i];
        if (!piece.empty() && piece.front() == L'.') {
            if (parse_type == 1) {
                KMR_LOG_ERROR(L"sync command cannot be from non-script source");
                return CommandResult::failed;
            }
            piece.erase(0, 1);
            if (parser) parser->setParserState(ParserState::TRY_WAIT_CMDFIN);
        }

        const bool keepsExpressions = ExpandsItsOwnBraces(piece);
        std::wstring text;
        if (keepsExpressions || brackets_expanded || !vars || !HasBraces(piece) || IsDialoguePiece(piece)) {
            text = piece;
        } else {
            // Values pasted into a command line stay one argument each: a value holding blanks,
            // quotes or " | " must not turn into further arguments or commands.
            text = vars->ExpandBracketsInCommand(piece, true);
        }
        std::vector<std::wstring> firstTokens = SplitTokens(text);
        bool textChanged = false;
        if (!keepsExpressions && vars) {
            if (text.size() > 2 && IsParenthesised(text)) {
                // Assignments inside the expression must be recorded at this line for rollback.
                if (parserById) parserById->Variables.getCurValForWrite();
                variable_sources::FindSystemVariable(std::wstring(), true);
            }
            if (text.find(L'(') != std::wstring::npos) {
                std::wstring evaluated = vars->ExpandParentheses(text, true);
                textChanged = evaluated != text;
                text = std::move(evaluated);
            }
        }

        if (firstTokens.empty() && parser && parser->getParserState() == ParserState::TRY_WAIT_CMDFIN) {
            KMR_LOG_ERROR(L"command line starts with sync identifier '.' but no command given");
            continue;
        }

        ParseInfo info;
        if (textChanged) {
            info.tokens = ApplyCommandMacros(SplitTokens(text));
            info.line = JoinTokens(info.tokens);
            info.line_non_parsed = JoinTokens(ApplyCommandMacros(std::move(firstTokens)));
        } else {
            info.tokens = ApplyCommandMacros(std::move(firstTokens));
            info.line = JoinTokens(info.tokens);
            info.line_non_parsed = info.line;
        }
        info.parse_type = parse_type;
        info.already_read = already_read;
        info.source_parser_unique_id = parserId;
        info.previous_command_result = previousOfPiece;

        // An expression statement has already run while its parentheses were evaluated.
        if (IsParenthesised(script_text::TrimLine(piece))) continue;

        _curParseLine = info.line;
        running = DispatchCommand(info);
        previousOfPiece = running;
        if (ContinueAfterPiece(parser, running, i, pieces.size())) break;
    }

    if (parser && parser->getParserState() == ParserState::TRY_WAIT_CMDFIN)
        parser->setParserState(ParserState::PARSE_CONT);
    return running;
}

bool ParseHandler::ContinueAfterPiece(Parser* parser, CommandResult result, std::size_t index,
                                      std::size_t count) const {
    if (parse_type != 0 || !parser) return false;
    auto& resume = parser->info.continue_parsing_command_index;
    if (result == CommandResult::retry_line || result == CommandResult::wait_threaded_resource_fetch) {
        resume = static_cast<int>(index);
        return true;
    }
    if (index + 1 < count && parser->IsWaitingForEvent()) {
        resume = static_cast<int>(index + 1);
        return true;
    }
    resume.reset();
    return false;
}

CommandResult ParseHandler::ParseScriptLine(std::int32_t parserId, CommandResult previous) {
    return ParseLine_Actual(parserId, false, previous);
}

CommandResult ParseHandler::ParseLine(std::int32_t parserId) {
    return ParseLine_Actual(parserId, true, CommandResult::success);
}

CommandResult ParseHandler::ParseLineInCurParser() {
    std::int32_t id = -1;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) {
        if (auto parser = CParserMgr::GetInstance().CurParser()) id = parser->info.unique_id;
    }
    return ParseLine_Actual(id, true, CommandResult::success);
}

void ParseHandler::Execute(std::int32_t parserId) { ExecuteImpl(parserId, hold_for_sent_line); }

void ParseHandler::ExecuteWithoutHold(std::int32_t parserId) { ExecuteImpl(parserId, false); }

void ParseHandler::ExecuteInBaseParser() {
    std::int32_t id = -1;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) {
        if (auto parser = CParserMgr::GetInstance().BaseParser()) id = parser->info.unique_id;
    }
    Execute(id);
}

void ParseHandler::ExecuteImpl(std::int32_t parserId, bool hold) {
    if (line.empty()) return;
    std::shared_ptr<SentLineHold> held = hold ? std::make_shared<SentLineHold>() : nullptr;
    parse_type = 1;

    if (CoreHelper::IsPlayMode() && CoreHelper::Core_Exists()) {
        EventFunction function;
        function.kind = EventFunctionKind::scriptLine;
        function.name = line;
        function.callback = [request = std::move(*this), parserId, held]() mutable {
            request.ParseLine_Actual(parserId, true, CommandResult::success);
            if (held) held->Release();
        };
        CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::replace);
        return;
    }
    ParseLine_Actual(parserId, true, CommandResult::success);
    if (held) held->Release();
}

std::int32_t GetPlayTrackLine() { return CoreHelper::CoreVars().gamemode_triggerline; }

std::int32_t GetCurScriptLine() {
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return 0;
    return CParserMgr::GetInstance().MainParserLine();
}

void RunWithCurParseLine(const std::wstring& text, const std::function<void()>& function) {
    std::wstring saved = std::exchange(_curParseLine, text);
    function();
    _curParseLine = std::move(saved);
}

void RunWithSourceLabel(const std::wstring& label, const std::function<void()>& function) {
    std::wstring saved = std::exchange(_curParseSource, label);
    function();
    _curParseSource = std::move(saved);
}

std::wstring GetCurParseLineInfo() {
    int index = -1;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) {
        if (auto parser = CParserMgr::GetInstance().CurParser()) index = parser->info.parser_index;
    }
    std::wstring text = fmt::format(L"cur parse line: {}\nscript index: {}", _curParseLine, index);
    if (!_curParseSource.empty()) text += fmt::format(L"\nsource: {}", _curParseSource);
    return text;
}

std::wstring GetCurParseLineShort() {
    std::wstring text = fmt::format(L"line: {}", _curParseLine);
    if (!_curParseSource.empty()) text += fmt::format(L", source: {}", _curParseSource);
    return text;
}

std::wstring GetCurParseLine() { return _curParseLine; }

std::wstring GetCurParseSource() { return _curParseSource; }

} // namespace kmr

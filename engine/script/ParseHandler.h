#pragma once
// ParseHandler: one request to run a line of script text. The parsers hand it every line they
// read; scene objects, script events, Lua calls and some commands hand it lines of their own.
// ParseLine_Actual decides between dialogue text and commands, applies comments, macros and
// expansions, cuts the line into command pieces and dispatches one ParseInfo per piece.
//
//   ParseHandler request(line, 0);
//   CommandResult result = request.ParseScriptLine(parser.info.unique_id, previous);
//   ParseHandler(L"btn_start", L"jump start").ExecuteInBaseParser();   // an object's line
//
// The handler also keeps the line being parsed and where it came from, for error reports.
//
// Engine thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "script/ParseInfo.h"

namespace kmr {

class Parser;

class ParseHandler {
public:
    // Empty texts, parse type 1, both flags off.
    ParseHandler() = default;
    ParseHandler(std::wstring line, std::int32_t parse_type);
    // A line sent by a scene object: the source names the object for error reports.
    ParseHandler(const std::wstring& objectName, std::wstring line);

    // The one entry: runs the line for the parser with that unique id (the current parser when
    // none has it). objectSent lines are always commands and never resume in the middle.
    CommandResult ParseLine_Actual(std::int32_t parserId, bool objectSent, CommandResult previous);
    // A line read from the parser's own script; the reading loop keeps the result per line.
    CommandResult ParseScriptLine(std::int32_t parserId, CommandResult previous);
    CommandResult ParseLine(std::int32_t parserId);
    CommandResult ParseLineInCurParser();

    // Runs an object-sent line: in play mode through the core's deferred event-function queue
    // (never inside the sender's own update), otherwise at once. With hold_for_sent_line the
    // parsers read nothing until the line has run.
    void Execute(std::int32_t parserId);
    void ExecuteInBaseParser();
    // Execute without taking or giving back the hold.
    void ExecuteWithoutHold(std::int32_t parserId);

    // Expands the line's double braces now, each value one argument as in a command line, and
    // marks the line expanded: for a line queued to run later with the values of the moment it
    // was sent (a click line, a loop's line). Dialogue pieces, conditionals, counted loops and
    // Lua calls are left as written: they expand their own braces, once, when they run.
    void ExpandBracketsNow();

    std::wstring source;
    std::wstring line;
    std::int32_t parse_type = 1;
    bool already_read = false;
    bool hold_for_sent_line = false;
    // The line's double braces were expanded when it was queued: expanding again would turn a
    // value that holds braces into more code.
    bool brackets_expanded = false;

private:
    CommandResult ParseTextLine(Parser* parser);
    CommandResult ParseCommandLine(std::int32_t parserId, Parser* parserById, Parser* parser, CommandResult previous);
    bool ContinueAfterPiece(Parser* parser, CommandResult result, std::size_t index, std::size_t count) const;
    void ExecuteImpl(std::int32_t parserId, bool hold);
};

// The key line-tracked values are written at: the play-track line + 1 in play mode, the main
// parser's line otherwise.
std::int32_t GetPlayTrackLine();
// The main parser's readlineno; 0 while there is no parser manager or it holds no parser.
std::int32_t GetCurScriptLine();

// Sets the current parse line to text while function runs, so that errors inside it name text
// (a button's command line, a Lua call), then puts the previous line back.
void RunWithCurParseLine(const std::wstring& text, const std::function<void()>& function);
// Sets the current parse source (the origin ParseHandler names while it parses a line) to label
// while function runs, then puts the previous source back (also known as RunWithCommandSource).
void RunWithSourceLabel(const std::wstring& label, const std::function<void()>& function);

// "cur parse line: ...\nscript index: ...[\nsource: ...]", for the parser stack report.
std::wstring GetCurParseLineInfo();
// "line: ...[, source: ...]", for the place text of objects made outside any script line.
std::wstring GetCurParseLineShort();
std::wstring GetCurParseLine();
std::wstring GetCurParseSource();

} // namespace kmr

#pragma once
// Small helpers the command handler files share: the parser manager's parsers without the
// failed checks its accessors report on an empty stack, argument expansion, the play-mode flag
// and the reading switches. Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "foundation/Helper.h"
#include "script/ParseInfo.h"

namespace kmr {

class Parser;
class CParserMgr;

namespace cmd_common {

// The parser manager when it exists and holds at least the main parser; null otherwise.
CParserMgr* Parsers();
// CParserMgr::CurParser, or null when there is no parser.
std::shared_ptr<Parser> CurParser();
// CParserMgr::CurParser_Parsing_Optional, or null when there is no parser.
std::shared_ptr<Parser> ParsingParser();
// CParserMgr::FindParserById, or null when there is no parser manager.
std::shared_ptr<Parser> FindParser(int uniqueId);

// The line's tokens for the argument tests of NHelper.
inline NHelper::TokenView View(const std::vector<std::wstring>& tokens) {
    return {tokens.data(), static_cast<int>(tokens.size())};
}

// CVarParserMgr::GetExpanded; without the variable manager only the enclosing quotes go.
std::wstring Expanded(const std::wstring& token);
// A token the line handling left to its command, expanded as the line handling would have done
// it (double braces, then parenthesised groups), with one pair of enclosing quotes removed.
std::wstring ExpandedWithParentheses(const std::wstring& token);

// The tile facing a word names (left, right, up, down); `otherwise` for any other word or none.
std::int32_t FacingWord(const NHelper::TokenView& tokens, std::int32_t index, std::int32_t otherwise);


// Runs a command line at once on the given parser through the whole line pipeline
// (ParseHandler::ParseLine) and gives the result of its last command.
CommandResult RunLineNow(const std::wstring& line, std::int32_t parseType, int parserUniqueId);

// Writes a reading switch (a bool system variable such as "vn_sysTextSkipOn") into the variable
// version of the current line, adding it when missing. A variable of another kind keeps its
// value: VNVar::SetFromBool refuses it and reports the failed check.
void SetSystemSwitch(const std::wstring& name, bool on);

// Runs the main parser's read check again, so that a changed switch takes effect at once.
void RecheckReadMethod();

} // namespace cmd_common
} // namespace kmr

#pragma once
// The dialogue-line worker the text-line commands and the text-table commands share, the text
// preparation of every command that shows a script's text, and the seam through which an
// automatic end of reading adds a rollback point. Engine thread only.

#include <functional>
#include <optional>
#include <string>

#include "script/ParseInfo.h"

namespace kmr {

struct TableTextInfo;

namespace NCommands {

struct ProcessedLineText {
    std::wstring text;
    bool noAutoWait = false;  // the text held "\c"
    bool forceWait = false;   // the text held "\w"
};

// Double braces expanded, carriage returns removed, the escapes applied ("\c", "\w", "\n",
// "\\", "\." for a full stop; "\<" and "\>" kept for the formatter; any other escaped character
// dropped with its backslash), then the string macros when the current parser uses macros.
ProcessedLineText ProcessLineText(const std::wstring& text);

// Shows a dialogue line (new line) or its continuation in the named textbox (the current one
// when the name is empty), records it in the backlog and lets the parser wait when asked to.
// `table` names the text-table line it came from; none for a script's own line.
CommandResult Handle_line(const std::wstring& textboxName, const ParseInfo& info, bool newLine,
                          const std::optional<TableTextInfo>& table);

// Called whenever a text line makes the parser wait while the system state asks for a rollback
// point at every automatic end of reading. The saving side installs it; until then nothing is
// kept. Pass {} to remove it.
using RollbackPointAdder = std::function<void()>;
void SetRollbackPointAdder(RollbackPointAdder adder);

// Typed text as the textbox must show it: "<" and ">" escaped, so the player's text never opens
// a style tag.
std::wstring EscapeTypedText(const std::wstring& text);

} // namespace NCommands
} // namespace kmr

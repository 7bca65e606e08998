#pragma once
// The dialogue-line worker the text-line commands and the text-table commands share, the text
// preparation of every command that shows a script's text, and the seam through which an
// automatic end of reading adds a rollback point. Engine thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Colour.h"
#include "script/ParseInfo.h"

namespace kmr {

class CFaceBuffer;
class Font;
class NObj;
class NTextbox;
class sTextbox;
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

// Fonts are fetched ahead for lines read from a script (parse type 0); a value is the result
// the handler returns at once (the parser reads the line again once the file is there).
std::optional<CommandResult> PrefetchFont(std::int32_t parseType, const std::wstring& fontName);

// Whether the token at the index exists and passes IsNumberString: the text commands tell their
// optional arguments apart by it.
bool IsNumberAt(const std::vector<std::wstring>& tokens, std::size_t index);

// The textboxes a text style, content or reveal command addresses: with a name, every textbox,
// text object or backlog textbox the expanded token 1 names (GetTextboxesMatching); without,
// the current textbox when one of those types has its name. Empty tokens: none.
std::vector<std::shared_ptr<NObj>> GetTargetTextboxes(const std::vector<std::wstring>& tokens, bool hasName);
// Those of the command's targets (GetTargetTextboxes on its tokens) that are textboxes.
std::vector<std::shared_ptr<NTextbox>> GetTargetTextboxesOnly(const ParseInfo& info, bool hasName);
// The textbox's state to change: pushed, so the change is the current line's own.
sTextbox& TextboxWriteState(NTextbox& textbox);
// The textbox-typed objects the expanded token names: the one of that exact name when it
// exists, else every one whose whole name matches it as a pattern. A pattern is bounded in
// length and compiled once; a bad one is reported once and matches nothing.
std::vector<std::shared_ptr<NObj>> GetTextboxesMatching(const std::wstring& token);

// Changes one glyph's look; false when it could not.
using GlyphStyle = std::function<bool(CFaceBuffer& face)>;
// Outline thickness, shadow offset and outline colour of the source.
GlyphStyle CopyShadowStyle(const CFaceBuffer& source);
// The text style flags of the source.
GlyphStyle CopyTextStyle(const CFaceBuffer& source);
// The fill gradient of the source.
GlyphStyle CopyFillColour(const CFaceBuffer& source);
GlyphStyle SetGlyphFont(std::shared_ptr<Font> font);

// Restyles every glyph already laid out in the textbox and its ruby readings at the current
// line. Outside play mode each glyph is copied first: the line versions before share it, and a
// rollback must show them as they were. False, logged, when the style fails on a glyph.
bool ApplyStyleToGlyphs(NTextbox& textbox, const GlyphStyle& style);

// [textbox pattern] "true"|"false": sets (true) or clears (false) the mask's bits of the default
// face's style; with a name the glyphs shown take the new style at once.
CommandResult SetTextStyleFlag(const ParseInfo& info, std::int32_t mask);

struct ColourArguments {
    bool hasName = false;  // a textbox pattern stands before the colour
    CoreMath::Colour colour0;
    CoreMath::Colour colour1;
    float colour0_stop = 1.0f;  // 0..1: where the blend from colour0 to colour1 starts
};
// [textbox] colour [stop% colour]; empty without a usable first colour.
std::optional<ColourArguments> ParseColourArguments(const ParseInfo& info);

// Lays the textbox's text (its ruby readings written back as tags) out again at once, after a
// change of size, line size, direction, spacing or word wrap. False when the text could not be
// laid out.
bool ReformatTextbox(NTextbox& textbox);

} // namespace NCommands
} // namespace kmr

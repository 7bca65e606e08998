#pragma once
// Inline style tags of displayed text, read by the formatter one character at a time.
//
//   <textSize 40 | textColour #ff0000>big red</> plain <ruby かんじ>漢字</>
//
// An opening tag's body is a list of commands joined by " | "; it opens a span whose glyphs
// take the changed style until the closing tag "</>" (anything between "</" and "/>" is
// ignored). Spans do not nest. textSize, textColour, textShadow and textFont take the same
// arguments as the script commands of those names; ruby, rubyAt and rubyFont attach a reading
// to the span. A backslash before a character keeps it from being tag syntax.
//
// Engine thread only: fonts come from the font manager, token counts from the command table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/FaceBuffer.h"

namespace kmr {

class sTextbox;

// One ruby span as the formatter finds it; the textbox keeps the same fields in its RubyText.
struct RubyInfo {
    // The characters under the reading, taken from the textbox's text when the span closes.
    std::wstring word;
    std::wstring ruby;
    // Indices in the textbox's text of the first and last character under the reading; -1
    // until known (an unclosed span keeps end_idx -1).
    std::int32_t start_idx = -1;
    std::int32_t end_idx = -1;
    std::optional<std::int32_t> absolute_offset;
    // Project path of the reading's font; empty: the textbox's.
    std::wstring custom_font;

    friend bool operator==(const RubyInfo&, const RubyInfo&) = default;
};

// What potential_style_parse says about one character.
enum StyleParseResult : int {
    kStyleParseText = 0,    // laid out as a glyph
    kStyleParseTag = 1,     // tag syntax, skipped
    kStyleParseFailed = 2,  // a bad tag: the layout of the whole text fails
};

// Whether the character at `idx` of `text` (the whole text being laid out, `len` long) is text
// or tag syntax. The tag state (in_tag, in_close, tagText, spanStyle, out_rubyinfo) lives for
// one layout run and starts empty; `state` is the textbox version being laid out into, whose
// text has grown by every character laid out so far. With `disabled` every character is text.
// A bad tag logs "bad format text: '<text>'".
int potential_style_parse(sTextbox& state, const std::wstring& text, bool disabled, std::int32_t idx,
                          std::int32_t len, const CFaceBuffer& defaultFace, bool& in_tag, bool& in_close,
                          std::wstring& tagText, std::optional<CFaceBuffer>& spanStyle,
                          std::vector<RubyInfo>& out_rubyinfo);

// Applies the body of one opening tag to the span's style, in the order the commands are
// written; the ruby commands of one body fill one new record. Unknown commands, and commands
// whose token count fits no script command, are ignored. False for a malformed body or a bad
// argument.
bool apply_style_string(const std::wstring& body, CFaceBuffer& style, std::vector<RubyInfo>& out_rubyinfo);

} // namespace kmr

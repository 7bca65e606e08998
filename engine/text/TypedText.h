#pragma once
// The text the player types while a script waits for it ("wait textInputFin"): it goes into the
// current textbox after its present text, with its "<" and ">" escaped so it is never read as a
// style tag, and only what was typed since the wait began can be taken back. Engine thread only.

#include <cstdint>
#include <string>

namespace kmr::typed_text {

// A new wait for typed text: nothing typed yet.
void Begin();
// The current parser waits for typed text (typed text goes nowhere without a current textbox).
bool IsActive();
// Lets the waiting parser read on.
void EndWait();
// Characters typed into the textbox since Begin (never more than the textbox holds).
std::int32_t Length();
// Removes the last typed character and its glyph at the current line; nothing when none is left.
void PopLast();
// Removes up to `count` typed characters from the latest version (a composition being replaced).
void PopComposed(std::int32_t count);
// Adds typed or composed text after the textbox's present text.
void Append(const std::wstring& text);

// Typed text as the textbox must show it: "<" and ">" escaped, so the player's text never opens
// a style tag.
std::wstring EscapeTypedText(const std::wstring& text);

} // namespace kmr::typed_text

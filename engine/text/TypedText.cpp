/*
 * Lets a player's typing edit the current textbox while the parser waits for it. Begin zeroes a
 * running count, Append raises it by what the textbox gained, and the two pop functions lower it,
 * so deletion stops where the typing began. The count is one for the whole program rather than one
 * per textbox, so Begin has to run at the start of each wait.
 */
#include "text/TypedText.h"

#include <algorithm>
#include <memory>

#include "runtime/CoreHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/SysVars.h"
#include "text/Textbox.h"

namespace kmr::typed_text {

namespace {

// Counted rather than read from the text: the textbox also holds the line it showed before.
std::int32_t g_typed = 0;

std::shared_ptr<Parser> CurrentParser() {
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return nullptr;
    return CParserMgr::GetInstance().CurParser();
}

// Null also when the current textbox object is of another type; callers then do nothing.
std::shared_ptr<NTextbox> InputTextbox() {
    if (CoreHelper::VNStateCount() == 0) return nullptr;
    return std::dynamic_pointer_cast<NTextbox>(CoreHelper::SysVars().GetTextbox());
}

// Stops at whichever runs out first: with count 5 and two characters typed, two go and the older
// text stays.
void PopFrom(sTextbox& state, std::int32_t count) {
    for (; count > 0 && g_typed > 0 && !state.text.empty(); --count, --g_typed) state.PopLastChar();
}

} // namespace

std::wstring EscapeTypedText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L'<' || c == L'>') out.push_back(L'\\');
        out.push_back(c);
    }
    return out;
}

void Begin() { g_typed = 0; }

bool IsActive() {
    // Without a current textbox typed text has nowhere to go, but Enter must still end the wait:
    // key triggers are off while it lasts, so nothing else could.
    const std::shared_ptr<Parser> parser = CurrentParser();
    return parser && parser->getParserState() == ParserState::WAIT_TEXTINPUT;
}

// The present state isn't tested here, so call this only while IsActive holds.
void EndWait() {
    if (const std::shared_ptr<Parser> parser = CurrentParser()) parser->setParserState(ParserState::PARSE_CONT);
}

std::int32_t Length() {
    const std::shared_ptr<NTextbox> textbox = InputTextbox();
    if (!textbox) return 0;
    const auto held = static_cast<std::int32_t>(textbox->GetState(NStateGetMethod::CURRENT).text.size());
    // The text may have been shortened by other means since it was counted.
    return std::min(g_typed, held);
}

void PopLast() {
    // PUSH edits the current line's version, so versions of earlier lines keep the character for
    // rollback.
    if (const std::shared_ptr<NTextbox> textbox = InputTextbox()) PopFrom(textbox->GetState(NStateGetMethod::PUSH), 1);
}

void PopComposed(std::int32_t count) {
    if (const std::shared_ptr<NTextbox> textbox = InputTextbox()) {
        PopFrom(textbox->GetState(NStateGetMethod::CURRENT), count);
    }
}

void Append(const std::wstring& text) {
    const std::shared_ptr<NTextbox> textbox = InputTextbox();
    if (!textbox || text.empty()) return;
    const std::size_t before = textbox->GetState(NStateGetMethod::CURRENT).text.size();
    textbox->SetText(EscapeTypedText(text), false, false, false);
    const std::size_t after = textbox->GetState(NStateGetMethod::CURRENT).text.size();
    // Measured from the textbox, not from the input, because escapes aren't shown: "a<b" is passed
    // as four characters but adds three.
    if (after > before) g_typed += static_cast<std::int32_t>(after - before);
}

} // namespace kmr::typed_text

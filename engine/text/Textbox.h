#pragma once
// NTextbox: the scene object that shows a text: the dialogue window (type "textbox"), a free
// text (type "text"), a backlog entry, a ruby reading or a button's text. Everything that rolls
// back lives in its line-tracked sTextbox versions; the text flow and drawing of the glyphs
// build on that state. Engine thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scene/StateObj.h"
#include "text/StyleTags.h"
#include "text/TextboxState.h"

namespace kmr {

class NTextbox;

// The textbox the backlog object lays its entries out in, read at the current line; installed
// by the backlog's area. Pass {} to remove it (tests).
using BacklogTextboxLookup = std::function<NTextbox*(NObj& backlog)>;
void SetBacklogTextboxLookup(BacklogTextboxLookup lookup);

// The character drawn in vertical text: the vertical presentation form of punctuation and
// brackets, every other character unchanged.
wchar_t ToVerticalForm(wchar_t c);

class NTextbox : public StateObj<sTextbox> {
public:
    // Records the first state version at the current line with the layout size.
    NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height);
    ~NTextbox() override;

    // Drops later versions and updates the current state's components.
    void Update() override;

    // Records the alignment at the current line, aligns the laid-out lines and puts the first
    // wait icon after the end of the text (position type 0) or at its offset (type 1).
    void SetTextAlignment(std::int32_t alignment);

    // Lays the text out into the latest state version: one glyph face per character that is
    // not tag syntax, lines broken at the width (columns at the height in vertical text), and
    // the rest cut off when the text does not fit. `clear` empties the textbox first;
    // otherwise the text continues after the last face. False when the default face has no
    // font or a style tag is bad; faces laid out before that stay.
    bool Format(const std::wstring& text, bool clear);
    // The ruby records of the last Format call; none after a failed one.
    const std::vector<RubyInfo>& GetFormattedRubyInfos() const { return _ruby_infos; }
    // Whether the backlog object lays its entries out in this textbox; its texts show their
    // tags as written.
    bool IsBacklogTextbox();

private:
    bool FormatDispatch(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos);
    bool formatHorizontal(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos);
    bool formatVerticalLetterWrap(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos);
    bool LayOut(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos, bool vertical);
    // Keeps the rest of the text from `index` for the next page, lets it go quietly, or
    // reports that it is cut.
    void CutOverflowText(sTextbox& state, const std::wstring& text, std::int32_t index);

    std::vector<RubyInfo> _ruby_infos;
};

} // namespace kmr

#pragma once
// NTextbox: the scene object that shows a text: the dialogue window (type "textbox"), a free
// text (type "text"), a backlog entry, a ruby reading or a button's text. Everything that rolls
// back lives in its line-tracked sTextbox versions; the text flow and drawing of the glyphs
// build on that state; the reveal moves in PrepareFrame, before each frame, and Draw only reads.
// Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/StateObj.h"
#include "text/StyleTags.h"
#include "text/TextboxState.h"

namespace kmr {

class CTextboxBuffer;
class NTextbox;

// The textbox the backlog object lays its entries out in, read at the current line; installed
// by the backlog's area. Pass {} to remove it (tests).
using BacklogTextboxLookup = std::function<NTextbox*(NObj& backlog)>;
void SetBacklogTextboxLookup(BacklogTextboxLookup lookup);
// Empty until installed.
const BacklogTextboxLookup& GetBacklogTextboxLookup();

// The character drawn in vertical text: the vertical presentation form of punctuation and
// brackets, every other character unchanged.
wchar_t ToVerticalForm(wchar_t c);

// A text-table line as shown: backslash-n becomes a line feed, backslash-c, backslash-w and
// carriage returns go, and a backslash left before a line feed shows as a backslash and "n".
std::wstring CleanTableTextLine(std::wstring line);

class NTextbox : public StateObj<sTextbox> {
public:
    // Records the first state version at the current line with the layout size.
    NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height);
    ~NTextbox() override;

    // Drops later versions and updates the current state's components; asks for a frame when the
    // reveal's picture changes.
    void Update() override;
    // The textbox's update for the next frame: advances the reveal on the engine clock (ending
    // it when the frame shows its last letter whole), readies the glyphs, and places the wait
    // icon and the ruby readings. The core runs it before each frame (PrepareTextForFrame).
    void PrepareFrame();
    // Draws what the last PrepareFrame readied: the glyphs, the wait icon and the ruby readings.
    // Changes nothing; nothing before the first PrepareFrame.
    void Draw() override;
    // Empties the current textbox name when it names this textbox.
    void OnTerminate() override;

    // The next frame reveals the whole text from its first letter.
    void RestartTextFlow();
    // A reveal is requested or running.
    bool IsTextFlowing() const { return _flow_restart_requested || _is_flowing; }
    // Shows the whole text at once, arms the read transitions and releases the scripts waiting
    // for this textbox's reveal; returns the length of the text.
    std::int32_t FinishTextFlow();
    // Switches drawing in the latest version without recording a new one.
    void SetDrawEnabled(bool enabled);

    // Sets a new text (`new_text`) or continues the current one, revealing it letter by letter
    // with `flow`. False when the text could not be laid out. Without `wrap` the text is laid
    // out as it comes, neither wrapped nor cut (a text wrapped already, as the backlog's pages).
    // A text longer than MaxTextLength is cut there, with an error, before it is laid out: a
    // megabyte line took minutes to lay out, and no box shows that much.
    bool SetText(const std::wstring& text, bool new_text, bool flow, bool from_skippable_line, bool wrap = true);
    static constexpr std::size_t kDefaultMaxTextLength = 20'000;
    // The setting "MaxTextLength" of settings.xml; engine thread only.
    static void SetMaxTextLength(std::size_t length);
    static std::size_t MaxTextLength();
    bool SetNewText(const std::wstring& text, bool flow, bool from_skippable_line) {
        return SetText(text, true, flow, from_skippable_line);
    }
    // Shows the text-table lines the textbox names, joined; false, changing nothing, when a
    // line is missing.
    bool DisplayTableTexts();
    // Builds a child textbox for each ruby record, holding the reading at half the font size
    // over (beside, in vertical text) its glyphs, and keeps it in the state's ruby map. Stops at
    // the first record whose glyphs are not there or whose font cannot be loaded.
    static void LayoutRuby(sTextbox& state, const std::vector<RubyInfo>& infos);
    // The glyphs with an index from start to end (inclusive) in reading order.
    static std::vector<std::shared_ptr<NFace>> GetFacesInRange(const sTextbox& state, std::int32_t start,
                                                               std::int32_t end);
    // Fits a free text object to its laid-out text and moves the glyphs to its origin.
    void UpdateFaceTransforms();

    // The part of the text the reveal has shown; all of it once the reveal is over.
    const std::wstring& GetShownText() const { return _shown_text; }
    std::int32_t GetFlowStartIdx() const { return _flow_start_idx; }
    const std::shared_ptr<CTextboxBuffer>& GetTextboxBuffer() const { return _textboxBuffer; }

    // Records the alignment at the current line, aligns the laid-out lines and puts the first
    // wait icon after the end of the text (position type 0) or at its offset (type 1).
    void SetTextAlignment(std::int32_t alignment);

    // Lays the text out into the latest state version: one glyph face per character that is
    // not tag syntax, lines broken at the width (columns at the height in vertical text), and
    // the rest cut off when the text does not fit. `clear` empties the textbox first;
    // otherwise the text continues after the last face. False when the default face has no
    // font or a style tag is bad; faces laid out before that stay. Without `wrap` nothing is
    // broken at the width or cut at the height.
    bool Format(const std::wstring& text, bool clear, bool wrap = true);
    // The ruby records of the last Format call; none after a failed one.
    const std::vector<RubyInfo>& GetFormattedRubyInfos() const { return _ruby_infos; }
    // Whether the backlog object lays its entries out in this textbox; its texts show their
    // tags as written.
    bool IsBacklogTextbox();
    // The "properties" of the latest version: size, default style, flow and layout settings,
    // table texts and wait icons; for types other than "sysBacklogTextbox" also the laid-out
    // glyphs line by line and the ruby readings with their textboxes.
    void SaveToData(pugi::xml_node obj) override;
    // The textbox as it was shown, its reveal finished and its alignment applied, without
    // laying its text out again; null (reported) when any part of it cannot be rebuilt or a
    // saved path would leave the project.
    static std::shared_ptr<NTextbox> CreateFromData(pugi::xml_node obj_node);
    // The backlog claims a textbox as its own ("sysBacklogTextbox").
    void SetType(NType type) { _nType = type; }

private:
    // What the next Draw shows, as PrepareFrame left it.
    struct FrameDraw {
        bool shown = false;
        // The reveal's place (all -1: every letter whole).
        std::int32_t flow_start = -1;
        std::int32_t letters_due = -1;
        std::int32_t elapsed_ms = -1;
        std::shared_ptr<NObj> wait_icon;
        std::vector<std::shared_ptr<NTextbox>> readings;
    };

    // PrepareFrame but for the note of what changed since the last frame.
    void PrepareFrameContent();
    void AdvanceTextFlow();
    // The reveal asks for a frame only when its picture changes: at change_ms into it (-1: no
    // change to come), checked on every update.
    void ScheduleRevealFrame(std::int32_t change_ms);
    // The earlier of the frame already due and due_ns (-1: none).
    void KeepEarliestFrameDue(std::int64_t due_ns);
    void RequestDueRevealFrame();
    void PrepareFinishedText();
    void ApplyReadTransition();
    void PrepareRubyText();
    void PrepareWaitingForUserInputIcon();

    bool FormatDispatch(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos);
    bool formatHorizontal(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos);
    bool formatVerticalLetterWrap(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos);
    bool LayOut(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos, bool vertical);
    // Keeps the rest of the text from `index` for the next page, lets it go quietly, or
    // reports that it is cut.
    void CutOverflowText(sTextbox& state, const std::wstring& text, std::int32_t index);

    std::vector<RubyInfo> _ruby_infos;
    // Whether the layout under way breaks lines at the width and cuts at the height.
    bool _layout_wraps = true;

    // The reveal; not versioned: a rollback restores the text, not how far it was shown.
    bool _flow_restart_requested = false;
    std::int32_t _flow_start_idx = 0;
    std::int32_t _flow_shown_letters = 0;
    std::int64_t _flow_start_ns = 0;
    bool _is_flowing = false;
    std::wstring _shown_text;
    float _repeat_wait_ms = 0.0f;
    // When the reveal's picture next changes, on the engine clock; -1: nothing scheduled.
    std::int64_t _next_frame_due_ns = -1;
    std::shared_ptr<CTextboxBuffer> _textboxBuffer;
    FrameDraw _frame;
};

} // namespace kmr

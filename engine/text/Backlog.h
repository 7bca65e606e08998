#pragma once
// NBacklog ("vn_backlog"): the history of the dialogue shown in play mode. Every shown line is
// stored as rows already wrapped to the width of one textbox (the formatting textbox); opening
// or scrolling the backlog shows a page of those rows in that same textbox, and a column of
// voice buttons ("~vn_backlog_btn0", ...) replays the voices of the page's voiced rows.
//
//   backlog.SetTextboxForFormatting(textbox) && backlog.Init(resources);  // backlogConfig
//   backlog.pushNewLine(L"Hello.", true);                                 // a dialogue line
//   backlog.scrollBacklog(-1, true);                                      // open it
//
// Only the formatting textbox is line-tracked: rows and voices survive rollbacks in play mode,
// are emptied by every update outside play mode and are not saved. Its operations for the areas
// below it (BacklogLink, the textbox look-up, "vn_backlog_pos", the editor's jump) are installed
// once by the core's start-up (InstallBacklogOperations), not by each backlog. Engine thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/LineTrackVar.h"
#include "scene/Obj.h"
#include "state/SoundVars.h"
#include "state/UIBasicRes.h"

namespace kmr {

class NTextbox;

// One voice button of the backlog's page, as the backlog asks for it: the button's name and
// pictures, the page row it replays, and the screen space, z (one above the textbox's) and
// camera relationship it takes from the formatting textbox (each only when the textbox has it).
struct BacklogVoiceButtonSpec {
    std::wstring name;
    UIBasicRes resources;
    std::int32_t row = 0;
    bool has_location = false;
    std::wstring screenspace_name;
    std::int32_t screenspace_index = -1;
    float z = 0.0f;
    bool has_camera_relationship = false;
    std::int32_t camera_relationship = 0;
};

// Makes a voice button, not yet added to the scene; null when it cannot be made. The buttons are
// objects built above the text area's reach: the core's start-up installs the maker. Without
// one, Init reports the missing maker and fails. Pass {} to remove it (tests).
using BacklogVoiceButtonMaker = std::function<std::shared_ptr<NObj>(const BacklogVoiceButtonSpec& spec)>;
void SetBacklogVoiceButtonMaker(BacklogVoiceButtonMaker maker);

// Lays the current novel state's waiting backlog page out into its textbox. The core calls it
// before each frame is drawn, so that drawing only reads the page.
void FlushBacklogPage();

class NBacklog : public NObj {
public:
    // Alive at every line.
    NBacklog();
    ~NBacklog() override;

    // Makes the textbox the one that wraps the rows and shows the pages: its type becomes
    // "sysBacklogTextbox" and it is hidden. False (logged) for a textbox with automatic indent.
    bool SetTextboxForFormatting(const std::shared_ptr<NTextbox>& textbox);
    // Sizes the page by the formatting textbox and makes one voice button per row of it, at
    // the textbox's screen space and camera relationship, one above its z. False (reported)
    // without a textbox, font or button pictures, or when a button cannot be made or added.
    bool Init(const UIBasicRes& resources);

    // Stores a shown dialogue text; `withHeader` starts a new line with the page prefix and the
    // speaker, otherwise the text continues the last row. The oldest pending voice goes to the
    // row where the line starts. False (logged) while the backlog is open.
    bool pushNewLine(const std::wstring& text, bool withHeader);
    // Negative rows open the backlog (at its last page) or scroll back; positive rows scroll on
    // and, past the last row with `closeAtEnd`, close it and let the parser read on.
    void scrollBacklog(std::int32_t rows, bool closeAtEnd);
    // Empties the rows and the voices by row; the pending voices and the page stay.
    void ClearLines();
    // Shows or hides the page, recording the backlog-showing flag at the current line.
    void ShowBacklog(bool show);
    // Forgets the formatting textbox (every version) and the rows, and empties its name at the
    // current line.
    void DetachTextbox();
    // Lays the waiting page out into the formatting textbox, unwrapped (it is wrapped already).
    // Before every frame (FlushBacklogPage), and before text is added.
    void FlushViewText();
    // 0 at the first page, 1 at the last (and while closed); and scrolling to such a place.
    float GetScrollFraction();
    void SetScrollFraction(float fraction);
    // The n-th voiced row of the page: its row counted from the page's first row, and its voice;
    // {-1, empty} when the page has fewer.
    std::pair<std::int32_t, BacklogVoiceInfo> GetVoiceEntryInView(std::int32_t n);
    // The number of rows - 1, at least 0.
    std::int32_t GetLastLineIndex() const;

    // A voice that was played and waits for its line (the voice command).
    void AddPendingVoice(BacklogVoiceInfo voice) { _pending_voices.push_back(std::move(voice)); }

    void Update() override;
    // The page is drawn by the formatting textbox.
    void Draw() override {}
    // The object part and "properties" holding the button resources.
    void SaveToData(pugi::xml_node obj) override;
    // The backlog with its saved button resources; null (reported) without them or when one of
    // their names would leave the project.
    static std::shared_ptr<NBacklog> CreateFromData(pugi::xml_node obj_node);

    std::shared_ptr<NTextbox> GetTextboxForFormatting() { return _textbox_for_formatting.getCurVal(true); }
    const std::vector<std::wstring>& GetLines() const { return _lines; }
    const std::map<std::int32_t, BacklogVoiceInfo>& GetVoices() const { return _voices_by_row; }
    const std::deque<BacklogVoiceInfo>& GetPendingVoices() const { return _pending_voices; }
    const UIBasicRes& GetResources() const { return _resources; }
    std::int32_t GetMaxLinesInView() const { return _max_lines_to_display_in_view; }
    std::int32_t GetViewLastRow() const { return _view_last_row; }
    const std::wstring& GetViewText() const { return _view_text; }

    // False: shown lines are not stored (backlogAddLines).
    bool _addLines = true;

private:
    // Appends one piece of text to the rows, re-wrapping the last row with it.
    void addLines(std::wstring piece);
    bool MakeVoiceButtons(NTextbox& textbox);
    // Formats with the live textbox of the gone one's name (a restored scene's), keeping the rows;
    // false when there is none.
    bool TakeReplacementTextbox(NTextbox& gone);

    UIBasicRes _resources;
    std::vector<std::wstring> _lines;
    LineTrackVar<std::shared_ptr<NTextbox>> _textbox_for_formatting;
    std::int32_t _view_last_row = -1;
    std::int32_t _max_lines_to_display_in_view = -1;
    std::map<std::int32_t, BacklogVoiceInfo> _voices_by_row;
    std::deque<BacklogVoiceInfo> _pending_voices;
    std::wstring _view_text;
};

// Points BacklogLink, the backlog-textbox look-up, the "vn_backlog_pos" source and the editor's
// backlog reset at the backlog of the current novel state. CoreMgr::Init calls it once, before it
// makes the first novel state; a test that makes a backlog without the core calls it itself.
void InstallBacklogOperations();

} // namespace kmr

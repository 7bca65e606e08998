/*
 * Keeps the text already read as wrapped rows and shows them a page at a time in a textbox that
 * also does the wrapping. pushNewLine builds a header, ties a waiting voice to a row and passes
 * the text to addLines, which stores the rows. scrollBacklog picks the rows of a page and leaves
 * their text waiting until FlushViewText gives it to the textbox. Row numbers index both the lines
 * and the voices, and the page is remembered by its last row. A textbox must be set before Init,
 * which measures the page that scrolling relies on.
 */
#include "text/Backlog.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Log.h"
#include "render/Font.h"
#include "scene/Location.h"
#include "scene/ObjData.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/ReadingVars.h"
#include "state/SoundVars.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "text/BacklogLink.h"
#include "text/Textbox.h"
#include "vars/VariableSources.h"

namespace kmr {

namespace {

constexpr std::int32_t kTextCollectionRun = 4;

bool IsCollectingText() { return CoreHelper::CoreVars().runMode.load() == kTextCollectionRun; }
// Turns the two characters backslash and n into one line feed. The search goes on behind the feed
// just written, so the text is passed over once.
std::wstring WithLineFeeds(std::wstring text) {
    for (std::size_t at = text.find(L"\\n"); at != std::wstring::npos; at = text.find(L"\\n", at + 1)) {
        text.replace(at, 2, L"\n");
    }
    return text;
}

// Text made only of line feeds counts in full: two feeds before "Hi" give 2, and two feeds alone
// give 2 as well.
std::int32_t LeadingLineFeeds(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L'\n');
    return static_cast<std::int32_t>(first == std::wstring::npos ? text.size() : first);
}

// The backlog of the current novel state, when there is one.
NBacklog* CurrentBacklog() {
    if (CoreHelper::VNStateCount() == 0) return nullptr;
    // The cast gives null both for an absent object and for one of another class, so callers have
    // a single test to make.
    return dynamic_cast<NBacklog*>(CoreHelper::Entities().pBacklog.get());
}

BacklogVoiceButtonMaker& InstalledVoiceButtonMaker() {
    static BacklogVoiceButtonMaker maker;
    return maker;
}

} // namespace

void SetBacklogVoiceButtonMaker(BacklogVoiceButtonMaker maker) { InstalledVoiceButtonMaker() = std::move(maker); }

void FlushBacklogPage() {
    if (NBacklog* backlog = CurrentBacklog()) backlog->FlushViewText();
}

// The functions capture nothing and cast the object they are handed, so they stay valid when a
// backlog is replaced. An object of another class gets a neutral answer, such as true for a pushed
// line or 0 for the scroll fraction.
void InstallBacklogOperations() {
    BacklogLink link;
    link.GetShownLineVoice = [](NObj& backlog, std::int32_t index) {
        ShownLineVoice shown;
        if (auto* own = dynamic_cast<NBacklog*>(&backlog)) {
            // The entry is a copy, so moving its strings out leaves the stored voice whole for the
            // next question.
            auto entry = own->GetVoiceEntryInView(index);
            shown.row = entry.first;
            shown.file = std::move(entry.second.file);
            shown.arg3 = std::move(entry.second.arg3);
            shown.arg4 = std::move(entry.second.arg4);
        }
        return shown;
    };
    link.PushNewLine = [](NObj& backlog, const std::wstring& text, bool newLine) {
        auto* own = dynamic_cast<NBacklog*>(&backlog);
        return !own || own->pushNewLine(text, newLine);
    };
    link.GetScrollFraction = [](NObj& backlog) {
        auto* own = dynamic_cast<NBacklog*>(&backlog);
        return own ? own->GetScrollFraction() : 0.0f;
    };
    link.SetScrollFraction = [](NObj& backlog, float fraction) {
        if (auto* own = dynamic_cast<NBacklog*>(&backlog)) own->SetScrollFraction(fraction);
    };
    link.ScrollBacklog = [](NObj& backlog, std::int32_t rows, bool closeAtEnd) {
        if (auto* own = dynamic_cast<NBacklog*>(&backlog)) own->scrollBacklog(rows, closeAtEnd);
    };
    link.ResetBacklog = [](NObj& backlog) {
        if (auto* own = dynamic_cast<NBacklog*>(&backlog)) own->DetachTextbox();
    };
    SetBacklogLink(std::move(link));

    SetBacklogTextboxLookup([](NObj& backlog) -> NTextbox* {
        auto* own = dynamic_cast<NBacklog*>(&backlog);
        return own ? own->GetTextboxForFormatting().get() : nullptr;
    });
    // This one is handed no object and looks up the current backlog itself. An empty optional
    // tells "no backlog" apart from a real fraction.
    SetBacklogScrollSource([]() -> std::optional<float> {
        NBacklog* backlog = CurrentBacklog();
        if (!backlog) return std::nullopt;
        return backlog->GetScrollFraction();
    });
}

NBacklog::NBacklog() : NObj(NType::sysBacklog, L"vn_backlog") { MakeAlwaysAlive(); }

NBacklog::~NBacklog() = default;

// The indent test comes before any change, so a refused textbox keeps its type and draw flag, and
// the backlog keeps the textbox it had.
bool NBacklog::SetTextboxForFormatting(const std::shared_ptr<NTextbox>& textbox) {
    if (!textbox) return false;
    const sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
    if (!state.auto_indent_chars.empty() || state.auto_indent_offset != 0) {
        KMR_LOG_ERROR(L"cannot apply auto indent on backlog textbox");
        return false;
    }
    // Update and TakeReplacementTextbox search by this type; a textbox left with its old type
    // would not be found again.
    textbox->SetType(NType::sysBacklogTextbox);
    textbox->SetDrawEnabled(false);
    if (CoreHelper::SysVars_Exists()) {
        // The name is kept beside the pointer so that Update can find the textbox once the
        // pointer's versions are gone.
        CoreHelper::ReadingVars().curBacklogUseTextboxName.getCurValForWrite() = textbox->GetName();
    }
    _textbox_for_formatting.getCurValForWrite() = textbox;
    return true;
}

bool NBacklog::Init(const UIBasicRes& resources) {
    const std::shared_ptr<NTextbox> textbox = _textbox_for_formatting.getCurVal(true);
    if (!textbox) {
        ReportFailedCheck("_textbox_for_formatting.getCurVal()", "NBacklog", __LINE__, "Init", std::string());
        return false;
    }
    sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
    const std::shared_ptr<Font> font = state.default_face.getFont();
    if (!font) {
        KMR_LOG_ERROR(L"no font set");
        return false;
    }
    std::int32_t line_size = state.getTextLineSize();
    // A line size of -1 means the textbox sets none, so the font's line height at the default
    // face's size is used, with a negative size counted as 0.
    if (line_size == -1) {
        line_size = static_cast<std::int32_t>(
            font->getLineHeight(static_cast<std::uint32_t>(std::max(state.default_face.getFontSize(), 0))));
    }
    // A line size of 0 would divide by zero: the page gets no row and Init fails.
    _max_lines_to_display_in_view = line_size > 0 ? state.height / line_size : 0;
    // Whole rows only: height 610 with line size 40 gives 15. Height 30 with the same line size
    // gives 0, which is reported, yet Init goes on, stores the resources and makes no buttons.
    const bool has_rows = _max_lines_to_display_in_view > 0;
    if (!has_rows) {
        ReportFailedCheck("_max_lines_to_display_in_view > 0", "NBacklog", __LINE__, "Init", std::string());
        if (line_size <= 0) return false;
    }

    _resources = resources;
    // Nothing here fills in a missing look, so a caller that gives only the untouched image has to
    // run UIBasicRes::FillMissing first.
    if (_resources.image_untouched.empty() || _resources.image_touched.empty() || _resources.image_clicked.empty()) {
        KMR_LOG_ERROR(L"button resources not set");
        return false;
    }
    return !has_rows || MakeVoiceButtons(*textbox);
}

// Makes one button for each row of the page, its name ending in the row number. Each takes the
// textbox's screen space and camera relationship, so that it sits in the same space as the rows.
bool NBacklog::MakeVoiceButtons(NTextbox& textbox) {
    const BacklogVoiceButtonMaker& maker = InstalledVoiceButtonMaker();
    if (!maker) {
        ReportFailedCheck("voice button maker installed", "NBacklog", __LINE__, "MakeVoiceButtons", std::string());
        return false;
    }
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    const CTransform* transform = state.FindComponent<CTransform>();
    const CRenderable* renderable = state.FindComponent<CRenderable>();
    const CLocation* location = state.FindComponent<CLocation>();

    BacklogVoiceButtonSpec spec;
    spec.resources = _resources;
    spec.has_location = location != nullptr;
    if (location) {
        spec.screenspace_name = location->screenspace_name;
        spec.screenspace_index = location->screenspace_index;
    }
    // One above the textbox's z, or 1 when the textbox has no transform.
    spec.z = (transform ? transform->GetZ() : 0.0f) + 1.0f;
    spec.has_camera_relationship = renderable != nullptr;
    if (renderable) spec.camera_relationship = renderable->_camera_relationship;

    for (std::int32_t n = 0; n < _max_lines_to_display_in_view; ++n) {
        const std::wstring name = L"~vn_backlog_btn" + std::to_wstring(n);
        // The row's earlier button is looked up first but destroyed only once the maker has
        // delivered a new one, so a failed make leaves the old button in place.
        const std::pair<NObjPtr, bool> previous = getObjWithNameInTypes(name, NTypeSet{NType::button}, true);
        if (!previous.second) return false;
        spec.name = name;
        spec.row = n;
        NObjPtr button = maker(spec);
        if (!button) return false;

        if (previous.first) previous.first->Destroy();

        if (!CObjMgr::Exists()) return false;
        if (CObjMgr::IsLockFree()) {
            if (!CObjMgr::GetInstance().AddToEntities(button)) return false;
        } else {
            // The tree is being walked (a command run from inside an update): add it after.
            EventFunction add(L"", [button] {
                // The capture keeps the button alive until the event runs. The manager is asked
                // for again because it may be gone by then.
                if (CObjMgr::Exists()) CObjMgr::GetInstance().AddToEntities(button);
            });
            add.kind = EventFunctionKind::general;
            CoreHelper::PushEventFunction(std::move(add), EventFunctionPushMode::replace);
        }
    }
    return true;
}

// Outside play mode, without a textbox or with adding switched off, the text is dropped and the
// answer is still true; false is kept for logging while the backlog shows. Text collection passes
// by all these tests.
bool NBacklog::pushNewLine(const std::wstring& text, bool withHeader) {
    if (!IsCollectingText()) {
        if (!CoreHelper::IsPlayMode()) {
            _lines.clear();
            return true;
        }
        // addLines wraps text in the same textbox that shows the page, so adding a line now would
        // overwrite what the player is reading.
        if (CoreHelper::ReadingVars().backlogShowing.getCurVal(true)) {
            KMR_LOG_ERROR(L"attempting to log to backlog when backlog showing. likely you faded it out.");
            return false;
        }
        if (!_textbox_for_formatting.getCurVal(true) || !_addLines) return true;
    }
    // Returns before a waiting voice is taken, so the voice stays for the next line that has text.
    if (text.empty()) return true;

    std::wstring header;
    if (withHeader) {
        ReadingVars& sys = CoreHelper::ReadingVars();
        // The prefix separates a line from the one before; the first line has none before it and
        // gets only the speaker.
        if (!_lines.empty()) header = sys.backlog_new_page_prefix.getCurVal(true);
        header += sys.backlog_current_speaker.getCurVal(true);
    }

    if (!_pending_voices.empty()) {
        BacklogVoiceInfo voice = std::move(_pending_voices.front());
        _pending_voices.pop_front();
        const std::wstring header_lines = WithLineFeeds(header);
        // New text runs on in the last row, so counting starts there and each line feed moves one
        // row down. With 5 rows stored the last is row 4, and a header with two line feeds puts
        // the voice at row 6.
        std::int32_t row =
            GetLastLineIndex() + (withHeader ? static_cast<std::int32_t>(std::count(header_lines.begin(),
                                                                                    header_lines.end(), L'\n'))
                                             : LeadingLineFeeds(text));
        // A new dialogue line with a voice of its own that would run on in a row already voiced
        // (a page prefix without a line feed, as by default) starts a row of its own: a row has
        // one voice button, and the second voiced line of a scene lost its voice with an error.
        if (withHeader && !_lines.empty() && _voices_by_row.contains(row)) {
            // With row 4 voiced and a header "Ann: " without a line feed, the voice would land on
            // row 4 again; the added feed moves header and voice to row 5. The feed goes into the
            // header itself, so the stored rows match the number.
            header.insert(0, 1, L'\n');
            ++row;
        }
        if (_voices_by_row.contains(row)) {
            // Only the clashing voice is lost; the line itself is still kept.
            KMR_LOG_ERROR(L"backlog voice already exists at line: {}", row);
        } else {
            const bool inserted = _voices_by_row.emplace(row, std::move(voice)).second;
            if (!inserted) ReportFailedCheck("result.second", "NBacklog", __LINE__, "pushNewLine", std::string());
        }
    }

    // Header and text go in one after the other; the text continues the row on which the header
    // ended.
    if (withHeader) addLines(header);
    addLines(text);
    return true;
}

void NBacklog::addLines(std::wstring piece) {
    piece = WithLineFeeds(std::move(piece));
    if (IsCollectingText()) {
        CoreHelper::App().AppendCollectedText(piece, false);
        return;
    }
    // Writes out a page that is still waiting; left for a later flush, it would reach the textbox
    // after the text laid out below.
    FlushViewText();
    const std::shared_ptr<NTextbox> textbox = _textbox_for_formatting.getCurVal(true);
    if (!textbox) return;
    const std::wstring previous = _lines.empty() ? std::wstring() : _lines.back();
    // The last row is laid out again ahead of the piece, so that wrapping takes account of the
    // space already used. If either call fails, the stored rows are untouched.
    if (!textbox->SetNewText(previous, false, false)) return;
    if (!textbox->SetText(piece, false, false, false)) return;

    const std::wstring laid_out = textbox->GetState(NStateGetMethod::CURRENT).laid_out_text;
    // The old last row is part of the new layout and would otherwise be there twice. Last row
    // "Ann: " with a piece laid out as "Ann: Hello" and "there" is replaced by these two rows.
    if (!_lines.empty()) _lines.pop_back();
    std::size_t start = 0;
    for (std::size_t feed = laid_out.find(L'\n'); feed != std::wstring::npos; feed = laid_out.find(L'\n', start)) {
        _lines.push_back(laid_out.substr(start, feed - start));
        start = feed + 1;
    }
    // What follows the last feed is kept even when empty, so text ending in a line feed leaves an
    // empty row for the next piece to start on.
    _lines.push_back(laid_out.substr(start));
}

// Moves the page by a number of rows, negative towards older text. All the arithmetic is on the
// page's last row.
void NBacklog::scrollBacklog(std::int32_t rows, bool closeAtEnd) {
    if (!_textbox_for_formatting.getCurVal(true)) {
        KMR_LOG_ERROR(L"attempting to scroll backlog when not initialised");
        return;
    }
    if (rows == 0) return;
    LogClock clock(L"scrollBacklog", 0.0f);
    const std::int32_t per_page = _max_lines_to_display_in_view;
    if (per_page == -1) return;

    const std::int32_t last = GetLastLineIndex();
    std::int32_t target = _view_last_row + rows;
    if (rows < 0) {
        const bool showing = CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().backlogShowing.getCurVal(true);
        // An upward scroll while the backlog is hidden only opens it at the newest page, whatever
        // the number of rows. With 30 rows and 10 to a page, a scroll of -3 shows rows 20 to 29.
        if (!showing || _lines.empty()) {
            ShowBacklog(true);
            target = last;
        }
    } else if (target > last && closeAtEnd) {
        ShowBacklog(false);
        if (CParserMgr::Exists()) {
            if (const CParserMgr::ParserPtr parser = CParserMgr::GetInstance().CurParser();
                parser && parser->getParserState() != ParserState::PARSE_FIN) {
                // Lets the script go on now that the backlog is closed; a parser that has finished
                // is left so.
                parser->setParserState(ParserState::PARSE_CONT);
            }
        }
    }

    const std::int32_t first = std::max(target - per_page + 1, 0);
    // Worked out from the first row, so the top page is a full one: with 10 to a page, a target of
    // 4 gives first row 0 and last row 9. With fewer rows than a page, this number lies beyond the
    // stored rows.
    _view_last_row = first + per_page - 1;
    // The page text is rebuilt from nothing on each scroll, so several scrolls before a flush cost
    // one layout.
    _view_text.clear();
    const auto count = static_cast<std::int32_t>(_lines.size());
    for (std::int32_t row = first; row < count && row < first + per_page; ++row) {
        if (row != first) _view_text += L'\n';
        _view_text += _lines[static_cast<std::size_t>(row)];
    }
}

// Voices are keyed by row number, so they go with the rows. Waiting voices stay, as they belong to
// lines not yet added.
void NBacklog::ClearLines() {
    _lines.clear();
    _voices_by_row.clear();
}

void NBacklog::ShowBacklog(bool show) {
    if (const std::shared_ptr<NTextbox> textbox = _textbox_for_formatting.getCurVal(true)) {
        textbox->SetDrawEnabled(show);
    }
    // Update sets the draw flag from this value, so changing the textbox alone would be undone at
    // the next Update.
    if (CoreHelper::SysVars_Exists()) CoreHelper::ReadingVars().backlogShowing.getCurValForWrite() = show;
}

void NBacklog::DetachTextbox() {
    // With the name still there, Update would find the same textbox and attach it again.
    if (CoreHelper::SysVars_Exists()) CoreHelper::ReadingVars().curBacklogUseTextboxName.getCurValForWrite().clear();
    ClearLines();
    _textbox_for_formatting.Reset(nullptr);
}

void NBacklog::FlushViewText() {
    if (_view_text.empty()) return;
    const std::shared_ptr<NTextbox> textbox = _textbox_for_formatting.getCurVal(true);
    if (!textbox) {
        KMR_LOG_ERROR(L"attempting to scroll backlog when not initialised");
        return;
    }
    // The rows are wrapped already; the textbox's own size stays as it is.
    textbox->SetText(_view_text, true, false, false, false);
    _view_text.clear();
}

// The first visible row as a share of the highest first row: 30 rows, 10 to a page and last
// visible row 19 give 10 / 20 = 0.5. A hidden backlog counts as being at its end.
float NBacklog::GetScrollFraction() {
    if (!CoreHelper::SysVars_Exists() || !CoreHelper::ReadingVars().backlogShowing.getCurVal(true)) return 1.0f;
    const std::int32_t last_visible = std::max(_view_last_row, 0);
    const auto rows = static_cast<std::int32_t>(_lines.size());
    if (last_visible == rows - 1 || _max_lines_to_display_in_view == -1) return 1.0f;
    const std::int32_t per_page = _max_lines_to_display_in_view;
    // Past this test there are at least two rows more than a page holds, so the division below
    // cannot be by zero.
    if (rows - 1 <= per_page) return 1.0f;
    const float fraction = static_cast<float>(last_visible - per_page + 1) / static_cast<float>(rows - per_page);
    return std::clamp(fraction, 0.0f, 1.0f);
}

// The reverse of GetScrollFraction: with 30 rows and 10 to a page, 0 gives last row 9, 0.5 gives
// 19 and 1 gives 29. scrollBacklog takes a distance, hence the difference from the present last
// row.
void NBacklog::SetScrollFraction(float fraction) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    std::int32_t target = 0;
    if (_max_lines_to_display_in_view != -1) {
        const std::int32_t per_page = _max_lines_to_display_in_view;
        const auto rows = static_cast<std::int32_t>(_lines.size());
        target = static_cast<std::int32_t>(std::trunc(static_cast<float>(rows - per_page) * fraction)) + per_page - 1;
    }
    // Closing at the end is off because a short backlog can put the target past its last row: 3
    // rows, 10 to a page and fraction 0 give 9.
    scrollBacklog(target - _view_last_row, false);
}

// Here n counts the voiced rows of the page, not its rows. With voices at rows 18, 22 and 27 and a
// page of rows 20 to 29, n = 0 gives page row 2, n = 1 gives 7 and n = 2 gives -1.
std::pair<std::int32_t, BacklogVoiceInfo> NBacklog::GetVoiceEntryInView(std::int32_t n) {
    const std::int32_t per_page = _max_lines_to_display_in_view;
    const std::int32_t first = std::max(_view_last_row - per_page + 1, 0);
    auto entry = _voices_by_row.lower_bound(first);
    for (std::int32_t skipped = 0; skipped < n && entry != _voices_by_row.end(); ++skipped) ++entry;
    // A negative n has to be refused here: the loop does not run for it and would leave the first
    // voice selected.
    if (n < 0 || entry == _voices_by_row.end() || entry->first >= first + per_page) return {-1, BacklogVoiceInfo{}};
    return {entry->first - first, entry->second};
}

std::int32_t NBacklog::GetLastLineIndex() const {
    return std::max(static_cast<std::int32_t>(_lines.size()) - 1, 0);
}

void NBacklog::Update() {
    LogClock clock(L"NBacklog::Update", 500.0f);
    if (!CoreHelper::IsPlayMode()) {
        // The backlog holds nothing while editing.
        _lines.clear();
        // Voices left from an earlier play would otherwise attach to the rows of the next one.
        _voices_by_row.clear();
        _pending_voices.clear();
    }
    // Comes before the test for an empty value, because this call may be what removes the last
    // version.
    _textbox_for_formatting.EraseFutureVersions();
    if (_textbox_for_formatting.empty() && CoreHelper::SysVars_Exists()) {
        // Detached, or a rollback erased its versions: find it again by name.
        const std::wstring name = CoreHelper::ReadingVars().curBacklogUseTextboxName.getCurVal(true);
        const NObjPtr found = getObjWithExpandedNameInTypes(name, NTypeSet{NType::sysBacklogTextbox}, true).first;
        if (auto textbox = std::dynamic_pointer_cast<NTextbox>(found)) {
            // Init measures the page again for the textbox found and remakes the voice buttons
            // from the resources already held.
            if (SetTextboxForFormatting(textbox)) Init(_resources);
        }
    }
    NObj::Update();

    if (const std::shared_ptr<NTextbox> textbox = _textbox_for_formatting.getCurVal(true)) {
        // The replacement is tried only for a textbox no longer alive; when there is none,
        // detaching drops the rows too.
        if (textbox->GetRunState() != ALIVE && !TakeReplacementTextbox(*textbox)) {
            DetachTextbox();
        } else if (CoreHelper::SysVars_Exists()) {
            textbox->SetDrawEnabled(CoreHelper::ReadingVars().backlogShowing.getCurVal(true));
        }
    }
}

bool NBacklog::TakeReplacementTextbox(NTextbox& gone) {
    // A restore that kept this backlog replaced the scene and with it the textbox: the restored
    // one of that name lays the rows out alike, so they stay. One destroyed for good has none.
    const NObjPtr found =
        getObjWithExpandedNameInTypes(gone.GetName(), NTypeSet{NType::sysBacklogTextbox}, false).first;
    const auto replacement = std::dynamic_pointer_cast<NTextbox>(found);
    // The search can return the dying textbox itself, which must not count as its own replacement.
    // Init is not run, so the page size stays as measured.
    return replacement && replacement.get() != &gone && SetTextboxForFormatting(replacement);
}

// Of the backlog's own members only the resources are written; rows, voices and page position are
// not.
void NBacklog::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    UIBasicRes::SaveToXml(obj.append_child("properties"), _resources);
}

std::shared_ptr<NBacklog> NBacklog::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    auto backlog = kmr::MakePooled<NBacklog>();
    if (!InitSavedObj(backlog.get(), obj_node)) return nullptr;
    const std::optional<UIBasicRes> resources = UIBasicRes::LoadFromXml(obj_node.child("properties"));
    if (!resources) {
        KMR_CHECK(resources);
        return nullptr;
    }
    // The names come back from a file: each must stay inside the project.
    if (const std::wstring refused = UIBasicRes::RefusedSavedName(*resources); !refused.empty()) {
        KMR_LOG_ERROR(L"saved backlog '{}' refused: {}", backlog->GetName(), refused);
        return nullptr;
    }
    // The new backlog has resources but no textbox yet; Update can attach one by the name kept in
    // the reading variables and then hands these resources to Init.
    backlog->_resources = *resources;
    return backlog;
}

} // namespace kmr

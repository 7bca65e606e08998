#pragma once
// sTextbox: everything about a textbox that rolls back with the script, one version per script
// line: its text and laid-out glyph faces, the default face every glyph starts from, the layout
// and reveal settings, the wait-for-input icons, the ruby readings and the text-table lines.
//
// Copies (one per new line version) copy the fields and share what the shared pointers hold:
// glyph faces, icons, ruby textboxes and fonts, so a read transition armed through one version
// shows in every version holding the face. Engine thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Rect.h"
#include "foundation/Vector2.h"
#include "scene/State_Abstract.h"
#include "text/FaceBuffer.h"

namespace kmr {

class Font;
class NFace;
class NObj;
class NTextbox;

struct WaitIconInfo {
    // 0: the icon follows the end of the text; 1: it sits at `offset` in the textbox.
    std::int32_t position_type = 0;
    CoreMath::Vector2<float> offset{0.0f, 0.0f};
    // The icon's image object; none for an index that holds no icon.
    std::shared_ptr<NObj> icon;
};

struct RubyText {
    std::wstring word;
    std::wstring ruby;
    // Indices in the text of the first and last character under the reading, both inclusive.
    std::int32_t start_idx = 0;
    std::int32_t end_idx = 0;
    std::optional<std::int32_t> absolute_offset;
    // Empty: the textbox's font.
    std::wstring custom_font;
    std::shared_ptr<NTextbox> ruby_textbox;
};

struct TableTextInfo {
    std::wstring filepath_from_kmr_top;
    std::int32_t row_number = 0;

    bool operator==(const TableTextInfo&) const = default;
};

// The dialogue line that left a text_overflow_next: the parser reading it, its line number and,
// for a text-table line, the table row.
struct TextOverflowSource {
    std::int32_t parser_unique_id = -1;
    std::int32_t line = -1;
    std::optional<TableTextInfo> table_line;

    bool operator==(const TextOverflowSource&) const = default;
};

// Makes a wait icon's image object (type "cg", no name) showing the named image or animation;
// null when it cannot be made. The core installs it at start-up (InstallCoreSeams); without one
// no icon can be made. Pass {} to remove it.
using WaitIconMaker = std::function<std::shared_ptr<NObj>(const std::wstring& name)>;
void SetWaitIconMaker(WaitIconMaker maker);
// Empty until installed.
const WaitIconMaker& GetWaitIconMaker();

class sTextbox : public NState_Abstract {
public:
    using FaceLine = std::vector<std::shared_ptr<NFace>>;

    // CRenderable, CPlayable (playing), CTweenCtrl, CTransform, CColour and CMask after the
    // node and location every record has.
    sTextbox();
    sTextbox(const sTextbox&);
    sTextbox& operator=(const sTextbox&);
    ~sTextbox() override;

    // Empties the text, the laid-out text and the lines and zeroes the bounds; ruby stays.
    void Clear();
    // Appends the face's character to the text and the laid-out text, grows the bounds by its
    // glyph box (not for line feeds and tabs) and moves it into the last line, which the caller
    // has started. Returns the face; none, changing nothing, for an empty one.
    std::shared_ptr<NFace> AddFace(std::shared_ptr<NFace> face);
    // The line feed of an automatic line break.
    void AppendLaidOutChar(wchar_t c) { laid_out_text.push_back(c); }
    // Removes the last character and the last glyph, dropping empty trailing lines on the way.
    // False when there was neither left to remove.
    bool PopLastChar();

    // The project path of the default face's font; empty without one.
    NFilepath getFontName() const;
    // Milliseconds per letter, at least 0: the textbox's own speed, else the system's automatic
    // speed (while reading automatically or when following it), else the system text speed.
    std::int32_t GetTextSpeed() const;
    // The text with each ruby reading written back as an inline tag and each shown "<" or ">"
    // escaped, as the formatter reads it back.
    std::wstring GetTextWithRubyTags() const;
    // The line height, 1.5 times the font size on first use, then kept.
    std::int32_t getTextLineSize();
    // Loads "Fonts/<name>" and makes it the default face's font. False, with the error
    // "failed to load font: '<name>'", when it cannot be loaded.
    bool loadFontFromFile(const std::wstring& name);
    // As loadFontFromFile for a name resolved already (expanded by its command, or read back from a
    // save): braces in it name the file as written rather than being expanded again.
    bool loadFontFromExpandedFile(const std::wstring& name);
    // Stores a wait icon at the index (0 or more), growing the list with empty entries. False,
    // changing nothing, for an empty name or when the icon cannot be made.
    bool SetWaitIcon(std::int32_t index, std::int32_t position_type, const std::wstring& name,
                     const CoreMath::Vector2<float>& offset);
    void SetTextShadow(std::int32_t mode, float thickness, const CoreMath::Vector2<int>& offset,
                       const CoreMath::Colour& colour);
    void SetSize(std::int32_t w, std::int32_t h) {
        width = w;
        height = h;
    }

    bool draw_enabled = true;
    std::wstring text;
    std::wstring laid_out_text;
    std::map<std::int32_t, RubyText> ruby_texts;
    std::vector<FaceLine> lines;
    std::vector<WaitIconInfo> waitIcons;
    CoreMath::Rect<float> text_bounds{0.0f, 0.0f, 0.0f, 0.0f};
    CFaceBuffer default_face;
    // Every font this state or its copies used, each once, so none is freed while drawn with.
    std::vector<std::shared_ptr<Font>> loaded_fonts;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t textAlignment = 0;
    std::optional<std::int32_t> textSpeed;
    std::int32_t textFlowStrength = 8;
    bool repeat_display = false;
    bool text_speed_follow_auto = false;
    bool ignoreOverflow = false;
    bool wordWrap = false;
    bool textVertical = false;
    std::optional<std::int32_t> textLineSize;
    std::int32_t textShadow = 1;
    std::unordered_set<wchar_t> auto_indent_chars;
    std::int32_t auto_indent_offset = 0;
    std::int32_t auto_indent_offset_extra = 0;
    std::unordered_set<wchar_t> disallow_start_chars;
    std::unordered_set<wchar_t> disallow_end_chars;
    CoreMath::Vector2<int> extra_spacing{0, 0};
    std::int32_t read_transition_dest_alpha = 255;
    std::int32_t read_transition_ms = 0;
    std::vector<TableTextInfo> table_text_infos;
    std::wstring text_overflow_next;
    // Set only when a dialogue line left text_overflow_next; that line alone, run again, shows
    // it (what another command left over is cut, not shown in place of the next line).
    std::optional<TextOverflowSource> text_overflow_source;
    bool cur_text_is_from_skippable_line = false;
    std::optional<ColourGradient> colour_skippable;

private:
    // Loads the font at the path into the default face; `name` is the one the error shows.
    bool UseFontAt(const NFilepath& path, const std::wstring& name);
};

} // namespace kmr

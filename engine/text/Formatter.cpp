// The layout of a text into glyph faces: line and column breaks, word wrap, characters kept off
// line starts and ends, the automatic indent, kerning, joined dashes, the read colour and the
// overflow of a text that does not fit. The editor's preview lays out every dialogue line up
// to the cursor on each keystroke, so a run allocates nothing per glyph but the face itself
// and measures through the font's glyph cache.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/xchar.h>

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "render/Font.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "text/Face.h"
#include "text/GlyphGeometry.h"
#include "text/StyleTags.h"
#include "text/Textbox.h"

namespace kmr {

namespace {

using Vec2 = CoreMath::Vector2<float>;

constexpr wchar_t kTab = L'\t';
constexpr wchar_t kLineFeed = L'\n';
constexpr wchar_t kHyphen = L'-';
constexpr wchar_t kProlongedSoundMark = L'\u30FC';
// Joined dashes overlap by this much more than their bitmaps' margins.
constexpr float kDashJoinOverlap = 3.0f;

BacklogTextboxLookup& BacklogLookup() {
    static BacklogTextboxLookup lookup;
    return lookup;
}

// A word ends at a space, tab or vertical tab; line feeds, form feeds and returns do not count.
bool IsBlank(wchar_t c) { return c == L' ' || c == kTab || c == L'\v'; }

Vec2 Along(bool vertical, const Vec2& pen, float by) {
    return vertical ? Vec2{pen.x(), pen.y() + by} : Vec2{pen.x() + by, pen.y()};
}

// How a full line is broken: whether the current character starts a new line, and how many of
// the characters before it (all laid out by this run, on the full line) move down with it.
struct LineBreak {
    bool newLine = false;
    std::size_t carry = 0;
};

// `run_chars` is how many characters at the end of the full line this run laid out; only they
// are looked at or moved, so tags and escapes between them never shift the break.
LineBreak DecideLineBreak(const sTextbox& state, std::size_t run_chars, wchar_t current, wchar_t previous) {
    if (state.wordWrap) {
        const sTextbox::FaceLine& line = state.lines.back();
        const std::size_t look = std::min(run_chars, line.size());
        for (std::size_t k = 1; k <= look; ++k) {
            if (!IsBlank(line[line.size() - k]->GetFaceBuffer().getChar())) continue;
            const std::size_t word = k - 1;
            // A blank at the very start of the line leaves a word that fills the line: it breaks
            // where it is full, as below.
            if (word + 1 < look) return {true, word};
            break;
        }
    }
    if (state.disallow_start_chars.count(current) != 0) return {false, 0};
    if (state.disallow_end_chars.count(previous) != 0 && run_chars >= 1) return {true, 1};
    return {true, 0};
}

bool ApplyAutoIndent(sTextbox& state, const sTextbox::FaceLine& line, wchar_t current, const Glyph& glyph,
                     wchar_t& prev, Vec2& pen, bool firstLine) {
    if (line.empty()) {
        if (state.auto_indent_chars.count(current) != 0) {
            state.auto_indent_offset = state.auto_indent_offset_extra + glyph.textureRect.w;
            return true;
        }
        if (firstLine) state.auto_indent_offset = 0;
        return false;
    }
    if (line.size() == 1 && state.auto_indent_offset > 0) {
        // The second character's ink starts the indent to the right of the first one's ink, as
        // the continuation lines do.
        const Glyph& first = line.front()->GetFaceBuffer().getGlyph();
        pen = {pen.x() + (first.bounds.x - first.advance) - glyph.bounds.x + static_cast<float>(state.auto_indent_offset),
               pen.y()};
        prev = 0;
    }
    return false;
}

void PlaceFace(bool vertical, sTextbox& state, NFace& face, Vec2& pen, CFaceBuffer& faceBuffer, Font& font,
               const Glyph& glyph, std::uint32_t kerningSize, wchar_t& prev, wchar_t current) {
    std::vector<sTextbox::FaceLine>& lines = state.lines;
    if (lines.size() == 1 && !vertical) {
        ApplyAutoIndent(state, lines.back(), current, glyph, prev, pen, true);
    } else if (lines.size() > 1 && lines.back().empty()) {
        const sTextbox::FaceLine& before = lines[lines.size() - 2];
        const bool paragraph =
            before.empty() || (before.size() == 1 && before.front()->GetFaceBuffer().getChar() == kLineFeed);
        const bool indent_char =
            vertical && paragraph && ApplyAutoIndent(state, lines.back(), current, glyph, prev, pen, false);
        if (!indent_char) {
            prev = 0;
            if (!vertical) pen = Along(false, pen, static_cast<float>(state.auto_indent_offset));
            faceBuffer.setAutoIndentOffset(state.auto_indent_offset);
        }
    }

    if (prev != 0 && prev != kLineFeed && !lines.back().empty()) {
        const Vec2 kerning = font.getKerning(prev, current, kerningSize);
        pen = vertical ? Vec2{pen.x(), pen.y() + kerning.y() + static_cast<float>(state.extra_spacing.y())}
                       : Vec2{pen.x() + kerning.x() + static_cast<float>(state.extra_spacing.x()), pen.y()};
    }

    if (prev == current && (current == kHyphen || current == kProlongedSoundMark)) {
        pen = Along(vertical, pen, static_cast<float>(glyph.textureRect.w) - glyph.advance - kDashJoinOverlap);
    }

    faceBuffer.setChar(current);
    faceBuffer.setBasePos(pen);
    SetFaceTransform(face.GetTransform(), vertical, pen, current, glyph);
}

void ApplyReadColour(const sTextbox& state, CFaceBuffer& faceBuffer) {
    if (!state.cur_text_is_from_skippable_line || !state.colour_skippable) return;
    // Characters coloured by a tag keep their colour.
    if (faceBuffer.getFillColor() == state.default_face.getFillColor()) faceBuffer.setFillColor(*state.colour_skippable);
}

} // namespace

void SetBacklogTextboxLookup(BacklogTextboxLookup lookup) { BacklogLookup() = std::move(lookup); }
const BacklogTextboxLookup& GetBacklogTextboxLookup() { return BacklogLookup(); }

wchar_t ToVerticalForm(wchar_t c) {
    switch (c) {
    case L'\u0021': return L'\uFE15';
    case L'\u0028': return L'\uFE35';
    case L'\u0029': return L'\uFE36';
    case L'\u002C': return L'\uFE10';
    case L'\u003A': return L'\uFE13';
    case L'\u003B': return L'\uFE14';
    case L'\u003F': return L'\uFE16';
    case L'\u005B': return L'\uFE47';
    case L'\u005D': return L'\uFE48';
    case L'\u005F': return L'\uFE33';
    case L'\u007B': return L'\uFE37';
    case L'\u007D': return L'\uFE38';
    case L'\u2013': return L'\uFE32';
    case L'\u2014': return L'\uFE31';
    case L'\u3001': return L'\uFE11';
    case L'\u3002': return L'\uFE12';
    case L'\u3008': return L'\uFE3F';
    case L'\u3009': return L'\uFE40';
    case L'\u300A': return L'\uFE3D';
    case L'\u300B': return L'\uFE3E';
    case L'\u300C': return L'\uFE41';
    case L'\u300D': return L'\uFE42';
    case L'\u300E': return L'\uFE43';
    case L'\u300F': return L'\uFE44';
    case L'\u3010': return L'\uFE3B';
    case L'\u3011': return L'\uFE3C';
    case L'\u3014': return L'\uFE39';
    case L'\u3015': return L'\uFE3A';
    case L'\u3016': return L'\uFE17';
    case L'\u3017': return L'\uFE18';
    default: return c;
    }
}

bool NTextbox::Format(const std::wstring& text, bool clear, bool wrap) {
    _states.EraseFutureVersions();
    _layout_wraps = wrap;
    sTextbox& state = _states.getCurValInPlace(false);
    if (clear) {
        state.Clear();
        state.ruby_texts.clear();
    }
    std::vector<RubyInfo> ruby_infos;
    _ruby_infos.clear();
    const bool laid_out = FormatDispatch(text, clear, ruby_infos);
    _layout_wraps = true;
    if (!laid_out) return false;
    LayoutRuby(state, ruby_infos);
    _ruby_infos = std::move(ruby_infos);
    SetTextAlignment(state.textAlignment);
    return true;
}

bool NTextbox::FormatDispatch(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos) {
    return _states.getCurValInPlace(false).textVertical ? formatVerticalLetterWrap(text, clear, rubyInfos)
                                                        : formatHorizontal(text, clear, rubyInfos);
}

bool NTextbox::formatHorizontal(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos) {
    return LayOut(text, clear, rubyInfos, false);
}

bool NTextbox::formatVerticalLetterWrap(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos) {
    return LayOut(text, clear, rubyInfos, true);
}

bool NTextbox::LayOut(const std::wstring& text, bool clear, std::vector<RubyInfo>& rubyInfos, bool vertical) {
    sTextbox& state = _states.getCurValInPlace(false);
    // Held for the run: a span's font change must not free the font measured with.
    const std::shared_ptr<Font> font = state.default_face.getFont();
    if (!font) return false;
    if (clear) state.Clear();
    if (state.lines.empty()) state.lines.emplace_back();

    const bool bold = (state.default_face.getTextStyle() & CFaceBuffer::kTextStyleBold) != 0;
    const auto base_size = static_cast<std::uint32_t>(state.default_face.getFontSize());
    // A plain variable, not a structured binding: the lambdas below capture the pen.
    Vec2 pen;
    wchar_t prev = 0;
    {
        auto last = LastFacePen(*this);
        pen = last.second;
        if (last.first) prev = last.first->GetFaceBuffer().getChar();
    }
    const Glyph& space = font->getGlyph(L' ', base_size, bold, 0.0f);
    const float space_advance = vertical ? space.verticalAdvance : space.advance;
    const bool disabled = IsBacklogTextbox();
    // The backlog's own textbox grows with its entries.
    const bool never_cut = !vertical && GetType() == NType::sysBacklogTextbox;
    const auto line_size = static_cast<float>(state.getTextLineSize());
    const auto extent = _layout_wraps ? static_cast<float>(vertical ? state.height : state.width) : 0.0f;

    bool in_tag = false;
    bool in_close = false;
    std::wstring tag_text;
    std::optional<CFaceBuffer> span;
    // Raw text positions of the faces this run put on the current line, for word wrap and cuts.
    std::vector<std::int32_t> line_raw;
    line_raw.reserve(64);
    std::vector<std::pair<std::shared_ptr<NFace>, std::int32_t>> carried;
    // The last line was opened by an automatic break, whose line feed is in laid_out_text only.
    bool auto_break_open = false;

    const auto new_line = [&] {
        pen = vertical ? Vec2{pen.x() - line_size, 0.0f} : Vec2{0.0f, pen.y() + line_size};
        state.lines.emplace_back();
        prev = 0;
        line_raw.clear();
    };
    const auto place = [&](std::shared_ptr<NFace> face, wchar_t c, std::int32_t raw) {
        CFaceBuffer& buffer = face->GetFaceBuffer();
        const Glyph& glyph = font->getGlyph(c, static_cast<std::uint32_t>(buffer.getFontSize()), bold, 0.0f);
        PlaceFace(vertical, state, *face, pen, buffer, *font, glyph, base_size, prev, c);
        ApplyReadColour(state, buffer);
        state.AddFace(std::move(face));
        auto_break_open = false;
        prev = c;
        line_raw.push_back(raw);
        if (c == kTab) {
            pen = Along(vertical, pen, 4.0f * space_advance);
        } else if (c == kLineFeed) {
            new_line();
        } else {
            pen = Along(vertical, pen, GlyphAdvance(vertical, c, glyph));
        }
    };
    const auto overflows = [&] {
        if (!_layout_wraps) return false;
        if (vertical) return state.width > 0 && static_cast<float>(state.width) - pen.x() > static_cast<float>(state.width);
        return !never_cut && state.height > 0 && pen.y() > static_cast<float>(state.height);
    };

    // Each glyph starts as a copy of one blank face made for the run: a face made anew looks up
    // the screen space and script place it is made at, which are the same for the whole text.
    std::optional<NFace> blank;

    const auto len = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < len; ++i) {
        const wchar_t raw_c = text[static_cast<std::size_t>(i)];
        const wchar_t next = i + 1 < len ? text[static_cast<std::size_t>(i) + 1] : L'\0';
        // An escaped "<" or ">" is shown; the tag reader takes any character after a backslash as text.
        if (raw_c == L'\\' && (next == L'<' || next == L'>')) continue;
        const int parsed = potential_style_parse(state, text, disabled, i, len, state.default_face, in_tag, in_close,
                                                 tag_text, span, rubyInfos);
        if (parsed == kStyleParseFailed) return false;
        if (parsed == kStyleParseTag) continue;

        const wchar_t c = vertical ? ToVerticalForm(raw_c) : raw_c;
        if (!blank) blank.emplace();
        auto face = kmr::MakePooled<NFace>(*blank);
        face->GetFaceBuffer() = span ? *span : state.default_face;

        const float along = vertical ? pen.y() : pen.x();
        if (extent > 0.0f && along > extent) {
            const LineBreak decision = DecideLineBreak(state, line_raw.size(), raw_c, prev);
            if (decision.newLine) {
                carried.clear();
                for (std::size_t k = 0; k < decision.carry; ++k) {
                    carried.emplace_back(state.lines.back().back(), line_raw[line_raw.size() - 1 - k]);
                    state.PopLastChar();
                }
                std::reverse(carried.begin(), carried.end());
                state.AppendLaidOutChar(kLineFeed);
                new_line();
                auto_break_open = true;
            }
        }

        if (overflows()) {
            if (!state.laid_out_text.empty()) {
                // Undo the step onto the line that does not fit; faces already laid out stay.
                if (state.lines.size() > 1 && state.lines.back().empty()) state.lines.pop_back();
                if (auto_break_open) state.laid_out_text.pop_back();
            }
            CutOverflowText(state, text, carried.empty() ? i : carried.front().second);
            return true;
        }

        for (auto& [moved, raw] : carried) {
            const wchar_t moved_c = moved->GetFaceBuffer().getChar();
            place(std::move(moved), moved_c, raw);
        }
        carried.clear();
        place(std::move(face), c, i);
    }
    return true;
}

void NTextbox::CutOverflowText(sTextbox& state, const std::wstring& text, std::int32_t index) {
    const bool system = CoreHelper::SysVars_Exists();
    if (system && CoreHelper::ReadingVars().textOverflowAutoWait.getCurVal(true)) {
        state.text_overflow_next.assign(text, static_cast<std::size_t>(index));
        return;
    }
    if (state.ignoreOverflow) return;
    if (system && CoreHelper::SysVars().GetTextboxName() == GetName() && CParserMgr::Exists()) {
        // The player is typing into this textbox: what does not fit is not an error.
        const CParserMgr::ParserPtr parser = CParserMgr::GetInstance().CurParser();
        if (parser && parser->getParserState() == ParserState::WAIT_TEXTINPUT) return;
    }
    KMR_LOG_ERROR(L"textbox: '{}' text overflows boundaries. cutting.", GetName());
}

bool NTextbox::IsBacklogTextbox() {
    if (CoreHelper::VNStateCount() == 0) return false;
    const std::shared_ptr<NObj>& backlog = CoreHelper::Entities().pBacklog;
    if (!backlog || !BacklogLookup()) return false;
    return BacklogLookup()(*backlog) == this;
}

} // namespace kmr

/*
 * Gives a textbox its text, aligns the laid-out glyphs, keeps the wait icon after them, and writes
 * the whole to a save and reads it back. Text comes in through SetText, which hands it to Format
 * and then either finishes the reveal at once or asks for it to start; table texts are gathered
 * from CSV rows first and take the same kind of path. The glyphs live as lines of faces in the
 * object's state, which is fetched anew after steps that may replace it. SaveToData and
 * CreateFromData must agree on every name and fallback, and ruby readings are textboxes of their
 * own that go through the same pair.
 */
#include "text/Textbox.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "render/Font.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/ObjData.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/GlyphGeometry.h"
#include "text/TextboxBuffer.h"
#include "vars/CSVMgr.h"

namespace kmr {

NTextbox::NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height)
    : StateObj<sTextbox>(type, std::move(name)), _textboxBuffer(std::make_shared<CTextboxBuffer>()) {
    // CreateFromData passes -1 for both sides here and sets the real size only after the saved
    // numbers have been checked.
    _states.getCurValForWrite().SetSize(width, height);
}

NTextbox::~NTextbox() = default;

// The reveal itself does not move on here; that happens in PrepareFrame, which PrepareTextForFrame
// runs on the textboxes about to be drawn.
void NTextbox::Update() {
    UpdateState();
    RequestDueRevealFrame();
}

namespace {
// One limit shared by all textboxes. Changing it affects later SetText calls only; text already
// set is not cut again.
std::size_t g_maxTextLength = NTextbox::kDefaultMaxTextLength;
} // namespace

void NTextbox::SetMaxTextLength(std::size_t length) { g_maxTextLength = length; }
std::size_t NTextbox::MaxTextLength() { return g_maxTextLength; }

// With new_text false the given text continues what is already shown. The result is false only
// when Format fails, and then neither the reveal's start nor its restart request is touched. A
// text cut to the limit still counts as success.
bool NTextbox::SetText(const std::wstring& givenText, bool new_text, bool flow, bool from_skippable_line, bool wrap) {
    // An empty continuation adds nothing and leaves the state and a running reveal alone. An empty
    // new text goes on, because it has to replace what is there.
    if (givenText.empty() && !new_text) return true;
    std::wstring cut;
    // With a limit of 1000, a text of 1200 characters is logged and keeps its first 1000, while
    // one of exactly 1000 passes unchanged and uncopied.
    if (givenText.size() > g_maxTextLength) {
        KMR_LOG_ERROR(L"text of {} characters for '{}' cut to {} (setting MaxTextLength of settings.xml)",
                      givenText.size(), GetName(), g_maxTextLength);
        cut = givenText.substr(0, g_maxTextLength);
    }
    const std::wstring& text = cut.empty() ? givenText : cut;
    sTextbox& state = GetState(NStateGetMethod::PUSH);
    // Overflow left by the previous text is dropped before Format lays out the new one, so the old
    // remainder cannot be taken for that of this text.
    state.text_overflow_next.clear();
    state.text_overflow_source.reset();
    // Read before Format runs, because it must be the length without the continuation; it caps the
    // reveal's start further down.
    const auto previous_length = static_cast<std::int32_t>(state.text.size());
    if (!new_text) {
        // What was read so far fades while the continuation is revealed.
        for (sTextbox::FaceLine& line : state.lines) {
            for (std::shared_ptr<NFace>& face : line) face->StartReadTransition();
        }
        // A reading keeps its faces in its own textbox, so the loop over this textbox's lines does
        // not reach them and they have to be started separately to fade together with their words.
        for (auto& [start, ruby] : state.ruby_texts) {
            if (!ruby.ruby_textbox) continue;
            for (sTextbox::FaceLine& line : ruby.ruby_textbox->GetState(NStateGetMethod::CURRENT).lines) {
                for (std::shared_ptr<NFace>& face : line) face->StartReadTransition();
            }
        }
    }
    state.cur_text_is_from_skippable_line = from_skippable_line;
    if (!Format(text, new_text, wrap)) return false;
    if (!flow) {
        FinishTextFlow();
        return true;
    }
    // A continuation that arrives during a reveal starts from what is already shown, so no letter
    // is revealed twice. With a start of 10, 5 letters shown and 40 characters before, it resumes
    // at 15; with 50 letters shown it would be 60 and is held to 40, the first character of the
    // continuation. When no reveal is running the index stays as it stands.
    if (new_text) {
        _flow_start_idx = 0;
    } else if (_is_flowing) {
        _flow_start_idx = std::min(previous_length, _flow_start_idx + _flow_shown_letters);
    }
    // This only leaves a request; the reveal is not restarted within this call.
    _flow_restart_requested = true;
    return true;
}

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would be found at every
// position and the loop would not end.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

// The order matters. A backslash and n become a line break first, so two backslashes and n turn
// into a backslash followed by a break, which the last step turns back into a visible backslash
// and n. That is how a table cell escapes a line break. Carriage returns go before that step,
// because one standing between the backslash and the break would hide the pair from it.
std::wstring CleanTableTextLine(std::wstring line) {
    ReplaceAll(line, L"\\n", L"\n");
    ReplaceAll(line, L"\\c", L"");
    ReplaceAll(line, L"\\w", L"");
    ReplaceAll(line, L"\r", L"");
    ReplaceAll(line, L"\\\n", L"\\n");
    return line;
}

// Joins the listed rows in order, with nothing put between them, and sets the result as one text.
// With no rows listed there is nothing to do and the call succeeds.
bool NTextbox::DisplayTableTexts() {
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (state.table_text_infos.empty()) return true;
    std::wstring text;
    for (const TableTextInfo& info : state.table_text_infos) {
        const std::optional<std::wstring> line =
            CCSVMgr::Exists() ? CCSVMgr::GetInstance().get_line(NFilepath(info.filepath_from_kmr_top), info.row_number)
                              : std::nullopt;
        // A row that cannot be found, or a missing CSV manager, ends the call before any text is
        // set, so the textbox keeps what it shows rather than part of the rows.
        if (!line) return false;
        text += CleanTableTextLine(*line);
    }
    return SetNewText(text, false, state.cur_text_is_from_skippable_line);
}

// Moves the glyph bases so that the text's bounds begin at zero across the lines: y for horizontal
// text, x for vertical. With bounds.y at 12, a base at y 40 goes to 28. The shift is relative, so
// running it again on the same bases and bounds would move the glyphs a second time.
void NTextbox::UpdateFaceTransforms() {
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    const CoreMath::Rect<float> bounds = state.text_bounds;
    if (CTransform* transform = state.FindComponent<CTransform>()) transform->SetSizeCentred({bounds.w, bounds.h});
    for (sTextbox::FaceLine& line : state.lines) {
        for (std::shared_ptr<NFace>& face : line) {
            CFaceBuffer& buffer = FaceForWrite(face).GetFaceBuffer();
            CoreMath::Vector2<float> base = buffer.getBasePos();
            base = state.textVertical ? CoreMath::Vector2<float>{base.x() - bounds.x, base.y()}
                                      : CoreMath::Vector2<float>{base.x(), base.y() - bounds.y};
            buffer.setBasePos(base);
        }
    }
    // The faces' places follow from their bases, so the lines are aligned again, with the
    // alignment unchanged, once all bases have moved; this also brings the wait icon along.
    SetTextAlignment(state.textAlignment);
    // A fresh buffer takes the place of the one that belonged to the glyphs' former places.
    // Whoever still shares the old one keeps it alive, unchanged by this.
    _textboxBuffer = std::make_shared<CTextboxBuffer>();
}

namespace {

// Where the text ends as its glyphs stand now: after the last glyph on its line, or below it in
// vertical text. The first wait icon follows it.
CoreMath::Vector2<float> TextEndNow(NTextbox& textbox) {
    // Along the line the end comes from the glyph's actual place, across it from its base. A last
    // glyph at x 100 that is 20 wide, on a base of y 40, gives (120, 40). Text without glyphs ends
    // at the origin.
    const std::shared_ptr<NFace> last = LastFacePen(textbox).first;
    if (!last) return {0.0f, 0.0f};
    const CFaceBuffer& buffer = last->GetFaceBuffer();
    const Glyph& glyph = buffer.getGlyph();
    const CoreMath::Vector2<float> place = last->GetTransform().GetPositionXY();
    return textbox.GetState(NStateGetMethod::CURRENT).textVertical
               ? CoreMath::Vector2<float>{buffer.getBasePos().x(), place.y() + static_cast<float>(glyph.textureRect.h)}
               : CoreMath::Vector2<float>{place.x() + static_cast<float>(glyph.textureRect.w), buffer.getBasePos().y()};
}

// Puts the first wait icon after `text_end`, where the aligned text ends (position type 0), or
// at its offset (type 1).
void PlaceWaitIcon(NTextbox& textbox, const CoreMath::Vector2<float>& text_end) {
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    // Only the first entry is placed; further wait icons keep the position they have.
    if (state.waitIcons.empty() || !state.waitIcons.front().icon) return;
    const WaitIconInfo& info = state.waitIcons.front();
    NState_Abstract& icon_state = info.icon->GetAbstractState(NStateGetMethod::PUSH);
    CSpriteAnimationCtrl* picture = icon_state.FindComponent<CSpriteAnimationCtrl>();
    // An icon without a picture counts as having no size, so it is placed by the text's end and
    // its offset alone.
    const CoreMath::Vector2<int> size = picture ? picture->GetCurrentTextureInfo().size : CoreMath::Vector2<int>{0, 0};
    const auto icon_w = static_cast<float>(size.x());
    const auto icon_h = static_cast<float>(size.y());
    const CoreMath::Vector2<float>& offset = info.offset;
    CoreMath::Vector2<float> place;
    if (info.position_type == 0 && !state.textVertical) {
        // The icon's height is taken off so that its lower edge meets the base. An end at (120,
        // 40), an icon 16 high and an offset of (4, 0) give (124, 24).
        place = {text_end.x() + offset.x(), text_end.y() - icon_h + offset.y()};
    } else if (info.position_type == 0) {
        // In vertical text the icon goes below the last glyph, moved left by half its width: an
        // end at (50, 200) and an icon 16 wide give (42, 200) before the offset.
        place = {text_end.x() - icon_w * 0.5f + offset.x(), text_end.y() + offset.y()};
    } else if (info.position_type == 1) {
        place = offset;
    } else {
        // Any other type is reported and the icon stays where it was. The report names
        // SetTextAlignment even when the call came from CreateFromData.
        ReportFailedCheck(fmt::format("invalid position_type: {}", info.position_type), __FILE__, __LINE__,
                          "SetTextAlignment", std::string());
        return;
    }
    if (CTransform* transform = icon_state.FindComponent<CTransform>()) transform->SetPositionXY(place);
}

} // namespace

// Aligns twice: first to the line start, which gives a fixed place to measure from, then as asked.
// If the last glyph stands at x 80 with the text ending at 100, and alignment brings it to 130,
// the shift is 50 and the icon follows an end at 150.
void NTextbox::SetTextAlignment(std::int32_t alignment) {
    sTextbox& state = GetState(NStateGetMethod::PUSH);
    state.textAlignment = alignment;
    AlignLines(*this, kAlignStart);

    // Where the text ends before alignment; the icon follows it by the shift alignment gives.
    CoreMath::Vector2<float> before{0.0f, 0.0f};
    if (const std::shared_ptr<NFace> last = LastFacePen(*this).first) before = last->GetTransform().GetPositionXY();
    const CoreMath::Vector2<float> end = TextEndNow(*this);
    AlignLines(*this, alignment);
    CoreMath::Vector2<float> shift{0.0f, 0.0f};
    // Aligning may have replaced the face by a copy of its own: look it up again.
    if (const std::shared_ptr<NFace> last = LastFacePen(*this).first) {
        const CoreMath::Vector2<float> after = last->GetTransform().GetPositionXY();
        shift = {after.x() - before.x(), after.y() - before.y()};
    }
    // Only the shift along the line is used, since alignment moves glyphs in that direction.
    // Without glyphs both end and shift are zero and the icon is placed from the origin.
    PlaceWaitIcon(*this, state.textVertical ? CoreMath::Vector2<float>{end.x(), end.y() + shift.y()}
                                            : CoreMath::Vector2<float>{end.x() + shift.x(), end.y()});
}

// The saved form keeps everything needed to show the textbox again as it was, the laid-out
// glyphs included, so a load never lays the text out anew.

namespace {

// Ascending code-point order, so the same set always saves the same bytes.
std::string SortedCharsUtf8(const std::unordered_set<wchar_t>& set) {
    std::wstring chars(set.begin(), set.end());
    std::sort(chars.begin(), chars.end());
    return NHelper::WStringToUtf8(chars);
}

// Adds to what the set already holds and does not clear it. A missing attribute reads as empty
// text and adds nothing, and a repeated character has no effect.
void InsertSavedChars(std::unordered_set<wchar_t>& set, pugi::xml_attribute attribute) {
    for (const wchar_t c : NHelper::Utf8ToWString(attribute.as_string())) set.insert(c);
}

std::wstring SavedWideText(pugi::xml_node node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).as_string());
}

// A path read back from a save that would leave the project refuses the textbox.
bool TextboxPathRefused(NTextbox& textbox, const char* what, const std::wstring& path) {
    const char* refusal = ProjectPathRefusal(path);
    if (!refusal) return false;
    KMR_LOG_ERROR(L"saved textbox '{}' refused: {} '{}': {}", textbox.GetName(), NHelper::Utf8ToWString(what), path,
                  NHelper::Utf8ToWString(refusal));
    return true;
}

// An icon without an object or a picture gives an empty name. The entry is still written, and the
// load relies on that to keep later icons at their index.
std::wstring WaitIconName(const std::shared_ptr<NObj>& icon) {
    if (!icon) return {};
    const auto* picture = icon->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>();
    return picture ? picture->GetAnimName() : std::wstring();
}

} // namespace

void NTextbox::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("width").set_value(state.width);
    properties.append_attribute("height").set_value(state.height);
    const std::wstring font_name = state.default_face.getFont() ? state.getFontName().GetFilepath() : std::wstring();
    properties.append_attribute("fontName").set_value(NHelper::WStringToUtf8(font_name).c_str());
    // A negative size is written as 0, because the load accepts no number below that.
    properties.append_attribute("fontSize").set_value(
        static_cast<unsigned>(std::max(0, state.default_face.getFontSize())));
    properties.append_attribute("textStyle").set_value(state.default_face.getTextStyle());
    state.default_face.getFillColor().SaveToData(properties.append_child("fill_colour"));
    properties.append_attribute("textShadow").set_value(state.textShadow);
    // With its fraction: an outline of 1.5 cut to 1 changed the text's look after a load.
    properties.append_attribute("textShadow:thickness").set_value(state.default_face.getOutlineThickness());
    // An attribute and a child element share the name textShadow: the attribute holds the shadow's
    // kind as a number, the child its colour. XML keeps the two apart, and the load reads each in
    // its own way.
    state.default_face.getOutlineColor().SaveToData(properties.append_child("textShadow"));
    state.default_face.getShadowOffset().SaveToData(properties.append_child("textShadow_offset"));
    // Written only when the textbox has a speed of its own; on loading, a missing attribute leaves
    // it unset, which is not the same as a speed of 0.
    if (state.textSpeed) properties.append_attribute("textSpeed").set_value(*state.textSpeed);
    properties.append_attribute("textAlignment").set_value(state.textAlignment);
    properties.append_attribute("textFlowStrength").set_value(state.textFlowStrength);
    properties.append_attribute("repeat_display").set_value(state.repeat_display);
    properties.append_attribute("text_speed_follow_auto").set_value(state.text_speed_follow_auto);
    properties.append_attribute("ignoreOverflow").set_value(state.ignoreOverflow);
    properties.append_attribute("wordWrap").set_value(state.wordWrap);
    properties.append_attribute("textVertical").set_value(state.textVertical);
    // Without a font there is no size to derive a line size from; the default stays unset.
    const std::int32_t line_size =
        state.textLineSize || state.default_face.getFont() ? state.getTextLineSize() : 0;
    properties.append_attribute("textLineSize").set_value(line_size);
    properties.append_attribute("auto_indent_chars").set_value(SortedCharsUtf8(state.auto_indent_chars).c_str());
    properties.append_attribute("auto_indent_offset").set_value(state.auto_indent_offset);
    properties.append_attribute("auto_indent_offset_extra").set_value(state.auto_indent_offset_extra);
    properties.append_attribute("disallow_start_chars").set_value(SortedCharsUtf8(state.disallow_start_chars).c_str());
    properties.append_attribute("disallow_end_chars").set_value(SortedCharsUtf8(state.disallow_end_chars).c_str());
    state.extra_spacing.SaveToData(properties.append_child("extra_spacing"));
    properties.append_attribute("read_transition_dest_alpha").set_value(state.read_transition_dest_alpha);
    properties.append_attribute("read_transition_ms").set_value(state.read_transition_ms);
    pugi::xml_node tables = properties.append_child("table_text_infos");
    for (const TableTextInfo& info : state.table_text_infos) {
        pugi::xml_node node = tables.append_child("TableTextInfo");
        node.append_attribute("filepath_from_kmr_top").set_value(NHelper::WStringToUtf8(info.filepath_from_kmr_top).c_str());
        node.append_attribute("row_number").set_value(info.row_number);
    }
    properties.append_attribute("text_overflow_next").set_value(NHelper::WStringToUtf8(state.text_overflow_next).c_str());
    properties.append_attribute("cur_text_is_from_skippable_line").set_value(state.cur_text_is_from_skippable_line);
    if (state.colour_skippable) state.colour_skippable->SaveToData(properties.append_child("colour_skippable"));
    properties.append_attribute("text").set_value(NHelper::WStringToUtf8(state.text).c_str());
    pugi::xml_node icons = properties.append_child("waitIcons");
    for (const WaitIconInfo& icon : state.waitIcons) {
        pugi::xml_node node = icons.append_child("iconInfo");
        node.append_attribute("position_type").set_value(icon.position_type);
        node.append_attribute("filename").set_value(NHelper::WStringToUtf8(WaitIconName(icon.icon)).c_str());
        icon.offset.SaveToData(node.append_child("offset"));
    }
    // A backlog textbox saves its settings and its plain text but no glyphs or readings, so after
    // a load it has no lines until its text is laid out again.
    if (GetType() == NType::sysBacklogTextbox) return;

    // This child holds the laid-out glyphs, one element per line, beside the attribute of the same
    // name that holds the plain string.
    pugi::xml_node text = properties.append_child("text");
    for (const sTextbox::FaceLine& line : state.lines) {
        pugi::xml_node line_node = text.append_child("line");
        for (const std::shared_ptr<NFace>& face : line) CObjMgr::SaveObjToDataDFS(line_node, face);
    }
    pugi::xml_node ruby = properties.append_child("ruby");
    for (const auto& [start, info] : state.ruby_texts) {
        pugi::xml_node node = ruby.append_child("rubyText");
        node.append_attribute("word").set_value(NHelper::WStringToUtf8(info.word).c_str());
        node.append_attribute("ruby").set_value(NHelper::WStringToUtf8(info.ruby).c_str());
        node.append_attribute("start_idx").set_value(info.start_idx);
        node.append_attribute("end_idx").set_value(info.end_idx);
        if (info.absolute_offset) node.append_attribute("absolute_offset").set_value(*info.absolute_offset);
        node.append_attribute("custom_font").set_value(NHelper::WStringToUtf8(info.custom_font).c_str());
        // The reading's textbox is saved as a whole object within this node, and the load looks
        // for it under the name obj.
        if (info.ruby_textbox) CObjMgr::SaveObjToDataDFS(node, info.ruby_textbox);
        // A reading whose textbox is gone or not saved cannot come back; writing it without one
        // used to make the whole textbox fail to load.
        if (!node.child("obj")) ruby.remove_child(node);
    }
}

// Builds a textbox from its saved node, or returns null when something in it is refused. A
// half-filled textbox is never handed out: each early return drops the only pointer to it.
std::shared_ptr<NTextbox> NTextbox::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    auto textbox = kmr::MakePooled<NTextbox>(NType::undefined, SavedWideText(obj_node, "name"), -1, -1);
    if (!InitSavedObj(textbox.get(), obj_node)) return nullptr;
    sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
    const pugi::xml_node properties = obj_node.child("properties");

    // Every number as the text commands could have set it; one that is none refuses the save
    // before the font is opened.
    const sTextbox fresh;
    constexpr std::int64_t kInt = std::numeric_limits<std::int32_t>::max();
    // No textbox is larger than this many pixels a side; beyond it the layout would not end.
    constexpr std::int64_t kMaxSide = std::int64_t{1} << 20;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t font_size = 0;
    std::int32_t text_style = 0;
    std::int32_t text_shadow = fresh.textShadow;
    float shadow_thickness = fresh.default_face.getOutlineThickness();
    std::optional<std::int32_t> text_speed;
    std::int32_t line_size = 0;
    std::uint32_t alignment = static_cast<std::uint32_t>(fresh.textAlignment);
    // A text object is made with no size of its own: -1.
    if (!ReadSavedInt(properties, "width", -1, kMaxSide, width) ||
        !ReadSavedInt(properties, "height", -1, kMaxSide, height) ||
        !ReadSavedInt64(properties, "fontSize", 0, kInt, font_size) ||
        !ReadSavedInt(properties, "textStyle", 0, kInt, text_style) ||
        !ReadSavedInt(properties, "textShadow", -kInt, kInt, text_shadow) ||
        !ReadSavedFloat(properties, "textShadow:thickness", shadow_thickness) ||
        !ReadSavedInt(properties, "textLineSize", 0, kMaxSide, line_size) ||
        !ReadSavedChoice(properties, "textAlignment", {0, 1, 2}, alignment) ||
        !ReadSavedInt(properties, "textFlowStrength", 0, kInt, state.textFlowStrength) ||
        !ReadSavedBool(properties, "repeat_display", state.repeat_display) ||
        !ReadSavedBool(properties, "text_speed_follow_auto", state.text_speed_follow_auto) ||
        !ReadSavedBool(properties, "ignoreOverflow", state.ignoreOverflow) ||
        !ReadSavedBool(properties, "wordWrap", state.wordWrap) ||
        !ReadSavedBool(properties, "textVertical", state.textVertical) ||
        !ReadSavedInt(properties, "auto_indent_offset", -kInt, kInt, state.auto_indent_offset) ||
        !ReadSavedInt(properties, "auto_indent_offset_extra", -kInt, kInt, state.auto_indent_offset_extra) ||
        !ReadSavedInt(properties, "read_transition_dest_alpha", 0, 255, state.read_transition_dest_alpha) ||
        !ReadSavedInt(properties, "read_transition_ms", 0, kInt, state.read_transition_ms) ||
        !ReadSavedBool(properties, "cur_text_is_from_skippable_line", state.cur_text_is_from_skippable_line)) {
        return nullptr;
    }
    // Read apart from the others because its absence has a meaning: the textbox then has no speed
    // of its own.
    if (properties.attribute("textSpeed")) {
        std::int32_t speed = 0;
        if (!ReadSavedInt(properties, "textSpeed", 0, kInt, speed)) return nullptr;
        text_speed = speed;
    }
    state.SetSize(width, height);
    const std::wstring fontName = SavedWideText(properties, "fontName");
    if (!fontName.empty() && TextboxPathRefused(*textbox, "font", fontName)) return nullptr;
    // The name is a project path resolved when it was first set: expanding it again would turn
    // braces in it into something else. A font the project lacks is named in one refusal.
    if (!fontName.empty() && !SavedFilePresent(MakeExpandedScriptFilepath(L"Fonts/", fontName), "fontName", "font")) {
        return nullptr;
    }
    // A font file the project still has but that does not load (replaced by something else).
    if (!state.loadFontFromExpandedFile(fontName)) {
        KMR_LOG_ERROR(L"saved text box '{}': its font '{}' could not be loaded", textbox->GetName(), fontName);
        return nullptr;
    }
    state.default_face.setFontSize(static_cast<std::int32_t>(font_size));
    state.default_face.setTextStyle(text_style);
    ColourGradient fill;
    if (const pugi::xml_node node = properties.child("fill_colour")) {
        fill.LoadFromData(node);
        // A save without this stop gets the default of a new gradient, whatever LoadFromData left
        // there for the missing attribute.
        if (!node.attribute("colour0_stop")) fill.colour0_stop = ColourGradient{}.colour0_stop;
    }
    state.default_face.setFillColor(fill);

    CoreMath::Vector2<int> shadow_offset = fresh.default_face.getShadowOffset();
    if (const pugi::xml_node node = properties.child("textShadow_offset")) shadow_offset.LoadFromData(node);
    CoreMath::Colour outline = fresh.default_face.getOutlineColor();
    if (const pugi::xml_node node = properties.child("textShadow")) outline.LoadFromData(node);
    state.SetTextShadow(text_shadow, shadow_thickness, shadow_offset, outline);
    if (text_speed) state.textSpeed = text_speed;

    state.textLineSize = line_size;
    state.textAlignment = static_cast<std::int32_t>(alignment);

    InsertSavedChars(state.auto_indent_chars, properties.attribute("auto_indent_chars"));
    InsertSavedChars(state.disallow_start_chars, properties.attribute("disallow_start_chars"));
    InsertSavedChars(state.disallow_end_chars, properties.attribute("disallow_end_chars"));

    if (const pugi::xml_node node = properties.child("extra_spacing")) state.extra_spacing.LoadFromData(node);
    for (const pugi::xml_node node : properties.child("table_text_infos").children()) {
        state.table_text_infos.push_back({SavedWideText(node, "filepath_from_kmr_top"), node.attribute("row_number").as_int(0)});
    }
    if (const pugi::xml_node node = properties.child("colour_skippable")) {
        ColourGradient skippable;
        skippable.LoadFromData(node);
        state.colour_skippable = skippable;
    }
    state.text_overflow_next = SavedWideText(properties, "text_overflow_next");

    std::int32_t icon_index = 0;
    for (const pugi::xml_node node : properties.child("waitIcons").children()) {
        const std::wstring name = NHelper::Utf8ToWString(node.name());
        if (name != L"iconInfo") {
            KMR_CHECK(name == L"iconInfo");
            return nullptr;
        }
        // The path is checked before SetWaitIcon is given the file, so a path that leads out of
        // the project is refused without being used.
        const std::wstring file = SavedWideText(node, "filename");
        if (TextboxPathRefused(*textbox, "wait icon", file)) return nullptr;
        CoreMath::Vector2<float> offset{0.0f, 0.0f};
        if (const pugi::xml_node offset_node = node.child("offset")) offset.LoadFromData(offset_node);
        if (!file.empty()) state.SetWaitIcon(icon_index, node.attribute("position_type").as_int(0), file, offset);
        // Counted for entries without a file too, so the others keep their places: of three
        // entries with the second one nameless, the icons are set at 0 and 2.
        ++icon_index;
    }

    // Has to come before the saved glyphs are added, as it would otherwise take them away again.
    state.Clear();
    if (const pugi::xml_node text = properties.child("text")) {
        for (const pugi::xml_node line : text.children()) {
            // The line is added before its glyphs are read, so an empty line in the save stays an
            // empty line and the ones after it keep their number.
            state.lines.emplace_back();
            for (const pugi::xml_node face_node : line.children()) {
                std::shared_ptr<NFace> face = NFace::CreateFromData(face_node);
                // One glyph that cannot be restored refuses the whole textbox, since text with a
                // gap in it would not be what was saved.
                if (!face) {
                    KMR_CHECK(face);
                    return nullptr;
                }
                state.AddFace(std::move(face));
            }
        }
    }

    // The save holds no reveal position, so loaded text is shown in full even if it was saved
    // halfway through its reveal.
    textbox->FinishTextFlow();
    // The glyphs stand where they were saved, aligned already: aligning them again would lay
    // each line out anew from its start and move the readings, which are placed over their word
    // rather than from a line start. Only the wait icon is placed, after the text as it stands.
    PlaceWaitIcon(*textbox, TextEndNow(*textbox));

    // Fetched again instead of using the reference from the start, because the steps before this
    // may have made another version of the state the current one.
    sTextbox& current = textbox->GetState(NStateGetMethod::CURRENT);
    current.ruby_texts.clear();
    for (const pugi::xml_node node : properties.child("ruby").children()) {
        const pugi::xml_node rubyTextboxNode = node.child("obj");
        if (rubyTextboxNode.empty()) {
            KMR_LOG_WARNING(L"saved textbox '{}': ruby reading '{}' has no textbox; left out", textbox->GetName(),
                            SavedWideText(node, "ruby"));
            continue;
        }
        RubyText info;
        info.custom_font = SavedWideText(node, "custom_font");
        if (!info.custom_font.empty() && TextboxPathRefused(*textbox, "ruby font", info.custom_font)) return nullptr;
        // The same function restores the reading's textbox, so all the checks above apply to it
        // too, and a refusal there refuses the outer textbox as well.
        info.ruby_textbox = NTextbox::CreateFromData(rubyTextboxNode);
        if (!info.ruby_textbox) {
            KMR_CHECK(info.ruby_textbox);
            return nullptr;
        }
        info.word = SavedWideText(node, "word");
        info.ruby = SavedWideText(node, "ruby");
        info.start_idx = node.attribute("start_idx").as_int(-1);
        info.end_idx = node.attribute("end_idx").as_int(-1);
        if (const pugi::xml_attribute offset = node.attribute("absolute_offset")) info.absolute_offset = offset.as_int(0);
        // Copied out first because info is moved from in the next call, and the order in which
        // arguments are evaluated is not to be relied on.
        const std::int32_t start = info.start_idx;
        current.ruby_texts.emplace(start, std::move(info));
    }
    return textbox;
}

} // namespace kmr

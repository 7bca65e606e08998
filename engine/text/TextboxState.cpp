/*
 * Keeps a textbox's text in three parallel forms: the characters, the laid-out characters and the
 * glyph faces grouped in lines. AddFace appends one entry to each form and PopLastChar takes from
 * their ends, so edits should go through them to keep the forms in step. Around that sit the
 * settings a layout reads: the font in the default face, the line height, the reveal speed and the
 * wait icons. Icons come from a maker shared by all textboxes, which has to be installed before
 * SetWaitIcon can succeed.
 */
#include "text/TextboxState.h"

#include <algorithm>

#include <fmt/xchar.h>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/ReadingVars.h"
#include "state/ScriptVars.h"
#include "text/Face.h"
#include "text/Textbox.h"

namespace kmr {

namespace {

// Built on the first call, so the maker can be set or read at any point of start-up; until one is
// set it is an empty function.
WaitIconMaker& IconMaker() {
    static WaitIconMaker maker;
    return maker;
}

// A system speed variable as whole milliseconds, never negative; 0 when it is missing.
std::int32_t SystemSpeed(const wchar_t* name) {
    if (!CoreHelper::SysVars_Exists()) return 0;
    const auto& vars = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
    const auto found = vars.find(name);
    if (found == vars.end()) return 0;
    // The fraction is cut before the clamp: 35.9 gives 35, and -20 gives 0.
    return std::max(0, static_cast<std::int32_t>(found->second.GetNumber()));
}

} // namespace

void SetWaitIconMaker(WaitIconMaker maker) { IconMaker() = std::move(maker); }
const WaitIconMaker& GetWaitIconMaker() { return IconMaker(); }

sTextbox::sTextbox() {
    AddComponent<CRenderable>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CMask>();
}

sTextbox::sTextbox(const sTextbox&) = default;
sTextbox& sTextbox::operator=(const sTextbox&) = default;
sTextbox::~sTextbox() = default;

// The default face, icons, fonts and layout settings stay too, so the next text is laid out under
// the same settings.
void sTextbox::Clear() {
    text.clear();
    laid_out_text.clear();
    lines.clear();
    text_bounds = {0.0f, 0.0f, 0.0f, 0.0f};
}

std::shared_ptr<NFace> sTextbox::AddFace(std::shared_ptr<NFace> face) {
    if (!face) return nullptr;
    const wchar_t c = face->GetFaceBuffer().getChar();
    if (c != L'\n' && c != L'\t') {
        const Glyph& glyph = face->GetFaceBuffer().getGlyph();
        const CoreMath::Rect<float>& box = textVertical ? glyph.verticalBounds : glyph.bounds;
        const CoreMath::Vector2<float>& pos = face->GetFaceBuffer().getBasePos();
        const float left = box.x + pos.x();
        const float top = box.y + pos.y();
        const NObj* owner = GetOwnerObj();
        // Tested before the character is appended, so it holds for the first one only. A text
        // object's bounds start at that glyph; for other owners they grow from the present
        // rectangle. After Clear, a 20 by 30 glyph at (10, 5) gives {10, 5, 20, 30} for a text
        // object but {0, 0, 30, 35} for others.
        if (text.empty() && owner && owner->GetType() == NType::text) {
            text_bounds = {left, top, box.w, box.h};
        } else {
            // Union by corners, since width and height can't be compared directly: {10, 5, 20, 30}
            // joined with a 15 by 30 glyph at (28, 0) becomes {10, 0, 33, 35}.
            const float min_x = std::min(text_bounds.x, left);
            const float min_y = std::min(text_bounds.y, top);
            const float max_x = std::max(text_bounds.x + text_bounds.w, left + box.w);
            const float max_y = std::max(text_bounds.y + text_bounds.h, top + box.h);
            text_bounds = {min_x, min_y, max_x - min_x, max_y - min_y};
        }
    }
    text.push_back(c);
    laid_out_text.push_back(c);
    if (lines.empty()) {
        // The formatter starts a line before its first glyph; a face is never dropped for it.
        KMR_CHECK(!lines.empty());
        lines.emplace_back();
    }
    lines.back().push_back(std::move(face));
    // Read back from the line because `face` was moved from.
    return lines.back().back();
}

// Text and glyphs are handled separately, so one is still removed when the other has run out. The
// bounds keep their extent.
bool sTextbox::PopLastChar() {
    bool removed = false;
    if (!text.empty()) {
        text.pop_back();
        if (!laid_out_text.empty()) laid_out_text.pop_back();
        removed = true;
    }
    // A line emptied by this pop stays until the next call: with lines [a] and [b], the first call
    // leaves [a] and [], and the second drops [] and removes a.
    while (!lines.empty()) {
        if (!lines.back().empty()) {
            lines.back().pop_back();
            return true;
        }
        lines.pop_back();
    }
    return removed;
}

NFilepath sTextbox::getFontName() const {
    const std::shared_ptr<Font>& font = default_face.getFont();
    return font ? font->getFilepath() : NFilepath();
}

std::int32_t sTextbox::GetTextSpeed() const {
    // Presence decides, not the value: a speed of 0 set on the textbox still overrides the system
    // speeds.
    if (textSpeed) return std::max(0, *textSpeed);
    const bool automatic = CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().textReadMethod == 1;
    if (automatic || text_speed_follow_auto) return SystemSpeed(L"vn_sysAutoSpeed");
    return SystemSpeed(L"vn_sysTextSpeed");
}

// The map key marks where a reading opens and end_idx where it closes. For the text "ab" with key
// 0, end_idx 1 and ruby "x", the result is "<ruby x>ab</>".
std::wstring sTextbox::GetTextWithRubyTags() const {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        if (const auto found = ruby_texts.find(index); found != ruby_texts.end()) {
            out += L"<";
            if (found->second.absolute_offset) out += fmt::format(L"rubyAt {} | ", *found->second.absolute_offset);
            out += fmt::format(L"ruby {}", found->second.ruby);
            out += L">";
        }
        // Shown angle brackets stay text when the result is laid out again.
        if (text[i] == L'<' || text[i] == L'>') out.push_back(L'\\');
        out.push_back(text[i]);
        // The map is keyed by first index, so finding an end takes a scan of all readings.
        const bool ends = std::any_of(ruby_texts.begin(), ruby_texts.end(),
                                      [index](const auto& entry) { return entry.second.end_idx == index; });
        if (ends) out += L"</>";
    }
    return out;
}

std::int32_t sTextbox::getTextLineSize() {
    // Computed once: a later change of font size doesn't alter a height already stored. A size of
    // 25 gives 37, as the fraction is cut.
    if (!textLineSize) {
        const Font* font = default_face.getFont().get();
        KMR_CHECK(font);
        textLineSize = static_cast<std::int32_t>(default_face.getFontSize() * 1.5);
    }
    return *textLineSize;
}

bool sTextbox::loadFontFromFile(const std::wstring& name) {
    return UseFontAt(MakeScriptFilepath(L"Fonts/", NHelper::StripQuotes(name)), name);
}

bool sTextbox::loadFontFromExpandedFile(const std::wstring& name) {
    return UseFontAt(MakeExpandedScriptFilepath(L"Fonts/", name), name);
}

bool sTextbox::UseFontAt(const NFilepath& path, const std::wstring& name) {
    // A missing font manager counts as a failed load, and failure leaves the current font in
    // place.
    std::shared_ptr<Font> font =
        CFontMgr::Exists() ? CFontMgr::GetInstance().GetResource(path, StreamLifetime::temporary) : nullptr;
    if (!font) {
        KMR_LOG_ERROR(L"failed to load font: '{}'", name);
        return false;
    }
    // Must come before the move below, which empties `font`.
    if (std::find(loaded_fonts.begin(), loaded_fonts.end(), font) == loaded_fonts.end()) loaded_fonts.push_back(font);
    default_face.setFont(std::move(font));
    return true;
}

bool sTextbox::SetWaitIcon(std::int32_t index, std::int32_t position_type, const std::wstring& name,
                           const CoreMath::Vector2<float>& offset) {
    if (name.empty() || index < 0) return false;
    // Made before the list grows, so a failure leaves the list untouched.
    std::shared_ptr<NObj> icon = IconMaker() ? IconMaker()(name) : nullptr;
    if (!icon) return false;
    // Index 2 on an empty list makes three entries, the first two without an icon; a lower index
    // never shrinks it.
    if (waitIcons.size() <= static_cast<std::size_t>(index)) waitIcons.resize(static_cast<std::size_t>(index) + 1);
    waitIcons[static_cast<std::size_t>(index)] = {position_type, offset, std::move(icon)};
    return true;
}

void sTextbox::SetTextShadow(std::int32_t mode, float thickness, const CoreMath::Vector2<int>& offset,
                             const CoreMath::Colour& colour) {
    textShadow = mode;
    default_face.setOutlineThickness(thickness);
    default_face.setShadowOffset(offset);
    default_face.setOutlineColor(colour);
}

} // namespace kmr

/*
 * Keeps one glyph's style, place and fade, draws it under its textbox's matrix, and writes it to
 * and rebuilds it from saved XML. A fade is first stored, then started, and from there moved on by
 * Update; the draw calls turn its progress into an alpha factor and hand the glyph buffer the
 * combined matrix. Outside play mode Update throws the fade away, and FaceForWrite splits off a
 * shared face before a change. Restoring reads the saved values into locals and fills the new
 * face's buffer only once they have passed their checks.
 */
#include "text/Face.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "runtime/TimeMgr.h"
#include "scene/ObjData.h"
#include "scene/LineContext.h"
#include "scene/Transform.h"
#include "tween/Easing.h"

namespace kmr {

float ReadTransition::GetAlphaFactor() const {
    // 0 / 0 has no meaning here: a fade of no length has reached its end.
    const double t = transition_ms > 0.0f ? EaseLinear(time_passed_ms / transition_ms) : 1.0;
    // Blends from 255 towards dest_alpha and scales to 0..1: with dest_alpha 105 and t 0.5 this is
    // (0.5 * -150 + 255) / 255 = 180 / 255, about 0.71.
    return static_cast<float>((t * (dest_alpha - 255) + 255) / 255.0);
}

NFace::NFace() : NObj(NType::face, L"") {
    AddComponent<CTransform>();
    SetOwner(this);
}

NFace::NFace(const NFace& other)
    : NObj(other),
      NState_Abstract(other),
      _face(other._face),
      _read_transition(other._read_transition),
      _started_read_transition(other._started_read_transition) {
    // The copied state part belongs to this face now, not to the one it was copied from.
    SetOwner(this);
}

NFace::~NFace() = default;

NFace& FaceForWrite(std::shared_ptr<NFace>& slot) {
    // The slot's own reference counts as one, so a count above 1 means another holder, which keeps
    // the old face while the slot gets the copy. In play mode no copy is made and a change shows
    // through every holder.
    if (!LineContextPlayMode() && slot.use_count() > 1) slot = kmr::MakePooled<NFace>(*slot);
    return *slot;
}

// The pointer is not tested: the constructor adds the transform, and a face must keep it.
CTransform& NFace::GetTransform() { return *GetComponent<CTransform>(); }

void NFace::SetReadTransition(const ReadTransition& transition) {
    // A later transition is ignored until Update outside play mode has cleared the first.
    if (!_read_transition) _read_transition = transition;
}

void NFace::StartReadTransition() {
    if (_read_transition) _started_read_transition = true;
}

void NFace::Update() {
    CComponentContainer::Update();
    NObj::Update();
    if (!LineContextPlayMode()) {
        _started_read_transition = false;
        _read_transition.reset();
        return;
    }
    if (_read_transition && _started_read_transition) {
        const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
        ReadTransition& fade = *_read_transition;
        // Tested before the time moves on, so the step that reaches the end still gets its frame:
        // at 90 of 100 ms with a delta of 16 a frame is requested and the time stops at 100; the
        // next update requests none.
        if (fade.time_passed_ms < fade.transition_ms) RequestFrame();
        fade.time_passed_ms = static_cast<float>(fade.time_passed_ms + delta);
        fade.time_passed_ms = std::min(fade.time_passed_ms, fade.transition_ms);
    }
}

NState_Abstract& NFace::GetAbstractState(NStateGetMethod /*method*/) { return *this; }

// A stored but unstarted transition leaves the alpha alone. With alpha 204 and a factor of 0.5 the
// result is 0.8 * 0.5 = 0.4.
float NFace::DrawAlpha(std::int32_t alpha) const {
    float a = static_cast<float>(alpha) / 255.0f;
    if (_read_transition && _started_read_transition) a *= _read_transition->GetAlphaFactor();
    return a;
}

// The face's own matrix stands on the right, so a glyph is placed inside the textbox first and
// then moved with it.
void NFace::DrawFace(NState_Abstract& parent, const glm::mat4& textbox_matrix, std::int32_t alpha) {
    _face.draw(parent, *this, textbox_matrix * GetTransform().GetWorldMatrix(), DrawAlpha(alpha));
}

void NFace::DrawFaceOutline(NState_Abstract& parent, const glm::mat4& textbox_matrix, std::int32_t alpha) {
    _face.drawOutline(parent, *this, textbox_matrix * GetTransform().GetWorldMatrix(), DrawAlpha(alpha));
}

// Uses the same matrix product as the two draw calls; change one alone and the squares no longer
// match what is drawn.
bool NFace::DrawnQuads(const glm::mat4& textbox_matrix, bool outline, std::vector<glm::mat4>& out) {
    return _face.drawnQuads(textbox_matrix * GetTransform().GetWorldMatrix(), outline, out);
}

namespace {

// The first code point of a saved face's "char" (0 when empty); nothing when its bytes are not
// strict UTF-8 or name a surrogate or a value past U+10FFFF.
std::optional<char32_t> SavedFaceCodePoint(std::string_view text) {
    // An empty text is how SaveToData writes character 0.
    if (text.empty()) return char32_t{0};
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) return char32_t{lead};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        // A lead byte of the form 10xxxxxx, or 0xF8 and above, starts no sequence.
        return std::nullopt;
    }
    if (text.size() < static_cast<std::size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each following byte adds six low bits: E3 81 82 gives 3, then 0xC1, then 0x3042.
        value = (value << 6) | (next & 0x3F);
    }
    // The smallest value that needs each length, indexed by length. It refuses overlong forms: C0
    // 80 has length 2 but decodes to 0, below 0x80.
    static constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

} // namespace

void NFace::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    const wchar_t c = _face.getChar();
    // The temporary strings live until the end of this statement, and pugixml copies the text.
    properties.append_attribute("char").set_value(
        c == 0 ? std::string().c_str() : NHelper::WStringToUtf8(std::wstring(1, c)).c_str());
    const std::wstring font_path = _face.getFont() ? _face.getFont()->getFilepath().GetFilepath() : std::wstring();
    properties.append_attribute("font_filepath").set_value(NHelper::WStringToUtf8(font_path).c_str());
    pugi::xml_node basepos = properties.append_child("basepos");
    basepos.append_attribute("x").set_value(_face.getBasePos().x());
    basepos.append_attribute("y").set_value(_face.getBasePos().y());
    properties.append_attribute("_auto_indent_offset").set_value(_face.getAutoIndentOffset());
    // A negative size is saved as 0, since the restore accepts only 0 and above.
    properties.append_attribute("fontSize").set_value(static_cast<unsigned>(std::max(0, _face.getFontSize())));
    properties.append_attribute("textStyle").set_value(_face.getTextStyle());
    _face.getFillColor().SaveToData(properties.append_child("getFillColor"));
    properties.append_attribute("outline:thickness").set_value(_face.getOutlineThickness());
    _face.getOutlineColor().SaveToData(properties.append_child("getOutlineColor"));
    // dest_alpha doubles as the mark of a stored transition: the restore looks for that attribute
    // to decide whether there is one.
    if (_read_transition) {
        properties.append_attribute("_read_transition.dest_alpha").set_value(_read_transition->dest_alpha);
        properties.append_attribute("_read_transition.transition_ms").set_value(_read_transition->transition_ms);
        properties.append_attribute("_read_transition.time_passed_ms").set_value(_read_transition->time_passed_ms);
    }
    properties.append_attribute("_started_read_transition").set_value(_started_read_transition);
}

std::shared_ptr<NFace> NFace::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    auto face = kmr::MakePooled<NFace>();
    if (!InitSavedObj(face.get(), obj_node)) return nullptr;
    const pugi::xml_node properties = obj_node.child("properties");

    // The path comes back from a file: it must stay inside the project.
    const std::wstring font_path = NHelper::Utf8ToWString(properties.attribute("font_filepath").as_string());
    if (const char* refusal = ProjectPathRefusal(font_path)) {
        KMR_LOG_ERROR(L"saved face: font path '{}' refused: {}", font_path, NHelper::Utf8ToWString(refusal));
        return nullptr;
    }
    const std::string_view char_text = properties.attribute("char").as_string();
    const std::optional<char32_t> code = SavedFaceCodePoint(char_text);
    if (!code) {
        std::wstring bytes;
        for (const char b : char_text) bytes += fmt::format(L"\\x{:02X}", static_cast<unsigned char>(b));
        KMR_LOG_ERROR(L"saved face: character {} is no Unicode scalar value", bytes);
        return nullptr;
    }
    const auto c = static_cast<wchar_t>(*code);

    // The values before the font: a refused one stops the restore with its reason alone.
    std::int32_t size = 0;
    std::int32_t style = 0;
    std::int32_t indent = 0;
    float outline_thickness = 0.0f;
    float base_x = 0.0f;
    float base_y = 0.0f;
    const pugi::xml_node basepos = properties.child("basepos");
    // Stops at the first refused value; the later ones are not read.
    if (!ReadSavedInt(properties, "fontSize", 0, INT32_MAX, size) ||
        !ReadSavedInt(properties, "textStyle", INT32_MIN, INT32_MAX, style) ||
        !ReadSavedInt(properties, "_auto_indent_offset", INT32_MIN, INT32_MAX, indent) ||
        !ReadSavedFloat(properties, "outline:thickness", outline_thickness) ||
        !ReadSavedFloat(basepos, "x", base_x) || !ReadSavedFloat(basepos, "y", base_y)) {
        return nullptr;
    }
    std::optional<ReadTransition> transition;
    if (properties.attribute("_read_transition.dest_alpha")) {
        ReadTransition read;
        read.dest_alpha = 255;
        read.transition_ms = 0.0f;
        read.time_passed_ms = 0.0f;
        if (!ReadSavedInt(properties, "_read_transition.dest_alpha", 0, 255, read.dest_alpha) ||
            !ReadSavedFloat(properties, "_read_transition.transition_ms", read.transition_ms) ||
            !ReadSavedFloat(properties, "_read_transition.time_passed_ms", read.time_passed_ms)) {
            return nullptr;
        }
        transition = read;
    }
    bool started = false;
    if (!ReadSavedBool(properties, "_started_read_transition", started)) return nullptr;
    ColourGradient fill;
    if (const pugi::xml_node node = properties.child("getFillColor")) fill.LoadFromData(node);
    // Starts from the new face's own colour, which stays when the node is absent.
    CoreMath::Colour outline = face->_face.getOutlineColor();
    if (const pugi::xml_node node = properties.child("getOutlineColor")) outline.LoadFromData(node);
    // The colours refuse a channel that is no finite number.
    if (SavedReadFailed()) return nullptr;
    if (!SavedFilePresent(NFilepath(font_path), "font_filepath", "font")) return nullptr;

    std::shared_ptr<Font> pFont =
        CFontMgr::Exists() ? CFontMgr::GetInstance().GetResource(NFilepath(font_path), StreamLifetime::temporary) : nullptr;
    if (!pFont) {
        KMR_CHECK(pFont);
        return nullptr;
    }

    CFaceBuffer& buffer = face->_face;
    buffer.setFont(std::move(pFont));
    buffer.setChar(c);
    buffer.setFontSize(size);
    buffer.setTextStyle(style);
    buffer.setBasePos({base_x, base_y});
    buffer.setAutoIndentOffset(indent);
    buffer.setFillColor(fill);
    buffer.setOutlineThickness(outline_thickness);
    buffer.setOutlineColor(outline);
    if (transition) face->_read_transition = *transition;
    // Restored together with the time already passed, so a started fade goes on from where it was
    // saved.
    face->_started_read_transition = started;
    return face;
}

} // namespace kmr

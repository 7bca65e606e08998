// The ruby readings of a textbox: one small child textbox per reading, placed over its word.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "render/Font.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/Textbox.h"
#include "text/TextboxBuffer.h"

namespace kmr {

// Both indices count faces across all lines from 0, and end is included. An end beyond the last
// face gives the faces there are.
std::vector<std::shared_ptr<NFace>> NTextbox::GetFacesInRange(const sTextbox& state, std::int32_t start,
                                                               std::int32_t end) {
    std::vector<std::shared_ptr<NFace>> faces;
    std::int32_t index = 0;
    for (const sTextbox::FaceLine& line : state.lines) {
        const auto size = static_cast<std::int32_t>(line.size());
        // The line's last face has index + size - 1, so a line wholly before start is passed over
        // in one step. With start 12, a first line of 10 faces is skipped and the next begins at
        // index 10.
        if (index + size <= start) {
            index += size;
            continue;
        }
        for (const std::shared_ptr<NFace>& face : line) {
            // An unclosed span has end_idx -1, so the first face tested ends the search and the
            // result is empty.
            if (index > end) return faces;
            if (index >= start) faces.push_back(face);
            ++index;
        }
    }
    return faces;
}

// Needs the faces of state already placed, because every reading is positioned from their
// transforms. Records are added to ruby_texts without clearing it first.
void NTextbox::LayoutRuby(sTextbox& state, const std::vector<RubyInfo>& infos) {
    if (infos.empty()) return;
    const float fs = static_cast<float>(state.default_face.getFontSize());
    // Whole-number division: size 25 gives readings of size 12.
    const std::int32_t half_size = state.default_face.getFontSize() / 2;
    const auto h = static_cast<float>(half_size);

    // The template every reading starts from; each ruby textbox is a copy of it.
    const auto reading = kmr::MakePooled<NTextbox>(NType::textbox, std::wstring(), -1, -1);
    {
        sTextbox& r = reading->GetState(NStateGetMethod::CURRENT);
        r.default_face = state.default_face;
        if (const CRenderable* mine = state.FindComponent<CRenderable>()) {
            if (CRenderable* theirs = r.FindComponent<CRenderable>()) theirs->_camera_relationship = mine->_camera_relationship;
        }
        // Must follow the copy of default_face above, which would overwrite the halved size.
        r.default_face.setFontSize(half_size);
        r.textLineSize = half_size;
        r.textVertical = state.textVertical;
    }

    for (const RubyInfo& info : infos) {
        const std::vector<std::shared_ptr<NFace>> faces = GetFacesInRange(state, info.start_idx, info.end_idx);
        // front() and back() need at least one face. An empty range ends the whole pass; readings
        // stored so far stay.
        if (faces.empty()) return;
        NFace& first = *faces.front();
        NFace& last = *faces.back();
        const CoreMath::Vector2<float> f = first.GetTransform().GetPositionXY();
        const CoreMath::Vector2<float> l = last.GetTransform().GetPositionXY();
        const CoreMath::Vector2<float> f_base = first.GetFaceBuffer().getBasePos();
        const CoreMath::Vector2<float> l_base = last.GetFaceBuffer().getBasePos();
        const Glyph& l_glyph = last.GetFaceBuffer().getGlyph();

        if (!info.custom_font.empty() &&
            !reading->GetState(NStateGetMethod::CURRENT).loadFontFromExpandedFile(info.custom_font)) {
            return;
        }
        // The bounds read next are used to centre this reading, so its text has to be set first.
        reading->SetNewText(info.ruby, false, false);
        const CoreMath::Rect<float> bounds = reading->GetState(NStateGetMethod::CURRENT).text_bounds;

        float x = 0.0f;
        float y = 0.0f;
        if (state.textVertical) {
            float min_x = f.x();
            for (const auto& face : faces) min_x = std::min(min_x, face->GetTransform().GetPositionXY().x());
            x = info.absolute_offset ? f_base.x() + static_cast<float>(*info.absolute_offset) + 1.0f + fs + h
                                     : min_x + 1.0f + fs + h;
            // Centres the reading along the column. First face at 100, last at 140 with advance
            // 20: the middle is 130, and a reading 30 high starts at 115.
            y = (l_glyph.verticalAdvance + l.y() - f.y()) / 2.0f + f.y() - bounds.h / 2.0f;
        } else if (f_base.y() == l_base.y()) {
            float min_y = f.y();
            for (const auto& face : faces) min_y = std::min(min_y, face->GetTransform().GetPositionXY().y());
            x = (l_glyph.advance + l.x() - f.x()) / 2.0f + f.x() - bounds.w / 2.0f;
            // Without an offset the highest face decides: min_y 50 and h 12 give 36, then 34 after
            // the further 2 taken off below.
            y = info.absolute_offset ? static_cast<float>(*info.absolute_offset) + f_base.y() - 2.0f - fs - h
                                     : min_y - 2.0f - h;
        } else {
            y = l.y() - 2.0f - h;
        }
        sTextbox& r = reading->GetState(NStateGetMethod::CURRENT);
        if (CTransform* transform = r.FindComponent<CTransform>()) {
            transform->SetPosition(Vec3{std::floor(x), std::floor(y - 2.0f), 0.0f});
        }

        auto copy = kmr::MakePooled<NTextbox>(*reading);
        // A buffer of its own keeps this reading's drawing apart from the template and the other
        // readings.
        copy->_textboxBuffer = std::make_shared<CTextboxBuffer>();
        copy->RestartTextFlow();
        RubyText record{info.word, info.ruby, info.start_idx, info.end_idx, info.absolute_offset, info.custom_font,
                        std::move(copy)};
        // Keyed by the first character, so a later reading with the same start replaces the
        // earlier one.
        state.ruby_texts.insert_or_assign(info.start_idx, std::move(record));
    }
}

} // namespace kmr

#include "text/Textbox.h"

#include <optional>

#include <fmt/format.h>

#include "foundation/Log.h"
#include "render/Font.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/GlyphGeometry.h"
#include "text/TextboxBuffer.h"
#include "vars/CSVMgr.h"

namespace kmr {

NTextbox::NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height)
    : StateObj<sTextbox>(type, std::move(name)), _textboxBuffer(std::make_shared<CTextboxBuffer>()) {
    _states.getCurValForWrite().SetSize(width, height);
}

NTextbox::~NTextbox() = default;

void NTextbox::Update() { UpdateState(); }

bool NTextbox::SetText(const std::wstring& text, bool new_text, bool flow, bool from_skippable_line, bool wrap) {
    if (text.empty() && !new_text) return true;
    sTextbox& state = GetState(NStateGetMethod::PUSH);
    state.text_overflow_next.clear();
    state.text_overflow_source.reset();
    const auto previous_length = static_cast<std::int32_t>(state.text.size());
    if (!new_text) {
        // What was read so far fades while the continuation is revealed.
        for (sTextbox::FaceLine& line : state.lines) {
            for (std::shared_ptr<NFace>& face : line) face->StartReadTransition();
        }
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
    if (new_text) {
        _flow_start_idx = 0;
    } else if (_is_flowing) {
        _flow_start_idx = std::min(previous_length, _flow_start_idx + _flow_shown_letters);
    }
    _flow_restart_requested = true;
    return true;
}

namespace {

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

std::wstring CleanTableTextLine(std::wstring line) {
    ReplaceAll(line, L"\\n", L"\n");
    ReplaceAll(line, L"\\c", L"");
    ReplaceAll(line, L"\\w", L"");
    ReplaceAll(line, L"\r", L"");
    ReplaceAll(line, L"\\\n", L"\\n");
    return line;
}

bool NTextbox::DisplayTableTexts() {
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (state.table_text_infos.empty()) return true;
    std::wstring text;
    for (const TableTextInfo& info : state.table_text_infos) {
        const std::optional<std::wstring> line =
            CCSVMgr::Exists() ? CCSVMgr::GetInstance().get_line(NFilepath(info.filepath_from_kmr_top), info.row_number)
                              : std::nullopt;
        if (!line) return false;
        text += CleanTableTextLine(*line);
    }
    return SetNewText(text, false, state.cur_text_is_from_skippable_line);
}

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
    SetTextAlignment(state.textAlignment);
    _textboxBuffer = std::make_shared<CTextboxBuffer>();
}

void NTextbox::SetTextAlignment(std::int32_t alignment) {
    sTextbox& state = GetState(NStateGetMethod::PUSH);
    state.textAlignment = alignment;
    AlignLines(*this, kAlignStart);

    // Where the text ends before alignment; the icon follows it by the shift alignment gives.
    CoreMath::Vector2<float> before{0.0f, 0.0f};
    CoreMath::Vector2<float> end{0.0f, 0.0f};
    if (const std::shared_ptr<NFace> last = LastFacePen(*this).first) {
        const CFaceBuffer& buffer = last->GetFaceBuffer();
        const Glyph& glyph = buffer.getGlyph();
        before = last->GetTransform().GetPositionXY();
        end = state.textVertical
                  ? CoreMath::Vector2<float>{buffer.getBasePos().x(), before.y() + static_cast<float>(glyph.textureRect.h)}
                  : CoreMath::Vector2<float>{before.x() + static_cast<float>(glyph.textureRect.w), buffer.getBasePos().y()};
    }
    AlignLines(*this, alignment);
    CoreMath::Vector2<float> shift{0.0f, 0.0f};
    // Aligning may have replaced the face by a copy of its own: look it up again.
    if (const std::shared_ptr<NFace> last = LastFacePen(*this).first) {
        const CoreMath::Vector2<float> after = last->GetTransform().GetPositionXY();
        shift = {after.x() - before.x(), after.y() - before.y()};
    }

    if (state.waitIcons.empty() || !state.waitIcons.front().icon) return;
    const WaitIconInfo& info = state.waitIcons.front();
    NState_Abstract& icon_state = info.icon->GetAbstractState(NStateGetMethod::PUSH);
    CSpriteAnimationCtrl* picture = icon_state.FindComponent<CSpriteAnimationCtrl>();
    const CoreMath::Vector2<int> size = picture ? picture->GetCurrentTextureInfo().size : CoreMath::Vector2<int>{0, 0};
    const auto icon_w = static_cast<float>(size.x());
    const auto icon_h = static_cast<float>(size.y());
    const CoreMath::Vector2<float>& offset = info.offset;
    CoreMath::Vector2<float> place;
    if (info.position_type == 0 && !state.textVertical) {
        place = {shift.x() + end.x() + offset.x(), end.y() - icon_h + offset.y()};
    } else if (info.position_type == 0) {
        place = {end.x() - icon_w * 0.5f + offset.x(), shift.y() + end.y() + offset.y()};
    } else if (info.position_type == 1) {
        place = offset;
    } else {
        ReportFailedCheck(fmt::format("invalid position_type: {}", info.position_type), __FILE__, __LINE__,
                          "SetTextAlignment", std::string());
        return;
    }
    if (CTransform* transform = icon_state.FindComponent<CTransform>()) transform->SetPositionXY(place);
}

} // namespace kmr

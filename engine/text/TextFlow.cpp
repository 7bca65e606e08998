// The letter-by-letter reveal of a textbox and what is drawn around it: the wait-for-input icon
// and the ruby readings. PrepareFrame moves them on before a frame; Draw only shows the result.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "runtime/Clock.h"
#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/Renderable.h"
#include "scene/TweenCtrl.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/SysVars.h"
#include "text/Face.h"
#include "text/Textbox.h"
#include "text/TextboxBuffer.h"

namespace kmr {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// A nameless textbox (a ruby reading) is never the current one.
bool IsCurrentTextbox(const std::wstring& name) {
    return !name.empty() && CoreHelper::SysVars_Exists() && CoreHelper::SysVars().GetTextboxName() == name;
}

std::uint8_t CurrentReadMethod() { return CoreHelper::SysVars_Exists() ? CoreHelper::ReadingVars().textReadMethod : 0; }

// The system variable as a whole number; 0 when it is missing or no number.
std::int32_t SystemInteger(const wchar_t* name) {
    if (!CoreHelper::SysVars_Exists()) return 0;
    const ScriptVars::UserVars& table = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
    const auto found = table.find(name);
    if (found == table.end() || !found->second.value || !found->second.value->IsNumber()) return 0;
    return static_cast<std::int32_t>(found->second.GetNumber());
}

template <typename F>
void ForEachFace(sTextbox& state, F&& f) {
    for (sTextbox::FaceLine& line : state.lines) {
        for (std::shared_ptr<NFace>& face : line) f(*face);
    }
}

// Every glyph of the textbox and of its ruby readings.
template <typename F>
void ForEachFaceWithRuby(sTextbox& state, F&& f) {
    ForEachFace(state, f);
    for (auto& [start, ruby] : state.ruby_texts) {
        if (ruby.ruby_textbox) ForEachFace(ruby.ruby_textbox->GetState(NStateGetMethod::CURRENT), f);
    }
}

CNode* NodeOf(NState_Abstract& state) { return state.FindComponent<CNode>(); }

} // namespace

void NTextbox::RestartTextFlow() {
    _flow_restart_requested = true;
    _flow_start_idx = 0;
}

void NTextbox::SetDrawEnabled(bool enabled) { GetState(NStateGetMethod::CURRENT).draw_enabled = enabled; }

std::int32_t NTextbox::FinishTextFlow() {
    if (CParserMgr::Exists() && IsCurrentTextbox(GetName())) {
        // Every parser waiting for this reveal goes on, not only the one that is current now: a
        // parallel script may be current while the main one waits.
        CParserMgr& parsers = CParserMgr::GetInstance();
        for (std::size_t i = 0; i < parsers.ParserCount(); ++i) {
            const CParserMgr::ParserPtr parser = parsers.GetParserAtIndex(static_cast<int>(i));
            if (parser && parser->getParserState() == ParserState::WAIT_TEXTDISPLAYFIN) {
                parser->setParserState(ParserState::PARSE_CONT);
            }
        }
    }
    ApplyReadTransition();
    _shown_text = GetState(NStateGetMethod::CURRENT).text;
    _flow_restart_requested = false;
    _is_flowing = false;
    _flow_shown_letters = 0;
    _flow_start_idx = static_cast<std::int32_t>(_shown_text.size());
    return _flow_start_idx;
}

void NTextbox::ApplyReadTransition() {
    if (!LineContextPlayMode()) return;
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (state.read_transition_dest_alpha == 255) return;
    const ReadTransition transition{state.read_transition_dest_alpha, static_cast<float>(state.read_transition_ms),
                                    0.0f};
    ForEachFaceWithRuby(state, [&](NFace& face) { face.SetReadTransition(transition); });
}

void NTextbox::PrepareFrame() {
    PrepareFrameContent();
    // What this frame shows against the last one, for a frame drawn in part.
    _textboxBuffer->NoteFrameChange(*this, _frame.flow_start, _frame.letters_due, _frame.elapsed_ms,
                                    _frame.wait_icon || !_frame.readings.empty());
}

void NTextbox::PrepareFrameContent() {
    _frame = FrameDraw{};
    // Scheduled anew below while a reveal runs.
    _next_frame_due_ns = -1;
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (!state.draw_enabled || !state.default_face.getFont()) return;
    _frame.shown = true;
    const bool cut_short = !LineContextPlayMode() || CurrentReadMethod() == 2;
    if (cut_short) FinishTextFlow();
    const std::int32_t delay = state.GetTextSpeed();
    if (!IsTextFlowing() || delay == 0 || cut_short) {
        PrepareFinishedText();
        sTextbox& shown = GetState(NStateGetMethod::CURRENT);
        // A reveal cut short at every frame is not asked for again: it would count as flowing
        // for ever, and skipping waits while the current textbox flows.
        if (shown.repeat_display && !cut_short) {
            // The repeat is counted in frames.
            RequestFrame();
            if (shown.text_speed_follow_auto) {
                const std::int32_t wait_ms = SystemInteger(L"vn_sysAutoWait");
                if (CTimeMgr::Exists()) _repeat_wait_ms += static_cast<float>(CTimeMgr::GetInstance().GetDeltaDrawMs());
                if (_repeat_wait_ms >= static_cast<float>(wait_ms)) {
                    RestartTextFlow();
                    _repeat_wait_ms = 0.0f;
                }
            } else {
                RestartTextFlow();
                _repeat_wait_ms = 0.0f;
            }
        }
    } else {
        AdvanceTextFlow();
    }
    PrepareRubyText();
}

void NTextbox::Draw() {
    if (!_frame.shown) return;
    const std::shared_ptr<CTextboxBuffer> buffer = _textboxBuffer;
    buffer->Draw(*this, _frame.flow_start, _frame.letters_due, _frame.elapsed_ms);
    if (_frame.wait_icon) _frame.wait_icon->Render();
    for (const std::shared_ptr<NTextbox>& reading : _frame.readings) reading->Draw();
}

void NTextbox::AdvanceTextFlow() {
    const std::int64_t now = ClockNowNs();
    if (_flow_restart_requested) {
        _flow_start_ns = now;
        _flow_shown_letters = 0;
        _flow_restart_requested = false;
        _is_flowing = true;
        // The repeat waits from the end of this reveal, not from an earlier one it cut short.
        _repeat_wait_ms = 0.0f;
    }
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    const auto elapsed = static_cast<float>((now - _flow_start_ns) / kNsPerMs);
    const float letters = elapsed / static_cast<float>(state.GetTextSpeed());
    _flow_shown_letters = static_cast<std::int32_t>(std::floor(letters));
    const std::size_t shown =
        std::min(state.text.size(), static_cast<std::size_t>(std::max(0, _flow_shown_letters + _flow_start_idx)));
    _shown_text = state.text.substr(0, shown);
    _frame.flow_start = _flow_start_idx;
    _frame.elapsed_ms = static_cast<std::int32_t>(elapsed);
    _frame.letters_due = RevealLettersDue(_frame.elapsed_ms, state.GetTextSpeed());
    // Ends the reveal once the frame shows its last letter whole; the next frame shows the text
    // as finished (the wait icon, the read transitions).
    if (PrepareTextboxGlyphs(*this, _frame.flow_start, _frame.letters_due, _frame.elapsed_ms)) {
        FinishTextFlow();
        RequestFrame();
    } else {
        ScheduleRevealFrame(NextRevealChangeMs(*this, _frame.flow_start, _frame.elapsed_ms));
    }
    _textboxBuffer->PrepareBoundingBox(*this);
}

void NTextbox::ScheduleRevealFrame(std::int32_t change_ms) {
    // A paused engine runs no object updates: the reveal asks for every frame, as it always did.
    if (CoreHelper::CoreVars().engineState.load() == EngineState::paused) {
        RequestFrame();
        return;
    }
    if (change_ms >= 0) KeepEarliestFrameDue(_flow_start_ns + static_cast<std::int64_t>(change_ms) * kNsPerMs);
}

void NTextbox::KeepEarliestFrameDue(std::int64_t due_ns) {
    if (due_ns < 0) return;
    _next_frame_due_ns = _next_frame_due_ns < 0 ? due_ns : std::min(_next_frame_due_ns, due_ns);
}

void NTextbox::RequestDueRevealFrame() {
    // A reveal is started by a script line, which asks for a frame itself.
    if (_next_frame_due_ns >= 0 && ClockNowNs() >= _next_frame_due_ns) {
        _next_frame_due_ns = -1;
        // Only the letters that move change: the frame names them while it is prepared.
        RequestPartFrame();
    }
}

void NTextbox::PrepareFinishedText() {
    FinishTextFlow();
    PrepareTextboxGlyphs(*this, -1, -1, -1);
    _textboxBuffer->PrepareBoundingBox(*this);
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (state.text.empty() || !CParserMgr::Exists()) return;
    const CParserMgr::ParserPtr parser = CParserMgr::GetInstance().CurParser();
    if (!parser || parser->getParserState() != ParserState::PARSE_FIN) return;
    if (!IsCurrentTextbox(GetName())) return;
    bool show = false;
    if (LineContextPlayMode()) {
        const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
        show = !tweens || !tweens->HasTween();
    } else {
        show = CoreHelper::CoreVars().viewWaitIcon;
    }
    if (show) PrepareWaitingForUserInputIcon();
}

void NTextbox::PrepareWaitingForUserInputIcon() {
    if (CurrentReadMethod() == 1) return;
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (state.waitIcons.empty() || !state.waitIcons.front().icon) return;
    const std::shared_ptr<NObj> icon = state.waitIcons.front().icon;
    NState_Abstract& icon_state = icon->GetAbstractState(NStateGetMethod::CURRENT);
    const CRenderable* mine = state.FindComponent<CRenderable>();
    if (CRenderable* theirs = icon_state.FindComponent<CRenderable>(); theirs && mine) {
        theirs->_camera_relationship = mine->_camera_relationship;
    }
    std::wstring& remembered = CoreHelper::CoreVars().waitIconText;
    if (state.text != remembered) {
        if (auto* picture = icon_state.FindComponent<CSpriteAnimationCtrl>()) picture->ResetAnimation();
        remembered = state.text;
    }
    CNode* node = NodeOf(state);
    if (!node || !node->AddChild(icon)) {
        ReportFailedCheck("mynode.AddChild(pIcon)", __FILE__, __LINE__, "DrawWaitingForUserInputIcon", std::string());
        return;
    }
    // Placed under the textbox for this frame only: it is not one of its children.
    icon->UpdateTree();
    node->PopChild();
    _frame.wait_icon = icon;
}

void NTextbox::PrepareRubyText() {
    sTextbox& state = GetState(NStateGetMethod::CURRENT);
    if (state.ruby_texts.empty()) return;
    const std::size_t shown = _shown_text.size();
    const std::size_t whole = state.text.size();
    const ColourGradient fill = state.default_face.getFillColor();
    const std::int32_t delay = state.GetTextSpeed();
    CNode* node = NodeOf(state);
    for (const auto& [start, ruby] : state.ruby_texts) {
        if (!ruby.ruby_textbox) continue;
        const auto limit = static_cast<std::int32_t>(_is_flowing ? shown : whole);
        if (ruby.start_idx > limit) continue;
        if (!node || !node->AddChild(ruby.ruby_textbox)) {
            ReportFailedCheck("mynode.AddChild(rubyText.ruby_textbox)", __FILE__, __LINE__, "DrawRubyText",
                              std::string());
            break;
        }
        sTextbox& reading = ruby.ruby_textbox->GetState(NStateGetMethod::CURRENT);
        reading.text_speed_follow_auto = false;
        reading.textSpeed = ruby.ruby.empty() ? 0
                                              : static_cast<std::int32_t>(std::trunc(
                                                    static_cast<float>(delay) * static_cast<float>(ruby.word.size()) /
                                                    static_cast<float>(ruby.ruby.size())));
        reading.textFlowStrength = state.textFlowStrength;
        ruby.ruby_textbox->UpdateTree();
        ruby.ruby_textbox->GetState(NStateGetMethod::CURRENT).default_face.setFillColor(fill);
        if (!IsTextFlowing()) ruby.ruby_textbox->FinishTextFlow();
        ruby.ruby_textbox->PrepareFrame();
        // A reading is no object of the tree: its reveal's next change is asked for by this one.
        KeepEarliestFrameDue(ruby.ruby_textbox->_next_frame_due_ns);
        node->PopChild();
        _frame.readings.push_back(ruby.ruby_textbox);
    }
}

void NTextbox::OnTerminate() {
    if (IsCurrentTextbox(GetName())) {
        KMR_LOG_INFO(L"textbox: '{}' being disabled. removing from curUseTextboxName", GetName());
        CoreHelper::ReadingVars().curUseTextareaName.getCurValForWrite() = std::wstring();
    }
    StateObj<sTextbox>::OnTerminate();
}

} // namespace kmr

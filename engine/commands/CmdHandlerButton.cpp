// button (and button0, which starts at alpha 0), btnText, touchableRes, highlight_if,
// onTouchStart, onTouchExit and setButtonGroup: the buttons a reader chooses with, their
// captions and looks, and the lines their touches run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerText.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "input/Clickable.h"
#include "objects/Button.h"
#include "render/Font.h"
#include "render/ResourceMgrAbstract.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/RenderableOptions.h"
#include "state/SysVars.h"
#include "state/UIBasicRes.h"
#include "text/Face.h"
#include "text/FaceBuffer.h"
#include "text/Textbox.h"

namespace kmr::NCommands {

namespace {

std::shared_ptr<NButton> FindButton(const std::wstring& nameToken) {
    return std::dynamic_pointer_cast<NButton>(
        getObjWithExpandedNameInTypes(cmd_common::Expanded(nameToken), NTypeSet{NType::button}, true).first);
}

// The caption a button carries as its child "<button>_text", alive at this line.
std::shared_ptr<NObj> FindCaption(NButton& button, const std::wstring& captionName) {
    for (const std::shared_ptr<NObj>& child :
         button.GetState(NStateGetMethod::CURRENT).GetComponent<CNode>()->GetChildren()) {
        if (child && child->GetRunState() == ALIVE && child->GetName() == captionName) return child;
    }
    return nullptr;
}

// The middle, from the caption's top, of its line boxes: from the ascender of its first line to
// the descender of its last, at each letter's size. A caption is centred on these rather than on
// its ink, so that captions with and without descenders ("Play", "Menu") share a baseline on
// buttons of one height. None for a caption without letters or font.
std::optional<float> LineBoxMiddle(const sTextbox& state) {
    const std::shared_ptr<Font>& font = state.default_face.getFont();
    if (!font) return std::nullopt;
    std::optional<float> top;
    std::optional<float> bottom;
    for (const sTextbox::FaceLine& line : state.lines) {
        for (const std::shared_ptr<NFace>& face : line) {
            if (!face) continue;
            const CFaceBuffer& buffer = face->GetFaceBuffer();
            if (buffer.getChar() == L'\n') continue;
            const auto size = static_cast<std::uint32_t>(std::max(buffer.getFontSize(), 0));
            // The pen stands on the baseline.
            const float baseline = buffer.getBasePos().y();
            const float above = baseline - font->getAscent(size);
            const float below = baseline + font->getDescent(size);
            top = top ? std::min(*top, above) : above;
            bottom = bottom ? std::max(*bottom, below) : below;
        }
    }
    if (!top || !bottom) return std::nullopt;
    return (*top + *bottom) * 0.5f;
}

// onTouchStart and onTouchExit: the rest of the line, unexpanded, into one of the clickable's
// lines of a button or track bar.
CommandResult SetTouchLine(const ParseInfo& info, std::wstring CClickable::*field, const wchar_t* command) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::shared_ptr<NObj> obj =
        getObjWithExpandedNameInTypes(cmd_common::Expanded(tokens[1]), NTypeSet{NType::button, NType::trackbar}, true)
            .first;
    if (!obj) return CommandResult::failed_assume_handled;
    CClickable* clickable = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CClickable>();
    if (!clickable) {
        KMR_LOG_ERROR(L"{} cannot be applied to this object: {}", command, obj->GetName());
        return CommandResult::failed;
    }
    clickable->*field = NHelper::JoinWithSpaces(std::vector<std::wstring>(tokens.begin() + 2, tokens.end()));
    return CommandResult::success;
}

} // namespace

// button name [untouched [touched [clicked]]] x y z [ignoreTrans] [camera relationship]
//        [none | backlogVoiceReplay line | click line...]
CommandResult Execute_button(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const int xPosIdx = NHelper::IndexOfFirstNumber(tokens);
    if (xPosIdx < 2) return CommandResult::invalid_tokens;
    if (!NHelper::CheckTokensAreNumbers(view, {xPosIdx, xPosIdx + 1, xPosIdx + 2})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[xPosIdx]);
    const std::optional<float> y = ToFloat(tokens[xPosIdx + 1]);
    const std::optional<float> z = ToFloat(tokens[xPosIdx + 2]);
    if (!x || !y || !z) return CommandResult::invalid_tokens;

    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::button);
    if (!lookup.usable) return CommandResult::failed;

    UIBasicRes set = CoreHelper::AssetVars().resources.getCurVal(true);
    if (xPosIdx >= 6) {
        KMR_LOG_ERROR(L"(ExecuteButton) xPosIdx:{} invalid", xPosIdx);
        return CommandResult::failed;
    }
    std::wstring* images[] = {&set.image_untouched, &set.image_touched, &set.image_clicked};
    for (int index = 2; index < xPosIdx; ++index) *images[index - 2] = cmd_common::Expanded(tokens[index]);
    set = UIBasicRes::FillMissing(set);
    if (info.parse_type == 0) {
        if (const std::optional<CommandResult> wait = UIBasicRes::Preload(set)) return *wait;
    }

    const std::shared_ptr<NButton> button = NButton::Create(name, set);
    if (!button) return CommandResult::failed;

    std::size_t next = static_cast<std::size_t>(xPosIdx) + 3;
    if (TokenIsKeyword(view, static_cast<std::int32_t>(next), cmd_option::kIgnoreTrans)) {
        button->_ignore_trans = true;
        ++next;
    }
    const auto camera = ParseCameraRelationship(view, static_cast<std::int32_t>(next));
    if (camera.second) ++next;
    SetUpNewObject(*button, tokens[0], camera.first.value_or(0));
    if (!button->SetClickAction(tokens, next)) return CommandResult::failed;

    if (auto* transform = button->GetState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY({*x, *y});
        transform->SetZ(*z);
    }
    NButton::BindClickableCallbacks(*button);
    return ReplaceAndAdd(button, lookup.old);
}

// btnText button font size [x offset] [y offset] "text": a caption centred on the button (across
// on its ink, down on its line boxes). A button has one caption: a new one replaces the last.
CommandResult Execute_btnText(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {3})) return CommandResult::invalid_tokens;
    const std::shared_ptr<NButton> button = FindButton(tokens[1]);
    if (!button) return CommandResult::failed_assume_handled;

    const std::optional<std::int32_t> fontSize = ToWhole(tokens[3]);
    if (!fontSize) return CommandResult::invalid_tokens;
    std::int32_t offset[2] = {0, 0};
    std::size_t textIndex = 4;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const std::size_t index = 4 + axis;
        if (index >= tokens.size() || !NHelper::IsNumberString(tokens[index])) continue;
        const std::optional<std::int32_t> value = ToWhole(tokens[index]);
        if (!value) return CommandResult::invalid_tokens;
        offset[axis] = *value;
        ++textIndex;
    }
    if (tokens.size() <= textIndex) return CommandResult::invalid_tokens;
    if (!NHelper::CheckTokensAreQuoted(view, {static_cast<int>(textIndex)})) return CommandResult::invalid_tokens;

    const std::wstring fontName = cmd_common::Expanded(tokens[2]);
    if (const std::optional<CommandResult> wait = PrefetchFont(info.parse_type, fontName)) return *wait;

    const std::wstring captionName = button->GetName() + L"_text";
    const auto caption = kmr::MakePooled<NTextbox>(NType::text, captionName, -1, -1);
    sButton& buttonState = button->GetState(NStateGetMethod::CURRENT);
    {
        sTextbox& state = caption->GetState(NStateGetMethod::PUSH);
        if (!state.loadFontFromExpandedFile(fontName)) return CommandResult::failed;
        state.default_face.setFontSize(*fontSize);
        state.textLineSize = *fontSize;
        state.default_face.setTextStyle(0);
        state.SetTextShadow(1, 2, {0, 0}, CoreMath::Colour(0.0f, 0.0f, 0.0f, 255.0f));
        state.textVertical = false;
        state.textSpeed = 0;
        ColourGradient fill;
        fill.colour0 = buttonState.GetComponent<CColour>()->GetColourWorld();
        fill.colour0.a = 255.0f;
        fill.colour0_stop = 1.0f;
        fill.colour1 = CoreMath::Colour(255.0f, 255.0f, 255.0f, 255.0f);
        state.default_face.setFillColor(fill);
        if (auto* renderable = state.FindComponent<CRenderable>()) {
            renderable->_camera_relationship = buttonState.GetComponent<CRenderable>()->_camera_relationship;
        }
    }
    if (!caption->SetText(cmd_common::Expanded(tokens[textIndex]), true, false, info.already_read)) {
        return CommandResult::failed;
    }
    caption->UpdateFaceTransforms();

    sTextbox& state = caption->GetState(NStateGetMethod::PUSH);
    const std::optional<TextureInfo> frame =
        buttonState.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    const float frameW = frame ? static_cast<float>(frame->size.x()) : 0.0f;
    const float frameH = frame ? static_cast<float>(frame->size.y()) : 0.0f;
    if (auto* transform = state.FindComponent<CTransform>()) {
        // Across on the ink; down on the line boxes (the ink's middle only without letters).
        const float middle = LineBoxMiddle(state).value_or(state.text_bounds.h * 0.5f);
        transform->SetPositionXY({static_cast<float>(offset[0]) + std::floor(frameW * 0.5f - state.text_bounds.w * 0.5f),
                                  static_cast<float>(offset[1]) + std::floor(frameH * 0.5f - middle)});
        transform->SetZ(1.0f);
    }

    // Changing a caption must not leave the old one showing under the new.
    if (const std::shared_ptr<NObj> old = FindCaption(*button, captionName)) old->Destroy();
    if (!button->GetState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(caption)) {
        ReportFailedCheck("state.GetComponent<CNode>().AddChild(btnTextbox)", __FILE__, __LINE__, "Execute_btnText",
                          std::string());
        return CommandResult::failed;
    }
    return CommandResult::success;
}

// touchableRes untouched touched clicked [touched sound] [clicked sound] [highlighted] [disabled]:
// the default looks and sounds of the buttons and track bars made from now on. Kept as given;
// each maker fills the missing pictures of its own copy.
CommandResult Execute_touchableRes(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    UIBasicRes set;
    std::wstring* fields[] = {&set.image_untouched, &set.image_touched,     &set.image_clicked, &set.sound_touched,
                              &set.sound_clicked,   &set.image_highlighted, &set.image_disabled};
    for (std::size_t index = 1; index < tokens.size() && index <= 7; ++index) {
        *fields[index - 1] = cmd_common::Expanded(tokens[index]);
    }
    if (info.parse_type == 0) {
        if (const std::optional<CommandResult> wait = UIBasicRes::Preload(set)) return *wait;
    }
    CoreHelper::AssetVars().resources.getCurValForWrite() = set;
    KMR_LOG_INFO(L"[Execute_touchableRes] updated");
    return CommandResult::success;
}

// highlight_if button "condition": the button shows its highlighted picture while the condition,
// evaluated on every update, is true.
CommandResult Execute_highlight_if(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreQuoted(cmd_common::View(tokens), {2})) return CommandResult::invalid_tokens;
    const std::shared_ptr<NButton> button = FindButton(tokens[1]);
    if (!button) return CommandResult::failed_assume_handled;
    button->GetState(NStateGetMethod::PUSH).highlightCondition = NHelper::StripQuotes(tokens[2]);
    // Shown in this frame already.
    button->UpdateTree();
    return CommandResult::success;
}

CommandResult Execute_onTouchStart(const ParseInfo& info) {
    return SetTouchLine(info, &CClickable::on_touch_start_kmr_command, L"onTouchStart");
}

CommandResult Execute_onTouchExit(const ParseInfo& info) {
    return SetTouchLine(info, &CClickable::on_touch_exit_kmr_command, L"onTouchExit");
}

// setButtonGroup prefix: the buttons alive now whose names begin with the prefix form a group of
// which one click ends a button wait and stills the rest. The prefix is plain text, as the
// button wait reads it, never a pattern.
CommandResult Execute_setButtonGroup(const ParseInfo& info) {
    const std::wstring prefix = cmd_common::Expanded(info.tokens[1]);
    if (prefix.empty()) return CommandResult::invalid_tokens;
    if (CObjMgr::Exists()) CObjMgr::GetInstance().RemoveDead();
    SysVars& sys = CoreHelper::SysVars();
    sys.EraseFutureVersions();

    InputVars::ButtonWaitGroup group;
    group.prefix = prefix;
    for (const std::shared_ptr<NObj>& obj : getObjsWithType(NType::button)) {
        const std::wstring& name = obj->GetName();
        if (!name.empty() && name.starts_with(prefix)) group.names.insert(name);
    }
    if (sys.input.btn_wait_group_prefixes.getCurVal(true).Get().contains(prefix)) {
        KMR_LOG_ERROR(L"already exists button group with prefix: {}", prefix);
        return CommandResult::failed;
    }
    sys.input.btn_wait_group_prefixes.getCurValForWrite().Write()[prefix] = std::move(group);
    return CommandResult::success;
}

} // namespace kmr::NCommands

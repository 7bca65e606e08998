// How a textbox breaks, indents, reveals and fades its text: textAutoIndent, textIndent,
// textDisallowStart, textDisallowEnd, textSpeed, textFlowEffect, textWaitIcon and
// textReadAlpha. They write the textbox state at the current line and leave the text already
// laid out as it is; the layout and the reveal use the values for text set afterwards.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerText.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/TextureMgr.h"
#include "script/CommandHelper.h"
#include "state/Entities.h"
#include "text/Textbox.h"

namespace kmr::NCommands {

namespace {

// The backlog's pages are laid out by the backlog itself: an indent there would shift them.
bool RefuseBacklogTextbox(NTextbox& textbox) {
    if (!textbox.IsBacklogTextbox()) return false;
    KMR_LOG_ERROR(L"cannot apply textAutoIndent to backlog textbox");
    return true;
}

void AddChars(std::unordered_set<wchar_t>& set, const std::wstring& token) {
    for (const wchar_t c : NHelper::StripQuotes(token)) set.insert(c);
}

} // namespace

// textAutoIndent [textbox] characters [offset]
CommandResult Execute_textAutoIndent(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // Three tokens: a number last is the offset after the characters; otherwise a textbox
    // pattern comes before them.
    const bool hasName = tokens.size() == 4 || (tokens.size() == 3 && !NHelper::IsNumberString(tokens[2]));
    const std::size_t n = hasName ? 1 : 0;
    const std::wstring& chars = tokens[n + 1];
    const std::int32_t offset = IsNumberAt(tokens, n + 2) ? ToWhole(tokens[n + 2]).value_or(0) : 0;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        if (RefuseBacklogTextbox(*textbox)) continue;
        sTextbox& state = TextboxWriteState(*textbox);
        AddChars(state.auto_indent_chars, chars);
        state.auto_indent_offset_extra = offset;
    }
    return CommandResult::success;
}

// textIndent [textbox] offset
CommandResult Execute_textIndent(const ParseInfo& info) {
    const std::int32_t offset =
        NHelper::IsNumberString(info.tokens.back()) ? ToWhole(info.tokens.back()).value_or(0) : 0;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 3)) {
        if (RefuseBacklogTextbox(*textbox)) continue;
        TextboxWriteState(*textbox).auto_indent_offset = offset;
    }
    return CommandResult::success;
}

// textDisallowStart [textbox] characters
CommandResult Execute_textDisallowStart(const ParseInfo& info) {
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 3)) {
        AddChars(TextboxWriteState(*textbox).disallow_start_chars, info.tokens.back());
    }
    return CommandResult::success;
}

// textDisallowEnd [textbox] characters
CommandResult Execute_textDisallowEnd(const ParseInfo& info) {
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 3)) {
        AddChars(TextboxWriteState(*textbox).disallow_end_chars, info.tokens.back());
    }
    return CommandResult::success;
}

// textSpeed [textbox] followSystem|followSystemAuto|milliseconds per character
CommandResult Execute_textSpeed(const ParseInfo& info) {
    const std::wstring& value = info.tokens.back();
    std::optional<std::int32_t> speed;
    bool followAuto = false;
    if (IsKeyword(value, L"followSystemAuto")) {
        followAuto = true;
    } else if (!IsKeyword(value, L"followSystem")) {
        if (!NHelper::IsNumberString(value)) return CommandResult::invalid_tokens;
        speed = ToWhole(value).value_or(0);
        if (*speed < 0) return CommandResult::invalid_tokens;
    }
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 3)) {
        sTextbox& state = TextboxWriteState(*textbox);
        state.textSpeed = speed;
        state.text_speed_follow_auto = followAuto;
    }
    return CommandResult::success;
}

// textFlowEffect strength
CommandResult Execute_textFlowEffect(const ParseInfo& info) {
    if (!IsNumberAt(info.tokens, 1)) return CommandResult::invalid_tokens;
    const std::int32_t strength = ToWhole(info.tokens[1]).value_or(0);
    if (strength < 0) {
        KMR_LOG_ERROR(L"[Execute_textFlowEffect] strength needs to be at least 0. provided: {}", strength);
        return CommandResult::failed;
    }
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, false)) TextboxWriteState(*textbox).textFlowStrength = strength;
    return CommandResult::success;
}

// textWaitIcon [textbox] [position type] image x y
CommandResult Execute_textWaitIcon(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // The token count tells the forms apart: four tokens are image x y; from five on a token 1
    // that is not a number (the position type) names the textbox. The image is not read to
    // decide, so one still being fetched is not taken for a textbox name.
    const bool hasName = tokens.size() >= 5 && !IsNumberAt(tokens, 1);
    const std::size_t n = hasName ? 1 : 0;
    std::int32_t positionType = 0;
    std::size_t imageAt = n + 1;
    if (IsNumberAt(tokens, n + 1)) {
        positionType = ToWhole(tokens[n + 1]).value_or(0);
        imageAt = n + 2;
    }
    if (tokens.size() < imageAt + 3 || !IsNumberAt(tokens, imageAt + 1) || !IsNumberAt(tokens, imageAt + 2)) {
        return CommandResult::invalid_tokens;
    }
    const std::wstring image = cmd_common::Expanded(tokens[imageAt]);
    if (info.parse_type == 0 && CTextureMgr::Exists()) {
        if (const auto fetch = CTextureMgr::GetInstance().PrefetchExpandedTexture(image, StreamLifetime::temporary)) {
            return *fetch;
        }
    }
    const std::optional<double> x = ToDouble(tokens[imageAt + 1]);
    const std::optional<double> y = ToDouble(tokens[imageAt + 2]);
    const CoreMath::Vector2<float> offset{static_cast<float>(std::floor(x.value_or(0.0))),
                                          static_cast<float>(std::floor(y.value_or(0.0)))};
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        if (!TextboxWriteState(*textbox).SetWaitIcon(0, positionType, image, offset)) return CommandResult::failed_assume_handled;
    }
    return CommandResult::success;
}

// textReadAlpha [textbox] alpha [milliseconds]
CommandResult Execute_textReadAlpha(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const bool hasName = !IsNumberAt(tokens, 1);
    const std::size_t n = hasName ? 1 : 0;
    if (!IsNumberAt(tokens, n + 1)) return CommandResult::invalid_tokens;
    const std::int32_t alpha = ToWhole(tokens[n + 1]).value_or(0);
    const std::int32_t ms = IsNumberAt(tokens, n + 2) ? ToWhole(tokens[n + 2]).value_or(0) : 0;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        sTextbox& state = TextboxWriteState(*textbox);
        state.read_transition_dest_alpha = alpha;
        state.read_transition_ms = ms;
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands

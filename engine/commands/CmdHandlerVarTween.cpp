// varChange / varChange2: moves a numeric variable to a value over time through the tween
// manager's queue. varChange2 takes the value as an offset from the variable's value now.

#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/TweenInfo.h"
#include "script/Parser.h"
#include "tween/TweenHelper.h"
#include "tween/TweenMgr.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VariableSources.h"

namespace kmr::NCommands {

namespace {

// The variable as the line's own script sees it: that parser's local variables first, then the
// shared ones. The store that holds it is opened for writing at the current line, so that what
// the tween changes rolls back with the line.
VNVar* FindVariableForLine(const std::wstring& name, int sourceParserId) {
    if (auto parser = cmd_common::FindParser(sourceParserId)) {
        const auto& vars = parser->Variables.getCurValInPlace(true).vars;
        if (vars.contains(name)) return &parser->Variables.getCurValForWrite().vars.at(name);
    }
    if (!variable_sources::FindSystemVariable(name, false)) return nullptr;
    return variable_sources::FindSystemVariable(name, true);
}

} // namespace

CommandResult Execute_varChange(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {2})) return CommandResult::invalid_tokens;

    // Without a readable duration the change is made at once.
    TweenInfo::Duration duration;
    const TweenHelper::DurationResult parsed = TweenHelper::ParseDuration(view, 3);
    if (parsed.ok) {
        duration.type = parsed.type;
        duration.time = parsed.value;
    }
    duration.one_frame_only = parsed.one_frame_only;
    const TweenHelper::EasingResult easing = TweenHelper::ParseEasingMethod(tokens.back());

    const std::wstring name = NHelper::StripQuotes(tokens[1]);
    const VNVar* variable = FindVariableForLine(name, info.source_parser_unique_id);
    if (!variable) {
        KMR_LOG_ERROR(L"var: '{}' does not exist", name);
        return CommandResult::failed;
    }
    if (!variable->value || !variable->value->IsNumber()) {
        KMR_LOG_ERROR(L"var: '{}' type is not a number", name);
        return CommandResult::failed;
    }
    const auto current = static_cast<float>(variable->value->number);
    float destination = std::stof(tokens[2]);
    if (NHelper::EndsWithDigitTwo(tokens[0])) destination += current;

    if (!CTweenMgr::Exists()) {
        KMR_LOG_ERROR(L"[Execute_varChange] no tween manager");
        return CommandResult::failed;
    }
    TweenInfo tween(name, TweenType::VarChange, static_cast<TweenMethod>(easing.value), duration, {current},
                    {destination}, false);
    // The tween belongs to the script that sent the line, not to whichever parser reads when it
    // is stepped: that is where it finds the variable and whose "." line waits for it.
    CTweenMgr::GetInstance().pushExternalTween(std::move(tween), info.source_parser_unique_id);
    return CommandResult::success;
}

} // namespace kmr::NCommands

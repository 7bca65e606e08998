// The backlog's commands: which textbox lays its entries out (backlogConfig), what each entry
// begins with (backlogCurSpeaker, backlogNewPagePrefix), its voice buttons (backlogVoiceOffset,
// backlogVoiceOverwrite), recording, clearing and extending its entries (backlogAddLines,
// backlogReset, backlogAddLineCont) and scrolling it (backlog_scroll).

#include <memory>
#include <string>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/ObjHelper.h"
#include "state/Entities.h"
#include "state/AssetVars.h"
#include "state/ReadingVars.h"
#include "state/UIBasicRes.h"
#include "text/Backlog.h"
#include "text/Textbox.h"

namespace kmr::NCommands {

namespace {

// The backlog of the current novel state, or null after the failed check the handlers report
// for a state without one.
NBacklog* RequireBacklog(const char* handler) {
    auto* backlog = dynamic_cast<NBacklog*>(CoreHelper::Entities().pBacklog.get());
    if (!backlog) ReportFailedCheck("CoreHelper::Entities().pBacklog", __FILE__, __LINE__, handler, std::string());
    return backlog;
}

bool IsSwitch(const ParseInfo& info) { return NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1}); }

} // namespace

CommandResult Execute_backlogConfig(const ParseInfo& info) {
    NBacklog* backlog = RequireBacklog("Execute_backlogConfig");
    if (!backlog) return CommandResult::failed;
    const std::wstring name = cmd_common::Expanded(info.tokens[1]);
    const auto textbox = std::dynamic_pointer_cast<NTextbox>(
        getObjWithExpandedNameInTypes(name, NTypeSet{NType::textbox, NType::sysBacklogTextbox}, true).first);
    if (!textbox || !textbox->GetState(NStateGetMethod::CURRENT).default_face.getFont()) {
        return CommandResult::failed_assume_handled;
    }
    if (!backlog->SetTextboxForFormatting(textbox)) return CommandResult::failed;
    if (!backlog->Init(UIBasicRes::FillMissing(CoreHelper::AssetVars().resources.getCurVal(true)))) {
        return CommandResult::failed;
    }
    // The backlog's textbox shows pages of the backlog only: it no longer receives dialogue.
    ReadingVars& sys = CoreHelper::ReadingVars();
    if (sys.curUseTextareaName.getCurVal(true) == name) sys.curUseTextareaName.getCurValForWrite().clear();
    return CommandResult::success;
}

CommandResult Execute_backlogVoiceOffset(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1, 2})) return CommandResult::invalid_tokens;
    CoreHelper::ReadingVars().backlog_voice_button_offset.getCurValForWrite() =
        CoreMath::Vector2<int>(ToWhole(info.tokens[1]).value_or(0), ToWhole(info.tokens[2]).value_or(0));
    return CommandResult::success;
}

CommandResult Execute_backlogVoiceOverwrite(const ParseInfo& info) {
    if (!IsSwitch(info)) return CommandResult::invalid_tokens;
    CoreHelper::ReadingVars().backlog_overwrite_playing_voices.getCurValForWrite() = info.tokens[1] == L"true";
    return CommandResult::success;
}

CommandResult Execute_backlogCurSpeaker(const ParseInfo& info) {
    const std::wstring speaker = cmd_common::Expanded(info.tokens[1]);
    CoreHelper::ReadingVars().backlog_current_speaker.getCurValForWrite() = speaker;
    // The application copies it only in the stand-alone game with "copy_dialogue_to_clipboard".
    CoreHelper::App().copyToClipboard(NHelper::WStringToUtf8(speaker));
    return CommandResult::success;
}

CommandResult Execute_backlogNewPagePrefix(const ParseInfo& info) {
    CoreHelper::ReadingVars().backlog_new_page_prefix.getCurValForWrite() = cmd_common::Expanded(info.tokens[1]);
    return CommandResult::success;
}

CommandResult Execute_backlog_scroll(const ParseInfo& info) {
    if (!CoreHelper::ReadingVars().backlogShowing.getCurVal(true)) return CommandResult::failed_assume_handled;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    NBacklog* backlog = RequireBacklog("Execute_backlog_scroll");
    if (!backlog) return CommandResult::failed;
    backlog->scrollBacklog(ToWhole(info.tokens[1]).value_or(0), true);
    return CommandResult::success;
}

CommandResult Execute_backlogAddLines(const ParseInfo& info) {
    NBacklog* backlog = RequireBacklog("Execute_backlogAddLines");
    if (!backlog) return CommandResult::failed;
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!IsSwitch(info)) return CommandResult::invalid_tokens;
    backlog->_addLines = info.tokens[1] == L"true";
    return CommandResult::success;
}

CommandResult Execute_backlogReset(const ParseInfo&) {
    NBacklog* backlog = RequireBacklog("Execute_backlogReset");
    if (!backlog) return CommandResult::failed;
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    backlog->ClearLines();
    return CommandResult::success;
}

CommandResult Execute_backlogAddLineCont(const ParseInfo& info) {
    NBacklog* backlog = RequireBacklog("Execute_backlogAddLineCont");
    if (!backlog) return CommandResult::failed;
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!NHelper::CheckTokensAreQuoted(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    // A refused text has been logged by the backlog; the line goes on either way.
    backlog->pushNewLine(cmd_common::Expanded(info.tokens[1]), false);
    return CommandResult::success;
}

} // namespace kmr::NCommands

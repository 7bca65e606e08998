// The yes-or-no message box: which script draws it, asking a question with a confirmation line
// to run on "yes", and the answer the box's own script gives.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "foundation/Filepath.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "script/Command.h"
#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "state/ScriptVars.h"
#include "text/Dialog.h"

namespace kmr::NCommands {

namespace {

constexpr std::uint8_t kAnswerYes = 1;
constexpr std::uint8_t kAnswerNo = 2;

// Without a box to ask through, a confirmation that only ends the game still ends it: a
// "quit?" question must never leave the player unable to quit.
bool IsEndGameLine(const std::wstring& line) {
    const NCommand* endGame = FindRegisteredCommand(L"endGame");
    if (!endGame) return false;
    const std::wstring token[] = {line};
    return endGame->checkCommandMatch(std::span<const std::wstring>(token));
}

} // namespace

// setDialogScript path
CommandResult Execute_setDialogScript(const ParseInfo& info) {
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    const NFilepath path = MakeExpandedScriptFilepath(L"Scripts/", cmd_common::Expanded(info.tokens[1]));
    CoreHelper::ScriptVars().sysMsgboxScript.getCurValForWrite() = path;
    return CommandResult::success;
}

// dialog "message" [confirmation line ...]
CommandResult Execute_dialog(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    // Kept as written: it is expanded when it runs, after the answer.
    const std::wstring confirmation = info.tokens.size() > 2 ? JoinTokens(info.tokens, 2) : std::wstring();

    if (!CoreHelper::DialogScriptExists()) {
        if (IsEndGameLine(confirmation)) {
            KMR_LOG_ERROR(L"[CCommandMgr::ExecuteMessageBox] messagebox does not exist, but true func is endGame. "
                          L"allowing error to pass.");
            ParseInfo none;
            none.parse_type = 0;
            none.source_parser_unique_id = -1;
            Execute_endGame(none);
        } else {
            KMR_LOG_ERROR(L"[CCommandMgr::ExecuteMessageBox] messagebox does not exist. continue");
        }
        return CommandResult::failed_assume_handled;
    }

    const std::int32_t senderId = info.source_parser_unique_id;
    const std::shared_ptr<Parser> sender = cmd_common::FindParser(senderId);
    if (!sender) {
        KMR_LOG_ERROR(L"source parser no longer exists. source parser unique_id: '{}'", senderId);
        return CommandResult::failed;
    }

    const std::wstring message = cmd_common::Expanded(info.tokens[1]);
    const NFilepath script = CoreHelper::ScriptVars().sysMsgboxScript.getCurVal(true);
    if (sender->_filepath_from_kmr_top == script) {
        KMR_LOG_INFO(L"[CCommandMgr::ExecuteMessageBox] messagebox script already running. return.");
        return CommandResult::failed_assume_handled;
    }

    if (info.parse_type == 0) {
        if (std::optional<std::int32_t> wait = TriggerFetchResource(script, kCacheDefault, kLocationData)) {
            return static_cast<CommandResult>(*wait);
        }
    }

    NDialog* dialog = NDialog::Current();
    if (!dialog) {
        KMR_LOG_ERROR(L"[CCommandMgr::ExecuteMessageBox] no message box before the novel has started. '{}' is not "
                      L"shown.",
                      message);
        return CommandResult::failed;
    }
    // The asking parser is looked up again when the answer comes: it may be gone by then.
    auto runConfirmation = [senderId, confirmation] {
        ParseHandler(std::wstring(L"NDialog"), confirmation).ParseLine(senderId);
    };
    return dialog->Open(message, std::move(runConfirmation)) ? CommandResult::success : CommandResult::failed;
}

// dialogResult yes|other
CommandResult Execute_dialogResult(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    // Compared as written: only the exact word answers yes.
    const std::uint8_t answer = info.tokens[1] == L"yes" ? kAnswerYes : kAnswerNo;
    if (NDialog* dialog = NDialog::Current()) dialog->FinishImmediate(answer);
    return CommandResult::success;
}

} // namespace kmr::NCommands

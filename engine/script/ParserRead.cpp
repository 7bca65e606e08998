// The reading loop of Parser: how a script's text becomes executed lines, once per tick in play
// mode and up to the editor's cursor line in edit mode.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "foundation/ScriptMemory.h"
#include "foundation/StopRequest.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptStateHooks.h"
#include "vars/VNVar.h"
#include "vars/VariableSources.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

const std::wstring kTextSkipOnVar = L"vn_sysTextSkipOn";

// What a line may change of the text-skip setting and what a resumed or moved line must find
// again as it was before the line ran.
struct TextSkipState {
    std::uint8_t* readMethodField = nullptr;
    std::optional<VNVar> skipOn;
    std::uint8_t readMethod = 0;

    void Keep(std::uint8_t* field) {
        readMethodField = field;
        skipOn.reset();
        if (!readMethodField) return;
        readMethod = *readMethodField;
        if (const VNVar* var = variable_sources::FindSystemVariable(kTextSkipOnVar, false)) skipOn = *var;
    }
    void Restore() const {
        if (!readMethodField) return;
        *readMethodField = readMethod;
        if (!skipOn) return;
        if (VNVar* var = variable_sources::FindSystemVariable(kTextSkipOnVar, false)) *var = *skipOn;
    }
};

// The system state's text read method; null without one.
std::uint8_t* CurrentTextReadMethod() {
    const ScriptStateHooks& hooks = GetScriptStateHooks();
    return hooks.textReadMethod ? hooks.textReadMethod() : nullptr;
}

} // namespace

bool Parser::Continue(double deltaMs) {
    if (_custom_id.getCurVal(true).empty() || _filepath_from_kmr_top.IsEmpty()) {
        ReportFailedCheck("!_custom_id.getCurVal().empty() && !_filepath_from_kmr_top.empty()", __FILE__, __LINE__,
                          "Continue", std::string());
        detail::BreakIfDebugging();
        return false;
    }
    if (IsFinished()) return true;

    _custom_id.EraseFutureVersions();
    _previous_command_result.EraseFutureVersions();
    parsing_scenario.EraseFutureVersions();
    Variables.EraseFutureVersions();
    filepathPrefix.EraseFutureVersions();
    info.allow_parse.EraseFutureVersions();
    info.using_macros.EraseFutureVersions();
    info.auto_on_camera.EraseFutureVersions();
    info.last_line_tried_blank_autowait.EraseFutureVersions();
    wait_btn_prefix.EraseFutureVersions();

    if (ResolveWaits()) return true;

    if (!CoreHelper::IsPlayMode()) {
        info.allow_parse.getCurValForWrite() = true;
        info.waiting_for_branch_script_ids.clear();
        return true;
    }
    if (!info.allow_parse.getCurVal(true) || !info.waiting_for_branch_script_ids.empty()) return true;

    if (_ParserState == ParserState::WAIT_TIME) {
        CountWaitTime(deltaMs);
        if (_ParserState == ParserState::WAIT_TIME) return true;
        return ReadScript(-1);
    }
    if (_ParserState == ParserState::PARSE_CONT) return ReadScript(-1);
    return true;
}

bool Parser::ReadScript(int destination_line_number) {
    if (CoreHelper::CoreVars().closeRequested || _ParserState == ParserState::FORBID_READ) return false;

    const auto started = std::chrono::steady_clock::now();
    const int from_line = info.readlineno;
    _readDestLine = destination_line_number;
    if (!CoreHelper::IsPlayMode()) _ParserState = ParserState::PARSE_CONT;

    ReadScript_Parse();

    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
    const int mainLine = mgr ? mgr->MainParserLine() : 0;
    const std::uint8_t* readMethod = CurrentTextReadMethod();
    KMR_LOG_INFO(L"[Parser::ReadScript] duration:{}ms. script:'{}'(idx:{}) read until line:{} (from:{}) (main:{}) "
                 L"(read mode:{}) \n\n",
                 static_cast<double>(micros) / 1000.0, _filepath_from_kmr_top.GetFilepath(), info.parser_index,
                 info.readlineno, from_line, mainLine, readMethod ? static_cast<int>(*readMethod) : 0);

    const bool atEnd = _content.eof() || _content.peek() == std::wstringstream::traits_type::eof();
    if (destination_line_number < 1 || atEnd || destination_line_number == _readDestLine) return true;
    ReportFailedCheck("destination_line_number == _readDestLine", __FILE__, __LINE__, "ReadScript", std::string());
    detail::BreakIfDebugging();
    return false;
}

bool Parser::ReadScriptBreak() {
    if (_ParserState == ParserState::PARSE_SCRIPT_FIN) return true;
    const kmr::CoreVars& vars = CoreHelper::CoreVars();
    // A close request that the loop has not seen yet stops reading too, so that it is seen.
    if (vars.closeRequested || vars.engineState.load() != EngineState::normal || StopRequested()) {
        _ParserState = ParserState::ENGINE_STATE_YIELD;
        return true;
    }
    if (!CoreHelper::IsPlayMode() && vars.IsEditorScriptDirty()) {
        _ParserState = ParserState::PARSE_FIN;
        return true;
    }
    if (_content.eof() || _content.peek() == std::wstringstream::traits_type::eof()) {
        KMR_LOG_INFO(L"[Parser::ReadScriptBreak] end of file");
        _ParserState = ParserState::PARSE_FIN;
        return true;
    }
    // Any destination below 1 means none: the script is read to a stop of its own.
    if (info.parser_index == 0 && _readDestLine >= 1) {
        if (info.readlineno > _readDestLine) return true;
        _ParserState = ParserState::PARSE_CONT;
        return false;
    }
    if (IsWaitingForEvent()) return true;
    if (_ParserState == ParserState::PARSE_CONT) return false;
    KMR_LOG_INFO(L"[Parser::ReadScriptBreak] _ParserState != PARSE_CONT. _ParserState:{}",
                 ParserStateToString(_ParserState));
    return true;
}

void Parser::ReadScript_Parse() {
    const bool toolMode = CoreHelper::CoreVars().runMode.load() == kToolMode;
    bool again = false;
    do {
        again = false;
        std::uint8_t* readMethodField = CurrentTextReadMethod();
        SetReadLine(info.readlineno + 1);
        bool ran = false;
        if (ReadScriptBreak()) break;

        for (;;) {
            if (CoreHelper::IsPlayMode() && !toolMode && ran) {
                if (script_type == 4) {
                    _ParserState = ParserState::PARALLEL_SCRIPT_YIELD;
                    break;
                }
                CParserMgr* budget = CParserMgr::GetInstanceOrNull();
                if (script_type != 3 && CTimeMgr::Exists() &&
                    (budget ? budget->IsReadBudgetExceeded() : CTimeMgr::GetInstance().IsFrameBudgetExceeded())) {
                    _ParserState = ParserState::WAIT_CORE_UPDATE;
                    break;
                }
            }

            const NFilepath keptPath = _filepath_from_kmr_top;
            TextSkipState kept;
            kept.Keep(readMethodField);
            const int keptLine = info.readlineno;

            CheckReadSkip();
            _previous_command_result.EraseFutureVersions();
            parsing_scenario.EraseFutureVersions();

            const std::wstringstream::pos_type lineStart = _content.tellg();
            // Measured in place before it is copied out: handled, a line past the budget would be
            // copied until the process died, so it is skipped. (Stepping over it copies nothing;
            // the browser's standard library has no view of the buffer.)
            _content.ignore(std::numeric_limits<std::streamsize>::max(), L'\n');
            const bool lastLine = _content.eof();
            const auto length = static_cast<std::size_t>(_content.gcount()) - (lastLine ? 0 : 1);
            if (!ScriptLineFits(length)) {
                KMR_LOG_ERROR(L"{}:{}: {}; the line is not run", _filepath_from_kmr_top.RelativePath(),
                              info.readlineno,
                              ScriptMemoryRefusal(fmt::format(L"a line of {} characters", length),
                                                  length * sizeof(wchar_t) * kLineCopies));
                cur_cmd_text.clear();
            } else {
                _content.clear();
                _content.seekg(lineStart);
                std::getline(_content, cur_cmd_text);
            }

            ParseHandler request(cur_cmd_text, 1);
            request.parse_type = script_type == 3 ? 1 : 0;
            request.already_read = FindReadRange().second;
            const CommandResult result =
                request.ParseScriptLine(info.unique_id, _previous_command_result.getCurVal(true));
            _previous_command_result.getCurValForWrite() = result;

            CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
            if (info.continue_parsing_command_index) {
                // The line runs again from a later piece: back to its start, with the text-skip
                // setting as it was before it.
                _content.clear();
                _content.seekg(lineStart);
                kept.Restore();
                // A line that asks to be retried over and over must still meet the line guard,
                // or the editor's re-read would spin the engine thread for good.
                if (mgr) {
                    mgr->NoteReadWentBack();
                    mgr->CountReadLine();
                    if (mgr->ReadLineLimitReached() && MeetReadLineLimit(*mgr)) break;
                }
                again = true;
                break;
            }
            const bool otherScript = !(_filepath_from_kmr_top == keptPath);
            if (mgr && otherScript) {
                mgr->NoteReadScriptChange(keptPath.GetFilepath(), _filepath_from_kmr_top.GetFilepath());
            } else if (mgr && info.readlineno < keptLine) {
                mgr->NoteReadWentBack();
            }
            if (info.parser_index == 0 && (info.readlineno != keptLine || otherScript)) {
                kept.Restore();
                CheckReadSkip();
            }

            SetReadLine(info.readlineno + 1);
            if (!ran) {
                const CommandResult last = _previous_command_result.getCurVal(true);
                if (last != CommandResult::empty_line && last != CommandResult::comment_block) ran = true;
            }

            if (mgr) {
                mgr->CountReadLine();
                if (mgr->ReadLineLimitReached() && MeetReadLineLimit(*mgr)) break;
            }
            if (ReadScriptBreak()) break;
        }
        SetReadLine(info.readlineno - 1);
    } while (again && !CoreHelper::IsPlayMode());
}

bool Parser::MeetReadLineLimit(CParserMgr& mgr) {
    const bool play = CoreHelper::IsPlayMode();
    if (!mgr.ReadWentBack()) {
        // A long script read straight through is no loop: the editor's read ends at its
        // destination or the text's end anyway, and in play the next tick reads on.
        if (!play) {
            mgr.ResetReadLineCount();
            return false;
        }
        _ParserState = ParserState::WAIT_CORE_UPDATE;
        return true;
    }
    // In play a loop is reported once until the parser waits or ends, and the next tick reads
    // on: a loop that ends later must not leave the novel standing for good.
    const bool reported = play ? _loop_reported : mgr.LoopLimitReported();
    if (!reported) {
        const std::wstring message = fmt::format(
            L"Parser::ReadScript_Parse breaking. potential infinite loop: read more than limited line count: {}",
            CParserMgr::MaxLinesPerPass());
        if (CoreHelper::CoreVars().runMode.load() == kHostedByEditor && !play) {
            ReportFailedCheck("false", __FILE__, __LINE__, "ReadScript_Parse", message);
            detail::BreakIfDebugging();
        } else {
            KMR_LOG_ERROR(L"{} (script '{}', line {})", message, _filepath_from_kmr_top.RelativePath(),
                          info.readlineno);
        }
        mgr.SetLoopLimitReported();
        _loop_reported = true;
    }
    _ParserState = play ? ParserState::WAIT_CORE_UPDATE : ParserState::PARSE_FIN_MAYBE_INFINITE_LOOP;
    return true;
}

} // namespace kmr

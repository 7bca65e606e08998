// wait (for a time, tweens, animations, objects, buttons, a message box, the text reveal, a
// movie or typed text), continueRead (the reader's "go on") and textReadNormal, which
// continueRead runs first to leave automatic reading and skipping.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerVoice.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "media/Movie.h"
#include "scene/Colour.h"
#include "scene/ObjHelper.h"
#include "script/CommandHelper.h"
#include "script/LineText.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "state/SysVars.h"
#include "text/Textbox.h"
#include "text/TypedText.h"

namespace kmr::NCommands {

namespace {

// tween_finish names: "a, b, c" or "a,b" — a trailing comma says another name follows.
std::unordered_set<std::wstring> CollectTweenNames(const std::vector<std::wstring>& tokens) {
    std::unordered_set<std::wstring> names;
    // Names start at token 2, after the command and the form. Tokens "a," "b" "c" give {a, b}:
    // "a," promises another, "b" has no comma and ends the list, so "c" is never read.
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        std::wstring name = tokens[i];
        const bool more = name.ends_with(L',');
        if (more) name.pop_back();
        // A token that is only a comma leaves an empty name. It is not stored, but the list still
        // goes on to the next token.
        if (!name.empty()) names.insert(name);
        if (!more) break;
    }
    return names;
}

// The form's state, or none when the tokens are no form of wait.
CommandResult StartWait(Parser& parser, const std::vector<std::wstring>& tokens) {
    // Callers make sure token 1 exists; Execute_wait deals with the bare command before calling.
    // The parser state is set only inside a matching branch, so a refused line leaves the parser
    // as it was.
    const std::size_t count = tokens.size();
    const std::wstring& form = tokens[1];
    const auto set = [&parser](ParserState state) { parser.setParserState(state); };

    if (count == 3 && IsKeyword(form, L"buttonSelect")) {
        const ScreenVars::ScreenSpaceStack& spaces = CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true).Get();
        // An empty stack gives -1. Otherwise the parser of the topmost screen space must be the
        // one asked to wait, or the wait is refused before any state is set.
        const std::int32_t baseId = spaces.empty() ? -1 : spaces.back().source_parser_unique_id;
        if (baseId != parser.info.unique_id) {
            KMR_LOG_ERROR(L"button clicks only affect screenspace base stack script: (id: {})", baseId);
            return CommandResult::failed;
        }
        set(ParserState::WAIT_BTNSEL);
        parser.wait_btn_prefix.getCurValForWrite() = tokens[2];
    } else if (count >= 3 && IsKeyword(form, L"tween_finish")) {
        set(ParserState::WAIT_TWEEN_FINISH);
        parser._wait_obj_names.getCurValForWrite() = CollectTweenNames(tokens);
    } else if (count == 3 && IsKeyword(form, L"animation_finish")) {
        set(ParserState::WAIT_ANIMATION_FINISH);
        parser._wait_obj_names.getCurValForWrite() = {tokens[2]};
    } else if (count >= 3 && IsKeyword(form, L"obj_destroy")) {
        set(ParserState::WAIT_OBJECT_DESTRUCTION);
        // Further tokens are accepted but only token 2 is kept, unlike tween_finish, which gathers
        // a list.
        parser._wait_obj_names.getCurValForWrite() = {tokens[2]};
    } else if (count == 2 && IsKeyword(form, L"msgboxSelect")) {
        set(ParserState::WAIT_MSGBOXSEL);
    } else if (count == 2 && IsKeyword(form, L"textDisplayFin")) {
        const std::shared_ptr<NObj> textbox = CoreHelper::SysVars().GetTextbox();
        if (!textbox) {
            KMR_LOG_ERROR(L"no textbox exists");
            return CommandResult::invalid_tokens;
        }
        const auto* shown = dynamic_cast<NTextbox*>(textbox.get());
        // When the text has already been fully revealed, or the object is no NTextbox, no state is
        // set. The line still succeeds, so the script simply goes on.
        if (shown && shown->IsTextFlowing()) set(ParserState::WAIT_TEXTDISPLAYFIN);
    } else if ((count == 2 || count == 3) && IsKeyword(form, L"movieFin")) {
        // Only a movie that can still reach its end can end the wait; one that
        // finished already (its last picture kept) would hold the parser for good.
        if (AnyMovieCanStillFinish()) {
            // With userCanEnd the state is WAIT_MOVIEFIN_FREE, the one movie wait that
            // Execute_continueRead may end early. Another third word is accepted and gives the
            // plain wait.
            const bool free = count == 3 && IsKeyword(tokens[2], L"userCanEnd");
            set(free ? ParserState::WAIT_MOVIEFIN_FREE : ParserState::WAIT_MOVIEFIN);
        }
    } else if (count == 2 && IsKeyword(form, L"textInputFin")) {
        set(ParserState::WAIT_TEXTINPUT);
        typed_text::Begin();
        CoreHelper::App().beginTextInput();
    } else if (count == 2 && NHelper::IsNumberString(form)) {
        // The cast drops the fraction: "1500.7" waits for 1500.
        parser.StartWaitTime(static_cast<int>(std::stod(form)));
    } else if (count == 2 && IsKeyword(form, L"preventContinueRead")) {
        set(ParserState::WAIT_PREVENTCONTINUEREAD);
    } else if (count == 2 && IsKeyword(form, L"stateUpdate")) {
        set(ParserState::WAIT_STATE_UPDATE);
    } else {
        return CommandResult::invalid_tokens;
    }
    KMR_LOG_INFO(L"wait for: {}", JoinTokens(tokens, 0));
    return CommandResult::success;
}

} // namespace

// Checks that a wait makes sense at this moment, finds the parser that the line came from, and
// leaves the choice of state to StartWait. The pending load is tested before play mode, so it
// answers failed_assume_handled in either mode; outside play mode the line succeeds without
// waiting.
CommandResult Execute_wait(const ParseInfo& info) {
    if (CoreHelper::CoreVars().engineState == EngineState::loadPending) return CommandResult::failed_assume_handled;
    if (!CoreHelper::IsPlayMode()) return CommandResult::success;
    // Looked up by the id the line carries, not taken from CurParser, so the wait holds the script
    // that asked for it.
    const std::shared_ptr<Parser> parser = cmd_common::FindParser(info.source_parser_unique_id);
    if (!parser) {
        ReportFailedCheck("target_parser_p", __FILE__, __LINE__, "Execute_wait", std::string());
        return CommandResult::failed;
    }
    if (info.tokens.size() <= 1) {
        // A bare "wait" stops at PARSE_FIN, which is the state Execute_continueRead looks for
        // before it lets the script go on.
        parser->setParserState(ParserState::PARSE_FIN);
        return CommandResult::success;
    }
    return StartWait(*parser, info.tokens);
}

// Sets the read method to 0 and turns both system switches off before the recheck. The method is
// then read again through the same reference: if the recheck left it other than 0, that is
// reported, yet the command still answers success.
CommandResult Execute_textReadNormal(const ParseInfo&) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    ReadingVars& sys = CoreHelper::ReadingVars();
    sys.textReadMethod = 0;
    cmd_common::SetSystemSwitch(L"vn_sysTextSkipOn", false);
    cmd_common::SetSystemSwitch(L"vn_sysTextAutoOn", false);
    cmd_common::RecheckReadMethod();
    if (sys.textReadMethod != 0) {
        ReportFailedCheck("sysvars.sysTextReadMethod == TextReadMethod::normal", __FILE__, __LINE__,
                          "Execute_textReadNormal", std::string());
    }
    return CommandResult::success;
}

// continueRead [command line to run afterwards]
CommandResult Execute_continueRead(const ParseInfo& info) {
    // One call does one step. Text still flowing is only completed, and the next call moves the
    // script on. After that a movie wait the user may end is released, a transparent textbox
    // blocks the rest, and a parser stopped at PARSE_FIN continues.
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    SysVars& sys = CoreHelper::SysVars();
    // The handler is called directly and its result is ignored; play mode, the only thing it
    // refuses on, was checked above.
    if (sys.reading.restoreReadOnContinue.getCurVal(true)) Execute_textReadNormal(ParseInfo::FromCommandLine(L"textReadNormal"));

    const std::shared_ptr<NObj> textbox = sys.GetTextbox();
    if (textbox) {
        // Reading the current version drops what a rollback left after this line.
        textbox->GetAbstractState(NStateGetMethod::CURRENT);
        if (auto* shown = dynamic_cast<NTextbox*>(textbox.get()); shown && shown->IsTextFlowing()) {
            // Returns before the parser is touched, so finishing the reveal never skips past the
            // stop that follows it.
            shown->FinishTextFlow();
            return CommandResult::success;
        }
    }

    const std::shared_ptr<Parser> parser = cmd_common::CurParser();
    // Stands before the transparency test, so a movie can be ended even while the textbox is
    // invisible. The PARSE_FIN block below does not apply to this parser, so a command line given
    // to continueRead is not run in this case.
    if (parser && parser->getParserState() == ParserState::WAIT_MOVIEFIN_FREE) {
        KMR_LOG_INFO(L"UpdateKeyboard::END MOVIE");
        parser->setParserState(ParserState::PARSE_CONT);
    }
    // An invisible textbox means the reader cannot see what would be passed over, so reading on is
    // refused. While the backlog is showing the test is skipped. Having no textbox at all does not
    // block either.
    if (textbox && !sys.reading.backlogShowing.getCurVal(true)) {
        const auto* colour = textbox->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CColour>();
        if (colour && colour->GetColourWorld().a <= 0.0f) {
            KMR_LOG_WARNING(L"(Execute_ContinueGame) main-textbox:'{}' currently transparent. preventing continue",
                            textbox->GetName());
            return CommandResult::failed_assume_handled;
        }
    }
    // Only the stop of a bare "wait" is released here. A parser in another wait, such as one for a
    // tween or a button, keeps its state, and the command still answers success.
    if (parser && parser->getParserState() == ParserState::PARSE_FIN) {
        KMR_LOG_INFO(L"Execute_continueRead::TRIGGER READSCRIPT (parser idx: {})", parser->info.parser_index);
        parser->setParserState(ParserState::PARSE_CONT);
        // Voice play method 0: the reader going on retires the voices still sounding.
        const SoundVars::VoicePlayConfig voices = sys.sound.sysVoicePlayConfig.getCurVal(true);
        // Calls the retirement directly because FadeOutPlayingVoices acts only on a replay or
        // method 2, and would leave the voices of method 0 sounding.
        if (voices.method == 0) RetirePlayingVoices(voices.fadeout_ms);
        // "continueRead wait 500" runs "wait 500". It runs after PARSE_CONT is set, so a state
        // that line gives the parser is not overwritten.
        if (info.tokens.size() > 1) ParseHandler(L"Execute_continueRead", JoinTokens(info.tokens, 1)).ExecuteInBaseParser();
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands

// Script flow: script access and read control, macros, jumps and script calls, and Lua.

#include <algorithm>
#include <optional>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Location.h"
#include "script/CommandHelper.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ResourceRelease.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptJumps.h"
#include "script/ScriptMacro.h"
#include "state/CurrentState.h"
#include "state/SysVars.h"

namespace kmr::NCommands {

namespace {

// The current system state; null before the first novel state exists.
SysVars* ScriptCmdSysVars() { return CoreHelper::SysVars_Exists() ? &CoreHelper::SysVars() : nullptr; }

// The macro commands ask this before they reach ScriptVars or build a CLocation, so a macro sent
// too early ends as a failed command.
bool SysVarsReady() {
    if (CoreHelper::Core_Exists() && CoreHelper::SysVars_Exists()) return true;
    KMR_CHECK(CoreHelper::SysVars_Exists());
    return false;
}

// The prefix as a project path; scripts write it from the project's top ("/Scripts/ending").
std::wstring PreventPrefix(const std::wstring& token) {
    // Variables are filled in before the test for the leading slash, so the slash may come from a
    // variable's value.
    const std::wstring expanded = cmd_common::Expanded(token);
    KMR_CHECK_INFO(!expanded.empty() && expanded.front() == L'/', expanded);
    // scriptPrevent and scriptAllow both build their key here, so the same prefix gives the same
    // set entry in both.
    return NFilepath(expanded).GetFilepath();
}

// A script file named by a line read from a script is fetched in the background first; the
// parser waits and runs the line again once it is there. No value: go on.
std::optional<CommandResult> FetchScript(const ParseInfo& info, const NFilepath& path) {
    // A line that was not read from a script has no parser to run it again, so it goes on without
    // waiting for the fetch.
    if (info.parse_type != 0) return std::nullopt;
    if (std::optional<std::int32_t> wait = TriggerFetchResource(path, kCacheDefault, kLocationData)) {
        // The wait code is already the number of a CommandResult. The caller hands it straight
        // back and the line later runs again from its start, so a caller must fetch before it
        // changes any parser.
        return static_cast<CommandResult>(*wait);
    }
    return std::nullopt;
}

// While a save is being loaded nothing moves; in the editor's preview the main script is not
// moved either, so that the preview stays on the line the author is editing.
bool JumpsAreHeld() {
    // A pending load holds jumps in play mode and in the preview alike, so it is tested before the
    // mode. The jump commands answer failed_assume_handled while they are held.
    if (CoreHelper::CoreVars().engineState.load() == EngineState::loadPending) return true;
    CParserMgr* parsers = cmd_common::Parsers();
    // The test looks at the parser being read now, not at the one the jump would move.
    return !CoreHelper::IsPlayMode() && parsers && parsers->CurParserIndex() == 0;
}

// Leaving a script for another: with the memory management types that ask for it, and while
// no other script runs, what the old script loaded may go.
void ReleaseMemoryOnJump(const Parser& moved, const NFilepath& target) {
    const std::uint8_t management = CoreHelper::CoreVars().sysMemoryManagementType;
    if (management != 2 && management != 3) return;
    // The moved parser's path still has to be the old script's here, so the jumps call this before
    // they warp. A jump within the same file releases nothing.
    if (CParserMgr::GetInstance().ParserCount() != 1 || target == moved._filepath_from_kmr_top) return;
    KMR_LOG_INFO(L"\nReleaseUnusedMemory: 2 (on jump).");
    Release_UnusedResources(false);
}

std::vector<std::wstring> TokensFrom(const std::vector<std::wstring>& tokens, std::size_t first) {
    // A start past the end gives an empty list instead of an iterator beyond the tokens: three
    // tokens read from index 3 give no values, and five tokens give the last two.
    if (first >= tokens.size()) return {};
    return {tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.end()};
}

// Logs the refusal itself, so the callers just return failed. They ask before they fetch or reset
// anything, which leaves the waiting script as it was.
bool InStateUpdateWait(const Parser& parser) {
    if (parser.getParserState() != ParserState::WAIT_STATE_UPDATE) return false;
    KMR_LOG_ERROR(L"cannot execute jump on a script waiting for stateUpdate");
    return true;
}

} // namespace

// ---- script access and read control ----

CommandResult Execute_scriptPrevent(const ParseInfo& info) {
    const std::wstring prefix = PreventPrefix(info.tokens[1]);
    SysVars* sys = ScriptCmdSysVars();
    if (!sys) return CommandResult::failed;
    // Only a new prefix writes a version.
    if (!sys->screens.scripts_to_prevent_load.getCurVal(true)->contains(prefix))
        sys->screens.scripts_to_prevent_load.getCurValForWrite().Write().insert(prefix);
    return CommandResult::success;
}

// Takes back exactly one prefix that scriptPrevent stored. The set is searched for the whole text,
// so with "/Scripts/ch" prevented, allowing "/Scripts/ch1" fails and changes nothing.
CommandResult Execute_scriptAllow(const ParseInfo& info) {
    const std::wstring prefix = PreventPrefix(info.tokens[1]);
    SysVars* sys = ScriptCmdSysVars();
    if (!sys || !sys->screens.scripts_to_prevent_load.getCurVal(true)->contains(prefix)) {
        KMR_LOG_ERROR(L"prefix did not previously exist. '{}'", prefix);
        return CommandResult::failed;
    }
    sys->screens.scripts_to_prevent_load.getCurValForWrite().Write().erase(prefix);
    return CommandResult::success;
}

CommandResult Execute_scriptAllowAll(const ParseInfo&) {
    SysVars* sys = ScriptCmdSysVars();
    if (!sys) return CommandResult::failed;
    // An empty set is left alone, so that no version is written at this line for nothing.
    if (!sys->screens.scripts_to_prevent_load.getCurVal(true)->empty())
        sys->screens.scripts_to_prevent_load.getCurValForWrite().Write().clear();
    return CommandResult::success;
}

CommandResult Execute_scriptReadType(const ParseInfo& info) {
    const std::wstring& value = info.tokens.back();
    if (!NHelper::IsNumberString(value)) return CommandResult::invalid_tokens;
    const long type = std::wcstol(value.c_str(), nullptr, 10);
    if (type != 0 && type != 1) return CommandResult::invalid_tokens;
    std::shared_ptr<Parser> parser = cmd_common::CurParser();
    if (!parser) {
        KMR_CHECK(parser);
        return CommandResult::failed;
    }
    // 1 becomes script type 3 and 0 becomes type 2, the number the script command gives the
    // parsers it creates.
    parser->script_type = type == 1 ? 3 : 2;
    return CommandResult::success;
}

// The switch holds the unique id of the script that asked for the pause; a negative value means no
// pause is active.
CommandResult Execute_pauseLowerScripts(const ParseInfo& info) {
    const std::wstring& word = info.tokens[1];
    if (!NHelper::IsBoolString(word)) return CommandResult::invalid_tokens;
    const bool pause = NHelper::IsTrueString(word);
    SysVars* sys = ScriptCmdSysVars();
    if (!sys) return CommandResult::failed;
    auto& value = sys->screens.prevent_scripts_under_unique_id;
    const std::int32_t current = value.getCurVal(true);
    // With no pause active, true stores the sender's id and false writes -1 again. With id 7
    // stored, false falls through to this -1 and lifts the pause, whichever script sent it, while
    // true is refused and 7 stays.
    std::int32_t next = -1;
    if (current < 0) {
        next = pause ? info.source_parser_unique_id : -1;
    } else if (pause) {
        KMR_LOG_ERROR(L"pauseLowerScripts currently active. cannot redo.");
        return CommandResult::failed;
    }
    value.getCurValForWrite() = next;
    return CommandResult::success;
}

// Lets a script assert its own place among the parsers: success when the indexes agree, otherwise
// a logged failure that names both.
CommandResult Execute_checkScriptIndex(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    // The conversion stops at the decimal point, so "2.9" asks for index 2.
    const long wanted = std::wcstol(info.tokens[1].c_str(), nullptr, 10);
    if (parser->info.parser_index == wanted) return CommandResult::success;
    KMR_LOG_ERROR(L"[Execute_CheckParserIndex] cur parser idx:{} (wanted idx:{})", parser->info.parser_index, wanted);
    return CommandResult::failed;
}

// The parser reads bookmark lines and block comments itself; the commands only answer.
CommandResult Execute_bookmark(const ParseInfo&) { return CommandResult::success; }
CommandResult Execute_commentBlock(const ParseInfo&) { return CommandResult::comment_block; }

// Confirms that the parser which sent the line still exists; the block itself is not touched here.
CommandResult Execute_blockOpen(const ParseInfo& info) {
    return cmd_common::FindParser(info.source_parser_unique_id) ? CommandResult::success
                                                                 : CommandResult::invalid_tokens;
}
CommandResult Execute_blockClose(const ParseInfo& info) { return Execute_blockOpen(info); }

// ---- macros ----

namespace {

// Defines or redefines a regular-expression macro at the current line.
CommandResult DefineRegexMacro(const ParseInfo& info, LineTrackVar<CopyOnWrite<ScriptVars::MacroRes>> ScriptVars::*table) {
    const std::wstring pattern = NHelper::StripQuotes(info.tokens[1]);
    const std::wstring result = NHelper::StripQuotes(info.tokens[2]);
    if (pattern.empty() || result.empty()) return CommandResult::invalid_tokens;
    // Compiled once here; an invalid expression is reported by the compile.
    ScriptMacro compiled = ScriptMacro::Compile(pattern, result);
    // An expression that does not compile leaves the table as it was, so an earlier macro with the
    // same pattern keeps working.
    if (!compiled.IsValid()) return CommandResult::failed;
    if (!SysVarsReady()) return CommandResult::failed;
    // The entry carries the line of its definition along with the replacement text.
    ScriptVars::MacroInfo entry(result, CLocation().created_at);
    // The compiled form travels with the entry, and the validity test above has to come first
    // because the move empties the local one. The pattern text is the key, so defining the same
    // pattern again replaces its result.
    entry.compiled = std::move(compiled);
    ((CoreHelper::ScriptVars().*table).getCurValForWrite().Write())[pattern] = std::move(entry);
    return CommandResult::success;
}

} // namespace

// The two commands differ just in the table they write, so the same pattern may stand in both with
// different results.
CommandResult Execute_macro(const ParseInfo& info) { return DefineRegexMacro(info, &ScriptVars::Macros); }
CommandResult Execute_stringMacro(const ParseInfo& info) { return DefineRegexMacro(info, &ScriptVars::StringMacros); }

// The word is a plain key and is not compiled as an expression, so nothing but an empty word or
// line is refused as invalid. Repeating a word replaces its line.
CommandResult Execute_commandMacro(const ParseInfo& info) {
    const std::wstring word = NHelper::StripQuotes(info.tokens[1]);
    const std::wstring line = NHelper::StripQuotes(info.tokens[2]);
    if (word.empty() || line.empty()) return CommandResult::invalid_tokens;
    if (!SysVarsReady()) return CommandResult::failed;
    CoreHelper::ScriptVars().CommandMacros.getCurValForWrite().Write()[word] = ScriptVars::MacroInfo(line, CLocation().created_at);
    return CommandResult::success;
}

CommandResult Execute_macroApply(const ParseInfo& info) {
    std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    if (!NHelper::IsBoolString(info.tokens[1])) return CommandResult::invalid_tokens;
    // The switch belongs to the parser that is reading this line, and it is written as a version
    // at that line; other running scripts keep their own setting.
    parser->info.using_macros.getCurValForWrite() = NHelper::IsTrueString(info.tokens[1]);
    return CommandResult::success;
}


// ---- jumps and script calls ----

namespace {

// Moves a parser to another file, to its own file or to a bookmark. All refusals and the fetch
// come before ResetForJump, because from there on the old reading position is given up.
CommandResult Handle_jump(const ParseInfo& info, bool final) {
    if (JumpsAreHeld()) return CommandResult::failed_assume_handled;
    if (info.source_parser_unique_id < 0) return CommandResult::invalid_source_parser_unique_id;
    CParserMgr* parsers = cmd_common::Parsers();
    std::shared_ptr<Parser> moved;
    // A final jump moves the main parser whichever script sent it; a plain jump moves the sender.
    // The sender's id must be valid in both cases.
    if (parsers) moved = final ? parsers->MainParser() : parsers->FindParserById(info.source_parser_unique_id);
    if (!moved) {
        KMR_LOG_WARNING(L"jump wanted for parser id: {}. parser doesn't exist.", info.source_parser_unique_id);
        return CommandResult::failed;
    }
    if (InStateUpdateWait(*moved)) return CommandResult::failed;

    const std::wstring target = cmd_common::Expanded(info.tokens[1]);
    // The target is sorted by its expanded text: ".txt" anywhere in it means a file, "current" the
    // parser's own file, anything else a bookmark in that file.
    const bool toFile = target.find(L".txt") != std::wstring::npos;
    const bool toCurrent = !toFile && IsKeyword(target, L"current");
    NFilepath path = moved->_filepath_from_kmr_top;
    std::wstring bookmark;
    std::vector<std::wstring> values;
    if (toFile || toCurrent) {
        if (toFile) path = MakeExpandedScriptFilepath(L"Scripts/", target);
        // After a file or "current" the bookmark is token 2 and the values start at 3: "jump
        // ch2.txt start 5" gives "start" and {5}. Without a file, "jump start 5" gives the same
        // bookmark and values, read one token earlier.
        if (info.tokens.size() > 2) bookmark = cmd_common::Expanded(info.tokens[2]);
        values = TokensFrom(info.tokens, 3);
    } else {
        bookmark = target;
        values = TokensFrom(info.tokens, 2);
    }
    if (toFile) {
        // The fetch must come before the release and the reset: while it waits, this line is run
        // again, and it has to find the parser unchanged.
        if (std::optional<CommandResult> wait = FetchScript(info, path)) return *wait;
        ReleaseMemoryOnJump(*moved, path);
    }
    const std::wstring startingPoint = MakeScriptStartText(path, bookmark, values);

    // "jump current" asks for the same kind of reset as a change of file, although the path stays
    // the same. A plain bookmark jump passes false, unless it is final.
    moved->ResetForJump(toFile || toCurrent || final);
    if (toFile || toCurrent) {
        if (!moved->warp_to_script(path, bookmark)) return CommandResult::failed;
        // The parser takes the new starting point as its id when it warps to a script; a plain
        // bookmark jump leaves the id alone.
        moved->_custom_id.getCurValForWrite() = startingPoint;
    } else if (!moved->warp_to_bookmark(bookmark)) {
        // The parser was already reset, so it is set reading again before the failure is reported.
        moved->setParserState(ParserState::PARSE_CONT);
        return CommandResult::failed;
    }
    // The values are handed over after the reset and the warp, so they belong to the place jumped
    // to.
    if (!PushScriptVarValues(*moved, values)) return CommandResult::failed;

    if (final) {
        if (SysVars* sys = ScriptCmdSysVars(); sys && sys->screens.screenSpaceStack.getCurVal(true)->size() > 1)
            sys->screens.screenSpaceStack.getCurValForWrite().Write().resize(1);
        // This also covers a final jump to a bookmark, which has not set the id above.
        parsers->MainParser()->_custom_id.getCurValForWrite() = startingPoint;
        // The other scripts end only now, after the target was found: a final jump with a bad
        // bookmark returns earlier and leaves them running.
        parsers->FinishSubParsers();
    }
    moved->setParserState(ParserState::PARSE_CONT);
    return CommandResult::success;
}

// The called parser read at once; in the editor's preview it must also have run to its end.
CommandResult ReadCalledScript(CParserMgr& parsers, const std::shared_ptr<Parser>& source) {
    // Handle_script has just pushed the called parser, so it is the topmost one here.
    std::shared_ptr<Parser> called = parsers.TopMostParserForRead();
    called->setParserState(ParserState::PARSE_CONT);
    called->ReadScript(-1);
    // Reading the called script moves the parser index away from the caller. Both ways out put it
    // back, so that the caller's line ends with its own parser current.
    const auto backToSource = [&] { parsers.SetParserIndex(static_cast<unsigned>(source->info.parser_index)); };
    if (CoreHelper::IsPlayMode()) {
        backToSource();
        return CommandResult::success;
    }
    // The end state is taken before the parser can be popped, since it decides the result.
    const ParserState end = called->getParserState();
    bool finished = end == ParserState::PARSE_FIN || end == ParserState::PARSE_SCRIPT_FIN;
    // A suspected endless loop makes the command fail without tripping the check; any other
    // unfinished state trips it as well.
    if (!finished && end != ParserState::PARSE_FIN_MAYBE_INFINITE_LOOP) {
        KMR_CHECK_INFO(false, fmt::format(L"invalid script end state: '{}'", ParserStateToString(end)));
    }
    // The called parser may have finished and been removed by the pass already.
    if (parsers.ParserCount() > 1 && parsers.ParserAtIndex(static_cast<int>(parsers.ParserCount()) - 1) == called) {
        // Popping is tied to finding this very parser at the last index. With three parsers that
        // is index 2; if another one sits there, the called script is already gone and nothing is
        // removed.
        parsers.PopParser();
    }
    backToSource();
    return finished ? CommandResult::success : CommandResult::failed;
}

// Starts another script on a parser of its own, while the caller keeps its place. The type number
// is passed to the new parser and decides whether the caller waits.
CommandResult Handle_script(const ParseInfo& info, std::uint8_t scriptType) {
    if (info.tokens[1].find(L".lua") != std::wstring::npos) {
        const bool ran = CExternScriptMgr::Exists() && CExternScriptMgr::GetInstance().LoadFile(info.tokens[1]);
        return ran ? CommandResult::success : CommandResult::failed;
    }
    // A dot or "current" in token 1 means it names the script itself. "script menu.txt start 5"
    // reads the file from token 1, while "script menu menu.txt start 5" takes "menu" as the id and
    // the file from token 2; both give bookmark "start" and values {5}. The test sees the token as
    // written, before variables are filled in.
    const bool namesScript = info.tokens[1].find(L'.') != std::wstring::npos || IsKeyword(info.tokens[1], L"current");
    const std::size_t scriptIndex = namesScript ? 1 : 2;
    if (scriptIndex >= info.tokens.size()) return CommandResult::invalid_tokens;
    if (info.source_parser_unique_id < 0) return CommandResult::invalid_source_parser_unique_id;
    CParserMgr* parsers = cmd_common::Parsers();
    if (!parsers) {
        KMR_CHECK(parsers);
        return CommandResult::failed;
    }
    std::shared_ptr<Parser> source = parsers->FindParserById(info.source_parser_unique_id);
    if (!source) {
        KMR_LOG_WARNING(L"parser with unique_id: '{}' does not exist. using baseparser instead",
                        info.source_parser_unique_id);
        // A sender that has ended is no error: the base parser stands in for it, both as the owner
        // of "current" and as the caller that waits.
        source = parsers->BaseParser();
        if (!source) return CommandResult::failed;
    }

    const std::wstring& scriptArg = info.tokens[scriptIndex];
    const NFilepath path = IsKeyword(scriptArg, L"current") ? source->_filepath_from_kmr_top
                                                             : MakeExpandedScriptFilepath(L"Scripts/", cmd_common::Expanded(scriptArg));
    const std::wstring bookmark =
        scriptIndex + 1 < info.tokens.size() ? cmd_common::Expanded(info.tokens[scriptIndex + 1]) : std::wstring();
    const std::vector<std::wstring> values = TokensFrom(info.tokens, scriptIndex + 2);
    const std::wstring startingPoint = MakeScriptStartText(path, bookmark, values);
    // Without a name of its own, a script is known by its file, bookmark and values together.
    const std::wstring scriptId = namesScript ? startingPoint : info.tokens[1];

    // Asked before the fetch, so a script that may not load is not fetched either.
    if (!parsers->CanLoadScript(scriptId)) return CommandResult::failed_assume_handled;
    // The fetch has to come before the push: the line runs again after the wait, and a parser
    // pushed earlier would be there twice.
    if (std::optional<CommandResult> wait = FetchScript(info, path)) return *wait;

    std::shared_ptr<Parser> called = Parser::Create(scriptId, path, scriptType);
    if (!called || !parsers->PushParser(called)) return CommandResult::failed;
    KMR_LOG_INFO(L"[Execute_Script] loading new script:{}", path.GetFilepath());
    if (!bookmark.empty()) {
        if (!called->warp_to_bookmark(bookmark)) {
            // Takes back the parser pushed just above, so a missing bookmark leaves the caller
            // without a half-started script.
            parsers->PopParser();
            return CommandResult::failed;
        }
        PushScriptVarValues(*called, values);
    }
    called->info.starting_point = startingPoint;
    // A parallel script runs on its own; every other call makes the caller wait for it.
    if (scriptType != 4) {
        // The link is made in both directions, and before the script is read below: the read may
        // already run it to its end, and by then the caller must be listed as waiting.
        called->info.source_script_id = source->info.unique_id;
        source->info.waiting_for_branch_script_ids.insert(called->info.unique_id);
    }
    return ReadCalledScript(*parsers, source);
}

} // namespace

CommandResult Execute_jump(const ParseInfo& info) { return Handle_jump(info, false); }
CommandResult Execute_finaljump(const ParseInfo& info) { return Handle_jump(info, true); }

// Moves the script at a given parser index instead of the sender. Unlike jump, it passes no values
// and leaves the parser's id unchanged.
CommandResult Execute_srcScriptJump(const ParseInfo& info) {
    if (JumpsAreHeld()) return CommandResult::failed_assume_handled;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    if (info.tokens.size() < 3) return CommandResult::invalid_tokens;
    const long index = std::wcstol(info.tokens[1].c_str(), nullptr, 10);
    CParserMgr* parsers = cmd_common::Parsers();
    std::shared_ptr<Parser> moved = parsers ? parsers->ParserAtIndex(static_cast<int>(index)) : nullptr;
    if (!moved) {
        KMR_LOG_ERROR(L"script with source idx: {} doesn't exist.", index);
        return CommandResult::failed;
    }
    if (InStateUpdateWait(*moved)) return CommandResult::failed;

    const std::wstring target = cmd_common::Expanded(info.tokens[2]);
    if (target.find(L".txt") != std::wstring::npos) {
        const NFilepath path = MakeExpandedScriptFilepath(L"Scripts/", target);
        // As in Handle_jump, the wait has to return before the parser is reset, because the line
        // will run again.
        if (std::optional<CommandResult> wait = FetchScript(info, path)) return *wait;
        ReleaseMemoryOnJump(*moved, path);
        moved->ResetForJump(true);
        const std::wstring bookmark = info.tokens.size() == 4 ? cmd_common::Expanded(info.tokens[3]) : std::wstring();
        moved->warp_to_script(path, bookmark);
    } else {
        moved->ResetForJump(false);
        moved->warp_to_bookmark(target);
    }
    moved->setParserState(ParserState::PARSE_CONT);
    return CommandResult::success;
}

CommandResult Execute_script(const ParseInfo& info) { return Handle_script(info, 2); }
// Type 4 is the one that Handle_script does not make the caller wait for; types 1 and 2 both do.
CommandResult Execute_parallel_script(const ParseInfo& info) { return Handle_script(info, 4); }
CommandResult Execute_baseScript(const ParseInfo& info) { return Handle_script(info, 1); }

CommandResult Execute_unique_script(const ParseInfo& info) {
    const std::wstring& written = info.tokens[1];
    if (CParserMgr* parsers = cmd_common::Parsers()) {
        for (std::size_t i = 0; i < parsers->ParserCount(); ++i) {
            std::shared_ptr<Parser> parser = parsers->ParserAtIndex(static_cast<int>(i));
            // Paths are compared, not ids, so a running script is found even when it was started
            // under a name of its own. One match ends the search and nothing is loaded.
            if (parser && parser->_filepath_from_kmr_top == NFilepath(written)) {
                KMR_LOG_INFO(L"Execute_unique_script. preventing load of already existing script: {}", written);
                return CommandResult::failed_assume_handled;
            }
        }
    }
    Execute_script(info);
    return CommandResult::success;
}

CommandResult Execute_script_fin(const ParseInfo& info) {
    std::shared_ptr<Parser> parser = cmd_common::FindParser(info.source_parser_unique_id);
    if (!parser) {
        KMR_LOG_ERROR(L"source script with unique id: '{}' does not exist", info.source_parser_unique_id);
        return CommandResult::failed;
    }
    // When the parser refuses the state, the screen spaces are left alone.
    if (!parser->setParserState(ParserState::PARSE_SCRIPT_FIN)) return CommandResult::failed;
    SysVars* sys = ScriptCmdSysVars();
    if (!sys) return CommandResult::success;
    auto& stack = sys->screens.screenSpaceStack;
    const ScreenVars::ScreenSpaceStack& spaces = stack.getCurVal(true).Get();
    // The bottom screen space stays whatever happens, and the top one goes only when it belongs to
    // the script that is ending. A space further down with the same owner is not looked for.
    if (spaces.size() > 1 && spaces.back().source_parser_unique_id == parser->info.unique_id) {
        KMR_LOG_ERROR(L"attempting to script_fin screenspace: '{}' base script. \nshall auto release screenspace to "
                      L"prevent fatal error.....",
                      spaces.back().name);
        stack.getCurValForWrite().Write().pop_back();
        // The base parser index is worked out again after the pop, since the space that was on top
        // is gone.
        CParserMgr::GetInstance().UpdateBaseParserIndex();
    }
    return CommandResult::success;
}

// Ends the sub-scripts and lets the main script go on where it is; unlike finaljump it moves no
// parser.
CommandResult Execute_script_fin_return_to_main(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!cmd_common::FindParser(info.source_parser_unique_id)) {
        KMR_LOG_ERROR(L"source script with unique id: '{}' does not exist", info.source_parser_unique_id);
        return CommandResult::failed;
    }
    if (SysVars* sys = ScriptCmdSysVars()) {
        auto& stack = sys->screens.screenSpaceStack;
        // The loop stops at the first space that may not be ignored. With a base, A (keep), B and
        // C (both ignorable), C and B go and A stays, along with anything below it. The value is
        // read anew each round because the pop goes through getCurValForWrite.
        while (stack.getCurVal(true)->size() > 1 && stack.getCurVal(true)->back().can_ignore_on_return_to_main) {
            stack.getCurValForWrite().Write().pop_back();
        }
    }
    CParserMgr::GetInstance().FinishSubParsers();
    return CommandResult::success;
}

// ---- lua ----

namespace {

// A value pasted into Lua source goes in as a Lua string literal: quotes, backslashes and
// line breaks in it are escaped, so the value can never end the literal and become code.
std::wstring LuaStringLiteral(const std::wstring& value) {
    std::wstring literal = L"\"";
    for (const wchar_t c : value) {
        switch (c) {
        case L'"': literal += L"\\\""; break;
        case L'\\': literal += L"\\\\"; break;
        case L'\n': literal += L"\\n"; break;
        case L'\r': literal += L"\\r"; break;
        case L'\0': literal += L"\\0"; break;
        default: literal += c;
        }
    }
    return literal + L"\"";
}

bool IsQuoted(const std::wstring& token) {
    // The length test keeps a lone quote mark, which is both first and last character, from
    // counting as a quoted text.
    return token.size() >= 2 && token.front() == L'"' && token.back() == L'"';
}

} // namespace

// Runs a Lua file or the line's own text as Lua code. A script that waits for its command to
// finish is put into a wait for Lua, and its id goes along with the call.
CommandResult Execute_lua(const ParseInfo& info) {
    int waitingId = -1;
    std::shared_ptr<Parser> parsing = cmd_common::ParsingParser();
    // An id of -1 tells the Lua manager that no script waits. Otherwise the state is changed
    // before the load, so the parser is already waiting when the code starts.
    if (parsing && parsing->getParserState() == ParserState::TRY_WAIT_CMDFIN) {
        waitingId = parsing->info.unique_id;
        parsing->setParserState(ParserState::WAIT_EXTERNAL_SCRIPT_FINISH);
    }
    // Each failing way out has to call this, or the script would stay in a wait that no Lua code
    // is going to end. With no waiting script it does nothing.
    const auto releaseWaiting = [&] {
        if (waitingId >= 0) parsing->setParserState(ParserState::PARSE_CONT);
    };
    if (!CExternScriptMgr::Exists()) {
        KMR_CHECK(CExternScriptMgr::Exists());
        releaseWaiting();
        return CommandResult::failed;
    }
    CExternScriptMgr& lua = CExternScriptMgr::GetInstance();

    // This expanded text serves the file test and the file load; inline code is built below from
    // the tokens as written.
    const std::wstring first = cmd_common::Expanded(info.tokens[1]);
    if (first.ends_with(L".lua")) {
        KMR_LOG_INFO(L"Execute_lua: {}", first);
        if (lua.LoadFile(first, waitingId)) return CommandResult::success;
        releaseWaiting();
        return CommandResult::failed;
    }
    if (first.ends_with(L".txt")) {
        releaseWaiting();
        return CommandResult::invalid_tokens;
    }

    std::vector<std::wstring> pieces;
    for (std::size_t i = 1; i < info.tokens.size(); ++i) {
        // A quoted run glued to code ("f(\"{{name}}\")") is a piece of its own.
        for (std::wstring& token : SplitTokens(info.tokens[i], {.quote_tokens = true})) {
            // Variables are filled in after the split, so a value with spaces or quotes in it
            // cannot change where the pieces begin and end. Unquoted pieces are passed on as
            // written.
            if (IsQuoted(token)) token = LuaStringLiteral(cmd_common::Expanded(token));
            pieces.push_back(std::move(token));
        }
    }
    // The pieces are joined with single spaces, which fall between Lua tokens and literals: f("x")
    // becomes f( "x" ), the same call.
    const std::wstring code = NHelper::JoinWithSpaces(pieces);
    KMR_LOG_INFO(L"Execute_lua: {}", code);
    if (lua.Load(waitingId, code, std::wstring())) return CommandResult::success;
    releaseWaiting();
    return CommandResult::failed;
}

} // namespace kmr::NCommands

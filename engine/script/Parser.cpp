/*
 * Carries one script's text and the state that says whether it may be read. Reading takes one line
 * at a time and advances the line number, which the main parser also publishes to the core. State
 * changes mostly go through setParserState, which can refuse them, so callers must not assume that
 * a request took effect. Waits are ended either by ResolveWaits, which asks the installed hooks or
 * the engine, or by CountWaitTime. The free functions at the end wrap one command so that it can
 * turn into a wait for its effect.
 */
#include "script/Parser.h"

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "script/ParserMgr.h"
#include "scene/Location.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

// 8..29: the waits and the two yields, between which no change is allowed.
bool IsWaitOrYield(ParserState state) {
    const int v = static_cast<int>(state);
    return v >= 8 && v <= 29;
}

// A parser can exist without a manager, so the count is reset only when there is one.
void ResetManagerReadLineCount() {
    if (CParserMgr::Exists()) CParserMgr::GetInstance().ResetReadLineCount();
}

} // namespace

ParserWaitHooks& GetParserWaitHooks() {
    // Built on first use and shared by every parser; the reference lets owners install their hooks
    // in place.
    static ParserWaitHooks hooks;
    return hooks;
}

// Path "a.txt", word "x" and values "1", "2" give "a.txt x 1 2". Only the word is tested for being
// empty; an empty value still adds its space. The values are taken as a copy so that they can be
// moved from.
std::wstring MakeScriptStartText(const NFilepath& path, const std::wstring& word, std::vector<std::wstring> values) {
    std::wstring text = path.GetFilepath();
    if (!word.empty()) text += L" " + word;
    for (auto& value : values) text += L" " + std::move(value);
    return text;
}

Parser::Parser(PrivateTag, const std::wstring& name) {
    // A name with a dot is taken for a file path and brought to NFilepath's form, so that ids made
    // from the same path compare equal. Other names are kept as given.
    _custom_id.Reset(name.find(L'.') != std::wstring::npos ? NFilepath(name).GetFilepath() : name);
    info.created_at = CLocation().created_at;
}

Parser::~Parser() {
    _content.str(std::wstring());
    KMR_LOG_INFO(L"Parser destroyed. filename: '{}'. id: '{}'", _filepath_from_kmr_top.GetFilepath(),
                 _custom_id.getCurVal(false));
    KMR_LOG_INFO(L"--------------------------------------\n\n");
}

std::shared_ptr<Parser> Parser::Create(const std::wstring& name, const NFilepath& path, std::uint8_t script_type) {
    LogClock clock(L"Parser::Create: " + path.GetFilepath(), 0.5f);
    std::shared_ptr<NStream> stream;
    if (CStreamLoadMgr::Exists()) stream = CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData);
    if (!stream) {
        KMR_LOG_ERROR(L"{} does not exist", path.GetFilepath());
        return nullptr;
    }
    return CreateFromText(name, path, stream->GetWideText(), script_type);
}

std::shared_ptr<Parser> Parser::CreateFromText(const std::wstring& name, const NFilepath& path,
                                               const std::wstring& text, std::uint8_t script_type) {
    // The constructor has to be public for make_shared, but its private tag type keeps outside
    // code from naming it and going round the factories.
    auto parser = std::make_shared<Parser>(PrivateTag{}, name);
    // The member default is FORBID_READ, so a new parser is moved to PARSE_FIN here.
    parser->_ParserState = ParserState::PARSE_FIN;
    parser->script_type = script_type;
    parser->parsing_scenario.getCurValForWrite() = false;
    parser->_content.str(text);
    parser->_content.clear();
    parser->_filepath_from_kmr_top = path;
    if (!parser->CheckContent()) return nullptr;
    KMR_LOG_INFO(L"\n\n--------------------------------------\n");
    KMR_LOG_INFO(L"Parser created. filepath: {}", path.GetFilepath());
    return parser;
}

void Parser::reset_with_content(const NFilepath& path, const std::wstring& content) {
    _filepath_from_kmr_top = path;
    const RunInfo kept = info;
    // The run info goes back to its defaults, but the index and unique id stay, because the
    // manager and other parsers find this one by them. They must be back before SetReadLine, which
    // publishes the line only when the index is 0; the default is -1.
    info = RunInfo();
    info.parser_index = kept.parser_index;
    info.unique_id = kept.unique_id;
    SetReadLine(1);
    _custom_id.Reset(MakeScriptStartText(path, L"", {}));
    parsing_scenario.Reset(parsing_scenario.GetBase());
    // The old stream may stand at its end. Its flags are cleared first, since a stream that still
    // has its fail flag set would not seek.
    _content.clear();
    _content.str(content);
    _content.seekg(0);
    KMR_LOG_INFO(L"[Parser::reset_with_content] filename: '{}'", path.GetFilepath());
}

// The checks run in a fixed order: wait to wait is refused, a finished script stays finished, and
// the main parser gets its own treatment of PARSE_SCRIPT_FIN. True means that the request was
// accepted, not that the state changed: outside play mode PARSE_FIN and the waits return true and
// leave the state as it was.
bool Parser::setParserState(ParserState wanted) {
    const ParserState current = _ParserState;
    if (IsWaitOrYield(current) && IsWaitOrYield(wanted)) {
        KMR_LOG_ERROR(L"invalid operation. trying to set parser state: {} from state: {}", ParserStateToString(wanted),
                      ParserStateToString(current));
        return false;
    }
    if (wanted != ParserState::PARSE_CONT && wanted != ParserState::PARSE_FIN &&
        wanted != ParserState::PARSE_SCRIPT_FIN && wanted != ParserState::TRY_WAIT_CMDFIN) {
        KMR_LOG_INFO(L"setting parser idx: {} to new state: {}", info.parser_index, ParserStateToString(wanted));
    }
    if (current == ParserState::PARSE_SCRIPT_FIN) {
        KMR_LOG_WARNING(L"[Parser::setParserState] parser state currently: PARSE_SCRIPT_FIN. preventing state change");
        return false;
    }
    // The main parser has no caller to return to. A standalone game refuses the request; elsewhere
    // it changes nothing outside play mode and becomes a plain PARSE_FIN in play.
    if (wanted == ParserState::PARSE_SCRIPT_FIN && info.parser_index == 0) {
        if (CoreHelper::CoreVars().runMode.load() == kStandaloneGame) {
            KMR_LOG_ERROR(L"script_fin should not be used in script index 0.");
            return false;
        }
        if (!CoreHelper::IsPlayMode()) return true;
        wanted = ParserState::PARSE_FIN;
    }
    if (wanted == ParserState::PARSE_FIN || IsWaitState(wanted)) {
        // A wait or an end breaks the run of lines read without pause, so the line count and the
        // loop report start afresh.
        ResetManagerReadLineCount();
        _loop_reported = false;
        if (CoreHelper::IsPlayMode()) _ParserState = wanted;
        return true;
    }
    _ParserState = wanted;
    return true;
}

// Does nothing outside play mode, for a negative time or while text is being skipped. A time of 0
// still enters WAIT_TIME and ends at the next CountWaitTime. The state is written directly,
// without the checks of setParserState.
void Parser::StartWaitTime(int ms) {
    const auto& readMethod = GetParserWaitHooks().textReadMethod;
    if (!CoreHelper::IsPlayMode() || ms < 0 || (readMethod && readMethod() == 2)) return;
    _script_delay_ms_passed = 0;
    _ParserState = ParserState::WAIT_TIME;
    _script_delay_ms_total = ms;
}

bool Parser::IsWaitingForEvent() {
    // Called scripts hold their source whatever its own state is; the manager takes their ids out
    // as they leave.
    if (!info.waiting_for_branch_script_ids.empty()) return true;
    const auto& hooks = GetParserWaitHooks();
    if (_ParserState == ParserState::WAIT_PARSE_EVENT && hooks.parseEventQueued && hooks.parseEventQueued()) return true;
    if (!IsWaitState(_ParserState)) return false;
    KMR_LOG_INFO(L"parser wait event. _ParserState:{}", ParserStateToString(_ParserState));
    return true;
}

void Parser::Release(ParserState releasedFrom) {
    // The test keeps a late release from disturbing a state that was entered in the meantime.
    if (_ParserState == releasedFrom) setParserState(ParserState::PARSE_CONT);
}

bool Parser::ResolveWaits() {
    const auto& hooks = GetParserWaitHooks();
    // The state is read once, so a wait released below is not taken for another one later in the
    // same call.
    const ParserState state = _ParserState;
    if (state != ParserState::WAIT_BTNSEL) wait_btn_prefix.getCurValForWrite() = std::wstring();

    _wait_obj_names.EraseFutureVersions();
    const std::unordered_set<std::wstring> names = _wait_obj_names.getCurVal(false);
    auto clearNamesAndRelease = [&] {
        _wait_obj_names.getCurValForWrite().clear();
        Release(state);
    };
    switch (state) {
    case ParserState::WAIT_TWEEN_FINISH:
        // A missing hook counts as nothing running, so the wait ends at once instead of holding
        // the script for good.
        if (!(hooks.anyTweenRunning && hooks.anyTweenRunning(names))) clearNamesAndRelease();
        break;
    case ParserState::WAIT_ANIMATION_FINISH: {
        bool running = false;
        for (const auto& name : names) {
            // An object that has gone no longer counts, even if its animation never completed its
            // loops.
            const bool exists = hooks.objectExists && hooks.objectExists(name);
            if (exists && hooks.animationRunning && hooks.animationRunning(name)) {
                running = true;
                break;
            }
        }
        if (!running) clearNamesAndRelease();
        break;
    }
    case ParserState::WAIT_OBJECT_DESTRUCTION: {
        bool anyExists = false;
        for (const auto& name : names) {
            if (hooks.objectExists && hooks.objectExists(name)) {
                anyExists = true;
                break;
            }
        }
        if (!anyExists) clearNamesAndRelease();
        break;
    }
    default:
        // Names belong only to the three waits above; clearing them here keeps old names out of
        // the next wait.
        _wait_obj_names.getCurValForWrite().clear();
        break;
    }

    if (state == ParserState::WAIT_ASYNC_RESOURCE_FETCH || state == ParserState::WAIT_THREADED_RESOURCE_FETCH) {
        // A save line waits here too, for its files to be stored.
        const bool pending = (hooks.fetchPending ? hooks.fetchPending()
                                                 : CStreamLoadMgr::Exists() && !CStreamLoadMgr::GetInstance().NoFetchPending()) ||
                             SaveWritesPending();
        if (pending) return true;
        Release(state);
    }
    if (state == ParserState::WAIT_PARSE_EVENT && !(hooks.parseEventQueued && hooks.parseEventQueued())) Release(state);
    const bool engineNormal = hooks.engineStateNormal
                                  ? hooks.engineStateNormal()
                                  : CoreHelper::CoreVars().engineState.load() == EngineState::normal;
    if (state == ParserState::ENGINE_STATE_YIELD && engineNormal)
        Release(state);
    // A state update has happened by the next tick; left waiting, the script would never go on.
    if (state == ParserState::WAIT_CORE_UPDATE || state == ParserState::PARALLEL_SCRIPT_YIELD ||
        state == ParserState::WAIT_STATE_UPDATE)
        Release(state);
    return false;
}

void Parser::CountWaitTime(double deltaMs) {
    if (_ParserState != ParserState::WAIT_TIME) return;
    // With a total of 100 and ticks of 40, the sum goes 40, 80, 120 and the wait ends on the third
    // tick. The 20 ms left over are dropped, not carried into the next wait.
    _script_delay_ms_passed += deltaMs;
    if (_script_delay_ms_passed < _script_delay_ms_total) return;
    KMR_LOG_INFO(L"[Parser:Continue] WAIT TIME COMPLETE. duration:{}ms (actual:{}ms)", _script_delay_ms_total,
                 _script_delay_ms_passed);
    _ParserState = ParserState::PARSE_CONT;
    _script_delay_ms_total = 0;
    _script_delay_ms_passed = 0;
}

bool Parser::IsFinished() const {
    // getline sets the end flag while taking a last line that has no line break, so this can turn
    // true as soon as that line is read. PARSE_SCRIPT_FIN counts only for parsers above index 0.
    if (_content.eof()) return true;
    return info.parser_index > 0 && _ParserState == ParserState::PARSE_SCRIPT_FIN;
}

bool Parser::CheckContent() const {
    if (!_content.fail() && !_content.bad()) return true;
    KMR_LOG_WARNING(L"[Parser] SCRIPT CORRUPTED OR NOT LOADED!!! filepath: '{}'", _filepath_from_kmr_top.GetFilepath());
    return false;
}

std::wstring Parser::GetContent() const { return _content.str(); }

bool Parser::ResetForJump(bool reset_vars) {
    // A jump must not resume in the middle of the old line's commands. Variables, camera and macro
    // settings go back to their base values only on request.
    info.continue_parsing_command_index.reset();
    info.last_line_tried_blank_autowait.getCurValForWrite() = info.last_line_tried_blank_autowait.GetBase();
    if (reset_vars) {
        Variables.getCurValForWrite() = Variables.GetBase();
        info.auto_on_camera.getCurValForWrite() = info.auto_on_camera.GetBase();
        info.using_macros.getCurValForWrite() = info.using_macros.GetBase();
    }
    return true;
}

bool Parser::ReadNextLine(std::wstring& line) {
    // The end flag is tested first because peek on a stream already at its end would set the fail
    // flag, which CheckContent reports as a corrupt script.
    if (_content.eof() || _content.peek() == std::wstringstream::traits_type::eof()) {
        _content.setstate(std::ios::eofbit);
        return false;
    }
    std::getline(_content, line);
    // getline cuts at the line feed only, so text with Windows line ends leaves a carriage return
    // here.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    cur_cmd_text = line;
    SetReadLine(info.readlineno + 1);
    return true;
}

void Parser::SetReadLine(int line) {
    info.readlineno = line;
    // The line-tracked values of every subsystem key on the main parser's line.
    if (info.parser_index == 0) CoreHelper::CoreVars().SetMainParserLine(line);
}

void RunSyncCommand(Parser& parser, const std::function<void()>& run) {
    parser.setParserState(ParserState::TRY_WAIT_CMDFIN);
    run();
    // Any other state at this point was set by the command itself, such as WAIT_CMDFIN or a
    // finish, and must be kept.
    if (parser.getParserState() == ParserState::TRY_WAIT_CMDFIN) parser.setParserState(ParserState::PARSE_CONT);
}

bool EnterSyncCommandWait(Parser& parser) {
    // Only a command run through RunSyncCommand can wait; the same effect started in another way
    // leaves the script reading on.
    if (parser.getParserState() != ParserState::TRY_WAIT_CMDFIN) return false;
    return parser.setParserState(ParserState::WAIT_CMDFIN);
}

void ReleaseSyncCommandWait(Parser& parser) {
    // The effect may end after the script was finished or moved on, and then there is nothing to
    // release.
    if (parser.getParserState() == ParserState::WAIT_CMDFIN) parser.setParserState(ParserState::PARSE_CONT);
}

} // namespace kmr

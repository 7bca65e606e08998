/*
 * Runs all live scripts in a queue whose first entry is the main parser, with called scripts
 * behind it. Each tick, Continue drops finished parsers, lets the remaining ones read in queue
 * order within a time budget, and closes the pass by making the topmost parser current. A parser
 * has a position, which shifts as others leave and must match its place in the queue, and a unique
 * id, which stays and is what links between scripts use. The main, current, parsing and base
 * positions are therefore worked out again whenever the queue changes.
 */
#include "script/ParserMgr.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "runtime/EventFunction.h"
#include "foundation/Log.h"
#include "script/ScriptStateHooks.h"
#include "scene/SceneHooks.h"

namespace kmr {

namespace {

// Supplies the opening text of the stack dump; while unset, that part is empty.
std::function<std::wstring()> g_curParseLineInfo;

// Unique ids are never handed out twice in a run, so an object that kept an id can never
// reach another parser with it. 0 belongs to the main parser.
int g_nextUniqueId = 1;

} // namespace

namespace {

// The unique id of the top screen space's base parser: the main parser's without a novel state.
int TopScreenSpaceParserId() {
    const auto& hook = GetScriptStateHooks().topScreenSpaceParserId;
    return hook ? hook() : 0;
}

} // namespace

void SetCurParseLineInfoSource(std::function<std::wstring()> source) { g_curParseLineInfo = std::move(source); }

// The read budget starts at one frame's worth, the value EndPass returns to after a pass that was
// not cut short.
CParserMgr::CParserMgr()
    : _read_budget_ms(CTimeMgr::kFrameBudgetMs),
      _continue([](Parser& parser, double deltaMs) { parser.Continue(deltaMs); }) {}

CParserMgr::~CParserMgr() {
    // Screen spaces refer to parsers by id, so they are reset while the parsers still exist.
    if (const auto& reset = GetScriptStateHooks().resetScreenSpaces) reset();
    _main_parser.reset();
    _parserDeque.clear();
}

// The counter lives outside the manager, so ids go on rising even when a manager is destroyed and
// another is made.
int CParserMgr::NextUniqueId() { return g_nextUniqueId++; }

// Builds the main parser from a script under Scripts/ and works only on an empty queue; replacing
// a running set is the task of ResetWithParser.
bool CParserMgr::Init(const std::wstring& initialScript) {
    if (!_parserDeque.empty()) {
        KMR_CHECK(_parserDeque.empty());
        return false;
    }
    const NFilepath path = MakeScriptFilepath(L"Scripts/", initialScript);
    auto parser = Parser::Create(path.GetFilepath(), path, 1);
    if (!parser) {
        KMR_LOG_ERROR(L"main parser could not be created. filepath: '{}'", path.GetFilepath());
        return false;
    }
    return InitWithParser(parser);
}

// Makes a ready parser the main one, giving it id 0 and index 0 whatever it carried before. The
// index must be set before SetReadLine, which publishes the line only for index 0.
bool CParserMgr::InitWithParser(const ParserPtr& parser) {
    if (!_parserDeque.empty()) {
        KMR_CHECK(_parserDeque.empty());
        return false;
    }
    parser->info.unique_id = 0;
    parser->info.parser_index = 0;
    _parserDeque.push_back(parser);
    _main_parser = parser;
    parser->SetReadLine(parser->info.readlineno);
    const ScriptStateHooks& hooks = GetScriptStateHooks();
    // Without this hook there are no screen spaces to tie to the main parser, and the setup is
    // complete.
    if (!hooks.dropFutureScreenSpaces) return true;
    const bool hasScreenSpace = hooks.dropFutureScreenSpaces();
    if (!hasScreenSpace) {
        KMR_CHECK(hasScreenSpace);
        return false;
    }
    if (hooks.setBaseScreenSpaceParser) hooks.setBaseScreenSpaceParser(0);
    return true;
}

// A script id may be in the queue only once. The check covers every queued parser, including one
// that has finished but is not yet removed.
bool CParserMgr::CanLoadScript(const std::wstring& scriptId) {
    for (const auto& parser : _parserDeque) {
        if (parser->_custom_id.getCurVal(true) == scriptId) {
            KMR_LOG_WARNING(L"script id: '{}' already exists + running. prevent load", scriptId);
            return false;
        }
    }
    return !IsScriptPrevented(scriptId);
}

// Matches by leading characters, not by folder: a pattern "scripts/ev" stops "scripts/ev/a" and
// also "scripts/evening". Both sides go through NFilepath first, so they are compared in the same
// form. Without the hook nothing is prevented.
bool CParserMgr::IsScriptPrevented(const std::wstring& scriptId) {
    const std::wstring id = NFilepath(scriptId).GetFilepath();
    const auto& prevented = GetScriptStateHooks().scriptsPreventedFromLoading;
    if (!prevented) return false;
    for (const auto& prefix : prevented()) {
        const std::wstring pattern = NFilepath(prefix).GetFilepath();
        if (id.size() >= pattern.size() && id.compare(0, pattern.size(), pattern) == 0) {
            KMR_LOG_WARNING(L"script path: '{}' prevented by pattern: '{}'", scriptId, prefix);
            return true;
        }
    }
    return false;
}

void CParserMgr::AdoptRestoredParsers(RestoredParsers& restored) {
    // The swap hands the previous parsers to the caller's struct, so they live until that struct
    // lets go of them. The id counter only moves up: at 12, a highest restored id of 7 leaves it
    // at 12, and one of 20 makes it 21.
    _parserDeque.swap(restored.parsers);
    _main_parser = _parserDeque.empty() ? nullptr : _parserDeque.front();
    Renumber();
    // As between passes (EndPass): the topmost parser is the current one. A click handled before
    // the next pass goes to it, and a called script that waits for the reader is on top; at 0
    // that click went to its caller and was lost.
    _cur_parser_index = std::max(static_cast<int>(_parserDeque.size()) - 1, 0);
    _cur_parsing_parser_index.reset();
    _base_parser_index = 0;
    ResetReadLineCount();
    // Never below the run's own next id: an id handed out before the load may still be held.
    if (restored.highestUniqueId >= 0) g_nextUniqueId = std::max(g_nextUniqueId, restored.highestUniqueId + 1);
    if (_main_parser) _main_parser->SetReadLine(_main_parser->info.readlineno);
    // Marks the ids as taken over, so using the same struct again would not raise the counter.
    restored.highestUniqueId = -1;
}

// Puts a parser on top of the queue, or makes it the main parser when the queue is empty. A null
// parser, an id already queued, a prevented script or used-up unique ids make it return false with
// the queue unchanged.
bool CParserMgr::PushParser(const ParserPtr& parser) {
    if (!parser) {
        KMR_LOG_ERROR(L"attempting to push null parser");
        return false;
    }
    if (!CanLoadScript(parser->_custom_id.getCurVal(true))) return false;
    const bool becomesMain = _parserDeque.empty();
    const ScriptStateHooks& hooks = GetScriptStateHooks();
    if (becomesMain) {
        // This is only logged; the push goes on.
        if (hooks.screenSpaceDepth && hooks.screenSpaceDepth() >= 0 && hooks.screenSpaceDepth() != 1)
            KMR_LOG_ERROR(L"attempting to push parser despite invalid screenspace stack state");
        _main_parser = parser;
    }
    if (g_nextUniqueId == INT_MAX) {
        KMR_LOG_ERROR(L"we have reached the maximum possible parsers. ");
        // Undoes the assignment above, so that no main parser is left beside an empty queue.
        if (becomesMain) _main_parser.reset();
        return false;
    }
    parser->info.parser_index = static_cast<int>(_parserDeque.size());
    _parserDeque.push_back(parser);
    // A negative id means none was given yet. A restored parser arrives with its own id and keeps
    // it, so links from other scripts still hold.
    if (parser->info.unique_id < 0) parser->info.unique_id = becomesMain ? 0 : NextUniqueId();
    // A parser restored with its id must not meet that id again later in the run.
    g_nextUniqueId = std::max(g_nextUniqueId, parser->info.unique_id + 1);
    if (becomesMain) {
        parser->SetReadLine(parser->info.readlineno);
        if (hooks.setBaseScreenSpaceParser) hooks.setBaseScreenSpaceParser(parser->info.unique_id);
    }
    return true;
}

// With the queue emptied first, PushParser treats the new parser as main and cannot meet a
// duplicate script id. If the script is prevented, the queue stays empty.
bool CParserMgr::ResetWithParser(const ParserPtr& parser) {
    if (!parser) return false;
    _parserDeque.clear();
    _main_parser.reset();
    return PushParser(parser);
}

bool CParserMgr::PopParser() {
    // The main parser is never popped.
    if (_parserDeque.size() < 2) {
        KMR_CHECK(_parserDeque.size() >= 2);
        return false;
    }
    // The base parser of the current screen space must outlast it, so popping it is refused.
    if (_base_parser_index == static_cast<int>(_parserDeque.size()) - 1) {
        ScreenSpaceTop top;
        const auto& topHook = GetSceneHooks().screenSpaceTop;
        const std::wstring name = topHook && topHook(top) ? top.name : std::wstring();
        KMR_LOG_ERROR(L"attempting to pop parser that is the base of the current screenspace: '{}'. likely FATAL ERROR",
                      name);
        return false;
    }
    // The ids are copied before the pop, because top refers to the queue's own entry and dies with
    // it.
    std::vector<std::pair<int, int>> leaving;
    const auto& top = _parserDeque.back();
    if (top->info.source_script_id >= 0) leaving.emplace_back(top->info.unique_id, top->info.source_script_id);
    _parserDeque.pop_back();
    UnlinkFromSourceParsers(leaving);
    return true;
}

// Takes pairs of leaving id and source id and removes the leaving id from the set its source waits
// on; a source with ids left in that set keeps waiting. Call it after the parsers have left the
// queue: a source that left with them is then not found and is skipped.
void CParserMgr::UnlinkFromSourceParsers(const std::vector<std::pair<int, int>>& leaving) {
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
        if (auto source = FindParserById(it->second)) source->info.waiting_for_branch_script_ids.erase(it->first);
    }
}

bool CParserMgr::pop_to_MainParser() {
    // In play mode the called scripts are not cut off like this; FinishSubParsers marks them and
    // the next pass removes them.
    if (CoreHelper::IsPlayMode()) {
        KMR_CHECK(!kmr::CoreHelper::CoreVars().gameplaymode);
        return false;
    }
    if (_parserDeque.size() > 1) {
        std::vector<std::pair<int, int>> leaving;
        for (std::size_t i = 1; i < _parserDeque.size(); ++i) {
            const auto& p = _parserDeque[i];
            if (p->info.source_script_id >= 0) leaving.emplace_back(p->info.unique_id, p->info.source_script_id);
        }
        _parserDeque.resize(1);
        UnlinkFromSourceParsers(leaving);
    }
    _cur_parser_index = 0;
    _cur_parsing_parser_index = 0;
    _base_parser_index = 0;
    return true;
}

// Marks the called scripts as finished but erases nothing, so positions stay valid for a pass that
// is still running. RemoveFinishedParsers drops them at the start of the next Continue.
bool CParserMgr::FinishSubParsers() {
    for (std::size_t i = 1; i < _parserDeque.size(); ++i) _parserDeque[i]->setParserState(ParserState::PARSE_SCRIPT_FIN);
    _base_parser_index = 0;
    if (CoreHelper::Core_Exists()) CoreHelper::RemoveEventFunctions({});
    // The purged requests held the parsers; none of them will run to release its hold.
    ClearHoldsForSentLines();
    return true;
}

void CParserMgr::Renumber() {
    // Parsers rely on this number themselves: index 0 publishes its line to the core and cannot
    // end through PARSE_SCRIPT_FIN.
    for (std::size_t i = 0; i < _parserDeque.size(); ++i) _parserDeque[i]->info.parser_index = static_cast<int>(i);
}

void CParserMgr::RemoveFinishedParsers() {
    const std::size_t before = _parserDeque.size();
    if (before > 1) {
        // The current parser is remembered by id because positions shift. With ids 0, 4, 7 and 7
        // current at index 2, removing 4 moves 7 to index 1, and both indexes follow it. If the
        // current parser itself leaves, they fall back to 0, the main parser.
        const int curId = (_cur_parser_index >= 0 && _cur_parser_index < static_cast<int>(before))
                              ? _parserDeque[_cur_parser_index]->info.unique_id
                              : -1;
        std::vector<std::pair<int, int>> leaving;
        // Starts at 1, so the main parser stays even at the end of its text. After an erase the
        // next parser slides into the same place, so the position advances only when nothing was
        // removed.
        for (std::size_t i = 1; i < _parserDeque.size();) {
            const auto& p = _parserDeque[i];
            if (p->IsFinished()) {
                if (p->info.source_script_id >= 0) leaving.emplace_back(p->info.unique_id, p->info.source_script_id);
                _parserDeque.erase(_parserDeque.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        UnlinkFromSourceParsers(leaving);
        if (_parserDeque.size() != before) {
            Renumber();
            int pos = 0;
            for (std::size_t i = 0; i < _parserDeque.size(); ++i)
                if (_parserDeque[i]->info.unique_id == curId) pos = static_cast<int>(i);
            _cur_parser_index = pos;
            _cur_parsing_parser_index = pos;
        }
    }
}

// One pass over the queue. Finished parsers go first and the base position is refreshed next,
// since it may have shifted. While a sent line is on hold no script runs, but the pass is still
// closed by EndPass.
void CParserMgr::Continue(double deltaMs) {
    RemoveFinishedParsers();
    UpdateBaseParserIndex();
    // Holds matter only in play; dropping them here keeps one from blocking scripts after play has
    // stopped.
    if (!CoreHelper::IsPlayMode()) _hold_for_sent_line = 0;
    if (_parserDeque.empty()) {
        KMR_CHECK(!_parserDeque.empty());
        return;
    }
    _pass_start_ns = ClockNowNs();
    _pass_cut = false;
    if (_hold_for_sent_line == 0) {
        const ScriptStateHooks& hooks = GetScriptStateHooks();
        // Parsers below the one with this id are held. With ids 0, 3, 5 and a hold under 3, parser
        // 0 is skipped while 3 and 5 run.
        int prevent = hooks.scriptsHeldUnder ? hooks.scriptsHeldUnder() : -1;
        // If that parser has gone, no entry would ever match and every script would stand still,
        // so the hold is released.
        if (prevent >= 0 && !FindParserById(prevent)) {
            if (hooks.releaseHeldScripts) hooks.releaseHeldScripts();
            prevent = -1;
        }
        const std::size_t n = _parserDeque.size();
        bool running = prevent < 0;
        // The count is taken before the loop, so a script pushed during the pass first runs in the
        // next one. The second test covers a queue that shrinks meanwhile.
        for (std::size_t i = 0; i < n && i < _parserDeque.size(); ++i) {
            _cur_parser_index = static_cast<int>(i);
            _cur_parsing_parser_index = static_cast<int>(i);
            ResetReadLineCount();
            // This shared pointer keeps the parser alive while it runs, even if its own commands
            // take it out of the queue.
            ParserPtr parser = _parserDeque[i];
            if (!running && parser->info.unique_id == prevent) running = true;
            if (!running) continue;
            if (_continue) _continue(*parser, deltaMs);
        }
    }
    EndPass();
}

bool CParserMgr::IsReadBudgetExceeded() {
    // Outside a pass there is no start time to measure from, so the frame's own budget decides.
    if (!_pass_start_ns) return CTimeMgr::Exists() && CTimeMgr::GetInstance().IsFrameBudgetExceeded();
    if (ElapsedMs(*_pass_start_ns, ClockNowNs()) <= _read_budget_ms) return false;
    // Tells EndPass that reading was stopped for time, not because the scripts had nothing more to
    // read.
    _pass_cut = true;
    return true;
}

void CParserMgr::EndPass() {
    if (_pass_start_ns) {
        _reader_busy = _pass_cut;
        // Each cut pass doubles the budget up to the maximum, so a long read needs fewer ticks;
        // from 10 ms, two cuts in a row give 20 and then 40. One uncut pass brings it back to the
        // frame budget.
        _read_budget_ms = _pass_cut ? std::min(_read_budget_ms * 2, kMaxReadBudgetMs) : CTimeMgr::kFrameBudgetMs;
    }
    _pass_cut = false;
    _pass_start_ns.reset();
    _cur_parsing_parser_index.reset();
    // Between passes the topmost parser is the current one, while no parser counts as parsing.
    _cur_parser_index = static_cast<int>(_parserDeque.size()) - 1;
    UpdateBaseParserIndex();
}

// Turns the id of the top screen space's parser into its present position. If that parser is not
// queued, the old position stays.
void CParserMgr::UpdateBaseParserIndex() {
    ParserPtr parser = FindParserById(TopScreenSpaceParserId());
    if (!parser) {
        KMR_CHECK(parser);
        return;
    }
    _base_parser_index = parser->info.parser_index;
}

CParserMgr::ParserPtr CParserMgr::BaseParser() {
    if (_parserDeque.empty()) {
        KMR_CHECK(!_parserDeque.empty());
        return nullptr;
    }
    // The stored position is trusted while it is in range, so whatever moves parsers has to
    // refresh it. Out of range, the parser is looked up by id, and failing that the current one is
    // returned.
    if (_base_parser_index >= 0 && _base_parser_index < static_cast<int>(_parserDeque.size()))
        return _parserDeque[_base_parser_index];
    ParserPtr parser = FindParserById(TopScreenSpaceParserId());
    if (!parser) {
        KMR_CHECK(parser);
        return CurParser();
    }
    _base_parser_index = parser->info.parser_index;
    return parser;
}

// Returns null, after a failed check, when the queue is empty or the current position lies outside
// it.
CParserMgr::ParserPtr CParserMgr::CurParser() {
    if (_parserDeque.empty()) {
        KMR_CHECK(!_parserDeque.empty());
        return nullptr;
    }
    if (_cur_parser_index < 0 || static_cast<int>(_parserDeque.size()) <= _cur_parser_index) {
        KMR_CHECK(_parserDeque.size() > static_cast<std::size_t>(_cur_parser_index));
        return nullptr;
    }
    return _parserDeque[_cur_parser_index];
}

CParserMgr::ParserPtr CParserMgr::CurParser_Parsing_Optional() {
    if (_parserDeque.empty()) {
        KMR_CHECK(!_parserDeque.empty());
        return nullptr;
    }
    // Being between passes is normal here, so it gives null without a failed check.
    if (!_cur_parsing_parser_index) return nullptr;
    if (*_cur_parsing_parser_index < 0 || static_cast<int>(_parserDeque.size()) <= *_cur_parsing_parser_index) {
        KMR_CHECK(_parserDeque.size() > static_cast<std::size_t>(*_cur_parsing_parser_index));
        return nullptr;
    }
    return _parserDeque[*_cur_parsing_parser_index];
}

// For callers that need a parser to be reading now; a null result fails the check.
CParserMgr::ParserPtr CParserMgr::CurParser_Parsing() {
    ParserPtr parser = CurParser_Parsing_Optional();
    KMR_CHECK(parser);
    return parser;
}

CParserMgr::ParserPtr CParserMgr::MainParser() {
    KMR_CHECK(!_parserDeque.empty());
    KMR_CHECK(_main_parser);
    return _main_parser;
}

// Gives 0 when there is no main parser, so it can be asked at any time.
int CParserMgr::MainParserLine() const { return _main_parser ? _main_parser->info.readlineno : 0; }

CParserMgr::ParserPtr CParserMgr::ParserAtIndex(int idx) const {
    if (idx < 0 || idx >= static_cast<int>(_parserDeque.size())) return nullptr;
    return _parserDeque[idx];
}

// Unlike ParserAtIndex, this treats a missing parser as a failed check.
CParserMgr::ParserPtr CParserMgr::GetParserAtIndex(int idx) const {
    ParserPtr parser = ParserAtIndex(idx);
    KMR_CHECK(parser);
    return parser;
}

CParserMgr::ParserPtr CParserMgr::FindParserById(int id) const {
    // Negative ids stand for "no parser", as in a source_script_id that was never set. They must
    // not match a parser that has no id yet, whose unique_id is also -1.
    if (id < 0) return nullptr;
    for (const auto& p : _parserDeque)
        if (p->info.unique_id == id) return p;
    return nullptr;
}

CParserMgr::ParserPtr CParserMgr::FindParserByScriptId(const std::wstring& id) const {
    for (const auto& p : _parserDeque)
        if (p->_custom_id.getCurVal(true) == id) return p;
    return nullptr;
}

// Moves the current and the parsing position together. The parameter is unsigned, so a negative
// number passed in becomes a huge one and is refused.
void CParserMgr::SetParserIndex(unsigned idx) {
    if (_parserDeque.size() <= idx) {
        KMR_CHECK(_parserDeque.size() > idx);
        return;
    }
    _cur_parser_index = static_cast<int>(idx);
    _cur_parsing_parser_index = static_cast<int>(idx);
}

// Also makes the topmost parser the parsing one, so code that asks for the parsing parser works
// outside a pass.
CParserMgr::ParserPtr CParserMgr::TopMostParserForRead() {
    KMR_CHECK(!_parserDeque.empty());
    _cur_parser_index = static_cast<int>(_parserDeque.size()) - 1;
    _cur_parsing_parser_index = _cur_parser_index;
    return CurParser();
}

// Counts holds rather than storing the value: any non-zero argument adds one and 0 takes one away.
// Calls with 1, 5 and 0 leave one hold, and extra releases stop at 0.
void CParserMgr::SetHoldForSentLine(int hold) {
    if (hold != 0) {
        ++_hold_for_sent_line;
    } else if (_hold_for_sent_line > 0) {
        --_hold_for_sent_line;
    }
}

// Called before each parser's turn and whenever a parser waits or ends, so the count covers one
// unbroken run of reading.
void CParserMgr::ResetReadLineCount() {
    _read_line_count = 0;
    _loop_limit_reported = false;
    _read_went_back = false;
    _read_scripts.clear();
}

// Notes whether reading came back to a script already visited in this run, the sign of a possible
// loop. Going A to B to C gives the list A, B, C; a further change to A sets the flag and adds
// nothing.
void CParserMgr::NoteReadScriptChange(const std::wstring& from, const std::wstring& to) {
    if (std::find(_read_scripts.begin(), _read_scripts.end(), to) != _read_scripts.end()) {
        _read_went_back = true;
        return;
    }
    // Only the first change has to record where it came from; later on, that script is already in
    // the list as the previous target.
    if (_read_scripts.empty()) _read_scripts.push_back(from);
    if (from == to) {
        _read_went_back = true;
        return;
    }
    _read_scripts.push_back(to);
}

std::wstring CParserMgr::GetStackDump() const {
    std::wstring text = L"[Stack]\n";
    text += g_curParseLineInfo ? g_curParseLineInfo() : std::wstring();
    text += L"\n\n";
    // Goes from the top down, so the most recently called script comes first and the main one
    // last.
    for (int i = static_cast<int>(_parserDeque.size()) - 1; i >= 0; --i) {
        const Parser& p = *_parserDeque[i];
        text += L"Script " + std::to_wstring(i) + L": " + p._filepath_from_kmr_top.GetFilepath() + L" (" + L"id: " +
                std::to_wstring(p.info.unique_id) + L", " + L"source id: " + std::to_wstring(p.info.source_script_id) +
                L") " + L"line: " + std::to_wstring(p.info.readlineno) + L"\n" + L"cmd: " + p.cur_cmd_text + L"\n" +
                L"start: " + p.info.starting_point + L"\n" + L"\n";
    }
    return text;
}

std::wstring ParserStackText() {
    // The queue belongs to the engine thread; a report from another thread goes without it
    // rather than read the queue while it changes.
    const std::thread::id engine = CoreHelper::CoreVars().core_thread_id.load();
    // An unset engine thread id lets any thread through, since there is nothing to compare with.
    if (engine != std::thread::id() && engine != std::this_thread::get_id()) return {};
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return {};
    return CParserMgr::GetInstance().GetStackDump();
}

} // namespace kmr

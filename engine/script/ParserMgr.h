#pragma once
// CParserMgr: the queue of running parsers. Position 0 holds the main parser (unique id 0);
// parsers started by script commands are pushed on top. Once per tick Continue runs one pass
// over the queue, bottom to top, each eligible parser reading until it waits. It also gives the
// parser stack text that failed-check reports append.
//
// Engine thread only; the queue and indices are not locked.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Singleton.h"
#include "script/Parser.h"

namespace pugi {
class xml_node;
}

namespace kmr {

// The parser's system state (the screen-space stack, the paused-below id, the blocked script
// paths) lives in the current novel state, reached through the hooks it installs
// (script/ScriptStateHooks.h), so that a rollback or a load restores it with the rest of that
// record. Before the first novel state exists (parsers run alone by tools and tests) the main
// parser is the base of the only screen space, nothing is paused and every script may load.

class CParserMgr : public CoreUtility::Singleton<CParserMgr> {
public:
    using ParserPtr = std::shared_ptr<Parser>;
    // Runs one parser for the pass (the reading loop); installed by the reading side.
    using ContinueFunc = std::function<void(Parser& parser, double deltaMs)>;

    // Parsers read back from a save, built beside the running ones: nothing of the manager
    // changes until AdoptRestoredParsers takes them, so a load that fails later drops them
    // without a trace.
    struct RestoredParsers {
        std::deque<ParserPtr> parsers;  // the main parser first
        int highestUniqueId = -1;
    };
    // A save holds at most this many parsers; nothing else limits them but the id range, so a
    // bound keeps a damaged file from building parsers without end.
    static constexpr std::size_t kMaxSavedParsers = 1000;

    CParserMgr();
    virtual ~CParserMgr();

    // The saved form (ParserMgrSave.cpp). SaveToData appends "Parsers" with every parser but
    // the dialog script's, in queue order; false when any parser could not be written whole.
    bool SaveToData(pugi::xml_node node);
    // Builds the parsers of the node's "Parsers" child into `restored`. False, with an error
    // naming the element, when anything is refused; `restored` is then to be dropped.
    static bool InitFromData(pugi::xml_node node, RestoredParsers& restored);
    // The commit of a load: the restored parsers become the queue and `restored` receives the
    // ones that ran before. Ids handed out later lie above every restored id.
    void AdoptRestoredParsers(RestoredParsers& restored);

    bool Init(const std::wstring& initialScript);
    // Init's last steps with the main parser already made (also for tests and tools).
    bool InitWithParser(const ParserPtr& parser);
    void Continue(double deltaMs);
    // What Continue calls for each parser that reads this pass; Parser::Continue unless replaced.
    void SetParserContinue(ContinueFunc func) { _continue = std::move(func); }

    bool PushParser(const ParserPtr& parser);
    bool PopParser();
    bool ResetWithParser(const ParserPtr& parser);
    bool pop_to_MainParser();
    bool FinishSubParsers();
    bool CanLoadScript(const std::wstring& scriptId);

    ParserPtr CurParser();
    ParserPtr CurParser_Parsing_Optional();
    ParserPtr CurParser_Parsing();
    ParserPtr MainParser();
    bool HasMainParser() const { return !_parserDeque.empty(); }
    int MainParserLine() const;
    ParserPtr BaseParser();
    ParserPtr ParserAtIndex(int idx) const;
    ParserPtr GetParserAtIndex(int idx) const;
    ParserPtr FindParserById(int id) const;
    ParserPtr FindParserByScriptId(const std::wstring& id) const;
    std::size_t ParserCount() const { return _parserDeque.size(); }

    void SetParserIndex(unsigned idx);
    ParserPtr TopMostParserForRead();
    void UpdateBaseParserIndex();
    // Non-zero: one more sent line holds the parsers; 0: one held line has run. Holds are
    // counted, so a second request does not lose the first one's hold.
    void SetHoldForSentLine(int hold);
    int HoldForSentLine() const { return _hold_for_sent_line; }
    // The queued requests were purged: nothing they held is held any longer.
    void ClearHoldsForSentLines() { _hold_for_sent_line = 0; }

    void CountReadLine() { ++_read_line_count; }
    bool ReadLineLimitReached() const { return _read_line_count >= MaxLinesPerPass(); }
    static int MaxLinesPerPass() { return 5000; }
    void ResetReadLineCount();
    bool LoopLimitReported() const { return _loop_limit_reported; }
    // What tells a loop from a long script at the line guard: a read that since the count began
    // only went forward through the text (a jump down, or on into a script not read meanwhile)
    // is a long script; one that went back to a line or a script it had read, or retried a
    // line, may be a loop.
    void NoteReadWentBack() { _read_went_back = true; }
    void NoteReadScriptChange(const std::wstring& from, const std::wstring& to);
    bool ReadWentBack() const { return _read_went_back; }
    // Whether this tick's reading has had its share of time: the read budget, counted from the
    // start of the reading pass (Continue) rather than of the tick, so that a scene with many
    // objects to update still reads a budget's worth of lines per tick. Without a pass (a line
    // read outside Continue) the tick's own budget holds. A true answer inside a pass marks the
    // pass as cut: the reader stopped with lines ready to read.
    bool IsReadBudgetExceeded();
    // The read budget of the next pass: the frame budget, doubled after each pass the budget cut
    // up to kMaxReadBudgetMs, and the frame budget again after a pass that ran out of lines
    // (a wait, the end). A script that makes thousands of objects without waiting is then read
    // in few ticks instead of one tick per budget's worth, each updating everything made so far.
    // Frames are spaced at 100 ms or more meanwhile (CoreMgr), so a longer pass shows no later.
    static constexpr double kMaxReadBudgetMs = 64.0;
    double ReadBudgetMs() const { return _read_budget_ms; }
    // Whether the last pass stopped at its budget with lines ready: the reader is busy making
    // the scene, and the core may leave out frames meanwhile.
    bool IsReaderBusy() const { return _reader_busy; }
    void SetLoopLimitReported() { _loop_limit_reported = true; }

    std::wstring GetStackDump() const;

    int CurParserIndex() const { return _cur_parser_index; }
    std::optional<int> CurParsingParserIndex() const { return _cur_parsing_parser_index; }
    int BaseParserIndex() const { return _base_parser_index; }

private:
    // Whether a prevention pattern of the system state refuses the script.
    static bool IsScriptPrevented(const std::wstring& scriptId);
    void RemoveFinishedParsers();
    void UnlinkFromSourceParsers(const std::vector<std::pair<int, int>>& leaving);
    void Renumber();
    void EndPass();
    int NextUniqueId();

    std::deque<ParserPtr> _parserDeque;
    ParserPtr _main_parser;
    int _read_line_count = 0;
    int _cur_parser_index = 0;
    std::optional<int> _cur_parsing_parser_index;
    int _base_parser_index = 0;
    int _hold_for_sent_line = 0;
    bool _loop_limit_reported = false;
    bool _read_went_back = false;
    // The scripts the count has read, once it left the first one.
    std::vector<std::wstring> _read_scripts;
    // The clock when the current reading pass began; none outside a pass.
    std::optional<std::int64_t> _pass_start_ns;
    double _read_budget_ms;
    bool _pass_cut = false;
    bool _reader_busy = false;
    ContinueFunc _continue;
};

// The stack text for failed-check reports; empty without a manager or parsers, and off the
// engine thread.
std::wstring ParserStackText();

// The text before the parser blocks of the stack dump (the line handling's current-parse
// text); installed by the line handling.
void SetCurParseLineInfoSource(std::function<std::wstring()> source);

} // namespace kmr

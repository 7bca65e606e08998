#pragma once
// Parser: one script reader. It holds the script text and its reading position, the state byte
// that decides whether it reads, waits or has finished, and per script line everything a
// rollback must restore (script id, pending waits, local variables, last command result).
//
// Parsers are made by Parser::Create, held by shared pointer in CParserMgr's queue, and never
// copied. The reading loop (ReadScript / Continue) builds on ReadNextLine and ResolveWaits.
//
// Engine thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Filepath.h"
#include "scene/LineTrackVar.h"
#include "script/ParseInfo.h"
#include "script/ParserState.h"
#include "vars/VNVar.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CParserMgr;

// What the waits test outside the script. The owners install their answers; a missing one
// means "nothing there": no tween running, no such object, no parse event queued, text read
// normally. Without their hooks the fetch and engine-state tests ask the stream loader and
// CoreVars directly. Reset with = {} between tests.
struct ParserWaitHooks {
    // Whether any object named in the set still has a tween or a queued stack command that
    // ends (the scene's isTweenWaitOver, negated).
    std::function<bool(const std::unordered_set<std::wstring>& names)> anyTweenRunning;
    // Whether the named object exists.
    std::function<bool(const std::wstring& name)> objectExists;
    // Whether the named object has a counted sprite animation (loop count above 0) that has
    // not completed its loops.
    std::function<bool(const std::wstring& name)> animationRunning;
    // Whether the stream loader still has a fetch pending.
    std::function<bool()> fetchPending;
    // Whether either deferred event-function queue of the core holds a parse event (kind 6).
    std::function<bool()> parseEventQueued;
    // Whether the engine state is EngineState::normal.
    std::function<bool()> engineStateNormal;
    // The text read method of the current system state (2 = skip).
    std::function<int()> textReadMethod;
};
ParserWaitHooks& GetParserWaitHooks();

class Parser : public std::enable_shared_from_this<Parser> {
    struct PrivateTag {};

public:
    struct Vars {
        std::unordered_map<std::wstring, VNVar> vars;
    };

    // Members copied, default-built and assigned as a whole by reset_with_content.
    struct RunInfo {
        std::wstring starting_point;
        LineTrackVar<bool> allow_parse{true};
        LineTrackVar<bool> using_macros{true};
        LineTrackVar<bool> auto_on_camera{false};
        LineTrackVar<int> last_line_tried_blank_autowait{-2};
        int parser_index = -1;
        int unique_id = -1;
        int source_script_id = -1;
        std::wstring created_at;
        int readlineno = 0;
        std::optional<int> continue_parsing_command_index;
        std::unordered_set<int> waiting_for_branch_script_ids;
        std::map<int, int> readlineTracker;
    };

    // The file comes from the stream loader; empty on a missing or unreadable file.
    static std::shared_ptr<Parser> Create(const std::wstring& name, const NFilepath& path, std::uint8_t script_type);
    // As Create, with the text already at hand (the stream loader's text, or a test's).
    static std::shared_ptr<Parser> CreateFromText(const std::wstring& name, const NFilepath& path,
                                                  const std::wstring& text, std::uint8_t script_type);

    Parser(PrivateTag, const std::wstring& name);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The editor's live update: new text from the start, run info back to its defaults.
    void reset_with_content(const NFilepath& path, const std::wstring& content);

    ParserState getParserState() const { return _ParserState; }
    bool setParserState(ParserState wanted);
    void StartWaitTime(int ms);
    bool IsWaitingForEvent();
    // The wait resolution step of Continue. True when the parser must do nothing else this
    // tick (a resource fetch is still pending).
    bool ResolveWaits();
    // Adds the tick's milliseconds to a running WAIT_TIME and ends it when the time is reached.
    void CountWaitTime(double deltaMs);

    bool IsFinished() const;
    bool CheckContent() const;
    std::wstring GetContent() const;
    bool ResetForJump(bool reset_vars);

    // The parser's share of a tick: truncates its line-tracked values to the current line,
    // resolves the waits it can test and, in play mode, reads while it may. False only when the
    // parser has no script id or path.
    bool Continue(double deltaMs);
    // Reads and runs lines until a wait, a stop, the end of the text or, for the main parser,
    // the destination line (below 1: none). False when nothing could be read (FORBID_READ, the
    // engine closing) or the destination was not kept.
    bool ReadScript(int destination_line_number);
    // Whether reading must stop before the next line; may change the state.
    bool ReadScriptBreak();
    // The line loop of ReadScript.
    void ReadScript_Parse();
    // Takes the next line of the text: readlineno advances, cur_cmd_text holds the raw line.
    // False (nothing changes) at the end of the text. For stepping through a text by hand; the
    // reading loop reads its lines in ReadScript_Parse.
    bool ReadNextLine(std::wstring& line);
    // Jumps (ScriptJumps.cpp). Each re-reads the script from its top, because a line's meaning
    // depends on the block comments and text lines above it; the scan of one text is indexed
    // once and reused while the text stays the same.
    // To the first bookmark line of that name; the next line read is the one after it.
    bool warp_to_bookmark(const std::wstring& bookmark);
    // To after the given number of lines (0 or less: before the first line).
    bool warp_to_line(int line);
    bool JumpToLine(int line) { return warp_to_line(line - 1); }
    // To another script file, at its bookmark when one is given; the read-line ranges follow.
    bool warp_to_script(const NFilepath& path, const std::wstring& bookmark);
    std::wstring GetCurCmdText() const { return cur_cmd_text; }
    bool IsContentEnd() const { return _content.eof(); }

    // Read-line tracker (ReadLineTracker.cpp): which lines of the current script the player has
    // read. Only the main parser tracks, and only in play mode.
    using ReadRange = std::map<int, int>::iterator;
    bool SaveCurReadlineTracker();
    bool LoadCurReadlineTracker();
    // The range that holds or last touched the current line, and whether the line counts as read.
    std::pair<ReadRange, bool> FindReadRange();
    // Sets the text read method for the current line and extends the read ranges.
    void CheckReadSkip();
    // readlineno, published to the core for the main parser.
    void SetReadLine(int line);

    // The saved form (ParserSave.cpp). SaveToData appends one "Parser" element; false, after a
    // failed check, when a local variable could not be written (the others are written).
    bool SaveToData(pugi::xml_node parsersNode);
    // A new parser standing where the saved one stood, not registered anywhere; empty, with an
    // error naming the element, when the element is refused (a path outside the project, an
    // unknown state or script type, a line outside the script, a missing script).
    static std::shared_ptr<Parser> CreateFromData(pugi::xml_node parserNode);

    int _readDestLine = 0;
    LineTrackVar<std::wstring> _custom_id;
    NFilepath _filepath_from_kmr_top{L"UNDEFINED"};
    std::wstringstream _content;
    std::wstring cur_cmd_text;
    LineTrackVar<CommandResult> _previous_command_result{CommandResult::success};
    LineTrackVar<bool> parsing_scenario{false};
    LineTrackVar<std::wstring> wait_btn_prefix;
    LineTrackVar<std::unordered_set<std::wstring>> _wait_obj_names;
    ParserState _ParserState = ParserState::FORBID_READ;
    std::uint8_t script_type = 0;
    double _script_delay_ms_total = 0;
    double _script_delay_ms_passed = 0;
    LineTrackVar<Vars> Variables;
    LineTrackVar<std::wstring> filepathPrefix;
    RunInfo info;

private:
    void Release(ParserState releasedFrom);
    // The line guard: true when reading stops here. A straight read goes on (in play, in the
    // next tick); a possible loop is reported once and, in play, also goes on in the next tick.
    bool MeetReadLineLimit(CParserMgr& mgr);
    // A loop reported in play; cleared when the parser next waits or ends.
    bool _loop_reported = false;
};

// The sync-command protocol. The line handling runs a command written with a leading "." through
// RunSyncCommand: the parser is in TRY_WAIT_CMDFIN while the command runs and reads on afterwards
// unless the command started an effect. An effect that lasts several frames calls
// EnterSyncCommandWait when it starts (true when the parser now waits for it) and
// ReleaseSyncCommandWait when it ends or its object goes first.
void RunSyncCommand(Parser& parser, const std::function<void()>& run);
bool EnterSyncCommandWait(Parser& parser);
void ReleaseSyncCommandWait(Parser& parser);

// The path text, then " word" when the word is not empty, then " value" for every value.
std::wstring MakeScriptStartText(const NFilepath& path, const std::wstring& word, std::vector<std::wstring> values);

} // namespace kmr

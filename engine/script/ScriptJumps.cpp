// Moving a parser to a bookmark, to a line number or into another script file, and binding the
// values of a script call to its bookmark's parameters.
//
// A line's meaning depends on what stands above it: inside a block comment nothing counts, and
// after a text line only a line written with "~" is a command again. So every move looks at the
// script from its first line. That scan is done once per script text and kept as an index (the
// state after each line and the first line of every bookmark name); a move then costs one text
// comparison instead of a re-tokenised pass over the script, which keeps a loop that jumps back
// in a long script from growing with the square of its length.

#include "script/ScriptJumps.h"

#include <memory>
#include <string_view>
#include <unordered_map>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "script/Command.h"
#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptTextBasics.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

// The commands whose names the scan tests. Held weakly by the index, so that a command manager
// rebuilt with other names (another language) makes the index stale.
struct ScanCommands {
    std::shared_ptr<NCommand> bookmark;
    std::shared_ptr<NCommand> commentBlock;
    std::shared_ptr<NCommand> textLine;
    std::shared_ptr<NCommand> textLineCont;
};

ScanCommands CurrentScanCommands() {
    KMR_CHECK(CCommandMgr::Exists());
    if (!CCommandMgr::Exists()) return {};
    const auto& commands = CCommandMgr::GetInstance()._data.commandMap;
    auto find = [&](const wchar_t* name) -> std::shared_ptr<NCommand> {
        const auto found = commands.find(name);
        return found == commands.end() ? nullptr : found->second;
    };
    return {find(L"bookmark"), find(L"/*"), find(L"\""), find(L"-\"")};
}

bool Matches(const std::shared_ptr<NCommand>& command, const std::vector<std::wstring>& tokens) {
    return command && command->checkCommandMatch(tokens);
}

// What the scan knows after a line: whether text mode is on and whether a block comment is open
// (the previous command result the reading loop would carry, comment_block while open).
struct ScanState {
    bool textMode = false;
    CommandResult comment = CommandResult::success;
};

// One line of the scan. Answers the bookmark name when the line is an examined bookmark line.
const std::wstring* ScanLine(ScanState& state, std::wstring_view raw, const ScanCommands& commands,
                             std::vector<std::wstring>& tokens) {
    const std::wstring_view trimmed = script_text::TrimLine(raw);
    if (state.comment == CommandResult::comment_block) {
        if (trimmed.size() >= 2 && trimmed.substr(trimmed.size() - 2) == L"*/") state.comment = CommandResult::success;
        return nullptr;
    }
    tokens = SplitTokens(trimmed);
    if (tokens.empty()) return nullptr;
    if (tokens.front().starts_with(L'~')) {
        tokens.front().erase(0, 1);
        state.textMode = false;
    }
    if (Matches(commands.textLine, tokens) || Matches(commands.textLineCont, tokens)) {
        state.textMode = true;
        return nullptr;
    }
    if (state.textMode) return nullptr;
    // The reading loop takes "/* note */" as complete on its line; the scan must agree, or every
    // bookmark below such a line would be hidden from jumps.
    if (Matches(commands.commentBlock, tokens) && !IsBlockCommentClosedOnLine(trimmed)) {
        state.comment = CommandResult::comment_block;
    }
    if (Matches(commands.bookmark, tokens)) return &tokens[1];
    return nullptr;
}

struct JumpIndex {
    struct Line {
        std::size_t start = 0;  // position of the line's first character in the text
        ScanState after;        // the scan's state once the line is read
    };

    std::wstring text;
    ScanState base;
    std::weak_ptr<NCommand> bookmark, commentBlock, textLine, textLineCont;
    // Line k (1-based) at k - 1. A text has at least one line: the piece after its last line
    // end, empty when the text ends with one.
    std::vector<Line> lines;
    // Bookmark name to the first line that defines it.
    std::unordered_map<std::wstring, int> bookmarks;

    bool Fits(std::wstring_view content, const ScanState& start, const ScanCommands& commands) const {
        return base.textMode == start.textMode && base.comment == start.comment &&
               bookmark.lock() == commands.bookmark && commentBlock.lock() == commands.commentBlock &&
               textLine.lock() == commands.textLine && textLineCont.lock() == commands.textLineCont &&
               content == text;
    }
};

JumpIndex BuildIndex(std::wstring_view content, const ScanState& start, const ScanCommands& commands) {
    JumpIndex index;
    index.text.assign(content);
    index.base = start;
    index.bookmark = commands.bookmark;
    index.commentBlock = commands.commentBlock;
    index.textLine = commands.textLine;
    index.textLineCont = commands.textLineCont;

    ScanState state = start;
    std::vector<std::wstring> tokens;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lineEnd = content.find(L'\n', at);
        const std::wstring_view line =
            content.substr(at, lineEnd == std::wstring_view::npos ? std::wstring_view::npos : lineEnd - at);
        const std::wstring* name = ScanLine(state, line, commands, tokens);
        index.lines.push_back({at, state});
        if (name) index.bookmarks.try_emplace(*name, static_cast<int>(index.lines.size()));
        if (lineEnd == std::wstring_view::npos) break;
        at = lineEnd + 1;
    }
    return index;
}

// Indexes by script path; a parser whose text differs from the indexed one (the editor's live
// update) replaces the entry.
std::unordered_map<std::wstring, std::shared_ptr<const JumpIndex>>& IndexCache() {
    static std::unordered_map<std::wstring, std::shared_ptr<const JumpIndex>> cache;
    return cache;
}

// Enough for every script a novel moves between; beyond it the cache starts over.
constexpr std::size_t kMaxIndexedScripts = 64;

ScanState BaseScanState(Parser& parser) {
    return {parser.parsing_scenario.GetBase(), parser._previous_command_result.GetBase()};
}

std::shared_ptr<const JumpIndex> IndexFor(Parser& parser) {
    const ScanCommands commands = CurrentScanCommands();
    const ScanState start = BaseScanState(parser);
    // A copy: not every standard library has the stream's view(), and str() is a temporary.
    const std::wstring text = parser._content.str();
    const std::wstring_view content = text;
    auto& cache = IndexCache();
    const std::wstring& key = parser._filepath_from_kmr_top.GetFilepath();
    if (auto found = cache.find(key); found != cache.end() && found->second->Fits(content, start, commands)) {
        return found->second;
    }
    if (cache.size() >= kMaxIndexedScripts) cache.clear();
    auto index = std::make_shared<const JumpIndex>(BuildIndex(content, start, commands));
    cache[key] = index;
    return index;
}

int MainParserLine() { return CParserMgr::Exists() ? CParserMgr::GetInstance().MainParserLine() : 0; }

} // namespace

void ClearScriptJumpIndex() { IndexCache().clear(); }

// The scan reads line after line up to the target; reading the target line again from its start
// leaves the stream, its end state and cur_cmd_text exactly as that scan would.
namespace {

void ReadLineAt(Parser& parser, const JumpIndex& index, int line) {
    parser._content.clear();
    parser._content.seekg(static_cast<std::streamoff>(index.lines[line - 1].start));
    std::getline(parser._content, parser.cur_cmd_text);
}

void RestartScan(Parser& parser) {
    parser._content.clear();
    parser._content.seekg(0);
    parser.cur_cmd_text.clear();
}

void WriteScanState(Parser& parser, const ScanState& state) {
    parser.parsing_scenario.getCurValForWrite() = state.textMode;
    parser._previous_command_result.getCurValForWrite() = state.comment;
}

} // namespace

bool Parser::warp_to_bookmark(const std::wstring& bookmark) {
    KMR_CHECK(!bookmark.empty());
    if (bookmark.empty()) return false;
    CheckContent();
    RestartScan(*this);
    const auto index = IndexFor(*this);
    const auto found = index->bookmarks.find(bookmark);
    if (found == index->bookmarks.end()) {
        ReadLineAt(*this, *index, static_cast<int>(index->lines.size()));
        KMR_LOG_ERROR(L"[warp_to_bookmark] bookmark: '{}' does not exist. \nscript will be in invalid state.", bookmark);
        return false;
    }
    const int line = found->second;
    KMR_LOG_INFO(L"\n[warp_to_bookmark] jumping from line:{} to found bookmark: '{}' (line:{})(main:{})",
                 info.readlineno, bookmark, line, MainParserLine());
    ReadLineAt(*this, *index, line);
    SetReadLine(line);
    WriteScanState(*this, index->lines[line - 1].after);
    return true;
}

bool Parser::warp_to_line(int line) {
    const int count = line < 0 ? 0 : line;
    RestartScan(*this);
    if (count == 0) {
        SetReadLine(0);
        WriteScanState(*this, BaseScanState(*this));
        return true;
    }
    const auto index = IndexFor(*this);
    const int last = static_cast<int>(index->lines.size());
    // One past the last line still succeeds: the parser then stands at the end of its script.
    if (count > last + 1) {
        ReadLineAt(*this, *index, last);
        KMR_LOG_ERROR(L"could not jump to line: '{}'. {}", count, _content.eof() ? L"is eof." : L"");
        return false;
    }
    const int target = count <= last ? count : last;
    ReadLineAt(*this, *index, target);
    SetReadLine(count);
    WriteScanState(*this, index->lines[target - 1].after);
    return true;
}

bool Parser::warp_to_script(const NFilepath& path, const std::wstring& bookmark) {
    SaveCurReadlineTracker();
    std::shared_ptr<NStream> stream;
    if (CStreamLoadMgr::Exists()) stream = CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData);
    if (!stream) {
        KMR_LOG_ERROR(L"[Parser::warp_to_script] FAILED! dest-script:{}, dest-bookmark:{} (could not read text file)",
                      path.GetFilepath(), bookmark);
        return false;
    }
    _custom_id.getCurValForWrite() = MakeScriptStartText(path, bookmark, {});
    _filepath_from_kmr_top = path;
    _content.clear();
    _content.str(stream->GetWideText());
    _content.seekg(0);
    SetReadLine(0);
    parsing_scenario.Reset(parsing_scenario.GetBase());
    _previous_command_result.Reset(_previous_command_result.GetBase());

    if (!bookmark.empty() && !warp_to_bookmark(bookmark)) {
        // The ranges held now are the old script's; saved later under this script's name they
        // would mark its lines read. The new script's own ranges take their place.
        LoadCurReadlineTracker();
        return false;
    }
    KMR_LOG_INFO(L"[warp_to_script] script jump complete. current_script:'{}', bookmark:'{}'", path.GetFilepath(),
                 bookmark.empty() ? std::wstring(L"N/A") : bookmark);
    LoadCurReadlineTracker();
    return true;
}

bool PushScriptVarValues(Parser& parser, const std::vector<std::wstring>& values) {
    if (CoreHelper::CoreVars().runMode.load() != kStandaloneGame) {
        KMR_LOG_INFO(L"PushScriptVarValues: {}", NHelper::JoinWithSpaces(values));
    }
    if (values.empty()) return true;

    std::wstring_view line = script_text::TrimLine(parser.cur_cmd_text);
    if (line.starts_with(L'~')) line.remove_prefix(1);
    const std::vector<std::wstring> bookmark_tokens = SplitTokens(line);
    const ScanCommands commands = CurrentScanCommands();
    if (!Matches(commands.bookmark, bookmark_tokens)) {
        ReportFailedCheck("kmr::CCommandMgr::GetInstance().Commands().bookmark->checkCommandMatch(bookmark_tokens)",
                          __FILE__, __LINE__, __func__, std::string());
        detail::BreakIfDebugging();
        return false;
    }

    for (std::size_t position = 2; position < bookmark_tokens.size(); ++position) {
        const std::wstring& name = bookmark_tokens[position];
        const std::size_t i = position - 2;
        if (!IsValidVarName(name)) {
            KMR_LOG_ERROR(L"'{}' is not a valid variable name", name);
            return false;
        }
        if (parser.Variables.getCurVal(true).vars.contains(name)) {
            KMR_LOG_ERROR(L"script var: '{}' already exists! cannot overwrite. likely due to jump with var + same name "
                          L"script var.",
                          name);
            return false;
        }
        if (const VNVar* existing = variable_sources::FindSystemVariable(name, false)) {
            KMR_LOG_ERROR(L"script var: '{}' already exists as type: {}. cannot overwrite. ", name, existing->RangeStr());
            return false;
        }
        VNVar var;
        var.range = VNVarRange::TEMP_LOCAL;
        var.value = i < values.size() ? CVarParserMgr::GetInstance().GetVarParser()->Evaluate(values[i], true)
                                      : std::make_shared<Calc::Token>();
        if (std::optional<std::wstring> place = variable_sources::CurrentLocationText()) var.created_at = *place;
        parser.Variables.getCurValForWrite().vars[name] = std::move(var);
    }
    return true;
}

} // namespace kmr

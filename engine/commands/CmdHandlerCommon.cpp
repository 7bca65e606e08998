/*
 * Guards the parser and variable singletons for command handlers, testing that each exists before
 * asking for its instance. Lookups of the current or main parser go through Parsers() and share
 * its test. A handler that flips a reading switch calls SetSystemSwitch first and
 * RecheckReadMethod after it, as the write does not itself call the check.
 */
#include "commands/CmdHandlerCommon.h"

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "scene/TileConfiguration.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/CopyOnWrite.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "vars/VNVar.h"
#include "vars/VarParserMgr.h"

namespace kmr::cmd_common {

CParserMgr* Parsers() {
    if (!CParserMgr::Exists()) return nullptr;
    CParserMgr& mgr = CParserMgr::GetInstance();
    return mgr.HasMainParser() ? &mgr : nullptr;
}

std::shared_ptr<Parser> CurParser() {
    CParserMgr* mgr = Parsers();
    return mgr ? mgr->CurParser() : nullptr;
}

std::shared_ptr<Parser> ParsingParser() {
    CParserMgr* mgr = Parsers();
    return mgr ? mgr->CurParser_Parsing_Optional() : nullptr;
}

// Skips the Parsers() test, so an id is still looked up when the manager has no main parser.
std::shared_ptr<Parser> FindParser(int uniqueId) {
    if (!CParserMgr::Exists()) return nullptr;
    return CParserMgr::GetInstance().FindParserById(uniqueId);
}

std::wstring Expanded(const std::wstring& token) {
    if (CVarParserMgr::Exists()) return CVarParserMgr::GetInstance().GetExpanded(token);
    return NHelper::StripQuotes(token);
}

std::wstring ExpandedWithParentheses(const std::wstring& token) {
    if (!CVarParserMgr::Exists()) return NHelper::StripQuotes(token);
    // As the line handling does it: a value goes in as one argument, so that the groups'
    // evaluation cannot evaluate what it holds.
    CVarParserMgr& vars = CVarParserMgr::GetInstance();
    // Braces go first, so a group is evaluated with its values already filled in; quotes come off
    // last, from the finished text.
    return NHelper::StripQuotes(vars.ExpandParentheses(vars.ExpandBracketsInCommand(token, true), true));
}

// `otherwise` comes back unchanged, so a caller can pass a value outside the four directions to
// detect a missing word.
std::int32_t FacingWord(const NHelper::TokenView& tokens, std::int32_t index, std::int32_t otherwise) {
    if (TokenIsKeyword(tokens, index, cmd_option::kLeft)) return kTileDirectionLeft;
    if (TokenIsKeyword(tokens, index, cmd_option::kRight)) return kTileDirectionRight;
    if (TokenIsKeyword(tokens, index, cmd_option::kUp)) return kTileDirectionUp;
    if (TokenIsKeyword(tokens, index, cmd_option::kDown)) return kTileDirectionDown;
    return otherwise;
}

CommandResult RunLineNow(const std::wstring& line, std::int32_t parseType, int parserUniqueId) {
    return ParseHandler(line, parseType).ParseLine(parserUniqueId);
}

void SetSystemSwitch(const std::wstring& name, bool on) {
    // Taken for writing before the lookup, so the iterator belongs to the same table that is
    // changed.
    ScriptVars::UserVars& table = CoreHelper::ScriptVars().Variables.getCurValForWrite().Write();
    if (auto found = table.find(name); found != table.end()) {
        found->second.SetFromBool(on);
    } else {
        // Reached only when the name is absent, so emplace cannot be dropped as a duplicate.
        table.emplace(name, VNVar(on, VNVarRange::SYSTEM));
    }
}

void RecheckReadMethod() {
    if (CParserMgr* parsers = Parsers()) {
        // Without a main parser nothing happens, so callers need no test of their own.
        if (const auto main = parsers->MainParser()) main->CheckReadSkip();
    }
}

} // namespace kmr::cmd_common

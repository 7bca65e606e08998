#include "commands/CmdHandlerCommon.h"

#include "core/CoreHelper.h"
#include "foundation/Helper.h"
#include "script/ParseHandler.h"
#include "script/ParserMgr.h"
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

std::shared_ptr<Parser> FindParser(int uniqueId) {
    if (!CParserMgr::Exists()) return nullptr;
    return CParserMgr::GetInstance().FindParserById(uniqueId);
}

std::wstring Expanded(const std::wstring& token) {
    if (CVarParserMgr::Exists()) return CVarParserMgr::GetInstance().GetExpanded(token);
    return NHelper::StripQuotes(token);
}

bool IsPlayMode() { return CoreHelper::CoreVars().gameplaymode; }

CommandResult RunLineNow(const std::wstring& line, std::int32_t parseType, int parserUniqueId) {
    return ParseHandler(line, parseType).ParseLine(parserUniqueId);
}

} // namespace kmr::cmd_common

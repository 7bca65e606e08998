// The wait of a "." line for its first tween, and the binding of tweens to their parser.

#include "tween/TweenSync.h"

#include <memory>

#include "foundation/Log.h"
#include "scene/TweenInfo.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"

namespace kmr {

namespace {

// Both accessors report a failed check on an empty parser stack; tweens made without a
// script (tests, tools, a load) have nothing to bind to and that is no fault.
std::shared_ptr<Parser> ParsingParser() {
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return nullptr;
    return CParserMgr::GetInstance().CurParser_Parsing_Optional();
}

std::shared_ptr<Parser> ParserById(std::int32_t id) {
    if (!CParserMgr::Exists()) return nullptr;
    return CParserMgr::GetInstance().FindParserById(id);
}

} // namespace

bool finalise_parser_sync_cmd_state(Parser& parser) {
    if (parser.getParserState() != ParserState::TRY_WAIT_CMDFIN) return false;
    KMR_LOG_DEBUG(L"finalise_parser_sync_cmd_state done.  source_parser_p: '{}'", parser.info.unique_id);
    parser.setParserState(ParserState::WAIT_CMDFIN);
    return true;
}

bool finalise_parser_sync_cmd_state() {
    const auto parser = ParsingParser();
    return parser && finalise_parser_sync_cmd_state(*parser);
}

bool IsParserSyncPending() {
    const auto parser = ParsingParser();
    return parser && parser->getParserState() == ParserState::TRY_WAIT_CMDFIN;
}

bool release_parser_sync_cmd_state_if_needed(const TweenInfo& tweenInfo) {
    if (!tweenInfo.isSyncCmd || !CParserMgr::Exists()) return false;
    const auto parser = ParserById(tweenInfo.source_script_id);
    if (!parser || parser->getParserState() != ParserState::WAIT_CMDFIN) return false;
    KMR_LOG_DEBUG(L"release_parser_sync_cmd_state_if_needed complete.  source_parser_p: '{}'", parser->info.unique_id);
    Parser& source_parser = *parser;
    KMR_CHECK(source_parser.setParserState(ParserState::PARSE_CONT));
    return true;
}

TweenInfo& TweenInfo::BindSourceParser(std::optional<std::int32_t> parserUniqueId) {
    const auto parser = parserUniqueId ? ParserById(*parserUniqueId) : ParsingParser();
    if (!parser) return *this;
    source_script_custom_id = parser->_custom_id.getCurVal(true);
    source_script_id = parser->info.unique_id;
    if (parser->getParserState() == ParserState::TRY_WAIT_CMDFIN) {
        isSyncCmd = true;
        TrySyncWithParser();
    }
    return *this;
}

bool TweenInfo::TrySyncWithParser() {
    if (!isSyncCmd) return false;
    const auto parser = ParserById(source_script_id);
    if (!parser || !finalise_parser_sync_cmd_state(*parser)) {
        isSyncCmd = false;
        return false;
    }
    KMR_LOG_INFO(L"sync tween on: '{}'", GetTargetName());
    return true;
}

} // namespace kmr

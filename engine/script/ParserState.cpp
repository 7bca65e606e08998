#include "script/ParserState.h"

#include <string>

namespace kmr {

std::wstring ParserStateToString(ParserState state) {
    switch (state) {
    case ParserState::FORBID_READ: return L"FORBID_READ";
    case ParserState::PARSE_CONT: return L"PARSE_CONT";
    case ParserState::PARSE_FIN: return L"PARSE_FIN";
    case ParserState::PARSE_SCRIPT_FIN: return L"PARSE_SCRIPT_FIN";
    case ParserState::PARSE_FIN_MAYBE_INFINITE_LOOP: return L"PARSE_FIN_MAYBE_INFINITE_LOOP";
    case ParserState::PARSE_CUT_TEXT_OVERFLOW: return L"PARSE_CUT_TEXT_OVERFLOW";
    case ParserState::TRY_WAIT_CMDFIN: return L"TRY_WAIT_CMDFIN";
    case ParserState::WAIT_TIME: return L"WAIT_TIME";
    case ParserState::WAIT_CMDFIN: return L"WAIT_CMDFIN";
    case ParserState::WAIT_EXTERNAL_SCRIPT_FINISH: return L"WAIT_EXTERNAL_SCRIPT_FINISH";
    case ParserState::WAIT_BTNSEL: return L"WAIT_BTNSEL";
    case ParserState::WAIT_TWEEN_FINISH: return L"WAIT_TWEEN_FINISH";
    case ParserState::WAIT_ANIMATION_FINISH: return L"WAIT_ANIMATION_FINISH";
    case ParserState::WAIT_OBJECT_DESTRUCTION: return L"WAIT_OBJECT_DESTRUCTION";
    case ParserState::WAIT_MSGBOXSEL: return L"WAIT_MSGBOXSEL";
    case ParserState::WAIT_TEXTDISPLAYFIN: return L"WAIT_TEXTDISPLAYFIN";
    case ParserState::WAIT_MOVIEFIN: return L"WAIT_MOVIEFIN";
    case ParserState::WAIT_MOVIEFIN_FREE: return L"WAIT_MOVIEFIN_FREE";
    case ParserState::WAIT_TEXTINPUT: return L"WAIT_TEXTINPUT";
    case ParserState::WAIT_CORE_UPDATE: return L"WAIT_CORE_UPDATE";
    case ParserState::WAIT_ASYNC_RESOURCE_FETCH: return L"WAIT_ASYNC_RESOURCE_FETCH";
    case ParserState::WAIT_THREADED_RESOURCE_FETCH: return L"WAIT_THREADED_RESOURCE_FETCH";
    case ParserState::WAIT_PREVENTCONTINUEREAD: return L"WAIT_PREVENTCONTINUEREAD";
    case ParserState::WAIT_PARSE_EVENT: return L"WAIT_PARSE_EVENT";
    // A state that can be entered must be nameable in the logs that report it.
    case ParserState::WAIT_STATE_UPDATE: return L"WAIT_STATE_UPDATE";
    case ParserState::PARALLEL_SCRIPT_YIELD: return L"PARALLEL_SCRIPT_YIELD";
    case ParserState::ENGINE_STATE_YIELD: return L"ENGINE_STATE_YIELD";
    }
    return L"INVALID: " + std::to_wstring(static_cast<int>(state));
}

bool IsWaitState(ParserState state) {
    const int v = static_cast<int>(state);
    return v >= 8 && v <= 27;
}

} // namespace kmr

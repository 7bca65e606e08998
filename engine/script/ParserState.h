#pragma once
// The reading state of one parser, one byte. Values 8 to 29 are waits: the parser reads no line
// until whoever ends the wait sets PARSE_CONT again.

#include <cstdint>
#include <string>

namespace kmr {

enum class ParserState : std::uint8_t {
    FORBID_READ = 0,
    PARSE_CONT = 1,
    PARSE_FIN = 2,
    PARSE_SCRIPT_FIN = 3,
    PARSE_FIN_MAYBE_INFINITE_LOOP = 4,
    PARSE_CUT_TEXT_OVERFLOW = 5,
    TRY_WAIT_CMDFIN = 6,
    WAIT_TIME = 9,
    WAIT_CMDFIN = 10,
    WAIT_EXTERNAL_SCRIPT_FINISH = 11,
    WAIT_BTNSEL = 12,
    WAIT_TWEEN_FINISH = 13,
    WAIT_ANIMATION_FINISH = 14,
    WAIT_OBJECT_DESTRUCTION = 15,
    WAIT_MSGBOXSEL = 16,
    WAIT_TEXTDISPLAYFIN = 17,
    WAIT_MOVIEFIN = 18,
    WAIT_MOVIEFIN_FREE = 19,
    WAIT_TEXTINPUT = 20,
    WAIT_CORE_UPDATE = 21,
    WAIT_ASYNC_RESOURCE_FETCH = 22,
    WAIT_THREADED_RESOURCE_FETCH = 23,
    WAIT_PREVENTCONTINUEREAD = 24,
    WAIT_PARSE_EVENT = 25,
    WAIT_STATE_UPDATE = 26,
    PARALLEL_SCRIPT_YIELD = 28,
    ENGINE_STATE_YIELD = 29,
};

// The state's name; "INVALID: n" for a number that names no state.
std::wstring ParserStateToString(ParserState state);
// Values 8 to 27: the parser waits for something outside the script.
bool IsWaitState(ParserState state);

} // namespace kmr

#pragma once
// A script line written with a leading "." waits for the first tween its command starts. The
// line handling puts the parser into TRY_WAIT_CMDFIN before the command runs; the first tween
// bound then turns that into WAIT_CMDFIN (so later tweens of the line are not waited for), and
// the tween's end, its removal or its object's termination sets the parser back to PARSE_CONT.
// A line whose command starts no tween is not held: the line handling reads on after it.
// Engine thread only.

namespace kmr {

class Parser;
struct TweenInfo;

// The parser that is parsing a line (or the given one) takes the wait when it is trying one.
bool finalise_parser_sync_cmd_state();
bool finalise_parser_sync_cmd_state(Parser& parser);
// Whether the parser that is parsing a line is trying a "." line.
bool IsParserSyncPending();
// Sets the tween's waiting parser back to reading, when the tween is a sync tween and that
// parser still waits. True when it did.
bool release_parser_sync_cmd_state_if_needed(const TweenInfo& tweenInfo);

} // namespace kmr

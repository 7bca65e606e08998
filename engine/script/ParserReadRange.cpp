// The read tracker's side of the reading loop, in its least form: the recorded ranges are
// looked up, and the text read method is left as it is. The read tracker's own build replaces
// this file.

#include "script/Parser.h"

namespace kmr {

void Parser::CheckReadSkip() {}

bool Parser::FindReadRange(int line) {
    // Ranges are kept by their first line; the one that starts at or before the line decides.
    auto range = info.readlineTracker.upper_bound(line);
    if (range == info.readlineTracker.begin()) return false;
    --range;
    return line <= range->second;
}

} // namespace kmr

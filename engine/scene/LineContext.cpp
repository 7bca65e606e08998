/*
 * Replaces the line hooks as one set and routes line moves through them.
 */
#include "scene/LineContext.h"

namespace kmr {

void SetLineContextSource(const LineContextSource& source) { detail::g_lineContextSource = source; }

void LineContextSetCurLine(std::int32_t line) {
    if (detail::g_lineContextSource.setCurScriptLine) {
        detail::g_lineContextSource.setCurScriptLine(line);
    } else {
        // LineContextCurLine returns this only while no curScriptLine reader is installed.
        detail::g_lineContext.curScriptLine = line;
    }
}

} // namespace kmr

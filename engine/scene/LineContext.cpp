#include "scene/LineContext.h"

namespace kmr {

namespace {
LineContext g_context;
LineContextSource g_source;
} // namespace

LineContext& SceneLineContext() { return g_context; }

void SetLineContextSource(const LineContextSource& source) { g_source = source; }

std::int32_t LineContextCurLine() {
    return g_source.curScriptLine ? g_source.curScriptLine() : g_context.curScriptLine;
}

void LineContextSetCurLine(std::int32_t line) {
    if (g_source.setCurScriptLine) {
        g_source.setCurScriptLine(line);
    } else {
        g_context.curScriptLine = line;
    }
}

bool LineContextPlayMode() { return g_source.gameplaymode ? g_source.gameplaymode() : g_context.gameplaymode; }

std::int32_t LineContextPlayLine() {
    return g_source.gamemode_triggerline ? g_source.gamemode_triggerline() : g_context.gamemode_triggerline;
}

std::int32_t LineTrackWriteKey() { return LineContextPlayMode() ? LineContextPlayLine() + 1 : LineContextCurLine(); }

} // namespace kmr

#pragma once
// The three values that decide which script line a line-tracked value reads and writes.
//
// They belong to the core: the main parser's current line, and the CoreVars flags
// `gameplaymode` and `gamemode_triggerline`. The scene only reads them, afresh on every access.
// Until the core installs its readers with SetLineContextSource (GetCurScriptLine, IsPlayMode
// and GetPlayTrackLine of the script side), they come from the plain record SceneLineContext(),
// which tests set directly.
//
// Engine thread only.

#include <cstdint>

namespace kmr {

struct LineContext {
    // Main parser's current line; 0 when there is no parser manager or it holds no parser.
    std::int32_t curScriptLine = 0;
    // CoreVars::gameplaymode: the stand-alone game, or the editor's test play.
    bool gameplaymode = false;
    // CoreVars::gamemode_triggerline: the line test play started on (0 from start-up).
    std::int32_t gamemode_triggerline = 0;
};

// Readers the core installs so the values never go stale; a null member falls back to the
// matching field of SceneLineContext().
struct LineContextSource {
    std::int32_t (*curScriptLine)() = nullptr;
    bool (*gameplaymode)() = nullptr;
    std::int32_t (*gamemode_triggerline)() = nullptr;
    // Moves the main parser to a line (the object manager's reset of the tree to a line).
    void (*setCurScriptLine)(std::int32_t line) = nullptr;
};

namespace detail {
// Every phase of every object asks for the line several times: the readers are inline.
inline LineContext g_lineContext;
inline LineContextSource g_lineContextSource;
} // namespace detail

// The fallback record. Reset it (= {}) between tests.
inline LineContext& SceneLineContext() { return detail::g_lineContext; }

// Installs the core's readers; pass {} to go back to the fallback record.
void SetLineContextSource(const LineContextSource& source);

// The main parser's current line (the erase line outside play mode).
inline std::int32_t LineContextCurLine() {
    const auto reader = detail::g_lineContextSource.curScriptLine;
    return reader ? reader() : detail::g_lineContext.curScriptLine;
}
// Sets the main parser's current line.
void LineContextSetCurLine(std::int32_t line);
// True while the engine runs the game: writes go to one key and nothing is erased.
inline bool LineContextPlayMode() {
    const auto reader = detail::g_lineContextSource.gameplaymode;
    return reader ? reader() : detail::g_lineContext.gameplaymode;
}
// The line test play started on; in play mode every write goes to this line + 1.
inline std::int32_t LineContextPlayLine() {
    const auto reader = detail::g_lineContextSource.gamemode_triggerline;
    return reader ? reader() : detail::g_lineContext.gamemode_triggerline;
}
// The key a write lands on: LineContextPlayLine() + 1 in play mode, else LineContextCurLine().
inline std::int32_t LineTrackWriteKey() { return LineContextPlayMode() ? LineContextPlayLine() + 1 : LineContextCurLine(); }

} // namespace kmr

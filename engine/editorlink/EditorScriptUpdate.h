#pragma once
// The engine side of the editor's live preview: every cursor move or edit in a script tab brings
// the engine to the state after the cursor line, rolling back only as far as the change needs.
//
//   PendingScriptUpdate request{L"start.txt", text, 12, true};
//   if (UpdateEditorScript_Internal(request, pending, releaseCache) == ScriptUpdateResult::applied)
//       ...ask for a snapshot...
//
// During test play a request is only kept (merged into `pending`) until play stops; the editor
// applies it then. Engine thread only; the editor owns `pending` and hands it in by reference.

#include <cstdint>
#include <memory>
#include <string>

namespace KmrCoreConnector {

// A request of the live preview, and the one request kept while test play runs.
struct PendingScriptUpdate {
    // The tab's name: a path below "Scripts/", or a project path beginning with "/".
    std::wstring scriptName;
    // The editor's whole text, lines separated by line feeds.
    std::wstring scriptText;
    // 1-based cursor line; -1 reads on until the parser stops by itself.
    std::int32_t line = -1;
    // A text change (true) rather than a cursor move.
    bool force = false;
};

enum class ScriptUpdateResult {
    kept,         // test play runs: merged into the pending update
    previewOff,   // real-time preview is switched off on the engine side
    refusedName,  // the tab's name is no project path (logged)
    unchanged,    // the preview already stands on that line of that script
    invalidLine,  // a line of 0 or below other than -1 (logged)
    applied,      // rolled back and read up to the line
};

// The number of the last line that is equal in both texts and followed by a line feed in both,
// never above `limit`; 0 when the first lines differ or either text is empty. A carriage return
// is part of its line.
int oldNewScriptSameUntilLine(const std::wstring& oldText, const std::wstring& newText, int limit);
// The same against the main parser's text, limited by the line it has read.
int oldNewScriptSameUntilLine(const std::wstring& newText);

// The engine's project path of a tab name: "/Scripts/" + name, or the name itself when it is a
// project path ("/Plugins/ui.lua"). Empty, after a log line, when the name would leave the
// project. No path prefix or variable expansion applies: a tab name is no script text.
std::wstring ScriptProjectPathOfTab(const std::wstring& name);

// The update job. `releaseCacheOnTabChange` releases what no object uses any more after a
// request that changed the script file.
ScriptUpdateResult UpdateEditorScript_Internal(const PendingScriptUpdate& request,
                                               std::unique_ptr<PendingScriptUpdate>& pending,
                                               bool releaseCacheOnTabChange);

} // namespace KmrCoreConnector

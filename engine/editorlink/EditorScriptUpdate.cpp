#include "editorlink/EditorScriptUpdate.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "commands/CommandHandlers.h"
#include "editorlink/CoreConnectorEngine.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "core/VNLayerMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "script/ParserMgr.h"

namespace KmrCoreConnector {

namespace {

using kmr::NFilepath;

// A tab's engine path. Built here rather than as a script command's argument would be: a tab
// name is no script text, so no path prefix of the running parser and no variable expansion
// may change which file it names.
std::optional<NFilepath> ScriptPathOfTab(const std::wstring& name) {
    const std::wstring full = !name.empty() && name.front() == L'/' ? name : L"/Scripts/" + name;
    const char* reason = kmr::ProjectPathRefusal(name);
    if (!reason) reason = kmr::ProjectPathRefusal(full);
    if (!reason && name.empty()) reason = "it is empty";
    if (reason) {
        KMR_LOG_ERROR(L"[CoreConnector::UpdateEditorScript] script name refused: '{}' ({})", name,
                      NHelper::Utf8ToWString(reason));
        return std::nullopt;
    }
    return NFilepath(full);
}

} // namespace

std::wstring ScriptProjectPathOfTab(const std::wstring& name) {
    const std::optional<NFilepath> path = ScriptPathOfTab(name);
    return path ? path->GetFilepath() : std::wstring();
}

namespace {

void KeepWhilePlaying(const PendingScriptUpdate& request, std::unique_ptr<PendingScriptUpdate>& pending) {
    if (!pending) pending = std::make_unique<PendingScriptUpdate>();
    // A text change survives later cursor moves in the same script; another script's request
    // replaces it whole.
    const bool sameName = pending->scriptName == request.scriptName;
    const bool force = sameName ? pending->force || request.force : request.force;
    *pending = request;
    pending->force = force;
}

} // namespace

int oldNewScriptSameUntilLine(const std::wstring& oldText, const std::wstring& newText, int limit) {
    std::wistringstream oldLines(oldText);
    std::wistringstream newLines(newText);
    std::wstring oldLine;
    std::wstring newLine;
    int n = 0;
    // A line counts once the next read succeeded in both texts, so a last line that ends the
    // text without a line feed is read again.
    while (oldLine == newLine && oldLines.good() && newLines.good() && n <= limit) {
        std::getline(oldLines, oldLine);
        std::getline(newLines, newLine);
        ++n;
    }
    return std::max(n - 1, 0);
}

int oldNewScriptSameUntilLine(const std::wstring& newText) {
    auto main = kmr::CParserMgr::GetInstance().MainParser();
    return oldNewScriptSameUntilLine(main->GetContent(), newText, main->info.readlineno);
}

ScriptUpdateResult UpdateEditorScript_Internal(const PendingScriptUpdate& request,
                                               std::unique_ptr<PendingScriptUpdate>& pending,
                                               bool releaseCacheOnTabChange) {
    auto& vars = kmr::CoreHelper::CoreVars();
    if (vars.gameplaymode.load()) {
        KeepWhilePlaying(request, pending);
        return ScriptUpdateResult::kept;
    }
    if (!kmr::CVNLayerMgr::Exists() || !kmr::CVNLayerMgr::GetInstance()._realtimePreviewOn.load()) {
        return ScriptUpdateResult::previewOff;
    }
    if (!kmr::CParserMgr::Exists() || !kmr::CParserMgr::GetInstance().HasMainParser()) {
        KMR_CHECK(kmr::CParserMgr::Exists() && kmr::CParserMgr::GetInstance().HasMainParser());
        return ScriptUpdateResult::previewOff;
    }
    const std::optional<NFilepath> path = ScriptPathOfTab(request.scriptName);
    if (!path) return ScriptUpdateResult::refusedName;

    kmr::CParserMgr& parsers = kmr::CParserMgr::GetInstance();
    const std::int32_t line = request.line;
    if (auto current = parsers.CurParser();
        current && current->_filepath_from_kmr_top == *path && current->info.readlineno == line && !request.force) {
        return ScriptUpdateResult::unchanged;
    }
    if (line != -1 && line <= 0) {
        KMR_LOG_ERROR(L"[CoreConnector::UpdateEditorScript] Invalid lineno argument: {} [return]", line);
        return ScriptUpdateResult::invalidLine;
    }

    parsers.pop_to_MainParser();
    if (kmr::CoreMgr::Exists()) kmr::CoreMgr::GetInstance().RemoveEventFunctions({});
    vars.engineState = kmr::EngineState::normal;

    auto main = parsers.MainParser();
    const bool fileChanged = *path != main->_filepath_from_kmr_top;
    if (request.force || fileChanged) {
        KMR_LOG_INFO(
            L"[CoreConnector::UpdateEditorScript:reset-script] dest filename:{}, dest lineno:{}, CurParser.readlineno:{}",
            path->GetFilepath(), line, main->info.readlineno);
        int keep = oldNewScriptSameUntilLine(request.scriptText);
        KMR_LOG_INFO(L"[CoreConnector::UpdateEditorScript] oldNewScriptSameUntilLine:{}", keep);
        // A difference below the cursor (a replace-all, an undo, a reload) must not leave the
        // preview past the cursor line.
        if (line != -1) keep = std::min(keep, line - 1);
        main->reset_with_content(*path, request.scriptText);
        ResetToLine(keep);
    } else {
        KMR_LOG_INFO(L"[CoreConnector::UpdateEditorScript:same-script] dest filename:{}, dest lineno:{}",
                     request.scriptName, line);
        // A cursor at or above the line read rolls back to just before it, so it is read again.
        if (line != -1 && main->info.readlineno >= line) ResetToLine(line - 1);
    }

    parsers.SetParserIndex(0);
    main->ReadScript(line);
    parsers.TopMostParserForRead();

    if (fileChanged && releaseCacheOnTabChange) kmr::NCommands::Execute_releaseUnusedMemory(kmr::ParseInfo{});
    return ScriptUpdateResult::applied;
}

} // namespace KmrCoreConnector

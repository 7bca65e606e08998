/*
 * Switches the engine between editing, running and paused test play, and puts it at a given script
 * line. The number of novel states tells the modes apart: one while editing, two during test play,
 * and a start or stop checks that count before it changes anything. A start keeps the parser's
 * line in gamemode_triggerline; the stop drops the copied state, hands that line to ResetToLine
 * and then sets it to -1.
 */
#include "editorlink/CoreConnectorEngine.h"

#include <memory>
#include <string>

#include "core/AppServices.h"
#include "core/NovelStateSwitch.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "text/BacklogLink.h"
#include "render/ResourceRelease.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "foundation/RunMode.h"

namespace KmrCoreConnector {

using kmr::CoreHelper::CoreVars;
using kmr::EngineState;

namespace {

// Returns false so that a caller can report and leave in one statement. The line comes in as an
// argument because __LINE__ in here would name this helper instead of the check that failed.
bool Refuse(const char* condition, int line) {
    kmr::ReportFailedCheck(condition, __FILE__, line, "TogglePlay_Internal", std::string());
    kmr::detail::BreakIfDebugging();
    return false;
}

void ResetClocks() {
    if (kmr::CTimeMgr::Exists()) kmr::CTimeMgr::GetInstance().ResetClocks();
}

// Null covers both a missing parser manager and a manager without a main parser, so callers need
// one test.
std::shared_ptr<kmr::Parser> MainParserOrNull() {
    if (!kmr::CParserMgr::Exists() || !kmr::CParserMgr::GetInstance().HasMainParser()) return nullptr;
    return kmr::CParserMgr::GetInstance().MainParser();
}

// The root's latest state version, after dropping those past the current line; -1 when none.
std::int32_t RootStateLine() {
    auto* root = dynamic_cast<kmr::NRoot*>(kmr::CoreHelper::Entities().pRoot.get());
    return root ? root->GetStateCurLine() : -1;
}

// Test play starts from the main parser's current line, on a copy of the edited state.
bool StartTestPlay() {
    auto& vars = CoreVars();
    // Both checks come before the first write, so a refused start leaves the play mode, the engine
    // state and the trigger line as they were.
    if (kmr::CoreHelper::VNStateCount() != 1) return Refuse("state_count == 1", __LINE__);
    auto main = MainParserOrNull();
    if (!main) return Refuse("kmr::CParserMgr::GetInstance().HasMainParser()", __LINE__);

    vars.gamemode_triggerline = main->info.readlineno;
    vars.engineState = EngineState::normal;
    vars.gameplaymode = true;
    kmr::CoreHelper::PushVNStateCopy();
    // With a trigger line of 12 the root has to stand at 13, the line that runs next. A missing
    // root yields -1 and is reported here too.
    if (RootStateLine() != vars.gamemode_triggerline + 1) {
        // Reported and carried on: the test play still runs, only from a scene that was not
        // brought to its line.
        kmr::ReportFailedCheck("root->GetStateCurLine() == corevars.gamemode_triggerline + 1", __FILE__, __LINE__,
                               "TogglePlay_Internal", std::string());
        kmr::detail::BreakIfDebugging();
    }
    ResetClocks();
    main->setParserState(kmr::ParserState::PARSE_CONT);
    return true;
}

bool StopTestPlay() {
    auto& vars = CoreVars();
    if (kmr::CoreHelper::VNStateCount() != 2) return Refuse("state_count == 2", __LINE__);
    vars.engineState = EngineState::normal;
    // The copy has to go before ResetToLine, which would otherwise roll back the state about to be
    // dropped. Play mode also ends first, because the reset clears rollback points only outside
    // it.
    kmr::CoreHelper::RevertVNState();
    vars.gameplaymode = false;
    ResetToLine(vars.gamemode_triggerline);
    vars.gamemode_triggerline = -1;
    ResetClocks();
    return true;
}

} // namespace

bool TogglePlay_Internal(std::int32_t wanted_state) {
    auto& vars = CoreVars();
    if (vars.runMode.load() == kmr::kStandaloneGame) return false;

    switch (wanted_state) {
    case kPlayRunning:
        // Inside test play this request means resume, outside it a fresh start. A resume expects a
        // paused engine, and one already running returns without a log line.
        if (vars.gameplaymode.load()) {
            const EngineState state = vars.engineState.load();
            if (state == EngineState::normal) return true;
            if (state != EngineState::paused) return Refuse("engineState == kmr::EngineState::paused", __LINE__);
            vars.engineState = EngineState::normal;
            kmr::GetAppServices().ReleaseAllKeys();
        } else if (!StartTestPlay()) {
            return false;
        } else {
            kmr::Release_UnusedResources(false);
        }
        break;
    // Play mode is not looked at, so the engine can be paused while editing as well.
    case kPlayPaused: {
        const EngineState state = vars.engineState.load();
        if (state == EngineState::paused) return true;
        if (state != EngineState::normal) return Refuse("engineState == kmr::EngineState::normal", __LINE__);
        vars.engineState = EngineState::paused;
        break;
    }
    case kPlayEditing:
        if (!vars.gameplaymode.load()) return true;
        if (!StopTestPlay()) return false;
        // What the test play loaded and nothing uses any more goes.
        kmr::Release_UnusedResources(false);
        break;
    default:
        return Refuse("false", __LINE__);
    }

    // Reached only after a switch was carried out; a request for the state already held has
    // returned above.
    KMR_LOG_INFO(L"[TogglePlay] Updating editor state to: {}", wanted_state);
    return true;
}

void RequestPreviewFrame() { kmr::RequestFrame(); }

void ResetToLine(std::int32_t line) {
    const std::int32_t target = line + 1 > 0 ? line + 1 : 1;

    if (auto main = MainParserOrNull()) {
        // A failed jump is only logged. The rollback below still runs with the same target.
        if (!main->JumpToLine(target)) {
            KMR_LOG_WARNING(L"ResetToLine: line {} lies beyond the end of the script '{}'", target,
                            main->_filepath_from_kmr_top.GetFilepath());
        }
    }
    if (kmr::CoreHelper::SysVars_Exists()) kmr::CoreHelper::SysVars().EraseFutureVersions();
    // A rollback point holds the game as it was at some later line: outside play mode it no
    // longer belongs to the reset game.
    if (kmr::CGameStateMgr::Exists()) kmr::CGameStateMgr::GetInstance().ClearRollbackPointsIfNotPlaying();
    if (kmr::CObjMgr::Exists()) kmr::CObjMgr::GetInstance().RemoveEntitiesFromLine(target);
    if (kmr::CoreMgr::Exists() && kmr::CTimeMgr::Exists()) kmr::CoreMgr::GetInstance().UpdateManagers(0);

    // Tests the line passed in, not the target: 0 and below mean a reset to the start, while 1
    // already keeps the backlog.
    if (line <= 0 && kmr::CoreHelper::VNStateCount() > 0) {
        const auto& backlog = kmr::CoreHelper::Entities().pBacklog;
        const auto& reset = kmr::GetBacklogLink().ResetBacklog;
        if (backlog && reset) reset(*backlog);
    }
}

} // namespace KmrCoreConnector

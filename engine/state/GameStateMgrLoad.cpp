// Loading and rollback: a save slot or rollback point turned back into the running game.
//
// Nothing running changes until the stored document was read and checked whole, and every piece
// a restore replaces is only kept aside until all of them were built: a save that fails anywhere
// before the commit leaves the game exactly as it was, and no line of the old scene runs.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SaveSlotFile.h"
#include "foundation/SaveWrites.h"
#include "foundation/SavedValue.h"
#include "foundation/Scrambler.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "runtime/EventFunctionQueues.h"
#include "runtime/TimeMgr.h"
#include "scene/ObjMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptEvents.h"
#include "state/CurrentState.h"
#include "state/GameStateMgr.h"
#include "foundation/SaveDocumentCheck.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "vars/CSVMgr.h"

namespace kmr {

namespace {

namespace fs = std::filesystem;

// What a restore has replaced so far, each with what puts the running piece back. Dropping the
// list is the commit: the kept pieces go with it, silently.
class KeptPieces {
public:
    void Keep(std::function<void()> putBack) {
        if (putBack) _putBacks.push_back(std::move(putBack));
    }
    // Newest first, so every piece goes back over the state it was taken from.
    void PutBack() {
        for (auto it = _putBacks.rbegin(); it != _putBacks.rend(); ++it) (*it)();
        _putBacks.clear();
    }
    void Commit() { _putBacks.clear(); }

private:
    std::vector<std::function<void()>> _putBacks;
};

std::wstring StoredName(const NFilepath& slot) {
    return NHelperXML::GetStoredFilepath(NFilepath(slot.GetFilepath() + L".xml")).GetFilepath();
}

} // namespace

bool CGameStateMgr::loadSaveData(const NFilepath& slot) {
    kmr::CoreVars& vars = CoreHelper::CoreVars();
    // Two loads on one line, or a "load" handler that loads again: the one under way stands, and
    // the script is told why the other did not run.
    if (vars.engineState.load() == EngineState::loadPending || _restoring > 0) {
        KMR_LOG_ERROR(L"load refused. slot: '{}': a load is already under way", StoredName(slot));
        return false;
    }
    if (vars.engineState.load() != EngineState::normal) {
        KMR_LOG_ERROR(L"load refused. slot: '{}': the engine is drawing a save's picture", StoredName(slot));
        return false;
    }
    if (!CoreHelper::EventFunctionsOrNull()) {
        ReportCheck("CoreHelper::EventFunctionsOrNull()", __FILE__, __LINE__, "loadSaveData");
        return false;
    }
    vars.engineState = EngineState::loadPending;
    // Stored off the engine thread, after the saves queued before; the slot's read does not
    // wait for it.
    if (std::function<bool()> write = GlobalVariablesWrite(false)) PostSaveWrite(std::move(write), false);
    // An engine job: no purge (screen-space end, final jump, a load's own) drops it, so the
    // engine never waits for a load that will not come. Also in tool mode, where restoring now
    // would destroy the parsers of the very line that asked for it.
    CoreHelper::PushEventFunction(EventFunction::ForEngine([slot] { load_slot_file(slot); }),
                                  EventFunctionPushMode::append);
    return true;
}

bool CGameStateMgr::load_slot_file(const NFilepath& slot) {
    const auto started = std::chrono::steady_clock::now();
    const NFilepath docPath(slot.GetFilepath() + L".xml");
    std::string reason;
    bool restored = false;
    {
        std::string bytes;
        auto doc = std::make_unique<pugi::xml_document>();
        if (ReadSaveSlotFile(docPath, bytes, reason) && ParseAndCheckSaveDocument(bytes, *doc, reason)) {
            bytes = std::string();
            restored = execute_load(*doc, false, &reason);
        }
    }
    CoreHelper::CoreVars().engineState = EngineState::normal;
    NHelper::CalcTimePassed(started, L"load: engine thread. " + docPath.GetFilepath());
    if (!restored) KMR_LOG_ERROR(L"load failed. slot: '{}': {}", StoredName(slot), NHelper::Utf8ToWString(reason));
    return restored;
}

bool CGameStateMgr::execute_load(pugi::xml_document& doc, bool rollback, std::string* reason) {
    return restore(doc, rollback, reason, nullptr);
}

bool CGameStateMgr::KeepRestoredPoint(const RollbackPoint& restored) {
    if (!CoreHelper::IsPlayMode()) return true;
    RollbackPoint point;
    point.name = GetRollbackPointName().GetFilepath();
    point.packed = restored.packed;
    point.bytes = restored.bytes;
    StoreRollbackPoint(std::move(point));
    TrimRollbackPoints();
    return true;
}

bool CGameStateMgr::restore(pugi::xml_document& doc, bool rollback, std::string* reason, const RollbackPoint* restored) {
    kmr::CoreVars& vars = CoreHelper::CoreVars();
    // Counted on the manager only while it exists: a restore never replaces it.
    struct Restoring {
        Restoring() {
            if (Exists()) ++GetInstance()._restoring;
        }
        ~Restoring() {
            if (Exists()) --GetInstance()._restoring;
        }
    } restoring;
    KeptPieces kept;
    // Every reader reports the first value it cannot use here; that one names the refusal. It
    // closes at the commit: what runs after it reports as anywhere else.
    std::optional<SavedReadScope> scope;
    scope.emplace();
    const SavedReadScope& values = *scope;
    const auto refuse = [&](std::string why) {
        kept.PutBack();
        vars.engineState = EngineState::normal;
        if (reason) *reason = values.Failed() ? values.Reason() : std::move(why);
        return false;
    };

    std::string why;
    if (!CheckSaveDocument(doc, why)) return refuse(std::move(why));
    if (!Exists() || !CParserMgr::Exists() || !CCSVMgr::Exists() || !CoreHelper::CurVNStateOrNull() ||
        !CoreHelper::SysVars_Exists()) {
        return refuse("no novel is running");
    }
    // The tree is replaced as a whole or not at all; a restore never waits for it.
    if (!CObjMgr::IsLockFree()) return refuse("the object tree is in use");
    CGameStateMgr& self = GetInstance();
    CParserMgr& parsers = CParserMgr::GetInstance();

    if (parsers.HasMainParser()) parsers.MainParser()->SaveCurReadlineTracker();
    // The restored state takes its global variables from the document: those set since they
    // were last recorded would go back to older values (a rollback records none otherwise).
    self.record_global_variables();

    if (!rollback) {
        // A refused load keeps the points: the game goes on where it was.
        std::deque<RollbackPoint> points = self._rollbackPoints;
        self.ClearRollbackPoints();
        kept.Keep([points = std::move(points)] {
            CGameStateMgr& manager = GetInstance();
            manager.ClearRollbackPoints();
            for (auto it = points.rbegin(); it != points.rend(); ++it) manager.StoreRollbackPoint(*it);
        });
    }
    KMR_LOG_INFO(L"\nLOAD STARTED");

    // The parsers first: every later reader writes at the restored main parser's line.
    auto restoredParsers = std::make_shared<CParserMgr::RestoredParsers>();
    if (!CParserMgr::InitFromData(doc, *restoredParsers) || values.Failed()) {
        return refuse("the parsers could not be restored");
    }
    parsers.AdoptRestoredParsers(*restoredParsers);
    kept.Keep([restoredParsers] { CParserMgr::GetInstance().AdoptRestoredParsers(*restoredParsers); });

    auto tables = std::make_shared<CCSVMgr>();
    if (!tables->InitFromData(doc) || values.Failed()) return refuse("a text table could not be reopened");
    CCSVMgr::GetInstance().SwapTables(*tables);
    kept.Keep([tables] { CCSVMgr::GetInstance().SwapTables(*tables); });

    std::shared_ptr<SysVars> sysVars;
    {
        const SavedReadPlace place("SysVars");
        sysVars = SysVars::CreateFromData(doc);
    }
    if (!sysVars || values.Failed()) return refuse("the system state could not be restored");
    VNState& state = CoreHelper::CurVNState();
    kept.Keep([previous = std::exchange(state.pSysVars, std::move(sysVars))] {
        if (VNState* current = CoreHelper::CurVNStateOrNull()) current->pSysVars = previous;
    });

    for (const RestoreStep& step : self._links.restoreSteps) {
        if (!step.apply) continue;
        std::function<void()> putBack;
        why.clear();
        bool applied = false;
        {
            const SavedReadPlace place(step.section.empty() ? step.name : step.section);
            applied = step.apply(doc, putBack, why);
        }
        if (!applied) return refuse(why.empty() ? step.name + " could not be restored" : std::move(why));
        // Built though a value was refused (a reader that leaves the bad piece out): the save
        // is not what it was written as, so none of it is taken.
        kept.Keep(std::move(putBack));
        if (values.Failed()) return refuse(step.name + " could not be restored");
    }

    if (parsers.HasMainParser()) parsers.MainParser()->LoadCurReadlineTracker();

    // The commit: from here on nothing is undone, and what the save replaced goes unrun.
    kept.Commit();
    scope.reset();
    if (!rollback) ++self._loadGeneration;
    ++self._restoreCount;
    KMR_LOG_INFO(L"LOAD COMPLETE \n\n");
    vars.engineState = EngineState::normal;

    bool whole = true;
    CoreHelper::RemoveEventFunctions({});
    if (CObjMgr::Exists()) CObjMgr::GetInstance().Update();
    if (self._links.recordShownText && !self._links.recordShownText()) {
        KMR_LOG_ERROR(L"{}: the shown text could not be recorded in the backlog", rollback ? L"rollback" : L"load");
        whole = false;
    }
    if (self._links.updatePathfinder) self._links.updatePathfinder();
    // A box left open would refuse every later question and could still confirm this one into
    // the restored game.
    if (self._links.closeMessageBox) self._links.closeMessageBox();
    // A save of the game just restored gives the restored document again (a restore leaves it
    // unchanged), but for what these last steps do, which they do again whenever it is restored:
    // so a point restored from the store is kept as the position reached rather than written
    // anew, which would cost a rollback a third of its time. A load keeps its position too, so
    // going back after it reaches the loaded line.
    if (!(restored ? self.KeepRestoredPoint(*restored) : self.AddRollbackPoint())) {
        ReportCheck("kmr::CGameStateMgr::GetInstance().AddRollbackPoint()", __FILE__, __LINE__, "execute_load");
        whole = false;
    }
    // The script's "load" or "rollback" handler turns them on again, once the scene is ready;
    // without one the engine does.
    if (self._links.lockAfterRestore) self._links.lockAfterRestore();
    if (CTimeMgr::Exists()) CTimeMgr::GetInstance().ResetClocks();
    parsers.UpdateBaseParserIndex();
    if (!TriggerScriptEvent(rollback ? L"rollback" : L"load", kScriptEventAfter) && self._links.unlockAfterRestore) {
        self._links.unlockAfterRestore();
    }
    if (CEventFunctionQueues* queues = CoreHelper::EventFunctionsOrNull()) queues->Process(false);
    if (!whole && reason) *reason = "the restore's last steps did not all succeed";
    return whole;
}

bool CGameStateMgr::Rollback() {
    if (!CoreHelper::IsPlayMode() || _rollbackPoints.empty()) return true;
    if (!CoreHelper::EventFunctionsOrNull()) {
        ReportCheck("CoreHelper::EventFunctionsOrNull()", __FILE__, __LINE__, "Rollback");
        return false;
    }
    // The point of the position the game is at would restore nothing: the one before it.
    const std::wstring current = GetRollbackPointName().GetFilepath();
    while (NFilepath(_rollbackPoints.front().name).GetFilepath() == current) {
        if (_rollbackPoints.size() == 1) return true;
        _rollbackPointsBytes -= _rollbackPoints.front().bytes;
        _rollbackPoints.pop_front();
    }
    RollbackPoint point = std::move(_rollbackPoints.front());
    _rollbackPointsBytes -= point.bytes;
    _rollbackPoints.pop_front();

    // Deferred in every mode, as a load is; a load that runs first makes it moot.
    const std::uint64_t generation = _loadGeneration;
    CoreHelper::PushEventFunction(
        EventFunction::ForEngine([point = std::move(point), generation] {
            if (!Exists()) return;
            if (GetInstance()._loadGeneration != generation) {
                KMR_LOG_INFO(L"rollback to '{}' not run: a load came before it", point.name);
                return;
            }
            std::string reason = "the point could not be unpacked";
            pugi::xml_document doc;
            if (!point.Unpack(doc) || !restore(doc, true, &reason, &point)) {
                KMR_LOG_ERROR(L"rollback failed. point: '{}': {}", point.name, NHelper::Utf8ToWString(reason));
            }
        }),
        EventFunctionPushMode::append);
    return true;
}

} // namespace kmr

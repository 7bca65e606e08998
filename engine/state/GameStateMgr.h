#pragma once
// CGameStateMgr: what the game state keeps beyond the per-line history of objects and system
// variables. It owns the save folders, the global-variable document ("global0.xml" in
// "SaveData/", with the read-line ranges), the test for a save slot file and the store of
// rollback points (whole save documents kept in memory, newest first).
//
//   CGameStateMgr::CreateInstance();
//   if (!CGameStateMgr::GetInstance().Init()) ...             // the engine must not start
//   CGameStateMgr::GetInstance().SaveGlobalVariables(true);    // on close
//
// While it lives it is the installed GlobalVarsStore, so the variable commands, the read-line
// tracker and the load of global variables all reach its one document.
//
// Engine thread only; nothing here is locked.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "foundation/Singleton.h"
#include "state/GlobalVarsStore.h"

namespace pugi {
class xml_document;
}

namespace kmr {

struct RollbackPoint {
    // The name made by GetRollbackPointName when the point was taken.
    std::wstring name;
    // The whole save document of that moment.
    std::shared_ptr<pugi::xml_document> doc;
    // What the point holds in memory, measured by whoever made it; the store's budget counts it.
    std::size_t bytes = 0;
};

class CGameStateMgr : public CoreUtility::Singleton<CGameStateMgr>, public GlobalVarsStore {
public:
    // Points are dropped, oldest first, while the store holds more than this. A point after every
    // text line with no count limit would otherwise grow until memory runs out.
    static constexpr std::size_t kRollbackPointsByteBudget = std::size_t{256} * 1024 * 1024;

    CGameStateMgr();
    ~CGameStateMgr() override;
    CGameStateMgr(const CGameStateMgr&) = delete;
    CGameStateMgr& operator=(const CGameStateMgr&) = delete;

    // Makes sure "SaveData/" and "Screenshots/" exist in the write directory. False, after a
    // failed check, when one is missing and cannot be made.
    bool Init();

    // Whether the save file of the slot (its number as decimal text) can be read now. Read
    // afresh on every call, so a slot removed a moment ago is gone.
    static bool SaveExists(const std::wstring& slot);

    // The global-variable document, loaded on first use; every call marks it touched.
    pugi::xml_document& GetGlobalDoc() override;
    // Rewrites "GlobalVars" from the GLOBAL variables of the current system state. A variable
    // that cannot be written is reported and left out; the others are written and the result
    // is false.
    bool record_global_variables() override;
    // Records the variables, then writes the file, when a document exists and the write is
    // forced or the document was touched. True when there was nothing to write.
    bool SaveGlobalVariables(bool force);
    // Removes the global-variable file (when a document was loaded) and drops the document.
    bool DeleteGlobalInfo() override;
    bool HasGlobalDoc() const { return _globalDoc != nullptr; }
    bool IsGlobalDocTouched() const { return _globalDocTouched; }

    // The name of a rollback point made now: "_rollback_" + the main parser's script path +
    // "_" + its line, as a project path.
    static NFilepath GetRollbackPointName();
    // Puts a point in front of the store (the newest); the caller trims afterwards.
    void StoreRollbackPoint(RollbackPoint point);
    void ClearRollbackPoints();
    // ClearRollbackPoints outside play mode.
    void ClearRollbackPointsIfNotPlaying();
    // Drops the oldest points beyond the system state's rollbackPointsMax (0 or less: no count
    // limit), then while the store exceeds its byte budget.
    void TrimRollbackPoints();
    const std::deque<RollbackPoint>& GetRollbackPoints() const { return _rollbackPoints; }
    std::size_t GetRollbackPointsBytes() const { return _rollbackPointsBytes; }

private:
    void DropOldestRollbackPoint();

    std::deque<RollbackPoint> _rollbackPoints;
    std::shared_ptr<pugi::xml_document> _globalDoc;
    bool _globalDocTouched = false;
    std::size_t _rollbackPointsBytes = 0;
    bool _byteBudgetWarned = false;
};

} // namespace kmr

#include "state/GameStateMgr.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreHelper.h"
#include "script/ParserMgr.h"
#include "state/SaveVars.h"
#include "vars/SaveSlots.h"

namespace kmr {

namespace {

namespace fs = std::filesystem;

// A folder of the write directory, found in any letter case (the stream loader resolves every
// path that way); made with every missing parent when it is not there. False when it neither
// existed nor could be made.
bool EnsureWriteFolder(CStreamLoadMgr& loader, const std::wstring& folder) {
    std::error_code error;
    if (fs::is_directory(fs::path(loader.GetRealPath(NFilepath(folder), kLocationWrite)), error)) return true;
    const fs::path wanted(NHelper::WStringToUtf8(loader.GetWriteDirectory() + folder));
    error.clear();
    fs::create_directories(wanted, error);
    if (fs::is_directory(wanted)) return true;
    // A read-only or full disk is the machine's, not a fault of ours: said with the folder.
    KMR_LOG_ERROR(L"the folder '{}' could not be made: {}", NHelper::Utf8ToWString(wanted.string()),
                  NHelper::Utf8ToWString(error ? error.message() : std::string("a file of that name is in the way")));
    return false;
}

} // namespace

CGameStateMgr::CGameStateMgr() : _saveSections(DefaultSaveSections()) { SetGlobalVarsStore(this); }

CGameStateMgr::~CGameStateMgr() {
    if (_links.unlink) _links.unlink();
    // A replacing instance is installed before this one goes; it keeps its place.
    if (&GetGlobalVarsStore() == this) SetGlobalVarsStore(nullptr);
}

void CGameStateMgr::ReportCheck(const char* condition, const char* file, int line, const char* function) {
    ReportFailedCheck(condition, file, line, function, std::string());
    detail::BreakIfDebugging();
}

bool CGameStateMgr::Init() {
    if (!CStreamLoadMgr::Exists()) {
        ReportCheck("CStreamLoadMgr::Exists()", __FILE__, __LINE__, "Init");
        return false;
    }
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    if (!EnsureWriteFolder(loader, L"SaveData/") || !EnsureWriteFolder(loader, L"Screenshots/")) return false;
    // The slots themselves are whole: a write replaces a slot only by renaming a finished file.
    RemoveLeftoverTemporaryFiles();
    return true;
}

bool CGameStateMgr::SaveExists(const std::wstring& slot) {
    return SaveSlotExists(slot);
}

NFilepath CGameStateMgr::GetRollbackPointName() {
    std::wstring path;
    int line = 0;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) {
        CParserMgr& parsers = CParserMgr::GetInstance();
        // The line being read, in whichever script: a caller waits on its called script, so the
        // reader's place is at the end of that chain. Named after the caller's line, every point
        // of a called script would carry one name, and a rollback would skip them all.
        std::shared_ptr<Parser> reading = parsers.MainParser();
        for (std::size_t depth = 0; reading && depth < parsers.ParserCount(); ++depth) {
            std::shared_ptr<Parser> called;
            for (const int id : reading->info.waiting_for_branch_script_ids) {
                std::shared_ptr<Parser> candidate = parsers.FindParserById(id);
                if (candidate && (!called || candidate->info.unique_id > called->info.unique_id)) called = candidate;
            }
            if (!called) break;
            reading = std::move(called);
        }
        if (reading) {
            path = reading->_filepath_from_kmr_top.RelativePath();
            line = reading->info.readlineno;
        }
    }
    return NFilepath(L"_rollback_" + path + L"_" + std::to_wstring(line));
}

void CGameStateMgr::StoreRollbackPoint(RollbackPoint point) {
    _rollbackPointsBytes += point.bytes;
    _rollbackPoints.push_front(std::move(point));
}

void CGameStateMgr::ClearRollbackPoints() {
    _rollbackPoints.clear();
    _rollbackPointsBytes = 0;
}

void CGameStateMgr::ClearRollbackPointsIfNotPlaying() {
    if (!CoreHelper::IsPlayMode()) ClearRollbackPoints();
}

void CGameStateMgr::DropOldestRollbackPoint() {
    _rollbackPointsBytes -= _rollbackPoints.back().bytes;
    _rollbackPoints.pop_back();
}

void CGameStateMgr::TrimRollbackPoints() {
    const std::int32_t max = CoreHelper::SysVars_Exists() ? CoreHelper::SaveVars().rollbackPointsMax.getCurVal(true) : 0;
    if (max > 0) {
        while (_rollbackPoints.size() > static_cast<std::size_t>(max)) DropOldestRollbackPoint();
    }
    // The newest point always stays, even when it alone is over the budget: it is the one a
    // rollback asks for next.
    bool dropped = false;
    while (_rollbackPointsBytes > kRollbackPointsByteBudget && _rollbackPoints.size() > 1) {
        DropOldestRollbackPoint();
        dropped = true;
    }
    if (dropped && !_byteBudgetWarned) {
        _byteBudgetWarned = true;
        KMR_LOG_WARNING(L"rollback points hold more than {} MiB: the oldest are dropped",
                        kRollbackPointsByteBudget / (1024 * 1024));
    }
}

} // namespace kmr

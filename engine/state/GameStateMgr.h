#pragma once
// CGameStateMgr: what the game state keeps beyond the per-line history of objects and system
// variables. It owns the save folders, the global-variable document ("global0.xml" in
// "SaveData/", with the read-line ranges), the test for a save slot file and the store of
// rollback points (whole save documents kept in memory, newest first), and it makes saves.
//
//   CGameStateMgr::CreateInstance();
//   LinkGameStateMgr(CGameStateMgr::GetInstance());            // core: what saves need above
//   if (!CGameStateMgr::GetInstance().Init()) ...             // the engine must not start
//   CGameStateMgr::GetInstance().saveSaveData(NFilepath(L"SaveData/saveslot3"), options);
//   CGameStateMgr::GetInstance().SaveGlobalVariables(true);    // on close
//
// While it lives it is the installed GlobalVarsStore, so the variable commands, the read-line
// tracker and the load of global variables all reach its one document.
//
// Engine thread only; nothing here is locked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Singleton.h"
#include "state/GlobalVarsStore.h"

namespace pugi {
class xml_document;
class xml_node;
}

namespace kmr {

class NObj;

// What a save is asked to do. A rollback point (in_memory) never takes a screenshot.
struct SaveOptions {
    bool take_screenshot = false;
    std::int32_t screenshot_width = 0;
    std::int32_t screenshot_height = 0;
    bool in_memory = false;
};

// One manager's element of the save document: its name, the condition a failure reports, and
// the writer that appends the element to the document. The list is in document order.
struct SaveSection {
    std::string name;
    std::string check;
    std::function<bool(pugi::xml_node doc)> write;
};

// What a save needs of the layers above the state; the core fills it while the manager lives.
struct GameStateLinks {
    // The text of a textbox object's current version; nullopt for an object that is no textbox.
    std::function<std::optional<std::wstring>(NObj& textbox)> textboxText;
    // One frame drawn at once, whatever the draw rate (in the screenshot state: not presented).
    std::function<void()> drawFrame;
    // Reads the drawn frame back, resizes it and writes it as PNG at the project path.
    std::function<bool(const std::wstring& pngPath, std::int32_t width, std::int32_t height)> writeScreenshot;
    // The largest texture side the renderer takes; a screenshot size beyond it is refused.
    std::function<std::int64_t()> maxTextureSide;
    // Run by the manager's destructor: takes out what the core installed for it elsewhere.
    std::function<void()> unlink;
};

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

    // Builds the whole save document (Info, the sections in order, SysEntities, SysVars) and
    // keeps it as a rollback point (in_memory) or writes it to `slot` + ".xml" (stored ".mcdat"
    // unless "settings_dev.xml" exists), after the screenshot when one is asked. Every element is
    // built before anything is stored, and the file write is atomic: a save that fails anywhere
    // stores nothing, and the previous slot file stays as it was. Engine state normal only.
    bool saveSaveData(const NFilepath& slot, SaveOptions options);
    // One frame without the objects that are no screenshot targets, written as `slot` + ".png"
    // at width x height (1 to the largest texture side). Refused sizes draw nothing.
    bool SaveScreenshot(const NFilepath& slot, std::int32_t width, std::int32_t height);
    // In play mode, a save document kept in memory under GetRollbackPointName, then the store
    // trimmed; outside play mode nothing, and true.
    bool AddRollbackPoint();

    // The document's sections in order. Elements whose manager does not exist are written empty.
    std::vector<SaveSection>& SaveSections() { return _saveSections; }
    // Replaces the writer of the named section; false when no section has that name.
    bool SetSectionWriter(const std::string& name, std::function<bool(pugi::xml_node doc)> write);
    void SetLinks(GameStateLinks links);
    // The clock of the "date" a save records; tests fix it. Empty: the system clock.
    void SetSaveClock(std::function<std::chrono::system_clock::time_point()> clock);

    // Removes what interrupted atomic writes left in "SaveData/" ("<name>.tmp<pid>_<n>").
    static int RemoveLeftoverTemporaryFiles();

private:
    static std::vector<SaveSection> DefaultSaveSections();
    void DropOldestRollbackPoint();
    bool BuildSaveDocument(pugi::xml_document& doc);

    std::deque<RollbackPoint> _rollbackPoints;
    std::shared_ptr<pugi::xml_document> _globalDoc;
    bool _globalDocTouched = false;
    std::size_t _rollbackPointsBytes = 0;
    bool _byteBudgetWarned = false;
    std::vector<SaveSection> _saveSections;
    GameStateLinks _links;
    std::function<std::chrono::system_clock::time_point()> _saveClock;
};

} // namespace kmr

#pragma once
// CGameStateMgr: what the game state keeps beyond the per-line history of objects and system
// variables. It owns the save folders, the global-variable document ("global0.xml" in
// "SaveData/", with the read-line ranges), the test for a save slot file and the store of
// rollback points (whole save documents kept packed in memory, newest first), and it makes saves.
//
//   CGameStateMgr::CreateInstance();
//   LinkGameStateMgr(CGameStateMgr::GetInstance());            // core: what saves need above
//   if (!CGameStateMgr::GetInstance().Init()) ...             // the engine must not start
//   CGameStateMgr::GetInstance().saveSaveData(NFilepath(L"SaveData/saveslot3"), options);
//   CGameStateMgr::GetInstance().SaveGlobalVariables(true);    // on close
//   CGameStateMgr::GetInstance().loadSaveData(NFilepath(L"SaveData/saveslot3"));  // restored next tick
//   CGameStateMgr::GetInstance().Rollback();                   // the newest point, next tick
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
class SaveWrite;

// What a save is asked to do. A rollback point (in_memory) never takes a screenshot.
struct SaveOptions {
    bool take_screenshot = false;
    std::int32_t screenshot_width = 0;
    std::int32_t screenshot_height = 0;
    bool in_memory = false;
};

// One piece of the running game that a restore replaces. `apply` puts the save's version in
// place and hands back in `undo` what puts the running one back; until the restore commits, the
// running piece is only kept aside. A committed restore drops the undo and with it the kept
// piece, silently. False, with `reason`, when the save's version could not be built: the piece
// is then as it was and `undo` is left empty.
struct RestoreStep {
    std::string name;
    std::function<bool(pugi::xml_node doc, std::function<void()>& undo, std::string& reason)> apply;
    // The document's section it reads ("CTweenMgr"); a refused value is named under it.
    std::string section;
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
    // Reads the drawn frame back now and gives the job that resizes it and writes it as PNG at
    // the project path (true when stored), for the save-write queue; empty when the frame cannot
    // be read. It also asks for the window's next frame, which the read frame never was. Unset,
    // writeScreenshot runs at once instead and the window is drawn again at once.
    std::function<std::function<bool()>(const std::wstring& pngPath, std::int32_t width, std::int32_t height)>
        readScreenshot;
    // Reads the frame last drawn back as it is, every object on it, and has the save writer store
    // it as PNG at the project path; nothing is drawn. False, after the error, when it cannot be
    // read; a file that cannot be written is an error from the writer.
    std::function<bool(const std::wstring& pngPath)> writeLastFrame;
    // The largest texture side the renderer takes; a screenshot size beyond it is refused.
    std::function<std::int64_t()> maxTextureSide;
    // Run by the manager's destructor: takes out what the core installed for it elsewhere.
    std::function<void()> unlink;

    // A restore's pieces above the state (settings pass, object tree, tween, collider and path
    // finder, system objects, the end of screen spaces whose script the save does not hold), in
    // order, after the parsers, text tables and system state.
    std::vector<RestoreStep> restoreSteps;
    // After the commit: records the current textbox's text in the backlog unless the backlog
    // already ends with it. False when the backlog refused it.
    std::function<bool()> recordShownText;
    // After the commit: one path-finder pass over the restored scene.
    std::function<void()> updatePathfinder;
    // After the commit: rendering off and input locked until the script's handler turns them on.
    std::function<void()> lockAfterRestore;
    // At the restore's end when the script has no "load" / "rollback" handler: rendering and
    // input on again, or the novel would stand still on its old frame.
    std::function<void()> unlockAfterRestore;
    // After the commit: a message box still open closes unanswered; its script was not restored.
    std::function<void()> closeMessageBox;
};

struct RollbackPoint {
    // The name made by GetRollbackPointName when the point was taken.
    std::wstring name;
    // The whole save document of that moment, packed: a tree would take ten times the memory.
    // Shared with the point a rollback to it keeps for the position reached.
    std::shared_ptr<const std::string> packed;
    // What the point holds in memory; the store's budget counts it.
    std::size_t bytes = 0;

    // The point of `doc`; its `packed` is empty when the document could not be packed.
    static RollbackPoint Pack(std::wstring name, const pugi::xml_document& doc);
    // The packed document again, node for node as it was packed. False, with `doc` empty, when
    // the point holds none or it is damaged.
    bool Unpack(pugi::xml_document& doc) const;
};

class CGameStateMgr : public CoreUtility::Singleton<CGameStateMgr>, public GlobalVarsStore {
public:
    // Points are dropped, oldest first, while the store holds more than this. A point after every
    // text line with no count limit would otherwise grow until memory runs out.
    static constexpr std::size_t kRollbackPointsByteBudget = std::size_t{128} * 1024 * 1024;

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

    // The name of a rollback point made now: "_rollback_" + the script path of the line being
    // read + "_" + its line, as a project path. The line read is the main parser's, or, while
    // it waits on a called script, that script's (down the chain of calls).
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
    // A file save waits here until its files are stored (see StartSave).
    bool saveSaveData(const NFilepath& slot, SaveOptions options);
    // A file save whose files are written off the engine thread: the frame, the document and the
    // global variables are taken now, the picture is resized, encoded and written, then the
    // document and the global variables, in order on the save-write queue (SaveWrites.h). Null,
    // after the error, when the save failed before anything was queued; otherwise the write,
    // done once its result is known. While a load is queued the save waits for it: it is taken
    // right after the load has run (or failed), and the write handed back is done after that.
    std::shared_ptr<const SaveWrite> StartSave(const NFilepath& slot, SaveOptions options);
    // One frame without the objects that are no screenshot targets, written as `slot` + ".png"
    // at width x height (1 to the largest texture side). Refused sizes draw nothing.
    bool SaveScreenshot(const NFilepath& slot, std::int32_t width, std::int32_t height);
    // The same frame, read back now; the job that writes it (empty, after the error, when it
    // cannot be had).
    std::function<bool()> TakeScreenshot(const NFilepath& slot, std::int32_t width, std::int32_t height);
    // The frame last drawn, whole, written as PNG at the project path (the screenshot command's
    // picture) off the engine thread, behind the save writes before it. False, after the error,
    // without a renderer or a frame to read.
    bool WriteLastFrame(const std::wstring& pngPath);
    // In play mode, a save document kept in memory under GetRollbackPointName, then the store
    // trimmed; outside play mode nothing, and true.
    bool AddRollbackPoint();

    // Restores a save slot (its path without extension, e.g. "SaveData/saveslot3") in a later
    // tick, as an engine job, in tool mode too: the job reads the stored file and checks it whole
    // before anything changes (load_slot_file). False, after an error naming the slot, while a
    // load is queued or being restored (its "load" handler included) or a save screenshot is
    // drawn; true when queued. The engine state is loadPending until the job has run and normal
    // after it, whatever its result.
    bool loadSaveData(const NFilepath& slot);
    // Reads the slot's file (at most kMaxSaveFileBytes, unscrambled) and checks it, then restores
    // it at once. A missing, oversized, malformed or hostile file, or a restore that fails, is
    // refused with the error "load failed. slot: '<file>': <reason>" and the game goes on as it
    // was. The engine state is normal afterwards either way.
    static bool load_slot_file(const NFilepath& slot);
    // Restores a checked save document: every running piece it replaces is kept aside until all
    // were built, then dropped (commit) and the restore's last steps run; a step that fails
    // before the commit puts every piece back, silently, and the result is false with `reason`.
    // A load empties the store of rollback points; a rollback adds the position it reached.
    static bool execute_load(pugi::xml_document& doc, bool rollback, std::string* reason = nullptr);
    // In play mode, takes the newest point not named like the current position out of the store
    // and restores it in a later tick; true also when there is nothing to roll back to.
    bool Rollback();
    // Moves at every restore that took effect (a load or a rollback): the core tells from it
    // that a tick replaced the scene.
    std::uint64_t RestoreCount() const { return _restoreCount; }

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
    // A failed check of the manager, reported under the public operation that made it.
    static void ReportCheck(const char* condition, const char* file, int line, const char* function);
    static std::vector<SaveSection> DefaultSaveSections();
    // StartSave once the queued load has run: a write done after that save's own.
    std::shared_ptr<const SaveWrite> SaveAfterLoad(const NFilepath& slot, SaveOptions options);
    // TakeScreenshot, the picture written at `pngPath`.
    std::function<bool()> TakePicture(const NFilepath& slot, const std::wstring& pngPath, std::int32_t width,
                                      std::int32_t height);
    // execute_load; a rollback that restores a point of the store passes it, and the position
    // reached is kept as that same document instead of being written anew.
    static bool restore(pugi::xml_document& doc, bool rollback, std::string* reason, const RollbackPoint* restored);
    // The fresh point of a rollback that restored `restored`, as AddRollbackPoint keeps one.
    bool KeepRestoredPoint(const RollbackPoint& restored);
    void DropOldestRollbackPoint();
    bool BuildSaveDocument(pugi::xml_document& doc);
    // The job that writes the global-variable document as it is now (a copy is taken); empty when
    // there is nothing to write.
    std::function<bool()> GlobalVariablesWrite(bool force);

    std::deque<RollbackPoint> _rollbackPoints;
    std::shared_ptr<pugi::xml_document> _globalDoc;
    bool _globalDocTouched = false;
    std::size_t _rollbackPointsBytes = 0;
    bool _byteBudgetWarned = false;
    std::vector<SaveSection> _saveSections;
    GameStateLinks _links;
    std::function<std::chrono::system_clock::time_point()> _saveClock;
    // Moves at every load: a rollback queued before it would undo it, so it is not run.
    std::uint64_t _loadGeneration = 0;
    std::uint64_t _restoreCount = 0;
    // Above zero while a restore runs, its last steps and the script's handler included: a load
    // asked for then is refused, or a "load" handler that loads would never end.
    int _restoring = 0;
};

} // namespace kmr

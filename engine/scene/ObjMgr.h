#pragma once
// CObjMgr: keeps the scene tree of the current novel state in order. It adds every new top-level
// object under the root, runs the four per-frame phases over the scene's top objects, removes
// dead objects, empties the tree before a save is loaded and rolls the tree back to a line.
// The objects themselves live in the current Entities and in the root's node.
//
// One process-wide object lock guards all of this; it never waits. An operation that finds it
// held logs where it is held and gives up, with one exception: adding an object while the tree
// is being worked on (a command run from inside an update, an on-destroy line) checks the name
// at once and adds the object right after the update, through the core's deferred queue.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Singleton.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;
enum class NType : std::int8_t;

// Owns the object lock while it lives; empty when the lock could not be taken. Movable.
class ObjMgrLock {
public:
    ObjMgrLock() = default;
    ObjMgrLock(ObjMgrLock&& other) noexcept : _owns(std::exchange(other._owns, false)) {}
    ObjMgrLock& operator=(ObjMgrLock&& other) noexcept;
    ObjMgrLock(const ObjMgrLock&) = delete;
    ObjMgrLock& operator=(const ObjMgrLock&) = delete;
    ~ObjMgrLock();

    explicit operator bool() const { return _owns; }

private:
    friend ObjMgrLock TryLockObjMgr(const std::wstring& location);
    explicit ObjMgrLock(bool owns) : _owns(owns) {}
    void Release();
    bool _owns = false;
};

// Takes the object lock without waiting, also failing (not blocking) for the thread that holds
// it. On failure logs "Could not acquire lock for location: ..." naming both places.
ObjMgrLock TryLockObjMgr(const std::wstring& location);
// True when the lock is free at this moment.
bool IsObjMgrLockFree();
// Where the lock was last taken (kept after release); for the failure message and diagnostics.
std::wstring ObjMgrLockLocation();

class CObjMgr : public CoreUtility::Singleton<CObjMgr> {
public:
    // Tells the core's deferred queue how to find scene objects by name.
    CObjMgr();
    virtual ~CObjMgr();

    static ObjMgrLock TryLock(const std::wstring& location) { return TryLockObjMgr(location); }
    static bool IsLockFree() { return IsObjMgrLockFree(); }

    // Adds a new object as the last child of the root after checking its name, and runs its
    // first Update over it. False (logged) when refused. While the lock is held the name is
    // checked now and the object is added after the current tree operation; true then.
    bool AddToEntities(const std::shared_ptr<NObj>& add_entity);
    // The checks AddToEntities makes before it changes anything (the name, and that the tree is
    // free or the addition can wait), with `replacing` not counted as holding the name: a
    // command replacing an object asks first, so a refusal leaves the old object alive. Logs
    // as AddToEntities does.
    bool CanAddToEntities(NObj& add_entity, const NObj* replacing);
    // AddToEntities right after CanAddToEntities(add_entity, nullptr) allowed it, with nothing
    // run in between: the name is not looked up again (a whole-tree walk per object made).
    bool AddCheckedToEntities(const std::shared_ptr<NObj>& add_entity);

    // The four phases: root and camera; Update also the backlog, mouse cursor and preview
    // object. Outside play mode Update first empties the name counters.
    void Update();
    void Update_First();
    void Update_Fixed();
    void Update_Last();
    // Takes out of the tree what never existed at this line and, in play mode, what died;
    // true when anything was taken out.
    bool RemoveDead();
    // Appends "Entities" and writes the root of the current Entities into it. False after the
    // failed check "parent_node" for no element, without a root, or when any object below the
    // root failed to be written.
    static bool SaveToData(pugi::xml_node parent);
    // Writes an alive save target as one "obj" element under the parent: "name", "nType", the
    // "components" of its current version, what its SaveToData appends, then its "children"
    // written the same way. Terminated objects and their subtrees are not written, and neither
    // are objects of a type nothing can rebuild (see SetSavedTypeQuery; warned once per type and
    // call). True for a skipped object; false after the failed check "parent_node" for no
    // element, or when any descendant failed (every child is still visited).
    static bool SaveObjToDataDFS(pugi::xml_node parent, const std::shared_ptr<NObj>& obj);
    // Which types a save may hold: those the object factory or an owner rebuilds. The factory
    // installs it; until then every type is written.
    using SavedTypeQuery = bool (*)(NType type);
    static void SetSavedTypeQuery(SavedTypeQuery query);
    // Takes every child of the root out of the tree (before a save is loaded) and hands them to
    // the caller: their parent links are cut, nothing is destroyed and no on-destroy line runs,
    // so a failed load can put them back and a committed one can drop them silently. Empty when
    // the lock or the root cannot be had.
    std::vector<std::shared_ptr<NObj>> RemoveEntities();
    // The editor's reset to a line: every object drops what it recorded from that line on.
    void RemoveEntitiesFromLine(std::int32_t line);

    // Next number to try per unexpanded name prefix (create_random_obj_name).
    std::unordered_map<std::wstring, std::int32_t>& NameCounters() { return _nameCounters; }
    void ClearNameCounters() { _nameCounters.clear(); }

private:
    bool AddToEntities_Actual(const std::shared_ptr<NObj>& add_entity, bool may_defer, bool name_checked = false);
    bool CheckNewObjectName(NObj& obj, const NObj* replacing = nullptr);
    static bool CanDefer();
    void DeferAddition(const std::shared_ptr<NObj>& add_entity);

    std::unordered_map<std::wstring, std::int32_t> _nameCounters;
};

// The current core's event-function queues ask through this whether an object of a name exists,
// answered by the manager while it exists. Only the core's start-up registers it; the core
// removes it as the manager goes.
void RegisterSceneSeams();
void RemoveSceneSeams();

} // namespace kmr

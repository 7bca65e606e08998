#pragma once
// NObj: base of every scene object.
//
// An object's name and run state are line-tracked; everything else lives in the components of
// its state record (StateObj<T>). A destroyed object is not removed: its run state becomes
// terminated at the current line and it stays in the tree, skipped, so that a rollback to an
// earlier line brings it back. Engine thread only.

#include <cstdint>
#include <string>

#include "scene/LineTrackVar.h"
#include "scene/SceneHooks.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NState_Abstract;

// Object type numbers; the enumerator names are the types' own names.
enum class NType : std::int8_t {
    undefined = 0,
    all = 1,
    root = 2,
    axes = 3,
    empty = 4,
    cg = 5,
    bg = 6,
    model = 7,
    face = 8,
    text = 9,
    textbox = 10,
    button = 11,
    sound_effect = 12,
    sound_voice = 13,
    sound_bgvoice = 14,
    sound_sync = 15,
    sound_checker = 16,
    movie = 17,
    particle = 18,
    particle_maker = 19,
    trackbar = 20,
    timer = 21,
    var_checker = 22,
    mask = 23,
    nine_cg = 24,
    flow_cg = 25,
    sound_cg = 26,
    light = 27,
    tilemap = 28,
    tilemap_layer = 29,
    tilemap_cg = 30,
    tilemap_char = 31,
    collider_rect = 32,
    terrain = 33,
    state_loop = 34,
    sysCamera = 35,
    sysBacklog = 36,
    sysBacklogTextbox = 37,
    sysBackgroundMusic = 38,
    sysMouseCursor = 39,
    sysSkybox = 40,
    variable = 41,
};

enum NRunState : std::int32_t {
    ALIVE = 0,
    TERMINATED = 1,       // destroyed while play mode was off; a rollback revives it
    TERMINATED_PLAY = 2,  // destroyed in play mode
    NOT_CREATED = 3,      // every run-state history's base: not created before its first line
};

constexpr bool is_terminated_state(NRunState state) { return state == TERMINATED || state == TERMINATED_PLAY; }

enum class NStateGetMethod : std::int32_t {
    CURRENT = 0,  // the current state version
    PUSH = 1,     // the version at the write key, made when missing: the one to write to
};

// Objects made with new come from the engine's pools; shared ones through MakePooled.
class NObj : public PoolAllocated {
public:
    // Records ALIVE at the write key: an object made on line 40 reads NOT_CREATED before it.
    NObj(NType type, std::wstring name);
    // Copies the name and run-state histories with all their versions.
    NObj(const NObj& other);
    NObj& operator=(const NObj&) = delete;
    virtual ~NObj();

    virtual void Update_First();
    // Drops the run-state versions after the current line, unless in play mode.
    virtual void Update();
    virtual void Update_Last();
    virtual void Update_Fixed();
    virtual void Draw();
    virtual void OnRevive();
    virtual void OnTerminate();
    virtual bool IsScreenshotTarget();
    // Appends the object's own properties; the base writes an empty "obj_properties".
    virtual void SaveToData(pugi::xml_node obj);
    // Restores a saved "obj" element into the current state version (no version is pushed): the
    // type from "nType", then every known component of "components", each replacing the one of
    // its type. False after a failed check for another element, or when a component refuses
    // the loaded data. Children are the object factory's job.
    bool InitFromData(pugi::xml_node obj_node);
    // The current state record; the base hands out one process-wide default record.
    virtual NState_Abstract& GetAbstractState(NStateGetMethod method);

    const std::wstring& GetName();
    // Renames the object at the current line, so a rollback brings the old name back.
    void SetName(std::wstring name);
    NType GetType() const { return _nType; }

    // The component T of the current state; null after a failed check when it has none.
    template <typename T>
    T* GetObjComponent();

    NRunState GetRunState();
    // Records a run state at the write key; a terminated object can only stay terminated.
    void setRunState(NRunState state);
    // Terminates the object and its subtree; false when it (or something below) refused.
    bool Destroy();
    // Terminated at every line from now on, with nothing of its end run (no on-terminate work,
    // no on-destroy line) and its subtree left alone: for an object dropped with a replaced
    // scene, so that whoever still holds it lets go instead of using it.
    void Retire();
    // True while the run-state history holds fewer than two versions: the object was never
    // terminated or revived on a later line.
    bool HasOneRunStateVersion() const { return _runState.size() < 2; }
    // The line of the first run-state version; -1 after a failed check when there is none.
    std::int32_t getCreatedLineNo();

    // One phase over the object and its subtree. First re-applies the run state current at this
    // line, so a rollback revives destroyed objects and quiets not-yet-created ones.
    void UpdateTree();
    void UpdateTree_First();
    void UpdateTree_Fixed();
    void UpdateTree_Last();
    // Draws the object when it is alive.
    void Render();

    // Whether the object is written to save data: not when its name matches "noSaveRange".
    // Types that are rebuilt by their owner instead narrow it further.
    virtual bool IsSaveTarget();
    // Terminated, or (unless non-destroyable) running a tween that destroys it when done.
    bool IsTerminatedOrDestroying();

protected:
    // Objects that are never destroyed (root, camera, backlog, axes, grid) call this in their
    // constructor: ALIVE at every line, no versions.
    void MakeAlwaysAlive();
    // In play mode, a failed check when the dying object's current state still holds a sync
    // tween. Run by the owner of the state records before they are destroyed.
    static void CheckTweensBeforeDestruction(const NState_Abstract& state);

    // The current run state, kept beside its history: every phase of every object asks for it,
    // and reading the history's latest version would load a line of its own each time. First,
    // in the cache line of the vtable; refreshed wherever the history changes (RefreshRunState).
    NRunState _runStateNow = NOT_CREATED;
    LineTrackVar<NRunState> _runState;
    LineTrackVar<std::wstring> _name;
    NType _nType;

private:
    // Drops the run-state versions after the current line; true when any was dropped.
    bool EraseLaterRunStates();
    void RefreshRunState() { _runStateNow = _runState.getCurVal(false); }
    void RunPhaseTree(ObjPhase phase);
    void ReapplyRunState();
    bool HoldsNonDestroyable();
};

} // namespace kmr

#include "scene/State_Abstract.h"

namespace kmr {

template <typename T>
T* NObj::GetObjComponent() {
    return GetAbstractState(NStateGetMethod::CURRENT).template GetComponent<T>();
}

} // namespace kmr

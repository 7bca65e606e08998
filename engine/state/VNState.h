#pragma once
// VNState: the novel's whole state at one moment: the system state and the scene's top objects.
//
// The core keeps a stack of them; everything works on the top one. Rollback to an earlier line
// does not use the stack (every value keeps its own per-line versions); the stack separates
// the editor's test play from editing: starting it pushes a copy, stopping it drops the copy.
// Engine thread only.

#include <memory>

#include "state/CurrentState.h"

namespace kmr {

class SysVars;
class Entities;
class NObj;

class VNState {
public:
    // A default system state, then a fresh set of top objects (a new root).
    VNState();
    // Starts empty, then assigns.
    VNState(const VNState& other);
    // A copy of the source's system state with every version, and a new top-object record that
    // shares the source's objects; then every object of the root's tree (terminated ones too),
    // the camera and the backlog get a version at the current write line. Those versions land in
    // the shared objects, so the source sees them as well: the copy is made for test play, whose
    // writes all go to that one line.
    VNState& operator=(const VNState& other);
    ~VNState();

    // SysVars::EraseFutureVersions on the system state; once per tick that updates the scene.
    void EraseFutureVersions();

    std::shared_ptr<SysVars> pSysVars;
    std::shared_ptr<Entities> pEntities;
};

// Gives the object and every descendant, each before its children and whatever its run state,
// a writable state version at the current write line. The object must not be null.
void PushStateDFS(const std::shared_ptr<NObj>& object);

} // namespace kmr

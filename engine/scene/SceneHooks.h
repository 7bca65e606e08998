#pragma once
// What an object's life needs from the parts of the scene built around it: the object tree
// (children walk and subtree destruction of the node component), the tween controller and the
// system state's name patterns. Each owner installs its function once at start-up; a missing
// one means "nothing there" (no children, no destroy tween, no pattern). Engine thread only.

#include <string>

namespace kmr {

class NObj;
class NState_Abstract;

// The four per-frame phases, in the order the core runs them.
enum class ObjPhase : unsigned char { Update_First, Update, Update_Fixed, Update_Last };

struct SceneHooks {
    // Runs the phase on the object's children, in their list order.
    void (*runPhaseOnChildren)(NObj& obj, ObjPhase phase) = nullptr;
    // The subtree part of NObj::Destroy on the version just written: detach from the parent,
    // destroy the children, send the on-destroy line. False when something below refused.
    bool (*destroySubtree)(NObj& obj, NState_Abstract& state) = nullptr;
    // Whether a tween that destroys the object when done is running on it.
    bool (*isDestroyTweenRunning)(NObj& obj) = nullptr;
    // The system state's "noSaveRange" and "noSaveScreenshotRange" patterns at the current line.
    std::wstring (*noSaveRange)() = nullptr;
    std::wstring (*noSaveScreenshotRange)() = nullptr;
};

// The installed hooks; reset with = {} between tests.
SceneHooks& GetSceneHooks();

} // namespace kmr

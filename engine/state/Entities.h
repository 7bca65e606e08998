#pragma once
// Entities: the scene's top objects of one novel state, in seven slots.
//
// Only the root's tree is walked; the objects in the other slots are not children of the root,
// and every subsystem that needs one visits its slot. A copy shares every object with its
// source: objects keep per-line versions of their own state, so two records may point at them.
// Only the root is always there; every reader of another slot tests it first. Outside tool mode
// the backlog, the mouse cursor, the axes and the grid are made here, by the makers the core
// installs (their types live above the state); the camera and a fresh mouse cursor the core
// puts in at start-up, the preview object the editor.
// Engine thread only.

#include <memory>

#include "state/CurrentState.h"

namespace kmr {

class NObj;

class Entities {
public:
    // How a new record's backlog, mouse cursor, axes and grid are made. The core installs them
    // while it exists; a missing maker leaves its slot empty.
    using ObjectMaker = std::shared_ptr<NObj> (*)();
    struct DefaultObjectMakers {
        ObjectMaker backlog = nullptr;
        ObjectMaker mouseCursor = nullptr;
        ObjectMaker axes = nullptr;
        ObjectMaker grid = nullptr;
    };
    static void SetDefaultObjectMakers(DefaultObjectMakers makers);

    // A new root and, outside tool mode, a new backlog, mouse cursor, axes and grid; the other
    // slots stay empty.
    Entities();
    // Shares the seven objects.
    Entities(const Entities&) = default;
    Entities& operator=(const Entities&) = default;
    // Releases the slots in reverse order: the preview object first, the root last.
    ~Entities();

    std::shared_ptr<NObj> pRoot;          // NRoot "vn_root"; never empty
    std::shared_ptr<NObj> pMouseCursor;   // NCursor "vn_mousecursor"
    std::shared_ptr<NObj> pCamera;        // NCamera "vn_sys_camera"
    std::shared_ptr<NObj> pBacklog;       // NBacklog "vn_backlog"
    std::shared_ptr<NObj> pAxes;          // NAxes "vn_axes"
    std::shared_ptr<NObj> pGrid;          // NGrid, also "vn_axes"
    std::shared_ptr<NObj> pControlledObj; // the editor's insert-command preview "vn_controlled_obj"
};

// The top objects of the current novel state; null before the core has one.
Entities* GetSceneEntities();

} // namespace kmr

#pragma once
// One novel state: the system state and the scene's top objects. The core keeps a stack of
// them; test play runs on a copy pushed over the edit state and drops it when it ends.

#include <memory>

namespace kmr {

class SysVars;
class Entities;

class VNState {
public:
    // A default system state and a fresh set of top objects.
    VNState();
    // A copy owns its own system state (deep) and a new top-object record that shares the
    // objects with the source.
    VNState(const VNState& other);
    VNState& operator=(const VNState& other);
    ~VNState();

    std::shared_ptr<SysVars> pSysVars;
    std::shared_ptr<Entities> pEntities;
};

} // namespace kmr

#pragma once
// NRoot: the top of the scene tree ("vn_root", type root). Every object a script creates hangs
// below it, and the object manager runs the phases from it. It cannot be destroyed and reads
// ALIVE at every line, before and after any rollback, so it never hears OnRevive or OnTerminate.

#include "scene/StateObj.h"

namespace kmr {

// The root's state: the node and location of every record, plus the mark that refuses
// destruction and keeps the root in every save.
class sRoot : public NState_Abstract {
public:
    sRoot();
};

class NRoot : public StateObj<sRoot> {
public:
    NRoot();
    ~NRoot() override;
};

} // namespace kmr

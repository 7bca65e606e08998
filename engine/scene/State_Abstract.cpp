/*
 * Runs only for a fresh record; the defaulted copy and move constructors bypass it.
 */
#include "scene/State_Abstract.h"

#include "scene/Location.h"
#include "scene/Node.h"

namespace kmr {

NState_Abstract::NState_Abstract() {
    AddComponent<CNode>();
    AddComponent<CLocation>();
}

} // namespace kmr

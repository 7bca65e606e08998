/*
 * Sets up the scene root as non-destroyable and alive at every line.
 */
#include "scene/Root.h"

#include "scene/NonDestroyable.h"

namespace kmr {

sRoot::sRoot() { AddComponent<CNonDestroyable>(); }

NRoot::NRoot() : StateObj<sRoot>(NType::root, L"vn_root") { MakeAlwaysAlive(); }

NRoot::~NRoot() = default;

} // namespace kmr

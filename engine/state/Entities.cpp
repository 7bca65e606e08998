#include "state/Entities.h"

#include "scene/Root.h"

namespace kmr {

Entities::Entities() : pRoot(std::make_shared<NRoot>()) {
    // Outside tool mode the backlog, the mouse cursor (NCursor::Create), the axes and the grid
    // are made here, in this order, once their object types exist.
}

Entities::~Entities() {
    pControlledObj.reset();
    pGrid.reset();
    pAxes.reset();
    pBacklog.reset();
    pCamera.reset();
    pMouseCursor.reset();
    pRoot.reset();
}

} // namespace kmr

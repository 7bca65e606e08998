#include "state/Entities.h"

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/Root.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

Entities::DefaultObjectMakers gDefaultObjectMakers;

} // namespace

void Entities::SetDefaultObjectMakers(DefaultObjectMakers makers) { gDefaultObjectMakers = makers; }

Entities::Entities() : pRoot(std::make_shared<NRoot>()) {
    // Tool mode runs no novel: the root alone. Otherwise the backlog and the mouse cursor are
    // made here, then the axes and the grid once their object types exist.
    if (CoreHelper::CoreVars().runMode.load() == kToolMode) return;
    if (gDefaultObjectMakers.backlog) pBacklog = gDefaultObjectMakers.backlog();
    if (gDefaultObjectMakers.mouseCursor) pMouseCursor = gDefaultObjectMakers.mouseCursor();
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

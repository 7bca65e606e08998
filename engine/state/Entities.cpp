#include "state/Entities.h"

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "objects/MouseCursor.h"
#include "scene/Root.h"
#include "text/Backlog.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {
} // namespace

Entities::Entities() : pRoot(std::make_shared<NRoot>()) {
    // Tool mode runs no novel: the root alone. Otherwise the backlog and the mouse cursor are
    // made here, then the axes and the grid once their object types exist.
    if (CoreHelper::CoreVars().runMode.load() == kToolMode) return;
    pBacklog = std::make_shared<NBacklog>();
    pMouseCursor = NCursor::Create();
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

#include "state/Entities.h"

#include "core/CoreVars.h"
#include "objects/MouseCursor.h"
#include "scene/Root.h"

namespace kmr {

namespace {
constexpr int kToolMode = 3;
} // namespace

Entities::Entities() : pRoot(std::make_shared<NRoot>()) {
    // Tool mode runs no novel: the root alone. Otherwise the backlog, the mouse cursor, the axes
    // and the grid are made here, in this order, once their object types exist.
    if (CoreHelper::CoreVars().runMode.load() == kToolMode) return;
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

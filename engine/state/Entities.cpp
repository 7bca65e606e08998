#include "state/Entities.h"

#include "core/CoreHelper.h"
#include "scene/Root.h"
#include "text/Backlog.h"

namespace kmr {

namespace {
constexpr std::int32_t kToolMode = 3;
}

Entities::Entities() : pRoot(std::make_shared<NRoot>()) {
    if (CoreHelper::CoreVars().runMode.load() == kToolMode) return;
    pBacklog = std::make_shared<NBacklog>();
    // The mouse cursor (NCursor::Create), the axes and the grid follow here, in this order,
    // once their object types exist.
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

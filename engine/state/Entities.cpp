#include "state/Entities.h"

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/Root.h"
#include "foundation/RunMode.h"
#include "state/VNState.h"

namespace kmr {

namespace {

Entities::DefaultObjectMakers gDefaultObjectMakers;

} // namespace

void Entities::SetDefaultObjectMakers(DefaultObjectMakers makers) { gDefaultObjectMakers = makers; }

Entities::Entities() : pRoot(kmr::MakePooled<NRoot>()) {
    // Tool mode runs no novel: the root alone. The axes and the grid are made in the stand-alone
    // game too (they only stay undrawn there), and without a GL context: they touch GL only when
    // drawn.
    if (CoreHelper::CoreVars().runMode.load() == kToolMode) return;
    if (gDefaultObjectMakers.backlog) pBacklog = gDefaultObjectMakers.backlog();
    if (gDefaultObjectMakers.mouseCursor) pMouseCursor = gDefaultObjectMakers.mouseCursor();
    if (gDefaultObjectMakers.axes) pAxes = gDefaultObjectMakers.axes();
    if (gDefaultObjectMakers.grid) pGrid = gDefaultObjectMakers.grid();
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

Entities* GetSceneEntities() {
    VNState* state = CoreHelper::CurVNStateOrNull();
    return state ? state->pEntities.get() : nullptr;
}

} // namespace kmr

#include "state/VNState.h"

#include "scene/Node.h"
#include "scene/Obj.h"
#include "state/Entities.h"
#include "state/SysVars.h"

namespace kmr {

VNState::VNState() : pSysVars(std::make_shared<SysVars>()), pEntities(std::make_shared<Entities>()) {}

VNState::VNState(const VNState& other) { *this = other; }

VNState& VNState::operator=(const VNState& other) {
    if (this == &other) return *this;
    pSysVars = std::make_shared<SysVars>(*other.pSysVars);
    pEntities = std::make_shared<Entities>(*other.pEntities);

    PushStateDFS(pEntities->pRoot);
    if (pEntities->pCamera) pEntities->pCamera->GetAbstractState(NStateGetMethod::PUSH);
    if (pEntities->pBacklog) pEntities->pBacklog->GetAbstractState(NStateGetMethod::PUSH);
    return *this;
}

VNState::~VNState() {
    // The objects go before the system state, which they may still ask about while they go.
    pEntities.reset();
    pSysVars.reset();
}

void VNState::EraseFutureVersions() { pSysVars->EraseFutureVersions(); }

void PushStateDFS(const std::shared_ptr<NObj>& object) {
    object->GetAbstractState(NStateGetMethod::PUSH);
    CNode* node = object->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CNode>();
    if (!node) return;
    // A copy of the list: pushing a child never changes it, but the walk must not depend on that.
    const CNode::ChildList children = node->GetChildren();
    for (const auto& child : children) {
        if (child) PushStateDFS(child);
    }
}

} // namespace kmr

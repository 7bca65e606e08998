#include "state/VNState.h"

#include "state/Entities.h"
#include "state/SysVars.h"

namespace kmr {

VNState::VNState() : pSysVars(std::make_shared<SysVars>()), pEntities(std::make_shared<Entities>()) {}

VNState::VNState(const VNState& other) { *this = other; }

VNState& VNState::operator=(const VNState& other) {
    if (this == &other) return *this;
    pSysVars = std::make_shared<SysVars>(*other.pSysVars);
    pEntities = std::make_shared<Entities>(*other.pEntities);
    return *this;
}

VNState::~VNState() = default;

} // namespace kmr

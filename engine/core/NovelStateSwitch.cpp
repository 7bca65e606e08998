#include "core/NovelStateSwitch.h"

#include <memory>

#include "core/VNLayerMgr.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "render/RenderMgr.h"
#include "runtime/CoreHelper.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "text/Backlog.h"

namespace kmr::CoreHelper {

void PushVNStateCopy() {
    if (!Core_Exists()) {
        KMR_CHECK(Core_Exists());
        return;
    }
    auto& vnstates = VNStates();
    KMR_CHECK(vnstates.empty() == false);
    if (vnstates.empty()) return;

    KMR_LOG_INFO(L"CoreMgr::PUSH NOVEL STATE COPY");
    vnstates.push_back(std::make_shared<VNState>(*vnstates.back()));
    // Keys held when the state changed must not carry over into the other state.
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetAllKeyStates();
}

void RevertVNState() {
    if (!Core_Exists()) {
        KMR_CHECK(Core_Exists());
        return;
    }
    auto& vnstates = VNStates();
    KMR_CHECK(vnstates.empty() == false);

    KMR_LOG_INFO(L"CoreMgr::REVERT NOVEL STATE");
    if (vnstates.size() > 1) vnstates.erase(vnstates.begin() + 1, vnstates.end());
    // The rows of the test play belong to no line of the edit state.
    if (!vnstates.empty()) {
        if (auto* backlog = dynamic_cast<NBacklog*>(vnstates.front()->pEntities->pBacklog.get())) backlog->ClearLines();
    }
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetAllKeyStates();
    // Work queued during test play must not run against the edit state.
    RemoveEventFunctions({});
    // A screen fade of the test play must not stay over the edit state.
    if (CRenderMgr::Exists()) CRenderMgr::GetInstance().ClearPostShaders();
    // The edit state runs again, whatever the test play left the switch at.
    if (CVNLayerMgr::Exists()) {
        auto& layer = CVNLayerMgr::GetInstance();
        layer._runSwitch = true;
        layer._realtimePreviewOn = true;
    }
}

} // namespace kmr::CoreHelper

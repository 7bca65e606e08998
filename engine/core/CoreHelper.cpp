#include "core/CoreHelper.h"

#include <utility>

#include "core/CoreMgr.h"
#include "core/MyAppAbstract.h"
#include "core/VNLayerMgr.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "render/RenderMgr.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "text/Backlog.h"

namespace kmr::CoreHelper {

namespace {

// What App() hands out when there is no core: it does nothing and shows nothing.
class DetachedApp final : public CoreApp::MyAppAbstract {
public:
    DetachedApp() : MyAppAbstract(0) {}
    void exitApp() override {}
    void setAppTitle(const std::string&) override {}
    void setWindowSize(CoreMath::Vector2<int>) override {}
    bool setAppResolution(CoreMath::Vector2<int>) override { return false; }
    CoreMath::Vector2<int> getWindowSize() override { return {}; }
    CoreMath::Vector2<int> getWindowSizeUnscaled() override { return {}; }
    void swapWindow() override {}
    void SetWindowMode(std::int32_t, CoreMath::Vector2<int>) override {}
    void setCursorVisible(bool) override {}
    bool isWindowVisible() override { return false; }
    bool hasInputFocus() override { return false; }
    void showSystemMessage(const std::string&, const std::string&) override {}
    void showErrorMessage(const std::string&) override {}
    void showFatalMessage(const std::string&) override {}
};

// What the state accessors hand out when there is no state, so that a caller that ignored the
// failed check writes into a record nobody reads instead of crashing.
VNState& DetachedState() {
    static VNState state;
    return state;
}

// The core when it exists; a failed check and null without it.
CoreMgr* CoreOrNull() {
    KMR_CHECK(CoreMgr::Exists());
    return CoreMgr::Exists() ? &CoreMgr::GetInstance() : nullptr;
}

std::deque<std::shared_ptr<VNState>>* StackOrNull() {
    CoreMgr* core = CoreOrNull();
    return core ? &core->vnstates : nullptr;
}

} // namespace

bool Core_Exists() { return CoreMgr::Exists(); }

CoreApp::MyAppAbstract* AppOrNull() { return CoreMgr::Exists() ? CoreMgr::GetInstance().GetApp() : nullptr; }

CoreApp::MyAppAbstract& App() {
    static DetachedApp detached;
    CoreMgr* core = CoreOrNull();
    if (!core) return detached;
    CoreApp::MyAppAbstract* app = core->GetApp();
    KMR_CHECK(app != nullptr);
    return app ? *app : detached;
}

VNState& CurVNState() {
    auto* stack = StackOrNull();
    if (!stack) return DetachedState();
    const auto& vnstates = *stack;
    KMR_CHECK(vnstates.empty() == false);
    if (vnstates.empty()) return DetachedState();
    return *vnstates.back();
}

::kmr::Entities& Entities() { return *CurVNState().pEntities; }

::kmr::SysVars& SysVars() {
    KMR_CHECK(SysVars_Exists());
    if (!SysVars_Exists()) return *DetachedState().pSysVars;
    return *CoreMgr::GetInstance().vnstates.back()->pSysVars;
}

bool SysVars_Exists() {
    if (!CoreMgr::Exists()) return false;
    const auto& vnstates = CoreMgr::GetInstance().vnstates;
    return !vnstates.empty() && vnstates.back()->pSysVars != nullptr;
}

std::int32_t VNStateCount() {
    if (!CoreMgr::Exists()) return 0;
    return static_cast<std::int32_t>(CoreMgr::GetInstance().vnstates.size());
}

bool DialogScriptExists() {
    if (!SysVars_Exists() || !CStreamLoadMgr::Exists()) return false;
    const NFilepath script = SysVars().sysMsgboxScript.getCurVal(true);
    return CStreamLoadMgr::GetInstance().load_stream(script, kLocationData) != nullptr;
}

void PushVNStateCopy() {
    auto* stack = StackOrNull();
    if (!stack) return;
    auto& vnstates = *stack;
    KMR_CHECK(vnstates.empty() == false);
    if (vnstates.empty()) return;

    KMR_LOG_INFO(L"CoreMgr::PUSH NOVEL STATE COPY");
    vnstates.push_back(std::make_shared<VNState>(*vnstates.back()));
    // Keys held when the state changed must not carry over into the other state.
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetAllKeyStates();
}

void RevertVNState() {
    auto* stack = StackOrNull();
    if (!stack) return;
    auto& vnstates = *stack;
    KMR_CHECK(vnstates.empty() == false);

    KMR_LOG_INFO(L"CoreMgr::REVERT NOVEL STATE");
    if (vnstates.size() > 1) vnstates.erase(vnstates.begin() + 1, vnstates.end());
    // The rows of the test play belong to no line of the edit state.
    if (!vnstates.empty()) {
        if (auto* backlog = dynamic_cast<NBacklog*>(vnstates.front()->pEntities->pBacklog.get())) backlog->ClearLines();
    }
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetAllKeyStates();
    // Work queued during test play must not run against the edit state.
    CoreMgr::GetInstance().RemoveEventFunctions({});
    // A screen fade of the test play must not stay over the edit state.
    if (CRenderMgr::Exists()) CRenderMgr::GetInstance().ClearPostShaders();
    // The edit state runs again, whatever the test play left the switch at.
    if (CVNLayerMgr::Exists()) {
        auto& layer = CVNLayerMgr::GetInstance();
        layer._runSwitch = true;
        layer._realtimePreviewOn = true;
    }
}

void PushEventFunction(EventFunction function, std::uint8_t pushMode) {
    if (CoreMgr* core = CoreOrNull()) core->PushEventFunction(std::move(function), pushMode);
}

void PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode) {
    if (CoreMgr* core = CoreOrNull()) core->PushEventFunctionImmediate(std::move(function), pushMode);
}

void RemoveEventFunctions(const std::set<int>& kindsToKeep) {
    if (CoreMgr* core = CoreOrNull()) core->RemoveEventFunctions(kindsToKeep);
}

} // namespace kmr::CoreHelper

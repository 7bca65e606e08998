/*
 * Gives free-function access to the running core through one attachment, a set of pointers that
 * AttachCore copies in and DetachCore empties. Accessors come in two kinds: those that expect a
 * core fail a check without one and then carry on with an inert substitute or do nothing, while
 * the OrNull, Shared and Count forms treat a missing core as a normal answer. The objects behind
 * the pointers belong to whoever attached them and must outlive the attachment.
 */
#include "runtime/CoreHelper.h"

#include <atomic>
#include <utility>

#include "foundation/EngineThreadGuard.h"
#include "foundation/Log.h"
#include "runtime/EventFunctionQueues.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/RunMode.h"

namespace kmr::CoreHelper {

namespace {

// What App() hands out when there is no core: it does nothing and shows nothing.
class DetachedApp final : public CoreApp::MyAppAbstract {
public:
    DetachedApp() : MyAppAbstract(kNoEngine) {}
    void exitApp() override {}
    void setAppTitle(const std::string&) override {}
    void setWindowSize(CoreMath::Vector2<int>) override {}
    bool setAppResolution(CoreMath::Vector2<int>) override { return false; }
    CoreMath::Vector2<int> getWindowSize() override { return {}; }
    CoreMath::Vector2<int> getWindowSizeUnscaled() override { return {}; }
    void swapWindow() override {}
    void applyWindowMode(std::int32_t, CoreMath::Vector2<int>) override {}
    void setCursorVisible(bool) override {}
    bool isWindowVisible() override { return false; }
    bool hasInputFocus() override { return false; }
    void showSystemMessage(const std::string&, const std::string&) override {}
    void showErrorMessage(const std::string&) override {}
    void showFatalMessage(const std::string&) override {}
};

// Holds plain pointers, meaningful only while gAttached is true.
CoreAttachment gAttachment;
// Core_Exists may be asked on any thread.
std::atomic<bool> gAttached{false};

// The attachment when the core exists; a failed check and null without it.
const CoreAttachment* AttachmentOrNull() {
    KMR_CHECK(Core_Exists());
    return Core_Exists() ? &gAttachment : nullptr;
}

} // namespace

bool IsPlayMode() { return CoreVars().gameplaymode.load(); }

void AttachCore(const CoreAttachment& attachment) {
    // Filled before the flag goes up, so that a thread which sees Core_Exists() true also sees the
    // pointers.
    gAttachment = attachment;
    gAttached = true;
}

void DetachCore() {
    gAttached = false;
    gAttachment = {};
}

bool Core_Exists() { return gAttached.load(); }

CoreApp::MyAppAbstract* AppOrNull() {
    CoreUtility::CheckEngineThread("kmr::CoreHelper::App");
    return gAttached.load() ? gAttachment.app : nullptr;
}

CoreApp::MyAppAbstract& App() {
    CoreUtility::CheckEngineThread("kmr::CoreHelper::App");
    // Shared by all calls without a core, so the returned reference stays valid after the call.
    static DetachedApp detached;
    const CoreAttachment* core = AttachmentOrNull();
    if (!core) return detached;
    // An attachment without an app is treated like no core: the check fails and the caller gets
    // the inert app.
    KMR_CHECK(core->app != nullptr);
    return core->app ? *core->app : detached;
}

std::deque<std::shared_ptr<VNState>>& VNStates() {
    CoreUtility::CheckEngineThread("kmr::CoreHelper::VNStates");
    // Stays empty: whoever writes into it without a core loses only its own writes.
    static std::deque<std::shared_ptr<VNState>> detached;
    const CoreAttachment* core = AttachmentOrNull();
    if (!core || !core->vnstates) {
        // Emptied on each such call, so a state pushed into it by one caller is gone when the next
        // one asks.
        detached.clear();
        return detached;
    }
    return *core->vnstates;
}

// The last entry is the current state. The pointer doesn't keep it alive: once the deque drops the
// entry it may dangle, so hold CurVNStateShared() across anything that can change the deque.
VNState* CurVNStateOrNull() {
    CoreUtility::CheckEngineThread("kmr::CoreHelper::VNStates");
    if (!gAttached.load() || !gAttachment.vnstates || gAttachment.vnstates->empty()) return nullptr;
    return gAttachment.vnstates->back().get();
}

std::shared_ptr<VNState> CurVNStateShared() {
    CoreUtility::CheckEngineThread("kmr::CoreHelper::VNStates");
    if (!gAttached.load() || !gAttachment.vnstates || gAttachment.vnstates->empty()) return nullptr;
    return gAttachment.vnstates->back();
}

std::int32_t VNStateCount() {
    CoreUtility::CheckEngineThread("kmr::CoreHelper::VNStates");
    if (!gAttached.load() || !gAttachment.vnstates) return 0;
    return static_cast<std::int32_t>(gAttachment.vnstates->size());
}

void PushEventFunction(EventFunction function, std::uint8_t pushMode) {
    const CoreAttachment* core = AttachmentOrNull();
    // Without a core or its queues the function is dropped, not kept for a later attach.
    if (core && core->eventFunctions) core->eventFunctions->Push(std::move(function), pushMode);
}

void PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode) {
    const CoreAttachment* core = AttachmentOrNull();
    if (core && core->eventFunctions) core->eventFunctions->PushImmediate(std::move(function), pushMode);
}

// Unlike the push functions, this fails no check when there is no core, so it suits callers that
// may run before attach or after detach.
CEventFunctionQueues* EventFunctionsOrNull() { return gAttached.load() ? gAttachment.eventFunctions : nullptr; }

void RemoveEventFunctions(const std::set<int>& kindsToKeep) {
    const CoreAttachment* core = AttachmentOrNull();
    if (core && core->eventFunctions) core->eventFunctions->Remove(kindsToKeep);
}

} // namespace kmr::CoreHelper

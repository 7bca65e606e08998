#include "core/AppServices.h"

#include "core/CoreVars.h"
#include "script/ScriptEvents.h"

namespace kmr {

namespace {

AppServices* g_installed = nullptr;

AppServices& Defaults() {
    static AppServices defaults;
    return defaults;
}

} // namespace

void AppServices::PushAppSignal(std::int32_t signal) {
    auto& vars = CoreHelper::CoreVars();
    if (signal == kAppSignalClose && vars.runMode == 1) vars.closeRequested = true;
}

bool AppServices::TriggerScriptEvent(const std::wstring& name, std::int32_t type) {
    return ::kmr::TriggerScriptEvent(name, type);
}

AppServices& GetAppServices() { return g_installed ? *g_installed : Defaults(); }

void SetAppServices(AppServices* services) { g_installed = services; }

} // namespace kmr

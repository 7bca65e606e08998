/*
 * Passes the application's input, close signal and script events on to the managers behind them.
 * Each input call looks for the input manager afresh, so these defaults work before it is created
 * and after it is destroyed. One unowned pointer decides whether callers get them or an installed
 * replacement.
 */
#include "core/AppServices.h"

#include "runtime/CoreVars.h"
#include "input/InputMgr.h"
#include "script/ScriptEvents.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

AppServices* g_installed = nullptr;

AppServices& Defaults() {
    static AppServices defaults;
    return defaults;
}

} // namespace

// Input goes to the input manager whenever one exists; a host that installs its own services
// (the tests' recorders) sees the calls instead.
void AppServices::UpdateImplKeyState(std::int32_t keyCode, std::uint8_t released) {
    // Any byte other than 0 counts as released.
    if (CInputMgr::Exists()) CInputMgr::GetInstance().UpdateImplKeyState(keyCode, released != kKeyPressed);
}

void AppServices::UpdateKmrKeyState(const std::wstring& name, std::uint8_t released) {
    if (CInputMgr::Exists()) CInputMgr::GetInstance().UpdateKmrKeyState(name, released != kKeyPressed);
}

void AppServices::UpdateMouseKmrPosition(float x, float y) {
    if (CInputMgr::Exists()) CInputMgr::GetInstance().UpdateMouseKmrPosition({x, y});
}

void AppServices::SetWheelAmount(std::int32_t amount) {
    if (CInputMgr::Exists()) CInputMgr::GetInstance().SetWheelDelta(amount);
}

AppKeyState AppServices::GetKmrKeyState(const std::wstring& name) const {
    if (!CInputMgr::Exists()) return AppKeyState::none;
    const KeyStateReport report = CInputMgr::GetInstance().GetKeyStateReport(name);
    // The number carries over unchanged, so AppKeyState must number its states as the report does.
    return report.found ? static_cast<AppKeyState>(report.state) : AppKeyState::none;
}

void AppServices::SetKmrKeyUsed(const std::wstring& name) {
    if (!CInputMgr::Exists()) return;
    CInputMgr& input = CInputMgr::GetInstance();
    // Unknown names stop here, before the state look-up.
    if (input.IsKeyName(name)) input.GetKmrKeyStateInfo(name).used = true;
}

void AppServices::ReleaseAllKeys() {
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ReleaseAllKeys();
}

void AppServices::PushAppSignal(std::int32_t signal) {
    auto& vars = CoreHelper::CoreVars();
    // Only raises the flag; the next CoreMgr::Update closes the engine instead of ticking.
    if (signal == kAppSignalClose && vars.runMode == kStandaloneGame) vars.closeRequested = true;
}

bool AppServices::TriggerScriptEvent(const std::wstring& name, std::int32_t type) {
    // Qualified, because the bare name would find this member and recurse forever.
    return ::kmr::TriggerScriptEvent(name, type);
}

AppServices& GetAppServices() { return g_installed ? *g_installed : Defaults(); }

void SetAppServices(AppServices* services) { g_installed = services; }

} // namespace kmr

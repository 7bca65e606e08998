/*
 * Answers the tween code's outside questions while no owner has installed its own object.
 * Collision, tile route and walk area queries then report nothing, whereas the mouse cursor test
 * and pointer warp do real work through the engine's helpers. GetTweenServices chooses at the
 * moment of the call, so a reference kept across SetTweenServices still points to the earlier
 * object.
 */
#include "tween/TweenServices.h"

#include "runtime/CoreHelper.h"
#include "state/CurrentState.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "state/Entities.h"

namespace kmr {

namespace {

TweenServices g_defaults;
TweenServices* g_services = nullptr;

} // namespace

TweenServices::~TweenServices() = default;

PushOut TweenServices::QueryPushOut(const std::wstring&, const CCollider&, const std::wstring&) { return {}; }

std::optional<TileRouteHead> TweenServices::PeekTileRoute(CComponentContainer&) { return std::nullopt; }

void TweenServices::AdvanceTileRoute(CComponentContainer&) {}

void TweenServices::FinishTileRoute(CComponentContainer&) {}

std::optional<WalkAreaTile> TweenServices::GetWalkAreaPixel(int, int) {
    KMR_LOG_ERROR(L"attempting to get pixel info from walkarea, without walkarea object");
    return std::nullopt;
}

bool TweenServices::IsMouseCursor(const NObj& obj) {
    if (!CoreHelper::SysVars_Exists()) return false;
    // An empty cursor slot matches no object, because the address of a reference is never null.
    return CoreHelper::Entities().pMouseCursor.get() == &obj;
}

void TweenServices::WarpMouse(CoreMath::Vector2<float> screenPosition) {
    if (!CoreHelper::Core_Exists() || !CInputMgr::Exists()) return;
    const CoreMath::Vector2<float> window = CInputMgr::GetInstance().ScreenToWindowPosition(screenPosition);
    CoreHelper::App().warpMouseInWindow({static_cast<int>(window.x()), static_cast<int>(window.y())});
}

void SetTweenServices(TweenServices* services) { g_services = services; }

// The installed object is only pointed to, so its owner must pass null to SetTweenServices before
// destroying it.
TweenServices& GetTweenServices() { return g_services ? *g_services : g_defaults; }

} // namespace kmr

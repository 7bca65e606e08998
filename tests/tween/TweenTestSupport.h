/*
 * Tests derive from the fixture, put scene objects into its world and build tween records with its
 * helper. Code under test reaches the fake services through a registered pointer; a test sets the
 * fake's public fields to choose the answers and reads the recorded queries, current tile and
 * pointer warps afterwards. Setup and teardown must stay paired, because the manager, the seams
 * and the pointer outlive a single fixture object unless they are removed.
 */
#pragma once
// The tween tests' world: a scene with a novel state (so the system variables exist), a tween
// manager, and fakes for what the appliers ask of the collider manager, the tile route and the
// mouse pointer.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/Collider.h"
#include "scene/Colour.h"
#include "scene/Playable.h"
#include "scene/SceneWorld.h"
#include "scene/TweenInfo.h"
#include "tween/TweenMgr.h"
#include "tween/TweenServices.h"

namespace tween_test {

// A scene object with everything the appliers drive.
struct sTweened : kmr::NState_Abstract {
    sTweened() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CColour>();
        AddComponent<kmr::CVolume>();
    }
};

class NTweened : public kmr::StateObj<sTweened> {
public:
    explicit NTweened(std::wstring name, kmr::NType type = kmr::NType::empty) : StateObj(type, std::move(name)) {}
    template <typename T>
    T& Get(kmr::NStateGetMethod method = kmr::NStateGetMethod::CURRENT) {
        // T must be a component that the state's constructor added, since the result is
        // dereferenced without a check.
        return *GetAbstractState(method).GetComponent<T>();
    }
    kmr::Vec3 Position() { return Get<kmr::CTransform>().GetPositionRaw(); }
};

// A child collider rectangle; prevent_entry decides whether it stops its parent.
struct sCollider : kmr::NState_Abstract {
    sCollider() { AddComponent<kmr::CCollider>(); }
};

class NColliderRect : public kmr::StateObj<sCollider> {
public:
    NColliderRect(std::wstring name, bool preventEntry) : StateObj(kmr::NType::collider_rect, std::move(name)) {
        // Only the current state gets the flag, written straight into the component's data.
        GetState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>()->_data.prevent_entry = preventEntry;
    }
};

class FakeTweenServices : public kmr::TweenServices {
public:
    kmr::PushOut QueryPushOut(const std::wstring& colliderName, const kmr::CCollider&,
                              const std::wstring& screenspaceName) override {
        queries.push_back(colliderName + L"@" + screenspaceName);
        return pushOut;
    }
    std::optional<kmr::TileRouteHead> PeekTileRoute(kmr::CComponentContainer&) override {
        if (route.empty()) return std::nullopt;
        return kmr::TileRouteHead{route.front(), routeOffset};
    }
    void AdvanceTileRoute(kmr::CComponentContainer&) override {
        // Needs a non-empty route, which PeekTileRoute reports by returning a value: front and
        // erase on an empty vector are undefined. The tile is copied before erase removes it.
        currentTile = route.front();
        route.erase(route.begin());
    }
    void FinishTileRoute(kmr::CComponentContainer&) override {
        // Calling an empty std::function would throw, so a test that sets no callback passes
        // through here without effect.
        if (onFinishTileRoute) onFinishTileRoute();
    }
    std::optional<kmr::WalkAreaTile> GetWalkAreaPixel(int column, int row) override {
        if (!walkArea) return std::nullopt;
        // The position is the tile's centre: with 32 by 32 tiles, column 2 and row 0 give (80,
        // 16).
        return kmr::WalkAreaTile{{column * tileSize.x() + tileSize.x() / 2, row * tileSize.y() + tileSize.y() / 2},
                                 tileSize};
    }
    bool IsMouseCursor(const kmr::NObj& obj) override { return &obj == cursor; }
    void WarpMouse(CoreMath::Vector2<float> screenPosition) override { warps.push_back(screenPosition); }

    kmr::PushOut pushOut;
    std::vector<std::wstring> queries;
    std::vector<CoreMath::Vector2<int>> route;
    CoreMath::Vector2<int> routeOffset{0, 0};
    std::optional<CoreMath::Vector2<int>> currentTile;
    bool walkArea = true;
    CoreMath::Vector2<int> tileSize{32, 32};
    // Compared by address and not owned; while it is null, no object counts as the cursor.
    const kmr::NObj* cursor = nullptr;
    std::function<void()> onFinishTileRoute;
    std::vector<CoreMath::Vector2<float>> warps;
};

class TweenWorld : public scene_test::SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        kmr::CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
        kmr::SetTweenServices(&services);
    }
    void TearDown() override {
        // The pointer leads to a member of this fixture, so it is cleared before the fixture goes
        // away. The scene underneath is torn down last.
        kmr::SetTweenServices(nullptr);
        kmr::CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        SceneWorld::TearDown();
    }
    static kmr::CTweenMgr& Mgr() { return kmr::CTweenMgr::GetInstance(); }

    // A record of the kind on the object with the given values, over a total time.
    static kmr::TweenInfo Record(kmr::TweenInfo::Target target, kmr::TweenType type, std::vector<float> init,
                                 std::vector<float> dest, double ms = 1000,
                                 kmr::TweenMethod method = kmr::TweenMethod::Linear) {
        kmr::TweenInfo::Duration duration;
        duration.time = ms;
        return kmr::TweenInfo(std::move(target), type, method, duration, init, dest, false);
    }

    FakeTweenServices services;
};

} // namespace tween_test

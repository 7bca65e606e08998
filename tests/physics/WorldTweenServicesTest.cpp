// The world's answers to the tile-move tweens: the route of the object's tile configuration,
// consumed and finished, and the after-movement line, which runs after the tween pass that ended
// the move and may start the next move of the same object.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PhysicsWorld.h"
#include "core/CoreMgr.h"
#include "runtime/EventFunction.h"
#include "scene/TileConfiguration.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "tween/TweenMgr.h"
#include "tween/TweenServices.h"

namespace {

using kmr::CTileConfiguration;
using Tile = CoreMath::Vector2<int>;

struct sWalker : kmr::NState_Abstract {
    sWalker() {
        AddComponent<kmr::CTweenCtrl>();
        AddComponent<kmr::CTransform>();
        AddComponent<CTileConfiguration>();
    }
};

class NWalker : public kmr::StateObj<sWalker> {
public:
    explicit NWalker(std::wstring name) : StateObj(kmr::NType::tilemap_char, std::move(name)) {}
    void Update() override { UpdateState(); }
    CTileConfiguration& Tiles() { return *GetState(kmr::NStateGetMethod::CURRENT).GetComponent<CTileConfiguration>(); }
    kmr::CTweenCtrl& Tweens() { return *GetState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CTweenCtrl>(); }
    float X() { return GetState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CTransform>()->GetPosition().x(); }
};

class WorldTweenServicesTest : public physics_test::PhysicsWorld {
protected:
    void SetUp() override {
        PhysicsWorld::SetUp();
        kmr::CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
    }
    void TearDown() override {
        kmr::CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        PhysicsWorld::TearDown();
    }

    // A horizontal tile move to x over the route, ending with the line.
    static bool StartMove(NWalker& walker, float x, std::vector<Tile> route, const std::wstring& after) {
        CTileConfiguration& tiles = walker.Tiles();
        tiles.destination_route.assign(route.begin(), route.end());
        tiles.command_after_movement = after;
        kmr::TweenInfo::Duration duration;
        duration.time = 0;
        kmr::TweenInfo move(static_cast<kmr::NObj*>(&walker), kmr::TweenType::TileMoveX, kmr::TweenMethod::Linear, duration, {walker.X()}, {x},
                            false);
        return walker.Tweens().PushTween(move);
    }
};

TEST_F(WorldTweenServicesTest, TheRouteIsReadAndConsumedFromTheFront) {
    kmr::TweenServices& services = kmr::GetTweenServices();
    const auto walker = std::make_shared<NWalker>(L"walker");
    kmr::NState_Abstract& state = walker->GetState(kmr::NStateGetMethod::CURRENT);
    EXPECT_FALSE(services.PeekTileRoute(state));

    walker->Tiles().destination_route = {Tile(1, 0), Tile(2, 0), Tile(2, 1)};
    walker->Tiles().offset_from_tile_center = Tile(0, -8);
    const auto head = services.PeekTileRoute(state);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->tile, Tile(1, 0));
    EXPECT_EQ(head->offset_from_tile_center, Tile(0, -8));
    services.AdvanceTileRoute(state);
    EXPECT_EQ(walker->Tiles().GetTilePos(), Tile(1, 0));
    EXPECT_EQ(walker->Tiles().destination_route.size(), 2u);

    // The end of the move jumps to the destination.
    services.FinishTileRoute(state);
    EXPECT_EQ(walker->Tiles().GetTilePos(), Tile(2, 1));
    EXPECT_TRUE(walker->Tiles().destination_route.empty());
    // An empty route leaves the tile.
    services.FinishTileRoute(state);
    EXPECT_EQ(walker->Tiles().GetTilePos(), Tile(2, 1));

    // Without the manager the tweens go back to the defaults.
    kmr::CColliderMgr::DestroyInstance();
    EXPECT_FALSE(kmr::GetTweenServices().PeekTileRoute(state));
    kmr::CColliderMgr::CreateInstance();
}

TEST_F(WorldTweenServicesTest, ALineThatStartsTheNextMoveRunsAfterThePass) {
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play ? "play" : "edit");
        Entities().pRoot = std::make_shared<kmr::NRoot>();
        if (play) StartPlay(1);
        const auto walker = std::make_shared<NWalker>(L"walker");
        ASSERT_TRUE(ObjMgr().AddToEntities(walker));

        // The object-line hook as the script side installs it: deferred in play mode, at once
        // otherwise. "walk on" starts the next move of the same object.
        std::vector<std::wstring> sent;
        kmr::GetSceneHooks().sendObjectLine = [&](const std::wstring& name, const std::wstring& line) {
            auto run = [&sent, name, line, walker] {
                sent.push_back(name + L": " + line);
                if (line == L"walk on") StartMove(*walker, 96, {Tile(3, 0)}, L"arrived");
            };
            if (!kmr::LineContextPlayMode()) return run();
            kmr::EventFunction function(line, run);
            function.kind = kmr::EventFunctionKind::scriptLine;
            kmr::CoreMgr::GetInstance().PushEventFunction(function, kmr::EventFunctionPushMode::replace);
        };

        ASSERT_TRUE(StartMove(*walker, 64, {Tile(1, 0), Tile(2, 0)}, L"walk on"));
        ObjMgr().Update();
        EXPECT_EQ(walker->X(), 64);
        EXPECT_EQ(walker->Tiles().GetTilePos(), Tile(2, 0));
        // Nothing ran inside the pass.
        EXPECT_TRUE(sent.empty());

        kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
        ObjMgr().Update();
        kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
        EXPECT_EQ(sent, (std::vector<std::wstring>{L"walker: walk on", L"walker: arrived"}));
        EXPECT_EQ(walker->X(), 96);
        EXPECT_EQ(walker->Tiles().GetTilePos(), Tile(3, 0));
        EXPECT_FALSE(walker->Tweens().HasTween());
        kmr::GetSceneHooks().sendObjectLine = nullptr;
        StopPlay();
    }
}

} // namespace

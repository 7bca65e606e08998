// Walking on a 3D model: the model file's surface, the objects set on it once per drawn frame,
// and the terrain component's saved form.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "PathfinderWorld.h"
#include "foundation/Filepath.h"
#include "runtime/Clock.h"
#include "scene/ObjMgr.h"
#include "tilemap/Terrain.h"
#include "world3d/Model.h"

namespace kmr {
namespace {

class TerrainTest : public test::PathfinderWorld {
protected:
    void SetUp() override {
        PathfinderWorld::SetUp();
        SetClockSource([this] { return nowNs; });
        CTimeMgr::GetInstance().ResetClocks();
    }
    void TearDown() override {
        SetClockSource({});
        PathfinderWorld::TearDown();
    }

    // A model at the origin whose world matrix is the identity (1 % of a model's usual 100).
    std::shared_ptr<NModel> AddGround(const std::wstring& name) {
        auto model = std::make_shared<NModel>(name, nullptr);
        model->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetScale(Vec3(1.0f, 1.0f, 1.0f));
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(model));
        return model;
    }
    // Every model's surface is `surface` from now on.
    void UseSurface(NTerrain::VertexData surface) {
        Paths().SetTerrainSource([surface](NModel&) { return NTerrain::Result{surface, true}; });
    }
    // An object at (x, y, script z 0) carrying a CTerrain with the offset.
    std::shared_ptr<test::NPlain> AddFollower(const std::wstring& name, float x, float y, float offset = 0.0f) {
        auto obj = std::make_shared<test::NPlain>(name, NType::cg);
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
        state.GetComponent<CTransform>()->SetPosition(Vec3(x, y, 0.0f));
        state.AddComponent<CTerrain>(offset);
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(obj));
        return obj;
    }
    // Two draws `ms` apart.
    void DrawLapse(double ms) {
        CTimeMgr::GetInstance().AddDrawFrame();
        nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddDrawFrame();
    }

    std::int64_t nowNs = 1'000'000'000;
};

TEST_F(TerrainTest, AModelFileGivesNoSurfaceWhetherOrNotItExists) {
    WriteData("Models/box.glb", "glTF");
    log->Clear();
    const NTerrain::Result present = NTerrain::Create(NFilepath(L"/Models/box.glb"));
    EXPECT_FALSE(present.success);
    EXPECT_TRUE(present.vertices.empty());
    // Only the loader's timing line: no error.
    EXPECT_EQ(Count(L"FAILED"), 0) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(Count(L"NTerrain"), 0);

    const NTerrain::Result missing = NTerrain::Create(NFilepath(L"/Models/missing.glb"));
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.vertices.empty());
    EXPECT_EQ(Count(L"[NTerrain::Create] loadFromStream FAILED. filepath:"), 1) << NHelper::WStringToUtf8(log->Text());
}

TEST_F(TerrainTest, TheFootFindsTheGroundAmongTheNearestColumns) {
    AddGround(L"hill");
    // Columns at x 0, 10 and 20 (z 0) with heights 0, 5 and 7, and the first column, at x -50,
    // with the heights 1, 4 and 9.
    UseSurface({{-50.0f, {{0.0f, {1.0f, 4.0f, 9.0f}}}}, {0.0f, {{0.0f, {0.0f}}}}, {10.0f, {{0.0f, {5.0f}}}},
                {20.0f, {{0.0f, {7.0f}}}}});
    log->Clear();
    ASSERT_TRUE(Paths().setWalkArea_Model(L"hill")) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(Paths().GetWalkAreaName(), L"hill");
    EXPECT_EQ(Count(L"x:-50, z:0, y:4"), 1);
    DrawLapse(16.0);

    struct Case {
        const char* what;
        float x, y, offset;
        float expectedY;
    };
    const Case cases[] = {
        // Beyond the largest x key: the last column and the one before it; the lower ground wins.
        {"beyond the largest x", 30.0f, 100.0f, 0.0f, 5.0f},
        {"between two columns", 15.0f, 100.0f, 0.0f, 5.0f},
        // Below the smallest x key: the first column alone (with x 0 the ground would be 0).
        {"below the smallest x, every height below the foot", -60.0f, 100.0f, 0.0f, 9.0f},
        {"the smallest height not below the foot", -60.0f, 3.0f, 0.0f, 4.0f},
        {"a height equal to the foot", -60.0f, 4.0f, 0.0f, 4.0f},
        {"the offset keeps the object above its foot", -60.0f, 5.0f, 2.0f, 6.0f},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto obj = AddFollower(L"o" + std::to_wstring(made++), c.x, c.y, c.offset);
        Paths().update_transform(*obj);
        EXPECT_FLOAT_EQ(TransformOf(*obj).GetPosition().y(), c.expectedY);
        EXPECT_FLOAT_EQ(TransformOf(*obj).GetPosition().x(), c.x) << "within reach: no push";
    }
}

TEST_F(TerrainTest, AnObjectFarFromTheSurfaceIsPushedBackAndOneNearItLosesTheExclusions) {
    AddGround(L"hill");
    UseSurface({{0.0f, {{0.0f, {0.0f}}}}});
    ASSERT_TRUE(Paths().setWalkArea_Model(L"hill"));

    // No time between draws: nothing to divide the push by, so no push.
    const auto far = AddFollower(L"far", 600.0f, 0.0f);
    Paths().update_transform(*far);
    EXPECT_FLOAT_EQ(TransformOf(*far).GetPosition().x(), 600.0f);

    DrawLapse(16.0);
    Paths().update_transform(*far);
    EXPECT_FLOAT_EQ(TransformOf(*far).GetPosition().x(), 600.0f - 600.0f / 16.0f);
    const auto bigger = AddFollower(L"bigger", 600.0f, 0.0f);
    TransformOf(*bigger).SetScale(Vec3(200.0f, 200.0f, 100.0f));
    Paths().update_transform(*bigger);
    EXPECT_FLOAT_EQ(TransformOf(*bigger).GetPosition().x(), 600.0f - 2.0f * 600.0f / 16.0f);

    // Over the point: only the height, and the path finder's exclusions go (another's stay).
    const auto near = AddFollower(L"near", 0.0f, 3.0f);
    CTweenCtrl& tweens = *near->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CTweenCtrl>();
    tweens.AddExclusionRequests({TweenType::SpeedZ, TweenType::MoveZ, TweenType::LocalMoveZ}, L"kmr::CPathfinderMgr");
    tweens.AddExclusionRequests({TweenType::MoveZ}, L"someone");
    Paths().update_transform(*near);
    EXPECT_EQ(TransformOf(*near).GetPosition(), (Vec3(0.0f, 0.0f, 0.0f)));
    const auto syncPush = [&tweens](TweenType type) {
        TweenInfo tween;
        tween.tweenType = type;
        tween.isSyncCmd = true;
        return tweens.PushTween(tween);
    };
    log->Clear();
    EXPECT_TRUE(syncPush(TweenType::SpeedZ));
    EXPECT_TRUE(syncPush(TweenType::LocalMoveZ));
    EXPECT_FALSE(syncPush(TweenType::MoveZ));
    EXPECT_EQ(Count(L"requested excluded right now"), 1);

    // The component hands its owner over in the draw's last phase.
    const auto follower = AddFollower(L"follower", 0.0f, 8.0f);
    follower->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CTerrain>()->Update_Last();
    EXPECT_FLOAT_EQ(TransformOf(*follower).GetPosition().y(), 0.0f);
}

TEST_F(TerrainTest, AMissingSurfaceIsReportedOncePerObjectAndATileWalkAreaMovesNothing) {
    AddGround(L"hill");
    AddGround(L"flat");
    UseSurface({{0.0f, {{0.0f, {0.0f}}}}});
    ASSERT_TRUE(Paths().setWalkArea_Model(L"hill"));
    // A successful but empty answer: refused, and the points of the held model are gone.
    UseSurface({});
    log->Clear();
    EXPECT_FALSE(Paths().setWalkArea_Model(L"flat"));
    EXPECT_EQ(Count(L"no vertex data"), 1);
    EXPECT_EQ(Paths().GetWalkAreaName(), L"hill");
    EXPECT_TRUE(Paths().GetWalkPositions().empty());

    const auto a = AddFollower(L"a", 3.0f, 4.0f);
    const auto b = AddFollower(L"b", 3.0f, 4.0f);
    for (int frame = 0; frame < 3; ++frame) {
        Paths().update_transform(*a);
        Paths().update_transform(*b);
    }
    EXPECT_EQ(FailedChecks(L"!positions.empty()"), 2);
    EXPECT_EQ(TransformOf(*a).GetPosition(), (Vec3(3.0f, 4.0f, 0.0f)));

    // A tile layer as walk area: nothing happens, nothing is said.
    AddMap("town", 2, 2, 16, 16, {{"ground", test::PathfinderWorld::Open(2, 2)}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    log->Clear();
    Paths().update_transform(*a);
    EXPECT_EQ(log->Text(), L"");
    EXPECT_EQ(TransformOf(*a).GetPosition(), (Vec3(3.0f, 4.0f, 0.0f)));

    // A model refused without a source: the file yields nothing.
    Paths().SetTerrainSource({});
    log->Clear();
    EXPECT_FALSE(Paths().setWalkArea_Model(L"hill"));
    EXPECT_EQ(Count(L"could not fetch vertex data"), 1);
    EXPECT_EQ(Paths().GetWalkAreaName(), L"town_ground");
}

TEST_F(TerrainTest, TheTerrainComponentKeepsItsOffsetThroughASaveAndTheObjectLoader) {
    const auto obj = AddFollower(L"hero", 0.0f, 0.0f, 1.5f);
    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, obj));
    const pugi::xml_node saved = doc.child("obj").child("components").child("CTerrain");
    ASSERT_TRUE(saved);
    EXPECT_STREQ(saved.attribute("_heightOffset").value(), "1.5");

    RegisterTerrainLoader();
    test::NPlain loaded(L"hero", NType::cg);
    ASSERT_TRUE(loaded.InitFromData(doc.child("obj"))) << NHelper::WStringToUtf8(log->Text());
    const CTerrain* terrain = loaded.GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTerrain>();
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->_heightOffset, 1.5f);
    EXPECT_EQ(Count(L"not loading component"), 0);

    pugi::xml_document other;
    EXPECT_FALSE(CTerrain::CreateFromData(other.append_child("CTransform")));
    EXPECT_EQ(FailedChecks(L"result"), 1);
    // An element of an older save without the offset.
    EXPECT_EQ(CTerrain::CreateFromData(other.append_child("CTerrain"))->_heightOffset, 0.0f);
}

} // namespace
} // namespace kmr

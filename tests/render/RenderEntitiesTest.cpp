// The scene pass of the render manager without GL: what is collected, in which order it is drawn,
// and where the pass switches depth writes, depth testing and the auto-shader target.

#include <algorithm>
#include <limits>
#include <memory>

#include "render/DrawOrder.h"
#include "render/RenderTestSupport.h"
#include "render/SortPoint.h"
#include "scene/Shader.h"

namespace render_test {
namespace {

using Names = std::vector<std::string>;

// Builds small scenes, runs RenderEntities and compares what was drawn with the expected names.
// Order() gives the objects of the latest pass, while Events() also records the switches of depth
// state and shader target between them. Settings are written through the versioned display values
// before the pass that should see them. The second fixture skips the pass and asks for sort points
// directly, with a replaceable hook supplying tile positions.
class RenderEntitiesTest : public RenderTest {};

TEST_F(RenderEntitiesTest, AnObjectThatIsNotDrawnHidesItsSubtree) {
    auto hidden = Add<NDrawnOf<sHidden>>(L"holder", 0, 0, 1);
    Add(L"under_holder", 0, 0, 2, hidden);
    auto dead = Add(L"dead", 0, 0, 1);
    Add(L"under_dead", 0, 0, 2, dead);
    // The child of the destroyed object is not destroyed itself; it disappears from the list
    // because the walk stops at its parent.
    ASSERT_TRUE(dead->Destroy());
    Add(L"shown", 0, 0, 10);
    // In a save-screenshot pass an object that is no screenshot target hides its subtree too.
    auto secret = Add(L"secret", 0, 0, 1);
    Add(L"under_secret", 0, 0, 2, secret);

    Render().RenderEntities();
    // At this point "secret" is an ordinary object, so it and its child are drawn by z, 1 and 2,
    // before "shown" at 10.
    EXPECT_EQ(Order(), (Names{"secret", "under_secret", "shown"}));
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));

    // The hook names only the parent. Its child is left out of the screenshot because the subtree
    // is skipped, not because its own name matches.
    kmr::GetSceneHooks().noSaveScreenshotRange = [] { return std::wstring(L"secret"); };
    kmr::CoreHelper::CoreVars().engineState = kmr::EngineState::screenshot;
    Render().RenderEntities();
    EXPECT_EQ(Order(), (Names{"shown"}));
}

// Each object is measured by its own world position. "near_child" ends up at x 1020 and is dropped
// like its parent, while "child_near" comes back to x 0 and is drawn although its parent is not.
// The on-camera object and the controlled preview are exempt from the distance test, however far
// away they are.
TEST_F(RenderEntitiesTest, TheRenderFilterDropsFarObjectsButVisitsTheirChildren) {
    auto centre = Add(L"centre", 0, 0, 1);
    auto far = Add(L"far", 1000, 0, 2);
    Add(L"near_child", 20, 0, 3, far);  // a child places itself relative to its parent: x 1020
    auto near_far_child = Add(L"far_parent", 1000, 0, 4);
    auto child = Add(L"child_near", -1000, 0, 5, near_far_child);  // world x 0
    auto fixed = Add(L"fixed", 5000, 0, 6);
    SetCameraRelationship(*fixed, kmr::CRenderable::camera_on_camera);
    auto preview = std::make_shared<NDrawn>(L"preview");
    Place(*preview, 9000, 0, 7);
    Ents().pControlledObj = preview;
    // The limit is stored as a squared distance, so 100 * 100 means a radius of 100 pixels around
    // "centre".
    Sys().display.render_filter_from_obj.getCurValForWrite() = {L"centre", 100 * 100, false};

    Render().RenderEntities();
    const Names order = Order();
    EXPECT_EQ(std::count(order.begin(), order.end(), "far"), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), "near_child"), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), "far_parent"), 0);
    for (const char* kept : {"centre", "child_near", "fixed", "preview"}) {
        EXPECT_EQ(std::count(order.begin(), order.end(), kept), 1) << kept;
    }

    // "includes_z" set: no distance test at all.
    Sys().display.render_filter_from_obj.getCurValForWrite().includes_z = true;
    Render().RenderEntities();
    // All the objects placed above, including the three that the filter dropped before.
    EXPECT_EQ(Order().size(), 7u);
}

// The squared limit is 4,900,000,000, while 32 unsigned bits end at 4,294,967,295. Cut to 32 bits
// it would become 605,032,704, a radius of about 24,600 pixels, and "at_60000" would wrongly
// vanish. With the full value 60,000 is inside and 80,000 is outside.
TEST_F(RenderEntitiesTest, AFilterDistanceBeyondThirtyTwoBitsStillFilters) {
    Add(L"centre", 0, 0, 1);
    Add(L"at_60000", 60000, 0, 2);
    Add(L"at_80000", 80000, 0, 3);
    // 70,000 px: its square does not fit 32 bits.
    Sys().display.render_filter_from_obj.getCurValForWrite() = {L"centre", std::int64_t{70000} * 70000, false};
    Render().RenderEntities();
    EXPECT_EQ(Order(), (Names{"centre", "at_60000"}));
}

// The filter setting keeps versions by script line. The first pass that cannot find the object
// clears the name; passes on later lines must find it already cleared and add no further version.
TEST_F(RenderEntitiesTest, AMissingFilterObjectIsClearedOnce) {
    Add(L"a", 0, 0, 1);
    kmr::SceneLineContext().curScriptLine = 3;
    Sys().display.render_filter_from_obj.getCurValForWrite() = {L"nobody", 100, false};
    kmr::SceneLineContext().curScriptLine = 5;
    Render().RenderEntities();
    EXPECT_EQ(Order(), (Names{"a"}));
    EXPECT_TRUE(Sys().display.render_filter_from_obj.getCurVal(true).name.empty());
    // Counted after the clearing pass, so any growth from here on would mean that the filter is
    // being cleared again.
    const std::size_t versions = Sys().display.render_filter_from_obj.size();

    kmr::SceneLineContext().curScriptLine = 6;
    Render().RenderEntities();
    kmr::SceneLineContext().curScriptLine = 7;
    Render().RenderEntities();
    EXPECT_EQ(Sys().display.render_filter_from_obj.size(), versions);
}

// The draw order, one case per key. Each case places its objects (name, x, y, z, height) and
// expects the draw list in that order.
TEST_F(RenderEntitiesTest, TheDrawOrderTable) {
    struct Obj {
        const wchar_t* name;
        float x, y, z, height;
        bool on_camera;
    };
    struct Case {
        const char* what;
        std::vector<Obj> objs;
        bool by_camera_distance;
        bool on_camera_to_front;
        Names expected;
    };
    // Positions are box corners and the boxes are 10 wide, so "far" has its centre at (5, 0) and
    // "near" at (1, 0). In the box case "short" ends at y 60 and "tall" at 100. In the last case
    // both end at 100, and the centres 90 and 50 decide. Except where on-camera objects keep their
    // z, objects are added in the reverse of the expected order, so collection order alone cannot
    // pass.
    const Case cases[] = {
        {"z, smaller first", {{L"b", 0, 0, 5, 10, false}, {L"a", 0, 0, 2, 10, false}}, false, false, {"a", "b"}},
        // The camera's centre is at the origin (no camera object): distances 1 and 5 along x.
        {"camera distance, nearer first",
         {{L"far", 0, -5, 0, 10, false}, {L"near", -4, -5, 0, 10, false}},
         true, false, {"near", "far"}},
        {"on-camera objects last",
         {{L"fixed", 0, 0, -100, 10, true}, {L"scene", 0, 0, 100, 10, false}},
         false, true, {"scene", "fixed"}},
        {"on-camera objects keep their z without the flag",
         {{L"fixed", 0, 0, -100, 10, true}, {L"scene", 0, 0, 100, 10, false}},
         false, false, {"fixed", "scene"}},
        // Same z: the box reaching less far down the screen (smaller max y) first.
        {"box max y", {{L"tall", 0, 0, 1, 100, false}, {L"short", 0, 50, 1, 10, false}}, false, false, {"short", "tall"}},
        // Same z and box bottom: the smaller centre y first.
        {"centre y", {{L"low", 0, 80, 1, 20, false}, {L"high", 0, 0, 1, 100, false}}, false, false, {"high", "low"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<NDrawn>> made;
        for (const Obj& o : c.objs) {
            made.push_back(Add(o.name, o.x, o.y, o.z, nullptr, {10.0f, o.height}));
            if (o.on_camera) SetCameraRelationship(*made.back(), kmr::CRenderable::camera_on_camera);
        }
        // Both flags are written for every case, so no setting carries over from the case before.
        Sys().display.object_sort_by_camera_z.getCurValForWrite() = c.by_camera_distance;
        Sys().display.object_sort_on_camera_to_front.getCurValForWrite() = c.on_camera_to_front;
        Render().RenderEntities();
        EXPECT_EQ(Order(), c.expected);
        // Destroyed objects are not drawn, so the next case starts with only its own objects in
        // the list.
        for (auto& obj : made) obj->Destroy();
    }
}

// With every other key equal, the address decides. Which name comes first may differ between runs,
// so the expected order is computed here; within a run the addresses stay fixed and the order must
// not flicker between frames.
TEST_F(RenderEntitiesTest, EqualKeysAreOrderedByAddressTheSameWayEveryFrame) {
    auto a = Add(L"a", 0, 0, 1);
    auto b = Add(L"b", 0, 0, 1);
    const Names expected = std::less<kmr::NObj*>()(a.get(), b.get()) ? Names{"a", "b"} : Names{"b", "a"};
    for (int frame = 0; frame < 3; ++frame) {
        Render().RenderEntities();
        EXPECT_EQ(Order(), expected);
    }
}

// The bare objects are added between and after the placed ones, yet come out ahead of even z -50
// and keep the order in which they were added.
TEST_F(RenderEntitiesTest, ObjectsWithoutATransformComeFirstInCollectionOrder) {
    Add(L"z_minus", 0, 0, -50);
    auto bare1 = std::make_shared<NDrawnOf<sBare>>(L"bare1");
    auto bare2 = std::make_shared<NDrawnOf<sBare>>(L"bare2");
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(bare1));
    Add(L"z_plus", 0, 0, 50);
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(bare2));
    Render().RenderEntities();
    EXPECT_EQ(Order(), (Names{"bare1", "bare2", "z_minus", "z_plus"}));
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
}

// A NaN key counts as +infinity, so the order stays total and the sort stays in bounds.
TEST_F(RenderEntitiesTest, NaNKeysSortLastAndTheOrderIsTotal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Add(L"nan_z", 0, 0, nan);
    Add(L"finite", 0, 0, 1000);
    Render().RenderEntities();
    EXPECT_EQ(Order(), (Names{"finite", "nan_z"}));

    // Mixed keys, compared pair by pair: never both ways, never with itself, and transitive.
    std::vector<kmr::DrawEntry> entries;
    // The NaN goes in raw as a sort point's y, so the comparison itself has to cope with it. The
    // primary key and the box are given as infinity instead. The repeated 1.0 values create ties,
    // which push the comparison on to its later keys.
    const float ys[] = {0.0f, nan, 5.0f};
    const double primaries[] = {1.0, std::numeric_limits<double>::infinity(), 1.0};
    const float box[] = {1.0f, std::numeric_limits<float>::infinity(), 1.0f};
    static kmr::NObj* const fake = nullptr;
    std::uint32_t index = 0;
    for (float y : ys) {
        for (double primary : primaries) {
            for (float max_y : box) {
                for (int transform = 0; transform < 2; ++transform) {
                    kmr::DrawEntry e;
                    // These addresses are made up, 8 bytes apart and distinct for each entry. They
                    // serve only as a tie-break and must never be dereferenced.
                    e.obj = reinterpret_cast<kmr::NObj*>(reinterpret_cast<std::uintptr_t>(&fake) + 8 * index);
                    // The index is raised here, before on_camera is computed from it, so the flag
                    // follows the next entry's number.
                    e.index = index++;
                    e.has_transform = transform == 1;
                    e.on_camera = (index % 3) == 0;
                    e.sort_point = {0.0f, y, 0.0f};
                    e.primary = primary;
                    e.box_max_y = max_y;
                    entries.push_back(e);
                }
            }
        }
    }
    for (bool front : {false, true}) {
        auto less = [front](const kmr::DrawEntry& x, const kmr::DrawEntry& y) {
            return kmr::CompareDrawOrder(x, y, front);
        };
        // std::sort has undefined behaviour if its comparison is not a strict weak ordering. The 3
        // * 3 * 3 * 2 = 54 entries are therefore compared in all pairs and triples, once for each
        // setting of the front flag.
        for (const auto& x : entries) {
            EXPECT_FALSE(less(x, x));
            for (const auto& y : entries) {
                if (&x != &y) {
                    // Exactly one direction must hold for two different entries, which also rules
                    // out ties that would leave their order to the sort.
                    EXPECT_NE(less(x, y), less(y, x)) << x.index << " " << y.index;
                }
                for (const auto& z : entries) {
                    if (less(x, y) && less(y, z)) {
                        EXPECT_TRUE(less(x, z));
                    }
                }
            }
        }
    }
}

TEST_F(RenderEntitiesTest, TheAutoShaderCompositesItsLayersBeforeTheFirstObjectAboveThem) {
    auto& autos = Sys().display.shader_auto_applied.getCurValForWrite();
    autos.layer_min = 2;
    autos.layer_max = 4;
    autos.shader = std::make_shared<kmr::NShader>(L"fake");
    std::shared_ptr<NDrawn> top;
    // After the loop "top" holds z5, the only object above the shader's layers 2 to 4.
    for (int z = 1; z <= 5; ++z) top = Add(L"z" + std::to_wstring(z), 0, 0, static_cast<float>(z));
    Render().RenderEntities();
    const auto first = std::find(Events().begin(), Events().end(), "z1");
    ASSERT_NE(first, Events().end());
    // The target is bound just before z2, the first object inside the range, and finished before
    // z5 is drawn, so z5 lands on top of the composited layers and stays out of the effect. Events
    // before z1 belong to the background part and are skipped.
    EXPECT_EQ(Names(first, first + 8), (Names{"z1", "bind", "z2", "z3", "z4", "finish:4", "z5", "depth:0"}));

    // Nothing above the layers: the composite follows the loop.
    Events().clear();
    // With z5 gone, no later object triggers the composite, so the pass has to finish it after the
    // loop and still before depth testing is switched off.
    top->Destroy();
    Render().RenderEntities();
    const auto again = std::find(Events().begin(), Events().end(), "z1");
    ASSERT_NE(again, Events().end());
    EXPECT_EQ(Names(again, again + 7), (Names{"z1", "bind", "z2", "z3", "z4", "finish:4", "depth:0"}));
}

// The axes, grid and sky are drawn between "mask:0" and "mask:1", so they leave no depth behind
// that could hide the scene. The sky is also an entity and appears again in the scene part. The
// preview is drawn once in its z order and once more after the cursor with depth testing off,
// which keeps it visible; "depth:1" then restores the test.
TEST_F(RenderEntitiesTest, BackgroundFirstWithoutDepthWritesThenSceneThenCursorAndPreview) {
    Ents().pAxes = std::make_shared<NDrawn>(L"axes");
    Ents().pGrid = std::make_shared<NDrawn>(L"grid");
    Ents().pMouseCursor = std::make_shared<NDrawn>(L"cursor");
    auto preview = std::make_shared<NDrawn>(L"preview");
    Place(*preview, 0, 0, 9);
    Ents().pControlledObj = preview;
    auto sky = std::make_shared<NDrawn>(L"sky", kmr::NType::sysSkybox);
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(sky));
    Add(L"scene", 0, 0, 1);

    Render().RenderEntities();
    EXPECT_EQ(Events(), (Names{"mask:0", "axes", "grid", "sky", "mask:1", "sky", "scene", "preview", "depth:0",
                               "cursor", "preview", "depth:1"}));
}

} // namespace
} // namespace render_test

namespace render_test {
namespace {

// Stands in for the tile lookup and answers by object name. The z of 99 must never reach a sort
// point, and the default result for other names means that the object is not on a tile.
kmr::TileSortPosition TileOf(kmr::NState_Abstract& state) {
    const std::wstring& name = state.GetOwnerObj()->GetName();
    if (name == L"on_tile") return {kmr::TileSortPosition::Kind::found, {500.0f, 7.0f, 99.0f}};
    if (name == L"lost_tile") return {kmr::TileSortPosition::Kind::tile_missing, {}};
    return {};
}

class SortPointTest : public RenderTest {
protected:
    void TearDown() override {
        // The hook is global, so leaving it set would make later tests sort by these invented tile
        // positions.
        kmr::SetTileSortPositionHook(nullptr);
        RenderTest::TearDown();
    }
    static kmr::Vec3 Point(kmr::NObj& obj) {
        return kmr::obj_sort_point_xyr(obj.GetAbstractState(kmr::NStateGetMethod::CURRENT));
    }
};

// The tiled object takes x 500 and y 7 from its tile but keeps its own z of 3. The others are 10 x
// 10 boxes at (10, 20), so their own centre is (15, 25). The script-z variant returns the same
// centre with z 5 scaled to 500.
TEST_F(SortPointTest, ATiledObjectTakesItsTilesXAndYAndKeepsItsOwnZ) {
    auto tiled = Add(L"on_tile", 0, 0, 3);
    auto lost = Add(L"lost_tile", 10, 20, 4);
    auto plain = Add(L"plain", 10, 20, 5);
    kmr::SetTileSortPositionHook(&TileOf);
    EXPECT_EQ(Point(*tiled), kmr::Vec3(500.0f, 7.0f, 3.0f));
    EXPECT_EQ(Point(*plain), kmr::Vec3(15.0f, 25.0f, 5.0f));
    EXPECT_EQ(kmr::obj_sort_point_script_z(plain->GetAbstractState(kmr::NStateGetMethod::CURRENT)),
              kmr::Vec3(15.0f, 25.0f, 500.0f));
    // A tile without a world position: its own centre, after the failed check.
    EXPECT_EQ(Point(*lost), kmr::Vec3(15.0f, 25.0f, 4.0f));
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: result"));
}

} // namespace
} // namespace render_test

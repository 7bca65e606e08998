// The collision passes of a tick as a novel sees them: which colliders touch, how a pair's state
// moves from tick to tick, which check commands are queued and how they are written, the face
// checks of tile objects, and the push-out of colliders that keep others out.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/xchar.h>

#include "PhysicsWorld.h"
#include "core/CoreMgr.h"
#include "scene/Location.h"
#include "scene/TileConfiguration.h"
#include "script/ParseHandler.h"
#include "tween/TweenServices.h"
#include "vars/VarParserMgr.h"

namespace {

using kmr::CColliderMgr;
using kmr::ColliderType;
using kmr::CollisionResult;
using kmr::CollisionType;
using Vec3f = CoreMath::Vector3<float>;
using Tile = CoreMath::Vector2<int>;

// Holds what the tile tests touch: TileObj fills the collider and the tile configuration, and
// Place moves the transform when the collider is given a rectangle instead of a tile.
struct sTileCollider : kmr::NState_Abstract {
    sTileCollider() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CCollider>();
        AddComponent<kmr::CTileConfiguration>();
    }
};
// A tile character with a collider of any shape.
class NTileCollider : public kmr::StateObj<sTileCollider> {
public:
    explicit NTileCollider(std::wstring name) : StateObj(kmr::NType::tilemap_char, std::move(name)) {}
    void Update() override { UpdateState(); }
};

// One command as the runner received it. The defaulted comparison lets a test compare whole lists
// of them, so a wrong parser, source or order fails as well as a wrong text.
struct Posted {
    std::int32_t parser;
    std::wstring source;
    std::wstring line;
    bool operator==(const Posted&) const = default;
};

using LineList = std::vector<std::wstring>;

// Tests fill the world with Rect, Sphere and TileObj, register commands with On or directly with
// the manager, and advance time with Tick or Lines. Commands are caught in ran instead of being
// executed, while Contacts and the manager's pair states show what the passes found.
class CollisionPassTest : public physics_test::PhysicsWorld {
public:
    // Public for the tables' set-up functions.
    void SetUp() override {
        PhysicsWorld::SetUp();
        StartPlay(1);
        // Takes the place of running the command, so nothing a test posts has an effect on the
        // world. The lambda keeps a pointer to this fixture and must not be called once the
        // fixture is gone.
        Mgr().SetCommandRunner([this](std::int32_t parser, kmr::ParseHandler& handler) {
            ran.push_back({parser, handler.source, handler.line});
        });
    }

    // A rectangle collider whose world rectangle is (x, y, w, h) (even sizes), in the group.
    std::shared_ptr<kmr::NColliderRect> Rect(const std::wstring& name, int x, int y, int w, int h,
                                             const std::wstring& group) {
        auto obj = kmr::NColliderRect::CreateRect(name, w, h);
        EXPECT_TRUE(ObjMgr().AddToEntities(obj));
        // Comes after creation with the size, since Place works out the centre from the collider's
        // size.
        Place(*obj, x, y);
        // Checks name groups by text while colliders store a number, so both must go through the
        // manager for the same name to mean the same group.
        Collider(*obj).group_id = Mgr().GetColliderGroupId(group);
        return obj;
    }
    // Moves an object so that its rectangle's corner lands on (x, y). Expects a zero rect_offset,
    // because the offset shifts the world rectangle and the read-back below would then differ.
    static void Place(kmr::NObj& obj, int x, int y) {
        const ColliderData& data = Collider(obj);
        // The position is the rectangle's centre, so half the size is added: a 10 by 10 box at (4,
        // 2) gets the position (9, 7). The division is on integers, so an odd size would lose half
        // a unit.
        Transform(obj).SetPosition(kmr::Vec3(static_cast<float>(x + data.size.x() / 2),
                                             static_cast<float>(y + data.size.y() / 2), 0.0f));
        // Reads the rectangle back from the collider itself, so a test's numbers are known to be
        // the ones collision works with.
        const auto rect = obj.GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>()
                              ->getCollisionRectWorld().second;
        EXPECT_EQ(rect.x, x);
        EXPECT_EQ(rect.y, y);
    }
    std::shared_ptr<kmr::NColliderRect> Sphere(const std::wstring& name, float radius, Vec3f centre,
                                               const std::wstring& group) {
        auto obj = kmr::NColliderRect::CreateSphere(name, radius);
        EXPECT_TRUE(ObjMgr().AddToEntities(obj));
        // A sphere is given by its centre, so no corner has to be converted as in Place.
        Transform(*obj).SetPositionRaw(centre);
        Collider(*obj).group_id = Mgr().GetColliderGroupId(group);
        return obj;
    }
    // A tile character on the tile, facing the direction, with a collider of the shape.
    std::shared_ptr<NTileCollider> TileObj(const std::wstring& name, Tile tile, std::int32_t facing,
                                           const std::wstring& group, ColliderType shape = ColliderType::rect_tile) {
        auto obj = std::make_shared<NTileCollider>(name);
        EXPECT_TRUE(ObjMgr().AddToEntities(obj));
        auto& state = obj->GetState(kmr::NStateGetMethod::CURRENT);
        state.GetComponent<kmr::CTileConfiguration>()->SetTilePos(tile);
        state.GetComponent<kmr::CTileConfiguration>()->direction = facing;
        ColliderData& data = Collider(*obj);
        data.group_id = Mgr().GetColliderGroupId(group);
        data.shape = shape;
        // Set for tile shapes too; it matters once the shape is a rectangle, as in the face event
        // test, where Place needs it.
        data.size = {10, 10};
        // A tile collider that does not accept tile overlap is left out of the passes and
        // reported. Other shapes keep the acceptance they were created with.
        if (shape == ColliderType::rect_tile) data.accept_collision_type = kmr::kJudgeCollisionTileOverlap;
        return obj;
    }
    using ColliderData = kmr::ColliderData;

    // The sides are group names, not object names, and their order decides which object comes
    // first in the command. ASSERT_TRUE returns from this helper only, so the calling test goes on
    // after a refused check.
    void On(CollisionType type, const std::wstring& lhs, const std::wstring& rhs, const std::wstring& command,
            const std::wstring& condition = L"") {
        ASSERT_TRUE(Mgr().AddCollisionCheck(lhs, rhs, type, command, condition));
    }

    // One tick of the core's order: prepare, the per-tick pass, the fixed pass when due, then
    // the queued commands. The commands run this tick, in order.
    std::vector<Posted> Tick(bool fixed) {
        // Drops the commands of earlier ticks, so the result holds this tick's alone.
        ran.clear();
        Mgr().PrepareFrame();
        Mgr().Update();
        if (fixed) Mgr().Update_Fixed();
        // The passes only queue their commands; the runner, and with it ran, sees them here.
        // Without this call a tick would look as if nothing had fired.
        kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
        return ran;
    }
    // Each call runs a whole tick, so two calls in a row are two steps in time and not two looks
    // at the same one.
    std::vector<std::wstring> Lines(bool fixed) {
        std::vector<std::wstring> lines;
        for (const Posted& posted : Tick(fixed)) lines.push_back(posted.line);
        return lines;
    }
    // "lhs|rhs|overlap x,y" of the tick's contacts.
    static std::vector<std::wstring> Contacts() {
        // Reads what the last tick left and runs nothing itself. The casts cut off fractions, so
        // expected rows hold whole numbers.
        std::vector<std::wstring> rows;
        for (const kmr::CollisionInfo& info : Mgr().GetCollisionInfos()) {
            rows.push_back(info.lhs_name + L"|" + info.rhs_name + L"|" +
                           std::to_wstring(static_cast<int>(info.overlap.x())) + L"," +
                           std::to_wstring(static_cast<int>(info.overlap.y())));
        }
        return rows;
    }

    // Filled by the runner and emptied at the start of Tick; a test that calls the passes one by
    // one must empty it itself.
    std::vector<Posted> ran;
};


TEST_F(CollisionPassTest, DetectionFollowsShapeGroupAndScreenSpace) {
    struct Case {
        const char* what;
        std::function<void(CollisionPassTest&)> make;
        LineList contacts;
    };
    // Touching counts as contact, even with no depth on one axis: boxes at x 0 to 10 and 10 to 20
    // give the overlap 0,10. The boxes at (4, 2) and (0, 0) share x 4 to 10 and y 2 to 10, hence
    // 6,8. The row names the object added first on the left, although the check lists g1 first.
    const Case cases[] = {
        {"rectangles sharing a vertical edge",
         [](CollisionPassTest& t) { t.Rect(L"a", 0, 0, 10, 10, L"g1"), t.Rect(L"b", 10, 0, 10, 10, L"g2"); },
         {L"a|b|0,10"}},
        {"rectangles sharing a horizontal edge",
         [](CollisionPassTest& t) { t.Rect(L"a", 0, 0, 10, 10, L"g1"), t.Rect(L"b", 0, 10, 10, 10, L"g2"); },
         {L"a|b|10,0"}},
        {"rectangles one unit apart",
         [](CollisionPassTest& t) { t.Rect(L"a", 0, 0, 10, 10, L"g1"), t.Rect(L"b", 11, 0, 10, 10, L"g2"); }, {}},
        {"overlapping rectangles, the earlier object first",
         [](CollisionPassTest& t) { t.Rect(L"b", 4, 2, 10, 10, L"g2"), t.Rect(L"a", 0, 0, 10, 10, L"g1"); },
         {L"b|a|6,8"}},
        {"spheres exactly the sum of their radii apart",
         [](CollisionPassTest& t) {
             // The centres are 8 apart and the radii add up to 5 + 3 = 8, so the limit itself
             // still counts as a contact.
             t.Sphere(L"a", 5, {0, 0, 0}, L"g1");
             t.Sphere(L"b", 3, {0, 8, 0}, L"g2");
         },
         {L"a|b|0,0"}},
        {"spheres further apart",
         [](CollisionPassTest& t) {
             // 8.5 is just over the radii's sum of 8, which is enough to part them.
             t.Sphere(L"a", 5, {0, 0, 0}, L"g1");
             t.Sphere(L"b", 3, {0, 8.5f, 0}, L"g2");
         },
         {}},
        {"tile colliders on the same tile",
         [](CollisionPassTest& t) { t.TileObj(L"a", {3, 4}, 0, L"g1"), t.TileObj(L"b", {3, 4}, 0, L"g2"); },
         {L"a|b|0,0"}},
        {"tile colliders on neighbouring tiles",
         [](CollisionPassTest& t) { t.TileObj(L"a", {3, 4}, 0, L"g1"), t.TileObj(L"b", {4, 4}, 0, L"g2"); }, {}},
        {"a rectangle and a sphere",
         [](CollisionPassTest& t) {
             // The sphere's centre lies in the middle of the rectangle, yet no contact is
             // expected: these two shapes are not matched with each other.
             t.Rect(L"a", 0, 0, 10, 10, L"g1");
             t.Sphere(L"b", 5, {5, 5, 0}, L"g2");
         },
         {}},
        {"one group", [](CollisionPassTest& t) { t.Rect(L"a", 0, 0, 10, 10, L"g"), t.Rect(L"b", 5, 5, 10, 10, L"g"); }, {}},
        {"two screen spaces",
         [](CollisionPassTest& t) {
             t.Rect(L"a", 0, 0, 10, 10, L"g1");
             auto b = t.Rect(L"b", 5, 5, 10, 10, L"g2");
             // The boxes overlap by 5 on both axes and their groups differ, so the screen space is
             // the only thing keeping them apart.
             b->GetAbstractState(kmr::NStateGetMethod::CURRENT).FindComponent<kmr::CLocation>()->screenspace_name = L"menu";
         },
         {}},
    };
    for (const Case& c : cases) {
        // Frees the names a and b for the next case and keeps the last case's objects out of its
        // contacts.
        ObjMgr().RemoveEntities();
        c.make(*this);
        // Checks are not cleared between cases, so the same one is added again and must be
        // accepted each time. Only the contacts are compared, so the commands that pile up make no
        // difference.
        On(CollisionType::collision_start, L"g1", L"g2", L"hit");
        Tick(false);
        EXPECT_EQ(Contacts(), c.contacts) << c.what;
    }
}

TEST_F(CollisionPassTest, APairStartsContinuesOnlyInFixedUpdatesExitsAndIsForgotten) {
    auto a = Rect(L"a", 0, 0, 10, 10, L"g1");
    auto b = Rect(L"b", 5, 0, 10, 10, L"g2");
    On(CollisionType::collision_start, L"g1", L"g2", L"start");
    On(CollisionType::collision_continue, L"g1", L"g2", L"cont");
    On(CollisionType::colliision_exit, L"g1", L"g2", L"exit");
    // The pair is filed under the name from the check's left group, then the one from its right
    // group. The lookup throws if the pair has been forgotten, so it is called only while the pair
    // must still be known.
    const auto result = [] { return Mgr().GetCollisionStates().at(L"a").at(L"b").result; };

    // Both passes see the overlap in this tick, but only the start is posted; the continue has to
    // wait for the next tick.
    EXPECT_EQ(Lines(true), (LineList{L"start"}));
    EXPECT_EQ(Lines(true), (LineList{L"cont"}));
    // The boxes still overlap, but without a fixed pass no continue command is due. The pair's
    // state stays at cont all the same.
    EXPECT_EQ(Lines(false), (LineList{}));
    EXPECT_EQ(result(), CollisionResult::cont);
    Place(*b, 50, 0);
    EXPECT_EQ(Lines(true), (LineList{L"exit"}));
    // The exit is posted once. The pair is then kept for a while as apart, and the tick after this
    // one drops it together with the outer entry for a.
    EXPECT_EQ(Lines(true), (LineList{}));
    EXPECT_EQ(result(), CollisionResult::apart);
    Tick(false);
    EXPECT_FALSE(Mgr().GetCollisionStates().contains(L"a"));

    // Apart in the first pass, together by the fixed pass: the second pass starts the pair.
    ran.clear();
    // The passes are called by hand because Tick leaves no room to move an object between them.
    Mgr().PrepareFrame();
    Mgr().Update();
    // Puts a at x 45 to 55, over b at 50 to 60, after the first pass has already found them apart.
    Place(*a, 45, 0);
    Mgr().Update_Fixed();
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].line, L"start");
}

TEST_F(CollisionPassTest, ThePostedLineNamesThePairInTheCheck_sOrder) {
    // The centres are (5, 5) for a and (9, 5) for b, so {2} and {5} give 5 and 9, and they swap
    // when the check names g2 first. The boxes share x 4 to 10 over the full height, which {8},
    // {9} and {10} report as 6, 10 and 0.
    Rect(L"a", 0, 0, 10, 10, L"g1");
    Rect(L"b", 4, 0, 10, 10, L"g2");
    On(CollisionType::collision_start, L"g1", L"g2", L"first {0} {1} {2} {5} {8} {9} {10}");
    On(CollisionType::collision_start, L"g2", L"g1", L"second {0} {1} {2} {5}");
    const std::vector<Posted> posted = Tick(false);
    ASSERT_EQ(posted.size(), 2u);
    // Both orders run: their sources differ, so neither replaces the other.
    const std::vector<Posted> expected{{-1, L"collision. 'a' 'b'. type: '1'", L"first \"a\" \"b\" 5 9 6 10 0"},
                                       {-1, L"collision. 'b' 'a'. type: '1'", L"second \"b\" \"a\" 9 5"}};
    EXPECT_EQ(posted, expected);
}

TEST_F(CollisionPassTest, CommandsAreFormattedSafely) {
    struct Case {
        const wchar_t* lhsName;
        const wchar_t* command;
        const wchar_t* line;
        bool error;
    };
    // A command that cannot be formatted is still posted, with its text unchanged, and the log
    // says so. Rejected here are an open brace, a huge width, a precision of 100 and a width taken
    // from another argument. A modest width works: the quoted name has three characters, so >6
    // puts three spaces before it.
    const Case cases[] = {
        {L"a", L"{0}", L"\"a\"", false},
        {L"a", L"say {", L"say {", true},
        {L"a", L"pad {0:999999999}", L"pad {0:999999999}", true},
        {L"a", L"pad {2:.100}", L"pad {2:.100}", true},
        {L"a", L"pad {0:{2}}", L"pad {0:{2}}", true},
        {L"a", L"pad {0:>6}", L"pad    \"a\"", false},
        // A quote in a name cannot end the argument early.
        {L"a\" jump \"x", L"hit {0}", L"hit \"a' jump 'x\"", false},
    };
    for (const Case& c : cases) {
        ObjMgr().RemoveEntities();
        // Otherwise the commands of earlier rounds would be posted next to this round's.
        Mgr().ClearCollisionChecks();
        // Pair states are kept by name and the rounds reuse the same names. This tick with no
        // objects lets the old pair part, so the new one counts as a start again.
        Tick(false);
        Rect(c.lhsName, 0, 0, 10, 10, L"g1");
        Rect(L"b", 4, 0, 10, 10, L"g2");
        On(CollisionType::collision_start, L"g1", L"g2", c.command);
        // Empties the log, so the search below finds only messages from this round's formatting.
        TakeLog();
        const std::vector<Posted> posted = Tick(false);
        ASSERT_EQ(posted.size(), 1u) << NHelper::WStringToUtf8(c.command);
        EXPECT_EQ(posted[0].line, c.line);
        // Compared with the flag rather than just searched for, so a message logged for a good
        // command fails too.
        EXPECT_EQ(Contains(TakeLog(), std::wstring(L"could not format: '") + c.command + L"'"), c.error)
            << NHelper::WStringToUtf8(c.command);
    }
}

TEST_F(CollisionPassTest, OnlyAConditionThatReadsTrueFires) {
    // The conditions of this test are evaluated during the tick, so the parser must exist before
    // it and stay until after it.
    kmr::CVarParserMgr::CreateInstance();
    Rect(L"a", 0, 0, 10, 10, L"g1");
    Rect(L"b", 4, 0, 10, 10, L"g2");
    // A bare number does not fire, while a comparison that holds does. The two checks name the
    // groups in opposite order, which gives them different sources, so the first cannot be missing
    // merely because the second replaced it.
    On(CollisionType::collision_start, L"g1", L"g2", L"one", L"1");
    On(CollisionType::collision_start, L"g2", L"g1", L"yes", L"1 == 1");
    EXPECT_EQ(Lines(false), (LineList{L"yes"}));
    // Reached even when the comparison above fails, since EXPECT_EQ does not leave the test; an
    // ASSERT_EQ there could leave the instance behind for later tests.
    kmr::CVarParserMgr::DestroyInstance();
}

TEST_F(CollisionPassTest, NothingIsPostedWhilePhysicsIsOffOrTheAuthorEdits) {
    // Set up by the author's script at line 1, outside play.
    StopPlay();
    Rect(L"a", 0, 0, 10, 10, L"g1");
    Rect(L"b", 4, 0, 10, 10, L"g2");
    On(CollisionType::collision_start, L"g1", L"g2", L"start");
    On(CollisionType::collision_continue, L"g1", L"g2", L"cont");
    // The fixed pass is included, so neither a start nor a continue may come through while play is
    // stopped.
    EXPECT_EQ(Lines(true), (LineList{}));
    StartPlay(1);
    Sys().physics.run_physics.getCurValForWrite() = false;
    EXPECT_EQ(Lines(true), (LineList{}));
    Sys().physics.run_physics.getCurValForWrite() = true;
    // The boxes have overlapped all along, yet the first command is a start and not a continue:
    // ticks without play or physics do not move the pair on.
    EXPECT_EQ(Lines(true), (LineList{L"start"}));
}

TEST_F(CollisionPassTest, FaceChecksNeedTheSideAndTheFacing) {
    struct Case {
        Tile rhsTile;
        std::int32_t facing;
        // The sides of the left object on which the right object may stand.
        std::unordered_set<std::int32_t> sides;
        bool fires;
    };
    using kmr::kTileDirectionDown;
    using kmr::kTileDirectionLeft;
    using kmr::kTileDirectionRight;
    using kmr::kTileDirectionUp;
    // All three conditions must hold: the neighbour tile, a listed side and a facing towards the
    // left object. In the first row the hero on (4, 5) stands left of (5, 5), left is listed and
    // it faces right, so it fires. A smaller y is up, so (5, 4) counts as the upper side. A
    // diagonal tile such as (6, 6) is no side, even with all four listed.
    const Case cases[] = {
        {{4, 5}, kTileDirectionRight, {kTileDirectionLeft}, true},
        {{4, 5}, kTileDirectionDown, {kTileDirectionLeft}, false},
        {{4, 5}, kTileDirectionRight, {kTileDirectionRight, kTileDirectionUp}, false},
        {{6, 5}, kTileDirectionLeft, {kTileDirectionRight}, true},
        {{6, 5}, kTileDirectionRight, {kTileDirectionRight}, false},
        {{5, 4}, kTileDirectionDown, {kTileDirectionUp}, true},
        {{5, 4}, kTileDirectionDown, {kTileDirectionDown}, false},
        {{5, 6}, kTileDirectionUp, {kTileDirectionDown}, true},
        {{5, 6}, kTileDirectionUp, {kTileDirectionLeft, kTileDirectionRight, kTileDirectionUp}, false},
        {{6, 6}, kTileDirectionLeft, {kTileDirectionLeft, kTileDirectionRight, kTileDirectionUp, kTileDirectionDown}, false},
    };
    for (const Case& c : cases) {
        ObjMgr().RemoveEntities();
        Mgr().ClearCollisionChecks();
        // The npc faces up in each row, including those that fire from its left, right and lower
        // sides, so only the hero's facing decides.
        TileObj(L"npc", {5, 5}, kTileDirectionUp, L"npcs");
        TileObj(L"hero", c.rhsTile, c.facing, L"heroes");
        ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"npcs", L"heroes", L"talk {0} {1} {2} {3} {5} {6}", L"", c.sides));
        const std::vector<Posted> posted = Tick(false);
        EXPECT_EQ(posted.size(), c.fires ? 1u : 0u) << c.rhsTile.x() << "," << c.rhsTile.y();
        // The size check above does not end the test on failure, so an empty list has to be kept
        // from the indexing below.
        if (!posted.empty()) {
            EXPECT_EQ(posted[0].source, L"collision. 'npc' 'hero'. type: '3'");
            // For tile objects the position arguments are tile numbers: 5 5 for the npc, then the
            // hero's tile.
            EXPECT_EQ(posted[0].line, fmt::format(L"talk \"npc\" \"hero\" 5 5 {} {}", c.rhsTile.x(), c.rhsTile.y()));
        }
    }
}

TEST_F(CollisionPassTest, FaceEventsRunOncePerTickAndReplaceNoOtherEvent) {
    using kmr::kTileDirectionLeft;
    using kmr::kTileDirectionRight;
    // The two tile characters carry rectangles that overlap, and stand on neighbouring tiles.
    auto npc = TileObj(L"npc", {5, 5}, 0, L"npcs", ColliderType::rect);
    auto hero = TileObj(L"hero", {4, 5}, kTileDirectionRight, L"heroes", ColliderType::rect);
    // The rectangles share x 4 to 10 while the tiles stay (5, 5) and (4, 5), so one pair can give
    // a continue event and face events in the same tick.
    Place(*npc, 0, 0);
    Place(*hero, 4, 0);
    Rect(L"x", 100, 0, 10, 10, L"g1");
    Rect(L"y", 104, 0, 10, 10, L"g2");
    On(CollisionType::collision_continue, L"g1", L"g2", L"cont xy");
    On(CollisionType::collision_continue, L"npcs", L"heroes", L"cont npc");
    // Both face checks cover the same pair and list the side the hero stands on, so both commands
    // must run, and neither may push out the other or the pair's continue event.
    ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"npcs", L"heroes", L"face one", L"", {kTileDirectionLeft}));
    ASSERT_TRUE(
        Mgr().AddFaceCollisionCheck(L"npcs", L"heroes", L"face two", L"", {kTileDirectionLeft, kTileDirectionRight}));

    Tick(true);  // the starts
    std::vector<std::wstring> lines = Lines(true);
    // Found by both passes, each face event runs once, after the second pass's continue events.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::wstring>(lines.begin() + 2, lines.end()), (LineList{L"face one", L"face two"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"cont npc"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"cont xy"), lines.end());
}

TEST_F(CollisionPassTest, AnUnusableColliderIsSkippedAndReportedOnce) {
    auto tile = TileObj(L"loose", {1, 1}, 0, L"g1");
    // Without any accepted type the tile collider is left out, although it has a tile
    // configuration.
    Collider(*tile).accept_collision_type = 0;
    auto untiled = Rect(L"untiled", 50, 50, 10, 10, L"g1");
    // The opposite case: it accepts tile overlap, but the object has no tile configuration to take
    // a tile from.
    Collider(*untiled).shape = ColliderType::rect_tile;
    Collider(*untiled).accept_collision_type = kmr::kJudgeCollisionTileOverlap;
    // A usable pair in the same groups shows that the skipped colliders do not stop the rest of
    // the pass.
    Rect(L"a", 0, 0, 10, 10, L"g1");
    Rect(L"b", 4, 0, 10, 10, L"g2");
    On(CollisionType::collision_start, L"g1", L"g2", L"start");
    On(CollisionType::collision_continue, L"g1", L"g2", L"cont");
    TakeLog();
    EXPECT_EQ(Lines(true), (LineList{L"start"}));
    EXPECT_EQ(Lines(true), (LineList{L"cont"}));
    // Taken after two ticks of two passes each, so a message written per pass or per tick would be
    // there more than once.
    const std::wstring log = TakeLog();
    for (const std::wstring message : {L"collider 'loose' takes no part in collisions: a tile collider must accept tile_overlap",
                                       L"collider 'untiled' takes no part in collisions: a tile collider needs a tile configuration"}) {
        ASSERT_NE(log.find(message), std::wstring::npos) << NHelper::WStringToUtf8(message);
        // Searches again from one character past the first hit; finding nothing means the message
        // was logged once.
        EXPECT_EQ(log.find(message, log.find(message) + 1), std::wstring::npos) << NHelper::WStringToUtf8(message);
    }
}

TEST_F(CollisionPassTest, ImmovableCollidersPushAlongTheirShallowerAxis) {
    // The corner of a 10 by 10 wall, which by default is active and keeps others out.
    struct Obstacle {
        int x, y;
        bool active = true;
        bool preventEntry = true;
    };
    struct Case {
        const char* what;
        std::vector<Obstacle> obstacles;
        int allowance;
        float amount;
        // 1 pushes towards smaller x, 2 towards larger x, 3 towards smaller y and 4 towards larger
        // y; 0 means no push. The amount carries the matching sign.
        int direction;
        std::size_t contacts;
    };
    // A wall at x 8 overlaps the mover by 2 in x and 10 in y, so the push goes along x by -2. An
    // allowance of 1 leaves -1, and one of -3 gives -5. An allowance that uses up the whole depth
    // leaves the amount 0 but keeps the direction, whereas a mere edge contact has no direction.
    // Walls at 7 and 5 are 3 and 5 deep, so -5 wins, yet both contacts are recorded.
    const Case cases[] = {
        {"overlap along x", {{8, 0}}, 0, -2, 1, 1},
        {"allowance shortens it", {{8, 0}}, 1, -1, 1, 1},
        {"negative allowance lengthens it", {{8, 0}}, -3, -5, 1, 1},
        {"overlap along y", {{0, 8}}, 0, -2, 3, 1},
        {"from the left", {{-8, 0}}, 0, 2, 2, 1},
        {"from above, with allowance", {{0, -8}}, 2, 0, 4, 1},
        {"an edge contact records without a push", {{10, 0}}, 0, 0, 0, 1},
        {"the deepest wins", {{7, 0}, {5, 0}}, 0, -5, 1, 2},
        {"the earlier of equal depth stays", {{8, 0}, {-8, 0}}, 0, -2, 1, 2},
        {"inactive and open colliders are no obstacles", {{8, 0, false, true}, {5, 0, true, false}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ObjMgr().RemoveEntities();
        auto mover = Rect(L"mover", 0, 0, 10, 10, L"movers");
        // A mover that keeps others out is no obstacle to itself.
        Collider(*mover).prevent_entry = true;
        for (std::size_t i = 0; i < c.obstacles.size(); ++i) {
            const Obstacle& o = c.obstacles[i];
            // Walls are added in the order of the list, which settles the case of two equally deep
            // ones.
            auto obstacle = Rect(L"wall" + std::to_wstring(i), o.x, o.y, 10, 10, L"walls");
            Collider(*obstacle).active = o.active;
            Collider(*obstacle).prevent_entry = o.preventEntry;
        }
        // The setting is not reset between rounds, so each case writes its own, zero included.
        Sys().physics.physics_entry_allowance.getCurValForWrite() = c.allowance;
        Mgr().PrepareFrame();
        Mgr().Update();
        // The query adds its contacts to the same list as the passes, so the list is emptied to
        // count the query's own.
        Mgr().GetCollisionInfos().clear();
        const auto& collider =
            *mover->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>();
        const kmr::ImmovablePush push = Mgr().GetImmovableCollisionPush(L"mover", collider, L"vn_screen_space_main");
        EXPECT_EQ(push.direction, c.direction) << c.what;
        EXPECT_EQ(push.amount, c.amount) << c.what;
        EXPECT_EQ(Mgr().GetCollisionInfos().size(), c.contacts) << c.what;
        // The tween services give the same answer.
        const kmr::PushOut answer = kmr::GetTweenServices().QueryPushOut(L"mover", collider, L"vn_screen_space_main");
        // Asked after the contacts were counted, so this second query cannot disturb that number.
        EXPECT_EQ(answer.direction, c.direction) << c.what;
        EXPECT_EQ(answer.distance, c.amount) << c.what;
    }
}

TEST_F(CollisionPassTest, ImmovableCollidersChangedBetweenQueriesOfOneTickAreReadAfresh) {
    // Each change is made between two queries of one tick, with no pass in between; the first
    // query always meets the wall at (8, 0, 10, 10).
    struct Case {
        const char* what;
        std::function<void(kmr::NObj& wall)> change;
        float amount;
        int direction;
    };
    // The mover covers x 0 to 10. Moved to 5, the wall overlaps it by 5. A width of 14 about the
    // centre 13 spans 6 to 20, which gives 4. An offset of -3 starts the wall at 5 again. As a
    // sphere it no longer meets a rectangle, so there is no push.
    const Case cases[] = {
        {"moved closer", [](kmr::NObj& wall) { Place(wall, 5, 0); }, -5, 1},
        {"moved away", [](kmr::NObj& wall) { Place(wall, 30, 0); }, 0, 0},
        {"switched off", [](kmr::NObj& wall) { Collider(wall).active = false; }, 0, 0},
        {"opened", [](kmr::NObj& wall) { Collider(wall).prevent_entry = false; }, 0, 0},
        {"widened about its centre", [](kmr::NObj& wall) { Collider(wall).size = {14, 10}; }, -4, 1},
        {"offset", [](kmr::NObj& wall) { Collider(wall).rect_offset = {-3, 0}; }, -5, 1},
        {"made a sphere", [](kmr::NObj& wall) { Collider(wall).shape = ColliderType::sphere; }, 0, 0},
    };
    for (const Case& c : cases) {
        ObjMgr().RemoveEntities();
        auto mover = Rect(L"mover", 0, 0, 10, 10, L"movers");
        // Stands exactly on the mover and does not ask before the change, so the new wall must be
        // seen both by a collider that has asked and by one that has not.
        auto other = Rect(L"other", 0, 0, 10, 10, L"movers");
        auto wall = Rect(L"wall", 8, 0, 10, 10, L"walls");
        Collider(*wall).prevent_entry = true;
        Sys().physics.physics_entry_allowance.getCurValForWrite() = 0;
        Mgr().PrepareFrame();
        Mgr().Update();
        const auto& collider =
            *mover->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>();
        const auto& second =
            *other->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>();
        // Makes the manager work with the old wall first, so an answer kept from this query would
        // show up as a wrong one below.
        const kmr::ImmovablePush before = Mgr().GetImmovableCollisionPush(L"mover", collider, L"vn_screen_space_main");
        EXPECT_EQ(before.direction, 1) << c.what;
        EXPECT_EQ(before.amount, -2) << c.what;
        // Asking leaves the mover where it was.
        EXPECT_EQ(Transform(*mover).GetPositionXY(), (CoreMath::Vector2<float>(5.0f, 5.0f))) << c.what;
        c.change(*wall);
        for (const auto& [name, asking] : {std::pair{L"mover", &collider}, std::pair{L"other", &second}}) {
            const kmr::ImmovablePush after = Mgr().GetImmovableCollisionPush(name, *asking, L"vn_screen_space_main");
            EXPECT_EQ(after.direction, c.direction) << c.what;
            EXPECT_EQ(after.amount, c.amount) << c.what;
        }
    }
}

TEST_F(CollisionPassTest, SpheresRecordWithoutPushAndOwnGroupObstaclesPush) {
    auto mover = Sphere(L"ball", 5, {0, 0, 0}, L"balls");
    // The centres are 8 apart and the radii add up to 10, so the spheres meet; the contact is
    // recorded, but a sphere gets no push direction.
    auto post = Sphere(L"post", 5, {8, 0, 0}, L"balls");
    Collider(*post).prevent_entry = true;
    auto wall = Rect(L"wall", 100, 0, 10, 10, L"balls");
    Collider(*wall).prevent_entry = true;
    // Covers x 95 to 105 against the wall's 100 to 110, so the push is -5. All four objects share
    // one group, which rules out an ordinary pair but not a push.
    auto box = Rect(L"box", 95, 0, 10, 10, L"balls");
    On(CollisionType::collision_start, L"balls", L"others", L"never");
    Mgr().PrepareFrame();
    Mgr().Update();

    const auto& sphere = *mover->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>();
    EXPECT_EQ(Mgr().GetImmovableCollisionPush(L"ball", sphere, L"vn_screen_space_main").direction, 0);
    const auto& rect = *box->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>();
    const kmr::ImmovablePush push = Mgr().GetImmovableCollisionPush(L"box", rect, L"vn_screen_space_main");
    EXPECT_EQ(push.direction, 1);
    EXPECT_EQ(push.amount, -5);
    // One contact per query, in the order they were asked, with the obstacle as the right side.
    ASSERT_EQ(Mgr().GetCollisionInfos().size(), 2u);
    EXPECT_EQ(Mgr().GetCollisionInfos()[0].rhs_name, L"post");

    // Equal groups key the pair state by the obstacle's name first.
    Mgr().Update_Fixed();
    EXPECT_TRUE(Mgr().GetCollisionStates().at(L"wall").contains(L"box"));
    EXPECT_TRUE(Mgr().GetCollisionStates().at(L"post").contains(L"ball"));
}

TEST_F(CollisionPassTest, ContactsWithImmovableCollidersLastOneTickAlsoWhileTheAuthorEdits) {
    StopPlay();
    auto mover = Rect(L"mover", 0, 0, 10, 10, L"movers");
    auto wall = Rect(L"wall", 8, 0, 10, 10, L"walls");
    Collider(*wall).prevent_entry = true;
    Mgr().Update();
    const auto& collider = *mover->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>();
    // No check is registered, so the contact comes from the query alone. If contacts outlived
    // their tick, the count would grow from 1 to 2 and 3 over the rounds.
    for (int tick = 0; tick < 3; ++tick) {
        Mgr().PrepareFrame();
        EXPECT_EQ(Mgr().GetImmovableCollisionPush(L"mover", collider, L"vn_screen_space_main").direction, 1);
        EXPECT_EQ(Mgr().GetCollisionInfos().size(), 1u) << tick;
        Mgr().Update();
    }
}

} // namespace

// The collider manager's groups, checks, pair states, tick objects and filter, as scripts and
// the tick drive them, and what a rollback to an earlier line brings back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhysicsWorld.h"
#include "core/CoreMgr.h"
#include "runtime/EventFunction.h"

namespace {

using kmr::CColliderMgr;
using kmr::CollisionResult;
using kmr::CollisionType;

// Scripts and the tick are imitated by calling the collider manager directly: tests declare
// checks, write pair states by hand, place colliders and call the tick's steps one by one. Groups
// get numeric ids from their names, checks refer to those ids, and pair states are kept per pair
// of object names. Much of this is stored per script line, so a test that moves the line sees the
// values that held there. Rows of text built from the manager let a test compare content and order
// in one step.
struct sTypedCollider : kmr::NState_Abstract {
    sTypedCollider() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CCollider>();
    }
};
// A collider on an object of any type.
class NTypedCollider : public kmr::StateObj<sTypedCollider> {
public:
    // The type is handed on unchanged, so one class can stand for objects that the tick should
    // gather and for ones it should pass over.
    NTypedCollider(std::wstring name, kmr::NType type) : StateObj(type, std::move(name)) {}
    void Update() override { UpdateState(); }
};

class ColliderMgrTest : public physics_test::PhysicsWorld {
protected:
    // "<group a>-<group b>:<type>:<command>" per check, in order.
    static std::vector<std::wstring> Checks() {
        // Ids are turned back into names and the type is written as its number, so a row such as
        // A-B:1:exit can be read without knowing in which order the groups were registered.
        std::vector<std::wstring> rows;
        for (const kmr::CollisionCheck& check : Mgr().GetCollisionChecks()) {
            rows.push_back(Mgr().GetColliderGroupName(check.obj_lhs_group_id) + L"-" +
                           Mgr().GetColliderGroupName(check.obj_rhs_group_id) + L":" +
                           std::to_wstring(static_cast<int>(check.type)) + L":" + check.command);
        }
        return rows;
    }
    static std::vector<std::wstring> ColliderNames() {
        std::vector<std::wstring> names;
        for (const auto& obj : Mgr().GetColliderObjs()) names.push_back(obj->GetName());
        return names;
    }
    // Indexing creates the pair if it is not there, which is how tests set one up. To ask whether
    // a pair exists use HasPairState, since this call would make the answer true.
    static kmr::CollisionState& PairState(const std::wstring& lhs, const std::wstring& rhs) {
        return Mgr().GetCollisionStatesForWrite()[lhs][rhs];
    }
    static bool HasPairState(const std::wstring& lhs, const std::wstring& rhs) {
        // The lookup goes through find and contains, which add nothing, so asking does not change
        // what the next tick works on.
        const auto& states = Mgr().GetCollisionStates();
        const auto outer = states.find(lhs);
        return outer != states.end() && outer->second.contains(rhs);
    }
};

TEST_F(ColliderMgrTest, GroupIdsCountFromOneAndStartAgainAfterAClear) {
    EXPECT_EQ(Mgr().GetColliderGroupId(L"hero"), 1u);
    EXPECT_EQ(Mgr().GetColliderGroupId(L"wall"), 2u);
    // Asking again for a known name gives its id back and uses up no number, so the table still
    // has two entries.
    EXPECT_EQ(Mgr().GetColliderGroupId(L"hero"), 1u);
    EXPECT_EQ(Mgr().GetColliderGroupIds().size(), 2u);
    EXPECT_EQ(Mgr().GetColliderGroupName(2), L"wall");
    TakeLog();

    // 0 stands for no group, which is why counting starts from 1. An empty name is answered with
    // it and is not registered.
    EXPECT_EQ(Mgr().GetColliderGroupId(L""), 0u);
    EXPECT_TRUE(Contains(TakeLog(), L"collision_group_name is empty"));
    EXPECT_EQ(Mgr().GetColliderGroupName(0), L"");
    EXPECT_TRUE(Contains(TakeLog(), L"collision id: 0 does not exist."));

    Mgr().ClearColliderGroups();
    EXPECT_TRUE(Mgr().GetColliderGroupNames().empty());
    // door would have been 3 without the clear.
    EXPECT_EQ(Mgr().GetColliderGroupId(L"door"), 1u);
}

TEST_F(ColliderMgrTest, ADeclaredCheckReplacesItsTwinAndMovesToTheEnd) {
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"B", CollisionType::collision_start, L"first", L""));
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"C", CollisionType::collision_start, L"other", L""));
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"B", CollisionType::colliision_exit, L"exit", L""));
    // The groups and the type together identify a check. This one matches the first, which is
    // removed while the new one goes to the end; the exit check for the same groups has another
    // type and stays where it was.
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"B", CollisionType::collision_start, L"second", L""));
    // Swapped groups are another check.
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"B", L"A", CollisionType::collision_start, L"swapped", L""));
    EXPECT_EQ(Checks(), (std::vector<std::wstring>{L"A-C:0:other", L"A-B:1:exit", L"A-B:0:second", L"B-A:0:swapped"}));

    // Quotes around the command go; the condition stays as written.
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"D", CollisionType::collision_continue, L"\"say \\\"hi\\\"\"", L"x > 1"));
    EXPECT_EQ(Mgr().GetCollisionChecks().back().command, L"say \"hi\"");
    EXPECT_EQ(Mgr().GetCollisionChecks().back().trigger_condition, L"x > 1");
}

TEST_F(ColliderMgrTest, InvalidChecksChangeNothing) {
    struct Case {
        const wchar_t* lhs;
        const wchar_t* rhs;
        const wchar_t* command;
    };
    // A group may not be checked against itself, and both names and the command must be given.
    const Case cases[] = {{L"same", L"same", L"cmd"}, {L"", L"B", L"cmd"}, {L"A", L"", L"cmd"}, {L"A", L"B", L""}};
    for (const Case& c : cases) {
        TakeLog();
        EXPECT_FALSE(Mgr().AddCollisionCheck(c.lhs, c.rhs, CollisionType::collision_start, c.command, L""));
        EXPECT_FALSE(Mgr().AddFaceCollisionCheck(c.lhs, c.rhs, c.command, L"", {1}));
        EXPECT_TRUE(Contains(TakeLog(), L"invalid parameters"));
    }
    EXPECT_TRUE(Mgr().GetCollisionChecks().empty());
    // The parameters are tested before the names are turned into ids, so a refused check leaves no
    // new group behind.
    EXPECT_TRUE(Mgr().GetColliderGroupIds().empty());
}

TEST_F(ColliderMgrTest, FaceChecksAreReplacedOnlyByTheSameSides) {
    ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"npc", L"hero", L"talk", L"", {1, 4}));
    ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"npc", L"hero", L"wave", L"", {2}));
    // The sides are kept as a set, so 4 and 1 match the earlier 1 and 4: talk is replaced by greet
    // at the end. The check for side 2 is a different one and stays.
    ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"npc", L"hero", L"greet", L"", {4, 1}));
    EXPECT_EQ(Checks(), (std::vector<std::wstring>{L"npc-hero:3:wave", L"npc-hero:3:greet"}));
    EXPECT_EQ(Mgr().GetCollisionChecks().back().restrict_to_directions, (std::unordered_set<std::int32_t>{1, 4}));
}

TEST_F(ColliderMgrTest, AChecksRecordsTheCurrentScreenSpaceAndItsParser) {
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"B", CollisionType::collision_start, L"main", L""));
    EXPECT_EQ(Mgr().GetCollisionChecks().back().screenspace_name, L"vn_screen_space_main");
    EXPECT_EQ(Mgr().GetCollisionChecks().back().source_parser_unique_id, -1);

    // The new entry goes on top of the main screen space, and the next check takes its name and
    // its parser id from there.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 7, true, L""});
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"C", CollisionType::collision_start, L"menu", L""));
    EXPECT_EQ(Mgr().GetCollisionChecks().back().screenspace_name, L"menu");
    EXPECT_EQ(Mgr().GetCollisionChecks().back().source_parser_unique_id, 7);
}

TEST_F(ColliderMgrTest, RemovingChecksTakesBothOrdersAndTheirContactsButLeavesPairStates) {
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"B", CollisionType::collision_start, L"ab", L""));
    ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"B", L"A", L"ba", L"", {3}));
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"C", CollisionType::collision_start, L"ac", L""));
    // Ids follow the order in which the names first appeared in the checks above.
    const kmr::ColliderGroupId a = 1, b = 2, c = 3;
    auto& contacts = Mgr().GetCollisionInfos();
    // No detection runs here, so contacts are put in by hand with the object names and group ids
    // that removal has to look at.
    const auto contact = [&contacts](const wchar_t* lhs, const wchar_t* rhs, kmr::ColliderGroupId lhsGroup, kmr::ColliderGroupId rhsGroup) {
        kmr::CollisionInfo info;
        info.lhs_name = lhs;
        info.rhs_name = rhs;
        info.lhs_group_id = lhsGroup;
        info.rhs_group_id = rhsGroup;
        contacts.push_back(info);
    };
    contact(L"x", L"y", a, b);
    contact(L"y", L"x", b, a);
    contact(L"x", L"z", a, c);
    PairState(L"x", L"y").result = CollisionResult::cont;

    // The groups are named in the opposite order to the first check. Both A-B and B-A go, and with
    // them the contacts x-y and y-x, while x-z belongs to groups 1 and 3 and stays.
    Mgr().RemoveCollisionChecks(L"B", L"A");
    EXPECT_EQ(Checks(), (std::vector<std::wstring>{L"A-C:0:ac"}));
    ASSERT_EQ(Mgr().GetCollisionInfos().size(), 1u);
    EXPECT_EQ(Mgr().GetCollisionInfos()[0].rhs_name, L"z");
    // The pair's state outlives the check, although its contact is gone.
    EXPECT_TRUE(HasPairState(L"x", L"y"));

    // Names never seen are registered on the way.
    Mgr().RemoveCollisionChecks(L"D", L"E");
    // The call just before gave D the id 4 and E the id 5, so looking up names to remove also uses
    // up ids.
    EXPECT_EQ(Mgr().GetColliderGroupId(L"E"), 5u);
}

TEST_F(ColliderMgrTest, ARollbackBringsBackChecksGroupsAndStates) {
    SetLine(2);
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"A", L"B", CollisionType::collision_start, L"ab", L""));
    PairState(L"x", L"y").result = CollisionResult::start;
    SetLine(5);
    Mgr().ClearCollisionChecks();
    Mgr().ClearColliderGroups();
    EXPECT_TRUE(Mgr().GetCollisionChecks().empty());
    EXPECT_TRUE(Mgr().GetCollisionStates().empty());
    EXPECT_TRUE(Mgr().GetColliderGroupIds().empty());

    SetLine(3);
    EXPECT_EQ(Checks(), (std::vector<std::wstring>{L"A-B:0:ab"}));
    EXPECT_TRUE(HasPairState(L"x", L"y"));
    EXPECT_EQ(Mgr().GetColliderGroupId(L"B"), 2u);
    // Before the first check nothing was there.
    SetLine(1);
    EXPECT_TRUE(Mgr().GetCollisionChecks().empty());
    EXPECT_TRUE(Mgr().GetColliderGroupIds().empty());
}

TEST_F(ColliderMgrTest, ClearingChecksDropsQueuedCollisionCommands) {
    std::vector<int> ran;
    // Both kinds go into both queues, which makes four waiting functions. After the clear the two
    // general ones are left, one from either queue, so a clear that looked at one queue would
    // leave three.
    for (const int kind : {kmr::EventFunctionKind::collision, kmr::EventFunctionKind::general}) {
        kmr::EventFunction function(L"f", [&ran, kind] { ran.push_back(kind); });
        function.kind = kind;
        kmr::CoreMgr::GetInstance().PushEventFunction(function, kmr::EventFunctionPushMode::append);
        kmr::CoreMgr::GetInstance().PushEventFunctionImmediate(function, kmr::EventFunctionPushMode::append);
    }
    Mgr().ClearCollisionChecks();
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_EQ(ran, (std::vector<int>{kmr::EventFunctionKind::general, kmr::EventFunctionKind::general}));
}

TEST_F(ColliderMgrTest, PairStatesLastOneTickAfterTheirEndInPlay) {
    // The four pairs cover the ways a tick can start: just ended, not looked at yet, already
    // apart, and still touching.
    StartPlay(1);
    PairState(L"x", L"y").result = CollisionResult::exit;
    PairState(L"x", L"fresh").result = CollisionResult::not_evaluated;
    PairState(L"lone", L"z").result = CollisionResult::apart;
    kmr::CollisionState& going = PairState(L"x", L"w");
    going.result = CollisionResult::cont;
    going.overlap = CoreMath::Vector3<float>(3, 4, 0);
    going.updated_this_tick = going.event_fired = true;

    Mgr().PrepareFrame();
    EXPECT_TRUE(HasPairState(L"x", L"y"));
    // An ended contact is kept for one more tick with its ending as the previous result, so that
    // tick can still see that it ended.
    EXPECT_EQ(Mgr().GetCollisionStates().at(L"x").at(L"y").result_previous, CollisionResult::exit);
    EXPECT_FALSE(HasPairState(L"x", L"fresh"));
    // The outer entry goes as well once its last pair is dropped, so no empty entries pile up.
    EXPECT_FALSE(Mgr().GetCollisionStates().contains(L"lone"));
    const kmr::CollisionState& kept = Mgr().GetCollisionStates().at(L"x").at(L"w");
    EXPECT_EQ(kept.result, CollisionResult::cont);
    // A contact that goes on keeps its result and also has it as the previous one. The overlap and
    // the two flags describe a single tick and start empty.
    EXPECT_EQ(kept.result_previous, CollisionResult::cont);
    EXPECT_EQ(kept.overlap, CoreMath::Vector3<float>(0, 0, 0));
    EXPECT_FALSE(kept.updated_this_tick || kept.event_fired);

    // This tick's detection finds them apart; the next tick lets them go.
    PairState(L"x", L"y").result = CollisionResult::apart;
    Mgr().PrepareFrame();
    EXPECT_FALSE(HasPairState(L"x", L"y"));
    // x-w still counts as touching, so it survives the same call that drops x-y.
    EXPECT_TRUE(HasPairState(L"x", L"w"));
}

// A running contact and a new one are both dropped, so outside play the result plays no part and
// no contact is carried from tick to tick.
TEST_F(ColliderMgrTest, OutsidePlayEveryTickEmptiesThePairStates) {
    SetLine(2);
    PairState(L"x", L"y").result = CollisionResult::cont;
    Mgr().PrepareFrame();
    EXPECT_TRUE(Mgr().GetCollisionStates().empty());
    PairState(L"x", L"y").result = CollisionResult::start;
    Mgr().PrepareFrame();
    EXPECT_TRUE(Mgr().GetCollisionStates().empty());
}

TEST_F(ColliderMgrTest, TheTickGathersActiveCollidersOfTheColliderTypes) {
    AddCollider(L"rect", 0, 0);
    // The object is there, but its collider is switched off, and that is enough to leave it out.
    Collider(*AddCollider(L"inactive", 0, 0)).active = false;
    SetLine(2);
    AddCollider(L"destroyed", 0, 0)->Destroy();
    // The two tile map types are gathered. The plain image has a collider too but is passed over
    // for its type.
    for (const auto& [name, type] : {std::pair{L"tilecg", kmr::NType::tilemap_cg}, std::pair{L"char", kmr::NType::tilemap_char},
                                     std::pair{L"image", kmr::NType::cg}}) {
        ASSERT_TRUE(ObjMgr().AddToEntities(std::make_shared<NTypedCollider>(name, type)));
    }
    // This one has a fitting type but no collider, so the tick must check for the component and
    // not rely on the type.
    ASSERT_TRUE(ObjMgr().AddToEntities(scene_test::MakeItem(L"bare", kmr::NType::tilemap_cg)));
    Mgr().Update();
    EXPECT_EQ(ColliderNames(), (std::vector<std::wstring>{L"rect", L"tilecg", L"char"}));
}

TEST_F(ColliderMgrTest, TheFilterKeepsCollidersWithinItsDistance) {
    const auto reference = scene_test::MakeItem(L"ref");
    ASSERT_TRUE(ObjMgr().AddToEntities(reference));
    AddCollider(L"near", 5, 5);
    AddCollider(L"edge", 10, 10);
    AddCollider(L"far", 30, 0);
    struct Case {
        std::int64_t distance_squared;
        std::vector<std::wstring> kept;
    };
    // Squared distances from the reference at the origin are 50 for near, 200 for edge and 900 for
    // far. A limit of 200 keeps edge, so the limit itself is inside, and 199 drops it. At 0 none
    // of the three is close enough.
    const Case cases[] = {{200, {L"near", L"edge"}}, {199, {L"near"}}, {0, {}}};
    for (const Case& c : cases) {
        Sys().physics.collision_filter_from_obj.getCurValForWrite() = {L"ref", c.distance_squared, false};
        Mgr().Update();
        EXPECT_EQ(ColliderNames(), c.kept) << c.distance_squared;
    }
    // The filter stores a name, and the tick resolves it to the object itself; the pointers are
    // compared to make sure it is that very one.
    EXPECT_EQ(Mgr().GetCollisionFilterObj().get(), reference.get());

    // The reference moves: the filter follows it.
    reference->Transform().SetPosition(kmr::Vec3(30, 0, 0));
    Sys().physics.collision_filter_from_obj.getCurValForWrite() = {L"ref", 1, false};
    Mgr().Update();
    EXPECT_EQ(ColliderNames(), (std::vector<std::wstring>{L"far"}));
}

TEST_F(ColliderMgrTest, AMissingFilterObjectResetsTheFilterAtTheCurrentLineOnly) {
    AddCollider(L"near", 0, 0);
    AddCollider(L"far", 500, 0);
    SetLine(2);
    Sys().physics.collision_filter_from_obj.getCurValForWrite() = {L"ghost", 100, false};
    SetLine(4);
    Mgr().Update();
    // With no object to measure from, the filter is dropped and not applied, so far is gathered as
    // well even though it is 500 away.
    EXPECT_EQ(ColliderNames(), (std::vector<std::wstring>{L"near", L"far"}));
    EXPECT_EQ(Sys().physics.collision_filter_from_obj.getCurVal(true), kmr::DistanceFilterObj{});
    SetLine(3);
    EXPECT_EQ(Sys().physics.collision_filter_from_obj.getCurVal(true).name, L"ghost");
}

TEST_F(ColliderMgrTest, TypeNamesAndTheirFailedCheck) {
    // The names have to match letter for letter, including the doubled i in the exit type.
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"collision_start"}, {1, L"colliision_exit"}, {2, L"collision_continue"}, {3, L"face_collision"}, {9, L""}};
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(CColliderMgr::GetCollisionTypeString(static_cast<CollisionType>(value)), name) << value;
    }
    // Four values are found in the table. The 9 is not, which gives the empty name and the single
    // failed check counted here.
    EXPECT_EQ(FailedChecks("iter != cache.end()"), 1);
}

} // namespace

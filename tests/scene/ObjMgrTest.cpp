/*
 * Checks the object manager: its lock, the adding and removing of objects, the four update phases
 * and the rollback to an earlier line. Items write each phase they run to a shared log, so a test
 * can compare which objects were ticked and in what order. An addition made while an update holds
 * the lock goes to the core queue and enters the tree when ProcessEventFunctionQueues runs, which
 * the tests call by hand. Removal depends on the mode: outside play mode destroyed objects stay
 * listed, in play mode they are buried.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SceneWorld.h"
#include "runtime/CoreVars.h"
#include "scene/ObjHelper.h"
#include "scene/SceneStateHooks.h"

namespace {

using kmr::NStateGetMethod;
using scene_test::Attach;
using scene_test::ChildNames;
using scene_test::MakeItem;
using scene_test::NItem;
using scene_test::PhaseLog;

class ObjMgrTest : public scene_test::SceneWorld {
protected:
    // The phase log is shared between tests, so entries of an earlier test must go before a test
    // compares the whole log.
    void SetUp() override {
        SceneWorld::SetUp();
        PhaseLog().clear();
        RecordSentLines();
        kmr::CoreHelper::CoreVars(true);
    }
    void TearDown() override {
        kmr::CoreHelper::CoreVars(true);
        SceneWorld::TearDown();
    }

    // Adding runs the object's first update, which leaves an entry such as \"bg.update\" in the
    // phase log. Tests that compare later phases clear the log after their additions.
    std::shared_ptr<NItem> Add(const std::wstring& name, kmr::NType type = kmr::NType::empty) {
        auto item = MakeItem(name, type);
        EXPECT_TRUE(ObjMgr().AddToEntities(item)) << name;
        return item;
    }
};

TEST_F(ObjMgrTest, TheLockNeverWaitsAndNamesBothPlaces) {
    {
        const kmr::ObjMgrLock held = kmr::CObjMgr::TryLock(L"CObjMgr::Update");
        ASSERT_TRUE(held);
        EXPECT_FALSE(kmr::CObjMgr::IsLockFree());
        // The same thread trying again fails at once instead of blocking.
        EXPECT_FALSE(kmr::CObjMgr::TryLock(L"CObjMgr::RemoveDead"));
        EXPECT_EQ(TakeLog(),
                  L"Could not acquire lock for location: 'CObjMgr::RemoveDead'. possbly already locked at : "
                  L"'CObjMgr::Update'\n");
    }
    EXPECT_TRUE(kmr::CObjMgr::IsLockFree());
    // Asked twice, because the first question must not itself leave the lock taken.
    EXPECT_TRUE(kmr::CObjMgr::IsLockFree());
    // The location stays readable after the release and still names the last successful holder,
    // not the attempt that failed.
    EXPECT_EQ(kmr::ObjMgrLockLocation(), L"CObjMgr::Update");

    kmr::ObjMgrLock moved;
    {
        kmr::ObjMgrLock first = kmr::TryLockObjMgr(L"first");
        // Ownership moves out of first, so the end of this scope releases nothing. The lock
        // becomes free only when an empty one is assigned over moved.
        moved = std::move(first);
    }
    EXPECT_FALSE(kmr::IsObjMgrLockFree());
    moved = kmr::ObjMgrLock();
    EXPECT_TRUE(kmr::IsObjMgrLockFree());
}

TEST_F(ObjMgrTest, EveryLockedOperationGivesUpWhileTheLockIsHeld) {
    SetLine(1);
    auto item = Add(L"bg1");
    PhaseLog().clear();
    TakeLog();
    // Held until the end of the test, so each call below meets a taken lock and must return
    // without ticking an object or changing the tree.
    const kmr::ObjMgrLock held = kmr::CObjMgr::TryLock(L"holder");
    ObjMgr().Update_First();
    ObjMgr().Update();
    ObjMgr().Update_Fixed();
    ObjMgr().Update_Last();
    EXPECT_FALSE(ObjMgr().RemoveDead());
    ObjMgr().RemoveEntities();
    EXPECT_TRUE(PhaseLog().empty());
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"bg1"});
    const std::wstring log = TakeLog();
    // Each refused operation reports its own location together with the holder's.
    for (const wchar_t* location : {L"CObjMgr::Update_First", L"CObjMgr::Update", L"CObjMgr::Update_Fixed",
                                    L"CObjMgr::Update_Last", L"CObjMgr::RemoveDead", L"CObjMgr::RemoveEntities"}) {
        EXPECT_TRUE(Contains(log, std::wstring(L"Could not acquire lock for location: '") + location +
                                      L"'. possbly already locked at : 'holder'\n"))
            << location;
    }
}

TEST_F(ObjMgrTest, AddToEntitiesRunsTheFirstUpdateAndAppendsUnderTheRoot) {
    SetLine(4);
    auto a = Add(L"a");
    auto b = Add(L"b");
    // One update per object, run as part of the addition and in the order of the calls.
    EXPECT_EQ(PhaseLog(), (std::vector<std::wstring>{L"a.update", L"b.update"}));
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(a->Node().GetParent(), &Root());
    EXPECT_TRUE(kmr::CObjMgr::IsLockFree());
}

TEST_F(ObjMgrTest, AddToEntitiesRefusals) {
    // A non-zero type number marks a name as that of a type, so sprite is refused as an object
    // name while the other names return 0 and pass this test.
    kmr::GetSceneHooks().objTypeFromName = [](const std::wstring& name) { return name == L"sprite" ? 5 : 0; };
    SetLine(12);
    Add(L"bg1");
    SetLine(20);
    TakeLog();

    struct Case {
        const wchar_t* name;
        const wchar_t* log;
    };
    const Case cases[] = {
        {L"bg1", L"(AddToEntities) name:bg1 already exists at line:12\n"},
        {L"1abc", L"(AddToEntities) name:1abc is not a valid object name\n"},
        {L"sprite",
         L"(isValidObjNameFormat) name:sprite overlaps with type name\n(AddToEntities) name:sprite is not a valid "
         L"object name\n"},
    };
    for (const auto& test : cases) {
        EXPECT_FALSE(ObjMgr().AddToEntities(MakeItem(test.name))) << test.name;
        EXPECT_EQ(TakeLog(), test.log);
    }
    // An empty name and a null object fail a check instead of going through the name messages
    // above.
    EXPECT_FALSE(ObjMgr().AddToEntities(MakeItem(L"")));
    EXPECT_EQ(FailedChecks("!name.empty()"), 1);
    EXPECT_FALSE(ObjMgr().AddToEntities(nullptr));
    EXPECT_EQ(FailedChecks("add_entity"), 1);
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"bg1"});
    // The refusals must give the lock back too, or the next operation would fail.
    EXPECT_TRUE(kmr::CObjMgr::IsLockFree());
}

TEST_F(ObjMgrTest, ANameIsFreeAgainOnceItsObjectIsDestroyed) {
    SetLine(1);
    auto old = Add(L"bg1");
    SetLine(2);
    old->Destroy();
    auto fresh = Add(L"bg1");
    // The destroyed object stays in the list beside its successor, so a name can occur twice among
    // the children; the name check skips the dead one.
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"bg1", L"bg1"}));
}

TEST_F(ObjMgrTest, AnObjectMadeDuringTheUpdateIsAddedRightAfterIt) {
    SetLine(1);
    auto spawner = Add(L"spawner");
    std::shared_ptr<NItem> spawned;
    bool accepted = false;
    // Runs inside Update, while the lock is held. The guard keeps a later update from adding a
    // second object.
    spawner->onUpdate = [&] {
        if (spawned) return;
        spawned = MakeItem(L"spawned");
        accepted = ObjMgr().AddToEntities(spawned);
    };
    TakeLog();
    ObjMgr().Update();
    // Accepted means queued here: the call returns true although the tree does not change until
    // the queue runs.
    EXPECT_TRUE(accepted);
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"spawner"});
    const std::wstring log = TakeLog();
    EXPECT_FALSE(Contains(log, L"Could not acquire lock")) << log;

    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"spawner", L"spawned"}));
    // The first update belongs to the real addition, so it runs with the queue and not at the time
    // of the call.
    EXPECT_EQ(PhaseLog().back(), L"spawned.update");
}

TEST_F(ObjMgrTest, ABadNameIsRefusedAtOnceEvenDuringTheUpdate) {
    SetLine(1);
    auto spawner = Add(L"spawner");
    bool accepted = true;
    // The name is checked before anything is queued, so the caller learns of the refusal from the
    // return value.
    spawner->onUpdate = [&] { accepted = ObjMgr().AddToEntities(MakeItem(L"spawner")); };
    TakeLog();
    ObjMgr().Update();
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(Contains(TakeLog(), L"(AddToEntities) name:spawner already exists at line:1\n"));
    spawner->onUpdate = nullptr;
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"spawner"});
}

TEST_F(ObjMgrTest, ACheckedAdditionIsCheckedAgainOnlyWhenItHadToWait) {
    SetLine(1);
    // At once: the name checked just before is not looked up again, and the object is added.
    auto first = MakeItem(L"made");
    ASSERT_TRUE(ObjMgr().CanAddToEntities(*first, nullptr));
    EXPECT_TRUE(ObjMgr().AddCheckedToEntities(first));
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"made"});

    // During the update both twins pass the check, but only the first to be added keeps the name.
    auto spawner = Add(L"spawner");
    std::vector<bool> accepted;
    spawner->onUpdate = [&] {
        if (!accepted.empty()) return;
        for (int i = 0; i < 2; ++i) {
            auto twin = MakeItem(L"twin");
            const bool allowed = ObjMgr().CanAddToEntities(*twin, nullptr);
            accepted.push_back(allowed && ObjMgr().AddCheckedToEntities(twin));
        }
    };
    ObjMgr().Update();
    // Neither twin is in the tree during the update, so both checks pass and both additions are
    // queued. When the queue runs, the first takes the name and the second fails the repeated
    // check.
    EXPECT_EQ(accepted, (std::vector<bool>{true, true}));
    TakeLog();
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"made", L"spawner", L"twin"}));
    EXPECT_TRUE(Contains(TakeLog(), L"(AddToEntities) name:twin already exists at line:1\n"));
}

TEST_F(ObjMgrTest, AnAdditionQueuedForAnEndedNovelStateIsDropped) {
    SetLine(1);
    auto spawner = Add(L"spawner");
    spawner->onUpdate = [&] {
        spawner->onUpdate = nullptr;
        ObjMgr().AddToEntities(MakeItem(L"late"));
    };
    ObjMgr().Update();
    auto& vnstates = kmr::CoreMgr::GetInstance().vnstates;
    // The copy is equal in content but is another object. The queued addition belongs to the state
    // that was replaced, so it is dropped although the tree is still there.
    vnstates.back() = std::make_shared<kmr::VNState>(*vnstates.back());
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"spawner"});
}

TEST_F(ObjMgrTest, WithoutTheCoreQueueAnAdditionDuringTheUpdateFails) {
    SetLine(1);
    auto spawner = Add(L"spawner");
    auto& vnstates = kmr::CoreMgr::GetInstance().vnstates;
    // This pointer keeps the state alive while the stack is cleared below, since its objects are
    // being updated at that moment.
    const auto state = vnstates.back();
    bool accepted = true;
    spawner->onUpdate = [&] {
        // No novel state on the stack: nowhere to queue the addition.
        vnstates.clear();
        accepted = ObjMgr().AddToEntities(MakeItem(L"bg1"));
        // Put back before the callback returns, so the rest of the update finds the state on the
        // stack again.
        vnstates.push_back(state);
    };
    TakeLog();
    ObjMgr().Update();
    EXPECT_FALSE(accepted);
    // With no queue to fall back on, the failed lock is reported, and the location carries the
    // name of the object that was lost.
    EXPECT_TRUE(Contains(TakeLog(), L"Could not acquire lock for location: 'CObjMgr::AddToEntities. obj name: bg1'. "
                                    L"possbly already locked at : 'CObjMgr::Update'\n"));
}

TEST_F(ObjMgrTest, ThePhasesRunOverTheirTopObjects) {
    SetLine(1);
    Entities().pCamera = MakeItem(L"camera");
    Entities().pBacklog = MakeItem(L"backlog");
    Entities().pMouseCursor = MakeItem(L"cursor");
    Entities().pControlledObj = MakeItem(L"preview");
    Entities().pAxes = MakeItem(L"axes");
    Entities().pGrid = MakeItem(L"grid");
    Add(L"bg");
    PhaseLog().clear();

    ObjMgr().Update_First();
    ObjMgr().Update();
    ObjMgr().Update_Fixed();
    ObjMgr().Update_Last();
    // The root's tree runs before the camera, in all four phases. The backlog, cursor and preview
    // take part in Update alone, and the axes and grid, though set above, in no phase.
    EXPECT_EQ(PhaseLog(), (std::vector<std::wstring>{L"bg.first", L"camera.first", L"bg.update", L"camera.update",
                                                     L"backlog.update", L"cursor.update", L"preview.update",
                                                     L"bg.fixed", L"camera.fixed", L"bg.last", L"camera.last"}));
}

// The scene reaches the top objects only through the hooks the novel state installs; without
// them (no novel state yet) there is nothing to tick, search, add to or save.
TEST_F(ObjMgrTest, WithoutTheNovelStatesHooksThereAreNoTopObjects) {
    SetLine(1);
    Entities().pCamera = MakeItem(L"camera");
    Add(L"bg");
    PhaseLog().clear();
    kmr::SceneStateHooks& hooks = kmr::GetSceneStateHooks();
    // The objects stay in their slots; only the way to reach them is taken away. The copy allows
    // the same hooks to be put back at the end.
    const kmr::SceneStateHooks installed = hooks;
    hooks = {};

    ObjMgr().Update_First();
    ObjMgr().Update();
    ObjMgr().Update_Fixed();
    ObjMgr().Update_Last();
    EXPECT_TRUE(PhaseLog().empty());
    for (const wchar_t* name : {L"bg", L"camera"}) EXPECT_EQ(kmr::getObjWithName(name), nullptr) << name;
    EXPECT_TRUE(kmr::getObjsIf([](const kmr::NObjPtr&) { return true; }).empty());
    EXPECT_FALSE(ObjMgr().RemoveDead());
    EXPECT_FALSE(ObjMgr().AddToEntities(MakeItem(L"late")));
    pugi::xml_document doc;
    EXPECT_FALSE(ObjMgr().SaveToData(doc));
    // At most two of the calls above trip this check. The ticks and searches, by contrast, return
    // quietly with nothing done or found.
    EXPECT_EQ(FailedChecks("root"), 2);

    hooks = installed;
    EXPECT_EQ(kmr::getObjWithName(L"camera"), Entities().pCamera);
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"bg"});
}

// A walk prefetches what the walk before it read, by address only: objects freed in between must
// neither be read (the address sanitizer watches this test) nor change what is visited.
TEST_F(ObjMgrTest, AWalkAfterObjectsWereFreedVisitsTheTreeAsItIsNow) {
    SetLine(1);
    // Weak pointers, so that the test itself does not keep the removed objects in memory.
    std::vector<std::weak_ptr<kmr::NObj>> taken;
    std::set<std::wstring> takenNames;
    std::vector<std::wstring> expected;
    for (int i = 0; i < 24; ++i) {
        const std::wstring name = L"obj" + std::to_wstring(i);
        auto item = Add(name);
        // Takes 8 of the 24 objects, those numbered 0, 3, 6 and so on, each with a child that must
        // disappear along with it.
        if (i % 3 == 0) {
            Attach(*item, MakeItem(name + L"_child"));
            taken.push_back(item);
            takenNames.insert(name);
        } else {
            expected.push_back(name);
        }
    }
    const auto tick = [this] {
        ObjMgr().Update_First();
        ObjMgr().Update();
        ObjMgr().Update_Fixed();
        ObjMgr().Update_Last();
    };
    tick();
    // The second round runs each phase with an earlier walk already behind it, so there are
    // remembered addresses when the objects are freed.
    tick();

    // Removes the children directly from the root's node instead of destroying them, so that they
    // are really freed and not kept as dead entries.
    Root().GetAbstractState(NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->RemoveChildrenIf(
        [&takenNames](const std::shared_ptr<kmr::NObj>& child) { return takenNames.count(child->GetName()) != 0; });
    // Without this the test would prove nothing: an object still held somewhere would be valid
    // memory to read.
    for (const auto& gone : taken) ASSERT_TRUE(gone.expired());

    PhaseLog().clear();
    tick();
    std::vector<std::wstring> visited;
    // The phases run one after the other over the whole tree, so the log holds 16 names for
    // .first, then the same 16 for each later phase, 64 entries in all.
    for (const std::wstring phase : {L".first", L".update", L".fixed", L".last"}) {
        for (const auto& name : expected) visited.push_back(name + phase);
    }
    EXPECT_EQ(PhaseLog(), visited);
}

TEST_F(ObjMgrTest, UpdateEmptiesTheNameCountersOnlyOutsidePlayMode) {
    ObjMgr().NameCounters()[L"fx"] = 3;
    StartPlay(0);
    ObjMgr().Update();
    // In play mode the counter must survive the update, because generated names go on counting
    // from it.
    EXPECT_EQ(ObjMgr().NameCounters().count(L"fx"), 1u);
    StopPlay();
    ObjMgr().Update();
    EXPECT_TRUE(ObjMgr().NameCounters().empty());
}

TEST_F(ObjMgrTest, RemoveDeadKeepsTheDestroyedOutsidePlayMode) {
    SetLine(1);
    auto bg = Add(L"bg");
    auto gone = Add(L"gone");
    SetLine(2);
    gone->Destroy();
    EXPECT_FALSE(ObjMgr().RemoveDead());
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"bg", L"gone"}));

    // A child listed at a line where it was not created yet leaves the list (its parent's current
    // version only, no new one).
    SetLine(5);
    auto later = MakeItem(L"later");
    SetLine(3);
    Attach(*bg, later);
    ASSERT_EQ(later->GetRunState(), kmr::NOT_CREATED);
    EXPECT_TRUE(ObjMgr().RemoveDead());
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"bg", L"gone"}));
    EXPECT_TRUE(ChildNames(*bg).empty());
    EXPECT_EQ(bg->GetStateCurLine(), 3);
}

TEST_F(ObjMgrTest, RemoveDeadBuriesTheDeadInPlayMode) {
    SetLine(1);
    auto sub = MakeItem(L"sub");
    auto bg = Add(L"bg");
    Attach(*bg, sub);
    auto spark = Add(L"spark", kmr::NType::particle);
    // Destroyed below like the others, but its name keeps it in the list when the dead are buried.
    auto kept = Add(L"~vn_backlog_3");
    auto edit_gone = Add(L"edit_gone");
    SetLine(2);
    // Dies before play mode starts, so it is removed later without a burying message.
    edit_gone->Destroy();

    StartPlay(2);
    for (const auto& item : {sub, spark, kept}) {
        item->Node(NStateGetMethod::PUSH).SetOnDestroy(L"bye");
        item->Destroy();
    }
    // Cleared after the destruction on purpose: what the on-destroy lines sent at that point must
    // not hide a second run during the burial.
    SentLines().clear();
    TakeLog();
    EXPECT_TRUE(ObjMgr().RemoveDead());
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"bg", L"~vn_backlog_3"}));
    EXPECT_TRUE(ChildNames(*bg).empty());
    // Only what died in play mode is announced, particles aside; no on-destroy line runs again.
    EXPECT_EQ(TakeLog(), L"burying: sub (type: empty)\n");
    EXPECT_TRUE(SentLines().empty());
    // Nothing is left to bury, and the backlog object that stays listed does not count as a
    // removal.
    EXPECT_FALSE(ObjMgr().RemoveDead());
}

// Clearing for a load detaches: destroying here ran the old scene's on-destroy lines against the
// loaded one. The load decides what becomes of the detached objects.
TEST_F(ObjMgrTest, RemoveEntitiesDetachesEveryChildOfTheRootSilently) {
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play);
        kmr::CoreHelper::CoreVars().gameplaymode = play;
        const int line = play ? 10 : 1;
        SetLine(line);
        auto a = Add(play ? L"a_play" : L"a");
        auto b = Add(play ? L"b_play" : L"b");
        // If the object were destroyed instead of detached, this line would be sent and show up in
        // SentLines.
        a->Node(NStateGetMethod::PUSH).SetOnDestroy(L"bye");
        TakeLog();
        SetLine(line + 1);
        // The caller receives the objects in the order they had under the root, still alive and
        // without a parent.
        const std::vector<std::shared_ptr<kmr::NObj>> detached = ObjMgr().RemoveEntities();
        ASSERT_EQ(detached.size(), 2u);
        EXPECT_EQ(detached[0], a);
        EXPECT_EQ(detached[1], b);
        EXPECT_TRUE(ChildNames(Root()).empty());
        EXPECT_EQ(a->GetRunState(), kmr::ALIVE);
        EXPECT_EQ(b->GetRunState(), kmr::ALIVE);
        EXPECT_EQ(a->Node().GetParentLink(), nullptr);
        EXPECT_TRUE(SentLines().empty());
        EXPECT_EQ(TakeLog(), L"[RemoveEntities] COMPLETE\n");
        EXPECT_EQ(Root().GetRunState(), kmr::ALIVE);
    }
    kmr::CoreHelper::CoreVars().gameplaymode = false;
}

TEST_F(ObjMgrTest, RemoveEntitiesFromLineRollsTheTreeBack) {
    SetLine(10);
    auto early = Add(L"early");
    SetLine(20);
    auto late = Add(L"late");
    SetLine(25);
    early->Destroy();
    SetLine(30);
    TakeLog();

    ObjMgr().RemoveEntitiesFromLine(15);
    EXPECT_EQ(kmr::LineContextCurLine(), 30);
    EXPECT_EQ(TakeLog(), L"(Core::RemoveEntitiesFromLine) complete. line: 15\n");
    // Looks at the last line before the cut.
    SetLine(14);
    EXPECT_EQ(early->GetRunState(), kmr::ALIVE);
    EXPECT_EQ(late->GetRunState(), kmr::NOT_CREATED);
    EXPECT_EQ(early->getCreatedLineNo(), 10);

    // The rollback is allowed only in the normal engine state. Otherwise it fails the check and
    // does not log its completion.
    kmr::CoreHelper::CoreVars().engineState = kmr::EngineState::paused;
    ObjMgr().RemoveEntitiesFromLine(12);
    EXPECT_EQ(FailedChecks("CoreHelper::CoreVars().engineState == EngineState::normal"), 1);
    EXPECT_FALSE(Contains(TakeLog(), L"complete"));
}

TEST_F(ObjMgrTest, TheCoreQueueFindsSceneObjectsByName) {
    SetLine(1);
    Add(L"bg");
    int ran = 0;
    auto& core = kmr::CoreMgr::GetInstance();
    core.PushEventFunction(kmr::EventFunction::ForObject(L"bg", [&] { ++ran; }), kmr::EventFunctionPushMode::append);
    // A function bound to a name that no object has is skipped. Had it run, the sum would be 11
    // instead of 1.
    core.PushEventFunction(kmr::EventFunction::ForObject(L"nobody", [&] { ran += 10; }),
                           kmr::EventFunctionPushMode::append);
    core.ProcessEventFunctionQueues(false);
    EXPECT_EQ(ran, 1);
}

} // namespace

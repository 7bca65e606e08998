/*
 * Pins down how a scene object's versioned state and run state behave as the line moves forward,
 * back and into test play. A test sets the line, acts on an NTest object, runs one or more phase
 * walks and then reads what was recorded: the object's own counters, the shared Events() log
 * filled by its components, and the counts of failed checks. A pushed version stays in force on
 * later lines until another is pushed, and going back drops versions of later lines, so the order
 * of SetLine and the calls after it matters. Events() is shared between objects, so tests clear it
 * before the part they measure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/NonDestroyable.h"
#include "scene/StateObj.h"

namespace {

using kmr::NObj;
using kmr::NRunState;
using kmr::NStateGetMethod;
using scene_test::Events;
using A = scene_test::Recorder<1>;
using B = scene_test::Recorder<2>;

// The strings given here are the prefixes seen in Events(), and the order of the two calls is the
// order in which the expected event lists name the components.
struct sTest : kmr::NState_Abstract {
    sTest() {
        AddComponent<A>("a");
        AddComponent<B>("b");
    }
};

// A scene object that counts the phases it runs and what its run state told it.
class NTest : public kmr::StateObj<sTest> {
public:
    explicit NTest(std::wstring name) : StateObj(kmr::NType::empty, std::move(name)) {}

    // The base call passes the phase on to the components; the object's own note is added after
    // it. The fixed and last phases follow the same pattern.
    void Update_First() override {
        StateObj::Update_First();
        phases.push_back("first");
    }
    // Calls UpdateState directly because its result, whether a rollback dropped versions, is what
    // the tests want to read. That call also tells the components Update_First, Update and
    // UpdateInput.
    void Update() override {
        lastUpdateDropped = UpdateState();
        phases.push_back("update");
    }
    void Update_Fixed() override {
        StateObj::Update_Fixed();
        phases.push_back("fixed");
    }
    void Update_Last() override {
        StateObj::Update_Last();
        phases.push_back("last");
    }
    // Without a base call the components hear nothing of drawing from here, so the expected event
    // list of a tick ends with Update_Last.
    void Draw() override { phases.push_back("draw"); }
    void OnRevive() override {
        StateObj::OnRevive();
        ++revived;
    }
    // The counters on the object are plain members outside the versioned state: a rollback leaves
    // them as they are, while the counts inside a component go back with its version.
    void OnTerminate() override {
        StateObj::OnTerminate();
        ++terminated;
    }

    // Enters through the tree walks instead of calling the phase methods, since the walk decides
    // by run state whether the object is visited. An object that is not alive leaves phases empty.
    void RunAllPhases() {
        UpdateTree_First();
        UpdateTree();
        UpdateTree_Fixed();
        UpdateTree_Last();
        Render();
    }
    // CURRENT reaches the version in force and writes into it, whatever line it was made on; PUSH
    // first makes sure there is a version for the current line. The result is dereferenced
    // unchecked and relies on the sTest constructor having added both components.
    A& a(NStateGetMethod method = NStateGetMethod::CURRENT) { return *GetState(method).GetComponent<A>(); }
    B& b(NStateGetMethod method = NStateGetMethod::CURRENT) { return *GetState(method).GetComponent<B>(); }

    using NObj::MakeAlwaysAlive;

    // Grows with each visited phase and is not versioned, so a test that walks several times
    // clears it or expects the sum.
    std::vector<std::string> phases;
    bool lastUpdateDropped = false;
    int revived = 0;
    int terminated = 0;
};

class ObjTest : public scene_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Events().clear();
    }
};

TEST_F(ObjTest, ObjectIsNotCreatedBeforeItsLine) {
    SetLine(40);
    NTest obj(L"obj");
    EXPECT_EQ(obj.getCreatedLineNo(), 40);
    EXPECT_EQ(obj.GetRunState(), kmr::ALIVE);
    EXPECT_EQ(obj.GetStateCurLine(), 40);

    // One line before the creation on 40. The C++ object still exists and keeps its name, but it
    // reads as not created and the walks pass it by.
    SetLine(39);
    Events().clear();
    obj.RunAllPhases();
    EXPECT_EQ(obj.GetRunState(), kmr::NOT_CREATED);
    EXPECT_TRUE(obj.phases.empty());
    EXPECT_TRUE(Events().empty());
    // Moving to a line before the creation is neither a termination nor a revival, so neither hook
    // may run.
    EXPECT_EQ(obj.revived + obj.terminated, 0);
    EXPECT_EQ(obj.GetName(), L"obj");
}

TEST_F(ObjTest, DestroyedObjectRevivesOnRollback) {
    SetLine(40);
    NTest obj(L"obj");
    SetLine(50);
    EXPECT_TRUE(obj.Destroy());
    EXPECT_EQ(obj.GetRunState(), kmr::TERMINATED);
    EXPECT_EQ(obj.terminated, 1);
    // The components heard of it on the version of line 50.
    EXPECT_EQ(obj.GetStateCurLine(), 50);
    EXPECT_EQ(obj.a().terminated, 1);

    SetLine(52);
    obj.RunAllPhases();
    EXPECT_TRUE(obj.phases.empty());

    SetLine(45);
    Events().clear();
    obj.UpdateTree();
    EXPECT_EQ(obj.GetRunState(), kmr::ALIVE);
    EXPECT_EQ(obj.revived, 1);
    EXPECT_EQ(obj.getCreatedLineNo(), 40);
    EXPECT_EQ(obj.GetStateCurLine(), 45);
    EXPECT_EQ(obj.a().revived, 1);
    EXPECT_EQ(obj.a().terminated, 0);
    // The same walk also logs the update events, so the revive events are picked out before their
    // order is compared.
    std::vector<std::string> revives;
    for (const auto& event : Events())
        if (event.find("OnRevive") != std::string::npos) revives.push_back(event);
    EXPECT_EQ(revives, (std::vector<std::string>{"a.OnRevive", "b.OnRevive"}));
    EXPECT_EQ(obj.phases, std::vector<std::string>{"update"});
    EXPECT_FALSE(obj.lastUpdateDropped);  // the revive already dropped the later state versions
}

// The walk keeps the current run state with the object; whatever changed it, the next phase
// must skip or visit the object as GetRunState would tell.
TEST_F(ObjTest, EveryRunStateChangeReachesTheNextPhaseWalk) {
    SetLine(10);
    NTest obj(L"obj");
    struct Step {
        const char* what;
        std::function<void()> act;
        bool visited;
    };
    const Step steps[] = {
        {"created", [] {}, true},
        {"destroyed at 20", [&] { SetLine(20); obj.Destroy(); }, false},
        {"line moved back to 15, nothing asked", [] { SetLine(15); }, true},
        {"line 25", [] { SetLine(25); }, true},
        {"destroyed at 25", [&] { obj.Destroy(); }, false},
        {"line moved back to 20", [] { SetLine(20); }, true},
        {"test play from 20", [&] { StartPlay(20); SetLine(21); }, true},
        {"destroyed in play", [&] { obj.Destroy(); }, false},
        {"play stopped, line 20", [&] { StopPlay(); SetLine(20); }, true},
        {"line before the object", [] { SetLine(9); }, false},
        {"made always alive", [&] { obj.MakeAlwaysAlive(); }, true},
    };
    for (const Step& step : steps) {
        step.act();
        obj.phases.clear();
        // The walk comes before GetRunState is asked: it must notice the change by itself, and
        // asking first could bring the kept run state up to date and hide a stale one.
        obj.UpdateTree_Fixed();
        EXPECT_EQ(!obj.phases.empty(), step.visited) << step.what;
        EXPECT_EQ(obj.GetRunState() == kmr::ALIVE, step.visited) << step.what;
    }
}

// A copy takes the run-state history as it stands, later versions a rollback left included:
// its walks must follow that history, not the original's, from the first phase on.
TEST_F(ObjTest, ACopiedObjectWalksByItsOwnRunStateHistory) {
    struct Case {
        const char* what;
        int copyAt;     // the line the copy is made at
        int walkAt;     // the line its first phase runs at
        bool visited;
        int revived;
    };
    // The original is created on 10 and destroyed on 20. A copy made on 15 still carries the
    // record of 20, because nothing was asked of the original after the line moved back; the
    // copy's first walk on 15 drops that record and counts one revival. Walked on 5 instead, it
    // lies before its creation, so there is no visit and no revival.
    const Case cases[] = {
        {"copied while destroyed", 25, 25, false, 0},
        {"copied while destroyed, walked after a rollback", 25, 15, true, 1},
        {"copied after a rollback nothing followed yet", 15, 15, true, 1},
        {"copied after a rollback, walked before its creation", 15, 5, false, 0},
    };
    for (const Case& c : cases) {
        SetLine(10);
        NTest original(L"obj");
        SetLine(20);
        ASSERT_TRUE(original.Destroy());
        SetLine(c.copyAt);
        NTest copy(original);
        // Copying brings the original's counters and phases along; they are reset so that the
        // checks see just what the copy's own walk does.
        copy.revived = 0;
        copy.phases.clear();

        SetLine(c.walkAt);
        copy.UpdateTree_Fixed();
        EXPECT_EQ(!copy.phases.empty(), c.visited) << c.what;
        EXPECT_EQ(copy.GetRunState() == kmr::ALIVE, c.visited) << c.what;
        EXPECT_EQ(copy.revived, c.revived) << c.what;
        // The original keeps its own history.
        SetLine(25);
        EXPECT_EQ(original.GetRunState(), kmr::TERMINATED) << c.what;
    }
}

TEST_F(ObjTest, RunStateTransitions) {
    using kmr::ALIVE;
    using kmr::NOT_CREATED;
    using kmr::TERMINATED;
    using kmr::TERMINATED_PLAY;
    struct Case {
        NRunState from;
        NRunState to;
        NRunState result;
        int revived;
        int terminated;
        bool refused;
    };
    // Leaving ALIVE for any other state counts as a termination, and setting ALIVE on a living
    // object counts as a revival. From TERMINATED_PLAY, a request for TERMINATED is accepted
    // silently but changes nothing. Going from a terminated state to one that is not is refused
    // with a failed check.
    const Case cases[] = {
        {ALIVE, TERMINATED, TERMINATED, 0, 1, false},
        {ALIVE, TERMINATED_PLAY, TERMINATED_PLAY, 0, 1, false},
        {ALIVE, ALIVE, ALIVE, 1, 0, false},
        {ALIVE, NOT_CREATED, NOT_CREATED, 0, 1, false},
        {NOT_CREATED, NOT_CREATED, NOT_CREATED, 0, 0, false},
        {NOT_CREATED, ALIVE, ALIVE, 0, 0, false},
        {NOT_CREATED, TERMINATED, TERMINATED, 0, 0, false},
        {TERMINATED, TERMINATED, TERMINATED, 0, 0, false},
        {TERMINATED, TERMINATED_PLAY, TERMINATED_PLAY, 0, 0, false},
        {TERMINATED_PLAY, TERMINATED, TERMINATED_PLAY, 0, 0, false},
        {TERMINATED, ALIVE, TERMINATED, 0, 0, true},
        {TERMINATED_PLAY, NOT_CREATED, TERMINATED_PLAY, 0, 0, true},
    };
    for (const auto& c : cases) {
        SetLine(10);
        NTest obj(L"obj");
        obj.setRunState(c.from);
        SetLine(11);
        // Setting the starting state can already call the hooks: a new object is alive, so a start
        // of TERMINATED counts one termination. The counters are cleared here to measure the
        // second call alone.
        obj.revived = obj.terminated = 0;
        // The failed-check count adds up over the cases, so each case compares the difference.
        const int checks_before = FailedChecks("is_terminated_state(state)");
        obj.setRunState(c.to);
        const std::string label = std::to_string(c.from) + " -> " + std::to_string(c.to);
        EXPECT_EQ(obj.GetRunState(), c.result) << label;
        EXPECT_EQ(obj.revived, c.revived) << label;
        EXPECT_EQ(obj.terminated, c.terminated) << label;
        EXPECT_EQ(FailedChecks("is_terminated_state(state)") - checks_before, c.refused ? 1 : 0) << label;
    }
}

TEST_F(ObjTest, PushTwiceOnOneLineGivesOneRecord) {
    SetLine(5);
    NTest obj(L"obj");
    SetLine(8);
    kmr::NState_Abstract& first = obj.GetAbstractState(NStateGetMethod::PUSH);
    kmr::NState_Abstract& second = obj.GetAbstractState(NStateGetMethod::PUSH);
    EXPECT_EQ(&first, &second);
    obj.a(NStateGetMethod::PUSH).value = 8;
    obj.b(NStateGetMethod::PUSH).value = 80;

    SetLine(9);
    // The clone counters belong to the component types, not to an object, so they are zeroed right
    // before the push under test.
    A::clones = B::clones = 0;
    kmr::NState_Abstract& next = obj.GetAbstractState(NStateGetMethod::PUSH);
    EXPECT_NE(&next, &first);
    next.GetComponent<A>()->value = 9;
    // Only the written component is copied; the new version reads the rest as it was.
    EXPECT_EQ(A::clones, 1);
    EXPECT_EQ(B::clones, 0);
    // PeekComponent reads without taking a copy, whereas GetComponent gives write access and first
    // copies a component shared with an older version. Reading through GetComponent here would add
    // a clone.
    EXPECT_EQ(next.PeekComponent<B>()->value, 80);
    EXPECT_EQ(first.PeekComponent<A>()->value, 8);
    EXPECT_EQ(next.GetOwnerObj(), &obj);
    // The copied component must point to its new container, and through it to the object, not to
    // the version it was copied from.
    EXPECT_EQ(next.GetComponent<A>()->GetContainer()->GetOwnerObj(), &obj);

    // CURRENT writes in place: no new version, as tweens need.
    SetLine(10);
    obj.a().value = 10;
    EXPECT_EQ(obj.GetStateCurLine(), 9);
    // The jump back frees what only the dropped version held: its A, not the B it shared.
    Events().clear();
    SetLine(8);
    EXPECT_EQ(obj.a().value, 8);
    EXPECT_EQ(obj.b().value, 80);
    EXPECT_EQ(Events(), std::vector<std::string>{"a.destroyed"});
}

TEST_F(ObjTest, WritesInPlaceToASharedVersionStayInThatVersion) {
    SetLine(5);
    NTest obj(L"obj");
    obj.a(NStateGetMethod::PUSH).value = 5;
    obj.b(NStateGetMethod::PUSH).value = 50;
    for (int line = 6; line <= 8; ++line) {
        SetLine(line);
        obj.GetAbstractState(NStateGetMethod::PUSH);  // a version that shares everything
        obj.a().value = line;
        obj.GetObjComponent<B>()->value = line * 10;
        obj.RunAllPhases();
    }
    for (int line = 7; line >= 5; --line) {
        SetLine(line);
        obj.RunAllPhases();
        EXPECT_EQ(obj.a().value, line) << line;
        EXPECT_EQ(obj.b().value, line * 10) << line;
    }
    EXPECT_EQ(obj.GetStateCurLine(), 5);
}

TEST_F(ObjTest, TestPlayWritesOneKeyAndStoppingRestoresTheEditState) {
    SetLine(30);
    NTest obj(L"obj");
    obj.a(NStateGetMethod::PUSH).value = 30;

    StartPlay(30);
    SetLine(31);
    obj.GetAbstractState(NStateGetMethod::PUSH);
    EXPECT_EQ(obj.GetStateCurLine(), 31);
    for (int line : {32, 40, 55}) {
        SetLine(line);
        obj.a(NStateGetMethod::PUSH).value = line;
        EXPECT_EQ(obj.GetStateCurLine(), 31);
    }
    EXPECT_TRUE(obj.Destroy());
    EXPECT_EQ(obj.GetRunState(), kmr::TERMINATED_PLAY);

    // Play is stopped before the line goes back to 30. The walk then finds the destruction made in
    // play undone and the value 30 from before play, not 55.
    StopPlay();
    SetLine(30);
    obj.UpdateTree();
    EXPECT_EQ(obj.GetRunState(), kmr::ALIVE);
    EXPECT_EQ(obj.a().value, 30);
    EXPECT_EQ(obj.GetStateCurLine(), 30);
}

// An object dropped with a replaced scene: gone at every line, and nothing of its end runs,
// since that would act on the scene that replaced it.
TEST_F(ObjTest, ARetiredObjectIsGoneAtEveryLineWithoutHearingOfIt) {
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play);
        SetLine(40);
        NTest obj(L"obj");
        SetLine(50);
        obj.a(NStateGetMethod::PUSH).value = 50;
        if (play) StartPlay(45);
        obj.Retire();
        EXPECT_EQ(obj.GetRunState(), play ? kmr::TERMINATED_PLAY : kmr::TERMINATED);
        EXPECT_EQ(obj.terminated, 0);
        EXPECT_EQ(obj.a().terminated, 0);
        if (play) StopPlay();
        for (const int line : {39, 45, 50, 60}) {
            SetLine(line);
            obj.RunAllPhases();
            EXPECT_TRUE(kmr::is_terminated_state(obj.GetRunState())) << line;
            EXPECT_TRUE(obj.phases.empty()) << line;
        }
        EXPECT_EQ(obj.revived, 0);
        // Destroying an object that is already gone reports success but does not run OnTerminate.
        EXPECT_TRUE(obj.Destroy());
        EXPECT_EQ(obj.terminated, 0);
    }
}

TEST_F(ObjTest, UndestroyableObjectsRefuse) {
    SetLine(1);
    NTest root(L"root");
    root.MakeAlwaysAlive();
    EXPECT_FALSE(root.Destroy());
    EXPECT_EQ(root.GetRunState(), kmr::ALIVE);
    SetLine(0);
    EXPECT_EQ(root.GetRunState(), kmr::ALIVE);  // alive at every line
    // An always-alive object has no creation line to give: the answer is -1, along with one failed
    // check on the run-state history being non-empty.
    EXPECT_EQ(root.getCreatedLineNo(), -1);
    EXPECT_EQ(FailedChecks("!_runState.empty()"), 1);

    SetLine(10);
    NTest kept(L"kept");
    SetLine(20);
    // The marker is a component, so it is versioned like the rest of the state. Added on 20, it
    // blocks Destroy on 25, but on 15 its version is dropped and Destroy works.
    kept.GetAbstractState(NStateGetMethod::PUSH).AddComponent<kmr::CNonDestroyable>();
    SetLine(25);
    EXPECT_FALSE(kept.Destroy());
    EXPECT_EQ(kept.GetRunState(), kmr::ALIVE);
    EXPECT_EQ(kept.terminated, 0);
    SetLine(15);  // before the marker was added
    EXPECT_TRUE(kept.Destroy());
    EXPECT_EQ(kept.GetRunState(), kmr::TERMINATED);
}

TEST_F(ObjTest, SaveAndScreenshotTargetsFollowTheNamePatterns) {
    // The hooks are stored outside this function and their lambdas capture nothing, so the strings
    // they read are static and are changed for each case.
    static std::wstring no_save;
    static std::wstring no_shot;
    kmr::GetSceneHooks().noSaveRange = [] { return no_save; };
    kmr::GetSceneHooks().noSaveScreenshotRange = [] { return no_shot; };
    struct Case {
        const wchar_t* name;
        const wchar_t* noSave;
        const wchar_t* noShot;
        bool nonDestroyable;
        bool save;
        bool shot;
    };
    // A pattern must match the whole name: temp_.* covers temp_bg but not xtemp_bg. In the first
    // row the name matches the no-save pattern and is no screenshot target either; the
    // non-destroyable marker in the second row overrides both. A no-screenshot match, as for
    // shot_a, leaves saving allowed.
    const Case cases[] = {
        {L"temp_bg", L"temp_.*", L"", false, false, false},
        {L"temp_bg", L"temp_.*", L"", true, true, true},
        {L"xtemp_bg", L"temp_.*", L"", false, true, true},
        {L"shot_a", L"", L"shot_.*", false, true, false},
        {L"shot_a", L"", L"", false, true, true},
        {L"temp_bg", L"temp_(", L"[", false, true, true},  // malformed patterns match nothing
    };
    SetLine(1);
    for (const auto& c : cases) {
        no_save = c.noSave;
        no_shot = c.noShot;
        NTest obj(c.name);
        if (c.nonDestroyable) obj.GetAbstractState(NStateGetMethod::PUSH).AddComponent<kmr::CNonDestroyable>();
        EXPECT_EQ(obj.IsSaveTarget(), c.save) << c.name << " / " << c.noSave;
        EXPECT_EQ(obj.IsScreenshotTarget(), c.shot) << c.name << " / " << c.noShot;
    }
}

TEST_F(ObjTest, CopiedObjectOwnsItsCopiedRecords) {
    SetLine(1);
    auto original = std::make_unique<NTest>(L"face");
    SetLine(2);
    original->a(NStateGetMethod::PUSH).value = 2;
    NTest copy(*original);
    // The original is freed before the copy is used, so a record still shared with it or pointing
    // to it as owner would show up below.
    original.reset();

    copy.UpdateTree();
    EXPECT_EQ(FailedChecks("owner == this"), 0);
    EXPECT_EQ(copy.GetAbstractState(NStateGetMethod::CURRENT).GetOwnerObj(), &copy);
    EXPECT_EQ(copy.a().value, 2);
    SetLine(1);
    EXPECT_EQ(copy.a().value, 0);
    EXPECT_EQ(copy.GetAbstractState(NStateGetMethod::CURRENT).GetOwnerObj(), &copy);
    EXPECT_EQ(copy.getCreatedLineNo(), 1);
}

TEST_F(ObjTest, RecordOfAnotherOwnerIsReportedAndStillUpdated) {
    SetLine(1);
    NTest obj(L"obj");
    NTest other(L"other");
    // Gives the record in force a wrong owner on purpose. The update must report it once and still
    // run, instead of skipping the object.
    obj.GetAbstractState(NStateGetMethod::CURRENT).SetOwner(&other);
    obj.UpdateTree();
    EXPECT_EQ(FailedChecks("owner == this"), 1);
    EXPECT_EQ(obj.phases, std::vector<std::string>{"update"});
}

// What the components of one object hear in a tick, in order: the update phase starts with the
// type's UpdateState, which tells them Update_First again before Update (a walk that skips
// Update_First, such as the reset to a line, still gets it).
TEST_F(ObjTest, ATickTellsTheComponentsTheirPhasesInOrder) {
    SetLine(1);
    NTest obj(L"obj");
    Events().clear();
    obj.RunAllPhases();
    // In the update phase a component gets Update and UpdateInput together before the next one has
    // its turn. The other phases give one event per component.
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "a.Update_First", "b.Update_First",                                 // first phase
                            "a.Update_First", "b.Update_First",                                 // UpdateState
                            "a.Update", "a.UpdateInput", "b.Update", "b.UpdateInput",           // update phase
                            "a.Update_Fixed", "b.Update_Fixed", "a.Update_Last", "b.Update_Last"}));
    EXPECT_EQ(obj.phases, (std::vector<std::string>{"first", "update", "fixed", "last", "draw"}));

    Events().clear();
    // With the first phase left out, the Update_First pair comes from UpdateState alone, so it
    // appears once instead of twice.
    obj.UpdateTree();
    EXPECT_EQ(Events(), (std::vector<std::string>{"a.Update_First", "b.Update_First", "a.Update", "a.UpdateInput",
                                                  "b.Update", "b.UpdateInput"}));
}

TEST_F(ObjTest, UpdateStateTellsWhenARollbackDroppedVersions) {
    SetLine(10);
    NTest obj(L"obj");
    SetLine(20);
    obj.GetAbstractState(NStateGetMethod::PUSH);
    obj.UpdateTree();
    EXPECT_FALSE(obj.lastUpdateDropped);
    SetLine(15);
    obj.UpdateTree();
    EXPECT_TRUE(obj.lastUpdateDropped);
    EXPECT_EQ(obj.GetStateCurLine(), 10);
}

// A running destroy tween counts as well (TweenCtrlTest).
TEST_F(ObjTest, ATerminatedObjectCountsAsDestroying) {
    SetLine(3);
    NTest obj(L"obj");
    EXPECT_FALSE(obj.IsTerminatedOrDestroying());
    SetLine(4);
    EXPECT_TRUE(obj.Destroy());
    // The answer changes with Destroy itself; no phase has to run first.
    EXPECT_TRUE(obj.IsTerminatedOrDestroying());
    obj.RunAllPhases();
    EXPECT_TRUE(obj.phases.empty());
}

TEST_F(ObjTest, ObjectsWithoutARecordShareTheDefaultOne) {
    SetLine(2);
    NObj first(kmr::NType::axes, L"axes");
    NObj second(kmr::NType::sysBacklog, L"vn_backlog");
    // A plain NObj with no state type of its own gets one common record, whichever method is asked
    // for, so even PUSH creates nothing and two unrelated objects see the same address.
    EXPECT_EQ(&first.GetAbstractState(NStateGetMethod::PUSH), &second.GetAbstractState(NStateGetMethod::CURRENT));
    EXPECT_EQ(first.GetType(), kmr::NType::axes);

    pugi::xml_document doc;
    pugi::xml_node obj = doc.append_child("obj");
    first.SaveToData(obj);
    EXPECT_TRUE(obj.child("obj_properties"));
    // The node for the properties is still written, but the default record puts nothing into it.
    EXPECT_FALSE(obj.child("obj_properties").first_child());
}

} // namespace

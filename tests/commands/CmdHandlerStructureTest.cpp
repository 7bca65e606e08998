// clear, nameChange, parentChild, onDestroy, autoOnCamera, origin and inverse as scripts write
// them: what each leaves in the scene and the system state, what it refuses, and what a
// rollback to an earlier line brings back.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ObjectCommandWorld.h"
#include "foundation/HelperXML.h"
#include "core/CoreMgr.h"
#include "runtime/EventFunction.h"
#include "input/InputMgr.h"
#include "physics/ColliderMgr.h"
#include "scene/NonDestroyable.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "state/GameStateMgr.h"
#include "world3d/Camera.h"

namespace kmr {
namespace {

// An input platform with nothing held down. Its window size equals the viewport size that SetUp
// stores, so window and viewport coordinates share one scale.
class NoWindowInput : public InputPlatform {
public:
    std::uint32_t MouseButtonsHeld() const override { return 0; }
    bool IsKeyCodeHeld(std::int32_t) const override { return false; }
    CoreMath::Vector2<int> WindowSize() const override { return {1280, 720}; }
};

// What sets this state apart is CNonDestroyable: an object that carries it must come through a
// clear alive, which ExpectClearInTwoRuns checks in both of the runs.
struct sKept : NState_Abstract {
    sKept() {
        AddComponent<CTransform>();
        AddComponent<CTweenCtrl>();
        AddComponent<CNonDestroyable>();
    }
};
// Its type is NType::empty, so nothing in the type tells a clear to spare it. Only the component
// in its state does.
class NKept : public StateObj<sKept> {
public:
    explicit NKept(std::wstring name) : StateObj(NType::empty, std::move(name)) {}
    void Update() override { UpdateState(); }
};

class CmdHandlerStructureTest : public test::ObjectCommandWorld {
protected:
    // The order matters: the base world comes first, and the platform is set before the input
    // manager is created. The log is emptied last, so that a test's log checks see only what its
    // own lines wrote.
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        SetInputPlatform(&platform);
        CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{1280, 720};
        CoreHelper::Entities().pCamera = NCamera::Create();
        // Lines that objects send are only recorded here as "name: line" and not run, so a test
        // can compare them with what a destroyed object should have sent.
        GetSceneHooks().sendObjectLine = [this](const std::wstring& name, const std::wstring& line) {
            sent.push_back(name + L": " + line);
        };
        SetLine(1);
        ASSERT_EQ(Run(L"empty room 100 50 1"), CommandResult::success);
        ASSERT_EQ(Run(L"empty chara 10 20 1"), CommandResult::success);
        ASSERT_EQ(Run(L"empty hat 0 0 1"), CommandResult::success);
        log.Clear();
    }
    // Takes down in the reverse order. The camera is released only while the core manager still
    // exists and has states, and the input manager goes before the platform pointer is cleared,
    // since the platform is a member that dies with the fixture.
    void TearDown() override {
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pCamera.reset();
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        SetInputPlatform(nullptr);
        ObjectCommandWorld::TearDown();
    }

    static NCamera& Camera() { return *CurrentCamera(); }
    // A raw pointer without ownership, meant to be compared with get() of an object the test
    // holds.
    static NObj* ParentOf(const NObjPtr& obj) { return Current(obj).GetComponent<CNode>()->GetParent(); }
    static std::wstring OnDestroy(const NObjPtr& obj) { return Current(obj).GetComponent<CNode>()->GetOnDestroy(); }
    // The world matrix is invalidated first, so that the centre is worked out from the current
    // position and parent and not taken from a matrix computed earlier.
    static Vec3 WorldCentre(const NObjPtr& obj) {
        Transform(obj).InvalidateWorldMatrix();
        return Transform(obj).GetWorldCentre();
    }
    // Adds the object under the root without a script command. The PUSH state records the change
    // at the line set last, so the caller has to choose its line before calling.
    static NObjPtr AddKept(const std::wstring& name) {
        auto obj = std::make_shared<NKept>(name);
        CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(obj);
        return obj;
    }
    // Queues one event function of each kind; `ran` gets the kinds that run, in order.
    void QueueEventFunctions() {
        for (const int kind : {EventFunctionKind::general, EventFunctionKind::engine, EventFunctionKind::input,
                               EventFunctionKind::persistentScript, EventFunctionKind::object}) {
            // The kind is captured by value, because the function runs from the queue after this
            // loop has ended.
            EventFunction function(L"f", [this, kind] { ran.push_back(kind); });
            // The constructor takes only the name and the callback, so the kind must be set before
            // the push below for the queue to know it.
            function.kind = kind;
            CoreMgr::GetInstance().PushEventFunction(function, EventFunctionPushMode::append);
        }
    }

    void ExpectClearInTwoRuns(bool rollback);
    // The key triggers stored, over every screen space.
    static std::size_t TriggerCount() {
        // The triggers are kept per screen space, so the inner sizes are added up. A space left
        // with an empty list counts 0, and a result of 0 means that no space holds a trigger.
        std::size_t count = 0;
        for (const auto& space : Sys().input.KeyTriggers.getCurVal(true).Get()) count += space.second.size();
        return count;
    }

    // Handed to the input code by address, so it must live until TearDown has set that pointer
    // back to null.
    NoWindowInput platform;
    // Filled by the sendObjectLine hook, in the order of sending.
    std::vector<std::wstring> sent;
    // Filled when the queues are processed, not when the functions are pushed.
    std::vector<int> ran;
};

// One clear line over a scene with objects, a kept object, settings and queued event functions.
void CmdHandlerStructureTest::ExpectClearInTwoRuns(bool rollback) {
    SetLine(2);
    const NObjPtr kept = AddKept(L"kept");
    ASSERT_EQ(Run(L"macro hero Alice"), CommandResult::success);
    ASSERT_EQ(Run(L"keyDown esc jump title"), CommandResult::success);
    ASSERT_EQ(Run(L"var score = 5"), CommandResult::success);
    // Mode 2 differs from a default CameraMode, so the reset shows later.
    ASSERT_EQ(Run(L"camera_mode 2 0.5 900"), CommandResult::success);
    ASSERT_EQ(TriggerCount(), 1u);
    QueueEventFunctions();

    SetLine(3);
    // The pointers are taken before the clear, because the run states are still read after the
    // objects have been destroyed and again after the rollback.
    const NObjPtr room = Find(L"room");
    const NObjPtr chara = Find(L"chara");
    // The first run finds living objects, destroys those it may and asks for the same line again.
    // The settings wait for that second run.
    ASSERT_EQ(Run(L"clear"), CommandResult::retry_line);
    EXPECT_NE(room->GetRunState(), ALIVE);
    EXPECT_NE(chara->GetRunState(), ALIVE);
    EXPECT_EQ(kept->GetRunState(), ALIVE);
    // Nothing is reset while objects were still going.
    EXPECT_EQ(Camera().CurrentState()._mode.type, 2);
    EXPECT_FALSE(Sys().script.Macros.getCurVal(true).Get().empty());

    // The second argument passes on the result of the first run, as when the parser reads a line
    // again. With only the kept object left, the clear now resets macros, key triggers and camera,
    // while the script variable score keeps its 5.
    EXPECT_EQ(Run(L"clear", CommandResult::retry_line), CommandResult::success);
    EXPECT_EQ(kept->GetRunState(), ALIVE);
    EXPECT_TRUE(Sys().script.Macros.getCurVal(true).Get().empty());
    EXPECT_EQ(TriggerCount(), 0u);
    EXPECT_EQ(Value(L"score"), L"5");
    EXPECT_EQ(Camera().CurrentState()._mode, CameraMode{});

    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    // Five kinds were queued. The general, input and object functions were dropped by the clear,
    // and the two that are left run in the order in which they were pushed.
    EXPECT_EQ(ran, (std::vector<int>{EventFunctionKind::engine, EventFunctionKind::persistentScript}));

    if (rollback) {
        // Back before the clear line: the scene and the settings return.
        SetLine(2);
        EXPECT_EQ(room->GetRunState(), ALIVE);
        EXPECT_EQ(Camera().CurrentState()._mode.type, 2);
        EXPECT_FALSE(Sys().script.Macros.getCurVal(true).Get().empty());
        EXPECT_EQ(TriggerCount(), 1u);
    }
}

TEST_F(CmdHandlerStructureTest, ClearDestroysInItsFirstRunAndResetsInTheNext) { ExpectClearInTwoRuns(true); }

TEST_F(CmdHandlerStructureTest, ClearInPlayModeDestroysAndResetsTheSameWay) {
    // Must come before the helper runs its first line, so that the whole sequence happens in play
    // mode.
    test::SetPlayMode(true);
    ExpectClearInTwoRuns(false);
}

TEST_F(CmdHandlerStructureTest, ClearOnAnEmptySceneResetsAtOnce) {
    SetLine(2);
    // Removes the three objects from SetUp, so that the next clear has nothing left to destroy.
    ASSERT_EQ(Run(L"clear"), CommandResult::retry_line);
    SetLine(3);
    ASSERT_EQ(Run(L"macro hero Alice"), CommandResult::success);
    // No retry_line this time: without objects to destroy, a single run goes straight to the
    // reset, and the macro set just before is gone.
    EXPECT_EQ(Run(L"clear"), CommandResult::success);
    EXPECT_TRUE(Sys().script.Macros.getCurVal(true).Get().empty());
}

TEST_F(CmdHandlerStructureTest, ClearWritesTheGlobalFileOnlyWhenTheDocumentWasTaken) {
    // The presence of this file on disk is the measure: each case removes it first and looks for
    // it after the clear.
    const auto file = log.Root() / "write" / "SaveData" / "global0.mcdat";
    struct Case {
        bool taken;  // the global document was used since the manager started
        bool written;
    };
    // The scene goes first; the clear below then runs its second half at once.
    SetLine(2);
    ASSERT_EQ(Run(L"clear"), CommandResult::retry_line);
    // Each case gets a line of its own, 3 and then 4, so the second clear is not taken for a
    // repeat of the first.
    int line = 3;
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.taken);
        std::filesystem::remove(file);
        // A new manager for each case, so that a document taken in one case does not count as
        // taken in the next.
        CGameStateMgr::CreateInstance();
        if (c.taken) CGameStateMgr::GetInstance().GetGlobalDoc();
        SetLine(line++);
        // Written straight into the variables, with no save command after it. The name can only
        // reach the file if the clear itself writes the current globals.
        Sys().script.Variables.getCurValForWrite().Write()[L"seen"] = VNVar(1.0f, VNVarRange::GLOBAL);
        EXPECT_EQ(Run(L"clear"), CommandResult::success);
        EXPECT_EQ(std::filesystem::exists(file), c.written);
        if (c.written) {
            // Recorded as the clear ran, not as the last saveGlobalVars left it.
            pugi::xml_document doc;
            ASSERT_TRUE(NHelperXML::LoadFileFromWriteDirectory(doc, NHelperXML::GetGlobalVariablesFilepath()));
            EXPECT_STREQ(doc.child("GlobalVars").child("vnvar").attribute("name").value(), "seen");
        }
        CGameStateMgr::DestroyInstance();
    }
}

TEST_F(CmdHandlerStructureTest, ClearDropsCollisionChecksGroupsAndTheirQueuedCommandsUntilARollback) {
    // Ties the manager to the scope of the test: a failing ASSERT returns early, and the
    // destructor still removes the manager then.
    struct Colliders {
        Colliders() { CColliderMgr::CreateInstance(); }
        ~Colliders() { CColliderMgr::DestroyInstance(); }
    } colliders;
    CColliderMgr& mgr = CColliderMgr::GetInstance();
    SetLine(2);
    // The check also gives its two groups their numbers, hero 1 and wall 2, which the last
    // expectation relies on.
    ASSERT_TRUE(mgr.AddCollisionCheck(L"hero", L"wall", CollisionType::collision_start, L"jump hit", L""));

    SetLine(3);
    ASSERT_EQ(Run(L"clear"), CommandResult::retry_line);
    // Pushed between the two runs of the clear, once in each queue, so it is the second run that
    // has to drop both. If either stayed and ran, its kind would turn up in ran.
    EventFunction fired(L"jump hit", [this] { ran.push_back(EventFunctionKind::collision); });
    fired.kind = EventFunctionKind::collision;
    CoreMgr::GetInstance().PushEventFunction(fired, EventFunctionPushMode::append);
    CoreMgr::GetInstance().PushEventFunctionImmediate(fired, EventFunctionPushMode::append);
    EXPECT_EQ(Run(L"clear", CommandResult::retry_line), CommandResult::success);
    EXPECT_TRUE(mgr.GetCollisionChecks().empty());
    EXPECT_TRUE(mgr.GetColliderGroupIds().empty());
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_TRUE(ran.empty());
    // Numbering starts again after the clear.
    EXPECT_EQ(mgr.GetColliderGroupId(L"door"), 1u);

    SetLine(2);
    ASSERT_EQ(mgr.GetCollisionChecks().size(), 1u);
    EXPECT_EQ(mgr.GetCollisionChecks()[0].command, L"jump hit");
    EXPECT_EQ(mgr.GetColliderGroupId(L"wall"), 2u);
}

// Looks only at the first run of each clear, since that is the one that destroys. An object that
// is no longer ALIVE after it lay within the reach of the words on the line.
TEST_F(CmdHandlerStructureTest, ClearKeepsToTheScreenSpacesItNames) {
    SetLine(2);
    // Opens a second screen space above the first, so menuBox lies in the current one and room in
    // the one below.
    ASSERT_EQ(Run(L"screenSpaceStart menu"), CommandResult::success);
    ASSERT_EQ(Run(L"empty menuBox 0 0 1"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        bool roomGoes;  // room lies in the screen space below the current one
    };
    const Case cases[] = {
        {L"clear", false},
        {L"clear sameLevelScreenSpaces", false},
        {L"clear allScreenSpaces", true},
    };
    const NObjPtr box = Find(L"menuBox");
    const NObjPtr room = Find(L"room");
    ASSERT_TRUE(box && room);
    int line = 3;
    for (const Case& c : cases) {
        SetLine(line++);
        ASSERT_EQ(Run(c.line), CommandResult::retry_line) << c.line;
        EXPECT_NE(box->GetRunState(), ALIVE) << c.line;
        EXPECT_EQ(room->GetRunState() != ALIVE, c.roomGoes) << c.line;
        SetLine(2);  // back before the clear
        box->GetRunState();
        room->GetRunState();
    }
}

// A name is refused if no object bears it, if the new one is not a valid name (here it starts with
// a digit), or if another object already has it. Each refusal logs its own reason.
TEST_F(CmdHandlerStructureTest, NameChangeRenamesAtTheLineOrReportsWhy) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"nameChange ghost spirit", CommandResult::failed, L"obj with name: ghost does not exist"},
        {L"nameChange chara 9lives", CommandResult::failed, L"name:9lives is not a valid object name"},
        {L"nameChange chara room", CommandResult::failed, L"obj with name: room already exists"},
    };
    SetLine(2);
    for (const Case& c : cases) {
        // Emptied for each case, so that a message from an earlier case cannot satisfy this one.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_TRUE(log.Contains(c.logged)) << c.line;
    }
    EXPECT_TRUE(Find(L"chara"));
    EXPECT_TRUE(Find(L"room"));

    const NObjPtr chara = Find(L"chara");
    SetLine(3);
    ASSERT_EQ(Run(L"nameChange chara hero"), CommandResult::success);
    // The pointer was taken under the old name, so this shows that the same object was renamed and
    // not replaced by a new one.
    EXPECT_EQ(chara->GetName(), L"hero");
    EXPECT_FALSE(Find(L"chara"));
    SetLine(2);
    EXPECT_EQ(chara->GetName(), L"chara");
}

TEST_F(CmdHandlerStructureTest, ParentChildMovesTheChildrenUnderTheParent) {
    SetLine(2);
    ASSERT_EQ(Run(L"parentChild room chara, hat"), CommandResult::success);
    const NObjPtr room = Find(L"room");
    EXPECT_EQ(ParentOf(Find(L"chara")), room.get());
    EXPECT_EQ(ParentOf(Find(L"hat")), room.get());

    const Vec3 before = WorldCentre(Find(L"chara"));
    SetLine(3);
    // SetUp placed room at 100, 50. Going to 300, 50 shifts it by 200 in x and 0 in y, and the
    // child must follow by just that.
    Transform(room).SetPositionXY(CoreMath::Vector2<float>(300.0f, 50.0f));
    // WorldCentre invalidates only the child's matrix, so the parent's has to be invalidated here.
    Transform(room).InvalidateWorldMatrix();
    const Vec3 after = WorldCentre(Find(L"chara"));
    EXPECT_FLOAT_EQ(after.x() - before.x(), 200.0f);
    EXPECT_FLOAT_EQ(after.y(), before.y());
}

TEST_F(CmdHandlerStructureTest, ParentChildRefusalsChangeNothing) {
    SetLine(2);
    // The starting point for all cases: hat under chara, chara and room under the root. No case
    // restores it, because no refused line may change it.
    ASSERT_EQ(Run(L"parentChild chara hat"), CommandResult::success);
    const NObjPtr root = CoreHelper::Entities().pRoot;
    struct Case {
        const wchar_t* line;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"parentChild attic chara", L"parent: 'attic' not found!"},
        {L"parentChild room ghost", L"0 children found!"},
        // room would take hat, then refuse itself: hat must stay where it was.
        {L"parentChild room hat, room", L"cannot make room a child of room."},
        // chara lies above hat: the first child moves nothing either.
        {L"parentChild hat room, chara", L"cannot make chara a child of hat: hat lies below chara."},
    };
    SetLine(3);
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::failed) << c.line;
        EXPECT_TRUE(log.Contains(c.logged)) << c.line << "\n" << log.Text();
        // All three parents are checked after each case, so a line that moved its first child
        // before refusing the second one would be caught here.
        EXPECT_EQ(ParentOf(Find(L"hat")), Find(L"chara").get()) << c.line;
        EXPECT_EQ(ParentOf(Find(L"room")), root.get()) << c.line;
        EXPECT_EQ(ParentOf(Find(L"chara")), root.get()) << c.line;
    }
}

TEST_F(CmdHandlerStructureTest, OnDestroyKeepsTheLastLineAndSendsItOnDestruction) {
    SetLine(2);
    ASSERT_EQ(Run(L"onDestroy chara jump first"), CommandResult::success);
    // The second command replaces the line kept for chara and does not add to it. The closing
    // skipNone is read as an option and does not become part of the kept line.
    ASSERT_EQ(Run(L"onDestroy chara, hat var gone 1 skipNone"), CommandResult::success);
    EXPECT_EQ(OnDestroy(Find(L"chara")), L"var gone 1");
    EXPECT_EQ(OnDestroy(Find(L"hat")), L"var gone 1");

    SetLine(3);
    ASSERT_TRUE(Find(L"chara")->Destroy());
    // Only chara was destroyed, so hat's line must not be sent, and the replaced "jump first" must
    // not appear either.
    EXPECT_EQ(sent, std::vector<std::wstring>{L"chara: var gone 1"});
}

TEST_F(CmdHandlerStructureTest, AutoOnCameraFixesWhatTheScriptCreatesAfterwards) {
    SetLine(2);
    EXPECT_EQ(Run(L"autoOnCamera true"), CommandResult::script_only);  // no parser is parsing a line
    // From here on parser 0 counts as the one parsing, so the same command that was refused above
    // is accepted.
    CParserMgr::GetInstance().SetParserIndex(0);
    EXPECT_EQ(Run(L"autoOnCamera maybe"), CommandResult::invalid_tokens);
    ASSERT_EQ(Run(L"autoOnCamera true"), CommandResult::success);
    EXPECT_TRUE(Main().info.auto_on_camera.getCurVal(true));

    WriteImage("chara.png", 4, 4);
    SetLine(3);
    // The setting must hold for a picture created with 3DView as well as for one without. Both
    // lines use the name pic, so the second takes the place of the first.
    for (const wchar_t* line : {L"cg pic chara.png 1 2 3", L"cg pic chara.png 1 2 3 3DView"}) {
        ASSERT_EQ(Run(line), CommandResult::success) << line;
        EXPECT_EQ(Current(Find(L"pic")).GetComponent<CRenderable>()->_camera_relationship, 1) << line;
    }
    SetLine(1);
    EXPECT_FALSE(Main().info.auto_on_camera.getCurVal(true));
}

TEST_F(CmdHandlerStructureTest, OriginAndInverseTurnAndPlaceTheTargets) {
    SetLine(2);
    const NObjPtr chara = Find(L"chara");
    // Kept for its z: the command takes two numbers and must leave the third coordinate alone.
    const Vec3 anchor = Transform(chara).GetAnchor();
    ASSERT_EQ(Run(L"origin chara 0.25 0.75"), CommandResult::success);
    EXPECT_EQ(Transform(chara).GetAnchor(), Vec3(0.25f, 0.75f, anchor.z()));
    // The first number is valid and the second is not. The whole line is refused, so x stays 0.25
    // and does not become 0.5.
    EXPECT_EQ(Run(L"origin chara 0.5 up"), CommandResult::invalid_tokens);
    EXPECT_EQ(Transform(chara).GetAnchor(), Vec3(0.25f, 0.75f, anchor.z()));

    // Three different angles, so that a turn about the wrong axis would show.
    chara->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetRotation(Vec3(30.0f, 10.0f, 5.0f));
    // up.down turns x by half a circle, 30 to 210, and a second time brings it back to 30 and not
    // to 390. left.right does the same to y, 10 to 190.
    ASSERT_EQ(Run(L"inverse chara up.down"), CommandResult::success);
    EXPECT_EQ(Transform(chara).GetRotation(), Vec3(210.0f, 10.0f, 5.0f));
    ASSERT_EQ(Run(L"inverse chara up.down"), CommandResult::success);
    EXPECT_EQ(Transform(chara).GetRotation(), Vec3(30.0f, 10.0f, 5.0f));
    ASSERT_EQ(Run(L"inverse chara left.right"), CommandResult::success);
    EXPECT_EQ(Transform(chara).GetRotation(), Vec3(30.0f, 190.0f, 5.0f));
    // Another word used to change nothing and report success.
    EXPECT_EQ(Run(L"inverse chara sideways"), CommandResult::invalid_tokens);
    EXPECT_EQ(Transform(chara).GetRotation(), Vec3(30.0f, 190.0f, 5.0f));

    SetLine(1);
    EXPECT_EQ(Transform(chara).GetRotation(), Vec3(0.0f, 0.0f, 0.0f));
}

} // namespace
} // namespace kmr

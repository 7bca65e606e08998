/*
 * Checks the life of the state record: what a new one holds, what a copy shares, in which order
 * its objects are released, and how a play copy is pushed and reverted. A state owns two records,
 * the entity slots and the system variables. Copying it makes new records, yet the slots still
 * point at the same objects, so a play run and the edit state work on one object tree. The last
 * two tests therefore rely on line-stamped versions: the push adds a version to the shared
 * objects, and after the revert they must read as they did at the edit line.
 */
#include "StateTestSupport.h"
#include "core/NovelStateSwitch.h"
#include "scene/Root.h"

namespace {

using kmr::NObj;
using kmr::VNState;
using state_test::Attach;
using state_test::NThing;
using state_test::StateTest;
using state_test::Thing;

using VNStateTest = StateTest;

// The cast is unchecked, so obj must really be one of the support header's Things. The root is
// not, which is why the play test reads its line through NRoot instead.
std::int32_t LastStateLine(NObj& obj) { return static_cast<kmr::StateObj<state_test::sThing>&>(obj).GetStateCurLine(); }

// Tool mode has no backlog, mouse cursor, axes or grid; every other run mode makes all four,
// with no GL context (the axes and grid make their meshes when first drawn).
TEST_F(VNStateTest, NewStateHoldsARootABacklogACursorAxesAndGridOutsideToolModeAndEmptySlots) {
    for (const int runMode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(runMode);
        // Must be set before the state is constructed, because the constructor decides by it which
        // helper objects to make.
        kmr::CoreHelper::CoreVars().runMode = runMode;
        VNState state;
        const kmr::Entities& e = *state.pEntities;
        ASSERT_NE(e.pRoot, nullptr);
        EXPECT_EQ(e.pRoot->GetName(), L"vn_root");
        EXPECT_EQ(e.pRoot->GetType(), kmr::NType::root);
        if (runMode == 3) {
            EXPECT_EQ(e.pBacklog, nullptr);
            EXPECT_EQ(e.pMouseCursor, nullptr);
            EXPECT_EQ(e.pAxes, nullptr);
            EXPECT_EQ(e.pGrid, nullptr);
        } else {
            ASSERT_NE(e.pBacklog, nullptr);
            EXPECT_EQ(e.pBacklog->GetName(), L"vn_backlog");
            EXPECT_EQ(e.pBacklog->GetType(), kmr::NType::sysBacklog);
            ASSERT_NE(e.pMouseCursor, nullptr);
            EXPECT_EQ(e.pMouseCursor->GetName(), L"vn_mousecursor");
            EXPECT_EQ(e.pMouseCursor->GetType(), kmr::NType::sysMouseCursor);
            ASSERT_NE(e.pAxes, nullptr);
            ASSERT_NE(e.pGrid, nullptr);
            // Both helpers carry the same name and type, so only their identity shows that two
            // separate objects were made.
            EXPECT_NE(e.pAxes, e.pGrid);
            for (const auto& helper : {e.pAxes, e.pGrid}) {
                EXPECT_EQ(helper->GetName(), L"vn_axes");
                EXPECT_EQ(helper->GetType(), kmr::NType::axes);
                EXPECT_EQ(helper->GetRunState(), kmr::ALIVE);
            }
        }
        for (const auto* slot : {&e.pCamera, &e.pControlledObj}) {
            EXPECT_EQ(*slot, nullptr);
        }
        ASSERT_NE(state.pSysVars, nullptr);
        EXPECT_EQ(state.pSysVars->screens.screenSpaceStack.getCurVal(false)->size(), 1u);
    }
    // The run mode outlives the test and the loop leaves it at 4.
    kmr::CoreHelper::CoreVars().runMode = 0;
}

TEST_F(VNStateTest, CopySharesTheObjectsButNotTheRecords) {
    VNState source;
    source.pEntities->pCamera = Thing(L"camera");
    source.pEntities->pControlledObj = Thing(L"preview");
    VNState copy(source);

    EXPECT_NE(copy.pEntities, source.pEntities);
    EXPECT_NE(copy.pSysVars, source.pSysVars);
    // Comparing the handles tests identity: an equal-looking clone in any slot would fail.
    const auto slots = [](const kmr::Entities& e) {
        return std::vector{e.pRoot, e.pMouseCursor, e.pCamera, e.pBacklog, e.pAxes, e.pGrid, e.pControlledObj};
    };
    EXPECT_EQ(slots(*copy.pEntities), slots(*source.pEntities));

    // Replacing a slot in the copy changes that record only; the source keeps its own handle.
    copy.pEntities->pCamera = Thing(L"other camera");
    EXPECT_EQ(source.pEntities->pCamera->GetName(), L"camera");

    VNState& same = copy;
    copy = same;  // self-assignment keeps everything
    EXPECT_EQ(copy.pEntities->pCamera->GetName(), L"other camera");
}

TEST_F(VNStateTest, ReleasingTheLastRecordReleasesThePreviewFirstAndTheRootLast) {
    {
        auto entities = std::make_shared<kmr::Entities>();
        entities->pRoot = Thing(L"root");
        entities->pMouseCursor = Thing(L"cursor");
        entities->pCamera = Thing(L"camera");
        entities->pBacklog = Thing(L"backlog");
        entities->pAxes = Thing(L"axes");
        entities->pGrid = Thing(L"grid");
        entities->pControlledObj = Thing(L"preview");
        // This second record co-owns all seven objects, so the reset below releases none of them.
        // They go when the copy leaves the scope.
        kmr::Entities copy(*entities);
        entities.reset();
        EXPECT_TRUE(state_test::Released().empty());
    }
    // The reverse of the order in which the slots are filled above. The assignments don't cause
    // it: C++ destroys members in reverse order of declaration, so reordering the members of
    // Entities can break this.
    const std::vector<std::wstring> expected{L"preview", L"grid", L"axes", L"backlog", L"camera", L"cursor", L"root"};
    EXPECT_EQ(state_test::Released(), expected);
}

// Test play from line 12: the whole tree, terminated objects included, the camera and the
// backlog get a version at line 13; the other slots none.
TEST_F(VNStateTest, PlayCopyPushesAVersionOverTheWholeTree) {
    SetLine(2);
    NObj& root = *Ents().pRoot;
    auto a = Thing(L"a");
    auto b = Thing(L"b");
    auto c = Thing(L"c");
    Attach(root, a);
    Attach(*a, b);
    Attach(*a, c);
    SetLine(5);
    // A terminated b stays attached under a, so the push has to reach it too.
    ASSERT_TRUE(b->Destroy());
    auto camera = Thing(L"camera");
    auto backlog = Thing(L"backlog");
    auto others = std::vector{Thing(L"cursor"), Thing(L"axes"), Thing(L"grid"), Thing(L"preview")};
    Ents().pCamera = camera;
    Ents().pBacklog = backlog;
    Ents().pMouseCursor = others[0];
    Ents().pAxes = others[1];
    Ents().pGrid = others[2];
    Ents().pControlledObj = others[3];

    SetLine(12);
    StartPlay(12);
    kmr::CoreHelper::PushVNStateCopy();

    // Play starts at 12 and the pushed version is stamped one line later, 12 + 1 = 13.
    EXPECT_EQ(static_cast<kmr::NRoot&>(root).GetStateCurLine(), 13);
    for (const auto& obj : {a, b, c, camera, backlog}) EXPECT_EQ(LastStateLine(*obj), 13) << obj->GetName();
    // Still only the version they were made with, at line 5.
    for (const auto& obj : others) EXPECT_EQ(LastStateLine(*obj), 5) << obj->GetName();
    // The new version must carry the terminated state over, not revive b.
    EXPECT_TRUE(kmr::is_terminated_state(b->GetRunState()));
}

TEST_F(VNStateTest, RevertBringsTheEditStateBackUnchanged) {
    auto& edit = Sys();
    SetLine(3);
    edit.display.title_suffix.getCurValForWrite() = L" ch1";
    edit.script.Variables.getCurValForWrite().Write()[L"hp"] = kmr::VNVar(10.0f, kmr::VNVarRange::DATA);
    edit.input.KeyTriggers.getCurValForWrite().Write()[kmr::ScreenVars::kMainScreenSpace][L"esc"][1] = {L"menu", L""};
    SetLine(6);
    edit.display.title_suffix.getCurValForWrite() = L" ch2";
    auto a = Thing(L"a");
    Attach(*Ents().pRoot, a);
    // Done before the snapshot and again after the revert, so that both sides are compared in the
    // same trimmed form.
    edit.EraseFutureVersions();
    const kmr::SysVars before(edit);
    const auto before_tree_line = LastStateLine(*a);

    StartPlay(6);
    kmr::CoreHelper::PushVNStateCopy();
    // Has to be fetched again: after the push Sys() returns the play copy, while edit still refers
    // to the record below it.
    auto& play = Sys();
    ASSERT_NE(&play, &edit);
    play.display.title_suffix.getCurValForWrite() = L" played";
    // at() throws if hp did not reach the copy. Were the value shared with the edit state, the
    // final check would read 0 instead of 10.
    play.script.Variables.getCurValForWrite().Write().at(L"hp").value->number = 0;
    play.input.KeyTriggers.getCurValForWrite().Write().clear();
    play.screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 1, true, L""});
    play.reading.textReadMethod = 2;
    play.EraseFutureVersions();
    // The root is shared by both states, so this child would show up in the edit tree if the
    // revert left the play version in force.
    Attach(*Ents().pRoot, Thing(L"spawned"));

    kmr::CoreHelper::RevertVNState();
    StopPlay();
    SetLine(6);
    ASSERT_EQ(&Sys(), &edit);
    edit.EraseFutureVersions();

    EXPECT_EQ(edit.display.title_suffix.GetVersions(), before.display.title_suffix.GetVersions());
    EXPECT_EQ(edit.script.Variables.GetVersions(), before.script.Variables.GetVersions());
    EXPECT_EQ(edit.script.Variables.GetBase(), before.script.Variables.GetBase());
    EXPECT_EQ(edit.input.KeyTriggers.GetVersions(), before.input.KeyTriggers.GetVersions());
    EXPECT_EQ(edit.screens.screenSpaceStack.GetVersions(), before.screens.screenSpaceStack.GetVersions());
    EXPECT_EQ(edit.reading.textReadMethod, before.reading.textReadMethod);
    EXPECT_EQ(edit.script.Variables.getCurVal(false)->at(L"hp").GetNumber(), 10.0);
    // The shared objects drop the play line's versions at the edit line's next access.
    EXPECT_EQ(LastStateLine(*a), before_tree_line);
    const auto& children = Ents().pRoot->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CNode>()->GetChildren();
    // Only a remains; the spawned child went with the play line's version of the root.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children.front(), a);
}

} // namespace

/*
 * Exercises the CoreHelper functions in three situations: without a CoreMgr, with one whose
 * vnstates is empty, and with a stack of VNState objects. Each test calls the helpers, then
 * inspects the core, the states or the recorded check reports. The core singleton and the CoreVars
 * flags are process-wide, so the fixture handles both around each test body. The later tests
 * follow push and revert: a push copies the top state, and a revert goes back to the bottom one
 * and purges what test play left behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CoreTestSupport.h"
#include "core/NovelStateSwitch.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "runtime/EventFunction.h"
#include "render/RenderMgr.h"
#include "scene/Shader.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"

namespace {

using kmr::CoreMgr;
using kmr::VNState;
namespace CoreHelper = kmr::CoreHelper;

// An opaque token in an object slot: the stack never looks inside the objects it shares.
std::shared_ptr<kmr::NObj> ObjectToken() {
    // The aliasing constructor shares ownership of the int but exposes its address as an NObj
    // pointer. Releasing the last copy frees the int, so no NObj destructor runs. The pointer is
    // good for comparing and storing and must not be dereferenced.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<kmr::NObj>(owner, reinterpret_cast<kmr::NObj*>(owner.get()));
}

class CoreHelperTest : public ::testing::Test {
protected:
    void SetUp() override { CoreHelper::CoreVars(true); }
    void TearDown() override {
        // The core holds the address of the app member. gtest calls TearDown before the fixture's
        // members are destroyed, so the core goes first.
        CoreMgr::DestroyInstance();
        CoreHelper::CoreVars(true);
    }

    // The stack as start-up leaves it: one fresh state.
    CoreMgr& StartCore() {
        // Init is not called here, so no manager starts and no state is made. That is why the
        // first VNState is pushed by hand.
        CoreMgr& core = CoreMgr::CreateInstance(&app);
        core.vnstates.push_back(std::make_shared<VNState>());
        return core;
    }

    kmr::test::FakeApp app;
};

} // namespace

TEST_F(CoreHelperTest, WithoutCoreAccessorsReportAndHandOutStandIns) {
    kmr::test::CheckRecorder checks;

    EXPECT_FALSE(CoreHelper::SysVars_Exists());
    EXPECT_EQ(CoreHelper::VNStateCount(), 0);
    EXPECT_TRUE(checks.Empty());

    // App() returns a reference, so even without a core it must refer to some object. The address
    // check shows that this is not the fixture's app, and the title call shows that it can be
    // used.
    CoreApp::MyAppAbstract& detached = CoreHelper::App();
    EXPECT_TRUE(checks.Reported("Core_Exists()"));
    EXPECT_NE(&detached, &app);
    detached.setAppTitle("ignored");

    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L"ignored";
    EXPECT_TRUE(checks.Reported("SysVars_Exists()"));
    CoreHelper::PushVNStateCopy();
    CoreHelper::RevertVNState();
    EXPECT_FALSE(CoreMgr::Exists());

    EXPECT_FALSE(CoreHelper::Core_Exists());
    // The calls below report the same text. Without a Clear before each one, a report left by the
    // previous call would satisfy the next expectation.
    checks.Clear();
    CoreHelper::PushEventFunction(kmr::EventFunction(L"f", [] {}), kmr::EventFunctionPushMode::append);
    EXPECT_TRUE(checks.Reported("Core_Exists()"));
    checks.Clear();
    CoreHelper::PushEventFunctionImmediate(kmr::EventFunction(L"f", [] {}), kmr::EventFunctionPushMode::append);
    EXPECT_TRUE(checks.Reported("Core_Exists()"));
    checks.Clear();
    CoreHelper::RemoveEventFunctions({});
    EXPECT_TRUE(checks.Reported("Core_Exists()"));
}

TEST_F(CoreHelperTest, EventFunctionCallsReachTheCoresQueues) {
    CoreMgr& core = StartCore();
    kmr::test::CheckRecorder checks;
    EXPECT_TRUE(CoreHelper::Core_Exists());
    const auto parseEvent = [] {
        kmr::EventFunction function(L"parse", [] {});
        function.kind = kmr::EventFunctionKind::parseEvent;
        return function;
    };

    CoreHelper::PushEventFunction(parseEvent(), kmr::EventFunctionPushMode::append);
    EXPECT_TRUE(core.HasParseEventPending());
    // The list names the kinds to keep, not those to remove: with parseEvent listed the function
    // stays pending, and with an empty list it goes.
    CoreHelper::RemoveEventFunctions({kmr::EventFunctionKind::parseEvent});
    EXPECT_TRUE(core.HasParseEventPending());
    CoreHelper::RemoveEventFunctions({});
    EXPECT_FALSE(core.HasParseEventPending());

    CoreHelper::PushEventFunctionImmediate(parseEvent(), kmr::EventFunctionPushMode::append);
    EXPECT_TRUE(core.HasParseEventPending());
    CoreHelper::RemoveEventFunctions({});
    EXPECT_FALSE(core.HasParseEventPending());
    EXPECT_TRUE(checks.Empty());
}

TEST_F(CoreHelperTest, EmptyStackIsReportedByEveryStateAccessor) {
    // StartCore would push a state, so the core is created directly to leave vnstates empty.
    CoreMgr::CreateInstance(&app);
    kmr::test::CheckRecorder checks;

    EXPECT_FALSE(CoreHelper::SysVars_Exists());
    EXPECT_EQ(CoreHelper::VNStateCount(), 0);

    CoreHelper::CurVNState();
    EXPECT_TRUE(checks.Reported("vnstates.empty() == false"));
    CoreHelper::SysVars();
    EXPECT_TRUE(checks.Reported("SysVars_Exists()"));
    CoreHelper::PushVNStateCopy();
    EXPECT_EQ(CoreHelper::VNStateCount(), 0);
}

TEST_F(CoreHelperTest, AccessorsReachTheApplicationAndTheTopState) {
    CoreMgr& core = StartCore();
    kmr::test::CheckRecorder checks;

    EXPECT_EQ(&CoreHelper::App(), &app);
    EXPECT_TRUE(CoreHelper::SysVars_Exists());
    EXPECT_EQ(CoreHelper::VNStateCount(), 1);
    // Addresses are compared instead of values, because a helper that returned a copy would lose
    // what callers write through it.
    EXPECT_EQ(&CoreHelper::CurVNState(), core.vnstates.back().get());
    EXPECT_EQ(&CoreHelper::SysVars(), core.vnstates.back()->pSysVars.get());
    EXPECT_EQ(&CoreHelper::Entities(), core.vnstates.back()->pEntities.get());
    EXPECT_TRUE(checks.Empty());
}

TEST_F(CoreHelperTest, TestPlayRunsOnACopyAndRevertBringsTheEditStateBack) {
    CoreMgr& core = StartCore();
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L" - editing";
    const VNState* editState = &CoreHelper::CurVNState();

    CoreHelper::PushVNStateCopy();

    ASSERT_EQ(CoreHelper::VNStateCount(), 2);
    EXPECT_NE(&CoreHelper::CurVNState(), editState);
    EXPECT_EQ(CoreHelper::DisplayVars().title_suffix.getCurVal(false), L" - editing");
    // The copy owns its system state and its own top-object record, sharing the objects.
    EXPECT_NE(&CoreHelper::SysVars(), editState->pSysVars.get());
    EXPECT_NE(&CoreHelper::Entities(), editState->pEntities.get());
    EXPECT_EQ(CoreHelper::Entities().pRoot, editState->pEntities->pRoot);

    // Both writes go to the copy and are then looked up through editState. Replacing the camera
    // slot must leave the null slot of the edit record alone, although the two records share their
    // objects.
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L" - playing";
    CoreHelper::Entities().pCamera = ObjectToken();
    EXPECT_EQ(editState->pSysVars->display.title_suffix.getCurVal(false), L" - editing");
    EXPECT_EQ(editState->pEntities->pCamera, nullptr);

    core.PushEventFunction(kmr::EventFunction(L"held key", [] {}), kmr::EventFunctionPushMode::append);
    core.PushEventFunctionImmediate(kmr::EventFunction::ForEngine([] {}), kmr::EventFunctionPushMode::append);
    // A screen fade left by the test play.
    kmr::CRenderMgr::CreateInstance();
    ASSERT_TRUE(kmr::CRenderMgr::GetInstance().AddPostShader(std::make_shared<kmr::NShader>(L"fade"), {}));

    CoreHelper::RevertVNState();

    // The revert also drops the fade. The render manager was created in this test and TearDown
    // destroys the core alone, so it is taken down here.
    EXPECT_EQ(kmr::CRenderMgr::GetInstance().GetPostShaders(), nullptr);
    kmr::CRenderMgr::DestroyInstance();

    ASSERT_EQ(CoreHelper::VNStateCount(), 1);
    EXPECT_EQ(&CoreHelper::CurVNState(), editState);
    EXPECT_EQ(CoreHelper::DisplayVars().title_suffix.getCurVal(false), L" - editing");
    EXPECT_EQ(CoreHelper::Entities().pCamera, nullptr);
    // Only engine work survives the end of test play.
    kmr::CoreHelper::CoreVars().gameplaymode = false;
    int ran = 0;
    core.PushEventFunctionImmediate(kmr::EventFunction::ForEngine([&] { ++ran; }), kmr::EventFunctionPushMode::append);
    EXPECT_TRUE(core.ProcessEventFunctionQueues(false));
    EXPECT_EQ(ran, 1);
}

TEST_F(CoreHelperTest, RevertKeepsOnlyTheBottomStateWhateverTheDepth) {
    struct Case {
        int pushes;
    };
    // With four pushes the stack holds five states, and one revert must bring it down to one, not
    // to four. Zero pushes covers a revert with nothing to drop.
    const Case cases[] = {{0}, {1}, {2}, {4}};
    for (const Case& c : cases) {
        CoreMgr& core = StartCore();
        const VNState* bottom = core.vnstates.front().get();
        for (int i = 0; i < c.pushes; ++i) CoreHelper::PushVNStateCopy();
        ASSERT_EQ(CoreHelper::VNStateCount(), 1 + c.pushes);

        int ran = 0;
        core.PushEventFunction(kmr::EventFunction(L"queued", [&] { ++ran; }), kmr::EventFunctionPushMode::append);
        CoreHelper::RevertVNState();

        EXPECT_EQ(CoreHelper::VNStateCount(), 1) << c.pushes;
        EXPECT_EQ(&CoreHelper::CurVNState(), bottom) << c.pushes;
        // The purge runs even when there was nothing to drop.
        core.ProcessEventFunctionQueues(true);
        EXPECT_EQ(ran, 0) << c.pushes;
        // The queued function refers to this round's ran, so the core must not outlive the round.
        // The next round also needs an empty stack for its count of 1 + pushes.
        CoreMgr::DestroyInstance();
    }
}

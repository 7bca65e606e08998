// Start-up, tick, fixed steps, draw and shut-down of the engine core, driven by a fake
// application and a fake clock over a throw-away project.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "CoreTestSupport.h"
#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "core/CoreInitFailure.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "core/VNLayerMgr.h"
#include "foundation/Filepath.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/LogHost.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "support/LogFlush.h"
#include "input/PickingMgr.h"
#include "physics/ColliderMgr.h"
#include "text/BacklogLink.h"
#include "render/ResourceRelease.h"
#include "scene/Collider.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "script/CommandMgr.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "vars/ScriptServices.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/AssetVars.h"
#include "state/DisplayVars.h"
#include "state/ScriptVars.h"
#include "state/SysVarsSeams.h"
#include "text/Backlog.h"
#include "text/TextboxState.h"
#include "tween/TweenMgr.h"
#include "tween/TweenServices.h"
#include "scene/TweenCtrl.h"
#include "world3d/CameraMgr.h"
#include "vars/CSVMgr.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

#if __has_include("scene/LineContext.h")
#include "scene/LineContext.h"
// Defined when the scene header is available, so that the run-mode test compiles its line-context
// checks in that case and still builds without them.
#define KMR_TEST_SCENE_LINE_CONTEXT 1
#endif

namespace kmr {
namespace {

using test::FlushLog;

using Steps = std::vector<std::string>;

// The run modes a FakeApp can be built with. The tests below expect play mode on at start for
// kStandalone alone, and a start-up without managers for kTool.
constexpr int kStandalone = 1;
constexpr int kEditor = 2;
constexpr int kTool = 3;

// Gives each test a temporary project with separate read and write directories. The test itself
// calls StartEngine, because some tests must first remove a file, create a manager or set a flag.
// The managers are process-wide singletons, so whatever a test leaves alive would be found by the
// next one; StopEngine therefore takes them down one by one.
class CoreMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters inside the buffer it is given, so the string must
        // be writable, and _root can take the path only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "kmr_core_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        _root = pattern;
        std::filesystem::create_directories(ReadDir() / "Config");
        std::filesystem::create_directories(WriteDir());
        std::filesystem::create_directories(ReadDir() / "Data" / "Scripts");
        std::ofstream(ReadDir() / "settings.xml")
            << "<Quintaro><Settings InitialScript=\"start.txt\" Width=\"640\" Height=\"360\"/><GameSettings/></Quintaro>";
        std::ofstream(ReadDir() / "Data" / "Scripts" / "start.txt") << "first line\n";
        // The command manager loads this file during start-up and stops the start-up when it is
        // missing, so the project gets the real one.
        std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                                   ReadDir() / "Config" / "Commands.xml");
        // The application creates the stream loader before the core, with its directories.
        CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
        ASSERT_TRUE(CStreamLoadMgr::GetInstance().Init(Dir(ReadDir()), Dir(WriteDir())));
    }

    void TearDown() override {
        // The engine goes before the stream loader, since the log manager is built on the loader.
        // The directory is deleted last, when the managers that write to it are gone.
        StopEngine();
        CStreamLoadMgr::DestroyInstance();
        // The overload with an error code reports a failed deletion through its argument, so a
        // leftover file cannot throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }

    std::filesystem::path ReadDir() const { return _root / "read"; }
    std::filesystem::path WriteDir() const { return _root / "write"; }
    static std::wstring Dir(const std::filesystem::path& path) { return path.wstring() + L"/"; }

    // Creates the core over `app` and runs its start-up, recording every step.
    bool StartEngine(test::FakeApp& app) {
        CoreMgr& core = CoreMgr::CreateInstance(&app);
        // Both callbacks are set between creation and Init, because Init already reports steps.
        // They capture the fixture, so the core must be destroyed before it. The ready source
        // reads novelReady at each call, which lets a test change the answer later.
        core.SetStepObserver([this](const char* step) { steps.push_back(step); });
        core.SetNovelReadySource([this] { return novelReady; });
        return core.Init();
    }

    // Also runs after a tool-mode start or after CloseEngine, when many of these instances do not
    // exist. The core goes first, followed by the managers and the seams. Tests that start several
    // engines call it between rounds as well.
    void StopEngine() {
        CoreMgr::DestroyInstance();
        CParserMgr::DestroyInstance();
        CVNLayerMgr::DestroyInstance();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        CPickingMgr::DestroyInstance();
        if (CGameStateMgr::Exists()) CGameStateMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        CLogMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        CCSVMgr::DestroyInstance();
        // The close is remembered for the whole process and not per core, as the shut-down test
        // below shows. If that memory stayed, a later test could not close its own engine.
        ResetCoreProcessState();
        CoreHelper::CoreVars(true);
        // Several tests start a second engine and compare the whole list, so steps of the previous
        // round must not remain.
        steps.clear();
    }

    static CoreMgr& Core() { return CoreMgr::GetInstance(); }
    static CTimeMgr& Time() { return CTimeMgr::GetInstance(); }

    // Everything logged so far has reached the debugger output and the in-memory log.
    static std::wstring MemoryLog() {
        FlushLog();
        return CLogMgr::GetInstance().TakeMemoryLog(false);
    }

    bool Ran(const std::string& step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
    long Count(const std::string& step) const { return std::count(steps.begin(), steps.end(), step); }
    // The steps recorded since `from`.
    Steps Since(std::size_t from) const { return Steps(steps.begin() + static_cast<long>(from), steps.end()); }

    // Engine time moves when a test advances this clock or when the engine waits on it. Lapses and
    // deltas can therefore be compared as exact numbers, however slow the machine is.
    test::FakeClock clock;
    test::CheckRecorder debugOutput;
    Steps steps;
    bool novelReady = true;

private:
    std::filesystem::path _root;
};

// The debugger output, where the tick's diagnostics go.
class DebugText {
public:
    DebugText() {
        // The sink captures this object, so the destructor has to remove it before the text and
        // the mutex are gone.
        platform::os::setDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(_mutex);
            _text += text;
        });
    }
    ~DebugText() { platform::os::setDebugOutputSink({}); }
    bool Has(const std::string& text) {
        // The flush comes before the lock. The sink takes the same mutex, and a flush made while
        // holding it could wait for text that cannot be delivered.
        FlushLog();
        std::lock_guard lock(_mutex);
        return _text.find(text) != std::string::npos;
    }

private:
    std::mutex _mutex;
    std::string _text;
};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(CoreMgrTest, StartUpCreatesTheManagersInOrderAndKeepsWhatTheApplicationMade) {
    for (const bool logMadeByApp : {false, true}) {
        SCOPED_TRACE(logMadeByApp ? "log made by the application" : "log made by the core");
        CStreamLoadMgr* loader = &CStreamLoadMgr::GetInstance();
        // In the second round the log exists before Init. Its address is kept so that the check
        // after start-up can tell an adopted instance from a replaced one.
        CLogMgr* log = logMadeByApp ? &CLogMgr::CreateInstance(*loader) : nullptr;
        test::FakeApp app(kEditor);

        ASSERT_TRUE(StartEngine(app));
        // The step names mark the position in the order, not a new object: the loader already
        // exists in both rounds and the log in the second, and their create steps are still
        // recorded.
        EXPECT_EQ(steps, (Steps{"create CStreamLoadMgr", "create CLogMgr", "create CTimeMgr", "create CRenderMgr", "create CBufferMgr", "create CTextureMgr", "create CFontMgr", "create CTilemapBufferMgr", "create CAudioMgr", "create CShaderMgr", "create CCSVMgr",
                                "create CCommandMgr", "create CVNLayerMgr", "create CObjMgr",
                                "create CInputMgr", "create CPickingMgr", "create CGameStateMgr", "create CColliderMgr", "create CPathfinderMgr", "create CVarParserMgr", "create CTweenMgr", "create CExternScriptMgr", "init CVNLayerMgr"}));
        EXPECT_EQ(&CStreamLoadMgr::GetInstance(), loader);
        EXPECT_TRUE(CLogMgr::Exists() && CTimeMgr::Exists() && CCommandMgr::Exists());
        if (log) {
            EXPECT_EQ(&CLogMgr::GetInstance(), log);
        }
        EXPECT_TRUE(Core().IsInitialised());
        EXPECT_EQ(CoreHelper::VNStateCount(), 1);

        // Read before StopEngine, which destroys the log manager along with its in-memory text.
        const std::wstring text = MemoryLog();
        // A log made by the application first is the usual start, not a warning.
        EXPECT_EQ(text.find(L"(warning)"), std::wstring::npos) << NHelper::WStringToUtf8(text);
        EXPECT_NE(text.find(L"kmr read directory: '" + Dir(ReadDir()) + L"'"), std::wstring::npos);
        EXPECT_NE(text.find(L"kmr write directory: '" + Dir(WriteDir()) + L"'"), std::wstring::npos);
        EXPECT_NE(text.find(L"CoreMgr::Init complete"), std::wstring::npos);
        EXPECT_TRUE(debugOutput.Empty());
        StopEngine();
    }
}

// The start-up installs the backlog's operations; a backlog made afterwards (a loaded save's)
// leaves whatever is installed alone.
TEST_F(CoreMgrTest, StartUpInstallsTheBacklogOperationsThatLaterBacklogsLeaveAlone) {
    // Emptied first, so that the operations found after the start can come from the start-up alone
    // and not from an earlier test.
    SetBacklogLink({});
    test::FakeApp app(kEditor);
    ASSERT_TRUE(StartEngine(app));
    ASSERT_TRUE(CoreHelper::Entities().pBacklog);
    EXPECT_TRUE(GetBacklogLink().PushNewLine && GetBacklogLink().ScrollBacklog);

    int recorded = 0;
    BacklogLink recording;
    // The increment and the return value are one expression: the first call makes recorded 1 and
    // returns true. If the new backlog had put its own operations back, the count would stay at 0.
    recording.PushNewLine = [&recorded](NObj&, const std::wstring&, bool) { return ++recorded > 0; };
    SetBacklogLink(recording);
    CoreHelper::Entities().pBacklog = std::make_shared<NBacklog>();
    ASSERT_TRUE(GetBacklogLink().PushNewLine);
    EXPECT_TRUE(GetBacklogLink().PushNewLine(*CoreHelper::Entities().pBacklog, L"Hello.", true));
    EXPECT_EQ(recorded, 1);
    StopEngine();
    // The installed operation refers to the local counter, so it must be removed before the test
    // returns.
    SetBacklogLink({});
}

TEST_F(CoreMgrTest, CommandManagerMadeByTheEditorIsKeptAndStillInitialised) {
    CCommandMgr* commands = &CCommandMgr::CreateInstance();
    // The empty map shows that creating the manager loads no commands. Commands found after the
    // start must therefore come from the start-up's Init on this same instance.
    ASSERT_TRUE(commands->_data.commandMap.empty());
    test::FakeApp app(kEditor);

    ASSERT_TRUE(StartEngine(app));
    EXPECT_EQ(&CCommandMgr::GetInstance(), commands);
    EXPECT_FALSE(commands->_data.commandMap.empty());
}

TEST_F(CoreMgrTest, FailedManagerStartStopsStartUpWhereItFailed) {
    std::filesystem::remove(ReadDir() / "Config" / "Commands.xml");
    test::FakeApp app(kEditor);
    // A marker to show how far the start-up got. A successful start sets this flag to 0, as the
    // run-mode test checks, so a 7 that is still there afterwards means that the reset was not
    // reached.
    CoreHelper::CoreVars().gamemode_triggerline = 7;

    EXPECT_FALSE(StartEngine(app));
    EXPECT_EQ(steps.back(), "create CCommandMgr");
    EXPECT_TRUE(CTimeMgr::Exists());  // made before the failure, and left in place
    EXPECT_FALSE(Core().IsInitialised());
    EXPECT_EQ(CoreHelper::VNStateCount(), 0);
    EXPECT_EQ(CoreHelper::CoreVars().gamemode_triggerline, 7);  // the flags were not reset
    EXPECT_TRUE(debugOutput.Reported("CCommandMgr::GetInstance().Init()"));
    // Logged and kept for the application's one fatal box, not shown as a box of its own.
    EXPECT_TRUE(app.messages.empty());
    // Searching backwards from position 0 can match at the very beginning only, so this is a
    // prefix test. Text that follows the check's name does not matter.
    EXPECT_EQ(CoreInitFailureReport().rfind("FAILED CHECK: CCommandMgr::GetInstance().Init()", 0), 0u)
        << CoreInitFailureReport();
}

TEST_F(CoreMgrTest, AScreenshotFolderThatCannotBeMadeStopsStartUpAtTheGameStateManager) {
    // A regular file takes the folder's name, so the directory cannot be created. Whatever stood
    // there is removed first, because the stream could not open an existing folder as a file.
    std::filesystem::remove_all(WriteDir() / "Screenshots");
    std::ofstream(WriteDir() / "Screenshots") << "not a folder";
    test::FakeApp app(kEditor);

    EXPECT_FALSE(StartEngine(app));
    EXPECT_EQ(steps.back(), "create CGameStateMgr");
    EXPECT_FALSE(Core().IsInitialised());
    EXPECT_NE(debugOutput.Text().find("Screenshots/' could not be made"), std::string::npos) << debugOutput.Text();
    EXPECT_TRUE(debugOutput.Reported("CGameStateMgr::GetInstance().Init()"));
}

TEST_F(CoreMgrTest, RunModeDecidesFlagsManagersAndWhatTheLowerLayersSee) {
    struct Case {
        int runMode;
        bool gameplaymode;
        bool managers;
    };
    // The three modes give three different pairs: play mode with managers, editing with managers,
    // and neither. A mode confused with another would show in at least one column.
    const Case cases[] = {{kStandalone, true, true}, {kEditor, false, true}, {kTool, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode);
        test::FakeApp app(c.runMode);
        // A stale value from before the start. The expectation of 0 below can hold only if the
        // start-up resets the flags.
        CoreHelper::CoreVars().gamemode_triggerline = 9;
        ASSERT_TRUE(StartEngine(app));

        const kmr::CoreVars& vars = CoreHelper::CoreVars();
        EXPECT_EQ(vars.runMode.load(), c.runMode);
        EXPECT_EQ(vars.gameplaymode.load(), c.gameplaymode);
        EXPECT_EQ(vars.gamemode_triggerline, 0);
        EXPECT_FALSE(vars.closeRequested);
        EXPECT_EQ(vars.core_thread_id.load(), std::this_thread::get_id());
        EXPECT_EQ(CoreHelper::VNStateCount(), 1);
        EXPECT_EQ(CTimeMgr::Exists(), c.managers);
        EXPECT_EQ(CLogMgr::Exists(), c.managers);
        EXPECT_EQ(CCommandMgr::Exists(), c.managers);
        EXPECT_EQ(CVNLayerMgr::Exists(), c.managers);
        EXPECT_EQ(CParserMgr::Exists(), c.managers);

        // The log and the file access ask the core through their hooks; both agree with it.
        LogHost& host = GetLogHost();
        EXPECT_EQ(host.RunMode(), c.runMode);
        EXPECT_EQ(host.GamePlayMode(), c.gameplaymode);
        EXPECT_EQ(host.CoreThreadId(), std::this_thread::get_id());
        EXPECT_TRUE(host.CoreExists());
        EXPECT_EQ(IsToolModeRunning(), c.runMode == kTool);
        EXPECT_EQ(IsGamePlayModeOn(), c.gameplaymode);
        // The flag is flipped after the start, so a hook that had copied the value during start-up
        // would now give the old answer. The hooks have to read the current flag.
        CoreHelper::CoreVars().gameplaymode = !c.gameplaymode;  // test play switched
        EXPECT_EQ(host.GamePlayMode(), !c.gameplaymode);
        EXPECT_EQ(IsGamePlayModeOn(), !c.gameplaymode);
#ifdef KMR_TEST_SCENE_LINE_CONTEXT
        // Two different numbers, so that a play line and a current line that were swapped would be
        // noticed: 12 must come back as the first and 15 as the second.
        CoreHelper::CoreVars().gamemode_triggerline = 12;
        CoreHelper::CoreVars().SetMainParserLine(15);
        EXPECT_EQ(LineContextPlayMode(), !c.gameplaymode);
        EXPECT_EQ(LineContextPlayLine(), 12);
        EXPECT_EQ(LineContextCurLine(), 15);
        CoreHelper::CoreVars().SetMainParserLine(0);
#endif

        // Textboxes can make wait icons from the start (a loaded save rebuilds them).
        EXPECT_TRUE(GetWaitIconMaker());

        host.ShowErrorMessage("error box");
        host.ShowFatalMessage("fatal box");
        EXPECT_EQ(app.messages, (std::vector<std::string>{"error box", "fatal box"}));

        // After this the log host is fetched again instead of reusing the reference from above,
        // because the stop replaces the registration it came from.
        StopEngine();
        // Gone with the core: the lower layers are back to their defaults.
        EXPECT_FALSE(GetLogHost().CoreExists());
        EXPECT_EQ(GetLogHost().RunMode(), 0);
        EXPECT_FALSE(IsToolModeRunning());
        EXPECT_FALSE(GetWaitIconMaker());
    }
}

// Every layer's seams come from the start-up, managers or none (tool mode makes none); where the
// manager is missing they answer as if nothing were installed, and they go with the core. A
// manager made on its own installs nothing.
TEST_F(CoreMgrTest, StartUpRegistersEveryLayersSeamsAndTheyGoWithTheCore) {
    for (const int runMode : {kEditor, kTool}) {
        SCOPED_TRACE(runMode);
        const bool managers = runMode != kTool;
        test::FakeApp app(runMode);
        ASSERT_TRUE(StartEngine(app));
        // typeid on a reference gives the dynamic type. The base classes serve as the defaults, so
        // a type other than the base means that something was installed, and equality after the
        // stop means that the default is back.
        EXPECT_NE(typeid(GetTweenServices()), typeid(TweenServices));
        EXPECT_NE(typeid(GetScriptServices()), typeid(ScriptServices));
        EXPECT_TRUE(SysVarsSeams::Installed());
        const SceneHooks& hooks = GetSceneHooks();
        // Asserted before the hooks are called below, since a hook that is not installed cannot be
        // called.
        ASSERT_TRUE(hooks.parserMgrAvailable && hooks.parserExists && hooks.sendObjectLine && hooks.objTypeFromName);
        EXPECT_EQ(hooks.parserMgrAvailable(), managers);
        if (managers) {
            const auto parser = CParserMgr::GetInstance().CurParser();
            ASSERT_TRUE(parser);
            // The script services and the scene hook are two routes to one parser, so the id from
            // the first must be one that the second accepts.
            EXPECT_EQ(GetScriptServices().CurParserUniqueId(), parser->info.unique_id);
            EXPECT_TRUE(hooks.parserExists(parser->info.unique_id));
        } else {
            // Without managers the hooks are still installed, but they fall back to neutral
            // answers: -1 for no parser, false for an unknown one, 0 for a type and a push-out
            // distance of 0.
            EXPECT_EQ(GetScriptServices().CurParserUniqueId(), -1);
            EXPECT_FALSE(hooks.parserExists(0));
            EXPECT_EQ(hooks.objTypeFromName(L"bg"), 0);
            EXPECT_EQ(GetTweenServices().QueryPushOut(L"wall", CCollider(), L"").distance, 0.0f);
        }

        StopEngine();
        EXPECT_EQ(typeid(GetTweenServices()), typeid(TweenServices));
        EXPECT_EQ(typeid(GetScriptServices()), typeid(ScriptServices));
        EXPECT_FALSE(SysVarsSeams::Installed());
        EXPECT_FALSE(GetSceneHooks().parserExists || GetSceneHooks().objTypeFromName);
    }

    // Earlier start-ups may have left a collider manager; it is made anew either way.
    if (CColliderMgr::Exists()) CColliderMgr::DestroyInstance();
    CParserMgr::CreateInstance();
    CColliderMgr::CreateInstance();
    EXPECT_EQ(typeid(GetScriptServices()), typeid(ScriptServices));
    EXPECT_EQ(typeid(GetTweenServices()), typeid(TweenServices));
    EXPECT_FALSE(GetSceneHooks().parserExists);
    CParserMgr::DestroyInstance();
}

// The tween steps, the key look-up and the free-camera switch are the core's registrations: a
// start-up without those managers (tool mode) answers as if none were installed, one with them
// reaches them, and the close takes the steps away with the managers.
TEST_F(CoreMgrTest, ManagerSeamsAnswerOnlyWhileTheirManagerExists) {
    // Earlier start-ups may have left a tween manager; tool mode makes none.
    if (CTweenMgr::Exists()) CTweenMgr::DestroyInstance();
    {
        test::FakeApp app(kTool);
        ASSERT_TRUE(StartEngine(app));
        ASSERT_FALSE(CTweenMgr::Exists());
        // Inside this block the name hides the fixture's list of recorded steps. The reference is
        // used up to the stop; afterwards the steps are fetched anew.
        const TweenCtrlSteps& steps = GetTweenCtrlSteps();
        ASSERT_TRUE(steps.execTween && steps.IsFixedUpdateTween && steps.BindSourceParser &&
                    steps.release_parser_sync_cmd_state_if_needed);
        TweenInfo tween;
        // Marked as a synchronous command so that there would be something to release. With no
        // tween manager the release must still answer false, and the tween must not run.
        tween.isSyncCmd = true;
        EXPECT_EQ(steps.execTween(tween, 16.0), 0);
        EXPECT_FALSE(steps.IsFixedUpdateTween(tween));
        EXPECT_FALSE(steps.release_parser_sync_cmd_state_if_needed(tween));
        StopEngine();
        EXPECT_FALSE(GetTweenCtrlSteps().execTween);
    }

    test::FakeApp app(kEditor);
    ASSERT_TRUE(StartEngine(app));
    ASSERT_TRUE(CInputMgr::Exists() && CTweenMgr::Exists());
    EXPECT_TRUE(GetTweenCtrlSteps().execTween);
    // A camera manager left by an earlier test is used as it is. It is destroyed at the end only
    // if it was made here.
    const bool ownCamera = !CCameraMgr::Exists();
    if (ownCamera) CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
    CInputMgr& input = CInputMgr::GetInstance();
    ASSERT_TRUE(input.RegisterKeyTrigger(L"enter", KeyState::down, L"onEnter", L""));
    EXPECT_TRUE(input.HasKeyTrigger(L"enter", KeyState::down));
    // The keys steer the free camera while it is on: the script's triggers hold back.
    CCameraMgr::GetInstance().SetFreeCameraEnabled(true);
    EXPECT_FALSE(input.HasKeyTrigger(L"enter", KeyState::down));
    CCameraMgr::GetInstance().SetFreeCameraEnabled(false);
    EXPECT_TRUE(input.HasKeyTrigger(L"enter", KeyState::down));
    if (ownCamera) CCameraMgr::DestroyInstance();

    // CloseEngine is called explicitly because StopEngine does not destroy the tween manager. The
    // seam and its manager have to disappear together.
    Core().CloseEngine();
    EXPECT_FALSE(CTweenMgr::Exists());
    EXPECT_FALSE(GetTweenCtrlSteps().execTween);
    StopEngine();
}

// ---------------------------------------------------------------------------------------------
// Shut-down

TEST_F(CoreMgrTest, CloseEngineRunsOnceInOrderAndLeavesTheRestAlive) {
    test::FakeApp app(kEditor);
    ASSERT_TRUE(StartEngine(app));
    // The real application's exit closes the engine again while the core exists.
    app.onExit = [] { CoreMgr::GetInstance().CloseEngine(); };
    std::vector<std::string> ran;
    // One function goes into each queue before the close. The close drops the regular one; the
    // immediate one stays and runs when the queues are processed at the end, which is why ran
    // holds a single entry.
    Core().PushEventFunction(EventFunction(L"regular", [&] { ran.push_back("regular"); }), 2);
    Core().PushEventFunctionImmediate(EventFunction(L"immediate", [&] { ran.push_back("immediate"); }), 2);
    const std::size_t start = steps.size();

    Core().CloseEngine();
    // This call, like the one made from onExit, must add no steps and no second exit. The
    // comparison of the steps and the count of 1 cover both.
    Core().CloseEngine();

    // The read lines go into the global variables before they are saved: otherwise the
    // player's read-text progress of the session would be lost.
    EXPECT_EQ(Since(start), (Steps{"close: record read lines", "close: save global variables", "close: finish save writes",
                                   "close: finish log",
                                   "close: drop event functions", "close: drop novel states", "destroy CObjMgr",
                                   "destroy CInputMgr", "destroy CPickingMgr", "destroy CGameStateMgr", "destroy CCommandMgr",
                                   "destroy CCSVMgr", "destroy CParserMgr", "destroy CTweenMgr", "destroy CRenderMgr",
                                   "close: stop stream prefetch", "destroy CTextureMgr", "destroy CTilemapBufferMgr", "destroy CFontMgr", "destroy CAudioMgr", "destroy CShaderMgr", "destroy CBufferMgr",
                                   "destroy CColliderMgr", "destroy CPathfinderMgr",
                                   "destroy CLogMgr"}));
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_FALSE(CCommandMgr::Exists());
    EXPECT_FALSE(CParserMgr::Exists());
    EXPECT_FALSE(CObjMgr::Exists());
    EXPECT_FALSE(CLogMgr::Exists());
    EXPECT_TRUE(CTimeMgr::Exists());
    EXPECT_TRUE(CVNLayerMgr::Exists());
    EXPECT_TRUE(CStreamLoadMgr::Exists());
    EXPECT_EQ(CoreHelper::VNStateCount(), 0);
    Core().ProcessEventFunctionQueues(true);
    EXPECT_EQ(ran, (std::vector<std::string>{"immediate"}));

    // Closed for the whole process, whichever core asks.
    test::FakeApp other(kEditor);
    CoreMgr::DestroyInstance();
    // A new core has no observer, so it is set again. Without it an unchanged step count would
    // prove nothing.
    CoreMgr::CreateInstance(&other).SetStepObserver([this](const char* step) { steps.push_back(step); });
    const std::size_t afterClose = steps.size();
    Core().CloseEngine();
    EXPECT_EQ(steps.size(), afterClose);
    EXPECT_EQ(other.exitCalls, 0);
}

TEST_F(CoreMgrTest, CloseEngineWritesTheGlobalVariablesAsTheyAreAtTheClose) {
    test::FakeApp app(kEditor);
    ASSERT_TRUE(StartEngine(app));
    // Never recorded by saveGlobalVars: the close records before it writes.
    CoreHelper::ScriptVars().Variables.getCurValForWrite().Write()[L"ending_seen"] = VNVar(1.0f, VNVarRange::GLOBAL);
    Core().CloseEngine();

    // With the manager gone, the value can be confirmed only from the file. Reading the XML back
    // shows that the close really wrote it.
    EXPECT_FALSE(CGameStateMgr::Exists());
    pugi::xml_document doc;
    ASSERT_TRUE(NHelperXML::LoadFileFromWriteDirectory(doc, NHelperXML::GetGlobalVariablesFilepath()));
    EXPECT_STREQ(doc.child("GlobalVars").child("vnvar").attribute("name").value(), "ending_seen");
}

TEST_F(CoreMgrTest, CloseEngineDoesNothingInToolMode) {
    test::FakeApp app(kTool);
    ASSERT_TRUE(StartEngine(app));
    const std::size_t start = steps.size();
    Core().CloseEngine();
    EXPECT_EQ(steps.size(), start);
    EXPECT_EQ(app.exitCalls, 0);
    EXPECT_EQ(CoreHelper::VNStateCount(), 1);
}

TEST_F(CoreMgrTest, CloseRequestClosesOnTheNextTickInsteadOfTicking) {
    test::FakeApp app(kEditor);
    ASSERT_TRUE(StartEngine(app));
    CoreHelper::CoreVars().closeRequested = true;
    // Five milliseconds is longer than the 2 ms update lapse, so an ordinary tick would be due.
    // The missing manager step is therefore caused by the close request and not by the clock.
    clock.AdvanceMs(5);
    const std::size_t start = steps.size();
    Core().Update(false);
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_EQ(Since(start).front(), "close: record read lines");
    EXPECT_FALSE(Ran("tick: update managers"));
}

// ---------------------------------------------------------------------------------------------
// Tick

class CoreTickTest : public CoreMgrTest {
protected:
    // Runs an editor engine for each tick test. Play mode is off at this point, so tests that need
    // scene objects or triggers to run as in play switch it on themselves.
    void SetUp() override {
        CoreMgrTest::SetUp();
        ASSERT_TRUE(StartEngine(app));
        // A first ordinary tick, so that every test starts from fresh clocks.
        clock.AdvanceMs(5);
        Core().Update(false);
        steps.clear();
    }

    // A value under the 2 ms update lapse makes Update wait for the rest by itself. A larger one
    // makes the tick due at once, with about that much time as its delta.
    void TickAfter(double ms) {
        clock.AdvanceMs(ms);
        Core().Update(false);
    }
    // The manager update is the marker of a full tick: ticks that are skipped, paused, not ready
    // or used for closing do not record it.
    bool Ticked() const { return Ran("tick: update managers"); }

    // Outlives the engine: TearDown destroys the core, which keeps this address, before the
    // members of the fixture are destroyed.
    test::FakeApp app{kEditor};
    DebugText debugText;
};

TEST_F(CoreTickTest, WaitsForTheUpdateLapseBySleepingNotSpinning) {
    // Taken before the half millisecond passes, so the bounds cover the whole lapse: 0.5 ms from
    // the test plus about 1.5 ms of waiting inside Update. The upper bound leaves 0.2 ms for
    // overshooting.
    const std::int64_t before = clock.NowNs();
    clock.AdvanceMs(0.5);
    Core().Update(false);
    // 500 updates per second: the tick starts 2 ms after the previous one, not earlier.
    EXPECT_GE(clock.NowNs() - before, 2'000'000);
    EXPECT_LT(clock.NowNs() - before, 2'200'000);
    // A single sleep has to cover nearly all of the wait, with at most a few yields for the
    // remainder. A loop that only spun would show many yields and no sleep.
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_LE(clock.yields, 8);
    EXPECT_TRUE(Ticked());

    // An immediate tick neither waits nor counts a frame.
    steps.clear();
    // The delta and the time are noted before the immediate tick. Both must be unchanged
    // afterwards, while the manager step shows that the work was still done.
    const double delta = Time().GetDeltaUpdateMs();
    const std::int64_t at = clock.NowNs();
    Core().Update(true);
    EXPECT_EQ(clock.NowNs(), at);
    EXPECT_EQ(Time().GetDeltaUpdateMs(), delta);
    EXPECT_TRUE(Ticked());
}

TEST_F(CoreTickTest, LongDelayFramesAreSkippedAtMostThreeInARow) {
    TickAfter(1200);
    EXPECT_FALSE(Ticked());
    EXPECT_TRUE(debugText.Has("skipping odd long-delay frame. delta-ms: 1200. count: 1\n"));
    // The clocks were reset, so the next tick is short and runs.
    TickAfter(5);
    EXPECT_TRUE(Ticked());
    // If the skipped frame had not reset the clocks, this delta would contain the 1200 ms as well
    // and the tick would count as long again.
    EXPECT_EQ(Time().GetDeltaUpdateMs(), 5.0);

    steps.clear();
    for (int count = 1; count <= 3; ++count) {
        // The delta is capped at 1500 before it is logged, so 2000 ms shows up as 1500 in the
        // message and later as the delta of the tick that runs.
        TickAfter(2000);
        EXPECT_FALSE(Ticked()) << count;
        EXPECT_TRUE(debugText.Has("delta-ms: 1500. count: " + std::to_string(count) + "\n")) << count;
    }
    // The fourth runs, with its delta capped; and so does the next, as the count stays at 3.
    TickAfter(2000);
    EXPECT_TRUE(Ticked());
    EXPECT_EQ(Time().GetDeltaUpdateMs(), 1500.0);
    steps.clear();
    // 1100 ms also counts as long. It runs here because three skips were already used; the same
    // lapse is skipped further down, once a short tick has cleared the count.
    TickAfter(1100);
    EXPECT_TRUE(Ticked());
    // A short tick starts the count again.
    TickAfter(5);
    steps.clear();
    TickAfter(1100);
    EXPECT_FALSE(Ticked());
    EXPECT_TRUE(debugText.Has("delta-ms: 1100. count: 1\n"));
}

TEST_F(CoreTickTest, DeltaCappedToTheFixedStepNeverSkips) {
    // With this flag the delta is cut to the fixed step of 20 ms before the long-delay test looks
    // at it. 1200 ms therefore no longer counts as long, and even five such ticks in a row run.
    CoreHelper::CoreVars().cap_update_dt_to_fixed_update_dt = true;
    for (int i = 0; i < 5; ++i) {
        steps.clear();
        TickAfter(1200);
        EXPECT_TRUE(Ticked()) << i;
        EXPECT_EQ(Time().GetDeltaUpdateMs(), 20.0);
    }
}

TEST_F(CoreTickTest, PerTickWorkRunsInItsOrderWithFixedStepsBeforeTheDeferredFunctions) {
    // The function writes into the same list as the observer, so its place shows when it ran:
    // right after the step that processes the queues, and after the fixed steps.
    Core().PushEventFunction(EventFunction(L"f", [this] { steps.push_back("event function"); }), 2);
    TickAfter(20);
    EXPECT_EQ(steps, (Steps{"tick: input end frame", "tick: update managers", "tick: objects first", "tick: free camera", "tick: collider prepare", "tick: tile maps", "tick: objects",
                            "tick: tweens", "tick: picking", "tick: colliders", "tick: path finder", "tick: novel layer", "fixed: pressed key triggers", "fixed step",
                            "fixed: collider check", "tick: key triggers", "tick: remove dead",
                            "tick: input start frame", "tick: event functions", "event function"}));
    // Before a fixed lapse has passed no fixed step is due.
    steps.clear();
    // 5 ms is below the fixed lapse of 20 ms, so the three entries that start with fixed disappear
    // and the rest keeps its order.
    TickAfter(5);
    EXPECT_EQ(steps, (Steps{"tick: input end frame", "tick: update managers", "tick: objects first", "tick: free camera", "tick: collider prepare", "tick: tile maps", "tick: objects",
                            "tick: tweens", "tick: picking", "tick: colliders", "tick: path finder", "tick: novel layer", "tick: key triggers", "tick: remove dead",
                            "tick: input start frame", "tick: event functions"}));
}

TEST_F(CoreTickTest, AHeldKeysTriggerRunsOnceInEveryTickWithADueFixedStep) {
    CoreHelper::CoreVars().gameplaymode = true;
    // The variable must exist before the trigger adds to it. It is a script variable because the
    // trigger itself is a line of script and can count its own runs that way.
    ASSERT_EQ(ParseHandler(L"temp_globalvar hits = 0", 1).ParseLine(0), CommandResult::success);
    CInputMgr& input = CInputMgr::GetInstance();
    ASSERT_TRUE(input.RegisterKeyTrigger(L"space", KeyState::pressed, L"temp_globalvar hits += 1", L""));
    input.UpdateKmrKeyState(L"space", false);
    // One second of ticks at 500 per second, against 50 fixed steps per second.
    int fixedTicks = 0;
    // 500 ticks of 2 ms make 1000 ms, and a step every 20 ms gives 50. The bounds of 49 and 51
    // allow for where the first step falls between the ticks.
    for (int tick = 0; tick < 500; ++tick) {
        steps.clear();
        TickAfter(2);
        if (Ran("fixed step")) ++fixedTicks;
    }
    const std::wstring hits = CVarParserMgr::GetInstance().GetVarParser()->Evaluate(L"hits", false)->ToString();
    // The key is "pressed" from its third tick on; every tick with a due step then runs the
    // trigger once, and no other tick does.
    EXPECT_GE(fixedTicks, 49);
    EXPECT_LE(fixedTicks, 51);
    EXPECT_EQ(hits, std::to_wstring(fixedTicks)) << fixedTicks;
}

// A scene object that writes its phases among the core's steps.
struct sTickState : NState_Abstract {};
// Calls the base phase first and then records its name and the phase in the list the core's
// observer writes to, so object phases and core steps form one sequence. The list is held by
// reference, so the object must not run a phase after the fixture is gone.
class TickObject : public StateObj<sTickState> {
public:
    TickObject(std::wstring name, Steps& steps) : StateObj(NType::empty, std::move(name)), _steps(steps) {}
    void Update_First() override {
        StateObj::Update_First();
        Record("first");
    }
    void Update() override {
        StateObj::Update();
        Record("update");
    }
    void Update_Fixed() override {
        StateObj::Update_Fixed();
        Record("fixed");
    }
    void Update_Last() override {
        StateObj::Update_Last();
        Record("last");
    }

private:
    void Record(const char* phase) { _steps.push_back(NHelper::WStringToUtf8(GetName()) + " " + phase); }
    Steps& _steps;
};

// Reads the names from the root's current state, so a test can see which objects are still
// attached after a tick, in child order.
std::vector<std::wstring> RootChildNames() {
    std::vector<std::wstring> names;
    CNode* node = CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    for (const auto& child : node->GetChildren()) names.push_back(child->GetName());
    return names;
}

TEST_F(CoreTickTest, SceneObjectsRunEachPhaseOncePerTickAndTheDeadLeaveAtItsEnd) {
    CoreHelper::CoreVars().gameplaymode = true;
    auto kept = std::make_shared<TickObject>(L"kept", steps);
    auto gone = std::make_shared<TickObject>(L"gone", steps);
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(kept));
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(gone));
    // Destroyed before the tick but still attached to the root. It must not record a phase, and it
    // has to leave at the remove-dead step, which the final look at the root's children confirms.
    ASSERT_TRUE(gone->Destroy());
    steps.clear();

    TickAfter(20);
    // The last phase of an object runs in Draw and not in Update, so both calls are needed to see
    // all four phases. The request makes sure that the draw is not left out as unchanged.
    RequestFrame();
    Core().Draw(false);
    EXPECT_EQ(steps, (Steps{"tick: input end frame", "tick: update managers", "tick: objects first", "kept first",
                            "tick: free camera", "tick: collider prepare", "tick: tile maps", "tick: objects", "kept update", "tick: tweens", "tick: picking", "tick: colliders", "tick: path finder", "tick: novel layer",
                            "fixed: pressed key triggers", "fixed step", "kept fixed", "fixed: collider check",
                            "tick: key triggers", "tick: remove dead", "tick: input start frame",
                            "tick: event functions", "draw: objects last", "kept last",
                            "draw: camera matrices", "draw: render", "draw: present"}));
    EXPECT_EQ(RootChildNames(), std::vector<std::wstring>{L"kept"});
}

// The start-up registers how the queues learn that an object lives: an object's function runs
// while the object exists and is dropped without it.
TEST_F(CoreTickTest, ObjectEventFunctionsRunOnlyWhileTheirObjectExists) {
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<TickObject>(L"hero", steps)));
    std::vector<std::wstring> ran;
    // Each function captures the pointer by value. It points to a string literal, which stays
    // valid after the loop, when the queues are processed.
    for (const wchar_t* name : {L"hero", L"nobody"}) {
        Core().PushEventFunctionImmediate(EventFunction::ForObject(name, [&ran, name] { ran.emplace_back(name); }), 2);
    }
    Core().ProcessEventFunctionQueues(true);
    EXPECT_EQ(ran, std::vector<std::wstring>{L"hero"});
}

TEST_F(CoreTickTest, ObjectBuiltinsFindObjectsOfTheSceneByPattern) {
    for (const wchar_t* name : {L"bg_1", L"bg_2", L"hero"}) {
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<TickObject>(name, steps)));
    }
    Calc::VarParser& parser = *CVarParserMgr::GetInstance().GetVarParser();
    // Evaluates an expression and collects the items of the resulting list as text. A result that
    // is not a list gives an empty vector.
    auto names = [&](const wchar_t* expression) {
        std::vector<std::wstring> found;
        const Calc::TokenPtr value = parser.Evaluate(expression, false);
        if (const auto* list = dynamic_cast<const Calc::ListToken*>(value.get())) {
            for (const auto& item : list->list) found.push_back(item->ToString());
        }
        return found;
    };
    EXPECT_EQ(names(L"kmGetNames(\"bg_.*\")"), (std::vector<std::wstring>{L"bg_1", L"bg_2"}));
    EXPECT_EQ(names(L"kmGetNames(\"villain\")"), std::vector<std::wstring>{});
    // The pattern has to cover the whole name: "her." matches the four letters of hero, while
    // "her" in the next check leaves one letter over and finds nothing.
    EXPECT_EQ(parser.Evaluate(L"kmExistsObj(\"her.\")", false)->ToString(), L"true");
    EXPECT_EQ(parser.Evaluate(L"kmExistsObj(\"her\")", false)->ToString(), L"false");
}

// How often the release of unused resources was logged so far.
long Releases() {
    // The flush brings pending messages into the in-memory log before it is searched. The search
    // goes on one character after each hit, so each occurrence is counted once.
    FlushLog();
    const std::wstring log = CLogMgr::GetInstance().TakeMemoryLog(false);
    long count = 0;
    for (std::size_t at = log.find(L"Release_UnusedResources."); at != std::wstring::npos;
         at = log.find(L"Release_UnusedResources.", at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(CoreTickTest, RemovingTheDeadReleasesUnusedResourcesOnlyAboveTheAutomaticBound) {
    // With 2,000,000 tracked bytes, a bound of 1,000,000 is exceeded and 5,000,000 is not. A bound
    // of 0 turns the automatic release off, although any use would be above it, and management 1
    // ignores the bound altogether.
    struct Case {
        const char* name;
        std::uint8_t management;
        std::uint64_t boundBytes;
        bool released;
    };
    // Megabytes, so that the few bytes of script the loader holds do not count.
    const Case cases[] = {{"above the bound", 2, 1'000'000, true},
                          {"no bound", 2, 0, false},
                          {"bound not reached", 2, 5'000'000, false},
                          {"manual management", 1, 1'000'000, false}};
    CoreHelper::CoreVars().gameplaymode = true;
    // Given back however the test ends: the count is process-wide.
    struct HeldResources {
        HeldResources() { AddTrackedMemory(2'000'000); }
        ~HeldResources() { RemoveTrackedMemory(2'000'000); }
    } held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreHelper::CoreVars().sysMemoryManagementType = c.management;
        CoreHelper::AssetVars().releaseUnusedMemoryAutoBound.getCurValForWrite() = c.boundBytes;
        // The release goes with the removal of dead objects, so each round needs a new one;
        // without it the cases that expect no release would pass for the wrong reason.
        auto dead = std::make_shared<TickObject>(L"dead", steps);
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(dead));
        ASSERT_TRUE(dead->Destroy());
        // The log keeps the messages of earlier rounds, so the difference is checked and not the
        // total.
        const long before = Releases();
        TickAfter(5);
        EXPECT_EQ(Releases() - before, c.released ? 1 : 0);
        EXPECT_TRUE(RootChildNames().empty());
    }
}

TEST_F(CoreTickTest, PausedAndNotReadyTicksRunNothingAndKeepOnlyEngineFunctions) {
    struct Case {
        const char* name;
        bool paused;
        bool ready;
        const char* branch;
    };
    const Case cases[] = {{"paused", true, true, "tick: paused"}, {"not ready", false, false, "tick: not ready"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ran;
        // Three kinds in two queues make six functions. After the tick only the engine kind is
        // left, once in each queue, which gives the two entries expected below.
        for (int kind : {EventFunctionKind::general, EventFunctionKind::engine, EventFunctionKind::input}) {
            EventFunction function(L"f" + std::to_wstring(kind), [&ran, kind] { ran.push_back(kind); });
            function.kind = kind;
            Core().PushEventFunction(function, 2);
            Core().PushEventFunctionImmediate(function, 2);
        }
        CoreHelper::CoreVars().engineState = c.paused ? EngineState::paused : EngineState::normal;
        novelReady = c.ready;
        steps.clear();

        // 100 ms would be enough for a full tick with fixed steps. The single branch entry
        // therefore shows that the tick ended early and not that nothing was due.
        TickAfter(100);
        EXPECT_EQ(steps, (Steps{c.branch}));
        EXPECT_TRUE(ran.empty());
        // The tick itself runs none of the functions. Processing the queues by hand shows which of
        // them it kept.
        Core().ProcessEventFunctionQueues(true);
        EXPECT_EQ(ran, (std::vector<int>{EventFunctionKind::engine, EventFunctionKind::engine}));
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed steps

TEST_F(CoreTickTest, FixedStepsCatchUpWithinLimits) {
    // Describes one catch-up: the time that passed, how long a step takes, the method, and then
    // the expected steps, clock movement and messages.
    struct Case {
        const char* name;
        double afterMs;
        double stepMs;  // how long one step takes
        std::uint8_t method;
        long steps;
        bool colliderCheck;
        std::int64_t clockMovesMs;
        std::vector<std::string> messages;
    };
    // At 20 ms a step, 100 ms makes five due. When each step takes 6 ms, the run stops after two,
    // yet the clock moves the full 100, so the rest is dropped instead of owed. At 4100 ms no step
    // runs and the clock still moves on. Method 1 runs one step and leaves the clock where it was.
    const Case cases[] = {
        {"one lapse", 20, 0, 0, 1, true, 20, {}},
        {"fast catch-up", 100, 0, 0, 5, true, 100, {"IsTimeToFixedUpdate count: 5. catchup-delay: 100ms\n"}},
        {"slow catch-up",
         100,
         6,
         0,
         2,
         true,
         100,
         {"IsTimeToFixedUpdate count: 5. catchup-delay: 100ms\n", "consecutive fixed updates, stopped at: 2\n",
          "IsTimeToFixedUpdate count: 2 (actual)\n"}},
        {"given up", 4100, 0, 0, 0, false, 4100, {"skipping fixed update due to dt_ms_from_now high. value: 4100\n"}},
        {"one step per update", 100, 0, 1, 1, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreHelper::CoreVars().FixedUpdateMethod = c.method;
        // Each round starts with clocks that stand at the present, so time left over from the
        // previous case cannot add steps to this one.
        Time().ResetClocks();
        // Replaces the fixture's observer. It records as before, but also advances the clock
        // inside each fixed step, which is how a slow step is imitated.
        Core().SetStepObserver([&](const char* step) {
            steps.push_back(step);
            if (std::string(step) == "fixed step") clock.AdvanceMs(c.stepMs);
        });
        steps.clear();
        const std::int64_t fixedClock = Time().GetFixedUpdateClock();

        clock.AdvanceMs(c.afterMs);
        Core().FixedUpdate();
        EXPECT_EQ(Count("fixed step"), c.steps);
        EXPECT_EQ(Ran("fixed: collider check"), c.colliderCheck);
        // The clock counts nanoseconds and the table milliseconds, hence the factor: 20 ms becomes
        // 20,000,000.
        EXPECT_EQ(Time().GetFixedUpdateClock() - fixedClock, c.clockMovesMs * 1'000'000);
        for (const std::string& message : c.messages) EXPECT_TRUE(debugText.Has(message)) << message;
    }
}

// ---------------------------------------------------------------------------------------------
// Draw

TEST_F(CoreTickTest, DrawRateIsCappedAndFollowsTestPlayInTheEditor) {
    struct Case {
        const char* name;
        bool gameplaymode;
        double lapseMs;
    };
    // The editor draws 30 frames per second and test play 120, so the lapses are about 33.3 and
    // 8.3 ms. The run mode is the same in both cases; the play flag alone decides.
    const Case cases[] = {{"editing", false, 1000.0 / 30}, {"test play", true, 1000.0 / 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreHelper::CoreVars().gameplaymode = c.gameplaymode;
        clock.AdvanceMs(100);
        RequestFrame();
        Core().Draw(false);
        const int swaps = app.swaps;
        // Something changed at once: the frame still waits for the draw lapse.
        RequestFrame();
        // Half a millisecond short of the lapse, then half a millisecond past it: while editing
        // the first draw comes at about 32.8 ms and is held, and the second at 33.8 ms goes
        // through.
        clock.AdvanceMs(c.lapseMs - 0.5);
        Core().Draw(false);
        EXPECT_EQ(app.swaps, swaps);
        clock.AdvanceMs(1);
        Core().Draw(false);
        EXPECT_EQ(app.swaps, swaps + 1);
    }
}

TEST_F(CoreTickTest, DrawSkipsHiddenWindowsAndTheRenderSwitchAndHoldsScreenshots) {
    clock.AdvanceMs(100);
    app.visible = false;
    Core().Draw(false);
    app.visible = true;
    CoreHelper::CoreVars().renderSwitch = false;
    // The window is visible again and the draw is immediate, so what holds this one back is the
    // render switch. The draw before it was held back by the hidden window.
    Core().Draw(true);
    EXPECT_FALSE(Ran("draw: render"));
    EXPECT_EQ(app.swaps, 0);
    CoreHelper::CoreVars().renderSwitch = true;

    // A screenshot is drawn at once and never shown.
    RequestFrame();
    // An ordinary frame first, so that the draw lapse has only just begun. The screenshot that
    // follows without any time passing then shows that it ignores the draw rate.
    Core().Draw(false);
    steps.clear();
    CoreHelper::CoreVars().engineState = EngineState::screenshot;
    Core().Draw(true);
    EXPECT_EQ(steps, (Steps{"draw: objects last", "draw: camera matrices", "draw: render"}));
    // The swap count still comes from the ordinary frame: the screenshot's steps end with the
    // render and have no present.
    EXPECT_EQ(app.swaps, 1);

    // Paused, frames are still drawn at the draw rate.
    CoreHelper::CoreVars().engineState = EngineState::paused;
    clock.AdvanceMs(100);
    RequestFrame();
    Core().Draw(false);
    EXPECT_EQ(app.swaps, 2);
    // No time has passed since the last frame, so this request has to wait. Pausing does not lift
    // the draw rate.
    RequestFrame();
    Core().Draw(false);
    EXPECT_EQ(app.swaps, 2);
}

TEST_F(CoreTickTest, AnUnchangedPictureIsDrawnAgainOnlyAfterTheFallbackLapse) {
    clock.AdvanceMs(100);
    RequestFrame();
    Core().Draw(false);
    ASSERT_EQ(app.swaps, 1);

    // Nothing asked for a frame: the one on screen stays, however often the loop comes.
    for (int i = 0; i < 10; ++i) {
        // 40 ms is longer than the editor's draw lapse of about 33 ms, so the rate would allow
        // each of these draws. What holds them back is that no frame was requested.
        clock.AdvanceMs(40);
        Core().Draw(false);
    }
    EXPECT_EQ(app.swaps, 1);
    // The fallback draw, kFallbackDrawMs after the last one.
    clock.AdvanceMs(CoreMgr::kFallbackDrawMs - 400 + 1);
    // The loop used up 400 ms of the fallback lapse, and the line above added the remainder plus
    // one. This draw is 1 ms past it and goes through without a request.
    Core().Draw(false);
    EXPECT_EQ(app.swaps, 2);

    // A change is drawn at the next draw the rate allows (30 per second in the editor).
    clock.AdvanceMs(40);
    RequestFrame();
    Core().Draw(false);
    EXPECT_EQ(app.swaps, 3);

    // A save screenshot leaves the change it did not show owed to the screen.
    clock.AdvanceMs(40);
    RequestFrame();
    CoreHelper::CoreVars().engineState = EngineState::screenshot;
    Core().Draw(true);
    CoreHelper::CoreVars().engineState = EngineState::normal;
    EXPECT_EQ(app.swaps, 3);
    clock.AdvanceMs(40);
    // There is no new request here. The draw happens because the one made before the screenshot is
    // still open; had the screenshot used it up, the count would stay at 3.
    Core().Draw(false);
    EXPECT_EQ(app.swaps, 4);

    // The reference mode draws whenever the rate allows.
    CoreMgr::SetDrawEveryTick(true);
    clock.AdvanceMs(40);
    Core().Draw(false);
    // The switch is static and would stay on for the tests that follow, so it is turned off as
    // soon as the draw is done.
    CoreMgr::SetDrawEveryTick(false);
    EXPECT_EQ(app.swaps, 5);
}

TEST_F(CoreTickTest, AQuietTickWaitsForInputUpToTheQuietLapseAndABusyOneDoesNot) {
    // The last frame took what was asked for: the next tick may wait for input.
    RequestFrame();
    TickAfter(100);
    Core().Draw(false);
    // The wait depends on there being no open request. If the draw had left one, the next tick
    // would not wait and the size check below would fail for another reason.
    ASSERT_FALSE(IsFrameRequested());
    app.inputWaits.clear();
    steps.clear();
    TickAfter(1);
    ASSERT_EQ(app.inputWaits.size(), 1u);
    // The wait offered is what is left of the quiet lapse: 1 ms has already passed, so
    // kQuietTickMs - 1 remains. The application gets this as a limit, since input may end the wait
    // earlier.
    EXPECT_NEAR(app.inputWaits[0], CoreMgr::kQuietTickMs - 1, 0.01);
    EXPECT_TRUE(Ticked());

    // Something waits to be drawn: the tick comes at the update lapse, without waiting.
    app.inputWaits.clear();
    RequestFrame();
    TickAfter(1);
    EXPECT_TRUE(app.inputWaits.empty());

    // A quiet lapse already over needs no wait either.
    TakeFrameRequest();
    app.inputWaits.clear();
    TickAfter(CoreMgr::kQuietTickMs + 1);
    EXPECT_TRUE(app.inputWaits.empty());
}

TEST_F(CoreTickTest, WhileTheReaderIsBusyFramesLeaveItMostOfTheTime) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    if (!parsers.HasMainParser()) {
        // A reading pass needs a main parser, so one is made from a line of text if the start-up
        // left none. The real reading is replaced below, so its content does not matter.
        ASSERT_TRUE(parsers.InitWithParser(Parser::CreateFromText(L"main.txt", NFilepath(L"Scripts/main.txt"), L"a\n", 1)));
    }
    // A pass that reads until its budget is spent, lines still to come, or one that runs out.
    bool linesLeft = true;
    parsers.SetParserContinue([&](Parser&, double) {
        while (linesLeft && !CParserMgr::GetInstance().IsReadBudgetExceeded()) clock.AdvanceMs(1);
    });
    const auto readPass = [&] {
        Time().AddUpdateFrame();
        parsers.Continue(16);
    };
    double drawCostMs = 10;
    // The cost is spent inside the swap, so the core measures it as part of the frame. The
    // variable is read at each swap, which lets the test make later frames dearer.
    app.onSwap = [&] { clock.AdvanceMs(drawCostMs); };
    std::int64_t drawnAt = clock.NowNs();
    // Draws once the clock stands `ms` after the start of the last frame drawn.
    const auto drawAt = [&](double ms) {
        // Moves the clock by the difference between the target and the time since the last drawn
        // frame began. Time already used by that frame's cost or by a reading pass is thereby
        // counted. A draw that is held leaves drawnAt alone, so the next call measures from the
        // same frame.
        clock.AdvanceMs(ms - static_cast<double>(clock.NowNs() - drawnAt) / 1e6);
        const int before = app.swaps;
        const std::int64_t start = clock.NowNs();
        RequestFrame();
        Core().Draw(false);
        if (app.swaps == before) return false;
        drawnAt = start;
        return true;
    };
    ASSERT_TRUE(drawAt(100));

    readPass();
    ASSERT_TRUE(parsers.IsReaderBusy());
    // A cheap frame: the next comes kBusyDrawLapseMs after it.
    EXPECT_FALSE(drawAt(CoreMgr::kBusyDrawLapseMs - 1));
    // Set before the draw but without effect on when it comes: that depends on the cheap frame
    // before it. This frame is the first dear one and decides the wait for the next.
    drawCostMs = 60;
    EXPECT_TRUE(drawAt(CoreMgr::kBusyDrawLapseMs + 1));
    // A dear one: the reader gets kBusyReadPerDraw times its cost before the next.
    const double lapseMs = (1 + CoreMgr::kBusyReadPerDraw) * drawCostMs;
    readPass();
    EXPECT_FALSE(drawAt(lapseMs - 1));
    EXPECT_TRUE(drawAt(lapseMs + 1));

    // Once the reader ran out of lines, a change is drawn at the draw rate again.
    linesLeft = false;
    readPass();
    ASSERT_FALSE(parsers.IsReaderBusy());
    EXPECT_TRUE(drawAt(1000.0 / 30 + 1));
}

TEST_F(CoreTickTest, FrozenPreviewDrawsNothingUntilItIsOnAgain) {
    clock.AdvanceMs(100);
    CoreHelper::CoreVars().previewDrawEnabled = false;
    steps.clear();
    // Even an immediate draw is held back. The step list stays empty, so the last phase of the
    // objects does not run either while the preview is frozen.
    Core().Draw(true);
    Core().Draw(false);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(app.swaps, 0);

    CoreHelper::CoreVars().previewDrawEnabled = true;
    RequestFrame();
    // No further time is needed: the 100 ms from the beginning were not used up by the frozen
    // draws, so the first requested frame comes at once.
    Core().Draw(false);
    EXPECT_TRUE(Ran("draw: render"));
    EXPECT_EQ(app.swaps, 1);
}

TEST_F(CoreMgrTest, StandaloneTitleCarriesTheRatesAndMemoryWhenAsked) {
    struct Case {
        bool fps;
        bool ram;
        const char* tail;
    };
    // The four combinations of the two flags. With both on, the rates and the memory share one
    // pair of brackets; with neither, the title ends after the engine name and its space.
    const Case cases[] = {{false, false, ""},
                          {true, false, "(fps render: 0 update: 0)"},
                          {false, true, "(RAM: 0mb)"},
                          {true, true, "(fps render: 0 update: 0 RAM: 0mb)"}};
    test::FakeApp app(kStandalone);
    ASSERT_TRUE(StartEngine(app));
    // The accented letter is one wide character here and the two bytes c3 a9 in the expected
    // title, which shows that the title reaches the application as UTF-8.
    CoreHelper::CoreVars().novelTitle = std::wstring(L"Novel \u00e9");
    // The suffix is placed directly behind the novel's title, so it brings its own leading space.
    CoreHelper::DisplayVars().title_suffix.getCurValForWrite() = L" ch1";
    for (const Case& c : cases) {
        CoreHelper::CoreVars().displayFPS = c.fps;
        CoreHelper::CoreVars().displayRAM = c.ram;
        // 5 ms is past the update lapse, so each round gets a regular tick, and the title is built
        // again with the flags just set.
        clock.AdvanceMs(5);
        Core().Update(false);
        EXPECT_EQ(app.title, std::string("Novel \xc3\xa9 ch1 - Kesmar (Tovra Engine) ") + c.tail);
    }
}

} // namespace
} // namespace kmr

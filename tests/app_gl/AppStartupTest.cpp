// Run modes, start-up and its failures, the window options, the icon, closing.

#include <deque>

#include <SDL2/SDL.h>

#include "AppTestSupport.h"
#include "runtime/CoreHelper.h"
#include "script/ExternScriptMgr.h"
#include "script/ScriptEvents.h"
#include "state/SysVars.h"

namespace kmr::test {
namespace {

using AppStartupTest = AppFixture;

const char kPlainSettings[] = "NovelTitle=\"Sample\" Width=\"640\" Height=\"360\"";

TEST_F(AppStartupTest, RunModesDecideWhoStartsTheEngine) {
    struct Case {
        std::int32_t runMode;
        bool startsInConstructor;
        bool createsManagers;  // tool mode starts the core without any
        bool playMode;
    };
    const Case cases[] = {{1, true, true, true}, {2, false, true, false}, {3, true, false, false}, {4, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runMode);
        RecordingServices services;
        StartGame(kPlainSettings, c.runMode);
        EXPECT_EQ(app->IsInitialised(), c.startsInConstructor);
        EXPECT_EQ(app->hasWindow(), c.startsInConstructor);
        EXPECT_EQ(CoreMgr::Exists(), c.startsInConstructor);
        EXPECT_EQ(CoreHelper::CoreVars().runMode.load(), c.runMode);
        if (!c.startsInConstructor) {
            // The host starts it.
            EXPECT_TRUE(app->Init(CoreApp::MyApp::Arguments{}));
            EXPECT_TRUE(app->hasWindow());
        }
        EXPECT_TRUE(CoreMgr::GetInstance().IsInitialised());
        EXPECT_EQ(CTimeMgr::Exists(), c.createsManagers);
        // The built-in programs are ready before the first draw.
        EXPECT_EQ(CShaderMgr::Exists() ? CShaderMgr::GetInstance().GetCachedCount() : 0u, c.createsManagers ? 4u : 0u);
        EXPECT_EQ(CoreHelper::CoreVars().gameplaymode.load(), c.playMode);
        // The start-up bound goes through the script command into the system state; without
        // managers (tool mode) it stays with the application's services.
        if (c.createsManagers) {
            EXPECT_GT(CoreHelper::AssetVars().releaseUnusedMemoryAutoBound.getCurVal(true), 0u);
        } else {
            EXPECT_GT(services.memoryBound, 0);
        }
        EXPECT_FALSE(app->isTextInputActive());
        EXPECT_TRUE(boxes.empty());
        // Tool mode writes no log line; the others name their run mode in the log's header.
        CLogMgr::DestroyInstance();
        const std::string log = ReadWholeFile(writeDir / "debug.txt");
        if (c.runMode == 3) {
            EXPECT_EQ(log.find("Engine Usage"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("Engine Usage: " + std::to_string(c.runMode)), std::string::npos) << log;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AppStartupTest, InitRunsOncePerProcess) {
    CaptureDebugOutput();
    StartGame(kPlainSettings, 2);
    ASSERT_TRUE(app->Init(CoreApp::MyApp::Arguments{}));
    void* window = app->nativeWindow();

    EXPECT_FALSE(app->Init(CoreApp::MyApp::Arguments{}));
    EXPECT_NE(DebugOutput().find("FAILED CHECK: !s_started"), std::string::npos);
    EXPECT_EQ(app->nativeWindow(), window);
    // The check's own report is the only box: start-up shows none for a repeated call.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message.rfind("FAILED CHECK: !s_started", 0), 0u) << boxes[0].message;
}

TEST_F(AppStartupTest, MissingSettingsIsFatal) {
    FixDirectories();
    app = std::make_unique<TestApp>(CoreApp::MyApp::Arguments{}, 1);

    EXPECT_FALSE(app->IsInitialised());
    EXPECT_FALSE(app->hasWindow());
    EXPECT_TRUE(app->isExiting());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Kesmar FATAL (16.7.1)          ");
    const std::string expected = "settings.xml file does not exist, exiting application. (read directory: " +
                                 readDir.string() + "/)";
    EXPECT_EQ(boxes[0].message.substr(0, expected.size()), expected);
}

TEST_F(AppStartupTest, ABrokenSettingsFileIsFatalAndSaysWhereItBroke) {
    FixDirectories();
    WriteWholeFile(readDir / "settings.xml", "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings Width=\"640\n</Quintaro>\n");
    app = std::make_unique<TestApp>(CoreApp::MyApp::Arguments{}, 1);
    EXPECT_FALSE(app->IsInitialised());
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected =
        "settings.xml could not be parsed: Error parsing element attribute at line 3, column 19, exiting application.";
    EXPECT_EQ(boxes[0].message.substr(0, expected.size()), expected) << boxes[0].message;
}

TEST_F(AppStartupTest, ScreenSizesOutsideTheirRangeStopStartUpNamingTheSetting) {
    struct Case {
        const char* size;
        const char* error;
    };
    const Case cases[] = {
        {"Width=\"wide\" Height=\"360\"", "settings.xml: Width 'wide' is not a whole number from 16 to 16384"},
        {"Width=\"40000\" Height=\"360\"", "settings.xml: Width '40000' is not a whole number from 16 to 16384"},
        {"Width=\"640\" Height=\"-720\"", "settings.xml: Height '-720' is not a whole number from 16 to 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CaptureDebugOutput();
        StartGame(std::string("NovelTitle=\"Sample\" ") + c.size);
        EXPECT_FALSE(app->IsInitialised() && CoreMgr::Exists() && CoreMgr::GetInstance().IsInitialised());
        const std::string output = DebugOutput();
        EXPECT_NE(output.find(c.error), std::string::npos) << output;
        // Stopped where the size is read, before the renderer: the only failed check is the
        // core's report that the novel layer did not start.
        EXPECT_EQ(output.find("engine/render/"), std::string::npos) << output;
        const std::size_t check = output.find("FAILED CHECK");
        if (check != std::string::npos) {
            EXPECT_EQ(output.find("FAILED CHECK: kmr::CVNLayerMgr::GetInstance().Init()"), check) << output;
        }
        // One fatal box, saying what is wrong: the setting, its value and the allowed range.
        ASSERT_EQ(boxes.size(), 1u) << output;
        EXPECT_EQ(boxes[0].title, "Kesmar FATAL (16.7.1)          ");
        EXPECT_EQ(boxes[0].message.rfind("CoreMgr Init failed\n\nFAILED CHECK: kmr::CVNLayerMgr::GetInstance().Init()", 0),
                  0u)
            << boxes[0].message;
        EXPECT_NE(boxes[0].message.find(c.error), std::string::npos) << boxes[0].message;
        TearDown();
        SetUp();
    }
}

TEST_F(AppStartupTest, OnlyExactTrueTextsTurnWindowOptionsOn) {
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {{"true", true}, {"True", true}, {"TRUE", false}, {"1", false}, {"", false}, {"yes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StartGame(std::string(kPlainSettings) + " WindowSizeAdjustable=\"" + c.text + "\" WindowBorderless=\"" + c.text +
                  "\" WindowSizeAllowFreeRatio=\"" + c.text + "\"");
        ASSERT_TRUE(app->IsInitialised());
        const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(app->nativeWindow()));
        EXPECT_EQ((flags & SDL_WINDOW_RESIZABLE) != 0, c.on);
        EXPECT_EQ((flags & SDL_WINDOW_BORDERLESS) != 0, c.on);
        EXPECT_EQ(CoreHelper::CoreVars().windowResizable, c.on);
        EXPECT_EQ(CoreHelper::CoreVars().windowFreeRatio, c.on);
        TearDown();
        SetUp();
    }
}

TEST_F(AppStartupTest, MissingWindowOptionsAreAddedEmpty) {
    StartGame(kPlainSettings);
    ASSERT_TRUE(app->IsInitialised());
    const std::string saved = SavedSettings();
    EXPECT_NE(saved.find("WindowBorderless=\"\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("WindowSizeAdjustable=\"\""), std::string::npos) << saved;
    const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(app->nativeWindow()));
    EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(AppStartupTest, StandAloneWindowTakesTheConfiguredSize) {
    StartGame(std::string(kPlainSettings) + " displayFPS=\"false\" displayRAM=\"false\"");
    ASSERT_TRUE(app->IsInitialised());
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{640, 360}));
    EXPECT_EQ(app->getWindowSizeUnscaled(), (CoreMath::Vector2<int>{640, 360}));
    EXPECT_EQ(CoreHelper::CoreVars().viewportSize.get(), (CoreMath::Vector2<int>{640, 360}));
    EXPECT_EQ(CoreHelper::CoreVars().windowSize.get(), (CoreMath::Vector2<int>{640, 360}));
    // "Kesmar" until the first tick names the novel.
    EXPECT_EQ(app->windowTitle(), "Kesmar");
    ASSERT_TRUE(app->mainLoopIteration());
    EXPECT_EQ(app->windowTitle(), "Sample - Kesmar (Tovra Engine) ");
}

TEST_F(AppStartupTest, IconLoadingAndItsFailures) {
    struct Case {
        const char* icon;
        std::int32_t runMode;
        bool starts;
        const char* message;  // the fatal box, when start-up fails
    };
    const Case cases[] = {
        {"icon.png", 1, true, nullptr},
        {"", 1, true, nullptr},
        {"missing.png", 2, true, nullptr},  // only the stand-alone game sets an icon
        {"missing.png", 1, false, "setAppIcon: get icon file: 'Images/missing.png' failed (set in: settings.xml)"},
        {"broken.png", 1, false, "setAppIcon: importer->openData failed for Images/broken.png (set in: settings.xml)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        WriteWholeFile(readDir / "Data" / "Images" / "broken.png", "\x89PNG\r\n\x1a\n not really");
        StartGame(std::string(kPlainSettings) + " Icon=\"" + c.icon + "\"", c.runMode);
        if (c.runMode == 2) app->Init(CoreApp::MyApp::Arguments{});
        EXPECT_EQ(app->IsInitialised(), c.starts);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u) << boxes[0].message << "\n" << boxes[1].message;
            EXPECT_EQ(boxes[0].title, "Kesmar FATAL (16.7.1)          ");
            EXPECT_EQ(boxes[0].message, c.message);
            EXPECT_FALSE(CoreMgr::Exists());
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        TearDown();
        SetUp();
    }
}

// Runs the loop until it ends; false when it did not end within the iterations.
bool RunUntilExit(CoreApp::MyApp& app, int iterations) {
    for (int i = 0; i < iterations; ++i) {
        if (!app.mainLoopIteration()) return true;
    }
    return false;
}

TEST_F(AppStartupTest, QuitRequestClosesTheEngineAndEndsTheLoop) {
    StartGame(kPlainSettings);
    ASSERT_TRUE(app->IsInitialised());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->mainLoopIteration());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_TRUE(RunUntilExit(*app, 20));
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_TRUE(CoreHelper::CoreVars().closeRequested);
    // Shut down in order: the log manager went last.
    EXPECT_FALSE(CLogMgr::Exists());
    EXPECT_NE(ReadWholeFile(writeDir / "debug.txt").find("exitEvent"), std::string::npos);
}

// A game whose input is locked (a restore nothing turned on again) must still close at the
// first request, and a "close_signal" handler that could never be answered there is passed
// over. One that only draws nothing (a black transition) runs its handler, which may save; the
// second request closes it.
TEST_F(AppStartupTest, TheFirstCloseRequestClosesAGameThatTakesNoInputAndTheSecondAnyGame) {
    struct Case {
        const char* name;
        bool locked;
        bool rendering;
        bool handler;
        bool handlerRuns;
    };
    const Case cases[] = {
        {"input locked", true, true, false, false},
        {"input locked, with a handler", true, true, true, false},
        {"rendering off, with a handler", false, false, true, true},
        {"both, with a handler", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartGame(kPlainSettings);
        ASSERT_TRUE(app->IsInitialised());
        SysVars& sys = CoreHelper::SysVars();
        if (c.locked) sys.input.input_locked_screenspaces.getCurValForWrite().Write().insert(ScreenVars::kMainScreenSpace);
        if (!c.rendering) sys.display.allow_render.getCurValForWrite() = false;
        if (c.handler) SetScriptEvent(L"close_signal", kScriptEventAfter, L"temp_globalvar asked = 1");

        platform::ExitEvent request;
        app->exitEvent(request);
        EXPECT_EQ(CVNLayerMgr::GetInstance()._appSignals.size(), 1u);
        // The novel layer takes the signal on the next tick and the game closes...
        ASSERT_TRUE(app->mainLoopIteration());
        if (c.handlerRuns) {
            // ...or the handler runs, and the second request closes.
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->mainLoopIteration());
            EXPECT_FALSE(CoreHelper::CoreVars().closeRequested);
            app->exitEvent(request);
            ASSERT_TRUE(app->mainLoopIteration());
        }
        EXPECT_TRUE(CoreHelper::CoreVars().closeRequested);
        // The engine ends the loop itself once it has shut down.
        EXPECT_FALSE(request.accepted);
        EXPECT_TRUE(RunUntilExit(*app, 5));
        TearDown();
        SetUp();
    }
}

// The same game drawing and taking input: the handler answers the request and the game stays.
TEST_F(AppStartupTest, AHandlerThatCanBeAnsweredKeepsTheGameOpen) {
    StartGame(kPlainSettings);
    ASSERT_TRUE(app->IsInitialised());
    SetScriptEvent(L"close_signal", kScriptEventAfter, L"temp_globalvar asked = 1");
    platform::ExitEvent request;
    app->exitEvent(request);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->mainLoopIteration());
    EXPECT_FALSE(CoreHelper::CoreVars().closeRequested);
}

// A Lua run that has lasted a while asks for waiting close requests, so closing never waits for
// it; the request stays queued for the loop.
TEST_F(AppStartupTest, ACloseRequestStopsALongLuaRunAndTheGameCloses) {
    StartGame(kPlainSettings);
    ASSERT_TRUE(app->IsInitialised());
    EXPECT_FALSE(app->WouldAcceptPendingClose());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_TRUE(app->WouldAcceptPendingClose());

    EXPECT_FALSE(CExternScriptMgr::GetInstance().Load(-1, L"while true do end", L"forever.lua"));
    EXPECT_TRUE(RunUntilExit(*app, 20));
    EXPECT_TRUE(CoreHelper::CoreVars().closeRequested);
    EXPECT_NE(ReadWholeFile(writeDir / "debug.txt").find("forever.lua:1: the run was stopped by a request to close the game"),
              std::string::npos);
}

TEST_F(AppStartupTest, UnderAnInputLockTheFirstCloseRequestStopsALuaRun) {
    StartGame(kPlainSettings);
    ASSERT_TRUE(app->IsInitialised());
    CoreHelper::InputVars().input_locked_screenspaces.getCurValForWrite().Write().insert(ScreenVars::kMainScreenSpace);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_TRUE(app->WouldAcceptPendingClose());
    EXPECT_FALSE(CExternScriptMgr::GetInstance().Load(-1, L"while true do end", L"forever.lua"));
    EXPECT_TRUE(RunUntilExit(*app, 20));
}

TEST_F(AppStartupTest, CloseSignalOutsideTheStandAloneGameIsDropped) {
    StartGame(kPlainSettings, 2);
    ASSERT_TRUE(app->Init(CoreApp::MyApp::Arguments{}));
    platform::ExitEvent request;
    app->exitEvent(request);
    EXPECT_EQ(CVNLayerMgr::GetInstance()._appSignals.size(), 1u);
    EXPECT_TRUE(app->mainLoopIteration());
    EXPECT_EQ(CVNLayerMgr::GetInstance()._appSignals.size(), 0u);
    EXPECT_FALSE(CoreHelper::CoreVars().closeRequested);
    EXPECT_TRUE(app->mainLoopIteration());
}

} // namespace
} // namespace kmr::test

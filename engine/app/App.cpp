#include "app/App.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include "core/AppServices.h"
#include "core/CoreInitFailure.h"
#include "core/CoreMgr.h"
#include "core/CoreSeams.h"
#include "runtime/CoreVars.h"
#include "runtime/FrameRequest.h"
#include "foundation/ConfigFileChecks.h"
#include "foundation/EngineVersion.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/LogMgr.h"
#include "foundation/StopRequest.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"
#include "platform/messagebox.h"
#include "platform/os.h"
#include "foundation/RunMode.h"
#include "script/ExternScriptMgr.h"

namespace CoreApp {

using kmr::CoreMgr;
namespace platform = kmr::platform;

namespace {

// Init runs once per process: a second engine would share every singleton with the first.
bool s_started = false;

// The crash report lies beside the log, in the write directory.
constexpr char kCrashReportName[] = "crash.txt";

// The only setting texts that turn a window option on; "TRUE" or "1" do not.
bool IsAcceptedTrueText(const std::wstring& text) { return text == L"true" || text == L"True"; }

// Run modes whose host calls Init itself.
bool DefersInit(std::int32_t runMode) { return runMode == kmr::kHostedByEditor || runMode == kmr::kTextCapture; }

// The stand-alone game whose window a long Lua run asks about close requests.
MyApp* s_closeCheckedApp = nullptr;

#if !defined(__EMSCRIPTEN__)
bool PendingCloseStopsLua() { return s_closeCheckedApp && s_closeCheckedApp->WouldAcceptPendingClose(); }
#endif

} // namespace

MyApp::MyApp(const Arguments& arguments, std::int32_t runMode)
    : MyAppAbstract(runMode), platform::Application(arguments) {
    // Typed text is wanted only while a script waits for it.
    stopTextInput();
    kmr::CoreHelper::CoreVars().runMode = runMode;
#if !defined(__EMSCRIPTEN__)
    // A box must not hold the player: a close request while one is open closes it and the game.
    if (runMode == kmr::kStandaloneGame) {
        platform::setMessageBoxCloseCheck([this] {
            if (!WouldAcceptPendingClose()) return false;
            _closeDuringBox = true;
            return true;
        });
        _setBoxCloseCheck = true;
    }
#endif
    if (!DefersInit(runMode) && !Init(arguments)) exitApp();
}

MyApp::~MyApp() {
    if (_setBoxCloseCheck) platform::setMessageBoxCloseCheck({});
    if (s_closeCheckedApp == this) {
        kmr::CExternScriptMgr::SetCloseRequestCheck(nullptr);
        kmr::SetStopRequestCheck(nullptr);
        s_closeCheckedApp = nullptr;
    }
    // The seams PrepareCoreStart installed; a core that exists takes them down itself.
    if (s_started && !CoreMgr::Exists()) kmr::CancelCoreStart();
    if (platform::os::isCrashHandlerInstalled()) platform::os::uninstallCrashHandler();
}

void MyApp::ResetStartedForNewEngine() { s_started = false; }

void MyApp::HoldGraphicsDriver() {
    // Once per process, never released: the GL driver keeps process-wide tables (its shader
    // compiler's among them) until exit, and unloading it with the last window would leave them
    // behind unreachable, a leak that no one can free or even name.
    static const bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    (void)held;
}

bool MyApp::Init(const Arguments& arguments) {
    if (s_started) {
        kmr::ReportFailedCheck("!s_started", __FILE__, __LINE__, "Init", std::string());
        kmr::detail::BreakIfDebugging();
        return false;
    }
    s_started = true;
    // The log manager made below already asks the core's questions (its header names the run
    // mode; tool mode writes no file), so they are answered from here on, not only once the
    // core starts.
    kmr::PrepareCoreStart();

    for (int i = 0; i < arguments.argc; ++i) {
        std::printf("argv%d: %s\n", i, arguments.argv[i] ? arguments.argv[i] : "");
    }
    std::fflush(stdout);

    if (!kmr::CStreamLoadMgr::Exists()) kmr::CStreamLoadMgr::CreateInstance(1);
    auto& streamLoader = kmr::CStreamLoadMgr::GetInstance();
    if (!streamLoader.Init({}, {})) {
        showFatalMessage("CStreamLoadMgr init failed, most likely non-writeable directory. exiting application");
        return false;
    }
    platform::os::installCrashHandler(
        NHelper::WStringToUtf8(streamLoader.GetWriteDirectory()) + kCrashReportName,
        "Kesmar " + kmr::GetEngineVersion() + " crash report");

    if (!kmr::CLogMgr::Exists()) kmr::CLogMgr::CreateInstance(streamLoader);

    const auto compiled = platform::sdlCompiledVersion();
    const auto linked = platform::sdlLinkedVersion();
    KMR_LOG_INFO(L"extern compiled: {}.{}.{}", compiled.major, compiled.minor, compiled.patch);
    KMR_LOG_INFO(L"extern linked: {}.{}.{}", linked.major, linked.minor, linked.patch);
    KMR_LOG_INFO(L"system RAM: {} mbs\n", platform::systemRamMb());
    KMR_LOG_INFO(L"checking ConfigFileExists");

    if (!NHelperXML::ConfigFileExists()) {
        // A file that is there but broken is told apart from a missing one, with its place.
        if (const std::string problem = NHelperXML::ConfigFileParseProblem(); !problem.empty()) {
            showFatalMessage(fmt::format("{} {}, exiting application. (read directory: {})", "settings.xml", problem,
                                         NHelper::WStringToUtf8(streamLoader.GetReadDirectory())));
            return false;
        }
        showFatalMessage(fmt::format("{} file does not exist, exiting application. (read directory: {})",
                                     "settings.xml", NHelper::WStringToUtf8(streamLoader.GetReadDirectory())));
        return false;
    }

#if defined(__EMSCRIPTEN__)
    // The page sizes the canvas to the browser's window, keeping the novel's aspect; the window
    // takes whatever size the page gives, so that the picture has as many pixels as the page
    // shows and no more. A ratio of the window's own would fight the page's.
    const bool resizable = true;
    const bool freeRatio = true;
#else
    const bool resizable = IsAcceptedTrueText(NHelperXML::getOrAddAttribute_fromConfigSetting(L"WindowSizeAdjustable"));
    const bool freeRatio = IsAcceptedTrueText(NHelperXML::getOrAddAttribute_fromConfigSetting(L"WindowSizeAllowFreeRatio"));
#endif
    const bool borderless = IsAcceptedTrueText(NHelperXML::getOrAddAttribute_fromConfigSetting(L"WindowBorderless"));

    // The window gets its real size when the novel layer applies the configured window mode.
    platform::WindowConfig windowConfig;
    windowConfig.title = "Kesmar";
    windowConfig.size = {0, 0};
    windowConfig.resizable = resizable;
    windowConfig.borderless = borderless;
    if (!tryCreate(windowConfig, platform::GLConfig{})) {
        showFatalMessage("tryCreate window failed: most likely graphics card too old.");
        return false;
    }
    HoldGraphicsDriver();

    KMR_LOG_INFO(L"path: {}", NHelper::Utf8ToWString(platform::basePath()));
    {
        const auto window = windowSize();
        const auto framebuffer = framebufferSize();
        platform::Debug{} << "Initial sizes. window:" << fmt::format("({}, {})", window.x, window.y)
                          << "framebuffer:" << fmt::format("({}, {})", framebuffer.x, framebuffer.y);
    }
    KMR_LOG_INFO(L"start CoreMgr");

    if (!setAppIcon()) return false;

    CoreMgr::CreateInstance(this);
    if (!CoreMgr::GetInstance().Init()) {
        // The core only logged why; this one box says so.
        const std::string& why = kmr::CoreInitFailureReport();
        showFatalMessage(why.empty() ? std::string("CoreMgr Init failed") : "CoreMgr Init failed\n\n" + why);
        return false;
    }

    // CoreMgr::Init has reset the flags, so the window options go in only now.
    auto& vars = kmr::CoreHelper::CoreVars();
    vars.windowResizable = resizable;
    vars.windowFreeRatio = freeRatio;

    // The core paces the loop with its own update lapse; neither vertical sync nor the
    // platform loop may wait.
    setSwapInterval(0);
    setMinimalLoopPeriod(std::chrono::milliseconds(0));

    const int bound = platform::systemRamMb() / 4;
    if (bound != 0) kmr::GetAppServices().SetReleaseUnusedMemoryAutoBound(bound);

    if (vars.runMode == kmr::kStandaloneGame) platform::setHint("SDL_IME_SHOW_UI", "1");

#if !defined(__EMSCRIPTEN__)
    // A browser page has no close request to hold up.
    if (vars.runMode == kmr::kStandaloneGame) {
        s_closeCheckedApp = this;
        kmr::CExternScriptMgr::SetCloseRequestCheck(&PendingCloseStopsLua);
        kmr::SetStopRequestCheck(&PendingCloseStopsLua);
    }
#endif

    stopTextInput();
    KMR_LOG_INFO(L"reached end of constructor");
    _initialised = true;
    return true;
}

void MyApp::tickEvent() {
    if (!CoreMgr::Exists()) return;
    // Any event may show: a pointer over a button, a resized or uncovered window, a key.
    if (eventsThisIteration() > 0) kmr::RequestFrame();
    CoreMgr::GetInstance().Update(false);
    redraw();
}

bool MyApp::waitForInput(double ms) {
    // Rounded up: a wait cut short by rounding would only be followed by a second one.
    return waitForEvent(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms))));
}

void MyApp::drawEvent() {
    if (!CoreMgr::Exists() || kmr::CoreHelper::CoreVars().closeRequested) return;
    CoreMgr::GetInstance().Draw(false);
}

bool MyApp::WouldAcceptPendingClose() {
    // Only queued here: the loop handles the requests as usual once the run has ended. Peeking
    // leaves every event in place.
    SDL_PumpEvents();
    SDL_Event pending[1];
    return SDL_PeepEvents(pending, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) >= 1;
}

void MyApp::exitEvent(platform::ExitEvent& event) {
    // Every request goes to the novel layer, also while the screen space locks input: a game
    // frozen with its input locked (a restore nothing unlocked) could otherwise never be
    // closed. A script that cannot be answered there is passed over (ScriptSignalQueue).
    KMR_LOG_INFO(L"exitEvent");
    kmr::GetAppServices().PushAppSignal(kmr::kAppSignalClose);
    if (std::exchange(_closeDuringBox, false)) {
        // The box was closed unanswered for this request; it counts as the second request too,
        // which always closes (after a close_signal handler's line, when there is one).
        KMR_LOG_INFO(L"close requested while a message box was open. closing.");
        kmr::GetAppServices().PushAppSignal(kmr::kAppSignalClose);
    }
    // Never accepted: the engine ends the loop itself once it has shut down.
    event.accepted = false;
}

void MyApp::exitApp() {
    KMR_LOG_INFO("exiting kmr application");
    if (CoreMgr::Exists()) CoreMgr::GetInstance().CloseEngine();
    exit(0);
}

} // namespace CoreApp

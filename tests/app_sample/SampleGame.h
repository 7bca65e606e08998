#pragma once
// The sample novel started by the stand-alone game on a test clock: the project's Data and the
// engine's command file copied into the game's folder, one script chosen as the first, and
// helpers to tick, post clicks and keys, wait for "check:" lines and read the frame back.
//
// Every tick and step ends by waiting for the stream loader's background fetches: a frame then
// sees the same files loaded however fast that worker runs, and a count of frames on the test
// clock means the same on a loaded machine as on an idle one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <SDL2/SDL.h>

#include "app_gl/AppTestSupport.h"
#include "runtime/Clock.h"
#include "input/InputMgr.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "script/Parser.h"
#include "support/FetchWait.h"

namespace kmr::test {

// The stand-alone game asks the device whether a mouse button is still held (a release lost
// with the focus must not leave it pressed), but SDL's device state knows nothing of pushed
// events: the fixture answers from the presses and releases it posted, as a real mouse would.
class PostedMouse : public InputPlatform {
public:
    std::uint32_t MouseButtonsHeld() const override { return held; }
    std::uint32_t held = 0;
};

class SampleGame : public AppFixture {
protected:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    void SetUp() override {
        AppFixture::SetUp();
        SetClockSource([this] { return _nowNs; });
        SetClockSleeper([this](std::int64_t ns) { _nowNs += ns > 0 ? ns : 50'000; });
        SetInputPlatform(&_mouse);
    }
    void TearDown() override {
        AppFixture::TearDown();
        SetInputPlatform(nullptr);
        SetClockSleeper({});
        SetClockSource({});
    }

    // Starts the game on the sample's script; extraScript, when given, replaces that script's text.
    // extraSettings are further attributes of settings.xml.
    void StartSample(const std::string& initialScript, const std::string& extraScript = "",
                     const std::string& extraSettings = "") {
        std::filesystem::copy(SampleProject() / "Data", readDir / "Data", std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(readDir / "Config");
        std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                                   readDir / "Config" / "Commands.xml");
        if (!extraScript.empty()) WriteWholeFile(readDir / "Data" / "Scripts" / initialScript, extraScript);
        if (beforeStart) beforeStart();
        WriteSettings("NovelTitle=\"Sample\" Width=\"1280\" Height=\"720\" " + extraSettings + " InitialScript=\"" +
                      initialScript + "\"");
        FixDirectories();
        CaptureDebugOutput();
        app = std::make_unique<TestApp>(CoreApp::MyApp::Arguments{}, 1);
        ASSERT_TRUE(app->IsInitialised()) << DebugOutput();
    }

    // Run by StartSample once the project is copied, before the game starts: a test may change
    // the copy's files there.
    std::function<void()> beforeStart;

    // One update and one draw, ms later (no platform events).
    void Tick(double ms = 20) {
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CoreMgr::GetInstance().Update(false);
        CoreMgr::GetInstance().Draw(true);
        WaitForFetches();
    }
    // One whole loop iteration (events, tick, draw) ms later.
    void Step(double ms = 20) {
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        ASSERT_TRUE(app->mainLoopIteration());
        WaitForFetches();
    }
    static ParserState MainState() { return CParserMgr::GetInstance().MainParser()->getParserState(); }

    // Ticks until the main parser is in the state; the limit counts frames of the test clock.
    bool TickUntilState(ParserState state, int maxTicks = 300) {
        for (int i = 0; i < maxTicks && MainState() != state; ++i) Tick(20);
        return MainState() == state;
    }
    // Ticks until the text is in the log.
    bool TickUntilLogged(const std::string& text, int maxTicks = 400) {
        for (int i = 0; i < maxTicks; ++i) {
            if (DebugOutput().find(text) != std::string::npos) return true;
            Tick(20);
        }
        return DebugOutput().find(text) != std::string::npos;
    }

    // Posts a platform event; the next Step handles it.
    void Post(SDL_Event event) {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // The left button pressed (SDL_MOUSEBUTTONDOWN) or released at x, y, handled by a step.
    void MouseButton(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        e.button.clicks = 1;
        if (type == SDL_MOUSEBUTTONDOWN) {
            _mouse.held |= SDL_BUTTON_LMASK;
        } else {
            _mouse.held &= ~static_cast<std::uint32_t>(SDL_BUTTON_LMASK);
        }
        Post(e);
        Step();
    }
    // A left click at x, y of the window, press and release each handled by a step, then one more.
    void Click(int x = kWidth / 2, int y = kHeight / 2) {
        MouseButton(SDL_MOUSEBUTTONDOWN, x, y);
        MouseButton(SDL_MOUSEBUTTONUP, x, y);
        Step();
    }
    void Key(SDL_Keycode key) {
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.sym = key;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            Post(e);
            Step();
        }
    }

    // The last frame drawn, bottom row first (as GL reads it).
    // Reads the target without binding it for drawing: the next frame may still build on it.
    static platform::Image ReadFrame() { return CRenderMgr::GetInstance().ReadScreenshot(); }
    // The pixel at x, y counted from the frame's top left.
    static const std::uint8_t* PixelAt(const platform::Image& frame, int x, int y) {
        return frame.data().data() + (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4;
    }

private:
    std::int64_t _nowNs = 10'000'000'000;
    PostedMouse _mouse;
};

} // namespace kmr::test

#pragma once
// Fakes shared by the core tests: a clock stepped by hand, a host application that records what
// the engine asks of it, and a recorder of failed-check reports.

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/MyAppAbstract.h"
#include "platform/os.h"
#include "support/LogFlush.h"

namespace kmr::test {

class FakeClock {
public:
    // A wait on this clock moves it on: a sleep by its length, a yield by a twentieth of a
    // millisecond.
    explicit FakeClock(std::int64_t startNs = 10'000'000'000) : _now(startNs) {
        SetClockSource([this] { return _now; });
        SetClockSleeper([this](std::int64_t ns) {
            ++(ns > 0 ? sleeps : yields);
            _now += ns > 0 ? ns : 50'000;
        });
    }
    ~FakeClock() {
        SetClockSleeper({});
        SetClockSource({});
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void AdvanceMs(double ms) { _now += std::llround(ms * 1'000'000.0); }
    std::int64_t NowNs() const { return _now; }

    int sleeps = 0;
    int yields = 0;

private:
    std::int64_t _now;
};

class FakeApp : public CoreApp::MyAppAbstract {
public:
    explicit FakeApp(std::int32_t runMode = 2) : MyAppAbstract(runMode) {}
    void exitApp() override {
        ++exitCalls;
        if (onExit) onExit();
    }
    void setAppTitle(const std::string& title) override { this->title = title; }
    void setWindowSize(CoreMath::Vector2<int>) override {}
    bool setAppResolution(CoreMath::Vector2<int>) override { return true; }
    CoreMath::Vector2<int> getWindowSize() override { return {}; }
    CoreMath::Vector2<int> getWindowSizeUnscaled() override { return {}; }
    void swapWindow() override {
        ++swaps;
        if (onSwap) onSwap();
    }
    void applyWindowMode(std::int32_t, CoreMath::Vector2<int>) override {}
    void setCursorVisible(bool) override {}
    bool waitForInput(double ms) override {
        inputWaits.push_back(ms);
        return false;
    }
    bool isWindowVisible() override { return visible; }
    bool hasInputFocus() override { return true; }
    void showSystemMessage(const std::string& message, const std::string&) override { messages.push_back(message); }
    void showErrorMessage(const std::string& message) override { messages.push_back(message); }
    void showFatalMessage(const std::string& message) override { messages.push_back(message); }

    int exitCalls = 0;
    std::function<void()> onExit;
    // Runs at every present (a test's draw cost on its clock).
    std::function<void()> onSwap;
    int swaps = 0;
    // The waits for input the loop asked for, in milliseconds.
    std::vector<double> inputWaits;
    bool visible = true;
    std::string title;
    std::vector<std::string> messages;
};

// Collects failed-check reports from the debugger output while it lives.
class CheckRecorder {
public:
    CheckRecorder() {
        platform::os::setDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(_mutex);
            _text += text;
        });
    }
    ~CheckRecorder() { platform::os::setDebugOutputSink({}); }
    CheckRecorder(const CheckRecorder&) = delete;
    CheckRecorder& operator=(const CheckRecorder&) = delete;

    bool Reported(const std::string& condition) const {
        FlushLog();
        std::lock_guard lock(_mutex);
        return _text.find("FAILED CHECK: " + condition + " ") != std::string::npos;
    }
    // Everything written to the debugger output so far: the reports and every log line.
    std::string Text() const {
        FlushLog();
        std::lock_guard lock(_mutex);
        return _text;
    }
    void Clear() {
        FlushLog();
        std::lock_guard lock(_mutex);
        _text.clear();
    }
    bool Empty() const {
        FlushLog();
        std::lock_guard lock(_mutex);
        return _text.find("FAILED CHECK") == std::string::npos;
    }

private:
    mutable std::mutex _mutex;
    std::string _text;
};

} // namespace kmr::test

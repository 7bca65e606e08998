#pragma once
// An application host with no window: visible and focused, every request accepted and ignored.
// Tests and fuzz targets derive from it to record only what they look at.

#include <cstdint>
#include <string>

#include "runtime/MyAppAbstract.h"

namespace kmr::test {

class NullApp : public CoreApp::MyAppAbstract {
public:
    NullApp() : MyAppAbstract(2) {}
    void exitApp() override {}
    void setAppTitle(const std::string&) override {}
    void setWindowSize(CoreMath::Vector2<int>) override {}
    bool setAppResolution(CoreMath::Vector2<int>) override { return true; }
    CoreMath::Vector2<int> getWindowSize() override { return {}; }
    CoreMath::Vector2<int> getWindowSizeUnscaled() override { return {}; }
    void swapWindow() override {}
    void applyWindowMode(std::int32_t, CoreMath::Vector2<int>) override {}
    void setCursorVisible(bool) override {}
    bool isWindowVisible() override { return true; }
    bool hasInputFocus() override { return true; }
    void showSystemMessage(const std::string&, const std::string&) override {}
    void showErrorMessage(const std::string&) override {}
    void showFatalMessage(const std::string&) override {}
};

} // namespace kmr::test

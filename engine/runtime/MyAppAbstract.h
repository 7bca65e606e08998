#pragma once
// The engine's interface to its host window: the engine reaches the window, title, icon,
// clipboard and message boxes only through this (CoreHelper::App), so that it runs the same
// in the stand-alone game, hosted by the editor, and under tests with a fake.
//
// Text arguments are UTF-8. Engine thread only, except showFatalMessage, which a failed check
// on another thread may call there.

#include <cstdint>
#include <string>

#include "foundation/Vector2.h"

namespace CoreApp {

class MyAppAbstract {
public:
    explicit MyAppAbstract(std::int32_t runMode) : _runMode(runMode) {}
    virtual ~MyAppAbstract() = default;

    virtual void exitApp() = 0;
    virtual bool setAppIcon() { return true; }
    virtual void setAppTitle(const std::string& title) = 0;
    virtual void setWindowSize(CoreMath::Vector2<int> size) = 0;
    virtual bool setAppResolution(CoreMath::Vector2<int> size) = 0;
    virtual CoreMath::Vector2<int> getWindowSize() = 0;
    virtual CoreMath::Vector2<int> getWindowSizeUnscaled() = 0;
    virtual void swapWindow() = 0;
    // Whether showFramePart can show a box of the frame drawn into the window's back buffer
    // alone, the rest of the window keeping what it showed. Hosts that cannot say no.
    virtual bool canShowFramePart() { return false; }
    // Shows that box (window pixels, origin bottom-left) instead of swapping the whole frame.
    virtual void showFramePart(CoreMath::Vector2<int> /*origin*/, CoreMath::Vector2<int> /*size*/) {}
    // Window kind 1: a window of the size; any other kind: a window two pixels larger than the
    // desktop each way (the size unused).
    virtual void applyWindowMode(std::int32_t mode, CoreMath::Vector2<int> size) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    // Moves the system mouse pointer to a point of the window, in window coordinates. Hosts
    // without a pointer of their own ignore it.
    virtual void warpMouseInWindow(CoreMath::Vector2<int> /*position*/) {}
    virtual void copyToClipboard(const std::string& /*text*/) {}
    // Starts the platform's text input: a script waits for typed text. Hosts without a
    // keyboard of their own ignore it.
    virtual void beginTextInput() {}
    // Waits up to ms milliseconds for an input or window event, leaving it queued; true when
    // one came. The loop waits here while nothing is to be drawn. A host without events of
    // its own returns at once.
    virtual bool waitForInput(double /*ms*/) { return false; }
    virtual bool isWindowVisible() = 0;
    virtual bool hasInputFocus() = 0;
    virtual void showSystemMessage(const std::string& message, const std::string& title) = 0;
    virtual void showErrorMessage(const std::string& message) = 0;
    virtual void showFatalMessage(const std::string& message) = 0;

    // A RunMode (foundation/RunMode.h).
    std::int32_t getRunMode() const { return _runMode; }

    // The dialogue text of a text-collection run (run mode 4): a line feed (two when
    // `blankLine`) and then the text are appended; nothing is ever taken out.
    void AppendCollectedText(const std::wstring& text, bool blankLine) {
        _collectedText += blankLine ? L"\n\n" : L"\n";
        _collectedText += text;
    }
    const std::wstring& GetCollectedText() const { return _collectedText; }

private:
    std::int32_t _runMode;
    std::wstring _collectedText;
};

} // namespace CoreApp

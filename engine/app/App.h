#pragma once
// The engine application: owns the window and its GL context, runs the platform main loop and
// hands every tick and draw to CoreMgr. The rest of the engine reaches it only through
// MyAppAbstract (CoreHelper::App).
//
//   CoreApp::MyApp app({argc, argv}, 1);     // stand-alone game: starts the engine at once
//   return app.isExiting() ? app.exitCode() : app.exec();
//
// Run modes: 1 the stand-alone game and 3 tool mode initialise in the constructor; 2 (hosted by
// the editor) and 4 (hosted text capture) wait for the host to call Init. The thread that
// constructs the application becomes the engine thread; every member runs there, except
// showFatalMessage, which a failed check on another thread may call.
//
// The event handlers (input, text input, focus, resize) are in AppEvents.cpp; the window,
// title, icon and message-box operations in AppWindow.cpp.

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/MyAppAbstract.h"
#include "platform/app.h"

namespace CoreApp {

class MyApp : public MyAppAbstract, public kmr::platform::Application {
public:
    using Arguments = kmr::platform::ApplicationArguments;

    MyApp(const Arguments& arguments, std::int32_t runMode);
    ~MyApp() override;

    // Opens the window and starts the engine. False when start-up was abandoned; the user has
    // then been told in a fatal message box (except for a repeated call, which is refused).
    bool Init(const Arguments& arguments);

    // Init runs once per process. A host (or a test) that tore the first engine down completely
    // and starts a second one in the same process clears the mark first.
    static void ResetStartedForNewEngine();
    // True once Init has succeeded. A failed start-up still ends with exit code 0 (exitApp), so a
    // program that must report the failure asks this.
    bool IsInitialised() const { return _initialised; }
    // Whether a close request waits in the event queue (exitEvent passes every one on). A long Lua
    // run of the stand-alone game asks this, so that the player's close never waits for it.
    bool WouldAcceptPendingClose();

    // --- MyAppAbstract ---
    void exitApp() override;
    bool setAppIcon() override;
    void setAppTitle(const std::string& title) override;
    void setWindowSize(CoreMath::Vector2<int> size) override;
    bool setAppResolution(CoreMath::Vector2<int> size) override;
    CoreMath::Vector2<int> getWindowSize() override;
    CoreMath::Vector2<int> getWindowSizeUnscaled() override;
    void swapWindow() override;
    bool canShowFramePart() override;
    void showFramePart(CoreMath::Vector2<int> origin, CoreMath::Vector2<int> size) override;
    void applyWindowMode(std::int32_t mode, CoreMath::Vector2<int> size) override;
    void setCursorVisible(bool visible) override;
    void warpMouseInWindow(CoreMath::Vector2<int> position) override;
    void copyToClipboard(const std::string& text) override;
    void beginTextInput() override;
    bool waitForInput(double ms) override;
    bool isWindowVisible() override;
    bool hasInputFocus() override;
    void showSystemMessage(const std::string& message, const std::string& title) override;
    void showErrorMessage(const std::string& message) override;
    void showFatalMessage(const std::string& message) override;

protected:
    // Whether the project's "disallowPopups" setting is on (read afresh: the author may switch
    // it while the game runs); false without a core or a settings file.
    static bool PopupsDisallowed();

    void viewportEvent(kmr::platform::ViewportEvent& event) override;
    void drawEvent() override;
    void keyPressEvent(kmr::platform::KeyEvent& event) override;
    void keyReleaseEvent(kmr::platform::KeyEvent& event) override;
    void mousePressEvent(kmr::platform::MouseEvent& event) override;
    void mouseReleaseEvent(kmr::platform::MouseEvent& event) override;
    void mouseMoveEvent(kmr::platform::MouseMoveEvent& event) override;
    void mouseScrollEvent(kmr::platform::MouseScrollEvent& event) override;
    void textInputEvent(kmr::platform::TextInputEvent& event) override;
    void textEditingEvent(kmr::platform::TextEditingEvent& event) override;
    void exitEvent(kmr::platform::ExitEvent& event) override;
    void tickEvent() override;
    void anyEvent(kmr::platform::AnyEvent& event) override;

private:
    static void HoldGraphicsDriver();
    // Shows a system or error box through the immediate event-function queue.
    void showDeferredMessage(const std::string& message, const std::string& title, bool isError);

    // Length of the input text box's committed typed text, that is, without the input-method
    // composition in progress.
    std::int32_t _textLenBeforeEdit = 0;
    // An input-method composition is in progress.
    bool _textEditing = false;
    bool _initialised = false;
    // This application set the message boxes' close check, and a close request closed a box:
    // the request handled next closes the game.
    bool _setBoxCloseCheck = false;
    bool _closeDuringBox = false;
    // The text of the error box queued and not yet shown: errors logged before it shows join it,
    // so one fault (a picture that does not decode logs several lines) is one box, not one per
    // line. Expires with the queued function, shown or dropped.
    std::weak_ptr<std::string> _pendingErrorBox;
};

// The decorated message-box title: the title, " (", the engine version, ")" and ten spaces.
std::string MessageBoxTitle(const std::string& title);
// The message as a box shows it: each backslash-n turned into a line feed, then the last line
// padded with spaces to the title's length.
std::string MessageBoxText(const std::string& message, const std::string& decoratedTitle);

} // namespace CoreApp

// The window, title, icon, clipboard and message-box operations of the engine application.

#include <string>

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include "app/App.h"
#include "core/AppServices.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "foundation/EngineVersion.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "platform/messagebox.h"
#include "render/RenderMgr.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "world3d/CameraMgr.h"
#include "foundation/RunMode.h"

namespace CoreApp {

using kmr::CoreMgr;
namespace platform = kmr::platform;

namespace {

CoreMath::Vector2<int> ToCore(platform::Vector2i v) { return {v.x, v.y}; }

} // namespace

std::string MessageBoxTitle(const std::string& title) {
    return title + " (" + kmr::GetEngineVersion() + ")" + std::string(10, ' ');
}

// The escaped breaks are replaced before padding, because the last line is only known afterwards:
// a message of "one", backslash-n, "two" has "two" padded, not the whole string. The padding is
// measured against the title as the box shows it, so pass the result of MessageBoxTitle, not the
// bare title.
std::string MessageBoxText(const std::string& message, const std::string& decoratedTitle) {
    return NHelper::PadLastLine(NHelper::ReplaceAll(message, "\\n", "\n"), decoratedTitle);
}

namespace {

// Fatal, error and system boxes all end here, and all use the Information kind; only the title
// tells them apart.
void ShowBox(const platform::Application& app, const std::string& title, const std::string& message) {
    const std::string decorated = MessageBoxTitle(title);
    platform::showMessageBox(platform::MessageBoxKind::Information, decorated, MessageBoxText(message, decorated), &app);
}

} // namespace

// True means start-up may go on, which includes having nothing to do: a run mode other than the
// stand-alone game, or no Icon setting. Every false has already been explained to the user in a
// fatal box, so the caller need not report it again.
bool MyApp::setAppIcon() {
    if (kmr::CoreHelper::CoreVars().runMode != kmr::kStandaloneGame) return true;

    const std::wstring setting = NHelperXML::getOrAddAttribute_fromConfigSetting(L"Icon");
    if (setting.empty()) return true;

    const std::wstring path = L"Images/" + setting;
    auto fatal = [this](const std::wstring& text) { showFatalMessage(NHelper::WStringToUtf8(text)); };

    auto stream = kmr::CStreamLoadMgr::GetInstance().load_stream(kmr::NFilepath(path), kmr::kLocationData);
    if (!stream) {
        fatal(fmt::format(L"setAppIcon: get icon file: '{}' failed (set in: {})", path, L"settings.xml"));
        return false;
    }
    // A reference into the stream's own buffer, which the decoder then views without copying, so
    // stream must stay alive until decodeImage returns.
    const std::string& bytes = stream->GetData();
    std::string why;
    auto image = platform::decodeImage(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &why);
    if (!image) {
        // The decoder's reason goes to the log only; the box names the file and the settings file
        // to correct.
        KMR_LOG_ERROR(L"setAppIcon: {}", NHelper::Utf8ToWString(why));
        fatal(fmt::format(L"setAppIcon: importer->openData failed for {} (set in: {})", path, L"settings.xml"));
        return false;
    }
    if (image->empty()) {
        fatal(fmt::format(L"setAppIcon: importer->image2D failed for {} (set in: {})", path, L"settings.xml"));
        return false;
    }
    setWindowIcon(*image);
    return true;
}

void MyApp::setAppTitle(const std::string& title) { setWindowTitle(title); }

void MyApp::setWindowSize(CoreMath::Vector2<int> size) {
    // The qualification matters: an unqualified call would find this very method and recurse.
    // Centring follows the resize so that it works from the new size, and the sizes are read back
    // last so the log shows what the window really got.
    platform::Application::setWindowSize({size.x(), size.y()});
    centerWindow();
    const auto window = windowSize();
    const auto framebuffer = framebufferSize();
    KMR_LOG_INFO(L"kmrcore size: setWindowSize. window size: ({}, {}). framebuffer size: ({}, {})", window.x,
                 window.y, framebuffer.x, framebuffer.y);
}

// Records the game's resolution first, then prepares drawing, so the size is kept even when the
// result is false for want of a window. The two sizes differ in use: with a 1280x720 resolution in
// a 1920x1080 framebuffer, the render manager is initialised with 1280x720 and given 1920x1080 as
// its window viewport.
bool MyApp::setAppResolution(CoreMath::Vector2<int> size) {
    // The camera manager keeps the back-buffer size (and CoreVars a copy the editor reads).
    if (kmr::CoreMgr::Exists() && !kmr::CoreMgr::GetInstance().vnstates.empty()) {
        if (!kmr::CCameraMgr::Exists()) kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::CCameraMgr::GetInstance().setBackbufferSize(size);
    } else {
        kmr::CoreHelper::CoreVars().viewportSize = size;
    }
    const auto window = windowSize();
    const auto framebuffer = framebufferSize();
    KMR_LOG_INFO(L"kmrcore size: setAppResolution. size:({}, {}). window size: ({}, {}). framebuffer size: ({}, {})",
                 size.x(), size.y(), window.x, window.y, framebuffer.x, framebuffer.y);
    // Without a window there is no context to draw with: start-up must stop here.
    if (!hasWindow()) return false;
    platform::gl::bindDefaultFramebuffer();
    platform::gl::setViewport({0, 0}, framebuffer);
    // Created on the first call only; a later change of resolution reuses the instance and runs
    // Init on it again.
    if (!kmr::CRenderMgr::Exists()) kmr::CRenderMgr::CreateInstance();
    kmr::CRenderMgr& render = kmr::CRenderMgr::GetInstance();
    render.SetWindowViewport(framebuffer);
    return render.Init(size.x(), size.y());
}

CoreMath::Vector2<int> MyApp::getWindowSize() { return ToCore(windowSize()); }

// Undoes the display scaling and drops the fraction: 1921 units at a scale of 1.5 give 1280.
CoreMath::Vector2<int> MyApp::getWindowSizeUnscaled() {
    const auto size = windowSize();
    const auto scale = dpiScaling();
    return {static_cast<int>(static_cast<float>(size.x) / scale.x), static_cast<int>(static_cast<float>(size.y) / scale.y)};
}

void MyApp::swapWindow() { swapBuffers(); }

bool MyApp::canShowFramePart() { return canPresentRegion(); }

void MyApp::showFramePart(CoreMath::Vector2<int> origin, CoreMath::Vector2<int> size) {
    presentRegion({origin.x(), origin.y()}, {size.x(), size.y()});
}

// Only mode 1 uses the given size; every other mode covers the desktop and ignores it. If the
// desktop size can't be read, the window stays as it was.
void MyApp::applyWindowMode(std::int32_t mode, CoreMath::Vector2<int> size) {
    if (mode == 1) {
        setWindowSize(size);
        return;
    }
    std::string error;
    const auto desktop = desktopSize(&error);
    if (!desktop) {
        KMR_LOG_ERROR(L"SDL_GetDesktopDisplayMode failed: {}", NHelper::Utf8ToWString(error));
        return;
    }
    // Two units larger than the desktop each way, so no border or panel shows at the edges.
    const auto scale = dpiScaling();
    // The two units are added after the scaling is divided out: a 2560x1440 desktop at 1.25 gives
    // 2050x1154.
    setWindowSize({static_cast<int>(static_cast<float>(desktop->x) / scale.x + 2.0f),
                   static_cast<int>(static_cast<float>(desktop->y) / scale.y + 2.0f)});
}

void MyApp::setCursorVisible(bool visible) {
    setCursor(visible ? platform::Cursor::Arrow : platform::Cursor::Hidden);
}

void MyApp::warpMouseInWindow(CoreMath::Vector2<int> position) {
    // SDL takes a null window to mean the one with mouse focus, so nothing is called when there is
    // no window.
    if (auto* window = static_cast<SDL_Window*>(nativeWindow())) SDL_WarpMouseInWindow(window, position.x(), position.y());
}

void MyApp::copyToClipboard(const std::string& text) {
    const auto& vars = kmr::CoreHelper::CoreVars();
    if (vars.runMode == kmr::kStandaloneGame && vars.copy_dialogue_to_clipboard) platform::setClipboardText(text);
}

void MyApp::beginTextInput() { startTextInput(); }

bool MyApp::isWindowVisible() { return !isWindowMinimized(); }

bool MyApp::hasInputFocus() { return platform::Application::hasInputFocus(); }

// Shown at once on the calling thread, past both the disallowPopups setting and the event queue,
// so it needs no core.
void MyApp::showFatalMessage(const std::string& message) { ShowBox(*this, "Kesmar FATAL", message); }

void MyApp::showSystemMessage(const std::string& message, const std::string& title) {
    showDeferredMessage(message, title, false);
}

void MyApp::showErrorMessage(const std::string& message) { showDeferredMessage(message, std::string(), true); }

bool MyApp::PopupsDisallowed() {
    if (!CoreMgr::Exists()) return false;
    // A pugixml node is only a handle into its document, so document must be held until the
    // attribute has been read.
    auto [settings, document] = NHelperXML::getConfigSettings();
    // Read only; the attribute added to the loaded copy is never written back.
    return settings && NHelperXML::getOrAddAttribute(settings, L"disallowPopups").first.as_bool();
}

// A box passes three gates: a project that disallows popups gets a script event instead and the
// text is dropped; an error joins one still waiting; the rest is queued, or shown directly when
// there is no core to queue it.
void MyApp::showDeferredMessage(const std::string& message, const std::string& title, bool isError) {
    if (PopupsDisallowed()) {
        kmr::GetAppServices().TriggerScriptEvent(L"disallow_popups", 1);
        return;
    }

    std::shared_ptr<std::string> text;
    if (isError && CoreMgr::Exists()) {
        // The lock succeeds only while a queued function still owns the text. Errors "a", "b" and
        // "c" arriving before the box opens thus show as one box of three lines, and nothing more
        // is pushed for the last two.
        if (const std::shared_ptr<std::string> pending = _pendingErrorBox.lock()) {
            *pending += "\n";
            *pending += message;
            return;
        }
        text = std::make_shared<std::string>(message);
        _pendingErrorBox = text;
    } else {
        text = std::make_shared<std::string>(message);
    }

    // Runs after this call has returned when queued, so the title is captured by copy and the text
    // by shared ownership, which lets later errors still extend it. The application is captured as
    // a bare pointer and must outlive the queued function.
    auto show = [this, text, title, isError] {
        // A system message titled "Save" becomes "Save - Kesmar", to which ShowBox adds the
        // version.
        const std::string boxTitle = isError         ? std::string("Kesmar ERROR")
                                     : title.empty() ? std::string("Kesmar System Message")
                                                     : title + " - Kesmar";
        // Later errors get a box of their own from here on.
        if (isError && _pendingErrorBox.lock() == text) _pendingErrorBox.reset();
        ShowBox(*this, boxTitle, *text);
        // Keys pressed to close the box must not fire triggers or stay held afterwards.
        if (CoreMgr::Exists()) CoreMgr::GetInstance().RemoveEventFunctionsOfKinds({kmr::EventFunctionKind::keyTrigger});
        kmr::GetAppServices().ReleaseAllKeys();
    };

    if (CoreMgr::Exists()) {
        CoreMgr::GetInstance().PushEventFunctionImmediate(
            kmr::EventFunction::ForEngine(std::move(show)),
            isError ? kmr::EventFunctionPushMode::append : kmr::EventFunctionPushMode::replace);
    } else {
        show();
    }
}

} // namespace CoreApp

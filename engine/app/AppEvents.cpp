// The engine application's input and window event handlers. They run inside the platform loop
// before the tick of the same iteration, so the input manager's key states are complete when
// the tick reads them.

#include <cmath>
#include <string>

#include <SDL2/SDL.h>

#include "app/App.h"
#include "core/AppServices.h"
#include "runtime/CoreVars.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/MouseCursor.h"
#include "platform/gl.h"
#include "render/RenderMgr.h"
#include "foundation/RunMode.h"

namespace CoreApp {

namespace platform = kmr::platform;
using kmr::AppKeyState;
using kmr::GetAppServices;

namespace {

// The engine key of a mouse button; null for the buttons the engine has no name for.
const wchar_t* MouseKeyName(platform::MouseButton button) {
    switch (button) {
    case platform::MouseButton::Left: return L"l.click";
    case platform::MouseButton::Middle: return L"wheel.click";
    case platform::MouseButton::Right: return L"r.click";
    default: return nullptr;
    }
}

void ReportLengthCheck(const char* function) {
    kmr::ReportFailedCheck("edited_length >= s_text_len_before_edit", __FILE__, __LINE__, function, std::string());
    kmr::detail::BreakIfDebugging();
}

} // namespace

void MyApp::keyPressEvent(platform::KeyEvent& event) {
    auto& services = GetAppServices();
    services.UpdateImplKeyState(event.key, kmr::kKeyPressed);
    if (!services.IsTextInputActive()) return;

    if (event.key == SDLK_RETURN || event.key == SDLK_KP_ENTER) {
        if (services.GetKmrKeyState(L"enter") == AppKeyState::down) {
            KMR_LOG_INFO(L"UpdateKeyboard::end text input");
            services.EndTextInputWait();
            services.SetKmrKeyUsed(L"enter");
            stopTextInput();
        }
    } else if (event.key == SDLK_BACKSPACE && !_textEditing) {
        // During a composition the input method owns Backspace; its editing events follow.
        if (services.GetKmrKeyState(L"backspace") == AppKeyState::down) {
            services.PopLastTypedChar();
            --_textLenBeforeEdit;
            services.SetKmrKeyUsed(L"backspace");
        }
    }
}

void MyApp::keyReleaseEvent(platform::KeyEvent& event) {
    GetAppServices().UpdateImplKeyState(event.key, kmr::kKeyReleased);
}

void MyApp::mousePressEvent(platform::MouseEvent& event) {
    auto& services = GetAppServices();
    services.UpdateMouseKmrPosition(static_cast<float>(event.position.x), static_cast<float>(event.position.y));
    if (const wchar_t* name = MouseKeyName(event.button)) {
        services.UpdateKmrKeyState(name, kmr::kKeyPressed);
        event.accepted = true;
    }
}

void MyApp::mouseReleaseEvent(platform::MouseEvent& event) {
    if (const wchar_t* name = MouseKeyName(event.button)) {
        GetAppServices().UpdateKmrKeyState(name, kmr::kKeyReleased);
        event.accepted = true;
    }
}

void MyApp::mouseMoveEvent(platform::MouseMoveEvent& event) {
    GetAppServices().UpdateMouseKmrPosition(static_cast<float>(event.position.x), static_cast<float>(event.position.y));
}

void MyApp::mouseScrollEvent(platform::MouseScrollEvent& event) {
    auto& services = GetAppServices();
    const float offset = event.offset.y;
    services.SetWheelAmount(static_cast<std::int32_t>(offset));
    // Wheel keys are only ever pressed; the input manager lets them go by itself.
    if (offset >= 1.0f) {
        services.UpdateKmrKeyState(L"wheel.up", kmr::kKeyPressed);
    } else if (offset <= -1.0f) {
        services.UpdateKmrKeyState(L"wheel.down", kmr::kKeyPressed);
    }
}

void MyApp::textEditingEvent(platform::TextEditingEvent& event) {
    const std::wstring text = NHelper::Utf8ToWString(event.text);
    KMR_LOG_INFO(L"text edit: {} (start-point:{}, length:{})", text, event.start, event.length);
    auto& services = GetAppServices();
    if (!services.IsTextInputActive()) return;

    _textEditing = true;
    const std::int32_t editedLength = services.TypedTextLength();
    if (editedLength == 0) _textLenBeforeEdit = 0;
    if (editedLength < _textLenBeforeEdit) {
        ReportLengthCheck("textEditingEvent");
        return;
    }
    // The typed text is the committed text followed by the composition: replace the latter whole.
    services.PopComposedChars(editedLength - _textLenBeforeEdit);
    services.AppendTypedText(text);
    if (text.empty()) _textEditing = false;
}

void MyApp::textInputEvent(platform::TextInputEvent& event) {
    const std::wstring text = NHelper::Utf8ToWString(event.text);
    KMR_LOG_INFO(L"text input: {}", text);
    auto& services = GetAppServices();
    if (!services.IsTextInputActive()) return;

    const std::int32_t editedLength = services.TypedTextLength();
    if (editedLength == 0) _textLenBeforeEdit = 0;
    if (_textEditing) {
        _textEditing = false;
        if (editedLength < _textLenBeforeEdit) {
            ReportLengthCheck("textInputEvent");
            return;
        }
        services.PopComposedChars(editedLength - _textLenBeforeEdit);
    }
    services.AppendTypedText(text);
    _textLenBeforeEdit = services.TypedTextLength();
}

void MyApp::anyEvent(platform::AnyEvent& event) {
    if (!event.isWindowEvent) return;
    kmr::NCursor::ForgetSystemCursor();
    switch (event.windowEvent) {
    case platform::WindowEvent::FocusGained:
        KMR_LOG_INFO(L"WINDOWEVENT_FOCUS_GAINED");
        break;
    case platform::WindowEvent::FocusLost:
        KMR_LOG_INFO(L"WINDOWEVENT_FOCUS_LOST");
        // Keys held while the player switched away would otherwise stay down for good.
        if (kmr::CoreHelper::CoreVars().runMode == kmr::kStandaloneGame) {
            GetAppServices().ReleaseAllKeys();
            _textEditing = false;
        }
        break;
    default:
        KMR_LOG_INFO(L"event: {}", static_cast<int>(event.windowEvent));
        break;
    }
}

void MyApp::viewportEvent(platform::ViewportEvent& event) {
    // The render manager draws into its own targets and presents into this framebuffer, letterboxed
    // to its size; until it exists the framebuffer is drawn to directly.
    platform::gl::bindDefaultFramebuffer();
    platform::gl::setViewport({0, 0}, event.framebufferSize);
    if (kmr::CRenderMgr::Exists()) kmr::CRenderMgr::GetInstance().SetWindowViewport(event.framebufferSize);
    KMR_LOG_INFO(
        L"kmrcore size: viewportEvent. window size: ({}, {}). dpi scaling: ({}, {}). framebuffer size: ({}, {})",
        event.windowSize.x, event.windowSize.y, event.dpiScaling.x, event.dpiScaling.y, event.framebufferSize.x,
        event.framebufferSize.y);

    auto& vars = kmr::CoreHelper::CoreVars();
    if (vars.runMode != kmr::kStandaloneGame || vars.windowMode != 1) return;

    const platform::Vector2f scale = dpiScaling();
    const CoreMath::Vector2<int> stored = vars.windowSize;
    const platform::Vector2i expected{static_cast<int>(static_cast<float>(stored.x()) * scale.x),
                                      static_cast<int>(static_cast<float>(stored.y()) * scale.y)};
    const platform::Vector2i actual = event.windowSize;
    // Before the first window mode is applied there is no size to keep, nor a ratio.
    if (expected.x <= 0 || expected.y <= 0) return;

    auto store = [&](int x, int y) {
        const CoreMath::Vector2<int> size{x, y};
        vars.windowSize = size;
        platform::Application::setWindowSize({x, y});
    };

    if (!vars.windowResizable) {
        // Someone else resized a fixed window: put it back.
        if (actual == expected) return;
        platform::Application::setWindowSize({stored.x(), stored.y()});
        return;
    }
    if (vars.windowFreeRatio) {
        store(static_cast<int>(static_cast<float>(actual.x) / scale.x),
              static_cast<int>(static_cast<float>(actual.y) / scale.y));
        return;
    }
    // Fixed ratio: the side the user dragged wins and the other follows.
    if (actual.x != expected.x) {
        const float wantH = static_cast<float>(expected.y) / static_cast<float>(expected.x) * static_cast<float>(actual.x);
        if (static_cast<float>(actual.y) == wantH) return;
        store(static_cast<int>(static_cast<float>(actual.x) / scale.x), static_cast<int>(wantH / scale.y));
        return;
    }
    if (actual.y == expected.y) return;
    const float wantW = static_cast<float>(expected.x) / static_cast<float>(expected.y) * static_cast<float>(actual.y);
    if (static_cast<float>(actual.x) == wantW) return;
    store(static_cast<int>(wantW / scale.x), static_cast<int>(static_cast<float>(actual.y) / scale.y));
}

} // namespace CoreApp

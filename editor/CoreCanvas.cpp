#include "editor/CoreCanvas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>
#include <SDL2/SDL.h>

#include "editor/CoreConnector.h"
#include "editorlink/EditorLink.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

constexpr int kRefreshMilliseconds = 16;

// The free camera's keys: all that reaches the engine while the author edits.
bool PassesInEditMode(int qtKey) {
    static constexpr std::array<int, 9> keys{Qt::Key_Shift, Qt::Key_W, Qt::Key_S, Qt::Key_A, Qt::Key_D,
                                             Qt::Key_Q,     Qt::Key_E, Qt::Key_R, Qt::Key_F};
    return std::find(keys.begin(), keys.end(), qtKey) != keys.end();
}

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// SDL's text field ends with a NUL; a longer text is cut where a character starts, so the
// engine never sees half a character.
std::size_t TextInputLength(const std::string& text) {
    constexpr std::size_t limit = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    if (text.size() <= limit) return text.size();
    std::size_t length = limit;
    while (length > 0 && IsUtf8Continuation(text[length])) --length;
    return length;
}

bool StartsWithAsciiLetterOrDigit(const std::string& text) {
    if (text.empty()) return false;
    const char first = text.front();
    return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
}

// Qt's letter codes are the upper-case letters; SDL's key codes are the lower-case ones.
std::int32_t KeyCodeOfTypedKey(int qtKey) { return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z ? qtKey + 32 : qtKey; }

bool PushKey(const PreviewKey& key, std::int32_t keyCode) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = key.press ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.sym = keyCode;
    return SDL_PushEvent(&event) == 1;
}

bool PushText(const std::string& text) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_TEXTINPUT;
    std::memcpy(event.text.text, text.data(), TextInputLength(text));
    return SDL_PushEvent(&event) == 1;
}

} // namespace

QCore_Canvas::QCore_Canvas(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {}

QCore_Canvas::~QCore_Canvas() = default;

void QCore_Canvas::focusInEvent(QFocusEvent*) { KMR_LOG_INFO(L"preview: focus in"); }

void QCore_Canvas::focusOutEvent(QFocusEvent*) {
    KMR_LOG_INFO(L"preview: focus out");
    // A key released while another widget had the focus never reaches the engine; without this
    // the free camera would keep flying. The input manager belongs to the engine thread.
    if (CoreConnector::Exists()) CoreConnector::GetInstance().QueueKeyStateReset();
}

void QCore_Canvas::paintEvent(QPaintEvent*) { onCanvasPaint(); }

void QCore_Canvas::showEvent(QShowEvent*) {
    if (_refreshStarted) return;
    onCanvasInit();
    connect(&_refreshTimer, SIGNAL(timeout()), this, SLOT(repaint()));
    _refreshTimer.start();
    _refreshStarted = true;
}

CoreCanvas::CoreCanvas(QWidget* parent) : QCore_Canvas(parent) {}

bool CoreCanvas::EmbedEngineWindow(std::uintptr_t windowId, std::string* error) {
    const auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (HasEngineWindow()) return fail("the engine's window is embedded already");
    // Only X11 can put another program's window inside a widget; elsewhere fromWinId would hand
    // back a window that shows nothing.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb")) {
        return fail("the Qt platform \"" + platform.toStdString() + "\" cannot embed a native window (X11 is needed)");
    }
    if (windowId == 0) return fail("the engine's window has no X11 id (its SDL video driver is not x11)");

    installEventFilter(this);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName("kmr_coreframe");
    _refreshTimer.setInterval(kRefreshMilliseconds);

    QWindow* window = QWindow::fromWinId(static_cast<WId>(windowId));
    if (!window) return fail("Qt could not wrap the engine's window");
    // No window flags: setting them makes Qt select the window's input events again, which X
    // refuses while the engine selects button presses on it; a child window has no frame anyway.
    _nativeWindow = window;
    _nativeContainer = QWidget::createWindowContainer(window, this);
    _nativeContainer->setObjectName("kmr_core_native_window");

    auto* layout = new QVBoxLayout;
    layout->addWidget(_nativeContainer);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
    return true;
}

void CoreCanvas::ReleaseEngineWindow() {
    if (!_nativeContainer) return;
    // X destroys a window's children with it, so the engine's window goes back to the root
    // (hidden) before the container's own window goes; the engine destroys it later.
    QPointer<QWindow> window = _nativeWindow;
    if (window) {
        window->hide();
        window->setParent(nullptr);
    }
    delete _nativeContainer;
    // Normally gone with the container, which owns it.
    delete window.data();
    _nativeContainer = nullptr;
    _nativeWindow = nullptr;
    delete layout();
    // Qt's requests wait in its connection's buffer; the X server must have carried them out
    // before the engine's own connection destroys the window.
    QGuiApplication::sync();
}

bool CoreCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        PreviewKey key;
        key.qtKey = keyEvent->key();
        key.text = keyEvent->text().toStdString();
        key.press = event->type() == QEvent::KeyPress;
        key.autoRepeat = keyEvent->isAutoRepeat();
        ForwardKey(key, KmrCoreConnector::IsTestPlaying());
    }
    // Never consumed: the canvas's own key handling still runs.
    return QObject::eventFilter(watched, event);
}

std::optional<std::int32_t> CoreCanvas::TranslateKey(int qtKey) {
    static const std::unordered_map<int, std::int32_t> table = [] {
        std::unordered_map<int, std::int32_t> keys{
            {Qt::Key_Return, SDLK_RETURN},     {Qt::Key_Enter, SDLK_RETURN},    {Qt::Key_Space, SDLK_SPACE},
            {Qt::Key_Backspace, SDLK_BACKSPACE}, {Qt::Key_Escape, SDLK_ESCAPE}, {Qt::Key_Control, SDLK_LCTRL},
            {Qt::Key_Shift, SDLK_LSHIFT},      {Qt::Key_Slash, SDLK_SLASH},     {Qt::Key_Plus, SDLK_PLUS},
            {Qt::Key_Minus, SDLK_MINUS},       {Qt::Key_multiply, SDLK_KP_MULTIPLY},
            // The keyboard's "*" arrives as Key_Asterisk and means the same engine key as "×".
            {Qt::Key_Asterisk, SDLK_KP_MULTIPLY},
            {Qt::Key_Up, SDLK_UP},             {Qt::Key_Down, SDLK_DOWN},       {Qt::Key_Left, SDLK_LEFT},
            {Qt::Key_Right, SDLK_RIGHT},
        };
        for (int i = 0; i < 12; ++i) keys.emplace(Qt::Key_F1 + i, SDLK_F1 + i);
        return keys;
    }();
    const auto found = table.find(qtKey);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

bool CoreCanvas::ChordOfShortcut(const QKeySequence& shortcut, KeyChord& chord) {
    if (shortcut.isEmpty()) return false;
    const int combination = shortcut[0];
    const int qtKey = combination & ~static_cast<int>(Qt::KeyboardModifierMask);
    if (const auto translated = TranslateKey(qtKey)) {
        chord.key = *translated;
    } else if (qtKey > 0x20 && qtKey < 0x7F) {
        // Letters, digits and signs: SDL's codes are the characters, letters in lower case.
        chord.key = KeyCodeOfTypedKey(qtKey);
    } else {
        return false;
    }
    chord.ctrl = combination & Qt::ControlModifier;
    chord.alt = combination & Qt::AltModifier;
    chord.shift = combination & Qt::ShiftModifier;
    chord.meta = combination & Qt::MetaModifier;
    return true;
}

KeyChord CoreCanvas::ChordOfSdlKey(std::int32_t key, std::uint16_t modifiers) {
    KeyChord chord;
    chord.key = key;
    chord.ctrl = modifiers & KMOD_CTRL;
    chord.alt = modifiers & KMOD_ALT;
    chord.shift = modifiers & KMOD_SHIFT;
    chord.meta = modifiers & KMOD_GUI;
    return chord;
}

int CoreCanvas::ForwardKey(const PreviewKey& key, bool gameplayMode) {
    if (key.autoRepeat) return 0;
    if (!gameplayMode && !PassesInEditMode(key.qtKey)) return 0;
    if (const auto translated = TranslateKey(key.qtKey)) return PushKey(key, *translated) ? 1 : 0;
    if (key.text.empty()) return 0;
    int posted = 0;
    if (StartsWithAsciiLetterOrDigit(key.text) && PushKey(key, KeyCodeOfTypedKey(key.qtKey))) ++posted;
    if (key.press && PushText(key.text)) ++posted;
    return posted;
}

} // namespace KmrEditor

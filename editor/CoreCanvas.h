#pragma once
// The preview canvas: the engine's own window shown inside the main window. The engine draws
// into that window on its thread, so the canvas never paints. Keys typed into the canvas go on
// to the engine as SDL events; in edit mode only the free camera's keys pass. Qt thread only.

#include <cstdint>
#include <optional>
#include <string>

#include <QTimer>
#include <QWidget>

class QKeySequence;
class QWindow;

namespace KmrEditor {

struct KeyChord;

class QCore_Canvas : public QWidget {
    Q_OBJECT
public:
    explicit QCore_Canvas(QWidget* parent = nullptr);
    ~QCore_Canvas() override;

    // Nothing paints on the canvas itself.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    virtual void onCanvasInit() = 0;
    virtual void onCanvasPaint() = 0;

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The first show starts the refresh timer; later shows change nothing.
    void showEvent(QShowEvent* event) override;

    // The container around the engine's window; a child of the canvas.
    QWidget* _nativeContainer = nullptr;
    // The foreign window the container wraps.
    QWindow* _nativeWindow = nullptr;
    QTimer _refreshTimer;
    bool _refreshStarted = false;
};

// One key event as Qt delivered it to the canvas.
struct PreviewKey {
    int qtKey = 0;
    // What the key types, in UTF-8; empty for keys that type nothing.
    std::string text;
    bool press = true;
    bool autoRepeat = false;
};

class CoreCanvas : public QCore_Canvas {
    Q_OBJECT
public:
    explicit CoreCanvas(QWidget* parent = nullptr);

    // Wraps the engine's native window (its X11 id) in a container that fills the canvas.
    // False, with the reason in `error` when given, when the window cannot be embedded.
    bool EmbedEngineWindow(std::uintptr_t windowId, std::string* error = nullptr);
    // Lets go of the engine's window: the container and the foreign window go now, before the
    // engine destroys the window, so Qt never reaches a window that is gone.
    void ReleaseEngineWindow();
    bool HasEngineWindow() const { return _nativeContainer != nullptr; }
    bool IsRefreshRunning() const { return _refreshTimer.isActive(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The SDL key code for the Qt keys that have one.
    static std::optional<std::int32_t> TranslateKey(int qtKey);
    // A shortcut's first key as the engine's window sees it; false for a key SDL has no code for
    // or a sequence without a key.
    static bool ChordOfShortcut(const QKeySequence& shortcut, KeyChord& chord);
    // An SDL key press with its modifiers.
    static KeyChord ChordOfSdlKey(std::int32_t key, std::uint16_t modifiers);
    // Posts to SDL's event queue what the engine sees of the key, in edit mode (gameplay mode
    // off) or test play; answers how many events went out.
    static int ForwardKey(const PreviewKey& key, bool gameplayMode);

protected:
    void onCanvasInit() override {}
    void onCanvasPaint() override {}
};

} // namespace KmrEditor

// The editor: the main window with the hosted engine shown in its preview. The engine's window
// is put inside the preview, which only X11 allows, so the editor runs on X11 (XWayland under
// a Wayland session).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <QApplication>
#include <QTextCodec>

#include "editor/CodeEditor.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "platform/messagebox.h"

namespace {

void PrintStartFailure(const char* why) { std::fprintf(stderr, "kesmar-editor: cannot start: %s\n", why); }

// Qt aborts on a display it cannot open; say why plainly when there is none to open.
bool HasX11Display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string_view(platform).rfind("xcb", 0) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

} // namespace

int main(int argc, char** argv) {
    // Started again by itself to show a message box of the hosted engine: that and nothing else.
    if (const std::optional<int> helped = kmr::platform::runMessageBoxHelper(argc, argv)) return *helped;
    // A value the user set is kept; Wayland sessions go through XWayland this way.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // Interrupt and terminate end the editor as any Qt program; SDL would turn them into a quit
    // event for the engine and leave the editor running.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    if (!HasX11Display()) {
        PrintStartFailure("no X11 display (DISPLAY is not set); the editor needs X11");
        return 1;
    }

    Q_INIT_RESOURCE(resources);
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    KmrEditor::CStringMgr::CreateInstance();
    auto application = std::make_unique<QApplication>(argc, argv);
    auto window = std::make_unique<KmrEditor::MainWindow>();

    int status = 1;
    if (window->Init()) {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        KmrEditor::MainWindowCtrl::GetInstance()._ui()->script_editor->resetHighlighter();
        window->show();
        KmrEditor::CStringMgr::GetInstance().ApplyEditorFont(*window, *window->ui);
        status = application->exec();
    } else {
        // A failed start must not read as success.
        PrintStartFailure(window->StartError().c_str());
    }
    // The string table goes while Qt and the engine's log helpers still exist.
    window.reset();
    KmrEditor::CStringMgr::DestroyInstance();
    application.reset();
    return status;
}

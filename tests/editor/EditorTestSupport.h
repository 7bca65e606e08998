#pragma once
// A temporary project with a log manager and the editor string table, and recorders for the
// editor's boxes and pickers; the main window on its own, and the main window over a hosted
// engine.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "support/LogCapture.h"

namespace KmrEditor::test {

namespace fs = std::filesystem;

// Runs the Qt event loop until `done` holds. The engine thread, Qt's timers and the file watcher
// get there in their own time; the limit is for one that hangs, not a slow machine.
template <typename Predicate>
bool ProcessEventsUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const QDeadlineTimer deadline(limit.count());
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

inline void WriteTextFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Takes the controller, then the engine and its connector down, as the window's close does.
inline void ReleaseEditorHost() {
    if (MainWindowCtrl::Exists()) MainWindowCtrl::DestroyInstance();
    if (CoreConnector::Exists()) {
        CoreConnector::GetInstance().StopEngine();
        CoreConnector::DestroyInstance();
    }
}

// What a message box would have shown.
struct ShownBox {
    QString title;
    QString text;
    int buttons = 0;
    bool hasIcon = false;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        _log = std::make_unique<kmr::test::LogCapture>();
        CStringMgr::CreateInstance();
        ResetDialogs();
        Dialogs().execMessageBox = [this](QMessageBox& box) {
            boxes.push_back({box.windowTitle(), box.text(), static_cast<int>(box.standardButtons()),
                             !box.iconPixmap().isNull()});
            return static_cast<int>(QMessageBox::Ok);
        };
        Dialogs().information = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons) {
            boxes.push_back({title, text, static_cast<int>(buttons), false});
            return QMessageBox::Ok;
        };
    }

    void TearDown() override {
        ResetDialogs();
        CStringMgr::DestroyInstance();
        _log.reset();
    }

    CStringMgr& Strings() { return CStringMgr::GetInstance(); }
    kmr::test::LogCapture& Log() { return *_log; }
    fs::path ReadDir() const { return _log->Root() / "read"; }
    fs::path WriteDir() const { return _log->Root() / "write"; }
    fs::path DataDir() const { return ReadDir() / "Data"; }

    static void WriteText(const fs::path& path, const std::string& text) { WriteTextFile(path, text); }
    static std::string ReadText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // settings.xml with extra "Settings" attributes; a copy saved earlier is dropped.
    void WriteSettings(const std::string& attributes) {
        WriteText(ReadDir() / "settings.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" "
                  "logDuringSkip=\"false\" " +
                      attributes + "/>\n\t<GameSettings/>\n</Quintaro>\n");
        fs::remove(WriteDir() / "settings.xml");
    }

    // A string file made of `entries` in the language `lang`, loaded; what the load logged (the
    // play captions it looks up) is forgotten.
    void LoadStrings(const std::string& entries, const std::string& lang = "eng") {
        WriteText(ReadDir() / "Config" / "strings.xml", "<?xml version=\"1.0\"?>\n<Strings>\n" + entries + "</Strings>\n");
        WriteSettings("lang=\"" + lang + "\" EditorStringFile=\"strings.xml\"");
        ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
        _log->Clear();
    }

    int CountFailedChecks() {
        const std::wstring text = _log->Text();
        int count = 0;
        for (std::size_t at = text.find(L"FAILED CHECK"); at != std::wstring::npos;
             at = text.find(L"FAILED CHECK", at + 1)) {
            ++count;
        }
        return count;
    }

    std::vector<ShownBox> boxes;

private:
    std::unique_ptr<kmr::test::LogCapture> _log;
};

// The main window without an engine; the controller is made on first use.
class EditorWindowTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        kmr::CoreHelper::CoreVars(true);
    }

    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        kmr::CoreHelper::CoreVars(true);
        EditorTest::TearDown();
    }

    Ui_MainWindow& Form() { return *window->ui; }
    MainWindowCtrl& Ctrl() {
        if (!MainWindowCtrl::Exists()) MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
        return MainWindowCtrl::GetInstance();
    }

    std::unique_ptr<MainWindow> window;
};

// The main window over an engine hosted on the connector's worker, headless: the preview is not
// embedded. `ProjectFixture` is kmr::test::AppFixture, which gives the project folders; it is a
// parameter so that this header does not pull in the engine's headers.
template <typename ProjectFixture>
class HostedEditorTest : public ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        // The editor's own data (recovered scripts) stays in the test's folder.
        _dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QString::fromStdString((this->readDir.parent_path() / "xdg").string()).toUtf8());
        CStringMgr::CreateInstance();
        ResetDialogs();
        Dialogs().execMessageBox = [this](QMessageBox& box) {
            shown.push_back(box.text());
            return static_cast<int>(QMessageBox::Ok);
        };
        MainWindow::SetEngineWindowEmbedder([](CoreCanvas&, CoreConnector&, std::uintptr_t) { return true; });
    }

    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        MainWindow::SetEngineWindowEmbedder({});
        ResetDialogs();
        CStringMgr::DestroyInstance();
        qputenv("XDG_DATA_HOME", _dataHome);
        ProjectFixture::TearDown();
    }

    // The sample project with the shipped editor strings, English captions, a 320x180 novel and
    // a stored tab list naming start.txt. The test adds its own files, then calls OpenWindow.
    void WriteProject() {
        this->CopyProjectFiles();
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "EditorStrings.xml",
                      this->readDir / "Config" / "EditorStrings.xml");
        WriteTextFile(this->readDir / "settings_dev.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"start.txt\"/>\n</Quintaro>\n");
        this->WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\" CommandFile=\"Commands.xml\" "
                            "EditorStringFile=\"EditorStrings.xml\" lang=\"eng\"");
    }

    // The window's start-up over the project written so far.
    void OpenWindow() {
        this->FixDirectories();
        window = std::make_unique<MainWindow>();
        ASSERT_TRUE(window->Init());
    }

    Ui_MainWindow& Form() { return *window->ui; }
    MainWindowCtrl& Ctrl() { return MainWindowCtrl::GetInstance(); }
    CoreConnector& Connector() { return CoreConnector::GetInstance(); }
    // Runs `f` on the engine thread and returns its result once the status the engine publishes
    // after each job shows it: the job's result is ready before that update runs, and the Qt
    // side's next look would race it. Jobs run in push order, so the empty job waits for it.
    template <typename F>
    auto OnEngine(F f) {
        auto result = Connector().GetQueue().Push(std::move(f));
        Connector().GetQueue().Push([] {}).get();
        return result.get();
    }

    std::unique_ptr<MainWindow> window;
    // The texts of the message boxes shown.
    std::vector<QString> shown;

private:
    QByteArray _dataHome;
};

} // namespace KmrEditor::test

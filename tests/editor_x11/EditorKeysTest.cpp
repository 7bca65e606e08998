// The editor's keys on a real X server, as an author uses them: the complete novel of the "first
// novel" page typed key by key into a new project's script comes out exactly as typed and plays;
// during test play the editor's own shortcuts act as the editor's also while the engine's window
// has the keyboard, and every other key still reaches the novel.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <SDL.h>
#include <gtest/gtest.h>

#include "../editor/EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/NewProject.h"
#include "editor/StringMgr.h"
#include "editorlink/EditorApp.h"
#include "editorlink/EditorLink.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/HelperXML.h"
#include "input/InputMgr.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first block fenced as "kesmar-novel" in the page, with its last line break.
std::string NovelOfThePage() {
    const std::string page = ReadFile(fs::path(KMR_SOURCE_DIR) / "data" / "Docs" / "FirstNovel.md");
    const std::string open = "```kesmar-novel\n";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = page.find("\n```", start + open.size());
    if (end == std::string::npos) return {};
    return page.substr(start + open.size(), end + 1 - start - open.size());
}

bool SlotExists(const fs::path& writeDir, int slot) {
    const fs::path folder = writeDir / "SaveData";
    if (!fs::exists(folder)) return false;
    const std::string prefix = "saveslot" + std::to_string(slot) + ".";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

class EditorKeysTest : public kmr::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CStringMgr::CreateInstance();
        ResetDialogs();
        // The controller's start-up notes that the project's two folders differ.
        Dialogs().execMessageBox = [](QMessageBox&) { return static_cast<int>(QMessageBox::Ok); };
        Dialogs().question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        };
        CaptureDebugOutput();
    }

    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        ResetDialogs();
        CStringMgr::DestroyInstance();
        AppFixture::TearDown();
    }

    void Open() {
        window = std::make_unique<MainWindow>();
        ASSERT_TRUE(window->Init()) << window->StartError();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    Ui_MainWindow& Form() { return *window->ui; }
    CoreConnector& Connector() { return CoreConnector::GetInstance(); }

    // A key as the window system hands it to the engine's own window when that window has the
    // keyboard: with its scan code, the window's id and the modifiers held.
    void EngineWindowKey(SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers = KMOD_NONE) {
        const Uint32 windowId = Connector()
                                    .GetQueue()
                                    .Push([] {
                                        auto* app = CoreConnector::GetInstance().App();
                                        return app ? SDL_GetWindowID(static_cast<SDL_Window*>(app->nativeWindow())) : 0u;
                                    })
                                    .get();
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.windowID = windowId;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = key;
            event.key.keysym.scancode = scancode;
            event.key.keysym.mod = modifiers;
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            EngineFrames();
        }
    }

    // A click at a point of the novel's screen, posted as the window system delivers it.
    void Click(float x, float y) {
        const auto windowPoint = Connector()
                                     .GetQueue()
                                     .Push([x, y] {
                                         const auto point =
                                             kmr::CInputMgr::GetInstance().ScreenToWindowPosition({x, y});
                                         return std::pair<int, int>(static_cast<int>(point.x()),
                                                                    static_cast<int>(point.y()));
                                     })
                                     .get();
        for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event{};
            event.type = type;
            if (type == SDL_MOUSEMOTION) {
                event.motion.x = windowPoint.first;
                event.motion.y = windowPoint.second;
            } else {
                event.button.button = SDL_BUTTON_LEFT;
                event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.button.clicks = 1;
                event.button.x = windowPoint.first;
                event.button.y = windowPoint.second;
            }
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            EngineFrames();
        }
    }

    // A posted event is handled by the first engine frame that begins after it was posted.
    void EngineFrames(std::uint64_t frames = 2) {
        const std::uint64_t until = Connector().FramesRun() + frames;
        ASSERT_TRUE(ProcessEventsUntil([&] { return Connector().FramesRun() >= until; }));
    }

    bool Logged(const std::string& line) { return DebugOutput().find(line) != std::string::npos; }

    std::unique_ptr<MainWindow> window;
};

// The author types the page's novel into the script of a new project, one key at a time, closes
// the completer's list where it shows before a line ends (its Enter would take the offered word
// instead of ending the line), saves with Ctrl+S and plays the novel with F5 from its first line.
TEST_F(EditorKeysTest, TheFirstNovelTypedKeyByKeyIsExactlyWhatWasTypedAndPlays) {
    const std::string novel = NovelOfThePage();
    ASSERT_FALSE(novel.empty());
    const fs::path sample = kmr::test::SampleProject();
    // The editor's folder as scripts/run stages it, and the new project File > New Project makes
    // from it, with the sample's pictures and font.
    {
        const fs::path source(KMR_SOURCE_DIR);
        fs::create_directories(readDir / "Config");
        for (const char* file : {"Commands.xml", "EditorStrings.xml"}) {
            fs::copy_file(source / "data" / "Config" / file, readDir / "Config" / file);
        }
        fs::copy_file(sample / "settings.xml", readDir / "settings.xml");
        fs::create_directories(readDir / "Data" / "Fonts");
        fs::copy_file("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", readDir / "Data" / "Fonts" / "ipag.ttf");
        fs::copy_file(source / "samples" / "editor" / "settings_dev.xml", readDir / "settings_dev.xml");
        fs::copy(source / "data" / "template" / "Data", readDir / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(KMR_GAME_EXECUTABLE, readDir / "kesmar-game");
        std::ofstream(readDir / "kesmar-editor") << "#!/bin/sh\n";
        fs::permissions(readDir / "kesmar-editor", fs::perms::owner_all);
        FixDirectories();
        NHelperXML::ResetCachedState();
    }
    const fs::path project = readDir.parent_path() / "typed";
    ASSERT_TRUE(CreateNewProject(project.wstring() + L"/", nullptr, false, L"First Novel"));
    for (const char* image : {"sky.png", "chara.png", "window.png", "choice.png", "choice_over.png", "choice_down.png"}) {
        fs::copy_file(sample / "Data" / "Images" / image, project / "Data" / "Images" / image,
                      fs::copy_options::overwrite_existing);
    }
    fs::create_directories(project / "Data" / "Fonts");
    fs::copy_file(sample / "Data" / "Fonts" / "dejavusans.ttf", project / "Data" / "Fonts" / "dejavusans.ttf",
                  fs::copy_options::overwrite_existing);
    kmr::CStreamLoadMgr::DestroyInstance();
    NHelperXML::ResetCachedState();
    readDir = project;
    FixDirectories();
    Open();

    CodeEditor& editor = *Form().script_editor;
    ASSERT_EQ(Form().kmr_scriptTabs->count(), 1);
    const QString scriptName = Form().kmr_scriptTabs->tabText(0);
    editor.setFocus();
    QWindow* keys = window->windowHandle();
    // The template's text goes; then the novel, key by key.
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_Delete);
    ASSERT_TRUE(editor.toPlainText().isEmpty());
    for (const char c : novel) {
        if (c == '\n') {
            QCompleter* completer = editor.completer();
            if (completer && completer->popup()->isVisible()) QTest::keyClick(keys, Qt::Key_Escape);
            QTest::keyClick(keys, Qt::Key_Return);
        } else {
            QTest::keyClick(keys, c);
        }
    }
    ASSERT_EQ(editor.toPlainText().toStdString(), novel);

    QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
    const fs::path scriptFile = project / "Data" / "Scripts" / scriptName.toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFile(scriptFile) == novel; })) << ReadFile(scriptFile);

    editor.moveCursor(QTextCursor::Start);
    EngineFrames();
    QTest::keyClick(keys, Qt::Key_F5);
    ASSERT_TRUE(ProcessEventsUntil([] { return KmrCoreConnector::IsTestPlaying(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Logged("check: first novel: the scene is set"); })) << DebugOutput();
    // Each line: one click shows the rest of it, the next goes on.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (Logged("check: first novel: the lines were read")) return true;
        Click(640, 360);
        EngineFrames(10);
        return false;
    })) << DebugOutput();
    EngineFrames(20);
    // "Go home": the button's panel has its top-left corner at 340, 300.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (Logged("check: first novel: chose home")) return true;
        Click(460, 330);
        EngineFrames(10);
        return false;
    })) << DebugOutput();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Logged("check: first novel: the end"); })) << DebugOutput();
    EXPECT_EQ(DebugOutput().find("FAILED CHECK"), std::string::npos) << DebugOutput();
}

// During test play a click into the preview gives the engine's window the keyboard. The editor's
// shortcuts still do the editor's work there: Ctrl+S saves the script (the novel's "s" key, which
// saves slot 1, does not see it) and F5 stops test play and hands the keys back to the script.
// A plain S still reaches the novel.
TEST_F(EditorKeysTest, TheEditorsShortcutsWorkWhileTheEngineWindowHasTheKeyboard) {
    CopyProjectFiles();
    fs::create_directories(readDir / "Data" / "Fonts");
    fs::copy_file(kmr::test::SampleProject() / "Data" / "Fonts" / "dejavusans.ttf",
                  readDir / "Data" / "Fonts" / "dejavusans.ttf");
    const std::string script = "keyDown s save 1\n"
                               "textbox window 10 130 5 300 40 dejavusans.ttf 16\n"
                               "useTextbox window\n"
                               "\"Hello.\n"
                               "\"Again.\n";
    kmr::test::WriteWholeFile(readDir / "Data" / "Scripts" / "start.txt", script);
    kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                              "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings/>\n</Quintaro>\n");
    WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\" CommandFile=\"Commands.xml\" lang=\"eng\"");
    FixDirectories();
    Open();
    CodeEditor& editor = *Form().script_editor;
    ASSERT_EQ(Form().kmr_scriptTabs->count(), 1);
    // An edit for Ctrl+S to save.
    QTextCursor end(editor.document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("// edited\n"));
    const fs::path scriptFile = readDir / "Data" / "Scripts" / "start.txt";

    Form().kmr_play_start->click();
    ASSERT_TRUE(ProcessEventsUntil([] { return KmrCoreConnector::IsTestPlaying(); }));
    EngineFrames(5);

    EngineWindowKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    EngineWindowKey(SDLK_s, SDL_SCANCODE_S, KMOD_LCTRL);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFile(scriptFile) == script + "// edited\n"; }))
        << ReadFile(scriptFile);
    EngineFrames(10);
    EXPECT_FALSE(SlotExists(writeDir, 1));
    EXPECT_TRUE(KmrCoreConnector::IsTestPlaying());

    // Without Ctrl the key is the novel's.
    EngineWindowKey(SDLK_s, SDL_SCANCODE_S);
    EXPECT_TRUE(ProcessEventsUntil([&] { return SlotExists(writeDir, 1); }));

    EngineWindowKey(SDLK_F5, SDL_SCANCODE_F5);
    ASSERT_TRUE(ProcessEventsUntil([] { return !KmrCoreConnector::IsTestPlaying(); }));
    EXPECT_TRUE(ProcessEventsUntil([&] { return QApplication::focusWidget() == &editor; }));

    // The same with the preview holding Qt's focus: F5 starts test play and stops it again.
    Form().preview_widget->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_F5);
    ASSERT_TRUE(ProcessEventsUntil([] { return KmrCoreConnector::IsTestPlaying(); }));
    Form().preview_widget->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_F5);
    ASSERT_TRUE(ProcessEventsUntil([] { return !KmrCoreConnector::IsTestPlaying(); }));
}

} // namespace
} // namespace KmrEditor::test

// The editor's first start on a project, on a real X server: the novel's start script opens in a
// tab with the cursor on its first line of dialogue, the preview shows the novel there, and the
// close keeps the tab and the splitters for the next start.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "../editor/EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "platform/image.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

constexpr QRgb kBackground = qRgb(255, 0, 0);

class FirstStartTest : public kmr::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CStringMgr::CreateInstance();
        ResetDialogs();
        // The controller's start-up notes that the project's two folders differ.
        Dialogs().execMessageBox = [](QMessageBox&) { return static_cast<int>(QMessageBox::Ok); };
    }

    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        ResetDialogs();
        CStringMgr::DestroyInstance();
        AppFixture::TearDown();
    }

    // A project whose start script sets a red background and a textbox, then speaks.
    void WriteNovel() {
        CopyProjectFiles();
        const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        fs::create_directories(readDir / "Data" / "Fonts");
        fs::copy_file(font, readDir / "Data" / "Fonts" / "dejavu.ttf");
        // As large as the novel's screen.
        kmr::platform::Image red(kmr::platform::PixelFormat::RGBA8, {320, 180}, 1);
        for (int y = 0; y < 180; ++y) {
            auto row = red.row(y);
            for (int x = 0; x < 320; ++x) {
                row[x * 4 + 0] = 255;
                row[x * 4 + 1] = 0;
                row[x * 4 + 2] = 0;
                row[x * 4 + 3] = 255;
            }
        }
        const std::vector<std::uint8_t> png = kmr::platform::encodePng(red);
        kmr::test::WriteWholeFile(readDir / "Data" / "Images" / "red.png", std::string(png.begin(), png.end()));
        kmr::test::WriteWholeFile(readDir / "Data" / "Scripts" / "start.txt",
                                  "// The novel.\n"
                                  "bg room red.png\n"
                                  "textbox window 10 130 5 300 40 dejavu.ttf 16\n"
                                  "useTextbox window\n"
                                  "\n"
                                  "\"Hello.\n"
                                  "\"Again.\n");
        // The editor's own settings, with nothing stored yet.
        kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings/>\n</Quintaro>\n");
        WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\" CommandFile=\"Commands.xml\" lang=\"eng\"");
        FixDirectories();
    }

    // The colour at the middle of the canvas as the X server shows it.
    static QRgb ShownCentre(QWidget& canvas) {
        const QPoint centre = canvas.mapToGlobal(canvas.rect().center());
        const QImage shot = canvas.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
        return shot.isNull() ? 0 : shot.pixel(0, 0) & 0xFFFFFF;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(FirstStartTest, TheStartScriptOpensAtItsFirstDialogueAndThePreviewShowsIt) {
    if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is missing";
    WriteNovel();
    window = std::make_unique<MainWindow>();
    ASSERT_TRUE(window->Init()) << window->StartError();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    Ui_MainWindow& form = *window->ui;
    ASSERT_EQ(form.kmr_scriptTabs->count(), 1);
    EXPECT_EQ(form.kmr_scriptTabs->tabText(0), QStringLiteral("start.txt"));
    EXPECT_EQ(form.script_editor->textCursor().blockNumber() + 1, 6);
    // The preview reads the script to the cursor: the background stands behind the first line.
    CoreCanvas& canvas = *form.preview_widget;
    QRgb shown = 0;
    EXPECT_TRUE(ProcessEventsUntil([&] {
        shown = ShownCentre(canvas);
        return shown == (kBackground & 0xFFFFFF);
    })) << std::hex << shown;
    // The script column has room to write in.
    const QList<int> widths = form.splitter_preview_width->sizes();
    ASSERT_EQ(widths.size(), 3);
    EXPECT_GE(widths[2], 200) << widths[0] << " " << widths[1] << " " << widths[2];

    int asked = 0;
    Dialogs().question = [&](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        ++asked;
        return QMessageBox::No;
    };
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, 0);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((writeDir / "settings_dev.xml").c_str()));
    const pugi::xml_node settings = doc.child("Quintaro").child("EditorSettings");
    EXPECT_STREQ(settings.attribute("ScriptList").value(), "start.txt");
    EXPECT_STREQ(settings.attribute("PreviewSplitterWidths").value(),
                 (std::to_string(widths[0]) + "," + std::to_string(widths[1]) + "," + std::to_string(widths[2])).c_str());
}

} // namespace
} // namespace KmrEditor::test

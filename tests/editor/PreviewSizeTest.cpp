// The preview's size without a running engine: the splitters are given fixed totals and the
// engine's back-buffer size is set by hand, as the engine thread would store it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QSplitter>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CoreConnector.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"

namespace KmrEditor::test {
namespace {

int Sum(const QList<int>& sizes) {
    int total = 0;
    for (int size : sizes) total += size;
    return total;
}

class PreviewSizeTest : public EditorWindowTest {
protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        NewWindow();
    }

    // The offscreen screen is smaller than the form's natural minimum; a fixed minimum of its own
    // keeps the layout from enlarging the window.
    void NewWindow() {
        window = std::make_unique<MainWindow>();
        window->setMinimumSize(1, 1);
    }

    void WriteDevSettings(const std::string& attributes) {
        WriteText(ReadDir() / "settings_dev.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings " + attributes + "/>\n</Quintaro>\n");
    }
    pugi::xml_node Stored(pugi::xml_document& doc) {
        const auto path = WriteDir() / "settings_dev.xml";
        doc.load_file((std::filesystem::exists(path) ? path : ReadDir() / "settings_dev.xml").c_str());
        return doc.child("Quintaro").child("EditorSettings");
    }

    // A shown window whose splitters hold panes totalling width x height; the layout is not
    // asked again afterwards, so the totals stay.
    void ShowWithTotals(int width, int height) {
        Ctrl();
        window->resize(2600, 1500);
        window->show();
        QApplication::processEvents();
        QSplitter* across = Form().splitter_preview_width;
        QSplitter* down = Form().splitter_preview_height;
        const int handlesAcross = across->width() - Sum(across->sizes());
        const int handlesDown = down->height() - Sum(down->sizes());
        across->resize(width + handlesAcross, height + handlesDown + (across->height() - down->height()));
        across->setSizes({200, width / 2, width - 200 - width / 2});
        down->setSizes({height / 2, height - height / 2});
        ASSERT_EQ(Sum(across->sizes()), width);
        ASSERT_EQ(Sum(down->sizes()), height);
    }

    static void SetBackBuffer(int width, int height) { kmr::CoreHelper::CoreVars().viewportSize = {width, height}; }
    int HeaderRow() { return Form().preview_header->maximumSize().height() + Form().preview_header->spacing(); }
    std::pair<float, float> Preview() {
        const auto size = Ctrl().GetPreviewSize();
        return {size.x(), size.y()};
    }
};

TEST_F(PreviewSizeTest, PreviewSizeIsTheMiddlePaneBelowTheHeaderRow) {
    ShowWithTotals(1900, 1100);
    Form().splitter_preview_width->setSizes({300, 1000, 600});
    Form().splitter_preview_height->setSizes({600, 500});
    EXPECT_EQ(Preview(), std::make_pair(1000.0f, static_cast<float>(600 - HeaderRow())));

    Ctrl().SetPreviewSize({800.9f, 400.0f});
    EXPECT_EQ(Form().splitter_preview_width->sizes(), (QList<int>{300, 800, 800}));
    EXPECT_EQ(Form().splitter_preview_height->sizes(), (QList<int>{400 + HeaderRow(), 700 - HeaderRow()}));
}

TEST_F(PreviewSizeTest, SizeWithoutRoomLeavesNothingToTheOtherPane) {
    ShowWithTotals(1900, 950);
    Form().splitter_preview_width->setSizes({300, 1000, 600});
    Ctrl().SetPreviewSize({5000.0f, 5000.0f});
    EXPECT_EQ(Form().splitter_preview_width->sizes().at(2), 0);
    EXPECT_EQ(Form().splitter_preview_height->sizes().at(1), 0);
}

TEST_F(PreviewSizeTest, ScaleActionsSizeThePreviewToTheBackBufferWithEqualFactors) {
    // Room for every scale, each above the panes' minimum sizes.
    ShowWithTotals(2800, 1400);
    Form().splitter_preview_width->setSizes({300, 1000, 1500});
    SetBackBuffer(1500, 700);
    const struct {
        QAction* Ui_MainWindow::*action;
        float scale;
    } cases[] = {{&Ui_MainWindow::action150, 1.5f},
                 {&Ui_MainWindow::action100, 1.0f},
                 {&Ui_MainWindow::action75, 0.75f},
                 {&Ui_MainWindow::action50, 0.5f}};
    for (const auto& c : cases) {
        (Form().*c.action)->trigger();
        EXPECT_EQ(Preview(), std::make_pair(1500 * c.scale, 700 * c.scale)) << c.scale;
    }
}

TEST_F(PreviewSizeTest, MaximisingChoosesTheRememberedOrTheLargestFittingSize) {
    struct Case {
        const char* name;
        int backWidth, backHeight;
        Qt::WindowStates from;
        std::pair<float, float> remembered;
        bool changes;
        std::pair<float, float> expected;
    };
    const Case cases[] = {
        // The script column keeps a third of the 1900 across: 1.0 would leave it 320 beside
        // the 300 of the insert column, 0.75 leaves it 640.
        {"automatic", 1280, 720, Qt::WindowNoState, {0, 0}, true, {960, 540}},
        {"twice as wide", 3800, 720, Qt::WindowNoState, {0, 0}, false, {}},
        {"twice as high", 1280, 2200, Qt::WindowNoState, {0, 0}, false, {}},
        {"from full screen", 1280, 720, Qt::WindowFullScreen, {0, 0}, false, {}},
        {"remembered", 1280, 720, Qt::WindowNoState, {1000, 500}, true, {1000, 500}},
        {"remembered from full screen", 1280, 720, Qt::WindowFullScreen, {1000, 500}, true, {1000, 500}},
    };
    for (const Case& c : cases) {
        // 950 high would leave the bottom pane less than its minimum below 720.
        ShowWithTotals(1900, 1100);
        Form().splitter_preview_width->setSizes({300, 900, 700});
        SetBackBuffer(c.backWidth, c.backHeight);
        Ctrl()._editorInfo.m_maximisedPreviewSize = {c.remembered.first, c.remembered.second};
        const auto before = Preview();
        Ctrl().ApplyMaximisedPreviewSize(static_cast<int>(c.from), Qt::WindowMaximized);
        EXPECT_EQ(Preview(), c.changes ? c.expected : before) << c.name;
    }
}

// The size remembered at the last close comes back with the session's first maximise, not only
// with "StartMaximised"; and while the maximise waits for its size (the window system reports the
// state first), the panes Qt shows meanwhile are not taken for the author's choice.
TEST_F(PreviewSizeTest, TheFirstMaximiseBringsBackTheSizeRememberedAtTheLastClose) {
    WriteDevSettings("MaximisedPreviewSize.x=\"1000\" MaximisedPreviewSize.y=\"500\"");
    SetBackBuffer(1280, 720);
    ShowWithTotals(1900, 1100);
    Form().splitter_preview_width->setSizes({300, 900, 700});
    Ctrl().ApplyMaximisedPreviewSize(Qt::WindowNoState, Qt::WindowMaximized);
    EXPECT_EQ(Preview(), std::make_pair(1000.0f, 500.0f));

    Form().splitter_preview_width->setSizes({300, 1500, 100});
    Ctrl().TrackPreviewSize();
    EXPECT_EQ(Ctrl()._editorInfo.m_maximisedPreviewSize.x(), 1000.0f);
    // Leaving the maximised state drops the wait.
    Ctrl().ApplyMaximisedPreviewSize(Qt::WindowMaximized, Qt::WindowNoState);
    Ctrl().OnWindowResized();
    EXPECT_EQ(Preview().first, 1500.0f);
}

// The splitters are kept at close and come back at the next start in the same proportions; a
// stored value that does not fit the panes is left alone.
TEST_F(PreviewSizeTest, TheSplittersComeBackAsTheLastCloseLeftThem) {
    WriteDevSettings("");
    Ctrl();
    // A started window: one that is not closes itself at its first paint.
    window->_initialised = true;
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    // The author drags the handle between the preview and the script (the preview column
    // cannot get narrower than its header row).
    const QList<int> widths = Form().splitter_preview_width->sizes();
    ASSERT_EQ(widths.size(), 3);
    ASSERT_GT(widths[2], 250);
    const QList<int> chosen{widths[0], widths[1] + 120, widths[2] - 120};
    Form().splitter_preview_width->setSizes(chosen);
    const QList<int> down = Form().splitter_preview_height->sizes();
    Form().splitter_preview_height->setSizes({Sum(down) * 3 / 4, Sum(down) - Sum(down) * 3 / 4});
    // As far as the information tabs below let it go.
    const QList<int> chosenDown = Form().splitter_preview_height->sizes();
    ASSERT_NE(chosenDown, down);
    ASSERT_EQ(Form().splitter_preview_width->sizes(), chosen);
    Ctrl().StoreMaximisedPreviewSize();
    pugi::xml_document doc;
    const pugi::xml_node stored = Stored(doc);
    EXPECT_EQ(std::string(stored.attribute("PreviewSplitterWidths").value()),
              std::to_string(chosen[0]) + "," + std::to_string(chosen[1]) + "," + std::to_string(chosen[2]));
    // Nothing was maximised: no size is made up for it.
    EXPECT_FALSE(stored.attribute("MaximisedPreviewSize.x"));

    // The next start: a new window of the same size, restored before it is shown.
    window->_initialised = false;
    MainWindowCtrl::DestroyInstance();
    NewWindow();
    window->_initialised = true;
    Ctrl().RestoreSplitters(stored);
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    const QList<int> restored = Form().splitter_preview_width->sizes();
    ASSERT_EQ(restored.size(), 3);
    for (int pane = 0; pane < 3; ++pane) EXPECT_NEAR(restored[pane], chosen[pane], 3) << pane;
    EXPECT_NEAR(Form().splitter_preview_height->sizes()[0], chosenDown[0], 3);

    for (const char* bad : {"1,2", "a,b,c", "0,0,0", "-5,10,10", ""}) {
        SCOPED_TRACE(bad);
        pugi::xml_document badDoc;
        pugi::xml_node settings = badDoc.append_child("EditorSettings");
        settings.append_attribute("PreviewSplitterWidths").set_value(bad);
        Ctrl().RestoreSplitters(settings);
        QApplication::processEvents();
        EXPECT_EQ(Form().splitter_preview_width->sizes(), restored);
    }
    window->_initialised = false;
}

TEST_F(PreviewSizeTest, RestoringAMinimisedMaximisedWindowAppliesTheRememberedSize) {
    // A connector whose engine never starts keeps the minimised flag.
    CoreConnector& connector = CoreConnector::CreateInstance();
    ShowWithTotals(1900, 950);
    Ctrl()._editorInfo.m_maximisedPreviewSize = {1000.0f, 500.0f};
    Form().splitter_preview_width->setSizes({300, 900, 700});
    window->setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_TRUE(connector.IsMinimised());
    EXPECT_EQ(Preview().first, 900.0f);
    window->setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(connector.IsMinimised());
    EXPECT_EQ(Preview(), std::make_pair(1000.0f, 500.0f));
}

TEST_F(PreviewSizeTest, WithoutStartMaximisedTheSwitchIsAddedAndTheWindowStays) {
    WriteDevSettings("MaximisedPreviewSize.x=\"640\" MaximisedPreviewSize.y=\"360\"");
    Ctrl();
    window->resize(700, 500);
    window->move(40, 30);
    window->show();
    QApplication::processEvents();
    const QRect before = window->geometry();
    Ctrl().TrackPreviewSize();

    pugi::xml_document doc;
    const pugi::xml_node settings = Stored(doc);
    ASSERT_TRUE(settings.attribute("StartMaximised"));
    EXPECT_STREQ(settings.attribute("StartMaximised").value(), "");
    EXPECT_EQ(window->geometry(), before);
    EXPECT_EQ(Ctrl()._editorInfo.m_maximisedPreviewSize.x(), 0.0f);
}

TEST_F(PreviewSizeTest, StartMaximisedFillsTheAvailableAreaAndAppliesOnlyASizeThatFits) {
    const QRect available = QApplication::primaryScreen()->availableGeometry();
    const struct {
        int width, height;
        bool applied;
    } cases[] = {{available.width() / 2, available.height() / 3, true}, {available.width() + 1, 100, false}};
    for (const auto& c : cases) {
        WriteDevSettings("StartMaximised=\"true\" MaximisedPreviewSize.x=\"" + std::to_string(c.width) +
                         "\" MaximisedPreviewSize.y=\"" + std::to_string(c.height) + "\"");
        Ctrl();
        window->resize(300, 200);
        window->show();
        QApplication::processEvents();
        Ctrl().TrackPreviewSize();

        const int frameExtra = window->frameGeometry().height() - window->geometry().height();
        EXPECT_EQ(window->frameGeometry().topLeft(), available.topLeft()) << c.width;
        EXPECT_EQ(window->size(), QSize(available.width(), available.height() - frameExtra)) << c.width;
        EXPECT_EQ(Ctrl()._editorInfo.m_maximisedPreviewSize.x(), c.applied ? static_cast<float>(c.width) : 0.0f);
        pugi::xml_document doc;
        EXPECT_STREQ(Stored(doc).attribute("StartMaximised").value(), "true");

        MainWindowCtrl::DestroyInstance();
        NewWindow();
    }
}

// The state a close leaves the window in is the one the next start brings back.
TEST_F(PreviewSizeTest, AWindowClosedMaximisedStartsMaximisedNextTime) {
    const QRect available = QApplication::primaryScreen()->availableGeometry();
    WriteDevSettings("");
    Ctrl();
    // A started window: one that is not closes itself at its first paint.
    window->_initialised = true;
    window->resize(700, 500);
    window->show();
    QApplication::processEvents();
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* stored;
    } cases[] = {
        {"maximised", [this] { window->setWindowState(Qt::WindowMaximized); }, "true"},
        {"normal",
         [this] {
             window->setWindowState(Qt::WindowNoState);
             window->resize(700, 500);
         },
         "false"},
        {"filling the area by hand",
         [&] { window->setGeometry(available.x(), available.y(), available.width(), available.height()); }, "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QApplication::processEvents();
        Ctrl().StoreMaximisedPreviewSize();
        pugi::xml_document doc;
        EXPECT_STREQ(Stored(doc).attribute("StartMaximised").value(), c.stored);
    }
    window->_initialised = false;
}

TEST_F(PreviewSizeTest, ThePreviewSizeIsTrackedWhileTheWindowFillsTheScreen) {
    WriteDevSettings("StartMaximised=\"false\" MaximisedPreviewSize.x=\"640\" MaximisedPreviewSize.y=\"360\"");
    ShowWithTotals(1900, 950);
    const QRect available = window->screen()->availableGeometry();
    // The first repaint in that position loads the stored size, later ones track the panes.
    window->resize(available.width(), 500);
    Ctrl().TrackPreviewSize();
    EXPECT_EQ(Ctrl()._editorInfo.m_maximisedPreviewSize.x(), 640.0f);
    Ctrl().TrackPreviewSize();
    EXPECT_EQ(Ctrl()._editorInfo.m_maximisedPreviewSize.x(), Preview().first);
}

TEST_F(PreviewSizeTest, ACloseAnsweredCancelStillStoresTheRememberedSize) {
    WriteDevSettings("");
    Ctrl();
    window->show();
    window->_initialised = true;
    Dialogs().question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Cancel;
    };
    Ctrl()._editorInfo.m_maximisedPreviewSize = {1024.0f, 576.5f};
    // A changed script, so that the close asks.
    Ctrl()._editorInfo.m_scripts[L"a.txt"].m_saved = false;
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(MainWindowCtrl::Exists());

    pugi::xml_document doc;
    const pugi::xml_node settings = Stored(doc);
    EXPECT_EQ(settings.attribute("MaximisedPreviewSize.x").as_float(), 1024.0f);
    EXPECT_EQ(settings.attribute("MaximisedPreviewSize.y").as_float(), 576.5f);
    window->_initialised = false;
}

} // namespace
} // namespace KmrEditor::test

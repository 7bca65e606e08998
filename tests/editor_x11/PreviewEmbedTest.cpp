// Start-up on a real X server: the engine's window inside the preview canvas, what the engine
// draws visible there, and a close that leaves no engine thread and no X error behind; and an
// insert-menu preview object placed with mouse events that reach the engine through SDL.

#include <chrono>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <SDL.h>
#include <gtest/gtest.h>

#include "../editor/EditorTestSupport.h"
#include "../editor/QtMessageCapture.h"
#include "app_gl/AppTestSupport.h"
#include "runtime/CoreHelper.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "input/ManipulateObj.h"
#include "scene/Obj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/DisplayVars.h"

namespace KmrEditor::test {
namespace {

using namespace std::chrono_literals;

// The colour the engine clears its frame with for the picture check.
constexpr QRgb kClear = qRgb(255, 0, 255);

class PreviewEmbedTest : public kmr::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CStringMgr::CreateInstance();
        ResetDialogs();
        // The controller's start-up warns that the project's two folders differ.
        Dialogs().execMessageBox = [](QMessageBox&) { return static_cast<int>(QMessageBox::Ok); };
    }

    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        ResetDialogs();
        CStringMgr::DestroyInstance();
        AppFixture::TearDown();
    }

    // The colour at the middle of the canvas as the X server shows it (the root window's
    // picture: the engine's window is another client's, which the canvas's own picture lacks).
    QRgb ShownCentre(QWidget& canvas) {
        const QPoint centre = canvas.mapToGlobal(canvas.rect().center());
        const QImage shot = canvas.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
        return shot.isNull() ? 0 : shot.pixel(0, 0) & 0xFFFFFF;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(PreviewEmbedTest, StartUpEmbedsTheEngineWindowAndCloseLeavesNothing) {
    QtMessageCapture qtMessages;
    CopyProjectFiles();
    WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\"");
    FixDirectories();

    window = std::make_unique<MainWindow>();
    ASSERT_TRUE(window->Init()) << window->StartError();
    CoreCanvas& canvas = *window->ui->preview_widget;

    EXPECT_EQ(canvas.objectName(), "kmr_coreframe");
    const auto children = canvas.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.front()->objectName(), "kmr_core_native_window");
    ASSERT_NE(canvas.layout(), nullptr);
    EXPECT_EQ(canvas.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(canvas.layout()->indexOf(children.front()), 0);
    EXPECT_FALSE(canvas.IsRefreshRunning());

    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(canvas.IsRefreshRunning());

    auto& connector = CoreConnector::GetInstance();
    // The novel's clear colour fills the picture, which the render manager shows at the centre.
    connector.GetQueue()
        .Push([] { kmr::CoreHelper::DisplayVars().clear.getCurValForWrite() = CoreMath::Colour(255, 0, 255, 255); })
        .get();
    QRgb shown = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;  // only a hung engine thread reaches it
    while (std::chrono::steady_clock::now() < until) {
        QTest::qWait(50);
        shown = ShownCentre(canvas);
        if (shown == (kClear & 0xFFFFFF)) break;
    }
    EXPECT_EQ(shown, kClear & 0xFFFFFF) << std::hex << shown;

    int asked = 0;
    Dialogs().question = [&](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        ++asked;
        return QMessageBox::No;
    };
    EXPECT_TRUE(window->close());
    // No script was changed: nothing to ask.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(canvas.HasEngineWindow());
    EXPECT_FALSE(CoreConnector::Exists());
    EXPECT_EQ(CoreUtility::ConcurrentFuncQueue::ThreadCount(), 0);
    // X errors arrive with the events that follow.
    QTest::qWait(300);
    window.reset();
    QTest::qWait(100);
    EXPECT_FALSE(qtMessages.Text().contains("error", Qt::CaseInsensitive)) << qtMessages.Text().toStdString();
}

// A mouse event for the engine's SDL queue, as the window system would deliver it.
void PostMouse(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST_F(PreviewEmbedTest, APlacedImageIsInsertedWhereTheMouseClickedInThePreview) {
    CopyProjectFiles();
    // No script tab: the author's line below stays out of the preview.
    kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                              "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"\"/>\n</Quintaro>\n");
    WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\" CommandFile=\"Commands.xml\" lang=\"eng\"");
    FixDirectories();
    window = std::make_unique<MainWindow>();
    ASSERT_TRUE(window->Init()) << window->StartError();
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Dialogs().getOpenFileName = [this](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString((readDir / "Data" / "Images" / "icon.png").string());
    };
    window->ui->script_editor->setPlainText("author line");

    window->ui->btn_cmd_cg->click();
    auto& connector = CoreConnector::GetInstance();
    connector.GetQueue().Push([] {}).get();
    // A posted event is handled by the first engine frame that begins after it was posted: the
    // one running at the post may have read its events already, so two more frames, however
    // long the engine thread takes to run them.
    const auto engineFrames = [&connector](std::uint64_t frames = 2) {
        const std::uint64_t until = connector.FramesRun() + frames;
        ASSERT_TRUE(ProcessEventsUntil([&] { return connector.FramesRun() >= until; }));
    };
    // The first second after the object appears belongs to the button's own click: it counts
    // that second in engine frames, which come as fast as the engine thread gets to run.
    const auto pastTheButtonsClick = [&connector] {
        return connector.GetQueue()
            .Push([] {
                const auto& obj = kmr::CoreHelper::Entities().pControlledObj;
                const auto* manipulate =
                    obj ? obj->GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CManipulateObj>()
                        : nullptr;
                return manipulate && manipulate->GetElapsedMs() >= kmr::CManipulateObj::kIgnoreClicksMs;
            })
            .get();
    };
    ASSERT_TRUE(ProcessEventsUntil(pastTheButtonsClick));
    PostMouse(SDL_MOUSEMOTION, 100, 60);
    // The preview object is placed before it reads the mouse in a frame, so it stands under
    // the new point one frame after the one that handled the motion.
    engineFrames(3);
    // Where the object stands under that mouse point; it stays there while the mouse rests.
    const kmr::Vec3 at = connector.GetQueue()
                             .Push([] {
                                 const auto& obj = kmr::CoreHelper::Entities().pControlledObj;
                                 return obj ? obj->GetAbstractState(kmr::NStateGetMethod::CURRENT)
                                                  .GetComponent<kmr::CTransform>()
                                                  ->GetPosition()
                                            : kmr::Vec3(-9999.0f, -9999.0f, -9999.0f);
                             })
                             .get();
    ASSERT_NE(at.x(), -9999.0f) << "no preview object";
    PostMouse(SDL_MOUSEBUTTONDOWN, 100, 60);
    engineFrames();
    PostMouse(SDL_MOUSEBUTTONUP, 100, 60);

    const std::string expected = "~cg0 id0 icon.png " + std::to_string(static_cast<int>(at.x())) + " " +
                                 std::to_string(static_cast<int>(at.y())) + " " +
                                 std::to_string(static_cast<int>(at.z())) + " | zoom id0 100% | .fadein id0 600 a3";
    std::string script;
    const auto until = std::chrono::steady_clock::now() + 30s;  // only a hung engine thread reaches it
    while (std::chrono::steady_clock::now() < until) {
        QTest::qWait(50);
        script = window->ui->script_editor->toPlainText().toStdString();
        if (script != "author line") break;
    }
    EXPECT_EQ(script, expected + "\n\nauthor line");
}

} // namespace
} // namespace KmrEditor::test

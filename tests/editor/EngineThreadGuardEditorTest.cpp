// The editor's own work over a hosted engine with the engine-thread guard on: an author's
// session (open, type, test play, the panels, settings, find/replace, publish, the insert menu)
// reaches the engine only through the connector, so the guard reports nothing.

#include <cstdint>
#include <filesystem>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/FindReplaceDialog.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/PublishDialog.h"
#include "editor/PublishDialogForm.h"
#include "editor/SettingsDialog.h"
#include "foundation/EngineThreadGuard.h"
#include "foundation/Helper.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

class EngineThreadGuardEditorTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    void SetUp() override {
        HostedEditorTest::SetUp();
        CoreUtility::SetEngineThreadGuard(true);
        Dialogs().getOpenFileName = [this](QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString((readDir / "Data" / "Images" / "icon.png").string());
        };
        Dialogs().openUrl = [](const QUrl&, const EditorDialogs::OpenDone& done) { done(true); };
        // No box may wait for a click here (the test project has no editor font, for one): each
        // is answered at once, and what it said kept for the failure message.
        const auto answer = [this](QWidget*, const QString& title, const QString& text, QMessageBox::StandardButtons) {
            boxes += title + QStringLiteral(": ") + text + QLatin1Char('\n');
            return QMessageBox::Ok;
        };
        Dialogs().information = answer;
        Dialogs().warning = answer;
        Dialogs().question = answer;
        Dialogs().critical = answer;
        Dialogs().execMessageBox = [this](QMessageBox& box) {
            boxes += box.windowTitle() + QStringLiteral(": ") + box.text() + QLatin1Char('\n');
            return static_cast<int>(QMessageBox::Ok);
        };
    }

    QString boxes;

    // Every job queued so far has run, and the Qt tasks the engine posted meanwhile too.
    void Settle() {
        Connector().GetQueue().Push([] {}).get();
        Connector().RunQtTasks();
        Ctrl().PeriodicUpdate();
        QCoreApplication::processEvents();
    }

    // The engine's status after a fresh snapshot, with the window's periodic update over it.
    void RefreshPanels() {
        Connector().RequestInfoFetch();
        ASSERT_TRUE(ProcessEventsUntil([this] {
            Ctrl().PeriodicUpdate();
            return Connector().IsInfoUpdated() || !Connector().IsFetchRequested();
        }));
    }
};

TEST_F(EngineThreadGuardEditorTest, AnAuthorsSessionReachesTheEngineOnlyThroughTheConnector) {
    WriteProject();
    OpenWindow();
    ASSERT_TRUE(CoreUtility::IsEngineThreadGuardOn());
    const std::uint64_t before = CoreUtility::EngineThreadGuardFailures();

    // Typing: every edit goes to the live preview.
    window->show();
    QApplication::setActiveWindow(window.get());
    CodeEditor& editor = *Form().script_editor;
    editor.setFocus();
    editor.moveCursor(QTextCursor::End);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "temp_globalvar guard_check = 1");
    QTest::keyClick(&editor, Qt::Key_Return);
    Settle();
    RefreshPanels();

    // Test play on and off, from both controls.
    Form().kmr_play_start->click();
    Settle();
    Form().kmr_play_pause->click();
    Settle();
    Form().kmr_play_stop->click();
    Settle();
    Form().action_play_on_off->trigger();
    Settle();
    Form().action_play_on_off->trigger();
    Settle();

    // Every panel of the preview's tabs, each filled from a snapshot.
    for (int tab = 0; tab < Form().preview_tab->count(); ++tab) {
        Form().preview_tab->setCurrentIndex(tab);
        RefreshPanels();
    }
    // The switches that reach the engine.
    for (QCheckBox* box : {Form().RealtimePreviewCheck, Form().BoundingBoxCheck, Form().DisplayAxesCheck}) {
        box->click();
        box->click();
    }
    Form().km_camera_free->click();
    Form().kmr_freecamera_reset->click();
    Form().km_camera_player->click();
    Settle();

    // The settings dialog, saved unchanged: the engine reloads its settings and the catalog.
    int dialogs = 0;
    Dialogs().execDialog = [&dialogs](QDialog& dialog) {
        ++dialogs;
        auto& settings = static_cast<SettingsDialog&>(dialog);
        settings.ui->btn_save->click();
        return settings.result();
    };
    Form().action_settings->trigger();
    EXPECT_EQ(dialogs, 1);
    Settle();

    // Find and replace in the script: the novel stands still meanwhile.
    editor.setFocus();
    Form().action_find_replace->trigger();
    FindReplaceDialog* findReplace = Ctrl()._findReplaceDialog.data();
    ASSERT_NE(findReplace, nullptr);
    auto* find = findReplace->findChild<QLineEdit*>("find_term");
    auto* replace = findReplace->findChild<QLineEdit*>("replace_term");
    ASSERT_NE(find, nullptr);
    ASSERT_NE(replace, nullptr);
    // Typed, as the buttons follow the fields' edits.
    QTest::keyClicks(find, QStringLiteral("guard_check"));
    QTest::keyClicks(replace, QStringLiteral("guard_checked"));
    findReplace->findChild<QPushButton*>("btn_replace_all")->click();
    Settle();
    EXPECT_NE(editor.toPlainText().indexOf(QStringLiteral("guard_checked")), -1);
    findReplace->close();

    // The insert menu: a background from the picker, then a text window.
    Form().btn_cmd_bg->click();
    Settle();
    Form().btn_cmd_text_window->click();
    Settle();

    // Publishing runs on a worker of its own.
    fs::copy_file(KMR_GAME_EXECUTABLE, readDir / "kesmar-game", fs::copy_options::overwrite_existing);
    {
        PublishDialog publish(window.get());
        publish.Form().txtDestDirectory->setText(QString::fromStdString((readDir.parent_path() / "published").string()));
        publish.Form().btn_publish_work->click();
        ASSERT_TRUE(ProcessEventsUntil([&publish] { return !publish.IsDeploying(); }, std::chrono::seconds(60)));
    }
    Settle();

    EXPECT_EQ(CoreUtility::EngineThreadGuardFailures(), before) << "boxes shown:\n" << boxes.toStdString();
}

} // namespace
} // namespace KmrEditor::test

// The script tabs over a hosted engine (headless): what the author types reaches the preview,
// a save refreshes the engine's copy of the file, and closing the window keeps everything when a
// save fails.

#include <filesystem>
#include <memory>
#include <string>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/Highlighter.h"
#include "editor/KmrCompleter.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/ScriptRecovery.h"
#include "editor/SettingsDialog.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "state/ScriptVars.h"
#include "vars/Token.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

// Drives the real editor window over a hosted engine: a script is written into the project's read
// folder, start-up opens it as a tab, and simulated typing, menu actions or closes are then
// checked in the engine, on disk and in the window. SetUp prepares the dialogs only, so a test
// calls Start before it touches the form. Engine state is read through OnEngine, which hands back
// copies. One closeAnswer serves the question boxes and is read when a box is asked, so a test can
// change it between two closes.
class ScriptTabsEngineTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    void SetUp() override {
        HostedEditorTest::SetUp();
        Dialogs().question = [this](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
            return closeAnswer;
        };
    }

    // The stored tab list names start.txt, which the window's start-up opens.
    void Start() {
        // The script has to be on disk before OpenWindow, because the start-up reads the stored
        // list and loads start.txt at once.
        WriteProject();
        kmr::test::WriteWholeFile(ScriptFile(), "temp_globalvar s1 = 1\ntemp_globalvar s2 = 2\n");
        OpenWindow();
        ASSERT_EQ(Form().kmr_scriptTabs->count(), 1);
        shown.clear();  // the note that the read and write folders differ
    }

    // The engine knows this same file as /Scripts/start.txt, relative to the Data folder.
    fs::path ScriptFile() const { return readDir / "Data" / "Scripts" / "start.txt"; }
    std::wstring Value(const std::wstring& name) {
        // The result is an own string, so nothing of the engine's map is touched outside its
        // thread. A variable that is absent and one without a value both come back as an empty
        // string.
        return OnEngine([name] {
            const auto& vars = kmr::CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
            const auto found = vars.find(name);
            return found == vars.end() || !found->second.value ? std::wstring() : found->second.value->ToString();
        });
    }
    // Types a new last line, then moves the cursor below it.
    void TypeLastLine(const QString& line) {
        CodeEditor& editor = *Form().script_editor;
        QTextCursor cursor(editor.document());
        cursor.movePosition(QTextCursor::End);
        editor.setTextCursor(cursor);
        QTest::keyClicks(&editor, line);
        QTest::keyClick(&editor, Qt::Key_Return);
    }

    std::vector<QString> notes;
    QMessageBox::StandardButton closeAnswer = QMessageBox::Cancel;
};

TEST_F(ScriptTabsEngineTest, TypedLinesReachThePreviewAndASaveRefreshesTheEnginesCopy) {
    Start();
    EXPECT_EQ(Form().script_editor->toPlainText(), QStringLiteral("temp_globalvar s1 = 1\ntemp_globalvar s2 = 2\n"));
    TypeLastLine(QStringLiteral("temp_globalvar typed = 77"));
    // Nothing has been saved yet, so the value can only have come from the editor's text.
    EXPECT_EQ(Value(L"typed"), L"77");

    Form().actionSave_Current_Script->trigger();
    const std::string saved = "temp_globalvar s1 = 1\ntemp_globalvar s2 = 2\ntemp_globalvar typed = 77\n";
    EXPECT_EQ(kmr::test::ReadWholeFile(ScriptFile()), saved);
    const std::string cached = OnEngine([] {
        auto stream = kmr::CStreamLoadMgr::GetInstance().GetCachedStream(kmr::NFilepath(L"/Scripts/start.txt"));
        return stream ? stream->GetData() : std::string("<none>");
    });
    EXPECT_EQ(cached, saved);
    EXPECT_TRUE(shown.empty());
}

// ---------------------------------------------------------------------------------------------
// The reload and settings menu actions

TEST_F(ScriptTabsEngineTest, ReloadReadsTheScriptAgainFromTheStartUpToTheCursor) {
    Start();
    CodeEditor& editor = *Form().script_editor;
    editor.setPlainText(QStringLiteral("temp_globalvar s1 = 1\ntemp_globalvar s2 = 2\ntemp_globalvar s3 = 3\n"));
    QTextCursor cursor(editor.document()->findBlockByNumber(1));
    editor.setTextCursor(cursor);
    // The edit's own update must have been read before s1 is erased, or it could bring s1 back
    // later and look like a reload.
    ASSERT_EQ(Value(L"s2"), L"2");
    // Forgotten by the engine: only reading line 1 again brings it back.
    const auto forget = [this] {
        OnEngine([] { kmr::CoreHelper::ScriptVars().Variables.getCurValForWrite().Write().erase(L"s1"); });
        ASSERT_EQ(Value(L"s1"), L"");
    };
    // Capturing starts before the refused reloads, so the search for the release message covers
    // them as well.
    CaptureDebugOutput();
    // The engine thread reports it with a later frame.
    const auto released = [this] {
        return ProcessEventsUntil([this] { return DebugOutput().find("Release_UnusedResources.") != std::string::npos; });
    };

    forget();
    // Test play as the action sees it, with no engine frame meanwhile.
    Connector()._engineInfo.fetch_enabled = false;
    // The empty job runs on the engine thread, so what that thread had begun before the flag was
    // cleared is over when gameplaymode is set.
    OnEngine([] {});
    kmr::CoreHelper::CoreVars().gameplaymode.store(true);
    Form().action_reload_resources->trigger();
    kmr::CoreHelper::CoreVars().gameplaymode.store(false);
    Connector()._engineInfo.fetch_enabled = true;
    // The second refusal: no test play now, but script updates are switched off.
    Connector()._engineInfo.scriptUpdatesEnabled = false;
    Form().action_reload_resources->trigger();
    Connector()._engineInfo.scriptUpdatesEnabled = true;
    EXPECT_EQ(Value(L"s1"), L"");
    EXPECT_EQ(DebugOutput().find("Release_UnusedResources."), std::string::npos);

    Form().action_reload_resources->trigger();
    EXPECT_EQ(Value(L"s1"), L"1");
    EXPECT_EQ(Value(L"s2"), L"2");
    EXPECT_EQ(Value(L"s3"), L"");
    EXPECT_TRUE(released());
}

TEST_F(ScriptTabsEngineTest, SettingsActionAppliesTheSavedLanguageAndResolution) {
    Start();
    // In Japanese the variable command gets its own name.
    const fs::path commands = readDir / "Config" / "Commands.xml";
    std::string file = kmr::test::ReadWholeFile(commands);
    const std::string japaneseVar = "<Lang lang=\"jap\" name=\"var\"/>";
    // Without a match the replace below would be given npos and throw, so the test ends here
    // instead.
    ASSERT_NE(file.find(japaneseVar), std::string::npos);
    file.replace(file.find(japaneseVar), japaneseVar.size(), "<Lang lang=\"jap\" name=\"hensuu\"/>");
    // The engine has already read its commands, so the new name can appear only when they are read
    // again for the new language.
    kmr::test::WriteWholeFile(commands, file);

    // Counts only the controller's own completers, so one left over beside its successor would
    // show as 2.
    const auto completers = [] {
        return MainWindowCtrl::GetInstance().findChildren<QKmrCompleter*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    CodeEditor& editor = *Form().script_editor;
    editor.setPlainText(QStringLiteral("hensuu x = 1\n"));
    const auto formatsOfFirstLine = [&editor] { return editor.document()->firstBlock().layout()->formats(); };
    for (const auto& range : formatsOfFirstLine()) EXPECT_NE(range.start, 0) << "not a command word in English";
    // Held to check after the rejected dialog that the connector still hands out this same
    // catalog.
    const auto catalog = Connector().Catalog();

    int dialogs = 0;
    // The dialog is never shown. Rejected with its fields untouched must leave catalog, completers
    // and button names as they were.
    Dialogs().execDialog = [&dialogs](QDialog&) {
        ++dialogs;
        return static_cast<int>(QDialog::Rejected);
    };
    Form().action_settings->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(Connector().Catalog(), catalog);
    EXPECT_EQ(completers(), 0);
    EXPECT_EQ(Form().btn_cmd_var->text(), QStringLiteral("var"));

    // The project has no editor font: the font's note is answered here.
    Dialogs().information = [this](QWidget*, const QString&, const QString& text, QMessageBox::StandardButtons) {
        notes.push_back(text);
        return QMessageBox::Ok;
    };
    // The dialog does not run its event loop: the fields are filled and the save button is clicked
    // directly, and result() passes on what that click left. The cast holds because the settings
    // action is the only one triggered while this handler is set.
    Dialogs().execDialog = [](QDialog& dialog) {
        auto& settings = static_cast<SettingsDialog&>(dialog);
        settings.ui->txtLanguage->setText(QStringLiteral("jap"));
        settings.ui->txtGameResW->setText(QStringLiteral("400"));
        settings.ui->txtGameResH->setText(QStringLiteral("300"));
        settings.ui->btn_save->click();
        return settings.result();
    };
    Form().action_settings->trigger();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(Form().btn_cmd_var->text(), QStringLiteral("hensuu"));
    EXPECT_GE(Form().CmdComboBox->findText(QStringLiteral("hensuu"), Qt::MatchContains), 0);
    // Read on the engine thread, which shows that the size typed as text has arrived there as
    // numbers.
    const auto size = OnEngine([] { return kmr::CoreHelper::CoreVars().viewportSize.get(); });
    EXPECT_EQ(size.x(), 400);
    EXPECT_EQ(size.y(), 300);
    EXPECT_EQ(completers(), 1);
    // The highlighter for the new language must replace the old one; two on one document would
    // both set formats on the same text.
    EXPECT_EQ(Form().script_editor->document()->findChildren<Highlighter*>().size(), 1);
}

// The question comes only with a changed tab; Cancel keeps the window, the engine and the text.
TEST_F(ScriptTabsEngineTest, ClosingAsksOnlyWhenATabHasChangedAndCancelKeepsEverything) {
    int asked = 0;
    // Installed before Start, so a question during the start-up would be counted too.
    Dialogs().question = [&](QWidget*, const QString& title, const QString&, QMessageBox::StandardButtons buttons) {
        ++asked;
        // Named, not "- Kesmar" with nothing before the dash.
        EXPECT_EQ(title, "Kesmar Editor");
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return closeAnswer;
    };
    Start();
    // Opening the stored tab changed nothing.
    EXPECT_FALSE(Ctrl().HasUnsavedScripts());

    TypeLastLine(QStringLiteral("temp_globalvar typed = 1"));
    EXPECT_TRUE(Ctrl().HasUnsavedScripts());
    closeAnswer = QMessageBox::Cancel;
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(MainWindowCtrl::Exists());
    EXPECT_TRUE(Connector().IsEngineReady());

    ASSERT_TRUE(Ctrl().saveAllScripts());
    EXPECT_FALSE(Ctrl().HasUnsavedScripts());
    EXPECT_TRUE(window->close());
    // Still 1: after the save the second close went through without a question.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(CoreConnector::Exists());
}

TEST_F(ScriptTabsEngineTest, ClosingTheWindowKeepsItWhenASaveFailsAndForgetsTheJournalOnNo) {
    Start();
    TypeLastLine(QStringLiteral("temp_globalvar typed = 1"));
    // The file's place taken by a folder: the save cannot commit.
    fs::remove(ScriptFile());
    fs::create_directory(ScriptFile());
    closeAnswer = QMessageBox::Yes;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(MainWindowCtrl::Exists());
    EXPECT_TRUE(Connector().IsEngineReady());
    // The refused close has left the preview's variables in the engine.
    EXPECT_EQ(Value(L"typed"), L"1");
    // A journal object of the test's own over the same folder. It outlives the window, so the
    // entries can be counted after the second close as well.
    const ScriptRecovery journal(QString::fromStdWString(readDir.wstring() + L"/"));
    EXPECT_EQ(journal.Entries().size(), 1u);

    closeAnswer = QMessageBox::No;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(MainWindowCtrl::Exists());
    EXPECT_FALSE(CoreConnector::Exists());
    // Answering No gives the text up, so the next start has nothing to offer.
    EXPECT_TRUE(journal.Entries().empty());
    pugi::xml_document doc;
    // The copy in the write folder wins; the read folder's counts only while none has been
    // written.
    const fs::path stored = fs::exists(writeDir / "settings_dev.xml") ? writeDir / "settings_dev.xml"
                                                                      : readDir / "settings_dev.xml";
    ASSERT_TRUE(doc.load_file(stored.c_str()));
    // Closing the window is not closing its tabs, so the list still names the script.
    EXPECT_STREQ(doc.child("Quintaro").child("EditorSettings").attribute("ScriptList").as_string(), "start.txt");
}

} // namespace
} // namespace KmrEditor::test

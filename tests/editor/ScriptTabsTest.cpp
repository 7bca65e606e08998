// The script tabs over the one script editor without a running engine: opening, reading,
// saving and closing scripts, other programs' changes, the live preview's updates (recorded
// instead of queued), the stored list of tabs, the new and open dialogs, the recovery journal
// and snippet insertion.

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileSystemWatcher>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/ScriptFile.h"
#include "editor/ScriptRecovery.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/StreamLoadMgr.h"

namespace KmrEditor::test {
namespace {

// Tests the script tabs on real files in a temporary project, with the outside replaced: message
// boxes are recorded and take their answers from a queue, and preview updates land in a list of
// this type through scriptUpdateSink. A test writes files, queues answers, acts through Ctrl or
// the widgets, and compares tab names, colours, box keys, the stored list and the disk. Dark blue
// marks a tab with nothing to save, red one that has. The controller is created by the first call
// to Ctrl, while window and connector already exist from SetUp.
struct Update {
    std::wstring name;
    std::wstring text;
    int line;
    bool force;
    bool operator==(const Update&) const = default;
};

// GoogleTest picks this up to print an update when a comparison fails. The text is left out, so
// two updates that print alike differ in their text.
std::ostream& operator<<(std::ostream& out, const Update& u) {
    return out << QString::fromStdWString(u.name).toStdString() << " line " << u.line << (u.force ? " forced" : "");
}

// Every box shows its key's name, so a case can tell which one was asked.
const char* const kKeys[] = {
    "kmr_alarm_readScript_error",          "kmr_alarm_readScript_not_utf8",
    "kmr_alarm_saveScript_error_noexist",  "kmr_alarm_saveScript_overwrite_blank",
    "kmr_alarm_saveScript_changed_on_disk", "kmr_alarm_saveScript_error_commit",
    "kmr_alarm_handle_tabClose_not_saved", "kmr_alarm_handle_file_external_change",
    "kmr_alarm_handle_file_external_change_unsaved", "kmr_alarm_handle_BtnNewScript_directory_error",
    "kmr_alarm_handle_BtnOpenScript_invalid_directory", "kmr_alarm_is_valid_filename_invalid",
    "kmr_alarm_OfferRecoveredScripts",
};

class ScriptTabsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        _dataHome = qgetenv("XDG_DATA_HOME");
        // Data that Qt places by this variable goes below the test's own folder. It is set before
        // any controller exists, and TearDown puts the kept value back.
        qputenv("XDG_DATA_HOME", QString::fromStdWString((Log().Root() / "xdg").wstring()).toUtf8());
        kmr::CoreHelper::CoreVars(true);
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        std::string entries;
        for (const char* key : kKeys) {
            // Each string is its key, a blank and two placeholders; the blank is what TakeBoxKeys
            // uses to find the end of the key.
            entries += std::string("<S nkey=\"") + key + "\"><T lang=\"eng\">" + key + " {} {}</T></S>\n";
        }
        LoadStrings(entries);
        // EditorSettings without a ScriptList attribute means that no list of tabs was ever
        // stored, which is not the same as an empty list.
        WriteText(ReadDir() / "settings_dev.xml", "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings/>\n</Quintaro>\n");
        Dialogs().execMessageBox = [this](QMessageBox& box) {
            boxes.push_back({box.windowTitle(), box.text(), static_cast<int>(box.standardButtons()), false});
            // A box nobody queued an answer for gets Ok, so the test goes on and the surprise
            // shows up in the recorded boxes.
            if (answers.empty()) return static_cast<int>(QMessageBox::Ok);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        window = std::make_unique<MainWindow>();
        CoreConnector::CreateInstance();
    }

    void TearDown() override {
        // The controller was given raw pointers to the window and its form, so the window goes
        // only after the host has been released.
        ReleaseEditorHost();
        window.reset();
        kmr::CoreHelper::CoreVars(true);
        qputenv("XDG_DATA_HOME", _dataHome);
        EditorTest::TearDown();
    }

    Ui_MainWindow& Form() { return *window->ui; }
    CodeEditor& Editor() { return *Form().script_editor; }
    QTabWidget& Tabs() { return *Form().kmr_scriptTabs; }
    // Creates the controller when there is none, so after DestroyInstance and a new window the
    // next call builds a fresh one on that window. The sink is set right after creation and
    // therefore catches the updates of the first script opened.
    MainWindowCtrl& Ctrl() {
        if (!MainWindowCtrl::Exists()) {
            MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
            MainWindowCtrl::GetInstance().scriptUpdateSink = [this](const std::wstring& name, const std::wstring& text,
                                                                    int line, bool force) {
                updates.push_back({name, text, line, force});
            };
        }
        return MainWindowCtrl::GetInstance();
    }
    void DrainJobs() { CoreConnector::GetInstance().GetQueue().Push([] {}).get(); }

    fs::path ScriptPath(const std::string& name) { return DataDir() / "Scripts" / name; }
    void WriteScript(const std::string& name, const std::string& bytes) { WriteText(ScriptPath(name), bytes); }

    std::vector<std::string> TabNames() {
        std::vector<std::string> names;
        for (int i = 0; i < Tabs().count(); ++i) names.push_back(Tabs().tabText(i).toStdString());
        return names;
    }
    QColor TabColour(int index) { return Tabs().tabBar()->tabTextColor(index); }
    std::string Shown() { return Editor().toPlainText().toStdString(); }
    // The key of every box shown so far, then forgets them.
    std::vector<std::string> TakeBoxKeys() {
        std::vector<std::string> keys;
        for (const ShownBox& box : boxes) {
            // Stays "?" for a box whose text holds none of the keys, such as the start-up's note
            // on the two folders.
            std::string found = "?";
            for (const char* key : kKeys) {
                const QString text = box.text;
                // The blank after the key matters: kmr_alarm_handle_file_external_change is also
                // the beginning of the key ending in _unsaved, and without the blank both would
                // match.
                if (text.contains(QString::fromLatin1(key) + QLatin1Char(' '))) found = key;
            }
            keys.push_back(found);
        }
        boxes.clear();
        return keys;
    }
    // Reads the copy in the write folder if there is one, else the read folder's. "<missing>"
    // means there is no attribute, an empty result that an empty list was stored.
    std::string StoredList() {
        pugi::xml_document doc;
        const auto path = WriteDir() / "settings_dev.xml";
        doc.load_file((fs::exists(path) ? path : ReadDir() / "settings_dev.xml").c_str());
        const auto attribute = doc.child("Quintaro").child("EditorSettings").attribute("ScriptList");
        return attribute ? attribute.as_string() : "<missing>";
    }
    // Types at the end of the given line (1-based) as the author would.
    void TypeAtLine(int line, const QString& text) {
        // Blocks count from 0, lines from 1. With an empty text this only puts the cursor at the
        // end of the line.
        QTextCursor cursor(Editor().document()->findBlockByNumber(line - 1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        Editor().setTextCursor(cursor);
        QTest::keyClicks(&Editor(), text);
    }
    void MoveCursorToLine(int line) {
        Editor().setTextCursor(QTextCursor(Editor().document()->findBlockByNumber(line - 1)));
    }
    // Built anew for each look, so the entries come from what was stored and not from the
    // controller's own object.
    ScriptRecovery Journal() {
        return ScriptRecovery(QString::fromStdWString(kmr::CStreamLoadMgr::GetInstance().GetReadDirectory()));
    }

    std::unique_ptr<MainWindow> window;
    QByteArray _dataHome;
    std::vector<Update> updates;
    // One answer is taken from the front for each box. Unused answers would go to later boxes, so
    // tests assign the whole queue before a step that asks.
    std::deque<int> answers;
};

// ---------------------------------------------------------------------------------------------
// Opening

TEST_F(ScriptTabsTest, OpenScriptsAddsEachNameOnceAndShowsTheFirst) {
    WriteScript("a.txt", "alpha\n");
    WriteScript("sub/b.txt", "beta\n");
    WriteText(DataDir() / "Plugins" / "ui.lua", "plugin\n");

    // Five names, three tabs: the second a.txt and the empty name add nothing, and the backslash
    // becomes a slash. A name with a leading slash is relative to the data folder, the others to
    // Scripts.
    Ctrl().openScripts({L"a.txt", L"sub\\b.txt", L"/Plugins/ui.lua", L"a.txt", L""});
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.txt", "sub/b.txt", "/Plugins/ui.lua"}));
    EXPECT_EQ(Tabs().currentIndex(), 0);
    EXPECT_EQ(Shown(), "alpha\n");
    // Tabs 1 and 2 have not been shown yet and still count as unmodified.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TabColour(i), QColor(Qt::darkBlue)) << i;
    EXPECT_EQ(Ctrl().getTabFilepath(2).toStdString(), (DataDir() / "Plugins" / "ui.lua").string());
    EXPECT_EQ(Ctrl().getTabFilepath(1).toStdString(), ScriptPath("sub/b.txt").string());
    // The list holds the names in their tab form, so the backslash is gone here too.
    EXPECT_EQ(StoredList(), "a.txt,sub/b.txt,/Plugins/ui.lua");

    // Already open: no second tab, but the first name's tab becomes current.
    Ctrl().openScripts({L"/Plugins/ui.lua", L"sub/b.txt"});
    EXPECT_EQ(Tabs().count(), 3);
    // Index 2 is the plug-in's tab; the first name decides although the second is open as well.
    EXPECT_EQ(Tabs().currentIndex(), 2);
    EXPECT_EQ(Shown(), "plugin\n");
    EXPECT_TRUE(TakeBoxKeys().empty());
}

TEST_F(ScriptTabsTest, StoredNamesOutsideTheScriptFoldersOrOfOtherTypesAreRefused) {
    WriteScript("ok.txt", "ok\n");
    WriteText(Log().Root() / "outside" / "x.txt", "secret\n");
    // These files exist, so the names leading to them cannot fail merely because nothing is there.
    WriteText(ReadDir() / "x.txt", "secret\n");
    fs::create_directories(DataDir() / "Scripts");
    // link/x.txt has no ".." and begins below Scripts; only following the link shows that it ends
    // outside.
    fs::create_directory_symlink(Log().Root() / "outside", DataDir() / "Scripts" / "link");
    WriteScript("a.md", "notes\n");
    // /Plugins/../Scripts/ok.txt would end at an allowed file and is refused all the same.
    // sub/../../x.txt goes one folder down and two up, so it leaves Scripts.
    const std::wstring refused[] = {
        L"../x.txt", L"../../x.txt", (Log().Root() / "outside" / "x.txt").wstring(), L"link/x.txt", L"a.md",
        L"/Plugins/../Scripts/ok.txt", L"sub/../../x.txt", L"C:/x.txt",
    };
    std::vector<std::wstring> names(std::begin(refused), std::end(refused));
    names.push_back(L"ok.txt");
    names.push_back(L"missing.mct");  // a file that is gone still gets its tab
    answers = {};
    // One refused name does not stop the rest: the two good names come last and still get their
    // tabs.
    Ctrl().OpenScriptList(names);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"ok.txt", "missing.mct"}));
    const std::wstring log = Log().Text();
    for (const std::wstring& name : refused) {
        // The log quotes the name as it was given, so each refused entry can be found by itself.
        EXPECT_NE(log.find(L"script name refused: '" + name + L"'"), std::wstring::npos)
            << QString::fromStdWString(name).toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Reading and saving

TEST_F(ScriptTabsTest, FilesComeBackInTheFormTheyWereRead) {
    // The byte order mark and CRLF line ends are hidden from the editor's text and must come back
    // on saving; a last line without a break stays so. In the last case the mark is a literal of
    // its own, because a hex escape takes in all hex digits that follow and would swallow the "a".
    const struct {
        const char* bytes;
        const char* shown;
        const char* saved;  // after "!" is typed at the end of line 1
    } cases[] = {
        {"a\nb\n", "a\nb\n", "a!\nb\n"},
        {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\n", "\xC3\xA9t\xC3\xA9\n", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9!\n"},
        {"a\r\nb\r\n", "a\nb\n", "a!\r\nb\r\n"},
        {"\xEF\xBB\xBF" "a\r\nb", "a\nb", "\xEF\xBB\xBF" "a!\r\nb"},
    };
    for (const auto& c : cases) {
        WriteScript("f.txt", c.bytes);
        Ctrl().openScripts({L"f.txt"});
        EXPECT_EQ(Shown(), c.shown) << c.bytes;
        TypeAtLine(1, QStringLiteral("!"));
        // Not forced, yet written, because the typed "!" makes the tab modified.
        EXPECT_TRUE(Ctrl().saveScript(0, false)) << c.bytes;
        EXPECT_EQ(ReadText(ScriptPath("f.txt")), c.saved) << c.bytes;
        EXPECT_EQ(TabColour(0), QColor(Qt::darkBlue));
        // The tab is saved, so this asks nothing. The next case uses the same file name and index
        // 0 and needs the tab gone.
        Ctrl().handle_tabClose(0);
        ASSERT_EQ(Tabs().count(), 0);
    }
    EXPECT_TRUE(TakeBoxKeys().empty());
}

TEST_F(ScriptTabsTest, AFileThatIsNotUtf8OpensReadOnlyAndIsNeverWritten) {
    // FF and FE never occur in UTF-8, and ED A0 80 would encode the surrogate U+D800, which strict
    // UTF-8 forbids.
    const std::string bytes = "ok\n\xFF\xFE bad\n\xED\xA0\x80\n";
    WriteScript("bad.txt", bytes);
    Ctrl().openScripts({L"bad.txt"});
    EXPECT_EQ(TakeBoxKeys(), std::vector<std::string>{"kmr_alarm_readScript_not_utf8"});
    EXPECT_TRUE(Editor().isReadOnly());
    // Snippets are inserted by code and not by keys, so the read-only state has to hold here too;
    // the tab stays dark blue below.
    Ctrl().InsertScriptSnippet(L"bg x", window->ui.get());
    // Even a forced save must fail: the text shown cannot give back the bytes that did not decode.
    EXPECT_FALSE(Ctrl().saveScript(0, true));
    EXPECT_EQ(ReadText(ScriptPath("bad.txt")), bytes);
    EXPECT_EQ(TabColour(0), QColor(Qt::darkBlue));
    // C0 80 spells U+0000 in two bytes where one is enough. F4 90 80 80 comes to U+110000, one
    // past the last code point, while F0 9F 98 80 below is the valid U+1F600.
    EXPECT_FALSE(IsStrictUtf8(QByteArray("\xC0\x80", 2)));          // overlong
    EXPECT_FALSE(IsStrictUtf8(QByteArray("\xF4\x90\x80\x80", 4)));  // above U+10FFFF
    EXPECT_TRUE(IsStrictUtf8(QByteArray("\xF0\x9F\x98\x80", 4)));
}

TEST_F(ScriptTabsTest, SaveWritesOnlyWhatIsAskedAndAsksBeforeLosingAFile) {
    WriteScript("a.txt", "one\ntwo\n");
    Ctrl().openScripts({L"a.txt"});

    // Saved and not forced: nothing is written (the file's new content stays).
    WriteScript("a.txt", "other\n");
    // True means there was nothing to do: the tab still equals what was read, so the save ends
    // without touching the file.
    EXPECT_TRUE(Ctrl().saveScript(0, false));
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "other\n");
    // Forced over another program's version: asked; No writes nothing.
    answers = {QMessageBox::No};
    // Forcing passes over the check for a modified tab, but not the question about the changed
    // file.
    EXPECT_FALSE(Ctrl().saveScript(0, true));
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "other\n");
    answers = {QMessageBox::Yes};
    EXPECT_TRUE(Ctrl().saveScript(0, true));
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "one\ntwo\n");
    EXPECT_EQ(TakeBoxKeys(), (std::vector<std::string>{"kmr_alarm_saveScript_changed_on_disk",
                                                       "kmr_alarm_saveScript_changed_on_disk"}));

    // An empty text over a file that is not: asked; No keeps file and tab.
    Editor().selectAll();
    // Deleted by key and not by clear(), so it reaches the tab as an edit of the author's.
    QTest::keyClick(&Editor(), Qt::Key_Delete);
    answers = {QMessageBox::No};
    EXPECT_FALSE(Ctrl().saveScript(0, true));
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "one\ntwo\n");
    // After No the emptied text is still unsaved, so the tab stays red and the next save asks
    // again.
    EXPECT_EQ(TabColour(0), QColor(Qt::red));
    answers = {QMessageBox::Yes};
    EXPECT_TRUE(Ctrl().saveScript(0, true));
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "");
    EXPECT_EQ(TakeBoxKeys(), (std::vector<std::string>{"kmr_alarm_saveScript_overwrite_blank",
                                                       "kmr_alarm_saveScript_overwrite_blank"}));

    // A file that went away is written again after a note.
    fs::remove(ScriptPath("a.txt"));
    TypeAtLine(1, QStringLiteral("new"));
    EXPECT_TRUE(Ctrl().saveScript(0, false));
    // No line break is added: the emptied editor holds one line, and "new" is written as it
    // stands.
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "new");
    EXPECT_EQ(TakeBoxKeys(), std::vector<std::string>{"kmr_alarm_saveScript_error_noexist"});
}

TEST_F(ScriptTabsTest, TheProgramsOwnSaveRaisesNoQuestion) {
    WriteScript("a.txt", "one\n");
    Ctrl().openScripts({L"a.txt"});
    // Several writes in a row, as each one can raise its own notification from the watcher.
    for (int round = 0; round < 3; ++round) {
        TypeAtLine(1, QStringLiteral("x"));
        ASSERT_TRUE(Ctrl().saveScript(0, true));
    }
    // The watcher reports through the event loop, so the loop runs for a while to let late
    // notifications of these saves arrive.
    QTest::qWait(300);
    EXPECT_TRUE(TakeBoxKeys().empty());
    // Saving must also leave the file watched, or later changes by other programs would go
    // unnoticed.
    EXPECT_TRUE(Ctrl().FileWatcher().files().contains(QString::fromStdString(ScriptPath("a.txt").string())));
}

// ---------------------------------------------------------------------------------------------
// The tab switch and the live preview

TEST_F(ScriptTabsTest, SwitchingBackRestoresTextScrollAndLineWithOneForcedUpdate) {
    std::string longText;
    // 200 lines do not fit a window 600 pixels high, which gives the scroll bar a range to
    // restore.
    for (int line = 1; line <= 200; ++line) longText += "line " + std::to_string(line) + "\n";
    WriteScript("a.txt", longText);
    WriteScript("b.txt", "b\n");
    window->resize(800, 600);
    window->show();
    Ctrl().openScripts({L"a.txt", L"b.txt"});
    ASSERT_EQ(Tabs().currentIndex(), 0);
    // This edit is not on disk, so the text coming back must be the one kept for the tab and not
    // the file's.
    TypeAtLine(2, QStringLiteral("!"));
    MoveCursorToLine(150);
    const int scroll = Editor().verticalScrollBar()->value();
    // At 0 the later comparison would hold without anything being restored.
    ASSERT_GT(scroll, 0);
    const QString edited = Editor().toPlainText();

    // b was never loaded: read from disk.
    Tabs().setCurrentIndex(1);
    EXPECT_EQ(Shown(), "b\n");
    EXPECT_EQ(TabColour(1), QColor(Qt::darkBlue));
    // Gives b a long text and another scroll position, so values left over from b would be noticed
    // in a.
    Editor().setPlainText(QString::fromStdString(longText + "b\n"));
    Editor().verticalScrollBar()->setValue(scroll / 2);

    updates.clear();
    Tabs().setCurrentIndex(0);
    EXPECT_EQ(Editor().toPlainText(), edited);
    EXPECT_EQ(Editor().textCursor().blockNumber(), 149);
    EXPECT_EQ(Editor().verticalScrollBar()->value(), scroll);
    EXPECT_EQ(TabColour(0), QColor(Qt::red));
    // Setting the text, the cursor and the scroll position during the switch must not each send an
    // update of their own.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Update{L"a.txt", edited.toStdWString(), 150, true}));
    EXPECT_TRUE(kmr::CoreHelper::CoreVars().IsEditorScriptDirty());  // the recorder never clears it
}

TEST_F(ScriptTabsTest, AnEmptiedScriptStaysEmptyAndAMissingFileLeavesTheEditorEmpty) {
    WriteScript("a.txt", "alpha\n");
    WriteScript("b.txt", "beta\n");
    Ctrl().openScripts({L"a.txt", L"b.txt", L"gone.txt"});
    // The emptied text is held for the tab. An empty text must not be mistaken for one that was
    // never loaded, or coming back would show "alpha" again.
    Editor().selectAll();
    QTest::keyClick(&Editor(), Qt::Key_Delete);
    Tabs().setCurrentIndex(1);
    Tabs().setCurrentIndex(0);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(TabColour(0), QColor(Qt::red));

    // The missing file is first read when its tab is shown, and only then is the error raised.
    Tabs().setCurrentIndex(2);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(TakeBoxKeys(), std::vector<std::string>{"kmr_alarm_readScript_error"});
}

TEST_F(ScriptTabsTest, ClosingTheLastTabEmptiesTheEditorAndHoldsTheEngine) {
    WriteScript("a.txt", "alpha\n");
    Ctrl().openScripts({L"a.txt"});
    // Cleared first, so that the flag found set below comes from closing the tab.
    kmr::CoreHelper::CoreVars().SetEditorScriptDirty(false);
    Ctrl().handle_tabClose(0);
    EXPECT_EQ(Tabs().count(), 0);
    EXPECT_EQ(Shown(), "");
    EXPECT_TRUE(kmr::CoreHelper::CoreVars().IsEditorScriptDirty());
    // An empty list and not "<missing>": the next start must be able to tell that the author
    // closed every tab.
    EXPECT_EQ(StoredList(), "");
    EXPECT_FALSE(Ctrl().FileWatcher().files().contains(QString::fromStdString(ScriptPath("a.txt").string())));
}

TEST_F(ScriptTabsTest, EditsSendForcedUpdatesAndCursorMovesUnforcedOnesWithoutMarking) {
    WriteScript("a.txt", "one\ntwo\nthree\n");
    Ctrl().openScripts({L"a.txt"});
    updates.clear();
    MoveCursorToLine(3);
    ASSERT_FALSE(updates.empty());
    // The last update carries the whole text with the cursor's line, but is not forced because the
    // text is the same.
    EXPECT_EQ(updates.back(), (Update{L"a.txt", L"one\ntwo\nthree\n", 3, false}));
    EXPECT_EQ(TabColour(0), QColor(Qt::darkBlue));

    updates.clear();
    TypeAtLine(2, QStringLiteral("x"));
    bool forced = false;
    // Placing the cursor before typing may send unforced updates as well, so only the forced ones
    // are compared.
    for (const Update& u : updates) {
        if (u.force) {
            forced = true;
            EXPECT_EQ(u, (Update{L"a.txt", L"one\ntwox\nthree\n", 2, true}));
        }
    }
    EXPECT_TRUE(forced);
    EXPECT_EQ(TabColour(0), QColor(Qt::red));
    // Back to the text as read: nothing is left to save.
    QTest::keyClick(&Editor(), Qt::Key_Backspace);
    EXPECT_EQ(Shown(), "one\ntwo\nthree\n");
    EXPECT_EQ(TabColour(0), QColor(Qt::darkBlue));
    EXPECT_FALSE(Ctrl().HasUnsavedScripts());
}

// A tab is modified exactly while its text differs from its file's: undoing every edit, before
// or after a save, or after a switch to another tab, leaves nothing to save or to journal, and
// the close asks nothing; redoing them marks it again.
TEST_F(ScriptTabsTest, UndoingEveryEditLeavesTheTabUnmodified) {
    WriteScript("a.txt", "one\ntwo\n");
    WriteScript("b.txt", "beta\n");
    // The tab under test is the second one, so its index 1 is used from here on.
    Ctrl().openScripts({L"b.txt", L"a.txt"});
    Tabs().setCurrentIndex(1);
    const auto undoAll = [this] {
        while (Editor().document()->isUndoAvailable()) Editor().undo();
    };
    // Only this one tab is ever edited, so its colour and the controller's overall answer have to
    // agree.
    const auto expectSaved = [this](bool saved, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(TabColour(1), QColor(saved ? Qt::darkBlue : Qt::red));
        EXPECT_EQ(Ctrl().HasUnsavedScripts(), !saved);
    };

    TypeAtLine(1, QStringLiteral(" more"));
    QTest::keyClick(&Editor(), Qt::Key_Return);
    expectSaved(false, "typed");
    undoAll();
    EXPECT_EQ(Shown(), "one\ntwo\n");
    expectSaved(true, "undone");
    // Called directly, without waiting for the pause; an unmodified tab must add no entry.
    Ctrl().JournalModifiedScripts();
    EXPECT_TRUE(Journal().Entries().empty());
    Editor().redo();
    expectSaved(false, "redone");

    // After a save the saved text is the one to come back to.
    TypeAtLine(2, QStringLiteral("!"));
    ASSERT_TRUE(Ctrl().saveScript(1, false));
    const std::string saved = Shown();
    expectSaved(true, "saved");
    // One step back from the saved text is already a difference to the file.
    Editor().undo();
    expectSaved(false, "undone past the save");
    // This brings back the text as it was opened, but the file has been saved since, so the tab
    // counts as modified.
    undoAll();
    expectSaved(false, "back at the old file");
    while (Editor().document()->isRedoAvailable()) Editor().redo();
    EXPECT_EQ(Shown(), saved);
    expectSaved(true, "redone to the save");

    // The editor's history goes with a tab switch; typing the text back still counts.
    TypeAtLine(2, QStringLiteral("?"));
    Tabs().setCurrentIndex(0);
    Tabs().setCurrentIndex(1);
    expectSaved(false, "after the switch");
    // The empty text types nothing and only puts the cursor behind the "?", which Backspace then
    // removes.
    TypeAtLine(2, QString());
    QTest::keyClick(&Editor(), Qt::Key_Backspace);
    expectSaved(true, "typed back");
}

TEST_F(ScriptTabsTest, SnippetsGoAboveTheWholeScriptLine) {
    std::wstring wrapped;
    // Gives 300 characters without a line break, enough to wrap into several rows in the 800 pixel
    // window below.
    for (int word = 0; word < 60; ++word) wrapped += L"word ";
    const struct {
        const char* name;
        std::wstring text;
        int position;  // of the cursor; with an anchor for a selection
        int anchor;
        bool wrap;
        std::wstring snippet;
        std::wstring expected;
    } cases[] = {
        {"middle", L"aaa\nbbbb\nc", 6, -1, false, L"bg x", L"aaa\nbg x\n\nbbbb\nc"},
        {"last line without break", L"aaa\nbbb", 6, -1, false, L"cg y", L"aaa\ncg y\n\nbbb"},
        {"wrapped second row", L"a\n" + wrapped, 2 + 250, -1, true, L"bgm z", L"a\nbgm z\n\n" + wrapped},
        {"selection", L"aaa\nbbbb\nc", 7, 5, false, L"s", L"aaa\ns\n\nbbbb\nc"},
        {"empty snippet", L"aaa\nbbb", 5, -1, false, L"", L"aaa\n\n\nbbb"},
    };
    WriteScript("a.txt", "");
    Ctrl().openScripts({L"a.txt"});
    window->resize(800, 600);
    window->show();
    for (const auto& c : cases) {
        // Both settings are made for each case, so the wrapped case does not carry over into the
        // next.
        Editor().setWordWrapMode(c.wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        Editor().setLineWrapMode(c.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        Editor().setPlainText(QString::fromStdWString(c.text));
        QTextCursor cursor(Editor().document());
        cursor.setPosition(c.anchor < 0 ? c.position : c.anchor);
        // The selection runs from the anchor 5 to the cursor 7, which is the middle "bb" of bbbb,
        // and must survive the insertion.
        if (c.anchor >= 0) cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        Editor().setTextCursor(cursor);
        const QString selected = Editor().textCursor().selectedText();
        if (c.wrap) {
            const QTextCursor at = Editor().textCursor();
            // The cursor has to be on a later visual row of its line; on the first row the case
            // could not tell the row's start from the line's.
            ASSERT_GT(at.block().layout()->lineForTextPosition(at.positionInBlock()).lineNumber(), 0) << c.name;
        }
        // The 2 are the line breaks after the snippet, so an empty snippet still moves the cursor
        // by 2.
        const int shift = static_cast<int>(c.snippet.size()) + 2;

        Ctrl().InsertScriptSnippet(c.snippet, window->ui.get());
        EXPECT_EQ(Editor().toPlainText().toStdWString(), c.expected) << c.name;
        EXPECT_EQ(Editor().textCursor().position(), c.position + shift) << c.name;
        EXPECT_EQ(Editor().textCursor().selectedText(), selected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Changes by other programs

TEST_F(ScriptTabsTest, OtherProgramsChangesAskOnceAndNeverLoseEdits) {
    enum class Edit { none, typed };
    // What decides is the content: the same bytes written again raise no question. A deleted file
    // raises none either, but turns the tab red, because its text is no longer on disk.
    const struct {
        const char* name;
        Edit edit;
        const char* newBytes;  // nullptr deletes the file
        int answer;
        const char* expectedKey;  // nullptr: no question
        const char* shown;
        bool saved;
    } cases[] = {
        {"unchanged yes", Edit::none, "new\n", QMessageBox::Yes, "kmr_alarm_handle_file_external_change", "new\n", true},
        {"unchanged no", Edit::none, "new\n", QMessageBox::No, "kmr_alarm_handle_file_external_change", "old\n", true},
        {"modified yes", Edit::typed, "new\n", QMessageBox::Yes, "kmr_alarm_handle_file_external_change_unsaved",
         "new\n", true},
        {"modified no", Edit::typed, "new\n", QMessageBox::No, "kmr_alarm_handle_file_external_change_unsaved",
         "old!\n", false},
        {"deleted", Edit::none, nullptr, QMessageBox::Yes, nullptr, "old\n", false},
        {"same bytes again", Edit::none, "old\n", QMessageBox::Yes, nullptr, "old\n", true},
    };
    for (const auto& c : cases) {
        WriteScript("a.txt", "old\n");
        Ctrl().openScripts({L"a.txt"});
        // Typed before the file changes, so the tab is already modified when the change is
        // reported.
        if (c.edit == Edit::typed) TypeAtLine(1, QStringLiteral("!"));
        const QString path = QString::fromStdString(ScriptPath("a.txt").string());
        if (c.newBytes) {
            WriteScript("a.txt", c.newBytes);
        } else {
            fs::remove(ScriptPath("a.txt"));
        }
        // One answer for three events: a second question would get Ok and add a second key to the
        // list compared below.
        answers = {c.answer};
        // Three events for the one change.
        for (int event = 0; event < 3; ++event) Ctrl().handle_file_external_change(path);
        const std::vector<std::string> expected =
            c.expectedKey ? std::vector<std::string>{c.expectedKey} : std::vector<std::string>{};
        EXPECT_EQ(TakeBoxKeys(), expected) << c.name;
        EXPECT_EQ(Shown(), c.shown) << c.name;
        EXPECT_EQ(TabColour(0), QColor(c.saved ? Qt::darkBlue : Qt::red)) << c.name;

        // A later save over a version the author declined asks first.
        if (c.answer == QMessageBox::No) {
            answers = {QMessageBox::No};
            EXPECT_FALSE(Ctrl().saveScript(0, true)) << c.name;
            EXPECT_EQ(TakeBoxKeys(), std::vector<std::string>{"kmr_alarm_saveScript_changed_on_disk"}) << c.name;
            // The refused save has left the other program's version. This line needs newBytes, so
            // a case that deletes the file must not answer No.
            EXPECT_EQ(ReadText(ScriptPath("a.txt")), c.newBytes) << c.name;
        }
        // Tabs still red ask once more on closing; No drops their text so that the next case
        // starts without tabs.
        answers = {QMessageBox::No};
        Ctrl().handle_tabClose(0);
        boxes.clear();
        ASSERT_EQ(Tabs().count(), 0) << c.name;
    }
}

TEST_F(ScriptTabsTest, AFileReplacedByRenameIsWatchedAgain) {
    WriteScript("a.txt", "old\n");
    Ctrl().openScripts({L"a.txt"});
    const QString path = QString::fromStdString(ScriptPath("a.txt").string());
    // Many programs save this way: the new bytes go to a temporary file that is then renamed over
    // the old one. QFileSystemWatcher stops watching a path whose file was removed or replaced, so
    // the path has to be added again.
    const auto replace = [&](const std::string& bytes) {
        WriteScript("a.tmp", bytes);
        fs::rename(ScriptPath("a.tmp"), ScriptPath("a.txt"));
    };
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    replace("first\n");
    // The change is reported by the real watcher here, not by a direct call, hence the long limit.
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(boxes.size()), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(Editor().toPlainText(), QStringLiteral("first\n"), 30000);
    // Checked before the second replacement, which would otherwise never be reported.
    EXPECT_TRUE(Ctrl().FileWatcher().files().contains(path));
    replace("second\n");
    QTRY_COMPARE_WITH_TIMEOUT(Editor().toPlainText(), QStringLiteral("second\n"), 30000);
    EXPECT_EQ(TakeBoxKeys(), (std::vector<std::string>{"kmr_alarm_handle_file_external_change",
                                                       "kmr_alarm_handle_file_external_change"}));
}

// ---------------------------------------------------------------------------------------------
// Closing tabs

TEST_F(ScriptTabsTest, ClosingAnUnsavedTabAsksAndAFailedSaveKeepsIt) {
    WriteScript("a.txt", "old\n");
    WriteScript("b.txt", "b\n");
    Ctrl().openScripts({L"a.txt", L"b.txt"});
    TypeAtLine(1, QStringLiteral("!"));

    answers = {QMessageBox::Cancel};
    Ctrl().handle_tabClose(0);
    // Cancel keeps both tabs and saves nothing.
    EXPECT_EQ(Tabs().count(), 2);

    // The file's place taken by a folder: the save cannot commit.
    fs::remove(ScriptPath("a.txt"));
    fs::create_directory(ScriptPath("a.txt"));
    // Yes leads into a save that meets a folder in the file's place: first the note that the file
    // is missing, then the failed commit, and the tab must stay.
    answers = {QMessageBox::Yes};
    Ctrl().handle_tabClose(0);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Shown(), "old!\n");
    EXPECT_EQ(TakeBoxKeys(), (std::vector<std::string>{"kmr_alarm_handle_tabClose_not_saved",
                                                       "kmr_alarm_handle_tabClose_not_saved",
                                                       "kmr_alarm_saveScript_error_noexist",
                                                       "kmr_alarm_saveScript_error_commit"}));

    answers = {QMessageBox::No};
    Ctrl().handle_tabClose(0);
    EXPECT_EQ(TabNames(), std::vector<std::string>{"b.txt"});
    // The neighbour takes over the editor once the tab is closed.
    EXPECT_EQ(Shown(), "b\n");
    // The text given up with No must not be offered again at the next start.
    EXPECT_TRUE(Journal().Entries().empty());
    EXPECT_EQ(StoredList(), "b.txt");
}

// ---------------------------------------------------------------------------------------------
// The new and open dialogs

TEST_F(ScriptTabsTest, OpenDialogTakesScriptFilesOfBothFoldersOnly) {
    for (const char* name : {"x.TXT", "a.b.lua", "ver1.2/readme", "notes.md", "README", "ok.mct"}) WriteScript(name, "s\n");
    WriteText(DataDir() / "Plugins" / "deep" / "p.lua", "p\n");
    WriteText(ReadDir() / "outside.txt", "o\n");
    const auto file = [&](const fs::path& path) { return QString::fromStdString(path.string()); };
    // Called only to create the controller, which has to exist before the open button is clicked.
    Ctrl();

    // Only a.b.lua and ok.mct pass in the first case. The ending is compared with its case, so
    // x.TXT fails, and the dot in ver1.2/readme belongs to the folder and is no ending. In the
    // third case outside.txt drops ok.mct too, though it came first and was valid.
    const struct {
        const char* name;
        QStringList chosen;
        std::vector<std::string> tabs;
        std::vector<std::string> keys;
    } cases[] = {
        {"extensions",
         {file(ScriptPath("x.TXT")), file(ScriptPath("a.b.lua")), file(ScriptPath("ver1.2/readme")),
          file(ScriptPath("notes.md")), file(ScriptPath("README")), file(ScriptPath("ok.mct"))},
         {"a.b.lua", "ok.mct"},
         {"kmr_alarm_is_valid_filename_invalid", "kmr_alarm_is_valid_filename_invalid",
          "kmr_alarm_is_valid_filename_invalid", "kmr_alarm_is_valid_filename_invalid"}},
        {"plug-in sub-folder", {file(DataDir() / "Plugins" / "deep" / "p.lua")}, {"/Plugins/deep/p.lua"}, {}},
        {"one outside drops all",
         {file(ScriptPath("ok.mct")), file(ScriptPath("notes.md")), file(ReadDir() / "outside.txt"),
          file(ScriptPath("a.b.lua"))},
         {},
         {"kmr_alarm_is_valid_filename_invalid", "kmr_alarm_handle_BtnOpenScript_invalid_directory"}},
        {"up and back down", {file(ScriptPath("../Scripts/ok.mct"))}, {"ok.mct"}, {}},
    };
    for (const auto& c : cases) {
        // Stands in for the file dialog and also checks the arguments it is given; the start
        // folder must end in a slash.
        Dialogs().getOpenFileNames = [&](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
            EXPECT_EQ(caption, QStringLiteral("Open Script"));
            EXPECT_EQ(dir.toStdString(), (DataDir() / "Scripts").string() + "/");
            EXPECT_EQ(filter, QStringLiteral("Text files (*)"));
            return c.chosen;
        };
        Form().btn_openscript->click();
        EXPECT_EQ(TabNames(), c.tabs) << c.name;
        EXPECT_EQ(TakeBoxKeys(), c.keys) << c.name;
        while (Tabs().count() > 0) Ctrl().handle_tabClose(0);
    }
}

TEST_F(ScriptTabsTest, NewDialogCreatesAFileButOnlyShowsOneAlreadyOpen) {
    WriteScript("a.txt", "old\n");
    Ctrl().openScripts({L"a.txt"});
    TypeAtLine(1, QStringLiteral("!"));
    QString chosen;
    // chosen is captured by reference, so each step below sets the path the next click returns.
    Dialogs().getSaveFileName = [&](QWidget* parent, const QString& caption, const QString&, const QString& filter) {
        EXPECT_EQ(parent, nullptr);
        EXPECT_EQ(caption, QStringLiteral("Create New File"));
        EXPECT_EQ(filter, QStringLiteral("Script files (*.txt *.mct *.lua)"));
        return chosen;
    };
    // The filter in the dialog is no check: new.md is created and gets its tab, although the open
    // dialog refuses such a name.
    chosen = QString::fromStdString(ScriptPath("new.md").string());
    Form().btn_newscript->click();
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.txt", "new.md"}));
    EXPECT_TRUE(fs::exists(ScriptPath("new.md")));

    // Choosing a file that is already open must neither empty it on disk nor drop the unsaved "!";
    // it only makes its tab current.
    chosen = QString::fromStdString(ScriptPath("a.txt").string());
    Form().btn_newscript->click();
    EXPECT_EQ(Tabs().currentIndex(), 0);
    EXPECT_EQ(Shown(), "old!\n");
    EXPECT_EQ(ReadText(ScriptPath("a.txt")), "old\n");

    // A path outside the script folders is turned down before anything is created there.
    chosen = QString::fromStdString((ReadDir() / "elsewhere.txt").string());
    Form().btn_newscript->click();
    EXPECT_FALSE(fs::exists(ReadDir() / "elsewhere.txt"));
    EXPECT_EQ(TakeBoxKeys(), std::vector<std::string>{"kmr_alarm_handle_BtnNewScript_directory_error"});
}

// ---------------------------------------------------------------------------------------------
// The stored list

TEST_F(ScriptTabsTest, StoredListFollowsTheTabOrderAndLeavesOutNamesWithCommas) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d,e.txt"}) WriteScript(name, "s\n");
    Ctrl().openScripts({L"a.txt", L"b.txt", L"c.txt"});
    // The order a, b, c becomes b, c, a, which puts c.txt at index 1 for the close below.
    Tabs().tabBar()->moveTab(0, 2);
    Ctrl().handle_tabClose(1);  // c.txt
    EXPECT_EQ(StoredList(), "b.txt,a.txt");

    Ctrl().openScripts({L"d,e.txt"});
    // The comma separates the names, so d,e.txt would come back as two. The tab opens, but the
    // stored list stays as it was and the log says why.
    EXPECT_EQ(StoredList(), "b.txt,a.txt");
    EXPECT_TRUE(Log().Contains(L"'d,e.txt' holds a ','"));
}

TEST_F(ScriptTabsTest, StartUpReopensTheStoredListWithBlanksAroundCommas) {
    // Each file holds its own name, so the text shown tells which one was loaded.
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) WriteScript(name, name);
    // The list has blanks and a tab character around names, an empty entry and second.txt twice;
    // three names must be left.
    WriteText(ReadDir() / "settings_dev.xml",
              "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"first.txt , second.txt,,\tthird.txt "
              ",second.txt\"/>\n</Quintaro>\n");
    Ctrl().init();
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
    EXPECT_EQ(Tabs().currentIndex(), 0);
    EXPECT_EQ(Shown(), "first.txt");
    // The list is stored again in its tidy form, without the blanks and the repeated name.
    EXPECT_EQ(StoredList(), "first.txt,second.txt,third.txt");
}

// The first start (no list of tabs was ever stored) shows the novel: its start script in a tab
// with the cursor, and so the preview, on the first line of dialogue; a start with a stored list
// puts the shown tab's cursor there as well. A list the author emptied by closing every tab
// stays empty; a missing start script opens nothing and asks nothing.
TEST_F(ScriptTabsTest, TheFirstStartOpensTheStartScriptAtItsFirstDialogue) {
    WriteScript("start.txt", "// the novel\nbg room sky.png\n\n  \"Hello.\n\"Again.\n");
    WriteSettings("lang=\"eng\" EditorStringFile=\"strings.xml\" InitialScript=\"start.txt\"");
    const struct {
        const char* name;
        const char* devSettings;
        const char* initialScript;
        std::vector<std::string> tabs;
    } cases[] = {
        {"first start", "<EditorSettings/>", "start.txt", {"start.txt"}},
        {"no settings_dev.xml", nullptr, "start.txt", {"start.txt"}},
        {"every tab closed", "<EditorSettings ScriptList=\"\"/>", "start.txt", {}},
        // A project opened again shows its novel too.
        {"reopened", "<EditorSettings ScriptList=\"start.txt\"/>", "start.txt", {"start.txt"}},
        {"start script missing", "<EditorSettings/>", "gone.txt", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for a project without the settings file, so the file left by the
        // case before has to go.
        if (c.devSettings) {
            WriteText(ReadDir() / "settings_dev.xml",
                      std::string("<?xml version=\"1.0\"?>\n<Quintaro>\n\t") + c.devSettings + "\n</Quintaro>\n");
        } else {
            fs::remove(ReadDir() / "settings_dev.xml");
        }
        // The write folder's copy takes precedence, so the list stored by the previous case would
        // hide this one's settings.
        fs::remove(WriteDir() / "settings_dev.xml");
        WriteSettings(std::string("lang=\"eng\" EditorStringFile=\"strings.xml\" InitialScript=\"") + c.initialScript +
                      "\"");
        updates.clear();
        Ctrl().init();
        EXPECT_EQ(TabNames(), c.tabs);
        if (!c.tabs.empty()) {
            EXPECT_EQ(Editor().textCursor().blockNumber() + 1, 4);
            ASSERT_FALSE(updates.empty());
            EXPECT_EQ(updates.back().name, L"start.txt");
            EXPECT_EQ(updates.back().line, 4);
            if (c.devSettings) {
                EXPECT_EQ(StoredList(), "start.txt");
            }
        }
        // Only the start-up's own note on the two folders.
        for (const std::string& key : TakeBoxKeys()) EXPECT_EQ(key, "?");
        // The controller points into the window, so it goes first; the next call to Ctrl then
        // builds one on the new window.
        MainWindowCtrl::DestroyInstance();
        window = std::make_unique<MainWindow>();
    }
}

// ---------------------------------------------------------------------------------------------
// The recovery journal

TEST_F(ScriptTabsTest, UnsavedTextIsJournaledAfterAPauseAndOfferedAtTheNextStart) {
    WriteScript("a.txt", "old\n");
    WriteScript("gone.txt", "g\n");
    Ctrl().openScripts({L"a.txt", L"gone.txt"});
    // A short pause keeps the wait below brief, while the check right after the keystroke still
    // comes before it ends.
    Ctrl().SetRecoveryDelay(100);
    Tabs().setCurrentIndex(1);
    TypeAtLine(1, QStringLiteral("?"));
    Tabs().setCurrentIndex(0);  // a tab switch journals at once
    // The entry is the one for gone.txt, whose edited text the switch has just put away.
    ASSERT_EQ(Journal().Entries().size(), 1u);
    TypeAtLine(1, QStringLiteral("!"));
    EXPECT_EQ(Journal().Entries().size(), 1u);  // not on a keystroke
    // Waits for the timer to add a.txt; the journal is read anew on each try.
    ASSERT_TRUE(ProcessEventsUntil([this] { return Journal().Entries().size() >= 2u; }));
    ASSERT_EQ(Journal().Entries().size(), 2u);

    // A saved tab leaves no entry.
    ASSERT_TRUE(Ctrl().saveScript(1, false));
    // Only the entry for a.txt is left, since gone.txt has just been saved with "g?".
    ASSERT_EQ(Journal().Entries().size(), 1u);
    Tabs().setCurrentIndex(1);
    TypeAtLine(1, QStringLiteral("!"));
    // Journals at once instead of waiting for the pause; gone.txt now stands there as "g?!".
    Ctrl().JournalModifiedScripts();
    ASSERT_EQ(Journal().Entries().size(), 2u);
    // The text now exists in the journal alone, so it has to be recoverable without its file.
    fs::remove(ScriptPath("gone.txt"));

    // The editor ends without saving (a crash); the next start offers both.
    for (const int answer : {QMessageBox::No, QMessageBox::Yes}) {
        MainWindowCtrl::DestroyInstance();
        window = std::make_unique<MainWindow>();
        boxes.clear();
        answers = {answer};
        // Only a.txt is opened, so the offer has to fill a tab that exists and add one for
        // gone.txt.
        Ctrl().openScripts({L"a.txt"});
        Ctrl().OfferRecoveredScripts();
        if (answer == QMessageBox::No) {
            EXPECT_EQ(TakeBoxKeys(), std::vector<std::string>{"kmr_alarm_OfferRecoveredScripts"});
            EXPECT_EQ(Shown(), "old\n");
            // Declining discards the entries, so the offer does not come back.
            EXPECT_TRUE(Journal().Entries().empty());
            // Put them back for the Yes round.
            Journal().Write(L"a.txt", QStringLiteral("old!\n"));
            Journal().Write(L"gone.txt", QStringLiteral("g?!\n"));
            continue;
        }
        // The second box comes from opening gone.txt, whose file is missing; the recovered text
        // must still reach its tab.
        EXPECT_EQ(TakeBoxKeys(), (std::vector<std::string>{"kmr_alarm_OfferRecoveredScripts",
                                                           "kmr_alarm_readScript_error"}));
        EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.txt", "gone.txt"}));
        // Recovered text is not on disk yet, so both tabs count as modified.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(TabColour(i), QColor(Qt::red)) << i;
        Tabs().setCurrentIndex(0);
        EXPECT_EQ(Shown(), "old!\n");
        Tabs().setCurrentIndex(1);
        EXPECT_EQ(Shown(), "g?!\n");
        // Saving writes the missing file again. The queue of answers is empty by now, so a note on
        // the way gets Ok.
        ASSERT_TRUE(Ctrl().saveScript(1, false));
        EXPECT_EQ(ReadText(ScriptPath("gone.txt")), "g?!\n");
    }
}

} // namespace
} // namespace KmrEditor::test

// Find and replace: the search target over a text edit, the dialog shown offscreen, and the
// main window's action that opens it over the log view or the script editor.

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "core/VNLayerMgr.h"
#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/FindReplaceDialog.h"
#include "editor/FindReplaceTarget.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"

namespace KmrEditor::test {
namespace {

// Each text is its own key, so a case can tell which one was shown.
const char* const kDialogKeys[] = {
    "findreplace_title", "findreplace_find", "findreplace_replace", "findreplace_direction", "findreplace_down",
    "findreplace_up", "findreplace_option", "findreplace_option_case", "findreplace_option_whole_words",
    "findreplace_option_regex", "findreplace_btn_search", "findreplace_btn_replace_next",
    "findreplace_btn_replace_all", "findreplace_message_term_request", "findreplace_message_term_regex_error",
    "findreplace_message_replace_done", "findreplace_message_replace_none", "findreplace_message_replace_count",
};

// One string-file entry for each key, with the key as its own English text. LoadStrings gets them
// in SetUp, so a label that shows "findreplace_find" proves which key the dialog looked up.
std::string StringKeys() {
    std::string entries;
    for (const char* key : kDialogKeys) entries += std::string("<S nkey=\"") + key + "\"><T lang=\"eng\">" + key + "</T></S>\n";
    return entries;
}

// Lines start at 0, 8 and 20; the last match ends the text (27).
const char* const kText = "cat Cat\ncatalog cat\nthe cat";

// A half-open range of document positions. Equal numbers mean a bare cursor with nothing selected,
// so {8, 8} is a cursor at 8 and {0, 3} covers the first three characters.
struct Selection {
    int start;
    int end;
    bool operator==(const Selection&) const = default;
};

// Lets gtest print a failed comparison as "[4, 7)" and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Selection& s) { return out << "[" << s.start << ", " << s.end << ")"; }

// selectionStart is the smaller position whichever way the selection was made, so this tells which
// text is selected but not on which side of it the cursor stands.
Selection SelectionOf(const QTextEdit& edit) {
    const QTextCursor cursor = edit.textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

// The anchor has to be placed first: a plain setPosition moves both ends and drops the selection,
// and KeepAnchor then moves only the cursor's end. The edit works with its own copy of the cursor,
// so nothing changes on it before setTextCursor.
void Select(QTextEdit& edit, int anchor, int position) {
    QTextCursor cursor(edit.document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

// Sets the two texts and leaves the rest at the defaults, which the cases below count on: case
// ignored, parts of words accepted, plain text, searching forwards and wrapping round at the end.
FindReplaceOptions Options(const wchar_t* term, const wchar_t* replacement = L"") {
    FindReplaceOptions options;
    options.term = term;
    options.replacement = replacement;
    return options;
}

// Holds a text edit with kText in it and, once Open has been called, a real dialog over that edit.
// The helpers reach the widgets by object name through `shown`, so the same helpers serve a dialog
// that the main window made.
class FindReplaceTest : public EditorTest {
protected:
    // The strings have to be loaded before a dialog is opened, as it takes its captions from them.
    // The remembered search is shared by all dialogs and outlives them, so it is put back to the
    // defaults or a test would start with the term of the one before.
    void SetUp() override {
        EditorTest::SetUp();
        LoadStrings(StringKeys());
        FindReplaceDialog::RememberedSearch() = FindReplaceOptions();
        edit.setPlainText(QString::fromUtf8(kText));
    }

    // The dialog goes first, while the edit its target works on is still there. `shown` may point
    // to the same dialog and must not be used after that.
    void TearDown() override {
        dialog.reset();
        shown = nullptr;
        FindReplaceDialog::RememberedSearch() = FindReplaceOptions();
        EditorTest::TearDown();
    }

    // Makes a dialog over `over`, or over the fixture's own edit when that is null, and points the
    // helpers at it. The target keeps working on the edit it was given, so an edit passed in has
    // to outlive the dialog. A new dialog is built before the assignment destroys the one held, so
    // a test that wants the old one gone first resets `dialog` itself.
    FindReplaceDialog& Open(bool readOnly = false, QTextEdit* over = nullptr) {
        dialog = std::make_unique<FindReplaceDialog>(
            L"Kesmar Script", std::make_unique<FindReplaceTargetQTextEdit>(over ? over : &edit), readOnly, nullptr);
        dialog->show();
        shown = dialog.get();
        return *dialog;
    }
    template <typename W>
    W* Child(const char* name) {
        // Searches all descendants of `shown`, so Open must have run, or `shown` must have been
        // set by hand. A wrong name or a wrong widget type gives null, and the expectation then
        // prints the name that was asked for.
        W* widget = shown->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
    QCheckBox* Box(const char* name) { return Child<QCheckBox>(name); }
    QLineEdit* Field(const char* name) { return Child<QLineEdit>(name); }
    // An empty text means that the dialog has nothing to tell.
    std::string Message() { return Child<QLabel>("message")->text().toStdString(); }
    // find, replace next, replace all
    std::vector<bool> ButtonsEnabled() {
        // Always in the order find, replace next, replace all; the expected vectors in the tests
        // follow it.
        return {Button("btn_find")->isEnabled(), Button("btn_replace_next")->isEnabled(),
                Button("btn_replace_all")->isEnabled()};
    }
    // As the author types: the whole field replaced.
    void Type(const char* field, const QString& text) {
        // Real key events are sent because setText would not raise the signals of a user's edit.
        // With the whole field selected the first key replaces the old text. An empty text has no
        // keys to send, so Delete clears the field instead.
        QLineEdit* line = Field(field);
        line->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(line, Qt::Key_Delete);
        } else {
            QTest::keyClicks(line, text);
        }
    }
    std::string Text() { return edit.toPlainText().toStdString(); }

    QTextEdit edit;
    std::unique_ptr<FindReplaceDialog> dialog;
    // The dialog the helpers look into: the one made here, or the main window's.
    FindReplaceDialog* shown = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The target

TEST_F(FindReplaceTest, FindSelectsTheNextMatchOrLeavesTheSelection) {
    // Builds the options of one table row: the defaults with the term, then changed in place by
    // one of the small functions below.
    const auto with = [](const wchar_t* term, auto change) {
        FindReplaceOptions options = Options(term);
        change(options);
        return options;
    };
    const auto plain = [](FindReplaceOptions&) {};
    const auto caseOn = [](FindReplaceOptions& o) { o.caseSensitive = true; };
    // Case counts here as well, so that from position 1 the search passes both "Cat" at 4 and the
    // start of "catalog" at 8, and ends at the separate word at 16.
    const auto whole = [](FindReplaceOptions& o) { o.caseSensitive = o.wholeWords = true; };
    const auto back = [](FindReplaceOptions& o) { o.caseSensitive = o.backward = true; };
    const auto regex = [](FindReplaceOptions& o) { o.regex = true; };
    const auto regexCase = [](FindReplaceOptions& o) { o.regex = o.caseSensitive = true; };
    const auto noWrap = [](FindReplaceOptions& o) { o.wrap = false; };
    // Each row sets a selection, runs one search and gives the selection expected after it. From
    // position 1 the match at 0 is already behind: ignoring case the next is "Cat" at 4, and with
    // case it is "catalog" at 8. A search starts at the end of the selection when it goes forwards
    // and at its start when it goes backwards, so a match that is already selected is not found
    // again: {0, 3} leads to {4, 7}, and {16, 19} backwards leads to {8, 11}.
    const struct {
        const char* name;
        Selection before;
        FindReplaceOptions options;
        bool found;
        Selection after;
    } cases[] = {
        {"plain from the start", {0, 0}, with(L"cat", plain), true, {0, 3}},
        {"plain, any case", {1, 1}, with(L"cat", plain), true, {4, 7}},
        {"plain, case", {1, 1}, with(L"cat", caseOn), true, {8, 11}},
        {"whole words", {1, 1}, with(L"cat", whole), true, {16, 19}},
        {"after the selected match", {0, 3}, with(L"cat", plain), true, {4, 7}},
        {"backward", {16, 16}, with(L"cat", back), true, {8, 11}},
        {"backward before the selected match", {16, 19}, with(L"cat", back), true, {8, 11}},
        {"ending at the end of the text", {21, 21}, with(L"cat", caseOn), true, {24, 27}},
        {"wraps forwards to the first", {25, 27}, with(L"cat", plain), true, {0, 3}},
        {"wraps backwards to the last", {0, 0}, with(L"cat", back), true, {24, 27}},
        {"regex, any case", {1, 1}, with(L"c.t", regex), true, {4, 7}},
        {"regex, capital term, any case", {0, 0}, with(L"C[a]T", regex), true, {0, 3}},
        {"regex, case", {1, 1}, with(L"c.t", regexCase), true, {8, 11}},
        {"regex ending at the end", {21, 21}, with(L"c\\w+$", regex), true, {24, 27}},
        {"nothing found", {4, 7}, with(L"dog", plain), false, {4, 7}},
        {"not past the end without wrap", {25, 27}, with(L"cat", noWrap), false, {25, 27}},
    };
    // One target serves all rows, so a search may depend only on the options and on the selection
    // set just before it.
    FindReplaceTargetQTextEdit target(&edit);
    for (const auto& c : cases) {
        Select(edit, c.before.start, c.before.end);
        EXPECT_EQ(target.find(c.options), c.found) << c.name;
        // Checked for failed searches too: the selection then has to stay as it was.
        EXPECT_EQ(SelectionOf(edit), c.after) << c.name;
    }
}

// Replaces the next match beyond the selection, not the selected text itself. The replacement
// holds the term, so the place where the cursor is left decides whether the next search would find
// its own insertion again.
TEST_F(FindReplaceTest, ReplaceNextReplacesTheMatchAfterTheSelectionAndGoesOnAfterIt) {
    FindReplaceTargetQTextEdit target(&edit);
    // The "cat" at 0 is selected and therefore stays; "Cat" at 4 is the one replaced. The inserted
    // "cat!" covers 4 to 8, so the cursor ends at 8.
    Select(edit, 0, 3);
    ASSERT_TRUE(target.replaceNext(Options(L"cat", L"cat!")));
    EXPECT_EQ(Text(), "cat cat!\ncatalog cat\nthe cat");
    EXPECT_EQ(SelectionOf(edit), (Selection{8, 8}));
    ASSERT_TRUE(target.replaceNext(Options(L"cat", L"cat!")));
    EXPECT_EQ(Text(), "cat cat!\ncat!alog cat\nthe cat");

    // Upwards the search goes on before the inserted text.
    FindReplaceOptions up = Options(L"cat", L"cat!");
    up.backward = true;
    // Two insertions made the text two characters longer, so 29 is its end. Going up, the first
    // call replaces the match at 26 and the second the one at 18. If the cursor were left behind
    // the insertion, the second call would find the new "cat!" at 26 again.
    Select(edit, 29, 29);
    ASSERT_TRUE(target.replaceNext(up));
    ASSERT_TRUE(target.replaceNext(up));
    EXPECT_EQ(Text(), "cat cat!\ncat!alog cat!\nthe cat!");
    EXPECT_EQ(SelectionOf(edit), (Selection{18, 18}));

    // Without a match the call returns false and the text stays untouched.
    edit.setPlainText("no match");
    EXPECT_FALSE(target.replaceNext(Options(L"cat", L"dog")));
    EXPECT_EQ(Text(), "no match");
}

// Replacing all is one pass from the start of the text, whatever direction is set and wherever the
// cursor is. It has to be one undo step with one change signal, as listeners of the edit react to
// each signal.
TEST_F(FindReplaceTest, ReplaceAllRunsOnceForwardAsOneEditAndPutsTheCursorAtItsLineStart) {
    const struct {
        const char* name;
        bool backward;
        // The row "holding the term" would never end if inserted text were searched again; in one
        // pass each of the five matches is replaced once.
        const wchar_t* replacement;
        const char* result;
    } cases[] = {
        {"shorter", false, L"c", "c c\ncalog c\nthe c"},
        {"direction up", true, L"c", "c c\ncalog c\nthe c"},
        {"holding the term", false, L"cat cat", "cat cat cat cat\ncat catalog cat cat\nthe cat cat"},
    };
    for (const auto& c : cases) {
        edit.setPlainText(QString::fromUtf8(kText));
        // A selection inside "catalog", on the second line, which starts at 8.
        Select(edit, 12, 14);
        FindReplaceTargetQTextEdit target(&edit);
        FindReplaceOptions options = Options(L"cat", c.replacement);
        options.backward = c.backward;
        QSignalSpy changes(&edit, &QTextEdit::textChanged);

        // All five matches count, among them "Cat" and the start of "catalog", as case and whole
        // words are off.
        EXPECT_EQ(target.replaceAll(options), 5) << c.name;
        EXPECT_EQ(Text(), c.result) << c.name;
        EXPECT_EQ(changes.count(), 1) << c.name;
        // Blocks are numbered from 0, so this is the line the selection was on. Its start is
        // looked up again because replacements on the first line move it: with "c" it goes from 8
        // to 4, with "cat cat" to 16.
        const int lineStart = edit.document()->findBlockByNumber(1).position();
        EXPECT_EQ(SelectionOf(edit), (Selection{lineStart, lineStart})) << c.name;

        // setPlainText cleared the undo history, so a single undo must bring the whole text back
        // and leave nothing more to undo.
        edit.document()->undo();
        EXPECT_EQ(Text(), kText) << c.name;
        EXPECT_FALSE(edit.document()->isUndoAvailable()) << c.name;
    }
}

// A pattern such as "a*" also matches where there is no "a", with length zero. These matches are
// neither replaced nor counted, and the search has to step past them or it would stay at the same
// place for ever.
TEST_F(FindReplaceTest, ReplaceAllStepsOverEmptyMatches) {
    // Traced for "a*" over "-aa-a": empty at 0, "aa" at 1 is replaced, empty at 3, "a" at 4 is
    // replaced, which gives "-X-X" and a count of 2. Patterns that match only a place, like "^" or
    // "(?=b)", give 0 and leave the text alone.
    const struct {
        const char* text;
        const wchar_t* pattern;
        const wchar_t* replacement;
        int count;
        const char* result;
    } cases[] = {
        {"aaa", L"x*", L"R", 0, "aaa"},
        {"aab", L"a*", L"X", 1, "Xb"},
        {"baab", L"a+", L"", 1, "bb"},
        {"a-a", L"a?", L"X", 2, "X-X"},
        {"a-a", L"^", L"X", 0, "a-a"},
        {"a\nb", L"^", L"X", 0, "a\nb"},
        {"-aa-a", L"a*", L"X", 2, "-X-X"},
        {"b-b", L"(?=b)", L"X", 0, "b-b"},
        {"", L"x*", L"X", 0, ""},
        {"a\nxa", L"x?a", L"Y", 2, "Y\nY"},
    };
    for (const auto& c : cases) {
        edit.setPlainText(QString::fromUtf8(c.text));
        FindReplaceTargetQTextEdit target(&edit);
        FindReplaceOptions options = Options(c.pattern, c.replacement);
        options.regex = true;
        EXPECT_EQ(target.replaceAll(options), c.count) << c.text;
        EXPECT_EQ(Text(), c.result) << c.text;
    }
}

// The script editor is a plain-text edit: the same target works over it.
TEST_F(FindReplaceTest, TargetWorksOverAPlainTextEdit) {
    // QPlainTextEdit is not derived from QTextEdit, so this goes through the target's other kind
    // of edit, and the selection is read here directly as SelectionOf takes a QTextEdit.
    QPlainTextEdit plain;
    plain.setPlainText(QString::fromUtf8(kText));
    FindReplaceTargetQTextEdit target(&plain);
    ASSERT_TRUE(target.find(Options(L"cat")));
    EXPECT_EQ(plain.textCursor().selectionStart(), 0);
    EXPECT_EQ(plain.textCursor().selectionEnd(), 3);
    // The find before it left 0 to 3 selected, so the "Cat" after it becomes "dog" and four
    // matches remain for the replace all below.
    ASSERT_TRUE(target.replaceNext(Options(L"cat", L"dog")));
    EXPECT_EQ(plain.toPlainText().toStdString(), "cat dog\ncatalog cat\nthe cat");

    QSignalSpy changes(&plain, &QPlainTextEdit::textChanged);
    QTextCursor cursor = plain.textCursor();
    // Position 12 lies in "catalog", on the second line, so the cursor is expected at the start of
    // that line afterwards.
    cursor.setPosition(12);
    plain.setTextCursor(cursor);
    EXPECT_EQ(target.replaceAll(Options(L"cat", L"c")), 4);
    EXPECT_EQ(plain.toPlainText().toStdString(), "c dog\ncalog c\nthe c");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(plain.textCursor().position(), plain.document()->findBlockByNumber(1).position());
}

// ---------------------------------------------------------------------------------------------
// The dialog

TEST_F(FindReplaceTest, DialogBuildsItsFormWithTheTextsOfTheStringFile) {
    // Set before Open, since the style sheet is compared right after the dialog is built. The line
    // breaks and tabs in the expected style are part of the comparison.
    Strings()._editor_font_family = L"Some Family";
    Open();
    EXPECT_EQ(dialog->objectName().toStdString(), "FindReplaceDialog");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "findreplace_title : Kesmar Script");
    EXPECT_EQ(Child<QFrame>("frame")->styleSheet().toStdString(), "\n\t\t\tfont: 10pt 'Some Family';\n\t\t");
    const struct {
        const char* widget;
        const char* key;
    } captions[] = {
        {"label_find", "findreplace_find"},
        {"label_replace", "findreplace_replace"},
        {"label_direction", "findreplace_direction"},
        {"label_option", "findreplace_option"},
        {"direction_down", "findreplace_down"},
        {"direction_up", "findreplace_up"},
        {"option_case", "findreplace_option_case"},
        {"option_whole_words", "findreplace_option_whole_words"},
        {"option_regex", "findreplace_option_regex"},
        {"btn_find", "findreplace_btn_search"},
        {"btn_replace_next", "findreplace_btn_replace_next"},
        {"btn_replace_all", "findreplace_btn_replace_all"},
    };
    for (const auto& c : captions) {
        // Labels, check boxes and buttons all have a Qt property named "text", so one loop reads
        // them as plain widgets without knowing their classes.
        EXPECT_EQ(Child<QWidget>(c.widget)->property("text").toString().toStdString(), c.key) << c.widget;
    }
    EXPECT_EQ(Child<QCheckBox>("direction_down")->isChecked(), true);
    // A missing string or other failed check would be counted here; the log text is printed to
    // show which.
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
}

// A null target is reported by one failed check that names `_target`, and the form is not built.
// With no buttons to click, the handlers are called directly and have to cope with the missing
// form and target.
TEST_F(FindReplaceTest, DialogWithoutTargetReportsItAndHasNoForm) {
    FindReplaceDialog empty(L"Kesmar Script", nullptr, false, nullptr);
    EXPECT_EQ(CountFailedChecks(), 1);
    EXPECT_NE(Log().Text().find(L"_target"), std::wstring::npos);
    EXPECT_EQ(empty.findChild<QFrame*>(), nullptr);
    empty.handle_btnFind();
    empty.handle_btnReplaceAll();
}

// The buttons and the message follow every edit of the term and every click on the regex box,
// without a search being started. An empty term and a broken pattern both switch off all three
// buttons, each with its own message.
TEST_F(FindReplaceTest, ValidationEnablesOnlyWhatTheTermAllows) {
    Open();
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Message(), "findreplace_message_term_request");

    Type("find_term", "c");
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Message(), "");

    // The unclosed bracket is fine as plain text and becomes an error only when the term is read
    // as a regular expression, so the same term is tried with the box off, on and off again.
    Type("find_term", "(cat");
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, true, true}));
    Box("option_regex")->click();
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Message(), "findreplace_message_term_regex_error");
    Box("option_regex")->click();
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Message(), "");

    Type("find_term", "");
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Message(), "findreplace_message_term_request");
}

// Read-only is kept in two places: the replace field and buttons are disabled, and the handlers
// themselves refuse to change the text. Searching still works.
TEST_F(FindReplaceTest, ReadOnlyDialogNeverOffersToReplace) {
    Open(true);
    EXPECT_FALSE(Field("replace_term")->isEnabled());
    Type("find_term", "cat");
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, false, false}));
    Button("btn_find")->click();
    EXPECT_EQ(SelectionOf(edit), (Selection{0, 3}));
    // A disabled button ignores clicks, so the handlers are called directly to reach their own
    // check.
    dialog->handle_btnReplaceAll();
    dialog->handle_btnReplaceNext();
    EXPECT_EQ(Text(), kText);
}

// The steps build on one another: each starts from the text and selection that the step before
// left.
TEST_F(FindReplaceTest, ButtonsSearchAndReplaceWithTheFormsOptions) {
    Open();
    Type("find_term", "CAT");
    Type("replace_term", "dog");
    // With case on, "CAT" matches neither "cat" nor "Cat", so the cursor stays at 0.
    Box("option_case")->click();
    Button("btn_find")->click();
    EXPECT_EQ(SelectionOf(edit), (Selection{0, 0})) << "nothing matches case";
    Box("option_case")->click();
    Box("option_whole_words")->click();
    Button("btn_find")->click();
    EXPECT_EQ(SelectionOf(edit), (Selection{0, 3}));

    // The first "cat" is still selected from the search, so the word after it is replaced.
    Button("btn_replace_next")->click();
    EXPECT_EQ(Text(), "cat dog\ncatalog cat\nthe cat");
    EXPECT_EQ(Message(), "findreplace_message_replace_done");

    // Three whole words are left, at 0, 16 and 24. "catalog" is not one of them and stays, which
    // shows that the option holds for replace all too.
    Button("btn_replace_all")->click();
    EXPECT_EQ(Text(), "dog dog\ncatalog dog\nthe dog");
    EXPECT_EQ(Message(), "findreplace_message_replace_count : 3");

    // With nothing left to replace, the two buttons answer differently: replace next has a message
    // of its own, while replace all reports a count of 0.
    Button("btn_replace_next")->click();
    EXPECT_EQ(Message(), "findreplace_message_replace_none");
    Button("btn_replace_all")->click();
    EXPECT_EQ(Message(), "findreplace_message_replace_count : 0");
}

// Exactly one of the two boxes is checked after any click, even a click on the box that is already
// checked: that one goes off and the other comes on. Every click therefore turns the direction
// round, as the steps show from the initial "down". The remembered search and GetOptions have to
// follow at once.
TEST_F(FindReplaceTest, DirectionBoxesActAsAPair) {
    Open();
    QCheckBox* down = Box("direction_down");
    QCheckBox* up = Box("direction_up");
    const struct {
        QCheckBox* clicked;
        bool upAfter;
    } steps[] = {{up, true}, {up, false}, {down, true}, {down, false}, {up, true}};
    for (const auto& step : steps) {
        step.clicked->click();
        EXPECT_EQ(up->isChecked(), step.upAfter);
        EXPECT_EQ(down->isChecked(), !step.upAfter);
        EXPECT_EQ(FindReplaceDialog::RememberedSearch().backward, step.upAfter);
        EXPECT_EQ(dialog->GetOptions().backward, step.upAfter);
    }
}

// What was entered is kept outside the dialog, so a second dialog starts with it although the
// first is destroyed and the new one works on another edit in read-only mode.
TEST_F(FindReplaceTest, TheLastSearchIsOfferedAgainAlsoOnTheOtherTarget) {
    Open();
    Type("find_term", "c.t");
    Type("replace_term", "dog");
    Box("direction_up")->click();
    Box("option_case")->click();
    Box("option_whole_words")->click();
    Box("option_regex")->click();
    dialog.reset();

    QTextEdit log;
    log.setPlainText("log cat");
    Open(true, &log);
    EXPECT_EQ(Field("find_term")->text().toStdString(), "c.t");
    EXPECT_EQ(Field("replace_term")->text().toStdString(), "dog");
    EXPECT_TRUE(Box("direction_up")->isChecked());
    EXPECT_FALSE(Box("direction_down")->isChecked());
    EXPECT_TRUE(Box("option_case")->isChecked());
    EXPECT_TRUE(Box("option_whole_words")->isChecked());
    EXPECT_TRUE(Box("option_regex")->isChecked());
    const FindReplaceOptions options = dialog->GetOptions();
    EXPECT_EQ(options.term, L"c.t");
    EXPECT_EQ(options.replacement, L"dog");
    // `wrap` was not touched by the test, so it is expected at its default of true.
    EXPECT_TRUE(options.backward && options.caseSensitive && options.wholeWords && options.regex && options.wrap);
    // The cursor of the new edit is at 0 and the direction is up, so nothing lies before it; the
    // match at 4 is reached only by wrapping round to the end.
    Button("btn_find")->click();
    EXPECT_EQ(SelectionOf(log), (Selection{4, 7}));
    // `log` is local to this test and the dialog's target works on it, so the dialog must be gone
    // before the test returns.
    dialog.reset();
    shown = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The main window's action

struct Update {
    std::wstring text;
    bool force;
    bool operator==(const Update&) const = default;
};

// Adds a main window with its connector and controller, so the dialog is opened by the window's
// own action. The controller's script updates land in `updates`, where a test can count them.
class FindReplaceActionTest : public FindReplaceTest {
protected:
    // The order matters: the settings file is written before the window and the controller are
    // made, and the controller is given plain pointers to the window and its form, so the window
    // has to exist first. The sink is set last, on the finished controller.
    void SetUp() override {
        FindReplaceTest::SetUp();
        kmr::CoreHelper::CoreVars(true);
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        WriteText(ReadDir() / "settings_dev.xml", "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings/>\n</Quintaro>\n");
        window = std::make_unique<MainWindow>();
        CoreConnector::CreateInstance();
        MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
        Ctrl().scriptUpdateSink = [this](const std::wstring&, const std::wstring& text, int, bool force) {
            updates.push_back({text, force});
        };
    }

    // The editor host is released while the window still exists, as the controller was made with
    // pointers to it. `shown` may point to a dialog whose parent is the window, so it is cleared
    // before either goes.
    void TearDown() override {
        shown = nullptr;
        ReleaseEditorHost();
        window.reset();
        kmr::CoreHelper::CoreVars(true);
        FindReplaceTest::TearDown();
    }

    MainWindowCtrl& Ctrl() { return MainWindowCtrl::GetInstance(); }
    Ui_MainWindow& Form() { return *window->ui; }
    FindReplaceDialog* Current() { return Ctrl()._findReplaceDialog.data(); }
    // Waits until the window really is active, since focus and the choice between keeping and
    // replacing the dialog depend on it. The assertion leaves only this helper; the calling test
    // goes on with the failure recorded.
    void Activate(QWidget* widget) {
        QApplication::setActiveWindow(widget);
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }

    std::unique_ptr<MainWindow> window;
    std::vector<Update> updates;
};

// The focused view decides what the dialog works on: the log gives a read-only dialog, the script
// editor one that can replace. A dialog that is not active is thrown away for a new one, and an
// active one is kept.
TEST_F(FindReplaceActionTest, OpensOnTheFocusedViewAndKeepsOnlyAnActiveDialog) {
    // A window that never started closes at its first paint.
    window->_initialised = true;
    window->show();
    Activate(window.get());
    // A widget on a tab that is not current is hidden and cannot have the focus, so the log's tab
    // is brought to the front first.
    Form().preview_tab->setCurrentWidget(Form().tab_main_log);
    Form().kmr_output->setFocus();
    ASSERT_TRUE(Form().kmr_output->hasFocus());
    Form().action_find_replace->trigger();
    // A QPointer turns null when its object is deleted, which is how the test sees below that the
    // old dialog is really gone and not just hidden.
    QPointer<FindReplaceDialog> logDialog = Current();
    ASSERT_NE(logDialog, nullptr);
    EXPECT_TRUE(logDialog->isVisible());
    EXPECT_TRUE(logDialog->windowTitle().endsWith(" : Kesmar Log"));
    EXPECT_TRUE(logDialog->readOnly());
    EXPECT_EQ(logDialog->parentWidget(), window.get());

    // From the script editor while the dialog is not the active window: a new one replaces it.
    Activate(window.get());
    Form().script_editor->setFocus();
    Form().action_find_replace->trigger();
    QPointer<FindReplaceDialog> scriptDialog = Current();
    // Checked right after the action, without running the event loop in between, so the old dialog
    // has to be deleted by then.
    EXPECT_EQ(logDialog, nullptr);
    ASSERT_NE(scriptDialog, nullptr);
    EXPECT_TRUE(scriptDialog->windowTitle().endsWith(" : Kesmar Script"));
    EXPECT_FALSE(scriptDialog->readOnly());
    EXPECT_TRUE(scriptDialog->isVisible());

    // The active dialog is only shown again.
    Activate(scriptDialog);
    Form().action_find_replace->trigger();
    EXPECT_EQ(Current(), scriptDialog.data());
    EXPECT_TRUE(scriptDialog->isVisible());
}

// During a replace all the engine must stand still, and the script is sent to it once, when it
// runs again. The test queues small jobs at the edit and at the update, and each notes the
// engine's run switch at the moment it is run.
TEST_F(FindReplaceActionTest, ReplaceAllSendsTheScriptOnceAfterTheEngineRunsAgain) {
    WriteText(DataDir() / "Scripts" / "a.txt", "cat\ncat cat\n");
    Ctrl().openScripts({L"a.txt"});
    // Only updates caused by the replacing are to be counted, so anything sent while the script
    // was opened is dropped.
    updates.clear();
    // The window is not shown here, so the log view has no focus and the dialog works on the
    // script editor.
    Form().action_find_replace->trigger();
    shown = Current();
    ASSERT_NE(shown, nullptr);
    Type("find_term", "cat");
    Type("replace_term", "dog");

    // What the engine's run switch is when a job queued at each edit, and at the update, runs.
    kmr::CVNLayerMgr::CreateInstance();
    auto& queue = CoreConnector::GetInstance().GetQueue();
    std::vector<bool> runSwitch;
    const auto probe = [&] {
        // The switch is read inside the job and not when it is queued, so the value reflects the
        // jobs that were queued before it.
        queue.Push([&runSwitch] { runSwitch.push_back(kmr::CVNLayerMgr::GetInstance()._runSwitch.load()); });
    };
    const auto sink = Ctrl().scriptUpdateSink;
    // Wraps the fixture's sink, so the update is still recorded and a job is queued right behind
    // it.
    Ctrl().scriptUpdateSink = [&](const std::wstring& name, const std::wstring& text, int line, bool force) {
        sink(name, text, line, force);
        probe();
    };
    // Replace all is one edit of the document, so this signal is expected once although three
    // words change.
    const QMetaObject::Connection edits =
        QObject::connect(Form().script_editor->document(), &QTextDocument::contentsChanged, probe);
    Button("btn_replace_all")->click();
    // Waits for a last empty job. The jobs before it have run by then, so `runSwitch` can be read
    // here, and the layer manager they look at can be destroyed.
    queue.Push([] {}).get();
    // The probe refers to variables of this test, and the window outlives them, so both the
    // connection and the wrapped sink are taken away again.
    QObject::disconnect(edits);
    Ctrl().scriptUpdateSink = sink;
    kmr::CVNLayerMgr::DestroyInstance();

    // First the job from the edit, with the engine stopped, then the one from the update, with it
    // running. A second edit signal or update would add an entry.
    EXPECT_EQ(runSwitch, (std::vector<bool>{false, true}));
    EXPECT_EQ(updates, (std::vector<Update>{{L"dog\ndog dog\n", true}}));
    // The script's stored text follows the edit, and the script now counts as unsaved; replacing
    // does not write the file.
    EXPECT_FALSE(Ctrl()._editorInfo.m_scripts.at(L"a.txt").m_saved);
    EXPECT_EQ(Ctrl()._editorInfo.m_scripts.at(L"a.txt").m_content.toStdString(), "dog\ndog dog\n");

    // Nothing replaced: nothing sent.
    updates.clear();
    // No "cat" is left in the script, so the count is 0 and the engine gets no update.
    Button("btn_replace_all")->click();
    EXPECT_TRUE(updates.empty());
}

} // namespace
} // namespace KmrEditor::test

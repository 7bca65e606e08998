// The code editor on a shown widget, driven by keys as an author types them.

#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "editor/CodeEditor.h"
#include "editor/Highlighter.h"
#include "editor/QCodeEditor.h"
#include "editor/QLineNumberArea.h"

namespace KmrEditor::test {
namespace {

// Drives an editor on a shown widget with simulated keys and checks what comes out: text, cursor
// offsets, extra selections, and gutter pixels. ProbeEditor opens up protected members and records
// calls of the selection hook. The first fixture makes a new ProbeEditor for every test, whose
// usual path is to set text and selection, press a key and compare; a derived fixture adds a
// completer with a small word list. The script editor tests build a CodeEditor of their own and
// reuse it for a whole table of cases, so each case starts by replacing or clearing the text.
class ProbeEditor : public QCodeEditor {
public:
    using QCodeEditor::insertFromMimeData;
    using QCodeEditor::viewportMargins;
    void onSelectionChanged_override() override {
        ++hookCalls;
        hookSawBlocked = hookSawBlocked && signalsBlocked();
    }
    int hookCalls = 0;
    // Starts true and is and-ed with each call, so one call with signals unblocked turns it false
    // for good. With no call at all it stays true, which is why a test has to check hookCalls as
    // well.
    bool hookSawBlocked = true;
};

class QCodeEditorTest : public ::testing::Test {
protected:
    // The widget is shown and its pending events are run before a test begins, because cursor
    // rectangles, scroll range and painting need a widget with its final size, and the tests rely
    // on the editor being able to take the keys.
    void SetUp() override {
        editor = std::make_unique<ProbeEditor>();
        editor->resize(600, 400);
        editor->show();
        editor->activateWindow();
        editor->setFocus();
        QApplication::processEvents();
    }

    // Offsets count characters of the whole text, a line feed being one. Equal anchor and position
    // give a bare cursor, and an anchor behind the position selects backwards. The text must be
    // set first, since replacing it resets the cursor.
    void SetText(const QString& text, int anchor, int position) {
        editor->setPlainText(text);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    int SelectionStart() const { return editor->textCursor().selectionStart(); }
    int SelectionEnd() const { return editor->textCursor().selectionEnd(); }

    // The extra selections past the current line's, as (start, end) pairs.
    std::vector<std::pair<int, int>> BracketSelections() const {
        std::vector<std::pair<int, int>> found;
        for (const auto& selection : editor->extraSelections()) {
            // The current line is told apart by its full-width property and not by its place in
            // the list. The other selections keep their order, and the expected pairs depend on
            // it.
            if (selection.format.boolProperty(QTextFormat::FullWidthSelection)) continue;
            found.emplace_back(selection.cursor.selectionStart(), selection.cursor.selectionEnd());
        }
        return found;
    }

    // How many pixels of the gutter in the rows of the given line have exactly this colour.
    int GutterPixelsInLine(int blockNumber, QRgb colour) const {
        auto* gutter = editor->findChild<QLineNumberArea*>();
        // RGB32 pixels read back with full alpha, as qRgb builds its values, so a plain comparison
        // of the two works.
        const QImage image = gutter->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The rectangle is in viewport coordinates and its rows are used directly as rows of the
        // gutter image, so the count is right as long as gutter and viewport start at the same
        // height.
        const QRect line = editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(blockNumber)));
        int count = 0;
        // The range is clipped to the image: a line scrolled out above ends before row 0 and one
        // below starts past the last row, so both count zero pixels.
        for (int y = std::max(0, line.top()); y <= line.bottom() && y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour ? 1 : 0;
        }
        return count;
    }

    void SetLines(int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1").arg(i);
        editor->setPlainText(lines.join(QLatin1Char('\n')));
    }

    std::unique_ptr<ProbeEditor> editor;
};

// These are the foregrounds of CurrentLineNumber and LineNumber in the default scheme. Pixels at
// the smoothed edge of a digit are blends and do not match, so tests ask for more than zero pixels
// or for none, not for an exact count.
const QRgb kCurrentNumber = qRgb(0x80, 0x80, 0x80);
const QRgb kOtherNumber = qRgb(0x62, 0x72, 0xa4);

TEST_F(QCodeEditorTest, TabAndBacktabIndentWholeSelections) {
    struct Case {
        const char* name;
        const char* text;
        int anchor, position;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
        int start, end;
    };
    // Each indented line moves later offsets by 4. With "ab\ncd" selected from 1 to 4, the first
    // tab goes in at the selection start and the second at the start of the next line, so the
    // start becomes 1 + 4 = 5 and the end 4 + 8 = 12. A selection that ends right after a line
    // feed still indents the line it touches: in "a\nb" the end goes from 2 to 10. Without a
    // selection, backtab takes spaces directly left of the cursor, so after "x" or at column 0 it
    // changes nothing.
    const Case cases[] = {
        {"no selection", "abc", 1, 1, Qt::Key_Tab, Qt::NoModifier, "a    bc", 5, 5},
        {"three whole lines", "a\nb\nc", 0, 5, Qt::Key_Tab, Qt::NoModifier, "    a\n    b\n    c", 4, 17},
        {"backtab undoes it", "    a\n    b\n    c", 4, 17, Qt::Key_Backtab, Qt::ShiftModifier, "a\nb\nc", 0, 5},
        {"selection starting mid-line", "ab\ncd", 1, 4, Qt::Key_Tab, Qt::NoModifier, "a    b\n    cd", 5, 12},
        {"selection ending after a line feed", "a\nb", 0, 2, Qt::Key_Tab, Qt::NoModifier, "    a\n    b", 4, 10},
        {"backtab at column 0", "    x", 0, 0, Qt::Key_Backtab, Qt::NoModifier, "    x", 0, 0},
        {"backtab after a word", "    x", 5, 5, Qt::Key_Backtab, Qt::NoModifier, "    x", 5, 5},
        {"backtab after leading spaces", "    x", 4, 4, Qt::Key_Backtab, Qt::NoModifier, "x", 0, 0},
        {"backtab takes at most one tab width", "      x\n      y", 6, 14, Qt::Key_Backtab, Qt::NoModifier,
         "  x\n  y", 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(QString::fromUtf8(c.text), c.anchor, c.position);
        QTest::keyClick(editor.get(), c.key, c.modifiers);
        EXPECT_EQ(editor->toPlainText(), QString::fromUtf8(c.expected));
        EXPECT_EQ(SelectionStart(), c.start);
        EXPECT_EQ(SelectionEnd(), c.end);
    }
}

TEST_F(QCodeEditorTest, ControlTabIsNotAnIndent) {
    SetText(QStringLiteral("ab"), 1, 1);
    QTest::keyClick(editor.get(), Qt::Key_Tab, Qt::ControlModifier);
    // Looks just for an inserted indent, so whatever else the key combination may do leaves the
    // test valid.
    EXPECT_FALSE(editor->toPlainText().contains(QStringLiteral("    ")));
}

TEST_F(QCodeEditorTest, EnterCarriesTheIndentation) {
    SetText(QStringLiteral("    abc"), 7, 7);
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("    abc\n    "));
    // The first line has 7 characters and its line feed one, so the new line starts at 8, and the
    // four carried spaces put the cursor at 12.
    EXPECT_EQ(editor->textCursor().position(), 12);

    // Between braces: the brace line, an indented middle line with the cursor at its end, and
    // the closing brace at the line's own indentation.
    SetText(QStringLiteral("  {}"), 3, 3);
    QTest::keyClick(editor.get(), Qt::Key_Enter);
    // The brace line is indented by 2, so the middle line gets 2 + 4 = 6 spaces. It starts at
    // offset 4, after "  {" and the line feed, which puts the cursor at 10. This half uses the
    // keypad's Enter and the first half Return, so both keys are covered.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("  {\n      \n  }"));
    EXPECT_EQ(editor->textCursor().position(), 10);
}

TEST_F(QCodeEditorTest, TypedBracketsArePaired) {
    SetText(QString(), 0, 0);
    QTest::keyClicks(editor.get(), QStringLiteral("("));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("()"));
    EXPECT_EQ(editor->textCursor().position(), 1);

    // Typing the closing bracket steps over the one already there.
    QTest::keyClicks(editor.get(), QStringLiteral(")"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("()"));
    EXPECT_EQ(editor->textCursor().position(), 2);

    // A double quote opens a new pair right before a closing quote the author wrote.
    SetText(QStringLiteral("\"\""), 1, 1);
    // The quote right of the cursor came with setPlainText and not from pairing, so it is not
    // stepped over: two quotes go in at offset 1 and the cursor ends between them at 2.
    QTest::keyClicks(editor.get(), QStringLiteral("\""));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\"\"\"\""));
    EXPECT_EQ(editor->textCursor().position(), 2);
}

TEST_F(QCodeEditorTest, MatchingBracketIsHighlighted) {
    using Pairs = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        const char* text;
        int cursor;
        Pairs expected;
    };
    // The match is listed before the bracket at the cursor. In "a(b)c" the cursor at 1 stands
    // before the opening bracket, giving (3, 4) and then (1, 2); at 4 it stands behind the closing
    // one and the order turns round. In "((a))" at 4 there is a closing bracket on both sides, and
    // the one on the left, at 3, is taken. Without a match the bracket at the cursor is not marked
    // either. A line feed counts as one character, so the brace on the third line of the last case
    // is at 7.
    const Case cases[] = {
        {"forwards", "a(b)c", 1, {{3, 4}, {1, 2}}},
        {"backwards", "a(b)c", 4, {{1, 2}, {3, 4}}},
        {"nested", "{[(x)]}", 0, {{6, 7}, {0, 1}}},
        {"inner of nested", "((a))", 4, {{1, 2}, {3, 4}}},
        {"unmatched", "a(b", 1, {}},
        {"quotes never match", "\"ab\"", 0, {}},
        {"after a closing quote", "\"ab\"", 4, {}},
        {"across lines", "x{\n  y\n}", 1, {{7, 8}, {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(QString::fromUtf8(c.text), c.cursor, c.cursor);
        EXPECT_EQ(BracketSelections(), c.expected);
    }
    // The current line keeps its text colour and spans the whole width.
    const auto selections = editor->extraSelections();
    // Guards the first() calls below, which are not allowed on an empty list. They also pin the
    // order: the current line's selection comes before those of the brackets.
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_TRUE(selections.first().format.boolProperty(QTextFormat::FullWidthSelection));
    EXPECT_EQ(selections.first().format.background().color(), QColor(0xcc, 0xcc, 0xcc));
    EXPECT_EQ(selections.first().format.foreground().style(), Qt::NoBrush);
}

TEST_F(QCodeEditorTest, GutterWidthFollowsTheDigitsOfTheBlockCount) {
    auto* gutter = editor->findChild<QLineNumberArea*>();
    ASSERT_NE(gutter, nullptr);
    // The gutter is 13 pixels plus one advance of "9" for each digit of the block count, so 120
    // blocks need 13 + 3 * nine. The viewport's left margin must equal that width, or the text
    // would run under the numbers or leave a gap.
    const int nine = QFontMetrics(editor->font()).horizontalAdvance(QLatin1Char('9'));
    const struct {
        int blocks;
        int digits;
    } cases[] = {{1, 1}, {9, 1}, {10, 2}, {120, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        QStringList lines;
        for (int i = 0; i < c.blocks; ++i) lines << QStringLiteral("line");
        editor->setPlainText(lines.join(QLatin1Char('\n')));
        // A failed count stops the test here, since the digits expected below follow from the
        // number of blocks.
        ASSERT_EQ(editor->document()->blockCount(), c.blocks);
        EXPECT_EQ(gutter->sizeHint().width(), 13 + c.digits * nine);
        EXPECT_EQ(editor->viewportMargins().left(), gutter->sizeHint().width());
    }
    // An empty document still has one block, so the width falls back to one digit and not to zero.
    editor->clear();
    EXPECT_EQ(gutter->sizeHint().width(), 13 + nine);
}

TEST_F(QCodeEditorTest, CurrentLineNumberIsDrawnInItsOwnColour) {
    // "one" and "two" take 4 characters each with their line feeds, so "three" starts at 8 and
    // offset 9 lies in block 2. Block numbers count from 0.
    SetText(QStringLiteral("one\ntwo\nthree\nfour"), 9, 9);  // on "three"
    QApplication::processEvents();
    EXPECT_GT(GutterPixelsInLine(2, kCurrentNumber), 0);
    EXPECT_EQ(GutterPixelsInLine(2, kOtherNumber), 0);
    EXPECT_GT(GutterPixelsInLine(0, kOtherNumber), 0);
    EXPECT_EQ(GutterPixelsInLine(0, kCurrentNumber), 0);
    EXPECT_GT(GutterPixelsInLine(1, qRgb(0xff, 0xff, 0xff)), 0);  // the text background
}

TEST_F(QCodeEditorTest, GutterFollowsTheScrolledText) {
    SetLines(300);
    QTextCursor cursor(editor->document()->findBlockByNumber(205));
    // The cursor is set before scrolling because setting it scrolls the view to show it. In the
    // other order that would undo the scroll position chosen below, which puts block 205 five rows
    // from the top.
    editor->setTextCursor(cursor);
    // The scroll bar counts lines.
    editor->verticalScrollBar()->setValue(200);
    QApplication::processEvents();
    EXPECT_GT(GutterPixelsInLine(205, kCurrentNumber), 0);
    EXPECT_GT(GutterPixelsInLine(204, kOtherNumber), 0);
    EXPECT_EQ(GutterPixelsInLine(204, kCurrentNumber), 0);
}

TEST_F(QCodeEditorTest, ShownBlocksAreTheOnesInTheViewport) {
    SetLines(300);
    // Rounded down to whole lines. If 22 lines fit and block 57 is on top, the last shown block is
    // 57 + 22 - 1 = 78, or 79 when a cut line follows.
    const int rows = editor->viewport()->height() / editor->fontMetrics().lineSpacing();
    for (const int top : {0, 57, 200}) {
        SCOPED_TRACE(top);
        editor->verticalScrollBar()->setValue(top);
        QApplication::processEvents();
        EXPECT_EQ(editor->firstShownBlock().blockNumber(), top);
        const QTextBlock last = editor->lastShownBlock();
        // The last shown line may be cut by the bottom edge.
        EXPECT_GE(last.blockNumber(), top + rows - 1);
        EXPECT_LE(last.blockNumber(), top + rows);
        // The last shown block has to start above the bottom edge, so at least its first pixel row
        // is visible.
        EXPECT_LT(editor->blockRectInViewport(last).top(), editor->viewport()->height());
    }
    // At the end of the scroll range there may be fewer blocks left than rows, and the answer must
    // stop at the last of the 300 blocks.
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    EXPECT_EQ(editor->lastShownBlock().blockNumber(), 299);
}

// A long script is laid out only where it is shown, and a very long line keeps its shaped
// glyphs, so painting the cursor on it does not shape the whole line again.
TEST_F(QCodeEditorTest, LongScriptsAreLaidOutWhereShown) {
    SetLines(20000);
    QApplication::processEvents();
    // Paints at once instead of waiting for the event loop. Blocks get their lines when painting
    // or measuring needs them, so a line count of 0 shows that a block was never laid out.
    editor->repaint();
    EXPECT_GT(editor->document()->findBlockByNumber(5).layout()->lineCount(), 0);
    EXPECT_EQ(editor->document()->findBlockByNumber(10000).layout()->lineCount(), 0);

    editor->setPlainText(QStringLiteral("short\n") + QString(200000, QLatin1Char('a')) + QStringLiteral("\nshort"));
    EXPECT_FALSE(editor->document()->findBlockByNumber(0).layout()->cacheEnabled());
    EXPECT_TRUE(editor->document()->findBlockByNumber(1).layout()->cacheEnabled());
    // A line that grows long by typing.
    QTextCursor cursor(editor->document()->findBlockByNumber(2));
    // Goes in through a document cursor, with no new setPlainText and no event processing before
    // the check, so the glyph cache has to be switched on as part of handling the change itself.
    cursor.insertText(QString(20000, QLatin1Char('b')));
    EXPECT_TRUE(editor->document()->findBlockByNumber(2).layout()->cacheEnabled());
}

TEST_F(QCodeEditorTest, BracketMatchFarOutOfViewIsNotShown) {
    // The match lies thousands of characters below the visible text: the search stops first.
    QStringList lines{QStringLiteral("(")};
    for (int i = 0; i < 3000; ++i) lines << QStringLiteral("xxxxxxxx");
    lines << QStringLiteral(")");
    // Each filler line has 8 characters and a line feed, so the closing bracket is at 2 + 3000 * 9
    // = 27002. The empty result means that the opening bracket at the cursor is left unmarked too,
    // as if it had no match.
    SetText(lines.join(QLatin1Char('\n')), 0, 0);
    EXPECT_TRUE(BracketSelections().empty());
}

// Text and Base come from the scheme's Text style, and Highlight is the background of its
// Selection style.
TEST_F(QCodeEditorTest, StyleSetsThePalette) {
    const QPalette colours = editor->palette();
    EXPECT_EQ(colours.color(QPalette::Text), QColor(0, 0, 0));
    EXPECT_EQ(colours.color(QPalette::Base), QColor(0xff, 0xff, 0xff));
    EXPECT_EQ(colours.color(QPalette::Highlight), QColor(0x3d, 0xae, 0xe9));
}

class QCodeEditorCompleterTest : public QCodeEditorTest {
protected:
    void SetUp() override {
        QCodeEditorTest::SetUp();
        completer = std::make_unique<QCompleter>(
            new QStringListModel({QStringLiteral("alpha"), QStringLiteral("alphabet"), QStringLiteral("beta")}));
        editor->attachCompleter(completer.get());
    }
    // Members of the derived fixture are destroyed before those of its base, so by default the
    // completer would go first and leave the editor with a dangling pointer. Resetting them here
    // turns the order round.
    void TearDown() override {
        editor.reset();
        completer.reset();
    }
    bool PopupShown() const { return completer->popup()->isVisible(); }

    std::unique_ptr<QCompleter> completer;
};

TEST_F(QCodeEditorCompleterTest, OpenPopupLeavesItsKeysAlone) {
    // While the popup is open these keys belong to it: the editor must not break the line, indent
    // or insert anything, so the text stays "al" for each of them.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Escape}) {
        SCOPED_TRACE(QTest::toString(key));
        SetText(QString(), 0, 0);
        QTest::keyClicks(editor.get(), QStringLiteral("al"));
        ASSERT_TRUE(PopupShown());
        QTest::keyClick(editor.get(), key);
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("al"));
        // Closed by hand so that the next key starts from a hidden popup, and its check proves
        // that typing opened it again.
        completer->popup()->hide();
    }
}

TEST_F(QCodeEditorCompleterTest, PopupNeedsTwoLettersOrTheShortcut) {
    SetText(QString(), 0, 0);
    QTest::keyClicks(editor.get(), QStringLiteral("a"));
    EXPECT_FALSE(PopupShown());
    // The shortcut opens the popup with a single letter as prefix. The space of the shortcut must
    // not reach the text, which is why the text is compared again.
    QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(completer->completionPrefix(), QStringLiteral("a"));

    // A character that ends a word closes it.
    QTest::keyClicks(editor.get(), QStringLiteral("l"));
    EXPECT_TRUE(PopupShown());
    QTest::keyClicks(editor.get(), QStringLiteral("."));
    EXPECT_FALSE(PopupShown());
}

TEST_F(QCodeEditorCompleterTest, CompletionReplacesTheWordUnderTheCursor) {
    SetText(QStringLiteral("x alp"), 5, 5);
    // Called directly, without a popup. "alp" is replaced as a whole and not extended, and the
    // cursor ends behind the new word: 2 + 8 = 10.
    editor->insertCompletion(QStringLiteral("alphabet"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("x alphabet"));
    EXPECT_EQ(editor->textCursor().position(), 10);
}

TEST_F(QCodeEditorCompleterTest, SecondCompleterReplacesTheFirst) {
    QCompleter second(QStringList{QStringLiteral("gamma")});
    editor->attachCompleter(&second);
    EXPECT_EQ(editor->completer(), &second);
    EXPECT_EQ(second.widget(), editor.get());

    SetText(QStringLiteral("ga"), 2, 2);
    // Sent by hand from the replaced completer. It must no longer be connected, otherwise "alpha"
    // would take the place of "ga".
    emit completer->activated(QStringLiteral("alpha"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ga"));
    emit second.activated(QStringLiteral("gamma"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("gamma"));

    // Detached inside the test body because the second completer is a local object and is gone
    // before TearDown destroys the editor.
    editor->attachCompleter(nullptr);
    EXPECT_EQ(editor->completer(), nullptr);
}

TEST_F(QCodeEditorTest, SelectionHookRunsWithSignalsBlocked) {
    SetText(QStringLiteral("command name"), 0, 7);
    // Needed beside the next check, which would also pass if the hook had never run.
    EXPECT_GT(editor->hookCalls, 0);
    EXPECT_TRUE(editor->hookSawBlocked);
    EXPECT_FALSE(editor->signalsBlocked());
}

TEST_F(QCodeEditorTest, PasteInsertsPlainTextOnly) {
    QMimeData source;
    source.setHtml(QStringLiteral("<b>bold</b>"));
    source.setText(QStringLiteral("bold"));
    SetText(QString(), 0, 0);
    editor->insertFromMimeData(&source);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("bold"));
    QTextCursor cursor(editor->document());
    // The character format of a cursor is that of the character before it, so offset 2 reads the
    // inserted "o".
    cursor.setPosition(2);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
}

// The script editor closes a typed double quote like the code editor, except on a line the
// engine reads as dialogue: everything after the opening quote is shown, so a closing quote
// typed for the author would land in the text.
TEST(ScriptEditorQuoteTest, DialogueLinesKeepTheirQuoteOpen) {
    CodeEditor editor;
    editor.resize(600, 400);
    editor.show();
    editor.setFocus();
    QApplication::processEvents();
    struct Case {
        const char* name;
        const char* text;  // "|" marks the cursor
        const char* expected;
    };
    // Whether a line is dialogue depends on its own start and on the lines above it. A line that
    // opens with a quote starts text mode, which goes on over later lines, blank ones included,
    // until a line starts with a tilde; from there on commands get pairs again. The last two cases
    // have dialogue below the cursor, which must have no influence.
    const Case cases[] = {
        {"start of an empty line", "|", "\""},
        {"after the indentation", "  |", "  \""},
        {"continuation", "-|", "-\""},
        {"after a tilde", "~|", "~\""},
        {"inside a dialogue line", "\"She said |", "\"She said \""},
        {"end of a continuation", "-\"and then|", "-\"and then\""},
        {"text mode goes on below a dialogue line", "\"Hello\nsaid |", "\"Hello\nsaid \""},
        {"text mode over blank lines", "\"Hello\n\nnote |", "\"Hello\n\nnote \""},
        // Commands still get the pair.
        {"command argument", "SystemLog |", "SystemLog \"\""},
        {"command after text mode ended", "\"Hello\n~SystemLog |", "\"Hello\n~SystemLog \"\""},
        {"line after the tilde line", "\"Hello\n~bg a.png\ncg x |", "\"Hello\n~bg a.png\ncg x \"\""},
        {"new line below a command", "bg a.png\n|\n\"Later", "bg a.png\n\"\n\"Later"},
        {"command in a line above dialogue", "cg |\n\"Later", "cg \"\"\n\"Later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QString::fromUtf8(c.text);
        // The first bar gives the offset and is then removed: in the "She said" case it stands at
        // 10, so the quote is typed at offset 10.
        const int cursorAt = static_cast<int>(text.indexOf(QLatin1Char('|')));
        text.remove(cursorAt, 1);
        editor.setPlainText(text);
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(cursorAt);
        editor.setTextCursor(cursor);
        QTest::keyClicks(&editor, QStringLiteral("\""));
        EXPECT_EQ(editor.toPlainText().toStdString(), c.expected);
        // Holds with and without a pair, since an added closing quote lands behind the cursor. The
        // text comparison is what tells the two outcomes apart.
        EXPECT_EQ(editor.textCursor().position(), cursorAt + 1);
    }
    // Other brackets are paired on dialogue lines too.
    editor.setPlainText(QStringLiteral("\"Hello "));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral("("));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("\"Hello ()"));
}

// The script editor colours the lines on screen and a margin around them; lines scrolled to are
// coloured before they are painted, and colouring is no text change for the editor's handlers.
TEST(ScriptEditorColourTest, LinesAreColouredWhenTheyComeIntoView) {
    CodeEditor editor;
    editor.resize(600, 400);
    editor.show();
    editor.resetHighlighter(nullptr);
    QApplication::processEvents();
    QStringList lines;
    for (int i = 0; i < 5000; ++i) lines << QStringLiteral("wait %1").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    QApplication::processEvents();
    // A syntax highlighter keeps its colours as format ranges in the block's layout and not in the
    // document's own character formats. The lines of this test start with a command word so that a
    // coloured one has at least one range.
    const auto coloured = [&editor](int line) {
        return !editor.document()->findBlockByNumber(line).layout()->formats().isEmpty();
    };
    EXPECT_TRUE(coloured(0));
    EXPECT_TRUE(coloured(editor.lastShownBlock().blockNumber()));
    EXPECT_FALSE(coloured(4000));

    // Set up after the text is in place, so from here on a count above zero could come only from
    // scrolling or colouring.
    QSignalSpy changes(&editor, &QPlainTextEdit::textChanged);
    editor.verticalScrollBar()->setValue(4000);
    // No events are processed between the scroll and this check, so the lines must be coloured
    // while the scroll itself is handled, before a paint can show them plain.
    EXPECT_TRUE(coloured(4000));
    EXPECT_TRUE(coloured(editor.lastShownBlock().blockNumber()));
    // Lines jumped over stay uncoloured, so the cost of a far scroll does not grow with the
    // distance.
    EXPECT_FALSE(coloured(2000));
    EXPECT_EQ(changes.count(), 0);

    // Lines shown but left uncoloured (here by hand) are coloured right after the next paint.
    {
        // Nothing connected to the document hears of the change made in these braces, so the
        // editor cannot colour the line again before the check that it is bare.
        const QSignalBlocker quiet(editor.document());
        editor.scriptHighlighter->ColourLines(0, 10);
        editor.scriptHighlighter->rehighlightBlock(editor.document()->findBlockByNumber(4001));
    }
    EXPECT_FALSE(coloured(4001));
    // Both steps are needed: the repaint lets the editor notice the bare line, and the event loop
    // then gives the colouring that follows a paint its chance to run.
    editor.repaint();
    QApplication::processEvents();
    EXPECT_TRUE(coloured(4001));
    EXPECT_EQ(changes.count(), 0);
}

// Lines typed key by key come out exactly as typed: a closing bracket or quote typed right before
// the one the editor added steps over it, on every kind of line.
TEST(ScriptEditorQuoteTest, TypedLinesComeOutAsTyped) {
    CodeEditor editor;
    editor.resize(600, 400);
    editor.show();
    editor.setFocus();
    QApplication::processEvents();
    // A line feed is sent as the Return key so that it takes the editor's own path for new lines.
    // That path carries indentation over, and the cases can still compare exactly because none of
    // their lines is indented.
    const auto type = [&editor](const QString& text) {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                QTest::keyClick(&editor, Qt::Key_Return);
            } else {
                QTest::keyClicks(&editor, QString(c));
            }
        }
    };
    // An opening bracket or quote may add its partner, which the typed one later steps over. In
    // "(1 + (2 * [3]))" three closing brackets are added and three are stepped over, so nothing is
    // doubled and the cursor ends at the very end of the text.
    const struct {
        const char* name;
        const char* typed;
    } cases[] = {
        {"dialogue", "\"Hello! This is my first novel, with a background."},
        {"dialogue with quotes in it", "\"She said \"yes\" and \"no\"."},
        {"dialogue with tags", "\"Some words are <textSize 40>bigger</>, and <ruby stella>Star</> too."},
        {"command", "SystemLog \"check: first novel: the scene is set\""},
        {"command after dialogue", "\"Now choose.\n~SystemLog \"q\"\n\"Next line"},
        {"condition", "if (bed == \"a\") SystemLog \"b {{bed}} <ruby x>y</>\""},
        {"variable", "var where = \"home\"\nvar empty = \"\""},
        {"two arguments", "macro \"@back_on\" \"allowRender true | inputLock false\""},
        {"button caption", "btnText go_home dejavusans.ttf 30 \"Go home\""},
        {"a quote inside a quoted argument", "SystemLog \"say \\\"hi\\\" now\""},
        {"brackets", "var n = (1 + (2 * [3]))"},
        {"after the line", "SystemLog \"a\" | SystemLog \"b\"\n\"Then"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.clear();
        const QString typed = QString::fromUtf8(c.typed);
        type(typed);
        EXPECT_EQ(editor.toPlainText().toStdString(), typed.toStdString());
        EXPECT_EQ(editor.textCursor().position(), typed.length());
    }

    // An opening quote still brings its pair, and only the added quote is stepped over: the
    // author's own closing quote further on stays.
    editor.setPlainText(QStringLiteral("SystemLog  \"b\""));
    QTextCursor cursor = editor.textCursor();
    // Between the two spaces, since "SystemLog" has 9 characters. The pair leaves the cursor at
    // 11, the letter moves it to 12, and the second quote steps over the added one to 13.
    cursor.setPosition(10);
    editor.setTextCursor(cursor);
    type(QStringLiteral("\""));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SystemLog \"\" \"b\""));
    type(QStringLiteral("a\""));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SystemLog \"a\" \"b\""));
    EXPECT_EQ(editor.textCursor().position(), 13);
    // A deleted added quote is forgotten: the quote written in its place is the author's.
    editor.clear();
    type(QStringLiteral("x \""));
    // Removes the quote the editor added, leaving the opening one with the cursor at 3. The quote
    // put back at 3 comes from a separate document cursor and not from a key, so typing before it
    // must open a new pair, four quotes in all.
    QTest::keyClick(&editor, Qt::Key_Delete);
    QTextCursor author(editor.document());
    author.setPosition(3);
    author.insertText(QStringLiteral("\""));
    cursor.setPosition(3);
    editor.setTextCursor(cursor);
    type(QStringLiteral("\""));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("x \"\"\"\""));
}

} // namespace
} // namespace KmrEditor::test

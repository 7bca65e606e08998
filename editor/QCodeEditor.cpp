/*
 * Adds code editing to a plain text editor: a line number gutter, highlights for the current line
 * and the matching bracket, indentation, paired brackets and a completion popup. keyPressEvent
 * first gives a key to the open popup or to the Tab and brace cases, then to the base class, and
 * last adds indentation and a closing bracket and refreshes the popup. Cursor moves rebuild the
 * highlights, and edits go to keepLongLinesShaped. The gutter lies in the viewport's left margin,
 * so its width and position are kept in step by hand.
 */
#include "editor/QCodeEditor.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCompleter>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextLayout>

#include "editor/QLineNumberArea.h"
#include "editor/QSyntaxStyle.h"

namespace KmrEditor {

// The first pair that applies wins, both in the bracket match and in completion. The quote opens
// and closes with the same character, which is why completeBrackets tries to step over before it
// opens. Each half must be a single character, as parts of the code read just the first.
const QList<QPair<QString, QString>> bracketPairs = {
    {QStringLiteral("("), QStringLiteral(")")},
    {QStringLiteral("{"), QStringLiteral("}")},
    {QStringLiteral("["), QStringLiteral("]")},
    {QStringLiteral("\""), QStringLiteral("\"")},
};

namespace {

// How far past the visible text the bracket match looks. A match further away is not shown:
// searching a long script to its end on every cursor move would make typing lag.
constexpr int kBracketSearchMargin = 4096;

// Qt drops a line's shaped glyphs after laying it out and shapes the whole line again for every
// paint and cursor position; past this length (in characters) that costs more than keeping them.
constexpr int kShapedLineLength = 10000;

bool IsReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool IsCompleterShortcut(const QKeyEvent* event) {
    return (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_Space;
}

// The document text of [from, to), with line feeds between blocks.
QString TextBetween(QTextDocument* document, int from, int to) {
    // Qt puts a paragraph separator between blocks in selected text. Replacing it with one line
    // feed keeps the length, so index i of the result is still document position from + i, which
    // appendMatchingBracket relies on.
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void Select(QTextCursor& cursor, int anchor, int position) {
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
}

} // namespace

QCodeEditor::QCodeEditor(QWidget* parent) : QPlainTextEdit(parent), _lineNumberArea(new QLineNumberArea(this)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFixedPitch(true);
    font.setPointSize(10);
    setFont(font);

    connect(document(), &QTextDocument::blockCountChanged, this, &QCodeEditor::updateLineNumberAreaWidth);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, _lineNumberArea, [this] { _lineNumberArea->update(); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &QCodeEditor::updateExtraSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &QCodeEditor::onSelectionChanged);
    // The signal reports where the change was and how many characters it added, which limits the
    // work to the edited blocks.
    connect(document(), &QTextDocument::contentsChange, this, &QCodeEditor::keepLongLinesShaped);

    // Needs the gutter, which the initializer list has already made, because the style goes to
    // both. The width is set once by hand, since the block count hasn't changed yet and its signal
    // hasn't fired.
    applySyntaxStyle(QSyntaxStyle::defaultScheme());
    updateLineNumberAreaWidth(0);
}

// Cuts the old completer's connections to this editor and leaves those to other receivers alone.
// Passing null turns completion off; the other methods test _completer before using it.
void QCodeEditor::attachCompleter(QCompleter* completer) {
    if (_completer) disconnect(_completer, nullptr, this, nullptr);
    _completer = completer;
    if (!_completer) return;
    _completer->setWidget(this);
    _completer->setCompletionMode(QCompleter::PopupCompletion);
    connect(_completer, QOverload<const QString&>::of(&QCompleter::activated), this, &QCodeEditor::insertCompletion);
}

// Walks down from the first visible block until one starts at or below the viewport's bottom edge.
// With a viewport 300 high, a block whose top is at 299 still counts and one at 300 ends the walk.
// A hidden block doesn't end it.
QTextBlock QCodeEditor::lastShownBlock() const {
    const int bottom = viewport()->height();
    QTextBlock last = firstVisibleBlock();
    for (QTextBlock block = last.next(); block.isValid(); block = block.next()) {
        if (block.isVisible() && blockRectInViewport(block).top() >= bottom) break;
        last = block;
    }
    return last;
}

// Qt gives the geometry in content coordinates; adding the content offset makes 0 the viewport's
// top edge.
QRectF QCodeEditor::blockRectInViewport(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
}

// Checks every block the change touched, so a paste of many lines is covered whole. If the end
// position lies in no block, the walk runs to the end of the document. The cache isn't switched
// off again when a line gets shorter.
void QCodeEditor::keepLongLinesShaped(int from, int, int charsAdded) {
    const QTextBlock end = document()->findBlock(from + charsAdded);
    for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() > kShapedLineLength) block.layout()->setCacheEnabled(true);
        if (block == end) break;
    }
}

void QCodeEditor::applySyntaxStyle(QSyntaxStyle* style) {
    _syntaxStyle = style;
    _lineNumberArea->applySyntaxStyle(style);
    updateStyle();
}

// The signal can arrive while the completer serves another editor, hence the test. The whole word
// under the cursor is replaced, including letters to the right of the cursor, not just the typed
// prefix.
void QCodeEditor::insertCompletion(const QString& completion) {
    if (!_completer || _completer->widget() != this) return;
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    cursor.insertText(completion);
    setTextCursor(cursor);
}

// The margin makes room for the gutter; without it the text would be drawn under the numbers. The
// block count passed in isn't needed, because sizeHint is asked afresh.
void QCodeEditor::updateLineNumberAreaWidth(int) { setViewportMargins(_lineNumberArea->sizeHint().width(), 0, 0, 0); }

// Called from paintEvent, so the gutter repaints the same vertical strip as the text. A repaint of
// the whole viewport also refreshes the margin, which covers width changes that come without a new
// block count.
void QCodeEditor::updateLineNumberArea(const QRect& rect) {
    _lineNumberArea->update(0, rect.y(), _lineNumberArea->sizeHint().width(), rect.height());
    updateLineGeometry();
    if (rect.contains(viewport()->rect())) updateLineNumberAreaWidth(0);
}

void QCodeEditor::updateLineGeometry() {
    const QRect contents = contentsRect();
    _lineNumberArea->setGeometry(contents.left(), contents.top(), _lineNumberArea->sizeHint().width(), contents.height());
}

// setExtraSelections replaces the whole list, so both highlights are collected before the one
// call.
void QCodeEditor::updateExtraSelection() {
    QList<ExtraSelection> selections;
    appendCurrentLine(selections);
    appendMatchingBracket(selections);
    setExtraSelections(selections);
}

void QCodeEditor::appendCurrentLine(QList<ExtraSelection>& selections) const {
    if (isReadOnly()) return;
    ExtraSelection selection;
    if (_syntaxStyle) selection.format = _syntaxStyle->formatFor(QStringLiteral("CurrentLine"));
    // The empty brush takes out the style's text colour, so the syntax colours stay visible on the
    // highlighted line.
    selection.format.setForeground(QBrush());
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = textCursor();
    // A full-width highlight of the line needs a cursor without a selection.
    selection.cursor.clearSelection();
    selections.append(selection);
}

// An opening bracket right of the cursor is matched forwards, a closing one left of it backwards.
// In "a(b)c" with the cursor at 1, start is 1, the scan passes b and reaches depth 0 at 3, and
// positions 3 and 1 are marked. The first pair that applies decides: the method returns after it
// even when no partner was found.
void QCodeEditor::appendMatchingBracket(QList<ExtraSelection>& selections) const {
    QTextDocument* doc = document();
    const int cursorPos = textCursor().position();
    const QChar current = doc->characterAt(cursorPos);
    const QChar previous = doc->characterAt(cursorPos - 1);

    for (const auto& pair : bracketPairs) {
        int direction = 0;
        QChar active;
        QChar counter;
        if (pair.first[0] == current) {
            direction = 1;
            active = pair.first[0];
            counter = pair.second[0];
        } else if (pair.second[0] == previous) {
            direction = -1;
            active = pair.second[0];
            counter = pair.first[0];
        } else {
            continue;
        }
        const int start = direction > 0 ? cursorPos : cursorPos - 1;

        // Look only at the visible text and a margin around it (and the cursor's bracket).
        const int lastChar = doc->characterCount() - 2;
        const int viewFirst = firstShownBlock().position();
        const QTextBlock lastShown = lastShownBlock();
        const int viewLast = lastShown.position() + lastShown.length() - 1;
        // Both ends take in the bracket itself, which may be scrolled out of view. The range stops
        // at 0 and at the last real character, since the character count includes the last block's
        // closing separator.
        const int low = std::max(0, std::min(viewFirst, start) - kBracketSearchMargin);
        const int high = std::min(lastChar, std::max(viewLast, start) + kBracketSearchMargin);
        const QString text = TextBetween(doc, low, high + 1);

        // The bracket at start counts as depth 1 and isn't read again. In "((x))" from position 0
        // the depth goes 1, 2, 1, 0 and the scan ends at 4. Leaving the window keeps the depth
        // above 0, so nothing is marked.
        int depth = 1;
        int position = start;
        while (depth != 0) {
            const int next = position + direction;
            if (next < low || next > high) break;
            position = next;
            const QChar c = text[position - low];
            if (c == active) {
                ++depth;
            } else if (c == counter) {
                --depth;
            }
        }
        if (depth == 0) {
            const QTextCharFormat format =
                _syntaxStyle ? _syntaxStyle->formatFor(QStringLiteral("Parentheses")) : QTextCharFormat();
            for (const int at : {position, start}) {
                ExtraSelection selection;
                selection.format = format;
                selection.cursor = QTextCursor(doc);
                Select(selection.cursor, at, at + 1);
                selections.append(selection);
            }
        }
        return;
    }
}

void QCodeEditor::updateStyle() {
    if (_syntaxStyle) {
        QPalette colours = palette();
        colours.setColor(QPalette::Text, _syntaxStyle->formatFor(QStringLiteral("Text")).foreground().color());
        colours.setColor(QPalette::Base, _syntaxStyle->formatFor(QStringLiteral("Text")).background().color());
        colours.setColor(QPalette::Highlight,
                         _syntaxStyle->formatFor(QStringLiteral("Selection")).background().color());
        setPalette(colours);
    }
    // The highlight formats come from the style too, so they are rebuilt even though the cursor
    // hasn't moved.
    updateExtraSelection();
}

// With signals blocked, selection changes made in onSelectionChanged_override don't lead back
// here. The earlier state is restored instead of plain false, so a block set by a caller stays in
// force.
void QCodeEditor::onSelectionChanged() {
    if (textCursor().isNull()) return;
    const bool wasBlocked = blockSignals(true);
    onSelectionChanged_override();
    blockSignals(wasBlocked);
}

void QCodeEditor::onSelectionChanged_override() {}

// Asked by completeBrackets before it adds a closing half; false leaves the typed character alone.
bool QCodeEditor::closesTypedPair(const QString&) const { return true; }

// Without a selection, one unit goes in at the cursor. Otherwise each line gets a unit and the
// text is replaced in one edit: with four spaces, "ab" and "cd" selected from 0 grow from 5 to 13
// characters, and the new selection runs from 4 to 13, which leaves the first unit outside it.
void QCodeEditor::indentSelection() {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        insertPlainText(_tabText);
        return;
    }
    const int start = cursor.selectionStart();
    // The first line is indented at the selection start, not at its line start.
    QStringList lines = TextBetween(document(), start, cursor.selectionEnd()).split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(_tabText);
    const QString indented = lines.join(QLatin1Char('\n'));
    cursor.insertText(indented);
    Select(cursor, start + _tabText.length(), start + indented.length());
    setTextCursor(cursor);
}

// Reads from the line start, so the whitespace before the selection can be reached. A selection
// from 4 to 13 over two lines indented by four spaces loses four before column 4 and four on the
// second line, and ends as 0 to 5. Without a selection, the blanks just before the cursor go.
void QCodeEditor::unindentSelection() {
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const int lineStart = document()->findBlock(start).position();
    QStringList lines = TextBetween(document(), lineStart, end).split(QLatin1Char('\n'));

    // The first line loses the whitespace just before the selection start, so a Backtab undoes
    // the Tab that put the selection start after its indentation.
    QString& first = lines.first();
    const int column = start - lineStart;
    int removed = 0;
    while (removed < _tabText.length() && column - removed > 0 && first[column - removed - 1].isSpace()) ++removed;
    first.remove(column - removed, removed);
    // Later lines lose their leading whitespace, at most as many characters as the unit has; a tab
    // counts as one character here.
    for (int i = 1; i < lines.size(); ++i) {
        int leading = 0;
        while (leading < _tabText.length() && leading < lines[i].length() && lines[i][leading].isSpace()) ++leading;
        lines[i].remove(0, leading);
    }

    const QString unindented = lines.join(QLatin1Char('\n'));
    Select(cursor, lineStart, end);
    cursor.insertText(unindented);
    Select(cursor, start - removed, lineStart + unindented.length());
    setTextCursor(cursor);
}

void QCodeEditor::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool popupOpen = _completer && _completer->popup()->isVisible();
    const bool completerKey = key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab || IsReturn(key);
    if (popupOpen && completerKey) {
        // The completer acts on these once the editor leaves them alone.
        event->ignore();
        updateCompleter(event);
        return;
    }
    if (_completer && IsCompleterShortcut(event)) {
        updateCompleter(event);
        return;
    }

    if (_tabAsSpaces && key == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        indentSelection();
        return;
    }
    if (_tabAsSpaces && key == Qt::Key_Backtab) {
        unindentSelection();
        return;
    }

    // The indentation of the current line, in columns, before the key applies.
    const int averageWidth = std::max(1, fontMetrics().averageCharWidth());
    const double tabColumns = tabStopDistance() / averageWidth;
    int columns = 0;
    for (const QChar c : textCursor().block().text()) {
        if (c == QLatin1Char(' ')) {
            ++columns;
        } else if (c == QLatin1Char('\t')) {
            columns = static_cast<int>(columns + tabColumns);
        } else {
            break;
        }
    }
    // Turns columns back into whole tabs, rounded down: with characters 8 wide and a tab stop of
    // 32, two tabs were read as 8 columns and give 2 again, while six spaces give 1.
    const int tabs = tabStopDistance() > 0 ? static_cast<int>(columns * averageWidth / tabStopDistance()) : 0;
    const auto indent = [&](int extraLevels) {
        return _tabAsSpaces ? QString(columns + extraLevels * _tabText.length(), QLatin1Char(' '))
                            : QString(tabs + extraLevels, QLatin1Char('\t'));
    };

    const int cursorPos = textCursor().position();
    // Return between "{" and "}" opens an inner line one level deeper and puts the closing brace
    // on its own line. The cursor then stands before that brace and steps back over its
    // indentation and one line break, to the end of the inner line.
    if (_autoIndent && IsReturn(key) && document()->characterAt(cursorPos) == QLatin1Char('}') &&
        document()->characterAt(cursorPos - 1) == QLatin1Char('{')) {
        const QString closingIndent = indent(0);
        insertPlainText(QLatin1Char('\n') + indent(1) + QLatin1Char('\n') + closingIndent);
        moveCursor(QTextCursor::Left, QTextCursor::MoveAnchor);
        for (int i = 0; i < closingIndent.length(); ++i) moveCursor(QTextCursor::Left, QTextCursor::MoveAnchor);
        return;
    }

    QPlainTextEdit::keyPressEvent(event);

    // The base class has already broken the line. The indentation was measured before that,
    // because the cursor's block is now the new line.
    if (_autoIndent && IsReturn(key)) insertPlainText(indent(0));

    if (_autoBrackets) completeBrackets(event->text());

    updateCompleter(event);
}

// Runs once the typed character is in the document, directly left of the cursor. After "(" typed
// at 5 the cursor is at 6; ")" goes in there and the cursor moves back to 6, between the two. A
// closing character that can't step over is left as typed.
void QCodeEditor::completeBrackets(const QString& typed) {
    const QString quote = QStringLiteral("\"");
    // An escaped quote, as in "a \"b\" c", is text inside the quoted argument: it neither opens
    // nor closes one.
    if (typed == quote && document()->characterAt(textCursor().position() - 2) == QLatin1Char('\\')) return;
    for (const auto& pair : bracketPairs) {
        const bool opens = typed == pair.first;
        const bool closes = typed == pair.second;
        if (!opens && !closes) continue;
        if (closes && stepsOver(pair.second)) {
            // The typed character is taken out and the cursor passes the equal one already there,
            // so ")" typed between "(" and ")" still leaves a single pair.
            textCursor().deletePreviousChar();
            moveCursor(QTextCursor::Right);
            // The added quote has been passed; forgetting it keeps it from being stepped over a
            // second time.
            if (pair.second == quote) _addedQuote = QTextCursor();
        } else if (opens && closesTypedPair(pair.first)) {
            const int at = textCursor().position();
            insertPlainText(pair.second);
            if (pair.second == quote) {
                // Anchored before the quote and ending after it; text typed right after the
                // quote leaves the end where it is.
                _addedQuote = QTextCursor(document());
                Select(_addedQuote, at, at + 1);
                _addedQuote.setKeepPositionOnInsert(true);
            }
            moveCursor(QTextCursor::Left);
        }
        return;
    }
}

// For a bracket, the same character right of the cursor is enough. A quote must also be the one
// completeBrackets added last, because another quote there could just as well open the next
// argument.
bool QCodeEditor::stepsOver(const QString& closing) const {
    const int at = textCursor().position();
    if (document()->characterAt(at) != closing[0]) return false;
    if (closing != QLatin1String("\"")) return true;
    // Text typed before the added quote moves both ends of the tracking cursor; deleting the
    // quote brings them together, and text typed there afterwards moves only the anchor.
    return !_addedQuote.isNull() && _addedQuote.anchor() == at && _addedQuote.position() == at + 1;
}

// Decides after a key whether the popup shows. One letter hides it, two such as "ab" open it, and
// a character from endOfWord hides it again; Ctrl+Space skips these tests. Delete, or Shift or
// Ctrl pressed alone, leaves it as it is.
void QCodeEditor::updateCompleter(QKeyEvent* event) {
    const bool controlOrShift = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (!_completer || (controlOrShift && event->text().isEmpty()) || event->key() == Qt::Key_Delete) return;

    static const QString endOfWord = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-=");
    QTextCursor wordCursor = textCursor();
    wordCursor.select(QTextCursor::WordUnderCursor);
    const QString prefix = wordCursor.selectedText();
    const QString text = event->text();
    if (!IsCompleterShortcut(event) &&
        (text.isEmpty() || prefix.length() < 2 || endOfWord.contains(text.right(1)))) {
        _completer->popup()->hide();
        return;
    }

    // Done for a changed prefix alone, since resetting the current row each time would undo the
    // user's move within the list.
    if (prefix != _completer->completionPrefix()) {
        _completer->setCompletionPrefix(prefix);
        _completer->popup()->setCurrentIndex(_completer->completionModel()->index(0, 0));
    }
    QRect area = cursorRect();
    // The scroll bar's width is added so that it doesn't cover the end of the entries.
    area.setWidth(_completer->popup()->sizeHintForColumn(0) +
                  _completer->popup()->verticalScrollBar()->sizeHint().width());
    _completer->complete(area);
}

// Claims the completer for this editor, so that its popup and its insertions go where the user is
// typing.
void QCodeEditor::focusInEvent(QFocusEvent* event) {
    if (_completer) _completer->setWidget(this);
    QPlainTextEdit::focusInEvent(event);
}

void QCodeEditor::paintEvent(QPaintEvent* event) {
    updateLineNumberArea(event->rect());
    QPlainTextEdit::paintEvent(event);
}

// The base class doesn't lay out the gutter, so its height has to follow the new size here.
void QCodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateLineGeometry();
}

// Pasted and dropped text goes in unchanged: indentation and bracket completion belong to
// keyPressEvent and don't run for it.
void QCodeEditor::insertFromMimeData(const QMimeData* source) { insertPlainText(source->text()); }

} // namespace KmrEditor

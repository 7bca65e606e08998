#pragma once
// The plain-text code editor under the script editor: a line-number gutter, colours from a style
// scheme, the current line and the matching bracket highlighted, Enter that keeps the indentation,
// closing brackets typed for the author, Tab and Backtab that indent or unindent whole selections
// with spaces, and the hooks that drive an attached completer popup. Qt thread only.
//
// It is a plain-text edit, whose layout covers only the lines on screen: a rich-text edit lays out
// the whole document and again everything after each edit, which long scripts cannot afford.

#include <QCompleter>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>

namespace KmrEditor {

class QLineNumberArea;
class QSyntaxStyle;

// The (opening, closing) pairs that Enter, typing and the bracket match know, in the order they
// are tried. The double quote closes itself, so typing one adds a pair (unless the editor says
// otherwise, see closesTypedPair), typing one before the quote so added steps over it, and it
// never matches.
extern const QList<QPair<QString, QString>> bracketPairs;

class QCodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    using ExtraSelection = QTextEdit::ExtraSelection;

    explicit QCodeEditor(QWidget* parent = nullptr);

    void setAutoIndent(bool enabled) { _autoIndent = enabled; }
    void setAutoBrackets(bool enabled) { _autoBrackets = enabled; }
    void setTabAsSpaces(bool enabled) { _tabAsSpaces = enabled; }
    // One Tab inserts this many spaces.
    void setTabSpaceCount(int count) { _tabText = QString(count, QLatin1Char(' ')); }

    // Replaces the attached completer (null detaches); the previous one's connections to this
    // editor are dropped. The completer is not owned.
    void attachCompleter(QCompleter* completer);
    QCompleter* completer() const { return _completer; }

    // Not owned; the default scheme after construction.
    void applySyntaxStyle(QSyntaxStyle* style);
    QSyntaxStyle* syntaxStyle() const { return _syntaxStyle; }

    // The first block on screen, and the last one that reaches into the viewport (the first one
    // when the document is empty).
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    QTextBlock lastShownBlock() const;
    // Where the block lies, in viewport coordinates.
    QRectF blockRectInViewport(const QTextBlock& block) const;

public slots:
    // Replaces the word under the cursor with the completion.
    void insertCompletion(const QString& completion);
    void updateLineNumberAreaWidth(int);
    void updateLineNumberArea(const QRect& rect);
    void updateExtraSelection();
    void updateStyle();
    void onSelectionChanged();
    // Called on every selection change with this editor's signals blocked; empty here.
    virtual void onSelectionChanged_override();

protected:
    // Whether the closing string of the pair opened by `opening`, just typed before the cursor,
    // is added. Always here; the script editor keeps dialogue lines open.
    virtual bool closesTypedPair(const QString& opening) const;

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void updateLineGeometry();
    // Keeps the shaped glyphs of the changed lines that are very long, so painting the cursor
    // or a line does not shape the whole line again.
    void keepLongLinesShaped(int from, int charsRemoved, int charsAdded);
    // Tab and Backtab over the selection (or at the cursor).
    void indentSelection();
    void unindentSelection();
    // The completer popup after a key: shown, moved or hidden.
    void updateCompleter(QKeyEvent* event);
    void appendCurrentLine(QList<ExtraSelection>& selections) const;
    void appendMatchingBracket(QList<ExtraSelection>& selections) const;
    // The closing brackets and quotes after a typed key: paired, stepped over or left alone.
    void completeBrackets(const QString& typed);
    // Whether a closing string typed just before the cursor meets the one at the cursor that it
    // should step over: any closing bracket, but only a quote the editor itself added.
    bool stepsOver(const QString& closing) const;

    QSyntaxStyle* _syntaxStyle = nullptr;
    QLineNumberArea* _lineNumberArea = nullptr;
    QPointer<QCompleter> _completer;
    bool _autoIndent = true;
    bool _autoBrackets = true;
    bool _tabAsSpaces = true;
    QString _tabText = QStringLiteral("    ");
    // Selects the closing quote that the editor added after the last opening quote typed, for
    // as long as it stands; a quote the author wrote is never stepped over.
    QTextCursor _addedQuote;
};

} // namespace KmrEditor

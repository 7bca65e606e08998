#include "editor/FindReplaceTarget.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace KmrEditor {

namespace {

// The next match from `from` (after its selection forwards, before it backwards); a null cursor
// when there is none. The case option applies to regular expressions as well as to plain text.
QTextCursor Search(const QTextDocument& document, const FindReplaceOptions& options, const QTextCursor& from) {
    QTextDocument::FindFlags flags;
    if (options.backward) flags |= QTextDocument::FindBackward;
    if (options.caseSensitive) flags |= QTextDocument::FindCaseSensitively;
    if (options.wholeWords) flags |= QTextDocument::FindWholeWords;
    const QString term = QString::fromStdWString(options.term);
    if (!options.regex) return document.find(term, from, flags);
    const QRegularExpression expression(term, options.caseSensitive ? QRegularExpression::NoPatternOption
                                                                     : QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) return QTextCursor();
    return document.find(expression, from, flags);
}

} // namespace

FindReplaceTargetQTextEdit::FindReplaceTargetQTextEdit(QTextEdit* textEdit) : _textEdit(textEdit) {}

FindReplaceTargetQTextEdit::FindReplaceTargetQTextEdit(QPlainTextEdit* textEdit) : _plainTextEdit(textEdit) {}

QTextDocument* FindReplaceTargetQTextEdit::document() const {
    return _textEdit ? _textEdit->document() : _plainTextEdit->document();
}

QTextCursor FindReplaceTargetQTextEdit::textCursor() const {
    return _textEdit ? _textEdit->textCursor() : _plainTextEdit->textCursor();
}

void FindReplaceTargetQTextEdit::setTextCursor(const QTextCursor& cursor) {
    if (_textEdit) {
        _textEdit->setTextCursor(cursor);
    } else {
        _plainTextEdit->setTextCursor(cursor);
    }
}

bool FindReplaceTargetQTextEdit::find(const FindReplaceOptions& options) {
    QTextDocument* searched = document();
    // Only a null cursor means "not found": a match may well end at the end of the text.
    QTextCursor found = Search(*searched, options, textCursor());
    if (found.isNull() && options.wrap) {
        QTextCursor otherEnd(searched);
        if (options.backward) otherEnd.movePosition(QTextCursor::End);
        found = Search(*searched, options, otherEnd);
    }
    if (found.isNull()) return false;
    setTextCursor(found);
    return true;
}

bool FindReplaceTargetQTextEdit::replaceNext(const FindReplaceOptions& options) {
    if (!find(options)) return false;
    QTextCursor match = textCursor();
    const int start = match.selectionStart();
    match.insertText(QString::fromStdWString(options.replacement));
    // The next search goes on past the inserted text, so a replacement that holds the term is
    // not found again: after it forwards, before it backwards.
    if (options.backward) match.setPosition(start);
    setTextCursor(match);
    return true;
}

int FindReplaceTargetQTextEdit::replaceAll(const FindReplaceOptions& options) {
    QTextDocument* searched = document();
    const int blockNumber = textCursor().blockNumber();
    FindReplaceOptions forward = options;
    forward.backward = false;
    forward.wrap = false;
    const QString replacement = QString::fromStdWString(options.replacement);

    // The matches are replaced through a cursor of our own, so the editor's cursor moves once at
    // the end instead of once per match.
    QTextCursor at(searched);
    at.beginEditBlock();
    int count = 0;
    while (true) {
        QTextCursor match = Search(*searched, forward, at);
        if (match.isNull()) break;
        // An empty match is stepped over, not replaced: replacing it would leave the search where
        // it was, and stopping there would miss the matches after it ("a?" on "a-a").
        if (!match.hasSelection()) {
            at.setPosition(match.position());
            if (!at.movePosition(QTextCursor::NextCharacter)) break;
            continue;
        }
        match.insertText(replacement);
        at = match;
        ++count;
    }
    at.endEditBlock();

    QTextCursor cursor(searched);
    const QTextBlock block = searched->findBlockByNumber(blockNumber);
    if (block.isValid()) cursor.setPosition(block.position());
    setTextCursor(cursor);
    return count;
}

} // namespace KmrEditor

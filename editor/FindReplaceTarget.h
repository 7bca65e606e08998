#pragma once
// What the find/replace dialog searches, without the dialog knowing the widget: one search
// request (FindReplaceOptions) and the three operations on a searchable text. The editor has
// one kind of target, a text edit: the script editor (a plain-text edit) or the log view (a
// rich-text one). Qt thread only.

#include <string>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
class QTextEdit;

namespace KmrEditor {

struct FindReplaceOptions {
    // Towards the start of the text.
    bool backward = false;
    std::wstring term;
    std::wstring replacement;
    // The term is a regular expression (QRegularExpression syntax).
    bool regex = false;
    bool caseSensitive = false;
    bool wholeWords = false;
    // Continue from the other end of the text when nothing is found before it.
    bool wrap = true;
};

class FindReplaceTarget {
public:
    virtual ~FindReplaceTarget() = default;
    // Selects the next match; false (selection unchanged) when there is none.
    virtual bool find(const FindReplaceOptions& options) = 0;
    // Finds the next match and puts the replacement in its place; the next search goes on
    // past the inserted text.
    virtual bool replaceNext(const FindReplaceOptions& options) = 0;
    // Replaces every match; the number replaced.
    virtual int replaceAll(const FindReplaceOptions& options) = 0;
};

class FindReplaceTargetQTextEdit : public FindReplaceTarget {
public:
    // The text edit is not owned and must outlive the target.
    explicit FindReplaceTargetQTextEdit(QTextEdit* textEdit);
    explicit FindReplaceTargetQTextEdit(QPlainTextEdit* textEdit);

    bool find(const FindReplaceOptions& options) override;
    bool replaceNext(const FindReplaceOptions& options) override;
    // Always from the start of the text forwards, without wrapping, whatever the options say,
    // as one edit: one undo step and one text change. The cursor ends at the start of the line
    // (block) it was on.
    int replaceAll(const FindReplaceOptions& options) override;

private:
    // The two kinds of text edit offer these calls without a common base that has them.
    QTextDocument* document() const;
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor& cursor);

    // One of the two is set.
    QTextEdit* _textEdit = nullptr;
    QPlainTextEdit* _plainTextEdit = nullptr;
};

} // namespace KmrEditor

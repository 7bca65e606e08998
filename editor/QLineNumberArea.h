#pragma once
// The line-number gutter at the left of a code editor: one number per block, the current line's
// in its own colour. A child of the editor, which lays it out and repaints it. Qt thread only.

#include <QWidget>

namespace KmrEditor {

class QCodeEditor;
class QSyntaxStyle;

class QLineNumberArea : public QWidget {
    Q_OBJECT
public:
    explicit QLineNumberArea(QCodeEditor* editor);

    void applySyntaxStyle(QSyntaxStyle* style) { _syntaxStyle = style; }

    // 13 pixels plus the width of "9" for every digit of the block count.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCodeEditor* _editor = nullptr;
    QSyntaxStyle* _syntaxStyle = nullptr;
};

} // namespace KmrEditor

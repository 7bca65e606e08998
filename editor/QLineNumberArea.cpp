/*
 * Draws the line numbers beside a code editor, asking the editor for its blocks, font and cursor
 * at each paint instead of keeping copies. The width that sizeHint derives from the block count is
 * also the width in which painting right-aligns the numbers, so the two depend on each other.
 * Colours come from the applied style, or from an empty format while none is set.
 */
#include "editor/QLineNumberArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>

#include "editor/QCodeEditor.h"
#include "editor/QSyntaxStyle.h"

namespace KmrEditor {

QLineNumberArea::QLineNumberArea(QCodeEditor* editor) : QWidget(editor), _editor(editor) {}

QSize QLineNumberArea::sizeHint() const {
    if (!_editor) return QWidget::sizeHint();
    int digits = 1;
    // Each pass that still finds two or more digits adds one: 120 blocks go 120, 12, 1 and give 3.
    for (int count = std::max(1, _editor->document()->blockCount()); count >= 10; count /= 10) ++digits;
    return {13 + digits * QFontMetrics(_editor->font()).horizontalAdvance(QLatin1Char('9')), 0};
}

void QLineNumberArea::paintEvent(QPaintEvent* event) {
    const auto format = [this](const char* name) {
        return _syntaxStyle ? _syntaxStyle->formatFor(QLatin1String(name)) : QTextCharFormat();
    };
    QPainter painter(this);
    painter.fillRect(event->rect(), format("Text").background().color());

    // Start at the block at the viewport's top edge: long scripts repaint the gutter on every
    // cursor move, so no walk from the first block.
    QTextBlock block = _editor->firstShownBlock();
    QRectF bounds = _editor->blockRectInViewport(block);
    int top = static_cast<int>(bounds.top());
    int bottom = top + static_cast<int>(bounds.height());

    const QColor current = format("CurrentLineNumber").foreground().color();
    const QColor other = format("LineNumber").foreground().color();
    const int cursorBlock = _editor->textCursor().blockNumber();
    painter.setFont(_editor->font());
    const int lineHeight = QFontMetrics(_editor->font()).height();
    const int width = sizeHint().width();

    for (int number = block.blockNumber() + 1; block.isValid() && top <= event->rect().bottom(); ++number) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            // The printed number counts from 1, the cursor's block number from 0.
            painter.setPen(number - 1 == cursorBlock ? current : other);
            // Starting at -5 makes the numbers end 5 pixels short of the width.
            painter.drawText(-5, top, width, lineHeight, Qt::AlignRight, QString::number(number));
        }
        block = block.next();
        top = bottom;
        bottom = top + static_cast<int>(_editor->blockRectInViewport(block).height());
    }
}

} // namespace KmrEditor

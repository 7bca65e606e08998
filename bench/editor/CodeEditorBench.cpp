// Cursor moves in a 10,000-line script: each move rebuilds the current-line and bracket
// highlights, and the gutter repaints. Run on Qt's offscreen platform.

#include <cstdlib>

#include <QApplication>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#include "editor/QCodeEditor.h"
#include "editor/QLineNumberArea.h"

namespace {

constexpr int kBracketLines = 10000;

// Line 1 opens two brackets that nothing closes, so a bracket search from either runs on and on;
// the other lines hold balanced brackets like real command lines.
QString BracketScript() {
    QStringList lines{QStringLiteral("a(b(c")};
    for (int i = 1; i < kBracketLines; ++i) {
        lines << QStringLiteral("    text%1 = (value [%1] + {x}) \"quoted %1\"").arg(i);
    }
    return lines.join(QLatin1Char('\n'));
}

void MoveCursorNextToUnmatchedBracket(benchmark::State& state, bool scrolledToEnd) {
    KmrEditor::QCodeEditor editor;
    editor.resize(800, 600);
    editor.show();
    editor.setPlainText(BracketScript());
    auto* gutter = editor.findChild<KmrEditor::QLineNumberArea*>();
    QApplication::processEvents();

    // At the end, the cursor moves on the last line, in front of brackets matched on that line.
    int positions[2] = {1, 3};
    if (scrolledToEnd) {
        editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
        const QTextBlock last = editor.document()->lastBlock();
        positions[0] = last.position() + last.text().indexOf(QLatin1Char('('));
        positions[1] = last.position() + last.text().indexOf(QLatin1Char('['));
    }
    QApplication::processEvents();

    int move = 0;
    for (auto _ : state) {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(positions[move++ & 1]);
        editor.setTextCursor(cursor);
        gutter->repaint();
    }
    benchmark::DoNotOptimize(editor.extraSelections().size());
}

void BM_CursorMoveAtTop(benchmark::State& state) { MoveCursorNextToUnmatchedBracket(state, false); }
void BM_CursorMoveAtEnd(benchmark::State& state) { MoveCursorNextToUnmatchedBracket(state, true); }

BENCHMARK(BM_CursorMoveAtTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorMoveAtEnd)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

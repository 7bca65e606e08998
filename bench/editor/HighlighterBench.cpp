// Colouring a 10,000-line script of commands, strings, comments and dialogue blocks: the whole
// document at once (opening a script), and the lines Qt colours again after one letter is typed
// inside a command word. Run on Qt's offscreen platform.

#include <cstdlib>

#include <QApplication>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <benchmark/benchmark.h>

#include "editor/Highlighter.h"

namespace {

constexpr int kLines = 10000;

QString Script() {
    const QStringList pattern = {
        QStringLiteral("bg back \"images/bg_%1.png\" 1.5 -20 on_camera"),
        QStringLiteral("cg, chara%1 \"images/c.png\" 100 200 // the speaker"),
        QStringLiteral("wait 500"),
        QStringLiteral("Anna \"A line of dialogue number %1,"),
        QStringLiteral("that runs on over a second line"),
        QStringLiteral("~"),
        QStringLiteral("/* a block comment %1"),
        QStringLiteral("   over lines */"),
        QStringLiteral("if (true) var x = %1"),
        QStringLiteral("move chara%1 100 -50 tweenEnd"),
    };
    QStringList lines;
    for (int i = 0; i < kLines; ++i) {
        const QString& line = pattern[i % pattern.size()];
        lines << (line.contains(QLatin1String("%1")) ? line.arg(i) : line);
    }
    return lines.join(QLatin1Char('\n'));
}

void BM_HighlightWholeScript(benchmark::State& state) {
    QTextEdit editor;
    editor.setPlainText(Script());
    auto* highlighter = new KmrEditor::Highlighter(editor.document(), nullptr);
    for (auto _ : state) highlighter->rehighlight();
    benchmark::DoNotOptimize(editor.document()->lastBlock().userState());
}

// Alternately types a letter into "wait" in the middle of the script and takes it out again;
// each iteration is one edit and the recolouring Qt runs for it. The document has no view, so
// the figure leaves out the text edit's own relayout; the argument 0 runs without highlighter
// for the cost of the edit alone.
void BM_RecolourAfterTypedLetter(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(Script());
    if (state.range(0) != 0) new KmrEditor::Highlighter(&document, nullptr);
    QApplication::processEvents();
    const QTextBlock line = document.findBlockByNumber(kLines / 2 + 2);
    const int inWord = line.position() + 2;
    bool typed = false;
    for (auto _ : state) {
        QTextCursor cursor(&document);
        cursor.setPosition(inWord);
        if (typed) {
            cursor.deleteChar();
        } else {
            cursor.insertText(QStringLiteral("x"));
        }
        typed = !typed;
    }
    benchmark::DoNotOptimize(line.layout()->formats().size());
}

BENCHMARK(BM_HighlightWholeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecolourAfterTypedLetter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

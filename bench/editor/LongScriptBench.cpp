// The script editor on long scripts, as the author meets it: opening a script of 10,000 and
// 100,000 lines until its first screen is painted in colour (into the running editor, and at
// start-up, where the highlighter comes to a document that already holds the script), and typing
// a letter into its middle line until the text for the live preview is in hand; the same letter on a 1 MB line, and the
// repaint that the blinking cursor asks for on that line. Each case reports the peak memory of
// the process so far ("peak_MB"). Part of bench_editor, whose main runs Qt on its offscreen
// platform.
//
// The engine's part of the preview (the update job) is bench_editor_typing.

#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#include "MixedScript.h"
#include "editor/CodeEditor.h"

namespace {

// VmHWM of this process in megabytes.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// Mostly plain `var` lines between the commands, as the long scripts authors wrote.
QString LongScript(int lineCount) { return KmrEditor::bench::MixedScript(lineCount, QStringLiteral("var k += 1")); }

// One line of a million letters in a string, with a blank now and then, between two commands.
QString LongLineScript() {
    QString words;
    words.reserve(1'000'100);
    while (words.size() < 1'000'000) words += QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789 ");
    return QStringLiteral("wait 1\nvar s = \"") + words + QStringLiteral("\"\nwait 2");
}

std::unique_ptr<KmrEditor::CodeEditor> ShownEditor(bool withHighlighter = true) {
    auto editor = std::make_unique<KmrEditor::CodeEditor>();
    editor->resize(800, 600);
    editor->show();
    if (withHighlighter) editor->resetHighlighter(nullptr);
    QApplication::processEvents();
    return editor;
}

// What the editor's handlers send with every letter: the whole text, once for the text change
// and once for the cursor move.
void FetchTextForPreview(KmrEditor::CodeEditor& editor) {
    for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(editor.toPlainText().toStdWString());
}

void TypeLetter(KmrEditor::CodeEditor& editor) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&editor, &release);
    FetchTextForPreview(editor);
    QApplication::processEvents();
    editor.repaint();
}

void PutCursorInLine(KmrEditor::CodeEditor& editor, int blockNumber, int column) {
    QTextCursor cursor(editor.document()->findBlockByNumber(blockNumber));
    cursor.setPosition(cursor.position() + column);
    editor.setTextCursor(cursor);
    QApplication::processEvents();
    editor.repaint();
}

// The second argument 1: at start-up, the text first and the highlighter after it.
void BM_OpenLongScript(benchmark::State& state) {
    const QString script = LongScript(static_cast<int>(state.range(0)));
    const bool atStartUp = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = ShownEditor(!atStartUp);
        state.ResumeTiming();
        editor->setPlainText(script);
        if (atStartUp) editor->resetHighlighter(nullptr);
        QApplication::processEvents();
        editor->repaint();
        state.PauseTiming();
        editor.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_TypeIntoLongScript(benchmark::State& state) {
    const int lineCount = static_cast<int>(state.range(0));
    auto editor = ShownEditor();
    editor->setPlainText(LongScript(lineCount));
    // "var k += 1", in the middle of the script.
    PutCursorInLine(*editor, lineCount / 2 + 2, 5);
    for (auto _ : state) TypeLetter(*editor);
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_TypeIntoLongLine(benchmark::State& state) {
    auto editor = ShownEditor();
    editor->setPlainText(LongLineScript());
    PutCursorInLine(*editor, 1, 20);
    for (auto _ : state) TypeLetter(*editor);
    state.counters["peak_MB"] = PeakMegabytes();
}

// The cursor blinks twice a second; each blink repaints the line it stands in.
void BM_RepaintLongLine(benchmark::State& state) {
    auto editor = ShownEditor();
    editor->setPlainText(LongLineScript());
    PutCursorInLine(*editor, 1, 20);
    for (auto _ : state) editor->repaint();
    state.counters["peak_MB"] = PeakMegabytes();
}

BENCHMARK(BM_OpenLongScript)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeIntoLongScript)->Arg(10'000)->Arg(100'000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeIntoLongLine)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintLongLine)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

// Colouring a 10,000-line script of commands, strings, comments and dialogue blocks: the whole
// document at once (opening a script), and the lines Qt colours again after one letter is typed
// inside a command word. Part of bench_editor, whose main runs Qt on its offscreen platform.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <benchmark/benchmark.h>

#include "MixedScript.h"
#include "editor/Highlighter.h"

namespace {

constexpr int kHighlightedLines = 10000;

QString HighlightedScript() { return KmrEditor::bench::MixedScript(kHighlightedLines, QStringLiteral("wait 500")); }

void BM_HighlightWholeScript(benchmark::State& state) {
    QTextEdit editor;
    editor.setPlainText(HighlightedScript());
    auto* highlighter = new KmrEditor::Highlighter(editor.document(), nullptr);
    for (auto _ : state) highlighter->rehighlight();
    benchmark::DoNotOptimize(editor.document()->lastBlock().userState());
}

QTextBlock CommandLine(QTextDocument& document) { return document.findBlockByNumber(kHighlightedLines / 2 + 2); }

// The colouring Qt runs after one letter was typed into "wait" in the middle of the script: from
// the changed line on, as long as line end states change (here the one line). The document has
// no layout, so this is the highlighter's work alone; the layout's own update, which every edit
// pays with or without highlighter, is in BM_TypedLetterEdit.
void BM_RecolourAfterTypedLetter(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(HighlightedScript());
    auto* highlighter = new KmrEditor::Highlighter(&document, nullptr);
    QApplication::processEvents();
    QTextCursor cursor(&document);
    cursor.setPosition(CommandLine(document).position() + 2);
    cursor.insertText(QStringLiteral("x"));
    for (auto _ : state) highlighter->rehighlightBlock(CommandLine(document));
    benchmark::DoNotOptimize(CommandLine(document).layout()->formats().size());
}

// For comparison, the whole edit: alternately types the letter and takes it out again, with the
// document's own relayout; the argument 0 runs without highlighter.
void BM_TypedLetterEdit(benchmark::State& state) {
    QTextDocument document;
    // As under a view: without a layout the document reports no changes, so nothing recolours.
    document.documentLayout();
    document.setPlainText(HighlightedScript());
    if (state.range(0) != 0) new KmrEditor::Highlighter(&document, nullptr);
    QApplication::processEvents();
    const int inWord = CommandLine(document).position() + 2;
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
    benchmark::DoNotOptimize(CommandLine(document).layout()->formats().size());
}

BENCHMARK(BM_HighlightWholeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecolourAfterTypedLetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedLetterEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

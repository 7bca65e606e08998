#include "editor/CodeEditor.h"

#include <string>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "editor/CoreConnector.h"
#include "editor/Highlighter.h"
#include "editor/MainWindowCtrl.h"

namespace KmrEditor {

namespace {

// Lines coloured above and below the screen, so a short scroll shows coloured text at once.
constexpr int kColourMargin = 100;

// What a line does to text mode.
enum class LineKind { dialogue, command, other };

int SkipBlanks(const QString& line, int from) {
    while (from < line.size() && (line.at(from).isSpace() || line.at(from) == QChar(0xFEFF))) ++from;
    return from;
}

LineKind KindOf(const QString& line) {
    int at = SkipBlanks(line, 0);
    const bool tilde = at < line.size() && line.at(at) == QLatin1Char('~');
    if (tilde) at = SkipBlanks(line, at + 1);
    // A line of dialogue, or its continuation "-".
    if (line.mid(at, 1) == QLatin1String("\"") || line.mid(at, 2) == QLatin1String("-\"")) return LineKind::dialogue;
    return tilde ? LineKind::command : LineKind::other;
}

} // namespace

bool OpensDialogue(const QString& line) { return KindOf(line) == LineKind::dialogue; }

bool IsDialogueLine(const QTextBlock& block) {
    // The line itself, else text mode: on after a dialogue line, off after a "~" line.
    for (QTextBlock line = block; line.isValid(); line = line.previous()) {
        switch (KindOf(line.text())) {
        case LineKind::dialogue:
            return true;
        case LineKind::command:
            return false;
        case LineKind::other:
            break;
        }
    }
    return false;
}

CodeEditor::CodeEditor(QWidget* parent) : QCodeEditor(parent) {
    setAutoIndent(true);
    setAutoBrackets(true);
    setTabAsSpaces(true);
    setTabSpaceCount(4);
    // Connected after the base's own handler: the newly shown lines are known, and they are
    // coloured before they are painted.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CodeEditor::ColourShownLines);
}

void CodeEditor::resetHighlighter() {
    resetHighlighter(CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr);
}

void CodeEditor::resetHighlighter(const std::shared_ptr<const CommandCatalog>& catalog) {
    if (!scriptHighlighter) {
        // Qt colours the document at its next turn, before the window is first painted.
        scriptHighlighter = new Highlighter(document(), catalog);
        ColourShownLines();
        return;
    }
    scriptHighlighter->setDocument(nullptr);
    scriptHighlighter->RebuildRules(catalog);
    scriptHighlighter->setDocument(document());
    scriptHighlighter->rehighlight();
}

void CodeEditor::ColourShownLines() {
    _colouringQueued = false;
    if (!scriptHighlighter) return;
    scriptHighlighter->ColourLines(firstShownBlock().blockNumber() - kColourMargin,
                                   lastShownBlock().blockNumber() + kColourMargin);
}

void CodeEditor::paintEvent(QPaintEvent* event) {
    // Lines that came into view without a scroll (a resize, a font, a long paste) are coloured
    // right after this paint: colouring relays them out, which must not happen while painting.
    if (scriptHighlighter && !_colouringQueued) {
        const QTextBlock end = lastShownBlock().next();
        for (QTextBlock block = firstShownBlock(); block.isValid() && block != end; block = block.next()) {
            if (Highlighter::IsColoured(block)) continue;
            _colouringQueued = true;
            QTimer::singleShot(0, this, &CodeEditor::ColourShownLines);
            break;
        }
    }
    QCodeEditor::paintEvent(event);
}

bool CodeEditor::closesTypedPair(const QString& opening) const {
    if (opening != QLatin1String("\"")) return true;
    return !IsDialogueLine(textCursor().block());
}

void CodeEditor::onSelectionChanged_override() {
    const std::wstring selected = textCursor().selectedText().toStdWString();
    if (selected.empty() || !MainWindowCtrl::Exists()) return;
    MainWindowCtrl& ctrl = MainWindowCtrl::GetInstance();
    // A name that is both a command and a macro shows the command.
    if (auto found = ctrl._commandIndexMap.find(selected); found != ctrl._commandIndexMap.end()) {
        ctrl.ShowCommandHelp(found->second);
    } else if (ctrl._editorInfo._completerMacroNames.contains(selected)) {
        ctrl.ShowMacrosTab();
    }
}

} // namespace KmrEditor

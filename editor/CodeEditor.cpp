#include "editor/CodeEditor.h"

#include <string>

#include <QTextBlock>
#include <QTextCursor>

#include "editor/CoreConnector.h"
#include "editor/Highlighter.h"
#include "editor/MainWindowCtrl.h"

namespace KmrEditor {

namespace {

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
}

void CodeEditor::resetHighlighter() {
    resetHighlighter(CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr);
}

void CodeEditor::resetHighlighter(const std::shared_ptr<const CommandCatalog>& catalog) {
    if (!scriptHighlighter) {
        // Qt colours the document at its next turn, before the window is first painted.
        scriptHighlighter = new Highlighter(document(), catalog);
        return;
    }
    scriptHighlighter->setDocument(nullptr);
    scriptHighlighter->RebuildRules(catalog);
    scriptHighlighter->setDocument(document());
    scriptHighlighter->rehighlight();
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

#include "editor/CodeEditor.h"

#include <string>

#include <QTextCursor>

#include "editor/CoreConnector.h"
#include "editor/Highlighter.h"
#include "editor/MainWindowCtrl.h"

namespace KmrEditor {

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

#pragma once
// The script editor widget of the main window: the code editor with the script editor's
// settings, the script highlighter on its document, and a selection hook that shows the help of
// a selected command name (or the macros tab for a macro name). Qt thread only.

#include <memory>

#include "editor/QCodeEditor.h"

namespace KmrEditor {

class Highlighter;
struct CommandCatalog;

class CodeEditor : public QCodeEditor {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // The first call puts a highlighter on the document; later ones rebuild its rules (the
    // command vocabulary may have changed) and colour the whole text again. Also called
    // ResetHighlighter. Without an argument the connector's current catalog is used.
    void resetHighlighter();
    void resetHighlighter(const std::shared_ptr<const CommandCatalog>& catalog);

    // Null until the first reset; owned by the document.
    Highlighter* scriptHighlighter = nullptr;

    void onSelectionChanged_override() override;
};

} // namespace KmrEditor

#pragma once
// The script editor widget of the main window: the code editor with the script editor's
// settings, the script highlighter on its document, a selection hook that shows the help of a
// selected command name (or the macros tab for a macro name), and dialogue lines whose opening
// quote is never closed for the author. Qt thread only.

#include <memory>

#include "editor/QCodeEditor.h"

class QTextBlock;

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

    // Has the highlighter colour the lines on screen and a margin around them; the others keep
    // only their block state until they are scrolled to.
    void ColourShownLines();

protected:
    // No closing quote on a dialogue line: the engine shows everything after the opening quote,
    // so a closing one would land in the text.
    bool closesTypedPair(const QString& opening) const override;

    void paintEvent(QPaintEvent* event) override;

private:
    bool _colouringQueued = false;
};

// Whether the line itself is a dialogue line: it starts with a double quote, or "-" and one,
// after blanks and an optional "~".
bool OpensDialogue(const QString& line);
// Whether the engine reads the script line `block` as dialogue: it starts with a double quote or
// "-" and one (after blanks and an optional "~"), or it follows such a line with no "~" line in
// between (text mode).
bool IsDialogueLine(const QTextBlock& block);

} // namespace KmrEditor

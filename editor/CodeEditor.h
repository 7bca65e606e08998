#pragma once
// The script editor widget of the main window. For now a plain text edit: the code-editing
// behaviour (line numbers, highlighting, completion) is built on this class.

#include <QTextEdit>

namespace KmrEditor {

class CodeEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr) : QTextEdit(parent) {}
};

} // namespace KmrEditor

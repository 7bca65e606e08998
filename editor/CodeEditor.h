#pragma once
// The script editor widget of the main window: the code editor with the script editor's
// settings. Highlighting and the command-help hook are built on this class.

#include "editor/QCodeEditor.h"

namespace KmrEditor {

class CodeEditor : public QCodeEditor {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr) : QCodeEditor(parent) {}
};

} // namespace KmrEditor

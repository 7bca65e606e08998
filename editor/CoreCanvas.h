#pragma once
// The preview canvas of the main window, which will host the engine's native window. For now a
// plain widget: embedding and key forwarding are built on these classes.

#include <QWidget>

namespace KmrEditor {

class QCore_Canvas : public QWidget {
    Q_OBJECT
public:
    explicit QCore_Canvas(QWidget* parent = nullptr) : QWidget(parent) {}
};

class CoreCanvas : public QCore_Canvas {
    Q_OBJECT
public:
    explicit CoreCanvas(QWidget* parent = nullptr) : QCore_Canvas(parent) {}
};

} // namespace KmrEditor

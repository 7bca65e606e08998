#pragma once
// Every modal box, picker and outward call of the editor goes through these replaceable
// functions, so tests can answer them without blocking or starting another program.
//
//   Dialogs().getOpenFileName = [](auto*, auto&, auto&, auto&) { return QString("/p/a.png"); };
//   ...
//   ResetDialogs();   // back to the real Qt calls
//
// Qt thread only.

#include <functional>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QUrl;
class QWidget;

namespace KmrEditor {

struct EditorDialogs {
    // Runs an already filled message box modally and returns the button Qt reports.
    std::function<int(QMessageBox& box)> execMessageBox;
    // The static QMessageBox boxes: parent, title, text, buttons.
    using PlainBox = std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title,
                                                               const QString& text,
                                                               QMessageBox::StandardButtons buttons)>;
    PlainBox information;
    PlainBox warning;
    PlainBox question;
    PlainBox critical;
    // QFileDialog: parent, caption, start directory, filter.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> getOpenFileName;
    std::function<QStringList(QWidget*, const QString&, const QString&, const QString&)> getOpenFileNames;
    // QFileDialog::getSaveFileName with default options: parent, caption, start directory, filter.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> getSaveFileName;
    // QFileDialog: parent, caption, start directory.
    std::function<QString(QWidget*, const QString&, const QString&)> getExistingDirectory;
    // QInputDialog::getText with a line edit: parent, title, label, first text; an empty string
    // when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> getText;
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> openUrl;
    // QProcess::startDetached: program, arguments, working folder.
    std::function<bool(const QString&, const QStringList&, const QString&)> startDetached;
    // QDialog::exec of a dialog the caller built: returns its result.
    std::function<int(QDialog& dialog)> execDialog;
};

EditorDialogs& Dialogs();
// Puts the real Qt calls back.
void ResetDialogs();

} // namespace KmrEditor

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
    // Opens an address with the desktop's opener (OpenWithDesktop) and tells `done`, once and on
    // the Qt thread, whether it did: at once when no opener could be started, else when the
    // opener has ended or has run for a few seconds.
    using OpenDone = std::function<void(bool opened)>;
    std::function<void(const QUrl&, OpenDone done)> openUrl;
    // QProcess::startDetached: program, arguments, working folder.
    std::function<bool(const QString&, const QStringList&, const QString&)> startDetached;
    // QDialog::exec of a dialog the caller built: returns its result.
    std::function<int(QDialog& dialog)> execDialog;
};

EditorDialogs& Dialogs();
// Puts the real Qt calls back.
void ResetDialogs();

// The real openUrl: runs "xdg-open" from PATH on the address (a local file as its path). Its exit
// status is the answer: an opener that is missing, cannot start or ends with an error has not
// opened it. One still running after `patienceMs` (a browser it runs in the foreground) counts
// as opened, and is left running.
void OpenWithDesktop(const QUrl& url, EditorDialogs::OpenDone done, int patienceMs = 5000);

} // namespace KmrEditor

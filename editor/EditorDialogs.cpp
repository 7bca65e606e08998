#include "editor/EditorDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QProcess>
#include <QUrl>

namespace KmrEditor {

namespace {

EditorDialogs RealDialogs() {
    EditorDialogs dialogs;
    dialogs.execMessageBox = [](QMessageBox& box) { return box.exec(); };
    dialogs.information = [](QWidget* parent, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons) {
        return QMessageBox::information(parent, title, text, buttons);
    };
    dialogs.warning = [](QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons) {
        return QMessageBox::warning(parent, title, text, buttons);
    };
    dialogs.question = [](QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons) {
        return QMessageBox::question(parent, title, text, buttons);
    };
    dialogs.critical = [](QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons) {
        return QMessageBox::critical(parent, title, text, buttons);
    };
    dialogs.getOpenFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    dialogs.getOpenFileNames = [](QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    };
    dialogs.getSaveFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    };
    dialogs.getExistingDirectory = [](QWidget* parent, const QString& caption, const QString& dir) {
        // The folder as the author sees it, not where its links lead.
        return QFileDialog::getExistingDirectory(parent, caption, dir,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
    dialogs.getText = [](QWidget* parent, const QString& title, const QString& label, const QString& text) {
        return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text);
    };
    dialogs.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    dialogs.startDetached = [](const QString& program, const QStringList& arguments, const QString& folder) {
        return QProcess::startDetached(program, arguments, folder);
    };
    dialogs.execDialog = [](QDialog& dialog) { return dialog.exec(); };
    return dialogs;
}

} // namespace

EditorDialogs& Dialogs() {
    static EditorDialogs dialogs = RealDialogs();
    return dialogs;
}

void ResetDialogs() { Dialogs() = RealDialogs(); }

} // namespace KmrEditor

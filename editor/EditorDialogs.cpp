#include "editor/EditorDialogs.h"

#include <memory>

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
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
    dialogs.openUrl = [](const QUrl& url, EditorDialogs::OpenDone done) { OpenWithDesktop(url, std::move(done)); };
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

// Qt's own opener reports only whether "xdg-open" started, so an opener that fails (no handler
// for the address, a browser that refuses to run) would go unnoticed; its exit status is read
// here instead.
void OpenWithDesktop(const QUrl& url, EditorDialogs::OpenDone done, int patienceMs) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        done(false);
        return;
    }
    // Answered once: by the exit, a failed start or the patience running out, whichever is first.
    auto pending = std::make_shared<EditorDialogs::OpenDone>(std::move(done));
    const auto answer = [pending](bool opened) {
        if (!*pending) return;
        const EditorDialogs::OpenDone once = std::move(*pending);
        *pending = nullptr;
        once(opened);
    };
    // Not parented: it must outlive whatever asked, and it deletes itself once the opener ends.
    auto* process = new QProcess();
    process->setProgram(opener);
    // An argument, never a shell word; a local file as its path, whatever characters it holds.
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        answer(false);
        process->deleteLater();
    });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QTimer::singleShot(patienceMs, process, [answer] { answer(true); });
    process->start();
}

} // namespace KmrEditor

// The presses of the insert-command column: ask for the row's files, then write its snippet
// above the cursor's line. A snippet that needs a new object name asks the engine thread for
// the scene's names first and is written by the follow-up that brings them back. An object
// button hands its files to the live preview (InsertPreview.h).

#include <memory>
#include <utility>

#include <QMessageBox>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/InsertCommand.h"
#include "editor/InsertPreview.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/StringMgr.h"
#include "editorlink/InsertPreviewObjects.h"
#include "foundation/Log.h"

namespace KmrEditor {

std::shared_ptr<const CommandCatalog> CurrentInsertCatalog() {
    auto catalog = CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr;
    if (!catalog) {
        kmr::ReportFailedCheck("kmr::CCommandMgr::Exists()", __FILE__, __LINE__, __func__, std::string());
        kmr::detail::BreakIfDebugging();
    }
    return catalog;
}

std::unordered_set<std::wstring> SceneObjectIds() {
    return KmrCoreConnector::SceneObjectNames(
        [](const std::wstring& name) { return ObjectIdWords(name).contains(name); });
}

namespace {

std::wstring PickerTitle(const InsertCommandRow::Picker& picker) {
    return picker.titleKey ? CStringMgr::GetInstance().getEditorString(picker.titleKey) : std::wstring(picker.title);
}

// Names go into the command line unquoted: one that script syntax would cut or expand is
// refused with a warning, and nothing is written.
bool AcceptInsertFileName(QWidget* parent, const std::wstring& path) {
    const std::wstring refusal = InsertFileNameRefusal(path);
    if (refusal.empty()) return true;
    KMR_LOG_WARNING(L"insert command: file name refused, it holds '{}': {}", refusal, path);
    ShowMascotMessage(parent, 1,
                      CStringMgr::GetInstance().getEditorString(L"kmr_alarm_insert_filename_refused") +
                          L"\n(filepath: '" + path + L"')",
                      QMessageBox::Ok);
    return false;
}

} // namespace

void MainWindowCtrl::handle_btn_cmd(const InsertCommandRow& row) {
    Ui_MainWindow* form = _ui();
    QWidget* parent = form->centralwidget;
    const std::wstring dataDirectory = CoreConnector::Folders().data;
    InsertValues values;
    switch (row.behaviour) {
    case InsertBehaviour::simple: break;
    case InsertBehaviour::filePicked:
    case InsertBehaviour::mouseCursor: {
        const InsertCommandRow::Picker& picker = row.pickers.front();
        std::wstring file = OpenProjectFileDialog(parent, dataDirectory + picker.folder, PickerTitle(picker));
        if (file.empty() || !AcceptInsertFileName(parent, file)) return;
        values.files.push_back(std::move(file));
        break;
    }
    case InsertBehaviour::sky: {
        const InsertCommandRow::Picker& picker = row.pickers.front();
        const QStringList files = OpenProjectFilesDialog(parent, dataDirectory + picker.folder, PickerTitle(picker));
        if (files.isEmpty()) return;
        if (files.size() != 6) {
            ShowMascotMessage(parent, 0, CStringMgr::GetInstance().getEditorString(L"InsCmd_sky_error_texture_count"),
                              QMessageBox::Ok);
            return;
        }
        for (const QString& file : files) {
            if (!AcceptInsertFileName(parent, file.toStdWString())) return;
            values.files.push_back(file.toStdWString());
        }
        break;
    }
    case InsertBehaviour::previewObject: {
        if (!PreviewObjectAvailable(row)) {
            ShowMascotMessage(parent, 0, CStringMgr::GetInstance().getEditorString(L"InsCmd_not_available_in_build"),
                              QMessageBox::Ok);
            return;
        }
        // Each picker opens only after the one before it gave a file.
        for (const InsertCommandRow::Picker& picker : row.pickers) {
            std::wstring file = OpenProjectFileDialog(parent, dataDirectory + picker.folder, PickerTitle(picker));
            if (file.empty() || !AcceptInsertFileName(parent, file)) return;
            values.files.push_back(std::move(file));
        }
        if (!CoreConnector::Exists()) {
            KMR_CHECK(CoreConnector::Exists());
            return;
        }
        // The script's names and the sample text are read here: the engine job must not reach
        // the editor's widgets or its string table.
        QueuePreviewObject(CoreConnector::GetInstance(),
                           {&row, std::move(values.files),
                            ObjectIdWords(form->script_editor->toPlainText().toStdWString()),
                            CStringMgr::GetInstance().getEditorString(L"InsCmd_TextSample")});
        return;
    }
    }

    if (!row.NeedsNewObjectName()) {
        if (const auto catalog = CurrentInsertCatalog()) {
            InsertScriptSnippet(FormatInsertSnippet(row, *catalog, values), form);
        }
        return;
    }
    // The scene belongs to the engine thread: its names come back with the follow-up, which
    // takes the script's names when it writes, so presses in quick succession name different
    // objects.
    if (!CoreConnector::Exists()) {
        KMR_CHECK(CoreConnector::Exists());
        return;
    }
    CoreConnector& connector = CoreConnector::GetInstance();
    const InsertCommandRow* rowOfTable = &row;
    QueueInsertEngineJob(connector, [&connector, rowOfTable, values] {
        PostInsertFollowUp(connector, [rowOfTable, values, sceneNames = SceneObjectIds()](MainWindowCtrl& ctrl) {
            Ui_MainWindow* form = ctrl._ui();
            InsertValues named = values;
            named.objectName =
                FreeObjectName(sceneNames, ObjectIdWords(form->script_editor->toPlainText().toStdWString()));
            if (const auto catalog = CurrentInsertCatalog()) {
                ctrl.InsertScriptSnippet(FormatInsertSnippet(*rowOfTable, *catalog, named), form);
            }
            return true;
        });
    });
}

} // namespace KmrEditor

// The script tabs over the one script editor: opening, reading, saving and closing scripts,
// noticing other programs' changes, keeping the editor and the live preview in step with the
// current tab, the stored list of open tabs and the recovery journal of unsaved text.

#include <algorithm>

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <pugixml.hpp>

#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/EditorSettings.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/ScriptDialogs.h"
#include "editor/ScriptRecovery.h"
#include "editor/StringMgr.h"
#include "editorlink/EditorLink.h"
#include "editorlink/EditorScriptUpdate.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

constexpr int kRecoveryDelayMs = 2000;

std::wstring Text(const std::wstring& format, const QString& argument) {
    return NHelper::SafeFormat(format, argument.toStdWString());
}

} // namespace

// Compares as QString does, by UTF-16 code units and with case counting, so "Z" comes before "a".
// Where wchar_t has 32 bits this differs from comparing the wide strings: U+1F600 starts with the
// unit D83D and sorts before U+FF21, though its code point is higher.
bool ScriptNameLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return QString::fromStdWString(a) < QString::fromStdWString(b);
}

// ---------------------------------------------------------------------------------------------
// Records and tabs

ScriptInfo& MainWindowCtrl::ScriptRecord(const std::wstring& name) {
    // Creates the record on first use, so a mere lookup belongs in FindScript. A new record's
    // m_filepath is set to its key, and saveScriptList and handle_textChanged rely on the two
    // being the same name.
    auto [entry, added] = _editorInfo.m_scripts.try_emplace(name);
    if (added) entry->second.m_filepath = name;
    return entry->second;
}

// Gives null for an unknown name and never adds a record. Callers that run after a message box use
// it to find out whether the script is still open.
ScriptInfo* MainWindowCtrl::FindScript(const std::wstring& name) {
    auto entry = _editorInfo.m_scripts.find(name);
    return entry == _editorInfo.m_scripts.end() ? nullptr : &entry->second;
}

// Changes the colour only: dark blue for saved, red for unsaved. The record's m_saved is set
// separately, so code that changes one has to change the other.
void MainWindowCtrl::SetTabColour(int index, bool saved) {
    _ui()->kmr_scriptTabs->tabBar()->setTabTextColor(index, saved ? Qt::darkBlue : Qt::red);
}

// The path is worked out from the tab's caption at each call and stored nowhere, so the caption
// must stay the script's exact name. An index outside the tabs gives an empty caption and so an
// empty path.
QString MainWindowCtrl::getTabFilepath(int index) const {
    const QString name = ui->kmr_scriptTabs->tabText(index);
    if (name.isEmpty()) return {};
    return ScriptFilepathOf(ScriptDataDirectory(), name);
}

// Adds a tab for each name that has no record yet, then brings the first name's tab to the front
// even if it was already open. Nothing is read from disk in the loop; a script's text is loaded
// when its tab is shown.
void MainWindowCtrl::openScripts(std::vector<std::wstring> names) {
    if (names.empty()) return;
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    const int before = tabs->count();
    for (std::wstring& name : names) {
        if (name.empty()) continue;
        // With one kind of slash "sub\a" and "sub/a" are the same key, so the script cannot get
        // two tabs with separate texts.
        std::replace(name.begin(), name.end(), L'\\', L'/');
        if (FindScript(name)) continue;
        // The record is made before its tab: adding the first tab to an empty tab widget makes it
        // current, and the tab switch looks the record up.
        ScriptInfo& record = ScriptRecord(name);
        record.m_tabIndex = tabs->count();
        tabs->addTab(new QWidget(tabs), QString::fromStdWString(name));
    }
    for (int index = before; index < tabs->count(); ++index) SetTabColour(index, true);
    const QString first = QString::fromStdWString(names.front());
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) == first) {
            tabs->setCurrentIndex(index);
            break;
        }
    }
    saveScriptList();
}

void MainWindowCtrl::OpenScriptList(const std::vector<std::wstring>& names) {
    const QString data = ScriptDataDirectory();
    std::vector<std::wstring> accepted;
    // Each name is a copy, so its slashes can be changed here. The refusal check then judges the
    // name in the form in which openScripts will use it.
    for (std::wstring name : names) {
        if (name.empty()) continue;
        std::replace(name.begin(), name.end(), L'\\', L'/');
        // The list may come with a project from someone else, and a save writes to each name.
        if (const char* reason = ScriptListNameRefusal(data, name)) {
            KMR_LOG_WARNING(L"[MainWindowCtrl::OpenScriptList] script name refused: '{}' ({})", name,
                            NHelper::Utf8ToWString(reason));
            continue;
        }
        accepted.push_back(name);
    }
    openScripts(std::move(accepted));
}

void MainWindowCtrl::OpenStartScript() {
    const NHelperXML::Section settings = NHelperXML::getConfigSettings();
    // A missing attribute reads as an empty string, which the next test treats like a missing
    // start script.
    const std::wstring name = NHelper::Utf8ToWString(settings.first.attribute("InitialScript").as_string());
    // A project whose start script is missing starts as before, without a box about it.
    if (name.empty() || !QFileInfo(ScriptFilepathOf(ScriptDataDirectory(), QString::fromStdWString(name))).isFile()) {
        return;
    }
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    const int before = tabs->count();
    OpenScriptList({name});
    // An unchanged count means the name was refused or already open. The cursor is then left
    // alone, so that a script the user had open does not jump.
    if (tabs->count() == before) return;
    ShowFirstDialogue();
}

// Goes through the shown script from the top and stops at the first line that opens a dialogue.
// Without such a line the cursor stays where it is.
void MainWindowCtrl::ShowFirstDialogue() {
    CodeEditor* editor = _ui()->script_editor;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        if (!OpensDialogue(block.text())) continue;
        // The cursor's line is the one the preview shows.
        editor->setTextCursor(QTextCursor(block));
        editor->ensureCursorVisible();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading and saving

bool MainWindowCtrl::readScript(int index, bool show) {
    // Loads the file of a tab into its record, and into the editor only if show is set, since the
    // one editor may be showing another tab. Returns false only if the file was not found; a file
    // that is not UTF-8 counts as read but becomes read-only.
    Ui_MainWindow& form = *_ui();
    const QString path = getTabFilepath(index);
    CStringMgr& strings = CStringMgr::GetInstance();
    const ScriptFileRead read = ReadScriptFile(path);
    // The record stays untouched here, so a script that was never loaded keeps m_loaded false and
    // the next switch to its tab tries the file again.
    if (!read.found) {
        ShowMascotMessage(_mainWindow, 1, Text(strings.getEditorString(L"kmr_alarm_readScript_error"), path),
                          QMessageBox::Ok);
        if (show) {
            form.script_editor->setReadOnly(false);
            form.script_editor->setPlainText(QString());
        }
        return false;
    }
    const std::wstring name = form.kmr_scriptTabs->tabText(index).toStdWString();
    ScriptInfo& record = ScriptRecord(name);
    // The record gets the text before the editor does, so that handle_textChanged finds both equal
    // and does not take the loading for an edit.
    record.m_content = read.text;
    record.m_savedText = read.text;
    record.m_saved = true;
    record.m_loaded = true;
    record.m_readOnly = !read.validUtf8;
    record.m_format = read.format;
    record.m_diskState = read.state;
    // A refusal to reload applied to an older version of the file and ends with this reading.
    record.m_declinedDiskState = {};
    if (record.m_readOnly) {
        // Decoding turned the bad bytes into replacement characters; a save would write those.
        ShowMascotMessage(_mainWindow, 1, Text(strings.getEditorString(L"kmr_alarm_readScript_not_utf8"), path),
                          QMessageBox::Ok);
    }
    if (show) {
        form.script_editor->setReadOnly(record.m_readOnly);
        form.script_editor->setPlainText(read.text);
    }
    if (!_fileWatcher->files().contains(path)) _fileWatcher->addPath(path);
    SetTabColour(index, true);
    return true;
}

// Writes the record's text to the tab's file and tells whether the script is saved afterwards.
// Without force an unmodified script returns true at once and the file is not touched. A missing
// file is reported but then written anew. Either question below, answered with anything but Yes,
// leaves file and record as they were.
bool MainWindowCtrl::saveScript(int index, bool force) {
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    if (tabs->count() == 0) return false;
    const QString path = getTabFilepath(index);
    const std::wstring name = tabs->tabText(index).toStdWString();
    auto script_info_iter = _editorInfo.m_scripts.find(name);
    if (!(script_info_iter != _editorInfo.m_scripts.end())) {
        KMR_CHECK(script_info_iter != _editorInfo.m_scripts.end());
        return false;
    }
    ScriptInfo& record = script_info_iter->second;
    if (record.m_saved && !force) return true;

    CStringMgr& strings = CStringMgr::GetInstance();
    if (record.m_readOnly) {
        ShowMascotMessage(_mainWindow, 1, Text(strings.getEditorString(L"kmr_alarm_readScript_not_utf8"), path),
                          QMessageBox::Ok);
        return false;
    }
    const ScriptFileState onDisk = ScriptFileStateOf(path);
    if (!onDisk.exists) {
        ShowMascotMessage(_mainWindow, 1, Text(strings.getEditorString(L"kmr_alarm_saveScript_error_noexist"), path),
                          QMessageBox::Ok);
    } else {
        // An empty tab over a file that has content is more likely an accident than a wish, so it
        // needs a Yes. If the file is empty too, nothing can be lost and nothing is asked.
        if (record.m_content.isEmpty() && onDisk.size != 0 &&
            ShowMascotMessage(_mainWindow, 0, Text(strings.getEditorString(L"kmr_alarm_saveScript_overwrite_blank"), path),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return false;
        }
        // Another program wrote the file since this tab read it and the author kept the tab's
        // text: overwriting that version is the author's call.
        if (record.m_diskState.exists && !onDisk.SameContent(record.m_diskState) &&
            ShowMascotMessage(_mainWindow, 0,
                              Text(strings.getEditorString(L"kmr_alarm_saveScript_changed_on_disk"), path),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return false;
        }
    }

    // Our own write is no outside change.
    _fileWatcher->removePath(path);
    ScriptFileState written;
    const bool saved = WriteScriptFile(path, record.m_content, record.m_format, &written);
    if (saved) {
        KMR_LOG_INFO(L"Saved file: '{}'", path.toStdWString());
        // Keeping the state of what was just written lets AskExternalChange recognise a late
        // watcher event for this save as the same content, and spares the next save the question
        // about outside changes.
        record.m_diskState = written;
        record.m_declinedDiskState = {};
        record.m_savedText = record.m_content;
        record.m_loaded = true;
        SetTabColour(index, true);
        // Removed only after a successful write; after a failed one the journal still holds the
        // text.
        _recovery->Remove(name);
    } else {
        ShowMascotMessage(_mainWindow, 1, Text(strings.getEditorString(L"kmr_alarm_saveScript_error_commit"), path),
                          QMessageBox::Ok);
    }
    // Watching resumes after the write, whether it succeeded or not. The test is there because a
    // failed write to a missing file leaves nothing to watch.
    if (QFileInfo::exists(path)) _fileWatcher->addPath(path);
    QueueCacheRefresh(name);
    // A forced save that fails therefore turns even an unmodified script into an unsaved one.
    record.m_saved = saved;
    return saved;
}

bool MainWindowCtrl::HasUnsavedScripts() const {
    for (const auto& [name, record] : _editorInfo.m_scripts) {
        // Read-only records are passed over because saveScript refuses them, so asking the user to
        // save them would lead nowhere.
        if (!record.m_saved && !record.m_readOnly) return true;
    }
    return false;
}

bool MainWindowCtrl::saveAllScripts() {
    bool all = true;
    // saveScript stands on the left of && so that it runs for each tab. The other way round, the
    // first failure would leave the later tabs unsaved. With no tabs the result is true.
    for (int index = 0; index < _ui()->kmr_scriptTabs->count(); ++index) all = saveScript(index, false) && all;
    return all;
}

// The engine keeps a cached copy of each script it read; after a save (or a failed one, which
// costs nothing) it must read the file again. The path is built as the live preview builds it,
// never through the script path builder, which would expand variables in the tab name.
void MainWindowCtrl::QueueCacheRefresh(const std::wstring& name) {
    CoreConnector* connector = CoreConnector::GetInstanceOrNull();
    if (!connector) return;
    // An empty path means the tab name has no project path, and there is nothing to refresh.
    const std::wstring path = KmrCoreConnector::ScriptProjectPathOfTab(name);
    if (path.empty()) return;
    connector->QueueScriptCacheRefresh(path);
}

// Asks about unsaved text first, and only then takes away the tab, the record, the journal entry
// and the watch, in that order. Cancel, or closing the question, changes nothing but the journal.
void MainWindowCtrl::handle_tabClose(int index) {
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    const std::wstring name = tabs->tabText(index).toStdWString();
    ScriptInfo* record = FindScript(name);
    if (!record) return;
    if (!record->m_saved) {
        // Journalled before the question opens, so the text survives if the program ends while the
        // box waits for an answer.
        JournalModifiedScripts();
        const int answer = ShowMascotMessage(
            _mainWindow, 1,
            NHelper::SafeFormat(CStringMgr::GetInstance().getEditorString(L"kmr_alarm_handle_tabClose_not_saved"), name),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            // A failed save keeps the tab, and with it the only copy of the text.
            if (!saveScript(index, true)) return;
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    const QString path = getTabFilepath(index);
    QWidget* page = tabs->widget(index);
    tabs->removeTab(index);
    delete page;
    _editorInfo.m_scripts.erase(name);
    // Only now: the tab switch that removing the tab ran journals every modified record.
    _recovery->Remove(name);
    _fileWatcher->removePath(path);
    // Comes after the record is erased, because the stored list is built from the records and
    // would otherwise still name the closed script.
    saveScriptList();
}

// ---------------------------------------------------------------------------------------------
// Changes made by other programs

void MainWindowCtrl::handle_file_external_change(const QString& path) {
    // Handles one change at a time. Changes reported while a question is open are collected and
    // worked off in this loop, so questions never stack up. A path that belongs to no tab is
    // dropped.
    KMR_LOG_INFO(L"file externally updated: {}", path.toStdWString());
    if (_askingExternalChange) {
        // The question's own event loop delivered it; it is looked at once the answer is in.
        _externalChangesWaiting.push_back(path);
        return;
    }
    _askingExternalChange = true;
    std::vector<QString> waiting{path};
    while (!waiting.empty()) {
        const QString next = waiting.front();
        waiting.erase(waiting.begin());
        QTabWidget* tabs = _ui()->kmr_scriptTabs;
        for (int index = 0; index < tabs->count(); ++index) {
            if (getTabFilepath(index) != next) continue;
            AskExternalChange(index, next);
            break;
        }
        // Repeated reports become one: if B arrives twice while the question about A is open, the
        // list holds B, B and only one B is taken over. The next round then looks at B once.
        for (const QString& later : _externalChangesWaiting) {
            if (std::find(waiting.begin(), waiting.end(), later) == waiting.end()) waiting.push_back(later);
        }
        _externalChangesWaiting.clear();
    }
    _askingExternalChange = false;
}

// Decides what a change on disk means for one tab: a removed file marks the text unsaved, known
// content is ignored, and new content leads to a question. True means that the user chose to
// reload, even if the reading then failed.
bool MainWindowCtrl::AskExternalChange(int index, const QString& path) {
    // A file replaced by a rename drops out of the watcher.
    if (QFileInfo::exists(path) && !_fileWatcher->files().contains(path)) _fileWatcher->addPath(path);
    const std::wstring name = _ui()->kmr_scriptTabs->tabText(index).toStdWString();
    ScriptInfo* record = FindScript(name);
    // A script that was never loaded has no text to compare; it will be read fresh when its tab is
    // shown.
    if (!record || !record->m_loaded) return false;

    const ScriptFileState onDisk = ScriptFileStateOf(path);
    if (!onDisk.exists) {
        // Nothing to reload: the tab keeps the only copy of the text, and a save writes it back.
        KMR_LOG_WARNING(L"file removed by another program; its tab keeps the text: {}", path.toStdWString());
        record->m_saved = false;
        // Without a saved text handle_textChanged cannot find the edits undone, so the script
        // stays unsaved until it is written or read again.
        record->m_savedText.reset();
        SetTabColour(index, false);
        _recoveryTimer->start();
        return false;
    }
    // Several events for one change, or our own write, ask nothing.
    if (onDisk.SameContent(record->m_diskState) || onDisk.SameContent(record->m_declinedDiskState)) return false;

    CStringMgr& strings = CStringMgr::GetInstance();
    std::wstring question;
    if (record->m_saved) {
        question = Text(strings.getEditorString(L"kmr_alarm_handle_file_external_change"), path);
    } else {
        JournalModifiedScripts();
        question = Text(strings.getEditorString(L"kmr_alarm_handle_file_external_change_unsaved"), path);
    }
    // The editor is refilled only if this tab is the one shown. The journal entry goes only after
    // a successful read, since until then it may be the last copy of the edits.
    if (ShowMascotMessage(_mainWindow, 0, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        if (readScript(index, index == _ui()->kmr_scriptTabs->currentIndex())) _recovery->Remove(name);
        return true;
    }
    // The record may have gone while the question was open (its tab closed).
    if (ScriptInfo* kept = FindScript(name)) kept->m_declinedDiskState = onDisk;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The editor and the live preview

bool MainWindowCtrl::ScriptUpdatesEnabled() const {
    // The connector's flag counts while there is a connector, and the local one stands in
    // otherwise. SetScriptUpdatesEnabled writes both, so the setting holds when the connector
    // comes or goes.
    const CoreConnector* connector = CoreConnector::Exists() ? &CoreConnector::GetInstance() : nullptr;
    return connector ? connector->_engineInfo.scriptUpdatesEnabled : _scriptUpdatesEnabledLocal;
}

void MainWindowCtrl::SetScriptUpdatesEnabled(bool enabled) {
    if (CoreConnector* connector = CoreConnector::GetInstanceOrNull()) connector->_engineInfo.scriptUpdatesEnabled = enabled;
    _scriptUpdatesEnabledLocal = enabled;
}

void MainWindowCtrl::SendScriptUpdate(bool force) {
    Ui_MainWindow& form = *_ui();
    const std::wstring name = form.kmr_scriptTabs->tabText(form.kmr_scriptTabs->currentIndex()).toStdWString();
    const std::wstring text = form.script_editor->toPlainText().toStdWString();
    const int line = form.script_editor->textCursor().blockNumber() + 1;
    // A sink, if set, takes the update in place of the connector; with neither, the update is
    // dropped.
    if (scriptUpdateSink) {
        scriptUpdateSink(name, text, line, force);
    } else if (CoreConnector* connector = CoreConnector::GetInstanceOrNull()) {
        connector->UpdateEditorScript(name, text, line, force);
    }
}

void MainWindowCtrl::handle_tabChanged(int index) {
    Ui_MainWindow& form = *_ui();
    const QString name = index < 0 ? QString() : form.kmr_scriptTabs->tabText(index);
    // Tabs are told apart by name, so an index that shifts because another tab was closed does not
    // reload the editor.
    if (name == _editorInfo.m_currentScript) return;
    // The records already hold the previous tab's text, since handle_textChanged copies it at each
    // edit, so nothing has to be fetched from the editor here.
    JournalModifiedScripts();
    _editorInfo.m_currentScript = name;
    KmrCoreConnector::SetEditorScriptDirty(true);
    CodeEditor* editor = form.script_editor;
    if (index < 0) {
        // The last script may have been read-only, and that state must not stay on the empty
        // editor.
        editor->setReadOnly(false);
        editor->setPlainText(QString());
        return;
    }
    const ScriptInfo* record = FindScript(name.toStdWString());
    if (!record || !record->m_loaded) {
        readScript(index, true);
        return;
    }
    CoreConnector* connector = CoreConnector::GetInstanceOrNull();
    // With updates off, the handlers return early while text and cursor are put in. Otherwise the
    // cursor's jump to the top would overwrite m_line before it is read below, and the preview
    // would get half-restored states.
    SetScriptUpdatesEnabled(false);
    if (connector) connector->GetQueue().SetEnabled(false);
    // Taken before the text goes in: replacing the text resets the scroll bar, and the tracker
    // would record that reset for this tab.
    const int scroll = record->m_scrollPos;
    editor->setReadOnly(record->m_readOnly);
    editor->setPlainText(record->m_content);
    editor->verticalScrollBar()->setSliderPosition(scroll);
    // The line counts whole script lines (blocks), as the handlers record it, also with word wrap.
    const QTextBlock block = editor->document()->findBlockByNumber(std::max(record->m_line - 1, 0));
    QTextCursor cursor(editor->document());
    if (block.isValid()) cursor.setPosition(block.position());
    editor->setTextCursor(cursor);
    SetScriptUpdatesEnabled(true);
    // Called by hand because the change signals were ignored above. The text equals the record's,
    // so nothing is marked as modified, and one forced update goes out with text and cursor both
    // in place.
    handle_textChanged();
    if (connector) connector->GetQueue().SetEnabled(true);
}

// Null without a report is the normal case of no tabs or updates switched off. A shown tab without
// a record breaks the rule that they go together, so it is reported under the caller's name.
ScriptInfo* MainWindowCtrl::ShownScriptForUpdate(const char* caller) {
    Ui_MainWindow& form = *_ui();
    if (form.kmr_scriptTabs->count() == 0 || !ScriptUpdatesEnabled()) return nullptr;
    const std::wstring name = form.kmr_scriptTabs->tabText(form.kmr_scriptTabs->currentIndex()).toStdWString();
    auto script_iter = _editorInfo.m_scripts.find(name);
    if (script_iter == _editorInfo.m_scripts.end()) {
        kmr::ReportFailedCheck("script_iter != _editorInfo.m_scripts.end()", __FILE__, __LINE__, caller, std::string());
        kmr::detail::BreakIfDebugging();
        return nullptr;
    }
    return &script_iter->second;
}

// Takes the editor's text into the record and works out whether it is saved. With a saved text
// "abc", typing "d" turns the tab red and starts the timer; deleting it turns the tab blue and
// drops the journal entry. The update is sent even if the text did not change, which the tab
// switch depends on.
void MainWindowCtrl::handle_textChanged() {
    ScriptInfo* record = ShownScriptForUpdate("handle_textChanged");
    if (!record) return;
    Ui_MainWindow& form = *_ui();
    const QString text = form.script_editor->toPlainText();
    if (text != record->m_content && !record->m_readOnly) {
        // Every edit undone (or typed back) leaves the file's text: nothing is left to save.
        const bool saved = record->m_savedText && *record->m_savedText == text;
        SetTabColour(form.kmr_scriptTabs->currentIndex(), saved);
        record->m_content = text;
        record->m_loaded = true;
        if (saved) {
            if (!record->m_saved) _recovery->Remove(record->m_filepath);
            record->m_saved = true;
        } else {
            record->m_saved = false;
            // Starting a running timer begins its wait again, so the journal is written after a
            // pause in typing and not at each key.
            _recoveryTimer->start();
        }
    }
    SendScriptUpdate(true);
}

void MainWindowCtrl::handle_cursorPositionChanged() {
    ScriptInfo* record = ShownScriptForUpdate("handle_cursorPositionChanged");
    if (!record) return;
    record->m_line = _ui()->script_editor->textCursor().blockNumber() + 1;
    SendScriptUpdate(false);
}

// Unlike the text and cursor handlers this one records even while updates are off, which is why
// the tab switch takes m_scrollPos out first.
void MainWindowCtrl::handle_scriptScroll(int value) {
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    if (tabs->count() == 0) return;
    ScriptRecord(tabs->tabText(tabs->currentIndex()).toStdWString()).m_scrollPos = value;
}

void MainWindowCtrl::InsertScriptSnippet(const std::wstring& snippet, Ui_MainWindow* form) {
    CodeEditor* editor = form->script_editor;
    // The tab of a file that is not UTF-8 must stay as read.
    if (editor->isReadOnly()) return;
    const QTextCursor authors = editor->textCursor();
    // Works on a copy so the author's cursor keeps its place in the text. MoveAnchor also drops a
    // copied selection, which insertText would otherwise replace.
    QTextCursor insertAt = authors;
    // The script line (block), not the visual row a wrapped line shows the cursor on.
    insertAt.movePosition(QTextCursor::StartOfBlock, QTextCursor::MoveAnchor);
    insertAt.insertText(QString::fromStdWString(snippet) + QStringLiteral("\n\n"));
    editor->setTextCursor(authors);
}

// ---------------------------------------------------------------------------------------------
// The stored list of open tabs

void MainWindowCtrl::saveScriptList() {
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    // Positions are taken afresh from the tabs, since closing a tab shifts those after it.
    for (int index = 0; index < tabs->count(); ++index) ScriptRecord(tabs->tabText(index).toStdWString()).m_tabIndex = index;
    std::vector<const ScriptInfo*> ordered;
    for (const auto& [name, record] : _editorInfo.m_scripts) ordered.push_back(&record);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ScriptInfo* a, const ScriptInfo* b) { return a->m_tabIndex < b->m_tabIndex; });
    std::wstring joined;
    for (const ScriptInfo* record : ordered) {
        // The comma separates the names, so a name holding one would come back as two. From
        // "main", "b,c" and "end" the stored list is "main,end".
        if (record->m_filepath.find(L',') != std::wstring::npos) {
            KMR_LOG_WARNING(L"[MainWindowCtrl::saveScriptList] '{}' holds a ',' and cannot be kept in the list of "
                            L"open scripts",
                            record->m_filepath);
            continue;
        }
        if (!joined.empty()) joined += L',';
        joined += record->m_filepath;
    }
    update_config_dev_attribute(L"ScriptList", joined);
}

// ---------------------------------------------------------------------------------------------
// The recovery journal

void MainWindowCtrl::SetRecoveryDelay(int milliseconds) { _recoveryTimer->setInterval(milliseconds); }

// Writes all modified texts now, so the waiting timer has nothing left to do and is stopped. A
// script that was never loaded is skipped because its record does not hold the file's text.
void MainWindowCtrl::JournalModifiedScripts() {
    _recoveryTimer->stop();
    for (const auto& [name, record] : _editorInfo.m_scripts) {
        if (!record.m_saved && record.m_loaded && !record.m_readOnly) _recovery->Write(name, record.m_content);
    }
}

void MainWindowCtrl::DiscardRecoveryJournal() {
    // Stopped before clearing, or a timer still running could fill the journal again.
    _recoveryTimer->stop();
    _recovery->Clear();
}

// Offers journalled texts that differ from their files, in one question for all. Refused names and
// texts equal to the file are removed without asking. Anything but Yes drops the rest; after Yes
// the entries stay in the journal, as the texts are still unsaved.
void MainWindowCtrl::OfferRecoveredScripts() {
    const QString data = ScriptDataDirectory();
    std::vector<ScriptRecovery::Entry> offered;
    for (ScriptRecovery::Entry& entry : _recovery->Entries()) {
        if (const char* reason = ScriptListNameRefusal(data, entry.name)) {
            KMR_LOG_WARNING(L"[MainWindowCtrl::OfferRecoveredScripts] recovered script refused: '{}' ({})", entry.name,
                            NHelper::Utf8ToWString(reason));
            _recovery->Remove(entry.name);
            continue;
        }
        const ScriptFileRead file = ReadScriptFile(ScriptFilepathOf(data, QString::fromStdWString(entry.name)));
        if (file.found && file.text == entry.text) {
            _recovery->Remove(entry.name);
            continue;
        }
        offered.push_back(std::move(entry));
    }
    if (offered.empty()) return;

    const std::wstring question = TryFormat(
        CStringMgr::GetInstance().getEditorString(L"kmr_alarm_OfferRecoveredScripts"), static_cast<int>(offered.size()));
    if (ShowMascotMessage(_mainWindow, 0, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        for (const ScriptRecovery::Entry& entry : offered) _recovery->Remove(entry.name);
        return;
    }
    QTabWidget* tabs = _ui()->kmr_scriptTabs;
    for (const ScriptRecovery::Entry& entry : offered) {
        if (!FindScript(entry.name)) openScripts({entry.name});
        int index = 0;
        while (index < tabs->count() && tabs->tabText(index).toStdWString() != entry.name) ++index;
        if (index == tabs->count()) continue;
        // Read first, so the record knows the file as it is now and a save asks nothing more.
        ScriptInfo& record = ScriptRecord(entry.name);
        if (!record.m_loaded) {
            const ScriptFileRead file = ReadScriptFile(getTabFilepath(index));
            record.m_format = file.format;
            record.m_diskState = file.state;
            // With the file's text known, edits that lead back to it mark the script as saved.
            // Without a file there is no such text, and only a save does.
            if (file.found) record.m_savedText = file.text;
            if (file.found && !_fileWatcher->files().contains(getTabFilepath(index))) {
                _fileWatcher->addPath(getTabFilepath(index));
            }
        }
        record.m_content = entry.text;
        record.m_loaded = true;
        record.m_readOnly = false;
        record.m_saved = false;
        SetTabColour(index, false);
        if (index == tabs->currentIndex()) {
            // Shown through the tab switch's restore, so the preview gets the recovered text.
            _editorInfo.m_currentScript.clear();
            // handle_tabChanged returns at once for the name it already shows, which is why the
            // current name is cleared first. Recovered tabs in the background need no call:
            // m_loaded makes the next switch restore the record's text instead of reading the
            // file.
            handle_tabChanged(index);
        }
    }
}

} // namespace KmrEditor

#pragma once
// The controller of the main window: it wires the widgets of the form, keeps their captions in
// the project's language, lists the command file in the commands tab, restores and stores the
// option switches, keeps the script tabs over the one script editor (with the recovery journal
// of their unsaved text), and runs the window's periodic update. Made by start-up once the engine
// runs, destroyed by the window's close before the engine stops; the engine thread never
// reaches it (see CoreConnector). Qt thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/ScriptFile.h"
#include "foundation/Singleton.h"

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace pugi {
class xml_node;
}

namespace KmrEditor {

class MainWindow;
class CommandHelp;
class FindReplaceDialog;
class ScriptRecovery;
struct Ui_MainWindow;

// One open script tab. (Also called by the short names name, text, line, scroll, saved and
// tabIndex.)
struct ScriptInfo {
    // The script name, which is also the tab's text: a path below "Scripts/", or "/Plugins/"
    // and a path below "Plugins/".
    std::wstring m_filepath;
    // The tab's text as the editor last held it; meaningful only once m_loaded is set, so an
    // emptied script stays empty.
    QString m_content;
    // 1-based cursor line and vertical scroll position last seen in this tab.
    int m_line = 0;
    int m_scrollPos = 0;
    // No unsaved edit.
    bool m_saved = true;
    // Position of the tab, rewritten when the list of tabs is stored; -1 until known.
    int m_tabIndex = -1;
    bool m_loaded = false;
    // The file was not valid UTF-8: shown read-only and never written back.
    bool m_readOnly = false;
    ScriptFileFormat m_format;
    // The file as this tab last read or wrote it; a save over anything else asks first.
    ScriptFileState m_diskState;
    // Another program's version the author already declined to reload (asked once).
    ScriptFileState m_declinedDiskState;
};

// Orders script names by UTF-16 code units, as the tabs list them.
struct ScriptNameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

// What the controller keeps of the scripts being edited.
struct EditorInfo {
    // The name of the script the editor shows (also called _shownScriptName).
    QString m_currentScript;
    std::map<std::wstring, ScriptInfo, ScriptNameLess> m_scripts;
    // Macro names currently offered by the script completer; selecting one in the script shows
    // the macros tab. (Also called editorNameSet.)
    std::unordered_set<std::wstring> _completerMacroNames;
};

class MainWindowCtrl : public QObject, public CoreUtility::Singleton<MainWindowCtrl> {
    Q_OBJECT
public:
    // The form must be set up already. Connects the widgets and makes the settings tab current.
    MainWindowCtrl(MainWindow* mainWindow, Ui_MainWindow* form);
    ~MainWindowCtrl() override;

    MainWindowCtrl(const MainWindowCtrl&) = delete;
    MainWindowCtrl& operator=(const MainWindowCtrl&) = delete;

    // Once, right after construction: the interface texts, the read/write folder warning, the
    // command list, the stored script tabs and any text a crash left unsaved, the player camera
    // and the nine switches from "settings_dev.xml". Always true.
    bool init();

    // Every 50 ms: title, play buttons, update-rate line, log view, Qt tasks, preview focus.
    void PeriodicUpdate();

    // Reloads the string file and re-applies every caption and the command list.
    void UpdateStrings();
    void UpdatePreviewStatusLabel();
    void UpdateStrings_command_buttons();
    void UpdateStrings_widgets();

    // Fills CmdComboBox from the command file in the editor's language and maps every name a
    // script may call a command by to the row of its help.
    void BuildCommandIndexMap();

    // The option switches: each stores its key in "settings_dev.xml" and applies the state.
    void handle_MusicPlayCheck(bool checked);
    void handle_BoundingBoxCheck(bool checked);
    void handle_RealtimePreviewCheck(bool checked);
    void handle_ScriptWordWrapCheck(bool checked);
    void handle_DisplayAxesCheck(bool checked);
    void handle_ViewMaskCheck(bool checked);
    void handle_ViewCollidersCheck(bool checked);
    void handle_ViewWaitIconCheck(bool checked);
    void handle_ReleaseCacheOnTabChangeCheck(bool checked);
    void handle_output_clear();

    // File > New Project: asks for a folder, makes a new project in its first free "NewProject"
    // folder, then shows that folder and a message with its path, or the failure message.
    void handle_actionNew_Project() { newProject(); }
    void newProject();

    // Test play (MainWindowCtrlPlay.cpp): 0 stop, 1 pause, 2 play or continue. Waits for the
    // engine, then fits the editor to the new state; `force` skips CanTogglePlay.
    void TogglePlay(int wanted, bool force);
    // False, with the reason shown or logged, while an engine box waits for an answer or an
    // insert-command preview object lives.
    bool CanTogglePlay();
    // The engine error box's "yes": stops test play although that box is still open.
    void StopTestPlayForced();
    // F5: starts test play from the current line (asking to turn the real-time preview on
    // first when it is off), stops it, or continues a paused one.
    void OnPlayOnOff();
    // All insert-command buttons at once; they are off while test play runs.
    void SetInsertButtonsEnabled(bool enabled);

    // The commands tab. Shows the help of the command file's entry at `index` in the editor
    // language (English when the entry has none); -1 (an emptied list) changes nothing.
    void handle_commands_index_update(int index);
    // Opens the whole command reference: online for "jap", else the project's command file.
    // (Also called handle_cmd_search.)
    void openCommandReference();
    // A link of the help panel; only web addresses are opened.
    void openCommandHelpLink(const QString& link);
    // Selects the row in the command list (which shows its help) and shows the commands tab.
    void ShowCommandHelp(int row);
    void ShowMacrosTab();

    // Script tabs and files (MainWindowCtrlScripts.cpp, ScriptDialogs.cpp).
    // Registers the names not open yet, adds their tabs, makes the first name's tab current and
    // stores the list. Backslashes become slashes.
    void openScripts(std::vector<std::wstring> names);
    // The stored "ScriptList": names outside the scripts and plug-ins folders, or of other file
    // types, are logged and skipped; then as openScripts. (Also called OpenScriptList.)
    void OpenScriptList(const std::vector<std::wstring>& names);
    // Reads the tab's file into its record (and the editor when `show`); false when missing.
    bool readScript(int index, bool show);
    // Writes the tab's text when it has unsaved edits or `force`; false when nothing was
    // written because it failed or the author declined.
    bool saveScript(int index, bool force);
    // Every tab with unsaved edits; false when any save failed or was declined.
    bool saveAllScripts();
    void saveScriptList();
    QString getTabFilepath(int index) const;
    void handle_tabClose(int index);
    void handle_tabChanged(int index);
    void handle_textChanged();
    void handle_cursorPositionChanged();
    // (Also called handle_scrollChanged.)
    void handle_scriptScroll(int value);
    void handle_file_external_change(const QString& path);
    void handle_BtnNewScript();
    void handle_BtnOpenScript();
    bool is_valid_filename(const std::wstring& name, QWidget* parent);
    // Puts `snippet` and an empty line above the whole script line of the cursor; the cursor
    // and its selection stay on the same text.
    void InsertScriptSnippet(const std::wstring& snippet, Ui_MainWindow* form);
    // The recovery journal: writes every modified tab's text now; drops every entry (the author
    // chose not to save at close); offers the entries left by a crash (after the stored list).
    void JournalModifiedScripts();
    void DiscardRecoveryJournal();
    void OfferRecoveredScripts();
    // Idle time after the last edit before the journal is written.
    void SetRecoveryDelay(int milliseconds);
    QFileSystemWatcher& FileWatcher() { return *_fileWatcher; }
    // Where the text and cursor handlers send the live preview's updates; empty sends them to
    // CoreConnector::UpdateEditorScript. Tests record them here.
    std::function<void(const std::wstring& name, const std::wstring& text, int line, bool force)> scriptUpdateSink;

    // Find and replace (MainWindowCtrlFind.cpp). The menu action: a dialog over the log view
    // when it has the keyboard focus (it cannot replace), else over the script editor. A dialog
    // that is the active window is only shown again; any other is replaced by a new one.
    void handle_action_find_replace();
    // Closes the live preview's gate while a replace-all edits the script, so that its edits are
    // not sent on the way; the dialog then sends the result once through handle_textChanged.
    void HoldScriptUpdates(bool hold);
    // Owned here and deleted with the controller; a child of the main window so that it stays
    // above it, which is why it is watched: the window may take it down first.
    QPointer<FindReplaceDialog> _findReplaceDialog;

    // The form; a failed check "ui" when there is none.
    Ui_MainWindow* _ui() const;

    // One connection made at construction: its row in the wiring order, sender and signal.
    struct WiringRow {
        int row;
        std::string sender;
        std::string signal;
        bool operator==(const WiringRow&) const = default;
    };
    const std::vector<WiringRow>& Wiring() const { return _wiring; }

    // Every name a script may call a command by, to the row of its help (also called
    // commandIndexMap).
    std::unordered_map<std::wstring, int> _commandIndexMap;
    // Row of CmdComboBox whose entry refers to the free-camera usage page.
    int _freeCameraHelpIndex = 0;
    EditorInfo _editorInfo;
    Ui_MainWindow* ui;
    MainWindow* _mainWindow;

private:
    // The switches share one path: store the key, then apply.
    void StoreAndApplySwitch(std::size_t index, bool checked);
    // Sets the nine boxes from "EditorSettings" (a box that changes runs its handler).
    void RestoreSwitches(const pugi::xml_node& settings);
    void AppendLog(const QString& text);

    // The command file's help, read again only when the file, language or vocabulary changed.
    const CommandHelp* CurrentCommandHelp();

    // Script tabs.
    ScriptInfo& ScriptRecord(const std::wstring& name);
    ScriptInfo* FindScript(const std::wstring& name);
    void SetTabColour(int index, bool saved);
    void SendScriptUpdate(bool force);
    // The shown tab's record when the live preview's gate is open; a tab without one is a failed
    // check reported for `caller`.
    ScriptInfo* ShownScriptForUpdate(const char* caller);
    bool ScriptUpdatesEnabled() const;
    void SetScriptUpdatesEnabled(bool enabled);
    void QueueCacheRefresh(const std::wstring& name);
    bool AskExternalChange(int index, const QString& path);
    std::unique_ptr<QFileSystemWatcher> _fileWatcher;
    std::unique_ptr<ScriptRecovery> _recovery;
    std::unique_ptr<QTimer> _recoveryTimer;
    // The gate of the live preview when no connector exists.
    bool _scriptUpdatesEnabledLocal = true;
    // A change question is open; events meanwhile are handled after it.
    bool _askingExternalChange = false;
    std::vector<QString> _externalChangesWaiting;

    std::vector<WiringRow> _wiring;
    std::shared_ptr<const CommandHelp> _commandHelp;
    // Computed on the first update and kept: the title's folder and the play-button suffix.
    bool _firstUpdateDone = false;
    std::wstring _workingDirectory;
};

} // namespace KmrEditor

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
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/ScriptFile.h"
#include "foundation/Singleton.h"
#include "foundation/Vector2.h"

class QFileSystemWatcher;
class QIntValidator;
class QTimer;
class QWidget;

namespace pugi {
class xml_node;
}

namespace KmrCoreConnector {
struct FreeCameraStatus;
}

namespace KmrEditor {

class MainWindow;
class CommandHelp;
class FindReplaceDialog;
class ScriptRecovery;
struct CommandCatalog;
struct InsertCommandRow;
using KmrCoreConnector::FreeCameraStatus;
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
    // No unsaved edit: the text is the one on disk (edits undone count as none).
    bool m_saved = true;
    // The text as this tab last read or wrote its file; none while the file is gone. The tab is
    // saved exactly when m_content equals it.
    std::optional<QString> m_savedText;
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
    // Of those, the ones the macros put into the completer's list themselves: only these are
    // removed again, never a command's own word that a macro shares.
    std::unordered_set<std::wstring> _completerMacroWords;
    // The preview-area size (width, height) for a window that fills the screen; a component of
    // 0 means none is remembered.
    CoreMath::Vector2<float> m_maximisedPreviewSize{0.0f, 0.0f};
};

class MainWindowCtrl : public QObject, public CoreUtility::Singleton<MainWindowCtrl> {
    Q_OBJECT
public:
    // The Qt thread's, not the engine's: outside the engine-thread guard.
    static constexpr bool kAnyThreadSingleton = true;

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
    // (Also called clearOutput.)
    void handle_output_clear();

    // File > New Project: asks for the project's name and a folder, makes the project in the
    // first free folder of that name there, starts the new project's own editor on it and says
    // where it is; or says why it did not.
    void handle_actionNew_Project() { newProject(); }
    void newProject();

    // Game > Deploy (MainWindowCtrlPublish.cpp): runs the publish dialog modally over the window.
    void handle_action_deploy();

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

    // Menu actions (MainWindowCtrlSettings.cpp). The reload puts the preview back at the first
    // line, releases what nothing uses and reads the script again up to the cursor; nothing
    // happens during test play, without a tab or while the live preview's gate is closed.
    void handle_reload_resources();
    // The settings dialog; when saved, the engine takes the new command table, resolution and
    // settings (waited for), then the captions, completer and highlighting follow the language.
    void handle_settings();
    // The help menu's pages, local files beside the editor (HelpAddresses.h); a missing one is
    // named in a message.
    void openHelpPage(const char* file, const char* section = nullptr);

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
    // Opens the novel's start script (the "InitialScript" setting) with the cursor, and so the
    // preview, on its first line of dialogue; nothing when the setting names no usable script.
    void OpenStartScript();
    // Puts the cursor of the script shown on its first line of dialogue, so the preview shows the
    // novel there; a script without dialogue keeps its cursor.
    void ShowFirstDialogue();
    // Reads the tab's file into its record (and the editor when `show`); false when missing.
    bool readScript(int index, bool show);
    // Writes the tab's text when it has unsaved edits or `force`; false when nothing was
    // written because it failed or the author declined.
    bool saveScript(int index, bool force);
    // Every tab with unsaved edits; false when any save failed or was declined.
    bool saveAllScripts();
    // True when some tab holds edits that were not saved (read-only tabs never do).
    bool HasUnsavedScripts() const;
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
    // ---- information panels (MainWindowCtrlInfo.cpp) ----
    // When a new snapshot or a search asks for it and no engine job waits: rebuilds the
    // engine-state panels if the connector's mutex is free now; otherwise the next update
    // tries again. Never waits.
    void UpdateInfoPanels();
    // The search fields: a valid pattern redraws the panels from the current snapshot.
    void handle_objsearch_changed(const QString& text);
    void handle_varsearch_changed(const QString& text);
    // A search asked for a redraw that has not happened yet.
    bool _panelsRedrawWanted = false;

    // Preview size (MainWindowCtrlPreview.cpp). The preview area is pane 2 of
    // splitter_preview_width by pane 1 of splitter_preview_height less the header row.
    CoreMath::Vector2<float> GetPreviewSize() const;
    // Moves the splitter handles; a pane left without room gets 0.
    void SetPreviewSize(CoreMath::Vector2<float> size);
    // The back-buffer size times `scale`.
    void SetPreviewScale(CoreMath::Vector2<float> scale);
    // The window's state changed: a maximised window gets the remembered preview size, or the
    // largest automatic scale that fits and leaves the script column a third of the width when
    // maximised from the normal state. Applied again once the window has its new size (the
    // window system may report the state before the size).
    void ApplyMaximisedPreviewSize(int oldState, int newState);
    // The window's size changed: finishes a maximise whose size had not arrived yet.
    void OnWindowResized();
    // Each repaint, before the periodic update: remembers the preview size while the window
    // fills the screen, and places the window once at start-up ("StartMaximised").
    void TrackPreviewSize();
    // At a close request, before the question: stores the remembered size, when there is one,
    // and the two splitters as they are.
    void StoreMaximisedPreviewSize();
    // At start-up: the splitters as the last close left them, in proportion to the window now.
    void RestoreSplitters(const pugi::xml_node& settings);

    // Cameras and the free-camera tab (MainWindowCtrlCamera.cpp). Camera changes are jobs on the
    // engine queue; what the tab shows comes from the status record.
    void handle_camera_player();
    void handle_camera_free();
    void handle_freecamera_reset();
    // Only text the field's validator accepts is sent; anything else waits for more typing.
    void handle_freecamera_speed_edit(const QString& text);
    // (Also called handle_freecamera_toplayer.) The free camera takes the scene camera's pose.
    void moveFreeCameraToPlayer();
    // (Also called handle_freecamera_apply.) Inserts the free camera's pose as a script line
    // above the cursor's line.
    void applyFreeCameraToScript();
    // The pose as one script line of four camera commands, by their current names.
    static std::wstring FreeCameraPoseLine(const CommandCatalog* catalog, const FreeCameraStatus& status);
    void update_info_freecamera(const FreeCameraStatus& status);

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

    // ---- insert-command column (InsertCommandSlots.cpp, table in InsertCommand.h) ----
    // A press of the row's button (also called handle_btn_cmd_<x>): asks for its files, then
    // writes its snippet above the cursor's line; a picker cancelled or refused writes nothing.
    // A snippet with a new object name is written at the next update, once the engine thread
    // has given the scene's names. An object button first puts its object into the preview
    // (InsertPreview.h) and writes its lines after the author's confirming click.
    void handle_btn_cmd(const InsertCommandRow& row);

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
    // Preview size and free camera.
    // The speed field's validator and the engine's speed, filled without running its handler.
    void SetUpSpeedField(Ui_MainWindow& form);
    void PlaceWindowAtStart();
    QIntValidator* _speedValidator = nullptr;
    // Reads the remembered maximised size from the settings, once.
    void LoadMaximisedPreviewSize();
    void SizeMaximisedPreview(int oldState);
    bool WindowFillsScreen() const;
    // Maximised, full screen or filling the available area: what the next start should bring back.
    bool WindowIsMaximised() const;
    // Moves the handle between the preview and the script so that the script column has at least
    // its share of the width.
    void KeepScriptColumnShare();
    bool _splittersRestored = false;
    bool _maximisedSizeLoaded = false;
    bool _startPlacementDone = false;
    // A maximise, by the state it came from, waiting for the window's new size.
    std::optional<int> _maximiseFrom;
    // Computed on the first update and kept: the title's folder and the play-button suffix.
    bool _firstUpdateDone = false;
    std::wstring _projectFolder;
};

} // namespace KmrEditor

#pragma once
// The controller of the main window: it wires the widgets of the form, keeps their captions in
// the project's language, lists the command file in the commands tab, restores and stores the
// option switches, and runs the window's periodic update. Made by start-up once the engine
// runs, destroyed by the window's close before the engine stops; the engine thread never
// reaches it (see CoreConnector). Qt thread only.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>

#include "foundation/Singleton.h"

namespace pugi {
class xml_node;
}

namespace KmrEditor {

class MainWindow;
class CommandHelp;
struct Ui_MainWindow;

// What the controller keeps of the scripts being edited.
struct EditorInfo {
    // Macro names currently offered by the script completer; selecting one in the script shows
    // the macros tab. (Also called editorNameSet.)
    std::unordered_set<std::wstring> _completerMacroNames;
    // Of those, the ones the macros put into the completer's list themselves: only these are
    // removed again, never a command's own word that a macro shares.
    std::unordered_set<std::wstring> _completerMacroWords;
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
    // command list, the player camera and the nine switches from "settings_dev.xml". Always true.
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

    std::vector<WiringRow> _wiring;
    std::shared_ptr<const CommandHelp> _commandHelp;
    // Computed on the first update and kept: the title's folder and the play-button suffix.
    bool _firstUpdateDone = false;
    std::wstring _workingDirectory;
};

} // namespace KmrEditor

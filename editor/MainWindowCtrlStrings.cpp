// The interface texts of the main window: every caption comes by key from the editor string
// file, the insert-command buttons are named after the commands in the project's language.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/InsertCommand.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "editorlink/EditorLink.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

// Puts the interface texts on the main window's widgets and can be run again whenever the language
// changes. UpdateStrings first loads the editor string file, from which the captions are then
// looked up by key, and goes on to the preview's status line, the command buttons and the fixed
// captions. The buttons also need the command catalog from the connector. If the string file or
// the catalog is not available, a failed check is reported and the captions concerned stay as they
// are.
void ReportCheck(const char* condition, const char* function) {
    kmr::ReportFailedCheck(condition, __FILE__, __LINE__, function, std::string());
    kmr::detail::BreakIfDebugging();
}

// Looks the key up at each call and keeps nothing, so a caption follows the string file loaded
// last.
QString Text(const wchar_t* key) { return CStringMgr::GetInstance().getEditorQString(key); }

} // namespace

// Loading must come first because everything after it reads from the string file. handle_settings
// calls this after the engine has taken the new settings, so that the command buttons find the
// catalog already refreshed.
void MainWindowCtrl::UpdateStrings() {
    if (!CStringMgr::GetInstance().LoadEditorStringFile()) {
        ReportCheck("CStringMgr::GetInstance().LoadEditorStringFile()", "UpdateStrings");
        return;
    }
    UpdatePreviewStatusLabel();
    BuildCommandIndexMap();
    UpdateStrings_command_buttons();
    UpdateStrings_widgets();
}

// Chooses colour and text by rank: the free camera first, then a paused test play, then a running
// one, then the default. With the free camera on during a paused test play the label is red and
// shows the free camera's text, not the paused one. A pause outside test play is not shown.
void MainWindowCtrl::UpdatePreviewStatusLabel() {
    Ui_MainWindow& form = *_ui();
    const bool playing = KmrCoreConnector::IsTestPlaying();
    const wchar_t* colour = L"blue";
    const wchar_t* key = L"PreviewMsg_Default";
    if (form.km_camera_free->isChecked()) {
        colour = playing ? L"red" : L"blue";
        key = playing ? L"PreviewMsg_FreeCamera_gameplaymode" : L"PreviewMsg_FreeCamera_editmode";
    } else if (playing && KmrCoreConnector::IsEnginePaused()) {
        colour = L"purple";
        key = L"PreviewMsg_PausedMode";
    } else if (playing) {
        colour = L"red";
        key = L"PreviewMsg_PlayMode";
    }
    form.preview_footer->setStyleSheet(
        QString::fromStdWString(L"QLabel { background-color : white; color : " + std::wstring(colour) +
                                L"; border: 2px solid #A9A9A9 }"));
    form.preview_footer->setText(Text(key));
}

void MainWindowCtrl::UpdateStrings_command_buttons() {
    // The catalog is the Qt thread's copy of the engine's command table.
    const auto catalog = CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr;
    // An empty catalog is treated like a missing one, since it would give the buttons no names.
    if (!catalog || catalog->acceptedNames.empty()) {
        ReportCheck("kmr::CCommandMgr::Exists()", "UpdateStrings_command_buttons");
        return;
    }
    Ui_MainWindow& form = *_ui();
    // A row with a captionKey takes its text from the string file; a row without one shows the
    // command's own name from the catalog. The row holds its button as a pointer to a form member,
    // so one loop serves all rows and a new button needs only a new row.
    for (const InsertCommandRow& row : InsertCommandRows()) {
        const QString caption =
            row.captionKey ? Text(row.captionKey) : QString::fromStdWString(catalog->Name(row.captionCommand));
        (form.*row.button)->setText(caption);
    }
}

// Tabs and columns are addressed by fixed numbers that must match the form. If a tab were put in
// before number 3 there, the captions from 3 on would each land one tab too early, with no error
// reported.
void MainWindowCtrl::UpdateStrings_widgets() {
    Ui_MainWindow& f = *_ui();
    const auto title = [](QMenu* menu, const wchar_t* key) { menu->setTitle(Text(key)); };
    // Generic because actions, buttons, labels and check boxes share no base class with setText.
    // Menus need the separate helper above, as their caption is a title.
    const auto text = [](auto* widget, const wchar_t* key) { widget->setText(Text(key)); };
    const auto tab = [&f](int index, const wchar_t* key) { f.preview_tab->setTabText(index, Text(key)); };
    const auto header = [](QTreeWidget* tree, int column, const wchar_t* key) {
        tree->headerItem()->setText(column, Text(key));
    };

    title(f.menuFile, L"menuFile");
    // newProject uses the same key for the title of its name box, so a changed text shows in both
    // places.
    text(f.actionNew_Project, L"actionNew_Project");
    text(f.actionSave_Current_Script, L"actionSave_Current_Script");
    text(f.actionClose_Project, L"actionClose_Project");
    title(f.menuView, L"menuView");
    title(f.menuPreview_Scale, L"menuPreview_Scale");
    title(f.menuEdit, L"menuEdit");
    text(f.action_find_replace, L"action_find_replace");
    title(f.menuGame, L"menuGame");
    text(f.action_play_on_off, L"action_play_on_off");
    text(f.action_reload_resources, L"action_reload_resources");
    text(f.action_settings, L"action_settings");
    text(f.action_deploy, L"action_deploy");
    title(f.menuHelp, L"menuHelp");
    text(f.action_link_dervani_channel, L"action_link_dervani_channel");
    text(f.btn_newscript, L"btn_newscript");
    text(f.btn_openscript, L"btn_openscript");
    text(f.km_camera_view_type, L"km_camera_view_type");
    text(f.km_camera_player, L"km_camera_player");
    text(f.km_camera_free, L"km_camera_free");

    tab(0, L"tab_main_settings");
    text(f.RealtimePreviewCheck, L"RealtimePreviewCheck");
    text(f.BoundingBoxCheck, L"BoundingBoxCheck");
    text(f.MusicPlayCheck, L"MusicPlayCheck");
    text(f.DisplayAxesCheck, L"DisplayAxesCheck");
    text(f.ViewMaskCheck, L"ViewMaskCheck");
    text(f.ViewCollidersCheck, L"ViewCollidersCheck");
    text(f.ViewWaitIconCheck, L"ViewWaitIconCheck");
    text(f.ScriptWordWrapCheck, L"ScriptWordWrapCheck");
    text(f.ReleaseCacheOnTabChangeCheck, L"ReleaseCacheOnTabChangeCheck");

    tab(1, L"tab_main_commands");
    text(f.cmd_search, L"cmd_search");

    // Column 4 of the script tree has no key and keeps the form's caption.
    tab(2, L"tab_main_scripts");
    header(f.kmr_script_tree, 0, L"kmr_script_tree_id");
    header(f.kmr_script_tree, 1, L"kmr_script_tree_name");
    header(f.kmr_script_tree, 2, L"kmr_script_tree_line");
    header(f.kmr_script_tree, 3, L"kmr_script_tree_state");
    // The six trees with a creation column share this one key, so its text has to suit all of
    // them.
    header(f.kmr_script_tree, 5, L"kmr_objs_tree_created_at");

    tab(3, L"tab_main_screenspaces");
    header(f.kmr_screen_tree, 0, L"kmr_screen_tree_level");
    header(f.kmr_screen_tree, 1, L"kmr_screen_tree_name");
    header(f.kmr_screen_tree, 2, L"kmr_screen_tree_release_on_return_to_main");
    header(f.kmr_screen_tree, 3, L"kmr_objs_tree_created_at");

    tab(4, L"tab_main_macros");
    header(f.kmr_macro_tree, 0, L"kmr_macro_tree_target");
    header(f.kmr_macro_tree, 1, L"kmr_macro_tree_result");
    header(f.kmr_macro_tree, 2, L"kmr_objs_tree_created_at");

    tab(5, L"tab_main_objs");
    text(f.objsearch_label, L"objsearch_label");
    header(f.kmr_objs_tree, 0, L"kmr_objs_tree_name");
    header(f.kmr_objs_tree, 1, L"kmr_objs_tree_type");
    header(f.kmr_objs_tree, 2, L"kmr_objs_tree_center_x");
    header(f.kmr_objs_tree, 3, L"kmr_objs_tree_center_y");
    header(f.kmr_objs_tree, 4, L"kmr_objs_tree_center_r");
    header(f.kmr_objs_tree, 5, L"kmr_objs_tree_screenspace");
    header(f.kmr_objs_tree, 6, L"kmr_objs_tree_created_at");

    tab(6, L"tab_main_vars");
    text(f.varsearch_label, L"varsearch_label");
    header(f.kmr_var_tree, 0, L"kmr_var_tree_name");
    header(f.kmr_var_tree, 1, L"kmr_var_tree_value");
    header(f.kmr_var_tree, 2, L"kmr_var_tree_type");
    header(f.kmr_var_tree, 3, L"kmr_objs_tree_created_at");

    tab(7, L"tab_main_inputs");
    header(f.kmr_keytrigger_tree, 0, L"kmr_keytrigger_tree_key");
    header(f.kmr_keytrigger_tree, 1, L"kmr_keytrigger_tree_condition");
    header(f.kmr_keytrigger_tree, 2, L"kmr_keytrigger_tree_command");
    header(f.kmr_keytrigger_tree, 3, L"kmr_keytrigger_tree_state");
    header(f.kmr_keytrigger_tree, 4, L"kmr_objs_tree_created_at");

    // This tree has no creation column; its five columns end with the command.
    tab(8, L"tab_main_collisions");
    header(f.kmr_collision_tree, 0, L"kmr_collision_tree_groupa");
    header(f.kmr_collision_tree, 1, L"kmr_collision_tree_groupb");
    header(f.kmr_collision_tree, 2, L"kmr_collision_tree_type");
    header(f.kmr_collision_tree, 3, L"kmr_collision_tree_pluscondition");
    header(f.kmr_collision_tree, 4, L"kmr_collision_tree_command");

    tab(9, L"tab_main_freecamera");
    text(f.kmr_freecamera_speed_label, L"kmr_freecamera_speed_label");
    text(f.kmr_freecamera_toplayer, L"kmr_freecamera_toplayer");
    text(f.kmr_freecamera_apply, L"kmr_freecamera_apply");
    text(f.kmr_freecamera_reset, L"kmr_freecamera_reset");
    header(f.kmr_freecamera_properties, 0, L"kmr_freecamera_properties_attribute");
    header(f.kmr_freecamera_properties, 1, L"kmr_freecamera_properties_value");

    // The last of the eleven tabs, numbered 0 to 10. A tab added to the form after it keeps the
    // form's caption until it gets a line here.
    tab(10, L"tab_main_log");
    text(f.kmr_output_clear, L"kmr_output_clear");
    text(f.kmr_label_script, L"kmr_label_script");
}

} // namespace KmrEditor

/*
 * Checks the form that setupUi builds for the editor's main window against hand-written tables of
 * names, classes, parents, contents and settings. Two helpers do the groundwork: Find turns a name
 * into a live object, and Contents flattens a container into an ordered list that Split's expected
 * list can match. The fixture tests build a fresh MainWindow each, while the last two tests create
 * their own window to check naming and a start-up-free lifetime. Objects are looked up by
 * objectName, so renaming one in the form means changing the tables here too. A QApplication must
 * exist before the tests run, because Qt cannot construct widgets without one.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowForm.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "editor/StringMgr.h"

namespace KmrEditor::test {
namespace {

// The names in a layout, splitter, tab widget or menu, in order.
QStringList Contents(QObject* container) {
    // Stays empty when the container is null or matches none of the casts below, since
    // qobject_cast then yields null for each branch.
    QStringList names;
    if (auto* layout = qobject_cast<QLayout*>(container)) {
        // An item is either a widget or a nested layout here, and a nested layout is reported by
        // its own name without descending into it. verticalLayout_11 therefore gives
        // "horizontalLayout splitter_preview_width horizontalLayout_2". A spacer item has neither
        // a widget nor a layout, so a layout passed in must not contain one.
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            names << (item->widget() ? item->widget()->objectName() : item->layout()->objectName());
        }
    } else if (auto* splitter = qobject_cast<QSplitter*>(container)) {
        // QSplitter and QTabWidget are QWidgets themselves, so their casts must come before the
        // general QWidget branch. Otherwise they would be read through actions() and their panes
        // or pages would be lost.
        for (int i = 0; i < splitter->count(); ++i) names << splitter->widget(i)->objectName();
    } else if (auto* tabs = qobject_cast<QTabWidget*>(container)) {
        for (int i = 0; i < tabs->count(); ++i) names << tabs->widget(i)->objectName();
    } else if (auto* widget = qobject_cast<QWidget*>(container)) {
        // Menus and menu bars end up here, because their entries are the actions added to them. An
        // entry that opens a submenu is listed under the menu's name, not the action's, so menubar
        // yields "menuFile menuView" and so on.
        for (QAction* action : widget->actions()) {
            // The separator test comes first so that a dividing line shows up as the fixed word
            // "separator", which the expected lists can state without knowing the action's name.
            names << (action->isSeparator() ? QStringLiteral("separator")
                      : action->menu()     ? action->menu()->objectName()
                                           : action->objectName());
        }
    }
    return names;
}

// Cuts an expected list at its spaces. Long lists are joined from adjacent literals, and skipping
// empty parts means that a doubled or trailing space adds no blank name. It suits object names
// only, as captions may contain spaces themselves.
QStringList Split(const char* names) { return QString::fromUtf8(names).split(' ', Qt::SkipEmptyParts); }

// GoogleTest constructs a new fixture for each test, so no test sees widget state left behind by
// another.
class MainWindowFormTest : public ::testing::Test {
protected:
    MainWindow window;
    // Must stay declared after window: members are initialised in declaration order, and this
    // reference is bound to the form that window's constructor has already set up.
    Ui_MainWindow& ui = *window.ui;

    // findChild searches the descendants but not the object it is called on, so the window has to
    // be compared separately. The search is recursive and gives null when nothing matches. If
    // several objects shared a name, just one of them would be returned, so looked-up names need
    // to be unique.
    QObject* Find(const char* name) {
        if (window.objectName() == name) return &window;
        return window.findChild<QObject*>(QString::fromUtf8(name));
    }
};

// Compares each listed object's exact class and direct parent. The parent matters because Qt
// deletes children with their parent, and because layouts, scroll areas and tab widgets reparent
// what is put into them.
TEST_F(MainWindowFormTest, EveryObjectHasItsClassAndParent) {
    // The name is an owned std::string because some rows are generated from temporary QStrings
    // below. The other two fields can stay plain pointers, since they are given string literals or
    // the constants that follow.
    struct Case {
        std::string name;
        const char* className;
        const char* parent;
    };
    // Qt itself gives this name to the inner widget of a scroll area, and setWidget makes that
    // widget the parent of the content. Several objects in the window carry the name, so it serves
    // as an expected parent and not as a name to look up.
    const char* const kViewport = "qt_scrollarea_viewport";
    // The same applies to a tab widget: its pages are children of an internal stacked widget with
    // this name, not of preview_tab itself.
    const char* const kPages = "qt_tabwidget_stackedwidget";
    // A nested layout has the outer layout as its parent, but a widget placed in a layout belongs
    // to the widget that the layout is installed on. For example, horizontalLayout has the parent
    // verticalLayout_11, while btn_newscript inside it has the parent centralwidget.
    std::vector<Case> cases = {
        {"centralwidget", "QWidget", "MainWindow"},
        {"horizontalLayout_8", "QHBoxLayout", "centralwidget"},
        {"verticalLayout_11", "QVBoxLayout", "horizontalLayout_8"},
        {"horizontalLayout", "QHBoxLayout", "verticalLayout_11"},
        {"kmr_scriptTabs", "QTabWidget", "centralwidget"},
        {"btn_newscript", "QPushButton", "centralwidget"},
        {"btn_openscript", "QPushButton", "centralwidget"},
        {"splitter_preview_width", "QSplitter", "centralwidget"},
        {"scroll_cmdbtns", "QScrollArea", "splitter_preview_width"},
        {"scroll_cmdbtns_content", "QWidget", kViewport},
        {"horizontalLayout_5", "QHBoxLayout", "scroll_cmdbtns_content"},
        {"scroll_cmdbtns_vlayout", "QVBoxLayout", "horizontalLayout_5"},
        {"splitter_preview_height", "QSplitter", "splitter_preview_width"},
        {"layoutWidget", "QWidget", "splitter_preview_height"},
        {"verticalLayout_2", "QVBoxLayout", "layoutWidget"},
        {"preview_header", "QHBoxLayout", "verticalLayout_2"},
        {"frame_2", "QFrame", "layoutWidget"},
        {"km_camera_view_type", "QLabel", "layoutWidget"},
        {"km_camera_player", "QRadioButton", "layoutWidget"},
        {"km_camera_free", "QRadioButton", "layoutWidget"},
        {"kmr_play_stop", "QPushButton", "layoutWidget"},
        {"kmr_play_pause", "QPushButton", "layoutWidget"},
        {"kmr_play_start", "QPushButton", "layoutWidget"},
        {"preview_widget", "KmrEditor::CoreCanvas", "layoutWidget"},
        {"layoutWidget1", "QWidget", "splitter_preview_height"},
        {"verticalLayout", "QVBoxLayout", "layoutWidget1"},
        {"preview_footer", "QLabel", "layoutWidget1"},
        {"preview_tab", "QTabWidget", "layoutWidget1"},
        {"tab_main_settings", "QWidget", kPages},
        {"verticalLayout_7", "QVBoxLayout", "tab_main_settings"},
        {"frame", "QFrame", "tab_main_settings"},
        {"verticalLayout_10", "QVBoxLayout", "frame"},
        {"scrollAreaTabSettings", "QScrollArea", "frame"},
        {"scrollAreaTabSettingsContents", "QWidget", kViewport},
        {"verticalLayout_6", "QVBoxLayout", "scrollAreaTabSettingsContents"},
        {"tab_main_commands", "QWidget", kPages},
        {"verticalLayout_9", "QVBoxLayout", "tab_main_commands"},
        {"horizontalLayout_3", "QHBoxLayout", "verticalLayout_9"},
        {"commandList", "QLabel", "tab_main_commands"},
        {"CmdComboBox", "QComboBox", "tab_main_commands"},
        {"cmd_search", "QPushButton", "tab_main_commands"},
        {"CmdTextblock", "QLabel", "tab_main_commands"},
        {"CmdTextbox", "QTextEdit", "tab_main_commands"},
        {"tab_main_scripts", "QWidget", kPages},
        {"verticalLayout_4", "QVBoxLayout", "tab_main_scripts"},
        {"kmr_script_tree", "QTreeWidget", "tab_main_scripts"},
        {"tab_main_screenspaces", "QWidget", kPages},
        {"horizontalLayout_7", "QHBoxLayout", "tab_main_screenspaces"},
        {"kmr_screen_tree", "QTreeWidget", "tab_main_screenspaces"},
        {"tab_main_macros", "QWidget", kPages},
        {"horizontalLayout_9", "QHBoxLayout", "tab_main_macros"},
        {"verticalLayout_13", "QVBoxLayout", "horizontalLayout_9"},
        {"kmr_macro_label", "QLabel", "tab_main_macros"},
        {"kmr_macro_tree", "QTreeWidget", "tab_main_macros"},
        {"tab_main_objs", "QWidget", kPages},
        {"verticalLayout_8", "QVBoxLayout", "tab_main_objs"},
        {"horizontalLayout_13", "QHBoxLayout", "verticalLayout_8"},
        {"objsearch_label", "QLabel", "tab_main_objs"},
        {"objsearch_term", "QLineEdit", "tab_main_objs"},
        {"kmr_objs_tree", "QTreeWidget", "tab_main_objs"},
        {"tab_main_vars", "QWidget", kPages},
        {"verticalLayout_5", "QVBoxLayout", "tab_main_vars"},
        {"horizontalLayout_12", "QHBoxLayout", "verticalLayout_5"},
        {"varsearch_label", "QLabel", "tab_main_vars"},
        {"varsearch_term", "QLineEdit", "tab_main_vars"},
        {"kmr_var_tree", "QTreeWidget", "tab_main_vars"},
        {"tab_main_inputs", "QWidget", kPages},
        {"horizontalLayout_6", "QHBoxLayout", "tab_main_inputs"},
        {"verticalLayout_12", "QVBoxLayout", "horizontalLayout_6"},
        {"kmr_input_label", "QLabel", "tab_main_inputs"},
        {"kmr_keytrigger_tree", "QTreeWidget", "tab_main_inputs"},
        {"tab_main_collisions", "QWidget", kPages},
        {"horizontalLayout_4", "QHBoxLayout", "tab_main_collisions"},
        {"verticalLayout_14", "QVBoxLayout", "horizontalLayout_4"},
        {"kmr_collision_label", "QLabel", "tab_main_collisions"},
        {"kmr_collision_tree", "QTreeWidget", "tab_main_collisions"},
        {"tab_main_freecamera", "QWidget", kPages},
        {"horizontalLayout_10", "QHBoxLayout", "tab_main_freecamera"},
        {"scrollArea", "QScrollArea", "tab_main_freecamera"},
        {"scrollAreaWidgetContents", "QWidget", kViewport},
        {"verticalLayout_15", "QVBoxLayout", "scrollAreaWidgetContents"},
        {"horizontalLayout_11", "QHBoxLayout", "verticalLayout_15"},
        {"kmr_freecamera_speed_label", "QLabel", "scrollAreaWidgetContents"},
        {"kmr_freecamera_speed", "QLineEdit", "scrollAreaWidgetContents"},
        {"kmr_freecamera_toplayer", "QPushButton", "scrollAreaWidgetContents"},
        {"kmr_freecamera_apply", "QPushButton", "scrollAreaWidgetContents"},
        {"kmr_freecamera_reset", "QPushButton", "scrollAreaWidgetContents"},
        {"kmr_freecamera_properties", "QTreeWidget", "scrollAreaWidgetContents"},
        {"tab_main_log", "QWidget", kPages},
        {"verticalLayout_3", "QVBoxLayout", "tab_main_log"},
        {"kmr_output", "QTextEdit", "tab_main_log"},
        {"kmr_output_clear", "QPushButton", "tab_main_log"},
        {"script_editor", "KmrEditor::CodeEditor", "splitter_preview_width"},
        {"horizontalLayout_2", "QHBoxLayout", "verticalLayout_11"},
        {"kmr_label_fps", "QLabel", "centralwidget"},
        {"label_5", "QLabel", "centralwidget"},
        {"kmr_label_mousepos", "QLabel", "centralwidget"},
        {"kmr_label_script", "QLabel", "centralwidget"},
        {"menubar", "QMenuBar", "MainWindow"},
        {"menuFile", "QMenu", "menubar"},
        {"menuHelp", "QMenu", "menubar"},
        {"menuGame", "QMenu", "menubar"},
        {"menuView", "QMenu", "menubar"},
        {"menuPreview_Scale", "QMenu", "menuView"},
        {"menuEdit", "QMenu", "menubar"},
    };
    // These actions belong to the window even when they appear in a menu, because adding an
    // existing QAction to a menu does not transfer ownership.
    for (const QString& action : Split(
             "action_link_userwiki action_link_dervani_channel action_settings action_deploy action_link_support "
             "actionNew_Project actionSave_Current_Script actionClose_Project action100 action75 action50 "
             "action_play_on_off action_find_replace action150 action_link_homepage actionReload_Resources "
             "action_reload_resources")) {
        cases.push_back({action.toStdString(), "QAction", "MainWindow"});
    }
    // The rows come from the live layout, so this loop checks the class and parent of whatever is
    // there. Whether the right buttons are present, and in what order, is settled by the contents
    // test below.
    for (const QString& name : Contents(ui.scroll_cmdbtns_vlayout)) {
        // Names starting with "line" are the dividers between button groups: line_13 must be a
        // QFrame, whereas btn_cmd_bg must be a QToolButton. A button whose name began with "line"
        // would be expected to be a QFrame.
        cases.push_back({name.toStdString(), name.startsWith("line") ? "QFrame" : "QToolButton", "scroll_cmdbtns_content"});
    }
    for (const char* check : {"RealtimePreviewCheck", "BoundingBoxCheck", "MusicPlayCheck", "DisplayAxesCheck",
                              "ViewMaskCheck", "ViewCollidersCheck", "ViewWaitIconCheck", "ScriptWordWrapCheck",
                              "ReleaseCacheOnTabChangeCheck"}) {
        cases.push_back({check, "QCheckBox", "scrollAreaTabSettingsContents"});
    }
    // The null checks use ASSERT because the lines after them dereference the pointer. The class
    // and parent comparisons use EXPECT, so one run can report several mismatches.
    for (const Case& c : cases) {
        QObject* object = Find(c.name.c_str());
        ASSERT_NE(object, nullptr) << c.name;
        // className gives the most derived class that has its own meta-object, including the
        // namespace. A subclass without Q_OBJECT would report its base class and fail here.
        EXPECT_STREQ(object->metaObject()->className(), c.className) << c.name;
        ASSERT_NE(object->parent(), nullptr) << c.name;
        EXPECT_EQ(object->parent()->objectName().toStdString(), c.parent) << c.name;
    }
    // inherits walks up the meta-object chain, so these two lines check the base classes that the
    // exact class names above cannot show.
    EXPECT_TRUE(ui.preview_widget->inherits("KmrEditor::QCore_Canvas"));
    EXPECT_TRUE(ui.script_editor->inherits("KmrEditor::QCodeEditor"));
}

// Order counts as well as membership, because it decides where widgets, panes, tabs and menu
// entries appear. Adding, removing or moving an item in the form requires the same edit in the
// matching row.
TEST_F(MainWindowFormTest, LayoutsSplittersTabsAndMenusHoldTheirItemsInOrder) {
    struct Case {
        const char* container;
        const char* contents;
    };
    // Each row covers one level only. menubar lists menuView, menuView has its own row with
    // menuPreview_Scale, and that menu's actions stand in a third row.
    const Case cases[] = {
        {"horizontalLayout_8", "verticalLayout_11"},
        {"verticalLayout_11", "horizontalLayout splitter_preview_width horizontalLayout_2"},
        {"horizontalLayout", "kmr_scriptTabs btn_newscript btn_openscript"},
        {"splitter_preview_width", "scroll_cmdbtns splitter_preview_height script_editor"},
        {"horizontalLayout_5", "scroll_cmdbtns_vlayout"},
        {"scroll_cmdbtns_vlayout",
         "btn_cmd_bg btn_cmd_cg btn_cmd_anime btn_cmd_image btn_cmd_clear btn_cmd_scroll_cg btn_cmd_sky btn_cmd_model "
         "line_13 btn_cmd_light btn_cmd_use_light btn_cmd_use_light_false line btn_cmd_screenIn btn_cmd_screenOut "
         "line_8 btn_cmd_use2dcamera btn_cmd_use3dcamera line_11 btn_cmd_bgm btn_cmd_sfx btn_cmd_voice btn_cmd_movie "
         "btn_cmd_bgvoice btn_cmd_setAutoVoice line_2 btn_cmd_button btn_cmd_button_text line_3 btn_cmd_text_window "
         "btn_cmd_text btn_cmd_text_window_skin btn_cmd_text_wait_icon btn_cmd_text_font line_4 btn_cmd_choice "
         "btn_cmd_jump btn_cmd_script line_5 btn_cmd_particleMaker line_12 btn_cmd_mask line_6 btn_cmd_mouseCursor "
         "line_7 btn_cmd_var btn_cmd_datavar btn_cmd_globalvar btn_cmd_saveGlobalVars line_9 btn_cmd_SystemMessage "
         "btn_cmd_SystemError btn_cmd_SystemLog line_10"},
        {"splitter_preview_height", "layoutWidget layoutWidget1"},
        {"verticalLayout_2", "preview_header preview_widget"},
        {"preview_header",
         "frame_2 km_camera_view_type km_camera_player km_camera_free kmr_play_stop kmr_play_pause kmr_play_start"},
        {"verticalLayout", "preview_footer preview_tab"},
        {"preview_tab",
         "tab_main_settings tab_main_commands tab_main_scripts tab_main_screenspaces tab_main_macros tab_main_objs "
         "tab_main_vars tab_main_inputs tab_main_collisions tab_main_freecamera tab_main_log"},
        {"verticalLayout_7", "frame"},
        {"verticalLayout_10", "scrollAreaTabSettings"},
        {"verticalLayout_6",
         "RealtimePreviewCheck BoundingBoxCheck MusicPlayCheck DisplayAxesCheck ViewMaskCheck ViewCollidersCheck "
         "ViewWaitIconCheck ScriptWordWrapCheck ReleaseCacheOnTabChangeCheck"},
        {"verticalLayout_9", "horizontalLayout_3 CmdTextblock CmdTextbox"},
        {"horizontalLayout_3", "commandList CmdComboBox cmd_search"},
        {"verticalLayout_4", "kmr_script_tree"},
        {"horizontalLayout_7", "kmr_screen_tree"},
        {"horizontalLayout_9", "verticalLayout_13"},
        {"verticalLayout_13", "kmr_macro_label kmr_macro_tree"},
        {"verticalLayout_8", "horizontalLayout_13 kmr_objs_tree"},
        {"horizontalLayout_13", "objsearch_label objsearch_term"},
        {"verticalLayout_5", "horizontalLayout_12 kmr_var_tree"},
        {"horizontalLayout_12", "varsearch_label varsearch_term"},
        {"horizontalLayout_6", "verticalLayout_12"},
        {"verticalLayout_12", "kmr_input_label kmr_keytrigger_tree"},
        {"horizontalLayout_4", "verticalLayout_14"},
        {"verticalLayout_14", "kmr_collision_label kmr_collision_tree"},
        {"horizontalLayout_10", "scrollArea"},
        {"verticalLayout_15", "horizontalLayout_11 kmr_freecamera_properties"},
        {"horizontalLayout_11",
         "kmr_freecamera_speed_label kmr_freecamera_speed kmr_freecamera_toplayer kmr_freecamera_apply "
         "kmr_freecamera_reset"},
        {"verticalLayout_3", "kmr_output kmr_output_clear"},
        {"horizontalLayout_2", "kmr_label_fps label_5 kmr_label_mousepos kmr_label_script"},
        {"menubar", "menuFile menuView menuEdit menuGame menuHelp"},
        {"menuFile", "actionNew_Project separator actionSave_Current_Script separator actionClose_Project"},
        {"menuView", "menuPreview_Scale"},
        {"menuPreview_Scale", "action150 action100 action75 action50"},
        {"menuEdit", "action_find_replace"},
        {"menuGame", "action_play_on_off separator action_reload_resources separator action_settings action_deploy"},
        {"menuHelp", "action_link_userwiki action_link_dervani_channel separator action_link_support "
                     "action_link_homepage"},
    };
    for (const Case& c : cases) {
        QObject* container = Find(c.container);
        ASSERT_NE(container, nullptr) << c.container;
        // The whole lists are compared, so an extra item at the end fails just as a missing or
        // swapped one does.
        EXPECT_EQ(Contents(container), Split(c.contents)) << c.container;
    }

    // Which layout each widget carries, and what each scroll area shows.
    const std::pair<QWidget*, const char*> layouts[] = {
        {ui.centralwidget, "horizontalLayout_8"},        {ui.scroll_cmdbtns_content, "horizontalLayout_5"},
        {ui.layoutWidget, "verticalLayout_2"},           {ui.layoutWidget1, "verticalLayout"},
        {ui.frame, "verticalLayout_10"},                 {ui.scrollAreaTabSettingsContents, "verticalLayout_6"},
        {ui.tab_main_settings, "verticalLayout_7"},      {ui.tab_main_log, "verticalLayout_3"},
        {ui.scrollAreaWidgetContents, "verticalLayout_15"}, {ui.tab_main_freecamera, "horizontalLayout_10"},
    };
    // Finding a layout by name does not show which widget uses it. layout() returns the one
    // installed on the widget itself, which is what actually arranges its children.
    for (const auto& [widget, layout] : layouts) {
        ASSERT_NE(widget->layout(), nullptr) << layout;
        EXPECT_EQ(widget->layout()->objectName().toStdString(), layout);
    }
    // These compare pointers, so the form's members must refer to the very objects in use, not
    // merely to objects with the same names.
    EXPECT_EQ(ui.scroll_cmdbtns->widget(), ui.scroll_cmdbtns_content);
    EXPECT_EQ(ui.scrollAreaTabSettings->widget(), ui.scrollAreaTabSettingsContents);
    EXPECT_EQ(ui.scrollArea->widget(), ui.scrollAreaWidgetContents);
    EXPECT_EQ(window.centralWidget(), ui.centralwidget);
    EXPECT_EQ(window.menuBar(), ui.menubar);
    // Horizontal sets the command buttons, the preview column and the script editor side by side.
    // Vertical stacks the two halves of the preview column, with the preview above its tabs.
    EXPECT_EQ(ui.splitter_preview_width->orientation(), Qt::Horizontal);
    EXPECT_EQ(ui.splitter_preview_height->orientation(), Qt::Vertical);
}

// Reads values straight after construction, with no show() and no user input, so they are the
// defaults that the constructor leaves behind.
TEST_F(MainWindowFormTest, InitialStatesShortcutsAndCaptions) {
    EXPECT_EQ(window.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window.size(), QSize(945, 670));
    EXPECT_EQ(ui.kmr_scriptTabs->count(), 0);
    // QTabWidget reports -1 as its current index while it has no pages, so code that uses the
    // index must allow for that before the first script tab is added.
    EXPECT_EQ(ui.kmr_scriptTabs->currentIndex(), -1);
    // The index counts from 0, and the pages start with tab_main_settings, tab_main_commands,
    // tab_main_scripts. Index 2 is therefore the scripts page, and inserting a page before it
    // would change which one opens first.
    EXPECT_EQ(ui.preview_tab->currentIndex(), 2);
    // Neither camera mode is preselected, so code that reads these buttons has to cope with both
    // being off.
    EXPECT_FALSE(ui.km_camera_player->isChecked());
    EXPECT_FALSE(ui.km_camera_free->isChecked());
    // Collects the check boxes from the widget tree instead of a list, so a new box on this page
    // is tested too. It must start unchecked or be added to checkedAtStart.
    for (QCheckBox* box : ui.scrollAreaTabSettingsContents->findChildren<QCheckBox*>()) {
        const bool checkedAtStart = box == ui.RealtimePreviewCheck || box == ui.ScriptWordWrapCheck;
        EXPECT_EQ(box->isChecked(), checkedAtStart) << box->objectName().toStdString();
    }

    const std::pair<QAction*, const char*> shortcuts[] = {
        {ui.actionSave_Current_Script, "Ctrl+S"}, {ui.action150, "Alt+A"}, {ui.action100, "Alt+Q"},
        {ui.action75, "Alt+W"}, {ui.action50, "Alt+E"}, {ui.action_play_on_off, "F5"},
        {ui.action_find_replace, "Ctrl+F"}, {ui.actionNew_Project, ""}, {ui.action_reload_resources, ""},
    };
    // Both sides are compared as QKeySequence values rather than text, so the spelling of a
    // shortcut in the table does not have to match the form's character for character.
    for (const auto& [action, keys] : shortcuts) {
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(keys))) << action->objectName().toStdString();
    }
    // Two actions with nearly the same name share one caption. menuGame holds
    // action_reload_resources, while actionReload_Resources must not be added to any menu or other
    // widget.
    EXPECT_EQ(ui.actionReload_Resources->text(), ui.action_reload_resources->text());
    EXPECT_TRUE(ui.actionReload_Resources->associatedWidgets().isEmpty());

    struct Tree {
        QTreeWidget* tree;
        const char* headers;  // separated by "|"
    };
    const Tree trees[] = {
        {ui.kmr_script_tree, "Index (変数名)|スクリプト名 (変数値)|行|状態|ID|作成元"},
        {ui.kmr_screen_tree, "階層|画面領域|原点回帰時解除|作成元"},
        {ui.kmr_macro_tree, "変換対象|変換結果|作成元"},
        {ui.kmr_objs_tree, "名前|種類|描画中心 x|描画中心 y|描画中心 r|画面領域 (階層)|作成元"},
        {ui.kmr_var_tree, "変数名|変数値|種類|作成元"},
        {ui.kmr_keytrigger_tree, "Key|発動条件|コマンド|現状態|作成元"},
        {ui.kmr_collision_tree, "衝突グループA|衝突グループB|衝突種類|プラス条件|コマンド"},
        {ui.kmr_freecamera_properties, "属性|値"},
    };
    for (const Tree& t : trees) {
        // Split would not work here, since it would break a caption such as "Index (変数名)" at its
        // space. The bar keeps it whole, so kmr_script_tree gets six captions.
        const QStringList headers = QString::fromUtf8(t.headers).split('|');
        // Stops before the captions are compared if the number of columns differs, since pairing
        // them by index would then make little sense.
        ASSERT_EQ(t.tree->columnCount(), headers.size()) << t.tree->objectName().toStdString();
        for (int i = 0; i < headers.size(); ++i) EXPECT_EQ(t.tree->headerItem()->text(i), headers[i]);
        // A click selects no row in these trees, so a handler cannot find the clicked row through
        // selectedItems() and has to use the item passed by the signal.
        EXPECT_EQ(t.tree->selectionMode(), QAbstractItemView::NoSelection);
    }
    // With the minimum equal to the default, a column can be widened but not dragged below 300
    // pixels. Four visible columns take at least 4 x 300 = 1200 pixels, more than the window's
    // initial width of 945, so the tree scrolls sideways.
    EXPECT_EQ(ui.kmr_var_tree->header()->defaultSectionSize(), 300);
    EXPECT_EQ(ui.kmr_var_tree->header()->minimumSectionSize(), 300);
    EXPECT_EQ(ui.kmr_script_tree->header()->defaultSectionSize(), 150);
    // While sorting is on, QTreeWidget moves items into sorted order as they are inserted or
    // changed. Code that fills this tree cannot rely on a row keeping the index at which it was
    // added.
    EXPECT_TRUE(ui.kmr_objs_tree->isSortingEnabled());

    // The eleven captions stand in page order, and none contains a space, so a plain split is
    // enough. Caption 2, スクリプト, belongs to the page that is current at the start.
    const QStringList tabTexts = QString::fromUtf8(
                                     "設定 コマンド スクリプト 画面領域 マクロ 個体 変数 キートリガ 衝突処理 自由カメラ ログ")
                                     .split(' ');
    for (int i = 0; i < tabTexts.size(); ++i) EXPECT_EQ(ui.preview_tab->tabText(i), tabTexts[i]);
    EXPECT_EQ(ui.menuGame->title(), QString::fromUtf8("作品"));
    EXPECT_EQ(ui.btn_cmd_SystemError->text(), QString::fromUtf8("システムエラ"));
    EXPECT_EQ(ui.commandList->text(), QStringLiteral("Commands:"));

    // A few settings that later code relies on.
    EXPECT_EQ(ui.km_camera_view_type->minimumWidth(), 200);
    EXPECT_EQ(ui.km_camera_view_type->maximumWidth(), 0);
    // Right-to-left direction puts the vertical scroll bar on the left edge of the button column.
    EXPECT_EQ(ui.scroll_cmdbtns->layoutDirection(), Qt::RightToLeft);
    // At 2000 pixels the content is far taller than the 670-pixel window, so the button column is
    // reached by scrolling instead of being squeezed to fit.
    EXPECT_EQ(ui.scroll_cmdbtns_content->minimumHeight(), 2000);
    // Minimum makes the size hint a lower bound while still letting the button grow. The two
    // buttons are checked on different axes, vertical for btn_cmd_bg and horizontal for
    // btn_cmd_cg.
    EXPECT_EQ(ui.btn_cmd_bg->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(ui.btn_cmd_cg->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(ui.preview_widget->minimumHeight(), 320);
    // family() returns the name that was requested, not the font Qt finally picked, so this holds
    // even on a machine where the font is not installed.
    EXPECT_EQ(ui.kmr_output->font().family(), QStringLiteral("Noto Sans CJK JP Regular"));
    // pointSize() would be -1 if the font had been sized in pixels, so this also fixes the unit in
    // which the size is set.
    EXPECT_EQ(ui.script_editor->font().pointSize(), 10);
    // Read-only blocks typing by the user, but code can still append text to the log.
    EXPECT_TRUE(ui.kmr_output->isReadOnly());
    // The close button on a tab only emits tabCloseRequested. QTabWidget removes nothing by
    // itself, so a connected slot has to do the closing.
    EXPECT_TRUE(ui.kmr_scriptTabs->tabsClosable());
}

// setupUi must respect a name given beforehand, so a caller who wants its own name sets it before
// the call. A plain QMainWindow is used, which also shows that the form does not depend on the
// MainWindow class.
TEST(MainWindowTest, NamedWindowKeepsItsName) {
    QMainWindow window;
    window.setObjectName("Named");
    Ui_MainWindow ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("Named"));
}

// Building the window and starting the editor are separate steps. A window that is only
// constructed and destroyed must not create the engine's managers, not even while its destructor
// cleans up.
TEST(MainWindowTest, ConstructedAndDestroyedWithoutStartUpTouchesNothingOfTheEngine) {
    // The managers are visible to the whole process, so one left over from an earlier test would
    // make the checks at the end meaningless. ASSERT ends the test at once in that case.
    ASSERT_FALSE(kmr::CStreamLoadMgr::Exists());
    ASSERT_FALSE(kmr::CLogMgr::Exists());
    {
        // The inner block makes the destructor run at its closing brace, so the checks after it
        // cover destruction as well as construction.
        MainWindow window;
        // The form already exists at this point, but the window is not marked as initialised and
        // its repaint timer is not running, so construction alone triggers no periodic repaint.
        EXPECT_FALSE(window._initialised);
        EXPECT_FALSE(window._repaintTimer.isActive());
        EXPECT_NE(window.ui->menubar, nullptr);
        // Without Q_OBJECT in MainWindow this would give "QMainWindow", and signals or slots
        // declared in the class would not be known to Qt.
        EXPECT_STREQ(window.metaObject()->className(), "KmrEditor::MainWindow");
    }
    EXPECT_FALSE(CStringMgr::Exists());
    EXPECT_FALSE(kmr::CStreamLoadMgr::Exists());
    EXPECT_FALSE(kmr::CLogMgr::Exists());
}

} // namespace
} // namespace KmrEditor::test

/*
 * Builds the whole widget tree of the editor's main window in code and fills in its texts. setupUi
 * creates, names and nests the widgets, then calls retranslateUi, which needs them all to exist,
 * and last connects slots by object name. Two static tables of pointers to members drive the
 * repetitive parts: the command column, walked once to create, once to caption and once to list
 * the buttons, and the settings check boxes. Ownership runs through Qt parents up to the window,
 * so the members are plain pointers that dangle once the window is destroyed.
 */
#include "editor/MainWindowForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"

namespace KmrEditor {

namespace {

// Named explicitly by three of the four font helpers. If the family is not installed, Qt
// substitutes another one, so text still shows but its widths may differ.
const char* const kFormFamily = "Noto Sans CJK JP Regular";
// Qt's default upper limit for a widget's width or height (2^24 - 1). In a setMaximumSize call it
// therefore means "no limit in this direction": QSize(600, kMaxSize) caps the width only.
constexpr int kMaxSize = 16777215;

// The four fonts of the form.
QFont FontF1() {
    // No family is set, so only the point size is fixed and the family still comes from the parent
    // widget or the application.
    QFont font;
    font.setPointSize(9);
    return font;
}

// The usual font for buttons, check boxes and the tab pages. Set on preview_tab, it also reaches
// the children of its pages wherever they set no attribute of their own.
QFont FontF2() {
    QFont font;
    font.setFamily(QString::fromUtf8(kFormFamily));
    font.setPointSize(9);
    return font;
}

// Same family as FontF2 but one point larger, used for the preview footer and the script editor.
QFont FontF3() {
    QFont font;
    font.setFamily(QString::fromUtf8(kFormFamily));
    font.setPointSize(10);
    return font;
}

// Leaves the point size unset, so Qt takes it from the parent. The trees inside preview_tab end up
// at the 9 points that tab widget gets from FontF2, while the menu bar follows its window.
QFont FontF4() {
    QFont font;
    font.setFamily(QString::fromUtf8(kFormFamily));
    return font;
}

// Creates a named child widget. The object name matters beyond debugging: the style sheets select
// some widgets by "#name", and connectSlotsByName matches slots against it. With a null parent the
// caller must hand the widget to an owner, as the scroll area contents do through setWidget.
template <typename T>
T* Make(QWidget* parent, const char* name) {
    T* object = new T(parent);
    object->setObjectName(QString::fromUtf8(name));
    return object;
}

// For layouts nested inside another layout. The result has no owner until addLayout takes it, so
// each call here needs a matching addLayout, or the layout leaks and its widgets are never
// arranged.
template <typename T>
T* MakeLayout(const char* name) {
    T* layout = new T();
    layout->setObjectName(QString::fromUtf8(name));
    return layout;
}

// For the outermost layout of a widget. Passing the owner to the constructor installs the layout
// on it, and Qt accepts just one per widget, so use MakeLayout for anything nested below it.
template <typename T>
T* MakeLayoutOn(QWidget* owner, const char* name) {
    T* layout = new T(owner);
    layout->setObjectName(QString::fromUtf8(name));
    return layout;
}

// Replaces the widget's whole size policy, apart from the height-for-width flag, which is carried
// over from the current one. Without that step, a widget whose height depends on its width, such
// as a word-wrapping label, would lose the dependency. Stretch is zero both ways, so space is
// shared by policy alone.
void SetPolicy(QWidget* widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    QSizePolicy policy(horizontal, vertical);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

// A page starts without a parent; addTab later reparents it into the tab widget, which then owns
// it.
QWidget* MakePage(const char* name) {
    QWidget* page = new QWidget();
    page->setObjectName(QString::fromUtf8(name));
    return page;
}

// A tree of the information pages: no selection, and the header settings most of them share.
QTreeWidget* MakeTree(QWidget* parent, const char* name) {
    QTreeWidget* tree = Make<QTreeWidget>(parent, name);
    // Rows cannot be selected, so code that reacts to a row has to use click or item signals;
    // selectedItems() stays empty.
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    return tree;
}

// New columns start at the given width and the last one takes up what is left. It can run before
// the columns exist, because the default size also applies to sections added later by SetHeaders.
void StretchHeader(QTreeWidget* tree, int defaultSection) {
    tree->header()->setDefaultSectionSize(defaultSection);
    tree->header()->setStretchLastSection(true);
}

// Looks the text up in the "MainWindow" translation context, with the literal itself as the key.
// If no installed translator has an entry, the literal comes back unchanged, so editing a caption
// in this code also breaks the match with existing translations.
QString Tr(const char* text) { return QCoreApplication::translate("MainWindow", text, nullptr); }

// Writes the titles from column 0 upwards. On a header item, setting text past the last column
// makes the tree grow, so the length of the list decides the column count: six titles give six
// columns. A shorter list on a later call would not remove columns.
void SetHeaders(QTreeWidget* tree, std::initializer_list<const char*> texts) {
    QTreeWidgetItem* header = tree->headerItem();
    int column = 0;
    for (const char* text : texts) header->setText(column++, Tr(text));
}

// One row of the command column, either a button or a separator line. Exactly one of the two
// member pointers is set, and code tells the cases apart by testing button. A separator has a null
// caption, so caption may be read only after that test.
struct CommandSlot {
    QToolButton* Ui_MainWindow::*button;
    QFrame* Ui_MainWindow::*line;
    const char* name;
    const char* caption;
};

// The stringised member doubles as the object name, so the two cannot drift apart.
// KMR_BUTTON(btn_cmd_bg, ...) yields &Ui_MainWindow::btn_cmd_bg together with "btn_cmd_bg".
// Renaming a member therefore also renames the object that slots and style sheets look for.
#define KMR_BUTTON(member, caption) {&Ui_MainWindow::member, nullptr, #member, caption}
#define KMR_LINE(member) {nullptr, &Ui_MainWindow::member, #member, nullptr}

// The insert-command column, top to bottom.
const CommandSlot kCommandSlots[] = {
    KMR_BUTTON(btn_cmd_bg, "背景"),
    KMR_BUTTON(btn_cmd_cg, "絵"),
    KMR_BUTTON(btn_cmd_anime, "アニメ登録"),
    KMR_BUTTON(btn_cmd_image, "画像変換"),
    KMR_BUTTON(btn_cmd_clear, "クリア"),
    KMR_BUTTON(btn_cmd_scroll_cg, "回転絵"),
    KMR_BUTTON(btn_cmd_sky, "空"),
    KMR_BUTTON(btn_cmd_model, "モデル"),
    KMR_LINE(line_13),
    KMR_BUTTON(btn_cmd_light, "ライト"),
    KMR_BUTTON(btn_cmd_use_light, "ライト使用"),
    KMR_BUTTON(btn_cmd_use_light_false, "ライト未使用"),
    KMR_LINE(line),
    KMR_BUTTON(btn_cmd_screenIn, "スクリーンイン"),
    KMR_BUTTON(btn_cmd_screenOut, "スクリーンアウト"),
    KMR_LINE(line_8),
    KMR_BUTTON(btn_cmd_use2dcamera, "2Dカメラ使用"),
    KMR_BUTTON(btn_cmd_use3dcamera, "3Dカメラ使用"),
    KMR_LINE(line_11),
    KMR_BUTTON(btn_cmd_bgm, "背景音"),
    KMR_BUTTON(btn_cmd_sfx, "効果音"),
    KMR_BUTTON(btn_cmd_voice, "ボイス"),
    KMR_BUTTON(btn_cmd_movie, "動画"),
    KMR_BUTTON(btn_cmd_bgvoice, "背景ボイス"),
    KMR_BUTTON(btn_cmd_setAutoVoice, "自動ボイス登録"),
    KMR_LINE(line_2),
    KMR_BUTTON(btn_cmd_button, "ボタン"),
    KMR_BUTTON(btn_cmd_button_text, "ボタン文字"),
    KMR_LINE(line_3),
    KMR_BUTTON(btn_cmd_text_window, "文字窓"),
    KMR_BUTTON(btn_cmd_text, "文字"),
    KMR_BUTTON(btn_cmd_text_window_skin, "文字窓スキン"),
    KMR_BUTTON(btn_cmd_text_wait_icon, "文字待機絵"),
    KMR_BUTTON(btn_cmd_text_font, "文字フォント"),
    KMR_LINE(line_4),
    KMR_BUTTON(btn_cmd_choice, "選択肢"),
    KMR_BUTTON(btn_cmd_jump, "ジャンプ"),
    KMR_BUTTON(btn_cmd_script, "スクリプト"),
    KMR_LINE(line_5),
    KMR_BUTTON(btn_cmd_particleMaker, "粒子発生器"),
    KMR_LINE(line_12),
    KMR_BUTTON(btn_cmd_mask, "マスク"),
    KMR_LINE(line_6),
    KMR_BUTTON(btn_cmd_mouseCursor, "マウスカーソル"),
    KMR_LINE(line_7),
    KMR_BUTTON(btn_cmd_var, "変数"),
    KMR_BUTTON(btn_cmd_datavar, "保存変数"),
    KMR_BUTTON(btn_cmd_globalvar, "全域変数"),
    KMR_BUTTON(btn_cmd_saveGlobalVars, "全域変数保存"),
    KMR_LINE(line_9),
    KMR_BUTTON(btn_cmd_SystemMessage, "システムメッセージ"),
    KMR_BUTTON(btn_cmd_SystemError, "システムエラ"),
    KMR_BUTTON(btn_cmd_SystemLog, "システムログ"),
    KMR_LINE(line_10),
};

#undef KMR_BUTTON
#undef KMR_LINE

// One check box of the settings page: the member that receives it, its object name, its initial
// state and whether it gets an explicit font.
struct CheckSlot {
    QCheckBox* Ui_MainWindow::*box;
    const char* name;
    bool checked;
    bool formFont;  // F2; the others inherit the page's font
};

// Rows appear on the settings page in this order. Captions are not stored here but set one by one
// in retranslateUi, so a new row also needs a setText call there or the box stays blank.
const CheckSlot kCheckSlots[] = {
    {&Ui_MainWindow::RealtimePreviewCheck, "RealtimePreviewCheck", true, true},
    {&Ui_MainWindow::BoundingBoxCheck, "BoundingBoxCheck", false, true},
    {&Ui_MainWindow::MusicPlayCheck, "MusicPlayCheck", false, true},
    {&Ui_MainWindow::DisplayAxesCheck, "DisplayAxesCheck", false, true},
    {&Ui_MainWindow::ViewMaskCheck, "ViewMaskCheck", false, true},
    {&Ui_MainWindow::ViewCollidersCheck, "ViewCollidersCheck", false, false},
    {&Ui_MainWindow::ViewWaitIconCheck, "ViewWaitIconCheck", false, true},
    {&Ui_MainWindow::ScriptWordWrapCheck, "ScriptWordWrapCheck", true, true},
    {&Ui_MainWindow::ReleaseCacheOnTabChangeCheck, "ReleaseCacheOnTabChangeCheck", false, false},
};

} // namespace

// Call once on a window before using any member. The order inside matters: objects are created
// first, then texts are set, then the current tabs, and slots are connected last.
void Ui_MainWindow::setupUi(QMainWindow* window) {
    // A name the caller has already given the window is kept; the default is applied only when
    // there is none.
    if (window->objectName().isEmpty()) window->setObjectName(QString::fromUtf8("MainWindow"));
    window->resize(945, 670);

    // Parallel to actionNames below: entry i of one belongs to entry i of the other. Both hold 17
    // entries, and an insertion must go at the same position in both, or actions get each other's
    // names and slots connect to the wrong one.
    QAction** const actionMembers[] = {
        &action_link_userwiki, &action_link_dervani_channel, &action_settings,    &action_deploy,
        &action_link_support,  &actionNew_Project,           &actionSave_Current_Script,
        &actionClose_Project,  &action100,                   &action75,           &action50,
        &action_play_on_off,   &action_find_replace,         &action150,          &action_link_homepage,
        &actionReload_Resources, &action_reload_resources};
    const char* const actionNames[] = {
        "action_link_userwiki", "action_link_dervani_channel", "action_settings",    "action_deploy",
        "action_link_support",  "actionNew_Project",           "actionSave_Current_Script",
        "actionClose_Project",  "action100",                   "action75",           "action50",
        "action_play_on_off",   "action_find_replace",         "action150",          "action_link_homepage",
        "actionReload_Resources", "action_reload_resources"};
    // The bound comes from actionMembers alone, so a shorter actionNames would be read past its
    // end. Each action is a child of the window, which lets connectSlotsByName find it and deletes
    // it with the window.
    for (std::size_t i = 0; i < std::size(actionMembers); ++i) {
        *actionMembers[i] = new QAction(window);
        (*actionMembers[i])->setObjectName(QString::fromUtf8(actionNames[i]));
    }

    // Central column.
    centralwidget = Make<QWidget>(window, "centralwidget");
    centralwidget->setAutoFillBackground(false);
    // The nesting of the central area is horizontalLayout_8 around verticalLayout_11, which stacks
    // three rows: script tabs with their two buttons, the three-pane splitter, and the status
    // labels.
    horizontalLayout_8 = MakeLayoutOn<QHBoxLayout>(centralwidget, "horizontalLayout_8");
    verticalLayout_11 = MakeLayout<QVBoxLayout>("verticalLayout_11");
    horizontalLayout = MakeLayout<QHBoxLayout>("horizontalLayout");
    kmr_scriptTabs = Make<QTabWidget>(centralwidget, "kmr_scriptTabs");
    // The fixed vertical policy keeps the tab row at its hinted height, so extra window height
    // goes to the splitter below.
    SetPolicy(kmr_scriptTabs, QSizePolicy::Expanding, QSizePolicy::Fixed);
    kmr_scriptTabs->setFont(FontF1());
    // The close button only emits tabCloseRequested; a handler has to remove the tab.
    kmr_scriptTabs->setTabsClosable(true);
    // Users can drag tabs into another order, so a tab index does not identify the same script for
    // long.
    kmr_scriptTabs->setMovable(true);
    horizontalLayout->addWidget(kmr_scriptTabs);
    btn_newscript = Make<QPushButton>(centralwidget, "btn_newscript");
    btn_newscript->setFont(FontF2());
    horizontalLayout->addWidget(btn_newscript);
    btn_openscript = Make<QPushButton>(centralwidget, "btn_openscript");
    btn_openscript->setFont(FontF2());
    horizontalLayout->addWidget(btn_openscript);
    verticalLayout_11->addLayout(horizontalLayout);

    // Panes run left to right in the order of the addWidget calls: command column, preview column,
    // script editor. Creating a child with the splitter as parent already inserts it, and the
    // later addWidget moves it to the end, so those calls have the final say on order.
    splitter_preview_width = Make<QSplitter>(centralwidget, "splitter_preview_width");
    splitter_preview_width->setOrientation(Qt::Horizontal);

    // Insert-command column (left pane).
    scroll_cmdbtns = Make<QScrollArea>(splitter_preview_width, "scroll_cmdbtns");
    SetPolicy(scroll_cmdbtns, QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Dragging the splitter can widen this pane to 600 pixels at most; its height is not limited.
    scroll_cmdbtns->setMaximumSize(QSize(600, kMaxSize));
    // The vertical scroll bar sits at the left edge, away from the preview.
    scroll_cmdbtns->setLayoutDirection(Qt::RightToLeft);
    // With no horizontal bar, anything wider than the pane is cut off, so long captions need a
    // wider pane.
    scroll_cmdbtns->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll area resize its content to the viewport, but not below the content's
    // minimum size. That leaves the minimum height set below to decide when vertical scrolling
    // starts.
    scroll_cmdbtns->setWidgetResizable(true);
    scroll_cmdbtns_content = Make<QWidget>(nullptr, "scroll_cmdbtns_content");
    // Only a starting geometry. Once the content is inside the resizable scroll area, its position
    // and size are managed there.
    scroll_cmdbtns_content->setGeometry(QRect(-13, 0, 117, 2000));
    SetPolicy(scroll_cmdbtns_content, QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Keeps the column at least 2000 pixels tall, so a 600 pixel viewport leaves 1400 pixels to
    // scroll. If many rows are added to kCommandSlots, check this height too.
    scroll_cmdbtns_content->setMinimumSize(QSize(0, 2000));
    // The first rule selects by object name, so the white background applies to this widget alone
    // and not to its children. The top padding of 32 pixels on tool buttons pushes each caption
    // down within its button.
    scroll_cmdbtns_content->setStyleSheet(QString::fromUtf8(
        "#scroll_cmdbtns_content { background-color: white; }\nQPushButton { padding-top: 16px; }\nQToolButton { "
        "padding-top: 32px; padding-bottom: 16px; }"));
    horizontalLayout_5 = MakeLayoutOn<QHBoxLayout>(scroll_cmdbtns_content, "horizontalLayout_5");
    scroll_cmdbtns_vlayout = MakeLayout<QVBoxLayout>("scroll_cmdbtns_vlayout");
    scroll_cmdbtns_vlayout->setSizeConstraint(QLayout::SetMinimumSize);
    scroll_cmdbtns_vlayout->setContentsMargins(6, 6, 6, 6);
    // Walks the table once, so rows are stacked in table order. The created widget is stored
    // through the member pointer: for the first row, this->*slot.button is btn_cmd_bg. Code after
    // the loop can use these members by name.
    for (const CommandSlot& slot : kCommandSlots) {
        if (slot.button) {
            QToolButton* button = Make<QToolButton>(scroll_cmdbtns_content, slot.name);
            SetPolicy(button, QSizePolicy::Minimum, QSizePolicy::Fixed);
            this->*slot.button = button;
            scroll_cmdbtns_vlayout->addWidget(button);
        } else {
            QFrame* line = Make<QFrame>(scroll_cmdbtns_content, slot.name);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            this->*slot.line = line;
            scroll_cmdbtns_vlayout->addWidget(line);
        }
    }
    // Overrides the policy the loop gave this button, so it has to stay after the loop.
    SetPolicy(btn_cmd_bg, QSizePolicy::Preferred, QSizePolicy::Minimum);
    btn_cmd_bg->setMinimumSize(QSize(0, 0));
    // A widget's own style sheet wins over an ancestor's where both set the same property. This
    // button gets 20 pixels of top padding instead of 32, while the 16 pixels at the bottom still
    // come from the column's rule.
    btn_cmd_bg->setStyleSheet(QString::fromUtf8("padding-top: 20px;"));
    btn_cmd_bg->setAutoRaise(false);
    horizontalLayout_5->addLayout(scroll_cmdbtns_vlayout);
    // The content must have its layout before this call; Qt does not show a content widget whose
    // layout is added afterwards. The scroll area also takes ownership here, which the null parent
    // above left open. The two other scroll areas follow the same order.
    scroll_cmdbtns->setWidget(scroll_cmdbtns_content);
    splitter_preview_width->addWidget(scroll_cmdbtns);

    // Preview column (middle pane).
    splitter_preview_height = Make<QSplitter>(splitter_preview_width, "splitter_preview_height");
    splitter_preview_height->setOrientation(Qt::Vertical);
    // A splitter holds widgets, not layouts, so each half of the preview column is a plain widget
    // carrying a layout with zero margins.
    layoutWidget = Make<QWidget>(splitter_preview_height, "layoutWidget");
    verticalLayout_2 = MakeLayoutOn<QVBoxLayout>(layoutWidget, "verticalLayout_2");
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    preview_header = MakeLayout<QHBoxLayout>("preview_header");
    preview_header->setSpacing(6);
    preview_header->setSizeConstraint(QLayout::SetFixedSize);
    frame_2 = Make<QFrame>(layoutWidget, "frame_2");
    frame_2->setMinimumSize(QSize(30, 0));
    // Equal minimum and maximum widths pin the frame at 30 pixels.
    frame_2->setMaximumSize(QSize(30, kMaxSize));
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    preview_header->addWidget(frame_2);
    km_camera_view_type = Make<QLabel>(layoutWidget, "km_camera_view_type");
    SetPolicy(km_camera_view_type, QSizePolicy::Expanding, QSizePolicy::Preferred);
    km_camera_view_type->setMinimumSize(QSize(200, 0));
    km_camera_view_type->setMaximumSize(QSize(0, kMaxSize));
    preview_header->addWidget(km_camera_view_type);
    km_camera_player = Make<QRadioButton>(layoutWidget, "km_camera_player");
    SetPolicy(km_camera_player, QSizePolicy::Preferred, QSizePolicy::Fixed);
    km_camera_player->setMaximumSize(QSize(250, kMaxSize));
    // Both camera radio buttons start unchecked, so neither mode is shown as active until
    // something checks one. They share a parent, which makes them mutually exclusive; after the
    // first choice, one of the two stays checked.
    km_camera_player->setChecked(false);
    preview_header->addWidget(km_camera_player);
    km_camera_free = Make<QRadioButton>(layoutWidget, "km_camera_free");
    SetPolicy(km_camera_free, QSizePolicy::Expanding, QSizePolicy::Fixed);
    km_camera_free->setChecked(false);
    preview_header->addWidget(km_camera_free);
    kmr_play_stop = Make<QPushButton>(layoutWidget, "kmr_play_stop");
    preview_header->addWidget(kmr_play_stop);
    kmr_play_pause = Make<QPushButton>(layoutWidget, "kmr_play_pause");
    preview_header->addWidget(kmr_play_pause);
    kmr_play_start = Make<QPushButton>(layoutWidget, "kmr_play_start");
    kmr_play_start->setMinimumSize(QSize(0, 0));
    preview_header->addWidget(kmr_play_start);
    verticalLayout_2->addLayout(preview_header);
    preview_widget = Make<CoreCanvas>(layoutWidget, "preview_widget");
    SetPolicy(preview_widget, QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The canvas cannot be squeezed below 320 pixels in height by the layout, which in turn limits
    // how far the vertical splitter can move up.
    preview_widget->setMinimumSize(QSize(0, 320));
    verticalLayout_2->addWidget(preview_widget);
    splitter_preview_height->addWidget(layoutWidget);

    layoutWidget1 = Make<QWidget>(splitter_preview_height, "layoutWidget1");
    verticalLayout = MakeLayoutOn<QVBoxLayout>(layoutWidget1, "verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    preview_footer = Make<QLabel>(layoutWidget1, "preview_footer");
    SetPolicy(preview_footer, QSizePolicy::Expanding, QSizePolicy::Preferred);
    preview_footer->setFont(FontF3());
    preview_footer->setStyleSheet(QString::fromUtf8("background-color : white; color : blue;"));
    preview_footer->setAlignment(Qt::AlignCenter);
    preview_footer->setMargin(7);
    verticalLayout->addWidget(preview_footer);
    preview_tab = Make<QTabWidget>(layoutWidget1, "preview_tab");
    // Set on the tab widget so that the pages inherit it. Widgets below that call no setFont, such
    // as the labels and line edits, show this font.
    preview_tab->setFont(FontF2());

    // Page 0: settings.
    tab_main_settings = MakePage("tab_main_settings");
    verticalLayout_7 = MakeLayoutOn<QVBoxLayout>(tab_main_settings, "verticalLayout_7");
    frame = Make<QFrame>(tab_main_settings, "frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout_10 = MakeLayoutOn<QVBoxLayout>(frame, "verticalLayout_10");
    verticalLayout_10->setSpacing(0);
    verticalLayout_10->setContentsMargins(0, 0, 0, 0);
    scrollAreaTabSettings = Make<QScrollArea>(frame, "scrollAreaTabSettings");
    scrollAreaTabSettings->setMinimumSize(QSize(0, 0));
    scrollAreaTabSettings->setWidgetResizable(true);
    scrollAreaTabSettingsContents = Make<QWidget>(nullptr, "scrollAreaTabSettingsContents");
    scrollAreaTabSettingsContents->setGeometry(QRect(0, 0, 579, 520));
    // With resizable content, this minimum brings up the vertical scroll bar when the viewport is
    // lower than 520 pixels.
    scrollAreaTabSettingsContents->setMinimumSize(QSize(0, 520));
    scrollAreaTabSettingsContents->setStyleSheet(QString::fromUtf8(
        "QCheckBox { margin-top: 10px; margin-bottom: 15px; }\n#scrollAreaTabSettingsContents { background-color: "
        "white; }"));
    verticalLayout_6 = MakeLayoutOn<QVBoxLayout>(scrollAreaTabSettingsContents, "verticalLayout_6");
    // The initial state is set here, before connectSlotsByName runs at the end, so slots connected
    // by name do not see these toggles. Code that depends on a box must read its state once at
    // startup.
    for (const CheckSlot& slot : kCheckSlots) {
        QCheckBox* box = Make<QCheckBox>(scrollAreaTabSettingsContents, slot.name);
        if (slot.formFont) box->setFont(FontF2());
        box->setChecked(slot.checked);
        this->*slot.box = box;
        verticalLayout_6->addWidget(box);
    }
    RealtimePreviewCheck->setEnabled(true);
    RealtimePreviewCheck->setCheckable(true);
    scrollAreaTabSettings->setWidget(scrollAreaTabSettingsContents);
    verticalLayout_10->addWidget(scrollAreaTabSettings);
    verticalLayout_7->addWidget(frame);
    // Pages are added without a title, and retranslateUi supplies it. The order of the addTab
    // calls defines the page index, and setupUi later selects a page by number, so moving a page
    // means checking that number as well.
    preview_tab->addTab(tab_main_settings, QString());

    // Page 1: commands.
    tab_main_commands = MakePage("tab_main_commands");
    verticalLayout_9 = MakeLayoutOn<QVBoxLayout>(tab_main_commands, "verticalLayout_9");
    horizontalLayout_3 = MakeLayout<QHBoxLayout>("horizontalLayout_3");
    commandList = Make<QLabel>(tab_main_commands, "commandList");
    SetPolicy(commandList, QSizePolicy::Maximum, QSizePolicy::Preferred);
    commandList->setStyleSheet(QString::fromUtf8("margin: 5px"));
    horizontalLayout_3->addWidget(commandList);
    CmdComboBox = Make<QComboBox>(tab_main_commands, "CmdComboBox");
    horizontalLayout_3->addWidget(CmdComboBox);
    cmd_search = Make<QPushButton>(tab_main_commands, "cmd_search");
    cmd_search->setMinimumSize(QSize(150, 0));
    // Minimum and maximum are both 150, so the search button keeps its width and the combo box
    // beside it takes the remaining space.
    cmd_search->setMaximumSize(QSize(150, kMaxSize));
    horizontalLayout_3->addWidget(cmd_search);
    verticalLayout_9->addLayout(horizontalLayout_3);
    CmdTextblock = Make<QLabel>(tab_main_commands, "CmdTextblock");
    CmdTextblock->setStyleSheet(QString::fromUtf8("margin-left: 5px"));
    verticalLayout_9->addWidget(CmdTextblock);
    CmdTextbox = Make<QTextEdit>(tab_main_commands, "CmdTextbox");
    // Users can select and copy the text but not edit it; code can still set it.
    CmdTextbox->setReadOnly(true);
    verticalLayout_9->addWidget(CmdTextbox);
    preview_tab->addTab(tab_main_commands, QString());

    // Page 2: scripts.
    tab_main_scripts = MakePage("tab_main_scripts");
    verticalLayout_4 = MakeLayoutOn<QVBoxLayout>(tab_main_scripts, "verticalLayout_4");
    kmr_script_tree = MakeTree(tab_main_scripts, "kmr_script_tree");
    kmr_script_tree->setFont(FontF4());
    // The columns themselves do not exist yet. They appear when retranslateUi sets the header
    // titles.
    StretchHeader(kmr_script_tree, 150);
    verticalLayout_4->addWidget(kmr_script_tree);
    preview_tab->addTab(tab_main_scripts, QString());

    // Page 3: screen spaces.
    tab_main_screenspaces = MakePage("tab_main_screenspaces");
    horizontalLayout_7 = MakeLayoutOn<QHBoxLayout>(tab_main_screenspaces, "horizontalLayout_7");
    kmr_screen_tree = MakeTree(tab_main_screenspaces, "kmr_screen_tree");
    kmr_screen_tree->setFont(FontF4());
    StretchHeader(kmr_screen_tree, 150);
    horizontalLayout_7->addWidget(kmr_screen_tree);
    preview_tab->addTab(tab_main_screenspaces, QString());

    // Page 4: macros.
    tab_main_macros = MakePage("tab_main_macros");
    horizontalLayout_9 = MakeLayoutOn<QHBoxLayout>(tab_main_macros, "horizontalLayout_9");
    verticalLayout_13 = MakeLayout<QVBoxLayout>("verticalLayout_13");
    kmr_macro_label = Make<QLabel>(tab_main_macros, "kmr_macro_label");
    kmr_macro_label->setIndent(4);
    verticalLayout_13->addWidget(kmr_macro_label);
    kmr_macro_tree = MakeTree(tab_main_macros, "kmr_macro_tree");
    kmr_macro_tree->setFont(FontF4());
    StretchHeader(kmr_macro_tree, 150);
    verticalLayout_13->addWidget(kmr_macro_tree);
    horizontalLayout_9->addLayout(verticalLayout_13);
    preview_tab->addTab(tab_main_macros, QString());

    // Page 5: objects.
    tab_main_objs = MakePage("tab_main_objs");
    verticalLayout_8 = MakeLayoutOn<QVBoxLayout>(tab_main_objs, "verticalLayout_8");
    horizontalLayout_13 = MakeLayout<QHBoxLayout>("horizontalLayout_13");
    objsearch_label = Make<QLabel>(tab_main_objs, "objsearch_label");
    horizontalLayout_13->addWidget(objsearch_label);
    objsearch_term = Make<QLineEdit>(tab_main_objs, "objsearch_term");
    horizontalLayout_13->addWidget(objsearch_term);
    verticalLayout_8->addLayout(horizontalLayout_13);
    kmr_objs_tree = MakeTree(tab_main_objs, "kmr_objs_tree");
    // With sorting on, an item may move as soon as it is inserted or its sort column changes. Keep
    // item pointers rather than row numbers while filling this tree, and consider switching
    // sorting off during a bulk fill. The variable, key trigger and collision trees behave the
    // same way.
    kmr_objs_tree->setSortingEnabled(true);
    verticalLayout_8->addWidget(kmr_objs_tree);
    preview_tab->addTab(tab_main_objs, QString());

    // Page 6: variables.
    tab_main_vars = MakePage("tab_main_vars");
    verticalLayout_5 = MakeLayoutOn<QVBoxLayout>(tab_main_vars, "verticalLayout_5");
    horizontalLayout_12 = MakeLayout<QHBoxLayout>("horizontalLayout_12");
    varsearch_label = Make<QLabel>(tab_main_vars, "varsearch_label");
    horizontalLayout_12->addWidget(varsearch_label);
    varsearch_term = Make<QLineEdit>(tab_main_vars, "varsearch_term");
    horizontalLayout_12->addWidget(varsearch_term);
    verticalLayout_5->addLayout(horizontalLayout_12);
    kmr_var_tree = MakeTree(tab_main_vars, "kmr_var_tree");
    kmr_var_tree->setFont(FontF4());
    kmr_var_tree->setSortingEnabled(true);
    // A double click still emits its signals but no longer opens or closes a branch, so a handler
    // can use it without the tree toggling at the same time.
    kmr_var_tree->setExpandsOnDoubleClick(false);
    // The minimum equals the default width, so users can widen columns but not narrow them. The
    // four columns set in retranslateUi need at least 1200 pixels, and a narrower page scrolls
    // sideways.
    kmr_var_tree->header()->setMinimumSectionSize(300);
    kmr_var_tree->header()->setDefaultSectionSize(300);
    verticalLayout_5->addWidget(kmr_var_tree);
    preview_tab->addTab(tab_main_vars, QString());

    // Page 7: key triggers.
    tab_main_inputs = MakePage("tab_main_inputs");
    horizontalLayout_6 = MakeLayoutOn<QHBoxLayout>(tab_main_inputs, "horizontalLayout_6");
    verticalLayout_12 = MakeLayout<QVBoxLayout>("verticalLayout_12");
    kmr_input_label = Make<QLabel>(tab_main_inputs, "kmr_input_label");
    kmr_input_label->setMargin(0);
    kmr_input_label->setIndent(4);
    verticalLayout_12->addWidget(kmr_input_label);
    kmr_keytrigger_tree = MakeTree(tab_main_inputs, "kmr_keytrigger_tree");
    kmr_keytrigger_tree->setSortingEnabled(true);
    verticalLayout_12->addWidget(kmr_keytrigger_tree);
    horizontalLayout_6->addLayout(verticalLayout_12);
    preview_tab->addTab(tab_main_inputs, QString());

    // Page 8: collisions.
    tab_main_collisions = MakePage("tab_main_collisions");
    horizontalLayout_4 = MakeLayoutOn<QHBoxLayout>(tab_main_collisions, "horizontalLayout_4");
    verticalLayout_14 = MakeLayout<QVBoxLayout>("verticalLayout_14");
    kmr_collision_label = Make<QLabel>(tab_main_collisions, "kmr_collision_label");
    kmr_collision_label->setIndent(4);
    verticalLayout_14->addWidget(kmr_collision_label);
    kmr_collision_tree = MakeTree(tab_main_collisions, "kmr_collision_tree");
    kmr_collision_tree->setSortingEnabled(true);
    verticalLayout_14->addWidget(kmr_collision_tree);
    horizontalLayout_4->addLayout(verticalLayout_14);
    preview_tab->addTab(tab_main_collisions, QString());

    // Page 9: free camera.
    tab_main_freecamera = MakePage("tab_main_freecamera");
    horizontalLayout_10 = MakeLayoutOn<QHBoxLayout>(tab_main_freecamera, "horizontalLayout_10");
    scrollArea = Make<QScrollArea>(tab_main_freecamera, "scrollArea");
    scrollArea->setWidgetResizable(true);
    // Created without a parent because setWidget below reparents it. Its layout is filled before
    // that call, as for the other scroll areas.
    scrollAreaWidgetContents = Make<QWidget>(nullptr, "scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 594, 118));
    verticalLayout_15 = MakeLayoutOn<QVBoxLayout>(scrollAreaWidgetContents, "verticalLayout_15");
    horizontalLayout_11 = MakeLayout<QHBoxLayout>("horizontalLayout_11");
    kmr_freecamera_speed_label = Make<QLabel>(scrollAreaWidgetContents, "kmr_freecamera_speed_label");
    horizontalLayout_11->addWidget(kmr_freecamera_speed_label);
    kmr_freecamera_speed = Make<QLineEdit>(scrollAreaWidgetContents, "kmr_freecamera_speed");
    horizontalLayout_11->addWidget(kmr_freecamera_speed);
    kmr_freecamera_toplayer = Make<QPushButton>(scrollAreaWidgetContents, "kmr_freecamera_toplayer");
    horizontalLayout_11->addWidget(kmr_freecamera_toplayer);
    kmr_freecamera_apply = Make<QPushButton>(scrollAreaWidgetContents, "kmr_freecamera_apply");
    horizontalLayout_11->addWidget(kmr_freecamera_apply);
    kmr_freecamera_reset = Make<QPushButton>(scrollAreaWidgetContents, "kmr_freecamera_reset");
    horizontalLayout_11->addWidget(kmr_freecamera_reset);
    verticalLayout_15->addLayout(horizontalLayout_11);
    kmr_freecamera_properties = MakeTree(scrollAreaWidgetContents, "kmr_freecamera_properties");
    verticalLayout_15->addWidget(kmr_freecamera_properties);
    scrollArea->setWidget(scrollAreaWidgetContents);
    horizontalLayout_10->addWidget(scrollArea);
    preview_tab->addTab(tab_main_freecamera, QString());

    // Page 10: log.
    tab_main_log = MakePage("tab_main_log");
    verticalLayout_3 = MakeLayoutOn<QVBoxLayout>(tab_main_log, "verticalLayout_3");
    kmr_output = Make<QTextEdit>(tab_main_log, "kmr_output");
    kmr_output->setFont(FontF2());
    // The cursor goes on the viewport because that child widget covers the text and receives the
    // mouse; setting it on the text edit itself would leave the usual text cursor showing over the
    // log.
    kmr_output->viewport()->setProperty("cursor", QVariant(QCursor(Qt::ArrowCursor)));
    kmr_output->setReadOnly(true);
    verticalLayout_3->addWidget(kmr_output);
    kmr_output_clear = Make<QPushButton>(tab_main_log, "kmr_output_clear");
    verticalLayout_3->addWidget(kmr_output_clear);
    preview_tab->addTab(tab_main_log, QString());

    // Added after the footer label, so the label sits directly above the tabs in the lower half.
    verticalLayout->addWidget(preview_tab);
    splitter_preview_height->addWidget(layoutWidget1);
    splitter_preview_width->addWidget(splitter_preview_height);

    // Script editor (right pane).
    script_editor = Make<CodeEditor>(splitter_preview_width, "script_editor");
    SetPolicy(script_editor, QSizePolicy::Preferred, QSizePolicy::Expanding);
    script_editor->setFont(FontF3());
    splitter_preview_width->addWidget(script_editor);
    verticalLayout_11->addWidget(splitter_preview_width);

    // Status row.
    horizontalLayout_2 = MakeLayout<QHBoxLayout>("horizontalLayout_2");
    horizontalLayout_2->setSizeConstraint(QLayout::SetFixedSize);
    kmr_label_fps = Make<QLabel>(centralwidget, "kmr_label_fps");
    SetPolicy(kmr_label_fps, QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The width is free and the height is capped at 30 pixels, which keeps the status row low.
    kmr_label_fps->setMaximumSize(QSize(kMaxSize, 30));
    kmr_label_fps->setFont(FontF1());
    horizontalLayout_2->addWidget(kmr_label_fps);
    label_5 = Make<QLabel>(centralwidget, "label_5");
    SetPolicy(label_5, QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_5->setMinimumSize(QSize(30, 0));
    label_5->setMaximumSize(QSize(100, kMaxSize));
    horizontalLayout_2->addWidget(label_5);
    kmr_label_mousepos = Make<QLabel>(centralwidget, "kmr_label_mousepos");
    SetPolicy(kmr_label_mousepos, QSizePolicy::Preferred, QSizePolicy::Fixed);
    kmr_label_mousepos->setMaximumSize(QSize(kMaxSize, 30));
    kmr_label_mousepos->setFont(FontF1());
    horizontalLayout_2->addWidget(kmr_label_mousepos);
    kmr_label_script = Make<QLabel>(centralwidget, "kmr_label_script");
    SetPolicy(kmr_label_script, QSizePolicy::Preferred, QSizePolicy::Fixed);
    kmr_label_script->setFont(FontF1());
    // An explicit direction is not replaced by one inherited from the parent or the application.
    kmr_label_script->setLayoutDirection(Qt::LeftToRight);
    horizontalLayout_2->addWidget(kmr_label_script);
    verticalLayout_11->addLayout(horizontalLayout_2);
    horizontalLayout_8->addLayout(verticalLayout_11);
    // The window takes ownership of the central widget and would delete one that was set earlier.
    window->setCentralWidget(centralwidget);

    // Menus.
    menubar = Make<QMenuBar>(window, "menubar");
    menubar->setGeometry(QRect(0, 0, 945, 24));
    menubar->setFont(FontF4());
    menuFile = Make<QMenu>(menubar, "menuFile");
    menuHelp = Make<QMenu>(menubar, "menuHelp");
    menuGame = Make<QMenu>(menubar, "menuGame");
    menuView = Make<QMenu>(menubar, "menuView");
    // Its parent is menuView, but parentage alone does not show it there; the addAction call with
    // its menuAction makes it a submenu.
    menuPreview_Scale = Make<QMenu>(menuView, "menuPreview_Scale");
    menuEdit = Make<QMenu>(menubar, "menuEdit");
    window->setMenuBar(menubar);

    // These calls fix the order on the bar (file, view, edit, game, help), not the order in which
    // the menus were created above.
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuView->menuAction());
    menubar->addAction(menuEdit->menuAction());
    menubar->addAction(menuGame->menuAction());
    menubar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionNew_Project);
    menuFile->addSeparator();
    menuFile->addAction(actionSave_Current_Script);
    menuFile->addSeparator();
    menuFile->addAction(actionClose_Project);
    menuView->addAction(menuPreview_Scale->menuAction());
    // Scales are listed from largest to smallest. The actions are plain ones, not checkable, so
    // the menu does not mark which scale is active.
    menuPreview_Scale->addAction(action150);
    menuPreview_Scale->addAction(action100);
    menuPreview_Scale->addAction(action75);
    menuPreview_Scale->addAction(action50);
    menuEdit->addAction(action_find_replace);
    menuGame->addAction(action_play_on_off);
    menuGame->addSeparator();
    menuGame->addAction(action_reload_resources);
    menuGame->addSeparator();
    menuGame->addAction(action_settings);
    menuGame->addAction(action_deploy);
    menuHelp->addAction(action_link_userwiki);
    menuHelp->addAction(action_link_dervani_channel);
    menuHelp->addSeparator();
    menuHelp->addAction(action_link_support);
    menuHelp->addAction(action_link_homepage);

    // Must come after the last widget is created, because it dereferences the members directly,
    // and before the window is used, because the tree columns come from its header titles.
    retranslateUi(window);

    // No script tab has been added yet, so there is no current one.
    kmr_scriptTabs->setCurrentIndex(-1);
    // Opens on the scripts page, the third addTab call. This happens before the slots are
    // connected, so a currentChanged slot connected by name is not called for it.
    preview_tab->setCurrentIndex(2);

    // Connects slots of the window named on_<object name>_<signal> to matching children. It
    // searches the children that exist now, so anything created later needs its own connect call.
    // A renamed object breaks its connection without a compile error.
    QMetaObject::connectSlotsByName(window);
}

// Sets texts only and creates no widgets, so it can run again after a language change, provided
// setupUi has run. A repeat call also puts the initial text back into labels such as kmr_label_fps
// and kmr_macro_label, so text written to them in the meantime has to be set again.
void Ui_MainWindow::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(Tr("MainWindow"));
    action_link_userwiki->setText(Tr("User Wiki"));
    action_link_dervani_channel->setText(Tr("解説チャンネル"));
    action_settings->setText(Tr("設定"));
    action_deploy->setText(Tr("配布"));
    action_link_support->setText(Tr("Support"));
    actionNew_Project->setText(Tr("New Project"));
    actionSave_Current_Script->setText(Tr("Save Current Script"));
    // Shortcuts go through Tr as well, so a translation can change the key. A translated entry
    // must remain a key sequence that QKeySequence can parse.
    actionSave_Current_Script->setShortcut(QKeySequence(Tr("Ctrl+S")));
    actionClose_Project->setText(Tr("Close Project"));
    action100->setText(Tr("100%"));
    action100->setShortcut(QKeySequence(Tr("Alt+Q")));
    action75->setText(Tr("75%"));
    action75->setShortcut(QKeySequence(Tr("Alt+W")));
    action50->setText(Tr("50%"));
    action50->setShortcut(QKeySequence(Tr("Alt+E")));
    action_play_on_off->setText(Tr("現在行からテストプレイ開始 on/off"));
    action_play_on_off->setShortcut(QKeySequence(Tr("F5")));
    action_find_replace->setText(Tr("検索・置換"));
    action_find_replace->setShortcut(QKeySequence(Tr("Ctrl+F")));
    action150->setText(Tr("150%"));
    action150->setShortcut(QKeySequence(Tr("Alt+A")));
    action_link_homepage->setText(Tr("Kesmar HP"));
    actionReload_Resources->setText(Tr("Reload Resources"));
    action_reload_resources->setText(Tr("Reload Resources"));

    btn_newscript->setText(Tr("新規スクリプト"));
    btn_openscript->setText(Tr("開く"));
    // Separator rows are skipped: their button pointer is null, and so is the caption that would
    // be passed to Tr.
    for (const CommandSlot& slot : kCommandSlots) {
        if (slot.button) (this->*slot.button)->setText(Tr(slot.caption));
    }
    km_camera_view_type->setText(Tr("カメラ視点："));
    km_camera_player->setText(Tr("プレイヤー基準"));
    km_camera_free->setText(Tr("自由"));
    kmr_play_stop->setText(Tr("停止"));
    kmr_play_pause->setText(Tr("一時停止"));
    kmr_play_start->setText(Tr("開始"));
    preview_footer->setText(Tr("スクリプト行をクリックすると結果が反映されます。個体クリックで情報を見られます"));

    RealtimePreviewCheck->setText(Tr("リアルタイムプレビュー"));
    BoundingBoxCheck->setText(Tr("バウンディングボックス"));
    MusicPlayCheck->setText(Tr("編集中に背景音楽再生"));
    DisplayAxesCheck->setText(Tr("座標系表示"));
    ViewMaskCheck->setText(Tr("マスク表示"));
    ViewCollidersCheck->setText(Tr("衝突範囲表示"));
    ViewWaitIconCheck->setText(Tr("編集中に文字窓待機絵表示"));
    ScriptWordWrapCheck->setText(Tr("スクリプトワードラップ"));
    ReleaseCacheOnTabChangeCheck->setText(Tr("タブ変更時に未使用素材開放"));
    // The page index is looked up instead of written as a number, so titles stay with their pages
    // when the addTab order changes.
    preview_tab->setTabText(preview_tab->indexOf(tab_main_settings), Tr("設定"));
    commandList->setText(Tr("Commands:"));
    cmd_search->setText(Tr("Full Search"));
    CmdTextblock->setText(QString());
    preview_tab->setTabText(preview_tab->indexOf(tab_main_commands), Tr("コマンド"));
    // Sets the six columns of this tree. Code that fills rows must use the same column order,
    // since items address their cells by number.
    SetHeaders(kmr_script_tree, {"Index (変数名)", "スクリプト名 (変数値)", "行", "状態", "ID", "作成元"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_scripts), Tr("スクリプト"));
    SetHeaders(kmr_screen_tree, {"階層", "画面領域", "原点回帰時解除", "作成元"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_screenspaces), Tr("画面領域"));
    kmr_macro_label->setText(Tr("TextLabel"));
    SetHeaders(kmr_macro_tree, {"変換対象", "変換結果", "作成元"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_macros), Tr("マクロ"));
    objsearch_label->setText(Tr("検索 (正規表現可)"));
    // Seven columns, the most of any tree here. Sorting is enabled on it, and QTreeWidgetItem
    // compares text unless an item stores numbers, so as text "10" sorts before "9".
    SetHeaders(kmr_objs_tree, {"名前", "種類", "描画中心 x", "描画中心 y", "描画中心 r", "画面領域 (階層)", "作成元"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_objs), Tr("個体"));
    varsearch_label->setText(Tr("検索 (正規表現可)"));
    SetHeaders(kmr_var_tree, {"変数名", "変数値", "種類", "作成元"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_vars), Tr("変数"));
    kmr_input_label->setText(Tr("TextLabel"));
    SetHeaders(kmr_keytrigger_tree, {"Key", "発動条件", "コマンド", "現状態", "作成元"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_inputs), Tr("キートリガ"));
    kmr_collision_label->setText(Tr("kmr_collision_label"));
    SetHeaders(kmr_collision_tree, {"衝突グループA", "衝突グループB", "衝突種類", "プラス条件", "コマンド"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_collisions), Tr("衝突処理"));
    kmr_freecamera_speed_label->setText(Tr("スピード"));
    kmr_freecamera_toplayer->setText(Tr("プレイヤー視点へ"));
    kmr_freecamera_apply->setText(Tr("自由カメラを適用"));
    kmr_freecamera_reset->setText(Tr("自由カメラ初期化"));
    SetHeaders(kmr_freecamera_properties, {"属性", "値"});
    preview_tab->setTabText(preview_tab->indexOf(tab_main_freecamera), Tr("自由カメラ"));
    kmr_output_clear->setText(Tr("クリア"));
    preview_tab->setTabText(preview_tab->indexOf(tab_main_log), Tr("ログ"));

    kmr_label_fps->setText(Tr("FPS:aasa"));
    // Stays blank and acts as a gap of 30 to 100 pixels between the labels on either side.
    label_5->setText(QString());
    kmr_label_mousepos->setText(Tr("Mouse"));
    kmr_label_script->setText(Tr("TIP: スクリプト中のコマンドをダブルクリックすると、説明が表示されます。"));

    menuFile->setTitle(Tr("ファイル"));
    menuHelp->setTitle(Tr("ヘルプ"));
    menuGame->setTitle(Tr("作品"));
    menuView->setTitle(Tr("表示"));
    menuPreview_Scale->setTitle(Tr("Preview Scale"));
    menuEdit->setTitle(Tr("編集"));
}

// Returns the buttons in table order, top to bottom, without the separators: 41 of the 54 rows.
// Call it after setupUi, which fills the members it reads. The vector is a new copy on each call,
// but the pointers are borrowed; the buttons belong to the scroll content, so do not delete them
// or keep them beyond the window's lifetime.
std::vector<QToolButton*> Ui_MainWindow::InsertCommandButtons() const {
    std::vector<QToolButton*> buttons;
    for (const CommandSlot& slot : kCommandSlots) {
        if (slot.button) buttons.push_back(this->*slot.button);
    }
    return buttons;
}

} // namespace KmrEditor

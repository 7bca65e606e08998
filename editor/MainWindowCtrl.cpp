#include "editor/MainWindowCtrl.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <pugixml.hpp>

#include "editor/CodeEditor.h"
#include "editor/CommandHelp.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/FindReplaceDialog.h"
#include "editor/HelpAddresses.h"
#include "editor/InsertCommand.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/ScriptRecovery.h"
#include "editor/StringMgr.h"
#include "editorlink/EditorLink.h"
#include "foundation/EngineVersion.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/LogMgr.h"

namespace KmrEditor {

namespace {

constexpr int kLogBlockLimit = 300;
// Update rates this far below the fixed-update rate are flagged.
constexpr int kLowRateMargin = 10;
const wchar_t* const kPlaySuffix = L" (F5)";
// Idle time after the last edit before unsaved text goes to the recovery journal.
constexpr int kRecoveryDelayMs = 2000;

struct ColumnWidth {
    QTreeWidget* Ui_MainWindow::*tree;
    int column;
    int width;
};

// Before the search fields are connected, then after the variable search.
constexpr ColumnWidth kPanelColumns[] = {
    {&Ui_MainWindow::kmr_script_tree, 1, 400}, {&Ui_MainWindow::kmr_script_tree, 3, 320},
    {&Ui_MainWindow::kmr_script_tree, 5, 500}, {&Ui_MainWindow::kmr_screen_tree, 1, 300},
    {&Ui_MainWindow::kmr_macro_tree, 3, 500},  {&Ui_MainWindow::kmr_macro_tree, 0, 250},
    {&Ui_MainWindow::kmr_macro_tree, 1, 500},  {&Ui_MainWindow::kmr_macro_tree, 2, 500},
    {&Ui_MainWindow::kmr_objs_tree, 0, 300},   {&Ui_MainWindow::kmr_objs_tree, 5, 300},
    {&Ui_MainWindow::kmr_objs_tree, 6, 500},
};
constexpr ColumnWidth kSearchPanelColumns[] = {
    {&Ui_MainWindow::kmr_var_tree, 3, 500},       {&Ui_MainWindow::kmr_keytrigger_tree, 0, 200},
    {&Ui_MainWindow::kmr_keytrigger_tree, 1, 150}, {&Ui_MainWindow::kmr_keytrigger_tree, 2, 400},
    {&Ui_MainWindow::kmr_keytrigger_tree, 4, 500},
};

template <std::size_t N>
void SetColumnWidths(Ui_MainWindow& form, const ColumnWidth (&widths)[N]) {
    for (const ColumnWidth& entry : widths) (form.*entry.tree)->setColumnWidth(entry.column, entry.width);
}

// The folder shown in the title. One that cannot be read (it was removed under the editor) shows
// as empty rather than ending the program.
// The project's folder: the editor may have been started from any other. Without a project (a
// window with no engine) the working directory stands in for it.
std::wstring ProjectFolderText() {
    std::wstring folder = CoreConnector::Folders().read;
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    if (!folder.empty()) return folder;
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::wstring() : NHelper::Utf8ToWString(current.string());
}

// The stored tab list: names joined by ",", blanks around each name dropped.
std::vector<std::wstring> SplitScriptList(const std::wstring& list) {
    const wchar_t* const blanks = L" \n\r\t";
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(L',', start);
        const std::wstring piece = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        const std::size_t first = piece.find_first_not_of(blanks);
        names.push_back(first == std::wstring::npos ? std::wstring()
                                                    : piece.substr(first, piece.find_last_not_of(blanks) - first + 1));
        if (comma == std::wstring::npos) return names;
        start = comma + 1;
    }
}

} // namespace

MainWindowCtrl::MainWindowCtrl(MainWindow* mainWindow, Ui_MainWindow* form)
    : QObject(nullptr), ui(form), _mainWindow(mainWindow) {
    Ui_MainWindow& f = *_ui();
    _fileWatcher = std::make_unique<QFileSystemWatcher>();
    _recovery = std::make_unique<ScriptRecovery>(QString::fromStdWString(CoreConnector::Folders().read));
    _recoveryTimer = std::make_unique<QTimer>();
    _recoveryTimer->setSingleShot(true);
    _recoveryTimer->setInterval(kRecoveryDelayMs);
    connect(_recoveryTimer.get(), &QTimer::timeout, this, &MainWindowCtrl::JournalModifiedScripts);

    // The log can be selected and copied from the keyboard, in the script editor's colours.
    f.kmr_output->setTextInteractionFlags(f.kmr_output->textInteractionFlags() | Qt::TextSelectableByKeyboard);
    QPalette palette = f.kmr_output->palette();
    palette.setBrush(QPalette::All, QPalette::Highlight,
                     QBrush(f.script_editor->palette().color(QPalette::Highlight), Qt::SolidPattern));
    f.kmr_output->setPalette(palette);

    // One table in wiring order; the rows in between belong to the menu actions, script tabs,
    // play controls, help panel, search fields, free camera and insert-command buttons, each
    // connected where that work is built.
    const auto wire = [this](int row, const char* sender, const char* signal, const QMetaObject::Connection& made) {
        KMR_CHECK(static_cast<bool>(made));
        _wiring.push_back({row, sender, signal});
    };
    wire(1, "actionNew_Project", "triggered",
         connect(f.actionNew_Project, &QAction::triggered, this, &MainWindowCtrl::handle_actionNew_Project));
    wire(2, "actionSave_Current_Script", "triggered",
         connect(f.actionSave_Current_Script, &QAction::triggered, this,
                 [this] { saveScript(_ui()->kmr_scriptTabs->currentIndex(), true); }));
    wire(3, "actionClose_Project", "triggered",
         connect(f.actionClose_Project, &QAction::triggered, this, [this] { _mainWindow->close(); }));
    // Equal factors, so the preview keeps the engine's aspect. The controller is the context: the
    // actions outlive it.
    const struct {
        int row;
        const char* name;
        QAction* action;
        float scale;
    } scaleActions[] = {{4, "action150", f.action150, 1.5f},
                        {5, "action100", f.action100, 1.0f},
                        {6, "action75", f.action75, 0.75f},
                        {7, "action50", f.action50, 0.5f}};
    for (const auto& entry : scaleActions) {
        wire(entry.row, entry.name, "triggered",
             connect(entry.action, &QAction::triggered, this, [this, scale = entry.scale] { SetPreviewScale({scale, scale}); }));
    }
    wire(8, "action_find_replace", "triggered",
         connect(f.action_find_replace, &QAction::triggered, this, &MainWindowCtrl::handle_action_find_replace));
    wire(9, "action_play_on_off", "triggered",
         connect(f.action_play_on_off, &QAction::triggered, this, &MainWindowCtrl::OnPlayOnOff));
    wire(12, "action_deploy", "triggered",
         connect(f.action_deploy, &QAction::triggered, this, &MainWindowCtrl::handle_action_deploy));
    // Reload, settings and the help menu.
    wire(10, "action_reload_resources", "triggered",
         connect(f.action_reload_resources, &QAction::triggered, this, &MainWindowCtrl::handle_reload_resources));
    wire(11, "action_settings", "triggered",
         connect(f.action_settings, &QAction::triggered, this, &MainWindowCtrl::handle_settings));
    wire(13, "action_link_userwiki", "triggered",
         connect(f.action_link_userwiki, &QAction::triggered, this, [this] { openHelpPage(kUserWikiFile); }));
    wire(14, "action_link_dervani_channel", "triggered",
         connect(f.action_link_dervani_channel, &QAction::triggered, this, [this] { openHelpPage(kFirstNovelFile); }));
    wire(15, "action_link_support", "triggered",
         connect(f.action_link_support, &QAction::triggered, this, [this] { openHelpPage(kSupportPageFile, kSupportSection); }));
    wire(16, "action_link_homepage", "triggered",
         connect(f.action_link_homepage, &QAction::triggered, this, [this] { openHelpPage(kHomePageFile); }));
    // Script tabs and the live preview.
    wire(17, "kmr_scriptTabs", "tabCloseRequested",
         connect(f.kmr_scriptTabs, &QTabWidget::tabCloseRequested, this, &MainWindowCtrl::handle_tabClose));
    wire(18, "kmr_scriptTabs", "currentChanged",
         connect(f.kmr_scriptTabs, &QTabWidget::currentChanged, this, &MainWindowCtrl::handle_tabChanged));
    wire(19, "btn_newscript", "clicked",
         connect(f.btn_newscript, &QPushButton::clicked, this, &MainWindowCtrl::handle_BtnNewScript));
    wire(20, "btn_openscript", "clicked",
         connect(f.btn_openscript, &QPushButton::clicked, this, &MainWindowCtrl::handle_BtnOpenScript));
    wire(21, "_fileWatcher", "fileChanged",
         connect(_fileWatcher.get(), &QFileSystemWatcher::fileChanged, _fileWatcher.get(),
                 [this](const QString& path) { handle_file_external_change(path); }));
    wire(22, "script_editor.verticalScrollBar", "valueChanged",
         connect(f.script_editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
                 &MainWindowCtrl::handle_scriptScroll));
    wire(23, "script_editor", "cursorPositionChanged",
         connect(f.script_editor, &QPlainTextEdit::cursorPositionChanged, this,
                 &MainWindowCtrl::handle_cursorPositionChanged));
    wire(24, "script_editor", "textChanged",
         connect(f.script_editor, &QPlainTextEdit::textChanged, this, &MainWindowCtrl::handle_textChanged));
    wire(25, "km_camera_player", "clicked",
         connect(f.km_camera_player, &QRadioButton::clicked, this, &MainWindowCtrl::handle_camera_player));
    wire(26, "km_camera_free", "clicked",
         connect(f.km_camera_free, &QRadioButton::clicked, this, &MainWindowCtrl::handle_camera_free));
    wire(27, "kmr_play_stop", "clicked",
         connect(f.kmr_play_stop, &QPushButton::clicked, this, [this] { TogglePlay(0, false); }));
    wire(28, "kmr_play_pause", "clicked",
         connect(f.kmr_play_pause, &QPushButton::clicked, this, [this] { TogglePlay(1, false); }));
    wire(29, "kmr_play_start", "clicked",
         connect(f.kmr_play_start, &QPushButton::clicked, this, [this] { TogglePlay(2, false); }));
    wire(30, "MusicPlayCheck", "toggled",
         connect(f.MusicPlayCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_MusicPlayCheck));
    wire(31, "BoundingBoxCheck", "toggled",
         connect(f.BoundingBoxCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_BoundingBoxCheck));
    wire(32, "RealtimePreviewCheck", "toggled",
         connect(f.RealtimePreviewCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_RealtimePreviewCheck));
    wire(33, "ScriptWordWrapCheck", "toggled",
         connect(f.ScriptWordWrapCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_ScriptWordWrapCheck));
    wire(34, "DisplayAxesCheck", "toggled",
         connect(f.DisplayAxesCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_DisplayAxesCheck));
    wire(35, "ViewMaskCheck", "toggled",
         connect(f.ViewMaskCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_ViewMaskCheck));
    wire(36, "ViewCollidersCheck", "toggled",
         connect(f.ViewCollidersCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_ViewCollidersCheck));
    wire(37, "ViewWaitIconCheck", "toggled",
         connect(f.ViewWaitIconCheck, &QCheckBox::toggled, this, &MainWindowCtrl::handle_ViewWaitIconCheck));
    wire(38, "ReleaseCacheOnTabChangeCheck", "toggled",
         connect(f.ReleaseCacheOnTabChangeCheck, &QCheckBox::toggled, this,
                 &MainWindowCtrl::handle_ReleaseCacheOnTabChangeCheck));
    wire(39, "CmdComboBox", "currentIndexChanged",
         connect(f.CmdComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                 &MainWindowCtrl::handle_commands_index_update));
    wire(40, "cmd_search", "clicked",
         connect(f.cmd_search, &QPushButton::clicked, this, &MainWindowCtrl::openCommandReference));
    // The help label never opens links itself: the address is checked first.
    connect(f.CmdTextblock, &QLabel::linkActivated, this, &MainWindowCtrl::openCommandHelpLink);
    SetColumnWidths(f, kPanelColumns);
    wire(41, "objsearch_term", "textChanged",
         connect(f.objsearch_term, &QLineEdit::textChanged, this, &MainWindowCtrl::handle_objsearch_changed));
    wire(42, "varsearch_term", "textChanged",
         connect(f.varsearch_term, &QLineEdit::textChanged, this, &MainWindowCtrl::handle_varsearch_changed));
    SetColumnWidths(f, kSearchPanelColumns);
    wire(43, "kmr_freecamera_speed", "textChanged",
         connect(f.kmr_freecamera_speed, &QLineEdit::textChanged, this, &MainWindowCtrl::handle_freecamera_speed_edit));
    wire(44, "kmr_freecamera_toplayer", "clicked",
         connect(f.kmr_freecamera_toplayer, &QPushButton::clicked, this, &MainWindowCtrl::moveFreeCameraToPlayer));
    wire(45, "kmr_freecamera_apply", "clicked",
         connect(f.kmr_freecamera_apply, &QPushButton::clicked, this, &MainWindowCtrl::applyFreeCameraToScript));
    wire(46, "kmr_freecamera_reset", "clicked",
         connect(f.kmr_freecamera_reset, &QPushButton::clicked, this, &MainWindowCtrl::handle_freecamera_reset));
    SetUpSpeedField(f);
    wire(47, "kmr_output_clear", "clicked",
         connect(f.kmr_output_clear, &QPushButton::clicked, this, &MainWindowCtrl::handle_output_clear));
    // The insert-command column, rows 48 on in the column's order.
    const std::vector<InsertCommandRow>& insertRows = InsertCommandRows();
    for (std::size_t index = 0; index < insertRows.size(); ++index) {
        const InsertCommandRow& row = insertRows[index];
        wire(48 + static_cast<int>(index), row.objectName, "clicked",
             connect(f.*row.button, &QToolButton::clicked, this, [this, &row] { handle_btn_cmd(row); }));
    }

    f.preview_tab->setCurrentIndex(0);
}

MainWindowCtrl::~MainWindowCtrl() { delete _findReplaceDialog.data(); }

Ui_MainWindow* MainWindowCtrl::_ui() const {
    KMR_CHECK(ui);
    return ui;
}

bool MainWindowCtrl::init() {
    UpdateStrings();

    const ProjectFolders folders = CoreConnector::Folders();
    if (folders.read != folders.write) {
        const std::wstring text = NHelper::SafeFormat(
            CStringMgr::GetInstance().getEditorString(L"kmr_alarm_init_read_write_different"), folders.write);
        ShowMascotMessage(_mainWindow, 1, text, QMessageBox::Ok);
    }

    // Also when the string file failed to load, so the commands tab is never left empty.
    BuildCommandIndexMap();

    // Held until the boxes are set; read only, never saved from here.
    const NHelperXML::Section settings = NHelperXML::getConfigDevEditorSettings();
    const pugi::xml_attribute storedList = settings.first.attribute("ScriptList");
    const std::wstring list = NHelper::Utf8ToWString(storedList.as_string());
    if (!list.empty()) {
        OpenScriptList(SplitScriptList(list));
        // As at the first start: the preview opens on the novel, not on its set-up at line 1.
        if (_ui()->kmr_scriptTabs->count() > 0) ShowFirstDialogue();
    } else if (!storedList) {
        // The first start (no list was ever stored): the novel itself, not an empty editor.
        OpenStartScript();
    }
    RestoreSplitters(settings.first);
    // Text a crash left unsaved, once the stored tabs are open.
    OfferRecoveredScripts();
    _ui()->km_camera_player->setChecked(true);
    RestoreSwitches(settings.first);
    return true;
}

void MainWindowCtrl::PeriodicUpdate() {
    Ui_MainWindow* form = _ui();
    if (!form) return;
    if (!_firstUpdateDone) {
        _projectFolder = ProjectFolderText();
        _firstUpdateDone = true;
    }
    CoreConnector* connector = CoreConnector::Exists() ? &CoreConnector::GetInstance() : nullptr;
    CStringMgr& strings = CStringMgr::GetInstance();

    // Title. The suffix comes from the status record: the script's own value lives on the
    // engine thread.
    const std::wstring suffix = connector ? connector->Status().TitleSuffix() : std::wstring();
    const auto resolution = KmrCoreConnector::ViewportSize();
    if (_mainWindow) {
        _mainWindow->setWindowTitle(QString::fromStdWString(
            fmt::format(L"Kesmar Editor (Engine: {}) [Title: \"{}\" Resolution: {}x{}] ({})",
                        NHelper::Utf8ToWString(kmr::GetEngineVersion()), KmrCoreConnector::NovelTitle() + suffix,
                        resolution.x(), resolution.y(), _projectFolder)));
    }

    // Play buttons: the one F5 would press carries the suffix.
    const bool playing = KmrCoreConnector::IsTestPlaying();
    const bool paused = playing && KmrCoreConnector::IsEnginePaused();
    const auto& captions = strings._play_captions;  // stop, pause, start, continue
    form->kmr_play_stop->setEnabled(playing);
    form->kmr_play_pause->setEnabled(playing && !paused);
    form->kmr_play_start->setEnabled(!playing || paused);
    form->kmr_play_stop->setText(QString::fromStdWString(playing && !paused ? captions[0] + kPlaySuffix : captions[0]));
    form->kmr_play_pause->setText(QString::fromStdWString(captions[1]));
    form->kmr_play_start->setText(QString::fromStdWString(
        !playing ? captions[2] + kPlaySuffix : (paused ? captions[3] + kPlaySuffix : captions[2])));
    if (paused) UpdatePreviewStatusLabel();

    // Update rate, with a warning when the engine falls behind its fixed updates.
    int fps = 0;
    int threshold = kLowRateMargin;
    std::int64_t renderCount = 0;
    std::int64_t memoryMb = 0;
    if (connector) {
        fps = connector->Status().updateFps.load();
        threshold += connector->Status().fixedUpdateFps.load();
        renderCount = connector->_engineInfo.render_count.load();
        memoryMb = connector->_engineInfo.memory_mb.load();
    }
    std::wstring rateLine = fmt::format(L"FPS update: {}, Render Count: {}, RAM: {}mb", fps, renderCount, memoryMb);
    if (fps > 0 && fps < threshold) {
        form->kmr_label_fps->setStyleSheet(QStringLiteral("QLabel { color : red; background-color : black; }"));
        rateLine += L" " + TryFormat(strings.getEditorString(L"UpdateMsg_LowFPS"), threshold);
    } else {
        form->kmr_label_fps->setStyleSheet(QStringLiteral("QLabel { color : black; }"));
    }
    form->kmr_label_fps->setText(QString::fromStdWString(rateLine));

    // The mouse and the free camera as one engine frame left them.
    const FreeCameraStatus camera = connector ? connector->Status().FreeCamera() : FreeCameraStatus{};
    form->kmr_label_mousepos->setText(QString::fromStdWString(fmt::format(
        L"Mouse: ( {} , {} )", static_cast<int>(std::floor(camera.mouseX)), static_cast<int>(std::floor(camera.mouseY)))));
    update_info_freecamera(camera);
    UpdateInfoPanels();

    form->kmr_output->document()->setMaximumBlockCount(kLogBlockLimit);
    if (kmr::CLogMgr::Exists()) {
        const std::wstring logText = kmr::CLogMgr::GetInstance().TakeMemoryLog(true);
        if (!logText.empty()) AppendLog(QString::fromStdWString(logText));
    }

    if (connector) connector->RunQtTasks();

    // The preview takes the keys while the mouse is over it.
    QWidget* preview = form->preview_widget;
    if (preview && preview->parentWidget() &&
        preview->geometry().contains(preview->parentWidget()->mapFromGlobal(QCursor::pos()))) {
        preview->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// As QTextEdit::append, but always as plain text: a script's log line holding markup must show
// as written and never load anything.
void MainWindowCtrl::AppendLog(const QString& text) {
    QTextEdit* log = _ui()->kmr_output;
    QScrollBar* bar = log->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    QString paragraph = text;
    // Every append starts a paragraph of its own, so the line feed that ends the text is not kept.
    if (paragraph.endsWith(QLatin1Char('\n'))) paragraph.chop(1);
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    if (!log->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(paragraph);
    if (atBottom) bar->setValue(bar->maximum());
}

void MainWindowCtrl::handle_output_clear() { _ui()->kmr_output->clear(); }

} // namespace KmrEditor

// The main window's controller without a running engine: construction and wiring, the periodic
// update, the interface texts, the command list and the option switches. Where a case needs
// the connector it has one whose engine is not started: its queue still runs the switches' jobs.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorSettings.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/EngineVersion.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "script/CommandTable.h"

namespace KmrEditor::test {
namespace {

using kmr::EngineState;

// Drives the controller through a real window whose engine is not running, and reads the results
// from the widgets, the log and the settings files. The tests play the engine's part by writing to
// the core variables and the connector's status record; a call to PeriodicUpdate then carries
// these values to the form. Switch handlers instead push jobs to the connector's queue, so
// DrainJobs has to come before their effect is read. String and settings files are written before
// the call that loads them, and message boxes and the page opener are replaced through Dialogs().
class MainWindowCtrlTest : public EditorWindowTest {
protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        window = std::make_unique<MainWindow>();
    }

    // A connector whose engine never starts; its queue runs jobs all the same.
    CoreConnector& Connector() {
        // The instance is created on first use and shared by later calls, so values a test puts
        // into it are the ones the controller meets. A test that needs the queue but no value from
        // it calls this once for that reason.
        if (!CoreConnector::Exists()) CoreConnector::CreateInstance();
        return CoreConnector::GetInstance();
    }
    // The record the engine thread fills; with no engine the test fills it.
    EngineStatus& Status() { return const_cast<EngineStatus&>(Connector().Status()); }
    // Waits until every job queued so far has run.
    void DrainJobs() { Connector().GetQueue().Push([] {}).get(); }

    static std::string Utf8(const QString& text) { return text.toStdString(); }

    // The strings every case of the periodic update needs.
    void LoadUpdateStrings(const std::string& lowRate = "below {}") {
        // lowRate goes into the XML as it stands, so a caller can pass a text with a broken
        // placeholder such as "below {". Characters that XML reserves would have to be escaped by
        // the caller.
        LoadStrings(R"(<S nkey="kmr_play_stop"><T lang="eng">Stop</T></S>
<S nkey="kmr_play_pause"><T lang="eng">Pause</T></S>
<S nkey="kmr_play_start"><T lang="eng">Start</T></S>
<S nkey="kmr_play_continue"><T lang="eng">Continue</T></S>
<S nkey="UpdateMsg_LowFPS"><T lang="eng">)" +
                    lowRate + R"(</T></S>
<S nkey="PreviewMsg_Default"><T lang="eng">default</T></S>
<S nkey="PreviewMsg_PlayMode"><T lang="eng">play</T></S>
<S nkey="PreviewMsg_PausedMode"><T lang="eng">paused</T></S>
<S nkey="PreviewMsg_FreeCamera_editmode"><T lang="eng">free edit</T></S>
<S nkey="PreviewMsg_FreeCamera_gameplaymode"><T lang="eng">free play</T></S>
)");
    }
};

// ---------------------------------------------------------------------------------------------
// Construction

TEST_F(MainWindowCtrlTest, ConstructionPreparesTheLogPanelsAndTabsAndWiresThisIssuesRows) {
    // The tab and the highlight colour are changed before the controller is built. Tab 3 shows
    // that construction goes back to tab 0, and the unusual colour shows that the log view copies
    // the editor's highlight, not a default one.
    Form().preview_tab->setCurrentIndex(3);
    QPalette editorPalette = Form().script_editor->palette();
    editorPalette.setColor(QPalette::Highlight, QColor(12, 34, 56));
    Form().script_editor->setPalette(editorPalette);

    MainWindowCtrl& ctrl = Ctrl();

    EXPECT_EQ(Form().preview_tab->currentIndex(), 0);
    EXPECT_TRUE(Form().kmr_output->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(Form().kmr_output->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The colour is compared in all three groups because Qt keeps one per group, and a log view
    // without focus is drawn with the inactive one.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(Form().kmr_output->palette().color(group, QPalette::Highlight), QColor(12, 34, 56)) << group;
    }

    // The macro tree's fourth width finds no column: it has three.
    const struct {
        QTreeWidget* tree;
        int column;
        int width;
    } widths[] = {
        {Form().kmr_script_tree, 1, 400}, {Form().kmr_script_tree, 3, 320},     {Form().kmr_script_tree, 5, 500},
        {Form().kmr_screen_tree, 1, 300}, {Form().kmr_macro_tree, 0, 250},      {Form().kmr_macro_tree, 1, 500},
        {Form().kmr_macro_tree, 2, 500},  {Form().kmr_objs_tree, 0, 300},
        {Form().kmr_objs_tree, 5, 300},   {Form().kmr_objs_tree, 6, 500},       {Form().kmr_var_tree, 3, 500},
        {Form().kmr_keytrigger_tree, 0, 200}, {Form().kmr_keytrigger_tree, 1, 150},
        {Form().kmr_keytrigger_tree, 2, 400}, {Form().kmr_keytrigger_tree, 4, 500},
    };
    for (const auto& w : widths) {
        EXPECT_EQ(w.tree->columnWidth(w.column), w.width) << Utf8(w.tree->objectName()) << " " << w.column;
    }

    using Row = MainWindowCtrl::WiringRow;
    // Vectors are equal only with the same rows in the same order, so this table fixes the order
    // of the connections as well as their numbers. Row 12 stands before rows 10 and 11 for that
    // reason. A new connection needs its row at the matching place.
    const std::vector<Row> expected = {
        {1, "actionNew_Project", "triggered"},
        {2, "actionSave_Current_Script", "triggered"},
        {3, "actionClose_Project", "triggered"},
        {4, "action150", "triggered"},
        {5, "action100", "triggered"},
        {6, "action75", "triggered"},
        {7, "action50", "triggered"},
        {8, "action_find_replace", "triggered"},
        {9, "action_play_on_off", "triggered"},
        {12, "action_deploy", "triggered"},
        // Reload, settings and the help menu.
        {10, "action_reload_resources", "triggered"},
        {11, "action_settings", "triggered"},
        {13, "action_link_userwiki", "triggered"},
        {14, "action_link_dervani_channel", "triggered"},
        {15, "action_link_support", "triggered"},
        {16, "action_link_homepage", "triggered"},
        // Script tabs and the live preview.
        {17, "kmr_scriptTabs", "tabCloseRequested"},
        {18, "kmr_scriptTabs", "currentChanged"},
        {19, "btn_newscript", "clicked"},
        {20, "btn_openscript", "clicked"},
        {21, "_fileWatcher", "fileChanged"},
        {22, "script_editor.verticalScrollBar", "valueChanged"},
        {23, "script_editor", "cursorPositionChanged"},
        {24, "script_editor", "textChanged"},
        {25, "km_camera_player", "clicked"},
        {26, "km_camera_free", "clicked"},
        {27, "kmr_play_stop", "clicked"},
        {28, "kmr_play_pause", "clicked"},
        {29, "kmr_play_start", "clicked"},
        {30, "MusicPlayCheck", "toggled"},
        {31, "BoundingBoxCheck", "toggled"},           {32, "RealtimePreviewCheck", "toggled"},
        {33, "ScriptWordWrapCheck", "toggled"},        {34, "DisplayAxesCheck", "toggled"},
        {35, "ViewMaskCheck", "toggled"},              {36, "ViewCollidersCheck", "toggled"},
        {37, "ViewWaitIconCheck", "toggled"},          {38, "ReleaseCacheOnTabChangeCheck", "toggled"},
        {39, "CmdComboBox", "currentIndexChanged"},    {40, "cmd_search", "clicked"},
        {41, "objsearch_term", "textChanged"},         {42, "varsearch_term", "textChanged"},
        {43, "kmr_freecamera_speed", "textChanged"},   {44, "kmr_freecamera_toplayer", "clicked"},
        {45, "kmr_freecamera_apply", "clicked"},       {46, "kmr_freecamera_reset", "clicked"},
        {47, "kmr_output_clear", "clicked"},
        // The 41 insert-command buttons, in the column's order.
        {48, "btn_cmd_bg", "clicked"},                 {49, "btn_cmd_cg", "clicked"},
        {50, "btn_cmd_anime", "clicked"},              {51, "btn_cmd_image", "clicked"},
        {52, "btn_cmd_clear", "clicked"},              {53, "btn_cmd_scroll_cg", "clicked"},
        {54, "btn_cmd_sky", "clicked"},                {55, "btn_cmd_model", "clicked"},
        {56, "btn_cmd_light", "clicked"},              {57, "btn_cmd_use_light", "clicked"},
        {58, "btn_cmd_use_light_false", "clicked"},    {59, "btn_cmd_screenIn", "clicked"},
        {60, "btn_cmd_screenOut", "clicked"},          {61, "btn_cmd_use2dcamera", "clicked"},
        {62, "btn_cmd_use3dcamera", "clicked"},        {63, "btn_cmd_bgm", "clicked"},
        {64, "btn_cmd_sfx", "clicked"},                {65, "btn_cmd_voice", "clicked"},
        {66, "btn_cmd_movie", "clicked"},              {67, "btn_cmd_bgvoice", "clicked"},
        {68, "btn_cmd_setAutoVoice", "clicked"},       {69, "btn_cmd_button", "clicked"},
        {70, "btn_cmd_button_text", "clicked"},        {71, "btn_cmd_text_window", "clicked"},
        {72, "btn_cmd_text", "clicked"},               {73, "btn_cmd_text_window_skin", "clicked"},
        {74, "btn_cmd_text_wait_icon", "clicked"},     {75, "btn_cmd_text_font", "clicked"},
        {76, "btn_cmd_choice", "clicked"},             {77, "btn_cmd_jump", "clicked"},
        {78, "btn_cmd_script", "clicked"},             {79, "btn_cmd_particleMaker", "clicked"},
        {80, "btn_cmd_mask", "clicked"},               {81, "btn_cmd_mouseCursor", "clicked"},
        {82, "btn_cmd_var", "clicked"},                {83, "btn_cmd_datavar", "clicked"},
        {84, "btn_cmd_globalvar", "clicked"},          {85, "btn_cmd_saveGlobalVars", "clicked"},
        {86, "btn_cmd_SystemMessage", "clicked"},      {87, "btn_cmd_SystemError", "clicked"},
        {88, "btn_cmd_SystemLog", "clicked"},
    };
    EXPECT_EQ(ctrl.Wiring(), expected);
    // Construction must pass its own checks as well: a failed one is only logged, so without this
    // line it would go unnoticed.
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
}

TEST_F(MainWindowCtrlTest, CloseActionClosesTheWindowAndClearEmptiesTheLog) {
    Ctrl();
    // The window has to be visible first, or the last expectation would hold even if the close
    // action did nothing.
    window->show();
    Form().kmr_output->setPlainText("old lines");
    Form().kmr_output_clear->click();
    EXPECT_TRUE(Form().kmr_output->document()->isEmpty());
    Form().actionClose_Project->trigger();
    EXPECT_FALSE(window->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Periodic update

TEST_F(MainWindowCtrlTest, TitleShowsVersionNovelTitleWithSuffixResolutionAndFolder) {
    LoadUpdateStrings();
    auto& vars = kmr::CoreHelper::CoreVars();
    vars.novelTitle = L"Sample";
    vars.viewportSize = CoreMath::Vector2<int>(320, 180);
    const std::string folder = ReadDir().string();
    const std::string head = "Kesmar Editor (Engine: " + kmr::GetEngineVersion() + ") [Title: \"";
    const struct {
        // The suffix is joined to the novel title inside the quotes with nothing added between
        // them. "Sample" and " - Chapter 1" give "Sample - Chapter 1", so the suffix has to bring
        // its own space and dash.
        std::wstring suffix;
        std::string title;
    } cases[] = {
        {L"", head + "Sample\" Resolution: 320x180] (" + folder + ")"},
        {L" - Chapter 1", head + "Sample - Chapter 1\" Resolution: 320x180] (" + folder + ")"},
    };
    for (const auto& c : cases) {
        // The suffix is set again for each row, and the second row changes it on the same
        // controller, so the title has to be built anew by each update rather than once.
        Status().SetTitleSuffix(c.suffix);
        Ctrl().PeriodicUpdate();
        EXPECT_EQ(Utf8(window->windowTitle()), c.title);
    }
}

// The editor may be started from any folder, even one that is gone by now: the title names the
// project's.
TEST_F(MainWindowCtrlTest, TitleShowsTheProjectFolderWhereverTheEditorWasStarted) {
    LoadUpdateStrings();
    // The folder is noted while it still exists, because current_path() throws once the working
    // directory has been deleted.
    const auto previous = std::filesystem::current_path();
    const auto gone = Log().Root() / "gone";
    std::filesystem::create_directories(gone);
    // Linux lets a process delete the directory it stands in. From here until the path is
    // restored, asking for the current folder fails, so an update that did so would not get
    // through.
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    std::filesystem::remove(gone);

    Ctrl().PeriodicUpdate();
    // The old folder is restored before the expectation, so the tests that follow in this process
    // do not inherit a deleted one, even when the title is wrong.
    std::filesystem::current_path(previous);

    EXPECT_TRUE(window->windowTitle().endsWith("] (" + QString::fromStdString(ReadDir().string()) + ")"))
        << Utf8(window->windowTitle());
}

TEST_F(MainWindowCtrlTest, PlayButtonsFollowTheModeAndOnlyPausedRefreshesTheStatusLabel) {
    LoadUpdateStrings();
    const struct {
        const char* name;
        bool playing;
        EngineState state;
        // The three places stand for stop, pause and start, in the order of the buttons array
        // below. While editing, the engine's state makes no difference; while playing, a paused
        // engine turns Start into Continue on the same button. One caption carries "(F5)" in each
        // row: Start when editing, Stop when running, Continue when paused.
        bool enabled[3];
        const char* captions[3];
        const char* footer;
    } cases[] = {
        {"editing", false, EngineState::normal, {false, false, true}, {"Stop", "Pause", "Start (F5)"}, "stale"},
        {"editing, engine paused", false, EngineState::paused, {false, false, true}, {"Stop", "Pause", "Start (F5)"}, "stale"},
        {"running", true, EngineState::normal, {true, true, false}, {"Stop (F5)", "Pause", "Start"}, "stale"},
        {"paused", true, EngineState::paused, {true, false, true}, {"Stop", "Pause", "Continue (F5)"}, "paused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& vars = kmr::CoreHelper::CoreVars();
        vars.gameplaymode = c.playing;
        vars.engineState = c.state;
        // The marker shows whether the update touched the label. It must survive in three rows and
        // be replaced in the paused one, so a label rewritten on every update would fail.
        Form().preview_footer->setText("stale");
        Ctrl().PeriodicUpdate();
        QPushButton* buttons[] = {Form().kmr_play_stop, Form().kmr_play_pause, Form().kmr_play_start};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[i]->isEnabled(), c.enabled[i]) << i;
            EXPECT_EQ(Utf8(buttons[i]->text()), c.captions[i]) << i;
        }
        EXPECT_EQ(Utf8(Form().preview_footer->text()), c.footer);
    }
}

TEST_F(MainWindowCtrlTest, UpdateRateLineWarnsOnlyBetweenZeroAndTheThreshold) {
    const std::string black = "QLabel { color : black; }";
    const std::string red = "QLabel { color : red; background-color : black; }";
    const struct {
        // A fixed rate of 50 gives a threshold of 60, which is the number put into the warning: 59
        // warns and 60 does not. A rate of 0 does not warn either.
        int fps;
        int fixed;
        const char* lowRate;
        std::string text;
        std::string style;
        bool formatError;
    } cases[] = {
        {0, 50, "below {}", "FPS update: 0, Render Count: 7, RAM: 12mb", black, false},
        {59, 50, "below {}", "FPS update: 59, Render Count: 7, RAM: 12mb below 60", red, false},
        {60, 50, "below {}", "FPS update: 60, Render Count: 7, RAM: 12mb", black, false},
        {1, 50, "below {", "FPS update: 1, Render Count: 7, RAM: 12mb below {", red, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        // The strings are loaded again for each row because the last one needs a warning text that
        // cannot be formatted. The line then shows that text as written, "below {", instead of
        // losing it.
        LoadUpdateStrings(c.lowRate);
        Status().updateFps = c.fps;
        Status().fixedUpdateFps = c.fixed;
        Connector()._engineInfo.render_count = 7;
        Connector()._engineInfo.memory_mb = 12;
        Ctrl().PeriodicUpdate();
        EXPECT_EQ(Utf8(Form().kmr_label_fps->text()), c.text);
        EXPECT_EQ(Utf8(Form().kmr_label_fps->styleSheet()), c.style);
        // The log is not cleared between rows, so the row that expects a format report stands
        // last. Placed earlier, its report could still be found by a row that expects none.
        EXPECT_EQ(Log().Text().find(L"could not format: 'below {'") != std::wstring::npos, c.formatError);
    }
}

TEST_F(MainWindowCtrlTest, MouseLineRoundsDownAndThePoseLineWritesShortestFloats) {
    LoadUpdateStrings();
    FreeCameraStatus camera;
    // A negative half tells rounding down from cutting off: -0.5 must become -1, where a cast to
    // int would give 0. For 3.7 both ways give 3.
    camera.mouseX = -0.5f;
    camera.mouseY = 3.7f;
    // The values cover three ways to write a float: 0.1 without the digits of its binary error,
    // 15.0 without a decimal point, and -1e-05 with an exponent.
    camera.position = {0.1f, 15.0f, -2.5f};
    camera.rotation = {33.3f, 0.0f, -1e-05f};
    camera.cameraName = L"cam";
    Status().SetFreeCamera(camera);
    Ctrl().PeriodicUpdate();
    EXPECT_EQ(Utf8(Form().kmr_label_mousepos->text()), "Mouse: ( -1 , 3 )");

    CommandCatalog catalog;
    // names is indexed by the number of the command id, so the table needs rotatez + 1 entries for
    // the last assignment to be in range. The other ids used here must not lie above rotatez.
    catalog.names.resize(static_cast<std::size_t>(kmr::CommandId::rotatez) + 1);
    catalog.names[static_cast<std::size_t>(kmr::CommandId::movexyr)] = L"camMove";
    catalog.names[static_cast<std::size_t>(kmr::CommandId::rotatex)] = L"turnX";
    catalog.names[static_cast<std::size_t>(kmr::CommandId::rotatey)] = L"turnY";
    catalog.names[static_cast<std::size_t>(kmr::CommandId::rotatez)] = L"turnZ";
    // The position goes into one command with three numbers, while each rotation axis gets a
    // command of its own. The mark "~" stands once at the front, and each command repeats the
    // camera's name.
    EXPECT_EQ(MainWindowCtrl::FreeCameraPoseLine(&catalog, camera),
              L"~camMove cam 0.1 15 -2.5 | turnX cam 33.3 | turnY cam 0 | turnZ cam -1e-05");
}

TEST_F(MainWindowCtrlTest, LogViewKeepsThreeHundredBlocksAndShowsMarkupAsWritten) {
    LoadUpdateStrings();
    for (int i = 0; i < 320; ++i) KMR_LOG_INFO(L"line {}", i);
    // Read as markup, the line would lose its tags in toPlainText(), leaving "x" and a picture.
    // Finding it whole shows that log text is inserted as plain text.
    KMR_LOG_INFO(L"<b>x</b> <img src=\"/etc/passwd\">");
    Log().Text();  // the writer has caught up
    Ctrl().PeriodicUpdate();

    QTextDocument* document = Form().kmr_output->document();
    EXPECT_LE(document->blockCount(), 300);
    const QString shown = document->toPlainText();
    EXPECT_TRUE(shown.contains("<b>x</b> <img src=\"/etc/passwd\">")) << Utf8(shown.right(200));
    EXPECT_FALSE(shown.contains("line 0\n"));
    // Taken: the next update appends nothing new.
    Ctrl().PeriodicUpdate();
    EXPECT_EQ(document->toPlainText(), shown);
}

TEST_F(MainWindowCtrlTest, QtTasksRunUntilTheyAnswerTrue) {
    LoadUpdateStrings();
    int calls = 0;
    // The task answers false on its first two calls and true on the third. Of the four updates the
    // last must therefore find nothing to run; a task kept too long would bring calls to 4.
    Connector().PostQtTask(QtTaskKind::general, [&] { return ++calls == 3; });
    for (int update = 1; update <= 4; ++update) Ctrl().PeriodicUpdate();
    EXPECT_EQ(calls, 3);
}

TEST_F(MainWindowCtrlTest, PreviewTakesFocusWithTheCursorOnItsEdgePixel) {
    LoadUpdateStrings();
    window->resize(1200, 900);
    window->show();
    // focusWidget() answers for the active window, so the window has to be shown and active before
    // a change of focus can be seen.
    QApplication::setActiveWindow(window.get());
    QWidget* preview = Form().preview_widget;
    // A preview without an area would put the edge pixels on top of each other, and the rows could
    // no longer tell inside from outside.
    ASSERT_GT(preview->width(), 2);
    const struct {
        const char* name;
        QPoint local;
        bool focus;
    } cases[] = {
        {"outside, right", QPoint(preview->width(), 0), false},
        {"outside, above", QPoint(0, -1), false},
        {"top left pixel", QPoint(0, 0), true},
        {"bottom right pixel", QPoint(preview->width() - 1, preview->height() - 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus goes back to the editor for each row; otherwise the preview could still hold it
        // from the row before and the result would say nothing.
        Form().script_editor->setFocus();
        QCursor::setPos(preview->mapToGlobal(c.local));
        Ctrl().PeriodicUpdate();
        EXPECT_EQ(QApplication::focusWidget() == preview, c.focus);
    }
}

// ---------------------------------------------------------------------------------------------
// Interface texts

TEST_F(MainWindowCtrlTest, StatusLabelRows) {
    LoadUpdateStrings();
    const struct {
        // The free camera decides first: with it on, play mode only selects between the two free
        // camera texts, and a paused engine does not show. Without it the engine's state counts
        // only while playing, so the last row reads "default" although the engine is paused.
        bool freeCamera;
        bool playing;
        EngineState state;
        const char* colour;
        const char* text;
    } cases[] = {
        {true, true, EngineState::paused, "red", "free play"},
        {true, false, EngineState::normal, "blue", "free edit"},
        {false, true, EngineState::paused, "purple", "paused"},
        {false, true, EngineState::normal, "red", "play"},
        {false, false, EngineState::paused, "blue", "default"},
    };
    Ctrl();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        (c.freeCamera ? Form().km_camera_free : Form().km_camera_player)->setChecked(true);
        kmr::CoreHelper::CoreVars().gameplaymode = c.playing;
        kmr::CoreHelper::CoreVars().engineState = c.state;
        // The label is updated by a direct call, since the periodic update refreshes it only in
        // the paused play mode and would leave the other rows unchanged.
        Ctrl().UpdatePreviewStatusLabel();
        EXPECT_EQ(Utf8(Form().preview_footer->styleSheet()),
                  std::string("QLabel { background-color : white; color : ") + c.colour +
                      "; border: 2px solid #A9A9A9 }");
        EXPECT_EQ(Utf8(Form().preview_footer->text()), c.text);
    }
}

TEST_F(MainWindowCtrlTest, MissingKeyEmptiesOneCaptionAndTheOthersAreSet) {
    // Every widget key answers with its own name, except the log tab's.
    std::string entries;
    // The file holds just the nine keys listed here. Each has its own name as its text, so a
    // caption tells which key it was read from.
    for (const char* key : {"menuFile", "actionClose_Project", "tab_main_settings", "tab_main_commands",
                            "RealtimePreviewCheck", "kmr_script_tree_id", "kmr_objs_tree_created_at",
                            "kmr_label_script", "kmr_freecamera_properties_value"}) {
        entries += std::string("<S nkey=\"") + key + "\"><T lang=\"eng\">" + key + "</T></S>\n";
    }
    LoadStrings(entries);
    Ctrl().UpdateStrings_widgets();
    // The log tab's key is not in the list, so its text is empty, yet captions set from other keys
    // are still filled in. One missing key must not end the work on the rest.
    EXPECT_EQ(Utf8(Form().preview_tab->tabText(10)), "");
    EXPECT_EQ(Utf8(Form().menuFile->title()), "menuFile");
    EXPECT_EQ(Utf8(Form().actionClose_Project->text()), "actionClose_Project");
    EXPECT_EQ(Utf8(Form().preview_tab->tabText(0)), "tab_main_settings");
    EXPECT_EQ(Utf8(Form().preview_tab->tabText(1)), "tab_main_commands");
    EXPECT_EQ(Utf8(Form().RealtimePreviewCheck->text()), "RealtimePreviewCheck");
    EXPECT_EQ(Utf8(Form().kmr_script_tree->headerItem()->text(0)), "kmr_script_tree_id");
    // This column and the last one of the variable tree read the same key as the object tree's, so
    // a change to that one text shows in several trees.
    EXPECT_EQ(Utf8(Form().kmr_script_tree->headerItem()->text(5)), "kmr_objs_tree_created_at");
    EXPECT_EQ(Utf8(Form().kmr_var_tree->headerItem()->text(3)), "kmr_objs_tree_created_at");
    EXPECT_EQ(Utf8(Form().kmr_label_script->text()), "kmr_label_script");
    EXPECT_EQ(Utf8(Form().kmr_freecamera_properties->headerItem()->text(1)), "kmr_freecamera_properties_value");
    EXPECT_NE(Log().Text().find(L"could not find string: 'tab_main_log'"), std::wstring::npos);
}

TEST_F(MainWindowCtrlTest, UnreadableStringFileLeavesEveryCaptionAndReportsOnce) {
    LoadUpdateStrings();
    Ctrl();
    // These texts are markers, not captions from the loaded file. Should UpdateStrings set
    // anything after the failed load, a marker would be lost.
    Form().menuFile->setTitle("File");
    Form().btn_cmd_bg->setText("bg");
    Form().preview_footer->setText("status");
    Form().CmdComboBox->addItem("kept");
    // The settings now name a string file that does not exist. The strings loaded earlier do not
    // help: the update has to stop when it cannot load the file again.
    WriteSettings("lang=\"eng\" EditorStringFile=\"missing.xml\"");
    // Clearing the log here makes the single report below the work of UpdateStrings alone and not
    // of the construction before it.
    Log().Clear();

    Ctrl().UpdateStrings();

    EXPECT_EQ(Utf8(Form().menuFile->title()), "File");
    EXPECT_EQ(Utf8(Form().btn_cmd_bg->text()), "bg");
    EXPECT_EQ(Utf8(Form().preview_footer->text()), "status");
    // The one item left is the marker, so the command list is not rebuilt either once the string
    // file has failed.
    EXPECT_EQ(Form().CmdComboBox->count(), 1);
    const std::wstring log = Log().Text();
    EXPECT_EQ(CountFailedChecks(), 1) << NHelper::WStringToUtf8(log);
    // The report carries the source text of the failed condition. Rewording that condition in the
    // controller, even without a change in effect, breaks this expectation.
    EXPECT_NE(log.find(L"CStringMgr::GetInstance().LoadEditorStringFile()"), std::wstring::npos);
}

TEST_F(MainWindowCtrlTest, CommandButtonsWithoutCatalogKeepTheirCaptions) {
    LoadUpdateStrings();
    Form().btn_cmd_bg->setText("bg");
    Form().btn_cmd_image->setText("image");
    // The image button takes its caption from the string file and not from the command table, yet
    // it keeps its text too: the check for the command manager comes before the first caption is
    // set. One report covers the whole column.
    Ctrl().UpdateStrings_command_buttons();
    EXPECT_EQ(Utf8(Form().btn_cmd_bg->text()), "bg");
    EXPECT_EQ(Utf8(Form().btn_cmd_image->text()), "image");
    EXPECT_EQ(CountFailedChecks(), 1);
    EXPECT_NE(Log().Text().find(L"kmr::CCommandMgr::Exists()"), std::wstring::npos);
}

// ---------------------------------------------------------------------------------------------
// Command list

constexpr char kCommandFile[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ScriptStrings><Commands>
  <Command cmd="bg"><Lang lang="eng" name="bg"/><Lang lang="jap" name="背景"/></Command>
  <Command cmd="cg"><Lang lang="eng" name="cg"/><Lang lang="jap" name="cg"/></Command>
  <Command cmd="wait"><Lang lang="eng" name="wait"/></Command>
  <!-- a remark between entries -->
  <Command><Lang lang="eng" name="-Free camera" reference="/Config/Commands.xml#free-camera"/><Lang lang="jap" name="フリーカメラ"/></Command>
  <Command cmd="lost"/>
</Commands></ScriptStrings>
)";

TEST_F(MainWindowCtrlTest, CommandListInEnglishAndJapanese) {
    // The command file stays the same for both languages; only the settings change. The second
    // round also shows that the list is emptied first, since it would otherwise hold ten rows.
    WriteText(ReadDir() / "Config" / "cmds.xml", kCommandFile);
    const struct {
        const char* lang;
        // In Japanese a translated row shows the command in brackets. The row for wait has no
        // Japanese name and falls back to its own, the free camera row has no command to add, and
        // "lost" has no name at all and still takes an empty row.
        QStringList items;
    } cases[] = {
        {"eng", {"bg", "cg", "wait", "-Free camera", ""}},
        {"jap", {"背景 (bg)", "cg (cg)", "wait", "フリーカメラ", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        WriteText(ReadDir() / "Config" / "strings.xml", "<Strings/>");
        WriteSettings(std::string("lang=\"") + c.lang + "\" EditorStringFile=\"strings.xml\" CommandFile=\"cmds.xml\"");
        ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
        Ctrl().BuildCommandIndexMap();
        QStringList items;
        for (int i = 0; i < Form().CmdComboBox->count(); ++i) items << Form().CmdComboBox->itemText(i);
        EXPECT_EQ(items, c.items);
        // Rows count entries, not XML nodes: bg 0, cg 1, wait 2, and the free camera 3, because
        // the remark before it takes no row.
        EXPECT_EQ(Ctrl()._freeCameraHelpIndex, 3);
        // No engine, no catalog: nothing to map.
        EXPECT_TRUE(Ctrl()._commandIndexMap.empty());
    }
}

TEST_F(MainWindowCtrlTest, MissingCommandFileLeavesTheListEmptyWithOneReport) {
    LoadUpdateStrings();
    WriteSettings("lang=\"eng\" CommandFile=\"nothing.xml\"");
    // The value 5 is a marker. A file that cannot be loaded empties the list but must leave the
    // index alone, so both steps have to stay on their own sides of the load.
    Ctrl()._freeCameraHelpIndex = 5;
    Form().CmdComboBox->addItem("old");
    Log().Clear();
    Ctrl().BuildCommandIndexMap();
    EXPECT_EQ(Form().CmdComboBox->count(), 0);
    EXPECT_EQ(Ctrl()._freeCameraHelpIndex, 5);
    EXPECT_NE(Log().Text().find(L"kmr::NHelperXML::LoadFile(doc, kmr::NConstants::configDir + command_file_path)"),
              std::wstring::npos);
}

// ---------------------------------------------------------------------------------------------
// Option switches

// The engine's view of the nine switches (word wrap is the script editor's).
struct EngineFlags {
    // The slots follow the order of kEditorSwitches, which lets the tests use one index for box,
    // key and flag. Slot 3 is word wrap and comes from the editor widget instead of an engine
    // variable.
    bool values[9];
};

// Reads the values directly from the calling thread, so DrainJobs has to run first. Slot 3 is true
// for WordWrap alone; both NoWrap and WrapAnywhere read as false.
EngineFlags ReadEngineFlags(CoreConnector& connector, const Ui_MainWindow& form) {
    const auto& vars = kmr::CoreHelper::CoreVars();
    return {{vars.editorMusicPlay, vars.editorBoundingBoxDisplay, vars.previewDrawEnabled,
             form.script_editor->wordWrapMode() == QTextOption::WordWrap, vars.displayAxes, vars.viewMask,
             vars.viewColliders, vars.viewWaitIcon, connector._engineInfo._releaseCacheOnTabChange}};
}

// Writes eight of the nine slots. values[3] is passed over because word wrap has no engine
// variable; the test sets the editor's wrap mode itself.
void SetEngineFlags(CoreConnector& connector, const bool (&values)[9]) {
    auto& vars = kmr::CoreHelper::CoreVars();
    vars.editorMusicPlay = values[0];
    vars.editorBoundingBoxDisplay = values[1];
    vars.previewDrawEnabled = values[2];
    vars.displayAxes = values[4];
    vars.viewMask = values[5];
    vars.viewColliders = values[6];
    vars.viewWaitIcon = values[7];
    connector._engineInfo._releaseCacheOnTabChange = values[8];
}

class SwitchTest : public MainWindowCtrlTest {
protected:
    // Writes to the read folder, as a project's own file would lie there. The attributes are
    // inserted as they stand, and an empty string gives an element without any.
    void WriteDevSettings(const std::string& attributes) {
        WriteText(ReadDir() / "settings_dev.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings " + attributes + "/>\n</Quintaro>\n");
    }
    // A handler's change is saved to the write folder, so that file is preferred; if none is
    // there, the read folder's file answers. The node returned points into the caller's document,
    // which has to live as long as the node is used.
    pugi::xml_node Stored(pugi::xml_document& doc) {
        const auto path = WriteDir() / "settings_dev.xml";
        doc.load_file((std::filesystem::exists(path) ? path : ReadDir() / "settings_dev.xml").c_str());
        return doc.child("Quintaro").child("EditorSettings");
    }
};

TEST_F(SwitchTest, StartUpRestoresEachBoxAndOnlyChangedBoxesStoreAndApply) {
    struct Case {
        const char* name;
        const char* stored;  // every switch's value in the file, or nullptr for none
        // checked is each box's state after start-up, and handlerRan tells whether its toggled
        // handler ran on the way there. They differ because Qt sends no signal when a box is set
        // to the state it already has.
        bool checked[9];
        bool handlerRan[9];
    };
    // The rows follow from the form, where the real-time and word wrap boxes (places 2 and 3)
    // start ticked. With "true" stored the other seven change; with "false" only these two do.
    // With nothing stored, the real-time box keeps its tick and word wrap is cleared, so one
    // handler runs.
    const Case cases[] = {
        {"missing", nullptr,
         {false, false, true, false, false, false, false, false, false},
         {false, false, false, true, false, false, false, false, false}},
        {"true", "true",
         {true, true, true, true, true, true, true, true, true},
         {true, true, false, false, true, true, true, true, true}},
        {"false", "false",
         {false, false, false, false, false, false, false, false, false},
         {false, false, true, true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string attributes;
        if (c.stored) {
            for (const EditorSwitch& entry : kEditorSwitches) {
                attributes += NHelper::WStringToUtf8(entry.key) + "=\"" + c.stored + "\" ";
            }
        }
        LoadUpdateStrings();
        WriteDevSettings(attributes);
        // A file saved by the handlers of the row before would be found ahead of the one just
        // written, so it is removed.
        std::filesystem::remove(WriteDir() / "settings_dev.xml");
        // Each engine flag starts opposite to its box's end state, so a job that ran shows.
        bool sentinel[9];
        for (int i = 0; i < 9; ++i) sentinel[i] = !c.checked[i];
        SetEngineFlags(Connector(), sentinel);
        // WrapAnywhere is neither of the two modes the switch sets, so any other mode after init
        // shows that the handler ran, whichever way the box went.
        Form().script_editor->setWordWrapMode(QTextOption::WrapAnywhere);

        Ctrl().init();
        // init may have pushed jobs that are still waiting. Only once they are done can a flag
        // that kept its starting value be taken as proof that no handler ran.
        DrainJobs();

        EXPECT_TRUE(Form().km_camera_player->isChecked());
        const EngineFlags flags = ReadEngineFlags(Connector(), Form());
        pugi::xml_document doc;
        const pugi::xml_node stored = Stored(doc);
        for (std::size_t i = 0; i < 9; ++i) {
            const EditorSwitch& entry = kEditorSwitches[i];
            SCOPED_TRACE(NHelper::WStringToUtf8(entry.key));
            EXPECT_EQ((Form().*entry.box)->isChecked(), c.checked[i]);
            if (i == 3) {
                EXPECT_EQ(Form().script_editor->wordWrapMode() != QTextOption::WrapAnywhere, c.handlerRan[i]);
            } else {
                // Because the flag started as the opposite of checked, equality means that a job
                // wrote it. For a box that ends ticked it starts false: true now means the handler
                // ran, false that it did not.
                EXPECT_EQ(flags.values[i] == c.checked[i], c.handlerRan[i]);
            }
            // Only a handler writes; a missing attribute is never added by reading.
            const pugi::xml_attribute attribute = stored.attribute(NHelper::WStringToUtf8(entry.key).c_str());
            // The value is compared only where a handler ran. With no stored value and no handler
            // the attribute must be absent, so reading a default does not write it to the file.
            if (c.handlerRan[i]) {
                EXPECT_STREQ(attribute.value(), c.checked[i] ? "true" : "false");
            } else if (!c.stored) {
                EXPECT_FALSE(attribute);
            }
        }
        EXPECT_EQ(Log().Text().find(L"update_config_dev_attribute"), std::wstring::npos);
        // The controller is destroyed before the window it was built on. The next row needs a new
        // form, because which handlers run depends on the boxes' starting state.
        MainWindowCtrl::DestroyInstance();
        window = std::make_unique<MainWindow>();
    }
}

TEST_F(SwitchTest, WordWrapFollowsTheBoxAndIsStored) {
    WriteDevSettings("");
    Ctrl();
    for (const bool on : {false, true}) {
        // Setting the opposite first makes sure the second call is a change and sends its signal,
        // whichever state the box had.
        Form().ScriptWordWrapCheck->setChecked(!on);
        Form().ScriptWordWrapCheck->setChecked(on);
        EXPECT_EQ(Form().script_editor->wordWrapMode(), on ? QTextOption::WordWrap : QTextOption::NoWrap);
        pugi::xml_document doc;
        EXPECT_STREQ(Stored(doc).attribute("ScriptWordwrap").value(), on ? "true" : "false");
    }
}

TEST_F(SwitchTest, MalformedSettingsFileIsReportedNotWrittenAndTheJobStillRuns) {
    // The settings element is opened but not closed, so the file does not parse. It names ViewMask
    // with the value false, so a rewritten file would differ from the text compared at the end.
    const std::string broken = "<?xml version=\"1.0\"?>\n<Quintaro><EditorSettings ViewMask=\"false\"></Quintaro>\n";
    WriteText(ReadDir() / "settings_dev.xml", broken);
    // The connector has to exist before the box is ticked, since the switch hands its engine
    // change to the connector's queue.
    Connector();
    Ctrl();
    Log().Clear();
    Form().ViewMaskCheck->setChecked(true);
    DrainJobs();
    // Storing and applying are separate steps: the file cannot be loaded, which is logged, but the
    // flag in the engine still follows the box.
    EXPECT_TRUE(kmr::CoreHelper::CoreVars().viewMask);
    EXPECT_NE(Log().Text().find(L"kmr::NHelperXML::LoadConfigDevFile(config)"), std::wstring::npos);
    EXPECT_EQ(ReadText(ReadDir() / "settings_dev.xml"), broken);
    // No copy in the write folder either: after a failed load the handler must not save a document
    // that lacks the user's other settings.
    EXPECT_FALSE(std::filesystem::exists(WriteDir() / "settings_dev.xml"));
}

TEST_F(SwitchTest, DifferentReadAndWriteFoldersAreWarnedAboutAfterTheTexts) {
    LoadStrings(R"(<S nkey="kmr_alarm_init_read_write_different"><T lang="eng">saved to {}</T></S>
<S nkey="menuFile"><T lang="eng">File</T></S>)");
    WriteDevSettings("");
    std::string menuWhenShown;
    // The hook reads the menu title at the moment the box would appear. Read after init, the title
    // would be right even if the warning had come before the texts were set.
    Dialogs().execMessageBox = [&](QMessageBox& box) {
        boxes.push_back({box.windowTitle(), box.text(), static_cast<int>(box.standardButtons()), true});
        menuWhenShown = Utf8(Form().menuFile->title());
        return static_cast<int>(QMessageBox::Ok);
    };
    Ctrl().init();
    ASSERT_EQ(boxes.size(), 1u);
    // The placeholder takes the write folder, the place where changes are saved, not the folder
    // the project is read from.
    EXPECT_TRUE(boxes[0].text.startsWith("saved to " + QString::fromStdWString(kmr::CStreamLoadMgr::GetInstance().GetWriteDirectory())))
        << Utf8(boxes[0].text);
    EXPECT_EQ(boxes[0].buttons, static_cast<int>(QMessageBox::Ok));
    EXPECT_EQ(menuWhenShown, "File");
}

TEST_F(MainWindowCtrlTest, HelpMenuOpensItsLocalPageOrNamesTheMissingFile) {
    LoadStrings(R"(<S nkey="kmr_alarm_help_file_missing"><T lang="eng">Not installed</T></S>
<S nkey="char_name_pim"><T lang="eng">Pim</T></S>
)");
    Ctrl();
    std::vector<QUrl> opened;
    // The hook notes the address and reports success at once, so a box that appears in this test
    // comes from the missing page and not from a failed opening.
    Dialogs().openUrl = [&](const QUrl& url, const EditorDialogs::OpenDone& done) {
        opened.push_back(url);
        done(true);
    };
    WriteText(ReadDir() / "README.md", "# readme\n");
    WriteText(ReadDir() / "FirstNovel.md", "# Writing your first novel\n");
    const QString readme = QString::fromStdString((ReadDir() / "README.md").string());
    const QString firstNovel = QString::fromStdString((ReadDir() / "FirstNovel.md").string());
    // This page is deliberately not written to disk. Its action must find that out before asking
    // the desktop, so nothing is opened and the message gives the full path.
    const QString reference = QString::fromStdString((ReadDir() / "CommandReference.html").string());
    struct Case {
        QAction* action;
        QString page;
    };
    const Case cases[] = {
        {Form().action_link_homepage, readme},
        {Form().action_link_support, readme},
        {Form().action_link_dervani_channel, firstNovel},
        {Form().action_link_userwiki, reference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.action->objectName()));
        opened.clear();
        boxes.clear();
        c.action->trigger();
        if (c.page != reference) {
            ASSERT_EQ(opened.size(), 1u);
            // Support opens the README at its troubleshooting section.
            EXPECT_EQ(opened[0].adjusted(QUrl::RemoveFragment), QUrl::fromLocalFile(c.page));
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Not installed"))) << Utf8(boxes[0].text);
            EXPECT_TRUE(boxes[0].text.contains(reference)) << Utf8(boxes[0].text);
        }
    }
    // The same action that opened the page above now finds it gone, so the file is looked up on
    // each click and not remembered.
    fs::remove(ReadDir() / "README.md");
    opened.clear();
    Form().action_link_homepage->trigger();
    EXPECT_TRUE(opened.empty());
}

// A desktop with no handler for the page (a bare X server) opens nothing: the author is told
// where the page is instead, and the log says so too.
TEST_F(MainWindowCtrlTest, AHelpPageTheDesktopCannotOpenIsNamedInAMessage) {
    LoadStrings(R"(<S nkey="kmr_alarm_open_failed"><T lang="eng">Open it yourself:</T></S>
<S nkey="char_name_pim"><T lang="eng">Pim</T></S>
)");
    Ctrl();
    int tries = 0;
    Dialogs().openUrl = [&](const QUrl&, const EditorDialogs::OpenDone& done) {
        ++tries;
        done(false);
    };
    WriteText(ReadDir() / "README.md", "# readme\n");
    const QString readme = QString::fromStdString((ReadDir() / "README.md").string());
    Form().action_link_homepage->trigger();
    EXPECT_EQ(tries, 1);
    ASSERT_EQ(boxes.size(), 1u);
    // The message is HTML: the path follows a line break tag and is escaped, so a folder name with
    // a character such as & is shown as it is.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Open it yourself:<br>") + readme.toHtmlEscaped()))
        << Utf8(boxes[0].text);
    EXPECT_TRUE(Log().Contains(L"the desktop could not open:\n" + readme.toStdWString()));

    // Every address it could open goes by without a word.
    boxes.clear();
    // With an empty list there is no last answer to wait for, and the call must still end without
    // a box.
    OpenAddresses(nullptr, {});
    EXPECT_TRUE(boxes.empty());
    // Answers that come later are gathered into one message once the last is in.
    std::vector<EditorDialogs::OpenDone> answers;
    Dialogs().openUrl = [&](const QUrl& url, const EditorDialogs::OpenDone& done) {
        // The answer is kept to be given later. The argument passed in afterwards is ignored; what
        // counts is the scheme, so the https address counts as opened and the local file as
        // failed. done is captured by value because the reference does not outlast the call.
        answers.push_back([done, web = url.scheme() == QLatin1String("https")](bool) { done(web); });
    };
    OpenAddresses(nullptr, {QUrl("https://help.invalid/a"), QUrl::fromLocalFile("/tmp/x y")});
    ASSERT_EQ(answers.size(), 2u);
    // The answers arrive in reverse order. The failed one comes first and must not show a box yet,
    // since another address is still open; the second answer completes the count and brings the
    // message.
    answers[1](true);
    EXPECT_TRUE(boxes.empty());
    answers[0](true);
    ASSERT_EQ(boxes.size(), 1u);
    // A local file is shown as a plain path with its space, not as an address with %20, so it can
    // be copied into a file manager. The address that opened is left out.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Open it yourself:<br>/tmp/x y<br>"))) << Utf8(boxes[0].text);
    EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("help.invalid/a")));
}

// The desktop's own opener is a stand-in "xdg-open", alone on PATH for the test.
class FakeOpener {
public:
    // PATH is saved before it is replaced and put back by the destructor, so the change ends with
    // the object even if an assertion leaves the test early. Programs started by bare name
    // meanwhile are looked for in this folder alone.
    explicit FakeOpener(const fs::path& folder) : _folder(folder), _saved(qgetenv("PATH")) {
        fs::create_directories(folder);
        qputenv("PATH", QByteArray::fromStdString(folder.string()));
    }
    ~FakeOpener() { qputenv("PATH", _saved); }
    // Copying is ruled out because a copy's destructor would put the old PATH back while the first
    // object is still in use.
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // An opener that notes its arguments, waits `seconds` and ends with `status`; none when
    // `status` is negative. Its wait names its program by path: PATH holds only this folder.
    void Set(int status, int seconds = 0) {
        // The old program is removed first, so a negative status leaves PATH without an opener,
        // whatever the call before had set up.
        fs::remove(Program());
        if (status < 0) return;
        // The script writes one argument per line and appends, so a second start would show as
        // extra lines. Set(1, 1) gives a script that notes its arguments, sleeps one second and
        // exits with 1.
        std::ofstream(Program()) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << Arguments().string() << "'\n"
                                 << (seconds > 0 ? "/bin/sleep " + std::to_string(seconds) + "\n" : std::string())
                                 << "exit " << status << "\n";
        fs::permissions(Program(), fs::perms::owner_all);
        // Removing the old notes makes the file's existence a sign that the new opener has
        // started, which the waiting loop in the test relies on.
        fs::remove(Arguments());
    }
    fs::path Program() const { return _folder / "xdg-open"; }
    fs::path Arguments() const { return _folder / "arguments.txt"; }

private:
    fs::path _folder;
    QByteArray _saved;
};

// When the opener exists but fails (no handler for the page, a browser that will not start as
// root), Help > User Wiki says so with the same message as when there is no opener at all.
TEST_F(MainWindowCtrlTest, AHelpPageTheOpenerFailsOnIsNamedInAMessage) {
    LoadStrings(R"(<S nkey="kmr_alarm_open_failed"><T lang="eng">Open it yourself:</T></S>
<S nkey="char_name_pim"><T lang="eng">Pim</T></S>
)");
    Ctrl();
    // The real opener, which runs whatever "xdg-open" PATH holds.
    ResetDialogs();
    // The hook is set after ResetDialogs, so that boxes are recorded and answered with Ok instead
    // of waiting for a click.
    Dialogs().execMessageBox = [this](QMessageBox& box) {
        boxes.push_back({box.windowTitle(), box.text(), static_cast<int>(box.standardButtons()), true});
        return static_cast<int>(QMessageBox::Ok);
    };
    WriteText(ReadDir() / "CommandReference.html", "<html></html>\n");
    const QString page = QString::fromStdString((ReadDir() / "CommandReference.html").string());
    FakeOpener opener(Log().Root() / "bin");
    const struct {
        const char* name;
        int status;  // negative: no opener
        bool message;
    } cases[] = {{"fails", 3, true}, {"opens", 0, false}, {"missing", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opener.Set(c.status);
        boxes.clear();
        Form().action_link_userwiki->trigger();
        // The answer comes with the opener's end; a missing opener answers at once.
        QDeadlineTimer deadline(20000);
        // The two outcomes need different signs. A failure can be awaited by its box, but a
        // success shows nothing, so the loop waits for the opener's notes and then a little
        // longer. The deadline keeps a lost answer from hanging the test.
        if (c.message) {
            while (!deadline.hasExpired() && boxes.empty()) QTest::qWait(20);
        } else {
            while (!deadline.hasExpired() && !fs::exists(opener.Arguments())) QTest::qWait(20);
            // Time for its end to arrive, which must show nothing.
            QTest::qWait(500);
        }
        // The page is handed over as a plain path and as the single argument. Without an opener
        // there are no notes to compare.
        if (c.status >= 0) EXPECT_EQ(ReadText(opener.Arguments()), Utf8(page) + "\n");
        if (!c.message) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Open it yourself:<br>") + page.toHtmlEscaped()))
            << Utf8(boxes[0].text);
    }
}

// An opener that runs on (a browser it keeps in the foreground) counts as having opened the page
// once its time is up; its later end changes nothing.
TEST_F(MainWindowCtrlTest, AnOpenerStillRunningCountsAsOpenedOnce) {
    FakeOpener opener(Log().Root() / "bin");
    // The opener would fail with status 1 after one second. The limit of 100 given below is over
    // long before that, so the answer must already be true when the failure arrives.
    opener.Set(1, 1);
    std::vector<bool> answers;
    OpenWithDesktop(QUrl(QStringLiteral("https://help.invalid/a")), [&](bool opened) { answers.push_back(opened); },
                    100);
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && answers.empty()) QTest::qWait(20);
    EXPECT_EQ(answers, std::vector<bool>{true});
    // Past the opener's end.
    QTest::qWait(1500);
    // Still a single entry: the late exit with status 1 neither adds a second answer nor turns the
    // first into a failure.
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(ReadText(opener.Arguments()), "https://help.invalid/a\n");
}

} // namespace
} // namespace KmrEditor::test

// Test play from the editor over a hosted engine (headless): the play buttons and F5, what the
// editor around the preview does while it runs, the script update kept during play, and the
// engine error box that asks whether to stop.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editorlink/CoreConnectorEngine.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editorlink/EditorApp.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "platform/messagebox.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "scene/StateObj.h"
#include "state/Entities.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "vars/Token.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct sSample : kmr::NState_Abstract {};
// The smallest engine object that can stand as the controlled one, used to make the preview report
// a live object.
class NSample : public kmr::StateObj<sSample> {
public:
    NSample() : StateObj(kmr::NType::empty, L"vn_controlled_obj") {}
};

// Ten lines, each setting a variable of its own: "temp_globalvar s1 = 1" ...
std::wstring Script(int editedLine = 0) {
    std::wstring text;
    for (int line = 1; line <= 10; ++line) {
        const int value = line == editedLine ? line * 10 : line;
        text += L"temp_globalvar s" + std::to_wstring(line) + L" = " + std::to_wstring(value) + L"\n";
    }
    return text;
}

// Hosts the engine on its own thread while the test body acts as the editor's Qt thread. Message
// boxes are replaced by recorders with prepared answers, so nothing waits for a user. Tests call
// Start first, then drive the form and ask the engine through OnEngine.
class TestPlayTest : public kmr::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CStringMgr::CreateInstance();
        ResetDialogs();
        // The answer is read when the box comes up, so a test can change it between two boxes.
        Dialogs().execMessageBox = [this](QMessageBox& box) {
            shown.push_back({box.windowTitle(), box.text(), static_cast<int>(box.standardButtons()),
                             !box.iconPixmap().isNull()});
            return static_cast<int>(answer);
        };
        // Boxes raised by the engine are kept apart from the editor's own in shown. The returned
        // number picks the button: 0 is no, 1 is yes.
        kmr::platform::setMessageBoxQuestionFunction([this](const kmr::platform::MessageBoxQuestion& question) {
            questions.push_back(question);
            return boxAnswer;
        });
        // Reports success without embedding anything, as there is no real engine window to place
        // in a headless run.
        MainWindow::SetEngineWindowEmbedder([](CoreCanvas&, CoreConnector&, std::uintptr_t) { return true; });
        CaptureDebugOutput();
    }

    void TearDown() override {
        // The host is released while the window still exists. The hooks capture this fixture, so
        // they have to be taken out before it is destroyed.
        ReleaseEditorHost();
        window.reset();
        MainWindow::SetEngineWindowEmbedder({});
        kmr::platform::setMessageBoxQuestionFunction(nullptr);
        ResetDialogs();
        CStringMgr::DestroyInstance();
        AppFixture::TearDown();
    }

    // The sample's command file, the shipped string file, the ten-line start script; the
    // window's start-up, then one script tab and the engine at line 3 of it.
    void Start() {
        CopyProjectFiles();
        kmr::test::WriteWholeFile(readDir / "Data" / "Scripts" / "start.txt", NHelper::WStringToUtf8(Script()));
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "EditorStrings.xml",
                      readDir / "Config" / "EditorStrings.xml");
        kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings/>\n</Quintaro>\n");
        WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\" CommandFile=\"Commands.xml\" "
                      "EditorStringFile=\"EditorStrings.xml\" lang=\"eng\"");
        FixDirectories();
        window = std::make_unique<MainWindow>();
        ASSERT_TRUE(window->Init());
        // The tab carries the name of the script file written above. Play needs an open tab, as
        // the first test shows by clearing it.
        Form().kmr_scriptTabs->addTab(new QWidget, QStringLiteral("start.txt"));
        MoveCursor(3);
        ASSERT_EQ(MainLine(), 3);
        // Boxes from start-up don't count towards what a test expects.
        shown.clear();
    }

    Ui_MainWindow& Form() { return *window->ui; }
    CStringMgr& Strings() { return CStringMgr::GetInstance(); }
    MainWindowCtrl& Ctrl() { return MainWindowCtrl::GetInstance(); }
    CoreConnector& Connector() { return CoreConnector::GetInstance(); }

    // The author's cursor and edits; the script tab sends them on as the preview's updates.
    void MoveCursor(int line) {
        CodeEditor& editor = *Form().script_editor;
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(line - 1)));
    }
    void Edit(const std::wstring& text, int line) {
        // setPlainText puts the cursor back at the start of the text, so the move has to follow
        // it.
        Form().script_editor->setPlainText(QString::fromStdWString(text));
        MoveCursor(line);
    }

    // Runs f on the engine thread and blocks until its result is there. Engine state that isn't
    // atomic is read and changed this way. An empty job serves as a barrier: once it returns, the
    // jobs queued before it are done.
    template <typename F>
    auto OnEngine(F f) {
        return Connector().GetQueue().Push(std::move(f)).get();
    }

    int MainLine() {
        return OnEngine([] { return kmr::CoreHelper::CoreVars().GetMainParserLine(); });
    }
    // The value of variable sN, empty when it is not set.
    std::wstring Value(int line) {
        return OnEngine([line] {
            const auto& vars = kmr::CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
            const auto found = vars.find(L"s" + std::to_wstring(line));
            // A variable that was never set and one without a value both come back as an empty
            // string.
            return found == vars.end() || !found->second.value ? std::wstring() : found->second.value->ToString();
        });
    }

    // The flag is atomic, so it can be read from the test's thread without a job; the same holds
    // for the engine state below.
    bool Playing() { return kmr::CoreHelper::CoreVars().gameplaymode.load(); }
    bool Paused() { return kmr::CoreHelper::CoreVars().engineState.load() == kmr::EngineState::paused; }

    void PressF5() { Form().action_play_on_off->trigger(); }
    // As the author finds it: the periodic update has set which buttons are enabled.
    void Click(QPushButton* button) {
        Ctrl().PeriodicUpdate();
        // A click on a disabled button is silently ignored, so the test has to stop here rather
        // than go on with a press that did nothing.
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    }

    // The limit is for an engine thread that hangs, not a slow one.
    template <typename Predicate>
    static bool WaitFor(Predicate done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        // Polls without running Qt events, so the condition must be one that the engine thread can
        // fulfil alone.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // How often `part` was logged, once at least `expected` times (the engine thread logs it from
    // its jobs) or after a limit only a hung engine thread reaches.
    long CountInDebugOutput(const std::string& part, long expected) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            const std::string text = DebugOutput();
            long count = 0;
            for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
            // Returns the real count, which can be above the expected one, so a test comparing for
            // equality also notices a message logged too often. The count covers the whole
            // captured output, not just what came since the last call.
            if (count >= expected || std::chrono::steady_clock::now() > until) return count;
            std::this_thread::sleep_for(5ms);
        }
    }

    // The editor controls that test play turns off, as one value each.
    std::vector<bool> EditControls() {
        std::vector<bool> enabled;
        for (QToolButton* button : Form().InsertCommandButtons()) enabled.push_back(button->isEnabled());
        // These two come after the insert buttons, so the list is always two longer than the
        // number of buttons.
        enabled.push_back(Form().action_reload_resources->isEnabled());
        enabled.push_back(Form().RealtimePreviewCheck->isEnabled());
        return enabled;
    }

    std::unique_ptr<MainWindow> window;
    std::vector<ShownBox> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::vector<kmr::platform::MessageBoxQuestion> questions;
    int boxAnswer = 0;
};

TEST_F(TestPlayTest, F5WithoutAScriptTabDoesNothing) {
    Start();
    Form().kmr_scriptTabs->clear();
    PressF5();
    EXPECT_FALSE(Playing());
    EXPECT_TRUE(shown.empty());
}

TEST_F(TestPlayTest, F5StartsStopsAndContinues) {
    Start();
    PressF5();
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(Paused());
    PressF5();
    EXPECT_FALSE(Playing());

    PressF5();
    // From a pause, F5 continues play; from running play, it stops it.
    Click(Form().kmr_play_pause);
    EXPECT_TRUE(Paused());
    PressF5();
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(Paused());
    Click(Form().kmr_play_stop);
    EXPECT_FALSE(Playing());
    Click(Form().kmr_play_start);
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(shown.empty());
}

TEST_F(TestPlayTest, F5WithRealtimePreviewOffAsksFirst) {
    Start();
    Form().RealtimePreviewCheck->setChecked(false);
    // Waits for the engine to take in the unchecked box before its status is read.
    OnEngine([] {});
    ASSERT_FALSE(Connector().Status()._realtimePreviewOn.load());

    // No comes first because it leaves the preview off, which the Yes round needs in order to be
    // asked again. Yes both turns the preview on and starts play.
    for (const auto reply : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(reply == QMessageBox::Yes ? "yes" : "no");
        shown.clear();
        answer = reply;
        PressF5();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Pim - Kesmar");
        EXPECT_EQ(shown[0].text, Strings().getEditorQString(L"kmr_alarm_OnPlayOnOff_realtime_preview_off"));
        EXPECT_EQ(shown[0].buttons, static_cast<int>(QMessageBox::Yes | QMessageBox::No));
        EXPECT_TRUE(shown[0].hasIcon);
        EXPECT_EQ(Playing(), reply == QMessageBox::Yes);
        EXPECT_EQ(Form().RealtimePreviewCheck->isChecked(), reply == QMessageBox::Yes);
    }
    EXPECT_TRUE(Connector().Status()._realtimePreviewOn.load());
    PressF5();
    EXPECT_FALSE(Playing());
}

TEST_F(TestPlayTest, AnOpenEngineBoxRefusesEverySwitch) {
    Start();
    // The box is opened from the engine thread but isn't shown yet: it stays open until RunQtTasks
    // handles it further down.
    OnEngine([this] { Connector().App()->showSystemMessage("note", ""); });
    ASSERT_TRUE(Connector().IsMessageBoxOpen());
    Form().kmr_play_start->click();
    PressF5();
    Ctrl().TogglePlay(0, false);
    EXPECT_FALSE(Playing());
    // One entry for each of the three attempts: the button, F5 and the direct call. Even a request
    // to stop is refused while the box is open.
    EXPECT_EQ(CountInDebugOutput("displaying messagebox. cannot toggle play.", 3), 3);
    EXPECT_TRUE(shown.empty());
    Connector().RunQtTasks();
    EXPECT_FALSE(Connector().IsMessageBoxOpen());
}

TEST_F(TestPlayTest, ALivePreviewObjectShowsTheMascotAndRefuses) {
    Start();
    // An engine object: made and let go on the engine thread.
    OnEngine([] { kmr::CoreHelper::Entities().pControlledObj = std::make_shared<NSample>(); });
    // Alive from its first update on.
    ASSERT_TRUE(WaitFor([this] { return Connector().Status().previewObjectAlive.load(); }));
    PressF5();
    EXPECT_FALSE(Playing());
    ASSERT_EQ(shown.size(), 1u);
    // The box text is HTML, so the plain string has to be escaped before the two can match.
    EXPECT_TRUE(shown[0].text.contains(
        Strings().getEditorQString(L"kmr_alarm_is_toggleplay_possible_error_during_command_insert").toHtmlEscaped()));
    EXPECT_TRUE(shown[0].title.startsWith("Pim - Kesmar"));
    // The object is released on the engine thread as well, just as it was made there.
    OnEngine([] { kmr::CoreHelper::Entities().pControlledObj.reset(); });
    // The record is filled after each job; the next job starts once that is done.
    OnEngine([] {});
    ASSERT_FALSE(Connector().Status().previewObjectAlive.load());
    PressF5();
    EXPECT_TRUE(Playing());
}

TEST_F(TestPlayTest, TestPlayTurnsTheEditControlsOffAndMovesTheFocus) {
    Start();
    window->show();
    // A widget gets the keyboard focus only in an active window, and the focus checks below depend
    // on that.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // 41 insert buttons plus the reload action and the preview check box make 43 values.
    const std::vector<bool> on(Form().InsertCommandButtons().size() + 2, true);
    ASSERT_EQ(Form().InsertCommandButtons().size(), 41u);
    ASSERT_EQ(EditControls(), on);

    PressF5();
    EXPECT_EQ(EditControls(), std::vector<bool>(on.size(), false));
    EXPECT_TRUE(Form().preview_widget->hasFocus());
    Click(Form().kmr_play_pause);
    // A pause still counts as test play: the controls stay off until play is stopped.
    EXPECT_EQ(EditControls(), std::vector<bool>(on.size(), false));

    // Continues from the pause; the next F5 is the one that stops.
    PressF5();
    EXPECT_EQ(EditControls(), std::vector<bool>(on.size(), false));
    PressF5();
    EXPECT_EQ(EditControls(), on);
    EXPECT_TRUE(Form().script_editor->hasFocus());
}

TEST_F(TestPlayTest, StoppingReturnsToTheStartLineThenAppliesTheLastEdit) {
    Start();
    PressF5();
    ASSERT_TRUE(Playing());
    // Test play reads on from line 3; the edits meanwhile wait.
    Edit(Script(7), 7);
    // Replaces the edit before it, so s7 must never become 70.
    Edit(Script(5), 5);
    MoveCursor(6);
    EXPECT_TRUE(OnEngine([this] { return Connector()._engineInfo._pendingUpdate != nullptr; }));

    PressF5();
    ASSERT_FALSE(Playing());
    // Lets the engine finish applying the waiting edit before its variables are read.
    OnEngine([] {});
    EXPECT_EQ(MainLine(), 6);
    EXPECT_EQ(Value(5), L"50");
    EXPECT_EQ(Value(6), L"6");
    EXPECT_EQ(Value(7), L"");
    EXPECT_TRUE(OnEngine([this] { return Connector()._engineInfo._pendingUpdate == nullptr; }));
    // Back at the start line first, then the edit.
    ASSERT_EQ(CountInDebugOutput("dest lineno:6, CurParser.readlineno:3", 1), 1);
    const std::string log = DebugOutput();
    const auto stop = log.find("[TogglePlay] Updating editor state to: 0");
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(log.find("reset-script] dest filename:/scripts/start.txt, dest lineno:6, CurParser.readlineno:3", stop),
              std::string::npos);
}

TEST_F(TestPlayTest, PauseContinueAndARefusedStopKeepThePendingUpdate) {
    Start();
    // TogglePlay takes the wanted state: 0 stops, 1 pauses and 2 plays.
    Ctrl().TogglePlay(2, false);
    Edit(Script(4), 4);
    // The pending update belongs to the engine thread, so it is looked at in a job.
    const auto pending = [this] { return OnEngine([this] { return Connector()._engineInfo._pendingUpdate != nullptr; }); };
    Ctrl().TogglePlay(1, false);
    EXPECT_TRUE(pending());
    Ctrl().TogglePlay(2, false);
    EXPECT_TRUE(pending());

    // The engine refuses every switch in the stand-alone game's run mode.
    OnEngine([] { kmr::CoreHelper::CoreVars().runMode = 1; });
    Ctrl().TogglePlay(0, false);
    // The run mode is put back at once, since the checks below and the later stop need an engine
    // that accepts switches.
    OnEngine([] { kmr::CoreHelper::CoreVars().runMode = 2; });
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(pending());
    EXPECT_EQ(CountInDebugOutput("KmrCoreConnector::TogglePlay_Internal(wanted_state)", 1), 1);
    // After a refused stop the editor must still look like test play, with its edit controls off.
    EXPECT_FALSE(Form().RealtimePreviewCheck->isEnabled());
    EXPECT_FALSE(Form().btn_cmd_bg->isEnabled());

    Ctrl().TogglePlay(0, false);
    EXPECT_FALSE(pending());
    OnEngine([] {});
    EXPECT_EQ(Value(4), L"40");
    // Stopping again when play is already off must not apply the update a second time, so the
    // count below stays at 1.
    Ctrl().TogglePlay(0, false);
    EXPECT_EQ(CountInDebugOutput("reset-script] dest filename:/scripts/start.txt, dest lineno:4", 1), 1);
}

// --- The engine error box during test play ---

class ErrorBoxTest : public TestPlayTest {
protected:
    void StartPlaying() {
        Start();
        PressF5();
        ASSERT_TRUE(Playing());
    }
    void RaiseError(const char* text) {
        // Errors are raised from the engine thread, as in real play. OnEngine waits for the job,
        // so the text pointer stays valid while it is used.
        OnEngine([this, text] { Connector().App()->showErrorMessage(text); });
    }
};

TEST_F(ErrorBoxTest, AnErrorPausesAtOnceAndASecondOneIsDropped) {
    StartPlaying();
    RaiseError("first");
    EXPECT_TRUE(Paused());
    EXPECT_TRUE(Connector().IsMessageBoxOpen());
    // One box can be open at a time; a second error is logged and dropped, and does not replace
    // the first or queue behind it.
    RaiseError("second");
    EXPECT_EQ(CountInDebugOutput("message box open, dropped: second", 1), 1);

    boxAnswer = 0;
    Connector().RunQtTasks();
    ASSERT_EQ(questions.size(), 1u);
    const auto& box = questions[0];
    // rfind with start position 0 can match just at the beginning, so a result of 0 means that the
    // title starts with this text.
    EXPECT_EQ(box.title.rfind("Kesmar ERROR (", 0), 0u) << box.title;
    EXPECT_EQ(box.parentWindow, OnEngine([this] { return Connector().App()->nativeWindow(); }));
    EXPECT_EQ(box.message.rfind("first\n\n" + NHelper::WStringToUtf8(Strings().getEditorString(L"messageStopTestPlay")), 0),
              0u)
        << box.message;
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].text, "no");
    EXPECT_EQ(box.buttons[1].text, "yes");
    // Return and Escape both choose yes, so closing the box by keyboard stops play.
    EXPECT_TRUE(box.buttons[1].returnKeyDefault && box.buttons[1].escapeKeyDefault);
    EXPECT_TRUE(box.hasColours);
}

TEST_F(ErrorBoxTest, NoResumesAndRefreshesTheStatusLabel) {
    StartPlaying();
    RaiseError("bad");
    Ctrl().UpdatePreviewStatusLabel();
    EXPECT_EQ(Form().preview_footer->text(), Strings().getEditorQString(L"PreviewMsg_PausedMode"));
    boxAnswer = 0;
    Connector().RunQtTasks();
    // The resume happens on the engine thread, so the barrier has to come before the state is
    // checked.
    OnEngine([] {});
    EXPECT_FALSE(Paused());
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(Connector().IsMessageBoxOpen());
    // The first drain handles the answer; the label is checked after a second one, once the engine
    // has resumed.
    Connector().RunQtTasks();
    EXPECT_EQ(Form().preview_footer->text(), Strings().getEditorQString(L"PreviewMsg_PlayMode"));
}

TEST_F(ErrorBoxTest, NoLeavesAPauseMadeSinceTheBox) {
    StartPlaying();
    RaiseError("bad");
    // Play went on and a breakpoint paused it again before the author answered.
    OnEngine([] { kmr::CoreHelper::CoreVars().engineState = kmr::EngineState::normal; });
    OnEngine([] { kmr::CoreHelper::CoreVars().engineState = kmr::EngineState::paused; });
    boxAnswer = 0;
    Connector().RunQtTasks();
    OnEngine([] {});
    EXPECT_TRUE(Paused());
    EXPECT_FALSE(Connector().IsMessageBoxOpen());
}

TEST_F(ErrorBoxTest, YesStopsPlayAndDropsOnlyTheInsertMenusTasks) {
    StartPlaying();
    RaiseError("bad");
    boxAnswer = 1;
    Connector().RunQtTasks();
    // Answering yes doesn't stop play within the same drain; the stop waits for the next
    // RunQtTasks, which gives the test time to queue tasks behind it.
    EXPECT_TRUE(Playing());
    // Waiting in the same drain as the stop, behind it.
    int placements = 0;
    int others = 0;
    // A task returning false asks to stay in the queue, and one returning true is finished. This
    // one must be removed by the stop without being called even once, or the queue would not be
    // empty at the end.
    Connector().PostQtTask(QtTaskKind::insertMenu, [&] {
        ++placements;
        return false;  // still waiting for the author's placement
    });
    // A general task behind the stop has to survive it and run in the same drain.
    Connector().PostQtTask(QtTaskKind::general, [&] {
        ++others;
        return true;
    });
    Connector().RunQtTasks();
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(Connector().IsMessageBoxOpen());
    EXPECT_EQ(placements, 0);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
    EXPECT_TRUE(Form().btn_cmd_bg->isEnabled());
}

TEST(CoreConnectorGate, AClosedGateQueuesNothingAndLeavesTheDirtyFlag) {
    auto& vars = kmr::CoreHelper::CoreVars();
    vars.gameplaymode = false;
    // Both start values are tried, since a closed gate must neither set the flag nor clear it.
    for (const bool dirty : {true, false}) {
        CoreConnector connector;
        // Closes the gate before any update is sent, so the call below has to return without
        // queueing a job.
        connector._engineInfo.scriptUpdatesEnabled = false;
        vars.SetEditorScriptDirty(dirty);
        connector.UpdateEditorScript(L"start.txt", L"text\n", 1, true);
        EXPECT_EQ(vars.IsEditorScriptDirty(), dirty);
        // No queue thread may exist either, which shows that the refused update did not start one.
        EXPECT_EQ(CoreUtility::ConcurrentFuncQueue::ThreadCount(), 0);
    }
    // The flag lives in state shared with other tests, so it isn't left as the loop set it.
    vars.SetEditorScriptDirty(false);
    kmr::CoreHelper::CoreVars(true);
}

} // namespace
} // namespace KmrEditor::test

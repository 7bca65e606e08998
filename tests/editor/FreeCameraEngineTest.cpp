// The camera controls over a hosted engine (headless): the player and free camera switch, the
// free camera's speed, reset and pose, the pose line written into the script, and the keys the
// engine forgets when the preview loses the focus.

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "input/InputMgr.h"
#include "world3d/Camera.h"
#include "world3d/CameraMgr.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

// Equality goes member by member, so a free camera that took over only the position of the scene
// camera would still compare unequal.
struct Pose {
    kmr::Vec3 position;
    kmr::Vec3 rotation;
    kmr::Vec3 scale;
    bool operator==(const Pose&) const = default;
};

class FreeCameraEngineTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    // The four camera commands renamed in English; start.txt open in the one tab.
    void Start() {
        // The order matters: WriteProject comes first because the command file read next has to
        // exist, and OpenWindow comes last so that the window starts with the renamed commands and
        // the new script.
        WriteProject();
        std::string commands = kmr::test::ReadWholeFile(readDir / "Config" / "Commands.xml");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"movexyr", "camMove"},
                                       {"rotatex", "turnX"},
                                       {"rotatey", "turnY"},
                                       {"rotatez", "turnZ"}}) {
            // The entry's other attributes (its help) stay.
            const std::string entry = "<Lang lang=\"eng\" name=\"" + from + "\"";
            const auto at = commands.find(entry);
            ASSERT_NE(at, std::string::npos) << from;
            commands.replace(at, entry.size(), "<Lang lang=\"eng\" name=\"" + to + "\"");
        }
        kmr::test::WriteWholeFile(readDir / "Config" / "Commands.xml", commands);
        // The fifth line differs from the others so that the pose line test can recognise it after
        // lines have been inserted above it.
        kmr::test::WriteWholeFile(readDir / "Data" / "Scripts" / "start.txt", "l1\nl2\nl3\nl4\nline five\nl6\n");
        OpenWindow();
    }

    // Every job queued so far has run (and the status record has its copy).
    void DrainJobs() { OnEngine([] {}); }
    // The read runs as an engine job too, so like DrainJobs it comes after the jobs queued before
    // it; the speed tests can therefore check right after a key without draining.
    float Speed() { return OnEngine([] { return kmr::CCameraMgr::GetInstance().GetFreeCameraSpeed(); }); }
    bool FreeCameraOn() { return OnEngine([] { return kmr::CCameraMgr::GetInstance().IsFreeCameraOn(); }); }
    Pose FreeCameraPose() {
        return OnEngine([] {
            const auto pose = kmr::CCameraMgr::GetInstance().GetFreeCameraPose();
            return Pose{pose.position, pose.rotation, pose.scale};
        });
    }
    Pose SceneCameraPose() {
        return OnEngine([] {
            const kmr::CTransform& t = kmr::CurrentCamera()->CurrentTransform();
            return Pose{t.GetPosition(), t.GetRotation(), t.GetScale()};
        });
    }
    QString Text(const wchar_t* key) { return CStringMgr::GetInstance().getEditorQString(key); }
};

TEST_F(FreeCameraEngineTest, CameraButtonsSwitchTheCameraAndTheStatusLine) {
    Start();
    EXPECT_FALSE(FreeCameraOn());
    Form().km_camera_free->click();
    // The footer, help entry and status are compared only once the engine has worked through what
    // the click queued.
    DrainJobs();
    EXPECT_TRUE(FreeCameraOn());
    EXPECT_EQ(Form().preview_footer->text(), Text(L"PreviewMsg_FreeCamera_editmode"));
    EXPECT_EQ(Form().CmdComboBox->currentIndex(), Ctrl()._freeCameraHelpIndex);
    EXPECT_EQ(Form().preview_tab->currentIndex(), 1);
    EXPECT_TRUE(Connector().Status().FreeCamera().freeCameraOn);

    Form().km_camera_player->click();
    DrainJobs();
    EXPECT_FALSE(FreeCameraOn());
    EXPECT_EQ(Form().preview_footer->text(), Text(L"PreviewMsg_Default"));
}

TEST_F(FreeCameraEngineTest, SpeedFieldSendsOnlyWholeNumbersInRange) {
    Start();
    // Filled from the engine without sending it back.
    EXPECT_EQ(Form().kmr_freecamera_speed->text(), "15");
    EXPECT_EQ(Speed(), 15.0f);

    struct Case {
        const char* typed;
        float speed;  // after the last key
    };
    // The cases build on each other, since the engine keeps the last accepted value. Clearing the
    // field sends nothing, so the empty case still sees 30 from the case before. For "600" the
    // keys give 6, then 60, and 600 is refused, which leaves 60. Both 0 and 500 are accepted.
    const Case cases[] = {{"3", 3.0f}, {"30", 30.0f}, {"", 30.0f}, {"600", 60.0f}, {"0", 0.0f}, {"500", 500.0f}};
    QLineEdit* field = Form().kmr_freecamera_speed;
    for (const Case& c : cases) {
        field->clear();
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(Speed(), c.speed) << c.typed;
    }
    // Typing "30" sends 3, then 30.
    field->clear();
    QTest::keyClick(field, Qt::Key_3);
    EXPECT_EQ(Speed(), 3.0f);
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_EQ(Speed(), 30.0f);
}

TEST_F(FreeCameraEngineTest, AFractionalEngineSpeedIsShownTruncatedAndNotSentBack) {
    Start();
    // The controller goes away before the speed changes, so the one created afterwards has to fill
    // the field from an engine that already holds 12.9.
    MainWindowCtrl::DestroyInstance();
    OnEngine([] { kmr::CCameraMgr::GetInstance().SetFreeCameraSpeed(12.9f); });
    MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
    EXPECT_EQ(Form().kmr_freecamera_speed->text(), "12");
    // Had filling the field counted as typing, the engine would now hold 12 instead of 12.9.
    EXPECT_EQ(Speed(), 12.9f);
}

TEST_F(FreeCameraEngineTest, FreeCameraTakesTheSceneCameraPoseWritesItIntoTheScriptAndResets) {
    Start();
    const Pose initial = FreeCameraPose();
    OnEngine([] {
        kmr::CTransform& camera = kmr::CurrentCamera()->CurrentTransform();
        // Only x and y are set, and z keeps the value the scene gave it; 12.5, -3.25 and 20.5 are
        // exact as floats, so they can be expected in the script text without rounding.
        camera.SetPosition(kmr::Vec3(12.5f, -3.25f, camera.GetPosition().z()));
        camera.SetRotation(kmr::Vec3(10.0f, 20.5f, 30.0f));
    });
    const Pose scene = SceneCameraPose();
    // If both poses were already equal, the comparison after the click would pass without anything
    // having been copied.
    ASSERT_NE(scene, initial);

    Form().kmr_freecamera_toplayer->click();
    DrainJobs();
    EXPECT_EQ(FreeCameraPose(), scene);

    // The cursor in the middle of line 5.
    CodeEditor& editor = *Form().script_editor;
    // Blocks count from 0, so block 4 is "line five", and four steps to the right put the cursor
    // just behind "line".
    QTextCursor cursor(editor.document()->findBlockByNumber(4));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    editor.setTextCursor(cursor);
    Form().kmr_freecamera_apply->click();

    const FreeCameraStatus status = Connector().Status().FreeCamera();
    // The expected line comes from the controller's own function, so comparing it with the editor
    // proves only that both agree. The two checks below therefore pin its wording: the start with
    // x and y, then the three rotations. The z value between them is left out because the scene
    // decides it.
    const std::wstring expected = MainWindowCtrl::FreeCameraPoseLine(Connector().Catalog().get(), status);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // "starts with" test.
    EXPECT_EQ(expected.rfind(L"~camMove " + status.cameraName + L" 12.5 -3.25 ", 0), 0u) << QString::fromStdWString(expected).toStdString();
    EXPECT_NE(expected.find(L" | turnX " + status.cameraName + L" 10 | turnY " + status.cameraName + L" 20.5 | turnZ " +
                            status.cameraName + L" 30"),
              std::wstring::npos)
        << QString::fromStdWString(expected).toStdString();
    EXPECT_FALSE(status.cameraName.empty());
    // The pose line and an empty line go in above the cursor's line, which moves from block 4 to
    // block 6 in one piece although the cursor stood in its middle. The cursor moves along with
    // it.
    EXPECT_EQ(editor.document()->findBlockByNumber(4).text().toStdWString(), expected);
    EXPECT_EQ(editor.document()->findBlockByNumber(5).text(), "");
    EXPECT_EQ(editor.textCursor().blockNumber(), 6);
    EXPECT_EQ(editor.textCursor().block().text(), "line five");

    Form().kmr_freecamera_reset->click();
    DrainJobs();
    // Reset leads back to the pose from before the scene camera was taken over, not to the scene
    // camera's pose.
    EXPECT_EQ(FreeCameraPose(), initial);
}

TEST_F(FreeCameraEngineTest, PanelShowsTheFreeCameraSixRows) {
    Start();
    OnEngine([] {
        kmr::CTransform& camera = kmr::CurrentCamera()->CurrentTransform();
        // The values set here all differ from one another, so rows that were swapped among them
        // would show up.
        camera.SetPosition(kmr::Vec3(1.5f, 2.0f, camera.GetPosition().z()));
        camera.SetRotation(kmr::Vec3(4.0f, 5.25f, 6.0f));
    });
    Form().kmr_freecamera_toplayer->click();
    DrainJobs();
    // The update is called directly, so the rows are compared without waiting for a periodic one.
    Ctrl().PeriodicUpdate();

    const FreeCameraStatus status = Connector().Status().FreeCamera();
    QTreeWidget* tree = Form().kmr_freecamera_properties;
    ASSERT_EQ(tree->topLevelItemCount(), 6);
    // The rotation rows carry the renamed commands as labels, while the position rows are plain x,
    // y and z. The expected z is taken from the status because the test never sets it.
    const std::pair<QString, float> rows[] = {{"x", 1.5f},     {"y", 2.0f},      {"z", status.position[2]},
                                              {"turnX", 4.0f}, {"turnY", 5.25f}, {"turnZ", 6.0f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tree->topLevelItem(i)->text(0), rows[i].first) << i;
        EXPECT_EQ(tree->topLevelItem(i)->text(1), QString::asprintf("%f", static_cast<double>(rows[i].second))) << i;
    }
    // A literal beside the computed texts fixes the format itself: six decimals, even for a whole
    // number.
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "2.000000");
}

TEST_F(FreeCameraEngineTest, LosingTheFocusReleasesTheKeysTheEngineHolds) {
    Start();
    const auto state = [this] {
        return OnEngine([] { return kmr::CInputMgr::GetInstance().GetKmrKeyStateInfo(L"w").state; });
    };
    // The false does not mean a release here: the wait below expects the key to become pressed.
    OnEngine([] { kmr::CInputMgr::GetInstance().UpdateKmrKeyState(L"w", false); });
    // The press lands with the next engine frame.
    ASSERT_TRUE(ProcessEventsUntil([&] { return state() == kmr::KeyState::pressed; }));

    // The event is sent straight to the preview widget, so the test does not depend on a window
    // system moving the focus.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(Form().preview_widget, &focusOut);
    DrainJobs();
    // No key release was ever sent, so the state can be back at none only through the loss of
    // focus.
    EXPECT_EQ(state(), kmr::KeyState::none);
}

} // namespace
} // namespace KmrEditor::test

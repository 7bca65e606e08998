// The insert menu's live preview objects: the object a button puts under the mouse in a hosted
// engine (headless, on a test clock, driven by the input manager's event entry points), the
// confirming click, and the lines its follow-up writes into the script.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QLabel>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "SceneTagSupport.h"
#include "app_gl/AppTestSupport.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editorlink/EngineStatus.h"
#include "editor/InsertCommand.h"
#include "editor/InsertPreview.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "input/InputMgr.h"
#include "input/ManipulateObj.h"
#include "objects/Button.h"
#include "objects/ParticleMaker.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "text/Textbox.h"
#include "support/VideoClips.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;
using kmr::NStateGetMethod;
using Step = PreviewFollowUpStep;

// Builds a confirmation record by hand for the two tests that need no engine. The defaults
// (origin, 100 percent, id0) let a table row state just the validity and sequence it is about.
kmr::CoreVars::InsertPreview Placed(bool valid, std::uint64_t sequence, float x = 0, float y = 0, float z = 0,
                                    std::int32_t percent = 100, std::wstring name = L"id0") {
    kmr::CoreVars::InsertPreview placed;
    placed.valid = valid;
    placed.sequence = sequence;
    placed.position = CoreMath::Vector3<float>(x, y, z);
    placed.percent = percent;
    placed.objectName = std::move(name);
    return placed;
}

TEST(InsertPreviewFollowUpTest, AFollowUpTakesOnlyItsOwnConfirmationAndEndsWhenItsPreviewIsGone) {
    // The follow-up under test belongs to sequence 5 in all rows. The slot pair gives the sequence
    // the slot last reported and a flag that is true while that preview is still being placed.
    const struct Case {
        const char* what;
        PreviewSlotStatus slot;
        kmr::CoreVars::InsertPreview placed;
        Step step;
    } cases[] = {
        {"placing", {5, true}, Placed(false, 0), Step::wait},
        {"status not caught up with the job", {4, false}, Placed(false, 0), Step::wait},
        {"confirmed", {5, false}, Placed(true, 5), Step::insert},
        {"confirmed, then replaced", {6, true}, Placed(true, 5), Step::insert},
        {"an earlier preview's confirmation", {5, true}, Placed(true, 4), Step::wait},
        {"a later preview's confirmation", {6, false}, Placed(true, 6), Step::end},
        {"replaced before any click", {6, true}, Placed(false, 0), Step::end},
        {"destroyed without a click", {5, false}, Placed(false, 0), Step::end},
        {"slot emptied by a later failed job", {6, false}, Placed(true, 4), Step::end},
    };
    // The rows fix an order of checks. A valid confirmation with sequence 5 wins first, even when
    // the slot has moved on to 6. Without one, a slot still at 4 means wait, {5, true} means wait,
    // and {5, false} or a slot at 6 means end. Testing the slot before the confirmation would lose
    // the lines of a preview that was confirmed and then quickly replaced.
    for (const Case& c : cases) EXPECT_EQ(DecidePreviewFollowUp(5, c.slot, c.placed), c.step) << c.what;
}

// Truncation differs from both flooring and rounding, and the rows tell them apart: -12.7 gives
// -12 where flooring gives -13, and 12.7 gives 12 where rounding gives 13. Values between -1 and 1
// become 0 on either side.
TEST(InsertPreviewFollowUpTest, PlacedCoordinatesAreTruncatedTowardZero) {
    const struct Case {
        float x, y, z;
        std::int32_t percent;
        int ex, ey, ez;
    } cases[] = {
        {-12.7f, -0.4f, 12.7f, 99, -12, 0, 12},
        {0.9f, -0.9f, -80.0f, 70, 0, 0, -80},
        {159.99f, 90.5f, 0.0f, 100, 159, 90, 0},
    };
    for (const Case& c : cases) {
        const InsertValues values = PlacedValues(Placed(true, 1, c.x, c.y, c.z, c.percent, L"id3"), {L"a.png"});
        EXPECT_EQ(values.x, c.ex) << c.x;
        EXPECT_EQ(values.y, c.ey) << c.y;
        EXPECT_EQ(values.z, c.ez) << c.z;
        // The percentage, the name and the file list pass through unchanged; the three coordinates
        // are the values that lose their fraction.
        EXPECT_EQ(values.scale, c.percent);
        EXPECT_EQ(values.objectName, L"id3");
        EXPECT_EQ(values.files, std::vector<std::wstring>{L"a.png"});
    }
}

// ---------------------------------------------------------------------------------------------
// In a hosted engine

// The engine's time, stepped by the test: the idle pass is off, so frames run only when the
// test asks for one. A wait for the update lapse takes the time it waits for.
std::atomic<std::int64_t> gNowNs{0};

// What the preview slot holds, read on the engine thread.
struct SlotInfo {
    // False when the slot is empty; the other fields then keep their defaults, so an empty slot
    // reads as sequence 0 and not alive.
    bool present = false;
    kmr::NType type = kmr::NType::undefined;
    std::wstring name;
    bool alive = false;
    // Stays -1 when the object's current state has no CManipulateObj, which no expected mode in
    // these tests equals.
    std::int32_t mode = -1;
    // Grows with each new preview, so a test can tell a fresh object from the one it replaced even
    // when both have the same type and name.
    std::uint64_t sequence = 0;
    kmr::Vec3 position;
    kmr::Vec3 scale;
};

// A system font, copied into the project by Start; a machine without it skips the engine tests
// instead of failing them.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs the editor window against a real engine whose clock and file pickers belong to the test. A
// test calls Start, presses a button, steps frames for the engine side and calls Update for the
// editor side; neither side moves on by itself in the steps a test checks.
class InsertPreviewEngineTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    void SetUp() override {
        HostedEditorTest::SetUp();
        // The clock is a global shared by the tests in this file, so it is set back to the same
        // one-second start for each of them.
        gNowNs = 1'000'000'000;
        kmr::SetClockSource([] { return gNowNs.load(); });
        // A sleep moves the clock forward instead of blocking. The minimum of 1 ms makes a zero or
        // negative wait advance time too; otherwise a loop waiting for time to pass could spin
        // without end.
        kmr::SetClockSleeper([](std::int64_t ns) { gNowNs += std::max<std::int64_t>(ns, 1'000'000); });
        Dialogs().getOpenFileName = [this](QWidget*, const QString&, const QString& folder, const QString&) {
            // Recorded before the cancel check, so the size of the list counts the pickers opened,
            // including cancelled ones.
            pickerFolders.push_back(folder.toStdString());
            // No file left stands for a cancelled dialog, which Qt reports as a null string.
            if (picks.empty()) return QString();
            const std::string pick = picks.front();
            picks.erase(picks.begin());
            return QString::fromStdString((readDir / "Data" / pick).string());
        };
    }

    // The base teardown comes first, so whatever it still runs sees the test clock; the default
    // clock and sleeper are put back afterwards for other tests.
    void TearDown() override {
        HostedEditorTest::TearDown();
        kmr::SetClockSource({});
        kmr::SetClockSleeper({});
    }

    // Both the skip and a fatal failure return from this function alone. The calling test
    // therefore wraps the call in ASSERT_NO_FATAL_FAILURE and then checks IsSkipped itself before
    // it touches the window.
    void Start() {
        if (!fs::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        WriteProject();
        // No script tab: an edited script would replay from its first line and drop the objects
        // the tests add to the scene.
        kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"\"/>\n</Quintaro>\n");
        fs::create_directories(readDir / "Data" / "Fonts");
        fs::copy_file(kDejaVu, readDir / "Data" / "Fonts" / "sans.ttf");
        // The broken files exist under valid names, so picking them succeeds and the failure comes
        // later, when the engine loads the content.
        kmr::test::WriteWholeFile(readDir / "Data" / "Fonts" / "broken.ttf", "not a font");
        kmr::test::WriteWholeFile(readDir / "Data" / "Images" / "broken.png", "not an image");
        fs::create_directories(readDir / "Data" / "Models");
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "samples" / "novel" / "Data" / "Models" / "ball.glb",
                      readDir / "Data" / "Models" / "ball.glb");
        kmr::test::WriteWholeFile(readDir / "Data" / "Models" / "broken.glb", "not a model");
        fs::create_directories(readDir / "Data" / "Movies");
        const std::vector<std::uint8_t>& clip = kmr_test::clip(kmr_test::ClipKind::PictureOnly);
        kmr::test::WriteWholeFile(readDir / "Data" / "Movies" / "clip.mpg", std::string(clip.begin(), clip.end()));
        // The settings and data files are written before this point, so they are on disk when the
        // window opens.
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        Connector()._engineInfo.fetch_enabled = false;
        // OnEngine hands back its job's result, so it waits for the engine thread. An empty job
        // works as a barrier behind the work queued before it.
        OnEngine([] {});
    }

    // One engine frame, `ms` after the one before.
    void Frame(double ms = 100.0) {
        // The clock moves on the engine thread right before the frame, so the frame sees exactly
        // the requested step: 16.0 becomes 16,000,000 ns.
        OnEngine([this, ms] {
            gNowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
            Connector().RunOneEngineFrame();
        });
    }
    static kmr::CInputMgr& Input() { return kmr::CInputMgr::GetInstance(); }
    // Setting the position is just the input event; the frames let the scene act on it. The two
    // frames also cost 200 ms of test time, which counts toward the preview's first second.
    void MoveMouse(float x, float y) {
        OnEngine([x, y] { Input().UpdateMouseKmrPosition({x, y}); });
        Frame();
        Frame();
    }
    // One event and one frame per call, so several wheel steps are handled one by one and not
    // merged into a single frame.
    void Wheel(int delta) {
        OnEngine([delta] { Input().SetWheelDelta(delta); });
        Frame();
    }
    // The two key states get a frame each; set within one frame, the engine would see just the
    // last of them. A whole click takes 32 ms.
    void Click() {
        OnEngine([] { Input().UpdateKmrKeyState(L"l.click", false); });
        Frame(16.0);
        OnEngine([] { Input().UpdateKmrKeyState(L"l.click", true); });
        Frame(16.0);
    }

    // Clicks the button with these files for its pickers and lets its engine job run.
    void Press(const char* button, std::vector<std::string> files) {
        // Replaces the list, so files left over from an earlier press cannot answer this button's
        // pickers.
        picks = std::move(files);
        // The table row holds a pointer to a member of the form, so the press goes through the
        // real tool button. An unknown name stops here, before the row is dereferenced.
        const InsertCommandRow* row = FindInsertCommandRow(button);
        ASSERT_NE(row, nullptr) << button;
        (Form().*row->button)->click();
        OnEngine([] {});
    }

    // The object is read on the engine thread and handed back as a plain copy, so the test can
    // keep comparing with it after the object has died or been replaced.
    SlotInfo Slot() {
        return OnEngine([] {
            SlotInfo info;
            const auto& obj = kmr::CoreHelper::Entities().pControlledObj;
            if (!obj) return info;
            info.present = true;
            info.type = obj->GetType();
            info.name = obj->GetName();
            info.alive = obj->GetRunState() == kmr::ALIVE;
            kmr::NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
            // Both components are looked up and may be absent; the matching fields then keep their
            // defaults.
            if (auto* manipulate = state.FindComponent<kmr::CManipulateObj>()) {
                info.mode = manipulate->GetMode();
                info.sequence = manipulate->GetSequence();
            }
            if (auto* transform = state.FindComponent<kmr::CTransform>()) {
                info.position = transform->GetPosition();
                info.scale = transform->GetScale();
            }
            return info;
        });
    }
    // Holds the last confirmation, possibly from an earlier preview, so callers compare its
    // sequence or know that a click has just been accepted.
    kmr::CoreVars::InsertPreview Placement() { return kmr::CoreHelper::CoreVars().insertPreview.get(); }

    // Objects of these names below the scene's root.
    void AddToScene(std::vector<std::wstring> names) {
        // The names are captured by value, so the engine job owns its own copy.
        OnEngine([names] { AddTagsToScene(names); });
    }

    // The author's script, with the cursor in the line "author line" below it.
    void ShowScript(const std::string& script) {
        // Nothing is put between the script and "author line", so a script passed in must end with
        // its own line break. The call also resets the cursor, which is why it is moved to the end
        // afterwards: the snippet goes in above the cursor's line.
        Form().script_editor->setPlainText(QString::fromStdString(script + "author line"));
        QTextCursor cursor = Form().script_editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        Form().script_editor->setTextCursor(cursor);
    }
    std::string Script() { return Form().script_editor->toPlainText().toStdString(); }
    std::string Footer() { return Form().preview_footer->text().toStdString(); }
    std::string Text(const wchar_t* key) { return NHelper::WStringToUtf8(CStringMgr::GetInstance().getEditorString(key)); }
    // As a message box shows the text.
    QString Shown(const wchar_t* key) { return CStringMgr::GetInstance().getEditorQString(key).toHtmlEscaped(); }
    // Runs the periodic update `n` times (the follow-ups run in it).
    void Update(int n = 1) {
        for (int i = 0; i < n; ++i) Ctrl().PeriodicUpdate();
    }
    // Past the first second of the preview, in steps the time manager takes as they are.
    void Arm() {
        // Eleven frames of 100 ms make 1100 ms, just over the second during which a click does not
        // confirm.
        for (int i = 0; i < 11; ++i) Frame();
    }

    // Used up from the front, in the order the pickers open: for the choice, the image and then
    // the font.
    std::vector<std::string> picks;
    // Never cleared, so its size adds up over all presses of a test.
    std::vector<std::string> pickerFolders;
};

// Replaces "{x}", "{y}", "{z}" with the placed values.
std::string Fill(std::string text, const SlotInfo& at) {
    const auto put = [&text](const std::string& key, int value) {
        // Searching from the start again after a replacement is fine because digits and a minus
        // sign can never form the key, so the loop ends.
        for (auto i = text.find(key); i != std::string::npos; i = text.find(key)) {
            text.replace(i, key.size(), std::to_string(value));
        }
    };
    // The cast drops the fraction toward zero, the same rule PlacedValues follows, so the expected
    // text matches for negative coordinates too.
    put("{x}", static_cast<int>(at.position.x()));
    put("{y}", static_cast<int>(at.position.y()));
    put("{z}", static_cast<int>(at.position.z()));
    return text;
}

TEST_F(InsertPreviewEngineTest, EachKindIsPlacedWithTheMouseAndWritesItsLinesWhereItWasClicked) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    const std::string sample = Text(L"InsCmd_TextSample");
    const std::string choiceSample = Text(L"InsCmd_TextChoiceSample");
    const std::string target = Text(L"InsCmd_TargetNameSample");
    const struct Case {
        const char* button;
        std::vector<std::string> files;
        // The type of the preview, which can differ from what the lines create: btn_cmd_button is
        // previewed as a cg but writes a ~button0 line.
        kmr::NType type;
        // In these cases mode 3 lets the wheel zoom the preview, and mode 1 leaves its scale
        // alone.
        std::int32_t mode;
        std::string snippet;  // after three wheel-up steps
    } cases[] = {
        {"btn_cmd_cg", {"Images/icon.png"}, kmr::NType::cg, 3,
         "~cg0 id0 icon.png {x} {y} {z} | zoom id0 130% | .fadein id0 600 a3"},
        {"btn_cmd_scroll_cg", {"Images/icon.png"}, kmr::NType::cg, 3,
         "~flow_cg0 id0 icon.png {x} {y} {z} 60 | zoom id0 130% | .fadein id0 600 a3"},
        {"btn_cmd_mask", {"Images/icon.png"}, kmr::NType::cg, 3,
         "~mask id0 icon.png {x} {y} {z} | zoom id0 130%\n~applyMask " + target + " id0"},
        {"btn_cmd_button", {"Images/icon.png"}, kmr::NType::cg, 3,
         "~touchableRes icon.png icon.png icon.png\n~button0 id0 {x} {y} {z} jump file.txt\n~zoom id0 130% | "
         ".fadein id0 600 a3"},
        {"btn_cmd_choice", {"Images/icon.png", "Fonts/sans.ttf"}, kmr::NType::button, 3,
         "~touchableRes icon.png icon.png icon.png\n~button id0 {x} {y} {z} jump jump_target\n~btnText id0 sans.ttf "
         "24 \"" + choiceSample + "\"\n~zoom id0 130"},
        {"btn_cmd_model", {"Models/ball.glb"}, kmr::NType::model, 3,
         "~model0 id0 ball.glb {x} {y} {z} | zoom id0 130% | fadein id0 600 a3"},
        {"btn_cmd_light", {}, kmr::NType::light, 1, "~light id0 {x} {y} {z}"},
        {"btn_cmd_movie", {"Movies/clip.mpg"}, kmr::NType::movie, 3,
         "~movie0 id0 clip.mpg {x} {y} {z} repeat | zoom id0 130% | fadein id0 600 a3"},
        {"btn_cmd_particleMaker", {"Images/icon.png"}, kmr::NType::particle_maker, 1,
         "~particleMaker0 id0 icon.png {x} {y} {z} 1 3000 30\n~spawnDelayRange id0 20 30\n~positionRange id0 -100 0 "
         "0 100 0 0\n~velocityRange id0 -80 300 0 80 300 0\n~acceleration id0 0 54 0\n~RGBARange id0 255 255 255 20 "
         "255 255 255 255\n~endRGBARange id0 255 255 255 20 255 255 255 255\n~fadein id0 600 a3"},
        {"btn_cmd_text", {"Fonts/sans.ttf"}, kmr::NType::text, 1,
         "~text0 id0 {x} {y} {z} sans.ttf 28 \"" + sample + "\" | fadein id0 600 a3"},
        {"btn_cmd_text_window", {"Fonts/sans.ttf"}, kmr::NType::textbox, 1,
         "~textbox0 id0 {x} {y} {z} 824 500 sans.ttf 24 on_camera \n~useTextbox id0\n~fadein id0 600 a3\n\"" + sample +
             "\\w\n~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The cases share one engine and window. Emptying the script removes the lines the
        // previous case wrote, so id0 is free again for the next.
        ShowScript("");
        // The previous case's sequence, or 0 for the first case, when the slot is still empty.
        const std::uint64_t before = Slot().sequence;
        Press(c.button, c.files);
        SlotInfo slot = Slot();
        ASSERT_TRUE(slot.present);
        EXPECT_EQ(slot.type, c.type);
        // While it is placed the object carries the reserved name; id0 shows up just in the
        // confirmation and in the written lines.
        EXPECT_EQ(slot.name, kControlledObjName);
        EXPECT_EQ(slot.mode, c.mode);
        EXPECT_GT(slot.sequence, before);
        EXPECT_TRUE(slot.alive);

        // The instructions while it is placed; a click in the first second is the button's own.
        MoveMouse(100.3f, 60.6f);
        // The instructions reach the footer through the follow-up, so one update has to run before
        // the label is read.
        Update();
        EXPECT_NE(Footer().find(Text(L"InsCmd_instruction_confirm")), std::string::npos) << Footer();
        Click();
        Update();
        // Placement may still hold the previous case's valid confirmation, so validity alone
        // proves nothing; the sequence must match as well. The click came about 232 ms after the
        // press, inside the first second.
        EXPECT_FALSE(Placement().valid && Placement().sequence == slot.sequence);
        EXPECT_TRUE(Slot().alive);
        EXPECT_EQ(Script(), "author line");

        Arm();
        // Three steps of ten points take a zoomable preview from 100 to 130; the mode 1 kinds stay
        // at 100.
        for (int step = 0; step < 3; ++step) Wheel(1);
        Frame();
        // Read before the click, because the position and scale at that moment are what the
        // confirmation and the lines must carry.
        slot = Slot();
        EXPECT_FLOAT_EQ(slot.scale.x(), c.mode == 3 ? 130.0f : 100.0f);
        Click();
        // Confirming ends the preview object at once, while the script is still untouched until
        // the next update.
        EXPECT_FALSE(Slot().alive);
        const kmr::CoreVars::InsertPreview placed = Placement();
        ASSERT_TRUE(placed.valid);
        EXPECT_EQ(placed.sequence, slot.sequence);
        EXPECT_FLOAT_EQ(placed.position.x(), slot.position.x());
        EXPECT_FLOAT_EQ(placed.position.y(), slot.position.y());

        Update();
        EXPECT_EQ(Script(), Fill(c.snippet, slot) + "\n\nauthor line");
        EXPECT_EQ(Footer(), Text(L"PreviewMsg_Default"));
        EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
        // The confirmation stays valid after the insertion, so further updates check that a
        // finished follow-up does not write its lines again.
        Update(3);
        EXPECT_EQ(Script(), Fill(c.snippet, slot) + "\n\nauthor line");
    }
}

TEST_F(InsertPreviewEngineTest, TheZoomAtTheClickIsWrittenTruncated) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    ShowScript("");
    Press("btn_cmd_cg", {"Images/icon.png"});
    MoveMouse(80.0f, 40.0f);
    Arm();
    // Wheel steps are whole tens, so a fractional zoom has to be set directly on the transform.
    // Rounding would write 100% for 99.9; the expected text says 99%.
    OnEngine([] {
        auto& obj = *kmr::CoreHelper::Entities().pControlledObj;
        obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<kmr::CTransform>()->SetScale(
            kmr::Vec3(99.9f, 99.9f, 99.9f));
    });
    Frame();
    const SlotInfo slot = Slot();
    Click();
    Update();
    EXPECT_EQ(Script(), Fill("~cg0 id0 icon.png {x} {y} {z} | zoom id0 99% | .fadein id0 600 a3", slot) +
                            "\n\nauthor line");
}

TEST_F(InsertPreviewEngineTest, ThePreviewsOfTheChoiceEmitterAndTextsShowWhatTheirLinesWillMake) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    Press("btn_cmd_particleMaker", {"Images/icon.png"});
    OnEngine([] {
        // The cast relies on the button having made a particle maker. The numbers are those of the
        // emitter's script lines: "1 3000 30" is the lifetime range and the count, and
        // ~spawnDelayRange 20 30 the delays.
        auto& state = static_cast<kmr::NParticleMaker&>(*kmr::CoreHelper::Entities().pControlledObj)
                          .GetState(NStateGetMethod::CURRENT);
        EXPECT_EQ(state.spawn_delay_min_ms, 20.0f);
        EXPECT_EQ(state.spawn_delay_max_ms, 30.0f);
        EXPECT_EQ(state.lifetime_min_ms, 1.0f);
        EXPECT_EQ(state.lifetime_max_ms, 3000.0f);
        EXPECT_EQ(state.count_max, 30);
        using V = kmr::sParticleMaker::Vec3f;
        EXPECT_EQ(state.pos_range_min, V(-100.0f, 0.0f, 0.0f));
        EXPECT_EQ(state.pos_range_max, V(100.0f, 0.0f, 0.0f));
        EXPECT_EQ(state.velocity_range_min, V(-80.0f, 300.0f, 0.0f));
        EXPECT_EQ(state.velocity_range_max, V(80.0f, 300.0f, 0.0f));
        EXPECT_EQ(state.acceleration, V(0.0f, 54.0f, 0.0f));
        // Start and end colours share the same bounds: white, with the fourth component running
        // from 20 to 255.
        for (const CoreMath::Colour& low : {state.colour_range_start_min, state.colour_range_end_min}) {
            EXPECT_EQ(low, (CoreMath::Colour{255.0f, 255.0f, 255.0f, 20.0f}));
        }
        for (const CoreMath::Colour& high : {state.colour_range_start_max, state.colour_range_end_max}) {
            EXPECT_EQ(high, (CoreMath::Colour{255.0f, 255.0f, 255.0f, 255.0f}));
        }
    });

    const struct {
        const char* button;
        std::int32_t fontSize;
        bool lineSizeSet;
    } texts[] = {{"btn_cmd_text_window", 24, false}, {"btn_cmd_text", 28, true}};
    for (const auto& t : texts) {
        // No click is needed between presses, since a new preview replaces the one still in the
        // slot.
        Press(t.button, {"Fonts/sans.ttf"});
        const std::wstring sample = CStringMgr::GetInstance().getEditorString(L"InsCmd_TextSample");
        // Capturing the table row by reference is fine here because OnEngine returns after the job
        // has run.
        OnEngine([&t, sample] {
            auto& textbox = static_cast<kmr::NTextbox&>(*kmr::CoreHelper::Entities().pControlledObj);
            kmr::sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
            EXPECT_EQ(state.default_face.getFontSize(), t.fontSize) << t.button;
            EXPECT_EQ(state.text, sample) << t.button;
            // The free text's line height is its font size; the text box keeps its own rule.
            if (t.lineSizeSet) {
                EXPECT_EQ(state.textLineSize, std::optional<std::int32_t>(28));
                EXPECT_EQ(state.textSpeed, std::optional<std::int32_t>(0));
            }
        });
    }

    // The choice answers the mouse like a finished button: it always stands under the pointer.
    Press("btn_cmd_choice", {"Images/icon.png", "Fonts/sans.ttf"});
    // One picker for the emitter, one for each of the two texts and two for the choice make five.
    EXPECT_EQ(pickerFolders.size(), 5u);
    MoveMouse(120.0f, 70.0f);
    Frame();
    EXPECT_EQ(OnEngine([] {
                  return static_cast<kmr::NButton&>(*kmr::CoreHelper::Entities().pControlledObj).GetBtnState();
              }),
              kmr::BtnState::touched);
}

TEST_F(InsertPreviewEngineTest, TheNameIsFreeInTheSceneAndUnwrittenInTheScript) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    const struct {
        std::vector<std::wstring> added;
        const char* script;
        const char* name;
    } cases[] = {
        {{L"id0", L"id1"}, "", "id2"},
        {{}, "~wait id2\n~wait id3\n", "id4"},
    };
    // The scene keeps its objects from one case to the next, while the script is replaced. In the
    // second case id0 and id1 are still taken by the scene and id2 and id3 by the script, which
    // leaves id4.
    for (const auto& c : cases) {
        AddToScene(c.added);
        ShowScript(c.script);
        Press("btn_cmd_cg", {"Images/icon.png"});
        Arm();
        Click();
        EXPECT_EQ(Placement().objectName, NHelper::Utf8ToWString(c.name)) << c.script;
        Update();
        // rfind with position 0 tests for a prefix: the author's lines must stay in front and the
        // new line must start with the chosen name. The coordinates after it are not compared.
        EXPECT_EQ(Script().rfind(std::string(c.script) + "~cg0 " + c.name + " icon.png ", 0), 0u) << Script();
    }
}

TEST_F(InsertPreviewEngineTest, TwoPressesBeforeAClickPlaceOnlyTheSecondAndInsertOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    ShowScript("");
    Press("btn_cmd_cg", {"Images/icon.png"});
    const std::uint64_t first = Slot().sequence;
    Press("btn_cmd_scroll_cg", {"Images/icon.png"});
    const SlotInfo second = Slot();
    EXPECT_GT(second.sequence, first);
    // Each press queued its own follow-up, and neither has run yet.
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 2u);

    // The first follow-up sees its preview replaced and ends without a snippet.
    Update();
    // One pass ends the first follow-up and keeps the second, whose preview is still being placed.
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 1u);
    EXPECT_EQ(Script(), "author line");

    MoveMouse(90.0f, 50.0f);
    Arm();
    const SlotInfo at = Slot();
    Click();
    Update(3);
    // The wheel was not turned, so the zoom is written as 100%. The lines are those of the second
    // button, and they appear once despite three updates.
    EXPECT_EQ(Script(), Fill("~flow_cg0 id0 icon.png {x} {y} {z} 60 | zoom id0 100% | .fadein id0 600 a3", at) +
                            "\n\nauthor line");
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
}

TEST_F(InsertPreviewEngineTest, APreviewThatGoesAwayWithoutAClickEndsItsFollowUp) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    ShowScript("");

    // Test play waits until the preview is placed or gone.
    Press("btn_cmd_cg", {"Images/icon.png"});
    Update();
    // Drops messages collected earlier, so the one counted below must come from this attempt to
    // start test play.
    shown.clear();
    EXPECT_FALSE(Ctrl().CanTogglePlay());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(Shown(L"kmr_alarm_is_toggleplay_possible_error_during_command_insert")));

    // Destroyed without a click: the follow-up ends and gives the label back.
    OnEngine([] { kmr::CoreHelper::Entities().pControlledObj->Destroy(); });
    // The slot now reports the same sequence without a living preview, and no confirmation exists,
    // which is the "destroyed without a click" case of the table above.
    Update();
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
    EXPECT_EQ(Footer(), Text(L"PreviewMsg_Default"));
    EXPECT_TRUE(Ctrl().CanTogglePlay());

    // An image that cannot be loaded empties the slot; the preview it replaced ends too.
    Press("btn_cmd_cg", {"Images/icon.png"});
    Update();
    // The failed load still moves the slot on, so the follow-up of the cg pressed before it ends
    // in the next update along with that of the mask.
    Press("btn_cmd_mask", {"Images/broken.png"});
    EXPECT_FALSE(Slot().present);
    Update();
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
    // So does a model file that does not load.
    Press("btn_cmd_model", {"Models/ball.glb"});
    Update();
    Press("btn_cmd_model", {"Models/broken.glb"});
    EXPECT_FALSE(Slot().present);
    Update();
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);

    // A text whose font does not load leaves nothing in the slot for a click to confirm.
    Press("btn_cmd_text", {"Fonts/broken.ttf"});
    EXPECT_FALSE(Slot().present);
    // Checked without an update in between: the queue is already empty after the press.
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
    // Goes past the first second so that the click would count if a preview existed; the script
    // and the footer must stay as they were.
    Arm();
    Click();
    Update(2);
    EXPECT_EQ(Script(), "author line");
    EXPECT_EQ(Footer(), Text(L"PreviewMsg_Default"));
}

TEST_F(InsertPreviewEngineTest, PressesThatPlaceNothingQueueNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped()) return;
    ShowScript("");
    EXPECT_TRUE(pickerFolders.empty());

    // A cancelled picker: the choice asks for its font only after an image.
    Press("btn_cmd_cg", {});
    Press("btn_cmd_choice", {});
    // Two presses, one cancelled picker each: the choice stops at its image and does not ask for
    // the font.
    EXPECT_EQ(pickerFolders.size(), 2u);
    Press("btn_cmd_choice", {"Images/icon.png"});
    // The picked image leads to the font picker, which is cancelled, so this press adds two.
    EXPECT_EQ(pickerFolders.size(), 4u);
    EXPECT_FALSE(Slot().present);
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
    // Sequence 0 shows that no engine job touched the slot, which an empty slot alone would not
    // prove: a failed load leaves it empty too.
    EXPECT_EQ(Connector().Status().PreviewSlot().sequence, 0u);
    EXPECT_EQ(Script(), "author line");
}

} // namespace
} // namespace KmrEditor::test

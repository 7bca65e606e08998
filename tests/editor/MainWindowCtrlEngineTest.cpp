// The main window's controller over a hosted engine (headless): captions and the command index
// from the engine's command table, and the option switches reaching the engine.

#include <filesystem>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "core/VNLayerMgr.h"
#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorSettings.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

// Runs the controller over a hosted engine, so that captions, command list and option switches are
// checked against the engine's own command table and flags. Start first puts the project on disk
// (command file, string file, both settings files), then fixes the directories and initialises the
// window, so changes to those files have to go in through its parameters. The tests assert its
// result before they read the form and the controller's index, or fetch the engine's flags through
// OnEngine.
class HostedCtrlTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    void SetUp() override {
        HostedEditorTest::SetUp();
        // Capturing begins before Start, because the report about a missing caption comes while
        // the window starts up.
        CaptureDebugOutput();
    }

    // The sample's command file after `edit`, the shipped string file without the entries named
    // in `droppedKeys`, an empty "EditorSettings"; then the window's start-up.
    bool Start(const std::string& lang, const std::function<void(std::string&)>& edit = {},
               const std::vector<std::string>& droppedKeys = {}) {
        CopyProjectFiles();
        std::string commands = kmr::test::ReadWholeFile(readDir / "Config" / "Commands.xml");
        if (edit) edit(commands);
        kmr::test::WriteWholeFile(readDir / "Config" / "Commands.xml", commands);

        pugi::xml_document strings;
        strings.load_file((fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "EditorStrings.xml").c_str());
        for (const std::string& key : droppedKeys) {
            // A key that the string file does not have gives a null node, which pugixml's
            // remove_child refuses without a change, so a misspelt key drops nothing and raises no
            // error here.
            strings.child("Strings").remove_child(strings.child("Strings").find_child_by_attribute("nkey", key.c_str()));
        }
        strings.save_file((readDir / "Config" / "EditorStrings.xml").c_str());
        kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"\"/>\n</Quintaro>\n");
        WriteSettings("NovelTitle=\"Sample\" Width=\"320\" Height=\"180\" CommandFile=\"Commands.xml\" "
                      "EditorStringFile=\"EditorStrings.xml\" lang=\"" +
                      lang + "\"");
        FixDirectories();
        window = std::make_unique<MainWindow>();
        return window->Init();
    }

    QStringList Items() {
        QStringList items;
        for (int i = 0; i < Form().CmdComboBox->count(); ++i) items << Form().CmdComboBox->itemText(i);
        return items;
    }

    // Changes the first occurrence only. When the text is not found, the assertion leaves just
    // this function: the test is marked as failed but runs on with the text unchanged.
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
};

TEST_F(HostedCtrlTest, CaptionsAndCommandListFollowTheCommandFileInTheProjectsLanguage) {
    // One start-up thus covers a translated name (bg, soundEffect), a name missing in the
    // project's language (wait) and a command with two entries (cg).
    const auto edit = [](std::string& commands) {
        Replace(commands, "<Lang lang=\"jap\" name=\"bg\"/>", "<Lang lang=\"jap\" name=\"背景\"/>");
        Replace(commands, "<Lang lang=\"jap\" name=\"soundEffect\"/>", "<Lang lang=\"jap\" name=\"効果音\"/>");
        Replace(commands, "<Lang lang=\"jap\" name=\"wait\"/>", "");
        // A second entry for cg, after every other one.
        Replace(commands, "\t</Commands>",
                "\t\t<Command cmd=\"cg\"><Lang lang=\"eng\" name=\"cg\"/><Lang lang=\"jap\" name=\"cg\"/></Command>\n"
                "\t</Commands>");
    };
    ASSERT_TRUE(Start("jap", edit, {"btn_cmd_choice"}));
    EXPECT_EQ(shown.size(), 1u);  // the two project folders differ

    // Commands by their names in the language, six buttons by their own keys, one of them missing.
    EXPECT_EQ(Form().btn_cmd_bg->text().toStdString(), "背景");
    EXPECT_EQ(Form().btn_cmd_sfx->text().toStdString(), "効果音");
    EXPECT_EQ(Form().btn_cmd_cg->text().toStdString(), "cg");
    EXPECT_EQ(Form().btn_cmd_SystemLog->text().toStdString(), "SystemLog");
    for (auto button : {&Ui_MainWindow::btn_cmd_image, &Ui_MainWindow::btn_cmd_use_light,
                        &Ui_MainWindow::btn_cmd_use_light_false, &Ui_MainWindow::btn_cmd_use2dcamera,
                        &Ui_MainWindow::btn_cmd_use3dcamera}) {
        QToolButton* widget = Form().*button;
        EXPECT_EQ(widget->text(), CStringMgr::GetInstance().getEditorQString(widget->objectName().toStdWString()));
        EXPECT_FALSE(widget->text().isEmpty());
    }
    // The key was dropped from the string file: the caption becomes empty, the start-up still
    // succeeds, and the report names the key.
    EXPECT_TRUE(Form().btn_cmd_choice->text().isEmpty());
    EXPECT_NE(DebugOutput().find("could not find string: 'btn_cmd_choice'"), std::string::npos);

    const QStringList items = Items();
    const int bgRow = items.indexOf("背景 (bg)");
    ASSERT_GE(bgRow, 0);
    EXPECT_TRUE(items.contains("効果音 (soundEffect)"));
    // The command in brackets follows a name found in the project's language, even when both are
    // the same word, as with jump. Since wait lost its Japanese name, its row shows the plain
    // command without brackets.
    EXPECT_TRUE(items.contains("wait"));
    EXPECT_TRUE(items.contains("jump (jump)"));
    // The cg entry added at the end of the file takes the last row, so the free camera entry
    // stands one before it: in a list of 50 rows, cg is row 49 and the free camera row 48.
    const int lastRow = static_cast<int>(items.size()) - 1;
    EXPECT_EQ(items[lastRow - 1], "フリーカメラ");
    EXPECT_EQ(Ctrl()._freeCameraHelpIndex, lastRow - 1);

    // Every name a line may call bg by leads to its one row; cg to its later entry.
    const auto& index = Ctrl()._commandIndexMap;
    for (const wchar_t* name : {L"bg", L"bg0", L"背景", L"背景0"}) {
        ASSERT_TRUE(index.count(name)) << NHelper::WStringToUtf8(name);
        EXPECT_EQ(index.at(name), bgRow) << NHelper::WStringToUtf8(name);
    }
    EXPECT_EQ(index.at(L"cg"), lastRow);
    EXPECT_EQ(index.at(L"cg0"), lastRow);
    // The free camera entry is a help row with no command behind it, so its name must not lead a
    // script line to a row.
    EXPECT_FALSE(index.count(L"-Free camera"));

    // The copy is needed because index refers to the controller's own map: after the rebuild it
    // would be compared with itself. Building a second time must replace the rows, not add to
    // them.
    const auto map = index;
    Ctrl().BuildCommandIndexMap();
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(Ctrl()._commandIndexMap, map);
    EXPECT_EQ(Ctrl()._freeCameraHelpIndex, lastRow - 1);
}

TEST_F(HostedCtrlTest, EnglishListShowsEnglishNamesAlone) {
    ASSERT_TRUE(Start("eng"));
    const QStringList items = Items();
    EXPECT_TRUE(items.contains("bg"));
    EXPECT_TRUE(items.contains("-Free camera"));
    // In English no row has a bracket, since the name is not followed by the command. The rows
    // found are joined only to make a failure readable.
    EXPECT_FALSE(items.filter("(").size() > 0) << items.filter("(").join(", ").toStdString();
    EXPECT_EQ(Form().btn_cmd_bg->text().toStdString(), "bg");
}

TEST_F(HostedCtrlTest, EachSwitchStoresItsKeyAndSetsItsEngineFlag) {
    ASSERT_TRUE(Start("eng"));
    const struct {
        QCheckBox* Ui_MainWindow::*box;
        const char* key;
    } switches[] = {
        {&Ui_MainWindow::MusicPlayCheck, "EditorMusicPlay"},
        {&Ui_MainWindow::BoundingBoxCheck, "EditorBoundingBoxDisplay"},
        {&Ui_MainWindow::RealtimePreviewCheck, "RealtimePreview"},
        {&Ui_MainWindow::ScriptWordWrapCheck, "ScriptWordwrap"},
        {&Ui_MainWindow::DisplayAxesCheck, "DisplayAxes"},
        {&Ui_MainWindow::ViewMaskCheck, "ViewMask"},
        {&Ui_MainWindow::ViewCollidersCheck, "ViewColliders"},
        {&Ui_MainWindow::ViewWaitIconCheck, "ViewWaitIcon"},
        {&Ui_MainWindow::ReleaseCacheOnTabChangeCheck, "ReleaseCacheOnTabChange"},
    };
    // Read on the engine thread, where the jobs wrote them; the real-time switch sets two.
    const auto engineFlags = [this] {
        return OnEngine([this] {
            const auto& vars = kmr::CoreHelper::CoreVars();
            return std::vector<bool>{vars.editorMusicPlay,
                                     vars.editorBoundingBoxDisplay,
                                     vars.previewDrawEnabled,
                                     kmr::CVNLayerMgr::GetInstance()._realtimePreviewOn.load(),
                                     vars.displayAxes,
                                     vars.viewMask,
                                     vars.viewColliders,
                                     vars.viewWaitIcon,
                                     Connector()._engineInfo._releaseCacheOnTabChange};
        });
    };
    for (const bool on : {true, false}) {
        // Each box is first set to the opposite value, because Qt sends toggled only when the
        // state changes. The second call is then sure to run the handler, whatever state the box
        // started in, and its value is the one that must be in the file.
        for (const auto& s : switches) {
            SCOPED_TRACE(std::string(s.key) + (on ? " on" : " off"));
            (Form().*s.box)->setChecked(!on);
            (Form().*s.box)->setChecked(on);
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_file((writeDir / "settings_dev.xml").c_str()));
            EXPECT_STREQ(doc.child("Quintaro").child("EditorSettings").attribute(s.key).value(), on ? "true" : "false");
        }
        // Nine boxes give nine flags by a detour: word wrap has no flag in the engine and is
        // checked on the editor in the next line, while the real-time switch sets two,
        // previewDrawEnabled and _realtimePreviewOn.
        EXPECT_EQ(engineFlags(), std::vector<bool>(9, on));
        EXPECT_EQ(Form().script_editor->wordWrapMode(), on ? QTextOption::WordWrap : QTextOption::NoWrap);
    }
}

} // namespace
} // namespace KmrEditor::test

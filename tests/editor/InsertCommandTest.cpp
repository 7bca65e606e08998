// The insert-command column: the snippets its buttons write above the author's line, the files
// they ask for, the free object names, the placement instructions and the hand-over of engine
// jobs and their follow-ups. The scene's names come from a headless engine.

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "SceneTagSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/InsertCommand.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "script/CommandTable.h"
#include "state/Entities.h"

namespace KmrEditor::test {
namespace {

using kmr::CommandId;

// Every command under its table name, some renamed as a command file may rename them.
std::shared_ptr<CommandCatalog> TableCatalog(const std::vector<std::pair<CommandId, std::wstring>>& renamed) {
    // Names are stored by position and read by command id, so the rows must be appended in table
    // order. Renaming comes before the lookup table is filled: with bg renamed to 背景, the new name
    // is accepted and the old one is not.
    auto catalog = std::make_shared<CommandCatalog>();
// Expands once for each command row and keeps just the name; the other columns are ignored. The
// macro is undefined again right after its use.
#define KMR_FIXTURE_NAME(id, name, minTokens, maxTokens, suffix, prefix) catalog->names.push_back(name);
    KMR_COMMAND_ROWS(KMR_FIXTURE_NAME)
#undef KMR_FIXTURE_NAME
    for (const auto& [id, name] : renamed) catalog->names[static_cast<std::size_t>(id)] = name;
    for (std::size_t row = 0; row < catalog->names.size(); ++row) {
        // emplace keeps the first entry for a name, so if two rows shared one, the lower id would
        // win.
        catalog->acceptedNames.emplace(catalog->names[row], static_cast<CommandId>(row));
    }
    // The option's text differs from its key, so a snippet that wrote the key "repeat" instead of
    // the catalog's text would be noticed.
    catalog->options[L"repeat"] = {L"ループ", {L"ループ"}};
    catalog->options[L"on_camera"] = {L"on_camera", {L"on_camera"}};
    return catalog;
}

// Texts the rows ask the string table for.
const char* const kInsertStrings = R"(<S nkey="InsCmd_TargetNameSample"><T lang="eng">target</T></S>
<S nkey="InsCmd_TextSample"><T lang="eng">Hello</T></S>
<S nkey="InsCmd_VarNameSample"><T lang="eng">v</T></S>
<S nkey="InsCmd_VarValueSample"><T lang="eng">1</T></S>
<S nkey="InsCmdSystemMessage_ScriptCmd"><T lang="eng">msg</T></S>
<S nkey="InsCmdSystemError_ScriptCmd"><T lang="eng">err</T></S>
<S nkey="InsCmdSystemLog_ScriptCmd"><T lang="eng">log</T></S>
<S nkey="InsCmd_sky_error_texture_count"><T lang="eng">six please</T></S>
<S nkey="kmr_alarm_insert_filename_refused"><T lang="eng">refused name</T></S>
<S nkey="kmr_alarm_filepath_spaces"><T lang="eng">no blanks</T></S>
<S nkey="InsCmd_instruction_position"><T lang="eng">move</T></S>
<S nkey="InsCmd_instruction_scale"><T lang="eng">wheel</T></S>
<S nkey="InsCmd_instruction_confirm"><T lang="eng">click</T></S>
<S nkey="char_name_arel"><T lang="eng">Arel</T></S>
<S nkey="char_name_pim"><T lang="eng">Pim</T></S>
<S nkey="char_support"><T lang="eng">Support</T></S>
)";

// The editor shows `script` and then the author's line, with the cursor inside that line.
void ShowScript(Ui_MainWindow& form, const std::string& script) {
    // The script text must end in a line break or be empty, otherwise its last line and the
    // author's would run together.
    form.script_editor->setPlainText(QString::fromStdString(script + "author line"));
    QTextCursor cursor = form.script_editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Four characters back from the end puts the cursor before "line" in "author line". In the
    // middle of the line it shows both that the snippet goes above the whole line and that the
    // line is not split.
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 4);
    form.script_editor->setTextCursor(cursor);
}

// Presses the real buttons of a real window, with the file dialogs replaced by prepared answers. A
// press goes through the dialog, possibly an engine job and then a follow-up on the window's side;
// the helpers below run those stages by hand, in that order.
class InsertCommandTest : public EditorWindowTest {
protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        LoadStrings(kInsertStrings);
        window = std::make_unique<MainWindow>();
        // The files exist on disk, so a refusal in the tests is about the name or the folder and
        // not about a missing file. Several names contain script syntax on purpose, and Other lies
        // outside the resource folders.
        for (const char* file : {"Images/a.png", "Images/b.png", "Images/c.png", "Images/d.png", "Images/e.png",
                                 "Images/f.png", "Images/~a.png", "Images/q\"a.png", "Images/{{x}}.png",
                                 "Images/a | b.png", "BGM/m.ogg", "SFX/s.wav", "Voices/v.ogg", "Fonts/f.ttf",
                                 "Scripts/s.txt", "Plugins/kmrui/p.png", "Other/o.png"}) {
            WriteText(DataDir() / file, "x");
        }
        // Gives out one prepared answer per dialog and removes it. An empty answer, or none left,
        // returns an empty string, which is how Qt reports a cancelled dialog.
        Dialogs().getOpenFileName = [this](QWidget*, const QString& title, const QString& folder, const QString&) {
            pickerCalls.push_back({title.toStdString(), folder.toStdString()});
            const std::string answer = answers.empty() ? std::string() : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer.empty() ? QString() : QString::fromStdString((DataDir() / answer).string());
        };
        // The dialog for several files takes all prepared answers at once, in their given order.
        // Blank answers are skipped, so a single blank yields an empty list, which again means
        // cancelled.
        Dialogs().getOpenFileNames = [this](QWidget*, const QString& title, const QString& folder, const QString&) {
            pickerCalls.push_back({title.toStdString(), folder.toStdString()});
            QStringList files;
            for (const std::string& answer : answers) {
                if (!answer.empty()) files << QString::fromStdString((DataDir() / answer).string());
            }
            answers.clear();
            return files;
        };
        // Renamed commands show that the snippets are written with the catalog's names and not
        // with fixed words.
        Connector().SetCatalog(TableCatalog({{CommandId::bg, L"背景"},
                                             {CommandId::fadein, L"fade"},
                                             {CommandId::sky, L"天空"},
                                             {CommandId::bgm, L"曲"},
                                             {CommandId::SystemError, L"エラー"}}));
        // Follow-ups are handed the controller and are dropped when there is none, so it has to be
        // there before the first press.
        Ctrl();
    }

    // A connector whose engine never starts: its queue runs the jobs, over an empty scene.
    CoreConnector& Connector() {
        // Created on first use, so SetUp and the tests can call this in any order and share one
        // connector.
        if (!CoreConnector::Exists()) CoreConnector::CreateInstance();
        return CoreConnector::GetInstance();
    }
    // Queues an empty job and waits for it. Jobs run in the order they were queued, so once this
    // one is done the earlier ones are too.
    void DrainJobs() { Connector().GetQueue().Push([] {}).get(); }

    // Clicks the button, lets its engine job run and then one update's follow-ups.
    std::string Press(const char* button, const std::vector<std::string>& picked) {
        // Replaces whatever an earlier press left unused, so answers cannot leak into the next
        // case.
        answers = picked;
        const InsertCommandRow* row = FindInsertCommandRow(button);
        // Reports an unknown button and returns an empty text. A fatal assertion cannot be used
        // here, because the function returns a value.
        EXPECT_NE(row, nullptr) << button;
        if (!row) return {};
        (Form().*row->button)->click();
        // The engine job comes first, because it may post the follow-up that writes the snippet;
        // running the follow-ups earlier would find nothing to do.
        DrainJobs();
        Connector().RunQtTasks();
        return Form().script_editor->toPlainText().toStdString();
    }

    struct PickerCall {
        std::string title;
        std::string folder;
    };
    std::vector<std::string> answers;
    std::vector<PickerCall> pickerCalls;
};

// Covers the buttons that need no placement in the scene. A file from the button's own folder is
// written relative to it, "a.png", while a plug-in file keeps its path, "/Plugins/kmrui/p.png".
// The six sky files stay in the order they were picked.
TEST_F(InsertCommandTest, EachButtonWritesItsSnippetAndAnEmptyLineAboveTheAuthorsLine) {
    const struct Case {
        const char* button;
        std::vector<std::string> picked;
        // Decides the free object name. For the voice button the text holds id0 and id1 as whole
        // words, whereas xid2, id2x and id_3 do not count, so the snippet gets id2.
        const char* script;  // lines above the author's, for the names already written
        const char* snippet;
    } cases[] = {
        {"btn_cmd_bg", {"Images/a.png"}, "", "~背景0 id0 a.png | .fade id0 600 a3"},
        {"btn_cmd_anime", {"Images/a.png"}, "", "~animation name 1 a.png 100 a.png 100"},
        {"btn_cmd_image", {"Plugins/kmrui/p.png"}, "", "~image name /Plugins/kmrui/p.png 300"},
        {"btn_cmd_clear", {}, "", "~clear"},
        {"btn_cmd_sky",
         {"Images/f.png", "Images/a.png", "Images/c.png", "Images/b.png", "Images/e.png", "Images/d.png"},
         "",
         "~天空0 f.png a.png c.png b.png e.png d.png | .fade 天空 600 a3"},
        {"btn_cmd_use_light", {}, "", "~lightMode 1"},
        {"btn_cmd_use_light_false", {}, "", "~lightMode 0"},
        {"btn_cmd_screenIn", {"Images/a.png"}, "", "~screenIn 800 a.png"},
        {"btn_cmd_screenOut", {"Images/a.png"}, "", "~screenOut 800 a.png"},
        {"btn_cmd_use2dcamera", {}, "", "~camera_mode 0"},
        {"btn_cmd_use3dcamera", {}, "", "~camera_mode 3"},
        {"btn_cmd_bgm", {"BGM/m.ogg"}, "", "~曲0 m.ogg ループ | fade 曲 1500"},
        {"btn_cmd_sfx", {"SFX/s.wav"}, "~bg0 id0 a.png\n", "~soundEffect id1 s.wav"},
        {"btn_cmd_voice", {"Voices/v.ogg"}, "id0 id1 xid2 id2x id_3 id\n", "~voice id2 v.ogg"},
        {"btn_cmd_bgvoice", {"Voices/v.ogg"}, "", "~bgvoice id0 v.ogg"},
        {"btn_cmd_setAutoVoice", {"Voices/v.ogg"}, "", "~setAutoVoice id0 v.ogg 0"},
        {"btn_cmd_button_text", {"Fonts/f.ttf"}, "", "~btnText target f.ttf 24 \"Hello\""},
        {"btn_cmd_text_window_skin", {"Images/a.png"}, "", "~textboxSkin a.png 0 0 100%"},
        {"btn_cmd_text_wait_icon", {"Images/a.png"}, "", "~textWaitIcon a.png"},
        {"btn_cmd_text_font", {"Fonts/f.ttf"}, "", "~textFont f.ttf"},
        {"btn_cmd_jump", {"Scripts/s.txt"}, "", "~jump s.txt [bookmark]"},
        {"btn_cmd_script", {"Scripts/s.txt"}, "", "~script s.txt [bookmark]"},
        {"btn_cmd_mouseCursor", {"Images/a.png"}, "", "~mouseCursor a.png 0 0"},
        {"btn_cmd_var", {}, "", "~var v = 1"},
        {"btn_cmd_datavar", {}, "", "~datavar v = 1"},
        {"btn_cmd_globalvar", {}, "", "~globalvar v = 1"},
        {"btn_cmd_saveGlobalVars", {}, "", "~saveGlobalVars"},
        {"btn_cmd_SystemMessage", {}, "", "~SystemMessage \"msg\""},
        {"btn_cmd_SystemError", {}, "", "~エラー \"err\""},
        {"btn_cmd_SystemLog", {}, "", "~SystemLog \"log\""},
    };
    // The mouse cursor's template is not in the shared strings, because another test needs a
    // broken one. The shared strings are passed again along with it, so the set is complete either
    // way.
    LoadStrings(std::string(kInsertStrings) +
                R"(<S nkey="InsCmdmouseCursor_ScriptCmd"><T lang="eng">~mouseCursor {} 0 0</T></S>)");
    // Twelve buttons without a file and eighteen with files, the same numbers that the test of the
    // row table counts.
    ASSERT_EQ(std::size(cases), 30u);
    for (const Case& c : cases) {
        ShowScript(Form(), c.script);
        pickerCalls.clear();
        // The snippet is followed by two line breaks: one ends its line and the other makes the
        // empty line before the author's.
        EXPECT_EQ(Press(c.button, c.picked), std::string(c.script) + c.snippet + "\n\nauthor line") << c.button;
        // The author's cursor stays in their own line.
        EXPECT_EQ(Form().script_editor->textCursor().block().text().toStdString(), "author line") << c.button;
        // One dialog per press, even for the sky with its six files, and none for a button that
        // needs no file.
        EXPECT_EQ(pickerCalls.size(), c.picked.empty() ? 0u : 1u) << c.button;
        if (!c.picked.empty() && !pickerCalls.empty()) {
            // The expected folder comes from the button's own row in the table, so the table stays
            // the single place where it is written down.
            const InsertCommandRow::Picker& picker = FindInsertCommandRow(c.button)->pickers.front();
            EXPECT_EQ(pickerCalls[0].folder, (DataDir() / NHelper::WStringToUtf8(picker.folder)).string()) << c.button;
            EXPECT_EQ(pickerCalls[0].title,
                      std::string(c.button) == "btn_cmd_sky" ? "Open sky files: 6 images" : "Open File");
        }
    }
    // A missing string or option would log a failed check, so zero here means each text was found.
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
    EXPECT_TRUE(boxes.empty());

    // Under the command file's own names, as the author first sees it.
    Connector().SetCatalog(TableCatalog({}));
    // The window is the same as before; the new names show up because the catalog is read at the
    // press and not kept from an earlier one.
    ShowScript(Form(), "");
    EXPECT_EQ(Press("btn_cmd_bg", {"Images/a.png"}), "~bg0 id0 a.png | .fadein id0 600 a3\n\nauthor line");

    // A command file without the option's key: the engine's answer and its failed check.
    auto withoutRepeat = TableCatalog({});
    withoutRepeat->options.erase(L"repeat");
    Connector().SetCatalog(withoutRepeat);
    ShowScript(Form(), "");
    // The snippet is still written, with "unknown_option" in the place of the missing text, so the
    // author can see and correct it.
    EXPECT_EQ(Press("btn_cmd_bgm", {"BGM/m.ogg"}), "~bgm0 m.ogg unknown_option | fadein bgm 1500\n\nauthor line");
    EXPECT_NE(Log().Text().find(L"unknown key: 'repeat'"), std::wstring::npos);
}

// Five files are one too few: the script stays as it was, and one box with a single OK button
// explains why.
TEST_F(InsertCommandTest, SkyNeedsExactlySixFiles) {
    ShowScript(Form(), "");
    EXPECT_EQ(Press("btn_cmd_sky", {"Images/a.png", "Images/b.png", "Images/c.png", "Images/d.png", "Images/e.png"}),
              "author line");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.toStdString().find("six please"), std::string::npos);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // checks how the title begins.
    EXPECT_EQ(boxes[0].title.toStdString().rfind("Arel", 0), 0u);
    EXPECT_EQ(boxes[0].buttons, static_cast<int>(QMessageBox::Ok));
}

// The lone "{oops" makes the whole template invalid, so even the well-formed {} before it is not
// filled with the file name. The text goes in unchanged and the log names it.
TEST_F(InsertCommandTest, MouseCursorTemplateThatIsNoFormatGoesInAsWritten) {
    LoadStrings(std::string(kInsertStrings) +
                R"(<S nkey="InsCmdmouseCursor_ScriptCmd"><T lang="eng">~mouseCursor {} {oops</T></S>)");
    ShowScript(Form(), "");
    EXPECT_EQ(Press("btn_cmd_mouseCursor", {"Images/a.png"}), "~mouseCursor {} {oops\n\nauthor line");
    EXPECT_NE(Log().Text().find(L"could not format: '~mouseCursor {} {oops'"), std::wstring::npos);
}

// Separates two quiet outcomes, a cancelled dialog and a file from a foreign folder, from the
// names that are turned down with a warning.
TEST_F(InsertCommandTest, CancelledOrRefusedPickersWriteAndQueueNothing) {
    ShowScript(Form(), "");
    for (const InsertCommandRow& row : InsertCommandRows()) {
        // Simple rows ask for no file, so there is nothing to cancel; preview rows work by placing
        // an object and are left out here.
        if (row.behaviour == InsertBehaviour::simple || row.behaviour == InsertBehaviour::previewObject) continue;
        // Cancelled, and a file outside the resource folder (not a plug-in).
        for (const char* answer : {"", "Other/o.png"}) {
            // For the sky a single foreign file also ends quietly: it is turned away before the
            // count of six is looked at, which is why no box is expected after the loop.
            EXPECT_EQ(Press(row.objectName, {answer}), "author line") << row.objectName << " " << answer;
            EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u) << row.objectName;
        }
    }
    EXPECT_TRUE(boxes.empty());

    // Names that script syntax would cut or expand; the blank of " | " is the picker's refusal.
    const struct {
        const char* file;
        const char* warning;
    } refused[] = {
        {"Images/q\"a.png", "refused name"},
        {"Images/{{x}}.png", "refused name"},
        {"Images/~a.png", "refused name"},
        {"Images/a | b.png", "no blanks"},
    };
    for (const auto& r : refused) {
        for (const char* button : {"btn_cmd_bg", "btn_cmd_anime"}) {
            // Boxes pile up in the fixture, so they are cleared to let each case count exactly its
            // own.
            boxes.clear();
            EXPECT_EQ(Press(button, {r.file}), "author line") << button << " " << r.file;
            ASSERT_EQ(boxes.size(), 1u) << r.file;
            EXPECT_NE(boxes[0].text.toStdString().find(r.warning), std::string::npos) << boxes[0].text.toStdString();
        }
    }
    // One bad name among six skies refuses them all.
    boxes.clear();
    // The bad name comes last, after five good ones, so a check that wrote files as it went would
    // leave part of the snippet behind.
    EXPECT_EQ(Press("btn_cmd_sky", {"Images/a.png", "Images/b.png", "Images/c.png", "Images/d.png", "Images/e.png",
                                    "Images/{{x}}.png"}),
              "author line");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
}

// The function returns the piece of syntax it objects to, or an empty text for a usable name.
// Position matters for the tilde: it is refused at the start, "~a.png", but allowed inside,
// "dir/a~b.png". Single braces and a single slash pass, while "{{" and "//" do not.
TEST(InsertFileNameRefusalTest, ScriptSyntaxInNamesIsRefused) {
    const struct {
        const wchar_t* name;
        const wchar_t* refusal;
    } cases[] = {
        {L"a.png", L""},          {L"/Plugins/kmrui/a.png", L""}, {L"dir/a~b.png", L""}, {L"a{b}.png", L""},
        {L"a\"b.png", L"\""},     {L"a//b.png", L"//"},           {L"{{v}}.png", L"{{"}, {L"a | b.png", L" | "},
        {L"~a.png", L"~"},
    };
    for (const auto& c : cases) EXPECT_EQ(InsertFileNameRefusal(c.name), c.refusal) << NHelper::WStringToUtf8(c.name);
}

// Takes the names in the scene and the id words of the script together and returns the lowest
// number in neither. Gaps are filled: with id0 and id2 taken, the answer is id1.
TEST(FreeObjectNameTest, LowestNumberNeitherInTheSceneNorWrittenInTheScript) {
    const struct {
        std::unordered_set<std::wstring> scene;
        // Words in a script comment count as well: id0 from the scene, id1 from the command and
        // id2 after the slashes leave id3. The word must match exactly, so "id00" does not occupy
        // id0.
        const wchar_t* script;
        const wchar_t* name;
    } cases[] = {
        {{}, L"", L"id0"},
        {{L"id0", L"id1"}, L"", L"id2"},
        {{L"id0", L"id2"}, L"", L"id1"},
        {{}, L"~bg0 id0 a.png", L"id1"},
        {{L"id0"}, L"~se id1 a.wav // id2", L"id3"},
        {{}, L"xid0 id0x id_0 id0.x", L"id1"},  // "id0." ends the word at the dot
        {{}, L"aid0 id00", L"id0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FreeObjectName(c.scene, ObjectIdWords(c.script)), c.name) << NHelper::WStringToUtf8(c.script);
    }
}

// The modes add up as bits: 1 brings in the hint for moving, and 3 adds the one for the wheel. The
// hint for confirming is there even with 0 and stands last.
TEST_F(InsertCommandTest, PlacementInstructionsFollowTheModes) {
    const struct {
        int modes;
        const char* text;
    } cases[] = {{0, "click"}, {1, "move | click"}, {3, "move | wheel | click"}};
    for (const auto& c : cases) {
        ShowPlacementInstructions(&Form(), c.modes);
        EXPECT_EQ(Form().preview_footer->text().toStdString(), c.text) << c.modes;
        EXPECT_EQ(Form().preview_footer->styleSheet().toStdString(),
                  "QLabel { background-color : white; color : #63299e; border: 2px solid #A9A9A9 }");
    }
    EXPECT_EQ(kControlledObjName, L"vn_controlled_obj");
    // The same text ends the fade part of the expected snippets, as in ".fade id0 600 a3", so
    // changing this constant changes what the buttons write.
    EXPECT_EQ(kFadeInArgs, L"600 a3");
}

// Jobs run once each in the order they were queued, while a follow-up is called again on every
// update until it returns true.
TEST_F(InsertCommandTest, EngineJobsRunInPressOrderAndFollowUpsUntilTheyAnswerTrue) {
    std::vector<int> ran;  // engine thread until the drain
    QueueInsertEngineJob(Connector(), [&ran] { ran.push_back(1); });
    // An exception must stay inside its own job: the job queued after it still has to run, which
    // the 2 in the result shows.
    QueueInsertEngineJob(Connector(), [] { throw std::runtime_error("job fault"); });
    QueueInsertEngineJob(Connector(), [&ran] { ran.push_back(2); });
    // Waiting for the queue also makes it sound to read the vector here, since the jobs that write
    // to it have finished by then.
    DrainJobs();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    int waiting = 0;
    int finished = 0;
    MainWindowCtrl* seen = nullptr;
    PostInsertFollowUp(Connector(), [&](MainWindowCtrl& ctrl) {
        seen = &ctrl;
        // Answers false twice and true on the third call.
        return ++waiting >= 3;
    });
    PostInsertFollowUp(Connector(), [&](MainWindowCtrl&) {
        ++finished;
        return true;
    });
    // Five updates are more than either follow-up needs, so one that kept running after answering
    // true would push its count above 3 or 1. Going through PeriodicUpdate shows that the
    // controller's own update is what drives them.
    for (int update = 0; update < 5; ++update) Ctrl().PeriodicUpdate();
    EXPECT_EQ(waiting, 3);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(seen, &Ctrl());
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);

    // A follow-up that arrives after the window closed finds no controller and is dropped.
    bool ranWithoutController = false;
    MainWindowCtrl::DestroyInstance();
    // The assignment yields true, so had it been called, the follow-up would both leave its mark
    // and count as finished.
    PostInsertFollowUp(Connector(), [&](MainWindowCtrl&) { return ranWithoutController = true; });
    Connector().RunQtTasks();
    EXPECT_FALSE(ranWithoutController);
    // Dropped means removed, not put back to wait for a later controller.
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 0u);
}

// The follow-up answers false for its first hundred calls, so it would still be waiting. It runs
// once, is dropped by its kind, and the second round finds nothing; without the drop the count
// would be 2.
TEST_F(InsertCommandTest, TestPlaysErrorAnswerDropsWaitingFollowUps) {
    int runs = 0;
    PostInsertFollowUp(Connector(), [&](MainWindowCtrl&) { return ++runs > 100; });
    Connector().RunQtTasks();
    Connector().DropQtTasks(QtTaskKind::insertMenu);
    Connector().RunQtTasks();
    EXPECT_EQ(runs, 1);
}

TEST(InsertCommandRowsTest, TheColumnHasFortyOneRowsOfFourBehaviours) {
    // Indexed by the behaviour's enum value, so the array must have a slot for each; a further
    // behaviour needs a further slot.
    int counts[5] = {};
    for (const InsertCommandRow& row : InsertCommandRows()) ++counts[static_cast<int>(row.behaviour)];
    EXPECT_EQ(InsertCommandRows().size(), 41u);
    EXPECT_EQ(counts[static_cast<int>(InsertBehaviour::simple)], 12);
    // The three kinds that ask for files are added up: 12 simple, 18 with files and 11 with a
    // preview make the 41 rows.
    EXPECT_EQ(counts[static_cast<int>(InsertBehaviour::filePicked)] + counts[static_cast<int>(InsertBehaviour::sky)] +
                  counts[static_cast<int>(InsertBehaviour::mouseCursor)],
              18);
    EXPECT_EQ(counts[static_cast<int>(InsertBehaviour::previewObject)], 11);
}

// Gathers the string keys from the rows themselves, so a new row is covered without touching the
// test. The keys listed by hand are used by the column's code and not by a row, and have to be
// kept up to date here.
TEST(InsertCommandRowsTest, TheShippedStringFileHoldsEveryTextTheColumnAsksFor) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "EditorStrings.xml").c_str()));
    std::set<std::wstring> keys = {L"InsCmd_sky_error_texture_count", L"kmr_alarm_insert_filename_refused",
                                   L"InsCmd_instruction_position", L"InsCmd_instruction_scale",
                                   L"InsCmd_instruction_confirm", L"InsCmdmouseCursor_ScriptCmd"};
    for (const InsertCommandRow& row : InsertCommandRows()) {
        // Captions and dialog titles are optional and may be null, and a null pointer cannot be
        // turned into a string for the set.
        if (row.captionKey) keys.insert(row.captionKey);
        for (const InsertCommandRow::Picker& picker : row.pickers) {
            if (picker.titleKey) keys.insert(picker.titleKey);
        }
        for (const InsertValue& value : row.values) {
            if (value.kind == InsertValue::Kind::editorString) keys.insert(value.text);
        }
    }
    for (const std::wstring& key : keys) {
        // pugixml returns an empty node when a search fails, and searching that gives an empty
        // node again. A missing key therefore fails its own check, and the loop goes on to report
        // the others.
        const pugi::xml_node entry = doc.child("Strings").find_child_by_attribute("nkey", NHelper::WStringToUtf8(key).c_str());
        EXPECT_TRUE(entry.find_child_by_attribute("lang", "eng")) << NHelper::WStringToUtf8(key);
    }
    // The mouse cursor's template takes exactly the file.
    const std::string cursor = doc.child("Strings")
                                   .find_child_by_attribute("nkey", "InsCmdmouseCursor_ScriptCmd")
                                   .find_child_by_attribute("lang", "eng")
                                   .text()
                                   .as_string();
    // A second placeholder would make fmt throw for want of an argument, and a template without
    // one would lose "a.png", so this exact text proves a single placeholder.
    EXPECT_EQ(fmt::format(fmt::runtime(cursor), "a.png"), "~mouseCursor a.png");
}

// ---------------------------------------------------------------------------------------------
// Object names from a running engine's scene

class InsertCommandEngineTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    // Every dialog answers with the same existing image, however often it is asked, so a case can
    // press the button as many times as it likes.
    void SetUp() override {
        HostedEditorTest::SetUp();
        Dialogs().getOpenFileName = [this](QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString((readDir / "Data" / "Images" / "icon.png").string());
        };
    }

    // Objects of these names below the scene's root.
    void AddToScene(std::vector<std::wstring> names) {
        // The scene is changed on the engine's queue and the call waits for it, so the objects are
        // in place before the next press. The names are captured by value and belong to the job.
        Connector().GetQueue().Push([names] { AddTagsToScene(names); }).get();
    }

    std::string PressBg(int presses) {
        // All clicks come before the follow-ups are run, so with two presses the first snippet is
        // not yet in the script when the second click happens. The two names must differ all the
        // same.
        for (int i = 0; i < presses; ++i) Form().btn_cmd_bg->click();
        Connector().GetQueue().Push([] {}).get();
        Connector().RunQtTasks();
        return Form().script_editor->toPlainText().toStdString();
    }
};

// Here the names come from a running engine's scene as well as from the script, and a name taken
// in either place has to be skipped.
TEST_F(InsertCommandEngineTest, NewNamesSkipTheScenesObjectsAndTheScriptsWords) {
    WriteProject();
    // No script tab open: an edited script would replay from its first line and drop the
    // objects the cases add to the scene.
    kmr::test::WriteWholeFile(readDir / "settings_dev.xml",
                              "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"\"/>\n</Quintaro>\n");
    // Stops the test if the window could not be opened; a fatal failure inside a helper would
    // otherwise just end the helper, and the cases would go on without a window.
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    const auto line = [](const char* name) {
        // The name appears twice, once for the new background and once for its fade, and both must
        // be the same.
        return std::string("~bg0 ") + name + " icon.png | .fadein " + name + " 600 a3\n\n";
    };
    const struct {
        std::vector<std::wstring> added;
        const char* script;
        int presses;
        std::string expected;
    } cases[] = {
        {{L"id1"}, "", 1, line("id0")},                                  // the lowest free number
        {{L"id0"}, "", 1, line("id2")},                                  // id0 and id1 in the scene
        {{}, "~wait id2\n", 1, "~wait id2\n" + line("id3")},             // written in the script
        {{}, "~wait id2\n", 2, "~wait id2\n" + line("id3") + line("id4")},  // two presses in a row
    };
    // The scene grows from case to case while the script is replaced. After the second case id0
    // and id1 stay taken; id2 is then blocked by the script's text, which leads to id3, and id3 is
    // free again in the last case because its line is gone.
    for (const auto& c : cases) {
        AddToScene(c.added);
        ShowScript(Form(), c.script);
        EXPECT_EQ(PressBg(c.presses), c.expected + "author line") << c.script;
    }
}

} // namespace
} // namespace KmrEditor::test

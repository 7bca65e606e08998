// The commands tab's help and the script editor's jumps to it: the help of a chosen command in
// the editor language, its reference link, the whole reference, and the selection hook.

#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "ScriptAssistFixture.h"
#include "editor/CodeEditor.h"
#include "editor/CommandHelp.h"
#include "editor/EditorDialogs.h"
#include "editor/HelpAddresses.h"
#include "editor/Highlighter.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "foundation/Helper.h"
#include "script/CommandFileFallback.h"
#include "script/CommandMgr.h"

namespace KmrEditor::test {
namespace {

// The rows the tests below count on, in file order: 0 is "bg" with English and Japanese texts, 1
// is "wait" with empty syntax and details, 2 is "odd". The last one uses other element names,
// escaped markup and a reference that is no web address, so moving or adding a command shifts the
// row numbers and counts that the tests expect.
const char* const kCommandFile = R"xml(<?xml version="1.0" encoding="utf-8"?>
<ScriptStrings><Commands>
  <Command cmd="bg">
    <Lang lang="eng" name="bg" syntax="bg name file" details="Shows a background." reference="https://wiki.example/bg"/>
    <Lang lang="jap" name="背景" syntax="背景 名前 画像" details="背景を表示します。" reference="https://wiki.example/jp/bg"/>
  </Command>
  <Command cmd="wait"><Lang lang="eng" name="wait" syntax="" details=""/></Command>
  <Entry cmd="odd"><L lang="eng" name="odd" details="&lt;b&gt;x&lt;/b&gt;" reference="javascript:alert(1)"/></Entry>
</Commands></ScriptStrings>
)xml";

// Gives each test its own main window and keeps a record of the addresses the editor asks to open.
// The controller is not made here: a test calls Start, or writes its own files and settings and
// then creates it, because the list is built from what those files hold at that moment.
class CommandHelpTest : public EditorTest {
protected:
    // The base fixture comes first, then the window. The opening hook is replaced by one that
    // stores the address and answers done(true), so the code under test sees a successful opening
    // while no browser starts.
    void SetUp() override {
        EditorTest::SetUp();
        window = std::make_unique<MainWindow>();
        Dialogs().openUrl = [this](const QUrl& url, const EditorDialogs::OpenDone& done) {
            opened.push_back(url);
            done(true);
        };
    }

    // Takes things down in the reverse order: the editor host, then the window, then the base
    // fixture. The controller was handed plain pointers to the window and its form, which stay
    // valid only until window.reset().
    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        EditorTest::TearDown();
    }

    // The command file and the editor language, then the list built as start-up builds it.
    void Start(const std::string& lang) {
        // Both files must be in place before the settings name them and the strings are loaded,
        // and the list can be built only once the controller exists.
        WriteText(ReadDir() / "Config" / "cmds.xml", kCommandFile);
        WriteText(ReadDir() / "Config" / "strings.xml", "<Strings/>");
        WriteSettings("lang=\"" + lang + "\" EditorStringFile=\"strings.xml\" CommandFile=\"cmds.xml\"");
        // ASSERT macros need a function that returns void. A failure here leaves Start alone; the
        // calling test carries on with its next statement.
        ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
        MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
        Ctrl().BuildCommandIndexMap();
        // Cleared last, so a test that searches the log finds what happened after the set-up and
        // nothing from it.
        Log().Clear();
    }

    // Needs a living instance, so it may be called only after Start or a CreateInstance in the
    // test itself.
    MainWindowCtrl& Ctrl() { return MainWindowCtrl::GetInstance(); }
    Ui_MainWindow& Form() { return *window->ui; }
    std::string HelpText() { return Form().CmdTextbox->toPlainText().toStdString(); }
    std::string LinkText() { return Form().CmdTextblock->text().toStdString(); }

    std::unique_ptr<MainWindow> window;
    // Addresses in the order they were asked for. Tests clear it between steps so that a size of 1
    // speaks of the latest step alone.
    std::vector<QUrl> opened;
};

// The sample holds no "fre" texts, so that case must come out with the English syntax, details and
// link, while "jap" shows its own. The closing line names the English command in both cases.
TEST_F(CommandHelpTest, HelpInTheEditorLanguageWithEnglishAsFallBack) {
    const struct {
        const char* lang;
        const char* help;
        const char* link;
    } cases[] = {
        {"jap", "usage: \n背景 名前 画像\n\ndetails:\n背景を表示します。\n\nEnglish command: [ \"bg\" ]",
         "wiki link: <a href=\"https://wiki.example/jp/bg\">https://wiki.example/jp/bg</a>"},
        {"fre", "usage: \nbg name file\n\ndetails:\nShows a background.\n\nEnglish command: [ \"bg\" ]",
         "wiki link: <a href=\"https://wiki.example/bg\">https://wiki.example/bg</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Start(c.lang);
        // Building the list selected row 0.
        EXPECT_EQ(HelpText(), c.help);
        EXPECT_EQ(LinkText(), c.link);
        EXPECT_EQ(Form().CmdTextblock->textFormat(), Qt::RichText);
        // 13 is 1 + 4 + 8 of Qt's flags: text selectable by mouse, links usable by mouse and links
        // usable by keyboard, which together are Qt::TextBrowserInteraction.
        EXPECT_EQ(static_cast<int>(Form().CmdTextblock->textInteractionFlags()), 13);
        // With this off, QLabel emits linkActivated instead of opening the address itself, so the
        // editor's own handler gets to decide, as the link test further down checks.
        EXPECT_FALSE(Form().CmdTextblock->openExternalLinks());
        // Start creates the controller anew in each round, so the one from this round has to go
        // first.
        MainWindowCtrl::DestroyInstance();
    }
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
}

TEST_F(CommandHelpTest, EmptyPartsAreLeftOutAndFileTextsShowAsWritten) {
    Start("eng");
    // Row 1 is "wait", whose syntax and details are empty: both the texts and their headings drop
    // out, and the closing line stands without blank lines before it.
    Form().CmdComboBox->setCurrentIndex(1);
    EXPECT_EQ(HelpText(), "English command: [ \"wait\" ]");
    EXPECT_EQ(LinkText(), "");

    // Markup in the file is text; a reference that is no web address shows nothing, neither
    // the shipped file's pointer to itself nor anything else.
    Form().CmdComboBox->setCurrentIndex(2);
    // The XML parser has already turned the entities into a real b tag. Reading plain text back
    // from the box gives the tag letter by letter only if it was inserted as text; read as markup
    // it would leave just "x".
    EXPECT_EQ(HelpText(), "details:\n<b>x</b>\n\nEnglish command: [ \"odd\" ]");
    EXPECT_EQ(LinkText(), "");
    for (const char* reference : {"/Config/Commands.xml", "javascript:alert(1)", "Config/Commands.xml#bg"}) {
        EXPECT_TRUE(ReferenceLinkText(NHelper::Utf8ToWString(reference)).isEmpty()) << reference;
    }

    // An emptied list asks for row -1: the panel keeps what it shows.
    Ctrl().handle_commands_index_update(-1);
    // The rows run from 0 to 2, so 7 lies past the end and is ignored just like -1: the help of
    // row 2 is still there afterwards.
    Ctrl().handle_commands_index_update(7);
    EXPECT_EQ(HelpText(), "details:\n<b>x</b>\n\nEnglish command: [ \"odd\" ]");
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
}

// Loads the vocabulary straight from the file and builds the page from it, without settings or a
// controller.
TEST_F(CommandHelpTest, ReferencePageHasOneSectionPerCommandWithItsTextEscaped) {
    WriteText(ReadDir() / "Config" / "cmds.xml", kCommandFile);
    const auto help = CommandHelp::Load(L"cmds.xml", L"eng", nullptr);
    ASSERT_NE(help, nullptr);
    const std::string page = CommandReferencePage(*help).toStdString();
    // rfind with start position 0 can match only at the very beginning, so this means "the page
    // starts with", not merely "contains".
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<h2 id=\"bg\">bg</h2>\n<pre>usage: \nbg name file"), std::string::npos) << page;
    EXPECT_NE(page.find("<h2 id=\"wait\">wait</h2>"), std::string::npos);
    // Texts of the file are shown, never read as markup.
    EXPECT_NE(page.find("details:\n&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << page;
    // The loaded text holds the real tag, so the page must escape it a second time. This check
    // would catch a page that holds both the escaped and the bare form.
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    EXPECT_NE(page.find("</body>\n</html>\n"), std::string::npos);
}

// First checks how groups are read from the text of a command table, then how the page arranges
// its index by them.
TEST_F(CommandHelpTest, ReferencePageOpensWithAnIntroductionAndAnIndexByGroup) {
    // Each row's trailing comment gives a number and the group name. Groups appear in the order
    // they are first met and neighbours with the same name share one, so these five rows make four
    // groups: flow with two commands, then image, UI and text.
    const std::vector<CommandGroup> groups = CommandGroupsFromRows(
        "#define KMR_COMMAND_ROWS(X) \\\n"
        "    X(continueRead, L\"continueRead\", 1, -1, L\"\", 0) /* 0 flow */ \\\n"
        "    X(wait, L\"wait\", 1, -1, L\"\", 0) /* 1 flow */ \\\n"
        "    X(bg, L\"bg\", 3, -1, L\"0\", 0) /* 38 image */ \\\n"
        "    X(odd, L\"odd\", 1, -1, L\"\", 0) /* 39 UI */ \\\n"
        "    X(textLine, L\"\\\"\", -1, 0, L\"\", 1) /* 40 text */\n");
    ASSERT_EQ(groups.size(), 4u);
    // The name comes from the wide string literal, not from the first argument, and its escape is
    // resolved: the row of textLine yields a single quotation mark.
    EXPECT_EQ(groups[3].commands, (std::vector<std::wstring>{L"\""}));
    EXPECT_EQ(groups[0].name, L"flow");
    EXPECT_EQ(groups[0].commands, (std::vector<std::wstring>{L"continueRead", L"wait"}));
    EXPECT_EQ(groups[1].name, L"image");
    EXPECT_EQ(groups[2].commands, (std::vector<std::wstring>{L"odd"}));

    WriteText(ReadDir() / "Config" / "cmds.xml", kCommandFile);
    const auto help = CommandHelp::Load(L"cmds.xml", L"eng", nullptr);
    ASSERT_NE(help, nullptr);
    // Without "odd" in a group it is listed last.
    const std::string page = CommandReferencePage(*help, {groups[0], groups[1]}).toStdString();
    // Gives the first position of a text, or npos when it is absent. As npos is the largest value,
    // a missing text on the right of a "less than" would pass, so its presence has to be checked
    // separately.
    const auto at = [&](const std::string& text) { return page.find(text); };
    // An ASSERT, because the order checks below mean nothing once this text is missing.
    ASSERT_NE(at("<a href=\"FirstNovel.md\">Writing your first novel</a>"), std::string::npos) << page;
    EXPECT_NE(at("top-left corner"), std::string::npos);
    ASSERT_NE(at("<h2 id=\"-index\">Index</h2>"), std::string::npos);
    EXPECT_LT(at("Writing your first novel"), at("<h2 id=\"-index\">"));
    // The flow group also names continueRead, but the file holds no help for it. The index leaves
    // it out, since a link to it would have no section to lead to.
    EXPECT_NE(at("<h3>flow</h3>\n<p><a href=\"#wait\">wait</a></p>"), std::string::npos) << page;
    EXPECT_NE(at("<h3>image</h3>\n<p><a href=\"#bg\">bg</a></p>"), std::string::npos) << page;
    EXPECT_NE(at("<h3>other help</h3>\n<p><a href=\"#odd\">odd</a></p>"), std::string::npos) << page;
    // Sections of commands start after the whole index, even after the group that gathers the
    // leftovers.
    EXPECT_LT(at("<h3>other help</h3>"), at("<h2 id=\"bg\">"));
}

// Replaces and then removes the file behind the controller's back, to tell from the shown help and
// from the log when it is read again.
TEST_F(CommandHelpTest, TheFileIsReadOncePerVocabulary) {
    Start("eng");
    // The file now holds no commands at all, so the help of row 1 can still appear only if it
    // comes from the first reading.
    WriteText(ReadDir() / "Config" / "cmds.xml", "<ScriptStrings><Commands/></ScriptStrings>");
    Form().CmdComboBox->setCurrentIndex(1);
    EXPECT_EQ(HelpText(), "English command: [ \"wait\" ]");

    // Another language reads it again; an unreadable file is reported on each selection and
    // changes nothing.
    fs::remove(ReadDir() / "Config" / "cmds.xml");
    // Set directly, without loading the strings or building the list again: the next selection has
    // to notice the change by itself.
    Strings()._lang = L"jap";
    Ctrl().handle_commands_index_update(0);
    // The handler is called directly because a combo box emits no change signal when the same row
    // is set twice. The second call must try the file again, as a failed reading is not
    // remembered.
    Ctrl().handle_commands_index_update(0);
    EXPECT_EQ(HelpText(), "English command: [ \"wait\" ]");
    const std::wstring log = Log().Text();
    // A failed check logs the text of its condition, so this string has to match the expression in
    // the loading code character by character. Rewording it there breaks this test.
    const std::wstring condition = L"kmr::NHelperXML::LoadFile(doc, kmr::NConstants::configDir + command_file_path)";
    const auto first = log.find(condition);
    ASSERT_NE(first, std::wstring::npos);
    const auto second = log.find(condition, first + 1);
    ASSERT_NE(second, std::wstring::npos);
    // Two selections make two reports: the second is found past the first, and nothing is found
    // past the second.
    EXPECT_EQ(log.find(condition, second + 1), std::wstring::npos);
}

// A fresh project whose settings name no command file, or one it lacks, reads the shipped
// Commands.xml: the list fills and the help shows, with one warning and no failed check.
TEST_F(CommandHelpTest, AMissingCommandFileFallsBackToTheShippedOneWithOneWarning) {
    // The attribute is appended to the settings as it stands. An empty one leaves CommandFile out
    // altogether, the other names a file that is not there, and each has its own wording of the
    // warning.
    const struct {
        const char* attribute;
        const wchar_t* warning;
    } cases[] = {
        {"", L"settings.xml names no CommandFile: reading Config/Commands.xml"},
        {" CommandFile=\"gone.xml\"", L"the CommandFile 'Config/gone.xml' could not be read: reading Config/Commands.xml"},
    };
    WriteText(ReadDir() / "Config" / "Commands.xml", kCommandFile);
    WriteText(ReadDir() / "Config" / "strings.xml", "<Strings/>");
    // One controller serves both rounds, so the second also shows that a change of settings is
    // picked up without creating a new one.
    MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        WriteSettings(std::string("lang=\"eng\" EditorStringFile=\"strings.xml\"") + c.attribute);
        ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
        // Cleared in each round, so a warning from the first cannot count towards the second.
        Log().Clear();
        Ctrl().BuildCommandIndexMap();
        // The repeat is deliberate: a second build must replace the rows instead of adding to
        // them, which keeps the count at 3, and must not warn again.
        Ctrl().BuildCommandIndexMap();
        ASSERT_EQ(Form().CmdComboBox->count(), 3);
        // Building leaves row 0 selected, and setting it again would be no change. Going by way of
        // row 1 makes the last step a real selection that has to look up the help.
        Form().CmdComboBox->setCurrentIndex(1);
        Form().CmdComboBox->setCurrentIndex(0);
        EXPECT_EQ(HelpText(), "usage: \nbg name file\n\ndetails:\nShows a background.\n\nEnglish command: [ \"bg\" ]");
        EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
        const std::wstring log = Log().Text();
        const auto first = log.find(c.warning);
        ASSERT_NE(first, std::wstring::npos) << NHelper::WStringToUtf8(log);
        // Searching from one past the first hit finds any further copy of the warning, so npos
        // means it was logged exactly once.
        EXPECT_EQ(log.find(c.warning, first + 1), std::wstring::npos) << NHelper::WStringToUtf8(log);
    }
}

// The hosted engine reads the same settings and falls back alike: the author reads of the missing
// file once, from whichever noticed first.
TEST_F(CommandHelpTest, AMissingCommandFileTheEngineReportedIsNotReportedAgain) {
    const wchar_t* const warning = L"the CommandFile 'Config/gone.xml' could not be read: reading Config/Commands.xml";
    fs::create_directories(ReadDir() / "Config");
    // Takes the real command file from the source tree, as the engine's Init is run on it and the
    // list must show more than 100 rows.
    fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", ReadDir() / "Config" / "Commands.xml",
                  fs::copy_options::overwrite_existing);
    WriteText(ReadDir() / "Config" / "strings.xml", "<Strings/>");
    WriteSettings("lang=\"eng\" EditorStringFile=\"strings.xml\" CommandFile=\"gone.xml\"");
    ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
    Log().Clear();
    // The engine goes first and logs the missing file; its Init still succeeds by way of the
    // shipped one.
    kmr::CCommandMgr::CreateInstance();
    EXPECT_TRUE(kmr::CCommandMgr::GetInstance().Init());
    // Gone before the editor builds its list, so the knowledge that the file was already reported
    // cannot live in this instance.
    kmr::CCommandMgr::DestroyInstance();
    MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
    Ctrl().BuildCommandIndexMap();
    EXPECT_GT(Form().CmdComboBox->count(), 100);
    const std::wstring log = Log().Text();
    const auto first = log.find(warning);
    ASSERT_NE(first, std::wstring::npos) << NHelper::WStringToUtf8(log);
    EXPECT_EQ(log.find(warning, first + 1), std::wstring::npos) << NHelper::WStringToUtf8(log);
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(log);
}

// The shipped command file's entries point at the file itself: the tab shows no link line for
// them rather than one that leads nowhere.
TEST_F(CommandHelpTest, TheShippedCommandsShowNoLinkLineToTheirOwnFile) {
    fs::create_directories(ReadDir() / "Config");
    fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", ReadDir() / "Config" / "Commands.xml",
                  fs::copy_options::overwrite_existing);
    WriteText(ReadDir() / "Config" / "strings.xml", "<Strings/>");
    WriteSettings("lang=\"eng\" EditorStringFile=\"strings.xml\" CommandFile=\"Commands.xml\"");
    ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
    MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
    Ctrl().BuildCommandIndexMap();
    // An ASSERT, because the loop below picks the last row by count() - 1.
    ASSERT_GT(Form().CmdComboBox->count(), 100);
    // The first two rows and the last stand for the rest. Their help must not be empty, so an
    // empty link line cannot come from a panel that shows nothing.
    for (int row : {0, 1, Form().CmdComboBox->count() - 1}) {
        Form().CmdComboBox->setCurrentIndex(row);
        EXPECT_FALSE(HelpText().empty()) << row;
        EXPECT_EQ(LinkText(), "") << row;
    }
}

// Emitting linkActivated stands in for a click on the label. The two addresses with other schemes
// must leave the record empty, and the web address must arrive unchanged.
TEST_F(CommandHelpTest, LinksAndTheReferenceButtonOpenOnlyWhatTheyShould) {
    Start("eng");
    emit Form().CmdTextblock->linkActivated("javascript:alert(1)");
    emit Form().CmdTextblock->linkActivated("file:///etc/passwd");
    EXPECT_TRUE(opened.empty());
    emit Form().CmdTextblock->linkActivated("https://wiki.example/bg");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://wiki.example/bg"));

    // The project's own command file, whatever the working folder.
    opened.clear();
    Form().cmd_search->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    // Both sides are resolved first, since the same file may be spelled differently, for example
    // through a symbolic link in the temporary folder.
    EXPECT_EQ(fs::weakly_canonical(opened[0].toLocalFile().toStdString()),
              fs::weakly_canonical(ReadDir() / "Config" / "cmds.xml"));

    opened.clear();
    // The button reads the language when it is clicked, so changing the field is enough to change
    // its target.
    Strings()._lang = L"jap";
    // Japanese: the command reference staged beside the editor.
    WriteText(ReadDir() / kUserWikiFile, "<html></html>");
    Form().cmd_search->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_EQ(fs::weakly_canonical(opened[0].toLocalFile().toStdString()),
              fs::weakly_canonical(ReadDir() / kUserWikiFile));
}

// ---------------------------------------------------------------------------------------------
// The script editor widget

class ScriptEditorTest : public CommandHelpTest {
protected:
    CodeEditor& Editor() { return *Form().script_editor; }

    // Puts the anchor at from and the cursor at to, counted in characters from the start with each
    // line break as one, so to itself lies outside. Setting the cursor on the editor is what fires
    // its selection handling.
    void Select(int from, int to) {
        QTextCursor cursor(Editor().document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        Editor().setTextCursor(cursor);
    }
};

TEST_F(ScriptEditorTest, SelectingANameShowsItsHelpOrTheMacrosTab) {
    Start("eng");
    // Overrides the map that Start built, so the test alone decides which names lead to which
    // rows.
    Ctrl()._commandIndexMap = {{L"bg", 0}, {L"wait", 1}};
    Ctrl()._editorInfo._completerMacroNames = {L"intro", L"wait"};
    // The offsets below follow from this text: "bg" covers 0 to 2, "wait" starts at 5 and ends at
    // 9, "intro" starts at 12 and ends at 17.
    Editor().setPlainText("bg a\nwait 1\nintro x");
    const struct {
        int from;
        int to;
        int tab;
        int row;
    } cases[] = {
        {5, 9, 1, 1},     // "wait": a command and a macro; the command wins
        {0, 3, 0, 0},     // "bg " with its trailing space
        {12, 17, 4, 0},   // "intro"
        {0, 6, 0, 0},     // over two lines
        {0, 2, 1, 0},     // "bg"
    };
    for (const auto& c : cases) {
        Form().preview_tab->setCurrentIndex(0);
        // Starts on a row other than the expected one, 2 when 0 is expected and 0 when 1 is, so
        // that a jump has to move the selection.
        Form().CmdComboBox->setCurrentIndex(c.row == 0 ? 2 : 0);
        const int rowBefore = Form().CmdComboBox->currentIndex();
        Select(c.from, c.to);
        EXPECT_EQ(Form().preview_tab->currentIndex(), c.tab) << c.from << "-" << c.to;
        // The row may change only on a jump to the commands tab. A macro, or a selection that
        // names nothing, leaves it where it was.
        EXPECT_EQ(Form().CmdComboBox->currentIndex(), c.tab == 1 ? c.row : rowBefore) << c.from << "-" << c.to;
    }
    EXPECT_EQ(HelpText(), "usage: \nbg name file\n\ndetails:\nShows a background.\n\nEnglish command: [ \"bg\" ]");
}

// The editor clicked here is not the one in the main window's form, yet its double click must move
// that window's tab and row.
TEST_F(ScriptEditorTest, DoubleClickingACommandNameShowsItsHelp) {
    Start("eng");
    Ctrl()._commandIndexMap = {{L"wait", 1}};
    // A shown editor of its own: the main window is never shown in these tests.
    CodeEditor editor;
    editor.resize(400, 200);
    editor.show();
    // The click position is computed from the laid-out text, so the widget has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.setPlainText("wait 100");
    QTextCursor cursor(editor.document());
    // Position 2 lies inside "wait", and the centre of its cursor rectangle is the point to click.
    // Qt then selects the whole word and stops before the space.
    cursor.setPosition(2);
    QTest::mouseDClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, editor.cursorRect(cursor).center());
    EXPECT_EQ(editor.textCursor().selectedText(), "wait");
    EXPECT_EQ(Form().preview_tab->currentIndex(), 1);
    EXPECT_EQ(Form().CmdComboBox->currentIndex(), 1);
}

TEST_F(ScriptEditorTest, TabInsertsFourSpaces) {
    // No Start is needed, as the form's editor exists with the window. The key must give spaces,
    // where a plain QTextEdit inserts a tab character.
    QTest::keyClick(&Editor(), Qt::Key_Tab);
    EXPECT_EQ(Editor().toPlainText(), "    ");
}

TEST_F(ScriptEditorTest, ResetKeepsOneHighlighterAndRecoloursWithTheNewRules) {
    Editor().setPlainText("背景 a");
    // A syntax highlighter keeps its colours in the layout of each block, not in the document's
    // character formats, so they are read there. The result is empty when no format begins at the
    // first character.
    const auto colourAt0 = [this] {
        const auto formats = Editor().document()->begin().layout()->formats();
        return formats.isEmpty() || formats[0].start != 0 ? std::string() : formats[0].format.foreground().color().name().toStdString();
    };
    Editor().resetHighlighter(nullptr);
    // QSyntaxHighlighter puts off its first pass to the event loop. Without this call the colour
    // below would be read before that pass has run.
    QCoreApplication::processEvents();
    Highlighter* first = Editor().scriptHighlighter;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(colourAt0(), "");

    // No events are processed after this call, so the new colours have to be in place when it
    // returns.
    Editor().resetHighlighter(FixtureCatalog());
    EXPECT_EQ(Editor().scriptHighlighter, first);
    // The highlighter is a child of the document, so a second one made by the reset would be
    // counted here, and both would colour the same text.
    EXPECT_EQ(Editor().document()->findChildren<Highlighter*>().size(), 1);
    EXPECT_EQ(colourAt0(), "#ff0000");
}

} // namespace
} // namespace KmrEditor::test

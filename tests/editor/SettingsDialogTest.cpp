// The settings dialog on a temporary project: what it shows, what Save writes (and refuses), and
// that leaving it any other way writes nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "editor/EditorDialogs.h"
#include "editor/SettingsDialog.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"

namespace KmrEditor::test {
namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

// Names come back in document order, so comparing the whole vector checks position as well as
// presence: a moved, duplicated or extra attribute fails the test.
std::vector<std::string> AttributeNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const pugi::xml_attribute& a : node.attributes()) names.emplace_back(a.name());
    return names;
}

class SettingsDialogTest : public EditorTest {
protected:
    // Only a few keys get a text here. No string in this file is "Save", so the button label
    // checked in the first test comes from elsewhere.
    void SetUp() override {
        EditorTest::SetUp();
        WriteText(ReadDir() / "Config" / "strings.xml",
                  "<?xml version=\"1.0\"?>\n<Strings>\n"
                  "<S nkey=\"menuNovelConfig\"><T lang=\"eng\">Project settings</T></S>\n"
                  "<S nkey=\"menuNovelConfigTitle\"><T lang=\"eng\">Title</T></S>\n"
                  "<S nkey=\"menuNovelConfigTab\"><T lang=\"eng\">Project</T></S>\n"
                  "<S nkey=\"menuNovelConfigNoWindowBorder_yes\"><T lang=\"eng\">Use</T></S>\n"
                  "<S nkey=\"kmr_alarm_settings_not_saved\"><T lang=\"eng\">Not saved</T></S>\n"
                  "<S nkey=\"kmr_alarm_settings_resolution\"><T lang=\"eng\">Bad resolution</T></S>\n"
                  "<S nkey=\"kmr_alarm_settings_folder_name\"><T lang=\"eng\">Bad folder</T></S>\n"
                  "</Strings>\n");
    }

    // Replaces both settings files.
    void WriteProject(const std::string& settings, const std::string& gameSettings, const std::string& editorSettings,
                      const std::string& extra = "") {
        // The arguments are pasted in as raw attribute text, so callers must supply valid, already
        // escaped XML. `extra` lands inside the root after GameSettings, which lets a test add an
        // element the dialog has no field for.
        WriteText(ReadDir() / "settings.xml", "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings " + settings +
                                                  "/>\n\t<GameSettings " + gameSettings + "/>\n" + extra +
                                                  "</Quintaro>\n");
        // Copies in the write directory are dropped too, so a loop that calls this for each case
        // does not start from what the previous case saved.
        fs::remove(WriteDir() / "settings.xml");
        fs::remove(WriteDir() / "settings_dev.xml");
        WriteText(ReadDir() / "settings_dev.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings " + editorSettings + "/>\n</Quintaro>\n");
        // The settings just written name the string file in EditorStringFile, so the strings are
        // loaded after the files are in place.
        Strings().LoadEditorStringFile();
        // Log checks made after this call then see only what is logged from here on.
        Log().Clear();
    }
    // A baseline that Save accepts as it stands, so a test that changes one field knows that this
    // field decided the outcome. GameSettings is left without attributes.
    void WriteValidProject() {
        WriteProject("NovelTitle=\"Novel\" Width=\"1280\" Height=\"720\" lang=\"eng\" EditorStringFile=\"strings.xml\"",
                     "", "Font=\"f.ttf\" FontSize=\"14\"");
    }

    // A missing element gives pugixml's null node, whose attributes read as "", so a comparison
    // with a non-empty value fails instead of crashing. The node is only a handle into `doc` and
    // must not outlive its content.
    static pugi::xml_node Node(pugi::xml_document& doc, const char* element) {
        return doc.child("Quintaro").child(element);
    }
    // Reads from disk again on each call, so the result reflects the files at that moment. The
    // reset invalidates nodes taken from an earlier call.
    pugi::xml_document& Config() {
        _config.reset();
        EXPECT_TRUE(NHelperXML::LoadConfigFile(_config));
        return _config;
    }
    // Uses its own document, so loading the editor settings leaves nodes obtained through Config()
    // valid.
    pugi::xml_document& Dev() {
        _dev.reset();
        EXPECT_TRUE(NHelperXML::LoadConfigDevFile(_dev));
        return _dev;
    }

    // Every settings file of the project, as bytes.
    std::vector<std::string> Files() {
        std::vector<std::string> files;
        for (const fs::path& dir : {ReadDir(), WriteDir()}) {
            for (const char* name : {"settings.xml", "settings_dev.xml"}) {
                files.push_back(fs::exists(dir / name) ? ReadText(dir / name) : std::string("<none>"));
            }
        }
        return files;
    }

    pugi::xml_document _config;
    pugi::xml_document _dev;
};

// The attributes start in an unusual order, mixed with unknown ones and with several missing. Save
// must update known attributes where they stand, append the missing ones and leave the rest alone.
TEST_F(SettingsDialogTest, SaveWritesEveryFieldAndKeepsEverythingElseInPlace) {
    WriteProject("Foo=\"1\" Width=\"640\" NovelTitle=\"Old\" lang=\"eng\" EditorStringFile=\"strings.xml\" "
                 "WindowBorderless=\"yes\" Bar=\"x\"",
                 "vn_win_width=\"800\" Other=\"y\"", "A=\"1\" FontSize=\"14\" Font=\"f.ttf\"",
                 "\t<Extra keep=\"1\"/>\n");
    SettingsDialog dialog(nullptr);
    Ui_SettingsDialog& ui = *dialog.ui;
    EXPECT_EQ(Utf8(dialog.windowTitle()), "Project settings");
    EXPECT_EQ(Utf8(ui.menuNovelConfigTitle->text()), "Title");
    EXPECT_EQ(Utf8(ui.tabWidget->tabText(0)), "Project");
    EXPECT_EQ(Utf8(ui.check_window_borderless->text()), "Use");
    EXPECT_EQ(Utf8(ui.btn_save->text()), "Save");
    EXPECT_EQ(Utf8(ui.txtGameResW->text()), "640");
    // Height is absent from the file and shows as an empty field, not as 0.
    EXPECT_EQ(Utf8(ui.txtGameResH->text()), "");
    EXPECT_EQ(Utf8(ui.txtNovelTitle->text()), "Old");
    EXPECT_EQ(Utf8(ui.txtGameWinResW->text()), "800");
    EXPECT_EQ(Utf8(ui.txtFont->text()), "f.ttf");
    EXPECT_EQ(Utf8(ui.txtFontSize->text()), "14");
    EXPECT_TRUE(ui.check_window_borderless->isChecked());
    EXPECT_FALSE(ui.check_window_sizechange->isChecked());
    const std::vector<std::string> unchanged = Files();  // opening wrote nothing

    ui.txtGameResH->setText("480");
    // These characters need escaping in XML, so reading the same text back proves that the title
    // survives the round trip.
    ui.txtNovelTitle->setText("New <title> & \"quotes\"");
    ui.txtProjectFolderName->setText("My.Novel_1-a");
    ui.txtInitialScript->setText("start.txt");
    ui.txtIcon->setText("icon.png");
    ui.txtCommandFile->setText("Commands.xml");
    ui.txtSyntaxFile->setText("syntax.xml");
    ui.txtGameWinResH->setText("600");
    ui.check_window_sizechange->setChecked(true);
    ui.check_window_borderless->setChecked(false);
    ui.txtFont->setText("g.ttf");
    ui.txtFontSize->setText("16");
    EXPECT_EQ(Files(), unchanged);
    // The click runs the save handler before it returns, so the result and the files can be
    // checked straight away without exec().
    ui.btn_save->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.empty());

    pugi::xml_node settings = Node(Config(), "Settings");
    // The first seven names keep their original order, and the seven that were missing follow in
    // the order Save adds them. Width stays second, for example, while Height comes after Bar.
    EXPECT_EQ(AttributeNames(settings),
              (std::vector<std::string>{"Foo", "Width", "NovelTitle", "lang", "EditorStringFile", "WindowBorderless",
                                        "Bar", "Height", "sysProjectFolder", "InitialScript", "Icon", "CommandFile",
                                        "SyntaxFile", "WindowSizeAdjustable"}));
    const std::pair<const char*, const char*> expected[] = {
        {"Foo", "1"},
        {"Width", "640"},
        {"NovelTitle", "New <title> & \"quotes\""},
        {"lang", "eng"},
        {"EditorStringFile", "strings.xml"},
        {"WindowBorderless", "false"},
        {"Bar", "x"},
        {"Height", "480"},
        {"sysProjectFolder", "My.Novel_1-a"},
        {"InitialScript", "start.txt"},
        {"Icon", "icon.png"},
        {"CommandFile", "Commands.xml"},
        {"SyntaxFile", "syntax.xml"},
        {"WindowSizeAdjustable", "true"},
    };
    // A missing attribute reads as "", and no expected value is empty, so this loop also fails
    // when an attribute was not written.
    for (const auto& [name, value] : expected) EXPECT_STREQ(settings.attribute(name).as_string(), value) << name;
    // This second Config() call reloads the document, so `settings` must not be used from here on.
    pugi::xml_node game = Node(Config(), "GameSettings");
    EXPECT_EQ(AttributeNames(game), (std::vector<std::string>{"vn_win_width", "Other", "vn_win_height"}));
    EXPECT_STREQ(game.attribute("vn_win_height").as_string(), "600");
    EXPECT_STREQ(Node(Config(), "Extra").attribute("keep").as_string(), "1");
    pugi::xml_node editor = Node(Dev(), "EditorSettings");
    EXPECT_EQ(AttributeNames(editor), (std::vector<std::string>{"A", "FontSize", "Font"}));
    EXPECT_STREQ(editor.attribute("Font").as_string(), "g.ttf");
    EXPECT_STREQ(editor.attribute("FontSize").as_string(), "16");
    EXPECT_EQ(Log().Text().find(L"handle_save"), std::wstring::npos);
}

TEST_F(SettingsDialogTest, ValuesAreConvertedOrRefusedAsTheyAreStored) {
    // Pointers to members let the table name a form field before any dialog exists; each case
    // applies them to its own dialog. In `stored`, an empty string differs from nullopt: it means
    // that Save succeeds and stores "".
    struct Case {
        QLineEdit* Ui_SettingsDialog::*field;
        const char* text;
        const char* element;
        const char* attribute;
        // Empty: Save is refused with a message and writes nothing.
        std::optional<std::string> stored;
    };
    // The game size must be a whole number above zero, while an empty window width is stored as 0.
    // Font size is not refused: "abc", an empty text and "123456789" become 10, "+12" becomes 12
    // and "12.5" becomes 0. A folder name may be empty but not hold a slash, backslash or colon,
    // nor start with a dot. The title has no such limits, as "../My Novel: 2" shows.
    const Case cases[] = {
        {&Ui_SettingsDialog::txtGameResW, "1280", "Settings", "Width", "1280"},
        {&Ui_SettingsDialog::txtGameResW, "1280px", "Settings", "Width", std::nullopt},
        {&Ui_SettingsDialog::txtGameResW, "-5", "Settings", "Width", std::nullopt},
        {&Ui_SettingsDialog::txtGameResW, "0", "Settings", "Width", std::nullopt},
        {&Ui_SettingsDialog::txtGameResW, "", "Settings", "Width", std::nullopt},
        {&Ui_SettingsDialog::txtGameResH, "", "Settings", "Height", std::nullopt},
        {&Ui_SettingsDialog::txtGameWinResW, "", "GameSettings", "vn_win_width", "0"},
        {&Ui_SettingsDialog::txtGameWinResW, "-1", "GameSettings", "vn_win_width", std::nullopt},
        {&Ui_SettingsDialog::txtFontSize, "12", "EditorSettings", "FontSize", "12"},
        {&Ui_SettingsDialog::txtFontSize, "", "EditorSettings", "FontSize", "10"},
        {&Ui_SettingsDialog::txtFontSize, "abc", "EditorSettings", "FontSize", "10"},
        {&Ui_SettingsDialog::txtFontSize, "+12", "EditorSettings", "FontSize", "12"},
        {&Ui_SettingsDialog::txtFontSize, "123456789", "EditorSettings", "FontSize", "10"},
        {&Ui_SettingsDialog::txtFontSize, "12.5", "EditorSettings", "FontSize", "0"},
        {&Ui_SettingsDialog::txtProjectFolderName, "MyNovel", "Settings", "sysProjectFolder", "MyNovel"},
        {&Ui_SettingsDialog::txtProjectFolderName, "", "Settings", "sysProjectFolder", ""},
        {&Ui_SettingsDialog::txtProjectFolderName, "../x", "Settings", "sysProjectFolder", std::nullopt},
        {&Ui_SettingsDialog::txtProjectFolderName, "a/b", "Settings", "sysProjectFolder", std::nullopt},
        {&Ui_SettingsDialog::txtProjectFolderName, "a\\b", "Settings", "sysProjectFolder", std::nullopt},
        {&Ui_SettingsDialog::txtProjectFolderName, "C:x", "Settings", "sysProjectFolder", std::nullopt},
        {&Ui_SettingsDialog::txtProjectFolderName, ".hidden", "Settings", "sysProjectFolder", std::nullopt},
        {&Ui_SettingsDialog::txtNovelTitle, "../My Novel: 2", "Settings", "NovelTitle", "../My Novel: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " = '" + c.text + "'");
        // Accepted cases change the files, so each case writes the project anew.
        WriteValidProject();
        // WriteProject does not empty the list of recorded message boxes, and the checks below
        // count from zero.
        boxes.clear();
        const std::vector<std::string> before = Files();
        SettingsDialog dialog(nullptr);
        ((*dialog.ui).*c.field)->setText(QString::fromUtf8(c.text));
        dialog.ui->btn_save->click();
        if (c.stored) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(boxes.empty());
            // FontSize is stored in settings_dev.xml and the other fields in settings.xml, so the
            // element name decides which file is reloaded.
            pugi::xml_document& doc = std::string(c.element) == "EditorSettings" ? Dev() : Config();
            EXPECT_EQ(Node(doc, c.element).attribute(c.attribute).as_string(), *c.stored);
        } else {
            // QDialog starts with the result Rejected, so this shows only that Save did not
            // accept; the message and the unchanged files prove the refusal.
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            // A failed ASSERT leaves the test function, so the remaining cases do not run.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(Files(), before);
        }
    }
}

// Simulated typing passes through the field's input filter, which setText() bypasses. That is why
// the table test can still put "1280px" into a size field.
TEST_F(SettingsDialogTest, SizeFieldsTakeWholeNumbersOnly) {
    WriteValidProject();
    SettingsDialog dialog(nullptr);
    for (QLineEdit* field : {dialog.ui->txtGameResW, dialog.ui->txtGameResH, dialog.ui->txtGameWinResW,
                             dialog.ui->txtGameWinResH}) {
        // The fields may already hold project values such as 1280, which would mix with the typed
        // digits.
        field->clear();
        // The dot and the letters are dropped one by one while the digits stay, so "12.5px" ends
        // up as 125.
        QTest::keyClicks(field, "12.5px");
        EXPECT_EQ(Utf8(field->text()), "125") << Utf8(field->objectName());
    }
}

TEST_F(SettingsDialogTest, StoredBooleansShowAsTheyReadAndAreWrittenBackAsTrueOrFalse) {
    const std::pair<const char*, bool> cases[] = {{"yes", true}, {"1", true}, {"True", true},
                                                  {"no", false}, {"0", false}, {"", false}};
    for (const auto& [stored, checked] : cases) {
        SCOPED_TRACE(stored);
        // Both sizes are given as 1 because Save refuses an empty or zero size and would then
        // write nothing to check.
        WriteProject(std::string("Width=\"1\" Height=\"1\" lang=\"eng\" EditorStringFile=\"strings.xml\" "
                                 "WindowSizeAdjustable=\"") + stored + "\"",
                     "", "");
        SettingsDialog dialog(nullptr);
        EXPECT_EQ(dialog.ui->check_window_sizechange->isChecked(), checked);
        dialog.ui->btn_save->click();
        // The spelling is normalised even when the box was not touched: "yes", "1" and "True" all
        // become "true".
        EXPECT_STREQ(Node(Config(), "Settings").attribute("WindowSizeAdjustable").as_string(),
                     checked ? "true" : "false");
        // This attribute was not in the file at all; an unchecked box is still written out as
        // "false".
        EXPECT_STREQ(Node(Config(), "Settings").attribute("WindowBorderless").as_string(), "false");
    }
}

TEST_F(SettingsDialogTest, WithoutReadableSettingsTheFormTextsShowAndSaveWritesNothing) {
    // Both places are emptied, so that no copy in either directory can be loaded.
    fs::remove(ReadDir() / "settings.xml");
    fs::remove(WriteDir() / "settings.xml");
    WriteText(ReadDir() / "settings_dev.xml", "<?xml version=\"1.0\"?>\n<Quintaro><EditorSettings Font=\"f\"/></Quintaro>\n");
    SettingsDialog dialog(nullptr);
    // With no settings loaded, the dialog keeps the Japanese texts of the form.
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("作品設定"));
    EXPECT_EQ(dialog.ui->tabWidget->tabText(1), QString::fromUtf8("エディター"));
    EXPECT_EQ(dialog.ui->menuNovelConfigTitle->text(), QString::fromUtf8("作品タイトル"));
    EXPECT_EQ(Utf8(dialog.ui->txtGameResW->text()), "");
    // settings_dev.xml does hold a font here, yet the field stays empty: without settings.xml, its
    // values are not shown either.
    EXPECT_EQ(Utf8(dialog.ui->txtFont->text()), "");
    EXPECT_EQ(dialog.ui->tabWidget->currentIndex(), 0);
    EXPECT_NE(Log().Text().find(L"kmr::NHelperXML::LoadConfigFile(config)"), std::wstring::npos);

    // Valid sizes make sure that Save is refused for the missing file and not by the size check.
    dialog.ui->txtGameResW->setText("640");
    dialog.ui->txtGameResH->setText("480");
    const std::vector<std::string> before = Files();
    dialog.ui->btn_save->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Files(), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("settings.xml"))) << Utf8(boxes[0].text);
}

// Save is all or nothing across the two files. settings.xml is present and the new title is valid,
// but it must not be written when settings_dev.xml cannot be loaded.
TEST_F(SettingsDialogTest, MissingDevSettingsWritesNeitherFile) {
    WriteValidProject();
    fs::remove(ReadDir() / "settings_dev.xml");
    SettingsDialog dialog(nullptr);
    EXPECT_EQ(Utf8(dialog.ui->txtFont->text()), "");
    dialog.ui->txtNovelTitle->setText("Changed");
    const std::vector<std::string> before = Files();
    dialog.ui->btn_save->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Files(), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("settings_dev.xml"))) << Utf8(boxes[0].text);
}

TEST_F(SettingsDialogTest, CancelEscapeAndCloseWriteNothing) {
    WriteValidProject();
    const std::vector<std::string> before = Files();
    const std::function<void(SettingsDialog&)> ways[] = {
        [](SettingsDialog& d) { d.ui->btn_cancel->click(); },
        [](SettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](SettingsDialog& d) { d.close(); },
    };
    for (const auto& leave : ways) {
        SettingsDialog dialog(nullptr);
        // The dialog has to be visible, because QDialog turns close() into a rejection only while
        // it is shown.
        dialog.show();
        // One edit for each file: the title belongs to settings.xml, the font size to
        // settings_dev.xml.
        dialog.ui->txtNovelTitle->setText("Changed");
        dialog.ui->txtFontSize->setText("30");
        leave(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // The result is Rejected from the start, so the dialog being hidden is what shows that it
        // was really left.
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_EQ(Files(), before);
}

TEST_F(SettingsDialogTest, BrowseButtonsStartInTheirFolderAndTakeOnlyAcceptedAnswers) {
    WriteValidProject();
    // Folder names are appended directly, so both directories must end with a separator.
    const std::wstring data = kmr::CStreamLoadMgr::GetInstance().GetDataDirectory();
    const std::wstring read = kmr::CStreamLoadMgr::GetInstance().GetReadDirectory();
    struct Case {
        QPushButton* Ui_SettingsDialog::*button;
        QLineEdit* Ui_SettingsDialog::*field;
        std::wstring folder;
    };
    const Case cases[] = {
        {&Ui_SettingsDialog::btn_browse_initscript, &Ui_SettingsDialog::txtInitialScript, data + L"Scripts/"},
        {&Ui_SettingsDialog::btn_browse_icon, &Ui_SettingsDialog::txtIcon, data + L"Images/"},
        {&Ui_SettingsDialog::btn_browse_editor_strings, &Ui_SettingsDialog::txtEditorStringFile, read + L"Config/"},
        {&Ui_SettingsDialog::btn_browse_commands, &Ui_SettingsDialog::txtCommandFile, read + L"Config/"},
        {&Ui_SettingsDialog::btn_browse_syntax_file, &Ui_SettingsDialog::txtSyntaxFile, read + L"Config/"},
        {&Ui_SettingsDialog::btn_browse_font_file, &Ui_SettingsDialog::txtFont, data + L"Fonts/"},
    };
    const std::vector<std::string> before = Files();
    for (const Case& c : cases) {
        const QString folder = QString::fromStdWString(c.folder);
        SCOPED_TRACE(Utf8(folder));
        SettingsDialog dialog(nullptr);
        QLineEdit* field = (*dialog.ui).*c.field;
        field->setText("kept");
        // The fake file dialog captures these by reference, so changing `answer` between clicks is
        // enough to change its reply. It must not be called once this iteration has ended; the
        // next one installs its own.
        QString answer;
        QString askedFolder;
        QString askedCaption;
        Dialogs().getOpenFileName = [&](QWidget*, const QString& caption, const QString& dir, const QString&) {
            askedCaption = caption;
            askedFolder = dir;
            return answer;
        };
        // All three files really exist, so an answer is refused because of its path and not
        // because the file is missing.
        for (const char* file : {"my file.txt", "../../elsewhere.txt", "sub/chosen.txt"}) {
            WriteText(fs::path(c.folder) / file, "x");
        }
        // Cancelled, a blank in the path, a file outside the folder: the field keeps its text.
        for (const QString& refused : {QString(), folder + "my file.txt", folder + "../../elsewhere.txt"}) {
            // A null QString is what Qt's file dialog returns when the user cancels.
            answer = refused;
            ((*dialog.ui).*c.button)->click();
            EXPECT_EQ(Utf8(field->text()), "kept") << Utf8(refused);
        }
        EXPECT_EQ(askedFolder, folder);
        EXPECT_EQ(Utf8(askedCaption), "Open File");
        answer = folder + "sub/chosen.txt";
        ((*dialog.ui).*c.button)->click();
        // The field takes the path relative to the browse folder: the folder prefix is removed and
        // the subfolder stays.
        EXPECT_EQ(Utf8(field->text()), "sub/chosen.txt");
    }
    // Browsing changes only the field; no settings file is touched without Save.
    EXPECT_EQ(Files(), before);
}

} // namespace
} // namespace KmrEditor::test

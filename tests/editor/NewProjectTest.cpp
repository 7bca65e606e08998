// A new project made from a stand-in editor folder (the read directory): its tree, its settings,
// its start script, and the File > New Project flow around it.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "editor/CommandCatalog.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/NewProject.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"

namespace KmrEditor::test {
namespace {

// The template in the source tree. MakeEditorFolder copies its Data folder, and the tree test
// compares the project's files with it rather than with the editor's copy, whose pictures are
// links.
const fs::path kTemplate = fs::path(KMR_SOURCE_DIR) / "data" / "template";

// Four commands under other names, beside the type words every command file holds.
constexpr char kRenamingCommandFile[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ScriptStrings>
	<Keywords>
		<Types>
			<Type name="all"><Word lang="eng" value="all"/></Type>
			<Type name="backlog"><Word lang="eng" value="backlog"/></Type>
			<Type name="camera"><Word lang="eng" value="camera"/></Type>
		</Types>
	</Keywords>
	<Commands>
		<Command cmd="script"><Lang lang="eng" name="call"/></Command>
		<Command cmd="bg"><Lang lang="eng" name="backdrop"/></Command>
		<Command cmd="cg"><Lang lang="eng" name="portrait"/></Command>
		<Command cmd="fadein"><Lang lang="eng" name="appear"/></Command>
	</Commands>
</ScriptStrings>
)";

// A new project changes some of these values and keeps others: NovelTitle, Width and displayFPS
// change, while lang, disableDebugLog and the Other element must come through as they are. Height
// is absent here, so the settings test also sees a value being added.
constexpr char kEditorSettings[] = R"(<?xml version="1.0"?>
<Quintaro>
	<Settings NovelTitle="Editor" lang="eng" EditorStringFile="strings.xml" CommandFile="Commands.xml" Width="640" disableDebugLog="true" logDuringSkip="false" displayFPS="true"/>
	<GameSettings vn_sysWindowMode="1"/>
	<Other keep="me"/>
</Quintaro>
)";

// ScriptList is the one value here that must not reach the project; Font and FontSize on either
// side of it must.
constexpr char kEditorDevSettings[] = R"(<?xml version="1.0"?>
<Quintaro>
	<EditorSettings Font="ipag.ttf" ScriptList="a.txt,b.txt" FontSize="14"/>
</Quintaro>
)";

// The whole start script as CreateNewProject must write it, compared byte for byte. The raw string
// opens with a line feed, and that empty first line is part of the expected file.
constexpr char kEnglishScript[] = R"(
script /Plugins/kmrui/_system/events.txt register
script /Plugins/kmrui/_system/menu.txt
script /Plugins/kmrui/_system/macros.txt

// A click, Enter or Space shows the rest of a line, then goes on.
keyDown l.click continueRead
keyDown enter continueRead
keyDown space continueRead
// S saves in slot 1 and L loads it; R goes back a line, as every line that
// waits for the reader keeps a rollback point. After a load or a rollback the
// engine turns drawing and input on again by itself (no event handler here).
keyDown s save 1
keyDown l load 1
keyDown r rollback
rollback_point_AutoAdd 1

~bg0 my_bg BG_01.png | .fadein my_bg 600 a3

// The dialogue window: a dark panel with a textbox on it. Positions are the
// top-left corners in pixels of the 1280 x 720 screen.
~textureCreateRect my_window_panel 1040 200 #202838
cg my_window_panel my_window_panel 120 490 9
textbox my_window 160 510 10 960 160 ipag.ttf 32
textWordWrap my_window true
useTextbox my_window

"This is my project!

~cg0 my_scg Extra_Ending_Slot_01.png 510 125 80 | .fadein my_scg 600 a3

"Yes, from here!

)";

// Differs from the English script in the two spoken lines alone; commands, names and the script's
// comments are the same. A change to the shared lines has to be made in all three constants.
constexpr char kJapaneseScript[] = R"(
script /Plugins/kmrui/_system/events.txt register
script /Plugins/kmrui/_system/menu.txt
script /Plugins/kmrui/_system/macros.txt

// A click, Enter or Space shows the rest of a line, then goes on.
keyDown l.click continueRead
keyDown enter continueRead
keyDown space continueRead
// S saves in slot 1 and L loads it; R goes back a line, as every line that
// waits for the reader keeps a rollback point. After a load or a rollback the
// engine turns drawing and input on again by itself (no event handler here).
keyDown s save 1
keyDown l load 1
keyDown r rollback
rollback_point_AutoAdd 1

~bg0 my_bg BG_01.png | .fadein my_bg 600 a3

// The dialogue window: a dark panel with a textbox on it. Positions are the
// top-left corners in pixels of the 1280 x 720 screen.
~textureCreateRect my_window_panel 1040 200 #202838
cg my_window_panel my_window_panel 120 490 9
textbox my_window 160 510 10 960 160 ipag.ttf 32
textWordWrap my_window true
useTextbox my_window

"この物語は今から始まる。

~cg0 my_scg Extra_Ending_Slot_01.png 510 125 80 | .fadein my_scg 600 a3

"そう、ここから！

)";

// The English script with the four names of kRenamingCommandFile put in. Only the name itself is
// swapped: ~bg0 becomes ~backdrop0 and .fadein becomes .appear, so prefix and number stay.
// Commands the file does not list, such as textbox, keep their usual name.
constexpr char kRenamedScript[] = R"(
call /Plugins/kmrui/_system/events.txt register
call /Plugins/kmrui/_system/menu.txt
call /Plugins/kmrui/_system/macros.txt

// A click, Enter or Space shows the rest of a line, then goes on.
keyDown l.click continueRead
keyDown enter continueRead
keyDown space continueRead
// S saves in slot 1 and L loads it; R goes back a line, as every line that
// waits for the reader keeps a rollback point. After a load or a rollback the
// engine turns drawing and input on again by itself (no event handler here).
keyDown s save 1
keyDown l load 1
keyDown r rollback
rollback_point_AutoAdd 1

~backdrop0 my_bg BG_01.png | .appear my_bg 600 a3

// The dialogue window: a dark panel with a textbox on it. Positions are the
// top-left corners in pixels of the 1280 x 720 screen.
~textureCreateRect my_window_panel 1040 200 #202838
portrait my_window_panel my_window_panel 120 490 9
textbox my_window 160 510 10 960 160 ipag.ttf 32
textWordWrap my_window true
useTextbox my_window

"This is my project!

~portrait0 my_scg Extra_Ending_Slot_01.png 510 125 80 | .appear my_scg 600 a3

"Yes, from here!

)";

// The pictures in the editor's plug-in are links to the shipped ones. The plug-in's copy skips
// links, so pictures that reach the project's Images/ can only have come from the editor's folder.
const std::set<std::string> kProjectTree = {
    "Config/", "Config/Commands.xml", "Config/strings.xml", "kesmar-editor", "kesmar-game", "settings.xml",
    "settings_dev.xml", "Data/", "Data/Fonts/", "Data/Fonts/ipag.ttf", "Data/encrypt_exclusions.txt",
    "Data/SaveData/", "Data/Screenshots/", "Data/Patch/", "Data/BGM/", "Data/Images/", "Data/Images/BG_01.png",
    "Data/Images/Extra_Ending_Slot_01.png", "Data/Movies/", "Data/Scripts/", "Data/Scripts/title.txt", "Data/SFX/",
    "Data/Shaders/", "Data/Voices/", "Data/Models/", "Data/Maps/", "Data/Plugins/", "Data/Plugins/kmrui/",
    "Data/Plugins/kmrui/_system/", "Data/Plugins/kmrui/_system/events.txt", "Data/Plugins/kmrui/_system/menu.txt",
    "Data/Plugins/kmrui/_system/macros.txt", "Data/Plugins/kmrui/sys2/",
};

const char* const kPictures[] = {"BG_01.png", "Extra_Ending_Slot_01.png"};

// Sets up a complete editor folder to make projects from, and drives the menu flow with hooks in
// place of the dialogs. The hooks write down what they were asked, so a test can check the
// questions as well as the project that results.
class NewProjectTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        LoadStrings(R"(<S nkey="actionNew_Project_select"><T lang="eng">Where?</T></S>
<S nkey="actionNew_Project_select_success"><T lang="eng">Made {}</T></S>
<S nkey="actionNew_Project_select_failure"><T lang="eng">Not made</T></S>
<S nkey="actionNew_Project"><T lang="eng">New Project</T></S>
<S nkey="actionNew_Project_name"><T lang="eng">Name?</T></S>
<S nkey="actionNew_Project_name_invalid"><T lang="eng">"{}" cannot be a project name</T></S>
<S nkey="actionNew_Project_open_failure"><T lang="eng">Start it yourself: {}</T></S>
)");
        MakeEditorFolder();
    }

    // The host is released while the window still exists, as the controller was given bare
    // pointers to it and its ui. window is null in tests that never trigger the menu, where reset
    // does nothing.
    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        EditorTest::TearDown();
    }

    // The editor's installation: the two programs, Config/, the settings, the fonts and the
    // template data.
    void MakeEditorFolder() {
        for (const char* program : {"kesmar-editor", "kesmar-game"}) {
            // Each program's text holds its own name, so a project that got the two mixed up would
            // fail the comparison.
            WriteText(ReadDir() / program, std::string("#!/bin/sh\necho ") + program + "\n");
            // The modes matter as well as the bytes: without the execute bits a copied program
            // could not be started. The tree test compares them.
            fs::permissions(ReadDir() / program, fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec | fs::perms::others_read |
                                                     fs::perms::others_exec);
        }
        WriteText(ReadDir() / "Config" / "Commands.xml", kRenamingCommandFile);
        WriteText(ReadDir() / "settings.xml", kEditorSettings);
        WriteText(ReadDir() / "settings_dev.xml", kEditorDevSettings);
        // After this the settings files are left in the read directory alone. remove does not mind
        // a file that is already gone, so the method can run again in the same test.
        fs::remove(WriteDir() / "settings.xml");
        fs::remove(WriteDir() / "settings_dev.xml");
        WriteText(DataDir() / "Fonts" / "ipag.ttf", "font");
        // Without an overwrite option this copy throws on a file that already exists, so a test
        // that calls the method again must empty DataDir() first.
        fs::copy(kTemplate / "Data", DataDir(), fs::copy_options::recursive);
        for (const char* picture : kPictures) {
            const fs::path inPlugin = DataDir() / "Plugins" / "kmrui" / "sys2" / picture;
            fs::remove(inPlugin);
            fs::create_symlink(kTemplate / "Data" / "Plugins" / "kmrui" / "sys2" / picture, inPlugin);
        }
        // The settings files are looked for anew, as by an editor started on this folder.
        NHelperXML::ResetCachedState();
    }

    // The blank, # and ? would be changed or cut off if the path were treated as a URL. The folder
    // is only named here: menu tests that pick it create it themselves, while CreateNewProject
    // makes the missing parents.
    fs::path Chosen() { return Log().Root() / "my #1? projects"; }
    std::wstring Project() { return Chosen().wstring() + L"/NewProject/"; }

    // Lists files and folders relative to folder, with a slash after folders. An empty folder such
    // as Data/BGM/ therefore shows up, and a file standing where a folder belongs makes a
    // difference.
    static std::set<std::string> Tree(const fs::path& folder) {
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            std::string path = entry.path().lexically_relative(folder).string();
            if (entry.is_directory()) path += "/";
            paths.insert(path);
        }
        return paths;
    }

    // Keeps document order, so comparing two lists also checks where a new attribute was added.
    static std::vector<std::pair<std::string, std::string>> Attributes(const pugi::xml_node& node) {
        std::vector<std::pair<std::string, std::string>> list;
        for (const pugi::xml_attribute& attribute : node.attributes()) {
            list.emplace_back(attribute.name(), attribute.value());
        }
        return list;
    }

    // The catalog the engine builds from the editor's command file.
    static std::shared_ptr<const CommandCatalog> RenamingCatalog() {
        // The command manager lives for this call only: Init has to come before FromEngine, and
        // the returned catalog is used after the manager is gone. The check is an EXPECT because
        // ASSERT works only in functions that return void.
        kmr::CCommandMgr::CreateInstance();
        EXPECT_TRUE(kmr::CCommandMgr::GetInstance().Init());
        auto catalog = CommandCatalog::FromEngine();
        kmr::CCommandMgr::DestroyInstance();
        return catalog;
    }

    // The menu flow with the name box answering `name` and the picker answering `chosen`.
    void TriggerNewProject(const QString& chosen, const QString& name = QStringLiteral("NewProject")) {
        // One window serves the whole test, so a second call runs the flow again in the same
        // editor. The hooks are set anew each time, with the new answers.
        if (!window) {
            window = std::make_unique<MainWindow>();
            MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
        }
        // name and chosen are captured by value because the hooks stay installed after this method
        // returns.
        Dialogs().getText = [this, name](QWidget*, const QString&, const QString&, const QString& text) {
            proposedNames.push_back(text);
            return name;
        };
        Dialogs().startDetached = [this](const QString& program, const QStringList& arguments, const QString& folder) {
            started.push_back({program, arguments, folder, boxes.size()});
            return startResult;
        };
        Dialogs().getExistingDirectory = [this, chosen](QWidget* parent, const QString& caption, const QString& dir) {
            pickers.push_back({parent, caption, dir});
            return chosen;
        };
        // Reports success straight away, so a flow that opened an address would go on; the tests
        // that look at opened expect it to stay empty.
        Dialogs().openUrl = [this](const QUrl& url, const EditorDialogs::OpenDone& done) {
            opened.push_back(url);
            done(true);
        };
        // The flow runs inside trigger(), so the records are complete when this returns and a test
        // can check them at once.
        window->ui->actionNew_Project->trigger();
    }

    struct Picker {
        QWidget* parent;
        QString caption;
        QString dir;
    };
    struct Started {
        QString program;
        QStringList arguments;
        QString folder;
        // The boxes shown before the start.
        std::size_t boxesBefore = 0;
    };
    std::vector<Picker> pickers;
    std::vector<QString> proposedNames;
    std::vector<Started> started;
    // What startDetached answers; set to false before the trigger to play an editor that cannot
    // start.
    bool startResult = true;
    std::vector<QUrl> opened;
    std::unique_ptr<MainWindow> window;
};

TEST_F(NewProjectTest, MakesTheProjectTreeFromTheEditorFolder) {
    ASSERT_TRUE(CreateNewProject(Project()));

    const fs::path project = Project();
    // Comparing the sets finds extra files as well as missing ones. sys2/ is expected without
    // content, as both pictures in it are links in the editor folder.
    EXPECT_EQ(Tree(project), kProjectTree);
    for (const char* program : {"kesmar-editor", "kesmar-game"}) {
        EXPECT_EQ(ReadText(project / program), ReadText(ReadDir() / program));
        EXPECT_EQ(fs::status(project / program).permissions(), fs::status(ReadDir() / program).permissions())
            << program;
    }
    for (const char* picture : kPictures) {
        EXPECT_EQ(ReadText(project / "Data" / "Images" / picture),
                  ReadText(kTemplate / "Data" / "Plugins" / "kmrui" / "sys2" / picture))
            << picture;
    }
    for (const char* script : {"events.txt", "menu.txt", "macros.txt"}) {
        EXPECT_EQ(ReadText(project / "Data" / "Plugins" / "kmrui" / "_system" / script),
                  ReadText(kTemplate / "Data" / "Plugins" / "kmrui" / "_system" / script));
    }
    EXPECT_EQ(ReadText(project / "Data" / "encrypt_exclusions.txt"),
              ReadText(kTemplate / "Data" / "encrypt_exclusions.txt"));
    EXPECT_TRUE(Log().Contains(L"\n-------------------------------\ncreating new project folder: " + Project()));
    EXPECT_EQ(CountFailedChecks(), 0);
}

// The browser player's template goes along when the editor has it, so the new project publishes
// for the browser wherever its editor did.
TEST_F(NewProjectTest, TheBrowserTemplateGoesAlongWhenTheEditorHasIt) {
    for (const char* file : {"index.html", "kmr.js", "kmr.wasm"}) {
        WriteText(ReadDir() / "_export" / "webgl" / file, std::string("the template's ") + file);
    }
    ASSERT_TRUE(CreateNewProject(Project()));
    // The usual tree plus these five entries and nothing else; the tests without _export show that
    // its absence is no error.
    std::set<std::string> expected = kProjectTree;
    for (const char* path : {"_export/", "_export/webgl/", "_export/webgl/index.html", "_export/webgl/kmr.js",
                             "_export/webgl/kmr.wasm"}) {
        expected.insert(path);
    }
    EXPECT_EQ(Tree(Project()), expected);
    EXPECT_EQ(ReadText(fs::path(Project()) / "_export" / "webgl" / "kmr.wasm"), "the template's kmr.wasm");
}

// The help pages the editor has go along, so the new project's own editor can open them.
TEST_F(NewProjectTest, TheEditorsHelpPagesGoAlong) {
    WriteText(ReadDir() / "FirstNovel.md", "# Writing your first novel\n");
    WriteText(ReadDir() / "README.md", "# Kesmar\n");
    ASSERT_TRUE(CreateNewProject(Project()));
    const fs::path project = Project();
    EXPECT_EQ(ReadText(project / "FirstNovel.md"), "# Writing your first novel\n");
    EXPECT_EQ(ReadText(project / "README.md"), "# Kesmar\n");
    // The editor folder has no such page here, and the creation still succeeds: a missing help
    // page is left out without failing.
    EXPECT_FALSE(fs::exists(project / "CommandReference.html"));
}

// The editor's frame-rate switch is on; the new game's title shows neither frame rate nor memory.
TEST_F(NewProjectTest, SettingsTakeTheNewValuesAndKeepTheEditorsOwn) {
    ASSERT_TRUE(CreateNewProject(Project()));

    const fs::path project = Project();
    pugi::xml_document settings;
    ASSERT_TRUE(settings.load_file((project / "settings.xml").c_str()));
    const pugi::xml_node root = settings.child("Quintaro");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The order shows how the values are written: an attribute the editor has is changed in place,
    // as Width from 640 to 1280 and displayFPS from true to false, and a new one goes to the end,
    // as Height. Without a name given, MyWorld serves as title and as project folder.
    EXPECT_EQ(Attributes(root.child("Settings")),
              (Pairs{{"NovelTitle", "MyWorld"}, {"lang", "eng"}, {"EditorStringFile", "strings.xml"},
                     {"CommandFile", "Commands.xml"}, {"Width", "1280"}, {"disableDebugLog", "true"},
                     {"logDuringSkip", "false"}, {"displayFPS", "false"}, {"Height", "720"},
                     {"sysProjectFolder", "MyWorld"}, {"InitialScript", "title.txt"}, {"Icon", ""},
                     {"displayRAM", "false"}}));
    EXPECT_EQ(Attributes(root.child("GameSettings")),
              (Pairs{{"vn_sysWindowMode", "1"}, {"vn_win_width", "1280"}, {"vn_win_height", "720"}}));
    EXPECT_EQ(Attributes(root.child("Other")), (Pairs{{"keep", "me"}}));

    // The editor's own list of open scripts stays behind: the project's editor starts on the
    // project's start script.
    pugi::xml_document dev;
    ASSERT_TRUE(dev.load_file((project / "settings_dev.xml").c_str()));
    EXPECT_EQ(Attributes(dev.child("Quintaro").child("EditorSettings")),
              (Pairs{{"Font", "ipag.ttf"}, {"FontSize", "14"}}));

    // One tab per level; the editor's own files are untouched.
    EXPECT_NE(ReadText(project / "settings.xml").find("\n\t<Settings "), std::string::npos);
    EXPECT_EQ(ReadText(ReadDir() / "settings.xml"), kEditorSettings);
    EXPECT_EQ(ReadText(ReadDir() / "settings_dev.xml"), kEditorDevSettings);
}

TEST_F(NewProjectTest, StartScriptInTheEditorsLanguageWithTheCurrentCommandNames) {
    const auto renamed = RenamingCatalog();
    ASSERT_EQ(renamed->Name(kmr::CommandId::bg), L"backdrop");
    struct Case {
        const char* name;
        const wchar_t* language;  // of the string table; null: the catalog overload
        const char* expected;
    };
    // The three language cases expect the usual command names although the editor's command file
    // renames four of them; the new names come in with the catalog that the last case passes. A
    // null language selects that overload.
    const Case cases[] = {
        {"english", L"eng", kEnglishScript},
        {"japanese", L"jap", kJapaneseScript},
        {"only exactly jap is Japanese", L"Jap", kEnglishScript},
        {"renamed commands", nullptr, kRenamedScript},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring project = Log().Root().wstring() + L"/p" + std::to_wstring(++number) + L"/";
        if (c.language) {
            Strings()._lang = c.language;
            ASSERT_TRUE(CreateNewProject(project));
        } else {
            ASSERT_TRUE(CreateNewProject(project, renamed.get(), false));
        }
        EXPECT_EQ(ReadText(fs::path(project) / "Data" / "Scripts" / "title.txt"), c.expected);
    }
    // Line feeds only, no byte-order mark.
    const std::string script = kEnglishScript;
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_EQ(script.front(), '\n');
}

TEST_F(NewProjectTest, CreationLogsTheFolderOrFileThatFailed) {
    struct Case {
        const char* name;
        const char* blocker;  // a file, or a folder with a "/", in the way
        std::wstring logged;  // after the project folder
    };
    // The {} stands for the project folder and is filled in below. The log is searched for a part
    // of its text, so whatever follows the colon in the first two messages is left open.
    const Case cases[] = {
        {"project folder", "", L"could not create '{}Data/': "},
        {"resource folder", "Data/Images", L"could not create '{}Data/Images/': "},
        {"settings file", "settings.xml/", L"could not save '{}settings.xml'"},
        {"start script", "Data/Scripts/title.txt/", L"failed to create start script: '{}Data/Scripts/title.txt'"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Log().Root() / ("p" + std::to_string(++number));
        std::wstring project = folder.wstring() + L"/";
        const std::string blocker = c.blocker;
        // An empty blocker puts a file at the project folder's own path, so the Data folder below
        // it is the first thing that cannot be made.
        if (blocker.empty()) {
            WriteText(folder, "a file where the project goes");
        } else if (blocker.back() == '/') {
            // A folder where a file belongs blocks the writing, and the one inside keeps it from
            // being removed as an empty folder.
            fs::create_directories(folder / blocker / "inside");
        } else {
            WriteText(folder / blocker, "a file where a folder goes");
        }
        Log().Clear();

        EXPECT_FALSE(CreateNewProject(project));

        const std::wstring logged = NHelper::ReplaceAll(c.logged, L"{}", project);
        EXPECT_TRUE(Log().Contains(logged)) << NHelper::WStringToUtf8(Log().Text());
    }
}

TEST_F(NewProjectTest, FreeFolderNames) {
    const std::wstring chosen = Chosen().wstring();
    // Works for a folder that does not exist yet, as Chosen() has not been created here.
    EXPECT_EQ(FreeNewProjectFolder(chosen), chosen + L"/NewProject/");
    fs::create_directories(Chosen() / "NewProject");
    fs::create_directories(Chosen() / "NewProject3");
    // The first free number is taken, not the one after the highest: 2 is free although 3 is in
    // use. The call only names the folder, which is why the link below can still take that name.
    EXPECT_EQ(FreeNewProjectFolder(chosen), chosen + L"/NewProject2/");
    // A dangling link holds its name too.
    fs::create_symlink(Chosen() / "nowhere", Chosen() / "NewProject2");
    // 2 is held by the link and 3 by a folder, so 4 is next. A plain exists test follows the link
    // to its missing target and would offer 2 again.
    EXPECT_EQ(FreeNewProjectFolder(chosen), chosen + L"/NewProject4/");
}

TEST_F(NewProjectTest, MenuCancelledMakesNothing) {
    // A null string from the picker stands for a cancel. The flow has asked for the name by then,
    // which alone creates nothing.
    TriggerNewProject(QString());

    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].parent, nullptr);
    EXPECT_EQ(pickers[0].caption, QStringLiteral("Where?"));
    EXPECT_EQ(pickers[0].dir, QString::fromStdWString(NewProjectStartFolder()));
    EXPECT_TRUE(QFileInfo(pickers[0].dir).isDir()) << pickers[0].dir.toStdString();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(Log().Contains(L"creating new project folder"));
}

// The chooser never starts in a folder that is not there: without a desktop folder it starts in
// the home folder.
TEST_F(NewProjectTest, TheFolderChooserStartsOnTheDesktopOrElseAtHome) {
    const QByteArray home = qgetenv("HOME");
    // An unset variable reads as an empty one, so whether it was set is kept apart in order to
    // restore it exactly.
    const bool configSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const fs::path fakeHome = Log().Root() / "home";
    // An empty config folder keeps the user's own folder settings out, which could name another
    // desktop.
    fs::create_directories(fakeHome / "config");
    qputenv("HOME", QByteArray::fromStdString(fakeHome.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((fakeHome / "config").string()));
    const std::wstring desktop = (fakeHome / "Desktop").wstring();
    // Qt names the desktop folder even though it does not exist yet, so its answer alone does not
    // show that the chooser can start there.
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdWString(), desktop);
    EXPECT_EQ(NewProjectStartFolder(), fakeHome.wstring());
    fs::create_directories(fakeHome / "Desktop");
    EXPECT_EQ(NewProjectStartFolder(), desktop);
    // Puts the environment back for the tests that follow. The checks above are EXPECT and not
    // ASSERT, so a failed one does not skip this.
    qputenv("HOME", home);
    if (configSet) {
        qputenv("XDG_CONFIG_HOME", config);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(NewProjectTest, MenuMakesProjectsOneAfterAnother) {
    fs::create_directories(Chosen());
    // The name box answers NewProject both times; in the second turn that folder is taken, so the
    // project goes to NewProject2.
    for (const wchar_t* name : {L"NewProject", L"NewProject2"}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(name));
        boxes.clear();
        opened.clear();
        started.clear();
        TriggerNewProject(QString::fromStdWString(Chosen().wstring()));

        const std::wstring project = Chosen().wstring() + L"/" + name + L"/";
        EXPECT_TRUE(fs::exists(fs::path(project) / "Data" / "Scripts" / "title.txt"));
        // The project's own editor starts in its folder; "#" and "?" stay part of its name.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].program.toStdWString(), project + L"kesmar-editor");
        EXPECT_TRUE(started[0].arguments.isEmpty());
        EXPECT_EQ(started[0].folder.toStdWString(), project);
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(boxes.size(), 1u);
        // Shown before the new editor's window could cover it.
        EXPECT_EQ(started[0].boxesBefore, 1u);
        // The box text is HTML, so the path has to be looked for in its escaped form.
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdWString(L"Made " + project).toHtmlEscaped()))
            << boxes[0].text.toStdString();
    }
    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(Chosen())) made.insert(entry.path().filename().string());
    EXPECT_EQ(made, (std::set<std::string>{"NewProject", "NewProject2"}));
}

TEST_F(NewProjectTest, MenuReportsAFailedCreation) {
    struct Case {
        const char* name;
        fs::path removed;
        std::wstring logged;
    };
    const Case cases[] = {
        {"editor settings missing", ReadDir() / "settings.xml",
         L"could not load the editor's settings file: '" + (ReadDir() / "settings.xml").wstring() + L"'"},
        {"editor settings_dev missing", ReadDir() / "settings_dev.xml",
         L"could not load the editor's settings file: '" + (ReadDir() / "settings_dev.xml").wstring() + L"'"},
        {"template folder missing", DataDir() / "Plugins" / "kmrui",
         L"source path does not exist: " + ReadDir().wstring() + L"/Data/Plugins/kmrui/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Chosen());
        fs::create_directories(Chosen());
        // The data folder goes before MakeEditorFolder, whose copy does not overwrite, and the
        // row's own file or folder goes after it, or it would be put back.
        fs::remove_all(DataDir());
        MakeEditorFolder();
        fs::remove_all(c.removed);
        boxes.clear();
        opened.clear();
        Log().Clear();

        TriggerNewProject(QString::fromStdWString(Chosen().wstring()));

        EXPECT_TRUE(Log().Contains(c.logged)) << NHelper::WStringToUtf8(Log().Text());
        // An error of the creation, not a failed check of the settings look-up.
        EXPECT_FALSE(Log().Contains(L"getConfigFile_filepath_actual"));
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(started.empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Not made<br>"))) << boxes[0].text.toStdString();
        // A failed creation leaves no settings_dev.xml in the project, not even in the last row,
        // where the editor's own file is there to be read.
        EXPECT_FALSE(fs::exists(Chosen() / "NewProject" / "settings_dev.xml"));
    }
}

TEST_F(NewProjectTest, MenuAsksTheNameWhichTitlesTheProjectAndNamesItsFolder) {
    fs::create_directories(Chosen());
    // The blanks at both ends are dropped and the one inside stays: folder, title and
    // sysProjectFolder all become Moon Tale.
    TriggerNewProject(QString::fromStdWString(Chosen().wstring()), QStringLiteral("  Moon Tale  "));

    ASSERT_EQ(proposedNames.size(), 1u);
    // The box proposes the same name that CreateNewProject uses when it is given none.
    EXPECT_EQ(proposedNames[0], QStringLiteral("MyWorld"));
    const fs::path project = Chosen() / "Moon Tale";
    ASSERT_TRUE(fs::exists(project / "Data" / "Scripts" / "title.txt"));
    pugi::xml_document settings;
    ASSERT_TRUE(settings.load_file((project / "settings.xml").c_str()));
    const pugi::xml_node values = settings.child("Quintaro").child("Settings");
    EXPECT_STREQ(values.attribute("NovelTitle").value(), "Moon Tale");
    EXPECT_STREQ(values.attribute("sysProjectFolder").value(), "Moon Tale");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].folder.toStdWString(), project.wstring() + L"/");
}

TEST_F(NewProjectTest, MenuRefusesANameThatIsNoPlainFolderName) {
    // Refused are path separators of either kind, a leading dot, the characters : and ?, a control
    // character, and too great a length, here 73 characters.
    const char* const refused[] = {"../up", "a/b", "a\\b", ".hidden", "x:y", "why?", "tab\there",
                                   "a name that goes on and on for far more than sixty-four characters in all"};
    fs::create_directories(Chosen());
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        boxes.clear();
        pickers.clear();
        TriggerNewProject(QString::fromStdWString(Chosen().wstring()), QString::fromUtf8(name));
        // The name is checked before the folder is asked for, so a refusal ends the flow with its
        // one box.
        EXPECT_TRUE(pickers.empty());
        EXPECT_TRUE(started.empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("cannot be a project name"))) << boxes[0].text.toStdString();
    }
    EXPECT_TRUE(fs::is_empty(Chosen()));
    // A blank or dot inside, brackets and letters of other scripts are accepted, so the check must
    // not be narrowed to plain ASCII.
    for (const wchar_t* name : {L"MyWorld", L"Moon Tale", L"月の物語", L"v1.2 (draft)"}) {
        EXPECT_TRUE(IsProjectName(name)) << NHelper::WStringToUtf8(name);
    }
}

TEST_F(NewProjectTest, MenuSaysWhereTheProjectIsWhenItsEditorCannotStart) {
    fs::create_directories(Chosen());
    startResult = false;
    TriggerNewProject(QString::fromStdWString(Chosen().wstring()));

    ASSERT_EQ(started.size(), 1u);
    // The project was made: that is said first, then what failed.
    ASSERT_EQ(boxes.size(), 2u);
    // The box gives the program's full path, so that the user can start it by hand.
    EXPECT_TRUE(boxes[1].text.contains(QString::fromStdWString(Project() + L"kesmar-editor").toHtmlEscaped()))
        << boxes[1].text.toStdString();
}

} // namespace
} // namespace KmrEditor::test

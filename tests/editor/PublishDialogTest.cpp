// The publish dialog on a stand-in editor folder (the read directory): the stored destination,
// the publish folder's name, the Linux game folder, the patch, and a build on the worker.

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/PublishDialog.h"
#include "editor/PublishDialogForm.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"

namespace KmrEditor::test {
namespace {

// Publishes into a folder and reads what the published game would read, with a stream loader
// opened on that folder (the editor's is put back afterwards).
struct PublishedReader {
    static std::map<std::wstring, std::string> Load(const fs::path& game, const fs::path& editorRead,
                                                    const fs::path& editorWrite,
                                                    const std::vector<std::wstring>& paths) {
        // The log is created on a loader (see the end of this method), so it goes down before the
        // loader and comes back after it.
        kmr::CLogMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
        std::map<std::wstring, std::string> loaded;
        {
            kmr::CStreamLoadMgr& loader = kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
            // The game folder takes the place of the read folder, and both folders get the
            // trailing slash that wstring() leaves out. EXPECT does not leave the method, so the
            // editor's instances are put back even after a failed Init.
            EXPECT_TRUE(loader.Init(game.wstring() + L"/", editorWrite.wstring() + L"/"));
            for (const std::wstring& path : paths) {
                const auto stream = loader.load_stream(kmr::NFilepath(path), kmr::kLocationData);
                loaded[path] = stream ? stream->GetData() : "<none>";
            }
            kmr::CStreamLoadMgr::DestroyInstance();
        }
        kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        kmr::CStreamLoadMgr::GetInstance().Init(editorRead.wstring() + L"/", editorWrite.wstring() + L"/");
        kmr::CLogMgr::CreateInstance(kmr::CStreamLoadMgr::GetInstance());
        // Settings cached so far may stem from another set of files; after the reset they are read
        // again through the restored loader.
        NHelperXML::ResetCachedState();
        return loaded;
    }
};

// Runs the event loop until the dialog's build has ended (or a minute has passed).
void WaitForDeploy(PublishDialog& dialog) {
    // The 20 caps one round in milliseconds; the call returns earlier when nothing is pending, so
    // the loop keeps asking IsDeploying(). A timeout is not reported here: the caller's own checks
    // on the message, the bar or the files have to show it.
    QElapsedTimer timer;
    timer.start();
    while (dialog.IsDeploying() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Events still queued when the flag falls are handled in this extra round, because the tests
    // read the message, the bar and the opened folder right after the return.
    QCoreApplication::processEvents();
}

// The files and folders below a folder ("x/" for a folder), with each file's content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    // The sorted map makes two snapshots comparable with ==, although the directory iterator
    // promises no order. Names and bytes count, permissions and times do not. The folder has to
    // exist, since the iterator throws otherwise.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).string();
        if (entry.is_directory()) {
            tree[path + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// Many texts repeat their own key, so a test can tell from a label which key the dialog looked up.
// The others carry what a test checks: "{}" is where the dialog puts its argument, and
// "&lt;here&gt;" reaches the dialog as "<here>" once the XML is read, which shows whether it is
// escaped again for the rich-text label.
constexpr char kStrings[] = R"(<S nkey="menuNovelDistrTitle"><T lang="eng">Publish</T></S>
<S nkey="menuNovelDistrAction_started"><T lang="eng">started</T></S>
<S nkey="menuNovelDistrAction_success"><T lang="eng">success</T></S>
<S nkey="menuNovelDistrAction_failure"><T lang="eng">failure</T></S>
<S nkey="menuNovelDistrPatchAction_limited"><T lang="eng">only:{}</T></S>
<S nkey="menuNovelDistr_folder_name_refused"><T lang="eng">not a folder name: '{}'</T></S>
<S nkey="menuNovelDistr_folder_inside_project"><T lang="eng">inside the project: {}</T></S>
<S nkey="menuNovelDistrReferenceTxt2"><T lang="eng">guide &lt;here&gt;</T></S>
<S nkey="menuNovelDistrDir"><T lang="eng">menuNovelDistrDir</T></S>
<S nkey="menuNovelDistrNote"><T lang="eng">menuNovelDistrNote</T></S>
<S nkey="menuNovelDistrNoteBrowser"><T lang="eng">menuNovelDistrNoteBrowser</T></S>
<S nkey="menuNovelDistrMethod"><T lang="eng">menuNovelDistrMethod</T></S>
<S nkey="menuNovelDistrProg"><T lang="eng">menuNovelDistrProg</T></S>
<S nkey="menuNovelDistrStart"><T lang="eng">menuNovelDistrStart</T></S>
<S nkey="menuNovelDistrPatchStart"><T lang="eng">menuNovelDistrPatchStart</T></S>
<S nkey="menuNovelDistrLicenseTxt"><T lang="eng">menuNovelDistrLicenseTxt</T></S>
<S nkey="menuNovelDistrReferenceTxt1"><T lang="eng">menuNovelDistrReferenceTxt1</T></S>
)";

// Without a DistributeDestDir this is the state of a first start, so the dialog has to propose a
// folder itself. The browser tests depend on the font named here: ipag.ttf belongs to the editor
// and has to stay out of the published novel.
constexpr char kDevSettings[] = R"(<?xml version="1.0"?>
<Quintaro>
	<EditorSettings Font="ipag.ttf"/>
</Quintaro>
)";

// Folder names below Data/Patch for the patch test, which creates them all, two of them, or none.
const char* const kResourceFolders[] = {"BGM",     "Fonts",  "Images", "Movies", "Scripts", "SFX",
                                        "Shaders", "Voices", "Models", "Maps",   "Plugins"};

// Fixture whose read directory plays the editor's installation and whose write directory receives
// what the dialog saves. The dialog is built at the first Dialog() or Form() call, so a test that
// changes settings or files the constructor looks at must do so before that call.
class PublishDialogTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        LoadStrings(kStrings);
        MakeEditorFolder(R"(sysProjectFolder="MyNovel")");
        // Replaces the opening of a link or folder by a record in opened, so no outside program
        // starts. done(true) answers at once, as if the opening had worked.
        Dialogs().openUrl = [this](const QUrl& url, const EditorDialogs::OpenDone& done) {
            opened.push_back(url);
            done(true);
        };
    }

    void TearDown() override {
        // The dialog goes before the host it works with, and the window stays until after
        // ReleaseEditorHost() because the menu test hands its raw pointer to MainWindowCtrl. The
        // base comes last.
        dialog.reset();
        ReleaseEditorHost();
        window.reset();
        EditorTest::TearDown();
    }

    // The editor's installation with the project: the player, Config/ (with an editor-only
    // settings_dev.xml that must never ship), the settings and two resources.
    void MakeEditorFolder(const std::string& settings) {
        WriteText(ReadDir() / "kesmar-game", "#!/bin/sh\necho the player\n");
        // Sets exactly rwxr-xr-x. The publish test checks that the owner's execute bit survives
        // the copy into the game folder.
        fs::permissions(ReadDir() / "kesmar-game", fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec);
        WriteText(ReadDir() / "Config" / "Commands.xml", "<ScriptStrings/>\n");
        WriteText(ReadDir() / "Config" / "settings_dev.xml", kDevSettings);
        WriteProjectSettings(settings);
        WriteText(ReadDir() / "settings_dev.xml", kDevSettings);
        // StoredDestination() recognises "nothing saved" by the absence of this file, so a copy
        // from an earlier save has to go.
        fs::remove(WriteDir() / "settings_dev.xml");
        WriteText(DataDir() / "Scripts" / "start.txt", "SystemLog \"hello\"\n");
        WriteText(DataDir() / "Images" / "bg.png", std::string(300, 'p'));
        // The files have just changed underneath the XML helper; without the reset it could go on
        // answering from what it read before.
        NHelperXML::ResetCachedState();
    }

    // The attributes are pasted unchanged into the Settings element, so they must be well-formed
    // XML attribute text. Removing the write directory's copy and resetting the cache makes the
    // next read see the new values, which lets one test go through many settings in a loop.
    void WriteProjectSettings(const std::string& attributes) {
        WriteText(ReadDir() / "settings.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings lang=\"eng\" EditorStringFile=\"strings.xml\" "
                  "disableDebugLog=\"true\" logDuringSkip=\"false\" " +
                      attributes + "/>\n\t<GameSettings/>\n</Quintaro>\n");
        fs::remove(WriteDir() / "settings.xml");
        NHelperXML::ResetCachedState();
    }

    // Resetting dialog and calling this again plays closing and reopening the dialog, with the new
    // one reading what the old one stored.
    PublishDialog& Dialog() {
        if (!dialog) dialog = std::make_unique<PublishDialog>();
        return *dialog;
    }
    Ui_PublishDialog& Form() { return Dialog().Form(); }

    fs::path Destination() { return Log().Root() / "published"; }
    fs::path Game() { return Destination() / "MyNovel"; }
    // Spelled as get_deploy_folder returns it, with a slash at the end, because the tests compare
    // it as text with log lines and with the opened folder. Game() is the same folder as a path.
    std::wstring GameFolder() { return Destination().wstring() + L"/MyNovel/"; }

    // Publishes into the destination and waits for the end; the bar's values on the way.
    std::vector<int> Publish(const fs::path& destination) {
        // Goes through the text field and the button as a user would. The returned values are
        // those the bar changed to: setting it to the value it already has emits no signal and
        // leaves no entry.
        Form().txtDestDirectory->setText(QString::fromStdWString(destination.wstring()));
        std::vector<int> values;
        QObject::connect(Form().distrProgressBar, &QProgressBar::valueChanged, Form().distrProgressBar,
                         [&values](int value) { values.push_back(value); });
        Form().btn_publish_work->click();
        WaitForDeploy(Dialog());
        // The lambda refers to the local vector, so the connection must end before the return; a
        // later change of the bar would write into a vector that is gone. The null receiver
        // disconnects everything attached to this signal of the bar, not just the lambda.
        QObject::disconnect(Form().distrProgressBar, &QProgressBar::valueChanged, nullptr, nullptr);
        return values;
    }

    // What settings_dev.xml holds as "DistributeDestDir" after a save (none when not saved).
    std::string StoredDestination() {
        pugi::xml_document doc;
        if (!doc.load_file((WriteDir() / "settings_dev.xml").c_str())) return "<not saved>";
        const pugi::xml_attribute stored = doc.child("Quintaro").child("EditorSettings").attribute("DistributeDestDir");
        return stored ? stored.value() : "<none>";
    }

    // The desktop folder, or the home folder on a machine without one.
    static std::string Desktop() {
        // Qt names a desktop location even where no such folder exists, hence the isDir() test.
        // The result depends on the environment, so it is worked out at each call and not kept.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        return (QFileInfo(desktop).isDir() ? desktop : QDir::homePath()).toStdString();
    }

    // Filled by the openUrl hook from SetUp in the order of the calls; tests that publish
    // repeatedly clear it or look at the first entry.
    std::vector<QUrl> opened;
    std::unique_ptr<PublishDialog> dialog;
    std::unique_ptr<MainWindow> window;
};

TEST_F(PublishDialogTest, DestinationComesFromTheStoredFolderOrTheDesktop) {
    const fs::path kept = Log().Root() / "kept";
    fs::create_directories(kept);
    struct Case {
        const char* name;
        std::string devSettings;
        std::string shown;
        std::string stored;  // in the saved settings_dev.xml
    };
    // The dialog saves when it has to propose a folder and has somewhere to put it. A stored
    // folder that exists is shown and nothing is written. One that is gone gives way to the
    // desktop, which is then saved. Without an EditorSettings element the desktop is shown but not
    // saved.
    const Case cases[] = {
        {"fresh file", kDevSettings, Desktop(), Desktop()},
        {"stored folder exists", "<Quintaro><EditorSettings DistributeDestDir=\"" + kept.string() + "\"/></Quintaro>",
         kept.string(), "<not saved>"},
        {"stored folder gone",
         "<Quintaro><EditorSettings DistributeDestDir=\"" + (Log().Root() / "gone").string() + "\"/></Quintaro>",
         Desktop(), Desktop()},
        {"no EditorSettings", "<Quintaro><Other/></Quintaro>", Desktop(), "<not saved>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(ReadDir() / "settings_dev.xml", c.devSettings);
        fs::remove(WriteDir() / "settings_dev.xml");
        NHelperXML::ResetCachedState();

        // A dialog of its own for each case, not the fixture's shared one, because the stored
        // folder is read while the dialog is built.
        PublishDialog shown;
        EXPECT_EQ(shown.Form().txtDestDirectory->text().toStdString(), c.shown);
        EXPECT_EQ(StoredDestination(), c.stored);
    }
    // None of the inputs may count as a failed check, not even the file without EditorSettings or
    // the folder that is gone.
    EXPECT_EQ(CountFailedChecks(), 0) << NHelper::WStringToUtf8(Log().Text());
}

// Many Linux homes have no desktop folder: the home folder is proposed then, never a folder
// that is not there.
TEST_F(PublishDialogTest, WithoutADesktopFolderTheHomeFolderIsProposed) {
    const QByteArray home = qgetenv("HOME");
    // qgetenv gives a null array for a variable that is not set, which differs from an empty one.
    // The restoring code below uses that to choose between setting and unsetting it.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const fs::path fakeHome = Log().Root() / "home";
    fs::create_directories(fakeHome);
    qputenv("HOME", QByteArray::fromStdString(fakeHome.string()));
    // On Linux Qt also looks in the configuration folder for a file naming the user's folders.
    // Pointing it below the made-up home keeps the machine's own desktop entry out of the result.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((fakeHome / ".config").string()));
    std::string shown[2];
    // Two rounds over the same steps: the Desktop folder is created at the end of the first, so
    // the first dialog finds none and the second finds it. The creation in the second round has no
    // effect.
    for (std::string& text : shown) {
        WriteText(ReadDir() / "settings_dev.xml", kDevSettings);
        fs::remove(WriteDir() / "settings_dev.xml");
        NHelperXML::ResetCachedState();
        PublishDialog dialogShown;
        text = dialogShown.Form().txtDestDirectory->text().toStdString();
        fs::create_directories(fakeHome / "Desktop");
    }
    // The environment belongs to the whole process, and later tests work out Desktop() from it, so
    // it is put back before anything is checked.
    qputenv("HOME", home);
    if (config.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", config);
    }
    EXPECT_EQ(shown[0], fakeHome.string());
    EXPECT_EQ(shown[1], (fakeHome / "Desktop").string());
}

TEST_F(PublishDialogTest, FormShowsTheExportTypesAndAGuideLinkThatOpensOnlyTheStagedGuide) {
    EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Publish"));
    ASSERT_EQ(Form().export_type->count(), 2);
    EXPECT_EQ(Form().export_type->itemText(0), QStringLiteral("linux (c++)"));
    EXPECT_EQ(Form().export_type->itemText(1), QStringLiteral("browser"));
    EXPECT_EQ(Form().distrProgressBar->minimum(), 0);
    EXPECT_EQ(Form().distrProgressBar->maximum(), 100);
    // The note describes the folder of the chosen type.
    EXPECT_EQ(Form().menuNovelDistrNote->text(), QStringLiteral("menuNovelDistrNote"));
    Form().export_type->setCurrentIndex(1);
    EXPECT_EQ(Form().menuNovelDistrNote->text(), QStringLiteral("menuNovelDistrNoteBrowser"));
    Form().export_type->setCurrentIndex(0);
    EXPECT_EQ(Form().menuNovelDistrNote->text(), QStringLiteral("menuNovelDistrNote"));
    // With openExternalLinks on, QLabel would open links itself and not emit linkActivated, and
    // the dialog could not decide which link to follow.
    EXPECT_FALSE(Form().menuNovelDistrReferenceTxt2->openExternalLinks());
    // The string table's text is "guide <here>" once parsed. It has to be escaped again, because
    // the rich-text label would take <here> for a tag and drop it.
    EXPECT_TRUE(Form().menuNovelDistrReferenceTxt2->text().contains(QStringLiteral("guide &lt;here&gt;")));

    EXPECT_TRUE(Form().menuNovelDistrReferenceTxt2->text().contains(QStringLiteral("href=\"Publishing.md\"")));

    // Anything but the guide's own name is ignored; the guide opens beside the editor.
    emit Form().menuNovelDistrReferenceTxt2->linkActivated(QStringLiteral("file:///etc/passwd"));
    emit Form().menuNovelDistrReferenceTxt2->linkActivated(QStringLiteral("https://help.invalid/guide"));
    EXPECT_TRUE(opened.empty());
    WriteText(ReadDir() / "Publishing.md", "# Publishing\n");
    emit Form().menuNovelDistrReferenceTxt2->linkActivated(QStringLiteral("Publishing.md"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    // Both sides are normalised first, so doubled slashes or links within the path do not make one
    // file look like two.
    EXPECT_EQ(fs::weakly_canonical(opened[0].toLocalFile().toStdString()), fs::weakly_canonical(ReadDir() / "Publishing.md"));
}

// The folder browsed to is kept at once; a typed one once it is published to.
TEST_F(PublishDialogTest, BrowseStoresTheFolderATypedOneOncePublishedTo) {
    const fs::path chosen = Log().Root() / "chosen";
    fs::create_directories(chosen);
    std::vector<QString> startFolders;
    QString answer;
    // Stands in for the folder chooser. An empty answer is what Qt's chooser returns on cancel, so
    // the first click below must change nothing. The recorded start folder shows that browsing
    // begins at the folder in the text field.
    Dialogs().getExistingDirectory = [&](QWidget* parent, const QString& caption, const QString& dir) {
        EXPECT_EQ(parent, &Dialog());
        EXPECT_EQ(caption, QStringLiteral("Open Directory"));
        startFolders.push_back(dir);
        return answer;
    };

    Form().btn_browse->click();  // cancelled
    EXPECT_EQ(Form().txtDestDirectory->text().toStdString(), Desktop());
    answer = QString::fromStdString(chosen.string());
    Form().btn_browse->click();
    EXPECT_EQ(Form().txtDestDirectory->text(), answer);
    EXPECT_EQ(StoredDestination(), chosen.string());
    // Both choosers start at the desktop: the first was cancelled and left the field alone, and
    // the second opened before its own answer was put there.
    EXPECT_EQ(startFolders,
              (std::vector<QString>{QString::fromStdString(Desktop()), QString::fromStdString(Desktop())}));

    const fs::path typed = Log().Root() / "typed";
    // The typed folder does not exist yet; publishing creates it and then stores it.
    Publish(typed);
    EXPECT_TRUE(fs::exists(typed / "MyNovel" / "kesmar-game"));
    EXPECT_EQ(StoredDestination(), typed.string());
    // The reopened dialog shows the typed folder because it is stored and by now exists; a stored
    // folder that is missing would give way to the desktop.
    dialog.reset();
    EXPECT_EQ(Form().txtDestDirectory->text().toStdString(), typed.string());
}

TEST_F(PublishDialogTest, PublishFolderIsTheDestinationAndOnePlainFolderName) {
    // Must outlive the table below, whose destination is a plain pointer into this string.
    const std::string inside = (ReadDir() / "out").string();
    struct Case {
        const char* destination;
        std::string settings;
        std::wstring expected;
        std::string box;  // empty: none
    };
    // sysProjectFolder wins over NovelTitle and is used as written or refused with a box: "../x"
    // and ".." are no single folder names. A title is adapted instead: "a/b:c" becomes "a_b_c",
    // "..hidden" loses its leading dots, and "../.." ends as "_..". The destination keeps its own
    // final slash, hence "/out//MyNovel/". An empty destination gives no folder and no box, while
    // a folder inside the project is refused.
    const Case cases[] = {
        {"/out", R"(sysProjectFolder="MyNovel" NovelTitle="Title")", L"/out/MyNovel/", ""},
        {"\\out", R"(sysProjectFolder="MyNovel")", L"/out/MyNovel/", ""},
        {"/out/", R"(sysProjectFolder="MyNovel")", L"/out//MyNovel/", ""},
        {"/out", R"(sysProjectFolder="" NovelTitle="Story")", L"/out/Story/", ""},
        {"/out", R"(sysProjectFolder="" NovelTitle="a/b:c")", L"/out/a_b_c/", ""},
        {"/out", R"(NovelTitle="../..")", L"/out/_../", ""},
        {"/out", R"(NovelTitle="..hidden")", L"/out/hidden/", ""},
        {"/out", R"(sysProjectFolder="" NovelTitle="")", L"", "sysProjectFolder, NovelTitle all empty - failure"},
        {"/out", R"(sysProjectFolder="../x" NovelTitle="Story")", L"", "not a folder name: '../x'"},
        {"/out", R"(sysProjectFolder="..")", L"", "not a folder name: '..'"},
        {inside.c_str(), R"(sysProjectFolder="MyNovel")", L"", "inside the project: " + inside + "/MyNovel/"},
        {"", R"(sysProjectFolder="MyNovel")", L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " " + c.settings);
        WriteProjectSettings(c.settings);
        boxes.clear();

        // Called directly, without a dialog, so the rule for the folder is tested apart from the
        // build. An empty result means that there is nowhere to publish.
        EXPECT_EQ(get_deploy_folder(nullptr, NHelper::Utf8ToWString(c.destination)), c.expected);

        // An empty box text in the table means that no box may appear at all, not that one appears
        // without text.
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, QStringLiteral("- Kesmar"));
            EXPECT_EQ(boxes[0].text.toStdString(), c.box);
        }
    }
}

TEST_F(PublishDialogTest, PublishBuildsTheLinuxGameFolder) {
    const std::vector<int> progress = Publish(Destination());

    // Three steps in whole percent: 100 / 3 gives 33, 200 / 3 gives 66, and the last gives 100.
    // There is no 0 in front because the bar of a new dialog already stands there.
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(Form().message->text(), QStringLiteral("success"));
    for (const wchar_t* line :
         {L"deploy process. 1 / 3 complete.", L"deploy process. 2 / 3 complete.", L"deploy process. 3 / 3 complete."}) {
        EXPECT_TRUE(Log().Contains(line)) << NHelper::WStringToUtf8(line);
    }
    std::set<std::string> tree;
    for (const auto& [path, content] : Snapshot(Game())) tree.insert(path);
    // Two resources give three store files: 0.mcdat is there even without resources, as the patch
    // test shows, and here each resource adds one. The plain scripts and images are absent, and so
    // is settings_dev.xml, although the editor's Config folder holds one.
    const std::set<std::string> expected = {
        "kesmar-game", "Config/", "Config/Commands.xml", "Config/settings.xml", "Data/", "Data/_/", "Data/_/0.mcdat",
        "Data/_/1.mcdat", "Data/_/2.mcdat", "SaveData/", "Screenshots/",
    };
    // The editor's string table (settings.xml names Config/strings.xml) is no part of the game.
    EXPECT_TRUE(fs::exists(ReadDir() / "Config" / "strings.xml"));
    EXPECT_EQ(tree, expected);
    EXPECT_NE(fs::status(Game() / "kesmar-game").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The project's settings move from the editor's root into Config/ with their content
    // unchanged.
    EXPECT_EQ(ReadText(Game() / "Config" / "settings.xml"), ReadText(ReadDir() / "settings.xml"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened[0].toLocalFile().toStdWString(), GameFolder());

    // The same folder again: the same game.
    const auto first = Snapshot(Game());
    // The bar still stands at 100 from the first build, so setting it back to 0 is now a change
    // and is recorded.
    EXPECT_EQ(Publish(Destination()), (std::vector<int>{0, 33, 66, 100}));
    // Compares the bytes too, so building over an existing folder may leave no extra file, and the
    // store may not depend on the time or on chance.
    EXPECT_EQ(Snapshot(Game()), first);

    // Reads the game back through the engine's loader, since equal snapshots alone would not show
    // that the store can be read. The paths are in lower case although the source folders are
    // Scripts and Images, so the lookup has to cope with that.
    const auto loaded =
        PublishedReader::Load(Game(), ReadDir(), WriteDir(), {L"/scripts/start.txt", L"/images/bg.png"});
    EXPECT_EQ(loaded.at(L"/scripts/start.txt"), ReadText(DataDir() / "Scripts" / "start.txt"));
    EXPECT_EQ(loaded.at(L"/images/bg.png"), ReadText(DataDir() / "Images" / "bg.png"));
}

TEST_F(PublishDialogTest, MissingPlayerFailsAtTheSecondStepWithoutExport) {
    fs::remove(ReadDir() / "kesmar-game");

    const std::vector<int> progress = Publish(Destination());

    // The first step succeeds and brings 33, then the copy of the player fails and the bar goes
    // back to 0. The third step, which writes the store, is not reached, so Data/_ is missing
    // below.
    EXPECT_EQ(progress, (std::vector<int>{33, 0}));
    EXPECT_EQ(Form().distrProgressBar->value(), 0);
    EXPECT_EQ(Form().message->text(), QStringLiteral("failure"));
    EXPECT_TRUE(Log().Contains(L"failed to copy: " + ReadDir().wstring() + L"/kesmar-game to: " + GameFolder() +
                               L"kesmar-game"))
        << NHelper::WStringToUtf8(Log().Text());
    EXPECT_TRUE(Log().Contains(L"deploy process. 1 / 3 complete."));
    EXPECT_FALSE(Log().Contains(L"deploy process. 2 / 3 complete."));
    EXPECT_FALSE(fs::exists(Game() / "Data" / "_"));
    // The game folder is opened after a successful build; a failed one must not present a
    // half-filled folder.
    EXPECT_TRUE(opened.empty());
}

TEST_F(PublishDialogTest, PatchTakesMissingFoldersAsEmpty) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // under Data/Patch/
        bool patchFolder;
    };
    // With a patch folder there is one changed script, so the patch holds 0.mcdat and 1.mcdat.
    // Without one the build still succeeds and writes 0.mcdat alone.
    const Case cases[] = {
        {"all folders", {std::begin(kResourceFolders), std::end(kResourceFolders)}, true},
        {"some folders", {"Scripts", "Images"}, true},
        {"no patch folder", {}, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataDir() / "Patch");
        for (const char* folder : c.folders) fs::create_directories(DataDir() / "Patch" / folder);
        if (c.patchFolder) WriteText(DataDir() / "Patch" / "Scripts" / "start.txt", "SystemLog \"patched\"\n");
        // A destination of its own for each case; otherwise the files of an earlier patch could
        // satisfy the checks on 0.mcdat and 1.mcdat.
        const fs::path destination = Log().Root() / ("patch" + std::to_string(++number));
        opened.clear();

        Form().txtDestDirectory->setText(QString::fromStdWString(destination.wstring()));
        Form().btn_publish_patch->click();
        WaitForDeploy(Dialog());

        EXPECT_EQ(Form().message->text(), QStringLiteral("success"));
        EXPECT_EQ(Form().distrProgressBar->value(), 100);
        EXPECT_TRUE(fs::exists(destination / "MyNovel" / "Patch" / "0.mcdat"));
        EXPECT_EQ(fs::exists(destination / "MyNovel" / "Patch" / "1.mcdat"), c.patchFolder);
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened[0].toLocalFile().toStdWString(), destination.wstring() + L"/MyNovel/");
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PublishDialogTest, PatchWithoutDestinationDoesNothingVisible) {
    Form().txtDestDirectory->clear();
    // Neither the start nor the end value of a build, so a bar that was reset or moved would show.
    Form().distrProgressBar->setValue(40);
    Form().btn_publish_patch->click();
    EXPECT_FALSE(Dialog().IsDeploying());
    EXPECT_EQ(Form().distrProgressBar->value(), 40);
    EXPECT_TRUE(Form().message->text().isEmpty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(opened.empty());
}

// The browser folder: the template, the project's plain files under data/ and their list.
class PublishBrowserTest : public PublishDialogTest {
protected:
    // The template has to be there before a test first asks for the dialog, because the browser
    // entry is switched off when it is missing.
    void SetUp() override {
        PublishDialogTest::SetUp();
        WriteTemplate();
        // The editor-only settings again, in different letter case. The expected tree lacks this
        // file too, so leaving it out must not depend on the spelling.
        WriteText(ReadDir() / "Config" / "Settings_DEV.xml", kDevSettings);
        WriteText(DataDir() / "Images" / "two words.png", "spaces");
        // A script whose name is not ASCII, given as UTF-8 bytes. Its textbox line names a#b.ttf
        // without a folder, which is enough for the font in Fonts/deep to ship. The "#" and the
        // space in the image's name mean something special in web addresses, so they test that the
        // list holds plain names.
        WriteText(DataDir() / "Scripts" / "\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.txt",
                  "SystemLog \"chapter\"\ntextbox w 0 0 1 100 100 a#b.ttf 20\n");
        WriteText(DataDir() / "Fonts" / "deep" / "a#b.ttf", "font");
        // The editor's own font (its settings_dev.xml names it) is no part of the novel.
        WriteText(DataDir() / "Fonts" / "ipag.ttf", "the editor's font");
    }
    void WriteTemplate() {
        WriteText(ReadDir() / "_export" / "webgl" / "index.html", "<!doctype html>\n");
        WriteText(ReadDir() / "_export" / "webgl" / "kmr.js", "// player\n");
        WriteText(ReadDir() / "_export" / "webgl" / "kmr.wasm", std::string(64, 'w'));
    }
    // Runs the browser steps on the publish folder without the dialog; the steps that ended well.
    int RunBrowserSteps() {
        // Runs the steps on the calling thread. The callback gets the number of the step just
        // finished, so the last one seen is the count of steps that ended well: 3 for a complete
        // build, 0 when the first one fails.
        int done = 0;
        RunDeploySteps(deploy_webgl_steps(GameFolder()), [&done](int k, int) { done = k; });
        return done;
    }
    void SelectBrowser() { Form().export_type->setCurrentIndex(Form().export_type->findText(QStringLiteral("browser"))); }
};

TEST_F(PublishBrowserTest, PublishBuildsTheBrowserFolderWithItsFileList) {
    SelectBrowser();
    ASSERT_EQ(Form().export_type->currentText(), QStringLiteral("browser"));
    const std::vector<int> progress = Publish(Destination());

    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(Form().message->text(), QStringLiteral("success"));
    EXPECT_TRUE(Log().Contains(L"handle_deploy_webgl"));
    EXPECT_TRUE(Log().Contains(L"deploy process. 3 / 3 complete."));
    // A project without sounds is published: each missing resource folder is taken as empty.
    EXPECT_TRUE(Log().Contains(L"resource folder not there, taken as empty: " + ReadDir().wstring() + L"/Data/BGM/"))
        << NHelper::WStringToUtf8(Log().Text());

    std::set<std::string> tree;
    for (const auto& [path, content] : Snapshot(Game())) tree.insert(path);
    const std::string chapter = "\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.txt";
    // Unlike the Linux folder, the project's files lie here as plain files under data/, with
    // settings.xml directly below data/ and not in Config/. The editor's font, its string table
    // and both spellings of settings_dev.xml are missing.
    const std::set<std::string> expected = {
        "index.html", "kmr.js", "kmr.wasm", "files.txt", "data/", "data/settings.xml",
        "data/Config/", "data/Config/Commands.xml",
        "data/Data/", "data/Data/Fonts/", "data/Data/Fonts/deep/", "data/Data/Fonts/deep/a#b.ttf",
        "data/Data/Images/", "data/Data/Images/bg.png", "data/Data/Images/two words.png",
        "data/Data/Scripts/", "data/Data/Scripts/start.txt", "data/Data/Scripts/" + chapter,
    };
    EXPECT_EQ(tree, expected);
    // The list is relative to data/, sorted by bytes and ends each entry with a line feed. That
    // puts "Config" and "Data" before the lower-case "settings.xml", and the chapter after
    // "start.txt", because its first byte is above ASCII. The template's files and the list itself
    // are not in it.
    EXPECT_EQ(ReadText(Game() / "files.txt"),
              "Config/Commands.xml\nData/Fonts/deep/a#b.ttf\nData/Images/bg.png\n"
              "Data/Images/two words.png\nData/Scripts/start.txt\nData/Scripts/" + chapter + "\nsettings.xml\n");
    EXPECT_EQ(ReadText(Game() / "data" / "Data" / "Images" / "bg.png"), ReadText(DataDir() / "Images" / "bg.png"));

    pugi::xml_document published;
    ASSERT_TRUE(published.load_file((Game() / "data" / "settings.xml").c_str()));
    const pugi::xml_node settings = published.child("Quintaro").child("Settings");
    EXPECT_STREQ(settings.attribute("disallowOpen").value(), "true");
    EXPECT_STREQ(settings.attribute("disallowPopups").value(), "true");
    EXPECT_STREQ(settings.attribute("sysProjectFolder").value(), "MyNovel");
    // The two switches belong to the published copy; the project's own settings.xml must stay as
    // the author wrote it.
    EXPECT_EQ(ReadText(ReadDir() / "settings.xml").find("disallowOpen"), std::string::npos);

    // The same folder again: the same build.
    const auto first = Snapshot(Game());
    EXPECT_EQ(Publish(Destination()), (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(Snapshot(Game()), first);
}

TEST_F(PublishBrowserTest, TheSwitchesAreSetWhateverTheProjectSaid) {
    // The project states the opposite for one switch and leaves the other out, so the build has to
    // replace an existing attribute as well as add a missing one.
    WriteProjectSettings(R"(sysProjectFolder="MyNovel" disallowOpen="false")");
    ASSERT_EQ(RunBrowserSteps(), 3);
    pugi::xml_document published;
    ASSERT_TRUE(published.load_file((Game() / "data" / "settings.xml").c_str()));
    const pugi::xml_node settings = published.child("Quintaro").child("Settings");
    EXPECT_STREQ(settings.attribute("disallowOpen").value(), "true");
    EXPECT_STREQ(settings.attribute("disallowPopups").value(), "true");
}

// What the folder cannot do without is asked before anything is written: a publish that cannot
// run leaves nothing behind and names each missing part with what makes it.
TEST_F(PublishBrowserTest, AMissingPartStopsTheBuildBeforeItBeginsAndIsNamed) {
    // A valid command file outside the editor folder. The link to it fails because it is a link,
    // not because of its content.
    const fs::path elsewhere = Log().Root() / "elsewhere.xml";
    WriteText(elsewhere, "<ScriptStrings/>\n");
    const std::wstring webgl = ReadDir().wstring() + L"/_export/webgl/";
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::wstring> messages;
    };
    // The messages are parts of log texts. With the whole template gone, each of its three files
    // has to be named, together with the way to make them, so that one attempt tells everything
    // that is needed.
    const Case cases[] = {
        {"no template",
         [this] { fs::remove_all(ReadDir() / "_export"); },
         {L"the browser folder needs " + webgl + L"index.html (the browser player: scripts/web/build",
          L"the browser folder needs " + webgl + L"kmr.js", L"the browser folder needs " + webgl + L"kmr.wasm",
          L"copy that folder to " + webgl + L")"}},
        {"no player program", [this] { fs::remove(ReadDir() / "_export" / "webgl" / "kmr.wasm"); },
         {L"the browser folder needs " + webgl + L"kmr.wasm"}},
        {"no settings.xml", [this] { fs::remove(ReadDir() / "settings.xml"); },
         {L"the browser folder needs " + ReadDir().wstring() + L"/settings.xml"}},
        {"command file is a link",
         [this, &elsewhere] {
             // The plain file goes first, because create_symlink fails when the name is taken.
             fs::remove(ReadDir() / "Config" / "Commands.xml");
             fs::create_symlink(elsewhere, ReadDir() / "Config" / "Commands.xml");
         },
         {L"the browser folder needs " + ReadDir().wstring() + L"/Config/Commands.xml (a link"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link an earlier case may have left, so that MakeEditorFolder creates a plain
        // file here and does not meet the link.
        fs::remove(ReadDir() / "Config" / "Commands.xml");
        MakeEditorFolder(R"(sysProjectFolder="MyNovel")");
        WriteTemplate();
        fs::remove_all(Destination());
        // Contains() looks through the whole log, so a message from the case before could
        // otherwise satisfy this one.
        Log().Clear();
        c.change();
        EXPECT_EQ(RunBrowserSteps(), 0);
        for (const std::wstring& message : c.messages) {
            EXPECT_TRUE(Log().Contains(message)) << NHelper::WStringToUtf8(message) << "\nin\n"
                                                 << NHelper::WStringToUtf8(Log().Text());
        }
        // Not even the destination folder may exist: the parts are checked before the first folder
        // is made.
        EXPECT_FALSE(fs::exists(Destination()));
    }
}

// The player never opens the editor's string table, a plug-in no script names, or a font
// nothing names; a font's licence and a font a plug-in's script names ship.
TEST_F(PublishBrowserTest, WhatThePlayerNeverOpensStaysOutAndLicencesShip) {
    WriteText(ReadDir() / "Config" / "strings.xml", "<S/>\n");
    WriteText(DataDir() / "Fonts" / "a#b-LICENSE.txt", "licence");
    WriteText(DataDir() / "Fonts" / "menu.otf", "font");
    // Starts a chain: this script names the script of the plug-in "menu", and that one names
    // MENU.otf. The plug-in ships because of the first link and Fonts/menu.otf because of the
    // second, although the letter case differs.
    WriteText(DataDir() / "Scripts" / "start.txt", "script /Plugins/menu/show.txt\n");
    WriteText(DataDir() / "Plugins" / "menu" / "show.txt", "textbox m 0 0 1 10 10 MENU.otf 20\n");
    // "menu2" begins with the name of a plug-in that is used but is named nowhere itself, so
    // comparing beginnings would be wrong. The font other.ttf is named by this script alone and
    // has to stay out with it.
    WriteText(DataDir() / "Plugins" / "menu2" / "show.txt", "textbox n 0 0 1 10 10 other.ttf 20\n");
    WriteText(DataDir() / "Fonts" / "other.ttf", "font");
    WriteText(DataDir() / "Plugins" / "kmrui" / "sys2" / "BG_01.png", "picture");
    // A file directly in Plugins belongs to no plug-in, so it ships without being named.
    WriteText(DataDir() / "Plugins" / "readme.txt", "plug-ins");

    ASSERT_EQ(RunBrowserSteps(), 3);
    const std::string list = ReadText(Game() / "files.txt");
    for (const char* shipped : {"Data/Fonts/a#b-LICENSE.txt", "Data/Fonts/menu.otf", "Data/Plugins/menu/show.txt",
                                "Data/Plugins/readme.txt", "Config/Commands.xml"}) {
        // The line feed is part of the search, so a longer entry with the same beginning does not
        // count as a match.
        EXPECT_NE(list.find(std::string(shipped) + "\n"), std::string::npos) << shipped << " in\n" << list;
        EXPECT_TRUE(fs::exists(Game() / "data" / shipped)) << shipped;
    }
    for (const char* left : {"Data/Fonts/ipag.ttf", "Data/Fonts/other.ttf", "Data/Plugins/menu2/",
                             "Data/Plugins/kmrui/", "Config/strings.xml"}) {
        // Searched without the line feed, since some of these are folders and stand for whatever
        // lies below them.
        EXPECT_EQ(list.find(left), std::string::npos) << left << " in\n" << list;
        EXPECT_FALSE(fs::exists(Game() / "data" / left)) << left;
    }
    EXPECT_TRUE(Log().Contains(L"left out 'Plugins/kmrui', which no script or setting names"))
        << NHelper::WStringToUtf8(Log().Text());
}

// The browser's sound library has no MPEG: each MP3 ships with a warning naming it.
TEST_F(PublishBrowserTest, AnMp3IsNamedAsSilentInTheBrowser) {
    // The upper-case extension shows that the format is recognised whatever the letter case; the
    // OGG beside it must bring no warning.
    WriteText(DataDir() / "BGM" / "theme.MP3", "mp3");
    WriteText(DataDir() / "BGM" / "theme.ogg", "ogg");
    ASSERT_EQ(RunBrowserSteps(), 3);
    EXPECT_TRUE(fs::exists(Game() / "data" / "Data" / "BGM" / "theme.MP3"));
    EXPECT_TRUE(Log().Contains(L"'BGM/theme.MP3' is MP3, which the browser player cannot play"))
        << NHelper::WStringToUtf8(Log().Text());
    EXPECT_FALSE(Log().Contains(L"theme.ogg' is MP3"));
}

TEST_F(PublishBrowserTest, WithoutTheTemplateTheEntryIsOffAndItsPatchIsRefused) {
    // Has to come before the first Form() call, which builds the dialog and with it the state of
    // the browser entry.
    fs::remove_all(ReadDir() / "_export");
    const int browser = Form().export_type->findText(QStringLiteral("browser"));
    ASSERT_GE(browser, 0);
    // QComboBox keeps its entries in a QStandardItemModel by default, and the enabled state of a
    // single entry can be read from the item there.
    auto* model = qobject_cast<QStandardItemModel*>(Form().export_type->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(browser)->isEnabled());
    EXPECT_TRUE(model->item(0)->isEnabled());
    const QString tip = Form().export_type->itemData(browser, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QString::fromStdWString(ReadDir().wstring() + L"/_export/webgl/index.html")));
    // And how to make it.
    EXPECT_TRUE(tip.contains(QStringLiteral("scripts/web/build"))) << tip.toStdString();

    // Being disabled keeps a user from picking the entry, but code can still select it. That leads
    // the patch button to its own refusal, which names the types that can have a patch.
    Form().export_type->setCurrentIndex(browser);
    Form().txtDestDirectory->setText(QString::fromStdWString(Destination().wstring()));
    Form().btn_publish_patch->click();
    EXPECT_FALSE(Dialog().IsDeploying());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("only:\nlinux (c++)"));
    EXPECT_FALSE(fs::exists(Game()));
}

TEST_F(PublishDialogTest, WhileABuildRunsTheButtonsAreOffAndTheDialogPaints) {
    // Released also when the test stops early, so the worker never waits for ever.
    struct Gate {
        std::promise<void> promise;
        bool open = false;
        // set_value throws when called a second time, so the flag lets the test open the gate and
        // the destructor call this again.
        void Open() {
            if (!open) promise.set_value();
            open = true;
        }
        ~Gate() { Open(); }
    } gate;
    // Shared, because the future is copied into the hook and from there into a step, and a plain
    // future cannot be copied.
    std::shared_future<void> released = gate.promise.get_future().share();
    // Puts a step that waits for the gate in front of the real ones, so the build stays in its
    // running state for as long as the test needs. Returning true lets the real steps follow.
    Dialog().buildLinuxSteps = [released](const std::wstring& folder) {
        std::vector<DeployStep> steps = deploy_linux_steps(folder);
        steps.insert(steps.begin(), [released] {
            released.wait();
            return true;
        });
        return steps;
    };
    struct PaintCounter : QObject {
        int paints = 0;
        // Returning false passes the event on, so the bar still paints while its paints are
        // counted.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    Dialog().show();
    // Handles the events of showing the dialog before the counter is installed, so that they do
    // not count.
    QCoreApplication::processEvents();
    Form().distrProgressBar->installEventFilter(&counter);
    Form().txtDestDirectory->setText(QString::fromStdWString(Destination().wstring()));

    Form().btn_publish_work->click();

    // The click returns while the build is held at the gate, and by then the dialog must already
    // report that it is building.
    ASSERT_TRUE(Dialog().IsDeploying());
    for (QWidget* control :
         std::initializer_list<QWidget*>{Form().btn_browse, Form().btn_publish_work, Form().btn_publish_patch,
                                         Form().btn_close, Form().export_type, Form().txtDestDirectory}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_EQ(Form().message->text(), QStringLiteral("started"));
    // Closing is refused during a build; the same call after the end, further below, does hide the
    // dialog.
    Dialog().reject();
    EXPECT_TRUE(Dialog().isVisible());
    Form().distrProgressBar->update();
    QElapsedTimer timer;
    timer.start();
    while (counter.paints == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The worker is still held at the gate here, so a paint proves that the build does not block
    // the thread of the user interface.
    EXPECT_GT(counter.paints, 0);

    // Must precede the waiting, which would otherwise run into its limit of one minute.
    gate.Open();
    WaitForDeploy(Dialog());
    EXPECT_FALSE(Dialog().IsDeploying());
    EXPECT_TRUE(Form().btn_publish_work->isEnabled());
    EXPECT_TRUE(Form().btn_close->isEnabled());
    EXPECT_EQ(Form().message->text(), QStringLiteral("success"));
    EXPECT_EQ(Form().distrProgressBar->value(), 100);
    Form().distrProgressBar->removeEventFilter(&counter);
    Dialog().reject();
    EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(PublishDialogTest, DeployMenuRunsTheDialogOverTheWindow) {
    window = std::make_unique<MainWindow>();
    MainWindowCtrl::CreateInstance(window.get(), window->ui.get());
    bool publishDialog = false;
    QWidget* parent = nullptr;
    // Queued before the trigger, because a modal dialog does not return until it is closed. The
    // timer fires inside the dialog's own event loop, notes what it needs and closes the dialog,
    // which lets trigger() return. Without a modal window both results keep their starting values
    // and the checks fail.
    QTimer::singleShot(0, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (!shown) return;
        publishDialog = qobject_cast<PublishDialog*>(shown) != nullptr;
        parent = shown->parentWidget();
        shown->close();
    });
    window->ui->action_deploy->trigger();
    EXPECT_TRUE(publishDialog);
    EXPECT_EQ(parent, window.get());
}

// The sample novel published from an editor folder and played by the real player in its game
// folder: it reads its scripts from the scrambled store.
class PublishedGameTest : public EditorTest {
protected:
    void TearDown() override {
        dialog.reset();
        EditorTest::TearDown();
    }
    std::unique_ptr<PublishDialog> dialog;
};

TEST_F(PublishedGameTest, SampleRunsFromItsStore) {
    const fs::path sample = fs::path(KMR_SOURCE_DIR) / "samples" / "novel";
    // Links in the sample (its command and string files) are copied as the files they name.
    fs::copy(sample, ReadDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The editor's own settings come from a different sample folder. They are needed for the
    // dialog, and the checks after the build make sure they reach neither the game folder nor its
    // Config folder.
    fs::copy_file(fs::path(KMR_SOURCE_DIR) / "samples" / "editor" / "settings_dev.xml", ReadDir() / "settings_dev.xml",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(KMR_GAME_EXECUTABLE, ReadDir() / "kesmar-game", fs::copy_options::overwrite_existing);
    fs::remove(WriteDir() / "settings.xml");
    NHelperXML::ResetCachedState();
    ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
    Dialogs().openUrl = [](const QUrl&, const EditorDialogs::OpenDone& done) { done(true); };

    const fs::path destination = Log().Root() / "published";
    dialog = std::make_unique<PublishDialog>();
    dialog->Form().txtDestDirectory->setText(QString::fromStdWString(destination.wstring()));
    dialog->Form().btn_publish_work->click();
    WaitForDeploy(*dialog);
    // Nothing below makes sense without a complete build, so the test stops here and shows the
    // log.
    ASSERT_EQ(dialog->Form().distrProgressBar->value(), 100) << NHelper::WStringToUtf8(Log().Text());

    const fs::path game = destination / "KesmarSample";
    ASSERT_TRUE(fs::exists(game / "Data" / "_" / "0.mcdat"));
    // No plain scripts lie in the game folder, so the check lines found later can only come from
    // scripts read out of the store.
    EXPECT_FALSE(fs::exists(game / "Data" / "Scripts"));
    EXPECT_FALSE(fs::exists(game / "settings_dev.xml"));
    EXPECT_FALSE(fs::exists(game / "Config" / "settings_dev.xml"));

    QProcess player;
    player.setWorkingDirectory(QString::fromStdString(game.string()));
    // Error output joins the normal output, so a failed check below shows everything the player
    // printed.
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QString::fromStdString((game / "kesmar-game").string()), QStringList());
    ASSERT_TRUE(player.waitForStarted(30000));
    std::string log;
    QElapsedTimer timer;
    timer.start();
    // Ends when the script's last check line appears, when a minute has passed, or when the player
    // has stopped, so a crash at the start does not cost the full minute.
    while (timer.elapsed() < 60000 && log.find("check: 11 end") == std::string::npos &&
           player.state() == QProcess::Running) {
        // Serves as a pause of up to 200 milliseconds and also keeps player.state() up to date, as
        // no event loop runs here.
        player.waitForFinished(200);
        log = ReadText(game / "debug.txt");
    }
    // Runs a little longer, then is asked to close as the platform asks it.
    player.waitForFinished(2000);
    // On Linux this sends SIGTERM, which lets the player end in order. If it has not done so after
    // 30 seconds it is killed, so that no player outlives the test.
    player.terminate();
    if (!player.waitForFinished(30000)) {
        player.kill();
        player.waitForFinished(10000);
    }
    // Read again after the end, as the player may have written more since the last look.
    log = ReadText(game / "debug.txt");
    const std::string output = player.readAll().toStdString();
    for (const char* line : {"check: 1 start", "check: 6 chapter2", "check: 7 back from chapter2",
                             "check: 8 count is two", "check: 11 end"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log << "\n" << output;
    }
}

} // namespace
} // namespace KmrEditor::test

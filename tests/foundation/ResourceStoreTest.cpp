/*
 * Publishes small project trees through the export functions and reads them back through the
 * loader, so the writing and the reading side of the store are checked against each other. The
 * exports turn the open project into numbered store files plus an index, and reopening the loader
 * on the output shows what a start on the published folder finds. Other tests write an index or a
 * store file by hand to reach damaged input. The loader is one shared instance that, outside tool
 * mode, keeps what it first detected, so a test reopens it after switching folders or changing the
 * store.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/ResourceStore.h"
#include "foundation/Scrambler.h"
#include "foundation/StreamLoadMgr.h"

namespace fs = std::filesystem;

namespace kmr {
namespace {

// Works on its own copy and serves both directions, because scrambling again with the same count
// restores the bytes. An index uses -1, which covers the whole buffer; a store file uses 100,
// which covers only its two ends.
std::string Scrambled(std::string bytes, std::int32_t count) {
    ScrambleData(bytes, count);
    return bytes;
}

// Longer than both scrambled ends, so a store file shows a plain middle.
std::string Content(const std::string& name) {
    // For "BGM/Theme.ogg" each round adds 14 characters, so 22 rounds give 308. With 100 bytes
    // scrambled at the front and 99 at the back, bytes 100 to 208 stay plain.
    std::string text;
    while (text.size() < 300) text += name + " ";
    return text;
}

// Each test gets its own temporary tree with the project, the folder it is published to and the
// write folder. SetUp leaves the published folder unmade, so an export has to create it.
class ResourceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project());
        fs::create_directories(write());
        // The exports are given only a destination, so the loader must already be open on the
        // project when they run.
        OpenFolder(project());
    }
    // The loader, the XML cache and the hooks outlive a single test, so they are put back here.
    // This matters most for the tool mode hook, which refers to a local variable of its test.
    // TearDown runs before the temp member is destroyed, so the loader is gone before its folders
    // are.
    void TearDown() override {
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        ResetFoundationHooks();
    }

    fs::path project() const { return temp.path() / "Project"; }
    fs::path published() const { return temp.path() / "Published"; }
    fs::path write() const { return temp.path() / "User"; }
    std::wstring destination() const { return published().wstring() + L"/"; }

    // The engine as it starts on a folder: a fresh loader, nothing detected or cached yet.
    CStreamLoadMgr& OpenFolder(const fs::path& folder) {
        // Destroying the old instance drops its detection result and its loaded indexes. A
        // reference kept from an earlier call is invalid from here on.
        CStreamLoadMgr::DestroyInstance();
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
        EXPECT_TRUE(loader.Init(folder.wstring(), write().wstring()));
        return loader;
    }
    // The content repeats the path as it is spelled here, so a later read shows which file was
    // served: the game's "Images/a.png" and the patch's "Patch/Images/a.png" give different text.
    void AddToProject(const std::string& path) { test::WriteText(project() / "Data" / path, Content(path)); }
    std::string StoreIndexText(const std::string& file) { return Scrambled(test::ReadText(published() / file), -1); }
    std::string Load(const wchar_t* path, std::int32_t location = kLocationData) {
        std::shared_ptr<NStream> stream = CStreamLoadMgr::GetInstance().load_stream(NFilepath(path), location);
        if (!stream) return "<none>";
        EXPECT_EQ(stream->GetPath(), NFilepath(path));
        return stream->GetData();
    }

    test::TempDir temp;
};

TEST_F(ResourceStoreTest, PublishedGameAndPatchReadBackWithThePatchFirst) {
    AddToProject("BGM/Theme.ogg");
    AddToProject("Images/bg/Room.png");
    AddToProject("Images/UI/Button.png");
    AddToProject("Scripts/start.txt");
    AddToProject("Patch/Images/bg/Room.png");
    AddToProject("Patch/Images/UI/Button.png");
    AddToProject("Patch/Scripts/new.txt");
    // The lines mix a comment, a CRLF ending, leading blanks and lower case. The entry still has
    // to match "Images/UI/" in the project and in its patch folder.
    test::WriteText(project() / "Data" / "encrypt_exclusions.txt", "// kept plain\r\n  images/ui/\n");

    ASSERT_TRUE(ExportDataStore(destination()));
    ASSERT_TRUE(ExportPatchStore(destination()));

    // Number 0 is the index itself, so stored files start at 1. Keys are lower-case project paths.
    // The excluded button has no entry, and neither do the files under Data/Patch, which belong to
    // the other export.
    EXPECT_EQ(StoreIndexText("Data/_/0.mcdat"),
              "{\n"
              "    \"bgm/theme.ogg\": \"Data/_/1.mcdat\",\n"
              "    \"images/bg/room.png\": \"Data/_/2.mcdat\",\n"
              "    \"scripts/start.txt\": \"Data/_/3.mcdat\"\n"
              "}");
    // Keys drop the "Patch/" folder, so the patch's room has the same key as the game's. That
    // shared key is what lets a lookup prefer the patch.
    EXPECT_EQ(StoreIndexText("Patch/0.mcdat"),
              "{\n"
              "    \"images/bg/room.png\": \"Patch/1.mcdat\",\n"
              "    \"scripts/new.txt\": \"Patch/2.mcdat\"\n"
              "}");
    // A store file is its source with both ends scrambled, nothing more.
    const std::string stored = test::ReadText(published() / "Data/_/1.mcdat");
    EXPECT_NE(stored, Content("BGM/Theme.ogg"));
    // The text is 308 bytes long, so the scrambled tail begins at byte 209 and the compared bytes
    // 100 to 199 lie wholly in the plain middle.
    EXPECT_EQ(stored.substr(100, 100), Content("BGM/Theme.ogg").substr(100, 100));
    EXPECT_EQ(Scrambled(stored, 100), Content("BGM/Theme.ogg"));
    // Excluded files are copied plain: the game's in the project's letter case, the patch's
    // under its project path.
    EXPECT_EQ(test::ReadText(published() / "Data/Images/UI/Button.png"), Content("Images/UI/Button.png"));
    EXPECT_EQ(test::ReadText(published() / "Patch/images/ui/button.png"), Content("Patch/Images/UI/Button.png"));
    // Three files were stored, as 1 to 3. A fourth would mean that the excluded button had been
    // stored as well as copied.
    EXPECT_FALSE(fs::exists(published() / "Data/_/4.mcdat"));

    OpenFolder(published());
    struct Case {
        const wchar_t* path;
        std::string expected;
    };
    // The paths differ from the project in letter case and start with a slash, so the lookup has
    // to fold both before it compares them with the index keys.
    const Case cases[] = {
        {L"/bgm/theme.ogg", Content("BGM/Theme.ogg")},                                // the game's store
        {L"/Images/BG/room.png", Content("Patch/Images/bg/Room.png")},                // the patch's store wins
        {L"/scripts/new.txt", Content("Patch/Scripts/new.txt")},                      // only in the patch
        {L"/scripts/start.txt", Content("Scripts/start.txt")},                        // only in the game
        {L"/images/ui/button.png", Content("Patch/Images/UI/Button.png")},            // the patch's plain copy
        {L"/images/missing.png", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.path), c.expected) << NHelper::WStringToUtf8(c.path);
    // Only the data directory is served from the store.
    EXPECT_EQ(Load(L"/bgm/theme.ogg", kLocationRead), "<none>");
    EXPECT_EQ(Load(L"/bgm/theme.ogg", kLocationWrite), "<none>");

    // "data001.vndat" turns the store off: only plain files are found.
    test::WriteText(published() / "Data" / "data001.vndat", "");
    OpenFolder(published());
    EXPECT_EQ(Load(L"/bgm/theme.ogg"), "<none>");
    // The patch's plain copy still wins with the store off, so the order of patch before game does
    // not depend on an index.
    EXPECT_EQ(Load(L"/images/ui/button.png"), Content("Patch/Images/UI/Button.png"));
}

// Only the fonts the novel names ship: in a script, in Config/ or in settings.xml, in any letter
// case. The editor's own settings do not count, since they never ship.
TEST_F(ResourceStoreTest, PublishedStoreLeavesOutFontsNothingNames) {
    AddToProject("Fonts/Story.ttf");      // a script's textbox
    AddToProject("Fonts/sub/menu.otf");   // a Config/ file
    AddToProject("Fonts/title.ttf");      // settings.xml
    AddToProject("Fonts/ipag.ttf");       // only the editor's settings name it
    AddToProject("Fonts/unused.ttf");
    test::WriteText(project() / "Data" / "Scripts" / "start.txt", "textbox w 0 0 1 100 100 story.TTF 24\n");
    test::WriteText(project() / "Config" / "menu.xml", "<Menu font=\"menu.otf\"/>\n");
    test::WriteText(project() / "settings.xml", "<Quintaro><Settings titleFont=\"Title.ttf\"/></Quintaro>\n");
    test::WriteText(project() / "settings_dev.xml", "<Quintaro><EditorSettings Font=\"ipag.ttf\"/></Quintaro>\n");
    // Config/ is searched for font names, so this copy checks that the editor's settings are
    // passed over there too, and in another letter case.
    test::WriteText(project() / "Config" / "Settings_Dev.xml", "<Quintaro><EditorSettings Font=\"ipag.ttf\"/></Quintaro>\n");

    ASSERT_TRUE(ExportDataStore(destination()));
    // Five fonts went in and three came out. The numbers run from 1 to 4 without a gap, so a font
    // that is left out uses up no number.
    EXPECT_EQ(StoreIndexText("Data/_/0.mcdat"),
              "{\n"
              "    \"fonts/story.ttf\": \"Data/_/1.mcdat\",\n"
              "    \"fonts/sub/menu.otf\": \"Data/_/2.mcdat\",\n"
              "    \"fonts/title.ttf\": \"Data/_/3.mcdat\",\n"
              "    \"scripts/start.txt\": \"Data/_/4.mcdat\"\n"
              "}");

    struct Case {
        const char* file;
        const char* text;
        bool named;
    };
    // The file name may stand anywhere in the text and in any letter case. The empty name needs
    // its own rule, since an empty string would otherwise be found in every text.
    const Case cases[] = {
        {"a.ttf", "textbox x a.ttf 20", true},  {"A.TTF", "font=\"a.ttf\"", true}, {"a.ttf", "a.otf", false},
        {"a.ttf", "", false},                   {"", "anything", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFontNamed(c.file, c.text), c.named) << c.file << " in " << c.text;

    struct FileCase {
        const char* file;
        bool font;
    };
    // Only the last extension decides, so "a.ttf.txt" is no font, and a bare "ttf" without a dot
    // has no extension at all.
    const FileCase files[] = {{"a.ttf", true},         {"A.OTF", true},        {"set.ttc", true},
                              {"web.woff2", true},     {"LICENSE", false},     {"dejavu-license.txt", false},
                              {"readme.md", false},    {"ttf", false},         {"a.ttf.txt", false}};
    for (const FileCase& c : files) EXPECT_EQ(IsFontFile(c.file), c.font) << c.file;
}

// A plug-in ships when the novel (or a plug-in that ships) names its folder; its fonts then
// count as named. What is no font in Fonts/ always ships.
TEST_F(ResourceStoreTest, PublishedStoreLeavesOutPluginsNothingNames) {
    AddToProject("Fonts/dejavu-LICENSE.txt");
    AddToProject("Fonts/menu.ttf");   // named by the menu plug-in's script only
    AddToProject("Fonts/other.ttf");  // named by a plug-in nothing uses
    AddToProject("Plugins/readme.txt");
    // The script writes "Menu" while the folder is "menu", so plug-in names have to match without
    // regard to letter case.
    test::WriteText(project() / "Data" / "Scripts" / "start.txt", "script /Plugins/Menu/show.txt\n");
    // This script is reached only through start.txt. It must then be searched itself, since it
    // alone names the deep plug-in and menu.ttf.
    test::WriteText(project() / "Data" / "Plugins" / "menu" / "show.txt", "script /plugins/deep/a.txt\n"
                                                                           "textbox m 0 0 1 10 10 menu.ttf 20\n");
    test::WriteText(project() / "Data" / "Plugins" / "deep" / "a.txt", "// reached through the menu\n");
    // "menu2" begins with the name of a plug-in that ships, which must not be enough to ship it.
    // As it stays out, the font it names stays out too.
    test::WriteText(project() / "Data" / "Plugins" / "menu2" / "show.txt", "textbox o 0 0 1 10 10 other.ttf 20\n");
    // A plug-in that names only itself does not count as used; otherwise this one would keep
    // itself in the store.
    test::WriteText(project() / "Data" / "Plugins" / "kmrui" / "menu.txt", "script /Plugins/kmrui/x.txt\n");

    ASSERT_TRUE(ExportDataStore(destination()));
    // Numbers follow the order in which files are exported, while the index is sorted by key. That
    // is why scripts/start.txt holds number 3 but is listed last. The readme lies directly in
    // Plugins/, outside any plug-in's folder, and ships without being named.
    EXPECT_EQ(StoreIndexText("Data/_/0.mcdat"),
              "{\n"
              "    \"fonts/dejavu-license.txt\": \"Data/_/1.mcdat\",\n"
              "    \"fonts/menu.ttf\": \"Data/_/2.mcdat\",\n"
              "    \"plugins/deep/a.txt\": \"Data/_/4.mcdat\",\n"
              "    \"plugins/menu/show.txt\": \"Data/_/5.mcdat\",\n"
              "    \"plugins/readme.txt\": \"Data/_/6.mcdat\",\n"
              "    \"scripts/start.txt\": \"Data/_/3.mcdat\"\n"
              "}");

    struct Case {
        const char* plugin;
        const char* text;
        bool named;
    };
    // The name must follow "plugins/" and end there: "plugins/ui" at the end of the text counts,
    // but "plugins/ui2" does not name "ui". An empty name is never named.
    const Case cases[] = {
        {"ui", "script /plugins/ui/a.txt", true}, {"UI", "\"plugins/ui\"", true},  {"ui", "plugins/ui2/a.txt", false},
        {"ui", "plugins/ui", true},               {"ui", "/ui/a.txt", false},     {"", "plugins/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPluginNamed(c.plugin, c.text), c.named) << c.plugin << " in " << c.text;
}

// No export runs here, so both answers come from plain files: a.png exists in both folders and the
// patch's is served, while b.png falls through to the data folder.
TEST_F(ResourceStoreTest, InAProjectThePatchFolderOverridesTheDataFolder) {
    AddToProject("Images/a.png");
    AddToProject("Images/b.png");
    AddToProject("Patch/Images/a.png");
    OpenFolder(project());
    EXPECT_EQ(Load(L"/images/a.png"), Content("Patch/Images/a.png"));
    EXPECT_EQ(Load(L"/images/b.png"), Content("Images/b.png"));
}

TEST_F(ResourceStoreTest, PublishingAgainReplacesTheEarlierStore) {
    AddToProject("Images/a.png");
    AddToProject("Images/b.png");
    AddToProject("Images/c.png");
    AddToProject("Images/plain/x.png");
    test::WriteText(project() / "Data" / "encrypt_exclusions.txt", "images/plain/\n");
    ASSERT_TRUE(ExportDataStore(destination()));
    // The name does not have the form of a store file, so the second export must leave it alone
    // when it clears out the old numbers.
    test::WriteText(published() / "Data/_/notes.txt", "the publisher's own file");

    // The first export numbered a, b and c as 1, 2 and 3. Without b, c moves down to 2 and the old
    // 3.mcdat has to go.
    fs::remove(project() / "Data/Images/b.png");
    test::WriteText(project() / "Data/Images/plain/x.png", "edited");
    ASSERT_TRUE(ExportDataStore(destination()));

    EXPECT_EQ(StoreIndexText("Data/_/0.mcdat"),
              "{\n    \"images/a.png\": \"Data/_/1.mcdat\",\n    \"images/c.png\": \"Data/_/2.mcdat\"\n}");
    EXPECT_FALSE(fs::exists(published() / "Data/_/3.mcdat"));
    EXPECT_TRUE(fs::exists(published() / "Data/_/notes.txt"));
    // Plain copies must be overwritten as well, or the published file would keep its text from
    // before the edit.
    EXPECT_EQ(test::ReadText(published() / "Data/Images/plain/x.png"), "edited");

    OpenFolder(published());
    EXPECT_EQ(Load(L"images/c.png"), Content("Images/c.png"));
    EXPECT_EQ(Load(L"images/b.png"), "<none>");
}

TEST_F(ResourceStoreTest, IndexEntriesMustNameStoreFiles) {
    test::WriteText(temp.path() / "secret.txt", "secret");
    test::WriteText(published() / "Data/_/1.mcdat", Scrambled(Content("ok"), 100));
    // One valid entry stands beside five that must be refused: a path leading upwards, an absolute
    // path, the index itself, a value that is no string, and a plain file outside the numbered
    // names.
    test::WriteText(published() / "Data/_/0.mcdat",
                    Scrambled(R"({"images/ok.png": "Data/_/1.mcdat",
                                  "images/up.png": "../secret.txt",
                                  "images/abs.png": "/etc/passwd",
                                  "images/index.png": "Data/_/0.mcdat",
                                  "images/number.png": 1,
                                  "images/other.png": "Data/Images/ok.png"})",
                              -1));
    OpenFolder(published());
    test::Captured captured;
    EXPECT_EQ(Load(L"images/ok.png"), Content("ok"));
    for (const wchar_t* refused : {L"images/up.png", L"images/abs.png", L"images/index.png", L"images/number.png",
                                   L"images/other.png"}) {
        // A refused entry counts as not found and leaves the other entries usable. The log keeps
        // growing through the loop, so the path in the message ties each refusal to its own entry.
        EXPECT_EQ(Load(refused), "<none>") << NHelper::WStringToUtf8(refused);
        EXPECT_NE(captured.log().find("entry '" + NHelper::WStringToUtf8(refused) + "' refused"), std::string::npos)
            << captured.log();
    }

    struct Case {
        const char* name;
        bool accepted;
    };
    // The name is compared as written, with no folding or tidying: "data/" in lower case, a
    // leading zero as in "01", a leading slash and ".." all fail. Number 0 is kept for the index.
    const Case cases[] = {
        {"Data/_/1.mcdat", true},   {"Data/_/120.mcdat", true},  {"Patch/3.mcdat", true},
        {"Data/_/0.mcdat", false},  {"Patch/0.mcdat", false},    {"Data/_/01.mcdat", false},
        {"Data/_/.mcdat", false},   {"Data/_/1.mcdat/", false},  {"Data/_/1.png", false},
        {"data/_/1.mcdat", false},  {"Data/_/../1.mcdat", false}, {"Patch/a/1.mcdat", false},
        {"/Patch/1.mcdat", false},  {"Patch/-1.mcdat", false},   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsStoreFileName(c.name), c.accepted) << c.name;
}

TEST_F(ResourceStoreTest, BrokenIndexesFallBackToPlainFiles) {
    struct Case {
        const char* what;
        std::optional<std::string> gameIndex;  // none: no index file
        const char* patchIndex;  // nullptr: no patch folder
        std::string message;
        std::string served;      // what /images/a.png gives
    };
    const std::string plain = Content("plain");
    const std::string game = Content("game");
    // The deeply nested index must end in a parse error and not exhaust the stack. The index
    // "null" is valid and means that nothing is stored, so it has no message to look for.
    const Case cases[] = {
        {"game index missing", std::nullopt, nullptr, "file: 'Data/_/0.mcdat' does not exist", plain},
        {"game index empty", "", nullptr, "file: 'Data/_/0.mcdat' is empty", plain},
        {"game index nested 200,000 deep", std::string(200000, '['), nullptr,
         "data parse failed. file: 'Data/_/0.mcdat'. error: '", plain},
        {"game index not JSON", "{oops", nullptr, "data parse failed. file: 'Data/_/0.mcdat'. error: '", plain},
        {"game index an array", "[1]", nullptr, "data parse failed. file: 'Data/_/0.mcdat'. error: '", plain},
        {"nothing stored", "null", nullptr, "", plain},
        {"patch index broken", R"({"images/a.png": "Data/_/1.mcdat"})", "{oops",
         "data parse failed. file: 'Patch/0.mcdat'. error: '", plain},
    };
    for (const Case& c : cases) {
        fs::remove_all(published());
        test::WriteText(published() / "Data/Images/a.png", plain);
        fs::create_directories(published() / "Data/_");
        // The store file is there in every case with its own text, so getting the plain text back
        // proves that the index was not used.
        test::WriteText(published() / "Data/_/1.mcdat", Scrambled(game, 100));
        // Scrambling an empty string leaves it empty, so that case really writes a file of zero
        // bytes. When there is no value, no file is written.
        if (c.gameIndex) test::WriteText(published() / "Data/_/0.mcdat", Scrambled(*c.gameIndex, -1));
        if (c.patchIndex) test::WriteText(published() / "Patch/0.mcdat", Scrambled(c.patchIndex, -1));
        OpenFolder(published());
        test::Captured captured;
        EXPECT_EQ(Load(L"images/a.png"), c.served) << c.what;
        // An empty message is found in any log, so this check says nothing for the "null" index,
        // and the block below is skipped for it.
        EXPECT_NE(captured.log().find(c.message), std::string::npos) << c.what << "\n" << captured.log();
        if (!c.message.empty()) {
            // Read and reported once per start: the next lookups neither read it nor say it again.
            captured.clear();
            Load(L"images/a.png");
            Load(L"images/b.png");
            const bool again = captured.log().find(c.message) != std::string::npos;
            EXPECT_FALSE(again) << c.what << "\n" << captured.log();
            // Once the game's index is in, a broken patch no longer stops it being used.
            if (c.patchIndex) {
                // The first lookup hit the broken patch index and gave the plain file. By now the
                // failure has been noted, so the same path is served from the game's store.
                EXPECT_EQ(Load(L"images/a.png"), game) << c.what;
            }
        }
    }
}

// The index entry is valid but its file has zero bytes. The lookup goes on to the plain copy and
// does not return an empty stream.
TEST_F(ResourceStoreTest, EmptyStoreFileCountsAsMissing) {
    test::WriteText(published() / "Data/Images/a.png", "plain");
    test::WriteText(published() / "Data/_/1.mcdat", "");
    test::WriteText(published() / "Data/_/0.mcdat", Scrambled(R"({"images/a.png": "Data/_/1.mcdat"})", -1));
    OpenFolder(published());
    EXPECT_EQ(Load(L"images/a.png"), "plain");
}

TEST_F(ResourceStoreTest, ExclusionLinesAndPrefixes) {
    // The file opens with a UTF-8 byte order mark, which must not hide the comment behind it.
    // Blank lines and entries of one character, "/" and "x", are dropped. Backslashes become
    // slashes, letters are lowered, and "//" inside "a//b" does not start a comment.
    test::WriteText(project() / "Data" / "encrypt_exclusions.txt",
                    "\xEF\xBB\xBF  // comment after a blank\n"
                    "/\n"
                    "\n"
                    "x\n"
                    "Scripts\\sub\r\n"
                    "  Images/UI/\n"
                    "a//b\n");
    const std::vector<std::wstring> exclusions = LoadEncryptExclusions();
    EXPECT_EQ(exclusions, (std::vector<std::wstring>{L"scripts/sub", L"images/ui/", L"a//b"}));

    struct Case {
        const wchar_t* path;
        bool excluded;
    };
    // An entry is a plain prefix of the path, so "scripts/sub" also covers "scripts/subtitle.txt".
    // A closing slash limits it to a folder: "images/ui/" does not cover "images/uix.png". A match
    // further inside the path does not count.
    const Case cases[] = {
        {L"scripts/sub/a.txt", true}, {L"scripts/subtitle.txt", true}, {L"scripts/start.txt", false},
        {L"images/ui/b.png", true},   {L"images/uix.png", false},      {L"x.png", false},
        {L"a//b/c", true},            {L"bgm/scripts/sub", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsEncryptExcluded(c.path, exclusions), c.excluded) << NHelper::WStringToUtf8(c.path);
    }
    EXPECT_FALSE(IsEncryptExcluded(L"anything", {}));

    test::Captured captured;
    // Having no exclusion file is not an error; the list is simply empty.
    fs::remove(project() / "Data" / "encrypt_exclusions.txt");
    EXPECT_TRUE(LoadEncryptExclusions().empty());
}

TEST_F(ResourceStoreTest, ExportTakesOnlyTheProjectsOwnFiles) {
    AddToProject("Images/a.png");
    test::WriteText(temp.path() / "outside" / "secret.png", "secret");
    // Three kinds of link lead out of the project: a file, a folder inside Images/, and a whole
    // top folder. Each must be skipped and logged once, which gives the count of 3 below.
    fs::create_symlink(temp.path() / "outside" / "secret.png", project() / "Data/Images/link.png");
    fs::create_directory_symlink(temp.path() / "outside", project() / "Data/Images/linked");
    fs::create_directory_symlink(temp.path() / "outside", project() / "Data/Maps");
    // A folder of the same name beside the working directory is not the project's.
    const fs::path workingDirectory = fs::current_path();
    test::WriteText(temp.path() / "cwd" / "Data" / "BGM" / "stray.ogg", "stray");
    fs::current_path(temp.path() / "cwd");

    test::Captured captured;
    const bool exported = ExportDataStore(destination());
    // The working directory belongs to the whole process, so it is put back before ASSERT_TRUE,
    // which would leave the test at once on failure.
    fs::current_path(workingDirectory);
    ASSERT_TRUE(exported);
    EXPECT_EQ(StoreIndexText("Data/_/0.mcdat"), "{\n    \"images/a.png\": \"Data/_/1.mcdat\"\n}");
    EXPECT_FALSE(fs::exists(published() / "Data/_/2.mcdat"));
    EXPECT_EQ(test::Captured::count(captured.log(), "export: skipped the link"), 3) << captured.log();
}

TEST_F(ResourceStoreTest, ExportFailures) {
    // Two files that fold to one project path.
    AddToProject("Images/a.png");
    // This needs a file system that tells letter case apart; elsewhere the second write would
    // replace the first and no two keys would clash.
    AddToProject("Images/A.png");
    {
        test::Captured captured;
        EXPECT_FALSE(ExportDataStore(destination()));
        EXPECT_NE(captured.log().find("attempting to re-add: 'images/a.png'"), std::string::npos) << captured.log();
    }
    // With the clash removed, the next failure can only come from the destination.
    fs::remove(project() / "Data/Images/A.png");

    // A store folder that cannot be made.
    test::WriteText(temp.path() / "blocked", "a file");
    // "blocked" is an ordinary file, so no folder can be made beneath it.
    EXPECT_FALSE(ExportDataStore((temp.path() / "blocked").wstring() + L"/"));

    // An export that finds nothing writes the index "null".
    fs::remove_all(project() / "Data");
    ASSERT_TRUE(ExportDataStore(destination()));
    EXPECT_EQ(StoreIndexText("Data/_/0.mcdat"), "null");
}

TEST_F(ResourceStoreTest, ToolModeLooksForTheStoreOnEveryLoad) {
    bool toolMode = false;
    FoundationHooks hooks;
    // The lambda holds a reference, so changing the local variable switches the mode without
    // setting the hooks again.
    hooks.isToolMode = [&] { return toolMode; };
    SetFoundationHooks(hooks);
    AddToProject("Images/a.png");
    ASSERT_TRUE(ExportDataStore(destination()));
    // Puts plain files beside the store, as the fallback for when it is off. The plain a.png is
    // then given other text, so the two sources can be told apart.
    fs::copy(project() / "Data", published() / "Data", fs::copy_options::recursive | fs::copy_options::skip_existing);
    test::WriteText(published() / "Data/Images/a.png", "plain");

    for (bool tool : {false, true}) {
        toolMode = tool;
        OpenFolder(published());
        EXPECT_EQ(Load(L"images/a.png"), Content("Images/a.png"));
        // The marker file appears while the loader is open. Without tool mode the store keeps
        // serving; with it the next load sees the marker and takes the plain file.
        test::WriteText(published() / "Data" / "data001.vndat", "");
        // Outside tool mode the first detection holds for the life of the loader.
        EXPECT_EQ(Load(L"images/a.png"), tool ? "plain" : Content("Images/a.png")) << tool;
        // The marker has to go before the second round, or that round would start with the store
        // already off.
        fs::remove(published() / "Data" / "data001.vndat");
    }
}

} // namespace
} // namespace kmr

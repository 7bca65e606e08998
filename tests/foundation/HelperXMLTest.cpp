/*
 * Checks how the NHelperXML functions find, read, change and save a project's XML files. A test
 * puts files into the read directory (the project's) or the write directory (the user's), calls
 * Restart to bring up the stream loader with no cached answers, and then compares returned values,
 * files on disk and captured log or check output. Settings are looked for in the write directory
 * first and are saved there, so a saved copy hides the project's own from then on. The resolved
 * path and the development flag are kept between calls, which is why a changed set of settings
 * files needs a Restart before it counts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <pugixml.hpp>

#include "FileTestSupport.h"
#include "foundation/ConfigFileChecks.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/Scrambler.h"
#include "foundation/StreamLoadMgr.h"

namespace fs = std::filesystem;

namespace kmr {
namespace {

// The title "Project" tells this copy from one in the write directory. Attributes such as
// displayFPS, Icon and vn_sysNew are left out on purpose: tests ask for them to trigger the adding
// of a missing setting.
const char* const kSettings = R"(<?xml version="1.0"?>
<Quintaro>
	<Settings NovelTitle="Project" Width="1280" />
	<GameSettings vn_win_width="1280" />
</Quintaro>
)";

// Used to tell whether a file was replaced: one written anew and moved into place gets another
// inode, even when its text is the same. If stat fails, the zeroed struct makes this return 0, so
// check that the file exists first.
ino_t Inode(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
}

class HelperXMLTest : public test::ProjectFoldersTest {
protected:
    // A new process, as far as the settings files are concerned.
    void Restart() {
        // The loader and the cached state must both be gone before Start. Without the reset, the
        // settings path resolved earlier would still be returned, and files a test has written
        // since would go unnoticed.
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        Start();
    }
};

TEST_F(HelperXMLTest, SettingsAreFoundAtTheTopThenUnderConfig) {
    struct Case {
        const char* at;  // where "settings.xml" lies, or nullptr for nowhere
        const wchar_t* resolved;
    };
    // Resolved paths come back in lower case with a leading slash, so the folder "Config" on disk
    // is expected as "/config". With no file in either place the result is the marker path
    // "/undefined".
    const Case cases[] = {{"settings.xml", L"/settings.xml"},
                          {"Config/settings.xml", L"/config/settings.xml"},
                          {nullptr, L"/undefined"}};
    for (const Case& c : cases) {
        // Removes the file of the case before; a "settings.xml" left at the top would be found
        // ahead of the one under Config.
        fs::remove_all(read());
        if (c.at) test::WriteText(read() / c.at, kSettings);
        Restart();
        test::Captured captured;
        EXPECT_EQ(NHelperXML::ConfigFileExists(), c.at != nullptr);
        EXPECT_EQ(NHelperXML::getConfigFile_filepath().GetFilepath(), c.resolved);
        if (c.at) {
            // This attribute is present in the file, so asking for it saves nothing to the write
            // directory that could leak into the next case.
            EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"NovelTitle"), L"Project");
            EXPECT_EQ(captured.checks(), "");
        } else {
            // The failed check names the top path, although the folder Config is a valid place
            // too.
            EXPECT_NE(captured.checks().find("file: '/settings.xml' does not exist."), std::string::npos);
            // Resolved once: the missing file is not looked for again.
            captured.clear();
            // Called for its side effect alone: a second search would put another failed check
            // into the cleared capture.
            NHelperXML::getConfigFile_filepath();
            EXPECT_EQ(captured.checks(), "");
        }
    }
}

TEST_F(HelperXMLTest, WriteDirectoryCopyComesFirst) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(write() / "settings.xml", R"(<Quintaro><Settings NovelTitle="User" /></Quintaro>)");
    Restart();

    test::Captured captured;
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"NovelTitle"), L"User");
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"NovelTitle"), L"User");
    // Two reads but one load line: the second read is answered from the document already in
    // memory.
    EXPECT_EQ(test::Captured::count(captured.log(), "LoadConfigFile from write directory success. path: '" +
                                                         write().string() + "/settings.xml'"),
              1)
        << captured.log();

    // Bypasses the user's copy, so both versions can be read in the same run. In a Section, first
    // is the node and second points to its document. A pugixml node is just a handle into its
    // document, so keep the pair for as long as the node is used.
    NHelperXML::Section fromRead = NHelperXML::getConfigSettings_FromReadDirectory();
    EXPECT_STREQ(fromRead.first.attribute("NovelTitle").value(), "Project");
    NHelperXML::Section settings = NHelperXML::getConfigSettings();
    EXPECT_STREQ(settings.first.attribute("NovelTitle").value(), "User");
}

TEST_F(HelperXMLTest, MissingSettingIsAddedEmptyAndWrittenBackOnce) {
    test::WriteText(read() / "settings.xml", kSettings);
    Restart();

    // An empty string is the answer both for a setting just added and for one that is present but
    // empty; the caller can't tell them apart.
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"displayFPS"), L"");
    const fs::path saved = write() / "settings.xml";
    ASSERT_TRUE(fs::exists(saved));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(saved.c_str()));
    // Tests that the attribute exists, not what it holds: a pugixml attribute converts to true
    // even when its value is empty.
    EXPECT_TRUE(doc.child("Quintaro").child("Settings").attribute("displayFPS"));
    // The saved copy holds the project's other settings as well. It has to, since it is read in
    // place of the project's file from now on.
    EXPECT_STREQ(doc.child("Quintaro").child("Settings").attribute("NovelTitle").value(), "Project");
    EXPECT_EQ(test::ReadText(read() / "settings.xml"), kSettings);  // the project's file is untouched

    // Asked again: found in the saved copy, nothing written.
    const ino_t before = Inode(saved);
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"displayFPS"), L"");
    EXPECT_EQ(Inode(saved), before);

    // The game settings follow the same rule in their own section: a present value is returned as
    // it is, a missing one is added empty and saved.
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigGameSetting(L"vn_win_width"), L"1280");
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigGameSetting(L"vn_sysNew"), L"");
    ASSERT_TRUE(doc.load_file(saved.c_str()));
    EXPECT_TRUE(doc.child("Quintaro").child("GameSettings").attribute("vn_sysNew"));
}

TEST_F(HelperXMLTest, SettingsUnderConfigAreSavedToTheSamePlace) {
    test::WriteText(read() / "Config" / "settings.xml", kSettings);
    Restart();
    // Asking for a missing setting is what causes the save here.
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"Icon"), L"");
    EXPECT_TRUE(fs::exists(write() / "Config" / "settings.xml"));
    // A copy at the top would win over the one under Config at the next start, so the save must
    // keep the folder.
    EXPECT_FALSE(fs::exists(write() / "settings.xml"));
}

TEST_F(HelperXMLTest, SettingsSurviveARestartWhenTheDirectoriesDiffer) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(read() / "settings_dev.xml",
                    R"(<Quintaro><EditorSettings Font="Mono" FontSize="10" /></Quintaro>)");
    Restart();

    NHelperXML::Section editor = NHelperXML::getConfigDevEditorSettings();
    EXPECT_STREQ(editor.first.attribute("Font").value(), "Mono");
    // Changes the document behind the section, which is then saved whole through second. In
    // pugixml, set_value on a missing attribute does nothing, so FontSize must already be in the
    // file written above.
    editor.first.attribute("FontSize").set_value("14");
    ASSERT_TRUE(NHelperXML::SaveConfigDevFile(*editor.second));

    // The other way to change settings: load them into a document of one's own and save that,
    // without going through a Section.
    pugi::xml_document settings;
    ASSERT_TRUE(NHelperXML::LoadConfigFile(settings));
    settings.child("Quintaro").child("Settings").attribute("Width").set_value("1920");
    ASSERT_TRUE(NHelperXML::SaveConfigFile(settings));

    // Drops what is in memory, so the values checked below must come from the saved files.
    Restart();
    EXPECT_STREQ(NHelperXML::getConfigDevEditorSettings().first.attribute("FontSize").value(), "14");
    EXPECT_STREQ(NHelperXML::getConfigSettings().first.attribute("Width").value(), "1920");
}

TEST_F(HelperXMLTest, SavesAreScrambledUnlessTheProjectHasDevSettings) {
    test::WriteText(read() / "settings.xml", kSettings);
    const NFilepath slot(L"SaveData/saveslot1.xml");
    pugi::xml_document save;
    // The number is stored as the text "42", which the expected file contents below rely on.
    save.append_child("Save").append_attribute("line").set_value(42);

    // A published game: no "settings_dev.xml".
    Restart();
    EXPECT_FALSE(NHelperXML::DevConfigFileExists());
    EXPECT_TRUE(NHelperXML::ShouldEncrypt(slot));
    EXPECT_EQ(NHelperXML::GetStoredFilepath(slot).GetFilepath(), L"/savedata/saveslot1.mcdat");
    // Without an extension to replace, the new one is appended.
    EXPECT_EQ(NHelperXML::ToEncryptedFilepath(NFilepath(L"SaveData/slot")).GetFilepath(), L"/savedata/slot.mcdat");
    // The dot in the folder "v1.2" does not start an extension. Cutting at the last dot of the
    // whole path would give "/savedata/v1.mcdat" and lose the file name.
    EXPECT_EQ(NHelperXML::ToEncryptedFilepath(NFilepath(L"SaveData/v1.2/slot")).GetFilepath(),
              L"/savedata/v1.2/slot.mcdat");
    // Even in a published game, a file under Config stays plain.
    EXPECT_FALSE(NHelperXML::ShouldEncrypt(NFilepath(L"Config/other.xml")));

    ASSERT_TRUE(NHelperXML::SaveFile(save, slot));
    EXPECT_FALSE(fs::exists(write() / "SaveData" / "saveslot1.xml"));
    // Not const, because ScrambleData works on the string in place.
    std::string stored = test::ReadText(write() / "SaveData" / "saveslot1.mcdat");
    EXPECT_EQ(stored.find("<Save"), std::string::npos);
    // The argument -1 undoes the scrambling, which gives back the exact text a plain save would
    // have.
    ScrambleData(stored, -1);
    EXPECT_EQ(stored, "<?xml version=\"1.0\"?>\n<Save line=\"42\" />\n");

    pugi::xml_document loaded;
    // The caller passes the plain ".xml" name for loading as well; the stored name is worked out
    // inside.
    ASSERT_TRUE(NHelperXML::LoadFileFromWriteDirectory(loaded, slot));
    EXPECT_EQ(loaded.child("Save").attribute("line").as_int(), 42);

    // A plain file of the asked-for name is not what a scrambled save reads.
    fs::remove(write() / "SaveData" / "saveslot1.mcdat");
    test::WriteText(write() / "SaveData" / "saveslot1.xml", "<Save line=\"7\" />");
    EXPECT_FALSE(NHelperXML::LoadFileFromWriteDirectory(loaded, slot));

    // A project being edited: saves stay readable.
    test::WriteText(read() / "Config" / "settings_dev.xml", "<Quintaro><EditorSettings /></Quintaro>");
    // The development flag was fixed as false by the first start, so the new file counts only
    // after another one. Its place under Config serves as well as the top folder.
    Restart();
    EXPECT_TRUE(NHelperXML::DevConfigFileExists());
    ASSERT_TRUE(NHelperXML::SaveFile(save, NFilepath(L"SaveData/saveslot2.xml")));
    EXPECT_EQ(test::ReadText(write() / "SaveData" / "saveslot2.xml"), "<?xml version=\"1.0\"?>\n<Save line=\"42\" />\n");
    EXPECT_FALSE(fs::exists(write() / "SaveData" / "saveslot2.mcdat"));
    // With development settings present, the same slot that mapped to ".mcdat" above keeps its own
    // name.
    EXPECT_EQ(NHelperXML::GetStoredFilepath(slot), slot);
}

TEST_F(HelperXMLTest, AnEmptyFileIsAFileNotAMissingOne) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(read() / "settings_dev.xml", "");
    Restart();
    // Existence is decided by the file being there, not by whether it parses.
    EXPECT_TRUE(NHelperXML::DevConfigFileExists());

    test::Captured captured;
    pugi::xml_document doc;
    EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"settings_dev.xml")));
    // This line is logged for a file that is present but holds no document. For an absent file, as
    // below, LoadFile returns false and logs nothing.
    EXPECT_NE(captured.log().find("Xml file (/settings_dev.xml) not found."), std::string::npos);
    captured.clear();
    EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"nothing.xml")));
    EXPECT_EQ(captured.log(), "");
}

TEST_F(HelperXMLTest, MalformedXmlIsReportedWithWhereItBroke) {
    struct Case {
        const char* text;
        const char* where;  // the end of the error line
    };
    // Lines and columns count from 1. In the first case "<Quintaro><Settings>" fills columns 1 to
    // 20 and "</" takes 21 and 22, so the mismatched name starts at 23. The second points at the
    // start of the unclosed value: the tab is column 1 and "1280" begins at 19. In the third, the
    // two accented letters take two bytes each; counting bytes would give 15 instead of 13.
    const Case cases[] = {
        {"<Quintaro><Settings></Quintaro>", "Start-end tags mismatch at line 1, column 23"},
        {"<Quintaro>\n\t<Settings Width=\"1280\n/>\n", "Error parsing element attribute at line 2, column 19"},
        // Columns count characters, not bytes.
        {"<Quintaro>\n<S N=\"\xC3\xA9\xC3\xA9\"></Quintaro>", "Start-end tags mismatch at line 2, column 13"},
        {"", "No document element found at line 1, column 1"},
    };
    for (const Case& c : cases) {
        test::WriteText(read() / "broken.xml", c.text);
        Restart();
        test::Captured captured;
        pugi::xml_document doc;
        EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"broken.xml")));
        EXPECT_NE(captured.log().find("Xml file (/broken.xml) not found."), std::string::npos);
        EXPECT_NE(captured.log().find(std::string("/broken.xml: could not be parsed: ") + c.where + "\n"),
                  std::string::npos)
            << c.text << "\n" << captured.log();
    }
}

TEST_F(HelperXMLTest, ABrokenSettingsFileSaysItCouldNotBeParsed) {
    // Asked before any start and with no file written: there is no problem to report.
    EXPECT_EQ(NHelperXML::ConfigFileParseProblem(), "");
    test::WriteText(read() / "settings.xml", kSettings);
    Restart();
    EXPECT_EQ(NHelperXML::ConfigFileParseProblem(), "");
    test::WriteText(read() / "Config" / "settings.xml", "<Quintaro>\n<Settings>\n");
    // The good file at the top would otherwise be found first and the broken one under Config not
    // reached.
    fs::remove(read() / "settings.xml");
    Restart();
    // A file that can't be parsed counts as no settings file; ConfigFileParseProblem is what tells
    // the two situations apart.
    EXPECT_FALSE(NHelperXML::ConfigFileExists());
    EXPECT_EQ(NHelperXML::ConfigFileParseProblem(),
              "could not be parsed: Start-end tags mismatch at line 2, column 11");
}

TEST_F(HelperXMLTest, ScreenSizesAreCheckedWhenRead) {
    struct Case {
        const char* width;   // nullptr: not written
        const char* height;
        int expectedWidth;   // 0: refused
        const char* error;
    };
    // Both sides can be in range and still be refused together: 16384 x 16384 is 268435456 pixels,
    // four times the limit of 67108864, while 16 x 16384 is just 262144. Some expected errors stop
    // after "is not" because they are searched for as part of the log line.
    const Case cases[] = {
        {"1280", "720", 1280, ""},
        {"16", "16384", 16, ""},
        {"16384", "16384", 0,
         "settings.xml: Width '16384' x Height '16384' is 268435456 pixels; the screen may have at most 67108864 "
         "pixels (each side a whole number from 16 to 16384)"},
        {"wide", "720", 0, "settings.xml: Width 'wide' is not a whole number from 16 to 16384"},
        {"40000", "720", 0, "settings.xml: Width '40000' is not a whole number from 16 to 16384"},
        {"1280", "-720", 0, "settings.xml: Height '-720' is not a whole number from 16 to 16384"},
        {"15", "720", 0, "settings.xml: Width '15' is not a whole number from 16 to 16384"},
        {"1280.5", "720", 0, "settings.xml: Width '1280.5' is not"},
        {"99999999999", "720", 0, "settings.xml: Width '99999999999' is not"},
        {"1280", "", 0, "settings.xml: Height '' is not"},
        {nullptr, "720", 0, ""},
    };
    for (const Case& c : cases) {
        std::string attributes;
        // A nullptr leaves the attribute out, while an empty string writes Height="". The first
        // means no size was given, the second is an error.
        if (c.width) attributes += std::string(" Width=\"") + c.width + "\"";
        if (c.height) attributes += std::string(" Height=\"") + c.height + "\"";
        test::WriteText(read() / "settings.xml",
                        "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings" + attributes + " />\n</Quintaro>\n");
        Restart();
        test::Captured captured;
        // Must start at 0, as the case without a Width expects to find 0 here afterwards.
        int width = 0;
        int height = 0;
        const bool ok = NHelperXML::ReadConfigScreenSize(width, height, true);
        // Handled apart because expectedWidth is 0 here too, although the call succeeds; the
        // comparison below would take it for a refusal.
        if (!c.width) {
            // Not written: no size given, as before, and nothing reported.
            EXPECT_TRUE(ok);
            EXPECT_EQ(width, 0);
            EXPECT_EQ(captured.log().find("is not a whole number"), std::string::npos);
            continue;
        }
        EXPECT_EQ(ok, c.expectedWidth != 0) << attributes;
        if (ok) {
            EXPECT_EQ(width, c.expectedWidth) << attributes;
            EXPECT_EQ(captured.log().find("is not a whole number"), std::string::npos) << attributes;
        } else {
            EXPECT_NE(captured.log().find(c.error), std::string::npos) << attributes << "\n" << captured.log();
        }
        captured.clear();
        // Quiet when asked only whether the size is usable.
        NHelperXML::ReadConfigScreenSize(width, height, false);
        EXPECT_EQ(captured.log().find("is not a whole number"), std::string::npos) << attributes;
    }
}

TEST_F(HelperXMLTest, SavedFormHasADeclarationTabsAndNoComments) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(read() / "Config" / "Commands.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- the commands -->\n"
                    "<Commands><Cmd name=\"\xE6\x96\x87\"><![CDATA[a < b]]></Cmd></Commands>");
    Restart();
    pugi::xml_document doc;
    ASSERT_TRUE(NHelperXML::LoadFile(doc, NFilepath(L"Config/Commands.xml")));
    // Loaded from the read directory and saved to the write directory. The saved text loses the
    // comment and the declaration's encoding, while the non-ASCII name and the CDATA block with
    // its bare "<" stay as they were.
    ASSERT_TRUE(NHelperXML::SaveFile(doc, NFilepath(L"Config/Commands.xml")));
    // New files take the project path's lower-case name.
    EXPECT_EQ(test::ReadText(write() / "Config" / "commands.xml"),
              "<?xml version=\"1.0\"?>\n<Commands>\n\t<Cmd name=\"\xE6\x96\x87\"><![CDATA[a < b]]></Cmd>\n</Commands>\n");
}

TEST_F(HelperXMLTest, EditorSectionWithoutDevSettingsReportsAndGivesAnEmptyNode) {
    test::WriteText(read() / "settings.xml", kSettings);
    Restart();
    test::Captured captured;
    NHelperXML::Section first = NHelperXML::getConfigDevEditorSettings();
    // An empty pugixml node can be used without harm: its attributes read as empty strings.
    EXPECT_TRUE(first.first.empty());
    // The first call fails two checks, the load of the file among them; the second call below
    // fails one, so part of the report is not repeated.
    EXPECT_EQ(test::Captured::count(captured.checks(), "FAILED CHECK:"), 2) << captured.checks();
    EXPECT_NE(captured.checks().find("FAILED CHECK: NHelperXML::LoadFile(config, filepath_from_kmr_top)"),
              std::string::npos);
    captured.clear();
    EXPECT_TRUE(NHelperXML::getConfigDevEditorSettings().first.empty());
    EXPECT_EQ(test::Captured::count(captured.checks(), "FAILED CHECK:"), 1);
}

TEST_F(HelperXMLTest, WithoutTheStreamLoaderNothingIsReadOrWritten) {
    test::Captured captured;
    pugi::xml_document doc;
    EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"settings.xml")));
    EXPECT_FALSE(NHelperXML::SaveFile(doc, NFilepath(L"settings.xml")));
    // One line from LoadFile and one from SaveFile. LoadFileFromWriteDirectory fails without a
    // message.
    EXPECT_EQ(test::Captured::count(captured.log(), "NHelperXML requires CStreamLoadMgr"), 2);
    captured.clear();
    EXPECT_FALSE(NHelperXML::LoadFileFromWriteDirectory(doc, NFilepath(L"settings.xml")));
    EXPECT_EQ(captured.log(), "");

    // Asked too early, the development flag is not fixed yet.
    EXPECT_FALSE(NHelperXML::DevConfigFileExists());
    test::WriteText(read() / "settings_dev.xml", "<Quintaro />");
    // The loader is created by hand because Restart would reset the cached state. That would hide
    // whether the early "false" had been kept.
    ASSERT_TRUE(CStreamLoadMgr::CreateInstance(true).Init(read().wstring(), write().wstring()));
    EXPECT_TRUE(NHelperXML::DevConfigFileExists());
}

TEST_F(HelperXMLTest, GlobalVariablesFileDependsOnToolMode) {
    EXPECT_EQ(NHelperXML::GetGlobalVariablesFilepath().GetFilepath(), L"/savedata/global0.xml");
    FoundationHooks hooks;
    hooks.isToolMode = [] { return true; };
    // The path changes within the same run once the hook answers true, so a tool gets a file of
    // its own and leaves the game's global variables alone.
    SetFoundationHooks(hooks);
    EXPECT_EQ(NHelperXML::GetGlobalVariablesFilepath().GetFilepath(), L"/savedata/test_global0.xml");
}

} // namespace
} // namespace kmr

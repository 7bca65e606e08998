#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <pugixml.hpp>

#include "FileTestSupport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/Scrambler.h"
#include "foundation/StreamLoadMgr.h"

namespace fs = std::filesystem;

namespace kmr {
namespace {

const char* const kSettings = R"(<?xml version="1.0"?>
<Quintaro>
	<Settings NovelTitle="Project" Width="1280" />
	<GameSettings vn_win_width="1280" />
</Quintaro>
)";

ino_t Inode(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
}

class HelperXMLTest : public test::ProjectFoldersTest {
protected:
    // A new process, as far as the settings files are concerned.
    void Restart() {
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
    const Case cases[] = {{"settings.xml", L"/settings.xml"},
                          {"Config/settings.xml", L"/config/settings.xml"},
                          {nullptr, L"/undefined"}};
    for (const Case& c : cases) {
        fs::remove_all(read());
        if (c.at) test::WriteText(read() / c.at, kSettings);
        Restart();
        test::Captured captured;
        EXPECT_EQ(NHelperXML::ConfigFileExists(), c.at != nullptr);
        EXPECT_EQ(NHelperXML::getConfigFile_filepath().GetFilepath(), c.resolved);
        if (c.at) {
            EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"NovelTitle"), L"Project");
            EXPECT_EQ(captured.checks(), "");
        } else {
            EXPECT_NE(captured.checks().find("file: '/settings.xml' does not exist."), std::string::npos);
            // Resolved once: the missing file is not looked for again.
            captured.clear();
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
    EXPECT_EQ(test::Captured::count(captured.log(), "LoadConfigFile from write directory success. path: '" +
                                                         write().string() + "/settings.xml'"),
              1)
        << captured.log();

    NHelperXML::Section fromRead = NHelperXML::getConfigSettings_FromReadDirectory();
    EXPECT_STREQ(fromRead.first.attribute("NovelTitle").value(), "Project");
    NHelperXML::Section settings = NHelperXML::getConfigSettings();
    EXPECT_STREQ(settings.first.attribute("NovelTitle").value(), "User");
}

TEST_F(HelperXMLTest, MissingSettingIsAddedEmptyAndWrittenBackOnce) {
    test::WriteText(read() / "settings.xml", kSettings);
    Restart();

    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"displayFPS"), L"");
    const fs::path saved = write() / "settings.xml";
    ASSERT_TRUE(fs::exists(saved));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(saved.c_str()));
    EXPECT_TRUE(doc.child("Quintaro").child("Settings").attribute("displayFPS"));
    EXPECT_STREQ(doc.child("Quintaro").child("Settings").attribute("NovelTitle").value(), "Project");
    EXPECT_EQ(test::ReadText(read() / "settings.xml"), kSettings);  // the project's file is untouched

    // Asked again: found in the saved copy, nothing written.
    const ino_t before = Inode(saved);
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"displayFPS"), L"");
    EXPECT_EQ(Inode(saved), before);

    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigGameSetting(L"vn_win_width"), L"1280");
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigGameSetting(L"vn_sysNew"), L"");
    ASSERT_TRUE(doc.load_file(saved.c_str()));
    EXPECT_TRUE(doc.child("Quintaro").child("GameSettings").attribute("vn_sysNew"));
}

TEST_F(HelperXMLTest, SettingsUnderConfigAreSavedToTheSamePlace) {
    test::WriteText(read() / "Config" / "settings.xml", kSettings);
    Restart();
    EXPECT_EQ(NHelperXML::getOrAddAttribute_fromConfigSetting(L"Icon"), L"");
    EXPECT_TRUE(fs::exists(write() / "Config" / "settings.xml"));
    EXPECT_FALSE(fs::exists(write() / "settings.xml"));
}

TEST_F(HelperXMLTest, SettingsSurviveARestartWhenTheDirectoriesDiffer) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(read() / "settings_dev.xml",
                    R"(<Quintaro><EditorSettings Font="Mono" FontSize="10" /></Quintaro>)");
    Restart();

    NHelperXML::Section editor = NHelperXML::getConfigDevEditorSettings();
    EXPECT_STREQ(editor.first.attribute("Font").value(), "Mono");
    editor.first.attribute("FontSize").set_value("14");
    ASSERT_TRUE(NHelperXML::SaveConfigDevFile(*editor.second));

    pugi::xml_document settings;
    ASSERT_TRUE(NHelperXML::LoadConfigFile(settings));
    settings.child("Quintaro").child("Settings").attribute("Width").set_value("1920");
    ASSERT_TRUE(NHelperXML::SaveConfigFile(settings));

    Restart();
    EXPECT_STREQ(NHelperXML::getConfigDevEditorSettings().first.attribute("FontSize").value(), "14");
    EXPECT_STREQ(NHelperXML::getConfigSettings().first.attribute("Width").value(), "1920");
}

TEST_F(HelperXMLTest, SavesAreScrambledUnlessTheProjectHasDevSettings) {
    test::WriteText(read() / "settings.xml", kSettings);
    const NFilepath slot(L"SaveData/saveslot1.xml");
    pugi::xml_document save;
    save.append_child("Save").append_attribute("line").set_value(42);

    // A published game: no "settings_dev.xml".
    Restart();
    EXPECT_FALSE(NHelperXML::DevConfigFileExists());
    EXPECT_TRUE(NHelperXML::ShouldEncrypt(slot));
    EXPECT_EQ(NHelperXML::GetStoredFilepath(slot).GetFilepath(), L"/savedata/saveslot1.mcdat");
    EXPECT_EQ(NHelperXML::ToEncryptedFilepath(NFilepath(L"SaveData/slot")).GetFilepath(), L"/savedata/slot.mcdat");
    EXPECT_EQ(NHelperXML::ToEncryptedFilepath(NFilepath(L"SaveData/v1.2/slot")).GetFilepath(),
              L"/savedata/v1.2/slot.mcdat");
    EXPECT_FALSE(NHelperXML::ShouldEncrypt(NFilepath(L"Config/other.xml")));

    ASSERT_TRUE(NHelperXML::SaveFile(save, slot));
    EXPECT_FALSE(fs::exists(write() / "SaveData" / "saveslot1.xml"));
    std::string stored = test::ReadText(write() / "SaveData" / "saveslot1.mcdat");
    EXPECT_EQ(stored.find("<Save"), std::string::npos);
    ScrambleData(stored, -1);
    EXPECT_EQ(stored, "<?xml version=\"1.0\"?>\n<Save line=\"42\" />\n");

    pugi::xml_document loaded;
    ASSERT_TRUE(NHelperXML::LoadFileFromWriteDirectory(loaded, slot));
    EXPECT_EQ(loaded.child("Save").attribute("line").as_int(), 42);

    // A plain file of the asked-for name is not what a scrambled save reads.
    fs::remove(write() / "SaveData" / "saveslot1.mcdat");
    test::WriteText(write() / "SaveData" / "saveslot1.xml", "<Save line=\"7\" />");
    EXPECT_FALSE(NHelperXML::LoadFileFromWriteDirectory(loaded, slot));

    // A project being edited: saves stay readable.
    test::WriteText(read() / "Config" / "settings_dev.xml", "<Quintaro><EditorSettings /></Quintaro>");
    Restart();
    EXPECT_TRUE(NHelperXML::DevConfigFileExists());
    ASSERT_TRUE(NHelperXML::SaveFile(save, NFilepath(L"SaveData/saveslot2.xml")));
    EXPECT_EQ(test::ReadText(write() / "SaveData" / "saveslot2.xml"), "<?xml version=\"1.0\"?>\n<Save line=\"42\" />\n");
    EXPECT_FALSE(fs::exists(write() / "SaveData" / "saveslot2.mcdat"));
    EXPECT_EQ(NHelperXML::GetStoredFilepath(slot), slot);
}

TEST_F(HelperXMLTest, AnEmptyFileIsAFileNotAMissingOne) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(read() / "settings_dev.xml", "");
    Restart();
    EXPECT_TRUE(NHelperXML::DevConfigFileExists());

    test::Captured captured;
    pugi::xml_document doc;
    EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"settings_dev.xml")));
    EXPECT_NE(captured.log().find("Xml file (/settings_dev.xml) not found."), std::string::npos);
    captured.clear();
    EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"nothing.xml")));
    EXPECT_EQ(captured.log(), "");
}

TEST_F(HelperXMLTest, MalformedXmlIsReportedWithWhereItBroke) {
    test::WriteText(read() / "broken.xml", "<Quintaro><Settings></Quintaro>");
    Restart();
    test::Captured captured;
    pugi::xml_document doc;
    EXPECT_FALSE(NHelperXML::LoadFile(doc, NFilepath(L"broken.xml")));
    EXPECT_NE(captured.log().find("Xml file (/broken.xml) not found."), std::string::npos);
    EXPECT_NE(captured.log().find("/broken.xml: "), std::string::npos);
    EXPECT_NE(captured.log().find("at byte"), std::string::npos);
}

TEST_F(HelperXMLTest, SavedFormHasADeclarationTabsAndNoComments) {
    test::WriteText(read() / "settings.xml", kSettings);
    test::WriteText(read() / "Config" / "Commands.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- the commands -->\n"
                    "<Commands><Cmd name=\"\xE6\x96\x87\"><![CDATA[a < b]]></Cmd></Commands>");
    Restart();
    pugi::xml_document doc;
    ASSERT_TRUE(NHelperXML::LoadFile(doc, NFilepath(L"Config/Commands.xml")));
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
    EXPECT_TRUE(first.first.empty());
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
    EXPECT_EQ(test::Captured::count(captured.log(), "NHelperXML requires CStreamLoadMgr"), 2);
    captured.clear();
    EXPECT_FALSE(NHelperXML::LoadFileFromWriteDirectory(doc, NFilepath(L"settings.xml")));
    EXPECT_EQ(captured.log(), "");

    // Asked too early, the development flag is not fixed yet.
    EXPECT_FALSE(NHelperXML::DevConfigFileExists());
    test::WriteText(read() / "settings_dev.xml", "<Quintaro />");
    ASSERT_TRUE(CStreamLoadMgr::CreateInstance(true).Init(read().wstring(), write().wstring()));
    EXPECT_TRUE(NHelperXML::DevConfigFileExists());
}

TEST_F(HelperXMLTest, GlobalVariablesFileDependsOnToolMode) {
    EXPECT_EQ(NHelperXML::GetGlobalVariablesFilepath().GetFilepath(), L"/savedata/global0.xml");
    FoundationHooks hooks;
    hooks.isToolMode = [] { return true; };
    SetFoundationHooks(hooks);
    EXPECT_EQ(NHelperXML::GetGlobalVariablesFilepath().GetFilepath(), L"/savedata/test_global0.xml");
}

} // namespace
} // namespace kmr

/*
 * Checks how NHelperXML changes the settings files through the loader: a callback edits the parsed
 * document and its return value says whether there is something to save. The fixture puts a small
 * settings.xml in the read folder, and saved results are looked for in the write folder. One test
 * has two threads updating the same file and counts what survives; the other covers a file that
 * does not parse and a callback that changes nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <pugixml.hpp>

#include "FileTestSupport.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"

namespace fs = std::filesystem;

namespace kmr {
namespace {

class SettingsUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(read());
        fs::create_directories(write());
        std::ofstream(read() / "settings.xml") << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings count=\"0\"/>\n</Quintaro>\n";
        ASSERT_TRUE(CStreamLoadMgr::CreateInstance(true).Init(read().wstring() + L"/", write().wstring() + L"/"));
    }
    void TearDown() override {
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
    }

    fs::path read() const { return temp.path() / "Novel"; }
    fs::path write() const { return temp.path() / "User"; }

    static std::string ReadText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir temp;
};

// The editor's thread and the engine thread both write settings.xml; neither may lose the
// other's change.
TEST_F(SettingsUpdateTest, ChangesFromTwoThreadsAreAllKept) {
    constexpr int kRounds = 60;
    std::thread editor([] {
        for (int i = 0; i < kRounds; ++i) {
            // Reading the count and adding one both happen inside the callback. An update based on
            // an outdated document would lose increments, and the total would end below 60.
            NHelperXML::UpdateConfigFile([](pugi::xml_document& doc, bool) {
                pugi::xml_attribute count = doc.child("Quintaro").child("Settings").attribute("count");
                count.set_value(count.as_int() + 1);
                return true;
            });
        }
    });
    // Each round adds a differently named attribute, added0 to added59, so a lost one can be told
    // by its number.
    for (int i = 0; i < kRounds; ++i) NHelperXML::getOrAddAttribute_fromConfigSetting(L"added" + std::to_wstring(i));
    editor.join();

    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file((write() / "settings.xml").c_str()));
    const pugi::xml_node settings = saved.child("Quintaro").child("Settings");
    EXPECT_EQ(settings.attribute("count").as_int(), kRounds);
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(settings.attribute(("added" + std::to_string(i)).c_str())) << i;
}

TEST_F(SettingsUpdateTest, OnlyALoadedAndChangedDocumentIsSaved) {
    // The EditorSettings start tag has no closing bracket before the end tag of Quintaro, so the
    // text does not parse.
    const std::string malformed = "<?xml version=\"1.0\"?>\n<Quintaro><EditorSettings Font=\"a\"</Quintaro>";
    std::ofstream(read() / "settings_dev.xml") << malformed;
    bool sawEmpty = false;
    EXPECT_FALSE(NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool loaded) {
        // After a failed load the callback still runs, but with loaded false and a document
        // without nodes.
        sawEmpty = !loaded && !doc.first_child();
        doc.append_child("Quintaro").append_child("EditorSettings").append_attribute("Font").set_value("b");
        return true;
    }));
    EXPECT_TRUE(sawEmpty);
    EXPECT_EQ(ReadText(read() / "settings_dev.xml"), malformed);
    EXPECT_FALSE(fs::exists(write() / "settings_dev.xml"));

    // A readable file that the change leaves alone is not written either.
    EXPECT_TRUE(NHelperXML::UpdateConfigFile([](pugi::xml_document&, bool) { return false; }));
    EXPECT_FALSE(fs::exists(write() / "settings.xml"));
}

} // namespace
} // namespace kmr

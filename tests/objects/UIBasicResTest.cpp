// The picture and sound set of touchable things: the fill rule for missing looks, the saved
// element, and the prefetch that button-like commands run before building anything.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "commands/CommandTestSupport.h"
#include "foundation/Filepath.h"
#include "render/TextureMgr.h"
#include "state/UIBasicRes.h"

namespace kmr {
namespace {

// Sets of looks and sounds are built by position and handed to UIBasicRes, which is checked in
// three areas: filling missing looks, writing to and reading from XML, and preloading. The first
// two are plain function calls on values. Preloading also depends on shared state, namely the
// texture manager instance and the installed sound prefetch, so those cases run in a fixture that
// creates the manager and clears both afterwards. Results are compared as whole sets or as an
// optional command result, where an empty optional means that the caller can go on.
UIBasicRes Set(std::wstring untouched, std::wstring touched, std::wstring clicked, std::wstring highlighted,
               std::wstring disabled, std::wstring soundTouched = L"", std::wstring soundClicked = L"") {
    UIBasicRes set;
    set.image_untouched = std::move(untouched);
    set.image_touched = std::move(touched);
    set.image_clicked = std::move(clicked);
    set.image_highlighted = std::move(highlighted);
    set.image_disabled = std::move(disabled);
    set.sound_touched = std::move(soundTouched);
    set.sound_clicked = std::move(soundClicked);
    return set;
}

// With u, c and d given for untouched, clicked and disabled, touched takes u from untouched,
// clicked keeps c, highlighted takes c from clicked and disabled keeps d. Disabled does not
// continue that chain: with u and t given, clicked and highlighted become t but disabled becomes
// u. Without an untouched image there is nothing to start from, so a lone touched image stays
// alone.
TEST(UIBasicRes, FillMissingTakesEachLookFromTheOneBeforeItAndNeverFillsSounds) {
    struct Case {
        const char* name;
        UIBasicRes given;
        UIBasicRes expected;
    };
    const std::vector<Case> cases = {
        {"no untouched image: nothing filled", Set(L"", L"t", L"", L"", L""), Set(L"", L"t", L"", L"", L"")},
        {"only untouched: every look", Set(L"u", L"", L"", L"", L""), Set(L"u", L"u", L"u", L"u", L"u")},
        {"untouched and touched", Set(L"u", L"t", L"", L"", L""), Set(L"u", L"t", L"t", L"t", L"u")},
        {"untouched, clicked and disabled", Set(L"u", L"", L"c", L"", L"d"), Set(L"u", L"u", L"c", L"c", L"d")},
        {"sounds stay empty", Set(L"u", L"", L"", L"", L"", L"", L""), Set(L"u", L"u", L"u", L"u", L"u", L"", L"")},
        {"sounds stay as given", Set(L"u", L"", L"", L"", L"", L"a.ogg", L""),
         Set(L"u", L"u", L"u", L"u", L"u", L"a.ogg", L"")},
    };
    for (const Case& c : cases) {
        // The copy is taken before the call, so a fill that wrote into its argument would show up
        // in the second comparison.
        const UIBasicRes before = c.given;
        EXPECT_EQ(UIBasicRes::FillMissing(c.given), c.expected) << c.name;
        EXPECT_EQ(c.given, before) << c.name << ": the argument is not changed";
    }
}

// The set has gaps on purpose: looks that are empty must be saved as empty, not filled in from
// their neighbours, or the set read back would differ from the one saved.
TEST(UIBasicRes, TheSavedElementHasAllSevenAttributesInOrderAndReadsBackTheSameSet) {
    pugi::xml_document document;
    pugi::xml_node properties = document.append_child("properties");
    const UIBasicRes set = Set(L"up.png", L"", L"down.png", L"", L"off.png", L"", L"se/click.ogg");
    UIBasicRes::SaveToXml(properties, set);

    const pugi::xml_node element = properties.child("UIBasicRes");
    ASSERT_TRUE(element);
    EXPECT_FALSE(element.first_child());
    std::vector<std::string> names;
    for (pugi::xml_attribute attribute : element.attributes()) names.emplace_back(attribute.name());
    EXPECT_EQ(names, (std::vector<std::string>{"image_untouched", "image_touched", "image_clicked", "sound_touched",
                                               "sound_clicked", "image_highlighted", "image_disabled"}));
    // The attribute itself is tested first because pugixml also gives an empty string for the
    // value of an attribute that does not exist.
    ASSERT_TRUE(element.attribute("image_touched"));
    EXPECT_STREQ(element.attribute("image_touched").value(), "");

    EXPECT_EQ(UIBasicRes::LoadFromXml(properties), set);
}

TEST(UIBasicRes, ReadingGivesNoSetWithoutTheElementAndEmptyMembersForMissingAttributes) {
    pugi::xml_document document;
    pugi::xml_node properties = document.append_child("properties");
    EXPECT_EQ(UIBasicRes::LoadFromXml(properties), std::nullopt);

    // One attribute is enough to get a set, and the other six members come back empty. That
    // differs from the missing element above, which gives no set at all.
    properties.append_child("UIBasicRes").append_attribute("image_clicked") = "down.png";
    UIBasicRes expected;
    expected.image_clicked = L"down.png";
    EXPECT_EQ(UIBasicRes::LoadFromXml(properties), expected);
}

class UIBasicResPreloadTest : public test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        CTextureMgr::CreateInstance();
    }
    void TearDown() override {
        // The prefetch is static and outlives a test, while the lambdas installed below hold a
        // reference to a local vector. Leaving one installed would let a later preload write into
        // a vector that is gone.
        UIBasicRes::SetSoundPrefetch({});
        CTextureMgr::DestroyInstance();
        CommandTest::TearDown();
    }
    // The folders are made first because an output stream does not create them. The stream is a
    // temporary, so the file is closed and complete when the statement ends.
    void WriteData(const std::string& relative, const std::string& bytes) {
        const auto file = log.Root() / "read" / "Data" / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    bool Logged(const std::wstring& text) { return log.Contains(text); }
};

TEST_F(UIBasicResPreloadTest, ASetWithNothingInItNeedsNoWait) {
    EXPECT_EQ(UIBasicRes::Preload(UIBasicRes{}), std::nullopt);
}

TEST_F(UIBasicResPreloadTest, TheFirstImageThatGivesAResultEndsThePreload) {
    // Outside play mode files are read at once: a missing one fails and is reported.
    const UIBasicRes set = Set(L"missing_up.png", L"missing_over.png", L"", L"missing_hi.png", L"", L"/", L"");
    EXPECT_EQ(UIBasicRes::Preload(set), CommandResult::failed);
    EXPECT_TRUE(Logged(L"missing_up.png"));
    EXPECT_FALSE(Logged(L"missing_over.png"));
    EXPECT_FALSE(Logged(L"missing_hi.png"));
    EXPECT_FALSE(Logged(L"invalid path")) << "the sounds are not reached";
}

// The two sound slots are tried one at a time, so a check that covers just the first would fail
// here.
TEST_F(UIBasicResPreloadTest, ASoundOfOnlyASlashFailsAsReported) {
    EXPECT_EQ(UIBasicRes::Preload(Set(L"", L"", L"", L"", L"", L"/", L"")), CommandResult::failed);
    EXPECT_EQ(UIBasicRes::Preload(Set(L"", L"", L"", L"", L"", L"", L"/")), CommandResult::failed);
}

TEST_F(UIBasicResPreloadTest, SoundsAreFetchedUnderSfxAsTheSoundEffectCommandFindsThem) {
    std::vector<std::wstring> fetched;
    // Returning no result tells the preload to carry on, which is why both sounds arrive. The
    // paths show the sfx folder put in front and the name in lower case: Voices/click.ogg arrives
    // as /sfx/voices/click.ogg.
    UIBasicRes::SetSoundPrefetch([&](const NFilepath& path) -> std::optional<CommandResult> {
        fetched.push_back(path.GetFilepath());
        return std::nullopt;
    });
    EXPECT_EQ(UIBasicRes::Preload(Set(L"", L"", L"", L"", L"", L"over.ogg", L"Voices/click.ogg")), std::nullopt);
    EXPECT_EQ(fetched, (std::vector<std::wstring>{L"/sfx/over.ogg", L"/sfx/voices/click.ogg"}));
    EXPECT_FALSE(Logged(L"FAILED CHECK"));

    // A sound that makes the command wait ends the preload there.
    fetched.clear();
    UIBasicRes::SetSoundPrefetch([&](const NFilepath& path) -> std::optional<CommandResult> {
        fetched.push_back(path.GetFilepath());
        return CommandResult::wait_threaded_resource_fetch;
    });
    EXPECT_EQ(UIBasicRes::Preload(Set(L"", L"", L"", L"", L"", L"over.ogg", L"click.ogg")),
              CommandResult::wait_threaded_resource_fetch);
    EXPECT_EQ(fetched, (std::vector<std::wstring>{L"/sfx/over.ogg"}));
}

TEST_F(UIBasicResPreloadTest, WithoutAnAudioPoolTheSoundFileIsReadAheadFromSfx) {
    WriteData("SFX/over.ogg", "sound bytes");
    // No prefetch is installed here, so the preload reads the file itself. An existing file needs
    // no wait, and a missing one fails under its full sfx path.
    EXPECT_EQ(UIBasicRes::Preload(Set(L"", L"", L"", L"", L"", L"over.ogg", L"")), std::nullopt);
    EXPECT_EQ(UIBasicRes::Preload(Set(L"", L"", L"", L"", L"", L"gone.ogg", L"")), CommandResult::failed);
    EXPECT_TRUE(Logged(L"failed to load: '/sfx/gone.ogg'"));
    EXPECT_FALSE(Logged(L"FAILED CHECK"));
}

TEST_F(UIBasicResPreloadTest, ImagesAreFetchedOnlyWhileATextureManagerExists) {
    const UIBasicRes set = Set(L"missing_up.png", L"", L"", L"", L"");
    EXPECT_EQ(UIBasicRes::Preload(set), CommandResult::failed);
    EXPECT_TRUE(Logged(L"missing_up.png"));

    // The pool that fetched them is gone: the images are skipped, not fetched through it.
    CTextureMgr::DestroyInstance();
    // The first preload already logged this name, so the log has to be emptied before its absence
    // can mean anything.
    log.Clear();
    EXPECT_EQ(UIBasicRes::Preload(set), std::nullopt);
    EXPECT_FALSE(Logged(L"missing_up.png"));

    // A new manager makes the same set fail again, so the skip depends on the manager being there
    // at that moment and is not remembered.
    CTextureMgr::CreateInstance();
    EXPECT_EQ(UIBasicRes::Preload(set), CommandResult::failed);
}

} // namespace
} // namespace kmr

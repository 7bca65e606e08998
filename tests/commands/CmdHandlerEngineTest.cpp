/*
 * Runs script command lines and checks each returned CommandResult together with what the line
 * leaves behind: engine and parser state, stored settings, opened addresses, pooled resources and
 * log text. Files live under log.Root(), with game data in read/Data and settings.xml in write.
 * The fixture swaps the platform's URL opener for one that records addresses, so no browser
 * starts. Tests create the texture, font and audio managers they need, and TearDown destroys them.
 * In play mode a preload first answers that it is waiting, so those tests wait for the fetch and
 * run the line again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "CommandTestSupport.h"
#include "foundation/StreamLoadMgr.h"
#include "media/AudioMgr.h"
#include "platform/audio.h"
#include "platform/image.h"
#include "platform/os.h"
#include "render/FontMgr.h"
#include "render/TextureMgr.h"
#include "script/ScriptEvents.h"
#include "support/FetchWait.h"
#include "support/SoundFixtures.h"

using namespace kmr;

namespace {

using R = CommandResult;

// The parent folders are made first because an output stream does not create them. The stream is a
// temporary that closes at the end of its statement, so the file is complete when this returns.
void WriteImage(const std::filesystem::path& path, int width, int height) {
    platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
    const std::vector<std::uint8_t> png = platform::encodePng(image);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

// googletest builds a new fixture for each test, so opened starts empty and openerAnswer starts
// true every time.
class EngineSwitchesTest : public test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The lambda keeps a pointer to this fixture, so it must be taken out again before the
        // fixture is destroyed; TearDown does that first.
        platform::os::setUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return openerAnswer;
        });
    }
    void TearDown() override {
        platform::os::setUrlOpener({});
        // Just some tests create these managers, hence the Exists checks. They outlive a fixture
        // unless destroyed, and their pooled entries would then be visible to the next test.
        if (CAudioMgr::Exists()) CAudioMgr::DestroyInstance();
        if (CFontMgr::Exists()) CFontMgr::DestroyInstance();
        if (CTextureMgr::Exists()) CTextureMgr::DestroyInstance();
        CommandTest::TearDown();
    }

    // Script paths such as /images/a.png are looked up below this folder, although the folder on
    // disk is spelled Images.
    std::filesystem::path DataDir() const { return log.Root() / "read" / "Data"; }
    void WriteDataFile(const std::string& name, const std::string& bytes) {
        const auto path = DataDir() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The text is pasted into the Settings element as it stands, so it must be well-formed
    // attributes such as disallowOpen="true". The whole file is replaced, and the write folder
    // must already exist.
    void WriteSettings(const std::string& settings) {
        std::ofstream(log.Root() / "write" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" " << settings
            << "/>\n\t<GameSettings/>\n</Quintaro>\n";
    }
    // Reads the file from disk and not the engine's memory, so a match proves that the value was
    // saved. A missing element or attribute gives an empty string, since pugixml returns empty
    // handles for them.
    std::string GameSetting(const char* name) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((log.Root() / "write" / "settings.xml").c_str()));
        return doc.child("Quintaro").child("GameSettings").attribute(name).value();
    }
    static void WaitForFetches() { test::WaitForFetches(); }

    std::vector<std::string> opened;
    // What the recording opener reports back; false plays a platform that could not open the
    // address.
    bool openerAnswer = true;
};

TEST_F(EngineSwitchesTest, BreakpointPausesOnlyTestPlay) {
    // Just the first row meets both conditions, run mode 2 and play mode. Each other row breaks
    // one of them and must leave the engine state normal.
    const struct {
        std::int32_t runMode;
        bool play;
        R result;
        EngineState state;
    } cases[] = {
        {2, true, R::success, EngineState::paused},
        {2, false, R::failed_assume_handled, EngineState::normal},
        {1, true, R::failed_assume_handled, EngineState::normal},
    };
    for (const auto& c : cases) {
        // Gives each row its own number in a failure message: run mode 2 with play on is 21, with
        // play off 20.
        SCOPED_TRACE(c.runMode * 10 + c.play);
        // The first row leaves the engine paused, so the state is put back before each line.
        CoreHelper::CoreVars().engineState = EngineState::normal;
        CoreHelper::CoreVars().runMode = c.runMode;
        test::SetPlayMode(c.play);
        EXPECT_EQ(Run(L"breakpoint"), c.result);
        EXPECT_EQ(CoreHelper::CoreVars().engineState.load(), c.state);
    }
}

TEST_F(EngineSwitchesTest, OpenWebAddressesAndDataDocuments) {
    WriteDataFile("Docs/Manual.pdf", "%PDF");
    WriteDataFile("notes.txt", "hello");
    // This file exists, so its refusal in the table is not due to a missing file.
    WriteDataFile("tool.sh", "#!/bin/sh\n");
    std::filesystem::create_directories(log.Root() / "outside");
    std::ofstream(log.Root() / "outside" / "secret.txt") << "no";
    // The link sits inside the data folder and has the same extension as notes.txt, which opens.
    // Just its target lies outside, so the refusal depends on where the path really leads.
    std::filesystem::create_symlink(log.Root() / "outside" / "secret.txt", DataDir() / "link.txt");
    // Expected addresses use the resolved path, because the test root may itself be reached
    // through a link.
    const std::string data = std::filesystem::canonical(DataDir()).string();

    EXPECT_EQ(Run(L"open https://example.com/a?b=c"), R::play_mode_only);
    test::SetPlayMode(true);
    const struct {
        const wchar_t* line;
        R result;
        std::string url;  // empty: nothing opened
    } cases[] = {
        {L"open https://example.com/a?b=c", R::success, "https://example.com/a?b=c"},
        {L"open http://example.com", R::success, "http://example.com"},
        {L"open docs/manual.pdf", R::success, "file://" + data + "/Docs/Manual.pdf"},
        {L"open \"notes.txt\"", R::success, "file://" + data + "/notes.txt"},
        {L"open ../x.txt", R::failed, ""},
        {L"open docs/../../x.txt", R::failed, ""},
        {L"open /etc/hostname.txt", R::failed, ""},
        {L"open file:///etc/passwd", R::failed, ""},
        {L"open HTTPS://example.com", R::failed, ""},
        {L"open tool.sh", R::failed, ""},
        {L"open link.txt", R::failed, ""},
        {L"open missing.pdf", R::failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Emptied for each row, so a size of 1 below means that this line opened exactly one
        // address.
        opened.clear();
        EXPECT_EQ(Run(c.line), c.result);
        if (c.url.empty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            // Fatal on purpose: opened[0] must not be read when nothing was recorded.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], c.url);
        }
    }
    EXPECT_TRUE(log.Contains(L"open: '../x.txt' refused"));

    opened.clear();
    // The address itself is acceptable here, so the failure comes from the opener's answer alone.
    openerAnswer = false;
    EXPECT_EQ(Run(L"open https://example.com"), R::failed);
    EXPECT_TRUE(log.Contains(L"could not execute: 'https://example.com'"));
}

TEST_F(EngineSwitchesTest, OpenDisallowedBySettings) {
    WriteSettings("disallowOpen=\"true\"");
    test::SetPlayMode(true);
    // A disallowed open still answers success, so the result alone cannot tell it from a real one;
    // the empty list and the log message do.
    EXPECT_EQ(Run(L"open https://example.com"), R::success);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(log.Contains(L"open disallowed on this platform"));

    // Without this, the message from the first run would still be in the log and the check for its
    // absence would fail.
    log.Clear();
    SetScriptEvent(L"disallow_open", kScriptEventAfter, L"temp_globalvar refused = 1");
    EXPECT_EQ(Run(L"open https://example.com"), R::success);
    // The event's line is queued and not run inside the command, so the queue has to be processed
    // before the variable is read.
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(log.Contains(L"open disallowed on this platform"));
    EXPECT_EQ(Value(L"refused"), L"1");
}

TEST_F(EngineSwitchesTest, EndGameClosesOnlyTheStandAloneGame) {
    CoreHelper::CoreVars().runMode = 2;
    // Starts from a state other than FORBID_READ, so that finding FORBID_READ at the end can be
    // credited to the command.
    Main().setParserState(ParserState::PARSE_CONT);
    const ParserState before = Main().getParserState();
    ASSERT_NE(before, ParserState::FORBID_READ);
    EXPECT_EQ(Run(L"endGame"), R::success);
    EXPECT_TRUE(log.Contains(L"[ExecuteEndGame] EDITOR MODE) IGNORING CMD: endGame."));
    EXPECT_FALSE(CoreHelper::CoreVars().closeRequested);
    EXPECT_EQ(Main().getParserState(), before);

    // The same line now counts as the stand-alone game: it requests the close and stops the parser
    // from reading on.
    CoreHelper::CoreVars().runMode = 1;
    EXPECT_EQ(Run(L"endGame"), R::success);
    EXPECT_TRUE(log.Contains(L"[ExecuteEndGame] APPLICATION MODE) endGame."));
    EXPECT_TRUE(CoreHelper::CoreVars().closeRequested);
    EXPECT_EQ(Main().getParserState(), ParserState::FORBID_READ);
}

TEST_F(EngineSwitchesTest, CommandsThatDoNothing) {
    EXPECT_EQ(Run(L"filepathPrefix /scripts/"), R::not_implemented);
    EXPECT_TRUE(log.Contains(L"Command: filepathPrefix is not_implemented."));
    // The line is accepted, yet the stored value stays false even though true was given.
    EXPECT_EQ(Run(L"errorOnSameLayerObjects true"), R::success);
    EXPECT_FALSE(Sys().script.errorOnSameLayerObjects.getCurVal(true));
}

// Play mode is left off, so each valid line finishes in one call instead of answering that it
// waits for a fetch.
TEST_F(EngineSwitchesTest, PreloadKinds) {
    CTextureMgr::CreateInstance();
    CFontMgr::CreateInstance();
    WriteImage(DataDir() / "Images" / "a.png", 4, 4);
    WriteImage(DataDir() / "Images" / "b.png", 4, 4);
    WriteImage(DataDir() / "BGM" / "c.png", 4, 4);
    std::filesystem::create_directories(DataDir() / "Fonts");
    // Needs the DejaVu font installed at this path; copy_file throws when it is absent.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", DataDir() / "Fonts" / "f.ttf");
    WriteImage(DataDir() / "Voices" / "e.png", 4, 4);
    // The bytes need not decode, since the check for this file asks just for a cached stream.
    WriteDataFile("SFX/d.ogg", "not really audio");
    CStreamLoadMgr& streams = CStreamLoadMgr::GetInstance();
    CTextureMgr& textures = CTextureMgr::GetInstance();

    EXPECT_EQ(Run(L"preLoad /images/a.png forever"), R::success);
    // An ordinary preload is pooled too, as e.png shows below, so the sweep comes first: what is
    // still pooled afterwards was kept by forever.
    textures.ReleaseUnused(false);
    EXPECT_TRUE(textures.IsPooled(NFilepath(L"/images/a.png")));

    // Only the file: no texture is made.
    EXPECT_EQ(Run(L"preLoad /images/b.png cacheLight"), R::success);
    EXPECT_FALSE(textures.IsPooled(NFilepath(L"/images/b.png")));
    EXPECT_NE(streams.GetCachedStream(NFilepath(L"/images/b.png")), nullptr);

    // The folder decides before the extension: a picture among the music is kept as audio.
    EXPECT_EQ(Run(L"preLoad /bgm/c.png"), R::success);
    EXPECT_FALSE(textures.IsPooled(NFilepath(L"/bgm/c.png")));
    EXPECT_NE(streams.GetCachedStream(NFilepath(L"/bgm/c.png")), nullptr);
    EXPECT_EQ(Run(L"preLoad /sfx/d.ogg"), R::success);
    EXPECT_NE(streams.GetCachedStream(NFilepath(L"/sfx/d.ogg")), nullptr);

    // Outside the music folders the extension decides.
    EXPECT_EQ(Run(L"preLoad /voices/e.png"), R::success);
    EXPECT_TRUE(textures.IsPooled(NFilepath(L"/voices/e.png")));

    EXPECT_EQ(Run(L"preLoad /fonts/f.ttf"), R::success);
    EXPECT_TRUE(CFontMgr::GetInstance().IsPooled(NFilepath(L"/fonts/f.ttf")));

    // One path has no extension, one lacks the leading slash although a.png exists, and one is
    // empty.
    for (const wchar_t* bad : {L"preLoad /images/noextension", L"preLoad images/a.png", L"preLoad \"\""}) {
        EXPECT_EQ(Run(bad), R::invalid_tokens) << bad;
    }
}

TEST_F(EngineSwitchesTest, PreloadOfAFontWaitsForItsFetch) {
    CFontMgr::CreateInstance();
    std::filesystem::create_directories(DataDir() / "Fonts");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", DataDir() / "Fonts" / "f.ttf");
    test::SetPlayMode(true);
    EXPECT_EQ(Run(L"preLoad /fonts/f.ttf"), R::wait_threaded_resource_fetch);
    WaitForFetches();
    // Checked before the line is run again, so it is the fetch that pooled the font and not the
    // second call.
    EXPECT_TRUE(CFontMgr::GetInstance().IsPooled(NFilepath(L"/fonts/f.ttf")));
    EXPECT_EQ(Run(L"preLoad /fonts/f.ttf"), R::success);
}

TEST_F(EngineSwitchesTest, PreloadOfASoundDecodesItIntoTheAudioPool) {
    // A loopback device: no test opens a sound card.
    CAudioMgr::InstallContext(platform::audio::Context::openLoopback(44100));
    // The loopback context is installed before the manager is created, and the assertion below
    // stops the test if the manager did not become ready with it.
    CAudioMgr::CreateInstance();
    ASSERT_TRUE(CAudioMgr::GetInstance().IsReady());
    WriteDataFile("BGM/theme.ogg", kmr_test::AsString(kmr_test::ToneFile(kmr_test::kOggVorbis, 2, 22050, 0.5)));
    WriteDataFile("Voices/hello.ogg", kmr_test::AsString(kmr_test::ToneFile(kmr_test::kOggVorbis, 1, 22050, 0.2)));
    test::SetPlayMode(true);
    EXPECT_EQ(Run(L"preLoad /bgm/theme.ogg"), R::wait_threaded_resource_fetch);
    EXPECT_EQ(Run(L"preLoad /voices/hello.ogg"), R::wait_threaded_resource_fetch);
    // Both fetches were started above, so one wait covers the two sounds.
    WaitForFetches();
    EXPECT_TRUE(CAudioMgr::GetInstance().IsPooled(NFilepath(L"/bgm/theme.ogg")));
    EXPECT_TRUE(CAudioMgr::GetInstance().IsPooled(NFilepath(L"/voices/hello.ogg"))) << "by its extension";
    EXPECT_EQ(Run(L"preLoad /bgm/theme.ogg"), R::success);
}

TEST_F(EngineSwitchesTest, VoicePlayTypeIsKeptInTheSettings) {
    EXPECT_EQ(Run(L"voicePlayType 2"), R::play_mode_only);
    test::SetPlayMode(true);
    SetLine(3);
    EXPECT_EQ(Run(L"voicePlayType two"), R::invalid_tokens);
    EXPECT_EQ(Run(L"voicePlayType 2"), R::success);
    EXPECT_EQ(Sys().sound.sysVoicePlayConfig.getCurVal(true).method, 2);
    // The value is checked in the file as well as in memory, so the command must have saved it by
    // the time it returns.
    EXPECT_EQ(GameSetting("vn_sysVoicePlayType"), "2");
    // 256 is accepted and reads back as 0 in both places, which matches keeping just the low eight
    // bits: 256 - 256 = 0.
    EXPECT_EQ(Run(L"voicePlayType 256"), R::success);
    EXPECT_EQ(Sys().sound.sysVoicePlayConfig.getCurVal(true).method, 0);
    EXPECT_EQ(GameSetting("vn_sysVoicePlayType"), "0");
}

TEST_F(EngineSwitchesTest, ErrorOnNoCommandMatch) {
    SetLine(2);
    EXPECT_EQ(Run(L"errorOnNoCommandMatch maybe"), R::invalid_tokens);
    EXPECT_EQ(Run(L"frobnicate now"), R::unmatched_line);
    EXPECT_TRUE(log.Contains(L"unmatched line: 'frobnicate now'"));

    EXPECT_EQ(Run(L"errorOnNoCommandMatch false"), R::success);
    EXPECT_FALSE(Sys().script.errorOnNoCommandMatch.getCurVal(true));
    // With the switch off, an unknown command counts as success and the script can go on.
    EXPECT_EQ(Run(L"frobnicate again"), R::success);
    // Moving to a line before the change brings back the earlier value, true.
    SetLine(1);
    EXPECT_TRUE(Sys().script.errorOnNoCommandMatch.getCurVal(true));
}

} // namespace

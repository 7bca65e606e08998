// Reading modes in a novel run headless by the real core in play mode, on a test clock: a scene
// read a second time is skipped up to its first new line, and automatic reading goes on
// "vn_sysAutoWait" milliseconds after each reveal has ended.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ReadingNovelWorld.h"
#include "commands/CommandHandlers.h"
#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "foundation/Helper.h"
#include "foundation/StreamLoadMgr.h"
#include "script/ParserMgr.h"
#include "text/Textbox.h"

using namespace kmr;

namespace {

constexpr std::int32_t kKeyS = 115;

class ReadingEndToEndTest : public test::ReadingNovelWorld {
protected:
    void SetUp() override {
        ReadingNovelWorld::SetUp();
        CopyIntoProject(std::filesystem::path(KMR_TEST_DATA_DIR) / "reading");
        if (!AddDejaVuFont()) GTEST_SKIP() << "fonts-dejavu-core is missing";
    }
    // Skipped lines are logged, so a test can tell where a skip ended.
    void Start(const std::string& script) { ReadingNovelWorld::Start(script, "logDuringSkip=\"true\""); }
};

TEST_F(ReadingEndToEndTest, ASceneReadAgainIsSkippedUpToItsFirstNewLine) {
    Start("skip.txt");
    for (const wchar_t* line : {L"First line.", L"Second line.", L"Third line."}) {
        ASSERT_TRUE(TickUntilWaitingOn(line)) << Describe();
        ASSERT_EQ(CoreHelper::ReadingVars().textReadMethod, 0);
        Click();
    }

    // The scene again; the reader presses the skip key on its first line.
    ASSERT_TRUE(TickUntilWaitingOn(L"First line.")) << Describe();
    ASSERT_EQ(Var(L"visit").GetNumber(), 2);
    GetAppServices().UpdateImplKeyState(kKeyS, kKeyPressed);
    Tick();
    GetAppServices().UpdateImplKeyState(kKeyS, kKeyReleased);

    // No click is needed until the line not read before.
    ASSERT_TRUE(TickUntilWaitingOn(L"A new line.", 100)) << Describe() << Logged();
    EXPECT_EQ(CoreHelper::ReadingVars().textReadMethod, 0);
    EXPECT_EQ(Var(L"vn_sysTextSkipOn").value->ToString(), L"false");
    EXPECT_EQ(CountLogged("...skip fin. out of range (skipmode:1, s:/scripts/skip.txt, l:15)"), 1) << Logged();

    // Normal reading again: the new line waits for the reader.
    for (int i = 0; i < 100; ++i) Tick();
    EXPECT_EQ(Shown(), L"A new line.");
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN);
    Click();
    EXPECT_TRUE(TickUntilWaitingOn(L"Last line.")) << Describe();
}

TEST_F(ReadingEndToEndTest, AutomaticReadingGoesOnTheAutoWaitAfterEachRevealEnds) {
    Start("auto.txt");
    // The last line is measured by the release of the one before it.
    for (const wchar_t* line : {L"One two.", L"Three four."}) {
        SCOPED_TRACE(testing::Message() << NHelper::WStringToUtf8(line));
        // Wait for the line to appear, then for its reveal to end.
        ASSERT_TRUE(TickUntil([line] { return Shown() == line; })) << Logged();
        ASSERT_EQ(CoreHelper::ReadingVars().textReadMethod, 1);
        ASSERT_TRUE(Flowing());
        const std::int64_t shownNs = clock.NowNs();
        int ticks = 0;
        while (Flowing() && ticks++ < 1000) Tick();
        const std::int64_t revealedNs = clock.NowNs();
        // The reveal itself took its time at the automatic speed.
        EXPECT_GT(revealedNs - shownNs, 100'000'000);

        ticks = 0;
        while (Shown() == line && MainParser().getParserState() == ParserState::PARSE_FIN && ticks++ < 1000) Tick();
        const double waitedMs = static_cast<double>(clock.NowNs() - revealedNs) / 1e6;
        EXPECT_GE(waitedMs, 1000.0);
        EXPECT_LE(waitedMs, 1000.0 + 3 * kTickMs);
    }
    EXPECT_EQ(Shown(), L"Five.");
    EXPECT_TRUE(TickUntil([this] { return CountLogged("check: auto end") > 0; }, 300)) << Logged();
}

} // namespace

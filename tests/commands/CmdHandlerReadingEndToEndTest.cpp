// Reading modes in a novel run headless by the real core in play mode, on a test clock: a scene
// read a second time is skipped up to its first new line, and automatic reading goes on
// "vn_sysAutoWait" milliseconds after each reveal has ended.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/CommandHandlers.h"
#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "foundation/Helper.h"
#include "foundation/StreamLoadMgr.h"
#include "render/BufferMgr.h"
#include "render/ShaderMgr.h"
#include "scene/ObjHelper.h"
#include "script/ParserMgr.h"
#include "text/Textbox.h"

using namespace kmr;

namespace {

constexpr double kTickMs = 10.0;
constexpr std::int32_t kKeyS = 115;

class ReadingEndToEndTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        CopyIntoProject(std::filesystem::path(KMR_TEST_DATA_DIR) / "reading");
        if (!AddDejaVuFont()) GTEST_SKIP() << "fonts-dejavu-core is missing";
    }

    void Start(const std::string& script) {
        WriteSettings("<Settings InitialScript=\"" + script +
                      "\" Width=\"640\" Height=\"360\" logDuringSkip=\"true\"/><GameSettings/>");
        ASSERT_TRUE(StartEngine(kStandalone));
        // No GL here: the textbox draws without glyph quads, as the text tests do.
        CShaderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
    }

    // One update, then the draw step of the textbox, which moves its reveal on (the headless
    // core has no render targets, so it draws no objects itself).
    void Tick() {
        clock.AdvanceMs(kTickMs);
        CoreMgr::GetInstance().Update(false);
        if (const auto box = Box()) box->Draw();
    }
    // Ticks until the predicate holds. Files come from the loader's thread: each tick waits for
    // the fetches it queued, so the count is one of ticks on the test clock, whatever that
    // thread's speed.
    template <typename Predicate>
    bool TickUntil(Predicate done, int maxTicks = 500) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            Tick();
            test::WaitForFetches();
        }
        return done();
    }
    // Until the line is shown whole and the main parser waits for the reader.
    bool TickUntilWaitingOn(const std::wstring& line, int maxTicks = 500) {
        return TickUntil(
            [&line] {
                return Shown() == line && !Flowing() && MainParser().getParserState() == ParserState::PARSE_FIN;
            },
            maxTicks);
    }
    // The reader's click: the first ends a reveal, the next one goes on.
    static void Click() {
        NCommands::Execute_continueRead(ParseInfo::FromCommandLine(L"continueRead"));
        NCommands::Execute_continueRead(ParseInfo::FromCommandLine(L"continueRead"));
    }

    static std::shared_ptr<NTextbox> Box() { return std::dynamic_pointer_cast<NTextbox>(getObjWithName(L"box")); }
    static std::wstring Shown() {
        const auto box = Box();
        return box ? box->GetState(NStateGetMethod::CURRENT).text : std::wstring();
    }
    static std::string Describe() {
        return "shown '" + NHelper::WStringToUtf8(Shown()) + "', flowing " + (Flowing() ? "yes" : "no") +
               ", parser state " + std::to_string(static_cast<int>(MainParser().getParserState()));
    }
    static bool Flowing() {
        const auto box = Box();
        return box && box->IsTextFlowing();
    }
};

TEST_F(ReadingEndToEndTest, ASceneReadAgainIsSkippedUpToItsFirstNewLine) {
    Start("skip.txt");
    for (const wchar_t* line : {L"First line.", L"Second line.", L"Third line."}) {
        ASSERT_TRUE(TickUntilWaitingOn(line)) << Describe();
        ASSERT_EQ(CoreHelper::SysVars().textReadMethod, 0);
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
    EXPECT_EQ(CoreHelper::SysVars().textReadMethod, 0);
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
        ASSERT_EQ(CoreHelper::SysVars().textReadMethod, 1);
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

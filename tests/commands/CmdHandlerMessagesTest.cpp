/*
 * Checks the message boxes, log lines, title suffix and memory commands by sending one line at a
 * time. Boxes are not shown: they are collected in `app.boxes`, where a test reads their message
 * and title. Tests that expect a box must switch play mode on first, because without it the box
 * commands are refused. The title suffix and memory bound are kept per script line, so their test
 * moves the line forward and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "CommandTestSupport.h"
#include "foundation/StreamLoadMgr.h"

using namespace kmr;

namespace {

using R = CommandResult;

class MessagesTest : public test::CommandTest {};

// Runs in the state the fixture starts in, which is not play mode. The list of boxes is checked
// after the loop, so none of the three commands may have let one through.
TEST_F(MessagesTest, BoxesNeedPlayMode) {
    for (const wchar_t* line : {L"SystemDialog hello", L"SystemMessage hello", L"SystemError hello"}) {
        log.Clear();
        EXPECT_EQ(Run(line), R::play_mode_only) << line;
        EXPECT_TRUE(log.Contains(L"only works in play mode.")) << line;
    }
    EXPECT_TRUE(app.boxes.empty());
}

// A title is taken only when it is quoted: the unquoted `hello Notice` shows `hello` with an empty
// title. A written backslash and n stay two characters and do not become a line break.
TEST_F(MessagesTest, DialogTitlesAndMessages) {
    test::SetPlayMode(true);
    ASSERT_EQ(Run(L"temp_globalvar who = \"Alice\""), R::success);
    const struct {
        const wchar_t* line;
        const char* message;
        const char* title;
    } cases[] = {
        {L"SystemDialog \"hello {{who}}\" \"Notice\"", "hello Alice", "Notice"},
        {L"SystemDialog hello Notice", "hello", ""},
        {L"SystemDialog \"two\\nlines\"", "two\\nlines", ""},
        {L"SystemDialog \"x\" \"\"", "x", ""},
    };
    for (const auto& c : cases) {
        app.boxes.clear();
        EXPECT_EQ(Run(c.line), R::success);
        ASSERT_EQ(app.boxes.size(), 1u);
        EXPECT_EQ(app.boxes[0].message, c.message);
        EXPECT_EQ(app.boxes[0].title, c.title);
    }
    app.boxes.clear();
    EXPECT_EQ(Run(L"SystemMessage \"look\""), R::success);
    ASSERT_EQ(app.boxes.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // message begins with the text, a blank line and the stack heading.
    EXPECT_EQ(app.boxes[0].message.rfind("look\n\n[Stack]", 0), 0u) << app.boxes[0].message;
    EXPECT_NE(app.boxes[0].message.find("/scripts/main.txt"), std::string::npos);
    EXPECT_EQ(app.boxes[0].title, "");
}

TEST_F(MessagesTest, LogLines) {
    ASSERT_EQ(Run(L"temp_globalvar n = 3"), R::success);
    log.Clear();
    EXPECT_EQ(Run(L"SystemLog \"n is {{n}}\""), R::success);
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"n is 3\n\n[Stack]"), std::wstring::npos) << text;
    test::SetPlayMode(true);
    EXPECT_EQ(Run(L"SystemError \"broken {{n}}\""), R::success);
    EXPECT_TRUE(log.Contains(L"broken 3"));
}

TEST_F(MessagesTest, TitleSuffixAndMemoryBoundAreLineTracked) {
    const struct {
        int line;
        const wchar_t* command;
        R result;
        const wchar_t* suffix;
        std::uint64_t bound;
    } cases[] = {
        {1, L"setTitleSuffix \" - chapter 1\"", R::success, L" - chapter 1", 0},
        {2, L"releaseUnusedMemoryAutoBound 512", R::success, L" - chapter 1", 512'000'000},
        {3, L"releaseUnusedMemoryAutoBound lots", R::invalid_tokens, L" - chapter 1", 512'000'000},
        {4, L"setTitleSuffix \"\"", R::success, L"", 512'000'000},
        {5, L"releaseUnusedMemoryAutoBound 0", R::success, L"", 0},
        {6, L"releaseUnusedMemoryAutoBound 1.9", R::success, L"", 1'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SetLine(c.line);
        EXPECT_EQ(Run(c.command), c.result);
        EXPECT_EQ(Sys().display.title_suffix.getCurVal(true), c.suffix);
        EXPECT_EQ(Sys().assets.releaseUnusedMemoryAutoBound.getCurVal(true), c.bound);
    }
    EXPECT_TRUE(log.Contains(L"setting releaseUnusedMemoryAutoBound: 512 mbs"));
    SetLine(1);
    EXPECT_EQ(Sys().assets.releaseUnusedMemoryAutoBound.getCurVal(true), 0u);
    EXPECT_EQ(Sys().display.title_suffix.getCurVal(true), L" - chapter 1");
}

TEST_F(MessagesTest, ReleaseKeepsPermanentStreamsUnlessAll) {
    const auto scripts = log.Root() / "read" / "Scripts";
    std::filesystem::create_directories(scripts);
    std::ofstream(scripts / "kept.txt") << "some text";
    CStreamLoadMgr& streams = CStreamLoadMgr::GetInstance();
    // Clears the cache first, so that the byte count below comes from the file this test loads.
    streams.ReleaseUnusedStreams(true);
    streams.get_stream(NFilepath(L"Scripts/kept.txt"), kCachePermanent, kLocationRead);
    const std::uint64_t cached = streams.GetCachedBytes();
    ASSERT_GT(cached, 0u);
    EXPECT_EQ(Run(L"releaseUnusedMemory"), R::success);
    EXPECT_EQ(streams.GetCachedBytes(), cached);
    EXPECT_TRUE(log.Contains(L"Release_UnusedResources."));
    EXPECT_EQ(Run(L"releaseUnusedMemory all"), R::success);
    EXPECT_EQ(streams.GetCachedBytes(), 0u);
}

TEST_F(MessagesTest, CreateDummyCGIsDeprecated) {
    EXPECT_EQ(Run(L"createDummyCG a b c d e"), R::deprecated);
    EXPECT_TRUE(log.Contains(L"Command: createDummyCG is deprecated."));
}

} // namespace

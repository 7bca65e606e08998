// The "Writing your first novel" page's complete novel, taken from the page as an author would
// copy it and played by the stand-alone game over the sample's pictures and font: the reader
// clicks through its three lines, picks a button, and the novel fades to black. Its "check:"
// lines show each step in order, with no error on the way.

#include <filesystem>
#include <fstream>
#include <string>

#include "app_sample/SampleGame.h"
#include "script/Parser.h"

namespace kmr::test {
namespace {

// The first block fenced as "kesmar-novel" in the page.
std::string NovelOfThePage() {
    std::ifstream in(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Docs" / "FirstNovel.md", std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), {});
    const std::string open = "```kesmar-novel\n";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = page.find("\n```", start + open.size());
    if (end == std::string::npos) return {};
    return page.substr(start + open.size(), end + 1 - start - open.size());
}

class FirstNovelPageTest : public SampleGame {};

TEST_F(FirstNovelPageTest, ThePagesNovelPlaysToItsEnd) {
    const std::string novel = NovelOfThePage();
    ASSERT_FALSE(novel.empty());
    StartSample("first.txt", novel, "TextAutoWaitMethodDefault=\"1\"");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(TickUntilLogged("check: first novel: the scene is set")) << DebugOutput();
    // Each line: one click shows the rest of it, the next goes on.
    for (int click = 0; click < 6 && DebugOutput().find("check: first novel: the lines were read") == std::string::npos;
         ++click) {
        for (int i = 0; i < 5; ++i) Step();
        Click();
    }
    ASSERT_TRUE(TickUntilLogged("check: first novel: the lines were read", 50)) << DebugOutput();
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_BTNSEL)) << DebugOutput();
    for (int i = 0; i < 5; ++i) Step();
    // "Go home": the button's 240 x 60 panel has its top-left corner at 340, 300.
    Click(460, 330);
    ASSERT_TRUE(TickUntilLogged("check: first novel: chose home")) << DebugOutput();
    ASSERT_TRUE(TickUntilLogged("check: first novel: the end")) << DebugOutput();

    const std::string log = DebugOutput();
    std::size_t previous = 0;
    for (const char* line : {"check: first novel: the scene is set", "check: first novel: the lines were read",
                             "check: first novel: chose home", "check: first novel: the end"}) {
        const std::size_t at = log.find(line);
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    // An error would have been shown in a box.
    for (const auto& box : boxes) ADD_FAILURE() << box.title << "\n" << box.message;
    EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
}

} // namespace
} // namespace kmr::test

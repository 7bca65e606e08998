// The whole sample from its first script, with no input, up to the dialogue scene's first wait
// for the reader: the "check:" lines it logs on the way are one committed list, which the
// browser player's test compares against too.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_sample/SampleGame.h"
#include "script/ParserMgr.h"

namespace kmr::test {
namespace {

// The lines the scripts logged that start with "check: ", in order (the log's echo of each
// command line holds the same words further in).
std::vector<std::string> CheckLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("check: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Whether the dialogue scene waits for the reader: its first line is shown.
bool SomeParserWaitsForTheReader() {
    CParserMgr& parsers = CParserMgr::GetInstance();
    for (std::size_t i = 0; i < parsers.ParserCount(); ++i) {
        const CParserMgr::ParserPtr parser = parsers.GetParserAtIndex(static_cast<int>(i));
        if (!parser || parser->getParserState() != ParserState::PARSE_FIN) continue;
        const std::wstring& path = parser->_filepath_from_kmr_top.GetFilepath();
        if (path.size() >= 9 && path.compare(path.size() - 9, 9, L"scene.txt") == 0) return true;
    }
    return false;
}

std::vector<std::string> ExpectedCheckLines() {
    std::ifstream in(std::filesystem::path(KMR_SOURCE_DIR) / "tests" / "app_sample" / "sample-checks.expected");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

class SampleCheckLinesTest : public SampleGame {};

TEST_F(SampleCheckLinesTest, TheSampleLogsTheCommittedCheckLinesUpToTheFirstDialogueLine) {
    StartSample("start.txt", "", "TextAutoWaitMethodDefault=\"1\"");
    if (HasFatalFailure()) return;

    for (int i = 0; i < 3000 && !SomeParserWaitsForTheReader(); ++i) Tick(20);
    ASSERT_TRUE(SomeParserWaitsForTheReader()) << DebugOutput();
    const std::vector<std::string> expected = ExpectedCheckLines();
    ASSERT_FALSE(expected.empty());
    const std::vector<std::string> got = CheckLinesOf(DebugOutput());
    EXPECT_EQ(got, expected) << DebugOutput();
}

} // namespace
} // namespace kmr::test

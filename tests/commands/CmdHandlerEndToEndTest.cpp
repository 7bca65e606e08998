// A small novel project run headless by the real core, as the stand-alone game runs it: its
// scripts jump, call, compute, branch, rewrite lines, run Lua and log, and "debug.txt" must hold
// the script's check lines in order.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreTestSupport.h"
#include "core/NovelWorld.h"
#include "core/VNLayerMgr.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/ObjMgr.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/ParserMgr.h"
#include "runtime/TimeMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

using namespace kmr;

namespace {

// The core test world, with the flow novel's settings and scripts in place of its own.
class EndToEndTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        std::filesystem::copy(std::filesystem::path(KMR_TEST_DATA_DIR) / "novel", ReadDir(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    // The lines of "debug.txt" that begin with "check:", in file order.
    std::vector<std::string> CheckLines() {
        test::FlushLog();
        std::ifstream file(WriteDir() / "debug.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            if (line.starts_with("check:")) lines.push_back(line);
        }
        return lines;
    }

    std::string DebugText() const {
        test::FlushLog();
        std::ifstream file(WriteDir() / "debug.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(EndToEndTest, TheNovelRunsItsFlowAndLogsInOrder) {
    ASSERT_TRUE(StartEngine(kStandalone));
    // Script files are fetched on the loader's thread; a parser that waits for one reads on in
    // the tick after the fetch has ended. Ticks go on until the main script has reached its end.
    for (int ticks = 0; ticks < 5000; ++ticks) {
        CoreMgr::GetInstance().Update(false);
        test::WaitForFetches();
        Parser& main = *CParserMgr::GetInstance().MainParser();
        if (main.IsContentEnd() && CParserMgr::GetInstance().ParserCount() == 1) break;
    }

    const std::vector<std::string> expected = {
        "check: 1 start, hero is Alice",
        "check: 2 local count = 2",
        "check: 3 ranges: day one, 100, 1, 40",
        "check: 4 items[1] = sword, coins = 10",
        "check: 5 greet Bob x3",
        "check: 6 chapter2 got 2",
        "check: 7 back from chapter2, result = 4",
        "check: 8 count is two",
        "check: 9 lua sees day one",
        "check: 10 from lua 20",
        "check: 11 pausing lower scripts true",
        "check: 12 json 3, numbered axe shield",
        "check: 13 end",
    };
    EXPECT_EQ(CheckLines(), expected) << DebugText();
    EXPECT_EQ(CParserMgr::GetInstance().ParserCount(), 1u);
}

} // namespace

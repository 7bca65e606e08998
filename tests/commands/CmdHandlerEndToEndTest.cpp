// A small novel project run headless by the real core, as the stand-alone game runs it: its
// scripts jump, call, compute, branch, rewrite lines, run Lua and log, and "debug.txt" must hold
// the script's check lines in order.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/AppServices.h"
#include "core/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreTestSupport.h"
#include "core/VNLayerMgr.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/ObjMgr.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/ParserMgr.h"
#include "core/TimeMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

using namespace kmr;

namespace {

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kmr_flow_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        _root = pattern;
        std::filesystem::copy(std::filesystem::path(KMR_TEST_DATA_DIR) / "novel", ReadDir(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(ReadDir() / "Config");
        std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                                   ReadDir() / "Config" / "Commands.xml");
        std::filesystem::create_directories(WriteDir());
        ResetAutoReadState();
        ResetFallbackParserSystemState();
    }

    void TearDown() override {
        CObjMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
        CParserMgr::DestroyInstance();
        CVNLayerMgr::DestroyInstance();
        CExternScriptMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        CLogMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        CCSVMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CStreamLoadMgr::DestroyInstance();
        ResetCoreProcessState();
        CoreHelper::CoreVars(true);
        CoreHelper::CoreVars().SetMainParserLine(0);
        GetVNLayerHooks() = {};
        ResetAutoReadState();
        ResetFallbackParserSystemState();
        NHelperXML::ResetCachedState();
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }

    std::filesystem::path ReadDir() const { return _root / "read"; }
    std::filesystem::path WriteDir() const { return _root / "write"; }

    // The lines of "debug.txt" that begin with "check:", in file order.
    std::vector<std::string> CheckLines() {
        if (CLogMgr::Exists()) CLogMgr::GetInstance().Log(std::wstring(L"flush"), LOG_INFO, true);
        std::ifstream file(WriteDir() / "debug.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            if (line.starts_with("check:")) lines.push_back(line);
        }
        return lines;
    }

    std::string DebugText() const {
        std::ifstream file(WriteDir() / "debug.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    test::FakeClock clock;
    test::CheckRecorder checks;
    std::unique_ptr<test::FakeApp> app;

private:
    std::filesystem::path _root;
};

TEST_F(EndToEndTest, TheNovelRunsItsFlowAndLogsInOrder) {
    app = std::make_unique<test::FakeApp>(1);
    CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
    ASSERT_TRUE(CStreamLoadMgr::GetInstance().Init(ReadDir().wstring() + L"/", WriteDir().wstring() + L"/"));
    ASSERT_TRUE(CoreMgr::CreateInstance(app.get()).Init());
    // Script files are fetched on the loader's thread; a parser that waits for one reads on in
    // a later tick. Ticks go on until the main script has reached its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        CoreMgr::GetInstance().Update(false);
        Parser& main = *CParserMgr::GetInstance().MainParser();
        if (main.IsContentEnd() && CParserMgr::GetInstance().ParserCount() == 1 &&
            CStreamLoadMgr::GetInstance().NoFetchPending()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
        "check: 11 end",
    };
    EXPECT_EQ(CheckLines(), expected) << DebugText();
    EXPECT_EQ(CParserMgr::GetInstance().ParserCount(), 1u);
}

} // namespace

// Lines that objects send, in a novel run headless by the real core in play mode: a timer (once
// and repeating), a variable watcher and a key trigger each raise a script-local variable with a
// `var` line. Made by the main script, or by a called script inside a screen space it opened,
// the line runs on the parser that made its sender, and that parser's variable changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "foundation/Helper.h"
#include "script/ParserMgr.h"
#include "state/ScreenVars.h"

using namespace kmr;

namespace {

constexpr std::int32_t kKeySpace = 32;

class ObjectLinesEndToEndTest : public test::NovelWorld {
protected:
    void WriteScript(const std::string& name, const std::wstring& text) const {
        std::ofstream(ReadDir() / "Data" / "Scripts" / name, std::ios::binary) << NHelper::WStringToUtf8(text);
    }
    // The script-local "n" of a parser; -1 when the parser or the variable is missing.
    static int LocalN(const CParserMgr::ParserPtr& parser) {
        if (!parser) return -1;
        const auto& vars = parser->Variables.getCurVal(true).vars;
        const auto found = vars.find(L"n");
        return found == vars.end() ? -1 : static_cast<int>(found->second.GetNumber());
    }
};

TEST_F(ObjectLinesEndToEndTest, AnObjectsVarLineRunsOnTheParserThatMadeIt) {
    struct Sender {
        const char* name;
        const wchar_t* line;  // makes the sender; its line raises n by one
        int keyTaps;
        int expected;  // n after 350 ms and the taps
    };
    const Sender senders[] = {
        {"timer once", L"timer t 100 \"var n += 1\"", 0, 1},
        {"timer repeating", L"timer t 100 repeat \"var n += 1\"", 0, 3},
        {"variable watcher", L"varChecker w watched \"var n += 1\"", 0, 1},
        {"key trigger", L"keyDown space \"var n += 1\"", 2, 2},
    };
    for (const Sender& sender : senders) {
        for (const bool inMenu : {false, true}) {
            SCOPED_TRACE(std::string(sender.name) +
                         (inMenu ? " in a called script's screen space" : " in the main script"));
            // The wait is never over; a line after it keeps the script from ending at it.
            const std::wstring body =
                std::wstring(L"var n = 0\n") + sender.line + L"\nwait buttonSelect none_\nvar n = -5\n";
            WriteScript("start.txt", L"temp_globalvar watched = 1\n" + (inMenu ? L"script menu.txt\n" : body));
            WriteScript("menu.txt", L"screenSpaceStart menu\n" + body);

            ASSERT_TRUE(StartEngine(kStandalone));
            Settle(1);
            for (int i = 0; i < 35; ++i) Tick(10);
            for (int i = 0; i < sender.keyTaps; ++i) Tap(kKeySpace, 1);

            CParserMgr& parsers = CParserMgr::GetInstance();
            const ScreenVars::ScreenSpaceStack& spaces = CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true).Get();
            ASSERT_EQ(spaces.size(), inMenu ? 2u : 1u) << Logged();
            // The main parser is the base of the main screen space from the start.
            EXPECT_EQ(spaces.front().source_parser_unique_id, 0);
            const CParserMgr::ParserPtr maker = inMenu ? parsers.ParserAtIndex(1) : parsers.MainParser();
            ASSERT_TRUE(maker) << Logged();
            EXPECT_EQ(spaces.back().source_parser_unique_id, maker->info.unique_id);
            EXPECT_EQ(LocalN(maker), sender.expected) << Logged();
            if (inMenu) {
                EXPECT_EQ(LocalN(parsers.MainParser()), -1);
            }
            EXPECT_TRUE(checks.Empty()) << checks.Text();

            StopEngine();
            checks.Clear();
        }
    }
}

} // namespace

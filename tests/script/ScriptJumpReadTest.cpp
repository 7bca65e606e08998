// Jumps inside the reading loop: reading goes on after the bookmark, a loop back runs again, and
// in play mode the read-line tracker records the stretches the jump left between them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunSupport.h"
#include "script/ScriptJumps.h"
#include "state/GameStateMgr.h"

namespace kmr::test {
namespace {

using Lines = std::vector<std::wstring>;

class ScriptJumpRead : public ScriptRun {
protected:
    void SetUp() override {
        ScriptRun::SetUp();
        // The read-line ranges go to a document of this test's own.
        CGameStateMgr::CreateInstance();
        ClearScriptJumpIndex();
        RegisterCommand(L"bookmark", Answer(CommandResult::success), {}, 2, -1);
        // "goto <bookmark> [values...]": what the jump command does with the parser-side moves.
        RegisterCommand(L"goto", [](const ParseInfo& info) {
            auto parser = Mgr().FindParserById(info.source_parser_unique_id);
            if (!parser || !parser->warp_to_bookmark(info.tokens.at(1))) return CommandResult::failed;
            const std::vector<std::wstring> values(info.tokens.begin() + 2, info.tokens.end());
            return PushScriptVarValues(*parser, values) ? CommandResult::success : CommandResult::failed;
        }, {}, 2, -1);
    }
    void TearDown() override {
        CGameStateMgr::DestroyInstance();
        ClearScriptJumpIndex();
        ScriptRun::TearDown();
    }
};

const wchar_t* const kScript =
    L"rec a\n"               // 1
    L"goto skip 7\n"         // 2
    L"rec never\n"           // 3
    L"bookmark skip n\n"     // 4
    L"rec b {{n}}\n";        // 5

TEST_F(ScriptJumpRead, ReadingGoesOnAfterTheBookmarkWithTheBoundValues) {
    Start(kScript, false);
    ASSERT_TRUE(main->ReadScript(-1));
    EXPECT_EQ(ran, (Lines{L"rec a", L"rec b 7"}));
}

TEST_F(ScriptJumpRead, ALoopBackRunsTheLinesAgain) {
    int passes = 0;
    // "back <bookmark>": jumps back until the third pass, as a conditional jump would.
    RegisterCommand(L"back", [&passes](const ParseInfo& info) {
        if (++passes < 3) Mgr().FindParserById(info.source_parser_unique_id)->warp_to_bookmark(info.tokens.at(1));
        return CommandResult::success;
    }, {}, 2, 2);
    Start(L"rec start\n"
          L"bookmark again\n"
          L"rec pass\n"
          L"back again\n"
          L"rec end\n",
          false);
    ASSERT_TRUE(main->ReadScript(-1));
    EXPECT_EQ(ran, (Lines{L"rec start", L"rec pass", L"rec pass", L"rec pass", L"rec end"}));
}

TEST_F(ScriptJumpRead, PlayModeTracksTheStretchesOnEitherSideOfAJump) {
    CoreHelper::CoreVars().runMode = 1;
    Start(kScript, true);
    Tick();
    EXPECT_EQ(ran, (Lines{L"rec a", L"rec b 7"}));
    EXPECT_EQ(main->info.readlineTracker, (std::map<int, int>{{1, 2}, {4, 5}}));
}

} // namespace
} // namespace kmr::test

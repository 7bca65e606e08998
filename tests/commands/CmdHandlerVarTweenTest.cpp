// varChange / varChange2: the tween each line hands to the tween manager, the errors, and a
// novel whose "." line waits for its variable to arrive.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "core/NovelWorld.h"
#include "tween/TweenMgr.h"

using namespace kmr;

namespace {

using R = CommandResult;

// Adds a tween manager and its seams to the command engine and turns play mode on, which the base
// fixture leaves off.
class VarChangeCommandTest : public test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
        test::SetPlayMode(true);
    }
    void TearDown() override {
        // Taken down before the base fixture destroys the parsers and the novel state.
        CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        CommandTest::TearDown();
    }
    static CTweenMgr& Tweens() { return CTweenMgr::GetInstance(); }
};

TEST_F(VarChangeCommandTest, EachLineHandsOverItsTween) {
    struct Case {
        const wchar_t* line;
        R result;
        bool queued;
        // The value when the line runs and the value it must reach; both are ignored when nothing
        // is queued.
        float from, to;
        double ms;
        int method;
        const wchar_t* valueNow;  // hp right after the line; it starts at 50
    };
    // hp starts at 50 in each row. varChange2 adds its number, so -10 aims at 40, while varChange
    // takes the number as the target. With 200ups the duration follows from the distance: from 50
    // to 20 is 30 units, and 30 / 200 s is 150 ms.
    const Case cases[] = {
        {L"varChange2 hp -10 1000", R::success, true, 50, 40, 1000, 1, L"50"},
        {L"varChange hp 80 1000 a3", R::success, true, 50, 80, 1000, 3, L"50"},
        {L"varChange hp 20 200ups", R::success, true, 50, 20, 150, 1, L"50"},
        // No duration (a3 is the curve): the variable is set at once and nothing is queued.
        {L"varChange hp 60 a3", R::success, false, 0, 0, 0, 0, L"60"},
        {L"varChange hp 70", R::success, false, 0, 0, 0, 0, L"70"},
        {L"varChange hp x 1000", R::invalid_tokens, false, 0, 0, 0, 0, L"50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        ASSERT_EQ(Run(L"temp_globalvar hp = 50"), R::success);
        // A new manager starts with an empty queue, so a tween left by the previous row cannot be
        // mistaken for this row's.
        CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
        EXPECT_EQ(Run(c.line), c.result) << log.Text();
        // A queued tween must not touch the variable yet, so hp still reads 50 here; only the
        // lines without a duration have changed it.
        EXPECT_EQ(Value(L"hp"), c.valueNow);
        ASSERT_EQ(Tweens().GetQueue().size(), c.queued ? 1u : 0u);
        if (!c.queued) continue;
        const TweenInfo& tween = Tweens().GetQueue().front();
        EXPECT_EQ(tween.GetTargetName(), L"hp");
        EXPECT_EQ(tween.tweenType, TweenType::VarChange);
        EXPECT_EQ(tween.initVals, std::vector<float>{c.from});
        EXPECT_EQ(tween.destVals, std::vector<float>{c.to});
        EXPECT_DOUBLE_EQ(tween._duration_ms, c.ms);
        EXPECT_EQ(static_cast<int>(tween.method), c.method);
        EXPECT_EQ(tween.source_script_id, 0);
        // A variable tween keeps the plain settings, whatever a loop command set.
        EXPECT_EQ(tween.tween_play_type, TweenPlayType::Once);
        EXPECT_EQ(tween.tween_reps_dest, -1);
        EXPECT_TRUE(tween.tween_loop_cmd.empty());
    }
}

TEST_F(VarChangeCommandTest, MissingAndTextVariablesAreRefused) {
    ASSERT_EQ(Run(L"var name = \"Alice\""), R::success);
    EXPECT_EQ(Run(L"varChange nothing 10 100"), R::failed);
    EXPECT_TRUE(log.Contains(L"var: 'nothing' does not exist")) << log.Text();
    EXPECT_EQ(Run(L"varChange name 10 100"), R::failed);
    EXPECT_TRUE(log.Contains(L"var: 'name' type is not a number")) << log.Text();
    EXPECT_EQ(Value(L"name"), L"Alice");
    EXPECT_TRUE(Tweens().GetQueue().empty());
}

// The tween runs from 0 to 10 in 1000 ms, so after 350 ms it stands at 3.5. The integer variable
// drops the fraction and reads 3, and its type must survive the writes.
TEST_F(VarChangeCommandTest, AScriptsIntegerVariableStaysWhole) {
    ASSERT_EQ(Run(L"var n = 0"), R::success);
    ASSERT_EQ(Run(L"varChange n 10 1000"), R::success);
    Tweens().RunPass(false, 16);   // a fresh tween: 1 ms
    Tweens().RunPass(false, 349);  // 350 ms: 3.5
    EXPECT_EQ(Value(L"n"), L"3");
    EXPECT_EQ(Find(L"n")->value->type, Calc::TokenType::INTEGER);
    // Takes the total to 1350 ms, past the end: the value stops at exactly 10 and the tween leaves
    // the queue.
    Tweens().RunPass(false, 1000);
    EXPECT_EQ(Value(L"n"), L"10");
    // The tween must write to the parser's own n; the entry still has to be in the local table at
    // the end.
    EXPECT_EQ(Main().Variables.getCurVal(true).vars.count(L"n"), 1u);
    EXPECT_TRUE(Tweens().GetQueue().empty());
}

// ---------------------------------------------------------------------------------------------
// A novel run by the core on a fake clock.

class VarChangeNovelTest : public test::NovelWorld {
protected:
    // The script is written after the base set-up and before the test starts the engine, which
    // then reads it. The dot before varChange makes the script wait, so after is assigned only
    // once the tween is done.
    void SetUp() override {
        NovelWorld::SetUp();
        std::ofstream(ReadDir() / "Data" / "Scripts" / "start.txt", std::ios::trunc)
            << "var x = 0\n.varChange x 100 500\nvar after = x\n";
    }
    // Gives nullptr for a missing name. The tests call it again after each tick instead of keeping
    // the pointer.
    static const VNVar* Local(const wchar_t* name) {
        const auto& vars = MainParser().Variables.getCurVal(true).vars;
        const auto found = vars.find(name);
        return found == vars.end() ? nullptr : &found->second;
    }
};

TEST_F(VarChangeNovelTest, ASyncLineHoldsItsScriptUntilTheVariableArrives) {
    ASSERT_TRUE(StartEngine(kStandalone));
    // Ten ticks at most, so a script that does not reach the wait fails the assertion below
    // instead of hanging.
    for (int i = 0; i < 10 && MainParser().getParserState() != ParserState::WAIT_CMDFIN; ++i) Tick(20);
    ASSERT_EQ(MainParser().getParserState(), ParserState::WAIT_CMDFIN) << Logged();
    ASSERT_NE(Local(L"x"), nullptr);
    EXPECT_EQ(Local(L"x")->value->number, 0);

    // A fresh tween takes 1 ms of its first tick, so 500 ms are reached in the 26th tick of 20.
    double waited = 0;
    while (MainParser().getParserState() == ParserState::WAIT_CMDFIN && waited < 2000) {
        Tick(20);
        waited += 20;
        // Asked again because the tick just made may have ended the wait, and then x is allowed to
        // be 100.
        if (MainParser().getParserState() == ParserState::WAIT_CMDFIN) {
            EXPECT_LT(Local(L"x")->value->number, 100);
        }
    }
    // 1 + 25 * 20 = 501 ms of tween time takes 26 ticks, which is 520 ms on this clock; the bounds
    // leave one tick on either side.
    EXPECT_GE(waited, 500);
    EXPECT_LE(waited, 540);
    EXPECT_EQ(Local(L"x")->value->number, 100);
    // The wait is over, but the parser needs another tick to read the line that sets after.
    Tick(20);
    ASSERT_NE(Local(L"after"), nullptr) << Logged();
    EXPECT_EQ(Local(L"after")->value->number, 100);
    EXPECT_TRUE(CTweenMgr::GetInstance().GetQueue().empty());
}

} // namespace

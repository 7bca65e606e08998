#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "foundation/Helper.h"
#include "script/ParseHandler.h"

using namespace kmr;

namespace {

using R = CommandResult;

class ConditionalTest : public test::CommandTest {};

// A chain is a run of lines, each handed the previous line's result as the parser does.
struct ChainCase {
    const wchar_t* a;                  // value of the variable a
    std::vector<const wchar_t*> lines;
    std::vector<R> results;
    const wchar_t* ran;                // value of r afterwards ("" for none)
};

TEST_F(ConditionalTest, ChainsPassTheirResultOn) {
    const ChainCase cases[] = {
        {L"1",
         {L"if (a == 1) var r = 1", L"elseif (a == 2) var r = 2", L"else var r = 3"},
         {R::branch_taken, R::branch_taken, R::branch_taken},
         L"1"},
        {L"2",
         {L"if (a == 1) var r = 1", L"elseif (a == 2) var r = 2", L"else var r = 3"},
         {R::branch_not_taken, R::branch_taken, R::branch_taken},
         L"2"},
        {L"5",
         {L"if (a == 1) var r = 1", L"elseif (a == 2) var r = 2", L"else var r = 3"},
         {R::branch_not_taken, R::branch_not_taken, R::success},
         L"3"},
        {L"5", {L"if {{a == 5}} var r = 4"}, {R::branch_taken}, L"4"},
        {L"5", {L"if true var r = 1 else var r = 2"}, {R::success}, L"1"},
        {L"5", {L"if false var r = 1 else var r = 2"}, {R::success}, L"2"},
        {L"5", {L"if false var r = 1", L"else var r = 2"}, {R::branch_not_taken, R::success}, L"2"},
        {L"5", {L"if true var r = 1 else var r = 2", L"else var r = 3"}, {R::success, R::failed}, L"1"},
        {L"5", {L"if true var r = 1 else var r = 2", L"elseif true var r = 3"}, {R::success, R::failed}, L"1"},
        // A failing branch still counts as the branch taken.
        {L"5", {L"if true var 1.5 = 1", L"else var r = 2"}, {R::branch_taken, R::branch_taken}, L""},
        // Spaced groups and double braces are one condition each.
        {L"5", {L"if ( a == 5 ) var r = 6"}, {R::branch_taken}, L"6"},
        {L"5", {L"if {{ a == 5 }} var r = 7"}, {R::branch_taken}, L"7"},
        {L"5", {L"if false var r = 1 else"}, {R::success}, L""},
        {L"5", {L"if true else var r = 1"}, {R::success}, L""},
        // Arithmetic in a condition: reduced first on the left of a comparison, parenthesised on the right.
        {L"5", {L"if (a - 1 == 4) var r = 8"}, {R::branch_taken}, L"8"},
        {L"5", {L"if (a == (4 + 1)) var r = 9"}, {R::branch_taken}, L"9"},
        {L"5.5", {L"if (a != (4.5 + 1)) var r = 1", L"else var r = 10"}, {R::branch_not_taken, R::success}, L"10"},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.lines.front());
        TearDown();
        SetUp();
        ASSERT_EQ(Run(std::wstring(L"temp_globalvar a = ") + c.a), R::success);
        R previous = R::success;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            previous = Run(c.lines[i], previous);
            EXPECT_EQ(previous, c.results[i]) << c.lines[i];
        }
        EXPECT_EQ(Value(L"r"), c.ran);
    }
}

TEST_F(ConditionalTest, MisuseIsReported) {
    const struct {
        const wchar_t* line;
        R previous;
        R result;
        const wchar_t* logged;
    } cases[] = {
        {L"else var r = 1", R::success, R::failed, L"previous command not an 'if' or 'elseif'. value: '0' "},
        {L"elseif true var r = 1", R::failed, R::failed, L"previous command not an 'if' or 'elseif'. value: '12' "},
        {L"if 1 var r = 1", R::success, R::failed, L"condition expression: '1' is not a boolean."},
        {L"if {{x}} var r = 1", R::success, R::failed, L"condition expression: '1' is not a boolean."},
        {L"elseif maybe var r = 1", R::branch_not_taken, R::failed, L"condition expression: 'maybe' is not a boolean."},
        {L"if (a == 1 var r = 1", R::success, R::failed, L"no true command"},
        // Without precedence the sum on the right of "==" applies to the truth value and fails.
        {L"if (x == x + 1) var r = 1", R::success, R::failed, L"condition expression: 'invalid' is not a boolean."},
        {L"if (x == x + 1) var r = 1", R::success, R::failed, L"invalid calc expression: (x == x + 1)"},
    };
    ASSERT_EQ(Run(L"temp_globalvar x = 1"), R::success);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line, c.previous), c.result);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        EXPECT_EQ(Value(L"r"), L"");
    }
}

// The branch starts after the condition's last token, even when the condition holds the same
// word as the branch's command.
TEST_F(ConditionalTest, BranchIsFoundByPositionNotByItsText) {
    ASSERT_EQ(Run(L"temp_globalvar var = 1"), R::success);
    EXPECT_EQ(Run(L"if ( var == 1 ) var r = 2"), R::branch_taken);
    EXPECT_EQ(Value(L"r"), L"2");
    EXPECT_EQ(Run(L"elseif ( var == 1 ) var q = 3", R::branch_not_taken), R::branch_taken);
    EXPECT_EQ(Value(L"q"), L"3");
}

TEST_F(ConditionalTest, BranchIsExpandedOnlyWhenItRuns) {
    ASSERT_EQ(Run(L"temp_globalvar n = 1"), R::success);
    // The branch sees n after the condition ran, not the text of the whole line at read time.
    EXPECT_EQ(Run(L"if false var r = {{n}} else var r = {{n + 1}}"), R::success);
    EXPECT_EQ(Value(L"r"), L"2");
}

TEST_F(ConditionalTest, RetryResultIsAcceptedLikeAFalseCondition) {
    EXPECT_EQ(Run(L"else var r = 9", R::retry_line), R::success);
    EXPECT_EQ(Value(L"r"), L"9");
    EXPECT_EQ(Run(L"elseif true var q = 1", R::retry_line), R::branch_taken);
    EXPECT_EQ(Value(L"q"), L"1");
}

// One line of nested conditions ran each level a few stack frames deeper; a thousand levels
// overflowed the stack. The line handling refuses lines nested past its bound instead.
TEST_F(ConditionalTest, NestingIsBoundedAndTheRefusalNamesTheScriptLine) {
    struct Case {
        int depth;
        bool runs;
    };
    const Case cases[] = {{1, true}, {100, true}, {199, true}, {200, false}, {300, false}};
    Main().info.readlineno = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        ASSERT_EQ(Run(L"var r = 0"), R::success);
        log.Clear();
        std::wstring line;
        for (int i = 0; i < c.depth; ++i) line += L"if true ";
        line += L"var r = " + std::to_wstring(c.depth);
        const R result = ParseHandler(line, 0).ParseScriptLine(Main().info.unique_id, R::success);
        if (c.runs) {
            EXPECT_EQ(Value(L"r"), std::to_wstring(c.depth));
            EXPECT_FALSE(log.Contains(L"nested")) << log.Text();
        } else {
            EXPECT_EQ(Value(L"r"), L"0");
            EXPECT_NE(result, R::success);
            EXPECT_TRUE(log.Contains(L"scripts/main.txt:7: commands nested more than 200 deep in one line; not run: '"))
                << log.Text();
        }
    }
    // The next line runs as usual.
    EXPECT_EQ(ParseHandler(L"var r = 9", 0).ParseScriptLine(Main().info.unique_id, R::success), R::success);
    EXPECT_EQ(Value(L"r"), L"9");
}

// Ten thousand levels took 10 s and 1.7 GB before the bound refused the line: the nesting is now
// counted before any level runs, also behind an else and after a "|".
TEST_F(ConditionalTest, DeepNestingIsRefusedBeforeAnyLevelRuns) {
    Main().info.readlineno = 4;
    const wchar_t* const levels[] = {L"if true ", L"if false x else ", L"elseif true "};
    for (const wchar_t* level : levels) {
        SCOPED_TRACE(testing::Message() << NHelper::WStringToUtf8(level));
        ASSERT_EQ(Run(L"var r = 0"), R::success);
        log.Clear();
        std::wstring line = L"var r = 1 | ";
        for (int i = 0; i < 10000; ++i) line += level;
        line += L"var r = 2";
        const auto started = std::chrono::steady_clock::now();
        EXPECT_NE(ParseHandler(line, 0).ParseScriptLine(Main().info.unique_id, R::success), R::success);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(Value(L"r"), L"0");
        EXPECT_TRUE(log.Contains(L"scripts/main.txt:4: commands nested more than 200 deep in one line; not run: '"))
            << log.Text();
    }
}

TEST_F(ConditionalTest, ErrorsRaisedWhileAScriptLineRunsNameTheFileAndLine) {
    struct Case {
        int line;
        const wchar_t* text;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {3, L"if 1 var r = 1", L"scripts/main.txt:3: condition expression: '1' is not a boolean."},
        // A branch runs inside its line and keeps its place.
        {12, L"if true if maybe var r = 1", L"scripts/main.txt:12: condition expression: 'maybe' is not a boolean."},
        {1, L"var r = 1 | if 2 var r = 2", L"scripts/main.txt:1: condition expression: '2' is not a boolean."},
    };
    for (const Case& c : cases) {
        log.Clear();
        Main().info.readlineno = c.line;
        ParseHandler(c.text, 0).ParseScriptLine(Main().info.unique_id, R::success);
        EXPECT_TRUE(log.Contains(c.logged)) << c.text << "\n" << log.Text();
    }
    // A line sent from elsewhere (an object, a timer) is no script line: nothing is put in front.
    log.Clear();
    ParseHandler(L"if 1 var r = 1", 1).ParseLine(Main().info.unique_id);
    EXPECT_TRUE(log.Contains(L"\ncondition expression: '1' is not a boolean.") ||
                log.Text().starts_with(L"condition expression: '1'"))
        << log.Text();
    EXPECT_FALSE(log.Contains(L"scripts/main.txt:")) << log.Text();
}

} // namespace

/*
 * Runs variable-assignment script lines through the command dispatcher and compares the result
 * code, the stored value, type and range, and the log text with what is expected. A line goes in
 * through the fixture's Run; Value, Find and Eval then read the outcome back, Value and Find
 * looking in the main parser's locals before the novel state's globals. Table tests that need a
 * clean engine call TearDown and SetUp for each row, then run the row's setup lines before the
 * tested one. The later fixture also sets a global script memory budget around each test and
 * restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "commands/CmdHandlerVar.h"
#include "foundation/ScriptMemory.h"
#include "vars/Token.h"

using namespace kmr;

namespace {

using R = CommandResult;

class VarCommandTest : public test::CommandTest {};

// One row of the table: what to run and what must hold afterwards. The value is checked for
// refused lines too, so a failing row also proves that the old value survived: with a at 2.5,
// assigning "x" fails and a still reads 2.500000.
struct AssignCase {
    std::vector<const wchar_t*> setup;  // lines that must succeed first
    const wchar_t* line;
    R result;
    const wchar_t* name;
    // A variable holding an empty string also reads as "", so the row for e cannot tell an empty e
    // from a missing one by its value alone.
    const wchar_t* value;  // the variable's value afterwards as text; "" for no variable
    const wchar_t* type;   // its type name afterwards; nullptr to skip
    const wchar_t* logged; // a part of the log, or nullptr
};

// The expected types show which way numbers convert: an integer 1 becomes a float when 2.5 is
// assigned, but a float stays a float when 3 is assigned and reads 3.000000.
TEST_F(VarCommandTest, AssignmentFormsResultsAndMessages) {
    const AssignCase cases[] = {
        {{}, L"var a = 1", R::success, L"a", L"1", L"NUMBER (INTEGER)", nullptr},
        {{L"var a = 1"}, L"var a = 2.5", R::success, L"a", L"2.500000", L"NUMBER (FLOAT)", nullptr},
        {{L"var a = 2.5"}, L"var a = 3", R::success, L"a", L"3.000000", L"NUMBER (FLOAT)", nullptr},
        {{L"var a = 2.5"}, L"var a = \"x\"", R::failed, L"a", L"2.500000", nullptr,
         L"[ExecuteVarSet] lhs type:'NUMBER (FLOAT)' != rhs type:'STRING'"},
        {{L"var s = \"x\""}, L"var s = 1", R::failed, L"s", L"x", nullptr, L"lhs type:'STRING' != rhs type:"},
        {{L"var b = true"}, L"var b = false", R::success, L"b", L"false", nullptr, nullptr},
        {{L"var e = \"\""}, L"var e = 4", R::failed, L"e", L"", nullptr, nullptr},
        {{L"var n = 5"}, L"var n += 2", R::success, L"n", L"7", nullptr, nullptr},
        {{L"var n = 5"}, L"var n -= 2", R::success, L"n", L"3", nullptr, nullptr},
        {{L"var n = 5"}, L"var n *= 2", R::success, L"n", L"10", nullptr, nullptr},
        {{L"var n = 6"}, L"var n /= 2", R::success, L"n", L"3", nullptr, nullptr},
        {{L"var n = 7"}, L"var n %= 4", R::success, L"n", L"3", nullptr, nullptr},
        {{L"var s = \"ab\""}, L"var s += \"cd\"", R::success, L"s", L"abcd", nullptr, nullptr},
        {{}, L"var a+ = 1", R::success, L"a+", L"1", nullptr, nullptr},
        {{}, L"var x = 2 * (3 + 1)", R::success, L"x", L"8", nullptr, nullptr},
        {{}, L"var a.b = 1", R::failed, L"a.b", L"", nullptr, L"variable name is of invalid format. name: a.b"},
        {{}, L"var 12 = 1", R::failed, L"12", L"", nullptr, L"variable name is of invalid format. name: 12"},
        {{}, L"var q = nothing_here", R::failed, L"q", L"", nullptr, L"[ExecuteVarSet] rhs type:'UNDEFINED'"},
        {{}, L"var q = (1 +", R::failed, L"q", L"", nullptr, L"[ExecuteVarSet] rhs type:'INVALID'"},
        {{}, L"var q[ 1 2]", R::failed_assume_handled, L"q", L"", nullptr,
         L"[ExecuteVarSet] operator:'' DOES NOT EXIST"},
        {{L"var s = \"a\""}, L"var s -= 1", R::failed, L"s", L"a", nullptr, L"[ExecuteVarSet] invalid operation"},
        {{L"var a = 1"}, L"globalvar a = 2", R::failed, L"a", L"1", nullptr,
         L"[ExecuteVarSet] existing var range: TEMP_LOCAL != wanted range: GLOBAL"},
        {{L"datavar d = 1"}, L"var d = 2", R::failed, L"d", L"1", nullptr,
         L"[ExecuteVarSet] existing var range: DATA != wanted range: TEMP_LOCAL"},
        {{}, L"temp_globalvar t = 1", R::success, L"t", L"1", nullptr, nullptr},
        {{}, L"datavar d = \"v\"", R::success, L"d", L"v", nullptr, nullptr},
        {{}, L"globalvar g = 1.5", R::success, L"g", L"1.500000", nullptr, nullptr},
        {{}, L"systemvar vn_x = 1", R::failed, L"vn_x", L"", nullptr, L"vn_x is not a system variable"},
        {{L"globalvar vn_y = 1"}, L"systemvar vn_y = 2", R::failed, L"vn_y", L"1", nullptr,
         L"vn_y is not a system variable"},
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.line);
        // gtest calls SetUp once per test, not per row, so the engine is rebuilt by hand.
        // Otherwise the numeric d of one row would still exist when a later row runs datavar d =
        // "v", and the type check would refuse it.
        TearDown();
        SetUp();
        for (const wchar_t* line : c.setup) ASSERT_EQ(Run(line), R::success) << line;
        // Drops what the setup lines logged, so a match below can only come from the tested line.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(Value(c.name), c.value);
        if (c.type) {
            // An assertion, because the next line dereferences the result; a missing variable ends
            // the whole test here, not just this row.
            ASSERT_NE(Find(c.name), nullptr);
            EXPECT_EQ(Find(c.name)->value->GetTypeString(), c.type);
        }
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
}

TEST_F(VarCommandTest, EachCommandCreatesItsRangeInItsStore) {
    const struct {
        const wchar_t* line;
        VNVarRange range;
        // True when the variable belongs in the main parser's table, false when it belongs in the
        // novel state's.
        bool local;
    } cases[] = {
        {L"var v = 1", VNVarRange::TEMP_LOCAL, true},
        {L"temp_globalvar v = 1", VNVarRange::TEMP_GLOBAL, false},
        {L"datavar v = 1", VNVarRange::DATA, false},
        {L"globalvar v = 1", VNVarRange::GLOBAL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TearDown();
        SetUp();
        ASSERT_EQ(Run(c.line), R::success);
        const auto& locals = Main().Variables.getCurVal(true).vars;
        const auto& globals = Sys().script.Variables.getCurVal(true).Get();
        // Checking both tables catches a variable that lands in the wrong store as well as one
        // that lands in both.
        EXPECT_EQ(locals.contains(L"v"), c.local);
        EXPECT_EQ(globals.contains(L"v"), !c.local);
        EXPECT_EQ(Find(L"v")->range, c.range);
    }
}

TEST_F(VarCommandTest, SystemVariablesAreChangedButNeverCreated) {
    VNVar speed(50.0f, VNVarRange::SYSTEM);
    // The variable is planted straight into the global table, since the systemvar command refuses
    // names that are not there yet.
    Sys().script.Variables.getCurValForWrite().Write()[L"vn_sysTextSpeed"] = speed;
    EXPECT_EQ(Run(L"systemvar vn_sysTextSpeed = 20"), R::success);
    EXPECT_EQ(Value(L"vn_sysTextSpeed"), L"20");
    // Assigning must keep the SYSTEM range, or the variable would stop counting as a system
    // variable for the next line.
    EXPECT_EQ(Find(L"vn_sysTextSpeed")->range, VNVarRange::SYSTEM);
    // Only the exact token is looked up: "vn_sysTextSpeed=3" names no variable.
    EXPECT_EQ(Run(L"systemvar vn_sysTextSpeed=3 x y"), R::failed);
    EXPECT_TRUE(log.Contains(L"vn_sysTextSpeed=3 is not a system variable"));
}

TEST_F(VarCommandTest, ListAndHashMapElements) {
    // Five elements, each 1, so the valid indexes are 0 to 4; the rows for 5 and -1 probe just
    // outside both ends.
    ASSERT_EQ(Run(L"var list = kmCreateVarList(5, 1)"), R::success) << log.Text();
    ASSERT_EQ(Run(L"var map = kmCreateVarHashMap()"), R::success) << log.Text();
    const struct {
        const wchar_t* line;
        R result;
        // For refused lines this shows that the container is unchanged: after list[5] = 1 fails,
        // kmSize(list) is still 5 and the list has not grown.
        const wchar_t* check;  // expression whose value is compared afterwards
        const wchar_t* value;
        const wchar_t* logged;
    } cases[] = {
        {L"var list[0] = 7", R::success, L"list[0]", L"7", nullptr},
        {L"var list[4] += 1", R::success, L"list[4]", L"2", nullptr},
        {L"var list[1] = \"two\"", R::failed, L"list[1]", L"1", L"lhs type:'NUMBER (INTEGER)' != rhs type:'STRING'"},
        {L"var list[5] = 1", R::failed, L"kmSize(list)", L"5", L"child_key_value: 5 out of list bounds: [0, 4]"},
        {L"var list[-1] = 1", R::failed, L"list[0]", L"7", L"child_key_value: -1 out of list bounds: [0, 4]"},
        {L"var map[\"k\"] = kmCreateVarList(2, 10)", R::success, L"map[\"k\"][0]", L"10", nullptr},
        {L"var map[\"k\"][1] -= 5", R::success, L"map[\"k\"][1]", L"5", nullptr},
        {L"var map[\"new\"] = 3", R::success, L"map[\"new\"]", L"3", nullptr},
        {L"var map[2.5] = 1", R::success, L"map[\"2.500000\"]", L"1", nullptr},
        {L"var map[1] = \"one\"", R::success, L"map[\"1\"]", L"one", nullptr},
        {L"var list[\"a\"] = 1", R::failed, L"list[0]", L"7", L"invalid child_key: '\"a\"', value: 'a'"},
        {L"var map[true] = 1", R::failed, L"map[\"new\"]", L"3", L"invalid child_key: 'true', value: 'true'"},
        {L"var list[0 = 1", R::failed, L"list[0]", L"7", L"invalid token. lhs_token:list[0"},
        {L"var n[0] = 1", R::failed, L"n", L"undefined", nullptr},
    };
    // Unlike the assignment table, the rows share one list and one map and depend on their order.
    // The first row sets list[0] to 7, which later failing rows expect to find; map["k"] must
    // exist before its element 1 goes from 10 to 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << log.Text();
        // Eval is used because Value looks up plain variable names, and an element such as
        // map["k"][0] is an expression.
        EXPECT_EQ(Eval(c.check), c.value);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
}

TEST_F(VarCommandTest, NumberKeysNameTheSameHashMapElementAsTheirText) {
    // Every written form of a key must read back through every other form.
    const wchar_t* writes[] = {L"var m[1] = \"v\"", L"var m[\"1\"] = \"v\"", L"var m[i] = \"v\""};
    const wchar_t* reads[] = {L"m[1]", L"m[\"1\"]", L"m[i]", L"kmHashMapHasKey(m, 1)"};
    for (const wchar_t* write : writes) {
        SCOPED_TRACE(write);
        ASSERT_EQ(Run(L"var i = 1"), R::success) << log.Text();
        // An empty map replaces the one from the previous round, so the size of 1 below proves
        // that this write alone made exactly one element.
        ASSERT_EQ(Run(L"var m = kmCreateVarHashMap()"), R::success) << log.Text();
        ASSERT_EQ(Run(write), R::success) << log.Text();
        EXPECT_EQ(Eval(L"kmSize(m)"), L"1");
        for (const wchar_t* read : reads) {
            // The read that starts with km is a function call answering true; the others give the
            // element's text, v.
            EXPECT_EQ(Eval(read), std::wstring(read).starts_with(L"km") ? L"true" : L"v") << read;
        }
    }

    // Nested maps under number keys, written and read with mixed forms.
    ASSERT_EQ(Run(L"var m = kmCreateVarHashMap()"), R::success) << log.Text();
    ASSERT_EQ(Run(L"var m[1] = kmCreateVarHashMap()"), R::success) << log.Text();
    ASSERT_EQ(Run(L"var m[1][2] = 12"), R::success) << log.Text();
    EXPECT_EQ(Eval(L"m[1][2]"), L"12");
    EXPECT_EQ(Eval(L"m[\"1\"][\"2\"]"), L"12");
    // The variable i still holds 1 from the loop above, so i + 1 is key 2 and the element written
    // as m[1][2] goes from 12 to 13.
    ASSERT_EQ(Run(L"var m[\"1\"][i + 1] += 1"), R::success) << log.Text();
    EXPECT_EQ(Eval(L"m[i][2]"), L"13");
}

// Moves the current script line forward and back, and expects each value to read as it stood at
// that line, both for a local number and for an element inside a global list.
TEST_F(VarCommandTest, AssignmentsRollBackWithTheirLine) {
    SetLine(1);
    ASSERT_EQ(Run(L"var a = 1"), R::success);
    ASSERT_EQ(Run(L"globalvar list = kmCreateVarList(2, 1)"), R::success);
    SetLine(2);
    ASSERT_EQ(Run(L"var a = 5"), R::success);
    // The element write uses globalvar like the list's creation, because a command whose range
    // differs from the existing variable's is refused.
    ASSERT_EQ(Run(L"globalvar list[0] = 9"), R::success);
    EXPECT_EQ(Value(L"a"), L"5");
    EXPECT_EQ(Eval(L"list[0]"), L"9");
    // Back at line 1 the element written through the container at line 2 is gone too.
    SetLine(1);
    EXPECT_EQ(Value(L"a"), L"1");
    EXPECT_EQ(Eval(L"list[0]"), L"1");
}

TEST_F(VarCommandTest, StampsThePlaceOfTheLastAssignment) {
    CParserMgr::GetInstance().TopMostParserForRead();
    ASSERT_EQ(Run(L"globalvar g = 1"), R::success);
    const std::wstring first = Find(L"g")->created_at;
    EXPECT_FALSE(first.empty());
    // The parser's own line number and the scene's current line both move to 7, so the stamp must
    // end in 7 after the script path that the fixture gave the main parser.
    Main().info.readlineno = 7;
    SetLine(7);
    ASSERT_EQ(Run(L"globalvar g = 2"), R::success);
    EXPECT_EQ(Find(L"g")->created_at, L"/scripts/main.txt:7");
}

// The third argument of Run is the id of the sending parser: 0 by default, -1 for a line without a
// parser, and 42 for an id that matches none.
TEST_F(VarCommandTest, SendingParserDecidesTheLocalStore) {
    // A local variable needs the parser that sent the line.
    EXPECT_EQ(Run(L"var a = 1", R::success, -1), R::failed);
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: source.source_parser_unique_id >= 0"));
    // Any other range works without one and still checks the current parser's locals.
    EXPECT_EQ(Run(L"temp_globalvar t = 1", R::success, -1), R::success);
    ASSERT_EQ(Run(L"var a = 1"), R::success);
    // Fails because a already exists as a local of the main parser, although this line names no
    // parser itself.
    EXPECT_EQ(Run(L"temp_globalvar a = 1", R::success, -1), R::failed);
    // A parser id that names no parser is counted as handled.
    EXPECT_EQ(Run(L"var b = 1", R::success, 42), R::failed_assume_handled);
    EXPECT_EQ(Value(L"b"), L"");
}

} // namespace

// Script values have one memory budget: every way a script grows values stops at it with an
// error naming the setting, the game goes on, and what the values hold stays within the budget.
class VarMemoryBudgetTest : public VarCommandTest {
protected:
    // 8 shifted left by 20 is 8,388,608 bytes, or 8 MiB.
    static constexpr std::size_t kBudget = std::size_t{8} << 20;
    void SetUp() override {
        VarCommandTest::SetUp();
        // Measured after the engine is up, so the budget covers what the test's scripts add and
        // not what start-up already took.
        baseline = ScriptMemoryInUse();
        SetScriptMemoryBudget(baseline + kBudget);
    }
    void TearDown() override {
        // The budget is global and outlives the fixture, so the default must come back or later
        // tests would run under this small one. The default is given in MiB, hence the shift by 20
        // to bytes.
        SetScriptMemoryBudget(kDefaultScriptMemoryBudgetMB << 20);
        VarCommandTest::TearDown();
    }
    std::size_t baseline = 0;

    // The bytes of every variable's value in the current tables.
    static std::size_t HeldByVariables() {
        // Adds up both stores a script can write to, the main parser's locals and the novel
        // state's globals.
        std::size_t bytes = 0;
        for (const auto& [name, var] : Main().Variables.getCurVal(true).vars) bytes += Calc::DeepBytes(*var.value, SIZE_MAX);
        for (const auto& [name, var] : Sys().script.Variables.getCurVal(true).Get()) {
            bytes += Calc::DeepBytes(*var.value, SIZE_MAX);
        }
        return bytes;
    }
};

TEST_F(VarMemoryBudgetTest, EveryGrowthPathStopsAtTheBudget) {
    struct GrowthCase {
        const wchar_t* name;
        std::vector<std::wstring> setup;
        std::wstring line;  // run `repeat` times; "#" becomes the round's number
        int repeat;
    };
    // 64 Ki letters: a quarter of a MiB as wide text.
    const std::wstring mib = L"var m = \"" + std::wstring(64 * 1024, L'a') + L"\"";
    // Each row would go far past 8 MiB if nothing stopped it. Forty doublings of 8 letters ask for
    // 2^43 letters, 100 variables of a quarter MiB make 25 MiB, and a list of 1000 such strings
    // makes 250 MiB.
    const GrowthCase cases[] = {
        {L"doubling a string", {L"var s = \"abcdefgh\""}, L"var s += s", 40},
        {L"a string set into many variables", {mib}, L"var v# = m", 100},
        {L"a list of a long string", {mib}, L"var l# = kmCreateVarList(1000, m)", 3},
        {L"copies of a list", {mib, L"var l = kmCreateVarList(12, m)"}, L"var c# = kmCopyDeep(l)", 20},
        {L"a list pushed into a list",
         {L"var l = kmCreateVarList(20000, 1)", L"var outer = kmCreateVarList(0)"},
         L"var outer = kmListPushBack(outer, l)", 30},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (const std::wstring& line : c.setup) ASSERT_EQ(Run(line), R::success);
        // Measured again after the setup lines, so their values do not use up the 8 MiB left to
        // the tested line.
        const std::size_t budget = ScriptMemoryInUse() + kBudget;
        SetScriptMemoryBudget(budget);
        log.Clear();
        // Refusals are counted rather than asserted per round, since the round where the budget
        // runs out differs from row to row; at least one must occur.
        int failed = 0;
        for (int i = 0; i < c.repeat; ++i) {
            std::wstring line = c.line;
            // Gives each round its own variable, such as v0 and v1, so the values pile up. Rows
            // without the sign run the same line each time.
            if (const std::size_t hash = line.find(L'#'); hash != std::wstring::npos) {
                line.replace(hash, 1, std::to_wstring(i));
            }
            if (Run(line) != R::success) ++failed;
        }
        EXPECT_EQ(ScriptMemoryBudget(), budget);
        // What the variables hold now stays within the budget (a value's worth over at most).
        EXPECT_LE(HeldByVariables(), 2 * kBudget);
        EXPECT_GT(failed, 0);
        EXPECT_TRUE(log.Contains(L"(setting ScriptMemoryBudgetMB of settings.xml)")) << log.Text().substr(0, 2000);
        // The game goes on: a small value is still set.
        EXPECT_EQ(Run(L"var small = 1"), R::success);
    }
}

TEST_F(VarMemoryBudgetTest, ValuesGiveTheirBytesBackWhenTheyGo) {
    ASSERT_EQ(Run(L"var s = \"" + std::wstring(4096, L'x') + L"\""), R::success);
    // Six doublings turn 4096 letters into 4096 * 64 = 262,144, which still fits the budget, so
    // each line must succeed.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Run(L"var s += s"), R::success);
    const std::size_t held = ScriptMemoryInUse() - baseline;
    EXPECT_GE(held, 4096u * 64 * sizeof(wchar_t));
    ASSERT_EQ(Run(L"var s = \"\""), R::success);
    // The difference is unsigned: falling below the baseline would wrap to a huge number and fail
    // the check.
    EXPECT_LT(ScriptMemoryInUse() - baseline, held / 4) << "the long string's bytes went with it";
}

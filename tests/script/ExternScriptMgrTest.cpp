// External Lua scripts: the state and its libraries, running texts and files, the ten km*
// globals, errors that rebuild the state, nested runs and the release of a waiting parser.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ParserTestSupport.h"
#include "ScriptTestSupport.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreTestSupport.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/ExternScriptMgr.h"
#include "script/LuaScriptGlobals.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "vars/VarParserMgr.h"
#include "script/ParserServices.h"

namespace kmr::test {
namespace {

using PS = ParserState;

// Every test gets fresh managers, one main parser on main.txt with id 0, one VNState and one Lua
// manager. Tests that never call SetPlayMode rely on play mode, where signals and command lines
// are posted. In edit mode they take effect inside the call.
class ExternScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The core is created first and destroyed last, since the managers made after it work on
        // top of it. TearDown undoes the steps in reverse, and clears the pushed VNState while the
        // core still exists.
        CoreMgr::CreateInstance(&app);
        CVarParserMgr::CreateInstance();
        CCommandMgr::CreateInstance();
        CParserMgr::CreateInstance();
        RegisterScriptSeams();
        ASSERT_TRUE(CParserMgr::GetInstance().InitWithParser(MakeParser(L"main.txt")));
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        CExternScriptMgr::CreateInstance();
    }
    void TearDown() override {
        CExternScriptMgr::DestroyInstance();
        CoreMgr::GetInstance().vnstates.clear();
        CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        CCommandMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
    }

    static CExternScriptMgr& Lua() { return CExternScriptMgr::GetInstance(); }
    // The id -1 names no parser, so nothing is released after the run. With an empty script name
    // the error messages quote the code itself, as in [string "kept = = 1"]:1:, which the expected
    // texts below depend on.
    static bool Run(const std::wstring& code) { return Lua().Load(-1, code, L""); }
    // The value of a Lua expression, as text, through a global the test sets and reads back.
    static std::wstring Eval(const std::wstring& expression) {
        // tostring keeps only the first value of an expression and always hands over text. The
        // variable therefore stays a STRING from one call to the next and never meets the type
        // clash that a number after a text would cause.
        EXPECT_TRUE(Run(L"kmSetDataVar('lua_result', tostring(" + expression + L"))")) << expression;
        return GlobalVar(L"lua_result");
    }
    // Returns null for an absent name. Otherwise the pointer refers to the stored entry, so read
    // it before running more Lua that may change the variables.
    static const VNVar* FindGlobal(const std::wstring& name) {
        const auto& vars = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
        auto found = vars.find(name);
        return found == vars.end() ? nullptr : &found->second;
    }
    // The placeholder turns an absent variable into a readable comparison failure instead of a
    // null access.
    static std::wstring GlobalVar(const std::wstring& name) {
        const VNVar* var = FindGlobal(name);
        return var ? var->GetString() : L"<missing>";
    }
    // Variables set by kmSetVar live in the main parser, not in the script-wide map that
    // FindGlobal searches, so a test can prove that a name landed in one and not in the other.
    static const VNVar* FindLocal(const std::wstring& name) {
        auto& vars = CParserMgr::GetInstance().MainParser()->Variables.getCurVal(true).vars;
        auto found = vars.find(name);
        return found == vars.end() ? nullptr : &found->second;
    }
    // Stands in for the game's own loop: whatever Lua posted in play mode happens here and not
    // before. Tests check the state on both sides of this call.
    static void RunQueuedFunctions() { CoreMgr::GetInstance().ProcessEventFunctionQueues(true); }
    // A file of the project's data folder, where the stream loader finds it.
    void WriteScript(const std::string& relative, const std::string& text) {
        const auto path = env.log.Root() / "read" / "Data" / relative;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the line ends and bytes exactly as given. The temporary stream closes
        // at the end of this statement, so the file is complete before a script is loaded from it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The main parser made to wait for Lua; edit mode stores no wait, so the byte is set as is.
    static std::shared_ptr<Parser> WaitingMainParser() {
        auto parser = CParserMgr::GetInstance().MainParser();
        parser->_ParserState = PS::WAIT_EXTERNAL_SCRIPT_FINISH;
        return parser;
    }
    // Builds the start of the logged failure, up to the opening quote of the error. Appending an
    // expected text therefore also proves that the error begins with it. The script is the given
    // name, or the whole code when the name was empty.
    static std::wstring LoadErrorLine(const std::wstring& script) {
        return L"(CExternScriptMgr::Load) \nscript: '" + script + L"'\nis not valid.\nerror: '";
    }

    ParserEnv env;
    // A member, because the core manager is given its address in SetUp and has it until TearDown.
    FakeApp app;
};

// ---- the state ----

TEST_F(ExternScriptTest, OnlyTheSafeLibrariesAreOpen) {
    struct Case {
        const wchar_t* expression;
        const wchar_t* expected;
    };
    // A removed function reads as nil, so type gives the text nil without raising an error.
    // Libraries that are missing as a whole are tested by their table, because type(io.open) would
    // fail on indexing nil. Asking load for mode 'b' explicitly must not bring bytecode back
    // either.
    const Case cases[] = {
        {L"type(string.format)", L"function"},  {L"type(table.concat)", L"function"},
        {L"type(math.floor)", L"function"},     {L"type(utf8.char)", L"function"},
        {L"type(coroutine.wrap)", L"function"}, {L"type(os.time)", L"function"},
        {L"type(os.clock)", L"function"},       {L"type(os.date)", L"function"},
        {L"type(os.execute)", L"nil"},          {L"type(os.remove)", L"nil"},
        {L"type(os.getenv)", L"nil"},           {L"type(io)", L"nil"},
        {L"type(package)", L"nil"},             {L"type(debug)", L"nil"},
        {L"type(require)", L"nil"},             {L"type(dofile)", L"nil"},
        {L"type(loadfile)", L"nil"},            {L"load('return 1 + 2')()", L"3"},
        // Bytecode is refused: load answers nil and the reason.
        {L"select(2, load(string.dump(function() return 1 end)))",
         L"attempt to load a binary chunk (mode is 't')"},
        {L"load(string.dump(function() return 1 end), 'x', 'b') == nil", L"true"},
        {L"load('return x', 'env', 't', {x = 7})()", L"7"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(ExternScriptTest, CallsOutsideTheLibrariesFailWithALuaError) {
    const wchar_t* const calls[] = {L"os.execute('true')", L"io.open('/etc/passwd')", L"require('os')",
                                    L"dofile('x.lua')", L"loadfile('x.lua')"};
    for (const wchar_t* call : calls) {
        env.log.Clear();
        EXPECT_FALSE(Run(call)) << call;
        // Only the common start is compared: calling a missing function and indexing a missing
        // library give different endings, "attempt to call" and "attempt to index".
        EXPECT_TRUE(env.log.Contains(LoadErrorLine(call) + L"[string \"" + call + L"\"]:1: attempt to"))
            << call;
    }
}

TEST_F(ExternScriptTest, BinaryChunksAreRefusedByTheManagerToo) {
    // A precompiled chunk starts with the escape byte and "Lua".
    EXPECT_FALSE(Lua().Load(-1, std::wstring(L"\x1bLua\x53") + std::wstring(20, L'\x01'), L"evil"));
    // Lua checks the mode against the first byte of the chunk, so the filler after the header is
    // never read as bytecode.
    EXPECT_TRUE(env.log.Contains(L"attempt to load a binary chunk (mode is 't')"));
}

TEST_F(ExternScriptTest, GlobalsLiveOnAcrossRunsUntilAnErrorRebuildsTheState) {
    ASSERT_TRUE(Run(L"kept = 41"));
    EXPECT_EQ(Eval(L"kept + 1"), L"42");

    // A syntax error is enough to lose the state, even though no statement of the faulty code ran.
    EXPECT_FALSE(Run(L"kept = = 1"));
    EXPECT_TRUE(env.log.Contains(LoadErrorLine(L"kept = = 1") + L"[string \"kept = = 1\"]:1: unexpected symbol near '='"
                                 L"'\n[WARNING: will restart lua VM]"));
    // The value 41 from the first run is gone, which shows that the globals were not carried over
    // into the new state.
    EXPECT_EQ(Eval(L"kept"), L"nil");
    // The fresh state has the globals and the restricted libraries again.
    EXPECT_EQ(Eval(L"type(kmLog)"), L"function");
    EXPECT_EQ(Eval(L"type(io)"), L"nil");
}

TEST_F(ExternScriptTest, RunTimeErrorsNameTheScriptAndLineAndEveryRunLogsTheMemory) {
    // With a script name the position reads battle.lua:2: instead of quoting the code. The line is
    // 2 because error adds the place where it was called.
    EXPECT_FALSE(Lua().Load(-1, L"local a = 1\nerror('broken here')", L"battle.lua"));
    EXPECT_TRUE(env.log.Contains(LoadErrorLine(L"battle.lua") + L"battle.lua:2: broken here'"));
    // The memory line is written for this failed run too, not just for successful ones.
    EXPECT_TRUE(env.log.Contains(L"Lua memory used:"));
    // A table as error value has no text; the line says what it was.
    EXPECT_FALSE(Lua().Load(-1, L"error({})", L"t.lua"));
    EXPECT_TRUE(env.log.Contains(L"error: '(error object is a table value)'"));
}

// Each case must end by the instruction budget or the memory limit, log the right line, and leave
// a new state with a full budget. Catching the error with pcall, xpcall or a coroutine must not
// buy the script more time.
TEST_F(ExternScriptTest, RunawayCodeFailsAtItsBudgetsAndTheStateGoesOn) {
    // Low limits, so that each case is quick; the real ones are checked below.
    Lua().SetLimitsForTest(2'000'000, std::size_t{16} << 20);
    struct Case {
        const wchar_t* what;
        const wchar_t* code;
        const wchar_t* error;  // after "error: '"
    };
    // The limit of 16 << 20 is 16,777,216 bytes, the 16 MiB in the messages; string.rep('xx', 1 <<
    // 24) asks for 32 MiB at once. Memory errors raised by the Lua core carry no position, so
    // those rows expect none, while the buffer error from the string library starts with its line.
    const Case cases[] = {
        {L"endless loop", L"local n = 0\nwhile true do n = n + 1 end", L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"endless loop that catches its error",
         L"while true do pcall(function() while true do end end) end",
         L"runaway.lua:1: the run took more than 2000000 instructions"},
        {L"error handler that loops", L"xpcall(function() error('x') end, function() while true do end end)",
         L"runaway.lua:1: the run took more than 2000000 instructions"},
        {L"error handler that loops after the budget is spent",
         L"xpcall(function() while true do end end, function() while true do end end)",
         L"runaway.lua:1: the run took more than 2000000 instructions"},
        {L"endless coroutines", L"while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
         L"runaway.lua:1: the run took more than 2000000 instructions"},
        {L"table filled in a loop", L"local t = {} for i = 1, 1e9 do t[i] = i end",
         L"not enough memory (the Lua state may hold at most 16 MiB)"},
        {L"string doubled", L"local s = 'x' while true do s = s .. s end", L"not enough memory"},
        // Each step copies the whole string: quadratic work that the instruction count alone
        // would let run for hours (fuzzing found it).
        {L"string grown a character at a time", L"local s = 'x'\nwhile true do s = s .. 3 end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"one large string", L"local s = string.rep('xx', 1 << 24)",
         L"runaway.lua:1: not enough memory for buffer allocation (the Lua state may hold at most 16 MiB)"},
        // Loops of library calls that each work through a long input inside one C call, where the
        // instruction hook never runs: each finished within the instruction count alone, after
        // seconds to hours of searching or moving.
        {L"search in a long string, over and over",
         L"local s = string.rep('a', 1 << 16)\nfor i = 1, 100000 do s:find('b') end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"patterns matched in a long string, over and over",
         L"local s = string.rep('a', 1 << 16)\nfor i = 1, 50000 do string.match(s, 'b') for w in s:gmatch('b') do end end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"utf8 length of a long string, over and over",
         L"local s = string.rep('a', 1 << 16)\nfor i = 1, 100000 do utf8.len(s) end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"inserts and removals at the front of a long table",
         L"local t = {} for i = 1, 1 << 14 do t[i] = i end\nfor i = 1, 50000 do table.insert(t, 1, i) table.remove(t, 1) end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"a long table moved, over and over",
         L"local t = {} for i = 1, 1 << 14 do t[i] = i end\nfor i = 1, 50000 do table.move(t, 1, #t, 2) end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"a table said to be endless, moved one place", L"local t = setmetatable({}, {__len = function() return 1 << 50 end})\ntable.insert(t, 1, 'x')",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"an empty string repeated a trillion times", L"string.rep('', 1e12)",
         L"runaway.lua:1: the run took more than 2000000 instructions"},
        // One pattern match that backtracks for years inside a single call on a short subject.
        {L"a find that backtracks without end", L"local s = string.rep('a', 60)\nreturn s:find(string.rep('a*', 12) .. 'b')",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"a match of shortest repetitions and captures",
         L"local s = string.rep('x', 200)\nreturn s:match(string.rep('(.-)', 30) .. 'y')",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"a gmatch that backtracks", L"for w in string.rep('a', 100):gmatch(string.rep('a-', 10) .. 'b') do end",
         L"runaway.lua:1: the run took more than 2000000 instructions"},
        {L"a gsub that backtracks at every position",
         L"local s = string.rep('ab', 40)\nreturn s:gsub(string.rep('[ab]*', 8) .. 'c', '')",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"a plain search for a long needle that almost matches everywhere",
         L"local s = string.rep('a', 1 << 20)\nreturn s:find(string.rep('a', 1 << 19) .. 'b', 1, true)",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        // The engine's work for Lua counts too: a long command line run, or a long variable
        // read, over and over (the instruction hook sees only the loop around them).
        {L"a long command line run over and over",
         L"local s = string.rep('x', 1 << 16)\nfor i = 1, 1000000 do kmCmd(s) end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        {L"a long variable read over and over",
         L"kmSetDataVar('long', string.rep('x', 1 << 12))\nfor i = 1, 1000000 do kmGetVar('long') end",
         L"runaway.lua:2: the run took more than 2000000 instructions"},
        // Stack or memory, whichever ends first.
        {L"endless recursion", L"local function f() return 1 + f() end f()", L""},
    };
    for (const Case& c : cases) {
        // The cases share the name runaway.lua and often the same message, so an old line would
        // let a later case pass wrongly.
        env.log.Clear();
        EXPECT_FALSE(Lua().Load(-1, c.code, L"runaway.lua")) << c.what;
        EXPECT_TRUE(env.log.Contains(LoadErrorLine(L"runaway.lua") + c.error)) << c.what << "\n" << env.log.Text();
        // Rebuilt with its globals, and with a full budget for the next run.
        EXPECT_EQ(Eval(L"type(kmLog)"), L"function") << c.what;
        // A moderate run, far below 2,000,000 instructions and 16 MiB. It fails if the rebuilt
        // state inherits the spent instructions or the memory count of the old one.
        EXPECT_TRUE(Run(L"local n = 0 for i = 1, 100000 do n = n + i end local t = {} for i = 1, 10000 do t[i] = i end"))
            << c.what;
    }
    // The budget is per run, not per state: many small runs add up to more than one may take.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(Run(L"for i = 1, 100000 do end")) << i;
    // xpcall still calls its handler and gives back its results.
    EXPECT_EQ(Eval(L"select(2, xpcall(function() error('x', 0) end, function(m) return m .. '!' end))"), L"x!");
    // The extra arguments reach the protected function, 2 + 3 = 5, and select(2, ...) drops the
    // leading true.
    EXPECT_EQ(Eval(L"select(2, xpcall(function(a, b) return a + b end, print, 2, 3))"), L"5");
    // A yield must pass out through xpcall: the wrapped coroutine hands 4 to its caller while the
    // protected function is still suspended.
    EXPECT_EQ(Eval(L"coroutine.wrap(function() return xpcall(function() return coroutine.yield(4) end, print) end)()"),
              L"4");

    // The real limits end an endless loop too, and leave real work alone.
    Lua().SetLimitsForTest(kLuaInstructionBudget, kLuaMemoryLimit);
    env.log.Clear();
    EXPECT_FALSE(Lua().Load(-1, L"while true do end", L"forever.lua"));
    // The figure is written out, so a change of kLuaInstructionBudget needs a change here as well.
    EXPECT_TRUE(env.log.Contains(L"forever.lua:1: the run took more than 100000000 instructions")) << env.log.Text();
    // A million strings kept in one table must fit within the normal limits, so lowering either of
    // them too far shows up here.
    EXPECT_TRUE(Run(L"local t = {} for i = 1, 1000000 do t[i] = tostring(i) end"));
    // Library calls on real inputs keep their results and their error messages.
    EXPECT_EQ(Eval(L"select(2, string.rep('ab', 3):gsub('b', 'c'))"), L"3");
    // The work sits in a function called on the spot because Eval takes a single expression.
    // Sorting gives 1,2,3 and the insert puts 0 in front.
    EXPECT_EQ(Eval(L"(function() local t = {3, 1, 2} table.sort(t) table.insert(t, 1, 0) return table.concat(t, ',') end)()"),
              L"0,1,2,3");
    // Each repetition of 'word ' is five bytes, so 100,000 of them hold 100,000 words and 500,000
    // characters. The asserts run inside Lua and make the run itself fail on a wrong count.
    EXPECT_TRUE(Run(L"local s = string.rep('word ', 100000) local n = 0 for w in s:gmatch('%a+') do n = n + 1 end "
                    L"assert(n == 100000) assert(utf8.len(s) == 500000)"));
    env.log.Clear();
    // In a method call Lua does not count the object itself, so the table is argument 1 here.
    // Passed through pcall with the subject first, the same mistake is reported as argument 2.
    EXPECT_FALSE(Lua().Load(-1, L"('x'):find({})", L"bad.lua"));
    EXPECT_TRUE(env.log.Contains(L"bad argument #1 to 'find'")) << env.log.Text();
}

// The pattern functions are the engine's own (they count their steps): they give what Lua's
// string library gives, its error messages included.
TEST_F(ExternScriptTest, PatternFunctionsGiveLuasOwnResults) {
    // ser uses select('#', ...) so that nil results are counted and shown; the extra parentheses
    // cut each select to one value. each prints two values per match, hence ",nil" for a pattern
    // without captures. Both are Lua globals and survive the cases only because no case lets an
    // error out, which would rebuild the state.
    ASSERT_TRUE(Run(L"function ser(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
                    L"return table.concat(t, ',') end "
                    L"function each(s, p) local t = {} for a, b in s:gmatch(p) do t[#t + 1] = ser(a, b) end "
                    L"return table.concat(t, ';') end"));
    struct Case {
        const wchar_t* call;
        const wchar_t* result;
    };
    // An empty match ends one before its start, so find('abc', '', 4) gives 4,3, while a start of
    // 10 lies past the end and gives nil. gsub with an empty pattern matches before each letter
    // and at the end, four times. In the error rows pcall calls the function directly, so no
    // script line precedes the message.
    const Case cases[] = {
        {L"string.find('hello world', 'o w')", L"5,7"},
        {L"string.find('hello world', 'l+')", L"3,4"},
        {L"string.find('hello world', '(l)(l)()')", L"3,4,l,l,5"},
        {L"string.find('a.b', '.', 1, true)", L"2,2"},
        {L"string.find('abc', 'b', -1)", L"nil"},
        {L"string.find('abc', '', 10)", L"nil"},
        {L"string.find('abc', '', 4)", L"4,3"},
        {L"string.find('abc', 'a)')", L"nil"},
        {L"string.match('  key = value  ', '^%s*(%w+)%s*=%s*(%w+)%s*$')", L"key,value"},
        {L"string.match('f(a(b)c)d', '%b()')", L"(a(b)c)"},
        {L"string.match('THE (quick) fox', '%f[%a]%a+', 5)", L"quick"},
        {L"string.match('abcabc', '(a)(b)c%1%2')", L"a,b"},
        {L"string.match('x = 10', '()=()')", L"3,4"},
        {L"string.match('[]]', '[]]')", L"]"},
        {L"string.match('a-z', '[%a-]+')", L"a-z"},
        {L"string.match('abc', 'a%)')", L"nil"},
        {L"string.gsub('hello world', '(%w+)', '<%1>')", L"<hello> <world>,2"},
        {L"string.gsub('abc', '', '-')", L"-a-b-c-,4"},
        {L"string.gsub('abc', '%w', '%0%0', 2)", L"aabbc,2"},
        {L"string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})", L"Ann is 7,2"},
        {L"string.gsub('one two', '%w+', function(w) return w:upper() end)", L"ONE TWO,2"},
        {L"string.gsub('one two', '%w+', function(w) return nil end)", L"one two,2"},
        {L"string.gsub('abc', '^a', 'x')", L"xbc,1"},
        {L"each('a1 b22 c', '(%a)(%d*)')", L"a,1;b,22;c,"},
        {L"each('abc', '')", L",nil;,nil;,nil;,nil"},
        {L"each('key=val, k2=v2', '(%w+)=(%w+)')", L"key,val;k2,v2"},
        // Errors, raised where Lua's own functions raise them.
        {L"select(2, pcall(string.gsub, 'abc', 'b', '%2'))", L"invalid capture index %2"},
        {L"select(2, pcall(string.gsub, 'abc', 'b', '%'))", L"invalid use of '%' in replacement string"},
        {L"select(2, pcall(string.gsub, 'abc', 'b', {b = {}}))", L"invalid replacement value (a table)"},
        {L"select(2, pcall(string.gsub, 'abc', 'b', true))", L"bad argument #3 to 'string.gsub' (string/function/table expected)"},
        {L"select(2, pcall(string.find, 'abc', '%'))", L"malformed pattern (ends with '%')"},
        {L"select(2, pcall(string.find, 'abc', '[a'))", L"malformed pattern (missing ']')"},
        {L"select(2, pcall(string.match, 'abc', '%f'))", L"missing '[' after '%f' in pattern"},
        {L"select(2, pcall(string.gmatch('abc', '%b')))", L"malformed pattern (missing arguments to '%b')"},
        {L"select(2, pcall(string.find, 'abc', '(()'))", L"unfinished capture"},
        {L"select(2, pcall(string.match, 'abc', 'a%1'))", L"invalid capture index %1"},
        {L"select(2, pcall(string.find, string.rep('a', 10), string.rep('(', 40)))", L"too many captures"},
        {L"select(2, pcall(string.find, string.rep('a', 300), string.rep('a?', 300)))", L"pattern too complex"},
        {L"select(2, pcall(string.find, 'abc', {}))", L"bad argument #2 to 'string.find' (string expected, got table)"},
    };
    // ser joins all results with commas, so a wrong number of results fails as surely as a wrong
    // value.
    for (const Case& c : cases) EXPECT_EQ(Eval(std::wstring(L"ser(") + c.call + L")"), c.result) << c.call;
}

namespace {
// The check is installed as a plain function without any context, so the test steers it and counts
// its calls through these two globals.
bool g_closeRequested = false;
int g_closeChecks = 0;
bool CountedCloseCheck() {
    ++g_closeChecks;
    return g_closeRequested;
}
// The check is process-wide: never left behind for the next test.
struct InstalledCloseCheck {
    InstalledCloseCheck() { CExternScriptMgr::SetCloseRequestCheck(&CountedCloseCheck); }
    // Runs on an early return from a fatal assertion too. The two globals are not reset here, so a
    // test sets both before it depends on them.
    ~InstalledCloseCheck() { CExternScriptMgr::SetCloseRequestCheck(nullptr); }
};
} // namespace

// Three steps: a short run that never asks, a long run that asks and is told to go on, and endless
// runs that are told to stop. The normal limits stay in place, so the expected message also shows
// that the request came before the budget ran out.
TEST_F(ExternScriptTest, ACloseRequestStopsALongRunButNoShortOne) {
    InstalledCloseCheck installed;
    // A short run never asks, even with a request waiting.
    g_closeRequested = true;
    g_closeChecks = 0;
    EXPECT_TRUE(Run(L"local n = 0 for i = 1, 10000 do n = n + i end"));
    // Zero calls although a request is waiting: the first question comes only after a tenth of a
    // second, and this loop is over long before.
    EXPECT_EQ(g_closeChecks, 0);

    // A long run asks every tenth of a second, and goes on while nobody wants to close.
    g_closeRequested = false;
    // Spins for about 0.35 seconds by Lua's own clock, long enough for about three questions at
    // one every tenth of a second.
    EXPECT_TRUE(Run(L"local t = os.clock() while os.clock() - t < 0.35 do end"));
    // The bounds are loose on purpose, because timing varies between machines. The lower one
    // proves that the check is repeated, the upper one that it is not asked at every instruction
    // hook.
    EXPECT_GE(g_closeChecks, 2);
    EXPECT_LE(g_closeChecks, 40);

    // With a request, the long run ends well before its budget, however it tries to go on.
    g_closeRequested = true;
    struct Case {
        const wchar_t* what;
        const wchar_t* code;
        const wchar_t* error;  // after "error: '"
    };
    // The second row catches the error and loops again, so the stop has to outlast pcall. The
    // third spends its time inside a single library call, where the instruction hook does not run.
    const Case cases[] = {
        {L"endless loop", L"local n = 0\nwhile true do n = n + 1 end",
         L"closing.lua:2: the run was stopped by a request to close the game"},
        {L"endless loop that catches its error", L"while true do pcall(function() while true do end end) end",
         L"closing.lua:1: the run was stopped by a request to close the game"},
        {L"a pattern that backtracks without end", L"return string.rep('a', 60):find(string.rep('a*', 12) .. 'b')",
         L"closing.lua:1: the run was stopped by a request to close the game"},
    };
    for (const Case& c : cases) {
        env.log.Clear();
        g_closeChecks = 0;
        EXPECT_FALSE(Lua().Load(-1, c.code, L"closing.lua")) << c.what;
        EXPECT_TRUE(env.log.Contains(LoadErrorLine(L"closing.lua") + c.error)) << c.what << "\n" << env.log.Text();
        // Asked once, at the first tenth of a second.
        EXPECT_EQ(g_closeChecks, 1) << c.what;
        // The state is rebuilt and goes on.
        g_closeRequested = false;
        EXPECT_EQ(Eval(L"type(kmLog)"), L"function") << c.what;
        // Back on for the next case. It was off during Eval so that the look at the rebuilt state
        // does not depend on how long that run takes.
        g_closeRequested = true;
    }
}

// In Lua, return must be the last statement of a chunk, so code that ends in one leaves no room
// for anything to be appended after it.
TEST_F(ExternScriptTest, AChunkEndingInReturnRuns) {
    EXPECT_TRUE(Run(L"kmSetDataVar('r', 1) return 5, 6"));
    EXPECT_EQ(GlobalVar(L"r"), L"1");
}

TEST_F(ExternScriptTest, AFinaliserThatFailsIsReportedNotFatal) {
    // Nothing refers to the table once it is made, and the run ends without an explicit
    // collection. The message is in the log right afterwards all the same, so the finalizer has
    // run by the time Load returns.
    EXPECT_TRUE(Run(L"setmetatable({}, {__gc = function() error('in gc') end}) marker = 1"));
    EXPECT_TRUE(env.log.Contains(L"in gc"));
    // The global was set by the same run that returned true, yet it is gone: a failing finalizer
    // still costs the state.
    EXPECT_EQ(Eval(L"marker"), L"nil");
}

// Lua runs finalizers with hooks off: an endless one froze the game at the next collection and
// closing the state hung on it. Each case must end, through the budget, and leave a usable state.
TEST_F(ExternScriptTest, EndlessFinalizersEndAtTheBudget) {
    Lua().SetLimitsForTest(2'000'000, std::size_t{16} << 20);
    struct Case {
        const char* what;
        const wchar_t* code;
        bool runSucceeds;  // the collection inside the run fails; one after it only reports
    };
    // Lua marks an object for finalization only if __gc is present when setmetatable is called.
    // The third row therefore starts with the value true and swaps in the endless function later.
    // Whether the run fails depends on whether the finalizer runs during it or after it.
    const Case cases[] = {
        {"collected inside the run", L"setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
         false},
        {"collected after the run", L"setmetatable({}, {__gc = function() while true do end end})", true},
        {"__gc given after setmetatable",
         L"local mt = {__gc = true} setmetatable({}, mt) mt.__gc = function() while true do end end", true},
        // The collector runs while the loop allocates: the first finalizer spends the run's budget.
        {"many of them", L"for i = 1, 1000 do setmetatable({}, {__gc = function() while true do end end}) end", false},
    };
    for (const Case& c : cases) {
        env.log.Clear();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(c.code), c.runSucceeds) << c.what;
        // A finalizer that never ended would not reach this line at all; the limit catches one
        // that ends, but far too slowly.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
        // Only one word is compared, because the budget error may arrive as a failed run or as a
        // report after a successful one.
        EXPECT_TRUE(env.log.Contains(L"instructions")) << c.what;
        EXPECT_EQ(Eval(L"1 + 1"), L"2") << c.what;
    }
    // Still alive when the state closes: closing ends.
    ASSERT_TRUE(Run(L"keep = setmetatable({}, {__gc = function() while true do end end})"));
    const auto started = std::chrono::steady_clock::now();
    // Closing a Lua state runs the finalizers of all objects still alive. The global keep held
    // this one back until now.
    Lua().Close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // Close leaves the manager without a state, so a new one is made before the fixture is torn
    // down.
    Lua().Init();
    Lua().SetLimitsForTest(kLuaInstructionBudget, kLuaMemoryLimit);
}

TEST_F(ExternScriptTest, FinalizersStillRunWithTheirObject) {
    ASSERT_TRUE(Run(L"seen = {} local mt = {__gc = function(o) seen[#seen + 1] = o.name end} "
                    L"setmetatable({name = 'a'}, mt) keep = setmetatable({name = 'b'}, mt)"));
    // The object 'a' had no reference left and was finalized without a call to collectgarbage,
    // while 'b' is still held by keep. The pieces join to "1", "a" and "true", the last showing
    // that __gc can still be read from the metatable.
    EXPECT_EQ(Eval(L"#seen .. (seen[1] or '') .. tostring(getmetatable(keep).__gc ~= nil)"), L"1atrue");
    ASSERT_TRUE(Run(L"keep = nil collectgarbage()"));
    // Dropping the last reference and collecting adds exactly one entry, 'b', so 'a' was not
    // finalized twice.
    EXPECT_EQ(Eval(L"#seen .. seen[2]"), L"2b");
    // A metatable with a __metatable field cannot be replaced; the outer setmetatable must raise
    // Lua's usual error for it.
    EXPECT_FALSE(Run(L"setmetatable(setmetatable({}, {__metatable = 1}), {})"));
    EXPECT_TRUE(env.log.Contains(L"cannot change a protected metatable"));
}

TEST_F(ExternScriptTest, LoadWithoutAStateIsAFailedCheck) {
    Lua().Close();
    // Without a state, Load must report failure and log the check instead of calling into Lua.
    EXPECT_FALSE(Run(L"x = 1"));
    EXPECT_TRUE(env.log.Contains(L"FAILED CHECK: p_lua "));
    Lua().Init();
    EXPECT_TRUE(Run(L"x = 1"));
}

// ---- the waiting parser ----

TEST_F(ExternScriptTest, AWaitingParserIsReleasedWhenTheCodeHasRun) {
    // Both modes end with the parser released, but along different ways: edit mode does it before
    // Load returns, play mode only when the queue runs.
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play ? "play mode" : "edit mode");
        SetPlayMode(play);
        auto parser = WaitingMainParser();
        // Ends in "return": an appended release call could never have run.
        ASSERT_TRUE(Lua().Load(0, L"released_before = 1 return 1", L""));
        if (play) {
            // Load has returned but the release is only posted, so the parser must not go on yet.
            EXPECT_EQ(parser->getParserState(), PS::WAIT_EXTERNAL_SCRIPT_FINISH);
            RunQueuedFunctions();
        }
        EXPECT_EQ(parser->getParserState(), PS::PARSE_CONT);
    }
}

TEST_F(ExternScriptTest, AFailedRunLeavesTheWaitingParserToItsCaller) {
    SetPlayMode(false);
    auto parser = WaitingMainParser();
    // The id 0 names the waiting parser, so a successful run would have released it. After a
    // failure the caller learns of it from the false result and decides what happens to the
    // parser.
    EXPECT_FALSE(Lua().Load(0, L"x = = 1", L""));
    // Also rules out a release that was merely posted for later.
    RunQueuedFunctions();
    EXPECT_EQ(parser->getParserState(), PS::WAIT_EXTERNAL_SCRIPT_FINISH);
}

TEST_F(ExternScriptTest, SignalFromLuaReleasesOnlyAWaitingParserOfThatId) {
    SetPlayMode(false);
    struct Case {
        const wchar_t* argument;
        bool waiting;
        PS expected;
    };
    // Ids that match no parser, such as 7, -1 or a number far outside the int range, are ignored
    // without an error. The last row shows that a parser which is not waiting keeps its state.
    const Case cases[] = {
        {L"0", true, PS::PARSE_CONT},
        {L"'0'", true, PS::PARSE_CONT},      // a string that reads as a number
        {L"0.9", true, PS::PARSE_CONT},      // truncated toward zero
        {L"7", true, PS::WAIT_EXTERNAL_SCRIPT_FINISH},
        {L"-1", true, PS::WAIT_EXTERNAL_SCRIPT_FINISH},
        {L"1e300", true, PS::WAIT_EXTERNAL_SCRIPT_FINISH},
        {L"0", false, PS::PARSE_CONT},
    };
    for (const Case& c : cases) {
        auto parser = CParserMgr::GetInstance().MainParser();
        // Set anew for each case, because an earlier one may have released the parser.
        parser->_ParserState = c.waiting ? PS::WAIT_EXTERNAL_SCRIPT_FINISH : PS::PARSE_CONT;
        EXPECT_TRUE(Run(std::wstring(L"kmSignalExternalParseComplete(") + c.argument + L")")) << c.argument;
        EXPECT_EQ(parser->getParserState(), c.expected) << c.argument;
    }
}

TEST_F(ExternScriptTest, InPlayModeTheSignalIsPostedAndRechecked) {
    auto parser = WaitingMainParser();
    // Both signals are posted while the parser still waits. The first one run releases it, and the
    // second must then find it no longer waiting and do nothing.
    ASSERT_TRUE(Run(L"kmSignalExternalParseComplete(0) kmSignalExternalParseComplete(0)"));
    EXPECT_EQ(parser->getParserState(), PS::WAIT_EXTERNAL_SCRIPT_FINISH);
    RunQueuedFunctions();
    EXPECT_EQ(parser->getParserState(), PS::PARSE_CONT);
}

// ---- files ----

TEST_F(ExternScriptTest, FilesRunFromTheScriptsFolder) {
    WriteScript("Scripts/Battle.lua", "kmSetDataVar('from_file', 'yes')\nreturn 1\n");
    SetPlayMode(false);
    auto parser = WaitingMainParser();
    // The name comes in quotes and in lower case, while the file is Battle.lua: the quotes are
    // dropped and the case is ignored.
    EXPECT_TRUE(Lua().LoadFile(L"\"battle.lua\"", 0));
    EXPECT_EQ(GlobalVar(L"from_file"), L"yes");
    // A sync-marked file run is released when the file finishes.
    EXPECT_EQ(parser->getParserState(), PS::PARSE_CONT);
}

TEST_F(ExternScriptTest, MissingOrRefusedFilesFailWithTheirPath) {
    EXPECT_FALSE(Lua().LoadFile(L"missing.lua"));
    EXPECT_TRUE(env.log.Contains(L"[CExternScriptMgr::LoadFile] FAILED! script: /scripts/missing.lua"));
    // A path that climbs out of the scripts folder is not resolved; it becomes /undefined, which
    // is what the log then shows.
    EXPECT_FALSE(Lua().LoadFile(L"../settings.xml"));
    EXPECT_TRUE(env.log.Contains(L"[CExternScriptMgr::LoadFile] FAILED! script: /undefined"));
}

TEST_F(ExternScriptTest, FileErrorsNameTheFileAndLine) {
    WriteScript("Scripts/bad.lua", "x = 1\n\ny = nil + 1\n");
    EXPECT_FALSE(Lua().LoadFile(L"bad.lua"));
    EXPECT_TRUE(env.log.Contains(L"error: 'bad.lua:3: attempt to perform arithmetic on a nil value"));
}

// ---- the globals ----

TEST_F(ExternScriptTest, EveryGlobalRefusesWrongArgumentsWithInputError) {
    // The calls cover too few arguments, too many, and wrong types including nil and tables.
    // Booleans are refused by kmLog and kmFileExists, although the functions that set variables
    // accept them as values.
    const wchar_t* const calls[] = {
        L"kmSignalExternalParseComplete()", L"kmSignalExternalParseComplete('x')",
        L"kmSignalExternalParseComplete(1, 2)", L"kmCmd()", L"kmCmd('a', 'b')", L"kmCmd({})",
        L"kmGetVar()", L"kmGetVar(nil)", L"kmSetVar('a')", L"kmSetVar('a', nil)", L"kmSetVar('a', {})",
        L"kmSetDataVar('a', 1, 2)", L"kmSetGlobalVar({}, 1)", L"kmLog()", L"kmLog(true)",
        L"kmSystemMessage()", L"kmSystemError(1, 2)", L"kmFileExists()", L"kmFileExists(false)",
    };
    for (const wchar_t* call : calls) {
        env.log.Clear();
        EXPECT_FALSE(Run(call)) << call;
        // The position is that of the calling Lua line, and the closing quote shows that nothing
        // follows the message.
        EXPECT_TRUE(env.log.Contains(L":1: input error'")) << call;
    }
}

TEST_F(ExternScriptTest, SetVarFunctionsStoreValuesAsGivenInTheirRange) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmSetVar('hp', 10) kmSetDataVar('ratio', 0.5) kmSetGlobalVar('seen', true) "
                    L"kmSetDataVar('who', 'Ann') kmSetDataVar('quoted', '\"Bo\"') kmSetDataVar('digits', '5') "
                    L"kmSetDataVar('n', 5)"));
    ASSERT_NE(FindLocal(L"hp"), nullptr);
    EXPECT_EQ(FindLocal(L"hp")->range, VNVarRange::TEMP_LOCAL);
    EXPECT_EQ(FindLocal(L"hp")->value->type, Calc::TokenType::INTEGER);
    // A local variable must not show up among the global ones as well.
    EXPECT_EQ(FindGlobal(L"hp"), nullptr);

    struct Case {
        const wchar_t* name;
        VNVarRange range;
        Calc::TokenType type;
        const wchar_t* text;
    };
    // The Lua type decides the stored type: '5' stays a string while 5 becomes an integer. Floats
    // read back with six decimals, and a pair of double quotes around a whole text is dropped, so
    // "Bo" is stored as Bo.
    const Case cases[] = {
        {L"ratio", VNVarRange::DATA, Calc::TokenType::FLOAT, L"0.500000"},
        {L"seen", VNVarRange::GLOBAL, Calc::TokenType::BTRUE, L"true"},
        {L"who", VNVarRange::DATA, Calc::TokenType::STRING, L"Ann"},
        {L"quoted", VNVarRange::DATA, Calc::TokenType::STRING, L"Bo"},
        {L"digits", VNVarRange::DATA, Calc::TokenType::STRING, L"5"},
        {L"n", VNVarRange::DATA, Calc::TokenType::INTEGER, L"5"},
    };
    for (const Case& c : cases) {
        const VNVar* var = FindGlobal(c.name);
        ASSERT_NE(var, nullptr) << c.name;
        EXPECT_EQ(var->range, c.range) << c.name;
        EXPECT_EQ(var->value->type, c.type) << c.name;
        EXPECT_EQ(var->GetString(), c.text) << c.name;
    }
}

TEST_F(ExternScriptTest, HostileValuesAreStoredAsTextNeverEvaluated) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmSetDataVar('target', 1)"));
    // Texts that would mean something to the script engine: substitutions, assignments, a command,
    // a function call, a comment and a second line. Each must come back as plain text.
    const wchar_t* const values[] = {
        L"{{target = 99}}", L"(target = 99)", L"target + 1", L"1 | jump main", L"kmDevTestFunction(target)",
        L"\"a\" // comment", L"x\nvar target = 99",
    };
    for (const wchar_t* value : values) {
        // The long bracket passes the value on without Lua escapes, so quotes, braces and line
        // breaks arrive unchanged. A value must not itself contain ]==].
        ASSERT_TRUE(Lua().Load(-1, L"kmSetDataVar('pasted', [==[" + std::wstring(value) + L"]==])", L"")) << value;
        const VNVar* var = FindGlobal(L"pasted");
        ASSERT_NE(var, nullptr) << value;
        EXPECT_EQ(var->value->type, Calc::TokenType::STRING) << value;
        std::wstring expected = value;
        // Quotes are dropped only when they stand at both ends. The value that begins with "a"
        // ends in a letter, so it keeps its quotes.
        if (expected.front() == L'"' && expected.back() == L'"') expected = expected.substr(1, expected.size() - 2);
        EXPECT_EQ(var->GetString(), expected) << value;
        // Several of the values would set target to 99 if they were evaluated; it must still be 1.
        EXPECT_EQ(GlobalVar(L"target"), L"1") << value;
    }
}

TEST_F(ExternScriptTest, SetVarRefusesBadNamesRangeClashesAndTypeClashes) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmSetVar('local_one', 1) kmSetDataVar('data_one', 'text')"));
    struct Case {
        const wchar_t* code;
        const wchar_t* error;
    };
    // A name is looked up in every range before it is set, so a local variable blocks a global one
    // of the same name and the other way round. The last row offers an integer to a variable that
    // holds text.
    const Case cases[] = {
        {L"kmSetDataVar('1abc', 1)", L"variable name is of invalid format. name: 1abc"},
        {L"kmSetDataVar('a b', 1)", L"variable name is of invalid format. name: a b"},
        {L"kmSetDataVar('list[0]', 1)", L"variable name is of invalid format. name: list[0]"},
        {L"kmSetDataVar('a=b', 1)", L"variable name is of invalid format. name: a=b"},
        {L"kmSetDataVar('true', 1)", L"variable name is of invalid format. name: true"},
        {L"kmSetGlobalVar('local_one', 1)",
         L"[kmSetGlobalVar] existing var range: TEMP_LOCAL != wanted range: GLOBAL. name: local_one"},
        {L"kmSetVar('data_one', 'x')",
         L"[kmSetVar] existing var range: DATA != wanted range: TEMP_LOCAL. name: data_one"},
        {L"kmSetDataVar('data_one', 2)",
         L"[kmSetDataVar] lhs type:'STRING' != rhs type:'NUMBER (INTEGER)'. name: data_one"},
    };
    for (const Case& c : cases) {
        env.log.Clear();
        // Unlike wrong arguments, a refused assignment is only logged. The Lua code goes on and
        // the state is kept, so the run counts as a success.
        EXPECT_TRUE(Run(c.code)) << c.code;
        EXPECT_TRUE(env.log.Contains(c.error)) << c.code;
    }
    EXPECT_EQ(GlobalVar(L"data_one"), L"text");
    EXPECT_EQ(FindGlobal(L"1abc"), nullptr);
}

TEST_F(ExternScriptTest, NumbersStayNumbersWhenReassigned) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmSetDataVar('n', 1) kmSetDataVar('n', 2.5) kmSetDataVar('f', 1.5) kmSetDataVar('f', 3)"));
    EXPECT_EQ(FindGlobal(L"n")->value->type, Calc::TokenType::FLOAT);
    EXPECT_EQ(GlobalVar(L"n"), L"2.500000");
    // An integer given to a float variable is stored as a float, 3 as 3.000000, while the integer
    // n became a float when it received 2.5. Changes between the two number types are no type
    // clash.
    EXPECT_EQ(FindGlobal(L"f")->value->type, Calc::TokenType::FLOAT);
    EXPECT_EQ(GlobalVar(L"f"), L"3.000000");
}

TEST_F(ExternScriptTest, GetVarGivesTheValueText) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmSetVar('hp', 12) kmSetDataVar('name', 'Ann') kmSetDataVar('r', 0.25) "
                    L"kmSetGlobalVar('flag', false)"));
    struct Case {
        const wchar_t* name;
        const wchar_t* expected;
    };
    // An unknown name gives the text undefined and not nil, so a script has to compare with that
    // text.
    const Case cases[] = {
        {L"hp", L"12"}, {L"name", L"Ann"}, {L"r", L"0.250000"}, {L"flag", L"false"}, {L"nobody", L"undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(std::wstring(L"kmGetVar('") + c.name + L"')"), c.expected) << c.name;
    }
    // Even an integer variable arrives in Lua as a string.
    EXPECT_EQ(Eval(L"type(kmGetVar('hp'))"), L"string");
}

TEST_F(ExternScriptTest, LogWritesAnInfoLine) {
    ASSERT_TRUE(Run(L"kmLog('hello from lua') kmLog(42)"));
    EXPECT_TRUE(env.log.Contains(L"hello from lua\n"));
    EXPECT_TRUE(env.log.Contains(L"42\n"));
    // Bytes that are no UTF-8 do not lose the rest of the line.
    ASSERT_TRUE(Run(L"kmLog('bad ' .. string.char(255) .. ' byte')"));
    // The byte 255 cannot occur in valid UTF-8; it is replaced by U+FFFD and the text after it is
    // kept.
    EXPECT_TRUE(env.log.Contains(L"bad \uFFFD byte"));
}

TEST_F(ExternScriptTest, SystemMessageAndErrorActOnlyInPlayModeAndShowTheTextAsGiven) {
    // Gives v a value, so that a substitution of {{v}} would be visible as 3 in the texts below.
    ASSERT_TRUE(Run(L"kmSetDataVar('v', 3)"));
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmSystemMessage('quiet') kmSystemError('quiet error')"));
    EXPECT_TRUE(app.messages.empty());
    EXPECT_FALSE(env.log.Contains(L"[Lua error]"));

    SetPlayMode(true);
    ASSERT_TRUE(Run(L"kmSystemMessage('value {{v}}') kmSystemError('broken {{v}}')"));
    int shown = 0;
    for (const std::string& message : app.messages) {
        // Other messages may be in the list, so only those with this prefix are examined. The
        // count afterwards makes sure that the loop did not pass for lack of any.
        if (message.rfind("[Lua message]", 0) != 0) continue;
        ++shown;
        // rfind from position 0 is a test for the start of the text. The braces must still be
        // there, followed by the stack of the waiting scripts.
        EXPECT_EQ(message.rfind("[Lua message]\nvalue {{v}}\n\n[Stack]\n", 0), 0u) << message;
        EXPECT_NE(message.find("Script 0: /scripts/main.txt"), std::string::npos) << message;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(env.log.Contains(L"[Lua error]\nbroken {{v}}"));
}

TEST_F(ExternScriptTest, FileExistsAsksTheStreamLoader) {
    WriteScript("Images/bg.png", "png");
    struct Case {
        const wchar_t* path;
        const wchar_t* expected;
    };
    // The four backslashes are two in the Lua source and one in the path that Lua passes on. Case,
    // kind of slash and a missing first slash make no difference, but a path that climbs above the
    // root is answered with false.
    const Case cases[] = {
        {L"/images/bg.png", L"true"}, {L"Images\\\\BG.png", L"true"}, {L"images/bg.png", L"true"},
        {L"/images/none.png", L"false"}, {L"/../read/images/bg.png", L"false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(std::wstring(L"kmFileExists('") + c.path + L"')"), c.expected) << c.path;
    }
    // Checked before the empty path below, which logs a failed check on purpose.
    EXPECT_FALSE(env.log.Contains(L"FAILED CHECK"));
    EXPECT_EQ(Eval(L"kmFileExists('')"), L"false");
    EXPECT_TRUE(env.log.Contains(L"FAILED CHECK: !filepath.IsEmpty() "));
}

// ---- command lines and nesting ----

class ExternScriptCommandTest : public ExternScriptTest {
protected:
    void SetUp() override {
        ExternScriptTest::SetUp();
        RegisterCommand(L"note", [this](const ParseInfo& info) {
            notes.push_back(info.line);
            sources.push_back(info.source_parser_unique_id);
            return CommandResult::success;
        }, {}, 1, -1);
        // Stands in for the lua command: runs the rest of the line as Lua.
        RegisterCommand(L"luarun", [this](const ParseInfo& info) {
            // Drops the command name up to the first space: "luarun shared = shared + 1" leaves
            // "shared = shared + 1".
            std::wstring code = info.line.substr(info.line.find(L' ') + 1);
            // The result is added only after the nested run has returned, so with several levels
            // the deepest comes first. The command itself succeeds either way.
            nestedResults.push_back(Lua().Load(-1, code, L""));
            return CommandResult::success;
        }, {}, 2, -1);
    }

    std::vector<std::wstring> notes;
    // The parser id each line was run for, in the same order as notes.
    std::vector<int> sources;
    std::vector<bool> nestedResults;
};

TEST_F(ExternScriptCommandTest, CmdRunsTheLineForTheBaseParser) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"kmCmd('note one') kmCmd('note ' .. 2)"));
    EXPECT_EQ(notes, (std::vector<std::wstring>{L"note one", L"note 2"}));
    // The runs were started with id -1, yet the lines are carried out for the main parser, whose
    // id is 0.
    EXPECT_EQ(sources, (std::vector<int>{0, 0}));
}

TEST_F(ExternScriptCommandTest, InPlayModeCmdLinesRunAfterTheLuaCodeReturned) {
    ASSERT_TRUE(Run(L"kmCmd('note posted') kmLog('lua finished')"));
    // The Lua code has already finished, but its command line is still waiting in the queue.
    EXPECT_TRUE(notes.empty());
    RunQueuedFunctions();
    EXPECT_EQ(notes, (std::vector<std::wstring>{L"note posted"}));
}

TEST_F(ExternScriptCommandTest, NestedRunsShareTheState) {
    SetPlayMode(false);
    // Edit mode carries the line out inside kmCmd, which makes the second run truly nested. It
    // turns 1 into 2; in a state of its own it would have failed on adding to nil.
    ASSERT_TRUE(Run(L"shared = 1 kmCmd('luarun shared = shared + 1') kmSetDataVar('seen', shared)"));
    EXPECT_EQ(nestedResults, (std::vector<bool>{true}));
    EXPECT_EQ(GlobalVar(L"seen"), L"2");
}

TEST_F(ExternScriptCommandTest, ANestedErrorLeavesTheOuterRunItsStateUntilItReturns) {
    SetPlayMode(false);
    // A nested error must not close the state while the outer code is still running on it. The
    // rebuild waits, so outer can still be read after the failed call.
    ASSERT_TRUE(Run(L"outer = 'alive' kmCmd('luarun error(\"inner\")') kmSetDataVar('after', outer)"));
    EXPECT_EQ(nestedResults, (std::vector<bool>{false}));
    EXPECT_TRUE(env.log.Contains(L"inner"));
    EXPECT_EQ(GlobalVar(L"after"), L"alive");
    // Rebuilt once the outer run returned.
    EXPECT_EQ(Eval(L"outer"), L"nil");
}

TEST_F(ExternScriptCommandTest, NestedRunsFromACoroutineRunOnItsThread) {
    SetPlayMode(false);
    // The nested run starts on the coroutine's own thread and sets a global there. Afterwards the
    // coroutine must still be able to yield, and it hands the value 1 to its caller.
    ASSERT_TRUE(Run(L"local co = coroutine.wrap(function() kmCmd('luarun depth = 1') coroutine.yield(depth) end) "
                    L"kmSetDataVar('from_co', co())"));
    EXPECT_EQ(GlobalVar(L"from_co"), L"1");
}

TEST_F(ExternScriptCommandTest, EndlessNestingEndsInAnError) {
    SetPlayMode(false);
    ASSERT_TRUE(Run(L"function again() kmCmd('luarun again()') end"));
    // Each level calls the next through a command until the depth limit refuses one. That failure
    // stays in the result of the nested Load, so the outermost run carries on and succeeds.
    EXPECT_TRUE(Run(L"again() kmSetDataVar('survived', 'yes')"));
    ASSERT_FALSE(nestedResults.empty());
    // The first entry belongs to the deepest run, the one that was refused.
    EXPECT_FALSE(nestedResults.front());
    EXPECT_TRUE(env.log.Contains(L"Lua runs nested more than 32 deep"));
    EXPECT_EQ(GlobalVar(L"survived"), L"yes");
    // The rebuild put off by the nested failure happened once the outermost run returned, so the
    // function is gone.
    EXPECT_EQ(Eval(L"type(again)"), L"nil");
}

} // namespace
} // namespace kmr::test

/*
 * Checks the parser manager: expansion of braces and parentheses, evaluation to text and numbers,
 * the function registry, variable look-up, and the quoting of values pasted into command lines.
 * The fixture creates the core and the manager and injects look-ups that search two local tables
 * and record each request, so tests can check which table was asked, in what order and whether for
 * writing. Most tests call the manager directly and compare texts or tokens; failures are read
 * from the captured log. The last group runs expanded lines through the script layer's own
 * splitting functions, as a command would be.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/LogCapture.h"
#include "core/CoreMgr.h"
#include "foundation/Helper.h"
#include "script/LineText.h"
#include "script/ParserServices.h"
#include "vars/ScriptServices.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

using Calc::ListToken;
using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;
using Calc::VarParser;
using kmr::CVarParserMgr;
using kmr::VNVar;
using kmr::VNVarRange;

namespace {

// The manager with the engine core, a real log, and the tables of a running parser and of the
// system state in place of the subsystems that own them.
class VarParserMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmr::CoreMgr::CreateInstance(nullptr);
        // Each request is recorded before the search, so misses appear in the list too. The
        // lambdas hold the fixture itself and must be taken out again before it is destroyed.
        kmr::SetParserVariableLookup([this](const std::wstring& name, bool forWrite) {
            lookups.push_back({L"parser", name, forWrite});
            return Find(parserVars, name);
        });
        kmr::SetSystemVariableLookup([this](const std::wstring& name, bool forWrite) {
            lookups.push_back({L"system", name, forWrite});
            return Find(systemVars, name);
        });
        CVarParserMgr::CreateInstance();
    }

    void TearDown() override {
        // The manager goes first, so nothing can ask for a variable while the look-ups are being
        // removed. The backlog and location sources are set by some tests and emptied after each
        // one, so they do not leak into the next. A test may already have destroyed the core
        // itself, so destroying it again has to be harmless.
        CVarParserMgr::DestroyInstance();
        kmr::SetParserVariableLookup({});
        kmr::SetSystemVariableLookup({});
        kmr::SetBacklogScrollSource({});
        kmr::SetLocationTextSource({});
        kmr::CoreMgr::DestroyInstance();
    }

    // Gives a pointer into the table, so a write through it changes the stored variable. A null
    // result tells the manager to go on to its next source.
    static VNVar* Find(std::unordered_map<std::wstring, VNVar>& table, const std::wstring& name) {
        auto found = table.find(name);
        return found == table.end() ? nullptr : &found->second;
    }

    static VNVar Var(TokenPtr value, VNVarRange range) {
        VNVar var;
        var.range = range;
        var.value = std::move(value);
        return var;
    }

    CVarParserMgr& Mgr() { return CVarParserMgr::GetInstance(); }
    TokenPtr Eval(const std::wstring& expression) { return Mgr().GetVarParser()->Evaluate(expression, true); }

    // The default comparison lets a test compare the whole list at once, which checks the order,
    // the table and the write flag together.
    struct Lookup {
        std::wstring table;
        std::wstring name;
        bool forWrite;
        bool operator==(const Lookup&) const = default;
    };

    kmr::test::LogCapture log;
    std::unordered_map<std::wstring, VNVar> parserVars;
    std::unordered_map<std::wstring, VNVar> systemVars;
    std::vector<Lookup> lookups;
};

// ---- double braces ----

TEST_F(VarParserMgrTest, ExpandBracketsReplacesEachExpressionOutsideQuotesByItsValueText) {
    systemVars.emplace(L"n", Var(std::make_shared<Token>(2.0), VNVarRange::DATA));
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // A value lands as plain text: whole numbers without decimals, other numbers with six, strings
    // without their quotes. An expression that fails does not stop the line but leaves the word
    // "invalid" in it.
    const Case cases[] = {
        {L"x = {{1+1}}", L"x = 2"},
        {L"{{1.5+1}}", L"2.500000"},
        {L"{{\"ab\"}}", L"ab"},
        {L"a{{}}b", L"ab"},
        {L"bg{{n}}.png and {{n * 3}}", L"bg2.png and 6"},
        {L"\"{{1}}\"", L"\"{{1}}\""},           // braces inside quotes stay
        {L"\\\"{{1}}", L"\\\"1"},               // an escaped quote opens nothing
        {L"a}}b", L"a}b"},                      // the pair's second brace takes the empty value
        {L"{{\"x}}y\" == \"x}}y\"}}", L"true"}, // "}}" inside a string does not end it
        {L"{{1 +}}", L"invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(Mgr().ExpandBrackets(c.in, true), c.out) << c.in;
}

TEST_F(VarParserMgrTest, NestedBracesLogAndGiveTheTextUnchanged) {
    // The inner pair could be evaluated by itself, yet the text stays exactly as written; it is
    // not expanded in part.
    EXPECT_EQ(Mgr().ExpandBrackets(L"a {{ {{1}} }} b", true), L"a {{ {{1}} }} b");
    EXPECT_TRUE(log.Contains(L"found bracket inside bracket. invalid."));
}

TEST_F(VarParserMgrTest, UnclosedBracesKeepTheRestOfTheLineAndNameIt) {
    kmr::SetLocationTextSource([] { return std::wstring(L"scripts/main.txt:12"); });
    // The closed pair before the open one is still replaced. The message quotes the line as it was
    // written and not the half-expanded text, so it can be found in the script.
    EXPECT_EQ(Mgr().ExpandBrackets(L"text {{1}} abc{{1+ tail", true), L"text 1 abc{{1+ tail");
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"unclosed \"{{\" kept as text in line: 'text {{1}} abc{{1+ tail' (at scripts/main.txt:12)"),
              std::wstring::npos)
        << text;
}

// ---- parentheses ----

TEST_F(VarParserMgrTest, ExpandParenthesesReplacesTopLevelGroupsOutsideQuotes) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // Unlike braces, a group with a string keeps its quotes. Inner parentheses belong to the
    // expression of the outer group: (1 + 2) * 3 is evaluated in one go and gives 9.
    const Case cases[] = {
        {L"a(1+1)b", L"a2b"},
        {L"(1)(2)", L"12"},
        {L"(\"x\")", L"\"x\""},
        {L"f ((1 + 2) * 3) z", L"f 9 z"},
        {L"\"(1)\" (1)", L"\"(1)\" 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Mgr().ExpandParentheses(c.in, true), c.out) << c.in;
}

TEST_F(VarParserMgrTest, UnbalancedParenthesesStayInTheTextWithAnError) {
    kmr::SetLocationTextSource([] { return std::wstring(L"scripts/main.txt:3"); });
    EXPECT_EQ(Mgr().ExpandParentheses(L"a(1", true), L"a(1");
    EXPECT_TRUE(log.Contains(L"unclosed \"(\" kept as text in line: 'a(1' (at scripts/main.txt:3)"));
    // A stray ")" neither eats the text after it nor stops later groups.
    EXPECT_EQ(Mgr().ExpandParentheses(L"a)b(1)z", true), L"a)b1z");
    EXPECT_TRUE(log.Contains(L"unmatched \")\" kept as text in line: 'a)b(1)z'"));
}

// ---- text and number services ----

TEST_F(VarParserMgrTest, GetExpandedRemovesOneEnclosingPairOfQuotesFirst) {
    // The same text gives two results: ExpandBrackets sees the braces inside quotes and leaves
    // them, while GetExpanded has taken the quotes off before it looks for braces.
    EXPECT_EQ(Mgr().ExpandBrackets(L"\"{{1}}\"", true), L"\"{{1}}\"");
    EXPECT_EQ(Mgr().GetExpanded(L"\"{{1}}\""), L"1");
    // Escaped quotes turn into plain ones before the braces are expanded. That is why {{2}} in the
    // next case stays: by then it stands between plain quotes.
    EXPECT_EQ(Mgr().GetExpanded(L"\"say \\\"hi\\\" {{2}}\""), L"say \"hi\" 2");
    EXPECT_EQ(Mgr().GetExpanded(L"\"say \\\"{{2}}\\\"\""), L"say \"{{2}}\""); // quoted inside
    EXPECT_EQ(Mgr().GetExpanded(L"plain"), L"plain");
    // Only the group in parentheses is calculated, 2*3 to 6. The plus sign outside stays text, so
    // the result is "1+6" and not 7.
    EXPECT_EQ(Mgr().GetExpandedWithParentheses(L"\"{{1}}+(2*3)\""), L"1+6");
}

TEST_F(VarParserMgrTest, EvaluateGivesNumbersWithSixDecimalsAndStringsWithoutQuotes) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // Evaluate writes six decimals for whole numbers too, so 1+1 is "2.000000" here but "2"
    // between braces. In the second case the braces are replaced first, and then 1 + 0.5 is
    // evaluated.
    const Case cases[] = {
        {L"1+1", L"2.000000"}, {L"{{1}} + 0.5", L"1.500000"}, {L"(\"ab\")", L"ab"},
        {L"1 == 1", L"true"},  {L"1 +", L"invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(Mgr().Evaluate(c.in), c.out) << c.in;
}

TEST_F(VarParserMgrTest, EvalNumberFlagsAnythingButANumber) {
    // The second value of the pair is true on failure, and the number is then 0.
    EXPECT_EQ(Mgr().EvalNumber(L"3"), std::make_pair(3.0, false));
    // The enclosing quotes go first, then {{1+1}} becomes 2, and 2 * 2 gives 4.
    EXPECT_EQ(Mgr().EvalNumber(L"\"2 * {{1+1}}\""), std::make_pair(4.0, false));
    log.Clear();
    EXPECT_EQ(Mgr().EvalNumber(L"(\"ab\")"), std::make_pair(0.0, true));
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"(\"ab\") does not evaluate to a number. result: '\"ab\"'"), std::wstring::npos) << text;
}

// ---- registry and dispatch ----

TEST_F(VarParserMgrTest, FirstRegistrationOfANameWins) {
    auto constant = [](double x) {
        return [x](const TokenList&, VarParser&) -> TokenPtr { return std::make_shared<Token>(x); };
    };
    EXPECT_TRUE(Mgr().RegisterFunction(L"kmTestValue", constant(1)));
    // A second registration is refused with false and leaves the first body in place. Code that
    // means to change a body has to use ReplaceFunction.
    EXPECT_FALSE(Mgr().RegisterFunction(L"kmTestValue", constant(2)));
    EXPECT_EQ(Mgr().Evaluate(L"kmTestValue()"), L"1.000000");
}

TEST_F(VarParserMgrTest, ModuleMembersAreKnownOnlyByTheirWholeName) {
    auto twice = [](const TokenList& args, VarParser& parser) -> TokenPtr {
        // The count is tested first, as args[0] does not exist for an empty list. A function that
        // refuses its arguments does two things: the error gives the reason for the log, and the
        // INVALID token makes the expression fail.
        if (args.size() != 1 || !args[0]->IsNumber()) {
            parser.AddInvalidInputError();
            return Token::InitInvalid();
        }
        return std::make_shared<Token>(args[0]->number * 2);
    };
    EXPECT_TRUE(Mgr().RegisterModuleFunction(L"kmTest", L"Twice", twice));
    EXPECT_TRUE(Mgr().HasFunction(L"kmTest::Twice"));
    EXPECT_FALSE(Mgr().HasFunction(L"Twice"));
    // Module members share one registry with plain functions under the joined name, so that name
    // cannot be registered a second time in the other way.
    EXPECT_FALSE(Mgr().RegisterFunction(L"kmTest::Twice", twice));
    EXPECT_EQ(Mgr().Evaluate(L"kmTest::Twice(4)"), L"8.000000");

    log.Clear();
    EXPECT_EQ(Mgr().Evaluate(L"kmTest::Twice(\"a\")"), L"invalid");
    EXPECT_TRUE(log.Contains(L"invalid calc expression: kmTest::Twice(\"a\") \nerror info: \ninvalid input"));
    EXPECT_EQ(Mgr().Evaluate(L"Twice(4)"), L"invalid");
    EXPECT_TRUE(log.Contains(L"function does not exist: 'Twice'"));
}

TEST_F(VarParserMgrTest, DevTestFunctionAnswersWithoutTheRegistry) {
    EXPECT_EQ(Mgr().Evaluate(L"kmDevTestFunction()"), L"3.000000");
    EXPECT_EQ(Mgr().Evaluate(L"kmDevTestFunction(1, 2)"), L"1.000000");
    // HasFunction looks at the registry alone, so a false answer does not prove that a call by
    // that name fails.
    EXPECT_FALSE(Mgr().HasFunction(L"kmDevTestFunction"));
}

TEST_F(VarParserMgrTest, UnknownFunctionStillResolvesItsArgumentsFirst) {
    EXPECT_EQ(Mgr().Evaluate(L"kmNope(zz)"), L"invalid");
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"identifier: 'zz' is undefined."), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"function does not exist: 'kmNope'"), std::wstring::npos) << text;
    // The missing variable has to be logged before the missing function. A script line with both
    // mistakes thus reports both, in the order in which they are met.
    EXPECT_LT(text.find(L"DOES NOT EXIST"), text.find(L"function does not exist"));
}

TEST_F(VarParserMgrTest, FunctionsReceiveTheVariablesOwnValueAndStampIt) {
    kmr::SetLocationTextSource([] { return std::wstring(L"scripts/a.txt:7"); });
    systemVars.emplace(L"lst", Var(std::make_shared<ListToken>(), VNVarRange::DATA));
    systemVars.at(L"lst").created_at = L"scripts/a.txt:1";
    // The list of arguments is const, but the tokens it points to are not. The function gets the
    // variable's own token, so pushing to args[0] changes the stored list without an assignment.
    Mgr().RegisterFunction(L"kmTestPush", [](const TokenList& args, VarParser&) -> TokenPtr {
        static_cast<ListToken&>(*args[0]).list.push_back(args[1]);
        return args[0];
    });

    EXPECT_EQ(Mgr().Evaluate(L"kmTestPush(lst, 5)"), L"LIST");
    const auto& list = static_cast<const ListToken&>(*systemVars.at(L"lst").value);
    ASSERT_EQ(list.list.size(), 1u);
    EXPECT_EQ(list.list[0]->number, 5.0);
    // The look-up cannot know whether a function will change its argument, so it opens the
    // variable for writing and stamps it with the current location.
    EXPECT_EQ(systemVars.at(L"lst").created_at, L"scripts/a.txt:7");
    // Both tables were opened for writing before the system one was searched.
    const std::vector<Lookup> expected{{L"parser", L"lst", true}, {L"system", L"lst", true}};
    EXPECT_EQ(lookups, expected);
}

// ---- variable look-up ----

TEST_F(VarParserMgrTest, NamesResolveByRangeInAFixedOrder) {
    systemVars.emplace(L"shared", Var(std::make_shared<Token>(1.0), VNVarRange::DATA));
    parserVars.emplace(L"shared", Var(std::make_shared<Token>(2.0), VNVarRange::TEMP_LOCAL));
    systemVars.emplace(L"onlySystem", Var(Token::MakeString(L"sys"), VNVarRange::SYSTEM));
    // This entry and the next are decoys: a result of 99 below would show that a number or the
    // backlog position had been looked up in the tables.
    systemVars.emplace(L"2", Var(std::make_shared<Token>(99.0), VNVarRange::DATA));
    systemVars.emplace(L"vn_backlog_pos", Var(std::make_shared<Token>(99.0), VNVarRange::DATA));

    struct Case {
        const wchar_t* name;
        TokenType type;
        const wchar_t* text; // ToStringQuoted
    };
    // Eight digits still make a number, while nine digits or a leading point are taken as a name
    // that does not exist. 16777217 is 2^24 + 1, which single precision cannot hold, so it becomes
    // 16777216. Without a backlog source the position is 0.
    const Case cases[] = {
        {L"\"abc\"", TokenType::STRING, L"\"abc\""},    // literal
        {L"2", TokenType::INTEGER, L"2"},               // numbers never reach the tables
        {L"2.5", TokenType::FLOAT, L"2.500000"},
        {L"12345678", TokenType::INTEGER, L"12345678"},
        {L"16777217", TokenType::INTEGER, L"16777216"}, // single-precision parsing
        {L"shared", TokenType::INTEGER, L"2"},          // the parser's variable wins
        {L"onlySystem", TokenType::STRING, L"\"sys\""}, // system state
        {L"vn_backlog_pos", TokenType::FLOAT, L"0.000000"},
        {L"123456789", TokenType::UNDEFINED, L"undefined"}, // no number: a missing name
        {L".5", TokenType::UNDEFINED, L"undefined"},
        {L"missing", TokenType::UNDEFINED, L"undefined"},
    };
    for (const Case& c : cases) {
        TokenPtr value = Mgr().getVariableValue(c.name, false);
        // A failed look-up gives an UNDEFINED token and never a null pointer, so callers may read
        // the type at once.
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->ToStringQuoted(), c.text) << c.name;
    }
    // This compares pointers: the look-up hands out the stored token itself and no copy, so
    // changing the result changes the variable.
    EXPECT_EQ(Mgr().getVariableValue(L"shared", false), parserVars.at(L"shared").value);
    EXPECT_TRUE(log.Contains(L"(warning) [getVariableValue] value:'missing' DOES NOT EXIST"));
    EXPECT_TRUE(log.Contains(L"[getVariableValue] value:'123456789' DOES NOT EXIST"));
}

TEST_F(VarParserMgrTest, BacklogPositionComesFromTheBacklog) {
    kmr::SetBacklogScrollSource([]() -> std::optional<float> { return 0.25f; });
    TokenPtr value = Mgr().getVariableValue(L"vn_backlog_pos", false);
    EXPECT_EQ(value->type, TokenType::FLOAT);
    EXPECT_EQ(value->number, 0.25);
    // A source that is set but has no value at the moment gives 0, the same as no source at all.
    kmr::SetBacklogScrollSource([]() -> std::optional<float> { return std::nullopt; });
    EXPECT_EQ(Mgr().getVariableValue(L"vn_backlog_pos", false)->number, 0.0);
    // The name is settled before the tables are searched, so a variable of the same name can never
    // hide the backlog position.
    EXPECT_TRUE(lookups.empty());
}

TEST_F(VarParserMgrTest, ReadingLeavesTheVariableAloneAndWritingStampsIt) {
    kmr::SetLocationTextSource([] { return std::wstring(L"scripts/b.txt:4"); });
    parserVars.emplace(L"x", Var(std::make_shared<Token>(1.0), VNVarRange::TEMP_LOCAL));
    parserVars.at(L"x").created_at = L"old";

    Mgr().getVariableValue(L"x", false);
    EXPECT_EQ(parserVars.at(L"x").created_at, L"old");
    Mgr().getVariableValue(L"x", true);
    EXPECT_EQ(parserVars.at(L"x").created_at, L"scripts/b.txt:4");
    // The system table does not appear in the list, because a hit in the parser's table ends the
    // search.
    const std::vector<Lookup> expected{{L"parser", L"x", false}, {L"parser", L"x", true}};
    EXPECT_EQ(lookups, expected);
}

TEST_F(VarParserMgrTest, LookUpFailuresGiveUndefined) {
    EXPECT_EQ(Mgr().getVariableValue(L"", false)->type, TokenType::UNDEFINED);
    EXPECT_TRUE(log.Contains(L"(warning) [getVariableValue] var name is empty"));

    systemVars.emplace(L"broken", VNVar());
    // A variable without a token must fail the manager's check and come back as UNDEFINED. Passing
    // the null pointer on would crash the caller.
    systemVars.at(L"broken").value.reset();
    EXPECT_EQ(Mgr().getVariableValue(L"broken", false)->type, TokenType::UNDEFINED);
    EXPECT_NE(log.Text().find(L"FAILED CHECK: var.value"), std::wstring::npos);

    kmr::CoreMgr::DestroyInstance();
    // Even a plain number needs the core: its presence is checked before the name is looked at.
    EXPECT_EQ(Mgr().getVariableValue(L"1", false)->type, TokenType::UNDEFINED);
    EXPECT_TRUE(log.Contains(L"coremgr doesn't exist!"));
}

// ---- the seam of the line rules ----

TEST_F(VarParserMgrTest, ServesTheLineRulesExpansionWhileItExists) {
    // Through the script layer's services, as the core's start-up registers them.
    kmr::RegisterScriptSeams();
    EXPECT_EQ(kmr::GetScriptServices().GetExpanded(L"\"{{1+2}}\""), L"3");
    CVarParserMgr::DestroyInstance();
    // Without the manager the enclosing quotes still come off, but the braces stay as they are,
    // since nothing can evaluate them.
    EXPECT_EQ(kmr::GetScriptServices().GetExpanded(L"\"{{1+2}}\""), L"{{1+2}}");
    kmr::RemoveScriptSeams();

    // The manager installs nothing of its own: services someone else installed stay in place.
    struct Other : kmr::ScriptServices {
        std::wstring GetExpanded(const std::wstring&) const override { return L"other"; }
    } other;
    kmr::SetScriptServices(&other);
    CVarParserMgr::CreateInstance();
    EXPECT_EQ(kmr::GetScriptServices().GetExpanded(L"x"), L"other");
    CVarParserMgr::DestroyInstance();
    EXPECT_EQ(kmr::GetScriptServices().GetExpanded(L"x"), L"other");
    // The services are held by pointer and "other" lives on this test's stack, so the pointer has
    // to be cleared before the test ends.
    kmr::SetScriptServices(nullptr);
    // Leaves a manager in place, as SetUp did, for TearDown to destroy.
    CVarParserMgr::CreateInstance();
}

// ---- values pasted into command lines ----

TEST_F(VarParserMgrTest, PastedValuesStayOneArgumentOfOnePiece) {
    struct Case {
        const wchar_t* value;    // the content of the variable's string token
        const wchar_t* token;    // what the command's token 1 becomes
        const wchar_t* expanded; // what the handler reads from it (GetExpanded)
    };
    // The stored text is unescaped first, so two backslashes at the end of the path become one. A
    // value that needs quoting has its own double quotes turned into single ones, or they would
    // close the quotes put around it: x" | quit "y arrives as "x' | quit 'y". The handler then
    // reads the single quotes, so such a value does change.
    const Case cases[] = {
        // Plain names and numbers land exactly as before.
        {L"bg01", L"bg01", L"bg01"},
        {L"-3.5", L"-3.5", L"-3.5"},
        {L"a_b.png", L"a_b.png", L"a_b.png"},
        {L"C:\\dir\\\\", L"C:\\dir\\", L"C:\\dir\\"},
        // Anything that would add arguments, pieces or statements becomes one quoted token.
        {L"two words", L"\"two words\"", L"two words"},
        {L"x\" | quit \"y", L"\"x' | quit 'y\"", L"x' | quit 'y"},
        {L"a | b", L"\"a | b\"", L"a | b"},
        {L"(v = 1)", L"\"(v = 1)\"", L"(v = 1)"},
        {L"a) | (b", L"\"a) | (b\"", L"a) | (b"},
        {L"//rest", L"\"//rest\"", L"//rest"},
        {L"\" \\\\", L"\"' \"\\", L"\"' \"\\"}, // a trailing backslash cannot escape the closing quote
    };
    for (const Case& c : cases) {
        // The same name is used in every pass; a plain emplace would keep the first value.
        systemVars.insert_or_assign(L"v", Var(Token::MakeString(c.value), VNVarRange::DATA));
        const std::wstring line = Mgr().ExpandBracketsInCommand(L"cmd {{v}} next", true);
        SCOPED_TRACE(line);
        // A line sent later (a click line) also loses its comment first; the value holds none.
        EXPECT_EQ(kmr::StripLineComment(line), line);
        const std::vector<std::wstring> pieces = kmr::SplitCommands(line);
        // pieces[0] and the three tokens are read by index below, so the test has to stop if the
        // line was cut differently.
        ASSERT_EQ(pieces.size(), 1u) << c.value;
        // The line handler then evaluates parenthesised groups; nothing of the value is one.
        const std::wstring piece = Mgr().ExpandParentheses(pieces[0], true);
        const std::vector<std::wstring> tokens = kmr::SplitTokens(piece);
        ASSERT_EQ(tokens.size(), 3u) << c.value;
        EXPECT_EQ(tokens[0], L"cmd");
        EXPECT_EQ(tokens[1], c.token);
        EXPECT_EQ(tokens[2], L"next");
        // The handler expands its argument once more, and the pasted value has to come through
        // that step as plain text as well.
        EXPECT_EQ(Mgr().GetExpanded(tokens[1]), c.expanded);
    }
    EXPECT_FALSE(systemVars.count(L"quit"));
}

TEST_F(VarParserMgrTest, ValuesKeepTheirTextWhereNoCommandLineIsCut) {
    // This value would be quoted and altered in a command line. Here its double quotes have to
    // arrive unchanged.
    systemVars.emplace(L"v", Var(Token::MakeString(L"two \"words\""), VNVarRange::DATA));
    // Dialogue text, a handler's own argument and a string literal take the value as it is.
    EXPECT_EQ(Mgr().ExpandBrackets(L"He said {{v}}.", true), L"He said two \"words\".");
    EXPECT_EQ(Mgr().GetExpanded(L"\"{{v}}\""), L"two \"words\"");
    // In an expression a string literal expands the braces it holds, unlike quoted text handed to
    // ExpandBrackets, which keeps them.
    EXPECT_EQ(Mgr().Evaluate(L"(\"<{{v}}>\")"), L"<two \"words\">");
}

TEST_F(VarParserMgrTest, StringGroupsStayOneArgument) {
    systemVars.emplace(L"s", Var(Token::MakeString(L"x\" | y (z)"), VNVarRange::DATA));
    // The value of the group holds a quote, a bar and a group of its own. The result is quoted as
    // one argument with its inner quotes made single, and (z) is not evaluated in turn, as the
    // text of a value is not scanned again.
    const std::wstring piece = Mgr().ExpandParentheses(L"cmd (s) next", true);
    EXPECT_EQ(piece, L"cmd \"x' | y (z)\" next");
    EXPECT_EQ(kmr::SplitCommands(piece).size(), 1u);
    EXPECT_EQ(kmr::SplitTokens(piece).size(), 3u);
}

} // namespace

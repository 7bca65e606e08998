/*
 * Runs expressions through the parser against the fake host and checks both the results and what
 * the parser asked the host for. The fixture fills the host with variables and a few functions
 * that record their calls, then each test evaluates expressions and compares type, value and
 * errors. Several tests compare token pointers, because a plain name must give the variable's own
 * token while computed results must never write into it. The last tests cover a parser without a
 * host and results that are kept while more expressions run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeVarHost.h"
#include "foundation/Helper.h"
#include "vars/VarParser.h"

using Calc::HashMapToken;
using Calc::ListToken;
using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;
using Calc::VarParser;
using kmr::VNVar;
using kmr::VNVarRange;

namespace {

// One recorded call. The arguments are stored as text at the time of the call, so later changes to
// the tokens cannot alter the record.
struct Call {
    std::wstring name;
    std::vector<std::wstring> args; // ToStringQuoted of each argument
};

class VarParserEvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Set(L"a", std::make_shared<Token>(1.0));
        Set(L"b", std::make_shared<Token>(2.0));
        Set(L"neg", std::make_shared<Token>(-1.0));
        Set(L"half", std::make_shared<Token>(1.9));
        Set(L"s", Token::MakeString(L"ab"));
        Set(L"t", Token::InitTrue());
        // The list has indexes 0 to 2, which is the range named in the error texts below.
        auto list = std::make_shared<ListToken>();
        for (double x : {10.0, 20.0, 30.0}) list->list.push_back(std::make_shared<Token>(x));
        Set(L"lst", list);
        Set(L"empty", std::make_shared<ListToken>());
        auto map = std::make_shared<HashMapToken>();
        map->map.emplace(L"k", std::make_shared<Token>(5.0));
        // The key is the text 3, which an expression reaches with the number 3 as index.
        map->map.emplace(L"3", std::make_shared<Token>(7.0));
        // The map gets its own copy of the list, so changing lst in a test leaves the inner one
        // alone.
        map->map.emplace(L"inner", list->Clone());
        Set(L"m", map);

        auto record = [this](const wchar_t* name, const TokenList& args) {
            Call call{name, {}};
            for (const TokenPtr& arg : args) call.args.push_back(arg->ToStringQuoted());
            calls.push_back(call);
        };
        host.functions[L"kmTest::sum"] = [record](const TokenList& args, VarParser& parser) -> TokenPtr {
            record(L"kmTest::sum", args);
            double sum = 0;
            for (const TokenPtr& arg : args) {
                // A wrong argument both adds an error and returns an invalid token: the token
                // makes the evaluation fail, the error says why.
                if (!arg->IsNumber()) {
                    parser.AddInvalidInputError();
                    return Token::InitInvalid();
                }
                sum += arg->number;
            }
            return std::make_shared<Token>(sum);
        };
        host.functions[L"kmTest::first"] = [record](const TokenList& args, VarParser&) -> TokenPtr {
            record(L"kmTest::first", args);
            // Returning a clone keeps the result separate from the argument, which may be a
            // variable's own token.
            return args.empty() ? std::make_shared<Token>(3.0) : TokenPtr(args[0]->Clone());
        };
        host.functions[L"kmTest::undef"] = [](const TokenList&, VarParser&) -> TokenPtr {
            return std::make_shared<Token>();
        };
        host.functions[L"kmTest::push"] = [](const TokenList& args, VarParser& parser) -> TokenPtr {
            if (args.size() != 2 || args[0]->type != TokenType::LIST) {
                parser.AddInvalidInputError();
                return Token::InitInvalid();
            }
            // The argument is the variable's own list, so the push changes the variable, and
            // args[0] is returned as the same object.
            static_cast<ListToken&>(*args[0]).list.push_back(args[1]);
            return args[0];
        };
        // The inner evaluation starts while the outer one is still waiting for this result, so the
        // parser must keep its working state apart for each. ToString removes the quotes, which
        // turns the argument "2 * 4" into the expression 2 * 4.
        host.functions[L"kmTest::eval"] = [](const TokenList& args, VarParser& parser) -> TokenPtr {
            // A built-in that evaluates an expression of its own on the same parser.
            return parser.Evaluate(args.at(0)->ToString(), true);
        };
    }

    // Storing the variable copies it together with its container, so a test that needs the live
    // token has to fetch it through Value instead of keeping the pointer it passed in.
    void Set(const wchar_t* name, TokenPtr value) {
        VNVar var;
        var.range = VNVarRange::DATA;
        var.value = std::move(value);
        host.variables[name] = var;
    }
    TokenPtr& Value(const wchar_t* name) { return host.variables.at(name).value; }

    // The parser is declared before the host on purpose: members are destroyed in reverse order,
    // and the host still uses the parser in its destructor.
    VarParser parser;
    kmr::test::FakeVarHost host{parser};
    std::vector<Call> calls;
};

// One expression with its expected type. For numbers only the number is compared, for other kinds
// only the literal.
struct ValueCase {
    const wchar_t* expression;
    TokenType type;
    double number = 0;               // for numbers
    const wchar_t* literal = nullptr; // for everything else
};

void ExpectValues(VarParser& parser, const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        const std::string label = NHelper::WStringToUtf8(c.expression);
        TokenPtr value = parser.Evaluate(c.expression, true);
        // Stops at the first missing result, because the checks below follow the pointer.
        ASSERT_TRUE(value) << label;
        EXPECT_EQ(value->type, c.type) << label << " gave " << NHelper::WStringToUtf8(value->ToString());
        if (value->IsNumber()) {
            // NaN is unequal to itself, so it needs its own check.
            if (std::isnan(c.number)) {
                EXPECT_TRUE(std::isnan(value->number)) << label;
            } else {
                EXPECT_EQ(value->number, c.number) << label;
            }
        } else {
            // A row without a literal expects an empty one, as streaming or comparing a null
            // pointer would not work.
            EXPECT_EQ(value->literal, c.literal ? c.literal : L"") << label;
        }
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr TokenType I = TokenType::INTEGER;
constexpr TokenType F = TokenType::FLOAT;
constexpr TokenType S = TokenType::STRING;
constexpr TokenType BT = TokenType::BTRUE;
constexpr TokenType BF = TokenType::BFALSE;
constexpr TokenType INV = TokenType::INVALID;

// Operators apply in the order they are written: 1 + 2 * 3 is 3 * 3 = 9, and only parentheses give
// 1 + 6 = 7. Signs bind to their operand first, so 2 * -3 is -6. A comma drops what came before,
// and an empty expression or group is a blank, not an error.
TEST_F(VarParserEvalTest, ArithmeticRunsLeftToRightWithoutPrecedence) {
    ExpectValues(parser, {
        {L"1 + 2 * 3", I, 9},
        {L"1 + (2 * 3)", I, 7},
        {L"10 - 2 - 3", I, 5},
        {L"((1 + 2) * 3)", I, 9},
        {L"(7)", I, 7},
        {L"-2 * 3", I, -6},
        {L"2 * -3", I, -6},
        {L"1 - -2", I, 3},
        {L"--2", I, 2},
        {L"+2.5", F, 2.5},
        {L"5 * (1 + 2", I, 3}, // an unclosed group: only the innermost frame counts
        {L"1, 2", I, 2},
        {L"", TokenType::BLANK, 0, L""},
        {L"()", TokenType::BLANK, 0, L""},
    });
}

TEST_F(VarParserEvalTest, NumberRuleAndOperatorTypes) {
    // Two integers give an integer cut toward zero, so 7 / 2 is 3 and -7 / 2 is -3, and a
    // remainder takes the sign of the left side. One float makes the result a float, even when
    // whole. Powers are cut to an integer whatever the operands: 2.5 ** 2 is 6.25 and gives 6.
    // Shift counts use their low five bits: 33 acts as 1, and -1 acts as 31, which moves the bit
    // into the sign. Dividing by zero in floats gives infinity or NaN and no error.
    ExpectValues(parser, {
        {L"7 / 2", I, 3},
        {L"7.0 / 2", F, 3.5},
        {L"-7 / 2", I, -3},
        {L"7 % 3", I, 1},
        {L"-7 % 3", I, -1},
        {L"7.5 % 2", F, 1.5},
        {L"1.5 + 1.5", F, 3},
        {L"2 * 0.5", F, 1},
        {L"2 ** 10", I, 1024},
        {L"2 ** 0.5", I, 1},
        {L"2.5 ** 2", I, 6},
        {L"1.0 / 0", F, kInf},
        {L"1 / 0.0", F, kInf},
        {L"1 % 0.0", F, std::nan("")},
        {L"1 << 33", I, 2},
        {L"1 << -1", I, -2147483648.0},
        {L"-8 >> 1", I, -4},
        {L"6 & 3", I, 2},
        {L"6 | 1", I, 7},
        // Integer results beyond 32 bits keep their value as floats rather than wrapping.
        {L"2 ** 31", F, 2147483648.0},
        {L"2147483647 + 1", F, 2147483648.0},
        {L"65536 * 65536", F, 4294967296.0},
        {L"2 < 2.5", BT, 0, L"true"},
        {L"2 > 2.5", BF, 0, L"false"},
        {L"2 <= 2", BT, 0, L"true"},
        {L"3 >= 2.5", BT, 0, L"true"},
        {L"1 == 1.0", BT, 0, L"true"},
        {L"1 != 1.0", BF, 0, L"false"},
        {L"\"ab\" == \"ab\"", BT, 0, L"true"},
        {L"1 == \"1\"", BF, 0, L"false"},
        {L"true == true", BT, 0, L"true"},
        {L"undefined == undefined", BT, 0, L"true"},
        {L"lst == empty", BT, 0, L"true"}, // containers compare by their literal only
        {L"true || false", BT, 0, L"true"},
        {L"false || false", BF, 0, L"false"},
        {L"!true", BF, 0, L"false"},
        {L"!!true", BT, 0, L"true"},
        {L"\"ab\" + \"cd\"", S, 0, L"\"abcd\""},
        {L"s + \"c\" + s", S, 0, L"\"abcab\""},
        {L"\"\" + \"\"", S, 0, L"\"\""},
    });
}

// Bit operators and shifts need two integers, logic needs truth values, and + joins strings only
// with strings. Ordering a number against a string fails, although == between them is allowed and
// gives false.
TEST_F(VarParserEvalTest, OperandsOfTheWrongKindFail) {
    for (const wchar_t* expression : {L"\"a\" + 1", L"1 + \"a\"", L"6 | 1.0", L"6.0 & 1", L"1 << 1.5", L"true || 1",
                                      L"!1", L"-true", L"+\"a\"", L"1 < \"2\"", L"true + true", L"1 = 1", L"1 ! 2",
                                      L"lst + 1", L"\"a\" - \"a\"", L"\"a\" * 2", L"1 + \"abc"}) {
        EXPECT_EQ(parser.Evaluate(expression, true)->type, INV) << NHelper::WStringToUtf8(expression);
        // A type mismatch shows only in the invalid result; no message is added for it.
        EXPECT_TRUE(parser.GetErrors().empty()) << NHelper::WStringToUtf8(expression);
    }
}

TEST_F(VarParserEvalTest, IntegerDivisionByZeroIsAnError) {
    struct Case {
        const wchar_t* expression;
        const wchar_t* error;
    };
    // With b = 2 the second divisor is computed to be zero, so the check has to look at the value
    // and not at the written text.
    const Case cases[] = {{L"1 / 0", L"division by zero"}, {L"a / (b - 2)", L"division by zero"},
                          {L"7 % 0", L"modulo by zero"}};
    for (const Case& c : cases) {
        EXPECT_EQ(parser.Evaluate(c.expression, true)->type, INV) << NHelper::WStringToUtf8(c.expression);
        // Comparing with a list of exactly one entry also shows that errors of the previous
        // evaluation are gone.
        EXPECT_EQ(parser.GetErrors(), std::vector<std::wstring>{c.error}) << NHelper::WStringToUtf8(c.expression);
    }
}

// Operands without an operator, operators without an operand, brackets that do not match and
// indexes on something that is no container all give an invalid token. An unclosed quote fails as
// well, while an unclosed parenthesis alone does not.
TEST_F(VarParserEvalTest, MalformedExpressionsFail) {
    for (const wchar_t* expression : {L"1 +", L"1 2", L")", L"1)", L"]", L"[1]", L"1 [0]", L"s[0]", L"(1 2)", L"-",
                                      L"!", L"*", L"1 * * 2", L"&& true", L"lst[0 1]", L"lst[]", L"(+]", L"(1 + 2]", L"\"abc"}) {
        EXPECT_EQ(parser.Evaluate(expression, true)->type, INV) << NHelper::WStringToUtf8(expression);
    }
}

// A false left side gives false at once, whatever follows, even an unknown name. A true left side
// continues, and then the right side has to be a truth value by itself, which is why comparisons
// there are put in parentheses.
TEST_F(VarParserEvalTest, AndEndsTheEvaluationOnAFalseLeftSide) {
    ExpectValues(parser, {
        {L"false && nothing", BF, 0, L"false"},
        {L"true && false", BF, 0, L"false"},
        {L"true && true", BT, 0, L"true"},
        {L"(1 == 1) && (2 == 2)", BT, 0, L"true"},
        {L"a == 1 && (b == 2)", BT, 0, L"true"},
        {L"a == 2 && (b == 2)", BF, 0, L"false"},
        {L"(false && 1) + 5", BF, 0, L"false"}, // a false left side ends everything, open frames too
        {L"t && t && t", BT, 0, L"true"},
    });
    EXPECT_TRUE(host.lookups.empty() || host.lookups.back().first != L"nothing");

    // Without parentheses the chain after "&&" starts with the truth value.
    EXPECT_EQ(parser.Evaluate(L"a == 1 && b == 2", true)->type, INV);
    // The left side must be a truth value; 1 does not count as true.
    EXPECT_EQ(parser.Evaluate(L"1 && true", true)->type, INV);
}

// Comparisons are operators like any other: without precedence, arithmetic on the right of a
// comparison applies to the truth value and fails, so it has to be parenthesised; arithmetic
// on the left is reduced first and works as written.
TEST_F(VarParserEvalTest, ComparisonsWithArithmeticFollowTheLeftToRightRule) {
    // The integers are one apart and so are the floats, so adding 1 to the smaller one gives
    // equality in both pairs.
    Set(L"gx", std::make_shared<Token>(4.0));
    Set(L"hx", std::make_shared<Token>(3.0));
    Set(L"gf", std::make_shared<Token>(4.5));
    Set(L"hf", std::make_shared<Token>(3.5));
    // In gx == hx + 1 the comparison 4 == 3 runs first, and false + 1 is invalid. In gx == (hx +
    // 1) it becomes 4 == 4, and hx + 1 == gx reaches the same without parentheses. Outer
    // parentheses around the whole expression change nothing, because the order inside them is the
    // same.
    ExpectValues(parser, {
        // integer variables
        {L"gx == hx + 1", INV, 0, L"invalid"},
        {L"(gx == hx + 1)", INV, 0, L"invalid"},
        {L"gx == (hx + 1)", BT, 0, L"true"},
        {L"(gx == (hx + 1))", BT, 0, L"true"},
        {L"hx + 1 == gx", BT, 0, L"true"},
        {L"hx + 2 == gx", BF, 0, L"false"},
        {L"gx < hx * 2", INV, 0, L"invalid"},
        {L"gx < (hx * 2)", BT, 0, L"true"},
        {L"hx * 2 > gx", BT, 0, L"true"},
        {L"gx != hx - 1", INV, 0, L"invalid"},
        {L"gx != (hx - 1)", BT, 0, L"true"},
        {L"hx - 1 != gx", BT, 0, L"true"},
        // float variables, and mixed with integers
        {L"gf == hf + 1", INV, 0, L"invalid"},
        {L"gf == (hf + 1)", BT, 0, L"true"},
        {L"hf + 1 == gf", BT, 0, L"true"},
        {L"gf < hf * 2", INV, 0, L"invalid"},
        {L"gf < (hf * 2)", BT, 0, L"true"},
        {L"gf != hf - 1", INV, 0, L"invalid"},
        {L"gf != (hf - 1)", BT, 0, L"true"},
        {L"gf == (hx + 1.5)", BT, 0, L"true"},
        {L"gx + 0.5 == gf", BT, 0, L"true"},
        // literals
        {L"4 == 3 + 1", INV, 0, L"invalid"},
        {L"4 == (3 + 1)", BT, 0, L"true"},
        {L"3 + 1 == 4", BT, 0, L"true"},
        {L"(4 == 3 + 1)", INV, 0, L"invalid"},
        {L"4 < 3 * 2", INV, 0, L"invalid"},
        {L"4 < (3 * 2)", BT, 0, L"true"},
        {L"4.5 != 3.5 - 1", INV, 0, L"invalid"},
        {L"4.5 != (3.5 - 1)", BT, 0, L"true"},
    });
}

TEST_F(VarParserEvalTest, IdentifiersGiveTheVariablesOwnTokens) {
    // These compare pointers, not contents: a lone name gives the stored token itself, even inside
    // parentheses, so whoever holds the result sees later changes to the variable.
    EXPECT_EQ(parser.Evaluate(L"lst", true), Value(L"lst"));
    EXPECT_EQ(parser.Evaluate(L"a", true), Value(L"a"));
    EXPECT_EQ(parser.Evaluate(L"(a)", true), Value(L"a"));
    EXPECT_FALSE(host.lookups.back().second) << "the evaluator reads, it never asks for a write version";

    TokenPtr missing = parser.Evaluate(L"nobody", true);
    // An unknown name is not a failure by itself: the result is undefined and a message is added.
    // It becomes invalid only when an operator such as + has to use it.
    EXPECT_EQ(missing->type, TokenType::UNDEFINED);
    EXPECT_EQ(parser.GetErrors(), std::vector<std::wstring>{L"identifier: 'nobody' is undefined."});

    ExpectValues(parser, {{L"a + b * 2", I, 6}, {L"-a", I, -1}, {L"!t", BF, 0, L"false"}, {L"s + s", S, 0, L"\"abab\""},
                          {L"1, a", I, 1}});
    EXPECT_EQ(parser.Evaluate(L"nobody + 1", true)->type, INV);
}

TEST_F(VarParserEvalTest, IndexingListsAndMaps) {
    // The references go to the containers stored in the host, so the pointer comparisons below
    // test that indexing gives the element itself and not a copy.
    auto& list = static_cast<ListToken&>(*Value(L"lst"));
    auto& map = static_cast<HashMapToken&>(*Value(L"m"));

    EXPECT_EQ(parser.Evaluate(L"lst[2]", true), list.list[2]);
    // The index 1.9 is cut to 1, not rounded to 2.
    EXPECT_EQ(parser.Evaluate(L"lst[half]", true), list.list[1]);
    EXPECT_EQ(parser.Evaluate(L"lst[(a + 1)]", true), list.list[2]);
    EXPECT_EQ(parser.Evaluate(L"m[\"k\"]", true), map.map.at(L"k"));
    // A number names the element of its text.
    EXPECT_EQ(parser.Evaluate(L"m[3]", true), map.map.at(L"3"));
    // The index is computed first, 1 + 2 = 3, and then used as the text 3 for the lookup.
    EXPECT_EQ(parser.Evaluate(L"m[a + 2]", true), map.map.at(L"3"));
    // An index follows the left-to-right rule too: b - a * 2 is (2 - 1) * 2 = 2 and picks 30. A
    // key that is missing from a map gives undefined rather than an error.
    ExpectValues(parser, {
        {L"lst[0] + lst[1]", I, 30},
        {L"m[\"inner\"][1]", I, 20},
        {L"lst[a] * 2", I, 40},
        {L"m[\"none\"] == undefined", BT, 0, L"true"},
        {L"lst[a + 1]", I, 30},
        {L"lst[b - a * 2]", I, 30},
        {L"lst[+1]", I, 20},
    });

    struct Failure {
        const wchar_t* expression;
        const wchar_t* error;
    };
    // Negative indexes do not count from the end; they are out of range, however the negative
    // number comes about. Rows without an error text fail through the wrong kind of index or
    // container, which adds no message. An undefined name reports only itself, with no second
    // message for the index.
    const Failure failures[] = {
        {L"lst[3]", L"index: '3' out of range: [0, 2]"},
        {L"lst[neg]", L"index: '-1' out of range: [0, 2]"},
        {L"lst[(0 - 1)]", L"index: '-1' out of range: [0, 2]"},
        {L"lst[(0 - 3)]", L"index: '-3' out of range: [0, 2]"},
        {L"lst[-1]", L"index: '-1' out of range: [0, 2]"}, // never the element at 1
        {L"lst[a - 2]", L"index: '-1' out of range: [0, 2]"},
        {L"lst[-a]", L"index: '-1' out of range: [0, 2]"},
        {L"empty[0]", L"index: '0' out of range. list empty"},
        {L"lst[\"1\"]", nullptr},
        {L"m[t]", nullptr},
        {L"s[0]", nullptr},
        {L"nobody[0]", L"identifier: 'nobody' is undefined."},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(parser.Evaluate(f.expression, true)->type, INV) << NHelper::WStringToUtf8(f.expression);
        if (f.error) {
            // Exactly one message is expected, so a failed index must not lead to further errors
            // as the evaluation ends.
            EXPECT_EQ(parser.GetErrors(), std::vector<std::wstring>{f.error}) << NHelper::WStringToUtf8(f.expression);
        } else {
            EXPECT_TRUE(parser.GetErrors().empty()) << NHelper::WStringToUtf8(f.expression);
        }
    }
    EXPECT_EQ(parser.Evaluate(L"m[\"none\"]", true)->type, TokenType::UNDEFINED);
}

TEST_F(VarParserEvalTest, FunctionCallsThroughTheRegistry) {
    // Each argument is an expression of its own, so sum(1, 2 + 3) receives 1 and 5. A result can
    // be indexed or used as an operand, and calls can be nested: sum(sum(1), 2) * 2 is 3 * 2 = 6.
    // The && in the last row ends the evaluation of that argument with false, which is also what
    // the function returns.
    ExpectValues(parser, {
        {L"kmTest::sum()", I, 0},
        {L"kmTest::sum(1, 2 + 3)", I, 6},
        {L"kmTest::sum(1 + 2, 3)", I, 6},
        {L"kmTest::sum(-1, -2)", I, -3},
        {L"kmTest::sum(kmTest::sum(1), 2) * 2", I, 6},
        {L"kmTest::first()", I, 3},
        {L"kmTest::first(\"x\", 1)", S, 0, L"\"x\""},
        {L"kmTest::first(lst)[1]", I, 20},
        {L"kmTest::eval(\"2 * 4\") + 1", I, 9},
        {L"kmTest::first(false && 1)", BF, 0, L"false"},
    });

    // The calls of the table above are dropped, so the size check sees this one call only.
    calls.clear();
    EXPECT_EQ(parser.Evaluate(L"kmTest::first(a, s, 1.5)", true)->number, 1);
    ASSERT_EQ(calls.size(), 1u);
    // The arguments arrive in written order and already resolved: the host replaced a and s by
    // their values before the function ran.
    EXPECT_EQ(calls[0].args, (std::vector<std::wstring>{L"1", L"\"ab\"", L"1.500000"}));
    // A lone identifier argument reaches the registry unresolved and is read for writing.
    EXPECT_TRUE(host.lookups.back().second);

    // "&&" inside a call's parentheses calls the function with what it has so far.
    calls.clear();
    EXPECT_EQ(parser.Evaluate(L"kmTest::first(t && t)", true)->type, BT);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::wstring>{L"true"});

    // Empty arguments are errors, unlike an empty argument list. A function that returns an
    // undefined token counts as failed; a missing one takes the same path, because the host
    // answers it with an undefined token.
    for (const wchar_t* expression : {L"kmTest::sum(1,)", L"kmTest::sum(,1)", L"kmTest::sum(\"x\")", L"kmTest::undef()",
                                      L"kmTest::missing(1)", L"kmTest::sum(1) kmTest::sum(2)"}) {
        EXPECT_EQ(parser.Evaluate(expression, true)->type, INV) << NHelper::WStringToUtf8(expression);
    }
    EXPECT_EQ(parser.Evaluate(L"kmTest::sum(\"x\")", true)->type, INV);
    // The message comes from the function through AddInvalidInputError and stays readable after
    // the evaluation has ended.
    EXPECT_EQ(parser.GetErrors(), std::vector<std::wstring>{L"invalid input"});
}

TEST_F(VarParserEvalTest, FunctionsChangeListArgumentsInPlace) {
    TokenPtr before = Value(L"lst");
    // The host resolves lst to the stored token and passes it on, so the push lands in the
    // variable without any assignment.
    EXPECT_EQ(parser.Evaluate(L"kmTest::push(lst, 40)", true)->type, TokenType::LIST);
    auto& list = static_cast<ListToken&>(*Value(L"lst"));
    // The same pointer as before means that the list grew in place and was not replaced by a
    // longer copy.
    EXPECT_EQ(Value(L"lst"), before);
    ASSERT_EQ(list.list.size(), 4u);
    EXPECT_EQ(list.list[3]->number, 40);

    // A copy of the variable, as a line-tracked table makes for the next line, is not touched.
    VNVar earlierLine = host.variables.at(L"lst");
    // The copy owns its own list, so it stays at 4 elements while the variable grows to 5.
    EXPECT_EQ(parser.Evaluate(L"kmTest::push(lst, 50)", true)->type, TokenType::LIST);
    EXPECT_EQ(static_cast<ListToken&>(*earlierLine.value).list.size(), 4u);
    EXPECT_EQ(list.list.size(), 5u);
}

// Eval skips the reading of text and takes the operand and operator tokens directly, which lets a
// stored value take part without being printed and read again.
TEST_F(VarParserEvalTest, EvalTakesAPreparedTokenList) {
    // The compound assignment of the variable commands: current value, operator, operand.
    VarParser::TokenSequence tokens{Value(L"b"), std::make_shared<Token>(TokenType::MULTIPLY, std::wstring(L"*")),
                     std::make_shared<Token>(4.0)};
    TokenPtr out;
    ASSERT_TRUE(parser.Eval(out, tokens));
    EXPECT_EQ(out->number, 8);
    // The first operand is the variable's own token, so the product 2 * 4 = 8 must go into another
    // token and leave b at 2.
    EXPECT_EQ(Value(L"b")->number, 2);

    VarParser::TokenSequence bad{Value(L"s"), std::make_shared<Token>(TokenType::MINUS, std::wstring(L"-")),
                  std::make_shared<Token>(4.0)};
    // A failure is reported twice: Eval returns false, and the output still holds a token, an
    // invalid one, so it can be read without a null check.
    EXPECT_FALSE(parser.Eval(out, bad));
    EXPECT_EQ(out->type, INV);
    // An empty sequence is a success with a blank result, like an empty expression.
    EXPECT_TRUE(parser.Eval(out, {}));
    EXPECT_EQ(out->type, TokenType::BLANK);
}

TEST_F(VarParserEvalTest, ResultsNeverChangeAValueHeldElsewhere) {
    // Each expression computes from a variable's own token, a list element or a built-in's
    // result; the values must read the same afterwards, however often the parser runs.
    host.functions[L"kmTest::same"] = [this](const TokenList&, VarParser&) -> TokenPtr { return Value(L"a"); };
    for (int round = 0; round < 3; ++round) {
        // The three rounds matter because a token written over in one round would show up as a
        // wrong operand in the next: if a + 1 stored its result in a, the second round would give
        // 3. The row with two eval calls runs the parser inside itself twice and gives 2 * 3 + 10
        // = 16.
        ExpectValues(parser, {{L"a + 1", I, 2},
                              {L"-a", I, -1},
                              {L"+half", F, 1.9},
                              {L"a - -b", I, 3},
                              {L"lst[0] + 5", I, 15},
                              {L"lst[a] * 2", I, 40},
                              {L"s + \"x\"", S, 0, L"\"abx\""},
                              {L"!t", BF, 0, L"false"},
                              {L"t == t", BT, 0, L"true"},
                              {L"a < b", BT, 0, L"true"},
                              {L"kmTest::same() + 4", I, 5},
                              {L"kmTest::eval(\"a + 1\") * 3 + kmTest::eval(\"(b * 5)\")", I, 16},
                              {L"(a + 1) * (b + 1) + 1", I, 7}});
        // These look at the stored tokens directly, which would also reveal a change made by the
        // last row of the table.
        EXPECT_EQ(Value(L"a")->type, I);
        EXPECT_EQ(Value(L"a")->number, 1);
        EXPECT_EQ(Value(L"b")->number, 2);
        EXPECT_EQ(Value(L"half")->number, 1.9);
        EXPECT_EQ(Value(L"s")->literal, L"\"ab\"");
        EXPECT_EQ(Value(L"t")->type, BT);
        const auto& list = static_cast<const ListToken&>(*Value(L"lst")).list;
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0]->number, 10);
        EXPECT_EQ(list[1]->number, 20);
    }
}

// Without a host the parser still works on literals. A name is undefined, a call fails, and text
// with double braces stays as written, since expanding them is the host's work.
TEST(VarParserWithoutHostTest, NamesAreUndefinedAndCallsFail) {
    VarParser parser;
    EXPECT_EQ(parser.Evaluate(L"x", true)->type, TokenType::UNDEFINED);
    EXPECT_EQ(parser.Evaluate(L"f(1)", true)->type, INV);
    EXPECT_EQ(parser.Evaluate(L"\"{{1}}\"", true)->literal, L"\"{{1}}\"");
}

} // namespace

namespace {

// A list of a type of its own: indexing must still find the list behind it.
struct TaggedList : ListToken {
    // Storing the variable makes a copy, and this override lets a clone keep the derived type;
    // without it the copy would no longer be the special list the test is about.
    std::unique_ptr<Token> Clone() const override { return std::make_unique<TaggedList>(*this); }
};

TEST_F(VarParserEvalTest, HeldResultsStayAsTheyWereWhileLaterExpressionsRun) {
    // The elements are 4 and 5, so tagged[1] below has to give 5 through the derived type.
    auto tagged = std::make_shared<TaggedList>();
    for (double x : {4.0, 5.0}) tagged->list.push_back(std::make_shared<Token>(x));
    Set(L"tagged", tagged);

    // Literals, names and spent operands of one evaluation serve the next one's literals; none
    // of that may reach a value the caller still holds.
    const std::vector<std::wstring> expressions = {
        L"1 + 2 * 3", L"\"ab\" + \"cd\"", L"lst[a]", L"lst[(a + 1)] * 2", L"m[\"k\"]", L"m[3] + 1",
        L"tagged[1]", L"a == 1 && (lst[0] < 20)", L"x", L"-7 % 3 + 8", L"kmTest::first(9, a)", L"s",
    };
    // Holding the pointers keeps these tokens in use, which is the condition under which the
    // parser must leave them alone.
    std::vector<TokenPtr> held;
    std::vector<std::wstring> seen;
    for (const std::wstring& expression : expressions) {
        held.push_back(parser.Evaluate(expression, false));
        // The value is noted down as text at once. The type name goes with it, because a truth
        // value and another token with the same literal would read alike.
        seen.push_back(held.back()->ToStringQuoted() + L"/" + held.back()->GetTypeString());
    }
    // The other checks only compare runs with each other, so three results are also checked
    // against known numbers: lst[a] is 20, m[3] + 1 is 7 + 1 = 8, and tagged[1] is 5.
    for (const auto& [at, number] : {std::pair<std::size_t, double>{2, 20}, {5, 8}, {6, 5}}) {
        EXPECT_EQ(held[at]->type, TokenType::INTEGER) << expressions[at];
        EXPECT_EQ(held[at]->number, number) << expressions[at];
    }
    for (int round = 0; round < 3; ++round) {
        // These results are thrown away at once, so their tokens are free to be used again by the
        // next expression, which gives an unwanted overwrite a chance to happen.
        for (const std::wstring& expression : expressions) parser.Evaluate(expression, false);
    }
    // Each result is compared with its note before its expression runs again, so a difference in
    // the first check can only come from the evaluations in between.
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i]->ToStringQuoted() + L"/" + held[i]->GetTypeString(), seen[i]) << expressions[i];
        // Evaluating again gives what the first run gave.
        const TokenPtr again = parser.Evaluate(expressions[i], false);
        EXPECT_EQ(again->ToStringQuoted() + L"/" + again->GetTypeString(), seen[i]) << expressions[i];
    }
    // Finally the variables themselves are checked, as some held results are their own tokens and
    // not copies.
    EXPECT_EQ(Value(L"a")->number, 1);
    EXPECT_EQ(static_cast<const ListToken&>(*Value(L"lst")).list[1]->number, 20);
}

} // namespace

/*
 * Checks how VarParser cuts text into tokens and how it evaluates expressions built from them. Two
 * helpers drive NextToken over a whole text and compare the outcome with a table; the later tests
 * call Evaluate and look at the result, the error list or the strings passed to a host. A host is
 * tied to a parser just by being constructed with it, so tests that use one create it right after
 * the parser, before the first expression. No parser is shared between tests, so state left behind
 * matters only within one test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeVarHost.h"
#include "foundation/Helper.h"
#include "vars/VarParser.h"

using Calc::Token;
using Calc::TokenType;
using Calc::VarParser;

namespace {

// For number tokens the literal given here is a mere filler, and for other tokens number is
// ignored and can be left at 0.
struct Expected {
    TokenType type;
    std::wstring literal; // compared unless the token is a number
    double number = 0;
};

// NextToken moves pos past what it has read, so the loop only supplies the starting point. Blanks
// are skipped here, which means NextToken is never called on a blank or at the end of the text:
// "\t1\t" yields one token.
std::vector<Token> Tokenize(VarParser& parser, const std::wstring& text) {
    std::vector<Token> tokens;
    int pos = 0;
    while (pos < static_cast<int>(text.size())) {
        if (NHelper::IsBlankChar(text[static_cast<std::size_t>(pos)])) {
            ++pos;
            continue;
        }
        const int before = pos;
        // Stores a copy, so the collected tokens do not depend on what later calls do with the
        // object behind the pointer.
        tokens.push_back(*parser.NextToken(text, pos));
        EXPECT_GT(pos, before) << "no progress in " << NHelper::WStringToUtf8(text);
    }
    return tokens;
}

void ExpectTokens(VarParser& parser, const std::wstring& text, const std::vector<Expected>& expected) {
    const std::string label = NHelper::WStringToUtf8(text);
    std::vector<Token> tokens = Tokenize(parser, text);
    // A wrong count leaves this helper before the loop could index past the end of expected; the
    // calling test still goes on to its next case.
    ASSERT_EQ(tokens.size(), expected.size()) << label;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].type, expected[i].type) << label << " token " << i;
        if (tokens[i].IsNumber()) {
            EXPECT_EQ(tokens[i].number, expected[i].number) << label << " token " << i;
            // A number token carries its value in number alone, and its literal must be empty.
            EXPECT_EQ(tokens[i].literal, L"") << label << " token " << i;
        } else {
            EXPECT_EQ(tokens[i].literal, expected[i].literal) << label << " token " << i;
        }
    }
}

TEST(VarParserTokenizerTest, CutsExpressionsIntoTokens) {
    VarParser parser;
    using T = TokenType;
    struct Case {
        std::wstring text;
        std::vector<Expected> tokens;
    };
    // Operators take the longest match from the left, so "<<=" is "<<" then "=", and a minus sign
    // is never part of a number. A number ends at its second dot: "1.2.3" gives 1.2 and the word
    // ".3". An unclosed quote becomes a single INVALID token that takes the rest of the text.
    const std::vector<Case> cases = {
        {L"x=-1", {{T::IDENTIFIER, L"x"}, {T::ASSIGN, L"="}, {T::MINUS, L"-"}, {T::INTEGER, L"", 1}}},
        {L"1.2.3", {{T::FLOAT, L"", 1.2}, {T::IDENTIFIER, L".3"}}},
        {L".5", {{T::IDENTIFIER, L".5"}}},
        {L"007", {{T::INTEGER, L"", 7}}},
        {L"2.50", {{T::FLOAT, L"", 2.5}}},
        {L"7.", {{T::FLOAT, L"", 7}}},
        {L"1e5", {{T::INTEGER, L"", 1}, {T::IDENTIFIER, L"e5"}}},
        {L"TRUE true1", {{T::IDENTIFIER, L"TRUE"}, {T::IDENTIFIER, L"true1"}}},
        {L"let true false undefined", {{T::LET, L"let"}, {T::BTRUE, L"true"}, {T::BFALSE, L"false"}, {T::UNDEFINED, L"undefined"}}},
        {L"kmMath::pi a1 my.var", {{T::IDENTIFIER, L"kmMath::pi"}, {T::IDENTIFIER, L"a1"}, {T::IDENTIFIER, L"my.var"}}},
        {L"a\nb", {{T::IDENTIFIER, L"a\nb"}}},
        {L"a\"b c", {{T::IDENTIFIER, L"a\"b"}, {T::IDENTIFIER, L"c"}}},
        {L"{x}", {{T::IDENTIFIER, L"{x}"}}},
        {L"<<= === !== >>=", {{T::SHIFT_LEFT, L"<<"}, {T::ASSIGN, L"="}, {T::EQUAL, L"=="}, {T::ASSIGN, L"="},
                              {T::NOT_EQUAL, L"!="}, {T::ASSIGN, L"="}, {T::SHIFT_RIGHT, L">>"}, {T::ASSIGN, L"="}}},
        {L"+-*/%!=!", {{T::PLUS, L"+"}, {T::MINUS, L"-"}, {T::MULTIPLY, L"*"}, {T::DIVIDE, L"/"}, {T::MODULO, L"%"},
                       {T::NOT_EQUAL, L"!="}, {T::NOT, L"!"}}},
        {L"** < > <= >= & && | ||", {{T::POWER, L"**"}, {T::LESS, L"<"}, {T::GREATER, L">"}, {T::LESS_EQUAL, L"<="},
                                     {T::GREATER_EQUAL, L">="}, {T::BIT_AND, L"&"}, {T::AND, L"&&"},
                                     {T::BIT_OR, L"|"}, {T::OR, L"||"}}},
        {L"f(a,b)[c]", {{T::IDENTIFIER, L"f"}, {T::LEFT_PAREN, L"("}, {T::IDENTIFIER, L"a"}, {T::COMMA, L","},
                        {T::IDENTIFIER, L"b"}, {T::RIGHT_PAREN, L")"}, {T::LEFT_BRACKET, L"["},
                        {T::IDENTIFIER, L"c"}, {T::RIGHT_BRACKET, L"]"}}},
        {L"\"a\\\"b\"", {{T::STRING, L"\"a\\\"b\""}}},
        {L"\"\"", {{T::STRING, L"\"\""}}},
        {L"\"ab\"+\"c d\"", {{T::STRING, L"\"ab\""}, {T::PLUS, L"+"}, {T::STRING, L"\"c d\""}}},
        {L"\"abc", {{T::INVALID, L"invalid"}}},
        {L"1 + \"abc", {{T::INTEGER, L"", 1}, {T::PLUS, L"+"}, {T::INVALID, L"invalid"}}},
        {L"１２", {{T::IDENTIFIER, L"１２"}}}, // full-width digits are word characters
        {L"\t1\t", {{T::INTEGER, L"", 1}}},
    };
    // All cases run through the same parser, so a case also fails if an earlier one, such as an
    // unclosed string, leaves something behind.
    for (const Case& c : cases) ExpectTokens(parser, c.text, c.tokens);
}

TEST(VarParserTokenizerTest, HugeDigitRunsStayFinite) {
    VarParser parser;
    // 400 nines lie beyond the largest double, about 1.8e308, yet the run must come out as one
    // FLOAT token.
    std::vector<Token> tokens = Tokenize(parser, std::wstring(400, L'9'));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].type, TokenType::FLOAT);
    // Without a decimal point this is still a FLOAT, because it exceeds the 32-bit maximum of
    // 2147483647. A double holds it exactly, so comparing with == is sound.
    tokens = Tokenize(parser, L"3000000000");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].type, TokenType::FLOAT);
    EXPECT_EQ(tokens[0].number, 3000000000.0);
}

TEST(VarParserTokenizerTest, KeywordsAndClassTests) {
    EXPECT_EQ(VarParser::GetKeywordType(L"let"), TokenType::LET);
    EXPECT_EQ(VarParser::GetKeywordType(L"undefined"), TokenType::UNDEFINED);
    // Keywords are case-sensitive; any other spelling is an ordinary identifier.
    EXPECT_EQ(VarParser::GetKeywordType(L"False"), TokenType::IDENTIFIER);

    const std::wstring operatorChars = L"!%&()*+,-/<=>[]|";
    // Starts at the null character, which find does not match against the string's terminator, so
    // it is expected not to be an operator.
    for (wchar_t c = 0; c < 0x3100; ++c) {
        EXPECT_EQ(VarParser::IsOperatorChar(c), operatorChars.find(c) != std::wstring::npos) << int(c);
    }

    // The types are written as raw enum values, so inserting or reordering a TokenType shifts
    // these ranges. For example, 13 is an operator that may also serve as a prefix, while 19 is a
    // prefix operator and does not count as an operator.
    for (int t = 0; t <= 48; ++t) {
        Token token(static_cast<TokenType>(t), std::wstring());
        const bool op = (t >= 11 && t <= 17) || (t >= 25 && t <= 37);
        EXPECT_EQ(VarParser::IsOperator(token), op) << t;
        EXPECT_EQ(VarParser::CanBePrefixOperator(token), t >= 12 && t <= 14) << t;
        EXPECT_EQ(VarParser::IsPrefixOperator(token), t >= 18 && t <= 20) << t;
        EXPECT_EQ(VarParser::IsBoolToken(token), t == 46 || t == 47) << t;
        EXPECT_EQ(VarParser::IsStringOrNumber(token), t >= 4 && t <= 6) << t;
        EXPECT_EQ(VarParser::IsContainer(token), t == 9 || t == 10) << t;
    }
}

TEST(VarParserTokenizerTest, EmptyExpressionsAreBlank) {
    VarParser parser;
    for (const wchar_t* text : {L"", L"   ", L"\t \t"}) {
        auto value = parser.Evaluate(text, true);
        EXPECT_EQ(value->type, TokenType::BLANK);
        EXPECT_EQ(value->literal, L"");
    }
    // A line feed is not blank: it forms a word, which is looked up as a name.
    EXPECT_EQ(parser.Evaluate(L"\n", false)->type, TokenType::UNDEFINED);
}

TEST(VarParserTokenizerTest, StringLiteralsCarryTheirExpandedBraces) {
    VarParser parser;
    kmr::test::FakeVarHost host(parser);
    host.variables.emplace(L"name", kmr::VNVar(L"Ann", kmr::VNVarRange::DATA));

    // Expansion is already done when NextToken returns: the literal holds the finished text, still
    // inside its quotes.
    ExpectTokens(parser, L"\"{{1+1}} and {{name}}\"", {{TokenType::STRING, L"\"2 and Ann\""}});
    // A float result is written with six decimals, whereas the integer sum above appears as plain
    // 2.
    ExpectTokens(parser, L"\"{{1.5+1}}\"", {{TokenType::STRING, L"\"2.500000\""}});

    // Joining strings drops the inner quotes and keeps one outer pair: "x=6" and "!" become
    // "x=6!".
    auto value = parser.Evaluate(L"\"x={{2*3}}\" + \"!\"", true);
    EXPECT_EQ(value->literal, L"\"x=6!\"");
}

// Records what the parser hands over for expansion.
struct RecordingHost : kmr::test::FakeVarHost {
    using FakeVarHost::FakeVarHost;
    std::vector<std::wstring> expanded;
    // Notes the text before the base class expands it, so the list shows the input and evaluation
    // still gets the real result.
    std::wstring ExpandBrackets(const std::wstring& s, bool report) override {
        expanded.push_back(s);
        return FakeVarHost::ExpandBrackets(s, report);
    }
};

TEST(VarParserTokenizerTest, OnlyLiteralsWithABraceGoToTheOwnersExpansion) {
    VarParser parser;
    RecordingHost host(parser);

    // A literal without braces keeps its text as written, backslashes and all.
    EXPECT_EQ(parser.Evaluate(L"\"plain \\\" text\" + \"{{1 + 1}} and }\" + \"{x\"", true)->literal,
              L"\"plain \\\" text2 and }{x\"");
    // The strings arrive without their quotes and in reading order. A single brace is enough to
    // send a literal here, even if, like "{x", it comes back unchanged.
    EXPECT_EQ(host.expanded, (std::vector<std::wstring>{L"{{1 + 1}} and }", L"{x"}));
}

TEST(VarParserTokenizerTest, ErrorListBelongsToTheLatestEvaluation) {
    VarParser parser;
    kmr::test::FakeVarHost host(parser);

    EXPECT_EQ(parser.Evaluate(L"nope + 1", false)->type, TokenType::INVALID);
    EXPECT_EQ(parser.GetErrors(), std::vector<std::wstring>{L"identifier: 'nope' is undefined."});

    EXPECT_EQ(parser.Evaluate(L"1 + 1", true)->number, 2);
    // Starting a new evaluation has cleared the message of the one before.
    EXPECT_TRUE(parser.GetErrors().empty());

    // The braces inside the string run a nested evaluation whose message stays in the list that
    // the outer (failing) evaluation reports.
    EXPECT_EQ(parser.Evaluate(L"\"{{inner}}\" + 1", false)->type, TokenType::INVALID);
    EXPECT_EQ(parser.GetErrors(), std::vector<std::wstring>{L"identifier: 'inner' is undefined."});

    parser.AddError(L"custom");
    parser.AddInvalidInputError();
    EXPECT_EQ(parser.GetErrors().back(), L"invalid input");
    // Adding messages by hand appends without clearing: the one about 'inner', then "custom", then
    // "invalid input".
    EXPECT_EQ(parser.GetErrors().size(), 3u);
}

TEST(VarParserTokenizerTest, AnOperatorTokenHandedOutIsTheCallersAlone) {
    VarParser parser;
    kmr::test::FakeVarHost host(parser);
    // The evaluator reuses one token per operator; what a caller does to its own must not leak
    // into later expressions.
    for (const wchar_t* text : {L"+", L"-", L"*", L"(", L")", L"==", L"&&", L","}) {
        int pos = 0;
        Calc::TokenPtr token = parser.NextToken(text, pos);
        // If this token were the evaluator's own, "+" or "(" would read as a string in the
        // expressions below.
        token->type = TokenType::STRING;
        token->literal = L"\"changed\"";
    }
    // Works out as 3 * -3 = -9, then -9 - 1 = -10, using the minus both as prefix and as infix.
    EXPECT_EQ(parser.Evaluate(L"(1 + 2) * -3 - 1", false)->number, -10);
    EXPECT_EQ(parser.Evaluate(L"1 == 1 && (2 == 2)", false)->type, TokenType::BTRUE);
    // A prefix operator does not retype the shared token: the same operator reads as infix next.
    EXPECT_EQ(parser.Evaluate(L"-1", false)->number, -1);
    EXPECT_EQ(parser.Evaluate(L"5 -1", false)->number, 4);
}

} // namespace

/*
 * Pins down the value type that expressions and variables share: how a token gets its type,
 * literal text and number, how written text becomes a token and turns back into text, and how
 * tokens compare, copy and answer typed reads. The tables stream a row's label or input into the
 * failure message, so a failing check names its row. Small helpers build shared tokens, because
 * lists and maps hold their elements by shared pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Helper.h"
#include "vars/Token.h"

using Calc::HashMapToken;
using Calc::ListToken;
using Calc::Token;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

TokenPtr Int(double x) { return std::make_shared<Token>(TokenType::INTEGER, x); }
// MakeString adds the surrounding quotes itself, so the content is passed without them: a becomes
// the literal "a".
TokenPtr Str(const wchar_t* content) { return TokenPtr(Token::MakeString(content)); }

std::shared_ptr<ListToken> List(std::initializer_list<TokenPtr> elements) {
    auto list = std::make_shared<ListToken>();
    for (const TokenPtr& e : elements) list->list.push_back(e);
    return list;
}

TEST(TokenTest, ConstructorsGiveTypeLiteralAndNumber) {
    struct Case {
        const char* what;
        // The token is held by value, so the list and map rows are sliced to the plain base. That
        // is enough here, since type, literal and number all live in the base.
        Token token;
        TokenType type;
        const wchar_t* literal;
        double number;
    };
    // Without a given type, a double picks INTEGER when it is whole and fits 32 bits, otherwise
    // FLOAT: -3.0 is an integer, 2.5 and 4294967296.0 are floats. With INTEGER given, the fraction
    // is cut toward zero, so 7.9 gives 7 and -7.9 gives -7, unless the value is out of range;
    // -2147483648 is the last one that still fits below.
    const Case cases[] = {
        {"default", Token(), TokenType::UNDEFINED, L"undefined", 0},
        {"true", *Token::InitTrue(), TokenType::BTRUE, L"true", 0},
        {"false", *Token::InitFalse(), TokenType::BFALSE, L"false", 0},
        {"bool", Token(true), TokenType::BTRUE, L"true", 0},
        {"blank", *Token::InitBlank(), TokenType::BLANK, L"", 0},
        {"invalid", *Token::InitInvalid(), TokenType::INVALID, L"invalid", 0},
        {"whole double", Token(-3.0), TokenType::INTEGER, L"", -3},
        {"fractional double", Token(2.5), TokenType::FLOAT, L"", 2.5},
        {"typed integer truncates", Token(TokenType::INTEGER, 7.9), TokenType::INTEGER, L"", 7},
        {"typed negative truncates toward zero", Token(TokenType::INTEGER, -7.9), TokenType::INTEGER, L"", -7},
        {"typed float keeps whole value", Token(TokenType::FLOAT, 2.0), TokenType::FLOAT, L"", 2},
        // A whole number beyond 32 bits stays a FLOAT instead of wrapping.
        {"whole double beyond int", Token(4294967296.0), TokenType::FLOAT, L"", 4294967296.0},
        {"typed integer beyond int", Token(TokenType::INTEGER, 2147483648.0), TokenType::FLOAT, L"", 2147483648.0},
        {"typed integer at int min", Token(TokenType::INTEGER, -2147483648.0), TokenType::INTEGER, L"", -2147483648.0},
        // Made from type and text, the number is zero, not indeterminate.
        {"type and text", Token(TokenType::IDENTIFIER, std::wstring(L"abc")), TokenType::IDENTIFIER, L"abc", 0},
        {"string", *Token::MakeString(L"a\"b"), TokenType::STRING, L"\"a\"b\"", 0},
        {"list", ListToken(), TokenType::LIST, L"LIST", 0},
        {"map", HashMapToken(), TokenType::HASH_MAP, L"HASH_MAP", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.token.type, c.type) << c.what;
        EXPECT_EQ(c.token.literal, c.literal) << c.what;
        EXPECT_EQ(c.token.number, c.number) << c.what;
    }
    // NaN and infinity have no integer value, so they must end up as FLOAT even where INTEGER was
    // asked for.
    EXPECT_EQ(Token(std::nan("")).type, TokenType::FLOAT);
    EXPECT_EQ(Token(TokenType::INTEGER, std::numeric_limits<double>::infinity()).type, TokenType::FLOAT);
}

TEST(TokenTest, Str2TokenReadsWrittenValues) {
    struct Case {
        const wchar_t* text;
        TokenType type;
        const wchar_t* literal;
        double number;
    };
    // Blanks, a byte order mark and a carriage return around the value are dropped, while blanks
    // inside quotes stay. Eight digits are accepted and nine refused. Numbers pass through single
    // precision: 0.1 comes back as the float nearest to it, widened to double, and 16777217 falls
    // to 16777216 because floats above 2 to the 24th are two apart. A lone quote is no string, as
    // it cannot both open and close one.
    const Case cases[] = {
        {L"", TokenType::BLANK, L"", 0},
        {L" \t ", TokenType::BLANK, L"", 0},
        {L"  12  ", TokenType::INTEGER, L"", 12},
        {L"\uFEFF12\r", TokenType::INTEGER, L"", 12},
        {L"-5", TokenType::INTEGER, L"", -5},
        {L"+5", TokenType::INTEGER, L"", 5},
        {L"5.", TokenType::INTEGER, L"", 5},
        {L"1.5", TokenType::FLOAT, L"", 1.5},
        {L"0.1", TokenType::FLOAT, L"", static_cast<double>(0.1f)},
        {L"12345678", TokenType::INTEGER, L"", 12345678},
        {L"16777217", TokenType::INTEGER, L"", 16777216}, // single precision
        {L".5", TokenType::INVALID, L"invalid", 0},
        {L"123456789", TokenType::INVALID, L"invalid", 0},
        {L"1e5", TokenType::INVALID, L"invalid", 0},
        {L"TRUE", TokenType::INVALID, L"invalid", 0},
        {L"true", TokenType::BTRUE, L"true", 0},
        {L"false", TokenType::BFALSE, L"false", 0},
        {L"undefined", TokenType::UNDEFINED, L"undefined", 0},
        {L"\"abc\"", TokenType::STRING, L"\"abc\"", 0},
        {L" \"a b\" ", TokenType::STRING, L"\"a b\"", 0},
        {L"\"", TokenType::INVALID, L"invalid", 0},
        {L"\"abc", TokenType::INVALID, L"invalid", 0},
    };
    for (const Case& c : cases) {
        auto token = Token::Str2Token(c.text);
        EXPECT_EQ(token->type, c.type) << NHelper::WStringToUtf8(c.text);
        EXPECT_EQ(token->literal, c.literal) << NHelper::WStringToUtf8(c.text);
        // A token that is not a number is judged by type and literal alone.
        if (token->IsNumber()) {
            EXPECT_EQ(token->number, c.number) << NHelper::WStringToUtf8(c.text);
        }
    }
}

TEST(TokenTest, ToStringAndQuotedForm) {
    struct Case {
        const char* what;
        Token token;
        const wchar_t* text;
        const wchar_t* quoted;
    };
    // ToString drops a string's quotes and resolves the escaped quote inside; ToStringQuoted puts
    // the outer quotes back but not the backslash. The quoted form is what tells an empty string,
    // two quotes, from a blank, which prints as nothing. Floats print with six decimals.
    const Case cases[] = {
        {"float", Token(0.5), L"0.500000", L"0.500000"},
        {"negative integer", Token(-12.0), L"-12", L"-12"},
        {"escaped quote", Token(TokenType::STRING, std::wstring(L"\"a\\\"b\"")), L"a\"b", L"\"a\"b\""},
        {"empty string", *Token::MakeString(L""), L"", L"\"\""},
        {"blank", *Token::InitBlank(), L"", L""},
        {"true", Token(true), L"true", L"true"},
        {"undefined", Token(), L"undefined", L"undefined"},
        {"list", ListToken(), L"LIST", L"LIST"},
        {"map", HashMapToken(), L"HASH_MAP", L"HASH_MAP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.token.ToString(), c.text) << c.what;
        EXPECT_EQ(c.token.ToStringQuoted(), c.quoted) << c.what;
    }
}

// The types are written as plain numbers on purpose: saved variables store the type as a number,
// so renumbering the enumeration would change the meaning of existing data. Numbers without a name
// of their own give "other".
TEST(TokenTest, TypeNames) {
    struct Case {
        int type;
        const wchar_t* name;
    };
    const Case cases[] = {{0, L"UNDEFINED"}, {1, L"INVALID"},  {2, L"BLANK"},   {3, L"OBJECT"},
                          {4, L"NUMBER (INTEGER)"}, {5, L"NUMBER (FLOAT)"}, {6, L"STRING"},
                          {7, L"IDENTIFIER"}, {8, L"other"}, {9, L"LIST"}, {10, L"HASH_MAP"},
                          {12, L"other"}, {38, L"other"}, {46, L"BTRUE"}, {47, L"BFALSE"},
                          {100, L"other"}};
    for (const Case& c : cases) EXPECT_EQ(Token::GetTypeString(static_cast<TokenType>(c.type)), c.name) << c.type;
}

TEST(TokenTest, EqualsComparesKindAndContent) {
    // Builds a map in the order the entries are given, so that one row can fill two maps in
    // opposite orders and still expect them to be equal.
    auto mapOf = [](std::initializer_list<std::pair<const wchar_t*, TokenPtr>> entries) {
        auto map = std::make_shared<HashMapToken>();
        for (const auto& [key, value] : entries) map->map.emplace(key, value);
        return map;
    };
    struct Case {
        const char* what;
        TokenPtr a, b;
        bool equal;
    };
    // Equals is stricter than the expression operator ==: integer 1 and float 1.0 differ here,
    // while the expression 1 == 1.0 is true. It also looks inside containers, where the operator
    // sees only their literal. A list and a map are compared from both sides, because each side
    // runs its own type's comparison.
    const Case cases[] = {
        {"undefined", std::make_shared<Token>(), std::make_shared<Token>(), true},
        {"true and false", TokenPtr(Token::InitTrue()), TokenPtr(Token::InitFalse()), false},
        {"integer and float", Int(1), std::make_shared<Token>(TokenType::FLOAT, 1.0), false},
        {"equal integers", Int(4), Int(4), true},
        {"NaN", std::make_shared<Token>(std::nan("")), std::make_shared<Token>(std::nan("")), false},
        {"strings", Str(L"a"), Str(L"a"), true},
        {"string and number", Str(L"1"), Int(1), false},
        {"empty lists", List({}), List({}), true},
        {"order matters", List({Int(1), Int(2)}), List({Int(2), Int(1)}), false},
        {"nested lists", List({List({Int(1)})}), List({List({Int(1)})}), true},
        {"length differs", List({Int(1)}), List({Int(1), Int(1)}), false},
        {"maps any order", mapOf({{L"a", Int(1)}, {L"b", Str(L"x")}}), mapOf({{L"b", Str(L"x")}, {L"a", Int(1)}}), true},
        {"map value differs", mapOf({{L"a", Int(1)}}), mapOf({{L"a", Int(2)}}), false},
        {"map key differs", mapOf({{L"a", Int(1)}}), mapOf({{L"b", Int(1)}}), false},
        {"list and map", List({}), mapOf({}), false},
        {"map and list", mapOf({}), List({}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a->Equals(*c.b), c.equal) << c.what;

    // Going by type, true and false are two different types, yet they count as the same kind here;
    // integer and float do not.
    EXPECT_TRUE(Token(true).HasSameType(Token(false)));
    EXPECT_FALSE(Token(1.0).HasSameType(Token(1.5)));
}

// A clone has to copy every level. The list holds a map, and the test changes the map inside the
// clone: a copy of the outer list alone would still share that map, and the change would show in
// the original.
TEST(TokenTest, CloneCopiesContainersDeeply) {
    auto inner = std::make_shared<HashMapToken>();
    inner->map.emplace(L"k", Int(1));
    auto list = List({inner, Str(L"s")});

    TokenPtr copy(list->Clone());
    // Equality is checked before the casts below, which rely on the clone having the same
    // container types as the original.
    ASSERT_TRUE(copy->Equals(*list));
    auto& copiedMap = static_cast<HashMapToken&>(*static_cast<ListToken&>(*copy).list[0]);
    // Replacing an entry and adding one are separate checks: the first would show in a shared map
    // as a changed value, the second as a size of 2.
    copiedMap.map[L"k"] = Int(2);
    copiedMap.map.emplace(L"new", Int(3));

    EXPECT_EQ(inner->map.size(), 1u);
    EXPECT_EQ(inner->map.at(L"k")->number, 1);
    EXPECT_FALSE(copy->Equals(*list));
    // Plain elements are copied too, so the string in the clone is a different object with the
    // same content.
    EXPECT_NE(static_cast<ListToken&>(*copy).list[1].get(), list->list[1].get());
}

// A typed read never converts. The string "3" reads as number 0, and the float 2.5 reads as
// integer 0 rather than 2, so a caller that needs to tell a real zero from a mismatch has to look
// at the type first.
TEST(TokenTest, TypedReadsOfTheWrongKindGiveZero) {
    EXPECT_EQ(Token(2.5).GetNumber(), 2.5);
    EXPECT_EQ(Token(-7.0).GetInteger(), -7);
    EXPECT_EQ(Token::MakeString(L"3")->GetNumber(), 0);
    EXPECT_EQ(Token(2.5).GetInteger(), 0);
    EXPECT_EQ(Token(true).GetInteger(), 0);
}

} // namespace

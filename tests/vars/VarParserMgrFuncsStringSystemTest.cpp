/*
 * Checks the string functions and the kmSystem members by evaluating expressions and comparing the
 * resulting tokens. Tables of cases cover cutting, counting and converting text, with numeric
 * results checked separately by kind and value. Another test puts strings that look like code into
 * variables and counts the calls of a probe function, to show that a computed string is never run
 * as an expression. The last one changes the core variables and the injected window and pause
 * sources, and expects the next evaluation to follow them.
 */
#include <string>

#include "BuiltinTestFixture.h"
#include "runtime/CoreVars.h"

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

class StringSystemTest : public kmr::test::BuiltinTest {
protected:
    // Stores the token directly in the fixture's table, so its text is not parsed or expanded on
    // the way in. A second Put under the same name replaces the first.
    void Put(const std::wstring& name, TokenPtr value) {
        kmr::VNVar var;
        var.range = kmr::VNVarRange::GLOBAL;
        var.value = std::move(value);
        vars[name] = var;
    }
};

// An empty result skips the literal check; the tables use that for expressions whose result is a
// number.
struct StringCase {
    const wchar_t* expression;
    const wchar_t* result; // the value's literal; "invalid" for a bad call
};

// kmSubstring takes a start and a length. Starting right behind the last character is allowed for
// length 0, while reaching past the end is refused and not shortened. A written \n counts as one
// character when cutting, so in a\nb the character at 2 is b; asking for (3, 1) there gives an
// empty string, where the same call on "xyz" is refused. kmRemoveSuffix takes a count or a text,
// and a text that is not the actual ending is refused.
TEST_F(StringSystemTest, StringFunctionsCutCountAndConvert) {
    // kmNumberToString writes six decimals unless told otherwise and cuts instead of rounding:
    // 2.999 with one decimal is 2.9. With no decimals 2.9999999 still gives 3, because in single
    // precision it already is 3. kmStringToNumber refuses a leading point, an exponent and nine
    // digits. kmStringRemoveFormat drops everything from an unclosed "<" on, while a lone ">"
    // stays.
    const StringCase cases[] = {
        {L"kmSubstring(\"xyz\", 1, 2)", L"\"yz\""},
        {L"kmSubstring(\"xyz\", 3, 0)", L"\"\""},
        {L"kmSubstring(\"xyz\", 2, 1)", L"\"z\""},
        {L"kmSubstring(\"xyz\", 3, 1)", L"invalid"},
        {L"kmSubstring(\"xyz\", 0, 4)", L"invalid"},
        {L"kmSubstring(\"xyz\", -1, 1)", L"invalid"},
        {L"kmSubstring(\"xyz\", 1)", L"invalid"},
        {L"kmSubstring(\"a\\nb\", 1, 1)", L"\"\\n\""},
        {L"kmSubstring(\"a\\nb\", 2, 1)", L"\"b\""},
        {L"kmSubstring(\"a\\nb\", 3, 1)", L"\"\""},
        {L"kmRemoveSuffix(\"xyz\", 1)", L"\"xy\""},
        {L"kmRemoveSuffix(\"xyz\", 3)", L"\"\""},
        {L"kmRemoveSuffix(\"xyz\", 4)", L"invalid"},
        {L"kmRemoveSuffix(\"xyz\", -1)", L"invalid"},
        {L"kmRemoveSuffix(\"xyz\", \"yz\")", L"\"x\""},
        {L"kmRemoveSuffix(\"xyz\", \"az\")", L"invalid"},
        {L"kmRemoveSuffix(\"xyz\", \"wxyz\")", L"invalid"},
        {L"kmRemoveSuffix(\"xyz\", \"\")", L"\"xyz\""},
        {L"kmRemoveSuffix(\"a\\nb\", 1)", L"\"a\\n\""},
        {L"kmNumberToString(5)", L"\"5.000000\""},
        {L"kmNumberToString(2.5, 0)", L"\"2\""},
        {L"kmNumberToString(2.5, 2)", L"\"2.50\""},
        {L"kmNumberToString(2.5, 8)", L"\"2.50000000\""},
        {L"kmNumberToString(2.999, 1)", L"\"2.9\""},
        {L"kmNumberToString(2.9999999, 0)", L"\"3\""},
        {L"kmNumberToString(0 - 0.5, 1)", L"\"-0.5\""},
        {L"kmNumberToString(1.25, 3)", L"\"1.250\""},
        {L"kmNumberToString(1, -1)", L"invalid"},
        {L"kmNumberToString(\"1\")", L"invalid"},
        {L"kmStringToNumber(\"42\")", L""},
        {L"kmStringToNumber(\".5\")", L"invalid"},
        {L"kmStringToNumber(\"1e3\")", L"invalid"},
        {L"kmStringToNumber(\"123456789\")", L"invalid"},
        {L"kmSubstringCount(\"aaa\", \"aa\")", L""},
        {L"kmSubstringCount(\"\", \"\")", L""},
        {L"kmSubstringCount(\"xyz\", \"\")", L"invalid"},
        {L"kmSubstringCount(\"a\", \"abc\")", L""},
        {L"kmStringRemoveFormat(\"<b>word</b>\")", L"\"word\""},
        {L"kmStringRemoveFormat(\"a<b\")", L"\"a\""},
        {L"kmStringRemoveFormat(\"a>b\")", L"\"a>b\""},
        {L"kmStringRemoveFormat(1)", L"invalid"},
    };
    for (const auto& c : cases) {
        const TokenPtr t = Eval(c.expression);
        if (*c.result) {
            EXPECT_EQ(t->literal, c.result) << c.expression;
        }
        // The literal "invalid" alone would also fit an expression that failed to parse, so the
        // argument error is asked for as well.
        if (std::wstring(c.result) == L"invalid") {
            EXPECT_TRUE(HasError(L"invalid input")) << c.expression;
        }
    }
}

TEST_F(StringSystemTest, NumbersFromStringsKeepTheirKind) {
    struct NumberCase {
        const wchar_t* expression;
        TokenType type;
        double value;
    };
    // Matches may overlap: "aa" is found in "aaa" at 0 and at 1, which makes 2. A search text
    // longer than the string gives 0 and no error.
    const NumberCase cases[] = {
        {L"kmStringToNumber(\"42\")", TokenType::INTEGER, 42},
        {L"kmStringToNumber(\"4.5\")", TokenType::FLOAT, 4.5},
        {L"kmStringToNumber(\"-12\")", TokenType::INTEGER, -12},
        {L"kmSubstringCount(\"aaa\", \"aa\")", TokenType::INTEGER, 2},
        {L"kmSubstringCount(\"\", \"x\")", TokenType::INTEGER, 0},
        {L"kmSubstringCount(\"a\", \"abc\")", TokenType::INTEGER, 0},
    };
    for (const auto& c : cases) {
        const TokenPtr t = Eval(c.expression);
        EXPECT_EQ(t->type, c.type) << c.expression;
        EXPECT_EQ(t->number, c.value) << c.expression;
    }
}

// Computed text is data: re-checking it must not run expressions that the data holds.
TEST_F(StringSystemTest, ComputedStringsNeverRunWhatTheirDataHolds) {
    // The count is the proof, since the returned text alone would not show a call whose result was
    // thrown away. The probe holds this variable by reference, so it must not be called after the
    // test ends.
    int probeCalls = 0;
    kmr::CVarParserMgr::GetInstance().RegisterFunction(L"kmProbe", [&](const TokenList&, Calc::VarParser&) {
        ++probeCalls;
        return TokenPtr(Token::MakeString(L"ran"));
    });
    Put(L"braces", Token::MakeString(L"x{{kmProbe()}}"));
    EXPECT_EQ(Eval(L"kmStringRemoveFormat(braces)")->literal, L"\"x{{kmProbe()}}\"");
    // The cut leaves an opening "{{" without its end, which also has to pass as plain text.
    EXPECT_EQ(Eval(L"kmSubstring(braces, 0, 3)")->literal, L"\"x{{\"");

    // A quote inside the data would otherwise close the literal and let the rest run.
    Put(L"quoted", Token::MakeString(L"a\" + kmProbe() + \"b"));
    log.Clear();
    // Put between quotes, the data reads "a" + kmProbe() + "b", which would be a valid expression
    // with a call in it. It is checked as one string instead, found to be broken and replaced by
    // an empty one.
    EXPECT_EQ(Eval(L"kmRemoveSuffix(quoted, \"\")")->literal, L"\"\"");
    EXPECT_TRUE(log.Contains(L"\"a\" + kmProbe() + \"b\" is an invalid string. returning empty string."));
    EXPECT_EQ(probeCalls, 0);
}

TEST_F(StringSystemTest, SystemMembersReportTheCurrentValues) {
    // The reference leads to shared state, so what is assigned through it below is what the
    // kmSystem members read. The two checks that follow look at the values before this test
    // changes them, and the call with true is repeated at the end.
    auto& core = kmr::CoreHelper::CoreVars(true);
    EXPECT_EQ(Eval(L"kmSystem::WindowMode()")->GetInteger(), 1);
    EXPECT_EQ(Eval(L"kmSystem::InputType()")->GetInteger(), 0);
    core.windowMode = 3;
    core.inputType = 2;
    core.viewportSize = CoreMath::Vector2<int>(640, 480);
    kmr::SetWindowSizeSource([] { return std::pair{1280, 720}; });
    int pauseOwner = -1;
    // The source reads the local variable by reference, so assigning pauseOwner later changes the
    // next answer without setting a new source.
    kmr::SetPauseOwnerSource([&] { return pauseOwner; });

    const StringCase cases[] = {
        {L"kmSystem::WindowMode()", L""},
        {L"kmSystem::IsFixedWindowSize()", L"false"},
        {L"kmSystem::IsRunForever()", L"false"},
        {L"kmSystem::IsDesktop()", L"true"},
        {L"kmSystem::IsPausingLowerScripts()", L"false"},
    };
    for (const auto& c : cases) {
        if (*c.result) {
            EXPECT_EQ(Eval(c.expression)->literal, c.result) << c.expression;
        }
    }
    EXPECT_EQ(Eval(L"kmSystem::WindowMode()")->GetInteger(), 3);
    EXPECT_EQ(Eval(L"kmSystem::InputType()")->GetInteger(), 2);
    EXPECT_EQ(Eval(L"kmSystem::ViewportSize()[0]")->GetInteger(), 640);
    EXPECT_EQ(Eval(L"kmSystem::ViewportSize()[1]")->GetInteger(), 480);
    EXPECT_EQ(Eval(L"kmSystem::WindowSize()[0]")->GetInteger(), 1280);
    EXPECT_EQ(Eval(L"kmSystem::WindowSize()[1]")->GetInteger(), 720);
    // 0 is an owner like any other and -1 stands for none, so a test for non-zero would get both
    // wrong.
    pauseOwner = 0;
    EXPECT_EQ(Eval(L"kmSystem::IsPausingLowerScripts()")->literal, L"true");

    // The members take no arguments, and a surplus one is an error even where the value would not
    // depend on it.
    for (const wchar_t* expression : {L"kmSystem::IsDesktop(1)", L"kmSystem::WindowSize(0)"}) {
        EXPECT_EQ(Eval(expression)->type, TokenType::INVALID) << expression;
        EXPECT_TRUE(HasError(L"invalid input")) << expression;
    }
    kmr::CoreHelper::CoreVars(true);
}

} // namespace

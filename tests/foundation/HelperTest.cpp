/*
 * Pins down the helpers for text, tokens, colours, encodings and run-time formats with tables of
 * inputs and expected results, looping over each table and labelling failures with the input.
 * Where a failure should be reported, the test redirects the message into a local stream or list,
 * makes the call and then searches the collected text. Token checks and colour reading work on a
 * view that points into a vector owned by the test. The user variable checks depend on a lookup
 * and a debug sink set from outside, which their test installs first and removes at the end.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <wctype.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/Helper.h"
#include "platform/diag.h"
#include "platform/os.h"

namespace {

// The view is made from the vector's own data pointer, so the vector must stay alive and unchanged
// for as long as the view is used.
NHelper::TokenView View(const std::vector<std::wstring>& tokens) {
    return {tokens.data(), static_cast<int>(tokens.size())};
}

TEST(HelperTest, IsNumberString) {
    struct Case { const wchar_t* in; bool expected; };
    // The rows fix this form: an optional sign, one to eight digits, then optionally a point with
    // any number of digits. So 12345678.123456789 passes with nine decimals, while 123456789 fails
    // with nine whole digits and .5 fails for having none.
    const Case cases[] = {
        {L"5", true}, {L"-12", true}, {L"+3.", true}, {L"5.", true}, {L"0", true},
        {L"12345678", true}, {L"12345678.125", true}, {L"12345678.123456789", true}, {L"-0", true},
        {L"", false}, {L"-", false}, {L"+", false}, {L".5", false}, {L"-.5", false}, {L"1.2.3", false},
        {L"123456789", false}, {L"123456789.5", false}, {L"1e5", false}, {L"1,5", false},
        {L" 5", false}, {L"5 ", false}, {L"--5", false}, {L"\u0665", false}, // Arabic-Indic five
    };
    for (const auto& c : cases) EXPECT_EQ(NHelper::IsNumberString(c.in), c.expected) << c.in;
}

TEST(HelperTest, CharacterAndTextTests) {
    struct Case { const wchar_t* in; bool percent; bool boolean; bool isTrue; bool point; bool zero; bool two; };
    // A percent is a number as IsNumberString accepts it, directly followed by the sign: -2.5%
    // passes, while ".5%", "5 %" and a lone "%" fail. The zero and two columns look at the last
    // character only, so wait0 counts but 50% does not. Booleans are case-sensitive.
    const Case cases[] = {
        {L"50%", true, false, false, false, false, false},
        {L"wait0", false, false, false, false, true, false},
        {L"-2.5%", true, false, false, true, false, false},
        {L"%", false, false, false, false, false, false},
        {L"5 %", false, false, false, false, false, false},
        {L".5%", false, false, false, true, false, false},
        {L"true", false, true, true, false, false, false},
        {L"false", false, true, false, false, false, false},
        {L"True", false, false, false, false, false, false},
        {L"move2", false, false, false, false, false, true},
        {L"", false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NHelper::IsPercentString(c.in), c.percent) << c.in;
        EXPECT_EQ(NHelper::IsBoolString(c.in), c.boolean) << c.in;
        EXPECT_EQ(NHelper::IsTrueString(c.in), c.isTrue) << c.in;
        EXPECT_EQ(NHelper::ContainsPoint(c.in), c.point) << c.in;
        EXPECT_EQ(NHelper::EndsWithDigitZero(c.in), c.zero) << c.in;
        EXPECT_EQ(NHelper::EndsWithDigitTwo(c.in), c.two) << c.in;
    }
}

TEST(HelperTest, BlankCharactersDoNotDependOnTheProcessLocale) {
    struct Case { wchar_t c; bool blank; };
    // Line breaks are deliberately not blank, although the C library classes them as white space;
    // the vertical tab and the wide Unicode spaces are. The byte-order mark is not blank either,
    // so trimming has to handle it separately.
    const Case cases[] = {
        {L' ', true}, {L'\t', true}, {L'\v', true}, {L'\u3000', true}, {L'\u2003', true},
        {L'\n', false}, {L'\f', false}, {L'\r', false}, {L'a', false}, {L'\0', false}, {L'\uFEFF', false},
    };
    for (const auto& c : cases) EXPECT_EQ(NHelper::IsBlankChar(c.c), c.blank) << static_cast<int>(c.c);
    EXPECT_EQ(NHelper::FirstNonBlankChar(L" \t x y"), L'x');
    // L'\0' means that nothing but blanks was found, the same answer as for empty text.
    EXPECT_EQ(NHelper::FirstNonBlankChar(L" \t "), L'\0');
    EXPECT_EQ(NHelper::FirstNonBlankChar(L""), L'\0');
    EXPECT_EQ(NHelper::FirstNonBlankChar(L" \n"), L'\n');
    // Letters beyond ASCII are lowered as well, though this test sets no process locale.
    EXPECT_EQ(NHelper::ToLowerString(L"ABC \u00C9\u0394 xyz"), L"abc \u00E9\u03B4 xyz");
}

TEST(HelperTest, AsciiBlanksAreTheLocalesBlanks) {
    // ASCII is answered without the locale's table; it must agree with it on every character.
    const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // iswspace_l must not be called with a null locale, so the test stops here if the system has
    // no C.UTF-8.
    ASSERT_TRUE(locale);
    for (wchar_t c = 0; c < 0x80; ++c) {
        // These three are white space to iswspace_l but not to IsBlankChar, the one intended
        // difference between them.
        const bool line_break = c == L'\n' || c == L'\f' || c == L'\r';
        EXPECT_EQ(NHelper::IsBlankChar(c), !line_break && iswspace_l(static_cast<wint_t>(c), locale) != 0)
            << static_cast<int>(c);
    }
    freelocale(locale);
}

TEST(HelperTest, StringListChecks) {
    using List = std::vector<std::wstring>;
    // An empty list passes, as no entry breaks the rule; callers that need at least one entry must
    // check that themselves.
    EXPECT_TRUE(NHelper::CheckStringsAreNumbers({}));
    EXPECT_TRUE(NHelper::CheckStringsAreNumbers(List{L"1", L"-2.5", L"+3"}));
    EXPECT_FALSE(NHelper::CheckStringsAreNumbers(List{L"1", L"x"}));
    EXPECT_TRUE(NHelper::CheckStringsAreQuoted({}));
    EXPECT_TRUE(NHelper::CheckStringsAreQuoted(List{L"\"a\"", L"\""})); // a lone quote counts here
    EXPECT_FALSE(NHelper::CheckStringsAreQuoted(List{L"\"a\"", L""}));
    EXPECT_FALSE(NHelper::CheckStringsAreQuoted(List{L"\"a"}));
    // The index counts from 0 and the first hit wins, so the later 4 does not matter. Without a
    // number the answer is -1.
    EXPECT_EQ(NHelper::IndexOfFirstNumber(List{L"a", L"b", L"3", L"4"}), 2);
    EXPECT_EQ(NHelper::IndexOfFirstNumber(List{L"a", L".5"}), -1);
    EXPECT_EQ(NHelper::IndexOfFirstNumber({}), -1);
}

TEST(HelperTest, TokenChecks) {
    const std::vector<std::wstring> tokens = {L"cmd", L"12", L"-0", L"+3", L"50%", L"true", L"\"q\"", L"\"", L"x"};
    const auto view = View(tokens);
    // Holds positions in tokens, which run from 0 to 8, and one expected answer per check. An
    // index outside that range makes every check false, even next to a good one: {1, 9} fails
    // although token 1 is the number 12. An empty index list passes them all.
    struct Case { std::vector<int> indices; bool numbers, nonNegative, percents, bools, quoted; };
    const Case cases[] = {
        {{}, true, true, true, true, true},
        {{1, 3}, true, true, false, false, false},
        {{1, 2}, true, false, false, false, false},        // -0 is no non-negative number
        {{4}, false, false, true, false, false},
        {{5}, false, false, false, true, false},
        {{6}, false, false, false, false, true},
        {{7}, false, false, false, false, false},           // a lone quote is no quoted token
        {{1, 9}, false, false, false, false, false},       // index 9 is past the last token
        {{1, 100}, false, false, false, false, false},
        {{-1}, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.indices);
        EXPECT_EQ(NHelper::CheckTokensAreNumbers(view, c.indices), c.numbers) << label;
        EXPECT_EQ(NHelper::CheckTokensAreNonNegativeNumbers(view, c.indices), c.nonNegative) << label;
        EXPECT_EQ(NHelper::CheckTokensArePercents(view, c.indices), c.percents) << label;
        EXPECT_EQ(NHelper::CheckTokensAreBools(view, c.indices), c.bools) << label;
        EXPECT_EQ(NHelper::CheckTokensAreQuoted(view, c.indices), c.quoted) << label;
    }
}

// Gives each kind a name of its own and answers Missing for any other name, so the checks below
// can be driven through all five kinds.
NHelper::UserVarKind FakeUserVars(const std::wstring& name) {
    if (name == L"count") return NHelper::UserVarKind::Number;
    if (name == L"title") return NHelper::UserVarKind::String;
    if (name == L"empty") return NHelper::UserVarKind::NoValue;
    if (name == L"flag") return NHelper::UserVarKind::Other;
    return NHelper::UserVarKind::Missing;
}

TEST(HelperTest, UserVariableChecks) {
    std::vector<std::string> reports;
    // The sink keeps a reference to the local list, so it has to be removed before this function
    // returns.
    kmr::platform::os::setDebugOutputSink([&](std::string_view text) { reports.emplace_back(text); });
    NHelper::SetUserVarKindLookup(&FakeUserVars);
    using List = std::vector<std::wstring>;
    struct Case { List names; bool numbers, strings; };
    const Case cases[] = {
        {{}, true, true},
        {{L"count"}, true, false},
        {{L"title"}, false, true},
        {{L"count", L"title"}, false, false},
        {{L"flag"}, false, false},
        {{L"unknown"}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NHelper::CheckVarsAreNumbers(c.names), c.numbers) << ::testing::PrintToString(c.names);
        EXPECT_EQ(NHelper::CheckVarsAreStrings(c.names), c.strings) << ::testing::PrintToString(c.names);
    }
    // A wrong kind or an unknown name is an ordinary "no" and produces no report.
    EXPECT_TRUE(reports.empty());
    // A variable that exists without a value is different: the check still answers false, but also
    // reports one failed check through the debug sink.
    EXPECT_FALSE(NHelper::CheckVarsAreNumbers({L"count", L"empty"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("FAILED CHECK: iter->second.value"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("FUNCTION:CheckVarsAreNumbers"), std::string::npos) << reports[0];

    // Takes out both hooks so that later tests do not run with the fake names or write into a list
    // that is gone.
    NHelper::SetUserVarKindLookup(nullptr);
    kmr::platform::os::setDebugOutputSink(nullptr);
    // With no lookup installed, even the name that counted as a number above is refused.
    EXPECT_FALSE(NHelper::CheckVarsAreNumbers({L"count"}));
}

TEST(HelperTest, GetColourArg) {
    struct Case {
        std::vector<std::wstring> tokens;
        int index;
        // True when no colour could be read; the colour is then white, so a caller has to look at
        // this flag to tell a failure from a real white.
        bool missing;
        CoreMath::Colour colour;
        // Tells which form was tried, not whether it worked: #GGGGGG is missing and still true,
        // while the short #FFF falls through to the component form and gives false.
        bool hashForm;
    };
    const CoreMath::Colour white = kColourWhite;
    // The hash form takes six digits, or eight with alpha, and alpha is 255 when absent. Reading
    // #12GGGG stops after 12, and that number 0x12 lands in the lowest component, so blue becomes
    // 18. The component form needs three numbers from the index on; a fourth token that is missing
    // or no number leaves alpha at 255.
    const Case cases[] = {
        {{L"cmd", L"#FF8000"}, 1, false, {255, 128, 0, 255}, true},
        {{L"cmd", L"#ff800080"}, 1, false, {255, 128, 0, 128}, true},
        {{L"cmd", L"#GGGGGG"}, 1, true, white, true},
        {{L"cmd", L"#12GGGG"}, 1, false, {0, 0, 0x12, 255}, true}, // digits as far as they go
        {{L"cmd", L"#-12345"}, 1, true, white, true},
        {{L"cmd", L"#FFF"}, 1, true, white, false},                // too short: component form, not numbers
        {{L"cmd", L"10", L"20", L"30"}, 1, false, {10, 20, 30, 255}, false},
        {{L"cmd", L"10", L"20", L"30", L"40"}, 1, false, {10, 20, 30, 40}, false},
        {{L"cmd", L"10", L"20", L"30", L"x"}, 1, false, {10, 20, 30, 255}, false},
        {{L"cmd", L"10", L"20"}, 1, true, white, false},
        {{L"cmd", L"300", L"-5", L"7.9"}, 1, false, {300, -5, 7, 255}, false}, // not limited, fraction cut
        {{L"cmd", L"10", L"x", L"30"}, 1, true, white, false},
        {{L"cmd"}, 1, true, white, false},
        {{L"cmd"}, 5, true, white, false},
    };
    for (const auto& c : cases) {
        const auto result = NHelper::GetColourArg(View(c.tokens), c.index);
        // back() needs a non-empty vector, which holds because each row carries at least cmd.
        const std::string label = NHelper::WStringToUtf8(c.tokens.back());
        EXPECT_EQ(result.missing, c.missing) << label;
        EXPECT_EQ(result.colour, c.colour) << label << " " << result.colour.r << "," << result.colour.g << ","
                                           << result.colour.b << "," << result.colour.a;
        EXPECT_EQ(result.hashForm, c.hashForm) << label;
    }
}

TEST(HelperTest, GetRGBFromTokens) {
    struct Case { std::vector<std::wstring> tokens; int r, g, b; };
    // One token is read as a hash colour, and exactly three as numbers with the fraction cut:
    // #FF8001 gives 255, 128, 1 and 1.9 gives 1. Other counts or a non-number give 0, 0, 0, which
    // looks the same as black because the result has no failure flag.
    const Case cases[] = {
        {{L"#FF8001"}, 255, 128, 1},
        {{L"#GGGGGG"}, 0, 0, 0},
        {{L""}, 0, 0, 0},
        {{}, 0, 0, 0},
        {{L"1", L"2", L"3"}, 1, 2, 3},
        {{L"1.9", L"2", L"-3"}, 1, 2, -3},
        {{L"1", L"2"}, 0, 0, 0},
        {{L"1", L"2", L"3", L"4"}, 0, 0, 0},
        {{L"1", L"a", L"3"}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto rgb = NHelper::GetRGBFromTokens(c.tokens);
        EXPECT_EQ(rgb.red, c.r);
        EXPECT_EQ(rgb.green, c.g);
        EXPECT_EQ(rgb.blue, c.b);
    }
}

TEST(HelperTest, NumberConversions) {
    struct PercentCase { const wchar_t* in; float expected; };
    // Text that is not a number followed by a percent sign yields 0 without any other sign of
    // failure; even a plain 50 does.
    const PercentCase percents[] = {{L"50%", 50.0f}, {L"12.5%", 12.5f}, {L"-2.5%", -2.5f}, {L"+3%", 3.0f},
                                    {L"5.%", 5.0f}, {L"abc", 0.0f}, {L"%", 0.0f}, {L"50", 0.0f}};
    for (const auto& c : percents) EXPECT_FLOAT_EQ(NHelper::PercentToFloat(c.in), c.expected) << c.in;

    struct IntCase { int value, a, b, expected; };
    // The two bounds may come in either order: 7 limited by 5 and 1 gives 5, just as it would with
    // 1 and 5.
    const IntCase ints[] = {{7, 5, 1, 5}, {5, 10, 0, 5}, {-3, 0, 10, 0}, {3, 3, 3, 3}};
    for (const auto& c : ints) EXPECT_EQ(NHelper::LimitToRange(c.value, c.a, c.b), c.expected) << c.value;
    EXPECT_FLOAT_EQ(NHelper::LimitToRange(-1.5f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(NHelper::LimitToRange(1.5f, 1.0f, 0.0f), 1.0f);

    // Only the outer pair is added; quotes inside are not escaped.
    EXPECT_EQ(NHelper::QuoteString(L"a \"b\""), L"\"a \"b\"\"");
}

TEST(HelperTest, JoinPadAndSplit) {
    // The leading empty string adds no space, but the one in the middle keeps its separator: a,
    // space, nothing, space, b, hence two spaces.
    EXPECT_EQ(NHelper::JoinWithSpaces({L"", L"a", L"", L"b"}), L"a  b");
    EXPECT_EQ(NHelper::JoinWithSpaces({}), L"");
    EXPECT_EQ(NHelper::JoinWithSpaces({L"x"}), L"x");

    struct PadCase { const char* text; const char* reference; const char* expected; };
    // Spaces are added until the last line is as long as the reference, and longer text stays as
    // it is. For "x\nabc" against six characters, the line feed and abc make four, so two spaces
    // follow.
    const PadCase pads[] = {
        {"abc", "abcdef", "abc   "},
        {"x\nabc", "abcdef", "x\nabc  "}, // the line feed counts toward the last line
        {"abcdefg", "abc", "abcdefg"},
        {"", "ab", "  "},
        {"long line\n", "abc", "long line\n  "},
    };
    for (const auto& c : pads) EXPECT_EQ(NHelper::PadLastLine(c.text, c.reference), c.expected) << c.text;

    using List = std::vector<std::wstring>;
    // Spaces, commas, tabs and line feeds all separate, and a run of them counts as one, so no
    // empty parts come out, not even at the ends.
    EXPECT_EQ(NHelper::SplitOnSpacesAndCommas(L" a, b,,c\t\nd  "), (List{L"a", L"b", L"c", L"d"}));
    EXPECT_EQ(NHelper::SplitOnSpacesAndCommas(L", ,"), List{});
    EXPECT_EQ(NHelper::SplitOnSpacesAndCommas(L"one"), List{L"one"});
}

TEST(HelperTest, StripQuotes) {
    struct Case { const wchar_t* in; const wchar_t* expected; };
    // Nothing changes unless the text both starts and ends with a quote and these are two
    // different characters, which is why a lone quote stays. The odd rows fit replacing \" by a
    // quote before the outer pair is removed: "a\" turns into "a" and then into a.
    const Case cases[] = {
        {L"\"a b\"", L"a b"},
        {L"\"say \\\"hi\\\"\"", L"say \"hi\""},
        {L"\"\"", L""},
        {L"\"", L"\""},
        {L"plain", L"plain"},
        {L"\"open", L"\"open"},
        {L"close\"", L"close\""},
        {L"\"a\\\"", L"a"}, // the escaped quote at the end serves as the closing one
        {L"\"a\\b\"", L"a\\b"},
        {L"\"trailing\\\\\"", L"trailing\\"}, // only \" is an escape; the last quote then counts as escaped
    };
    for (const auto& c : cases) EXPECT_EQ(NHelper::StripQuotes(c.in), c.expected) << c.in;
}

TEST(HelperTest, TrimLine) {
    struct Case { const wchar_t* in; const wchar_t* expected; };
    // One carriage return at the very end goes first and the blanks before it after that, so "a
    // \r" becomes a. In "a\r " the last character is a blank, so the return is no longer at the
    // end and survives; of two returns only the last one goes.
    const Case cases[] = {
        {L"\uFEFF  text \r", L"text"},
        {L" \t\v ", L""},
        {L"", L""},
        {L"a\r ", L"a\r"}, // a carriage return followed by blanks stays
        {L"a \r", L"a"},
        {L"a\r\r", L"a\r"},
        {L"\u3000wide space\u2003", L"wide space"},
        {L"\nkeep\n", L"\nkeep\n"},
        {L" \uFEFFx", L"\uFEFFx"}, // only a leading mark is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(NHelper::TrimLine(c.in), c.expected) << c.in;
    // The start variant removes the mark and the leading blanks but leaves the end of the line
    // untouched.
    EXPECT_EQ(NHelper::TrimLineStart(L"\uFEFF\t x \r"), L"x \r");
}

TEST(HelperTest, ReplaceAll) {
    struct Case { const wchar_t* text; const wchar_t* from; const wchar_t* to; const wchar_t* expected; };
    // An empty search text would match everywhere, so it has to leave the text as it is.
    const Case cases[] = {
        {L"aa", L"a", L"aa", L"aaaa"}, // inserted text is not searched again
        {L"abcabc", L"b", L"", L"acac"},
        {L"abc", L"", L"x", L"abc"},
        {L"abc", L"abc", L"z", L"z"},
        {L"abc", L"d", L"x", L"abc"},
        {L"", L"a", L"b", L""},
    };
    for (const auto& c : cases) {
        // The const string selects the overload that returns a new string; the non-const one below
        // is changed in place.
        const std::wstring constText = c.text;
        EXPECT_EQ(NHelper::ReplaceAll(constText, c.from, c.to), c.expected) << c.text;
        std::wstring inPlace = c.text;
        NHelper::ReplaceAll(inPlace, c.from, c.to);
        EXPECT_EQ(inPlace, c.expected) << c.text;
        const std::string narrow = NHelper::WStringToUtf8(c.text);
        EXPECT_EQ(NHelper::ReplaceAll(narrow, NHelper::WStringToUtf8(c.from), NHelper::WStringToUtf8(c.to)),
                  NHelper::WStringToUtf8(c.expected)) << c.text;
    }
}

TEST(HelperTest, Utf8RoundTrip) {
    struct Case { const char* utf8; std::wstring wide; };
    // A wide string has one element per code point here, with no surrogate pairs, so U+1F600 is
    // four bytes on one side and a single element on the other.
    const Case cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))}, // outside the BMP: one element
        {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
        {"\xEF\xBB\xBFx", L"\uFEFFx"}, // a byte-order mark is kept for TrimLineStart to drop
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NHelper::Utf8ToWString(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(NHelper::WStringToUtf8(c.wide), c.utf8) << c.utf8;
    }
    // The length is passed because building from the literal alone would stop at the zero byte;
    // the conversion must carry that byte through.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(NHelper::Utf8ToWString(withNul), std::wstring(L"a\0b", 3));
}

TEST(HelperTest, InvalidUtf8IsLoggedAsErrorWithSource) {
    const char* invalid[] = {
        "\xFF", "a\x80", "\xC3", "\xC0\xAF",       // bad lead, stray continuation, truncated, overlong
        "\xE0\x80\xAF", "\xED\xA0\x80",            // overlong three-byte, surrogate
        "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", // past U+10FFFF, five-byte form
    };
    for (const char* text : invalid) {
        std::ostringstream errors;
        {
            kmr::platform::Error capture{&errors};
            // A failed conversion throws nothing: it returns this fixed text in place of the whole
            // input, and the details go to the error log.
            EXPECT_EQ(NHelper::Utf8ToWString(text), L"invalid_string");
        }
        EXPECT_NE(errors.str().find("failed to convert: "), std::string::npos) << errors.str();
    }

    std::ostringstream errors;
    {
        kmr::platform::Error capture{&errors};
        // Two good characters precede the bad byte, so it is reported at column 3.
        EXPECT_EQ(NHelper::Utf8ToWString("ok\xFFok", L"script/start.txt"), L"invalid_string");
    }
    const std::string line = errors.str();
    EXPECT_NE(line.find("script/start.txt, line 1, column 3"), std::string::npos) << line;
    // The report quotes the bad byte in a readable, valid form so that logging it cannot fail again.
    EXPECT_NE(line.find("ok\\xFFok"), std::string::npos) << line;
    // The logged line is itself fed back through the conversion to show that it is valid UTF-8.
    EXPECT_NE(NHelper::Utf8ToWString(line), L"invalid_string");
}

TEST(HelperTest, InvalidUtf8InAFileNamesTheFirstBadBytesLineAndShowsOnlyThatLine) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const std::string longValid(5000, 'v');
    // Lines and columns count from 1, and columns count characters, not bytes: after two two-byte
    // letters the bad byte is the fifth byte but column 3. Only the first bad byte is reported, so
    // the \xFE on a later line goes unmentioned.
    const Case cases[] = {
        {"first\nsecond \xFF here\nthird \xFE", "failed to convert: second \\xFF here (source: s.txt, line 2, column 8)"},
        {"\xFFstart", "failed to convert: \\xFFstart (source: s.txt, line 1, column 1)"},
        {"a\n\xC3\xA9\xC3\xA9\xC3\n", "failed to convert: \xC3\xA9\xC3\xA9\\xC3 (source: s.txt, line 2, column 3)"},
        {"\n\n\n\x80", "failed to convert: \\x80 (source: s.txt, line 4, column 1)"},
        // Many pages before the bad byte: none of them is quoted.
        {longValid + "\n" + longValid + "\nbad \xFF", "failed to convert: bad \\xFF (source: s.txt, line 3, column 5)"},
    };
    for (const Case& c : cases) {
        std::ostringstream errors;
        {
            kmr::platform::Error capture{&errors};
            EXPECT_EQ(NHelper::Utf8ToWString(c.text, L"s.txt"), L"invalid_string");
        }
        EXPECT_NE(errors.str().find(c.expected), std::string::npos) << errors.str();
        // The filler lines consist of v only, so four in a row would mean that a line other than
        // the bad one was quoted.
        EXPECT_EQ(errors.str().find("vvvv"), std::string::npos);
    }
    // A very long bad line is shown cut.
    std::ostringstream errors;
    {
        kmr::platform::Error capture{&errors};
        NHelper::Utf8ToWString("\xFF" + longValid, L"s.txt");
    }
    // The bad line has 5001 bytes, so a report under 400 cannot hold it whole.
    EXPECT_LT(errors.str().size(), 400u) << errors.str();
}

TEST(HelperTest, WStringToUtf8NeverFails) {
    // A lone surrogate and two values beyond U+10FFFF. Each bad element becomes one U+FFFD, the
    // bytes EF BF BD, and the good text around it is kept; this direction has no failure result.
    const std::wstring bad = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)};
    EXPECT_EQ(NHelper::WStringToUtf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace

TEST(HelperTest, RunTimeFormatsRefuseFieldsWiderThanTheBound) {
    struct Case {
        const wchar_t* format;
        std::wstring expected;
    };
    // The bound is 64 for a width: {:>64} gives 63 spaces and the 7, while {:65} is refused. In
    // {:9>3} the 9 is the fill character and 3 the width, so 7 becomes 997. Doubled braces are
    // plain text, so the huge number between them is not a width. A precision is bounded as well,
    // as .100f shows.
    const Case cases[] = {
        {L"[{:>64}]", L"[" + std::wstring(63, L' ') + L"7]"},
        {L"[{:0064}]", L"[" + std::wstring(63, L'0') + L"7]"},
        {L"[{:9>3}]", L"[997]"},
        {L"[{0:.2f}]", L"[7.00]"},
        {L"{{:999999999}} {}", L"{:999999999} 7"},
        // Refused, the pattern comes back as it is.
        {L"[{:65}]", L"[{:65}]"},
        {L"[{:999999999}]", L"[{:999999999}]"},
        {L"[{0:.100f}]", L"[{0:.100f}]"},
        {L"[{:99999999999999999999}]", L"[{:99999999999999999999}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(NHelper::SafeFormat(c.format, 7.0f), c.expected) << NHelper::WStringToUtf8(c.format);
    // A width taken from an argument could be anything: refused even when it is small.
    EXPECT_EQ(NHelper::SafeFormat(L"[{0:>{1}}]", 7, 3), L"[{0:>{1}}]");
}

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/Helper.h"
#include "platform/diag.h"

namespace {

TEST(HelperTest, IsNumberString) {
    struct Case { const wchar_t* in; bool expected; };
    const Case cases[] = {
        {L"5", true}, {L"-12", true}, {L"+3.", true}, {L"5.", true}, {L"0", true},
        {L"12345678", true}, {L"12345678.125", true}, {L"12345678.123456789", true}, {L"-0", true},
        {L"", false}, {L"-", false}, {L"+", false}, {L".5", false}, {L"-.5", false}, {L"1.2.3", false},
        {L"123456789", false}, {L"123456789.5", false}, {L"1e5", false}, {L"1,5", false},
        {L" 5", false}, {L"5 ", false}, {L"--5", false}, {L"\u0665", false}, // Arabic-Indic five
    };
    for (const auto& c : cases) EXPECT_EQ(NHelper::IsNumberString(c.in), c.expected) << c.in;
}

TEST(HelperTest, StripQuotes) {
    struct Case { const wchar_t* in; const wchar_t* expected; };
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
    EXPECT_EQ(NHelper::TrimLineStart(L"\uFEFF\t x \r"), L"x \r");
}

TEST(HelperTest, ReplaceAll) {
    struct Case { const wchar_t* text; const wchar_t* from; const wchar_t* to; const wchar_t* expected; };
    const Case cases[] = {
        {L"aa", L"a", L"aa", L"aaaa"}, // inserted text is not searched again
        {L"abcabc", L"b", L"", L"acac"},
        {L"abc", L"", L"x", L"abc"},
        {L"abc", L"abc", L"z", L"z"},
        {L"abc", L"d", L"x", L"abc"},
        {L"", L"a", L"b", L""},
    };
    for (const auto& c : cases) {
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
            EXPECT_EQ(NHelper::Utf8ToWString(text), L"invalid_string");
        }
        EXPECT_NE(errors.str().find("failed to convert: "), std::string::npos) << errors.str();
    }

    std::ostringstream errors;
    {
        kmr::platform::Error capture{&errors};
        EXPECT_EQ(NHelper::Utf8ToWString("ok\xFFok", L"script/start.txt"), L"invalid_string");
    }
    const std::string line = errors.str();
    EXPECT_NE(line.find("script/start.txt"), std::string::npos) << line;
    // The report quotes the bad byte in a readable, valid form so that logging it cannot fail again.
    EXPECT_NE(line.find("ok\\xFFok"), std::string::npos) << line;
    EXPECT_NE(NHelper::Utf8ToWString(line), L"invalid_string");
}

TEST(HelperTest, WStringToUtf8NeverFails) {
    const std::wstring bad = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)};
    EXPECT_EQ(NHelper::WStringToUtf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace

// g++ 12 reports a false "may be used uninitialized" inside <regex> when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "foundation/Helper.h"
#include "platform/diag.h"

namespace {

TEST(HelperRegexTest, ApplyMacroRegex) {
    struct Case { const wchar_t* text; const wchar_t* source; const wchar_t* replacement; const wchar_t* expected; };
    // In the replacement, $& is the whole match, $1 the first group, $` the text before the match
    // and $' the text after it. For abc with pattern b, <$`|$'> becomes <a|c>, set between the
    // untouched a and c. Empty text still holds one empty match of x*, hence a single "!".
    const Case cases[] = {
        {L"abc", L"b", L"[$&]", L"a[b]c"},
        {L"abcabc", L"b", L"", L"acac"},
        {L"name: Ann", L"name: (\\w+)", L"[$1]", L"[Ann]"},
        {L"abc", L"b", L"<$`|$'>", L"a<a|c>c"},
        {L"cost", L"cost", L"$$5", L"$5"},
        {L"", L"x*", L"!", L"!"},
        {L"\u65E5\u672C", L"\u672C", L"\u8A9E", L"\u65E5\u8A9E"},
        {L"ABC", L"b", L"x", L"ABC"}, // case-sensitive
    };
    for (const auto& c : cases) {
        const auto result = NHelper::ApplyMacroRegex(c.text, c.source, c.replacement);
        // Stops before the optional is dereferenced below.
        ASSERT_TRUE(result.has_value()) << c.source;
        EXPECT_EQ(*result, c.expected) << c.source;
    }
}

TEST(HelperRegexTest, InvalidPatternsAreReportedNotThrown) {
    const wchar_t* invalid[] = {L"(", L"[a", L"a{2,1}", L"*"};
    for (const wchar_t* pattern : invalid) {
        std::ostringstream errors;
        {
            // Both calls write into the same stream, which is read only after this block has
            // closed the capture.
            kmr::platform::Error capture{&errors};
            EXPECT_FALSE(NHelper::ApplyMacroRegex(L"abc", pattern, L"x").has_value()) << pattern;
            EXPECT_FALSE(NHelper::IsValidRegex(pattern)) << pattern;
        }
        const std::string narrow = NHelper::WStringToUtf8(pattern);
        EXPECT_NE(errors.str().find("invalid macro expression. src:" + narrow + ", dest:x"), std::string::npos)
            << errors.str();
        EXPECT_NE(errors.str().find("invalid regex: '" + narrow + "'"), std::string::npos) << errors.str();
        // Unlike the two calls above, RegexMatch lets the exception out, so a caller with an
        // unchecked pattern has to ask IsValidRegex first or catch.
        EXPECT_THROW(NHelper::RegexMatch(L"abc", pattern), std::regex_error) << pattern;
    }
    EXPECT_TRUE(NHelper::IsValidRegex(L"obj_[0-9]+"));
}

TEST(HelperRegexTest, RegexMatchIsWholeText) {
    struct Case { const wchar_t* text; const wchar_t* pattern; bool expected; };
    // The pattern must cover the text from end to end: obj_12x fails because of the x left over,
    // and an empty pattern matches only empty text.
    const Case cases[] = {
        {L"abc", L"b", false}, {L"abc", L"a.c", true}, {L"obj_12", L"obj_[0-9]+", true},
        {L"obj_12x", L"obj_[0-9]+", false}, {L"", L"", true}, {L"Abc", L"abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NHelper::RegexMatch(c.text, c.pattern), c.expected) << c.text << " " << c.pattern;
}

} // namespace

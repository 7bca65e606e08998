// g++ 12 reports a false "may be used uninitialized" inside <regex> when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "foundation/BoundedRegex.h"
#include "foundation/Helper.h"
#include "foundation/StopRequest.h"

namespace {

using NHelper::BoundedRegex;

BoundedRegex Compiled(const std::wstring& pattern) {
    std::string error;
    auto regex = BoundedRegex::Compile(pattern, &error);
    EXPECT_TRUE(regex.has_value()) << "pattern does not compile: " << error;
    return regex ? std::move(*regex) : *BoundedRegex::Compile(L"");
}

std::wstring Replace(const std::wstring& text, const std::wstring& pattern, const std::wstring& format) {
    std::wstring out;
    EXPECT_EQ(Compiled(pattern).ReplaceAll(text, format, 1u << 20, out), BoundedRegex::Replaced::done) << pattern;
    return out;
}

// Scripts written against the standard library's matcher keep their meaning: on short texts,
// where the library does not overflow, both agree on whole matches and on replacements. (Where a
// quantified group's last iteration is empty, as in "(a*)+", the library reports an empty group
// and this matcher the last non-empty one, as ECMAScript itself does; such groups are left out.)
TEST(BoundedRegexTest, AgreesWithTheStandardMatcherOnShortTexts) {
    const wchar_t* patterns[] = {
        L"a", L"a*", L"a+?", L"(a|b)*c", L"z.*q", L"^ab", L"b$", L"(\\w+) (\\w+)", L"[a-c]+", L"[^a-c]",
        L"\\d{2,3}", L"x{2}", L"a{1,}", L"(?:ab)+", L"a(?=b)", L"a(?!b)", L"(a)\\1", L"\\bfoo\\b", L"\\Bo",
        L"[\\d_]+", L"\\s+", L"\\S+", L"\\W", L".", L"(?:a*)*b", L"(a|ab)(c|bcd)(d*)", L"a??b", L"(x)?y",
        L"[[:alpha:]]+", L"[[:digit:]]", L"\\x41", L"\\u65E5", L"\\.", L"[.]", L"a|", L"|b", L"()", L"(?:a*)+",
        L"\u65E5\u672C", L"[-a]", L"[a-]", L"\\t", L"hero_name", L"a}", L"]",
    };
    const wchar_t* texts[] = {
        L"", L"a", L"b", L"ab", L"aab", L"abc", L"aaac", L"zxxq", L"zq zq", L"foo bar", L"12 345 6789",
        L"xx", L"abab", L"aa", L"foo foobar", L"hello world", L"a_1 b_2", L"a\tb  c", L"abcd", L"y xy",
        L"\u65E5\u672C\u8A9E", L"A", L"x.y", L"-", L"{}", L"a}", L"]", L"hero_name waves",
    };
    for (const wchar_t* pattern : patterns) {
        const std::wregex expected(pattern, std::regex::ECMAScript);
        const BoundedRegex ours = Compiled(pattern);
        for (const wchar_t* text : texts) {
            const bool full = std::regex_match(std::wstring(text), expected);
            EXPECT_EQ(ours.FullMatch(text), full ? BoundedRegex::Outcome::match : BoundedRegex::Outcome::no_match)
                << "pattern " << pattern << " text " << text;
            const std::wstring format = L"<$&|$1|$`|$'|$$>";
            std::wstring replaced;
            ASSERT_EQ(ours.ReplaceAll(text, format, 1u << 20, replaced), BoundedRegex::Replaced::done);
            EXPECT_EQ(replaced, std::regex_replace(std::wstring(text), expected, format))
                << "pattern " << pattern << " text " << text;
        }
    }
}

TEST(BoundedRegexTest, ReplacementRules) {
    struct Case { const wchar_t* text; const wchar_t* pattern; const wchar_t* format; const wchar_t* expected; };
    const Case cases[] = {
        {L"abc", L"b", L"[$&]", L"a[b]c"},
        {L"name: Ann", L"name: (\\w+)", L"[$1]", L"[Ann]"},
        {L"abc", L"(b)", L"$10", L"ac"},    // two digits read together: group 10 does not exist
        {L"abc", L"(b)", L"$01", L"abc"},   // "01" is group 1
        {L"abc", L"b", L"$x$", L"a$x$c"},
        {L"", L"x*", L"!", L"!"},
        {L"abc", L"x*", L"-", L"-a-b-c-"},
    };
    for (const auto& c : cases) EXPECT_EQ(Replace(c.text, c.pattern, c.format), c.expected) << c.pattern;
}

TEST(BoundedRegexTest, RefusesInvalidPatternsWithAReason) {
    const wchar_t* invalid[] = {
        L"(", L")", L"[a", L"a{2,1}", L"*", L"a**", L"a*{2}", L"x?+", L"(?<a)", L"\\", L"[z-a]", L"\\x4",
        L"(a)\\2", L"^*", L"\\b+", L"[[:nothing:]]", L"a{200000}", L"((a{1000}){1000}){1000}",
    };
    for (const wchar_t* pattern : invalid) {
        std::string error;
        EXPECT_FALSE(BoundedRegex::Compile(pattern, &error).has_value()) << NHelper::WStringToUtf8(pattern);
        EXPECT_FALSE(error.empty());
    }
    // Nesting is bounded before it can use up the stack of the reader.
    std::wstring deep(100000, L'(');
    deep += std::wstring(100000, L')');
    std::string error;
    EXPECT_FALSE(BoundedRegex::Compile(deep, &error).has_value());
    EXPECT_EQ(error, "groups nested too deep");
}

// Long texts: the standard matcher recursed once per character and overflowed the stack here.
TEST(BoundedRegexTest, LongTextsNeitherOverflowNorGrowTheStack) {
    const std::wstring line = std::wstring(20000, L'a') + L"c";
    EXPECT_EQ(Replace(line, L"(a|b)*c", L"Q"), L"Q");
    const std::wstring zq = L"z" + std::wstring(1000000, L'x') + L"q";
    EXPECT_EQ(Replace(zq, L"z.*q", L"Q"), L"Q");
    const std::wstring name(50000, L'a');
    EXPECT_EQ(Compiled(L"a*").FullMatch(name), BoundedRegex::Outcome::match);
    EXPECT_EQ(Compiled(L"(a|b)*").FullMatch(name), BoundedRegex::Outcome::match);
    EXPECT_EQ(Compiled(L"a*b").FullMatch(name), BoundedRegex::Outcome::no_match);
}

// Catastrophic backtracking ends at the step budget instead of running for hours.
TEST(BoundedRegexTest, BacktrackingGivesUpAtTheBudget) {
    std::wstring pattern;
    for (int i = 0; i < 20; ++i) pattern += L"a*";
    pattern += L"b";
    const BoundedRegex regex = Compiled(pattern);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(regex.FullMatch(std::wstring(40, L'a')), BoundedRegex::Outcome::gave_up);
    std::wstring out;
    EXPECT_EQ(regex.ReplaceAll(std::wstring(40, L'a'), L"x", 1000, out), BoundedRegex::Replaced::gave_up);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // A small budget is honoured as given, and the same pattern still matches what it can.
    EXPECT_EQ(regex.FullMatch(std::wstring(40, L'a'), 1000), BoundedRegex::Outcome::gave_up);
    EXPECT_EQ(regex.FullMatch(L"aab"), BoundedRegex::Outcome::match);
}

TEST(BoundedRegexTest, ReplacementStopsAtTheLengthBound) {
    std::wstring out;
    EXPECT_EQ(Compiled(L"a").ReplaceAll(std::wstring(100, L'a'), L"bbbb", 50, out), BoundedRegex::Replaced::too_long);
    EXPECT_LE(out.size(), 60u);
    // Within one match's replacement too: "$'" two thousand times over a long line would be
    // gigabytes before the match ended.
    std::wstring repeated;
    for (int i = 0; i < 2000; ++i) repeated += L"$'";
    const std::wstring line(400'000, L'x');
    EXPECT_EQ(Compiled(L"^x").ReplaceAll(line, repeated, 1'000'000, out), BoundedRegex::Replaced::too_long);
    EXPECT_LE(out.size(), 1'000'000u + line.size());
}

// Work that one step does not cover is counted in steps too, so each of these gives up (or
// ends) within the budget instead of running for minutes.
TEST(BoundedRegexTest, WorkInsideAStepCountsAgainstTheBudget) {
    const std::wstring longLine(1'000'000, L'a');
    // A long group compared again and again.
    EXPECT_EQ(Compiled(L"(a*)\\1*b").FullMatch(longLine), BoundedRegex::Outcome::gave_up);
    // Thousands of empty lookaheads and groups: each lookahead copied every group.
    std::wstring pattern;
    for (int i = 0; i < 5000; ++i) pattern += L"(?=)";
    for (int i = 0; i < 44000; ++i) pattern += L"()";
    std::wstring out;
    EXPECT_NE(Compiled(pattern).ReplaceAll(std::wstring(30, L'a'), L"x", 1'000'000, out),
              BoundedRegex::Replaced::done);
    // A class of half a million letters is one binary search per letter tested.
    std::wstring letters;
    for (wchar_t c = 0x4E00; letters.size() < 500'000; c += 2) letters += c;
    const BoundedRegex big = Compiled(L"[" + letters + L"a]*");
    EXPECT_EQ(big.FullMatch(longLine), BoundedRegex::Outcome::match);
    EXPECT_EQ(big.FullMatch(longLine + L"!"), BoundedRegex::Outcome::no_match);
}

// Several calls may share one budget: work over many items stops once, not item by item.
TEST(BoundedRegexTest, ASharedBudgetEndsForEveryCallThatUsesIt) {
    std::wstring pattern;
    for (int i = 0; i < 20; ++i) pattern += L"a*";
    pattern += L"b";
    const BoundedRegex regex = Compiled(pattern);
    std::size_t steps = 100'000;
    EXPECT_EQ(regex.FullMatchWithin(std::wstring(40, L'a'), steps), BoundedRegex::Outcome::gave_up);
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(regex.FullMatchWithin(L"ab", steps), BoundedRegex::Outcome::gave_up);
    steps = 1000;
    EXPECT_EQ(regex.FullMatchWithin(L"ab", steps), BoundedRegex::Outcome::match);
    EXPECT_GT(steps, 0u);
}

// A request to close the game makes long matching give up at once.
TEST(BoundedRegexTest, AStopRequestEndsMatching) {
    std::wstring pattern;
    for (int i = 0; i < 20; ++i) pattern += L"a*";
    pattern += L"b";
    const BoundedRegex regex = Compiled(pattern);
    static int asked = 0;
    asked = 0;
    kmr::SetStopRequestCheck([] {
        ++asked;
        return true;
    });
    std::size_t steps = std::size_t{1} << 40;
    EXPECT_EQ(regex.FullMatchWithin(std::wstring(40, L'a'), steps), BoundedRegex::Outcome::gave_up);
    kmr::SetStopRequestCheck(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(regex.FullMatch(L"aab"), BoundedRegex::Outcome::match);
}

} // namespace

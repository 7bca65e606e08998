/*
 * Checks run-time format strings: text that fits its arguments comes back expanded, while text
 * that does not comes back unchanged and is quoted in a "could not format" log entry.
 */
#include "EditorTestSupport.h"
#include "foundation/Helper.h"

namespace KmrEditor::test {
namespace {

using FormatTest = EditorTest;

TEST_F(FormatTest, RunTimeFormatsFallBackToTheTextWhenTheyCannotBeFormatted) {
    struct Case {
        std::wstring format;
        std::wstring expected;
        bool logged;
    };
    const Case cases[] = {
        {L"below {} FPS", L"below 60 FPS", false},
        {L"{:03}.png", L"060.png", false},
        {L"broken {", L"broken {", true},
        {L"two {} {}", L"two {} {}", true},
        {L"{:s} needs text", L"{:s} needs text", true},
    };
    for (const Case& c : cases) {
        Log().Clear();
        EXPECT_EQ(TryFormat(c.format, 60), c.expected) << c.format;
        EXPECT_EQ(Log().Contains(L"could not format: '" + c.format + L"'"), c.logged) << c.format;
    }
    EXPECT_EQ(TryFormat(L"on: {}", true), L"on: true");
    EXPECT_EQ(TryFormat(L"on: {}", false), L"on: false");
}

TEST_F(FormatTest, BracesInsideArgumentsAreNotFormatSyntax) {
    // Only the format text is parsed, so braces that arrive inside an argument land in the result
    // as plain characters.
    EXPECT_EQ(NHelper::SafeFormat(L"file: '{}'", std::wstring(L"{0} {}.png")), L"file: '{0} {}.png'");
    EXPECT_EQ(NHelper::SafeFormat(L"{} and {}", std::wstring(L"{"), 2), L"{ and 2");
    EXPECT_FALSE(Log().Contains(L"could not format"));
    // Three fields but two arguments: nothing is filled in, not even the first two fields.
    EXPECT_EQ(NHelper::SafeFormat(L"{} and {} and {}", 1, 2), L"{} and {} and {}");
    EXPECT_TRUE(Log().Contains(L"could not format: '{} and {} and {}'"));
}

} // namespace
} // namespace KmrEditor::test

// How the player's typed text is written into the textbox: only the angle brackets are escaped,
// so typed text can never open a style tag, and everything else shows as typed.

#include <gtest/gtest.h>

#include "text/TypedText.h"

namespace kmr {
namespace {

TEST(TypedTextEscape, AnglesAreEscapedAndNothingElse) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {L"<b>x{{y}}\\", L"\\<b\\>x{{y}}\\"},
        {L"", L""},
        {L"plain words", L"plain words"},
        {L"<<>>", L"\\<\\<\\>\\>"},
        {L"\\<", L"\\\\<"},
    };
    for (const Case& c : cases) EXPECT_EQ(typed_text::EscapeTypedText(c.typed), c.shown) << c.typed;
}

} // namespace
} // namespace kmr

// The line-break, indent and reveal settings of textboxes: auto indent, indent, the characters a
// wrapped line may not begin or end with, the reveal speed and fade-in, the wait icon and the
// fade of read text.

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/TextCommandWorld.h"
#include "render/SpriteAnimationCtrl.h"

namespace kmr::test {
namespace {

// Checks the settings that decide how a textbox breaks, indents, reveals and fades its text, by
// running one command line at a time and reading the textbox state afterwards. Each test starts
// with a textbox named box as the current one, and commands that name no textbox act on it. Many
// tests add a second textbox, to show that a setting lands on the one aimed at and leaves the
// other alone. Settings persist from line to line, so some tables remake the textboxes for each
// row while others build on the row before.
class TextRevealTest : public TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so without
        // this check MakeBox would run in a world that was not set up.
        if (HasFatalFailure() || IsSkipped()) return;
        MakeBox();
    }
    void TearDown() override {
        // Both hooks outlive a single test unless they are emptied. The lookup can hold a raw
        // pointer to a textbox of this world, so it goes before the base class takes the world
        // down.
        SetBacklogTextboxLookup({});
        SetWaitIconMaker({});
        TextCommandWorld::TearDown();
    }
    // As a set, the characters compare without regard to order or repeats.
    static std::unordered_set<wchar_t> Chars(const wchar_t* text) {
        return std::unordered_set<wchar_t>(text, text + std::wcslen(text));
    }
};

TEST_F(TextRevealTest, AutoIndentTellsItsFormsByTokenCountAndANumberLast) {
    ASSERT_EQ(Run(L"textbox other 0 0 0 400 200 dejavu.ttf 20"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        const wchar_t* target;
        const wchar_t* chars;
        std::int32_t extra;
    };
    // The last item decides the form. In "「 4" it is a number, so it is the extra offset and the
    // characters go to box; in "other 「" it is not, so the first item names the textbox. With
    // three items the order is fixed as textbox, characters, offset, and an offset that is no
    // number, such as x, counts as 0. Quotes keep the space as one of the characters.
    const Case cases[] = {
        {L"textAutoIndent 「（『", L"box", L"「（『", 0},
        {L"textAutoIndent 「 4", L"box", L"「", 4},
        {L"textAutoIndent other 「", L"other", L"「", 0},
        {L"textAutoIndent other 「 4", L"other", L"「", 4},
        {L"textAutoIndent other 「 x", L"other", L"「", 0},
        {L"textAutoIndent \"「 \"", L"box", L"「 ", 0},
    };
    for (const Case& c : cases) {
        // Characters accumulate, so both textboxes are made anew for each row; otherwise the sets
        // of earlier rows would mix in.
        MakeBox();
        ASSERT_EQ(Run(L"textbox other 0 0 0 400 200 dejavu.ttf 20"), CommandResult::success);
        EXPECT_EQ(Run(c.line), CommandResult::success) << c.line;
        // The other textbox must stay without characters, which catches a name that was read as
        // characters for box.
        const std::wstring untouched = std::wstring(c.target) == L"box" ? L"other" : L"box";
        EXPECT_EQ(State(c.target).auto_indent_chars, Chars(c.chars)) << c.line;
        EXPECT_EQ(State(c.target).auto_indent_offset_extra, c.extra) << c.line;
        EXPECT_TRUE(State(untouched).auto_indent_chars.empty()) << c.line;
    }
    // Characters add up; the offset is replaced.
    MakeBox();
    ASSERT_EQ(Run(L"textAutoIndent 「（『 3"), CommandResult::success);
    ASSERT_EQ(Run(L"textAutoIndent 「"), CommandResult::success);
    // 「 was given twice and is held once. The second line has no number, so the offset goes from 3
    // back to 0.
    EXPECT_EQ(State().auto_indent_chars, Chars(L"「（『"));
    EXPECT_EQ(State().auto_indent_offset_extra, 0);
}

TEST_F(TextRevealTest, TheBacklogsTextboxTakesNoIndent) {
    // Gives the world a backlog object, which the lookup below ties to a textbox.
    CoreHelper::Entities().pBacklog = std::make_shared<NObj>(NType::empty, L"vn_backlog");
    NTextbox* formatting = Box().get();
    // Answers with box for whatever object it is asked about, so box counts as the backlog's
    // textbox from here on.
    SetBacklogTextboxLookup([formatting](NObj&) { return formatting; });
    // Covers both commands, with box as the current textbox and with box named. They share one
    // message, so textIndent logs the name textAutoIndent too, and the refusal still returns
    // success.
    for (const wchar_t* line : {L"textAutoIndent 「 4", L"textIndent 5", L"textAutoIndent box 「 4", L"textIndent box 5"}) {
        log.Clear();
        EXPECT_EQ(Run(line), CommandResult::success) << line;
        EXPECT_TRUE(log.Contains(L"cannot apply textAutoIndent to backlog textbox")) << line;
        EXPECT_TRUE(State().auto_indent_chars.empty()) << line;
        EXPECT_EQ(State().auto_indent_offset_extra, 0) << line;
        EXPECT_EQ(State().auto_indent_offset, 0) << line;
    }
    // Other textboxes of the same pattern still take it.
    ASSERT_EQ(Run(L"textbox box2 0 0 0 400 200 dejavu.ttf 20"), CommandResult::success);
    // The pattern matches box and box2. The backlog's textbox is passed over on its own, without
    // ending the command for the rest.
    EXPECT_EQ(Run(L"textIndent box.* 5"), CommandResult::success);
    EXPECT_EQ(State(L"box2").auto_indent_offset, 5);
    EXPECT_EQ(State().auto_indent_offset, 0);
}

TEST_F(TextRevealTest, IndentAndForbiddenCharactersAccumulateAsWritten) {
    EXPECT_EQ(Run(L"textIndent 12"), CommandResult::success);
    EXPECT_EQ(State().auto_indent_offset, 12);
    // A word that is no number is not refused here: it reads as 0 and overwrites the 12.
    EXPECT_EQ(Run(L"textIndent abc"), CommandResult::success);
    EXPECT_EQ(State().auto_indent_offset, 0);

    EXPECT_EQ(Run(L"textDisallowStart 、。"), CommandResult::success);
    // Adds to the set from the line before, so all three characters are expected together.
    EXPECT_EQ(Run(L"textDisallowStart ！"), CommandResult::success);
    EXPECT_EQ(State().disallow_start_chars, Chars(L"、。！"));
    EXPECT_EQ(Run(L"textDisallowEnd box \"「（\""), CommandResult::success);
    EXPECT_EQ(State().disallow_end_chars, Chars(L"「（"));

    // A rollback to the line before forgets them.
    SetLine(5);
    ASSERT_EQ(Run(L"textDisallowEnd 『"), CommandResult::success);
    EXPECT_TRUE(State().disallow_end_chars.contains(L'『'));
    SetLine(0);
    EXPECT_FALSE(State().disallow_end_chars.contains(L'『'));
}

TEST_F(TextRevealTest, TheSpeedIsANumberOrOneOfTheTwoFollowingModes) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::optional<std::int32_t> speed;
        bool followAuto;
    };
    // The rows run on one textbox without a reset, so each starts from the speed before it: the
    // two refused rows expect the 25 that "25.7" left after losing its fraction. An empty speed
    // stands for following the system, which differs from 0, a speed of its own. Both a number and
    // followSystem switch the automatic mode off again.
    const Case cases[] = {
        {L"textSpeed 40", CommandResult::success, 40, false},
        {L"textSpeed followSystemAuto", CommandResult::success, std::nullopt, true},
        {L"textSpeed 0", CommandResult::success, 0, false},
        {L"textSpeed followSystem", CommandResult::success, std::nullopt, false},
        {L"textSpeed box 25.7", CommandResult::success, 25, false},
        {L"textSpeed -1", CommandResult::invalid_tokens, 25, false},
        {L"textSpeed fast", CommandResult::invalid_tokens, 25, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(State().textSpeed, c.speed) << c.line;
        EXPECT_EQ(State().text_speed_follow_auto, c.followAuto) << c.line;
    }
    // Following the automatic speed: "vn_sysAutoSpeed" also while reading normally.
    Sys().script.Variables.getCurValForWrite().Write()[L"vn_sysAutoSpeed"] = VNVar(70.0f, VNVarRange::DATA);
    Sys().script.Variables.getCurValForWrite().Write()[L"vn_sysTextSpeed"] = VNVar(30.0f, VNVarRange::DATA);
    ASSERT_EQ(Run(L"textSpeed followSystemAuto"), CommandResult::success);
    EXPECT_EQ(State().GetTextSpeed(), 70);
    ASSERT_EQ(Run(L"textSpeed followSystem"), CommandResult::success);
    EXPECT_EQ(State().GetTextSpeed(), 30);
}

TEST_F(TextRevealTest, TheFlowEffectNeedsAStrengthOfAtLeastZero) {
    // The strength a new textbox starts with.
    EXPECT_EQ(State().textFlowStrength, 8);
    EXPECT_EQ(Run(L"textFlowEffect 0"), CommandResult::success);
    EXPECT_EQ(State().textFlowStrength, 0);
    EXPECT_EQ(Run(L"textFlowEffect 12"), CommandResult::success);
    EXPECT_EQ(State().textFlowStrength, 12);
    // -2 is a readable number outside the range, so it gives failed and a message, while the word
    // below gives invalid_tokens. Neither changes the 12 set before.
    EXPECT_EQ(Run(L"textFlowEffect -2"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"[Execute_textFlowEffect] strength needs to be at least 0. provided: -2"));
    EXPECT_EQ(Run(L"textFlowEffect strong"), CommandResult::invalid_tokens);
    EXPECT_EQ(State().textFlowStrength, 12);
}

TEST_F(TextRevealTest, TheWaitIconTakesAnOptionalTextboxAndPositionType) {
    WriteImage("icon.png", 8, 8);
    ASSERT_EQ(Run(L"textbox other 0 0 0 400 200 dejavu.ttf 20"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* target;
        std::int32_t type;
        CoreMath::Vector2<float> offset;
    };
    // The number before the image is the position type, 0 when left out, and the item before that
    // names the textbox. Offsets are rounded down to whole numbers: 10.7 becomes 10, and -2.5
    // becomes -3 where cutting off the fraction would give -2. A null target means that neither
    // textbox may receive an icon.
    const Case cases[] = {
        {L"textWaitIcon icon.png 10 5", CommandResult::success, L"box", 0, {10.0f, 5.0f}},
        {L"textWaitIcon 1 icon.png 10 5", CommandResult::success, L"box", 1, {10.0f, 5.0f}},
        {L"textWaitIcon other icon.png 10 5", CommandResult::success, L"other", 0, {10.0f, 5.0f}},
        {L"textWaitIcon other 1 icon.png 10.7 5", CommandResult::success, L"other", 1, {10.0f, 5.0f}},
        {L"textWaitIcon icon.png -2.5 0", CommandResult::success, L"box", 0, {-3.0f, 0.0f}},
        {L"textWaitIcon icon.png x 5", CommandResult::invalid_tokens, nullptr, 0, {}},
        {L"textWaitIcon other 1 icon.png 5", CommandResult::invalid_tokens, nullptr, 0, {}},
        {L"textWaitIcon other missing.png 1 2", CommandResult::failed_assume_handled, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        // Fresh textboxes for each row, so that an icon from an earlier row is not counted for
        // this one.
        MakeBox();
        ASSERT_EQ(Run(L"textbox other 0 0 0 400 200 dejavu.ttf 20"), CommandResult::success);
        EXPECT_EQ(Run(c.line), c.result) << c.line << log.Text();
        for (const wchar_t* name : {L"box", L"other"}) {
            const std::vector<WaitIconInfo>& icons = State(name).waitIcons;
            // The null test has to come first, since a std::wstring must not be built from a null
            // pointer.
            if (!c.target || std::wstring(c.target) != name) {
                EXPECT_TRUE(icons.empty()) << c.line << " " << name;
                continue;
            }
            ASSERT_EQ(icons.size(), 1u) << c.line;
            EXPECT_EQ(icons[0].position_type, c.type) << c.line;
            EXPECT_EQ(icons[0].offset, c.offset) << c.line;
            ASSERT_TRUE(icons[0].icon) << c.line;
            const auto* picture =
                icons[0].icon->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>();
            ASSERT_TRUE(picture);
            // The picture is known by its file name, which shows that the image item was picked
            // out correctly in each form.
            EXPECT_EQ(picture->GetAnimName(), L"icon.png");
        }
    }
    // A second icon replaces the first.
    WriteImage("icon2.png", 8, 8);
    ASSERT_EQ(Run(L"textWaitIcon icon.png 1 1"), CommandResult::success);
    ASSERT_EQ(Run(L"textWaitIcon icon2.png 2 2"), CommandResult::success);
    ASSERT_EQ(State().waitIcons.size(), 1u);
    EXPECT_EQ(State().waitIcons[0].offset, (CoreMath::Vector2<float>{2.0f, 2.0f}));
}

TEST_F(TextRevealTest, AWaitIconNotFetchedYetIsNotTakenForATextbox) {
    // An image that is not there yet still reads as the image: the icon cannot be made, and the
    // line is not read as a textbox "later.png" with the image "10".
    EXPECT_EQ(Run(L"textWaitIcon later.png 10 5"), CommandResult::failed_assume_handled);
    EXPECT_TRUE(State().waitIcons.empty());
    WriteImage("later.png", 8, 8);
    // The same line works once the file exists, so the earlier failure is not remembered against
    // the image.
    ASSERT_EQ(Run(L"textWaitIcon later.png 10 5"), CommandResult::success) << log.Text();
    ASSERT_EQ(State().waitIcons.size(), 1u);
    EXPECT_EQ(State().waitIcons[0].offset, (CoreMath::Vector2<float>{10.0f, 5.0f}));
}

TEST_F(TextRevealTest, TheReadFadeTakesAnAlphaAndAnOptionalDuration) {
    ASSERT_EQ(Run(L"textbox other 0 0 0 400 200 dejavu.ttf 20"), CommandResult::success);
    // A new textbox leaves read text at full alpha with no transition time.
    EXPECT_EQ(State().read_transition_dest_alpha, 255);
    EXPECT_EQ(State().read_transition_ms, 0);
    EXPECT_EQ(Run(L"textReadAlpha 128 500"), CommandResult::success);
    EXPECT_EQ(State().read_transition_dest_alpha, 128);
    EXPECT_EQ(State().read_transition_ms, 500);
    // Without a duration the time is 0. Box keeps its 128, so the named form does not spill over
    // to the current textbox.
    EXPECT_EQ(Run(L"textReadAlpha other 64"), CommandResult::success);
    EXPECT_EQ(State(L"other").read_transition_dest_alpha, 64);
    EXPECT_EQ(State(L"other").read_transition_ms, 0);
    EXPECT_EQ(State().read_transition_dest_alpha, 128);
    // A single item that is no number is not accepted as an alpha, even when it is the name of an
    // existing textbox.
    EXPECT_EQ(Run(L"textReadAlpha other"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"textReadAlpha other half"), CommandResult::invalid_tokens);

}

} // namespace
} // namespace kmr::test

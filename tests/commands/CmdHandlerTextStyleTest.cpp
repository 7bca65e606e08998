// The text style and content commands and the targeting they share: which textboxes a line
// addresses, what it writes into their state at the line, and which of them change the text
// already shown.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/TextCommandWorld.h"
#include "render/Font.h"
#include "text/Face.h"

namespace kmr::test {
namespace {

using Colour = CoreMath::Colour;
// The fourth component is alpha. A colour written without one, such as #ff0000 or 255 0 0, has to
// come out as 255 here to compare equal.
const Colour kRed(255, 0, 0, 255);
const Colour kBlue(0, 0, 255, 255);
const Colour kBlack(0, 0, 0, 255);

// Script lines go in through Run or Say, and the result is read back from three places: the
// textbox state at the current line, the glyphs laid out in that state, and the log. Style lives
// twice, in default_face for text still to come and in the face buffer of each glyph already
// shown, so many tests check both.
class TextStyleTest : public TextCommandWorld {
protected:
    void TearDown() override {
        // Both hooks are emptied while the base fixture is still standing; its own teardown runs
        // last.
        SetBacklogTextboxLookup({});
        SetWaitIconMaker({});
        TextCommandWorld::TearDown();
    }

    // box1, box2 and name, each showing "Hello" at once; name is the current textbox.
    void MakeThree(const std::wstring& font = L"ipag.ttf") {
        // The names are picked for the pattern box.*, which matches the first two and not the
        // third. The default font is ipag.ttf because textDir vertical is refused for DejaVu.
        for (const wchar_t* name : {L"box1", L"box2", L"name"}) {
            // A failed ASSERT leaves this helper only, not the test that called it, so the checks
            // after the call still run.
            ASSERT_EQ(Run(std::wstring(L"textbox ") + name + L" 0 0 0 400 200 " + font + L" 20"), CommandResult::success)
                << log.Text();
            // The text goes in directly rather than through a script line, and no reveal is left
            // running. The textRedisplay case depends on that, as it looks for a reveal that was
            // not there before.
            ASSERT_TRUE(Box(name)->SetNewText(L"Hello", false, false));
        }
        // This makes name the target of unnamed lines while box.* misses it, so a line that picks
        // the wrong target shows up in either form.
        ASSERT_EQ(Run(L"useTextbox name"), CommandResult::success);
    }
    // The first glyph of the first line.
    static NFace& Glyph(const std::wstring& name = L"box", std::size_t i = 0) {
        // The glyph belongs to a shared pointer in the state, and a command may put another glyph
        // in its place. Call this again after a command instead of keeping the reference. There
        // must be at least one line; at() throws if the index is past its end.
        return *State(name).lines.front().at(i);
    }
};

TEST_F(TextStyleTest, UnnamedLinesAddressTheCurrentTextboxAndPatternsEveryMatch) {
    // The textWaitIcon rows load this file, so it has to exist before the loop.
    WriteImage("icon.png", 8, 8);
    struct Case {
        const wchar_t* unnamed;
        const wchar_t* named;  // the same with the pattern box.* first
        // Takes the textbox as well as its state because a running reveal is asked of the textbox,
        // not of the state.
        std::function<bool(sTextbox&, NTextbox&)> applied;
    };
    // Each value must differ from what MakeThree leaves behind, or the check before the command
    // fails. For textPop 2, "Hello" loses its last two characters and becomes "Hel".
    const Case cases[] = {
        {L"textFont dejavu.ttf", L"textFont box.* dejavu.ttf",
         [](sTextbox& s, NTextbox&) { return s.getFontName().GetFilepath().find(L"dejavu") != std::wstring::npos; }},
        {L"textSize 31", L"textSize box.* 31", [](sTextbox& s, NTextbox&) { return s.default_face.getFontSize() == 31; }},
        {L"textLineSize 33", L"textLineSize box.* 33", [](sTextbox& s, NTextbox&) { return s.textLineSize == 33; }},
        {L"textColour #ff0000", L"textColour box.* #ff0000",
         [](sTextbox& s, NTextbox&) { return s.default_face.getFillColor().colour0 == kRed; }},
        {L"textColourSkippable 255 0 0", L"textColourSkippable box.* 255 0 0",
         [](sTextbox& s, NTextbox&) { return s.colour_skippable && s.colour_skippable->colour0 == kRed; }},
        {L"textBold true", L"textBold box.* true", [](sTextbox& s, NTextbox&) { return s.default_face.getTextStyle() == 1; }},
        {L"textShadow 0", L"textShadow box.* 0", [](sTextbox& s, NTextbox&) { return s.textShadow == 0; }},
        {L"textDir vertical", L"textDir box.* vertical", [](sTextbox& s, NTextbox&) { return s.textVertical; }},
        {L"textAlignment right", L"textAlignment box.* right", [](sTextbox& s, NTextbox&) { return s.textAlignment == 2; }},
        {L"textWordWrap true", L"textWordWrap box.* true", [](sTextbox& s, NTextbox&) { return s.wordWrap; }},
        {L"textExtraSpacing 2 6", L"textExtraSpacing box.* 2 6",
         [](sTextbox& s, NTextbox&) { return s.extra_spacing == CoreMath::Vector2<int>{2, 6}; }},
        {L"textClear", L"textClear box.*", [](sTextbox& s, NTextbox&) { return s.text.empty(); }},
        {L"textPop 2", L"textPop box.* 2", [](sTextbox& s, NTextbox&) { return s.text == L"Hel"; }},
        {L"textRedisplay", L"textRedisplay box.*", [](sTextbox&, NTextbox& t) { return t.IsTextFlowing(); }},
        {L"textRepeat true", L"textRepeat box.* true", [](sTextbox& s, NTextbox&) { return s.repeat_display; }},
        {L"textAutoIndent 「", L"textAutoIndent box.* 「",
         [](sTextbox& s, NTextbox&) { return s.auto_indent_chars.contains(L'「'); }},
        {L"textIndent 7", L"textIndent box.* 7", [](sTextbox& s, NTextbox&) { return s.auto_indent_offset == 7; }},
        {L"textDisallowStart 、", L"textDisallowStart box.* 、",
         [](sTextbox& s, NTextbox&) { return s.disallow_start_chars.contains(L'、'); }},
        {L"textDisallowEnd 「", L"textDisallowEnd box.* 「",
         [](sTextbox& s, NTextbox&) { return s.disallow_end_chars.contains(L'「'); }},
        {L"textSpeed 40", L"textSpeed box.* 40", [](sTextbox& s, NTextbox&) { return s.textSpeed == 40; }},
        {L"textWaitIcon icon.png 1 2", L"textWaitIcon box.* icon.png 1 2",
         [](sTextbox& s, NTextbox&) { return !s.waitIcons.empty() && s.waitIcons[0].icon; }},
        {L"textReadAlpha 128 500", L"textReadAlpha box.* 128 500",
         [](sTextbox& s, NTextbox&) { return s.read_transition_dest_alpha == 128 && s.read_transition_ms == 500; }},
    };
    // State and textbox are looked up again at each call, since MakeThree runs anew between the
    // checks.
    const auto applied = [](const Case& c, const wchar_t* name) { return c.applied(State(name), *Box(name)); };
    for (const Case& c : cases) {
        MakeThree();
        // Shows that the condition does not hold beforehand; without this a command that did
        // nothing could still pass.
        ASSERT_FALSE(applied(c, L"name")) << c.unnamed;
        ASSERT_EQ(Run(c.unnamed), CommandResult::success) << c.unnamed << log.Text();
        EXPECT_TRUE(applied(c, L"name")) << c.unnamed;
        // A line without a name must stay with the current textbox and not spread to the others.
        EXPECT_FALSE(applied(c, L"box1")) << c.unnamed;

        // A fresh set is needed because the unnamed run has already changed name, which must be
        // untouched for the last check of the named run.
        MakeThree();
        ASSERT_EQ(Run(c.named), CommandResult::success) << c.named << log.Text();
        EXPECT_TRUE(applied(c, L"box1")) << c.named;
        EXPECT_TRUE(applied(c, L"box2")) << c.named;
        // Being the current textbox does not add name to the targets once a pattern is given.
        EXPECT_FALSE(applied(c, L"name")) << c.named;
    }
}

TEST_F(TextStyleTest, TargetsAreAnExactNameFirstThenAPatternAndABadPatternIsReportedOnce) {
    MakeThree();
    // A whole name addresses its own textbox only.
    ASSERT_EQ(Run(L"textSpeed box1 5"), CommandResult::success);
    // The number after the name is the speed: a first token that names a textbox is taken as the
    // target, and the arguments start after it.
    EXPECT_EQ(State(L"box1").textSpeed, 5);
    EXPECT_FALSE(State(L"box2").textSpeed);
    // Nothing matches: nothing changes and the line still succeeds.
    EXPECT_EQ(Run(L"textSpeed nobox.* 5"), CommandResult::success);

    // Emptied so that the count below covers this one line.
    log.Clear();
    EXPECT_EQ(Run(L"textSpeed box[ 5"), CommandResult::success);
    const std::wstring text = log.Text();
    // The bracket in box[ is never closed, so it is no valid regular expression. The line still
    // succeeds: a bad pattern is logged and addresses nothing.
    const std::wstring message = L"[getObjsWithNameRegex] regex error: box[";
    ASSERT_NE(text.find(message), std::wstring::npos) << text;
    // The second search starts one character after the first hit, so finding nothing means the
    // message was logged exactly once, even though there are three textboxes to compare with.
    EXPECT_EQ(text.find(message, text.find(message) + 1), std::wstring::npos) << text;


    // Without a current textbox an unnamed line addresses nothing.
    Sys().reading.curUseTextareaName.getCurValForWrite().clear();
    // Having no target is not an error, just as with a pattern that matches nothing.
    EXPECT_EQ(Run(L"textBold true"), CommandResult::success);
    for (const wchar_t* name : {L"box1", L"box2", L"name"}) EXPECT_EQ(State(name).default_face.getTextStyle(), 0);
}

TEST_F(TextStyleTest, NamedLinesRestyleTheTextShownAndUnnamedOnesOnlyLaterText) {
    MakeThree();
    struct Case {
        const wchar_t* unnamed;
        const wchar_t* named;
        // Takes a face buffer so that the same condition can be put to default_face and to the
        // glyphs.
        std::function<bool(const CFaceBuffer&)> styled;
    };
    // In the shadow row the arguments are mode 1, thickness 3, the colour, then the offsets 4 and
    // 5; thickness and colour are the two compared.
    const Case cases[] = {
        {L"textBold true", L"textBold name true", [](const CFaceBuffer& f) { return f.getTextStyle() == 1; }},
        {L"textColour #ff0000", L"textColour name #ff0000",
         [](const CFaceBuffer& f) { return f.getFillColor().colour0 == kRed; }},
        {L"textShadow 1 3 #0000ff 4 5", L"textShadow name 1 3 #0000ff 4 5",
         [](const CFaceBuffer& f) { return f.getOutlineThickness() == 3.0f && f.getOutlineColor() == kBlue; }},
        {L"textFont dejavu.ttf", L"textFont name dejavu.ttf",
         [](const CFaceBuffer& f) { return f.getFont()->getFilepath().GetFilepath().find(L"dejavu") != std::wstring::npos; }},
    };
    for (const Case& c : cases) {
        MakeThree();
        ASSERT_EQ(Run(c.unnamed), CommandResult::success) << c.unnamed;
        EXPECT_TRUE(c.styled(State(L"name").default_face)) << c.unnamed;
        // default_face has the new style by now while the glyph on screen keeps the old one.
        EXPECT_FALSE(c.styled(Glyph(L"name").GetFaceBuffer())) << c.unnamed;
        // Runs on the same textbox without a reset, so default_face already holds the value. The
        // named form must restyle the glyphs even then; skipping the work because the default is
        // unchanged would fail here.
        ASSERT_EQ(Run(c.named), CommandResult::success) << c.named;
        for (const auto& line : State(L"name").lines) {
            for (const auto& face : line) EXPECT_TRUE(c.styled(face->GetFaceBuffer())) << c.named;
        }
    }

    // Sizes lay the shown text out again in the named form only.
    MakeThree();
    ASSERT_EQ(Run(L"textSize 30"), CommandResult::success);
    // 20 is the size MakeThree gave the textbox.
    EXPECT_EQ(Glyph(L"name").GetFaceBuffer().getFontSize(), 20);
    ASSERT_EQ(Run(L"textSize name 30"), CommandResult::success);
    EXPECT_EQ(State(L"name").text, L"Hello");
    EXPECT_EQ(Glyph(L"name").GetFaceBuffer().getFontSize(), 30);
    // Laying out again must not start the reveal over for text the reader has already seen.
    EXPECT_FALSE(Box(L"name")->IsTextFlowing());

    // Angle brackets shown stay text, and a ruby reading stays a reading.
    MakeBox();
    // The leading quote starts a new text and is not shown. The backslashes make the brackets
    // around b plain characters, while the ruby tag is consumed and leaves "Star" with its reading
    // kept apart.
    ASSERT_EQ(Say(L"\"a\\<b\\> <ruby stella>Star</>"), CommandResult::success);
    ASSERT_EQ(State().text, L"a<b> Star");
    ASSERT_EQ(State().ruby_texts.size(), 1u);
    // A new size means a new layout from the stored text, which now holds a bare <b> and no ruby
    // tag. Reading that text as script again would swallow the brackets and lose the reading.
    ASSERT_EQ(Run(L"textSize box 30"), CommandResult::success) << log.Text();
    EXPECT_EQ(State().text, L"a<b> Star");
    ASSERT_EQ(State().ruby_texts.size(), 1u);
    EXPECT_EQ(State().ruby_texts.begin()->second.ruby, L"stella");
}

TEST_F(TextStyleTest, RestylingOutsidePlayModeLeavesEarlierLinesAsTheyWere) {
    MakeBox();
    SetLine(10);
    ASSERT_EQ(Say(L"\"Hello"), CommandResult::success);
    // Holding the shared pointer keeps this glyph alive, so the pointer comparisons below cannot
    // be fooled by a new glyph at the same address.
    const std::shared_ptr<NFace> before = State().lines.front().front();
    SetLine(20);
    ASSERT_EQ(Run(L"textColour box #ff0000 50% #0000ff"), CommandResult::success);
    ASSERT_EQ(Run(L"textBold box true"), CommandResult::success);
    const std::shared_ptr<NFace> after = State().lines.front().front();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->GetFaceBuffer().getFillColor().colour0, kRed);
    EXPECT_EQ(after->GetFaceBuffer().getTextStyle(), 1);

    SetLine(10);
    const std::shared_ptr<NFace> rolledBack = State().lines.front().front();
    EXPECT_EQ(rolledBack, before);
    EXPECT_EQ(rolledBack->GetFaceBuffer().getFillColor().colour0, kColourWhite);
    EXPECT_EQ(rolledBack->GetFaceBuffer().getTextStyle(), 0);
    EXPECT_EQ(State().default_face.getTextStyle(), 0);

    // In play mode nothing is versioned: the glyph shown is the one restyled.
    SetPlayMode(true);
    const std::shared_ptr<NFace> shown = State().lines.front().front();
    ASSERT_EQ(Run(L"textBold box true"), CommandResult::success);
    // With no earlier version to preserve, the glyph is changed in place and the pointer stays the
    // same.
    EXPECT_EQ(State().lines.front().front(), shown);
    EXPECT_EQ(shown->GetFaceBuffer().getTextStyle(), 1);
}

TEST_F(TextStyleTest, ColourArgumentsReadAColourAnOptionalStopAndASecondColour) {
    MakeBox();
    struct Case {
        const wchar_t* line;
        CommandResult result;
        Colour colour0;
        // A fraction from 0 to 1, while the script writes a percentage: 30% becomes 0.3.
        float stop;
        Colour colour1;
    };
    // A stop outside the range is clamped, 150% to 1 and -20% to 0. A stop with no second colour
    // after it is dropped, so "#ff0000 30%" leaves 1. In #0000ff80 the last two hex digits are
    // alpha, 0x80 being 128. Rejected lines leave the fill white.
    const Case cases[] = {
        {L"textColour #ff0000", CommandResult::success, kRed, 1.0f, kColourWhite},
        {L"textColour #ff0000 30% #0000ff", CommandResult::success, kRed, 0.3f, kBlue},
        {L"textColour 255 0 0 30% 0 0 255", CommandResult::success, kRed, 0.3f, kBlue},
        {L"textColour box 255 0 0", CommandResult::success, kRed, 1.0f, kColourWhite},
        {L"textColour #ff0000 150% #0000ff", CommandResult::success, kRed, 1.0f, kBlue},
        {L"textColour #ff0000 -20% #0000ff", CommandResult::success, kRed, 0.0f, kBlue},
        {L"textColour #ff0000 30%", CommandResult::success, kRed, 1.0f, kColourWhite},
        {L"textColour #0000ff80", CommandResult::success, Colour(0, 0, 255, 128), 1.0f, kColourWhite},
        {L"textColour box", CommandResult::invalid_tokens, kColourWhite, 1.0f, kColourWhite},
        {L"textColour 255 0", CommandResult::invalid_tokens, kColourWhite, 1.0f, kColourWhite},
        {L"textColour box red", CommandResult::invalid_tokens, kColourWhite, 1.0f, kColourWhite},
    };
    for (const Case& c : cases) {
        // A new textbox per row, so that the expected values of a rejected line are the defaults
        // and not what the row before set.
        MakeBox();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        const ColourGradient& fill = State().default_face.getFillColor();
        EXPECT_EQ(fill.colour0, c.colour0) << c.line;
        EXPECT_FLOAT_EQ(fill.colour0_stop, c.stop) << c.line;
        EXPECT_EQ(fill.colour1, c.colour1) << c.line;
    }
    ASSERT_EQ(Run(L"textColourSkippable #ff0000 40% #0000ff"), CommandResult::success);
    // The skippable colour may be absent, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(State().colour_skippable);
    EXPECT_FLOAT_EQ(State().colour_skippable->colour0_stop, 0.4f);
}

TEST_F(TextStyleTest, TheShadowReadsItsOffsetsAfterAHashColourOrFourComponents) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::int32_t mode;
        float thickness;
        Colour colour;
        CoreMath::Vector2<int> offset;
    };
    // A hash colour is one token and a component colour four, alpha included, so the offsets start
    // three tokens later in the second form. Mode 0 needs nothing more and resets thickness and
    // colour. An offset that is no number reads as 0 and the line still succeeds. The rejected
    // rows expect 1, 2, black and {0, 0}, the values a new textbox starts with.
    const Case cases[] = {
        {L"textShadow 1 2 #000000 3 3", CommandResult::success, 1, 2.0f, kBlack, {3, 3}},
        {L"textShadow 1 2 0 0 0 255 3 3", CommandResult::success, 1, 2.0f, kBlack, {3, 3}},
        {L"textShadow 0", CommandResult::success, 0, 0.0f, kColourWhite, {0, 0}},
        {L"textShadow box 2 1 #ff000080 -1 2", CommandResult::success, 2, 1.0f, Colour(255, 0, 0, 128), {-1, 2}},
        {L"textShadow 1 2 #000000 x 4", CommandResult::success, 1, 2.0f, kBlack, {0, 4}},
        {L"textShadow 1", CommandResult::invalid_tokens, 1, 2.0f, kBlack, {0, 0}},
        {L"textShadow 1 2", CommandResult::invalid_tokens, 1, 2.0f, kBlack, {0, 0}},
        {L"textShadow box", CommandResult::invalid_tokens, 1, 2.0f, kBlack, {0, 0}},
    };
    for (const Case& c : cases) {
        MakeBox();
        // The state is compared after failures too, to show that a rejected line has written
        // nothing.
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        const sTextbox& state = State();
        EXPECT_EQ(state.textShadow, c.mode) << c.line;
        EXPECT_EQ(state.default_face.getOutlineThickness(), c.thickness) << c.line;
        EXPECT_EQ(state.default_face.getOutlineColor(), c.colour) << c.line;
        EXPECT_EQ(state.default_face.getShadowOffset(), c.offset) << c.line;
    }
}

TEST_F(TextStyleTest, SizesDirectionAndSwitchesCheckTheirArguments) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::function<bool(sTextbox&)> holds;
        // An empty string means the log is not checked for that row.
        const wchar_t* logged;
    };
    // Sizes are cut to whole numbers, 24.9 to 24. Size 0 is refused with a log message, yet the
    // line succeeds and the size stays 20. In "textExtraSpacing 2 x" the good first number is not
    // stored either, so both are checked before anything is written.
    const Case cases[] = {
        {L"textSize 24.9", CommandResult::success, [](sTextbox& s) { return s.default_face.getFontSize() == 24; }, L""},
        {L"textSize 0", CommandResult::success, [](sTextbox& s) { return s.default_face.getFontSize() == 20; },
         L"invalid char size: 0"},
        {L"textSize big", CommandResult::invalid_tokens, [](sTextbox&) { return true; }, L""},
        {L"textLineSize tall", CommandResult::invalid_tokens, [](sTextbox&) { return true; }, L""},
        {L"textDir vertical", CommandResult::failed_assume_handled, [](sTextbox& s) { return !s.textVertical; },
         L"doesn't support vertical layouts"},
        {L"textDir horizontal", CommandResult::success, [](sTextbox& s) { return !s.textVertical; }, L""},
        {L"textAlignment middle", CommandResult::success, [](sTextbox& s) { return s.textAlignment == 1; }, L""},
        {L"textAlignment centre", CommandResult::invalid_tokens, [](sTextbox& s) { return s.textAlignment == 0; }, L""},
        {L"textBold maybe", CommandResult::invalid_tokens, [](sTextbox& s) { return s.default_face.getTextStyle() == 0; }, L""},
        {L"textWordWrap yes", CommandResult::invalid_tokens, [](sTextbox& s) { return !s.wordWrap; }, L""},
        {L"textExtraSpacing 2 x", CommandResult::invalid_tokens, [](sTextbox& s) { return s.extra_spacing.x() == 0; }, L""},
        {L"textItalic true", CommandResult::not_implemented, [](sTextbox&) { return true; }, L""},
        {L"textUnderline box true", CommandResult::not_implemented, [](sTextbox&) { return true; }, L""},
        {L"textStrike false", CommandResult::not_implemented, [](sTextbox&) { return true; }, L""},
    };
    for (const Case& c : cases) {
        MakeBox();  // DejaVu: no vertical metrics
        // Without this a message from an earlier row could satisfy the check of a later one.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_TRUE(c.holds(State())) << c.line;
        if (*c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.line;
        }
    }
    // Bold off clears the bit again, for the glyphs shown too.
    MakeBox();
    ASSERT_TRUE(Box()->SetNewText(L"Hi", false, false));
    ASSERT_EQ(Run(L"textBold box true"), CommandResult::success);
    // Starts from glyphs that are already bold, so the 0 expected below comes from switching off
    // and not from the default.
    ASSERT_EQ(Run(L"textBold box false"), CommandResult::success);
    EXPECT_EQ(State().default_face.getTextStyle(), 0);
    EXPECT_EQ(Glyph().GetFaceBuffer().getTextStyle(), 0);
}

TEST_F(TextStyleTest, ANamedDirectionChangeLaysTheTextOutVertically) {
    // Not MakeBox, whose font would make the vertical direction fail.
    ASSERT_EQ(Run(L"textbox box 0 0 0 400 400 ipag.ttf 20"), CommandResult::success);
    ASSERT_TRUE(Box()->SetNewText(L"縦書き", false, false));
    // Both lambdas fetch the glyph at each call, because the layout after the direction change may
    // hold different glyphs.
    const auto first = [] { return Glyph(L"box", 0).GetTransform().GetPositionXY(); };
    const auto second = [] { return Glyph(L"box", 1).GetTransform().GetPositionXY(); };
    // Confirms that the text runs across to begin with; otherwise the later checks would not prove
    // a change.
    ASSERT_GT(second().x(), first().x());
    ASSERT_EQ(Run(L"textDir box vertical"), CommandResult::success);
    EXPECT_TRUE(State().textVertical);
    EXPECT_EQ(State().text, L"縦書き");
    // One column: the glyphs go down instead of across.
    EXPECT_NEAR(second().x(), first().x(), 4.0f);
    EXPECT_GT(second().y(), first().y());
}

TEST_F(TextStyleTest, LayingOutAgainKeepsTheTextWaitingForTheNextPage) {
    // At 200 by 50 and size 20 the line below does not fit on one page, which is what the test
    // needs.
    ASSERT_EQ(Run(L"textbox box 0 0 0 200 50 dejavu.ttf 20"), CommandResult::success);
    ASSERT_EQ(Run(L"useTextbox box"), CommandResult::success);
    const std::wstring line = L"\"one two three four five six seven eight nine ten eleven twelve";
    // retry_line means part of the text is still waiting and the same line is to be read again for
    // it.
    ASSERT_EQ(Say(line), CommandResult::retry_line);
    ASSERT_FALSE(State().text_overflow_next.empty());
    ASSERT_EQ(Run(L"textSize box 26"), CommandResult::success);
    // substr(1) drops the opening quote, which is not part of the text. A larger size may push
    // words from the page to the waiting part and a smaller one may pull them back, but joined
    // together the two must give the whole line, with nothing lost or doubled.
    EXPECT_EQ(State().text + State().text_overflow_next, line.substr(1));
    ASSERT_EQ(Run(L"textSize box 12"), CommandResult::success);
    EXPECT_EQ(State().text + State().text_overflow_next, line.substr(1));
    // The line, read again, goes on with what is still waiting.
    const std::wstring rest = State().text_overflow_next;
    // The result is left unchecked, since this page may or may not be the last.
    Say(line);
    EXPECT_FALSE(State().text.empty());
    // The new page must be the beginning of what was waiting. As the page is not empty, this also
    // proves that something was still waiting at size 12.
    EXPECT_TRUE(rest.starts_with(State().text)) << State().text;
}

TEST_F(TextStyleTest, ClearingAndPoppingChangeTheTextAtTheLineOnly) {
    MakeBox();
    SetLine(10);
    ASSERT_EQ(Say(L"\"Hello"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* text;
        // Counted apart from the string, so that text and laid-out glyphs are shown to shrink
        // together.
        std::size_t glyphs;
    };
    // The count is cut to a whole number, so 1.9 pops one character and gives "Hell". Zero and
    // negative counts change nothing, and a count beyond the length empties the text without an
    // error.
    const Case cases[] = {
        {L"textPop 3", CommandResult::success, L"He", 2},
        {L"textPop 10", CommandResult::success, L"", 0},
        {L"textPop 99999999", CommandResult::success, L"", 0},
        {L"textPop 0", CommandResult::success, L"Hello", 5},
        {L"textPop -1", CommandResult::success, L"Hello", 5},
        {L"textPop 1.9", CommandResult::success, L"Hell", 4},
        {L"textPop x", CommandResult::invalid_tokens, L"Hello", 5},
        {L"textPop box 2", CommandResult::success, L"Hel", 3},
        {L"textClear", CommandResult::success, L"", 0},
        {L"textClear box", CommandResult::success, L"", 0},
    };
    for (const Case& c : cases) {
        SetLine(20);
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        std::size_t glyphs = 0;
        // The glyphs are spread over the laid-out lines, so their sizes are added up; no lines at
        // all gives 0.
        for (const auto& l : State().lines) glyphs += l.size();
        EXPECT_EQ(State().text, c.text) << c.line;
        EXPECT_EQ(glyphs, c.glyphs) << c.line;
        // Back at the line before, the text is whole again.
        SetLine(10);
        EXPECT_EQ(State().text, L"Hello") << c.line;
    }
}

TEST_F(TextStyleTest, RedisplayReplaysTheRevealAndATextObjectThenFollowsTheSpeeds) {
    ASSERT_EQ(Run(L"text t 0 0 0 dejavu.ttf 20 \"Hi\""), CommandResult::success);
    // A text object starts with speed 0 and shows its text at once, which is why nothing is
    // flowing yet.
    ASSERT_EQ(State(L"t").textSpeed, 0);
    ASSERT_FALSE(Box(L"t")->IsTextFlowing());
    EXPECT_EQ(Run(L"textRedisplay t"), CommandResult::success);
    // Redisplay takes the 0 away again; if it stayed, the replay would have no reveal to show.
    EXPECT_FALSE(State(L"t").textSpeed);
    EXPECT_TRUE(Box(L"t")->IsTextFlowing());

    // A textbox keeps the speed it was given; a third token is not read.
    MakeBox();
    ASSERT_EQ(Run(L"textSpeed 0"), CommandResult::success);
    ASSERT_TRUE(Box()->SetNewText(L"Hi", false, false));
    EXPECT_EQ(Run(L"textRedisplay box anything"), CommandResult::success);
    // Here the 0 was set by a command, so redisplay leaves it in place and still starts the text
    // flowing.
    EXPECT_EQ(State().textSpeed, 0);
    EXPECT_TRUE(Box()->IsTextFlowing());

    EXPECT_EQ(Run(L"textRepeat true"), CommandResult::success);
    EXPECT_TRUE(State().repeat_display);
    EXPECT_EQ(Run(L"textRepeat box false"), CommandResult::success);
    EXPECT_FALSE(State().repeat_display);
    // Switches take true or false; other words such as yes are rejected.
    EXPECT_EQ(Run(L"textRepeat yes"), CommandResult::invalid_tokens);
}

} // namespace
} // namespace kmr::test

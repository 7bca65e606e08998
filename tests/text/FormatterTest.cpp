// Laying texts out into glyph faces: line and column breaks, word wrap, characters kept off
// line starts and ends, overflow, vertical forms, joined dashes, continued texts, the automatic
// indent and the read colour. Expected places come from DejaVu's own advances and kerning.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "render/Font.h"
#include "state/Entities.h"
#include "state/ReadingVars.h"
#include "text/Face.h"
#include "text/TextScene.h"
#include "text/Textbox.h"

namespace kmr {
namespace {

using Vec2 = CoreMath::Vector2<float>;
constexpr std::uint32_t kSize = 20;
constexpr float kLine = 30.0f;  // 1.5 times the font size

class FormatterTest : public text_test::TextScene {
protected:
    void SetUp() override {
        TextScene::SetUp();
        // The skip leaves digit and narrow at 0, which does no harm because the test body does not
        // run.
        if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
        digit = Advance(L'0');
        // Three digits fit; the pen after the fourth has passed the width.
        narrow = static_cast<std::int32_t>(std::ceil(3.0f * digit));
    }
    void TearDown() override {
        // The textbox goes first, while the scene it was made in is still up.
        textbox.reset();
        TextScene::TearDown();
    }

    // A width or height of 0 sets no limit in that direction. Each call replaces the textbox, so
    // settings made through State() are lost and references into the old one must not be used
    // afterwards.
    NTextbox& Make(std::int32_t width, std::int32_t height, NType type = NType::textbox) {
        textbox = MakeTextbox(L"tb", width, height, type, static_cast<std::int32_t>(kSize));
        return *textbox;
    }
    sTextbox& State() { return textbox->GetState(NStateGetMethod::CURRENT); }

    // Asks for the plain glyph without outline, the same one a default face is measured with;
    // another style would give other advances.
    const Glyph& GlyphOf(wchar_t c) { return font->getGlyph(c, kSize, false, 0.0f); }
    float Advance(wchar_t c) { return GlyphOf(c).advance; }
    float Kerning(wchar_t a, wchar_t b) { return font->getKerning(a, b, kSize).x(); }

    // The characters of each line, a line's faces in order.
    std::vector<std::wstring> Lines() {
        // A line feed is a face of its own and shows up at the end of its line. An empty text
        // gives one empty line, not none.
        std::vector<std::wstring> out;
        for (const sTextbox::FaceLine& line : State().lines) {
            std::wstring chars;
            for (const std::shared_ptr<NFace>& face : line) chars.push_back(face->GetFaceBuffer().getChar());
            out.push_back(chars);
        }
        return out;
    }
    static Vec2 Base(const std::shared_ptr<NFace>& face) { return face->GetFaceBuffer().getBasePos(); }

    // Every line starts at x `indent` (the first one at 0) on its own baseline, and each face
    // follows the one before by its advance and kerning.
    void ExpectHorizontalFlow(float indent = 0.0f) {
        // The check knows nothing of joined dashes or of the shift after an opening quote, so
        // texts with those need their places worked out by hand.
        const std::vector<sTextbox::FaceLine>& lines = State().lines;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            float x = l == 0 ? 0.0f : indent;
            // Starting over on each line means that no kerning is added across a break.
            wchar_t prev = 0;
            for (const std::shared_ptr<NFace>& face : lines[l]) {
                const wchar_t c = face->GetFaceBuffer().getChar();
                // A tab takes no kerning on either side; other pairs add theirs before the place
                // is compared.
                if (prev != 0) x += c == L'\t' || prev == L'\t' ? 0.0f : Kerning(prev, c);
                EXPECT_FLOAT_EQ(Base(face).x(), x) << "line " << l << " char " << static_cast<int>(c);
                EXPECT_FLOAT_EQ(Base(face).y(), kLine * static_cast<float>(l + 1)) << "line " << l;
                x += c == L'\t' ? 4.0f * Advance(L' ') : Advance(c);
                prev = c;
            }
        }
    }

    std::shared_ptr<NTextbox> textbox;
    float digit = 0.0f;
    std::int32_t narrow = 0;
};

TEST_F(FormatterTest, LinesBreakWrapAndKeepTheirForbiddenCharacters) {
    struct Case {
        const char* name;
        const wchar_t* text;
        bool wordWrap;
        std::vector<std::wstring> lines;
        // The text with the automatic breaks written in as line feeds. A line feed already in the
        // text is not doubled: "01\n2" stays as it is.
        const wchar_t* laidOut;
    };
    // Two cases go past the plain rule. In "0000." the full stop would be the fifth and break, but
    // may not start a line, so it stays beyond the width. In "000(0" the bracket fits as the
    // fourth, but may not end a line, so the break before the last zero takes it along.
    const Case cases[] = {
        {"empty", L"", false, {L""}, L""},
        {"line feed face ends its line", L"01\n2", false, {L"01\n", L"2"}, L"01\n2"},
        {"the fourth still fits, the fifth breaks", L"00000", false, {L"0000", L"0"}, L"0000\n0"},
        {"a word moves down whole", L"0 123", true, {L"0 ", L"123"}, L"0 \n123"},
        {"a blank just before the break", L"012 3", true, {L"012 ", L"3"}, L"012 \n3"},
        {"a word filling its line breaks where full", L"01234", true, {L"0123", L"4"}, L"0123\n4"},
        {"a blank at the line start does not count", L" 01234", true, {L" 012", L"34"}, L" 012\n34"},
        {"a line-start character stays on the full line", L"0000.", false, {L"0000."}, L"0000."},
        {"and the next one breaks", L"0000.0", false, {L"0000.", L"0"}, L"0000.\n0"},
        {"a line-end character moves down with the next", L"000(0", false, {L"000", L"(0"}, L"000\n(0"},
        {"a line-end character at the break starts the line", L"0000(", false, {L"0000", L"("}, L"0000\n("},
        {"a tagged word moves down whole", L"0 <textColour #ff0000>12</>3", true, {L"0 ", L"123"}, L"0 \n123"},
        {"escaped brackets are shown", L"\\<0\\>", false, {L"<0>"}, L"<0>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(narrow, 0);
        // The settings have to be in place before Format, which lays the text out at once. The new
        // textbox has none of them from the case before.
        State().wordWrap = c.wordWrap;
        State().disallow_start_chars = {L'.'};
        State().disallow_end_chars = {L'('};
        ASSERT_TRUE(textbox->Format(c.text, true));
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(State().laid_out_text, c.laidOut);
        ExpectHorizontalFlow();
    }
}

TEST_F(FormatterTest, TheTaggedWordKeepsItsStyleOnTheNewLine) {
    Make(narrow, 0);
    State().wordWrap = true;
    ASSERT_TRUE(textbox->Format(L"0 <textColour #ff0000>12</>3", true));
    const sTextbox::FaceLine& moved = State().lines.at(1);
    const CoreMath::Colour red{255, 0, 0, 255};
    EXPECT_EQ(moved.at(0)->GetFaceBuffer().getFillColor().colour0, red);
    EXPECT_EQ(moved.at(1)->GetFaceBuffer().getFillColor().colour0, red);
    // The "3" moved only because it belongs to the same word; its colour is still the default, as
    // the tag was closed before it.
    EXPECT_EQ(moved.at(2)->GetFaceBuffer().getFillColor(), State().default_face.getFillColor());
    // The plain text holds neither the tags nor the automatic break.
    EXPECT_EQ(State().text, L"0 123");
}

TEST_F(FormatterTest, ATabMovesByFourSpaces) {
    Make(0, 0);
    ASSERT_TRUE(textbox->Format(L"0\t1", true));
    // The "1" is the third face, since the tab is a face too. No kerning enters the sum.
    EXPECT_FLOAT_EQ(Base(State().lines[0][2]).x(), digit + 4.0f * Advance(L' '));
}

TEST_F(FormatterTest, OverflowIsKeptForTheNextPageOrCut) {
    // What does not fit is kept in text_overflow_next when waiting is on; otherwise it is cut,
    // with a message unless overflow is ignored. Of ten zeros, two lines take eight and the last
    // "00" is kept or cut.
    struct Case {
        const char* name;
        NType type;
        bool autoWait;
        bool ignore;
        const wchar_t* text;
        bool wordWrap;
        std::int32_t height;
        std::vector<std::wstring> lines;
        const wchar_t* laidOut;
        const wchar_t* next;
        bool message;
    };
    // Two lines fit in 70 (the third baseline is 90), one in 40.
    const Case cases[] = {
        {"kept without a message", NType::textbox, true, false, L"0000000000", false, 70, {L"0000", L"0000"},
         L"0000\n0000", L"00", false},
        {"a moved word is kept whole", NType::textbox, true, false, L"0000 123", true, 40, {L"0000 "}, L"0000 ",
         L"123", false},
        {"cut with its error", NType::textbox, false, false, L"0000000000", false, 70, {L"0000", L"0000"},
         L"0000\n0000", L"", true},
        {"cut quietly when ignored", NType::textbox, false, true, L"0000000000", false, 70, {L"0000", L"0000"},
         L"0000\n0000", L"", false},
        {"an explicit line feed stays", NType::textbox, true, false, L"0\n0\n0", false, 70, {L"0\n", L"0\n"},
         L"0\n0\n", L"0", false},
        {"the backlog's textbox never cuts", NType::sysBacklogTextbox, false, false, L"0000000000", false, 70,
         {L"0000", L"0000", L"00"}, L"0000\n0000\n00", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This setting is shared and not part of the textbox, so each case sets it itself.
        CoreHelper::ReadingVars().textOverflowAutoWait.getCurValForWrite() = c.autoWait;
        // With word wrap "0000 1" fits and "2" breaks.
        const float wide = 4.0f * digit + Advance(L' ');
        // After "0000 " the pen is within the width, so the "1" is placed and the "2" breaks. The
        // whole word then moves to a second line at 60, beyond the height of 40, and "123" is kept
        // without being split.
        Make(c.wordWrap ? static_cast<std::int32_t>(std::ceil(wide)) : narrow, c.height, c.type);
        State().ignoreOverflow = c.ignore;
        State().wordWrap = c.wordWrap;
        TakeLog();
        ASSERT_TRUE(textbox->Format(c.text, true));
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(State().laid_out_text, c.laidOut);
        EXPECT_EQ(State().text_overflow_next, c.next);
        EXPECT_EQ(Contains(TakeLog(), L"textbox: 'tb' text overflows boundaries. cutting."), c.message);
    }
}

TEST_F(FormatterTest, VerticalTextUsesVerticalFormsAndNewColumnsToTheLeft) {
    const float down = GlyphOf(L'0').verticalAdvance;
    Make(200, static_cast<std::int32_t>(std::ceil(3.0f * down)));
    State().textVertical = true;
    ASSERT_TRUE(textbox->Format(L"\u3002", true));
    // The replaced character is stored in the text as well as drawn, so the text read back differs
    // from the one passed in.
    EXPECT_EQ(State().text, L"\uFE12");
    EXPECT_EQ(State().lines.at(0).at(0)->GetFaceBuffer().getChar(), L'\uFE12');

    ASSERT_TRUE(textbox->Format(L"000000", true));
    ASSERT_EQ(Lines(), (std::vector<std::wstring>{L"0000", L"00"}));
    // Columns are counted from the right edge: the first stands at 200 - 30 = 170, the second at
    // 200 - 60 = 140. Within a column y grows by the vertical advance, starting at 0.
    EXPECT_EQ(Base(State().lines[0][1]), (Vec2{200.0f - kLine, down}));
    EXPECT_EQ(Base(State().lines[1][0]), (Vec2{200.0f - 2.0f * kLine, 0.0f}));

    EXPECT_EQ(ToVerticalForm(L'('), L'\uFE35');
    EXPECT_EQ(ToVerticalForm(L'\u3017'), L'\uFE18');
    EXPECT_EQ(ToVerticalForm(L'A'), L'A');

    // Past the left edge the rest is kept for the next page.
    CoreHelper::ReadingVars().textOverflowAutoWait.getCurValForWrite() = true;
    // In a width of 70 the columns stand at 40 and 10, and a third would be at -20. Nine zeros
    // fill two columns of four and leave one.
    Make(70, static_cast<std::int32_t>(std::ceil(3.0f * down)));
    State().textVertical = true;
    ASSERT_TRUE(textbox->Format(L"000000000", true));
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"0000", L"0000"}));
    EXPECT_EQ(State().text_overflow_next, L"0");
}

TEST_F(FormatterTest, TwoDashesJoinAndADashBeforeAnotherCharacterDoesNot) {
    Make(0, 0);
    ASSERT_TRUE(textbox->Format(L"--0-0", true));
    const sTextbox::FaceLine& line = State().lines[0];
    const Glyph& dash = GlyphOf(L'-');
    const float first = Advance(L'-') + Kerning(L'-', L'-');
    // The second dash is moved by its bitmap width less its advance less 3. If the bitmap were 9
    // wide and the advance 7, it would go 1 to the left.
    EXPECT_FLOAT_EQ(Base(line[1]).x(), first + static_cast<float>(dash.textureRect.w) - dash.advance - 3.0f);
    // The shift moves the pen as well: the zero is measured from where the joined dash stands, not
    // from where it would have stood.
    const float zero = Base(line[1]).x() + Advance(L'-') + Kerning(L'-', L'0');
    EXPECT_FLOAT_EQ(Base(line[2]).x(), zero);
    const float after = zero + Advance(L'0') + Kerning(L'0', L'-');
    EXPECT_FLOAT_EQ(Base(line[3]).x(), after);
    EXPECT_FLOAT_EQ(Base(line[4]).x(), after + Advance(L'-') + Kerning(L'-', L'0'));
}

TEST_F(FormatterTest, AContinuedTextStartsAfterTheLastFaceWithKerning) {
    Make(0, 0);
    ASSERT_TRUE(textbox->Format(L"TA", true));
    // Passing false adds to the text instead of replacing it. The last face of the first text
    // supplies the pen and the left half of the kerning pair "AV".
    ASSERT_TRUE(textbox->Format(L"V", false));
    EXPECT_EQ(State().text, L"TAV");
    ASSERT_EQ(Lines(), (std::vector<std::wstring>{L"TAV"}));
    ExpectHorizontalFlow();
    // After a line feed the continued text starts the next line.
    ASSERT_TRUE(textbox->Format(L"\n", false));
    ASSERT_TRUE(textbox->Format(L"A", false));
    // The added line feed ended the first line, so the "A" starts at x 0 on the second baseline, 2
    // * 30 = 60.
    EXPECT_EQ(Base(State().lines[1][0]), (Vec2{0.0f, 2.0f * kLine}));
}

TEST_F(FormatterTest, AnOpeningQuoteIndentsTheWrappedLinesUntilAnotherTextResetsIt) {
    constexpr wchar_t kQuote = L'\u201C';
    Make(narrow, 0);
    State().auto_indent_chars = {kQuote};
    State().auto_indent_offset_extra = 2;
    ASSERT_TRUE(textbox->Format(std::wstring(1, kQuote) + L"000000", true));
    // The indent is the extra of 2 plus the width of the quote's bitmap, not its advance.
    const std::int32_t offset = 2 + GlyphOf(kQuote).textureRect.w;
    EXPECT_EQ(State().auto_indent_offset, offset);
    const sTextbox::FaceLine& first = State().lines.at(0);
    // The second character's ink starts the indent to the right of the quote's ink.
    EXPECT_FLOAT_EQ(Base(first.at(1)).x() + GlyphOf(L'0').bounds.x,
                    Base(first.at(0)).x() + GlyphOf(kQuote).bounds.x + static_cast<float>(offset));
    const std::shared_ptr<NFace>& wrapped = State().lines.at(1).at(0);
    EXPECT_FLOAT_EQ(Base(wrapped).x(), static_cast<float>(offset));
    // The face carries the indent it was placed with, besides the textbox's own value.
    EXPECT_EQ(wrapped->GetFaceBuffer().getAutoIndentOffset(), offset);

    // The new text does not open with a quote, so the indent falls back to 0 and the wrapped line
    // starts at the left edge again.
    ASSERT_TRUE(textbox->Format(L"000000", true));
    EXPECT_EQ(State().auto_indent_offset, 0);
    ExpectHorizontalFlow();
}

TEST_F(FormatterTest, SkippableLinesTakeTheReadColourExceptTaggedCharacters) {
    const ColourGradient grey{{128, 128, 128, 255}, 1.0f, {128, 128, 128, 255}};
    const CoreMath::Colour red{255, 0, 0, 255};
    for (const bool skippable : {true, false}) {
        SCOPED_TRACE(skippable);
        Make(0, 0);
        // The flag has to be set before Format, because the colours are given to the faces as they
        // are laid out.
        State().cur_text_is_from_skippable_line = skippable;
        State().colour_skippable = grey;
        ASSERT_TRUE(textbox->Format(L"a<textColour #ff0000>b</>c", true));
        const sTextbox::FaceLine& line = State().lines[0];
        const ColourGradient plain = skippable ? grey : State().default_face.getFillColor();
        EXPECT_EQ(line[0]->GetFaceBuffer().getFillColor(), plain);
        // A colour from a tag wins over both the read colour and the default, so it is the same in
        // both runs.
        EXPECT_EQ(line[1]->GetFaceBuffer().getFillColor().colour0, red);
        EXPECT_EQ(line[2]->GetFaceBuffer().getFillColor(), plain);
    }
}

TEST_F(FormatterTest, FailuresRubyRecordsAndTheBacklogsTextbox) {
    Make(0, 0);
    ASSERT_TRUE(textbox->Format(L"<ruby kana>ab</>c", true));
    // Must be fatal, since front() on an empty vector is undefined.
    ASSERT_EQ(textbox->GetFormattedRubyInfos().size(), 1u);
    const RubyInfo& ruby = textbox->GetFormattedRubyInfos().front();
    EXPECT_EQ(ruby.word, L"ab");
    EXPECT_EQ(ruby.ruby, L"kana");
    EXPECT_EQ(ruby.start_idx, 0);
    // The end is inclusive and the places count shown characters only: "ab" takes 0 and 1,
    // whatever the length of the tag.
    EXPECT_EQ(ruby.end_idx, 1);

    // A bad tag fails the text; what came before it stays, the records are not handed on.
    TakeLog();
    EXPECT_FALSE(textbox->Format(L"a<textSize x>b</>", true));
    EXPECT_TRUE(Contains(TakeLog(), L"bad format text"));
    EXPECT_EQ(State().text, L"a");
    // The record of the text before is gone too, so a caller never sees ruby that belongs to an
    // older text.
    EXPECT_TRUE(textbox->GetFormattedRubyInfos().empty());

    // Without a font nothing is laid out; a clearing text has emptied the textbox.
    State().default_face.setFont(nullptr);
    EXPECT_FALSE(textbox->Format(L"a", true));
    // An empty text here shows that the clearing comes before the check for a font.
    EXPECT_TRUE(State().text.empty());
    EXPECT_TRUE(State().lines.empty());

    // The backlog's textbox shows tags as written.
    Make(0, 0);
    Entities().pBacklog = std::make_shared<NTextbox>(NType::textbox, L"vn_backlog", 0, 0);
    // A raw pointer is enough, as the lookup is used only while this textbox lives; another Make
    // would leave it pointing at a destroyed one.
    NTextbox* formatting = textbox.get();
    SetBacklogTextboxLookup([formatting](NObj&) { return formatting; });
    EXPECT_TRUE(textbox->IsBacklogTextbox());
    ASSERT_TRUE(textbox->Format(L"<x>a</>", true));
    EXPECT_EQ(State().text, L"<x>a</>");
    // The lookup is still installed, so the answer changes only because the backlog object is
    // gone.
    Entities().pBacklog.reset();
    EXPECT_FALSE(textbox->IsBacklogTextbox());
}

} // namespace
} // namespace kmr

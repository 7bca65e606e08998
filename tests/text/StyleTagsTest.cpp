// Inline style tags: which characters of a text become glyphs, the style each glyph takes from
// its span, the ruby records the spans leave, and the texts that fail as bad tags, as the
// textbox's formatter lays them out.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Helper.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "state/Entities.h"
#include "text/Face.h"
#include "text/StyleTags.h"
#include "text/TextScene.h"
#include "text/TextTestSupport.h"
#include "text/Textbox.h"

namespace kmr {
namespace {

using Colour = CoreMath::Colour;
constexpr Colour kRed{255, 0, 0, 255};
// White is the second colour of the gradient that a plain text colour produces, and the outline
// colour of a shadow given without one.
constexpr Colour kWhite{255, 255, 255, 255};

// The styles are copies, one for each face in reading order, so they stay valid after the textbox
// that made them is gone.
struct LaidOut {
    bool ok = true;
    std::wstring glyphs;
    std::vector<CFaceBuffer> styles;
    std::vector<RubyInfo> ruby;
};

RubyInfo Ruby(std::wstring word, std::wstring reading, std::int32_t start, std::int32_t end,
              std::optional<std::int32_t> offset = std::nullopt) {
    RubyInfo info;
    info.word = std::move(word);
    info.ruby = std::move(reading);
    info.start_idx = start;
    info.end_idx = end;
    info.absolute_offset = offset;
    return info;
}

class StyleTagsTest : public text_test::TextScene {
protected:

    // Lays the text out in a fresh textbox; with `disabled` it is the backlog's textbox, which
    // shows tags as written.
    LaidOut Lay(const std::wstring& text, bool disabled = false) {
        LaidOut run;
        if (!font) {
            // An ASSERT macro cannot be used in a function that returns a value, so the missing
            // font is recorded as a failure and an empty result is returned.
            ADD_FAILURE() << "DejaVu Sans is not installed";
            return run;
        }
        const std::shared_ptr<NTextbox> textbox = MakeTextbox(L"tags", 0, 0);
        if (disabled) {
            Entities().pBacklog = textbox;
            // The lookup holds a bare pointer to a textbox that lives only as long as this call.
            // Both it and the backlog entry are cleared before returning; otherwise the next
            // layout would find a dead textbox through the lookup.
            SetBacklogTextboxLookup([formatting = textbox.get()](NObj&) { return formatting; });
        }
        run.ok = textbox->Format(text, true);
        const sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
        // The text is read even when formatting failed, because the glyphs set before the bad tag
        // remain and the cases check them.
        run.glyphs = state.text;
        for (const sTextbox::FaceLine& line : state.lines) {
            for (const std::shared_ptr<NFace>& face : line) run.styles.push_back(face->GetFaceBuffer());
        }
        run.ruby = textbox->GetFormattedRubyInfos();
        Entities().pBacklog.reset();
        SetBacklogTextboxLookup({});
        return run;
    }

    static std::vector<std::int32_t> Sizes(const LaidOut& run) {
        std::vector<std::int32_t> sizes;
        // A size of 20 in the expected lists means that no tag changed the glyph, as this is the
        // size the textbox starts with.
        for (const CFaceBuffer& style : run.styles) sizes.push_back(style.getFontSize());
        return sizes;
    }
};

TEST_F(StyleTagsTest, TextsLayOutTheirGlyphsWithTheirSpansStylesAndRubyRecords) {
    struct Case {
        const wchar_t* text;
        bool ok;
        const wchar_t* glyphs;
        std::vector<std::int32_t> sizes;
        std::vector<RubyInfo> ruby;
        bool disabled = false;
    };
    // An unknown command such as bold, or a size with three arguments, is passed over without
    // failing, while a size that is not a number fails the text. A span opened inside another also
    // fails, leaving only the glyphs before it. Ruby indices count glyphs and not the characters
    // of the tags, so in the rubyAt case the word bc is 1 to 2. The last case shows all 17
    // characters as written, each at 20.
    const Case cases[] = {
        {L"<textSize 40>ab</>c", true, L"abc", {40, 40, 20}, {}},
        {L"<textSize 40 >a</>", true, L"a", {40}, {}},
        {L"<textSize 40|textColour #ff0000>a</>", false, L"", {}, {}},
        {L"<textSize word>a</>", false, L"", {}, {}},
        {L"<bold 1>a</>b", true, L"ab", {20, 20}, {}},
        {L"<textSize 40 50 60>a</>", true, L"a", {20}, {}},
        {L"<textSize 40>a<textSize 20>b</>", false, L"a", {40}, {}},
        {L"<textSize 40>a</textSize>b", false, L"a", {40}, {}},
        // An opening tag closed by "/>" is dropped with its body.
        {L"<textSize 40/>a", true, L"a", {20}, {}},
        {L"<ruby ka na>xy</>z", true, L"xyz", {20, 20, 20}, {Ruby(L"xy", L"ka na", 0, 1)}},
        {L"a<rubyAt 5 | ruby r>bc</><textSize 30>d</>", true, L"abcd", {20, 20, 20, 30},
         {Ruby(L"bc", L"r", 1, 2, 5)}},
        // An open span styles the rest; its record keeps no end.
        {L"<ruby r>ab", true, L"ab", {20, 20}, {Ruby(L"", L"r", 0, -1)}},
        {L"<ruby>a</>", false, L"", {}, {}},
        {L"<ruby >a</>", true, L"a", {20}, {}},
        {L"\\<b\\>", true, L"<b>", {20, 20, 20}, {}},
        {L"<textSize 40>\\<</>", true, L"<", {40}, {}},
        {L"ab<", true, L"ab<", {20, 20, 20}, {}},
        {L"a</>b", true, L"ab", {20, 20}, {}},
        {L"<>a</>", true, L"a", {20}, {}},
        {L"<textSize 40>a</>", true, L"<textSize 40>a</>", std::vector<std::int32_t>(17, 20), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << NHelper::WStringToUtf8(c.text));
        // Taking the log here throws away what earlier cases left, so the check at the end of the
        // loop sees the messages of this text only.
        TakeLog();
        const LaidOut run = Lay(c.text, c.disabled);
        EXPECT_EQ(run.ok, c.ok);
        EXPECT_EQ(run.glyphs, c.glyphs);
        EXPECT_EQ(Sizes(run), c.sizes);
        EXPECT_EQ(run.ruby, c.ruby);
        // The comparison works both ways: a bad text has to be reported with its full source, and
        // a good one must not be reported.
        EXPECT_EQ(Contains(TakeLog(), std::wstring(L"bad format text: '") + c.text + L"'"), !c.ok);
    }
}

TEST_F(StyleTagsTest, ARepeatedCommandKeepsTheFirstAndTheCommandAfterItStillApplies) {
    const LaidOut run = Lay(L"<textSize 40 | textSize 20 | textColour #ff0000>a</>b");
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.styles.size(), 2u);
    // The first size wins, so the second one does not bring the glyph back to 20. Skipping the
    // repeat must not end the list either, since the colour behind it is still expected.
    EXPECT_EQ(run.styles[0].getFontSize(), 40);
    EXPECT_EQ(run.styles[0].getFillColor(), (ColourGradient{kRed, 1.0f, kWhite}));
    // The glyph after the closing tag has the default fill again, so the span's style does not
    // leak into the rest of the text.
    EXPECT_EQ(run.styles[1].getFillColor(), ColourGradient{});
}

TEST_F(StyleTagsTest, ColoursAndShadowsReadTheScriptCommandsArguments) {
    struct Case {
        const wchar_t* body;
        bool ok;
        ColourGradient fill;
        float thickness;
        CoreMath::Vector2<int> offset;
        Colour outline;
    };
    const ColourGradient plain;
    const Colour black{0, 0, 0, 255};
    // The arguments of textShadow are a switch, the thickness, the colour and the offset. In the
    // form with components, 0 0 0 3 is the colour, which leaves 4 for the x offset and nothing for
    // y, so y is 0. With the switch at 0 the colour may be left out, but with 1 the same two
    // arguments fail.
    const Case cases[] = {
        {L"textColour #ff0000", true, {kRed, 1.0f, kWhite}, 0.0f, {0, 0}, black},
        {L"textColour 255 0 0 128", true, {Colour(255, 0, 0, 128), 1.0f, kWhite}, 0.0f, {0, 0}, black},
        {L"textColour nothing", false, plain, 0.0f, {0, 0}, black},
        {L"textShadow 1 2 #000000 3 4", true, plain, 2.0f, {3, 4}, black},
        // As components the colour takes four places: 3 is its alpha.
        {L"textShadow 1 2 0 0 0 3 4", true, plain, 2.0f, {4, 0}, Colour(0, 0, 0, 3)},
        {L"textShadow 0 2", true, plain, 2.0f, {0, 0}, kWhite},
        {L"textShadow 1 2", false, plain, 0.0f, {0, 0}, black},
        {L"textShadow on 2 #000000", false, plain, 0.0f, {0, 0}, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.body));
        CFaceBuffer style;
        std::vector<RubyInfo> ruby;
        // The body is passed straight to the parser, without brackets or a textbox, so only the
        // reading of the arguments is tested.
        EXPECT_EQ(apply_style_string(c.body, style, ruby), c.ok);
        // For a body that fails only the result is checked; the style it may leave behind is not
        // part of the expectation.
        if (!c.ok) continue;
        EXPECT_EQ(style.getFillColor(), c.fill);
        EXPECT_EQ(style.getOutlineThickness(), c.thickness);
        EXPECT_EQ(style.getShadowOffset(), c.offset);
        EXPECT_EQ(style.getOutlineColor(), c.outline);
        EXPECT_TRUE(ruby.empty());
    }
}

TEST_F(StyleTagsTest, FontsComeFromTheProjectsFontsFolder) {
    // The result is kept and not acted on at once, because the failing cases need no font and
    // should run on machines without one. Only the part after them is skipped.
    const bool have_font = text_test::CopyDejaVuIntoSceneProject();
    CFontMgr::CreateInstance();
    TakeLog();
    CFaceBuffer style;
    std::vector<RubyInfo> ruby;
    EXPECT_FALSE(apply_style_string(L"textFont \"missing.ttf\"", style, ruby));
    EXPECT_TRUE(Contains(TakeLog(), L"failed to load font:'/fonts/missing.ttf'"));
    // A path that would leave the project is refused before any file is looked for.
    EXPECT_FALSE(apply_style_string(L"textFont ../../dejavu.ttf", style, ruby));
    EXPECT_FALSE(apply_style_string(L"rubyFont missing.ttf", style, ruby));
    EXPECT_EQ(style.getFont(), nullptr);
    // A rubyFont that fails to load must leave no record behind, or the word would get an empty
    // reading.
    EXPECT_TRUE(ruby.empty());
    if (!have_font) GTEST_SKIP() << "fonts-dejavu-core is not installed";

    // The file name may be quoted, as here, or bare, as in the rubyFont command below; both lead
    // to the same path in the fonts folder.
    EXPECT_TRUE(apply_style_string(L"textFont \"dejavu.ttf\"", style, ruby)) << TakeLog();
    ASSERT_NE(style.getFont(), nullptr);
    EXPECT_EQ(style.getFont()->getFilepath().GetFilepath(), L"/fonts/dejavu.ttf");
    // The reading's font is kept as its path, in the record the other ruby commands fill.
    CFaceBuffer ruby_style;
    // The three commands fill one record between them, whatever their order, and the offset may be
    // negative.
    EXPECT_TRUE(apply_style_string(L"rubyFont dejavu.ttf | ruby r | rubyAt -2", ruby_style, ruby)) << TakeLog();
    // rubyFont applies to the reading alone, so the font of the word's own glyphs stays unset.
    EXPECT_EQ(ruby_style.getFont(), nullptr);
    ASSERT_EQ(ruby.size(), 1u);
    EXPECT_EQ(ruby[0].custom_font, L"/fonts/dejavu.ttf");
    EXPECT_EQ(ruby[0].ruby, L"r");
    EXPECT_EQ(ruby[0].absolute_offset, -2);
}

} // namespace
} // namespace kmr

// Ruby readings laid out as child textboxes over their words, and the text-table line cleaning.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TextScene.h"
#include "runtime/Clock.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/StyleTags.h"
#include "text/Textbox.h"

namespace {

using kmr::NStateGetMethod;
using kmr::RubyInfo;
using kmr::sTextbox;

class RubyLayout : public text_test::TextScene {
protected:
    void SetUp() override {
        TextScene::SetUp();
        if (!font) GTEST_SKIP() << "fonts-dejavu-core is missing";
    }
    void TearDown() override {
        // One test installs a clock that captures a local variable by reference. It has to be
        // removed here, before the base fixture is torn down, or a later reading of the clock
        // would use a variable that is gone.
        kmr::SetClockSource({});
        TextScene::TearDown();
    }
    static sTextbox& StateOf(kmr::NTextbox& textbox) { return textbox.GetState(NStateGetMethod::CURRENT); }
    static CoreMath::Vector2<float> Place(kmr::NFace& face) { return face.GetTransform().GetPositionXY(); }
    static CoreMath::Vector2<float> Place(kmr::NTextbox& textbox) {
        return StateOf(textbox).FindComponent<kmr::CTransform>()->GetPositionXY();
    }
    // Start and end are glyph indices and both are included. An offset left out is not the same as
    // 0: without one the reading is placed from the glyphs, with one it is placed from the base
    // line.
    static RubyInfo Info(const wchar_t* ruby, std::int32_t start, std::int32_t end,
                         std::optional<std::int32_t> offset = std::nullopt, const wchar_t* custom_font = L"") {
        return RubyInfo{L"w", ruby, start, end, offset, custom_font};
    }
};

TEST_F(RubyLayout, ReadingsAreSetAtHalfTheFontSizeRoundedDown) {
    // 30 / 2 is 15, and 31 / 2 is 15.5, which must also give 15.
    for (const std::int32_t size : {30, 31}) {
        auto textbox = MakeTextbox(L"tb", 600, 300, kmr::NType::textbox, size);
        ASSERT_TRUE(textbox->Format(L"<ruby ka>ab</>c", true));
        ASSERT_EQ(StateOf(*textbox).ruby_texts.size(), 1u);
        // ruby_texts is keyed by the index of the word's first glyph, here 0, and not by the order
        // of the readings.
        kmr::NTextbox& reading = *StateOf(*textbox).ruby_texts.at(0).ruby_textbox;
        EXPECT_EQ(StateOf(reading).default_face.getFontSize(), 15) << size;
        EXPECT_EQ(StateOf(reading).text, L"ka") << size;
        EXPECT_TRUE(reading.IsTextFlowing()) << "a reading reveals like text";
    }
}

TEST_F(RubyLayout, TwoReadingsOnOneLineEachSitOverTheirOwnWord) {
    auto textbox = MakeTextbox(L"tb", 600, 300, kmr::NType::textbox, 30);
    ASSERT_TRUE(textbox->Format(L"<ruby x>ab</>cd<ruby yy>ef</>", true));
    sTextbox& state = StateOf(*textbox);
    // Laid out again from the aligned glyphs, which the check measures.
    kmr::NTextbox::LayoutRuby(state, textbox->GetFormattedRubyInfos());
    ASSERT_EQ(state.ruby_texts.size(), 2u);
    for (const auto& [start, ruby] : state.ruby_texts) {
        const auto faces = kmr::NTextbox::GetFacesInRange(state, ruby.start_idx, ruby.end_idx);
        ASSERT_EQ(faces.size(), 2u);
        const float left = Place(*faces.front()).x();
        const float right = Place(*faces.back()).x() + faces.back()->GetFaceBuffer().getGlyph().advance;
        const float width = StateOf(*ruby.ruby_textbox).text_bounds.w;
        // The word's right edge includes the last glyph's advance, and the reading is centred on
        // the middle of the word. For a word from 0 to 40 and a reading 15 wide, x is floor(20 -
        // 7.5) = 12.
        EXPECT_EQ(Place(*ruby.ruby_textbox).x(), std::floor((left + right) / 2.0f - width / 2.0f)) << start;
        EXPECT_EQ(StateOf(*ruby.ruby_textbox).text, ruby.ruby);
    }
}

TEST_F(RubyLayout, PlacesReadingsByTheirGlyphs) {
    auto textbox = MakeTextbox(L"tb", 600, 300, kmr::NType::textbox, 30);
    ASSERT_TRUE(textbox->Format(L"ab\ncd", true));
    sTextbox& state = StateOf(*textbox);
    // Line feeds count as glyphs: a, b, the feed, c and d have the indices 0 to 4. The run from 1
    // to 3 below therefore starts on the first line and ends at c on the second.
    const auto faces = kmr::NTextbox::GetFacesInRange(state, 0, 4);
    ASSERT_EQ(faces.size(), 5u);
    const float h = 15.0f;

    // A run that wraps sits at the left edge above its last glyph, whatever its offset.
    kmr::NTextbox::LayoutRuby(state, {Info(L"r", 1, 3, 7)});
    EXPECT_EQ(Place(*state.ruby_texts.at(1).ruby_textbox).x(), 0.0f);
    EXPECT_EQ(Place(*state.ruby_texts.at(1).ruby_textbox).y(), std::floor(Place(*faces[3]).y() - 4.0f - h));

    // An absolute offset of 0 counts from the first glyph's base line.
    kmr::NTextbox::LayoutRuby(state, {Info(L"r", 0, 1, 0)});
    const float base_y = faces[0]->GetFaceBuffer().getBasePos().y();
    // With h = 15 the reading stands 2 + 30 + 15 + 2 = 49 above the base line, before rounding
    // down.
    EXPECT_EQ(Place(*state.ruby_texts.at(0).ruby_textbox).y(), std::floor(base_y - 2.0f - 30.0f - h - 2.0f));
}

TEST_F(RubyLayout, ABadRecordEndsTheLayout) {
    struct Case {
        const char* what;
        RubyInfo bad;
    };
    // Each bad record has one fault only. The text has the glyphs 0 to 2, so 10 to 12 lies outside
    // it, while 2 to 2 is a valid range and only its font fails.
    const std::vector<Case> cases = {
        {"a range past the end", Info(L"b", 10, 12)},
        {"a font that cannot be loaded", Info(L"b", 2, 2, std::nullopt, L"missing.ttf")},
    };
    for (const Case& c : cases) {
        auto textbox = MakeTextbox(L"tb", 600, 300);
        ASSERT_TRUE(textbox->Format(L"abc", true));
        // The record after the bad one is valid in itself and must still be missing. Readings laid
        // out before the failure stay, so a caller can be left with part of the list.
        kmr::NTextbox::LayoutRuby(StateOf(*textbox), {Info(L"a", 0, 0), c.bad, Info(L"c", 1, 1)});
        ASSERT_EQ(StateOf(*textbox).ruby_texts.size(), 1u) << c.what;
        EXPECT_EQ(StateOf(*textbox).ruby_texts.count(0), 1u) << c.what;
    }
}

TEST_F(RubyLayout, ARepeatedStartKeepsTheLaterReading) {
    auto textbox = MakeTextbox(L"tb", 600, 300);
    ASSERT_TRUE(textbox->Format(L"abc", true));
    // Both records start at glyph 0 and so share one key. The later one has to replace the child
    // textbox as well as the record, which the last check confirms.
    kmr::NTextbox::LayoutRuby(StateOf(*textbox), {Info(L"first", 0, 1), Info(L"second", 0, 2)});
    ASSERT_EQ(StateOf(*textbox).ruby_texts.size(), 1u);
    EXPECT_EQ(StateOf(*textbox).ruby_texts.at(0).ruby, L"second");
    EXPECT_EQ(StateOf(*StateOf(*textbox).ruby_texts.at(0).ruby_textbox).text, L"second");
}

TEST_F(RubyLayout, FacesInRange) {
    auto textbox = MakeTextbox(L"tb", 600, 300);
    ASSERT_TRUE(textbox->Format(L"ab\ncd", true));
    sTextbox& state = StateOf(*textbox);
    EXPECT_EQ(kmr::NTextbox::GetFacesInRange(state, 3, 4).size(), 2u);
    // The range returns the line's own face objects, so a caller that moves one moves the glyph of
    // the text.
    EXPECT_EQ(kmr::NTextbox::GetFacesInRange(state, 3, 4).front(), state.lines.back().front());
    EXPECT_TRUE(kmr::NTextbox::GetFacesInRange(state, 2, 1).empty());
    // Index 5 is one past the last glyph. A start outside the text gives an empty result, as does
    // a range whose end comes before its start.
    EXPECT_TRUE(kmr::NTextbox::GetFacesInRange(state, 5, 9).empty());
}

TEST_F(RubyLayout, AReadingFlowsOverTheTimeOfItsWord) {
    StartPlay(0);
    auto textbox = MakeTextbox(L"tb", 600, 300, kmr::NType::textbox, 30);
    // The speed must be set before the frame is drawn, since the reading's speed is worked out
    // from it.
    StateOf(*textbox).textSpeed = 30;
    ASSERT_TRUE(textbox->SetNewText(L"<ruby ka>abcd</>", true, false));
    textbox->PrepareFrame();
    textbox->Draw();
    kmr::NTextbox& reading = *StateOf(*textbox).ruby_texts.at(0).ruby_textbox;
    // The reading takes as long as its word: four glyphs at 30 make 120, shared by the two glyphs
    // of the reading, which gives 60 each. A larger value therefore means a slower reveal.
    EXPECT_EQ(StateOf(reading).textSpeed, 60);
    EXPECT_EQ(StateOf(reading).textFlowStrength, StateOf(*textbox).textFlowStrength);
}

TEST_F(RubyLayout, AReadingIsDrawnOnceTheRevealReachesItsWord) {
    StartPlay(0);
    std::int64_t now = 1'000'000'000;
    // The clock reads now by reference, so adding to the variable is enough to move time on
    // between frames.
    kmr::SetClockSource([&now] { return now; });
    auto textbox = MakeTextbox(L"tb", 600, 300, kmr::NType::textbox, 30);
    StateOf(*textbox).textSpeed = 30;
    ASSERT_TRUE(textbox->SetNewText(L"ab<ruby x>cd</>", true, false));
    kmr::NTextbox& reading = *StateOf(*textbox).ruby_texts.at(2).ruby_textbox;
    textbox->PrepareFrame();
    textbox->Draw();
    EXPECT_FALSE(StateOf(reading).textSpeed.has_value()) << "not reached yet";
    // This step carries the reveal past a and b to the word at index 2. The reading gets its speed
    // in that frame, two glyphs at 30 over one glyph of reading, again 60.
    now += 60'000'000;
    textbox->PrepareFrame();
    textbox->Draw();
    EXPECT_EQ(StateOf(reading).textSpeed, 60);
    EXPECT_TRUE(reading.IsTextFlowing());
    // Once the text is shown whole, so is its reading.
    textbox->FinishTextFlow();
    textbox->PrepareFrame();
    textbox->Draw();
    EXPECT_FALSE(reading.IsTextFlowing());
    EXPECT_EQ(reading.GetShownText(), L"x");
    // Readings are held in ruby_texts only and do not appear among the textbox's children in the
    // scene, even after being drawn.
    EXPECT_TRUE(scene_test::ChildrenOf(*textbox).empty());
}

TEST(TableTextLine, IsCleanedForDisplay) {
    struct Case {
        const wchar_t* line;
        const wchar_t* shown;
    };
    // In the text itself a backslash with n becomes a line feed, a backslash with c or w
    // disappears, and a carriage return is dropped. A doubled backslash becomes a single one and
    // uses up both, so the n after it stays a letter.
    const std::vector<Case> cases = {
        {L"a\\nb", L"a\nb"},
        {L"a\\cb\\wc", L"abc"},
        {L"a\r\nb", L"a\nb"},
        {L"a\\\\nb", L"a\\nb"},
        {L"plain", L"plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(kmr::CleanTableTextLine(c.line), c.shown) << c.line;
}

TEST_F(RubyLayout, TableTextsWithoutLinesChangeNothing) {
    auto textbox = MakeTextbox(L"tb", 600, 300);
    ASSERT_TRUE(textbox->SetNewText(L"keep", false, false));
    // Having no entries counts as success and leaves the text alone. An entry whose table gives no
    // line returns false, and the text shown before must survive that too.
    EXPECT_TRUE(textbox->DisplayTableTexts());
    StateOf(*textbox).table_text_infos.push_back({L"Tables/none.csv", 3});
    EXPECT_FALSE(textbox->DisplayTableTexts());
    EXPECT_EQ(StateOf(*textbox).text, L"keep");
}

} // namespace

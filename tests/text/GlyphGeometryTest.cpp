// Glyph geometry: orientation classes in vertical text, pen advances, how a glyph object is
// placed from the pen, where a continued text starts, the alignment of laid-out lines, and where
// the wait icon goes.

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "objects/Image.h"
#include "platform/image.h"
#include "render/Font.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "scene/SceneWorld.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/GlyphGeometry.h"
#include "text/TextTestSupport.h"
#include "text/Textbox.h"

namespace kmr {
namespace {

using Vec2 = CoreMath::Vector2<float>;

// The cases sit on both sides of a class change, so a range that is off by one shows up. U+00A7 is
// class 1 while its neighbours U+00A6 and U+00A8 are class 2, and U+FFFD is 1 while U+FFFE is 2.
// When you change a range, add the last code inside it and the first one outside.
TEST(VerticalOrientationTest, ClassesAtTheEdgesOfTheirRanges) {
    struct Case {
        std::uint32_t c;
        std::int32_t orientation;
    };
    const Case cases[] = {
        {0x0000, 2},   {0x0041, 2},   {0x00A6, 2},   {0x00A7, 1},   {0x00A8, 2},   {0x02EA, 1},
        {0x1100, 1},   {0x2016, 1},   {0x2192, 2},   {0x2329, 4},   {0x232A, 4},   {0x3000, 1},
        {0x3001, 3},   {0x3002, 3},   {0x3003, 1},   {0x3008, 4},   {0x3011, 4},   {0x3012, 1},
        {0x3042, 1},   {0x30FC, 4},   {0x31FF, 3},   {0x4E00, 1},   {0xD800, 2},   {0xDFFF, 2},
        {0xFF01, 3},   {0xFF5B, 4},   {0xFF60, 4},   {0xFF61, 2},   {0xFFE3, 4},   {0xFFFC, 1},
        {0xFFFD, 1},   {0xFFFE, 2},   {0xFFFF, 2},
        // Past U+FFFF: the CJK planes and the emoji blocks stand, everything else turns.
        {0x10000, 2},  {0x1EFFF, 2},  {0x1F000, 1},  {0x1F600, 1},  {0x1FAFF, 1},  {0x1FB00, 2},
        {0x20000, 1},  {0x2A6D6, 1},  {0x3FFFF, 1},  {0x40000, 2},  {0x10FFFF, 2},
    };
    for (const Case& c : cases) {
        // The cast keeps the codes past U+FFFF only where wchar_t has 32 bits; with 16 bits
        // 0x1F600 would be cut to 0xF600 and test another character. The code is printed in hex on
        // a failure to match the table.
        EXPECT_EQ(VerticalOrientation(static_cast<wchar_t>(c.c)), c.orientation) << std::hex << c.c;
    }
}

// In these samples classes 2 and 4 turn (U+2192, U+30FC) and classes 1 and 3 stand (U+3042,
// U+3001). Plain Latin letters, digits and the space are the exception: L'A' is class 2 in the
// test above and yet must not turn, while U+00E9, a letter outside that set, does.
TEST(VerticalOrientationTest, LatinLettersDigitsAndTheSpaceStandOtherRotatedCharactersTurn) {
    struct Case {
        wchar_t c;
        bool rotated;
    };
    const Case cases[] = {{L'a', false},     {L'z', false},     {L'A', false},     {L'Z', false},
                          {L'0', false},     {L'9', false},     {L' ', false},     {L'!', true},
                          {L'-', true},      {L'\u00E9', true}, {L'\u2192', true}, {L'\u30FC', true},
                          {L'\u3001', false}, {L'\u3042', false}, {L'\U0001F600', false}};
    for (const Case& c : cases) EXPECT_EQ(IsRotatedInVertical(c.c), c.rotated) << static_cast<int>(c.c);
}

// A glyph record with every measure set, as the cache would give one.
Glyph MakeGlyph(CoreMath::Rect<float> vertical_bounds = {-6.3f, 2.6f, 12.0f, 22.0f}) {
    Glyph glyph;
    // The two advances differ on purpose, 11 against 20, so a test can tell from the result which
    // one was used.
    glyph.advance = 11.0f;
    glyph.verticalAdvance = 20.0f;
    glyph.bounds = {1.5f, -17.2f, 12.0f, 22.0f};
    glyph.verticalBounds = vertical_bounds;
    glyph.textureRect = {0, 0, 12, 22};
    return glyph;
}

TEST(GlyphGeometryTest, AdvancesFollowTheDirectionAndTheTurn) {
    const Glyph glyph = MakeGlyph();
    struct Case {
        bool vertical;
        wchar_t c;
        float advance;
    };
    // In vertical text a standing character moves the pen by verticalAdvance, 20. The arrow U+2192
    // is turned, so its horizontal extent runs down the column and it takes the horizontal advance
    // of 11.
    const Case cases[] = {{false, L'A', 11.0f}, {false, L'\u3042', 11.0f}, {true, L'A', 20.0f},
                          {true, L'\u3042', 20.0f}, {true, L'\u2192', 11.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(GlyphAdvance(c.vertical, c.c, glyph), c.advance) << c.vertical << " " << static_cast<int>(c.c);
    }
}

TEST(GlyphGeometryTest, FaceTransformsInTheThreeCases) {
    struct Case {
        const char* name;
        bool vertical;
        wchar_t c;
        CoreMath::Rect<float> vertical_bounds;
        Vec2 position;
        float rotation;
    };
    // The fractional x makes the rounding visible: 10.4 + 1.5 = 11.9 must give 11, so positions
    // are rounded down and not to the nearest pixel.
    const Vec2 pen{10.4f, 30.0f};
    // The lift is the overhang past the cell, taken only if the glyph stays at or below the pen.
    // In the lifted case y is 30 + 2.5 - 2.5 = 30. In the last case the overhang is 24 - 2 + 1 -
    // 20 = 3, but 31 - 3 = 28 lies above the pen at 30, so y stays 31.
    const Case cases[] = {
        // floor(10.4 + 1.5), floor(30 - 17.2); the rotation is left as it was.
        {"horizontal", false, L'A', {-6.3f, 2.6f, 12.0f, 22.0f}, {11.0f, 12.0f}, 45.0f},
        // floor(10.4 - 6.3), floor(30 + 1.5 + 12 / 2)
        {"vertical, rotated", true, L'\u2192', {-6.3f, 2.6f, 12.0f, 22.0f}, {4.0f, 37.0f}, 90.0f},
        // It reaches 22 - 2 + 2.5 - 20 = 2.5 below its cell and is lifted by that, to the pen.
        {"vertical, lifted", true, L'\u3042', {-6.3f, 2.5f, 12.0f, 22.0f}, {4.0f, 30.0f}, 0.0f},
        // Within its cell: no lift.
        {"vertical, inside its cell", true, L'\u3042', {-6.3f, 2.5f, 12.0f, 18.0f}, {4.0f, 32.0f}, 0.0f},
        // A lift would take it above the pen: none.
        {"vertical, no lift above the pen", true, L'\u3042', {-6.3f, 1.0f, 12.0f, 24.0f}, {4.0f, 31.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransform transform;
        // Starting from 45 degrees shows who writes the rotation: horizontal placement leaves 45,
        // an upright vertical glyph is set back to 0 and a turned one to 90. A transform starting
        // at 0 could not tell the first two apart.
        transform.SetRotation({0.0f, 0.0f, 45.0f});
        SetFaceTransform(transform, c.vertical, pen, c.c, MakeGlyph(c.vertical_bounds));
        EXPECT_EQ(transform.GetPositionXY(), c.position);
        EXPECT_EQ(transform.GetRotation().z(), c.rotation);
        EXPECT_EQ(transform.GetSize().x(), 12.0f);
        // The height stays 22 even in the cases whose vertical bounds are 18 or 24 tall, so the
        // object's size must not be taken from verticalBounds.
        EXPECT_EQ(transform.GetSize().y(), 22.0f);
    }
}

// Textboxes with DejaVu faces at 20 px: the line size is 30.
class TextboxGeometryTest : public scene_test::SceneWorld {
protected:
    static constexpr float kLine = 30.0f;

    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests may use
    // font and textbox without checking them. The 400 by 300 size is what the alignment tests
    // count from.
    void SetUp() override {
        SceneWorld::SetUp();
        SetLine(1);
        if (!text_test::HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font = text_test::LoadDejaVu();
        ASSERT_NE(font, nullptr);
        textbox = std::make_shared<NTextbox>(NType::textbox, L"tb", 400, 300);
        sTextbox& state = State();
        state.default_face.setFont(font);
        state.default_face.setFontSize(20);
    }

    sTextbox& State() { return textbox->GetState(NStateGetMethod::PUSH); }

    static std::shared_ptr<NFace> MakeFace(const sTextbox& state, wchar_t c, Vec2 pen) {
        auto face = std::make_shared<NFace>();
        CFaceBuffer& buffer = face->GetFaceBuffer();
        // The assignment overwrites the whole buffer with the default style, so the character and
        // the pen have to be set after it. The glyph is fetched last, once font, size and
        // character are all in place.
        buffer = state.default_face;
        buffer.setChar(c);
        buffer.setBasePos(pen);
        SetFaceTransform(face->GetTransform(), state.textVertical, pen, c, buffer.getGlyph());
        return face;
    }

    // Lays the text out from the start pen, one line per line feed, as the formatter would.
    void LayOut(const std::wstring& text) {
        sTextbox& state = State();
        // Starting from LastFacePen lets a second call continue the text of the first, as the
        // tests do when they add a line feed to letters already laid out.
        Vec2 pen = LastFacePen(*textbox).second;
        if (state.lines.empty()) state.lines.emplace_back();
        for (const wchar_t c : text) {
            std::shared_ptr<NFace> face = state.AddFace(MakeFace(state, c, pen));
            pen = state.textVertical ? Vec2{pen.x(), pen.y() + GlyphAdvance(true, c, face->GetFaceBuffer().getGlyph())}
                                     : Vec2{pen.x() + GlyphAdvance(false, c, face->GetFaceBuffer().getGlyph()), pen.y()};
            // The line feed is a face of the line it ends, added before the next line is opened.
            // L"\tAB\n\n" thus gives a line of four faces, a line of one and an empty third line.
            // The pen's advance over the feed is dropped, since the pen returns to the start of
            // the new line; vertical columns go from right to left.
            if (c == L'\n') {
                state.lines.emplace_back();
                pen = state.textVertical ? Vec2{pen.x() - kLine, 0.0f} : Vec2{0.0f, pen.y() + kLine};
            }
        }
    }

    static Vec2 Pos(const std::shared_ptr<NFace>& face) { return face->GetTransform().GetPositionXY(); }
    // This is the width of the glyph's image, not its advance. The alignment tests measure the
    // visible right edge with it.
    static float Width(const std::shared_ptr<NFace>& face) {
        return static_cast<float>(face->GetFaceBuffer().getGlyph().textureRect.w);
    }

    std::shared_ptr<Font> font;
    std::shared_ptr<NTextbox> textbox;
};

TEST_F(TextboxGeometryTest, TheLastFacePenAfterNothingAFaceAndLineFeeds) {
    EXPECT_EQ(LastFacePen(*textbox), std::make_pair(std::shared_ptr<NFace>(), Vec2{0.0f, kLine}));
    State().textVertical = true;
    // The first column's pen stands one line size in from the right edge, 400 - 30 = 370, at the
    // top. The flag is put back afterwards because LayOut and MakeFace read it.
    EXPECT_EQ(LastFacePen(*textbox).second, (Vec2{400.0f - kLine, 0.0f}));
    State().textVertical = false;

    LayOut(L"AB");
    const std::shared_ptr<NFace> b = State().lines[0][1];
    const auto [face, pen] = LastFacePen(*textbox);
    EXPECT_EQ(face, b);
    // The pen continues from the base position plus the advance. The face's own transform would be
    // wrong here, as it includes the glyph's bearing and is rounded down.
    EXPECT_EQ(pen, (Vec2{b->GetFaceBuffer().getBasePos().x() + b->GetFaceBuffer().getGlyph().advance, kLine}));

    // After a line feed the next text starts a line lower without a character before it.
    LayOut(L"\n");
    EXPECT_EQ(LastFacePen(*textbox), std::make_pair(std::shared_ptr<NFace>(), Vec2{0.0f, 2 * kLine}));
    State().lines.emplace_back();
    // With an empty last line the pen's height follows from the number of lines: two lines give
    // 60, three give 90.
    EXPECT_EQ(LastFacePen(*textbox).second, (Vec2{0.0f, 3 * kLine}));
}

TEST_F(TextboxGeometryTest, TheLastFacePenInVerticalText) {
    State().textVertical = true;
    LayOut(L"A");
    const std::shared_ptr<NFace> a = State().lines[0][0];
    const Glyph& glyph = a->GetFaceBuffer().getGlyph();
    // If both advances were equal, the next check could not show that a standing letter in a
    // column uses the vertical one.
    ASSERT_NE(glyph.verticalAdvance, glyph.advance);
    EXPECT_EQ(LastFacePen(*textbox), std::make_pair(a, Vec2{400.0f - kLine, glyph.verticalAdvance}));
    LayOut(L"\n");
    EXPECT_EQ(LastFacePen(*textbox).second, (Vec2{400.0f - 2 * kLine, 0.0f}));
}

TEST_F(TextboxGeometryTest, LineOffsetsForTheThreeAlignmentsAndAnInvalidOne) {
    LayOut(L"\tAB\n\n");
    sTextbox& state = State();
    const sTextbox::FaceLine& line = state.lines[0];
    const std::shared_ptr<NFace> a = line[1];
    const std::shared_ptr<NFace> b = line[2];
    // The indent becomes the x of the first glyph that shows. With start alignment the offset is 7
    // - pa.x, so A lands at x = 7, and the tab before it is passed over.
    a->GetFaceBuffer().setAutoIndentOffset(7);
    const Vec2 pa = Pos(a);
    const Vec2 pb = Pos(b);
    // The line ends with its line feed; the glyphs that show set the offsets.
    EXPECT_EQ(get_line_offset(state, kAlignStart, line), (Vec2{7.0f - pa.x(), 0.0f}));
    const Vec2 end = get_line_offset(state, kAlignEnd, line);
    EXPECT_EQ(pb.x() + end.x() + Width(b), 400.0f);
    const Vec2 centre = get_line_offset(state, kAlignCentre, line);
    EXPECT_EQ(centre, (Vec2{std::floor(200.0f - (pb.x() - pa.x() + Width(b)) * 0.5f), 0.0f}));

    // A line of one line feed is shifted by what that face gives.
    const std::shared_ptr<NFace> feed = state.lines[1][0];
    EXPECT_EQ(get_line_offset(state, kAlignEnd, state.lines[1]), (Vec2{std::floor(400.0f - (Width(feed) + Pos(feed).x())), 0.0f}));

    EXPECT_EQ(get_line_offset(state, 3, line), (Vec2{0.0f, 0.0f}));
    // The count is exactly one: the invalid alignment 3 fails a check and gives a zero offset,
    // while the three valid alignments fail none.
    EXPECT_EQ(FailedChecks("false"), 1);
}

TEST_F(TextboxGeometryTest, VerticalLineOffsets) {
    State().textVertical = true;
    LayOut(L"AB");
    sTextbox& state = State();
    const sTextbox::FaceLine& line = state.lines[0];
    const Vec2 pa = Pos(line[0]);
    const Vec2 pb = Pos(line[1]);
    const auto height_b = static_cast<float>(line[1]->GetFaceBuffer().getGlyph().textureRect.h);
    // In vertical text the line is shifted along y only. Start alignment brings the top of the
    // first glyph to 0.
    EXPECT_EQ(get_line_offset(state, kAlignStart, line), (Vec2{0.0f, -pa.y()}));
    EXPECT_EQ(get_line_offset(state, kAlignCentre, line),
              (Vec2{0.0f, std::floor(150.0f - (height_b * 0.5f + pb.y() - pa.y()) * 0.5f)}));
    EXPECT_EQ(get_line_offset(state, kAlignEnd, line), (Vec2{0.0f, std::floor(300.0f - (20.0f + pb.y()))}));
}

TEST_F(TextboxGeometryTest, WaitIconsFollowTheTextOrSitAtTheirOffset) {
    LayOut(L"AB");
    auto icon = std::make_shared<NSprite>(NType::cg, L"");
    {
        // The image is moved into the texture, which the icon then holds, so neither local is
        // needed after this block. Its height of 16 is used in the expected position below.
        platform::Image image(platform::PixelFormat::RGBA8, {16, 16}, 1);
        auto texture = std::make_shared<Texture>();
        ASSERT_TRUE(texture->loadFromData(std::move(image)));
        icon->GetState(NStateGetMethod::PUSH).GetComponent<CSpriteAnimationCtrl>()->SetTexture(texture, {0.0f, 0.0f, 1.0f, 1.0f});
    }
    const auto icon_place = [&] {
        return icon->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>()->GetPositionXY();
    };
    // The first member selects the placement: 0 follows the text, 1 uses the offset stored beside
    // it, and 5 further down is invalid. The icons are placed again by SetTextAlignment, which is
    // why each change of the entry is followed by such a call.
    State().waitIcons.push_back({0, {0.0f, 0.0f}, icon});

    textbox->SetTextAlignment(kAlignEnd);
    EXPECT_EQ(State().textAlignment, kAlignEnd);
    // Right after the last letter, its bottom on the baseline.
    const std::shared_ptr<NFace> last = State().lines[0][1];
    // The y is 30 - 16 = 14. As the text is aligned to the end, its last letter stops at 400 and
    // the icon begins there.
    EXPECT_EQ(icon_place(), (Vec2{Pos(last).x() + Width(last), kLine - 16.0f}));
    EXPECT_EQ(Pos(last).x() + Width(last), 400.0f);

    State().waitIcons[0] = {1, {10.0f, 20.0f}, icon};
    textbox->SetTextAlignment(kAlignStart);
    EXPECT_EQ(icon_place(), (Vec2{10.0f, 20.0f}));

    State().waitIcons[0] = {5, {0.0f, 0.0f}, icon};
    textbox->SetTextAlignment(kAlignCentre);
    EXPECT_EQ(FailedChecks("invalid position_type: 5"), 1);
    // An invalid type is reported once and the icon keeps its last place, even though the text
    // itself has been realigned.
    EXPECT_EQ(icon_place(), (Vec2{10.0f, 20.0f}));
}

TEST_F(TextboxGeometryTest, ARollbackAfterRealigningShowsTheEarlierAlignment) {
    LayOut(L"AB");
    textbox->SetTextAlignment(kAlignStart);
    const float left = Pos(State().lines[0][1]).x();

    SetLine(2);
    textbox->SetTextAlignment(kAlignEnd);
    const float right = Pos(State().lines[0][1]).x();
    // Two letters at 20 px are narrow in a box 400 wide, so moving from the left edge to the right
    // one covers more than 300.
    EXPECT_GT(right, left + 300.0f);

    SetLine(1);
    sTextbox& earlier = textbox->GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(earlier.textAlignment, kAlignStart);
    EXPECT_EQ(Pos(earlier.lines[0][1]).x(), left);
}

TEST_F(TextboxGeometryTest, InPlayModeAligningMovesTheSharedFaces) {
    LayOut(L"AB");
    const std::shared_ptr<NFace> b = State().lines[0][1];
    StartPlay(1);
    textbox->SetTextAlignment(kAlignEnd);
    // In play mode the opposite holds: the state keeps the same face object, and a pointer taken
    // before StartPlay sees the new position.
    EXPECT_EQ(State().lines[0][1], b);
    EXPECT_EQ(Pos(b).x() + Width(b), 400.0f);
    StopPlay();
}

} // namespace
} // namespace kmr

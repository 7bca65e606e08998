// The glyph face's style state without a GL context: which setters make it fetch its bitmaps
// again, which characters draw, measuring without a font, and the fill gradient's saved form.

#include <pugixml.hpp>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "render/Font.h"
#include "scene/SceneWorld.h"
#include "text/FaceBuffer.h"
#include "text/TextTestSupport.h"

namespace kmr {
namespace {

using scene_test::SceneWorld;

// The font is loaded anew for each test and the tests build their own faces, so no dirty state
// passes from one to another.
class FaceBufferTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // A skip or a fatal failure in SetUp keeps gtest from running the test body, so no test
        // meets a null font.
        if (!text_test::HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font = text_test::LoadDejaVu();
        ASSERT_NE(font, nullptr);
    }

    // 'A' in 20 px with its bitmaps fetched: not dirty.
    CFaceBuffer CleanFace() const {
        CFaceBuffer face;
        face.setChar(L'A');
        face.setFont(font);
        face.setFontSize(20);
        // The fetch has to come last: the setters above mark the face dirty, and without a font
        // the fetch reports a failed check and leaves it dirty.
        face.ensureGeometryUpdate();
        return face;
    }

    std::shared_ptr<Font> font;
};

TEST_F(FaceBufferTest, OnlySettersOfWhatTheBitmapLooksLikeMakeItDirtyAndOnlyOnChange) {
    // A second load of the same file gives another object with the same content: a face compares
    // fonts by object, not by what they draw.
    const std::shared_ptr<Font> other = text_test::LoadDejaVu();
    ColourGradient red;
    red.colour0 = CoreMath::Colour(255, 0, 0, 255);
    struct Case {
        const char* what;
        std::function<void(CFaceBuffer&)> set;
        bool dirty;
    };
    // "same style" and "same thickness" rest on the defaults of a new face, 0 and 0.0, since
    // CleanFace sets neither. What the bitmap depends on is tried in pairs, once with the value it
    // has and once with a new one; the last five cases change only colour or place.
    const Case cases[] = {
        {"same character", [](CFaceBuffer& f) { f.setChar(L'A'); }, false},
        {"other character", [](CFaceBuffer& f) { f.setChar(L'B'); }, true},
        {"same font", [&](CFaceBuffer& f) { f.setFont(font); }, false},
        {"other font", [&](CFaceBuffer& f) { f.setFont(other); }, true},
        {"same size", [](CFaceBuffer& f) { f.setFontSize(20); }, false},
        {"other size", [](CFaceBuffer& f) { f.setFontSize(21); }, true},
        {"same style", [](CFaceBuffer& f) { f.setTextStyle(0); }, false},
        {"bold", [](CFaceBuffer& f) { f.setTextStyle(1); }, true},
        {"same thickness", [](CFaceBuffer& f) { f.setOutlineThickness(0.0f); }, false},
        {"other thickness", [](CFaceBuffer& f) { f.setOutlineThickness(0.5f); }, true},
        {"fill", [&](CFaceBuffer& f) { f.setFillColor(red); }, false},
        {"shadow offset", [](CFaceBuffer& f) { f.setShadowOffset({3, 3}); }, false},
        {"outline colour", [](CFaceBuffer& f) { f.setOutlineColor(CoreMath::Colour(1, 2, 3, 4)); }, false},
        {"position", [](CFaceBuffer& f) { f.setBasePos({5.0f, 6.0f}); }, false},
        {"indent", [](CFaceBuffer& f) { f.setAutoIndentOffset(12); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new face, because a dirty one stays dirty until its bitmaps are
        // fetched again.
        CFaceBuffer face = CleanFace();
        ASSERT_FALSE(face.isDirty());
        c.set(face);
        EXPECT_EQ(face.isDirty(), c.dirty);
    }
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(FaceBufferTest, SizeZeroIsRefusedWithAnError) {
    CFaceBuffer face = CleanFace();
    // The setter keeps the last good size: after 20, a size of 0 leaves 20 and asks for no new
    // bitmaps.
    face.setFontSize(0);
    EXPECT_EQ(face.getFontSize(), 20);
    EXPECT_FALSE(face.isDirty());
    EXPECT_TRUE(Contains(TakeLog(), L"invalid char size: 0"));
}

TEST_F(FaceBufferTest, TabLineFeedAndNulAreTheOnlyUndrawableCharacters) {
    struct Case {
        wchar_t c;
        bool drawable;
    };
    // The blank and the carriage return count as drawable although they are white space. U+1F600
    // as one character needs a wchar_t wider than 16 bits.
    const Case cases[] = {{L'\0', false}, {L'\t', false}, {L'\n', false}, {L' ', true},
                          {L'A', true},   {L'\r', true},  {L'\u3042', true}, {L'\U0001F600', true}};
    for (const Case& c : cases) {
        CFaceBuffer face;
        // No font is set, so the answer comes from the character alone.
        face.setChar(c.c);
        EXPECT_EQ(face.isDrawableChar(), c.drawable) << static_cast<int>(c.c);
    }
}

TEST_F(FaceBufferTest, MeasuringWithoutAFontReportsAndGivesTheEmptyGlyph) {
    CFaceBuffer face;
    face.setChar(L'A');
    face.setFontSize(20);
    const Glyph& glyph = face.getGlyph();
    // Measuring reports under "font" and the bitmap fetch below under "_font", so each count
    // belongs to one of the two calls.
    EXPECT_EQ(FailedChecks("font"), 1);
    EXPECT_EQ(glyph.texture, nullptr);
    EXPECT_EQ(glyph.advance, 0.0f);
    EXPECT_EQ(glyph.bounds, (CoreMath::Rect<float>{0, 0, 0, 0}));

    face.ensureGeometryUpdate();
    EXPECT_EQ(FailedChecks("_font"), 1);
    // Nothing was fetched, so the face must still ask for its bitmaps.
    EXPECT_TRUE(face.isDirty());
}

TEST_F(FaceBufferTest, MeasuresTheGlyphItDrawsBoldOnlyByTheBoldBit) {
    CFaceBuffer face = CleanFace();
    const float regular = face.getGlyph().advance;
    face.setTextStyle(2);  // not the bold bit
    EXPECT_EQ(face.getGlyph().advance, regular);
    face.setTextStyle(CFaceBuffer::kTextStyleBold);
    EXPECT_EQ(face.getGlyph().advance, regular + 1.0f);
}

TEST_F(FaceBufferTest, AFaceKeepsItsFontAlive) {
    CFaceBuffer face;
    face.setFont(text_test::LoadDejaVu());
    // The loader's shared pointer is gone once setFont returns, so this weak pointer stays valid
    // only if the face owns a share of the font.
    const std::weak_ptr<Font> weak = face.getFont();
    face.setChar(L'g');
    face.setFontSize(16);
    EXPECT_FALSE(weak.expired());
    EXPECT_GT(face.getGlyph().advance, 0.0f);
}

TEST_F(FaceBufferTest, TheGradientReadsAMissingStopAsZeroAndRoundTrips) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<fill><colour0 r="10" g="20" b="30" a="40"/><colour1 r="1" g="2" b="3"/></fill>)"));
    ColourGradient read;
    read.LoadFromData(doc.child("fill"));
    EXPECT_EQ(read.colour0, CoreMath::Colour(10, 20, 30, 40));
    // The element has no "a" for colour1 and no stop at all; both read as 0 and not as an opaque
    // or default value.
    EXPECT_EQ(read.colour1, CoreMath::Colour(1, 2, 3, 0));
    EXPECT_EQ(read.colour0_stop, 0.0f);

    ColourGradient gradient;
    gradient.colour0 = CoreMath::Colour(255, 0, 0, 255);
    gradient.colour0_stop = 0.5f;
    pugi::xml_document out;
    gradient.SaveToData(out.append_child("fill"));
    const pugi::xml_node node = out.child("fill");
    EXPECT_STREQ(node.first_child().name(), "colour0");
    EXPECT_STREQ(node.last_child().name(), "colour1");
    ColourGradient back;
    back.LoadFromData(node);
    EXPECT_EQ(back, gradient);

    // Equal only when all nine floats are.
    EXPECT_EQ(ColourGradient{}, ColourGradient{});
    ColourGradient other = gradient;
    other.colour1.a = 254.0f;
    EXPECT_FALSE(other == gradient);
    // Starting again from the original matters: with the changed alpha still in place, the second
    // comparison would fail even if the stop were ignored.
    other = gradient;
    other.colour0_stop = 0.25f;
    EXPECT_FALSE(other == gradient);
}

} // namespace
} // namespace kmr

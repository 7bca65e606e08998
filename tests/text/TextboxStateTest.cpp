// The textbox state record: its defaults, how glyph faces enter and leave it, the letter delay,
// line height, ruby tags, fonts, wait icons, and its versions per script line sharing faces.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/Mask.h"
#include "scene/Node.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/SceneWorld.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/ReadingVars.h"
#include "state/ScriptVars.h"
#include "text/Face.h"
#include "text/TextTestSupport.h"
#include "text/Textbox.h"

namespace kmr {
namespace {

using scene_test::SceneWorld;

// Exposes the state track, to look at each version.
class ProbedTextbox : public NTextbox {
public:
    using NTextbox::NTextbox;
    // Versions are kept by script line number. The reference is const, so looking at them cannot
    // add one, as asking the textbox for a state with PUSH can.
    const LineTrackVar<sTextbox>& States() const { return _states; }
};

// Works on state records directly, mostly without a textbox around them: faces are built by hand
// and handed to AddFace, so no layout takes part. The font is read straight from its file, and
// only the font test creates a font manager.
class TextboxStateTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        SetLine(1);
        if (text_test::HaveDejaVu()) font = text_test::LoadDejaVu();
    }
    // The wait icon maker is shared by the program and may refer to locals of the test that set
    // it, so it is cleared before the world is taken down.
    void TearDown() override {
        SetWaitIconMaker({});
        SceneWorld::TearDown();
    }

    // A face of the character at the position, DejaVu 20 px.
    std::shared_ptr<NFace> Face(wchar_t c, CoreMath::Vector2<float> pos = {0.0f, 0.0f}) const {
        auto face = std::make_shared<NFace>();
        face->GetFaceBuffer().setFont(font);
        face->GetFaceBuffer().setFontSize(20);
        face->GetFaceBuffer().setChar(c);
        face->GetFaceBuffer().setBasePos(pos);
        return face;
    }

    // Adds the text's faces to the state, starting a new line after each line feed.
    void AddText(sTextbox& state, const std::wstring& text) const {
        // AddFace expects a started line and reports a failed check without one, so the first line
        // is opened here.
        if (state.lines.empty()) state.lines.emplace_back();
        for (const wchar_t c : text) {
            state.AddFace(Face(c));
            // The line feed's face ends the line it closes, and the new line starts empty: "ab\n"
            // gives a line of three faces and an empty one.
            if (c == L'\n') state.lines.emplace_back();
        }
    }

    // Writes the variable table directly, in the DATA range, the way the system speeds are
    // expected to be found there.
    static void SetSysNumber(const wchar_t* name, float value) {
        CoreHelper::ScriptVars().Variables.getCurValForWrite().Write()[name] = VNVar(value, VNVarRange::DATA);
    }

    // Null when DejaVu is not installed. Faces can still be made then; tests that measure glyphs
    // skip.
    std::shared_ptr<Font> font;
};

TEST_F(TextboxStateTest, ANewStateHasItsDefaultsAndEightComponents) {
    const sTextbox state;
    EXPECT_TRUE(state.draw_enabled);
    EXPECT_EQ(state.textFlowStrength, 8);
    EXPECT_EQ(state.read_transition_dest_alpha, 255);
    EXPECT_EQ(state.read_transition_ms, 0);
    EXPECT_EQ(state.textShadow, 1);
    EXPECT_FALSE(state.textSpeed.has_value());
    EXPECT_FALSE(state.textLineSize.has_value());
    EXPECT_FALSE(state.colour_skippable.has_value());
    EXPECT_EQ(state.default_face.getFont(), nullptr);
    EXPECT_EQ(state.text_bounds, (CoreMath::Rect<float>{0, 0, 0, 0}));
    // The count, together with the eight kinds asked for below, shows that no other component is
    // held.
    EXPECT_EQ(state.GetComponentMap().size(), 8u);
    for (const bool held : {state.HasComponent<CNode>(), state.HasComponent<CLocation>(),
                            state.HasComponent<CRenderable>(), state.HasComponent<CPlayable>(),
                            state.HasComponent<CTweenCtrl>(), state.HasComponent<CTransform>(),
                            state.HasComponent<CColour>(), state.HasComponent<CMask>()}) {
        EXPECT_TRUE(held);
    }
    EXPECT_EQ(state.PeekComponent<CPlayable>()->GetOwnPlayState(), PlayState::playing);
}

TEST_F(TextboxStateTest, TheTextboxRecordsItsSizeInItsFirstVersion) {
    // The line is changed before the textbox is made, so the first version must carry 7, the line
    // at construction, and not the 1 from SetUp.
    SetLine(7);
    ProbedTextbox textbox(NType::textbox, L"msg", 640, 120);
    ASSERT_EQ(textbox.States().size(), 1u);
    EXPECT_EQ(textbox.States().GetVersions().begin()->first, 7);
    const sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(state.width, 640);
    EXPECT_EQ(state.height, 120);
    EXPECT_EQ(state.GetOwnerObj(), &textbox);
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(TextboxStateTest, GlyphBoxesGrowTheBoundsButLineFeedsAndTabsDoNot) {
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const CoreMath::Rect<float> a = font->getGlyph(U'A', 20, false, 0.0f).bounds;
    const CoreMath::Vector2<float> pos{10.0f, 30.0f};
    // The font gives a box relative to the glyph's own position, so the place of the face is added
    // to get the box in the textbox.
    const CoreMath::Rect<float> box{a.x + pos.x(), a.y + pos.y(), a.w, a.h};
    struct Case {
        NType type;
        CoreMath::Rect<float> expected;
    };
    // A text object's bounds are its glyphs alone; a textbox's also hold the origin.
    const float right = box.x + box.w;
    // The position (10, 30) keeps a 20 px letter to the right of and below the origin, so the box
    // that also holds the origin runs from 0, 0 to the letter's right and bottom edges.
    const float bottom = box.y + box.h;
    const Case cases[] = {
        {NType::text, box},
        {NType::textbox, {0.0f, 0.0f, right, bottom}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        NTextbox textbox(c.type, L"t", 0, 0);
        sTextbox& state = textbox.GetState(NStateGetMethod::PUSH);
        state.lines.emplace_back();
        EXPECT_NE(state.AddFace(Face(L'A', pos)), nullptr);
        EXPECT_EQ(state.text_bounds, c.expected);
        // The positions lie 500 px off in both directions, so if a line feed or tab counted, the
        // bounds would change plainly. Both characters still enter the text.
        state.AddFace(Face(L'\n', {500.0f, 500.0f}));
        state.AddFace(Face(L'\t', {-500.0f, -500.0f}));
        EXPECT_EQ(state.text_bounds, c.expected);
        EXPECT_EQ(state.text, L"A\n\t");
        EXPECT_EQ(state.laid_out_text, L"A\n\t");
        // AddFace leaves the line feed on the current line and opens no new one; that is up to the
        // caller.
        EXPECT_EQ(state.lines.back().size(), 3u);
        // A null face is handed back as null and changes nothing, so the text stays at three
        // characters.
        EXPECT_EQ(state.AddFace(nullptr), nullptr);
        EXPECT_EQ(state.text.size(), 3u);
    }
}

TEST_F(TextboxStateTest, AFaceWithoutAStartedLineStartsOneInsteadOfFaulting) {
    sTextbox state;
    EXPECT_NE(state.AddFace(Face(L'\n')), nullptr);
    EXPECT_EQ(state.lines.size(), 1u);
    // The missing line is reported once as a failed check, but the face is kept in a line made for
    // it.
    EXPECT_EQ(FailedChecks("!lines.empty()"), 1);
}

TEST_F(TextboxStateTest, PoppingATrailingLineFeedDropsItsEmptyLineAndItsFace) {
    sTextbox state;
    AddText(state, L"ab\n");
    ASSERT_EQ(state.lines.size(), 2u);
    // One pop undoes one character even where that touches two lines: the empty second line goes,
    // and so does the line feed's face at the end of the first.
    state.PopLastChar();
    EXPECT_EQ(state.text, L"ab");
    EXPECT_EQ(state.laid_out_text, L"ab");
    ASSERT_EQ(state.lines.size(), 1u);
    ASSERT_EQ(state.lines[0].size(), 2u);
    EXPECT_EQ(state.lines[0][1]->GetFaceBuffer().getChar(), L'b');

    // Glyphs go even once the text is empty; an empty state stays empty.
    state.text.clear();
    // The text was emptied by hand, so text and glyphs no longer match; the pop still takes the
    // "b". One glyph is then left for two more pops, so the last of them meets a state with
    // nothing to take.
    state.PopLastChar();
    EXPECT_EQ(state.lines[0].size(), 1u);
    state.PopLastChar();
    state.PopLastChar();
    EXPECT_TRUE(state.lines.empty());
}

TEST_F(TextboxStateTest, TheLetterDelayComesFromTheTextboxOrTheSystemSpeeds) {
    SetSysNumber(L"vn_sysTextSpeed", 30.0f);
    // The fraction shows the rounding: 50.7 becomes 50, cut and not rounded up.
    SetSysNumber(L"vn_sysAutoSpeed", 50.7f);
    struct Case {
        const char* what;
        std::optional<std::int32_t> own;
        std::uint8_t read_method;
        bool follow_auto;
        std::int32_t expected;
    };
    // The textbox's own speed comes first, even with automatic reading and the follow flag both
    // on. Without one, either of those two picks the automatic speed, and neither gives the normal
    // one. A negative speed counts as 0.
    const Case cases[] = {
        {"own negative speed", -5, 0, false, 0},
        {"own speed", 12, 1, true, 12},
        {"normal reading", std::nullopt, 0, false, 30},
        {"automatic reading", std::nullopt, 1, false, 50},
        {"following the automatic speed", std::nullopt, 0, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sTextbox state;
        state.textSpeed = c.own;
        state.text_speed_follow_auto = c.follow_auto;
        CoreHelper::ReadingVars().textReadMethod = c.read_method;
        EXPECT_EQ(state.GetTextSpeed(), c.expected);
    }
    // The lower limit of 0 holds for the system speed as well as for the textbox's own.
    SetSysNumber(L"vn_sysTextSpeed", -3.0f);
    CoreHelper::ReadingVars().textReadMethod = 0;
    EXPECT_EQ(sTextbox().GetTextSpeed(), 0);
}

TEST_F(TextboxStateTest, TheLineSizeIsSetOnFirstUseAndThenKept) {
    sTextbox state;
    // An empty font will do here: the size is worked out from the font size, and the font only has
    // to be present.
    state.default_face.setFont(font ? font : std::make_shared<Font>());
    state.default_face.setFontSize(15);
    // 15 * 1.5 = 22.5, cut to 22. The first call stores it, so after the change to 30 the answer
    // is still 22 and not 45.
    EXPECT_EQ(state.getTextLineSize(), 22);
    state.default_face.setFontSize(30);
    EXPECT_EQ(state.getTextLineSize(), 22);

    sTextbox no_font;
    no_font.default_face.setFontSize(20);
    // Without a font the check fails once, yet the size is still worked out: 20 * 1.5 = 30.
    EXPECT_EQ(no_font.getTextLineSize(), 30);
    EXPECT_EQ(FailedChecks("font"), 1);
}

TEST_F(TextboxStateTest, RubyReadingsAreWrittenBackAsTags) {
    sTextbox state;
    state.text = L"漢字です";
    // The two numbers are the first and last index of the word, both included: 0 and 1 cover its
    // two characters. The 5 in the next entry is the optional position, which turns its tag into
    // rubyAt.
    state.ruby_texts[0] = RubyText{L"漢字", L"かんじ", 0, 1, std::nullopt, L"", nullptr};
    state.ruby_texts[2] = RubyText{L"で", L"de", 2, 2, 5, L"", nullptr};
    EXPECT_EQ(state.GetTextWithRubyTags(), L"<ruby かんじ>漢字</><rubyAt 5 | ruby de>で</>す");
    EXPECT_EQ(sTextbox().GetTextWithRubyTags(), L"");
    // Shown angle brackets come back escaped, so laying the result out shows them again.
    state.text = L"a<b>";
    state.ruby_texts.clear();
    // The backslashes are there because a bare angle bracket would be read as the start or end of
    // a tag.
    EXPECT_EQ(state.GetTextWithRubyTags(), L"a\\<b\\>");
}

TEST_F(TextboxStateTest, FontsLoadFromTheFontsFolderAndAreKeptOnce) {
    // The file has to be in the folder before the font manager is created and looks for fonts.
    const bool have_font = text_test::CopyDejaVuIntoSceneProject();
    CFontMgr::CreateInstance();
    sTextbox state;
    // The quotes are part of the name, and the log gives it back with them.
    EXPECT_FALSE(state.loadFontFromFile(L"\"missing.ttf\""));
    EXPECT_TRUE(Contains(TakeLog(), L"failed to load font: '\"missing.ttf\"'"));
    EXPECT_EQ(state.default_face.getFont(), nullptr);
    EXPECT_TRUE(state.loaded_fonts.empty());
    EXPECT_EQ(state.getFontName(), NFilepath());

    if (have_font) {
        // Loading the same font three times leaves one entry in loaded_fonts, so repeated commands
        // do not make the list grow.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(state.loadFontFromFile(L"dejavu.ttf")) << TakeLog();
        ASSERT_NE(state.default_face.getFont(), nullptr);
        EXPECT_EQ(state.loaded_fonts.size(), 1u);
        EXPECT_EQ(state.getFontName().GetFilepath(), L"/fonts/dejavu.ttf");
        // A failed load keeps the font there was.
        EXPECT_FALSE(state.loadFontFromFile(L"missing.ttf"));
        EXPECT_EQ(state.default_face.getFont(), state.loaded_fonts[0]);
    }
    // The font manager is shared by the program; taking it down keeps this test's folder out of
    // the next one.
    CFontMgr::DestroyInstance();
}

TEST_F(TextboxStateTest, AWaitIconAtIndexTwoMakesThreeEntries) {
    sTextbox state;
    EXPECT_FALSE(state.SetWaitIcon(0, 0, L"icon", {0.0f, 0.0f}));  // nothing makes icons yet
    std::wstring asked;
    // Stands in for both outcomes: "broken" gives no icon, other names give an item. The name
    // asked for is kept, to check that it is passed on unchanged.
    SetWaitIconMaker([&](const std::wstring& name) -> std::shared_ptr<NObj> {
        asked = name;
        return name == L"broken" ? nullptr : scene_test::MakeItem(L"");
    });
    sTextbox fresh;
    // An empty name is turned down before the list grows, so index 2 leaves no entries behind.
    EXPECT_FALSE(fresh.SetWaitIcon(2, 1, L"", {1.0f, 2.0f}));
    EXPECT_TRUE(fresh.waitIcons.empty());
    // The list is filled up to the index: 2 needs three entries, and 0 and 1 stay without an icon.
    EXPECT_TRUE(fresh.SetWaitIcon(2, 1, L"wait_icon", {4.0f, 5.0f}));
    EXPECT_EQ(asked, L"wait_icon");
    ASSERT_EQ(fresh.waitIcons.size(), 3u);
    EXPECT_EQ(fresh.waitIcons[0].icon, nullptr);
    EXPECT_EQ(fresh.waitIcons[1].icon, nullptr);
    ASSERT_NE(fresh.waitIcons[2].icon, nullptr);
    EXPECT_EQ(fresh.waitIcons[2].position_type, 1);
    EXPECT_EQ(fresh.waitIcons[2].offset, (CoreMath::Vector2<float>{4.0f, 5.0f}));

    // A failed icon keeps the entry as it was.
    EXPECT_FALSE(fresh.SetWaitIcon(2, 0, L"broken", {0.0f, 0.0f}));
    EXPECT_NE(fresh.waitIcons[2].icon, nullptr);
    // The failed call passed 0, so the 1 shows that the position is not written before the icon
    // exists.
    EXPECT_EQ(fresh.waitIcons[2].position_type, 1);
    // A negative index is refused, as no entry could stand there.
    EXPECT_FALSE(fresh.SetWaitIcon(-1, 0, L"wait_icon", {0.0f, 0.0f}));
}

TEST_F(TextboxStateTest, ATextShadowSetsTheDefaultFacesOutline) {
    sTextbox state;
    // Mode 0 is stored in the state, and the thickness, offset and colour still go to the default
    // face, so the mode does not decide whether they are set.
    state.SetTextShadow(0, 2, {3, 3}, CoreMath::Colour(10, 20, 30, 255));
    EXPECT_EQ(state.textShadow, 0);
    EXPECT_FLOAT_EQ(state.default_face.getOutlineThickness(), 2.0f);
    EXPECT_EQ(state.default_face.getShadowOffset(), (CoreMath::Vector2<int>{3, 3}));
    EXPECT_EQ(state.default_face.getOutlineColor(), CoreMath::Colour(10, 20, 30, 255));
}

TEST_F(TextboxStateTest, TwoLineVersionsShareTheirFaces) {
    ProbedTextbox textbox(NType::textbox, L"msg", 0, 0);
    AddText(textbox.GetState(NStateGetMethod::PUSH), L"hi");
    SetLine(2);
    // Asking with PUSH on a new line adds a version that starts from the one before, so its text
    // is "hi" without any face being added.
    sTextbox& second = textbox.GetState(NStateGetMethod::PUSH);
    ASSERT_EQ(textbox.States().size(), 2u);
    // Written through the second version and read below through the first: the lines hold shared
    // pointers, so a change to a face shows in both versions.
    second.lines[0][0]->SetReadTransition({100, 500.0f, 0.0f});
    second.default_face.setFontSize(40);

    const sTextbox& first = textbox.States().GetVersions().at(1);
    EXPECT_EQ(first.lines[0][0].get(), second.lines[0][0].get());
    ASSERT_TRUE(first.lines[0][0]->GetReadTransition().has_value());
    EXPECT_EQ(first.lines[0][0]->GetReadTransition()->dest_alpha, 100);
    // The default face is a value of each version.
    EXPECT_EQ(first.default_face.getFontSize(), 0);
    EXPECT_EQ(second.text, L"hi");
}

} // namespace
} // namespace kmr

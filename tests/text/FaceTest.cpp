// Glyph objects: what they are made of and the fade of read text, stepped on a fake clock.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "foundation/SavedValue.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/SceneWorld.h"
#include "scene/Transform.h"
#include "text/Face.h"
#include "text/TextTestSupport.h"

namespace kmr {
namespace {

using scene_test::SceneWorld;

// Time is stepped by hand: the fixture's counter feeds the clock source, the time manager makes a
// frame of it, and the face advances its fade by that frame in Update.
class FaceTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // The source is set before the time manager exists, so that a clock reading taken on
        // creation already comes from the counter and not from real time.
        SetClockSource([this] { return _now; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().SetUpdateFPS(100);
        SetLine(1);
        // A fade lives only in play mode; outside it the first Update would clear the transition.
        StartPlay(0);
    }
    void TearDown() override {
        CTimeMgr::DestroyInstance();
        // The lambda holds this fixture's address, so it has to be taken out before the fixture is
        // destroyed.
        SetClockSource({});
        StopPlay();
        SceneWorld::TearDown();
    }

    // Updates the face after a frame of ms milliseconds.
    void Frame(NFace& face, double ms) {
        // The counter is in nanoseconds: 500 ms adds 500,000,000. The order is fixed: clock, then
        // frame, then face, or the face would be updated with the length of an earlier frame.
        _now += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        face.Update();
    }

    // Needs a stored transition, since the optional is dereferenced without a check.
    static float Factor(const NFace& face) { return face.GetReadTransition()->GetAlphaFactor(); }

private:
    std::int64_t _now = 1'000'000'000;
};

TEST_F(FaceTest, AFaceIsAnUnnamedTypeEightObjectThatIsItsOwnState) {
    auto face = std::make_shared<NFace>();
    EXPECT_EQ(face->GetType(), NType::face);
    EXPECT_EQ(face->GetName(), L"");
    NState_Abstract& state = face->GetAbstractState(NStateGetMethod::PUSH);
    // The address is compared with the face's own state base, so asking for a pushed state adds
    // none: PUSH and CURRENT both give the face itself.
    EXPECT_EQ(&state, static_cast<NState_Abstract*>(face.get()));
    EXPECT_EQ(&face->GetAbstractState(NStateGetMethod::CURRENT), &state);
    EXPECT_TRUE(state.HasComponent<CNode>());
    EXPECT_TRUE(state.HasComponent<CLocation>());
    EXPECT_TRUE(state.HasComponent<CTransform>());
    EXPECT_EQ(state.GetOwnerObj(), face.get());
    EXPECT_FALSE(face->GetReadTransition().has_value());
    EXPECT_EQ(face->GetFaceBuffer().getChar(), L'\0');
}

TEST_F(FaceTest, AStartedFadeRunsToItsReadAlphaAndStaysThere) {
    NFace face;
    // The values are the alpha to reach, the duration in ms and the time already passed in ms.
    face.SetReadTransition({128, 1000.0f, 0.0f});
    face.StartReadTransition();
    EXPECT_FLOAT_EQ(Factor(face), 1.0f);
    Frame(face, 500);
    // The factor falls in a straight line from 1 to 128/255, about 0.502. At half time it is 1 -
    // 0.5 * 0.498, about 0.751.
    EXPECT_NEAR(Factor(face), 0.75f, 0.01f);
    Frame(face, 500);
    EXPECT_FLOAT_EQ(Factor(face), 128.0f / 255.0f);
    // By now 1700 ms have gone by, but the passed time stops at the duration of 1000, which keeps
    // the factor from falling below the read alpha.
    Frame(face, 700);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->time_passed_ms, 1000.0f);
    EXPECT_FLOAT_EQ(Factor(face), 128.0f / 255.0f);
}

TEST_F(FaceTest, AStoredFadeWaitsForItsStart) {
    NFace face;
    face.SetReadTransition({0, 100.0f, 0.0f});
    // The transition is stored but not started, so 50 ms of play leave its passed time at 0.
    Frame(face, 50);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->time_passed_ms, 0.0f);
    EXPECT_FALSE(face.IsReadTransitionStarted());
}

TEST_F(FaceTest, TheFirstFadeIsKeptAndStartingWithoutOneDoesNothing) {
    NFace face;
    // Starting with nothing stored must not leave the flag set, or a transition stored later would
    // run without its own start.
    face.StartReadTransition();
    EXPECT_FALSE(face.IsReadTransitionStarted());
    EXPECT_FALSE(face.GetReadTransition().has_value());

    face.SetReadTransition({128, 1000.0f, 0.0f});
    // The second transition is dropped whole: neither its alpha of 0 nor its 10 ms replaces a
    // value of the first.
    face.SetReadTransition({0, 10.0f, 0.0f});
    EXPECT_EQ(face.GetReadTransition()->dest_alpha, 128);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->transition_ms, 1000.0f);
}

TEST_F(FaceTest, OutsidePlayModeTheFadeIsCleared) {
    NFace face;
    face.SetReadTransition({128, 1000.0f, 0.0f});
    face.StartReadTransition();
    Frame(face, 500);
    StopPlay();
    // The clearing happens in Update, so a frame has to follow the end of play before the result
    // can be seen. It drops both the transition and the started flag.
    Frame(face, 16);
    EXPECT_FALSE(face.GetReadTransition().has_value());
    EXPECT_FALSE(face.IsReadTransitionStarted());
}

TEST_F(FaceTest, AFadeOfNoDurationIsFinished) {
    const ReadTransition instant{128, 0.0f, 0.0f};
    // With a duration of 0 the share of time passed would be 0/0, so this case has to give the
    // read alpha directly, without dividing.
    EXPECT_FLOAT_EQ(instant.GetAlphaFactor(), 128.0f / 255.0f);
    NFace face;
    face.SetReadTransition(instant);
    face.StartReadTransition();
    Frame(face, 16);
    // The update keeps the passed time at 0, the duration, although 16 ms went by.
    EXPECT_FLOAT_EQ(face.GetReadTransition()->time_passed_ms, 0.0f);
    EXPECT_FLOAT_EQ(Factor(face), 128.0f / 255.0f);
}

// Saved faces over DejaVu in the scene project's Fonts folder.
class FaceSavedFormTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // A missing font does not skip here; each test checks have_font first. The font manager is
        // created either way, which lets TearDown destroy it without a condition.
        have_font = text_test::CopyDejaVuIntoSceneProject();
        CFontMgr::CreateInstance();
    }
    void TearDown() override {
        CFontMgr::DestroyInstance();
        SceneWorld::TearDown();
    }

    static std::string Saved(NFace& face) {
        pugi::xml_document doc;
        face.SaveToData(doc.append_child("obj"));
        std::ostringstream out;
        // Raw format adds no indentation or line breaks, so two saves can be compared byte for
        // byte and attributes can be replaced as plain text.
        doc.save(out, "", pugi::format_raw);
        return out.str();
    }
    // The document's "obj" element, parsed from text.
    static std::shared_ptr<NFace> Load(const std::string& xml) {
        // The document ends with this function, so the face must have copied what it needs. A
        // refused face comes back as null.
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(xml.c_str()));
        return NFace::CreateFromData(doc.child("obj"));
    }
    std::shared_ptr<NFace> StyledFace(wchar_t c) {
        auto face = std::make_shared<NFace>();
        // These values are part of the tests below: they search the saved text for fontSize="24",
        // x="3.5" or outline:thickness="1.5", so a change here has to be made there too.
        CFaceBuffer& b = face->GetFaceBuffer();
        // The folder is written with a capital here, but the saved path reads /fonts/dejavu.ttf,
        // which is the text the tests below replace.
        b.setFont(CFontMgr::GetInstance().GetResource(NFilepath(L"/Fonts/dejavu.ttf"), StreamLifetime::temporary));
        b.setChar(c);
        b.setFontSize(24);
        b.setTextStyle(1);
        // The fractions used in this function, such as 3.5, -2.25 and 0.25, are exact in binary,
        // so the trip through text cannot round them.
        b.setBasePos({3.5f, -2.25f});
        b.setAutoIndentOffset(7);
        ColourGradient fill;
        fill.colour0 = {255.0f, 0.0f, 0.0f, 255.0f};
        fill.colour0_stop = 0.25f;
        fill.colour1 = {0.0f, 0.0f, 255.0f, 128.0f};
        b.setFillColor(fill);
        b.setOutlineThickness(1.5f);
        b.setOutlineColor({10.0f, 20.0f, 30.0f, 200.0f});
        return face;
    }

    bool have_font = false;
};

TEST_F(FaceSavedFormTest, AFaceComesBackAsItWasAndSavesToTheSameBytes) {
    if (!have_font) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Case {
        const char* name;
        wchar_t c;
        bool transition;
        bool started;
    };
    const Case cases[] = {
        {"a letter fading, half way", L'A', true, true},
        {"a kana with a transition not started", L'\u3042', true, false},
        {"a character outside the basic plane, no transition", static_cast<wchar_t>(0x1F600), false, false},
        {"no character", L'\0', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto face = StyledFace(c.c);
        // The passed time of 150 ms is there to show that a saved fade resumes where it was and
        // does not begin again.
        if (c.transition) face->SetReadTransition({128, 400.0f, 150.0f});
        if (c.started) face->StartReadTransition();
        const std::string first = Saved(*face);
        // The transition's attributes are written only when there is one, while the started flag
        // is written in every case.
        EXPECT_EQ(first.find("_read_transition.dest_alpha") != std::string::npos, c.transition) << first;
        EXPECT_NE(first.find("_started_read_transition"), std::string::npos);

        auto loaded = Load(first);
        ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
        const CFaceBuffer& a = face->GetFaceBuffer();
        const CFaceBuffer& b = loaded->GetFaceBuffer();
        EXPECT_EQ(b.getChar(), c.c);
        // The same pointer is expected, not just an equal font: loading goes through the font
        // manager, which hands out the object the first face still holds.
        EXPECT_EQ(b.getFont(), a.getFont()) << "the pooled font";
        EXPECT_EQ(b.getFontSize(), 24);
        EXPECT_EQ(b.getTextStyle(), 1);
        EXPECT_EQ(b.getBasePos(), a.getBasePos());
        EXPECT_EQ(b.getAutoIndentOffset(), 7);
        EXPECT_EQ(b.getFillColor(), a.getFillColor());
        EXPECT_FLOAT_EQ(b.getOutlineThickness(), 1.5f);
        EXPECT_EQ(b.getOutlineColor(), a.getOutlineColor());
        // Has to be fatal, because the block below dereferences the loaded optional.
        ASSERT_EQ(loaded->GetReadTransition().has_value(), c.transition);
        if (c.transition) {
            EXPECT_EQ(loaded->GetReadTransition()->dest_alpha, 128);
            EXPECT_FLOAT_EQ(loaded->GetReadTransition()->transition_ms, 400.0f);
            EXPECT_FLOAT_EQ(loaded->GetReadTransition()->time_passed_ms, face->GetReadTransition()->time_passed_ms);
        }
        EXPECT_EQ(loaded->IsReadTransitionStarted(), c.started);
        // Saving again also covers what is not compared above: a value lost or changed in loading
        // would alter the text.
        EXPECT_EQ(Saved(*loaded), first);
    }
}

TEST_F(FaceSavedFormTest, FacesThatCannotComeBackAreRefusedWithTheReason) {
    if (!have_font) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string good = Saved(*StyledFace(L'A'));
    // Gives a copy of the good text with the first match replaced. The check on the search
    // matters: if an attribute were renamed, a case would otherwise load the unchanged good face.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string xml = good;
        const std::size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
        return xml;
    };
    struct Case {
        const char* name;
        std::string xml;
        const wchar_t* logged;
    };
    // The byte cases break UTF-8 in different ways: ED A0 80 would decode to U+D800, a surrogate;
    // F4 90 80 80 to U+110000, one past the last code point; C1 81 to U+0041, an "A" spelt in two
    // bytes instead of one; and E3 81 lacks its third byte.
    const Case cases[] = {
        {"a font path leaving the project", with("/fonts/dejavu.ttf", "/fonts/../../dejavu.ttf"), L"../../dejavu.ttf"},
        {"a font path with a scheme", with("/fonts/dejavu.ttf", "file://dejavu.ttf"), L"file://dejavu.ttf"},
        {"a font that is gone", with("/fonts/dejavu.ttf", "/fonts/gone.ttf"), L"pFont"},
        {"a surrogate", with("char=\"A\"", "char=\"\xED\xA0\x80\""), L"\\xED\\xA0\\x80"},
        {"past U+10FFFF", with("char=\"A\"", "char=\"\xF4\x90\x80\x80\""), L"no Unicode scalar value"},
        {"an overlong letter", with("char=\"A\"", "char=\"\xC1\x81\""), L"no Unicode scalar value"},
        {"a cut sequence", with("char=\"A\"", "char=\"\xE3\x81\""), L"no Unicode scalar value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log, so that a message from an earlier case cannot satisfy this one.
        TakeLog();
        EXPECT_EQ(Load(c.xml), nullptr);
        const std::wstring log = TakeLog();
        EXPECT_NE(log.find(c.logged), std::wstring::npos) << NHelper::WStringToUtf8(log);
    }
}

// In a restore, a value no face can take stops it with that one reason: no failed check, no
// loader's report. Each used to load (a negative size, a style of 0, a not-a-number position).
TEST_F(FaceSavedFormTest, ARestoreRefusesAFaceValueItCannotUseWithItsReasonAlone) {
    if (!have_font) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto styled = StyledFace(L'A');
    // The transition is needed for the cases below that replace its alpha and the started flag:
    // without one, dest_alpha would not be in the saved text.
    styled->SetReadTransition({128, 400.0f, 150.0f});
    styled->StartReadTransition();
    const std::string good = Saved(*styled);
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string xml = good;
        const std::size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
        return xml;
    };
    struct Case {
        const char* name;
        std::string xml;
        const char* reason;
    };
    // The limits are those of the types: a size goes up to the largest signed 32-bit number, an
    // alpha up to 255. "nan" and "inf" parse as floats, so they need a check of their own.
    const Case cases[] = {
        {"a size below zero", with("fontSize=\"24\"", "fontSize=\"-3\""), "fontSize '-3' is outside 0 to 2147483647"},
        {"a style that is text", with("textStyle=\"1\"", "textStyle=\"bold\""), "textStyle is not a whole number: 'bold'"},
        {"a position that is not a number", with("x=\"3.5\"", "x=\"nan\""), "x is not a finite number: 'nan'"},
        {"an endless outline", with("outline:thickness=\"1.5\"", "outline:thickness=\"inf\""),
         "outline:thickness is not a finite number: 'inf'"},
        {"a read alpha beyond 255", with("dest_alpha=\"128\"", "dest_alpha=\"300\""),
         "_read_transition.dest_alpha '300' is outside 0 to 255"},
        {"a started flag reading maybe", with("_started_read_transition=\"true\"", "_started_read_transition=\"maybe\""),
         "_started_read_transition is neither true nor false: 'maybe'"},
        {"a font the project lacks", with("/fonts/dejavu.ttf", "/fonts/gone.ttf"),
         "font_filepath names a font this project does not have: '/fonts/gone.ttf'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeLog();
        // While this scope lives, a load counts as part of a restore. One scope for each case
        // keeps a reason from passing on to the next.
        SavedReadScope scope;
        {
            // The place gives the reason its prefix. It ends with the block, before the reason is
            // read, so the text has to be complete when the failure is noted.
            const SavedReadPlace place("object 'line'");
            EXPECT_EQ(Load(c.xml), nullptr);
        }
        // An exact comparison, so a second reason added to the first would fail too.
        EXPECT_EQ(scope.Reason(), std::string("object 'line': ") + c.reason);
        const std::wstring log = TakeLog();
        // These words belong to the reports of an ordinary load; the test above expects "pFont"
        // for the same missing font.
        for (const wchar_t* other : {L"FAILED CHECK", L"GetResource", L"pFont"}) {
            EXPECT_EQ(log.find(other), std::wstring::npos) << NHelper::WStringToUtf8(log);
        }
    }
    // The good face still comes back in a restore.
    SavedReadScope scope;
    EXPECT_NE(Load(good), nullptr);
    EXPECT_FALSE(scope.Failed()) << scope.Reason();
}

TEST_F(FaceSavedFormTest, MissingAttributesReadTheirDefaults) {
    if (!have_font) GTEST_SKIP() << "DejaVu Sans is not installed";
    // Only the font is given. The missing size reads as 0, which the setter refuses with its
    // error, yet outside a restore the face still loads.
    auto face = Load(R"(<obj><obj_properties/><properties font_filepath="/fonts/dejavu.ttf"/></obj>)");
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(Contains(TakeLog(), L"invalid char size: 0"));
    const CFaceBuffer& b = face->GetFaceBuffer();
    EXPECT_EQ(b.getChar(), L'\0');
    EXPECT_EQ(b.getAutoIndentOffset(), 0);
    EXPECT_FLOAT_EQ(b.getOutlineThickness(), 0.0f);
    EXPECT_EQ(b.getFillColor(), ColourGradient{});
    EXPECT_FALSE(face->GetReadTransition().has_value());
    EXPECT_FALSE(face->IsReadTransitionStarted());
}

} // namespace
} // namespace kmr

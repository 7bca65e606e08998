// Textboxes and the backlog saved and loaded: a loaded textbox shows what was shown, its glyphs
// and ruby readings included, without laying its text out again.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "TextScene.h"
#include "foundation/Helper.h"
#include "core/ObjFactory.h"
#include "objects/Empty.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "text/Backlog.h"
#include "text/Face.h"
#include "text/Textbox.h"

namespace {

using kmr::NStateGetMethod;
using kmr::NTextbox;
using kmr::NType;
using kmr::sTextbox;

// Each test saves a textbox to XML text, often edits that text, loads it back through
// NTextbox::CreateFromData and compares states, glyph places, logged errors or a second save.
// Styled() builds a textbox with many fields set away from their defaults, Saved() and Load() make
// the round trip, and Replaced() plants one change between them. SetUp puts the fonts into the
// running test's own project folder before it creates the font manager, because loading resolves
// the saved font names against that folder. Tests that need DejaVu skip without it; the backlog
// test at the end needs no font.
class TextboxSave : public text_test::TextScene {
protected:
    // The order matters: the base fixture first, then the font files, then the font manager, whose
    // first look-up must already find them.
    void SetUp() override {
        TextScene::SetUp();
        have_font = text_test::CopyDejaVuIntoSceneProject();
        // The path is built from the same parts as in CopyDejaVuIntoSceneProject (suite name, test
        // name, process id), so a change to one must be made in the other. The parts keep tests
        // that run side by side out of each other's folders.
        if (have_font) {
            // A file whose name holds braces, as a script could have named it once expanded.
            const std::filesystem::path fonts =
                std::filesystem::temp_directory_path() /
                (std::string("kmr_scene_") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                 std::to_string(::getpid())) /
                "read" / "Data" / "Fonts";
            // copy_file without options throws if the target exists, so this relies on a folder
            // that starts without these files.
            std::filesystem::copy_file(fonts / "dejavu.ttf", fonts / "{{a}}.ttf");
        }
        kmr::CFontMgr::CreateInstance();
        font = kmr::CFontMgr::GetInstance().GetResource(kmr::NFilepath(L"/Fonts/dejavu.ttf"),
                                                        kmr::StreamLifetime::temporary);
    }

    // Hands out a reference to the current state, so tests both read it and change it in place,
    // without going through the textbox's own commands.
    static sTextbox& StateOf(NTextbox& textbox) { return textbox.GetState(NStateGetMethod::CURRENT); }

    // format_raw adds no indentation or line breaks. The byte comparisons and the searches for
    // pieces such as <waitIcons/> depend on that form.
    static std::string Saved(const std::shared_ptr<NTextbox>& obj) {
        pugi::xml_document doc;
        kmr::CObjMgr::SaveObjToDataDFS(doc, obj);
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw);
        return out.str();
    }
    // Gives null when the textbox is refused. Text that does not parse fails the test here as
    // well, so a broken edit cannot pass for a refusal. The document ends with this call, so the
    // loaded textbox cannot lean on its nodes.
    static std::shared_ptr<NTextbox> Load(const std::string& xml) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(xml.c_str()));
        return NTextbox::CreateFromData(doc.child("obj"));
    }
    // Changes the first match only: replacing a glyph's font_filepath touches the first glyph
    // entry and leaves the others valid. A piece that is not found fails the test and returns the
    // text unedited, which shows up a changed save format instead of quietly testing nothing.
    static std::string Replaced(std::string xml, const std::string& from, const std::string& to) {
        const std::size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
        return xml;
    }

    // A styled textbox showing a ruby word: a gradient, an outline of 1.5 with a shadow offset,
    // a text speed, character sets and a table text.
    std::shared_ptr<NTextbox> Styled(bool vertical, NType type = NType::textbox, bool ruby = true) {
        auto textbox = MakeTextbox(L"box", 400, 300, type, 20);
        sTextbox& s = StateOf(*textbox);
        // Direction, colours and character sets are set before SetNewText at the end, since the
        // text is laid out there with what the state holds by then.
        s.textVertical = vertical;
        kmr::ColourGradient fill;
        fill.colour0 = {255.0f, 0.0f, 0.0f, 255.0f};
        fill.colour0_stop = 0.25f;
        s.default_face.setFillColor(fill);
        // A thickness of 1.5 would lose its fraction if it went through an integer anywhere on the
        // way out or back in.
        s.SetTextShadow(2, 1.5f, {3, -1}, CoreMath::Colour(10.0f, 20.0f, 30.0f, 200.0f));
        s.textSpeed = 40;
        // The characters are listed out of code point order on purpose, as U+300C, U+0028, U+3010;
        // the save must list them as U+0028, U+300C, U+3010.
        s.auto_indent_chars = {L'\u300c', L'(', L'\u3010'};
        s.disallow_start_chars = {L'\u3002', L'!', L'\u3001'};
        s.disallow_end_chars = {L'[', L'\u300c'};
        // These two values are the fade a glyph gets on loading in play mode when it has none of
        // its own; the half-faded glyph test expects the 128 again.
        s.read_transition_dest_alpha = 128;
        s.read_transition_ms = 300;
        s.table_text_infos.push_back({L"/tables/lines.csv", 4});
        // Both texts show the same five characters, abcde. With ruby, the reading "ka" stands over
        // "cd", so its start index is 2; the two forms differ only in the reading.
        EXPECT_TRUE(textbox->SetNewText(ruby ? L"ab<ruby ka>cd</>e" : L"abcde", false, false));
        return textbox;
    }

    // Where every glyph stands, line by line, followed by those of each reading.
    static std::vector<std::pair<float, float>> GlyphPlaces(NTextbox& textbox) {
        std::vector<std::pair<float, float>> places;
        // A reading is shown by a textbox of its own, so the same walk over lines and faces serves
        // the main text and the readings.
        const auto add = [&](NTextbox& box) {
            for (const auto& line : StateOf(box).lines) {
                for (const auto& face : line) {
                    const auto xy = face->GetTransform().GetPositionXY();
                    places.emplace_back(xy.x(), xy.y());
                }
            }
        };
        add(textbox);
        for (auto& [start, info] : StateOf(textbox).ruby_texts) {
            // A reading without a textbox adds no places, so one lost in loading makes the list
            // shorter and the comparison fail.
            if (info.ruby_textbox) add(*info.ruby_textbox);
        }
        return places;
    }

    // Tells whether the DejaVu file was there to copy. The tests also ask for font, which tells
    // whether the font manager could load the copy.
    bool have_font = false;
};

// Compares in two ways: field by field, to name what went wrong, and by saving the loaded textbox
// again, to catch what the list of fields leaves out.
TEST_F(TextboxSave, AStyledTextboxComesBackAsShownAndSavesTheSameBytes) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Shape {
        bool vertical;
        bool ruby;
    };
    // The four shapes cross the writing direction with having a reading, since both change where
    // glyphs stand and what is saved for them.
    for (const Shape shape : {Shape{false, false}, Shape{true, false}, Shape{false, true}, Shape{true, true}}) {
        const bool vertical = shape.vertical;
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        SCOPED_TRACE(shape.ruby ? "with a reading" : "without readings");
        auto textbox = Styled(vertical, NType::textbox, shape.ruby);
        const std::string first = Saved(textbox);
        EXPECT_NE(first.find("textShadow:thickness=\"1.5\""), std::string::npos) << first;
        // Ascending code points, whatever the set's own order.
        EXPECT_NE(first.find(NHelper::WStringToUtf8(L"auto_indent_chars=\"(\u300c\u3010\"")), std::string::npos);
        // The set was filled as U+3002, U+0021, U+3001 and is written as U+0021, U+3001, U+3002. A
        // fixed order is what lets two saves of one state be equal byte for byte.
        EXPECT_NE(first.find(NHelper::WStringToUtf8(L"disallow_start_chars=\"!\u3001\u3002\"")),
                  std::string::npos);

        auto loaded = Load(first);
        // Stops here on a refusal, because the lines below dereference the textbox; the log in the
        // message gives the reason.
        ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
        sTextbox& a = StateOf(*textbox);
        sTextbox& b = StateOf(*loaded);
        EXPECT_EQ(loaded->GetType(), NType::textbox);
        EXPECT_EQ(b.text, a.text);
        EXPECT_EQ(loaded->GetShownText(), a.text) << "the reveal is finished";
        ASSERT_EQ(b.lines.size(), a.lines.size());
        EXPECT_FLOAT_EQ(b.text_bounds.w, a.text_bounds.w);
        EXPECT_FLOAT_EQ(b.text_bounds.h, a.text_bounds.h);
        EXPECT_FLOAT_EQ(b.default_face.getOutlineThickness(), 1.5f);
        EXPECT_EQ(b.default_face.getShadowOffset(), a.default_face.getShadowOffset());
        EXPECT_EQ(b.default_face.getFillColor(), a.default_face.getFillColor());
        EXPECT_EQ(b.textShadow, 2);
        // value_or(-1) turns a speed lost on the way into a plain mismatch, -1 against 40, with no
        // access to an empty optional.
        EXPECT_EQ(b.textSpeed.value_or(-1), 40);
        EXPECT_EQ(b.textVertical, vertical);
        EXPECT_EQ(b.auto_indent_chars, a.auto_indent_chars);
        EXPECT_EQ(b.disallow_end_chars, a.disallow_end_chars);
        EXPECT_EQ(b.table_text_infos, a.table_text_infos);
        // The counts are settled first, so that a difference in the places below means moved
        // glyphs and not a missing reading.
        ASSERT_EQ(b.ruby_texts.size(), a.ruby_texts.size());
        // Every glyph stands where it stood, the readings' included: nothing is laid out again.
        EXPECT_EQ(GlyphPlaces(*loaded), GlyphPlaces(*textbox));
        // This also covers values not compared above, such as disallow_start_chars and the read
        // transition's alpha and duration.
        EXPECT_EQ(Saved(loaded), first);
    }
}

// Japanese text in IPA Gothic, across and down, with a reading over a word: every glyph, the
// reading's included, comes back where it stood, and saving again gives the same bytes.
TEST_F(TextboxSave, JapaneseTextWithAReadingComesBackAsShown) {
    const std::filesystem::path ipa = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    // have_font is asked for although the text is set in another font: copying DejaVu is what
    // creates the Fonts folder that the next copy goes into.
    if (!have_font || !std::filesystem::exists(ipa)) GTEST_SKIP() << "IPA Gothic is not installed";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path fonts = std::filesystem::temp_directory_path() /
                                        (std::string("kmr_scene_") + info->test_suite_name() + "_" + info->name() +
                                         "_" + std::to_string(::getpid())) /
                                        "read" / "Data" / "Fonts";
    std::filesystem::copy_file(ipa, fonts / "ipag.ttf");
    // A new font manager indexes the folder again, the new file included.
    kmr::CFontMgr::DestroyInstance();
    kmr::CFontMgr::CreateInstance();
    const std::shared_ptr<kmr::Font> gothic =
        kmr::CFontMgr::GetInstance().GetResource(kmr::NFilepath(L"/Fonts/ipag.ttf"), kmr::StreamLifetime::temporary);
    ASSERT_NE(gothic, nullptr);
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        auto textbox = MakeTextbox(L"jp", 300, 300, NType::textbox, 24);
        // The font replaces the one MakeTextbox gave, and has to be in place before SetNewText
        // makes the glyphs.
        StateOf(*textbox).default_face.setFont(gothic);
        StateOf(*textbox).textVertical = vertical;
        // Shown are eight characters. The reading of three kana stands over the two kanji at
        // indices 3 and 4, so it has a different number of glyphs from its word.
        ASSERT_TRUE(textbox->SetNewText(L"\u4eca\u65e5\u306f<ruby \u304b\u3093\u3058>\u6f22\u5b57</>\u3067\u3059\u3002",
                                        false, false));
        // Makes sure the tag was read as a reading; without one the comparison of places would
        // pass while testing the main text alone.
        ASSERT_EQ(StateOf(*textbox).ruby_texts.size(), 1u);
        const std::string first = Saved(textbox);
        auto loaded = Load(first);
        ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
        EXPECT_EQ(StateOf(*loaded).text, StateOf(*textbox).text);
        EXPECT_EQ(GlyphPlaces(*loaded), GlyphPlaces(*textbox));
        EXPECT_EQ(Saved(loaded), first);
    }
}

TEST_F(TextboxSave, EdgesOfTheSavedForm) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    {
        SCOPED_TRACE("the backlog's textbox keeps no glyphs and no ruby");
        // Styled() gives this textbox the text and the reading too, so their absence below comes
        // from how this type is saved and not from an empty textbox.
        auto textbox = Styled(false, NType::sysBacklogTextbox);
        const std::string xml = Saved(textbox);
        EXPECT_EQ(xml.find("<text>"), std::string::npos);
        EXPECT_EQ(xml.find("<ruby>"), std::string::npos);
        auto loaded = Load(xml);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(StateOf(*loaded).lines.empty());
        EXPECT_TRUE(StateOf(*loaded).text.empty());
        EXPECT_TRUE(StateOf(*loaded).ruby_texts.empty());
    }
    {
        SCOPED_TRACE("no line size set: 1.5 times the font size, kept by both");
        auto textbox = MakeTextbox(L"plain", 200, 100, NType::text, 21);
        // The size is still unset here, and saving is what fills it in: 21 * 1.5 = 31.5, cut to
        // 31. The textbox that was saved keeps the 31 as well, so saving changes its state.
        ASSERT_FALSE(StateOf(*textbox).textLineSize.has_value());
        const std::string xml = Saved(textbox);
        EXPECT_NE(xml.find("textLineSize=\"31\""), std::string::npos) << xml;
        EXPECT_EQ(StateOf(*textbox).textLineSize.value_or(-1), 31);
        auto loaded = Load(xml);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(StateOf(*loaded).textLineSize.value_or(-1), 31);
        SCOPED_TRACE("no text speed of its own");
        // An unset speed is written as no attribute at all. Any number in its place would come
        // back as a speed of the textbox's own and hide the system speeds.
        EXPECT_EQ(xml.find("textSpeed="), std::string::npos);
        EXPECT_FALSE(StateOf(*loaded).textSpeed.has_value());
    }
    {
        SCOPED_TRACE("the shadow mode and the outline colour share a name; both are read");
        // Mode and colour are checked on one loaded textbox, so a load that finds only one of the
        // two under the common name fails.
        auto loaded = Load(Saved(Styled(false)));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(StateOf(*loaded).textShadow, 2);
        EXPECT_EQ(StateOf(*loaded).default_face.getOutlineColor(),
                  CoreMath::Colour(10.0f, 20.0f, 30.0f, 200.0f));
    }
    {
        SCOPED_TRACE("an old save's integer thickness reads the same");
        // A number without a decimal point must still be read as a float, here 2.0.
        auto loaded = Load(Replaced(Saved(Styled(false)), "textShadow:thickness=\"1.5\"", "textShadow:thickness=\"2\""));
        ASSERT_NE(loaded, nullptr);
        EXPECT_FLOAT_EQ(StateOf(*loaded).default_face.getOutlineThickness(), 2.0f);
    }
    {
        SCOPED_TRACE("missing attributes read a new textbox's values");
        auto loaded = Load(R"(<obj name="bare" nType="10"><obj_properties/><properties fontName="/fonts/dejavu.ttf"/></obj>)");
        ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
        // The expected values come from a fresh state and are not written out, so a changed
        // default needs no edit here.
        const sTextbox fresh;
        EXPECT_EQ(StateOf(*loaded).textShadow, fresh.textShadow);
        EXPECT_EQ(StateOf(*loaded).textFlowStrength, fresh.textFlowStrength);
        EXPECT_EQ(StateOf(*loaded).read_transition_dest_alpha, fresh.read_transition_dest_alpha);
        EXPECT_EQ(StateOf(*loaded).default_face.getFillColor(), kmr::ColourGradient{});
    }
    {
        SCOPED_TRACE("a font whose name holds braces loads that file");
        // SetUp placed a file of exactly this name. The braces must be taken as plain characters;
        // expanding them would look for another file. Only the textbox's own font changes: the
        // glyph entries name theirs in font_filepath.
        auto loaded = Load(Replaced(Saved(Styled(false)), "fontName=\"/fonts/dejavu.ttf\"", "fontName=\"/fonts/{{a}}.ttf\""));
        ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
        EXPECT_EQ(StateOf(*loaded).getFontName().GetFilepath(), L"/fonts/{{a}}.ttf");
    }
}

// Readings are kept by the index of the first character they stand over. The cases damage one of
// two entries and check that the other survives and the textbox still loads.
TEST_F(TextboxSave, RubyEntries) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto textbox = MakeTextbox(L"box", 400, 300);
    // Shown is abcde, with "x" over indices 0 to 1 and "yy" over 3 to 4, so the start indices are
    // 0 and 3.
    ASSERT_TRUE(textbox->SetNewText(L"<ruby x>ab</>c<ruby yy>de</>", false, false));
    ASSERT_EQ(StateOf(*textbox).ruby_texts.size(), 2u);
    const std::string both = Saved(textbox);
    {
        SCOPED_TRACE("two entries with one start index: the first is kept");
        // Moves the second entry from 3 to 0, where "x" already stands. The later entry gives way,
        // so one reading is left and it is still "x".
        auto loaded = Load(Replaced(both, "start_idx=\"3\"", "start_idx=\"0\""));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(StateOf(*loaded).ruby_texts.size(), 1u);
        EXPECT_EQ(StateOf(*loaded).ruby_texts.at(0).ruby, L"x");
    }
    {
        SCOPED_TRACE("a reading whose textbox is gone is left out when saved");
        auto copy = MakeTextbox(L"box2", 400, 300);
        ASSERT_TRUE(copy->SetNewText(L"<ruby x>ab</>c<ruby yy>de</>", false, false));
        // Takes away only the textbox that shows the reading; the entry itself stays in the state,
        // and it is the save that must pass over it.
        StateOf(*copy).ruby_texts.at(0).ruby_textbox.reset();
        const std::string xml = Saved(copy);
        EXPECT_EQ(xml.find("ruby=\"x\""), std::string::npos) << xml;
        auto loaded = Load(xml);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(StateOf(*loaded).ruby_texts.size(), 1u);
    }
    {
        SCOPED_TRACE("a saved entry without a textbox is dropped with a warning; the textbox loads");
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(both.c_str()));
        pugi::xml_node entry = doc.child("obj").child("properties").child("ruby").child("rubyText");
        // Removes the nested textbox from the first entry, that of "x", and leaves its other data,
        // so only the missing textbox can be the cause of the drop.
        entry.remove_child("obj");
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw);
        // Throws away what was logged so far, so that the warning looked for below comes from this
        // load.
        TakeLog();
        auto loaded = Load(out.str());
        ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
        // The TakeLog() in the message of the line before runs only if that assertion fails, so
        // the warning is still in the log here.
        EXPECT_TRUE(Contains(TakeLog(), L"ruby reading 'x' has no textbox"));
        ASSERT_EQ(StateOf(*loaded).ruby_texts.size(), 1u);
        // begin() is used because the surviving entry keeps its own start index, 3; the dropped
        // one leaves no entry at 0.
        EXPECT_EQ(StateOf(*loaded).ruby_texts.begin()->second.ruby, L"yy");
        EXPECT_EQ(StateOf(*loaded).text, L"abcde");
    }
}

// Each case differs from one good save in a single place and must give null together with a log
// line that names the cause. The log check matters: a refusal for some other reason would
// otherwise count as a pass.
TEST_F(TextboxSave, TextboxesThatCannotComeBackAreRefusedWithTheReason) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto textbox = Styled(false);
    const std::string good = Saved(textbox);
    pugi::xml_document with_icon;
    ASSERT_TRUE(with_icon.load_string(good.c_str()));
    // The good save holds an empty waitIcons element, and the entry is added inside it. Its path
    // climbs out of the folder with "..".
    pugi::xml_node icon = with_icon.child("obj").child("properties").child("waitIcons").append_child("iconInfo");
    icon.append_attribute("filename") = "../../a.png";
    std::ostringstream icon_xml;
    with_icon.save(icon_xml, "", pugi::format_raw);
    struct Case {
        const char* name;
        std::string xml;
        // A piece of the expected log line: for most cases the path as it was saved, for others
        // the text of the failed check.
        const wchar_t* logged;
    };
    // The bytes ED A0 80 in the glyph case are the UTF-8 pattern for U+D800, a surrogate and so
    // not a character. The last case puts an entry with a nearly empty textbox in front of the
    // valid one, which does not make up for it.
    const Case cases[] = {
        {"a font leaving the project", Replaced(good, "fontName=\"/fonts/dejavu.ttf\"", "fontName=\"/fonts/../../x.ttf\""),
         L"/fonts/../../x.ttf"},
        {"a font with a drive", Replaced(good, "fontName=\"/fonts/dejavu.ttf\"", "fontName=\"C:/x.ttf\""), L"C:/x.ttf"},
        {"a font that is gone", Replaced(good, "fontName=\"/fonts/dejavu.ttf\"", "fontName=\"/fonts/gone.ttf\""),
         L"/fonts/gone.ttf"},
        {"a glyph whose font is gone", Replaced(good, "font_filepath=\"/fonts/dejavu.ttf\"", "font_filepath=\"/fonts/gone.ttf\""),
         L"pFont"},
        {"a glyph that is no Unicode scalar value", Replaced(good, "char=\"a\"", "char=\"\xED\xA0\x80\""),
         L"no Unicode scalar value"},
        {"a ruby font leaving the project", Replaced(good, "custom_font=\"\"", "custom_font=\"file://x.ttf\""),
         L"file://x.ttf"},
        {"a wait icon leaving the project", icon_xml.str(), L"../../a.png"},
        {"a wait icon of another name", Replaced(good, "<waitIcons/>", "<waitIcons><icon/></waitIcons>"),
         L"name == L\"iconInfo\""},
        {"a ruby textbox that cannot be made", Replaced(good, "<rubyText", "<rubyText><obj name=\"r\"/></rubyText><rubyText"),
         L"info.ruby_textbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log, so that a line from the case before cannot satisfy this one.
        TakeLog();
        EXPECT_EQ(Load(c.xml), nullptr);
        // Taken once into a variable, because both the check and its message need the same text
        // and taking it empties the log.
        const std::wstring log = TakeLog();
        EXPECT_TRUE(Contains(log, c.logged)) << NHelper::WStringToUtf8(log);
    }
}

// In play mode a glyph saved half way through its read fade goes on from there; the other
// glyphs get the textbox's fade, waiting for their start, as after any finished reveal.
TEST_F(TextboxSave, AHalfFadedGlyphGoesOnFromWhereItStood) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto textbox = Styled(false, NType::textbox, false);
    kmr::NFace& first = *StateOf(*textbox).lines.front().front();
    // Halfway in time: 150 of 300 ms are over. The target alpha of 64 differs from the textbox's
    // 128, so the checks can tell the glyph's own fade from the textbox's.
    first.SetReadTransition({64, 300.0f, 150.0f});
    first.StartReadTransition();
    // The mode is shared by the whole program, so it is on only around the save and load and is
    // off again before the first assertion that could leave the test.
    kmr::SceneLineContext().gameplaymode = true;
    auto loaded = Load(Saved(textbox));
    kmr::SceneLineContext().gameplaymode = false;
    ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
    const kmr::NFace& again = *StateOf(*loaded).lines.front().front();
    ASSERT_TRUE(again.GetReadTransition().has_value());
    EXPECT_TRUE(again.IsReadTransitionStarted());
    EXPECT_EQ(again.GetReadTransition()->dest_alpha, 64);
    EXPECT_FLOAT_EQ(again.GetReadTransition()->time_passed_ms, 150.0f);
    // Compared with the glyph that was saved, not with a fixed number, so the way the alpha is
    // worked out may change without an edit here.
    EXPECT_FLOAT_EQ(again.GetReadTransition()->GetAlphaFactor(), first.GetReadTransition()->GetAlphaFactor());
    // The second glyph had no fade when saved. It gets the 128 that Styled() set on the textbox,
    // with no time passed and not yet started.
    const kmr::NFace& second = *StateOf(*loaded).lines.front().at(1);
    ASSERT_TRUE(second.GetReadTransition().has_value());
    EXPECT_FALSE(second.IsReadTransitionStarted());
    EXPECT_EQ(second.GetReadTransition()->dest_alpha, 128);
    EXPECT_FLOAT_EQ(second.GetReadTransition()->time_passed_ms, 0.0f);
}

// A size of 0, for the textbox or for one glyph, is refused by the glyph buffer as it is from a
// command: the textbox loads, the size stays what a new one has, and the error names the size.
TEST_F(TextboxSave, ASavedSizeOfZeroLoadsWithTheError) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string good = Saved(Styled(false, NType::textbox, false));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(good.c_str()));
    pugi::xml_node properties = doc.child("obj").child("properties");
    properties.attribute("fontSize").set_value(0);
    std::ostringstream textbox_zero;
    doc.save(textbox_zero, "", pugi::format_raw);
    // Puts the textbox's size back to 20, so the second text holds just one zero, that of the
    // first glyph in the first line.
    properties.attribute("fontSize").set_value(20);
    properties.child("text").child("line").child("obj").child("properties").attribute("fontSize").set_value(0);
    std::ostringstream glyph_zero;
    doc.save(glyph_zero, "", pugi::format_raw);
    for (const std::string& xml : {textbox_zero.str(), glyph_zero.str()}) {
        TakeLog();
        auto loaded = Load(xml);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(Contains(TakeLog(), L"invalid char size: 0"));
        // The size of a new state is what a refused zero must leave in place.
        const std::int32_t fresh = sTextbox().default_face.getFontSize();
        const std::int32_t textbox_size = StateOf(*loaded).default_face.getFontSize();
        const std::int32_t glyph_size = StateOf(*loaded).lines.front().front()->GetFaceBuffer().getFontSize();
        // One pair of checks serves both texts. With the textbox's size at zero, the textbox has
        // the fresh size and the glyph 20; with the glyph's at zero it is the other way round.
        EXPECT_TRUE(textbox_size == fresh || glyph_size == fresh) << textbox_size << " " << glyph_size;
        EXPECT_TRUE(textbox_size == 20 || glyph_size == 20) << "the other size is read";
    }
}

// A textbox refused half way through its load leaves nothing behind: the wait icons it made
// before the refusal are gone with it, and in a tree its siblings load without it.
TEST_F(TextboxSave, ARefusedTextboxLeavesNoObjectBehind) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    // Weak pointers let the test watch the icons without keeping them alive, so expired() means
    // that nothing else holds them either.
    std::vector<std::weak_ptr<kmr::NObj>> icons;
    // The maker refers to a local of this test, so it is cleared as soon as the loads are done.
    kmr::SetWaitIconMaker([&](const std::wstring& name) {
        std::shared_ptr<kmr::NObj> icon = kmr::NEmpty::Create(name);
        icons.push_back(icon);
        return icon;
    });
    const std::string good = Replaced(Saved(Styled(false)), "<waitIcons/>",
                                      "<waitIcons><iconInfo position_type=\"1\" filename=\"/images/wait.png\"/>"
                                      "</waitIcons>");
    // The icon entry stays valid and the first glyph's font is the fault, so the load gets past
    // the icons before it is refused.
    const std::string refused = Replaced(good, "font_filepath=\"/fonts/dejavu.ttf\"", "font_filepath=\"/fonts/gone.ttf\"");
    EXPECT_EQ(Load(refused), nullptr);
    // Exactly one icon shows that the refusal came after the icon was made. Without this, the
    // check for expiry would have nothing to prove.
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(icons.front().expired());

    // The tree holds several kinds of object, so the factory has to know them before
    // CreateFromData_DFS is called.
    kmr::RegisterObjFactory();
    pugi::xml_document tree;
    pugi::xml_node parent = tree.append_child("obj");
    parent.append_attribute("name") = "group";
    parent.append_attribute("nType") = static_cast<int>(NType::empty);
    pugi::xml_node children = parent.append_child("children");
    pugi::xml_document refused_doc;
    ASSERT_TRUE(refused_doc.load_string(refused.c_str()));
    // The node belongs to another document, so a deep copy of it goes into the tree. It comes
    // before the sibling, which shows that loading goes on after a refused child.
    children.append_copy(refused_doc.child("obj"));
    pugi::xml_node sibling = children.append_child("obj");
    sibling.append_attribute("name") = "sibling";
    sibling.append_attribute("nType") = static_cast<int>(NType::empty);
    // Starts the count afresh, so that the check at the end speaks of the icon made during the
    // tree load only.
    icons.clear();
    const std::shared_ptr<kmr::NObj> group = kmr::CreateFromData_DFS(parent);
    kmr::SetWaitIconMaker({});
    ASSERT_NE(group, nullptr);
    std::vector<std::wstring> names;
    for (const auto& child : group->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<kmr::CNode>()->GetChildren()) {
        names.push_back(child->GetName());
    }
    // The refused child leaves no empty place: the group has one child, and it is the sibling that
    // came after it.
    EXPECT_EQ(names, std::vector<std::wstring>{L"sibling"});
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(icons.front().expired());
}

TEST_F(TextboxSave, WaitIconsAreAskedForByName) {
    if (!have_font || !font) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::vector<std::wstring> asked;
    // Notes each name it is asked for and makes nothing. The load must succeed all the same, so an
    // icon that cannot be made is no reason to refuse the textbox, unlike a path that leaves the
    // project.
    kmr::SetWaitIconMaker([&](const std::wstring& name) {
        asked.push_back(name);
        return std::shared_ptr<kmr::NObj>();
    });
    const std::string xml = Replaced(Saved(Styled(false)), "<waitIcons/>",
                                     "<waitIcons><iconInfo position_type=\"1\" filename=\"\"/>"
                                     "<iconInfo position_type=\"1\" filename=\"/images/wait.png\"/></waitIcons>");
    auto loaded = Load(xml);
    kmr::SetWaitIconMaker({});
    ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
    EXPECT_EQ(asked, std::vector<std::wstring>{L"/images/wait.png"}) << "an empty name sets nothing";
}

// A new backlog supplies the XML, whose resource attributes are then given names of the test's own
// and read back.
TEST_F(TextboxSave, TheBacklogKeepsItsButtonResources) {
    kmr::NBacklog backlog;
    pugi::xml_document doc;
    pugi::xml_node obj = doc.append_child("obj");
    backlog.SaveToData(obj);
    pugi::xml_node res = obj.child("properties").child("UIBasicRes");
    ASSERT_TRUE(res);
    int index = 0;
    std::vector<std::string> names;
    for (pugi::xml_attribute attribute : res.attributes()) {
        // Each attribute gets a different name, b0.png to b6.png, so two that were swapped in
        // loading or saving would be noticed.
        names.push_back("Images/b" + std::to_string(index++) + ".png");
        attribute.set_value(names.back().c_str());
    }
    EXPECT_EQ(names.size(), 7u);
    auto loaded = kmr::NBacklog::CreateFromData(obj);
    ASSERT_NE(loaded, nullptr) << NHelper::WStringToUtf8(TakeLog());
    pugi::xml_document again;
    loaded->SaveToData(again.append_child("obj"));
    index = 0;
    // Relies on both saves writing the attributes in the same order, since they are matched by
    // position and not by name.
    for (pugi::xml_attribute attribute : again.child("obj").child("properties").child("UIBasicRes").attributes()) {
        EXPECT_EQ(attribute.as_string(), names[static_cast<std::size_t>(index++)]);
    }

    // One bad path among seven is enough to refuse the backlog; the other six still hold valid
    // names.
    res.first_attribute().set_value("../x.png");
    TakeLog();
    EXPECT_EQ(kmr::NBacklog::CreateFromData(obj), nullptr);
    EXPECT_TRUE(Contains(TakeLog(), L"../x.png"));

    // Taking out the whole element is a different case from a bad path: nothing names a file any
    // more, and the log speaks of the resources instead.
    obj.child("properties").remove_child("UIBasicRes");
    EXPECT_EQ(kmr::NBacklog::CreateFromData(obj), nullptr);
    EXPECT_TRUE(Contains(TakeLog(), L"resources"));
}

} // namespace

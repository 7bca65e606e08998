/*
 * Tests the editor's string manager in two parts: looking up translated texts in an XML string
 * file, and applying the interface font from the developer settings to a real main window. A
 * string test writes settings and entries, loads them through the manager, then compares lookups
 * and reads the log for reported failures. A font test goes from WriteDevSettings to Apply to
 * SavedSettings, so it sees both the style put on the window and what was written back to disk.
 * The manager keeps its state between loads, which is why several tests reset a field or clear the
 * log before the step they check.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>
#include <pugixml.hpp>

#include "EditorTestSupport.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowForm.h"

namespace KmrEditor::test {
namespace {

using StringMgrTest = EditorTest;

// Both arguments go in unescaped, so a caller can pass whole translation elements as the second
// one, but a key with a quote or an ampersand would break the XML.
std::string Entry(const std::string& key, const std::string& translations) {
    return "<String nkey=\"" + key + "\">" + translations + "</String>\n";
}

TEST_F(StringMgrTest, CleansIndentationAndLeadingLineFeeds) {
    struct Case {
        const char* xmlText;
        const wchar_t* expected;
    };
    // In the first row the opening line feed and all tabs go, while the line feed after World
    // stays. Spaces and a carriage return at the end of a text are dropped too, and an empty line
    // between two texts is kept. The carriage return is written as &#13; because an XML parser
    // turns a literal one into a line feed.
    const Case cases[] = {
        {"\n\t\tHello\n\t\tWorld\n\t", L"Hello\nWorld\n"},
        {"  Hello  &#13;", L"Hello"},
        {"\n\n  A\n\n  B", L"A\n\nB"},
        {"a\n  &#13;b", L"a\nb"},
        {"one line", L"one line"},
    };
    std::string entries;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The keys are k0 to k4, so one load covers all rows and the second loop finds each row's
        // text by its index.
        entries += Entry("k" + std::to_string(i), std::string("<T lang=\"eng\">") + cases[i].xmlText + "</T>");
    }
    LoadStrings(entries);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Strings().getEditorString(L"k" + std::to_wstring(i)), cases[i].expected) << cases[i].xmlText;
    }
    EXPECT_EQ(CountFailedChecks(), 0);
}

TEST_F(StringMgrTest, FallsBackFromTheLanguageToEnglishThenJapanese) {
    struct Case {
        const char* lang;
        const char* translations;
        const wchar_t* expected;
        bool reported;
    };
    // The order is the requested language, then eng, then jap, wherever the elements stand in the
    // entry. An empty text counts as not found and the search goes on, as in the second row, where
    // the empty eng text yields J. A lone empty jap text gives an empty result without a report;
    // the last row is reported because it has none of the languages searched.
    const Case cases[] = {
        {"jap", R"(<T lang="eng">E</T><T lang="jap">J</T>)", L"J", false},
        {"eng", R"(<T lang="eng"></T><T lang="jap">J</T>)", L"J", false},
        {"eng", R"(<T lang="jap"></T>)", L"", false},
        {"", R"(<T lang="jap">J</T><T lang="eng">E</T>)", L"E", false},
        {"fr", R"(<T lang="jap">J</T><T lang="eng">E</T>)", L"E", false},
        {"fr", R"(<T lang="jap">J</T>)", L"J", false},
        {"fr", R"(<T lang="fr"></T><T lang="eng">E</T>)", L"E", false},
        {"eng", R"(<T lang="de">D</T>)", L"", true},
    };
    for (const Case& c : cases) {
        // Without this, a report left by an earlier row would count for the current one.
        Log().Clear();
        LoadStrings(Entry("k", c.translations), c.lang);
        EXPECT_EQ(Strings().getEditorString(L"k"), c.expected) << c.lang << " " << c.translations;
        const std::wstring log = Log().Text();
        EXPECT_EQ(log.find(L"FAILED CHECK: node") != std::wstring::npos, c.reported) << c.translations;
        if (c.reported) {
            const std::wstring info = L"could not find lang: '" + NHelper::Utf8ToWString(c.lang) +
                                      L"' for string: 'k'. also failed backup searches";
            EXPECT_NE(log.find(info), std::wstring::npos) << log;
        }
    }
}

TEST_F(StringMgrTest, FirstEntryWinsAndElementNamesDoNotMatter) {
    // Entries are found by their nkey attribute and translations by lang, so the tags can be
    // called Foo, Bar or Z. The same key or language given twice resolves to the first one, and
    // CDATA lets markup come through as plain text.
    LoadStrings("<Foo nkey=\"dup\"><Bar lang=\"eng\">first</Bar></Foo>\n"
                "<Other nkey=\"dup\"><T lang=\"eng\">second</T></Other>\n"
                "<X nkey=\"cdata\"><Y lang=\"eng\"><![CDATA[<b>kept</b>]]></Y></X>\n"
                "<X nkey=\"two\"><Y lang=\"eng\">a</Y><Z lang=\"eng\">b</Z></X>\n");
    EXPECT_EQ(Strings().getEditorString(L"dup"), L"first");
    EXPECT_EQ(Strings().getEditorString(L"cdata"), L"<b>kept</b>");
    EXPECT_EQ(Strings().getEditorString(L"two"), L"a");
    EXPECT_EQ(Strings().getEditorQString(L"dup"), QStringLiteral("first"));
}

TEST_F(StringMgrTest, UnknownKeyAndBrokenFilesGiveEmptyTextsWithAReport) {
    LoadStrings(Entry("k", "<T lang=\"eng\">x</T>"));
    EXPECT_EQ(Strings().getEditorString(L"nokey"), L"");
    EXPECT_TRUE(Log().Contains(L"FAILED CHECK: String"));
    EXPECT_TRUE(Log().Contains(L"could not find string: 'nokey'"));

    // The file is well-formed but has the wrong root element. Loading it therefore succeeds, and
    // the problem is reported at the lookup.
    WriteText(ReadDir() / "Config" / "strings.xml", "<?xml version=\"1.0\"?>\n<Other/>\n");
    ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
    EXPECT_EQ(Strings().getEditorString(L"k"), L"");
    EXPECT_TRUE(Log().Contains(L"FAILED CHECK: Strings"));

    // A file that can't be loaded leaves no document at all: the one loaded before is dropped, and
    // a lookup then fails at an earlier check than with a wrong root.
    WriteSettings("lang=\"eng\" EditorStringFile=\"missing.xml\"");
    EXPECT_EQ(Strings().LoadEditorStringFile(), nullptr);
    EXPECT_EQ(Strings()._editor_strings_doc, nullptr);
    Log().Clear();
    EXPECT_EQ(Strings().getEditorString(L"k"), L"");
    EXPECT_TRUE(Log().Contains(L"FAILED CHECK: _editor_strings_doc"));
}

TEST_F(StringMgrTest, PlayCaptionsAreCachedOnLoadAndKeptWhenALoadFails) {
    LoadStrings(Entry("kmr_play_stop", "<T lang=\"eng\">Stop</T>") + Entry("kmr_play_pause", "<T lang=\"eng\">Pause</T>") +
                Entry("kmr_play_start", "<T lang=\"eng\">Start</T>") +
                Entry("kmr_play_continue", "<T lang=\"eng\">Continue</T>"));
    // The position in the array matters: stop, pause, start, continue.
    const std::array<std::wstring, 4> expected = {L"Stop", L"Pause", L"Start", L"Continue"};
    EXPECT_EQ(Strings()._play_captions, expected);
    EXPECT_EQ(Strings()._lang, L"eng");

    WriteSettings("lang=\"eng\" EditorStringFile=\"missing.xml\"");
    EXPECT_EQ(Strings().LoadEditorStringFile(), nullptr);
    // Unlike the document, the cached captions outlive a failed load, so the play buttons still
    // have texts to show.
    EXPECT_EQ(Strings()._play_captions, expected);
}

TEST_F(StringMgrTest, MissingSettingsAreAddedEmpty) {
    WriteSettings("");
    EXPECT_EQ(Strings().LoadEditorStringFile(), nullptr);
    EXPECT_EQ(Strings()._lang, L"");
    // The load fails for want of a file name, yet both attributes are added and saved to the write
    // directory, where a user can fill them in.
    const std::string saved = ReadText(WriteDir() / "settings.xml");
    EXPECT_NE(saved.find("lang=\"\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("EditorStringFile=\"\""), std::string::npos) << saved;
}

// ---- The editor font ----

class EditorFontTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        fs::create_directories(DataDir() / "Fonts");
        // The font must be installed on the test machine: copy_file throws when the source is
        // missing, and the test fails here.
        fs::copy_file("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", DataDir() / "Fonts" / "ipag.ttf");
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        // The window goes before the base fixture takes down what was set up ahead of it.
        window.reset();
        EditorTest::TearDown();
    }

    void WriteDevSettings(const std::string& attributes) {
        WriteText(ReadDir() / "settings_dev.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings " + attributes + "/>\n</Quintaro>\n");
        // Removes the copy saved by an earlier round, so that SavedSettings reads what the coming
        // Apply wrote. Removing a file that isn't there is no error.
        fs::remove(WriteDir() / "settings_dev.xml");
    }

    // The editor settings as saved.
    pugi::xml_node SavedSettings() {
        // The document is a member because a pugixml node is only a handle into it. Loading again
        // invalidates nodes returned before.
        saved.load_file((WriteDir() / "settings_dev.xml").c_str());
        return saved.child("Quintaro").child("EditorSettings");
    }

    void Apply() { Strings().ApplyEditorFont(*window, *window->ui); }

    std::unique_ptr<MainWindow> window;
    pugi::xml_document saved;
};

TEST_F(EditorFontTest, FontSizeSettingIsTakenBelowFifty) {
    struct Case {
        const char* attribute;  // the FontSize attribute as written, or empty for none
        int expectedSize;
        const char* expectedSaved;  // nullptr: the file keeps what it had
    };
    // A missing size, 0 and 50 all leave the current size of 20 in use, and 49 is the largest
    // value taken. The first two are saved as 20, but the refused 50 stays in the file as written.
    const Case cases[] = {
        {"", 20, "20"},
        {"FontSize=\"0\"", 20, "20"},
        {"FontSize=\"49\"", 49, "49"},
        {"FontSize=\"50\"", 20, "50"},
    };
    for (const Case& c : cases) {
        // The size carries over between rounds; without the reset, the 49 of the third row would
        // still be in use in the fourth.
        Strings()._editor_font_size = 20;
        WriteDevSettings(std::string("Font=\"ipag.ttf\" ") + c.attribute);
        Apply();
        EXPECT_EQ(Strings()._editor_font_size, c.expectedSize) << c.attribute;
        EXPECT_STREQ(SavedSettings().attribute("FontSize").value(), c.expectedSaved) << c.attribute;
        EXPECT_STREQ(SavedSettings().attribute("Font").value(), "ipag.ttf");
        EXPECT_FALSE(Strings()._editor_font_family.empty());
        const QString sheet = window->styleSheet();
        EXPECT_TRUE(sheet.contains(QString("font: %1px '%2';")
                                       .arg(c.expectedSize)
                                       .arg(QString::fromStdWString(Strings()._editor_font_family))))
            << sheet.toStdString();
        EXPECT_FALSE(sheet.contains("QTextEdit"));
    }
    EXPECT_TRUE(boxes.empty());
}

// Scripts are code: the editor shows them in a monospace face of the interface's size whose
// backslash is drawn as one, whatever the interface font (IPA Gothic draws a yen sign there).
TEST_F(EditorFontTest, TheScriptEditorShowsCodeInAMonospaceFaceWithABackslash) {
    WriteDevSettings("Font=\"ipag.ttf\" FontSize=\"18\"");
    Apply();
    QWidget& editor = *window->ui->script_editor;
    EXPECT_EQ(editor.styleSheet(), QStringLiteral("font: 18px 'DejaVu Sans Mono';"));
    // Qt works out the style sheet's font when the widget is polished, which otherwise waits until
    // it is first shown.
    editor.ensurePolished();
    // QFontInfo describes the font really chosen by the system, while QFont would just repeat the
    // family asked for.
    const QFontInfo info(editor.font());
    EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(info.fixedPitch());
    EXPECT_EQ(info.pixelSize(), 18);
    EXPECT_TRUE(QFontMetrics(editor.font()).inFont(QChar(u'\\')));
    // The rest of the window keeps the interface font.
    window->ui->kmr_output->ensurePolished();
    EXPECT_EQ(QFontInfo(window->ui->kmr_output->font()).family(),
              QString::fromStdWString(Strings()._editor_font_family));
}

TEST_F(EditorFontTest, CommandPanelFollowsTheSize) {
    WriteDevSettings("Font=\"Fonts/ipag.ttf\" FontSize=\"20\"");
    QVBoxLayout* layout = window->ui->scroll_cmdbtns_vlayout;
    // Leaves at most 40 items, so the expected content height rests on a known count. takeAt hands
    // the item to the caller, and deleting a layout item doesn't delete its widget, hence the two
    // deletes.
    while (layout->count() > 40) {
        QLayoutItem* item = layout->takeAt(0);
        delete item->widget();
        delete item;
    }
    Apply();
    // Equal minimum and maximum mean the size is fixed.
    EXPECT_EQ(window->ui->scroll_cmdbtns->minimumWidth(), 300);
    EXPECT_EQ(window->ui->scroll_cmdbtns->maximumWidth(), 300);
    EXPECT_EQ(window->ui->scroll_cmdbtns_content->minimumHeight(), 2000);
    EXPECT_EQ(window->ui->scroll_cmdbtns_content->maximumHeight(), 2000);
}

TEST_F(EditorFontTest, MissingOrRefusedFontIsShownOnceAndClearsTheSetting) {
    // A file that doesn't exist, a path climbing out of the font folder and a rooted path with a
    // parent step all end in the same message.
    const std::string settings[] = {"Font=\"nope.ttf\"", "Font=\"../../escape.ttf\"", "Font=\"/Fonts/../x.ttf\""};
    for (const std::string& font : settings) {
        boxes.clear();
        // A non-empty start value shows that Apply itself clears the family.
        Strings()._editor_font_family = L"old";
        WriteDevSettings(font + " FontSize=\"12\"");
        Apply();
        ASSERT_EQ(boxes.size(), 1u) << font;
        EXPECT_EQ(boxes[0].title, QStringLiteral("Info - Kesmar"));
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("editor font does not exist. \nfont: '"))) << font;
        EXPECT_EQ(Strings()._editor_font_family, L"");
        // Just the font name is emptied in the saved file; the size next to it survives.
        EXPECT_STREQ(SavedSettings().attribute("Font").value(), "") << font;
        EXPECT_STREQ(SavedSettings().attribute("FontSize").value(), "12");
    }
}

TEST_F(EditorFontTest, UnreadableSettingsFileIsLeftAsItWas) {
    // The EditorSettings tag is never closed, so parsing fails. Both directories get the same
    // text, and a write to either one would show.
    const std::string malformed = "<?xml version=\"1.0\"?>\n<Quintaro><EditorSettings Font=\"ipag.ttf\"</Quintaro>";
    WriteText(ReadDir() / "settings_dev.xml", malformed);
    WriteText(WriteDir() / "settings_dev.xml", malformed);
    Apply();
    EXPECT_EQ(ReadText(WriteDir() / "settings_dev.xml"), malformed);
    EXPECT_EQ(ReadText(ReadDir() / "settings_dev.xml"), malformed);
    // The defaults still apply: the size a missing setting gets.
    EXPECT_EQ(Strings()._editor_font_size, 20);
}

} // namespace
} // namespace KmrEditor::test

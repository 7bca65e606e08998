// Style schemes: the reader's attribute rules, its failures, and the compiled-in default scheme.

#include <QColor>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <gtest/gtest.h>

#include "editor/QSyntaxStyle.h"
#include "QtMessageCapture.h"

namespace KmrEditor::test {
namespace {

// Loads small XML schemes into a QSyntaxStyle and reads back the formats stored under each style
// name. Scheme wraps style elements in a well-formed document named "Test", so a case has to spell
// out only its own attributes. The default scheme, and the fallbacks for a missing or a malformed
// one, are compared with one shared table by ExpectEditorStyles. Where messages matter, a
// QtMessageCapture is created before the load, because it records just what arrives during its
// lifetime.
QString Scheme(const QString& styles) {
    return QStringLiteral("<?xml version=\"1.0\"?>\n<style-scheme version=\"1.0\" name=\"Test\">\n") + styles +
           QStringLiteral("</style-scheme>\n");
}

TEST(QSyntaxStyleTest, ReadsEachAttributeByItsRule) {
    struct Case {
        const char* attributes;
        bool bold;
        bool italic;
        int underline;  // -1: not set
        const char* debug;
    };
    // The flags accept exactly "true"; "True" and "1" leave the property unset. Underline numbers
    // are the values of Qt's UnderlineStyle enum. An unknown underline name is reported and still
    // sets the property, to 0 for no underline, which differs from -1, where the property is
    // absent.
    const Case cases[] = {
        {"bold=\"true\"", true, false, -1, ""},
        {"bold=\"True\"", false, false, -1, ""},
        {"bold=\"1\"", false, false, -1, ""},
        {"italic=\"true\"", false, true, -1, ""},
        {"italic=\"1\"", false, false, -1, ""},
        {"underlineStyle=\"SingleUnderline\"", false, false, 1, ""},
        {"underlineStyle=\"DashUnderline\"", false, false, 2, ""},
        {"underlineStyle=\"DotLine\"", false, false, 3, ""},
        {"underlineStyle=\"DashDotLine\"", false, false, 4, ""},
        {"underlineStyle=\"DashDotDotLine\"", false, false, 5, ""},
        {"underlineStyle=\"WaveUnderline\"", false, false, 6, ""},
        {"underlineStyle=\"SpellCheckUnderline\"", false, false, 7, ""},
        {"underlineStyle=\"Squiggle\"", false, false, 0, "Unknown underline value Squiggle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Made anew for each case: its constructor empties the shared list, so a message of one
        // case cannot show up in the next.
        QtMessageCapture messages;
        QSyntaxStyle style;
        ASSERT_TRUE(style.loadScheme(Scheme(QStringLiteral("<style name=\"S\" %1/>\n").arg(QLatin1String(c.attributes)))));
        const QTextCharFormat format = style.formatFor(QStringLiteral("S"));
        // Asks whether the weight is stored at all, because reading the weight of a format without
        // one gives a default and would hide the difference.
        EXPECT_EQ(format.hasProperty(QTextFormat::FontWeight), c.bold);
        if (c.bold) {
            EXPECT_EQ(format.fontWeight(), QFont::Bold);
        }
        EXPECT_EQ(format.fontItalic(), c.italic);
        EXPECT_EQ(format.hasProperty(QTextFormat::TextUnderlineStyle), c.underline >= 0);
        if (c.underline >= 0) {
            EXPECT_EQ(static_cast<int>(format.underlineStyle()), c.underline);
        }
        EXPECT_EQ(messages.Text(), QString::fromUtf8(c.debug));
    }
}

TEST(QSyntaxStyleTest, ColoursNameAndStoredStyles) {
    QSyntaxStyle style;
    ASSERT_TRUE(style.loadScheme(Scheme(QStringLiteral(
        "<style name=\"A\" foreground=\"#3daee9\" background=\"#010203\" underlineColor=\"#ffffff\"/>\n"
        "<style foreground=\"#111111\"/>\n"
        "<style name=\"Twice\" foreground=\"#aaaaaa\"/>\n"
        "<style name=\"Twice\" background=\"#bbbbbb\"/>\n"))));
    EXPECT_TRUE(style.isLoaded());
    EXPECT_EQ(style.schemeName(), QStringLiteral("Test"));

    const QTextCharFormat a = style.formatFor(QStringLiteral("A"));
    EXPECT_EQ(a.foreground().color(), QColor(0x3d, 0xae, 0xe9));
    // A brush can hold a colour and still paint nothing, so its style is checked besides the
    // colour.
    EXPECT_EQ(a.foreground().style(), Qt::SolidPattern);
    EXPECT_EQ(a.background().color(), QColor(1, 2, 3));

    // A style without a name lands under the empty name.
    EXPECT_EQ(style.formatFor(QString()).foreground().color(), QColor(0x11, 0x11, 0x11));

    // The later of two styles of one name replaces the earlier one whole.
    const QTextCharFormat twice = style.formatFor(QStringLiteral("Twice"));
    EXPECT_FALSE(twice.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(twice.background().color(), QColor(0xbb, 0xbb, 0xbb));

    // An unknown name gives a format with no properties and not an error, so callers can ask for a
    // style without testing first whether it exists.
    EXPECT_TRUE(style.formatFor(QStringLiteral("Unknown")).properties().isEmpty());
}

TEST(QSyntaxStyleTest, SyntaxErrorKeepsTheStylesReadBeforeIt) {
    QSyntaxStyle style;
    // The second style element is malformed. Reading stops there, but the scheme name and the
    // finished first style stay, so a style that is not loaded is not necessarily empty.
    EXPECT_FALSE(style.loadScheme(QStringLiteral(
        "<style-scheme name=\"Broken\"><style name=\"First\" foreground=\"#123456\"/><style name=\"Bad\" <oops/>")));
    EXPECT_FALSE(style.isLoaded());
    EXPECT_EQ(style.schemeName(), QStringLiteral("Broken"));
    EXPECT_EQ(style.formatFor(QStringLiteral("First")).foreground().color(), QColor(0x12, 0x34, 0x56));
    // Empty input is no well-formed XML document and fails like a syntax error.
    EXPECT_FALSE(QSyntaxStyle().loadScheme(QString()));
}

// The six styles the editor reads, as the default scheme defines them.
struct EditorStyle {
    const char* name;
    const char* foreground;  // null: no foreground
    const char* background;  // null: no background
    bool bold;
};
const EditorStyle kEditorStyles[] = {
    {"Text", "#000000", "#ffffff", false},          {"Selection", "#000000", "#3daee9", false},
    {"CurrentLine", nullptr, "#cccccc", false},     {"Parentheses", "#ff0000", "#b4eeb4", false},
    {"LineNumber", "#6272a4", nullptr, false},      {"CurrentLineNumber", "#808080", nullptr, true},
};

// The exception skips one style by name, for a scheme that defines it with colours of its own. The
// default null string equals none of the names, so the whole table is checked.
void ExpectEditorStyles(const QSyntaxStyle& style, const QString& except = QString()) {
    for (const auto& expected : kEditorStyles) {
        if (except == QLatin1String(expected.name)) continue;
        SCOPED_TRACE(expected.name);
        const QTextCharFormat format = style.formatFor(QLatin1String(expected.name));
        // A null colour in the table means that the property must be missing, not merely some
        // default colour: CurrentLine has to leave the text its own foreground.
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), expected.foreground != nullptr);
        if (expected.foreground) {
            EXPECT_EQ(format.foreground().color(), QColor(QLatin1String(expected.foreground)));
        }
        EXPECT_EQ(format.hasProperty(QTextFormat::BackgroundBrush), expected.background != nullptr);
        if (expected.background) {
            EXPECT_EQ(format.background().color(), QColor(QLatin1String(expected.background)));
        }
        EXPECT_EQ(format.hasProperty(QTextFormat::FontWeight), expected.bold);
    }
}

TEST(QSyntaxStyleTest, DefaultSchemeHoldsTheEditorStyles) {
    QtMessageCapture messages;
    QSyntaxStyle* scheme = QSyntaxStyle::defaultScheme();
    ASSERT_NE(scheme, nullptr);
    // Both calls give the same object, so a change made through one pointer is seen by everyone
    // who holds the default scheme.
    EXPECT_EQ(scheme, QSyntaxStyle::defaultScheme());
    EXPECT_TRUE(scheme->isLoaded());
    EXPECT_EQ(scheme->schemeName(), QStringLiteral("Default"));
    ExpectEditorStyles(*scheme);
    EXPECT_TRUE(messages.Text().isEmpty());
}

TEST(QSyntaxStyleTest, MissingDefaultSchemeFallsBackToTheBuiltInStyles) {
    QtMessageCapture messages;
    QSyntaxStyle style;
    // The path names a resource that does not exist. The styles still come out equal to the table,
    // so isLoaded and the message are what show that the fallback was used.
    style.loadDefaultFrom(QStringLiteral(":/no_such_style.xml"));
    EXPECT_FALSE(style.isLoaded());
    EXPECT_EQ(messages.Text(), QStringLiteral("Can't load default style."));
    ExpectEditorStyles(style);
}

TEST(QSyntaxStyleTest, MalformedDefaultSchemeKeepsWhatItReadAndFillsTheRest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("style.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file breaks off inside its second style tag, after one complete style. That style has
    // green on black, unlike the built-in Text, so the test can tell a kept style from a filled-in
    // one.
    file.write("<style-scheme name=\"Half\"><style name=\"Text\" foreground=\"#00ff00\" background=\"#000000\"/><style");
    // Closing writes out buffered data, so the load below, which opens the file by name, finds all
    // of it.
    file.close();

    QtMessageCapture messages;
    QSyntaxStyle style;
    style.loadDefaultFrom(file.fileName());
    EXPECT_FALSE(style.isLoaded());
    EXPECT_EQ(messages.Text(), QStringLiteral("Can't load default style."));
    EXPECT_EQ(style.formatFor(QStringLiteral("Text")).foreground().color(), QColor(0, 0xff, 0));
    // The built-in styles fill just the names the broken file did not supply. Text is left out
    // here because its kept colours differ from the table.
    ExpectEditorStyles(style, QStringLiteral("Text"));
}

} // namespace
} // namespace KmrEditor::test

// The script highlighter on a plain document: the colours of each line and the block state it
// leaves, the keyword groups, and the names the command vocabulary adds to them.

#include <set>
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "ScriptAssistFixture.h"
#include "editor/Highlighter.h"
#include "editor/KeywordGroups.h"

namespace KmrEditor::test {
namespace {

// The coloured runs of a line as "start+length colour[ b]", joined by ", ".
std::string Runs(const QTextBlock& block) {
    std::string text;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (!text.empty()) text += ", ";
        text += std::to_string(range.start) + "+" + std::to_string(range.length) + " " +
                range.format.foreground().color().name().toStdString();
        if (range.format.fontWeight() == QFont::Bold) text += " b";
    }
    return text;
}

struct Line {
    const char* runs;
    int state;
};

struct Case {
    const char* text;
    std::vector<Line> lines;
};

void ExpectLines(const std::shared_ptr<const CommandCatalog>& catalog, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        QTextDocument document;
        document.setPlainText(QString::fromUtf8(c.text));
        Highlighter highlighter(&document, catalog);
        // Qt colours a document at its next turn after the highlighter is attached.
        QCoreApplication::processEvents();
        ASSERT_EQ(document.blockCount(), static_cast<int>(c.lines.size())) << c.text;
        QTextBlock block = document.begin();
        for (const Line& line : c.lines) {
            EXPECT_EQ(Runs(block), line.runs) << c.text << " / line " << block.blockNumber();
            EXPECT_EQ(block.userState(), line.state) << c.text << " / line " << block.blockNumber();
            block = block.next();
        }
    }
}

const char* const kWait = "0+4 #8b0000 b";

TEST(HighlighterTest, WordsNumbersStringsCommentsAndConstants) {
    ExpectLines(FixtureCatalog(), {
        {"wait 100", {{"0+4 #8b0000 b, 5+3 #00008b", 0}}},
        {"-5", {{"0+2 #00008b", 0}}},
        // Each side of the point is a number; the point keeps the default.
        {"1.25", {{"0+1 #00008b, 2+2 #00008b", 0}}},
        {"Wait", {{"", 0}}},
        {"wait,", {{"", 0}}},
        {"cg,", {{"0+3 #1e90ff", 0}}},
        {"wait~", {{"", 0}}},
        {"wait//x", {{"4+3 #008000", 0}}},
        {"// wait 1", {{"0+9 #008000", 0}}},
        {"wait \"a//b\"", {{"0+4 #8b0000 b, 5+6 #0000ff", 0}}},
        {"wait \"a\\\"b\" 1", {{"0+4 #8b0000 b, 5+6 #0000ff, 12+1 #00008b", 0}}},
        {"(true)", {{"1+4 #9932cc", 0}}},
        {"if (true)", {{"0+2 #0000ff b, 4+4 #9932cc", 0}}},
        {"(wait)", {{"", 0}}},
        {"false) undefined", {{"0+5 #9932cc, 7+9 #9932cc", 0}}},
    });
}

TEST(HighlighterTest, BlockCommentsRunUntilALineEndsWithTheirClose) {
    ExpectLines(FixtureCatalog(), {
        {"/* a\nwait 1\n\nb */\nwait",
         {{"0+4 #008000", 1}, {"0+6 #008000", 1}, {"", 1}, {"0+4 #008000", 0}, {kWait, 0}}},
        {"~/* a\nb */", {{"0+5 #008000", 2}, {"0+4 #008000", 0}}},
        // "*/" must end the line to close it.
        {"/* a */ b\nc */", {{"0+9 #008000", 1}, {"0+4 #008000", 0}}},
        // Only a line that starts with it opens a block.
        {" /* a\nwait", {{"", 0}, {kWait, 0}}},
        {"wait /* a\nwait", {{kWait, 0}, {kWait, 0}}},
    });
}

TEST(HighlighterTest, DialogueRunsFromAnUnclosedQuoteToALineStartingWithTilde) {
    ExpectLines(FixtureCatalog(), {
        {"Anna \"Hello\n\nmore wait\n  ~ wait",
         {{"0+11 #0000ff", 3}, {"", 3}, {"0+9 #0000ff", 3}, {"0+3 #0000ff, 4+4 #8b0000 b", 0}}},
        // A whole string on the line makes it a command line, even with another quote open.
        {"wait \"a\" Bob \"hi\nwait", {{"0+4 #8b0000 b, 5+3 #0000ff", 0}, {kWait, 0}}},
    });
}

// Only the lines given to ColourLines are coloured; every line still gets the block state that
// the lines after it depend on, so a dialogue or comment opened above the coloured lines colours
// them as it would with every line coloured.
TEST(HighlighterTest, OnlyTheGivenLinesAreColouredAndEveryLineKeepsItsState) {
    const char* const script =
        "wait 1\n"              // 0
        "Anna \"Hello\n"        // 1: opens dialogue
        "wait 2\n"              // 2
        "~ wait 3\n"            // 3: closes it
        "/* note\n"             // 4: opens a comment
        "wait 4\n"              // 5
        "wait 5 */\n"           // 6: closes it
        "wait 6";               // 7
    const int states[] = {0, 3, 3, 0, 1, 1, 0, 0};
    const char* const colouredRuns[] = {
        "0+4 #8b0000 b, 5+1 #00008b", "0+11 #0000ff", "0+6 #0000ff", "0+1 #0000ff, 2+4 #8b0000 b, 7+1 #00008b",
        "0+7 #008000", "0+6 #008000", "0+9 #008000", "0+4 #8b0000 b, 5+1 #00008b"};
    const struct {
        const char* name;
        int first;
        int last;
    } cases[] = {{"inside the dialogue", 2, 3}, {"inside the comment", 5, 5}, {"none", 20, 30}, {"all", 0, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        document.setPlainText(QString::fromUtf8(script));
        Highlighter highlighter(&document, FixtureCatalog());
        highlighter.ColourLines(c.first, c.last);
        QCoreApplication::processEvents();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const int line = block.blockNumber();
            SCOPED_TRACE(line);
            const bool coloured = line >= c.first && line <= c.last;
            EXPECT_EQ(Runs(block), coloured ? colouredRuns[line] : "");
            EXPECT_EQ(Highlighter::IsColoured(block), coloured);
            EXPECT_EQ(block.userState(), states[line]);
        }
    }
}

// Moving the coloured lines colours the newly given ones without a text change, and lines
// edited outside them lose their colours and keep their state.
TEST(HighlighterTest, ColouredLinesFollowTheView) {
    QTextDocument document;
    document.documentLayout();  // as under a view: edits reach the highlighter
    QStringList lines;
    for (int i = 0; i < 1000; ++i) lines << QStringLiteral("wait %1").arg(i);
    document.setPlainText(lines.join(QLatin1Char('\n')));
    Highlighter highlighter(&document, FixtureCatalog());
    highlighter.ColourLines(0, 9);
    QCoreApplication::processEvents();
    EXPECT_EQ(Runs(document.findBlockByNumber(9)), "0+4 #8b0000 b, 5+1 #00008b");
    EXPECT_EQ(Runs(document.findBlockByNumber(500)), "");

    int changes = 0;
    QObject::connect(&document, &QTextDocument::contentsChanged, [&changes] { ++changes; });
    highlighter.ColourLines(495, 505);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Runs(document.findBlockByNumber(500)), "0+4 #8b0000 b, 5+3 #00008b");
    EXPECT_TRUE(Highlighter::IsColoured(document.findBlockByNumber(505)));
    EXPECT_FALSE(Highlighter::IsColoured(document.findBlockByNumber(506)));

    // An edit far from the shown lines: its line takes the state of an opened comment, uncoloured.
    QTextCursor cursor(document.findBlockByNumber(3));
    cursor.insertText(QStringLiteral("/* "));
    EXPECT_EQ(Runs(document.findBlockByNumber(3)), "");
    EXPECT_FALSE(Highlighter::IsColoured(document.findBlockByNumber(3)));
    EXPECT_EQ(document.findBlockByNumber(3).userState(), 1);
    // The lines below now lie in the comment, the shown ones coloured so.
    EXPECT_EQ(document.findBlockByNumber(999).userState(), 1);
    EXPECT_EQ(Runs(document.findBlockByNumber(500)), "0+8 #008000");
}

// A line too long to colour while typing keeps the text colour but still opens its block.
TEST(HighlighterTest, OverlongLinesKeepTheirStateWithoutColours) {
    QTextDocument document;
    const QString longWords = QStringLiteral("wait ").repeated(Highlighter::kLongestColouredLine / 5 + 1);
    document.setPlainText(QStringLiteral("Anna \"") + longWords + QStringLiteral("\nwait 1\n~\nwait 2"));
    Highlighter highlighter(&document, FixtureCatalog());
    QCoreApplication::processEvents();
    EXPECT_EQ(Runs(document.firstBlock()), "");
    EXPECT_TRUE(Highlighter::IsColoured(document.firstBlock()));
    EXPECT_EQ(document.firstBlock().userState(), 3);
    EXPECT_EQ(Runs(document.findBlockByNumber(1)), "0+6 #0000ff");
    EXPECT_EQ(Runs(document.findBlockByNumber(3)), kWait + std::string(", 5+1 #00008b"));
}

TEST(HighlighterTest, KeywordGroupsHoldTheirWordsOnceWithTheirColours) {
    const auto& groups = KeywordGroups();
    ASSERT_EQ(groups.size(), 36u);
    std::set<std::wstring> words;
    std::size_t count = 0;
    for (const KeywordGroup& group : groups) {
        count += group.words.size();
        words.insert(group.words.begin(), group.words.end());
    }
    EXPECT_EQ(count, 303u);
    EXPECT_EQ(words.size(), 303u);

    QTextDocument document;
    Highlighter highlighter(&document, nullptr);
    const struct {
        const char* word;
        const char* colour;
        bool bold;
    } cases[] = {
        {"sky", "#1e90ff", true},         {"cg", "#1e90ff", false},        {"model", "#1e90ff", false},
        {"wait", "#8b0000", true},        {"empty", "#8b0000", true},      {"tweenListAdd", "#8b0000", true},
        {"bookmark", "#d2691e", true},    {"text", "#9932cc", false},      {"textbox", "#9932cc", false},
        {"textColourSkippable", "#9932cc", true}, {"on_camera", "#ff6347", false},
        {"var", "#0000ff", true},         {"cacheLight", "#800080", false}, {"createDummyCG", "#800080", true},
        {"macro", "#ff0000", true},       {"bg", "#ff0000", false},        {"colliderRect", "#ff63aa", false},
        {"mask", "#00008b", true},        {"setButtonGroup", "#c71585", true},
    };
    for (const auto& c : cases) {
        const QTextCharFormat* format = highlighter.KeywordFormat(QString::fromUtf8(c.word));
        ASSERT_NE(format, nullptr) << c.word;
        EXPECT_EQ(format->foreground().color().name().toStdString(), c.colour) << c.word;
        EXPECT_EQ(format->fontWeight() == QFont::Bold, c.bold) << c.word;
        EXPECT_FALSE(format->fontItalic() || format->fontUnderline() || format->hasProperty(QTextFormat::BackgroundBrush))
            << c.word;
    }
    for (const char* word : {"setState", "flow_cg_set", "Wait"}) {
        EXPECT_EQ(highlighter.KeywordFormat(QString::fromUtf8(word)), nullptr) << word;
    }
}

TEST(HighlighterTest, AliasesTakeTheFormatOfTheirGroup) {
    QTextDocument document;
    Highlighter highlighter(&document, FixtureCatalog());
    const struct {
        const char* word;
        const char* sameAs;  // null: no keyword format
    } cases[] = {
        {"背景", "bg"},    {"背景0", "bg"},   {"bg0", "bg"},     {"cg0", "cg"},
        {"表示", "show"},  {"ＣＧ,", "cg"},   {"cg,", "cg"},
        // Reached from "wait" (group 7) and from the option "loop" (group 29): the later stays.
        {"待つ", "loop"},
        // Not grouped, and no alias of a grouped word.
        {"setState", nullptr},   {"スクリプト終了", "script_fin"}, {"", nullptr},
        {"ＣＧ", nullptr},
    };
    for (const auto& c : cases) {
        const QTextCharFormat* format = highlighter.KeywordFormat(QString::fromUtf8(c.word));
        if (!c.sameAs) {
            EXPECT_EQ(format, nullptr) << c.word;
            continue;
        }
        const QTextCharFormat* expected = highlighter.KeywordFormat(QString::fromUtf8(c.sameAs));
        ASSERT_NE(format, nullptr) << c.word;
        ASSERT_NE(expected, nullptr) << c.sameAs;
        EXPECT_EQ(*format, *expected) << c.word;
    }
}

} // namespace
} // namespace KmrEditor::test

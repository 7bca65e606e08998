// The script highlighter on a plain document: the colours of each line and the block state it
// leaves, the keyword groups, and the names the command vocabulary adds to them.

#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFont>
#include <QTextBlock>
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

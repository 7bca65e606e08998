// The script completer's word list and matching.

#include <QAbstractItemModel>
#include <QStringListModel>
#include <gtest/gtest.h>

#include "ScriptAssistFixture.h"
#include "editor/KmrCompleter.h"

namespace KmrEditor::test {
namespace {

// Builds completers over the fixture's catalog and checks which words reach their list and how a
// prefix picks among them. Words reads the whole list from the model, so the language cases see
// every word offered, while the matching case goes through the completion prefix and sees only the
// proposals. The cast is unchecked: the completer's model has to be a QStringListModel.
QStringList Words(const QKmrCompleter& completer) {
    return static_cast<QStringListModel*>(completer.model())->stringList();
}

// The empty word passes as an identifier, so this rule alone would not keep empty entries out of
// the word list.
TEST(KmrCompleterTest, IdentifierWordsArePlainAsciiLettersAndDigits) {
    const struct {
        const wchar_t* word;
        bool expected;
    } cases[] = {{L"", true}, {L"bg0", true}, {L"Zz9", true}, {L"script_fin", false},
                 {L"背景", false}, {L"a-b", false}, {L"é", false}};
    for (const auto& c : cases) EXPECT_EQ(IsIdentifierWord(c.word), c.expected) << QString::fromWCharArray(c.word).toStdString();
}

TEST(KmrCompleterTest, EnglishOffersOnlyPlainNamesButEveryOptionKeyAndFunction) {
    const struct {
        const wchar_t* language;
        QStringList offered;
        QStringList left;
    } cases[] = {
        {L"eng", {"wait", "bg", "bg0", "cg0", "setState", "skip_none", "skipNone", "loop", "abs", "str_len"},
         {"script_fin", "背景", "背景0", "待つ", "スキップ", "/*", "表示"}},
        {L"jap", {"wait", "待つ", "背景0", "script_fin", "スクリプト終了", "/*", "スキップ", "表示", "str_len"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.language).toStdString());
        QKmrCompleter completer(FixtureCatalog(), c.language, nullptr);
        const QStringList words = Words(completer);
        for (const QString& word : c.offered) EXPECT_TRUE(words.contains(word)) << word.toStdString();
        for (const QString& word : c.left) EXPECT_FALSE(words.contains(word)) << word.toStdString();
        // "wait" is a command name and a form of "repeat": once. No empty name or form.
        EXPECT_EQ(words.count("wait"), 1);
        EXPECT_FALSE(words.contains(QString()));
        // A repeated word would shorten the copy: a second "bg" makes unique one entry smaller
        // than words.
        QStringList unique = words;
        unique.removeDuplicates();
        EXPECT_EQ(unique.size(), words.size());
    }
}

TEST(KmrCompleterTest, MatchingIsCaseSensitiveAndKeepsTheGatheredOrder) {
    QKmrCompleter completer(FixtureCatalog(), L"eng", nullptr);
    EXPECT_EQ(completer.caseSensitivity(), Qt::CaseSensitive);
    // Qt searches a sorted model by halving only when the sorting's case rule equals the
    // completer's. Here the two differ, so it scans row by row and finds matches in an unsorted
    // list too.
    EXPECT_EQ(completer.modelSorting(), QCompleter::CaseInsensitivelySortedModel);
    EXPECT_TRUE(completer.wrapAround());

    completer.setCompletionPrefix("Wa");
    EXPECT_EQ(completer.completionCount(), 0);
    completer.setCompletionPrefix("bg");
    ASSERT_EQ(completer.completionCount(), 2);
    EXPECT_EQ(completer.currentCompletion(), "bg");
    // In the order gathered (commands, option words, functions), not sorted.
    completer.setCompletionPrefix("s");
    QStringList matches;
    // setCurrentRow answers false for a row past the last match, here at i = 5, and that ends the
    // loop.
    for (int i = 0; completer.setCurrentRow(i); ++i) matches << completer.currentCompletion();
    EXPECT_EQ(matches, (QStringList{"setState", "show", "skip_none", "skipNone", "str_len"}));
}

TEST(KmrCompleterTest, WithoutAVocabularyNothingIsOffered) {
    QKmrCompleter completer(nullptr, L"eng", nullptr);
    EXPECT_TRUE(Words(completer).isEmpty());
}

} // namespace
} // namespace KmrEditor::test

#pragma once
// Colours the script in the script editor: command words by their keyword group (with every name
// the engine accepts for them), numbers, double-quoted strings, line comments, the constants
// "true", "false" and "undefined", and block comments and dialogue text that run over lines.
//
//   auto* highlighter = new Highlighter(editor->document(), catalog);   // the document owns it
//   highlighter->setDocument(nullptr);
//   highlighter->RebuildRules(newCatalog);                              // after the settings change
//   highlighter->setDocument(editor->document());
//
// A line's block state: 0 outside every block, k (1 to 3) inside block rule k, in the order
// block comment, "~" block comment, dialogue. Qt thread only.
//
// Colours cost Qt a relayout of their line, so an editor on a long script has only the lines on
// screen coloured (ColourLines); every other line gets its block state only, which is cheap and
// what the lines after it need. Without a call every line is coloured.

#include <limits>
#include <memory>
#include <string>

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace KmrEditor {

struct CommandCatalog;

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    struct BlockRule {
        std::string name;
        QRegularExpression start;
        QRegularExpression end;
        QTextCharFormat format;
        // Columns where the first start match must lie to open the block on a fresh line.
        QSet<int> allowedStartColumns;
    };

    // Attaches to the document, which becomes the parent, and builds the rules. A null catalog
    // gives the keyword groups without aliases.
    Highlighter(QTextDocument* document, std::shared_ptr<const CommandCatalog> catalog);
    ~Highlighter() override;

    // Detach from the document first and attach again afterwards, so Qt colours anew.
    void RebuildRules(const std::shared_ptr<const CommandCatalog>& catalog);

    // The format a whole word takes from the keyword map; null when it has none.
    const QTextCharFormat* KeywordFormat(const QString& word) const;

    // From now on only the lines (block numbers) first to last, both included, are coloured;
    // those among them that are not yet are coloured now. Lines longer than kLongestColouredLine
    // keep the editor's text colour: colouring them would cost more than typing can wait.
    void ColourLines(int first, int last);
    // Whether the line's colours are up to date (it lay in the coloured lines when last seen).
    static bool IsColoured(const QTextBlock& block);
    static constexpr int kLongestColouredLine = 20000;

protected:
    void highlightBlock(const QString& text) override;

private:
    void BuildKeywordRules(const CommandCatalog* catalog);
    void BuildBlockRules();
    void HighlightWords(const QString& text);
    void HighlightBlocks(const QString& text);
    void FormatWord(const QString& word, int start, bool number, int openQuote);

    // Lines outside [_firstColoured, _lastColoured] get their block state only.
    int _firstColoured = 0;
    int _lastColoured = std::numeric_limits<int>::max();
    // Whether highlightBlock sets formats on the line it works on.
    bool _colouring = true;

    QHash<QString, QTextCharFormat> _keywords;
    QList<BlockRule> _blockRules;
    QSet<QString> _constants;
    QTextCharFormat _constantFormat;
    QTextCharFormat _numberFormat;
    QTextCharFormat _stringFormat;
    QTextCharFormat _commentFormat;
};

} // namespace KmrEditor

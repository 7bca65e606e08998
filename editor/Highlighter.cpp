#include "editor/Highlighter.h"

#include <algorithm>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>

#include "editor/CommandCatalog.h"
#include "editor/KeywordGroups.h"

namespace KmrEditor {

namespace {

QTextCharFormat ForegroundFormat(const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(QBrush(colour, Qt::SolidPattern));
    return format;
}

const QRegularExpression& QuotedString() {
    static const QRegularExpression expression = [] {
        QRegularExpression made(QStringLiteral("\"[^\\n\"]*\""));
        made.optimize();
        return made;
    }();
    return expression;
}

// Marks a line whose colours are up to date; a line without it has its block state only.
class ColouredMark : public QTextBlockUserData {};

QRegularExpression Compiled(const char* pattern) {
    QRegularExpression made(QString::fromLatin1(pattern));
    made.optimize();
    return made;
}

} // namespace

Highlighter::Highlighter(QTextDocument* document, std::shared_ptr<const CommandCatalog> catalog)
    : QSyntaxHighlighter(static_cast<QObject*>(document)) {
    // Rules first: attaching makes Qt colour the document at once.
    RebuildRules(catalog);
    setDocument(document);
}

Highlighter::~Highlighter() = default;

void Highlighter::RebuildRules(const std::shared_ptr<const CommandCatalog>& catalog) {
    _keywords.clear();
    _blockRules.clear();
    BuildKeywordRules(catalog.get());
    BuildBlockRules();
}

const QTextCharFormat* Highlighter::KeywordFormat(const QString& word) const {
    auto found = _keywords.constFind(word);
    return found == _keywords.constEnd() ? nullptr : &found.value();
}

void Highlighter::BuildKeywordRules(const CommandCatalog* catalog) {
    const auto put = [this](const std::wstring& word, const QTextCharFormat& format) {
        if (!word.empty()) _keywords.insert(QString::fromStdWString(word), format);
    };
    for (const KeywordGroup& group : KeywordGroups()) {
        QTextCharFormat format = ForegroundFormat(QColor(QString::fromLatin1(group.colour)));
        if (group.bold) format.setFontWeight(QFont::Bold);
        for (const std::wstring& word : group.words) {
            put(word, format);
            if (!catalog) continue;
            // Every later write wins, so an alias reached from two groups keeps the later one.
            if (const auto* names = catalog->NamesOfWholeWordCommand(word)) {
                for (const std::wstring& name : *names) put(name, format);
            }
            if (auto option = catalog->options.find(word); option != catalog->options.end()) {
                for (const std::wstring& form : option->second.forms) put(form, format);
            }
            // A type word is written before a comma ("cg, name ...").
            if (auto type = catalog->types.find(word); type != catalog->types.end()) {
                put(word + L",", format);
                for (const std::wstring& form : type->second.forms) {
                    if (!form.empty()) put(form + L",", format);
                }
            }
        }
    }
    _constants = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("undefined")};
    _constantFormat = ForegroundFormat(QColor(QStringLiteral("#9932CC")));
    _numberFormat = ForegroundFormat(QColor(QStringLiteral("#00008B")));
    _stringFormat = ForegroundFormat(QColor(QStringLiteral("#0000FF")));
    _commentFormat = ForegroundFormat(QColor(QStringLiteral("#008000")));
}

void Highlighter::BuildBlockRules() {
    const struct {
        const char* name;
        const char* start;
        const char* end;
        QSet<int> columns;
        const char* colour;
    } rules[] = {
        {"block_comment", "/\\*", "\\*/$", {0}, "#008000"},
        {"block_comment", "\\~/\\*", "\\*/$", {0}, "#008000"},
        {"block_dialogue", "^.*\"", "^\\s*~", {0, 1, 2}, "#0000FF"},
    };
    for (const auto& rule : rules) {
        _blockRules.append({rule.name, Compiled(rule.start), Compiled(rule.end),
                            ForegroundFormat(QColor(QString::fromLatin1(rule.colour))), rule.columns});
    }
}

bool Highlighter::IsColoured(const QTextBlock& block) {
    return dynamic_cast<const ColouredMark*>(block.userData()) != nullptr;
}

void Highlighter::ColourLines(int first, int last) {
    _firstColoured = first;
    _lastColoured = last;
    QTextDocument* doc = document();
    if (!doc) return;
    // Colouring changes no text: the editor must not hear of a change (it would send the script
    // to the preview again), only its layout.
    const QSignalBlocker quiet(doc);
    for (QTextBlock block = doc->findBlockByNumber(std::max(first, 0)); block.isValid() && block.blockNumber() <= last;
         block = block.next()) {
        if (!IsColoured(block)) rehighlightBlock(block);
    }
}

void Highlighter::highlightBlock(const QString& text) {
    const int line = currentBlock().blockNumber();
    const bool shown = line >= _firstColoured && line <= _lastColoured;
    _colouring = shown && text.length() <= kLongestColouredLine;
    if (shown != (currentBlockUserData() != nullptr)) setCurrentBlockUserData(shown ? new ColouredMark : nullptr);
    if (_colouring && !text.isEmpty()) HighlightWords(text);
    // Last: the block colours win over the word colours on the same columns.
    HighlightBlocks(text);
}

void Highlighter::HighlightWords(const QString& text) {
    QString word;
    int start = 0;
    // True while every character of the word so far is a number character.
    bool number = true;
    int openQuote = -1;
    const int length = static_cast<int>(text.length());
    for (int i = 0; i < length; ++i) {
        const QChar ch = text.at(i);
        if (ch.isSpace()) {
            FormatWord(word, start, number, openQuote);
            word.clear();
            start = i + 1;
            number = true;
            continue;
        }
        if (ch == QLatin1Char('~')) {
            // "~" ends a dialogue block; the word before it is not a command.
            word.clear();
            start = i + 1;
            number = true;
            continue;
        }
        if (ch == QLatin1Char('.')) {
            // Each side of a decimal point is coloured as a number of its own.
            if (openQuote < 0 && !word.isEmpty() && number) setFormat(start, static_cast<int>(word.length()), _numberFormat);
            word.clear();
            start = i + 1;
            continue;
        }
        if (ch == QLatin1Char('-') || (ch == QLatin1Char('+') && word.isEmpty())) {
            word.append(ch);
            continue;
        }
        if (ch == QLatin1Char('"') && !(i > 0 && text.at(i - 1) == QLatin1Char('\\'))) {
            if (openQuote < 0) {
                openQuote = i;
            } else {
                setFormat(openQuote, i - openQuote + 1, _stringFormat);
                openQuote = -1;
            }
        } else if (ch == QLatin1Char('/') && openQuote < 0 && i + 1 < length && text.at(i + 1) == QLatin1Char('/')) {
            setFormat(i, length - i, _commentFormat);
            return;
        }
        word.append(ch);
        if (!ch.isNumber()) number = false;
    }
    FormatWord(word, start, number, openQuote);
}

void Highlighter::FormatWord(const QString& word, int start, bool number, int openQuote) {
    if (openQuote >= 0 || word.isEmpty()) return;
    const int length = static_cast<int>(word.length());
    if (number) {
        setFormat(start, length, _numberFormat);
        return;
    }
    if (const QTextCharFormat* format = KeywordFormat(word)) {
        setFormat(start, length, *format);
        return;
    }
    if (_constants.contains(word)) {
        setFormat(start, length, _constantFormat);
        return;
    }
    // Constants may stand in parentheses, as in "if (true)"; commands may not.
    if (word.startsWith(QLatin1Char('('))) {
        QString inner = word.mid(1);
        if (inner.endsWith(QLatin1Char(')'))) inner.chop(1);
        if (_constants.contains(inner)) setFormat(start + 1, static_cast<int>(inner.length()), _constantFormat);
    } else if (word.endsWith(QLatin1Char(')'))) {
        const QString inner = word.left(length - 1);
        if (_constants.contains(inner)) setFormat(start, static_cast<int>(inner.length()), _constantFormat);
    }
}

void Highlighter::HighlightBlocks(const QString& text) {
    setCurrentBlockState(0);
    if (_blockRules.isEmpty()) return;
    const bool quoted = QuotedString().match(text).hasMatch();
    const int previous = previousBlockState();
    int rule = -1;
    int from = -1;
    if (previous >= 1 && previous <= _blockRules.size()) {
        rule = previous - 1;
        from = 0;
    } else {
        for (int k = 0; k < _blockRules.size(); ++k) {
            // A line with a whole string in it is an ordinary command line, not an opened dialogue.
            if (quoted && _blockRules[k].name == "block_dialogue") continue;
            const int column = static_cast<int>(text.indexOf(_blockRules[k].start));
            if (_blockRules[k].allowedStartColumns.contains(column)) {
                rule = k;
                from = column;
                break;
            }
        }
        if (rule < 0) return;
    }
    const BlockRule& taken = _blockRules[rule];
    while (from >= 0) {
        const QRegularExpressionMatch end = taken.end.match(text, from);
        int length = 0;
        if (!end.hasMatch()) {
            setCurrentBlockState(rule + 1);
            length = static_cast<int>(text.length()) - from;
        } else {
            length = static_cast<int>(end.capturedEnd()) - from;
        }
        if (_colouring) setFormat(from, length, taken.format);
        // Nothing is left to search once the block runs to the end of the line.
        if (length <= 0) break;
        from = static_cast<int>(text.indexOf(taken.start, from + length));
    }
}

} // namespace KmrEditor

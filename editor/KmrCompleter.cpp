#include "editor/KmrCompleter.h"

#include <QSet>
#include <QStringList>
#include <QStringListModel>

#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/StringMgr.h"

namespace KmrEditor {

namespace {

QStringList GatherWords(const CommandCatalog* catalog, bool english) {
    QStringList words;
    QSet<QString> seen;
    const auto add = [&](const std::wstring& word) {
        QString text = QString::fromStdWString(word);
        if (text.isEmpty() || seen.contains(text)) return;
        seen.insert(text);
        words.append(std::move(text));
    };
    // An English author is offered the names typed on an English keyboard only.
    const auto offered = [english](const std::wstring& name) { return !english || IsIdentifierWord(name); };
    if (!catalog) return words;
    for (const auto& names : catalog->acceptedByCommand) {
        for (const std::wstring& name : names) {
            if (offered(name)) add(name);
        }
    }
    for (const auto& [key, option] : catalog->options) {
        add(key);
        for (const std::wstring& form : option.forms) {
            if (offered(form)) add(form);
        }
    }
    for (const std::wstring& function : catalog->functions) add(function);
    return words;
}

} // namespace

bool IsIdentifierWord(std::wstring_view word) {
    static const std::wstring alphabet = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return word.find_first_not_of(alphabet) == std::wstring_view::npos;
}

QKmrCompleter::QKmrCompleter(QObject* parent) : QKmrCompleter(CoreConnector::CurrentCatalog(), CStringMgr::EditorLanguage(), parent) {}

QKmrCompleter::QKmrCompleter(const std::shared_ptr<const CommandCatalog>& catalog, const std::wstring& language,
                             QObject* parent)
    : QCompleter(parent) {
    auto* model = new QStringListModel(GatherWords(catalog.get(), language == L"eng"), this);
    setModel(model);
    setCompletionColumn(0);
    // The list is not sorted although declared so, and matching is case-sensitive: together they
    // make Qt search the whole list and offer matches in list order. Change both or neither.
    setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    setCaseSensitivity(Qt::CaseSensitive);
    setWrapAround(true);
}

QKmrCompleter::~QKmrCompleter() = default;

} // namespace KmrEditor

#pragma once
// The script editor's completer: every name of every script command, every option word with its
// other forms, and every built-in function name, each offered once, in the order gathered. With
// the editor language "eng" only plain ASCII names are offered (no "_", no other scripts); option
// keys and function names always are. The list is fixed for the completer's life: after the
// command vocabulary changes, a new completer replaces it. Qt thread only.

#include <memory>
#include <string>
#include <string_view>

#include <QCompleter>

namespace KmrEditor {

struct CommandCatalog;

// True when every character is an ASCII digit or letter; true for the empty string.
bool IsIdentifierWord(std::wstring_view word);

class QKmrCompleter : public QCompleter {
    Q_OBJECT
public:
    // From the connector's catalog and the editor language.
    explicit QKmrCompleter(QObject* parent);
    QKmrCompleter(const std::shared_ptr<const CommandCatalog>& catalog, const std::wstring& language, QObject* parent);
    ~QKmrCompleter() override;
};

} // namespace KmrEditor

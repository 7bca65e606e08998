#pragma once
// A copy of the engine's command vocabulary for the Qt thread: command names, option and type
// words, built-in function names and the language. The engine's own tables are engine-thread
// only; this copy is made by a job on the engine thread and never changes afterwards, so the
// Qt side shares it as std::shared_ptr<const CommandCatalog> and swaps in a new one only after
// the job that built it has finished.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kmr {
enum class CommandId : std::int32_t;
}

namespace KmrEditor {

struct CommandCatalog {
    // One written-word set: the word in the current language and every form scripts may write.
    struct Words {
        std::wstring display;
        std::set<std::wstring> forms;
    };

    // By CommandId: the command's current name and its token list (registered name and every
    // further name, without suffixes, sorted). Empty for a row the table did not build.
    std::vector<std::wstring> names;
    std::vector<std::vector<std::wstring>> tokens;
    // By CommandId: the table's own name, and every name that calls the command (suffixed forms
    // included) in the order the command took them.
    std::vector<std::wstring> registeredNames;
    std::vector<std::vector<std::wstring>> acceptedByCommand;
    // By CommandId: the command matches lines by prefix (its names are no whole words).
    std::vector<bool> prefixCommands;
    // Every name a line may start with (suffixed forms included) to its command.
    std::map<std::wstring, kmr::CommandId> acceptedNames;
    // Option key to its words; type word to its words.
    std::map<std::wstring, Words> options;
    std::map<std::wstring, Words> types;
    // Built-in function names, sorted.
    std::vector<std::wstring> functions;
    std::wstring language;

    // Engine thread: copies the command manager's tables. Empty tables without a manager.
    static std::shared_ptr<const CommandCatalog> FromEngine();

    const std::wstring& Name(kmr::CommandId id) const;
    // The option key's word in the current language; "unknown_option" (after a failed check)
    // for a key the command file does not list, as the engine answers.
    std::wstring GetCmdOption(const std::wstring& key) const;
    // The command a line's first word calls, when it names one exactly.
    const kmr::CommandId* FindAccepted(const std::wstring& word) const;
    // Every name of the command that `word` calls when it is a whole-word command's name (as
    // the engine's name map answers); null otherwise.
    const std::vector<std::wstring>* NamesOfWholeWordCommand(const std::wstring& word) const;
};

} // namespace KmrEditor

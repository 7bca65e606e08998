#pragma once
// The script vocabulary as the engine has it (command names and their forms, option and type
// words, built-in functions, the language), copied for the editor's completer, highlighter and
// insert menu. Light: the command ids' names are in CommandIds.h.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kmr {
enum class CommandId : std::int32_t;
}

namespace KmrCoreConnector {

using kmr::CommandId;

struct CommandVocabulary {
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
    std::map<std::wstring, CommandId> acceptedNames;
    // Option key to its words; type word to its words.
    std::map<std::wstring, Words> options;
    std::map<std::wstring, Words> types;
    // Built-in function names, sorted.
    std::vector<std::wstring> functions;
    std::wstring language;
};

// Engine thread: copies the command manager's tables into `into`. Empty tables without a
// manager.
void ReadCommandVocabulary(CommandVocabulary& into);

// Any thread: the read folder, a line feed and the name of the last command file the engine
// could not read and replaced with its own; empty when none.
std::wstring LastCommandFileFallback();

} // namespace KmrCoreConnector

#pragma once
// The engine's registry of script commands and of the words scripts may write for command options
// and object types. The dispatcher and the keyword look-ups (CommandHelper.h) read _data; the
// command table and the command file fill it when the manager starts.
//
// Engine thread only: no lock guards _data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Singleton.h"

namespace kmr {

class NCommand;

// The object type number as scene objects store it (0 to 41).
using ObjTypeNumber = std::int8_t;

// One option key or type word: its word in the current language, and every word scripts may
// write for it in any language (the key included).
struct ScriptStringEntry {
    std::wstring display;
    std::unordered_set<std::wstring> aliases;
};

struct CommandMgrData {
    using CommandMap = std::unordered_map<std::wstring, std::shared_ptr<NCommand>>;

    // Command-option key to its words.
    std::unordered_map<std::wstring, ScriptStringEntry> cmdOptionMap;
    // Object-type word to its words.
    std::unordered_map<std::wstring, ScriptStringEntry> typeStringMap;
    // Registered name to command, every command.
    CommandMap commandMap;
    // Accepted name to command, for the commands matched by equality.
    CommandMap commandNameMap;
    // Name to command, for the commands matched by prefix.
    CommandMap prefixCommandMap;
    // Object type to its words.
    std::unordered_map<ObjTypeNumber, ScriptStringEntry> typeMap;
};

class CCommandMgr : public CoreUtility::Singleton<CCommandMgr> {
public:
    CommandMgrData _data;
};

// The command registered under the table's name; null without a manager or such a command.
NCommand* FindRegisteredCommand(const std::wstring& registeredName);
// Whether the word calls the command registered under that name (any of its accepted names).
// Without a manager or such a command only the registered name itself counts.
bool IsNameOfCommand(const std::wstring& registeredName, std::wstring_view word);
// Whether the text begins with the command's current name or its registered name.
bool BeginsWithCommandName(const std::wstring& registeredName, std::wstring_view text);

} // namespace kmr

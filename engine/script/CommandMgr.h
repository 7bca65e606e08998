#pragma once
// The engine's registry of script commands and of the words scripts may write for command options
// and object types. The dispatcher and the keyword look-ups (CommandHelper.h) read _data; Init
// fills it from the command table (CommandTable.h) and the project's command file.
//
//   CCommandMgr::CreateInstance();
//   if (!CCommandMgr::GetInstance().Init()) ...   // the engine must not start
//
// The command file ("CommandFile" of the settings, under "Config/"; "Commands.xml" when unset, and,
// with one warning, when the named file cannot be read):
//
//   <ScriptStrings>
//     <Keywords>
//       <Types>      <Type name="bg"> <Word lang="eng" value="bg"/> ... </Type> ... </Types>
//       <CmdOptions> <Option name="repeat"> <Word lang="eng" value="repeat"/> ... </Option> ...
//     </Keywords>
//     <Commands> <Command cmd="bg"> <Lang lang="eng" name="bg" reference=".." syntax=".." details=".."/>
//   </ScriptStrings>
//
// Only the attributes are read, not the names of the repeated elements. A command's "name" counts
// up to its first blank. The language is the settings attribute "lang" ("jap" when unset).
//
// Engine thread only: no lock guards _data or the table.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Singleton.h"

namespace kmr {

class NCommand;
class CommandTable;

// The object type of scene objects (scene/Obj.h).
enum class NType : std::int8_t;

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
    std::unordered_map<NType, ScriptStringEntry> typeMap;
};

// The commands whose names the line rules test on every line, looked up once rather than per
// line. An empty slot: the table has no such command.
struct LineRuleCommands {
    std::shared_ptr<NCommand> lua;
    std::shared_ptr<NCommand> macro;
    std::shared_ptr<NCommand> commandMacro;
    std::shared_ptr<NCommand> vif;
    std::shared_ptr<NCommand> velseif;
    std::shared_ptr<NCommand> velse;
    std::shared_ptr<NCommand> forRun;
};

class CCommandMgr : public CoreUtility::Singleton<CCommandMgr> {
public:
    // Empty maps and no table until Init.
    CCommandMgr();
    // Logs "[~CCommandMgr] DESTRUCTION COMPLETE", then lets go of the table and the maps.
    ~CCommandMgr();

    CCommandMgr(const CCommandMgr&) = delete;
    CCommandMgr& operator=(const CCommandMgr&) = delete;

    // Builds the command table and reads the command file in the settings' language. False when
    // the language cannot be stored, the file cannot be read or parsed (the table and the command
    // maps are built, the word maps stay empty), or its "Types" name a word that is no object
    // type. Running it again starts over from empty maps.
    bool Init();

    // The table Init built; null (after a failed check) before.
    CommandTable* Commands();

    CommandMgrData _data;
    // The language Init read the command file in.
    const std::wstring& Language() const { return _language; }

    // Looked up again whenever commandMap has changed size since the last call (commands are only
    // added, while the table is built). Names added later are read live from the commands.
    const LineRuleCommands& GetLineRuleCommands();
    // For code that replaces commands without changing the size of commandMap (a table rebuilt on
    // the same manager): the next call looks the commands up again.
    void ResetLineRuleCommands() { _lineRuleCommandsMapSize = static_cast<std::size_t>(-1); }

private:
    bool ReadCommandFile(std::wstring commandFile, const std::wstring& language);
    void FillTypeMap();
    // The words of <Types> that name no type, in order; called after FillTypeMap.
    std::vector<std::wstring> UnknownTypeWords() const;

    std::unique_ptr<CommandTable> _commands;
    std::wstring _language;
    LineRuleCommands _lineRuleCommands;
    std::size_t _lineRuleCommandsMapSize = static_cast<std::size_t>(-1);
    // The command file read last, as its messages name it.
    std::wstring _commandFileSource;
};

// The line-rule commands of the current manager; null without a manager.
const LineRuleCommands* CurrentLineRuleCommands();

// The command registered under the table's name; null without a manager or such a command.
NCommand* FindRegisteredCommand(const std::wstring& registeredName);
// Whether the word calls the command (any of its accepted names). Without the command (no
// manager, or no such row) only its registered name counts.
bool IsNameOfCommand(const NCommand* command, std::wstring_view registeredName, std::wstring_view word);
// Whether the text begins with the command's current name or its registered name.
bool BeginsWithCommandName(const NCommand* command, std::wstring_view registeredName, std::wstring_view text);

} // namespace kmr

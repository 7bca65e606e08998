#include "script/CommandMgr.h"

#include "script/Command.h"
#include "script/ScriptTextBasics.h"

namespace kmr {

NCommand* FindRegisteredCommand(const std::wstring& registeredName) {
    if (!CCommandMgr::Exists()) return nullptr;
    const auto& commands = CCommandMgr::GetInstance()._data.commandMap;
    auto found = commands.find(registeredName);
    return found == commands.end() ? nullptr : found->second.get();
}

bool IsNameOfCommand(const std::wstring& registeredName, std::wstring_view word) {
    if (const NCommand* command = FindRegisteredCommand(registeredName)) return command->MatchesName(word);
    return word == registeredName;
}

bool BeginsWithCommandName(const std::wstring& registeredName, std::wstring_view text) {
    if (script_text::BeginsWithName(text, registeredName)) return true;
    const NCommand* command = FindRegisteredCommand(registeredName);
    return command && script_text::BeginsWithName(text, command->GetCurrentToken());
}

} // namespace kmr

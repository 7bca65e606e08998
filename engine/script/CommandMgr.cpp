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

const LineRuleCommands& CCommandMgr::GetLineRuleCommands() {
    if (_lineRuleCommandsMapSize == _data.commandMap.size()) return _lineRuleCommands;
    auto find = [this](const wchar_t* name) {
        auto found = _data.commandMap.find(name);
        return found == _data.commandMap.end() ? nullptr : found->second;
    };
    _lineRuleCommands = {find(L"lua"), find(L"macro"), find(L"commandMacro"),
                         find(L"if"),  find(L"elseif"), find(L"else")};
    _lineRuleCommandsMapSize = _data.commandMap.size();
    return _lineRuleCommands;
}

const LineRuleCommands* CurrentLineRuleCommands() {
    if (!CCommandMgr::Exists()) return nullptr;
    return &CCommandMgr::GetInstance().GetLineRuleCommands();
}

bool IsNameOfCommand(const NCommand* command, std::wstring_view registeredName, std::wstring_view word) {
    return command ? command->MatchesName(word) : word == registeredName;
}

bool BeginsWithCommandName(const NCommand* command, std::wstring_view registeredName, std::wstring_view text) {
    if (script_text::BeginsWithName(text, registeredName)) return true;
    return command && script_text::BeginsWithName(text, command->GetCurrentToken());
}

} // namespace kmr

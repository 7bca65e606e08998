#include "editor/CommandCatalog.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/Log.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "vars/VarParserMgr.h"

namespace KmrEditor {

namespace {

CommandCatalog::Words CopyWords(const kmr::ScriptStringEntry& entry) {
    return {entry.display, std::set<std::wstring>(entry.aliases.begin(), entry.aliases.end())};
}

} // namespace

std::shared_ptr<const CommandCatalog> CommandCatalog::FromEngine() {
    auto catalog = std::make_shared<CommandCatalog>();
    catalog->names.resize(kmr::kCommandCount);
    catalog->tokens.resize(kmr::kCommandCount);
    catalog->registeredNames.resize(kmr::kCommandCount);
    catalog->acceptedByCommand.resize(kmr::kCommandCount);
    catalog->prefixCommands.resize(kmr::kCommandCount);
    if (kmr::CVarParserMgr::Exists()) catalog->functions = kmr::CVarParserMgr::GetInstance().FunctionNames();
    if (!kmr::CCommandMgr::Exists()) return catalog;

    auto& manager = kmr::CCommandMgr::GetInstance();
    catalog->language = manager.Language();
    if (const kmr::CommandTable* table = manager.Commands()) {
        for (std::size_t row = 0; row < kmr::kCommandCount; ++row) {
            const auto& command = table->Row(row);
            if (!command) continue;
            catalog->names[row] = command->GetCurrentToken();
            catalog->registeredNames[row] = command->GetRegisteredName();
            catalog->acceptedByCommand[row] = command->GetAcceptedNames();
            catalog->prefixCommands[row] = command->IsPrefixCommand();
            auto& list = catalog->tokens[row];
            list.assign(command->GetTokens().begin(), command->GetTokens().end());
            std::sort(list.begin(), list.end());
            // The map holds the first command that took a name, as the engine's name map does.
            for (const auto& name : command->GetAcceptedNames()) {
                catalog->acceptedNames.emplace(name, static_cast<kmr::CommandId>(row));
            }
        }
    }
    for (const auto& [key, entry] : manager._data.cmdOptionMap) catalog->options.emplace(key, CopyWords(entry));
    for (const auto& [word, entry] : manager._data.typeStringMap) catalog->types.emplace(word, CopyWords(entry));
    return catalog;
}

const std::wstring& CommandCatalog::Name(kmr::CommandId id) const {
    static const std::wstring none;
    const auto row = static_cast<std::size_t>(id);
    return row < names.size() ? names[row] : none;
}

std::wstring CommandCatalog::GetCmdOption(const std::wstring& key) const {
    // Named as in the engine's look-up, so that both report the same failed check.
    const auto& cache = options;
    auto iter = cache.find(key);
    KMR_CHECK_INFO(iter != cache.end(), fmt::format(L"unknown key: '{}'", key));
    if (iter == cache.end()) return L"unknown_option";
    return iter->second.display;
}

const kmr::CommandId* CommandCatalog::FindAccepted(const std::wstring& word) const {
    auto found = acceptedNames.find(word);
    return found == acceptedNames.end() ? nullptr : &found->second;
}

const std::vector<std::wstring>* CommandCatalog::NamesOfWholeWordCommand(const std::wstring& word) const {
    const kmr::CommandId* id = FindAccepted(word);
    if (!id) return nullptr;
    const auto row = static_cast<std::size_t>(*id);
    if (row >= acceptedByCommand.size() || (row < prefixCommands.size() && prefixCommands[row])) return nullptr;
    return &acceptedByCommand[row];
}

} // namespace KmrEditor

/*
 * Copies the engine's script vocabulary into one plain struct that can be read without going back
 * to the managers. Function names come from the variable parser manager, everything else from the
 * command manager, and either may not exist. Lists indexed by command id are sized first, then
 * filled row by row from the command table.
 */
#include "editorlink/CommandVocabulary.h"

#include <algorithm>

#include "editorlink/CommandIds.h"
#include "script/CommandFileFallback.h"
#include "script/CommandMgr.h"
#include "vars/VarParserMgr.h"

namespace KmrCoreConnector {

namespace {

// The set drops repeated aliases and sorts them; the display word is in it only if the entry lists
// it as an alias.
CommandVocabulary::Words CopyWords(const kmr::ScriptStringEntry& entry) {
    return {entry.display, std::set<std::wstring>(entry.aliases.begin(), entry.aliases.end())};
}

} // namespace

// Pass a fresh struct: the maps are only added to, so a key already present keeps its old value.
void ReadCommandVocabulary(CommandVocabulary& into) {
    CommandVocabulary* catalog = &into;
    catalog->names.resize(kmr::kCommandCount);
    catalog->tokens.resize(kmr::kCommandCount);
    catalog->registeredNames.resize(kmr::kCommandCount);
    catalog->acceptedByCommand.resize(kmr::kCommandCount);
    catalog->prefixCommands.resize(kmr::kCommandCount);
    if (kmr::CVarParserMgr::Exists()) catalog->functions = kmr::CVarParserMgr::GetInstance().FunctionNames();
    if (!kmr::CCommandMgr::Exists()) return;

    auto& manager = kmr::CCommandMgr::GetInstance();
    catalog->language = manager.Language();
    if (const kmr::CommandTable* table = manager.Commands()) {
        for (std::size_t row = 0; row < kmr::kCommandCount; ++row) {
            const auto& command = table->Row(row);
            // An unbuilt row is skipped, not removed, so position still equals id: with row 3
            // missing, command 4 stays at names[4].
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
}

std::wstring LastCommandFileFallback() { return kmr::LastCommandFileFallback(); }

} // namespace KmrCoreConnector

/*
 * Builds the snapshot of the command vocabulary and answers look-ups in it. FromEngine fills a new
 * catalog and hands it out as const; after that the other methods only read. A command id doubles
 * as the row index into the tables, so its range is checked before a table is indexed.
 */
#include "editor/CommandCatalog.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/Log.h"

namespace KmrEditor {

std::shared_ptr<const CommandCatalog> CommandCatalog::FromEngine() {
    auto catalog = std::make_shared<CommandCatalog>();
    KmrCoreConnector::ReadCommandVocabulary(*catalog);
    return catalog;
}

const std::wstring& CommandCatalog::Name(kmr::CommandId id) const {
    // Static because the method returns a reference: the empty answer has to outlive the call.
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
    // A prefix command is answered like an unknown word; a row past the end of prefixCommands
    // counts as a whole-word command.
    if (row >= acceptedByCommand.size() || (row < prefixCommands.size() && prefixCommands[row])) return nullptr;
    return &acceptedByCommand[row];
}

} // namespace KmrEditor

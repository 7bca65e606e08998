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

#include "editorlink/CommandVocabulary.h"

namespace KmrEditor {

struct CommandCatalog : KmrCoreConnector::CommandVocabulary {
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

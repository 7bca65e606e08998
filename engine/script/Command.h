#pragma once
// One registered script command: the names that call it, the bounds on the token count of a line
// that uses it, whether it matches by prefix, and its handler. The command layer runs the handler
// through try_ExecuteCommand, which also reports what the handler answered.
//
// Engine thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "script/ParseInfo.h"

namespace kmr {

class NCommand {
public:
    using ExecFunc = std::function<CommandResult(const ParseInfo& info)>;

    // Token counts count the command word. maxTokens -1: no upper bound; 0: exactly minTokens.
    // minTokens -1: any count. A prefix command matches a token that begins with one of its names.
    NCommand(std::wstring name, ExecFunc handler, std::vector<std::wstring> suffixes, std::int32_t minTokens,
             std::int32_t maxTokens, std::int32_t prefix);

    // Makes the name the command's current name and its only further name (besides the
    // registered one). An empty name is refused with a failed check.
    void Reset_WithCommandToken(const std::wstring& new_token_name);
    // Reset_WithCommandToken with the main name, then every non-empty name in the given order.
    template <typename Names>
    void Reset_WithCommandTokens(const std::wstring& main_new_token_name, const Names& names);
    // Adds a further name, and that name followed by each suffix. A command matched by equality
    // also enters its new names into the command manager's name map once it is registered there.
    void AddCommandToken(const std::wstring& token);

    bool MatchesName(std::wstring_view token) const;
    // Token count within the bounds (or any count) and token 0 one of the names.
    bool checkCommandMatch(std::span<const std::wstring> tokens) const;

    // (handled, result). Not handled when the tokens do not fit, when there is no handler, or when
    // nothing was run; the handler's answer is reported at the level its result calls for.
    std::pair<bool, CommandResult> try_ExecuteCommand(const ParseInfo& info) const;
    // Runs the handler without the token checks, for the dialogue rows whose lines carry no
    // tokens; `failed` when there is no handler.
    CommandResult ExecuteHandler(const ParseInfo& info) const;

    // The name in the current language; every message of the command layer uses it.
    const std::wstring& GetCurrentToken() const { return _current_token; }
    // The table's name; never changes.
    const std::wstring& GetRegisteredName() const { return _registered_name; }
    // Every name that matches, suffixed forms included, in the order added.
    const std::vector<std::wstring>& GetAcceptedNames() const { return _accepted_names; }
    // The registered name and every further name, without suffixes.
    const std::unordered_set<std::wstring>& GetTokens() const { return _tokens; }
    const std::vector<std::wstring>& GetSuffixes() const { return _suffixes; }
    std::int32_t GetMinTokenCount() const { return _min_tokens; }
    std::int32_t GetMaxTokenCount() const { return _max_tokens; }
    bool IsPrefixCommand() const { return _prefix != 0; }
    bool HasHandler() const { return static_cast<bool>(_execfunc); }

private:
    void AddAcceptedName(const std::wstring& name);

    std::int32_t _min_tokens;
    std::int32_t _max_tokens;
    std::vector<std::wstring> _suffixes;
    std::wstring _current_token;
    std::wstring _registered_name;
    std::vector<std::wstring> _accepted_names;
    std::unordered_set<std::wstring> _tokens;
    std::int32_t _prefix;
    ExecFunc _execfunc;
};

template <typename Names>
void NCommand::Reset_WithCommandTokens(const std::wstring& main_new_token_name, const Names& names) {
    KMR_CHECK(!main_new_token_name.empty());
    if (main_new_token_name.empty()) return;
    Reset_WithCommandToken(main_new_token_name);
    for (const std::wstring& name : names) {
        if (!name.empty()) AddCommandToken(name);
    }
}

// What the command layer logs for a handler's answer, with the command's current name; nothing
// for the results it does not report (success, the branch and wait results, failed, ...).
struct CommandReport {
    LogLevel level;
    std::wstring text;
};
std::optional<CommandReport> DescribeCommandResult(const NCommand& command, const ParseInfo& info,
                                                   CommandResult result);

} // namespace kmr

// The NHelper functions for regular expressions. They run on the bounded matcher: the standard
// library's recursed once per character and overflowed the stack on long lines.

#include "foundation/Helper.h"

#include <limits>
#include <regex>

#include "foundation/BoundedRegex.h"
#include "foundation/Log.h"

namespace NHelper {

// Errors go through narrow format strings so that they still reach the console while no log
// manager exists (tools, tests, early start-up).

std::optional<std::wstring> ApplyMacroRegex(const std::wstring& text, const std::wstring& source,
                                            const std::wstring& replacement) {
    const std::optional<BoundedRegex> expression = BoundedRegex::Compile(source);
    if (!expression) {
        KMR_LOG_ERROR("invalid macro expression. src:{}, dest:{}", WStringToUtf8(source), WStringToUtf8(replacement));
        return std::nullopt;
    }
    std::wstring replaced;
    if (expression->ReplaceAll(text, replacement, std::numeric_limits<std::size_t>::max(), replaced) !=
        BoundedRegex::Replaced::done) {
        KMR_LOG_ERROR("invalid macro expression. src:{}, dest:{} (gave up after too many steps on a text of {} "
                      "characters)",
                      WStringToUtf8(source), WStringToUtf8(replacement), text.size());
        return std::nullopt;
    }
    return replaced;
}

bool RegexMatch(const std::wstring& text, const std::wstring& pattern) {
    const std::optional<BoundedRegex> expression = BoundedRegex::Compile(pattern);
    // The callers' contract predates the bounded matcher: failures still arrive as the standard
    // library's regular-expression error.
    if (!expression) throw std::regex_error(std::regex_constants::error_badrepeat);
    switch (expression->FullMatch(text)) {
    case BoundedRegex::Outcome::match: return true;
    case BoundedRegex::Outcome::no_match: return false;
    case BoundedRegex::Outcome::gave_up: break;
    }
    throw std::regex_error(std::regex_constants::error_complexity);
}

bool IsValidRegex(const std::wstring& pattern) {
    if (BoundedRegex::Compile(pattern)) return true;
    KMR_LOG_ERROR("invalid regex: '{}'", WStringToUtf8(pattern));
    return false;
}

} // namespace NHelper

#pragma once
// BoundedRegex: a regular expression in the ECMAScript grammar (wide text, case-sensitive, no
// multi-line mode) whose matching neither recurses per character nor runs without end.
//
// The standard library's matcher recurses once per character it consumes, so a line macro or an
// object-name pattern over a long text overflowed the stack, and a pattern such as
// "a*a*a*…b" backtracked for hours. This matcher keeps its backtracking on the heap and counts
// its steps: a match that needs more than the budget (or more backtracking memory than its bound)
// gives up, and the caller reports that instead of hanging. A request to close the game
// (foundation/StopRequest.h) makes it give up as well.
//
// Supported: literals and escapes (\d \D \w \W \s \S \b \B \f \n \r \t \v \0 \cX \xhh \uhhhh and
// identity escapes), ".", classes ("[a-z]", "[^…]", escapes and "[:alpha:]"-style names inside),
// "^" "$", groups "(…)", "(?:…)", lookaheads "(?=…)" "(?!…)", backreferences "\1"…, alternation,
// and the quantifiers * + ? {n} {n,} {n,m}, each optionally lazy with "?". Replacement texts use
// the ECMAScript rules ($&, $1…$99, $`, $', $$).
//
// A compiled expression is immutable and may be used by several threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NHelper {

class BoundedRegex {
public:
    // Steps one match call may take before it gives up: a few tenths of a second at most.
    static constexpr std::size_t kDefaultStepBudget = 20'000'000;

    enum class Outcome { match, no_match, gave_up };

    // Nothing, with the reason in `error` when given, for a pattern that is not valid (or nests
    // groups deeper than 200, or would compile to an unreasonably large program).
    static std::optional<BoundedRegex> Compile(std::wstring_view pattern, std::string* error = nullptr);

    BoundedRegex(BoundedRegex&&) noexcept;
    BoundedRegex& operator=(BoundedRegex&&) noexcept;
    BoundedRegex(const BoundedRegex&);
    BoundedRegex& operator=(const BoundedRegex&);
    ~BoundedRegex();

    // Whether the whole text matches.
    Outcome FullMatch(std::wstring_view text, std::size_t stepBudget = kDefaultStepBudget) const;
    // As FullMatch, taking its steps from `steps`, which several calls may share: work over many
    // items then has one budget rather than one per item.
    Outcome FullMatchWithin(std::wstring_view text, std::size_t& steps) const;

    // Every match replaced by `format`, as the standard library's replace does (an empty match
    // right after a match is not taken; the search then moves on by one character). `replaced`
    // stops growing past `maxLength` and the result is then too_long.
    enum class Replaced { done, too_long, gave_up };
    Replaced ReplaceAll(std::wstring_view text, std::wstring_view format, std::size_t maxLength,
                        std::wstring& replaced, std::size_t stepBudget = kDefaultStepBudget) const;

    // Number of capturing groups (not counting the whole match).
    std::size_t GroupCount() const;

private:
    struct Program;
    explicit BoundedRegex(std::shared_ptr<const Program> program);
    std::shared_ptr<const Program> _program;
};

} // namespace NHelper

/*
 * Turns raw script lines into command pieces and tokens, drops line comments and expands macros.
 * Nothing is kept between calls: whatever depends on the running game is read afresh, the command
 * names through CurrentLineRuleCommands and the macros through GetScriptServices. SplitCommands,
 * IsLuaLine and both macro functions go through RuleCommands to recognise the commands that have
 * line rules of their own. ApplyCommandMacros takes tokens that are already cut and sends the
 * macro's command line through SplitTokens, so both halves of its result follow the same token
 * rules. Each scanner tracks quotes with its own flag.
 */
#include "script/LineText.h"

#include <iterator>

#include "script/CommandMgr.h"
#include "script/ScriptMacro.h"
#include "vars/ScriptServices.h"
#include "script/ScriptTextBasics.h"

namespace kmr {

using script_text::IsBlank;

namespace {

// Each name goes to the name tests beside its command object, which is null when there is no
// command table or its slot is empty.
constexpr std::wstring_view kLuaCommand = L"lua";
constexpr std::wstring_view kMacroCommand = L"macro";
constexpr std::wstring_view kCommandMacroCommand = L"commandMacro";
constexpr std::wstring_view kIfCommand = L"if";
constexpr std::wstring_view kElseIfCommand = L"elseif";
constexpr std::wstring_view kElseCommand = L"else";

// Looks the line-rule commands up once per call.
class RuleCommands {
public:
    RuleCommands() : _commands(CurrentLineRuleCommands()) {}
    // The pointer owns nothing: it is good only while the shared_ptr in the table holds the
    // command.
    const NCommand* Get(std::shared_ptr<NCommand> LineRuleCommands::*slot) const {
        return _commands ? (_commands->*slot).get() : nullptr;
    }

private:
    const LineRuleCommands* _commands;
};

// Takes off one "~" at most, so "~~a" becomes "~a".
std::wstring_view WithoutTilde(std::wstring_view text) {
    if (!text.empty() && text.front() == L'~') text.remove_prefix(1);
    return text;
}

bool IsMacroDefinition(const RuleCommands& commands, std::wstring_view text) {
    return BeginsWithCommandName(commands.Get(&LineRuleCommands::macro), kMacroCommand, text) ||
           BeginsWithCommandName(commands.Get(&LineRuleCommands::commandMacro), kCommandMacroCommand, text);
}

// Blanks go first, then the tilde; blanks behind the tilde stay, so "  ~ a" gives " a".
std::wstring_view TrimBlanksAndTilde(std::wstring_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && IsBlank(piece[i])) ++i;
    return WithoutTilde(piece.substr(i));
}

} // namespace

std::vector<std::wstring> SplitTokens(std::wstring_view text, SplitTokensOptions options) {
    std::vector<std::wstring> tokens;
    const std::size_t size = text.size();
    std::size_t start = 0;
    bool inQuote = false;
    // The index runs one past the last character, so that the end of the text acts as a closing
    // blank and the last token needs no code of its own. Every read of text[i] is therefore
    // guarded by i < size.
    for (std::size_t i = 0; i <= size; ++i) {
        if (inQuote && i < size) {
            // Reading text[i - 1] is in range, since the opening quote lies before i.
            if (text[i] == L'"' && text[i - 1] != L'\\') {
                inQuote = false;
                if (options.quote_tokens) {
                    tokens.emplace_back(text.substr(start, i + 1 - start));
                    start = i + 1;
                }
            }
            continue;
        }
        if (i < size && text[i] == L'"') {
            inQuote = true;
            if (options.quote_tokens) {
                // Text glued to the front of a quote is cut off first: with quote_tokens, a"b c"d
                // gives a, "b c" and d; without the flag it stays one token.
                if (i > start) tokens.emplace_back(text.substr(start, i - start));
                start = i;
            }
            continue;
        }
        if (i < size && !IsBlank(text[i])) continue;
        // Runs of blanks leave start equal to i, so no empty token arises.
        if (i > start) {
            const std::wstring_view token = text.substr(start, i - start);
            if (token.size() >= 2 && token[0] == L'/' && token[1] == L'/') {
                if (options.keep_comment) tokens.emplace_back(text.substr(start));
                return tokens;
            }
            tokens.emplace_back(token);
        }
        start = i + 1;
    }
    return tokens;
}

std::vector<std::wstring> SplitCommands(std::wstring_view line) {
    std::vector<std::wstring> pieces;
    const std::wstring_view text = WithoutTilde(script_text::TrimLineStart(line));
    // A blank line or a lone "~" gives no pieces at all, while an empty stretch between separators
    // gives an empty piece.
    if (text.empty()) return pieces;

    // The tilde is already gone here, so "~if" is kept whole just as "if" is.
    const std::wstring_view firstWord = GetFirstWord(text);
    const RuleCommands commands;
    if (IsNameOfCommand(commands.Get(&LineRuleCommands::vif), kIfCommand, firstWord) ||
        IsNameOfCommand(commands.Get(&LineRuleCommands::velseif), kElseIfCommand, firstWord) ||
        IsNameOfCommand(commands.Get(&LineRuleCommands::velse), kElseCommand, firstWord)) {
        pieces.emplace_back(text);
        return pieces;
    }

    const std::size_t size = text.size();
    std::size_t start = 0;
    bool inQuote = false;
    bool inParentheses = false;
    for (std::size_t i = 0; i < size; ++i) {
        const wchar_t c = text[i];
        if (c == L'"') {
            inQuote = !inQuote;
        } else if (inQuote) {
            continue;
        } else if (c == L'(') {
            inParentheses = true;
        } else if (c == L')') {
            inParentheses = false;
        } else if (c == L'|' && !inParentheses && i > 0 && IsBlank(text[i - 1]) && (i + 1 == size || IsBlank(text[i + 1]))) {
            // The separator goes together with the one blank before it.
            pieces.emplace_back(TrimBlanksAndTilde(text.substr(start, i - 1 - start)));
            // The next separator needs a blank before it and this "|" is none, so i - 1 never
            // falls below start and the length above cannot wrap. "a | | b" gives "a", "" and "b".
            start = i + 1;
        }
    }
    pieces.emplace_back(TrimBlanksAndTilde(text.substr(start)));
    return pieces;
}

std::wstring StripLineComment(std::wstring line) {
    bool inQuote = false;
    // Written as i + 1 < size, because size() - 1 would wrap on an empty line.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == L'"') {
            inQuote = !inQuote;
        } else if (!inQuote && line[i] == L'/' && line[i + 1] == L'/') {
            if (i > 0 && line[i - 1] == L':') return line;
            line.resize(i);
            return line;
        }
    }
    return line;
}

std::wstring_view GetFirstWord(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    return text.substr(0, i);
}

std::wstring JoinTokens(std::span<const std::wstring> tokens, std::size_t start) {
    std::wstring joined;
    if (start >= tokens.size()) return joined;
    std::size_t length = 0;
    // Counts a blank for every token, one more than is needed: "a" and "bc" reserve 5 for the 4
    // characters of "a bc".
    for (std::size_t i = start; i < tokens.size(); ++i) length += tokens[i].size() + 1;
    joined.reserve(length);
    for (std::size_t i = start; i < tokens.size(); ++i) {
        if (i > start) joined += L' ';
        joined += tokens[i];
    }
    return joined;
}

bool IsLuaLine(std::wstring_view line) {
    // The temporary may go at once, since the pointer leads into the command table and not into
    // it.
    const NCommand* lua = RuleCommands().Get(&LineRuleCommands::lua);
    return BeginsWithCommandName(lua, kLuaCommand, line) || BeginsWithCommandName(lua, kLuaCommand, WithoutTilde(line));
}

std::wstring ApplyMacros(std::wstring line) {
    const ScriptServices& services = GetScriptServices();
    if (!services.IsUsingMacros()) return line;
    // The definition test waits for the first macro: most scripts define none.
    enum class Definition { unknown, yes, no } definition = Definition::unknown;
    bool tooLong = false;
    // The callback returns nothing with which to end the walk, so after a failure it skips the
    // macros that remain.
    services.ForEachLineMacro([&line, &definition, &tooLong](const ScriptMacro& macro) {
        if (tooLong) return;
        // Settled once, on the line as it was before any macro changed it. A line that a macro
        // turns into a definition is thus still rewritten by the macros after it.
        if (definition == Definition::unknown) {
            const RuleCommands commands;
            const bool defines = IsMacroDefinition(commands, line) || IsMacroDefinition(commands, WithoutTilde(line));
            definition = defines ? Definition::yes : Definition::no;
        }
        if (definition != Definition::no) return;
        if (macro.ApplyWithin(line, kMaxMacroLineLength) == ScriptMacro::Applied::too_long) {
            KMR_LOG_ERROR(L"macro makes the line longer than {} characters; the line is not run. src:{}, dest:{}",
                          kMaxMacroLineLength, macro.Pattern(), macro.Result());
            tooLong = true;
        }
    });
    // Nothing of a line that outgrew the bound runs: half of it could do anything.
    if (tooLong) line.clear();
    return line;
}

std::vector<std::wstring> ApplyCommandMacros(std::vector<std::wstring> tokens) {
    if (tokens.empty()) return tokens;
    const ScriptServices& services = GetScriptServices();
    if (!services.IsUsingMacros() || IsMacroDefinition(RuleCommands(), tokens.front())) return tokens;
    const std::wstring* commandLine = services.FindCommandMacro(tokens.front());
    if (!commandLine) return tokens;
    std::vector<std::wstring> replaced = SplitTokens(*commandLine);
    // The arguments follow the command line's own tokens: with "a" standing for "say hi", the
    // tokens a, x become say, hi, x. They are moved, which is fine as tokens is not used again.
    replaced.insert(replaced.end(), std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
    return replaced;
}

bool IsBlockCommentClosedOnLine(std::wstring_view line) {
    const std::wstring_view trimmed = script_text::TrimLine(line);
    // Four characters at least, so that the "*/" cannot share the star of the opening "/*".
    return trimmed.size() >= 4 && trimmed.substr(trimmed.size() - 2) == L"*/";
}

} // namespace kmr

#include "vars/VarParserMgr.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/ScriptMemory.h"
#include "vars/VarParser.h"
#include "vars/VariableSources.h"

namespace kmr {

namespace {

bool IsQuoteAt(const std::wstring& s, std::size_t i) { return s[i] == L'"' && (i == 0 || s[i - 1] != L'\\'); }

// " at script:line" when the place of the line being run is known, so that an error about a
// line's text can be found in the script.
std::wstring PlaceSuffix() {
    std::optional<std::wstring> place = variable_sources::CurrentLocationText();
    if (!place || place->empty()) return {};
    return fmt::format(L" (at {})", *place);
}

// Whether a pasted value lands in a command line as exactly one token that nothing after the
// expansion reads as syntax: no blank (a new argument), no double quote (a new quoted run), no
// parenthesis (a group or an expression statement), no "|" (a new piece), no "//" (a comment
// that drops the rest of the line), no brace (bare, a line read as an expression would take it
// as code). Names and numbers pass unchanged.
bool IsPlainArgument(std::wstring_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const wchar_t c = value[i];
        if (c == L'"' || c == L'(' || c == L')' || c == L'|' || c == L'{' || c == L'}' || NHelper::IsBlankChar(c)) {
            return false;
        }
        if (c == L'/' && i + 1 < value.size() && value[i + 1] == L'/') return false;
    }
    return true;
}

} // namespace

// The value as one double-quoted token that stays whole through every line rule (pieces,
// tokens, comments, parenthesised groups). Those rules do not all honour a backslash before a
// quote, so an inner double quote cannot be carried and becomes an apostrophe; a trailing
// backslash would escape the closing quote, so it goes after it.
std::wstring QuoteAsOneArgument(std::wstring_view value) {
    std::size_t end = value.size();
    while (end > 0 && value[end - 1] == L'\\') --end;
    std::wstring out;
    out.reserve(value.size() + 2);
    out += L'"';
    for (std::size_t i = 0; i < end; ++i) out += value[i] == L'"' ? L'\'' : value[i];
    out += L'"';
    out.append(value.substr(end));
    return out;
}

std::wstring PasteIntoCommand(const std::wstring& value) {
    if (value.empty() || IsPlainArgument(value)) return value;
    return QuoteAsOneArgument(value);
}

CVarParserMgr::CVarParserMgr() : _varparser(std::make_unique<Calc::VarParser>()) {
    _varparser->SetHost(this);
    RegisterContainerFunctions();
    RegisterSaveFunctions();
    RegisterKeyFunctions();
    RegisterTimeAndMathFunctions();
    RegisterObjectFunctions();
    RegisterStringFunctions();
    RegisterSystemFunctions();
}

CVarParserMgr::~CVarParserMgr() {
    _functions.clear();
    _varparser->SetHost(nullptr);
}

Calc::VarParser* CVarParserMgr::GetVarParser() {
    if (!_varparser) {
        KMR_CHECK(_varparser);
        return nullptr;
    }
    return _varparser.get();
}

std::wstring CVarParserMgr::ExpandBrackets(const std::wstring& text, bool report) {
    return ExpandBracketsImpl(text, report, nullptr);
}

std::wstring CVarParserMgr::ExpandBracketsInCommand(const std::wstring& text, bool report) {
    static const std::function<std::wstring(const std::wstring&)> asArgument = PasteIntoCommand;
    return ExpandBracketsImpl(text, report, &asArgument);
}

std::wstring CVarParserMgr::ExpandBracketsWith(const std::wstring& text, bool report,
                                               const std::function<std::wstring(const std::wstring&)>& paste) {
    return ExpandBracketsImpl(text, report, &paste);
}

namespace {

// Nothing of a line that outgrew the budget runs: half of it could do anything.
void ReportPastedLineTooLong(std::size_t length) {
    KMR_LOG_ERROR(L"{}; the line is not run",
                  ScriptMemoryRefusal(fmt::format(L"the line with its values pasted in ({}+ characters)", length),
                                      length * sizeof(wchar_t) * kLineCopies));
}

} // namespace

std::wstring CVarParserMgr::ExpandBracketsImpl(const std::wstring& s, bool report,
                                               const std::function<std::wstring(const std::wstring&)>* paste) {
    std::wstring out;
    std::wstring expression;
    bool inQuotes = false;
    bool inExpression = false;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t ch = s[i];
        // Quotes count inside an expression too, so "}}" in a string literal does not end it.
        if (IsQuoteAt(s, i)) inQuotes = !inQuotes;
        if (!inQuotes) {
            if (i + 1 < n && ch == L'{' && s[i + 1] == L'{') {
                if (inExpression) {
                    KMR_LOG_ERROR(L"found bracket inside bracket. invalid.");
                    return s;
                }
                inExpression = true;
                ++i;
                continue;
            }
            if (i > 0 && ch == L'}' && s[i - 1] == L'}') {
                inExpression = false;
                if (!expression.empty() && expression.back() == L'}') expression.pop_back();
                const std::wstring value = _varparser->Evaluate(expression, report)->ToString();
                const std::wstring pasted = paste ? (*paste)(value) : value;
                if (!ScriptLineFits(out.size() + pasted.size())) {
                    ReportPastedLineTooLong(out.size() + pasted.size());
                    return std::wstring();
                }
                out += pasted;
                expression.clear();
                continue;
            }
        }
        (inExpression ? expression : out) += ch;
    }
    if (inExpression) {
        // Dropping the open expression would silently cut the rest of the line.
        KMR_LOG_ERROR(L"unclosed \"{{{{\" kept as text in line: '{}'{}", s, PlaceSuffix());
        out += L"{{";
        out += expression;
    }
    return out;
}

std::wstring CVarParserMgr::ExpandParentheses(const std::wstring& s, bool report) {
    std::wstring out;
    std::wstring group;
    bool inQuotes = false;
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const wchar_t ch = s[i];
        if (depth == 0 && IsQuoteAt(s, i)) {
            inQuotes = !inQuotes;
            out += ch;
        } else if (ch == L'(' && !inQuotes) {
            ++depth;
            group += ch;
        } else if (ch == L')' && !inQuotes && depth == 0) {
            // Taking it as a group end would swallow every parenthesis after it.
            KMR_LOG_ERROR(L"unmatched \")\" kept as text in line: '{}'{}", s, PlaceSuffix());
            out += ch;
        } else if (ch == L')' && !inQuotes) {
            group += ch;
            if (depth == 1) {
                Calc::TokenPtr value = _varparser->Evaluate(group, report);
                if (!ScriptLineFits(out.size() + value->literal.size())) {
                    ReportPastedLineTooLong(out.size() + value->literal.size());
                    return std::wstring();
                }
                // A string goes back in quotes; its content is made safe to stay one token.
                out += value->type == Calc::TokenType::STRING ? QuoteAsOneArgument(value->ToString())
                                                             : value->ToStringQuoted();
                group.clear();
            }
            --depth;
        } else {
            (depth < 1 ? out : group) += ch;
        }
    }
    if (depth > 0) {
        KMR_LOG_ERROR(L"unclosed \"(\" kept as text in line: '{}'{}", s, PlaceSuffix());
        out += group;
    }
    return out;
}

std::wstring CVarParserMgr::GetExpanded(const std::wstring& text) {
    return ExpandBrackets(NHelper::StripQuotes(text), true);
}

std::wstring CVarParserMgr::GetExpandedWithParentheses(const std::wstring& text) {
    return ExpandParentheses(ExpandBrackets(NHelper::StripQuotes(text), true), true);
}

std::wstring CVarParserMgr::Evaluate(const std::wstring& expression) {
    Calc::TokenPtr value = _varparser->Evaluate(ExpandBrackets(NHelper::StripQuotes(expression), true), true);
    if (value->IsNumber()) return fmt::format(L"{:f}", value->number);
    return NHelper::StripQuotes(value->literal);
}

std::pair<double, bool> CVarParserMgr::EvalNumber(const std::wstring& expression) {
    Calc::TokenPtr value = _varparser->Evaluate(ExpandBrackets(NHelper::StripQuotes(expression), true), true);
    if (value->IsNumber()) return {value->number, false};
    KMR_LOG_ERROR(L"{} does not evaluate to a number. result: '{}'", expression, value->literal);
    return {0.0, true};
}

} // namespace kmr

// Built-in functions that cut, measure and convert strings.
//
// A backslash starts an escape: it and the character after it count and are cut as one.

#include <cstdio>
#include <string>

#include "foundation/FloatParse.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

// Reads the token without a null check, so an argument must hold a token before it comes here;
// callers test the argument count first for the same reason.
bool IsString(const TokenPtr& t) { return t->type == TokenType::STRING; }

// True when the text is one string literal and nothing else: a quote, then content whose first
// unescaped quote is the text's last character.
bool IsSingleStringLiteral(const std::wstring& text) {
    // A lone quote is both first and last character, so the size test keeps it from passing as a
    // literal.
    if (text.size() < 2 || text.front() != L'"') return false;
    // The scan starts after the opening quote and the first unescaped quote decides. `"a\"b"`
    // passes because its inner quote follows a backslash; `"a"+"b"` fails because the quote at
    // index 2 is not the last character.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == L'"' && text[i - 1] != L'\\') return i + 1 == text.size();
    }
    return false;
}

} // namespace

// A computed string is decided by its shape, never by evaluating it: evaluation would expand
// "{{...}}" found in the data and run whatever a quote inside the data lets through.
TokenPtr getValidStringToken(const TokenPtr& token, Calc::VarParser& /*parser*/) {
    // The caller gets a clone, not the token it passed in. Text of any other shape is logged and
    // becomes an empty string, with no error added to the parser.
    if (token->type == TokenType::STRING && IsSingleStringLiteral(token->literal)) return token->Clone();
    KMR_LOG_INFO(L"{} is an invalid string. returning empty string.", token->literal);
    return Token::MakeString(L"");
}

namespace {

// The cutting functions return through here, so a result that no longer has the shape of one
// literal turns into an empty string instead of failing the expression.
TokenPtr WrapValid(const std::wstring& content, Calc::VarParser& parser) {
    return getValidStringToken(Token::MakeString(content), parser);
}

} // namespace

TokenPtr process_kmSubstring(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 3 || !IsString(args[0]) || !args[1]->IsNumber() || !args[2]->IsNumber()) return parser.InvalidInput();
    // Kept in 64 bits so that start + count cannot overflow when both are near the 32-bit limit.
    const long long start = Calc::TruncateToInt32(args[1]->number);
    const long long count = Calc::TruncateToInt32(args[2]->number);
    if (start < 0 || count < 0) return parser.InvalidInput();
    const std::wstring content = args[0]->ToString();
    // The last wanted index must lie inside the text: for `abc`, 1 and 2 pass (2 < 3), while 2 and
    // 2 are refused (3 >= 3). A count of 0 is accepted with start equal to the size and gives an
    // empty string.
    if (start + count - 1 >= static_cast<long long>(content.size())) return parser.InvalidInput();

    std::wstring out;
    // Counts units, not characters, so it falls behind i after each escape. With `a\nb`, start 1
    // and count 1, the backslash sits at position 1, both its characters are copied, and `b`
    // becomes position 2.
    long long position = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const bool inRange = position >= start && position < start + count;
        if (content[i] == L'\\') {
            if (i + 1 == content.size()) break; // a lone backslash at the end is dropped
            if (inRange) out.append(content, i, 2);
            // Steps over the escaped character even outside the range; otherwise it would take a
            // position of its own.
            ++i;
        } else if (inRange) {
            out += content[i];
        }
        ++position;
    }
    return WrapValid(out, parser);
}

TokenPtr process_kmRemoveSuffix(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsString(args[0])) return parser.InvalidInput();
    const std::wstring content = NHelper::StripQuotes(args[0]->literal);
    // The second argument picks the mode: a number removes that many units from the end, a string
    // removes exactly that ending.
    if (args[1]->IsNumber()) {
        const long long count = Calc::TruncateToInt32(args[1]->number);
        if (count < 0 || static_cast<long long>(content.size()) < count) return parser.InvalidInput();
        long long plain = 0;
        for (wchar_t c : content) {
            if (c != L'\\') ++plain;
        }
        // For `ab\n` and 1, three characters are not backslashes, so keep is 2 and the result is
        // `ab`. At zero or below, the loop copies nothing.
        const long long keep = plain - count;
        std::wstring out;
        long long kept = 0;
        for (std::size_t i = 0; i < content.size() && kept < keep; ++i, ++kept) {
            if (content[i] == L'\\' && i + 1 < content.size()) {
                out.append(content, i, 2);
                ++i;
            } else {
                out += content[i];
            }
        }
        return WrapValid(out, parser);
    }
    if (IsString(args[1])) {
        const std::wstring suffix = NHelper::StripQuotes(args[1]->literal);
        // The size test must come first, because the subtraction is unsigned and would wrap for a
        // suffix longer than the text. An empty suffix matches and leaves the text whole.
        if (suffix.size() > content.size() || content.compare(content.size() - suffix.size(), suffix.size(), suffix) != 0) {
            return parser.InvalidInput();
        }
        return WrapValid(content.substr(0, content.size() - suffix.size()), parser);
    }
    return parser.InvalidInput();
}

TokenPtr process_kmNumberToString(const TokenList& args, Calc::VarParser& parser) {
    if (args.empty() || args.size() > 2) return parser.InvalidInput();
    for (const auto& a : args) {
        if (!a->IsNumber()) return parser.InvalidInput();
    }
    // -1 means no second argument: all the digits that %f prints are kept.
    int decimals = -1;
    if (args.size() == 2) {
        decimals = Calc::TruncateToInt32(args[1]->number);
        if (decimals < 0) return parser.InvalidInput();
    }
    // The first call only measures; the buffer has one more place for the terminating null, which
    // the resize below removes.
    const int needed = std::snprintf(nullptr, 0, "%f", args[0]->number);
    std::string formatted(static_cast<std::size_t>(needed > 0 ? needed : 0) + 1, '\0');
    std::snprintf(formatted.data(), formatted.size(), "%f", args[0]->number);
    formatted.resize(static_cast<std::size_t>(needed > 0 ? needed : 0));

    std::wstring out;
    bool afterPoint = false;
    int copied = 0;
    for (char c : formatted) {
        if (afterPoint) {
            // Digits are cut, not rounded: 2.789 prints as 2.789000 and with 2 decimals gives
            // 2.78. With 0 decimals the copy stops before the point.
            if (decimals > 0 && copied >= decimals) break;
            out += static_cast<wchar_t>(c);
            ++copied;
        } else if (c == '.') {
            if (decimals == 0) break;
            out += L'.';
            afterPoint = true;
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    // %f prints six decimals, so a larger request is filled with zeros: 2.5 with 8 gives
    // 2.50000000.
    while (decimals > 0 && copied < decimals) {
        out += L'0';
        ++copied;
    }
    return Token::MakeString(out);
}

TokenPtr process_kmStringToNumber(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !IsString(args[0])) return parser.InvalidInput();
    const std::wstring content = NHelper::StripQuotes(args[0]->literal);
    if (!NHelper::IsNumberString(content)) return parser.InvalidInput();
    std::string narrow(content.begin(), content.end()); // digits, sign and point only
    if (!narrow.empty() && narrow.front() == '+') narrow.erase(0, 1);
    float value = 0.0f;
    NHelper::ParseFloat(narrow.data(), narrow.data() + narrow.size(), value);
    // The value passes through a float, so the number has float precision although the token holds
    // a double.
    return std::make_shared<Token>(static_cast<double>(value));
}

TokenPtr process_kmSubstringCount(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsString(args[0]) || !IsString(args[1])) return parser.InvalidInput();
    const std::wstring text = args[0]->ToString();
    // Tested before the part, so an empty text gives 0 even with an empty part; an empty part in
    // any other text is invalid input.
    if (text.empty()) return std::make_shared<Token>(TokenType::INTEGER, 0.0);
    const std::wstring part = args[1]->ToString();
    if (part.empty()) return parser.InvalidInput();
    int count = 0;
    if (text.size() >= part.size()) {
        // Moves on by one character after a match too, so overlapping matches count: `aa` is found
        // 3 times in `aaaa`.
        for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
            if (text.compare(i, part.size(), part) == 0) ++count;
        }
    }
    return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(count));
}

TokenPtr process_kmStringRemoveFormat(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !IsString(args[0])) return parser.InvalidInput();
    const std::wstring content = args[0]->ToString();
    std::wstring out;
    bool inTag = false;
    for (wchar_t c : content) {
        // Inside a tag everything up to the next > is dropped, a further < included: `a<b>c` gives
        // `ac`. A < that is never closed drops the rest of the text, while a > outside a tag is
        // kept.
        if (inTag) {
            if (c == L'>') inTag = false;
        } else if (c == L'<') {
            inTag = true;
        } else {
            out += c;
        }
    }
    return WrapValid(out, parser);
}

// Registration passes no argument count or types, so each handler has to check its own arguments
// before it indexes them.
void CVarParserMgr::RegisterStringFunctions() {
    RegisterFunction(L"kmSubstring", process_kmSubstring);
    RegisterFunction(L"kmRemoveSuffix", process_kmRemoveSuffix);
    RegisterFunction(L"kmNumberToString", process_kmNumberToString);
    RegisterFunction(L"kmStringToNumber", process_kmStringToNumber);
    RegisterFunction(L"kmSubstringCount", process_kmSubstringCount);
    RegisterFunction(L"kmStringRemoveFormat", process_kmStringRemoveFormat);
}

} // namespace kmr

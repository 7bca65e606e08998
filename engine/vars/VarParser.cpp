#include "vars/VarParser.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "foundation/Log.h"
#include "vars/VarParserHost.h"
#include "vars/VarParserScratch.h"
#include "foundation/FloatParse.h"
#include "foundation/Helper.h"

namespace Calc {

namespace {

// NHelper::IsBlankChar, with the ASCII answer given here: nearly every character of an
// expression is ASCII, and the general test is a call into the locale's tables.
bool IsBlank(wchar_t c) {
    if (c < 0x80) return c == L' ' || c == L'\t' || c == L'\v';
    return NHelper::IsBlankChar(c);
}

TokenType KeywordType(std::wstring_view word) {
    // Each keyword has its own length, so one comparison settles a word.
    switch (word.size()) {
    case 3: return word == L"let" ? TokenType::LET : TokenType::IDENTIFIER;
    case 4: return word == L"true" ? TokenType::BTRUE : TokenType::IDENTIFIER;
    case 5: return word == L"false" ? TokenType::BFALSE : TokenType::IDENTIFIER;
    case 9: return word == L"undefined" ? TokenType::UNDEFINED : TokenType::IDENTIFIER;
    default: return TokenType::IDENTIFIER;
    }
}

} // namespace

TokenPtr VarParser::Evaluate(const std::wstring& expression, bool report) {
    _errors.clear();

    TokenSequence tokens = scratch::TakeTokens();
    int index = 0;
    const int length = static_cast<int>(std::min<std::size_t>(expression.size(), INT32_MAX));
    while (index < length) {
        if (IsBlank(expression[static_cast<std::size_t>(index)])) {
            ++index;
        } else {
            tokens.push_back(ScanToken(expression, index));
        }
    }
    if (tokens.empty()) {
        scratch::GiveTokens(std::move(tokens));
        return Token::InitBlank();
    }

    TokenPtr result;
    if (Eval(result, std::move(tokens))) return result;

    if (report) {
        std::wstring info;
        for (const std::wstring& error : _errors) {
            info += L'\n';
            info += error;
        }
        KMR_LOG_ERROR(L"invalid calc expression: {} \nerror info: {}", expression, info);
    }
    return Token::InitInvalid();
}

TokenPtr VarParser::NextToken(const std::wstring& expression, int& pos) {
    TokenPtr token = ScanToken(expression, pos);
    // A shared operator token is handed out as a copy of its own.
    return token.use_count() != 1 ? TokenPtr(token->Clone()) : token;
}

TokenPtr VarParser::ScanToken(const std::wstring& expression, int& pos) {
    const std::size_t length = expression.size();
    const std::size_t start = static_cast<std::size_t>(pos);
    const wchar_t first = expression[start];
    const wchar_t next = start + 1 < length ? expression[start + 1] : L'\0';
    ++pos;

    auto op = [&](const wchar_t* text, TokenType type, bool consumesNext = false) {
        if (consumesNext) ++pos;
        return SharedOperatorToken(type, text);
    };

    switch (first) {
    case L'+': return op(L"+", TokenType::PLUS);
    case L'-': return op(L"-", TokenType::MINUS);
    case L'*': return next == L'*' ? op(L"**", TokenType::POWER, true) : op(L"*", TokenType::MULTIPLY);
    case L'/': return op(L"/", TokenType::DIVIDE);
    case L'%': return op(L"%", TokenType::MODULO);
    case L'!': return next == L'=' ? op(L"!=", TokenType::NOT_EQUAL, true) : op(L"!", TokenType::NOT);
    case L'=': return next == L'=' ? op(L"==", TokenType::EQUAL, true) : op(L"=", TokenType::ASSIGN);
    case L'<':
        if (next == L'=') return op(L"<=", TokenType::LESS_EQUAL, true);
        if (next == L'<') return op(L"<<", TokenType::SHIFT_LEFT, true);
        return op(L"<", TokenType::LESS);
    case L'>':
        if (next == L'=') return op(L">=", TokenType::GREATER_EQUAL, true);
        if (next == L'>') return op(L">>", TokenType::SHIFT_RIGHT, true);
        return op(L">", TokenType::GREATER);
    case L'&': return next == L'&' ? op(L"&&", TokenType::AND, true) : op(L"&", TokenType::BIT_AND);
    case L'|': return next == L'|' ? op(L"||", TokenType::OR, true) : op(L"|", TokenType::BIT_OR);
    case L',': return op(L",", TokenType::COMMA);
    case L'(': return op(L"(", TokenType::LEFT_PAREN);
    case L')': return op(L")", TokenType::RIGHT_PAREN);
    case L'[': return op(L"[", TokenType::LEFT_BRACKET);
    case L']': return op(L"]", TokenType::RIGHT_BRACKET);
    default: break;
    }

    auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    auto at = [&](int i) { return expression[static_cast<std::size_t>(i)]; };
    const int end = static_cast<int>(std::min<std::size_t>(length, INT32_MAX));

    if (isDigit(first)) {
        const int digitsStart = static_cast<int>(start);
        while (pos < end && isDigit(at(pos))) ++pos;
        const int wholeEnd = pos;
        bool point = false;
        if (pos < end && at(pos) == L'.') {
            point = true;
            ++pos;
            while (pos < end && isDigit(at(pos))) ++pos;
        }
        double value = 0.0;
        if (!point && wholeEnd - digitsStart <= 15) {
            // Up to 15 digits the whole number is exact in a double: the same value, sooner.
            for (int i = digitsStart; i < wholeEnd; ++i) value = value * 10.0 + static_cast<double>(at(i) - L'0');
        } else {
            std::string digits; // digits and at most one point: ASCII
            digits.reserve(static_cast<std::size_t>(pos - digitsStart));
            for (int i = digitsStart; i < pos; ++i) digits += static_cast<char>(at(i));
            const NHelper::FloatParseResult parsed = NHelper::ParseDouble(digits.data(), digits.data() + digits.size(), value);
            // Only a digit run beyond the double range fails to convert.
            if (parsed.ec == std::errc::result_out_of_range) value = HUGE_VAL;
        }
        return scratch::NumberValue(point ? TokenType::FLOAT : TokenType::INTEGER, value);
    }

    if (first == L'"') {
        int close = pos;
        while (close < end && !(at(close) == L'"' && at(close - 1) != L'\\')) ++close;
        if (close >= end) {
            pos = end;
            return std::make_shared<Token>(TokenType::INVALID, std::wstring(L"invalid"));
        }
        const std::wstring_view content(expression.data() + start + 1, static_cast<std::size_t>(close) - start - 1);
        pos = close + 1;
        // Expansion changes only a text with a brace in it; most literals have none, and skip
        // the owner's copy of them.
        if (_host && content.find_first_of(L"{}") != std::wstring_view::npos) {
            return scratch::StringValue(_host->ExpandBrackets(std::wstring(content), true));
        }
        return scratch::StringValue(content);
    }

    while (pos < end && !IsBlank(at(pos)) && !IsOperatorChar(at(pos))) ++pos;
    const std::wstring_view word(expression.data() + start, static_cast<std::size_t>(pos) - start);
    return scratch::TextValue(KeywordType(word), word.data(), word.size());
}

TokenType VarParser::GetKeywordType(const std::wstring& word) { return KeywordType(word); }

TokenPtr VarParser::SharedOperatorToken(TokenType type, const wchar_t* text) {
    // Operator and bracket tokens only ever pass on their type (the evaluator never stores or
    // changes them), so one token per kind serves every expression without an allocation.
    // They live until exit and are handed out without a share count of their own (no control
    // block: use_count() is 0), so passing them around costs no atomic count updates.
    static auto* const shared = new std::array<TokenPtr, static_cast<std::size_t>(TokenType::BFALSE) + 1>();
    TokenPtr& token = (*shared)[static_cast<std::size_t>(type)];
    if (!token) token = std::make_shared<Token>(type, std::wstring(text));
    return TokenPtr(TokenPtr(), token.get());
}

bool VarParser::IsOperatorChar(wchar_t c) {
    switch (c) {
    case L'!': case L'%': case L'&': case L'(': case L')': case L'*': case L'+': case L',':
    case L'-': case L'/': case L'<': case L'=': case L'>': case L'[': case L']': case L'|':
        return true;
    default: return false;
    }
}

bool VarParser::IsBoolToken(const Token& t) { return t.IsBool(); }

bool VarParser::IsStringOrNumber(const Token& t) { return t.type == TokenType::STRING || t.IsNumber(); }

bool VarParser::IsOperator(TokenType t) {
    const auto v = static_cast<std::int32_t>(t);
    return (v >= 11 && v <= 17) || (v >= 25 && v <= 37);
}

bool VarParser::CanBePrefixOperator(const Token& t) {
    return t.type == TokenType::PLUS || t.type == TokenType::MINUS || t.type == TokenType::NOT;
}

bool VarParser::IsPrefixOperator(TokenType t) {
    return t == TokenType::PREFIX_PLUS || t == TokenType::PREFIX_MINUS || t == TokenType::PREFIX_NOT;
}

bool VarParser::IsContainer(const Token& t) {
    return t.type == TokenType::LIST || t.type == TokenType::HASH_MAP;
}

} // namespace Calc

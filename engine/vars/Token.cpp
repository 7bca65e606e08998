/*
 * Makes, copies, compares and prints script values, and keeps the script-value budget in step with
 * the memory they hold. Written text becomes a value in Str2Token and goes back to text in
 * ToString. A value starts uncounted; ChargeToStore counts it with all it contains, copies of
 * counted values count themselves, and the destructor gives back the amount recorded in charged.
 * Lists and maps override cloning, comparing and measuring, while the budget functions share one
 * visitor that reaches nested values without recursion.
 */
#include "vars/Token.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/Log.h"
#include "foundation/FloatParse.h"
#include "foundation/Helper.h"
#include "foundation/ScriptMemory.h"
#include "vars/TokenNumberRules.h"

namespace Calc {

namespace {
constexpr double kInt32Min = static_cast<double>(std::numeric_limits<std::int32_t>::min());
constexpr double kInt32Max = static_cast<double>(std::numeric_limits<std::int32_t>::max());
} // namespace

bool FitsInt32(double x) {
    if (!std::isfinite(x)) return false;
    // The fraction goes first, so 2147483647.9 still fits as 2147483647, while 2147483648.0 does
    // not.
    double whole = std::trunc(x);
    return whole >= kInt32Min && whole <= kInt32Max;
}

std::int32_t TruncateToInt32(double x) {
    // Converting an out-of-range double to an integer is undefined in C++, so the range is tested
    // before the cast.
    if (!FitsInt32(x)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::trunc(x));
}

Token::Token(bool value)
    : type(value ? TokenType::BTRUE : TokenType::BFALSE), literal(value ? L"true" : L"false") {}

// 3.0 becomes INTEGER 3 and 2.5 stays FLOAT; 3000000000.0 is whole but too large for 32 bits, so
// it is a FLOAT too.
Token::Token(double x) : literal() {
    // fmod of NaN or infinity is NaN, so those stay FLOAT as well.
    if (std::fmod(x, 1.0) == 0.0 && FitsInt32(x)) {
        type = TokenType::INTEGER;
        number = static_cast<double>(static_cast<std::int32_t>(x));
    } else {
        type = TokenType::FLOAT;
        number = x;
    }
}

Token::Token(TokenType t, double x) : type(t), literal(), number(x) { ApplyNumberRules(type, number); }

Token::Token(TokenType t, std::wstring text) : type(t), literal(std::move(text)) {}

Token::~Token() {
    // Gives back the recorded amount instead of measuring again: the derived part is already
    // destroyed here, so OwnBytes would miss a list's or map's slots.
    if (charged) kmr::ReleaseScriptMemory(charged);
}

Token::Token(const Token& other) : type(other.type), literal(other.literal), number(other.number) {
    // The amount itself is not copied; charged starts at 0 and Recharge adds what this new object
    // holds.
    if (other.charged) Recharge();
}

Token& Token::operator=(const Token& other) {
    if (this == &other) return *this;
    type = other.type;
    literal = other.literal;
    number = other.number;
    // One counted side is enough to count the target, and Recharge then books only the difference
    // between its old and new size.
    if (charged || other.charged) Recharge();
    return *this;
}

namespace {
// A value's slot: the object, its shared pointer's control block and the pointer that holds it.
constexpr std::size_t kSlotBytes = sizeof(Token) + 32;
// What a wide string keeps inline holds nothing on the heap.
std::size_t TextBytes(const std::wstring& text) {
    return text.capacity() > 3 ? (text.capacity() + 1) * sizeof(wchar_t) : 0;
}

// Visits the value and everything in it until `visit` answers false.
template <typename Visit>
void ForEachValue(const Token& value, Visit&& visit) {
    // An explicit stack keeps deeply nested values from using up the call stack. Null elements are
    // skipped, and a value held in two places is visited twice.
    std::vector<const Token*> pending{&value};
    while (!pending.empty()) {
        const Token* t = pending.back();
        pending.pop_back();
        if (!t) continue;
        if (!visit(*t)) return;
        // The static casts rely on the type tag: only a ListToken may carry LIST and only a
        // HashMapToken may carry HASH_MAP.
        if (t->type == TokenType::LIST) {
            for (const auto& e : static_cast<const ListToken&>(*t).list) pending.push_back(e.get());
        } else if (t->type == TokenType::HASH_MAP) {
            for (const auto& [key, e] : static_cast<const HashMapToken&>(*t).map) pending.push_back(e.get());
        }
    }
}
} // namespace

std::size_t Token::OwnBytes() const { return kSlotBytes + TextBytes(literal); }

void Token::Recharge() {
    // Only the change is booked: with 100 bytes charged and 140 held now, 40 are added. Calling it
    // again without a change does nothing.
    const std::size_t now = OwnBytes();
    if (now > charged) kmr::AddScriptMemory(now - charged);
    else if (now < charged) kmr::ReleaseScriptMemory(charged - now);
    charged = now;
}

void Token::Uncharge() {
    if (charged) kmr::ReleaseScriptMemory(charged);
    charged = 0;
}

std::size_t ListToken::OwnBytes() const { return Token::OwnBytes() + list.size() * sizeof(TokenPtr); }

std::size_t HashMapToken::OwnBytes() const {
    std::size_t bytes = Token::OwnBytes();
    for (const auto& [key, value] : map) bytes += 48 + TextBytes(key);
    return bytes;
}

std::size_t DeepBytes(const Token& value, std::size_t limit) {
    std::size_t sum = 0;
    ForEachValue(value, [&](const Token& t) {
        sum += t.OwnBytes();
        // The value that takes the sum past the limit is still included, so a result above the
        // limit means "at least this much", not the full size.
        return sum <= limit;
    });
    return sum;
}

std::size_t UncountedBytes(const Token& value, std::size_t limit) {
    std::size_t sum = 0;
    ForEachValue(value, [&](const Token& t) {
        const std::size_t own = t.OwnBytes();
        // A value that has shrunk since it was counted adds nothing, and its surplus is not set
        // against the growth of others.
        if (own > t.charged) sum += own - t.charged;
        return sum <= limit;
    });
    return sum;
}

// Up to 65536 bytes the fit test is skipped, but the value is still counted. On a refusal nothing
// has been charged, so the budget is as it was before the call.
bool ChargeToStore(Token& value, std::wstring& refusal) {
    // A small value is always stored: a script over its budget can still keep a count or a flag.
    constexpr std::size_t kAlwaysStored = std::size_t{64} << 10;
    if (DeepBytes(value, kAlwaysStored) > kAlwaysStored) {
        const std::size_t added = UncountedBytes(value, kmr::ScriptMemoryBudget());
        if (!kmr::ScriptMemoryFits(added)) {
            // Measured without a limit this time, so the message can give the full size.
            refusal = kmr::ScriptMemoryRefusal(L"the value", DeepBytes(value, SIZE_MAX));
            return false;
        }
    }
    ChargeDeep(value);
    return true;
}

void ChargeDeep(Token& value) {
    ForEachValue(value, [](const Token& t) {
        // A value reached a second time is not charged twice, because its recorded amount already
        // matches its size.
        const_cast<Token&>(t).Recharge();
        return true;
    });
}

std::unique_ptr<Token> Token::Clone() const { return std::make_unique<Token>(*this); }

bool Token::Equals(const Token& other) const {
    // The type counts as well as the number, so an INTEGER never equals a FLOAT. The literal is
    // ignored for numbers.
    if (IsNumber()) return type == other.type && number == other.number;
    return type == other.type && literal == other.literal;
}

std::unique_ptr<Token> Token::InitTrue() { return std::make_unique<Token>(true); }
std::unique_ptr<Token> Token::InitFalse() { return std::make_unique<Token>(false); }
std::unique_ptr<Token> Token::InitBlank() { return std::make_unique<Token>(TokenType::BLANK, std::wstring()); }
std::unique_ptr<Token> Token::InitInvalid() {
    return std::make_unique<Token>(TokenType::INVALID, std::wstring(L"invalid"));
}

std::unique_ptr<Token> Token::MakeString(const std::wstring& text) {
    std::wstring quoted;
    quoted.reserve(text.size() + 2);
    quoted += L'"';
    quoted += text;
    quoted += L'"';
    return std::make_unique<Token>(TokenType::STRING, std::move(quoted));
}

// Surrounding space is trimmed first, and text with nothing left is BLANK. "3.0" gives INTEGER 3,
// because the Token constructor chooses the type from the value, not from how it was written.
// Unquoted words other than true, false and undefined are logged and give INVALID.
std::unique_ptr<Token> Token::Str2Token(const std::wstring& text) {
    std::wstring trimmed = NHelper::TrimLine(text);
    if (trimmed.empty()) return InitBlank();

    if (NHelper::IsNumberString(trimmed)) {
        // Written numbers pass through single precision, as every number a script stores does.
        std::string narrow(trimmed.begin(), trimmed.end()); // digits, sign and point only
        const char* first = narrow.data();
        if (*first == '+') ++first;
        float value = 0.0f;
        NHelper::ParseFloat(first, narrow.data() + narrow.size(), value);
        // A float has 24 significant bits, so a written 16777217 cannot be kept exactly.
        return std::make_unique<Token>(static_cast<double>(value));
    }

    if (trimmed.front() != L'"') {
        if (trimmed == L"true") return InitTrue();
        if (trimmed == L"false") return InitFalse();
        if (trimmed == L"undefined") return std::make_unique<Token>();
        KMR_LOG_ERROR(L"Calc::Token::Str2Token failed for: '{}'", text);
        return InitInvalid();
    }

    // The size test keeps a single quote character from serving as both opening and closing quote.
    // The quotes stay in the literal; ToString removes them.
    if (trimmed.size() >= 2 && trimmed.back() == L'"') {
        return std::make_unique<Token>(TokenType::STRING, std::move(trimmed));
    }
    return InitInvalid();
}

bool Token::HasSameType(const Token& other) const {
    return type == other.type || (IsBool() && other.IsBool());
}

double Token::GetNumber() const {
    KMR_CHECK_INFO((type == TokenType::INTEGER || type == TokenType::FLOAT), L"type: " + GetTypeString());
    // The failed check above does not replace this test: a non-number that gets past it still
    // yields 0.
    return IsNumber() ? number : 0.0;
}

int Token::GetInteger() const {
    KMR_CHECK_INFO(type == TokenType::INTEGER, L"type: " + GetTypeString());
    return type == TokenType::INTEGER ? TruncateToInt32(number) : 0;
}

std::wstring Token::ToString() const {
    switch (type) {
    case TokenType::STRING: return NHelper::StripQuotes(literal);
    case TokenType::INTEGER: return std::to_wstring(TruncateToInt32(number));
    // Six decimals like printf's %f, but never with the process locale's decimal comma.
    case TokenType::FLOAT: return fmt::format(L"{:f}", number);
    // Truth values give "true" or "false" here, and a list or map gives only its fixed name, not
    // its contents.
    default: return literal;
    }
}

std::wstring Token::ToStringQuoted() const {
    if (type == TokenType::STRING) return L"\"" + ToString() + L"\"";
    return ToString();
}

std::wstring Token::GetTypeString() const { return GetTypeString(type); }

std::wstring Token::GetTypeString(TokenType t) {
    switch (t) {
    case TokenType::UNDEFINED: return L"UNDEFINED";
    case TokenType::INVALID: return L"INVALID";
    case TokenType::BLANK: return L"BLANK";
    case TokenType::OBJECT: return L"OBJECT";
    case TokenType::INTEGER: return L"NUMBER (INTEGER)";
    case TokenType::FLOAT: return L"NUMBER (FLOAT)";
    case TokenType::STRING: return L"STRING";
    case TokenType::IDENTIFIER: return L"IDENTIFIER";
    case TokenType::LIST: return L"LIST";
    case TokenType::HASH_MAP: return L"HASH_MAP";
    case TokenType::BTRUE: return L"BTRUE";
    case TokenType::BFALSE: return L"BFALSE";
    default: return L"other";
    }
}

std::unique_ptr<Token> ListToken::Clone() const {
    auto copy = std::make_unique<ListToken>();
    copy->number = number;
    // Each element clones itself through its own virtual Clone, so nested lists and maps are
    // copied in depth and share nothing with the source. Elements must not be null.
    for (const TokenPtr& element : list) copy->list.push_back(TokenPtr(element->Clone()));
    // Comes after the elements are in, since OwnBytes counts their slots. Each element's copy
    // decides for itself whether it is counted.
    if (charged) copy->Recharge();
    return copy;
}

bool ListToken::Equals(const Token& other) const {
    // The base comparison settles the type and the fixed literal; after that the elements must
    // match in number and in order.
    if (!Token::Equals(other)) return false;
    const auto* otherList = dynamic_cast<const ListToken*>(&other);
    if (!otherList || otherList->list.size() != list.size()) return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i]->Equals(*otherList->list[i])) return false;
    }
    return true;
}

std::unique_ptr<Token> HashMapToken::Clone() const {
    auto copy = std::make_unique<HashMapToken>();
    copy->number = number;
    for (const auto& [key, value] : map) copy->map.emplace(key, TokenPtr(value->Clone()));
    // Recharged once the map is filled, so that its entries and keys are part of the amount.
    if (charged) copy->Recharge();
    return copy;
}

bool HashMapToken::Equals(const Token& other) const {
    if (!Token::Equals(other)) return false;
    const auto* otherMap = dynamic_cast<const HashMapToken*>(&other);
    // With equal sizes, finding every key of this map in the other proves the key sets are the
    // same, so one pass is enough and the order of entries does not matter.
    if (!otherMap || otherMap->map.size() != map.size()) return false;
    for (const auto& [key, value] : map) {
        auto found = otherMap->map.find(key);
        if (found == otherMap->map.end() || !value->Equals(*found->second)) return false;
    }
    return true;
}

} // namespace Calc

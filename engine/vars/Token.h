#pragma once
// Values of the script expression language.
//
// Every value a script computes with is a Calc::Token held by shared pointer: literals and
// operators cut from an expression, intermediate and final results, built-in arguments and
// results, and the value of every script variable. Lists and hash maps derive from it.
//
// Engine thread only; shared pointers are the only sharing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace Calc {

// The numbers are stored in saves and compared by scripts' built-ins; never renumber.
enum class TokenType : std::int32_t {
    UNDEFINED = 0,
    INVALID = 1,
    BLANK = 2,
    OBJECT = 3,
    INTEGER = 4,
    FLOAT = 5,
    STRING = 6,
    IDENTIFIER = 7,
    FUNCTION_NAME = 8, // an identifier the evaluator found directly before "("
    LIST = 9,
    HASH_MAP = 10,
    ASSIGN = 11,        // =
    PLUS = 12,          // +
    MINUS = 13,         // -
    NOT = 14,           // !
    MULTIPLY = 15,      // *
    DIVIDE = 16,        // /
    MODULO = 17,        // %
    PREFIX_PLUS = 18,   // + in prefix position (set by the evaluator)
    PREFIX_MINUS = 19,  // - in prefix position
    PREFIX_NOT = 20,    // ! in prefix position
    LESS = 25,          // <
    GREATER = 26,       // >
    LESS_EQUAL = 27,    // <=
    GREATER_EQUAL = 28, // >=
    POWER = 29,         // **
    BIT_OR = 30,        // |
    BIT_AND = 31,       // &
    OR = 32,            // ||
    AND = 33,           // &&
    SHIFT_LEFT = 34,    // <<
    SHIFT_RIGHT = 35,   // >>
    EQUAL = 36,         // ==
    NOT_EQUAL = 37,     // !=
    COMMA = 38,
    LEFT_PAREN = 39,
    RIGHT_PAREN = 40,
    LEFT_BRACKET = 43,
    RIGHT_BRACKET = 44,
    LET = 45,
    BTRUE = 46,
    BFALSE = 47,
};

struct Token;
using TokenPtr = std::shared_ptr<Token>;
using TokenList = std::deque<TokenPtr>;

struct Token {
    TokenType type = TokenType::UNDEFINED;
    std::wstring literal = L"undefined";
    // Meaningful for INTEGER and FLOAT only; zero for every other kind so that no reader ever
    // sees an indeterminate value.
    double number = 0.0;

    // UNDEFINED, literal "undefined".
    Token() = default;
    // BTRUE "true" or BFALSE "false".
    explicit Token(bool value);
    // INTEGER when x is a whole number that fits 32 bits, otherwise FLOAT; empty literal.
    explicit Token(double x);
    // Type t with an empty literal. An INTEGER keeps x truncated toward zero; a whole value that
    // does not fit 32 bits (or is not finite) becomes a FLOAT instead of a wrapped integer.
    Token(TokenType t, double x);
    // Type t with the text as literal; number 0.
    Token(TokenType t, std::wstring text);
    virtual ~Token();
    // A copy of a value counted in the script-value budget is counted too.
    Token(const Token& other);
    Token& operator=(const Token& other);

    // A new token owned by the caller; lists and maps copy their elements deeply.
    virtual std::unique_ptr<Token> Clone() const;
    virtual bool Equals(const Token& other) const;

    static std::unique_ptr<Token> InitTrue();
    static std::unique_ptr<Token> InitFalse();
    static std::unique_ptr<Token> InitBlank();
    static std::unique_ptr<Token> InitInvalid();
    // A STRING whose literal is the text between double quotes (inner quotes left as they are).
    static std::unique_ptr<Token> MakeString(const std::wstring& text);
    // One value from written text: a number, true, false, undefined or a quoted string;
    // INVALID otherwise.
    static std::unique_ptr<Token> Str2Token(const std::wstring& text);

    bool IsNumber() const { return type == TokenType::INTEGER || type == TokenType::FLOAT; }
    bool IsBool() const { return type == TokenType::BTRUE || type == TokenType::BFALSE; }
    // Equal types, or both truth values.
    bool HasSameType(const Token& other) const;

    // A failed check and 0 for anything but a number.
    double GetNumber() const;
    // A failed check and 0 for anything but an INTEGER.
    int GetInteger() const;

    // A STRING without its quotes, an INTEGER in digits, a FLOAT as "%f", else the literal.
    std::wstring ToString() const;
    // As ToString, with a STRING put back between double quotes.
    std::wstring ToStringQuoted() const;
    std::wstring GetTypeString() const;
    static std::wstring GetTypeString(TokenType t);

    // The bytes this value holds itself: its text and its slot, a list's or map's element
    // slots (not the elements, which are values of their own).
    virtual std::size_t OwnBytes() const;
    // Counts the value's own bytes in the script-value budget (foundation/ScriptMemory.h) as
    // they are now; Uncharge takes them out again. A counted value is released when it dies.
    void Recharge();
    void Uncharge();
    std::size_t charged = 0;
};

struct ListToken : Token {
    TokenList list;

    ListToken() : Token(TokenType::LIST, std::wstring(L"LIST")) {}
    std::unique_ptr<Token> Clone() const override;
    bool Equals(const Token& other) const override;
    std::size_t OwnBytes() const override;
};

struct HashMapToken : Token {
    // Keyed by text: a number used as a key names the element of its text form (ToString), so
    // m[1] and m["1"] are one element, as the saved form of variables writes it.
    std::unordered_map<std::wstring, TokenPtr> map;

    // The key a STRING or number names in the map.
    static std::wstring KeyOf(const Token& key) { return key.ToString(); }

    HashMapToken() : Token(TokenType::HASH_MAP, std::wstring(L"HASH_MAP")) {}
    std::unique_ptr<Token> Clone() const override;
    bool Equals(const Token& other) const override;
    std::size_t OwnBytes() const override;
};

// The bytes of a value and everything in it, summed up to just past `limit`.
std::size_t DeepBytes(const Token& value, std::size_t limit);
// As DeepBytes, of the parts not counted in the budget yet.
std::size_t UncountedBytes(const Token& value, std::size_t limit);
// Counts the value and everything in it in the script-value budget.
void ChargeDeep(Token& value);
// Counts a value about to be stored (in a variable) when what of it is not counted yet fits the
// budget; false, with the refusal for an error, when it does not.
bool ChargeToStore(Token& value, std::wstring& refusal);

// The number of a value truncated toward zero to 32 bits; -2147483648 when it is not finite or
// does not fit (used for list positions and counts, where that value is always refused).
std::int32_t TruncateToInt32(double x);
// True when x is finite and its whole part fits a 32-bit signed integer.
bool FitsInt32(double x);

} // namespace Calc

// The operations a frame's reduction applies: the type rules of every operator, indexing of
// lists and maps, names and built-in calls.

#include <cmath>
#include <cstdint>
#include <typeinfo>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/Log.h"
#include "vars/VarParser.h"
#include "vars/TokenNumberRules.h"
#include "vars/VarParserHost.h"
#include "vars/VarParserScratch.h"
#include "foundation/Helper.h"
#include "foundation/ScriptMemory.h"

namespace Calc {

namespace {

// Joined texts below this size are neither checked against the script-value budget nor counted
// in it: they cannot grow memory much, and most joins are that small.
constexpr std::size_t kCountedTextBytes = 4096;

// A result goes into out itself when out holds a plain token nobody else holds (the evaluator
// hands in its own operand that way); otherwise out gets a new or spare token. Either way out ends up as
// the token a fresh construction would give.
using scratch::IsPrivateValue;

void SetNumber(TokenPtr& out, TokenType type, double value) {
    if (!IsPrivateValue(out)) {
        out = scratch::NumberValue(type, value);
        return;
    }
    ApplyNumberRules(type, value);
    out->type = type;
    out->number = value;
    out->literal.clear();
}

void SetText(TokenPtr& out, TokenType type, std::wstring text) {
    if (!IsPrivateValue(out)) {
        out = scratch::TextValue(type, std::move(text));
        return;
    }
    out->type = type;
    out->number = 0.0;
    out->literal = std::move(text);
}

void SetBool(TokenPtr& out, bool value) {
    if (!IsPrivateValue(out)) {
        out = scratch::BoolValue(value);
        return;
    }
    out->type = value ? TokenType::BTRUE : TokenType::BFALSE;
    out->number = 0.0;
    if (value) out->literal.assign(L"true", 4);
    else out->literal.assign(L"false", 5);
}

// Float when either side is a float; an INTEGER result keeps the truncated value.
void NumberResult(TokenPtr& out, const Token& lhs, const Token& rhs, double value) {
    const bool isFloat = lhs.type == TokenType::FLOAT || rhs.type == TokenType::FLOAT;
    SetNumber(out, isFloat ? TokenType::FLOAT : TokenType::INTEGER, value);
}

bool ValuesEqual(const Token& lhs, const Token& rhs) {
    if (lhs.IsNumber() && rhs.IsNumber()) return lhs.number == rhs.number;
    return lhs.type == rhs.type && lhs.literal == rhs.literal;
}


} // namespace

bool VarParser::EvalInfixOp(TokenPtr& out, const TokenPtr& lhs_, TokenType op, const TokenPtr& rhs_) {
    if (!(lhs_ && rhs_)) {
        KMR_CHECK(lhs_ && rhs_);
        return false;
    }
    const Token& lhs = *lhs_;
    const Token& rhs = *rhs_;
    const bool numbers = lhs.IsNumber() && rhs.IsNumber();
    const bool integers = lhs.type == TokenType::INTEGER && rhs.type == TokenType::INTEGER;
    const bool bools = lhs.IsBool() && rhs.IsBool();

    switch (op) {
    case TokenType::PLUS:
        if (numbers) {
            NumberResult(out, lhs, rhs, lhs.number + rhs.number);
            return true;
        }
        if (lhs.type == TokenType::STRING && rhs.type == TokenType::STRING) {
            // The joined text is a new script value: refused when it would not fit the budget.
            const std::size_t joinedBytes = (lhs.literal.size() + rhs.literal.size()) * sizeof(wchar_t);
            if (joinedBytes > kCountedTextBytes && !kmr::ScriptMemoryFits(joinedBytes)) {
                AddError(kmr::ScriptMemoryRefusal(L"the joined string", joinedBytes));
                return false;
            }
            // Drop the left's closing and the right's opening quote so the contents share one
            // pair; a literal without quotes (made by hand) simply contributes what it has.
            if (out.get() == &lhs && IsPrivateValue(out)) {
                // The left operand is the evaluator's own: join in its buffer.
                std::wstring& literal = out->literal;
                if (!literal.empty()) literal.pop_back();
                if (!rhs.literal.empty()) literal.append(rhs.literal, 1);
                out->number = 0.0;
                if (joinedBytes > kCountedTextBytes || out->charged) out->Recharge();
                return true;
            }
            std::wstring joined;
            joined.reserve(lhs.literal.size() + rhs.literal.size());
            if (!lhs.literal.empty()) joined.append(lhs.literal, 0, lhs.literal.size() - 1);
            if (!rhs.literal.empty()) joined.append(rhs.literal, 1);
            SetText(out, TokenType::STRING, std::move(joined));
            if (joinedBytes > kCountedTextBytes || out->charged) out->Recharge();
            return true;
        }
        return false;
    case TokenType::MINUS:
        if (!numbers) return false;
        NumberResult(out, lhs, rhs, lhs.number - rhs.number);
        return true;
    case TokenType::MULTIPLY:
        if (!numbers) return false;
        NumberResult(out, lhs, rhs, lhs.number * rhs.number);
        return true;
    case TokenType::DIVIDE:
        if (!numbers) return false;
        // An integer quotient has no value for a zero divisor; failing beats a made-up number.
        if (integers && rhs.number == 0.0) {
            AddError(L"division by zero");
            return false;
        }
        NumberResult(out, lhs, rhs, lhs.number / rhs.number);
        return true;
    case TokenType::MODULO:
        if (!numbers) return false;
        if (integers && rhs.number == 0.0) {
            AddError(L"modulo by zero");
            return false;
        }
        NumberResult(out, lhs, rhs, std::fmod(lhs.number, rhs.number));
        return true;
    case TokenType::POWER:
        if (!numbers) return false;
        SetNumber(out, TokenType::INTEGER, std::trunc(std::pow(lhs.number, rhs.number)));
        return true;
    case TokenType::BIT_OR:
    case TokenType::BIT_AND:
    case TokenType::SHIFT_LEFT:
    case TokenType::SHIFT_RIGHT: {
        if (!integers) return false;
        const std::int32_t l = TruncateToInt32(lhs.number);
        const std::int32_t r = TruncateToInt32(rhs.number);
        const int shift = r & 31; // the count modulo 32, also for a negative count
        std::int32_t result = 0;
        if (op == TokenType::BIT_OR) result = l | r;
        else if (op == TokenType::BIT_AND) result = l & r;
        else if (op == TokenType::SHIFT_LEFT) result = static_cast<std::int32_t>(static_cast<std::uint32_t>(l) << shift);
        else result = l >> shift;
        SetNumber(out, TokenType::INTEGER, static_cast<double>(result));
        return true;
    }
    case TokenType::LESS:
        if (!numbers) return false;
        SetBool(out, lhs.number < rhs.number);
        return true;
    case TokenType::GREATER:
        if (!numbers) return false;
        SetBool(out, lhs.number > rhs.number);
        return true;
    case TokenType::LESS_EQUAL:
        if (!numbers) return false;
        SetBool(out, lhs.number <= rhs.number);
        return true;
    case TokenType::GREATER_EQUAL:
        if (!numbers) return false;
        SetBool(out, lhs.number >= rhs.number);
        return true;
    case TokenType::OR:
        if (!bools) return false;
        SetBool(out, lhs.type == TokenType::BTRUE || rhs.type == TokenType::BTRUE);
        return true;
    case TokenType::AND:
        if (!bools) return false;
        SetBool(out, lhs.type == TokenType::BTRUE && rhs.type == TokenType::BTRUE);
        return true;
    case TokenType::EQUAL:
        SetBool(out, ValuesEqual(lhs, rhs));
        return true;
    case TokenType::NOT_EQUAL:
        SetBool(out, !ValuesEqual(lhs, rhs));
        return true;
    default: return false;
    }
}

bool VarParser::EvalPrefixOp(TokenPtr& out, TokenType op, const TokenPtr& val_) {
    if (!val_) {
        KMR_CHECK(val_);
        return false;
    }
    const Token& value = *val_;
    switch (op) {
    case TokenType::PREFIX_PLUS:
        if (!value.IsNumber()) return false;
        SetNumber(out, value.type, value.number);
        return true;
    case TokenType::PREFIX_MINUS:
        if (!value.IsNumber()) return false;
        SetNumber(out, value.type, value.number * -1.0);
        return true;
    case TokenType::PREFIX_NOT:
        if (!value.IsBool()) return false;
        SetBool(out, value.type == TokenType::BFALSE);
        return true;
    default: return false;
    }
}

bool VarParser::EvalIndexOp(TokenPtr& out, const ValueList& values) {
    return scratch::IndexInto(*this, out, values.data(), values.size());
}

bool scratch::IndexInto(VarParser& parser, TokenPtr& out, const TokenPtr* values, std::size_t count) {
    if (count != 2 || !values[0] || !values[1] || !VarParser::IsContainer(*values[0])) return false;
    TokenPtr index = values[1];
    if (index->type == TokenType::IDENTIFIER) {
        std::wstring name = index->literal;
        parser.ResolveIdentifier(index, name, false);
    }

    // The exact types first: nearly every container is one of the two, and comparing type ids
    // costs far less than a cast search through the hierarchy.
    const Token& holder = *values[0];
    const ListToken* list = nullptr;
    const HashMapToken* map = nullptr;
    if (typeid(holder) == typeid(ListToken)) {
        list = static_cast<const ListToken*>(&holder);
    } else if (typeid(holder) == typeid(HashMapToken)) {
        map = static_cast<const HashMapToken*>(&holder);
    } else {
        list = dynamic_cast<const ListToken*>(&holder);
        if (!list) map = dynamic_cast<const HashMapToken*>(&holder);
    }

    if (list) {
        if (!index->IsNumber()) return false;
        // No counting from the end: a negative position is out of range like any other.
        const std::int32_t position = TruncateToInt32(index->number);
        const std::size_t size = list->list.size();
        if (position >= 0 && static_cast<std::size_t>(position) < size) {
            out = list->list[static_cast<std::size_t>(position)];
            return true;
        }
        if (size == 0) {
            parser.AddError(fmt::format(L"index: '{}' out of range. list empty", position));
        } else {
            parser.AddError(fmt::format(L"index: '{}' out of range: [0, {}]", position, size - 1));
        }
        return false;
    }

    if (map) {
        if (!VarParser::IsStringOrNumber(*index)) return false;
        auto found = map->map.find(HashMapToken::KeyOf(*index));
        out = found != map->map.end() ? found->second : std::make_shared<Token>();
        return true;
    }
    // Typed LIST or HASH_MAP without a container behind it: nothing to index.
    return false;
}

void VarParser::ResolveIdentifier(TokenPtr& out, const std::wstring& name, bool forWrite) {
    TokenPtr value = _host ? _host->getVariableValue(name, forWrite) : TokenPtr();
    // The name's own token is spent here; the next literal may take it over.
    TokenPtr spent = std::move(out);
    out = value ? std::move(value) : std::make_shared<Token>();
    scratch::Recycle(std::move(spent));
    if (out->type == TokenType::UNDEFINED) AddError(fmt::format(L"identifier: '{}' is undefined.", name));
}

bool VarParser::EvalFunctionOp(TokenPtr& out, const std::wstring& name, TokenList& args) {
    if (!_host) {
        KMR_LOG_ERROR(L"function does not exist: '{}'", name);
        out = std::make_shared<Token>();
        return false;
    }
    TokenPtr res = _host->getFunctionEval(name, args);
    if (!res) {
        KMR_CHECK(res);
        out = Token::InitInvalid();
        return false;
    }
    out = std::move(res);
    return static_cast<std::int32_t>(out->type) > static_cast<std::int32_t>(TokenType::INVALID);
}

} // namespace Calc

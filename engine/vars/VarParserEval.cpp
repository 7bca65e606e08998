// The walk over an expression's tokens: frames for groups, calls and indexes, the prefix rule,
// the "&&" rule and the left-to-right reduction of one frame.

#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "vars/VarParser.h"

namespace Calc {

namespace {

struct Frame {
    VarParser::OperatorList ops;
    TokenList values;
};

bool Fail(TokenPtr& out) {
    out = Token::InitInvalid();
    return false;
}

} // namespace

bool VarParser::Eval(TokenPtr& out, TokenList tokens) {
    out = Token::InitBlank();
    // All scratch state is local: a built-in may start a nested evaluation on this parser while
    // this one is half-way through a frame.
    Frame current;
    std::vector<Frame> saved;

    auto reduce = [&](TokenPtr& value) {
        if (!EvalOp(value, current.ops, current.values)) return false;
        if (!value) {
            KMR_CHECK(value);
            return false;
        }
        return true;
    };

    const std::size_t count = tokens.size();
    for (std::size_t i = 0; i < count; ++i) {
        Token& token = *tokens[i];
        const TokenType type = token.type;

        switch (type) {
        case TokenType::RIGHT_PAREN: {
            TokenPtr value;
            if (!reduce(value)) return Fail(out);
            if (saved.empty()) return Fail(out);
            current = std::move(saved.back());
            saved.pop_back();
            current.values.push_back(std::move(value));
            continue;
        }
        case TokenType::LEFT_PAREN: {
            Token* before = i > 0 ? tokens[i - 1].get() : nullptr;
            if (before && before->type == TokenType::IDENTIFIER && !current.values.empty()) {
                current.values.pop_back(); // the identifier's copy becomes the call's name
                saved.push_back(std::move(current));
                current = Frame();
                before->type = TokenType::FUNCTION_NAME;
                current.values.push_back(TokenPtr(before->Clone()));
            } else {
                saved.push_back(std::move(current));
                current = Frame();
            }
            continue;
        }
        case TokenType::RIGHT_BRACKET: {
            TokenPtr value;
            if (!current.ops.empty()) {
                if (current.values.empty()) return Fail(out); // "]" closing a group, not an index
                // Apply the operators between the brackets to the index, so that a[i + 1] and
                // a[-1] mean what they say; dropping them turned a[-1] into a[1].
                TokenPtr container = std::move(current.values.front());
                current.values.pop_front();
                TokenPtr index;
                if (!reduce(index)) return Fail(out);
                current.values = TokenList{std::move(container), std::move(index)};
            }
            bool indexed = EvalIndexOp(value, std::move(current.values));
            if (!indexed) return Fail(out);
            if (!value) {
                KMR_CHECK(value);
                return Fail(out);
            }
            if (saved.empty()) return Fail(out);
            current = std::move(saved.back());
            saved.pop_back();
            current.values.push_back(std::move(value));
            continue;
        }
        case TokenType::LEFT_BRACKET: {
            if (current.values.empty()) return Fail(out);
            TokenPtr container = std::move(current.values.back());
            current.values.pop_back();
            if (container->type == TokenType::IDENTIFIER) {
                std::wstring name = container->literal;
                ResolveIdentifier(container, name, false);
            }
            if (!IsContainer(*container)) return Fail(out);
            saved.push_back(std::move(current));
            current = Frame();
            current.values.push_back(std::move(container));
            continue;
        }
        case TokenType::COMMA: current.ops.push_back(type); continue;
        case TokenType::AND: {
            TokenPtr value;
            if (!reduce(value)) return Fail(out);
            if (value->type == TokenType::BTRUE) {
                current.values.push_back(std::move(value));
                current.ops.push_back(TokenType::AND);
                continue;
            }
            if (value->type == TokenType::BFALSE) {
                out = Token::InitFalse();
                return true;
            }
            return Fail(out);
        }
        default: break;
        }

        if (CanBePrefixOperator(token)) {
            bool prefix = false;
            if (i + 1 < count) {
                const Token* before = i > 0 ? tokens[i - 1].get() : nullptr;
                prefix = current.values.empty() ||
                         (current.values.size() == 1 && current.values.front()->type == TokenType::FUNCTION_NAME) ||
                         (before && (IsOperator(*before) || before->type == TokenType::COMMA ||
                                     before->type == TokenType::LEFT_BRACKET));
            }
            if (prefix) {
                token.type = type == TokenType::PLUS    ? TokenType::PREFIX_PLUS
                             : type == TokenType::MINUS ? TokenType::PREFIX_MINUS
                                                        : TokenType::PREFIX_NOT;
                current.ops.push_back(token.type);
                continue;
            }
        }
        if (IsOperator(type)) {
            current.ops.push_back(type);
            continue;
        }
        current.values.push_back(TokenPtr(token.Clone()));
    }

    // Groups still open at the end are not an error: only the innermost one is reduced.
    TokenPtr value;
    if (!reduce(value)) return Fail(out);
    out = std::move(value);
    return true;
}

bool VarParser::EvalOp(TokenPtr& out, OperatorList& ops, TokenList& values) {
    out = Token::InitInvalid();
    OperatorList opList = std::move(ops);
    TokenList valueList = std::move(values);
    ops.clear();
    values.clear();

    for (const TokenPtr& value : valueList) {
        if (!value) {
            KMR_CHECK(value);
            return false;
        }
    }

    bool hasFunction = false;
    std::wstring functionName;
    if (!valueList.empty() && valueList.front()->type == TokenType::FUNCTION_NAME) {
        hasFunction = true;
        functionName = valueList.front()->literal;
        valueList.pop_front();
    }
    TokenList args;

    auto resolved = [this](TokenPtr value) {
        if (value->type == TokenType::IDENTIFIER) {
            std::wstring name = value->literal;
            ResolveIdentifier(value, name, false);
        }
        return value;
    };

    if (!opList.empty()) {
        while (!opList.empty()) {
            const TokenType op = opList.front();
            opList.pop_front();

            if (op == TokenType::COMMA) {
                if (valueList.empty()) return false;
                args.push_back(std::move(valueList.front())); // identifiers stay for the call
                valueList.pop_front();
                continue;
            }
            if (IsPrefixOperator(op)) {
                if (valueList.empty()) return false;
                TokenPtr operand = resolved(std::move(valueList.front()));
                valueList.pop_front();
                TokenPtr result;
                if (!EvalPrefixOp(result, op, operand)) return false;
                valueList.push_front(std::move(result));
                continue;
            }
            if (valueList.size() < 2) {
                KMR_LOG_INFO(L"invalid expression: lack of values");
                return false;
            }
            TokenPtr lhs = std::move(valueList.front());
            valueList.pop_front();
            TokenPtr rhs = std::move(valueList.front());
            valueList.pop_front();
            lhs = resolved(std::move(lhs));
            rhs = resolved(std::move(rhs));
            // A prefix operator right after an infix one belongs to its right operand.
            if (!opList.empty() && IsPrefixOperator(opList.front())) {
                const TokenType prefix = opList.front();
                opList.pop_front();
                TokenPtr applied;
                if (!EvalPrefixOp(applied, prefix, rhs)) return false;
                rhs = std::move(applied);
            }
            TokenPtr result;
            if (!EvalInfixOp(result, lhs, op, rhs)) return false;
            valueList.push_front(std::move(result));
        }
        if (valueList.size() != 1) return false;
        if (!hasFunction) {
            // A value that a comma left alone at the top may still be a name.
            out = resolved(std::move(valueList.front()));
            return true;
        }
        args.push_back(std::move(valueList.front()));
        return EvalFunctionOp(out, functionName, args);
    }

    if (hasFunction) {
        for (TokenPtr& value : valueList) args.push_back(std::move(value));
        return EvalFunctionOp(out, functionName, args);
    }
    if (valueList.empty()) {
        out = Token::InitBlank();
        return true;
    }
    if (valueList.size() == 1) {
        out = resolved(std::move(valueList.front()));
        return true;
    }
    if (!(IsContainer(*valueList.front()) && valueList.size() >= 3)) {
        KMR_LOG_INFO(L"invalid expression: no ops, but 2+ values");
    }
    return false;
}

} // namespace Calc

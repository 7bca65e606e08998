// The walk over an expression's tokens: frames for groups, calls and indexes, the prefix rule,
// the "&&" rule and the left-to-right reduction of one frame.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "vars/VarParser.h"
#include "vars/TokenNumberRules.h"
#include "vars/VarParserScratch.h"

namespace Calc {

namespace {

// VarParser::IsOperator and CanBePrefixOperator for the walk, where a call per token shows.
constexpr bool IsOperatorType(TokenType t) {
    const auto v = static_cast<std::int32_t>(t);
    return (v >= 11 && v <= 17) || (v >= 25 && v <= 37);
}
constexpr bool IsPrefixCandidate(TokenType t) {
    return t == TokenType::PLUS || t == TokenType::MINUS || t == TokenType::NOT;
}

bool Fail(TokenPtr& out) {
    out = Token::InitInvalid();
    return false;
}

// Bounds what the spares may hold on to after one unusually deep or long expression.
constexpr std::size_t kMaxSpares = 16;
constexpr std::size_t kMaxSpareTokens = 256;
constexpr std::size_t kMaxSpareText = 256;

// Where a frame's operators and values begin in the evaluation's two lists.
struct FrameMark {
    std::size_t ops = 0;
    std::size_t values = 0;
};

// The lists of one evaluation. The open frames lie one after the other in the two lists, the
// current frame last, so opening and closing a frame moves no list at all.
struct EvalLists {
    VarParser::OperatorList ops;
    VarParser::ValueList values;
    std::vector<FrameMark> saved;
};

thread_local std::vector<EvalLists> t_spareLists;
thread_local std::vector<VarParser::TokenSequence> t_spareTokens;
// Plain value tokens that nobody held any more when an evaluation let go of them.
thread_local std::vector<TokenPtr> t_spareValues;

// Drops the values from start on, keeping the plain ones nobody else holds for later literals.
void DropValues(VarParser::ValueList& values, std::size_t start) {
    for (std::size_t i = start; i < values.size(); ++i) {
        if (values[i]) scratch::Recycle(std::move(values[i])); // most slots were taken already
    }
    values.resize(start);
}

// One evaluation's lists, from the spares when there are some, given back when it ends. Each
// evaluation has its own: a built-in may start a nested one while a frame is half reduced.
struct ListsLease {
    EvalLists lists;

    ListsLease() {
        if (t_spareLists.empty()) {
            lists.ops.reserve(8);
            lists.values.reserve(8);
            lists.saved.reserve(4);
            return;
        }
        lists = std::move(t_spareLists.back());
        t_spareLists.pop_back();
    }
    ListsLease(const ListsLease&) = delete;
    ListsLease& operator=(const ListsLease&) = delete;
    ~ListsLease() {
        DropValues(lists.values, 0);
        lists.ops.clear();
        lists.saved.clear();
        if (t_spareLists.size() < kMaxSpares && lists.values.capacity() <= kMaxSpareTokens &&
            lists.ops.capacity() <= kMaxSpareTokens) {
            t_spareLists.push_back(std::move(lists));
        }
    }
};

// A spare plain token (there must be one); its fields are the caller's to set, all of them.
TokenPtr TakeValue() {
    TokenPtr value = std::move(t_spareValues.back());
    t_spareValues.pop_back();
    return value;
}

// Reduces the frame that is ops from opStart on and values from valueStart on (the tail of both
// lists) and removes it from them.
bool ReduceFrameAt(VarParser& parser, TokenPtr& out, VarParser::OperatorList& ops, std::size_t opStart,
                   VarParser::ValueList& values, std::size_t valueStart);

// Gives the evaluated token list back when the evaluation ends, whichever way it ends.
struct TokensBack {
    VarParser::TokenSequence& tokens;
    ~TokensBack() { scratch::GiveTokens(std::move(tokens)); }
};

} // namespace

namespace scratch {

VarParser::TokenSequence TakeTokens() {
    if (t_spareTokens.empty()) {
        VarParser::TokenSequence tokens;
        tokens.reserve(16);
        return tokens;
    }
    VarParser::TokenSequence tokens = std::move(t_spareTokens.back());
    t_spareTokens.pop_back();
    return tokens;
}

TokenPtr NumberValue(TokenType type, double number) {
    if (t_spareValues.empty()) return std::make_shared<Token>(type, number);
    TokenPtr value = TakeValue();
    ApplyNumberRules(type, number);
    value->type = type;
    value->number = number;
    value->literal.clear();
    return value;
}

TokenPtr TextValue(TokenType type, std::wstring text) {
    if (t_spareValues.empty()) return std::make_shared<Token>(type, std::move(text));
    TokenPtr value = TakeValue();
    value->type = type;
    value->number = 0.0;
    value->literal = std::move(text);
    return value;
}

TokenPtr TextValue(TokenType type, const wchar_t* text, std::size_t length) {
    if (t_spareValues.empty()) return std::make_shared<Token>(type, std::wstring(text, length));
    TokenPtr value = TakeValue();
    value->type = type;
    value->number = 0.0;
    value->literal.assign(text, length); // into the spare's own buffer
    return value;
}

TokenPtr StringValue(std::wstring_view content) {
    TokenPtr value;
    if (t_spareValues.empty()) {
        value = std::make_shared<Token>(TokenType::STRING, std::wstring());
    } else {
        value = TakeValue();
        value->type = TokenType::STRING;
        value->number = 0.0;
        value->literal.clear(); // the spare's buffer takes the text when it is large enough
    }
    std::wstring& literal = value->literal;
    literal.reserve(content.size() + 2);
    literal += L'"';
    literal += content;
    literal += L'"';
    return value;
}

TokenPtr BoolValue(bool truth) {
    if (t_spareValues.empty()) return std::make_shared<Token>(truth);
    TokenPtr value = TakeValue();
    value->type = truth ? TokenType::BTRUE : TokenType::BFALSE;
    value->number = 0.0;
    if (truth) value->literal.assign(L"true", 4);
    else value->literal.assign(L"false", 5);
    return value;
}

void Recycle(TokenPtr&& token) {
    // A spare with a long text would keep its buffer alive, outside the script-value budget.
    if (t_spareValues.size() < kMaxSpares && IsPrivateValue(token) && token->literal.capacity() <= kMaxSpareText) {
        token->Uncharge();
        t_spareValues.push_back(std::move(token));
    }
    token.reset();
}

void GiveTokens(VarParser::TokenSequence&& tokens) {
    for (TokenPtr& token : tokens) {
        if (token) Recycle(std::move(token)); // the evaluator took most of them already
    }
    tokens.clear();
    if (t_spareTokens.size() < kMaxSpares && tokens.capacity() <= kMaxSpareTokens) {
        t_spareTokens.push_back(std::move(tokens));
    }
}

} // namespace scratch

bool VarParser::Eval(TokenPtr& out, TokenSequence tokens) {
    out.reset(); // every way out below sets it
    const TokensBack tokensBack{tokens};
    ListsLease lease;
    OperatorList& ops = lease.lists.ops;
    ValueList& values = lease.lists.values;
    std::vector<FrameMark>& saved = lease.lists.saved;
    FrameMark current;

    // Reduces the current frame from its value at valueStart on; the frame's operators and
    // those values are gone afterwards.
    auto reduceFrom = [&](TokenPtr& value, std::size_t valueStart) {
        value.reset();
        if (!ReduceFrameAt(*this, value, ops, current.ops, values, valueStart)) return false;
        if (!value) {
            KMR_CHECK(value);
            return false;
        }
        return true;
    };
    auto reduce = [&](TokenPtr& value) { return reduceFrom(value, current.values); };
    auto open = [&] {
        saved.push_back(current);
        current = FrameMark{ops.size(), values.size()};
    };
    auto restoreWith = [&](TokenPtr value) {
        ops.resize(current.ops);
        DropValues(values, current.values);
        current = saved.back();
        saved.pop_back();
        values.push_back(std::move(value));
    };
    auto frameValues = [&] { return values.size() - current.values; };

    // The type of the previous token as it stands now (after any retyping), which is what the
    // prefix rule looks at.
    TokenType previous = TokenType::UNDEFINED;
    const std::size_t count = tokens.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!tokens[i]) {
            KMR_CHECK(tokens[i]);
            return Fail(out);
        }
        const TokenType type = tokens[i]->type;
        const bool first = i == 0;
        TokenType retyped = type;

        switch (type) {
        case TokenType::RIGHT_PAREN: {
            TokenPtr value;
            if (!reduce(value)) return Fail(out);
            if (saved.empty()) return Fail(out);
            restoreWith(std::move(value));
            break;
        }
        case TokenType::LEFT_PAREN:
            if (!first && previous == TokenType::IDENTIFIER && frameValues() != 0) {
                // The identifier's copy, last in the frame, becomes the call's name and the first
                // value of the call's frame.
                TokenPtr name = std::move(values.back());
                values.pop_back();
                name->type = TokenType::FUNCTION_NAME;
                open();
                values.push_back(std::move(name));
            } else {
                open();
            }
            break;
        case TokenType::RIGHT_BRACKET: {
            if (ops.size() > current.ops) {
                // Apply the operators between the brackets to the index, so that a[i + 1] and
                // a[-1] mean what they say; dropping them turned a[-1] into a[1].
                if (frameValues() == 0) return Fail(out); // "]" closing a group, not an index
                // The container stays first; everything after it reduces to the index.
                TokenPtr container = std::move(values[current.values]);
                TokenPtr index;
                if (!reduceFrom(index, current.values + 1)) return Fail(out);
                values[current.values] = std::move(container);
                values.push_back(std::move(index));
            }
            TokenPtr value;
            if (!scratch::IndexInto(*this, value, values.data() + current.values, frameValues())) return Fail(out);
            if (!value) {
                KMR_CHECK(value);
                return Fail(out);
            }
            if (saved.empty()) return Fail(out);
            restoreWith(std::move(value));
            break;
        }
        case TokenType::LEFT_BRACKET: {
            if (frameValues() == 0) return Fail(out);
            TokenPtr container = std::move(values.back());
            values.pop_back();
            if (container->type == TokenType::IDENTIFIER) {
                std::wstring name = container->literal;
                ResolveIdentifier(container, name, false);
            }
            if (!IsContainer(*container)) return Fail(out);
            open();
            values.push_back(std::move(container));
            break;
        }
        case TokenType::COMMA: ops.push_back(type); break;
        case TokenType::AND: {
            TokenPtr value;
            if (!reduce(value)) return Fail(out);
            if (value->type == TokenType::BFALSE) {
                out = Token::InitFalse();
                return true;
            }
            if (value->type != TokenType::BTRUE) return Fail(out);
            values.push_back(std::move(value));
            ops.push_back(TokenType::AND);
            break;
        }
        default: {
            if (IsPrefixCandidate(type) && i + 1 < count &&
                (frameValues() == 0 ||
                 (frameValues() == 1 && values[current.values]->type == TokenType::FUNCTION_NAME) ||
                 (!first && (IsOperatorType(previous) || previous == TokenType::COMMA ||
                             previous == TokenType::LEFT_BRACKET)))) {
                retyped = type == TokenType::PLUS    ? TokenType::PREFIX_PLUS
                               : type == TokenType::MINUS ? TokenType::PREFIX_MINUS
                                                          : TokenType::PREFIX_NOT;
                ops.push_back(retyped);
            } else if (IsOperatorType(type)) {
                ops.push_back(type);
            } else if (tokens[i].use_count() == 1) {
                // Nobody else can see this token, so taking it is the same as copying it.
                values.push_back(std::move(tokens[i]));
            } else {
                // Values never share objects with a list the caller still holds (a variable's
                // own value handed in by the variable commands, for example).
                values.push_back(TokenPtr(tokens[i]->Clone()));
            }
            break;
        }
        }
        previous = retyped;
    }

    // Groups still open at the end are not an error: only the innermost one is reduced.
    TokenPtr value;
    if (!reduce(value)) return Fail(out);
    out = std::move(value);
    return true;
}

bool VarParser::EvalOp(TokenPtr& out, OperatorList& ops, ValueList& values) {
    out.reset();
    if (ReduceFrame(out, ops, values)) return true;
    if (!out) out = Token::InitInvalid();
    return false;
}

bool VarParser::ReduceFrame(TokenPtr& out, OperatorList& ops, ValueList& values) {
    return ReduceFrameAt(*this, out, ops, 0, values, 0);
}

namespace {

bool ReduceFrameAt(VarParser& parser, TokenPtr& out, VarParser::OperatorList& ops, std::size_t opStart,
                   VarParser::ValueList& values, std::size_t valueStart) {
    using OperatorList = VarParser::OperatorList;
    using ValueList = VarParser::ValueList;
    // The frame is ops[opStart..] and values[valueStart..]; both are gone when this returns.
    // Values are consumed from the front by moving a head index; a result goes back into the
    // slot just freed, which is the new front.
    struct FrameGone {
        OperatorList& ops;
        std::size_t opStart;
        ValueList& values;
        std::size_t valueStart;
        ~FrameGone() {
            ops.resize(opStart);
            DropValues(values, valueStart);
        }
    } const frameGone{ops, opStart, values, valueStart};

    const std::size_t valueEnd = values.size();
    for (std::size_t v = valueStart; v < valueEnd; ++v) {
        if (!values[v]) {
            const TokenPtr& value = values[v];
            KMR_CHECK(value);
            return false;
        }
    }

    std::size_t head = valueStart;
    auto remaining = [&] { return valueEnd - head; };
    auto takeFront = [&] { return std::move(values[head++]); };
    auto putFront = [&](TokenPtr value) { values[--head] = std::move(value); };

    bool hasFunction = false;
    std::wstring functionName;
    if (remaining() > 0 && values[head]->type == TokenType::FUNCTION_NAME) {
        hasFunction = true;
        functionName = takeFront()->literal;
    }
    // Made only for a call or a comma: even an empty deque allocates.
    std::optional<TokenList> args;
    auto addArg = [&](TokenPtr value) {
        if (!args) args.emplace();
        args->push_back(std::move(value));
    };
    auto call = [&] {
        if (!args) args.emplace();
        return parser.EvalFunctionOp(out, functionName, *args);
    };

    auto resolved = [&parser](TokenPtr value) {
        if (value->type == TokenType::IDENTIFIER) {
            std::wstring name = value->literal;
            parser.ResolveIdentifier(value, name, false);
        }
        return value;
    };

    const std::size_t opEnd = ops.size();
    if (opEnd > opStart) {
        for (std::size_t o = opStart; o < opEnd; ++o) {
            const TokenType op = ops[o];

            if (op == TokenType::COMMA) {
                if (remaining() == 0) return false;
                addArg(takeFront()); // identifiers stay for the call to resolve
                continue;
            }
            if (VarParser::IsPrefixOperator(op)) {
                if (remaining() == 0) return false;
                TokenPtr operand = resolved(takeFront());
                if (scratch::IsPrivateValue(operand)) {
                    if (!parser.EvalPrefixOp(operand, op, operand)) return false;
                    putFront(std::move(operand));
                    continue;
                }
                TokenPtr result;
                if (!parser.EvalPrefixOp(result, op, operand)) return false;
                putFront(std::move(result));
                continue;
            }
            if (remaining() < 2) {
                KMR_LOG_INFO(L"invalid expression: lack of values");
                return false;
            }
            TokenPtr lhs = resolved(takeFront());
            TokenPtr rhs = resolved(takeFront());
            // A prefix operator right after an infix one belongs to its right operand.
            if (o + 1 < opEnd && VarParser::IsPrefixOperator(ops[o + 1])) {
                const TokenType prefix = ops[++o];
                if (scratch::IsPrivateValue(rhs)) {
                    if (!parser.EvalPrefixOp(rhs, prefix, rhs)) return false;
                } else {
                    TokenPtr applied;
                    if (!parser.EvalPrefixOp(applied, prefix, rhs)) return false;
                    rhs = std::move(applied);
                }
            }
            if (scratch::IsPrivateValue(lhs)) {
                // The result is written into the left operand, which nobody else can see.
                if (!parser.EvalInfixOp(lhs, lhs, op, rhs)) return false;
                putFront(std::move(lhs));
                scratch::Recycle(std::move(rhs));
                continue;
            }
            TokenPtr result;
            if (!parser.EvalInfixOp(result, lhs, op, rhs)) return false;
            putFront(std::move(result));
            scratch::Recycle(std::move(rhs));
        }
        if (remaining() != 1) return false;
        if (!hasFunction) {
            // A value that a comma left alone may still be a name.
            out = resolved(takeFront());
            return true;
        }
        addArg(takeFront());
        return call();
    }

    if (hasFunction) {
        while (remaining() > 0) addArg(takeFront());
        return call();
    }
    if (remaining() == 0) {
        out = Token::InitBlank();
        return true;
    }
    if (remaining() == 1) {
        out = resolved(takeFront());
        return true;
    }
    if (!(VarParser::IsContainer(*values[head]) && remaining() >= 3)) {
        KMR_LOG_INFO(L"invalid expression: no ops, but 2+ values");
    }
    return false;
}

} // namespace

} // namespace Calc

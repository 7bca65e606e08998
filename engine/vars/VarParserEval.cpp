// The walk over an expression's tokens: frames for groups, calls and indexes, the prefix rule,
// the "&&" rule and the left-to-right reduction of one frame.

#include <optional>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "vars/VarParser.h"
#include "vars/VarParserScratch.h"

namespace Calc {

namespace {

struct Frame {
    VarParser::OperatorList ops;
    VarParser::ValueList values;

    Frame() {
        // Most frames are short; one allocation each instead of several growth steps.
        ops.reserve(4);
        values.reserve(4);
    }
};

bool Fail(TokenPtr& out) {
    out = Token::InitInvalid();
    return false;
}

// Bounds what the spares may hold on to after one unusually deep or long expression.
constexpr std::size_t kMaxSpares = 16;
constexpr std::size_t kMaxSpareTokens = 256;

thread_local std::vector<Frame> t_spareFrames;
thread_local std::vector<std::vector<Frame>> t_spareStacks;
thread_local std::vector<VarParser::TokenSequence> t_spareTokens;
// Plain value tokens that nobody held any more when an evaluation let go of them.
thread_local std::vector<TokenPtr> t_spareValues;

Frame TakeFrame() {
    if (t_spareFrames.empty()) return Frame();
    Frame frame = std::move(t_spareFrames.back());
    t_spareFrames.pop_back();
    return frame;
}

void GiveFrame(Frame&& frame) {
    frame.ops.clear();
    frame.values.clear();
    if (t_spareFrames.size() < kMaxSpares && frame.values.capacity() <= kMaxSpareTokens) {
        t_spareFrames.push_back(std::move(frame));
    }
}

// The open groups of one evaluation, with the frame being filled.
struct FrameStack {
    Frame current = TakeFrame();
    std::vector<Frame> saved;

    FrameStack() {
        if (!t_spareStacks.empty()) {
            saved = std::move(t_spareStacks.back());
            t_spareStacks.pop_back();
        }
    }
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack() {
        GiveFrame(std::move(current));
        for (Frame& frame : saved) GiveFrame(std::move(frame));
        saved.clear();
        if (t_spareStacks.size() < kMaxSpares) t_spareStacks.push_back(std::move(saved));
    }

    void Open() {
        saved.push_back(std::move(current));
        current = TakeFrame();
    }
    void Close() {
        GiveFrame(std::move(current));
        current = std::move(saved.back());
        saved.pop_back();
    }
};

// A spare plain token (there must be one); its fields are the caller's to set, all of them.
TokenPtr TakeValue() {
    TokenPtr value = std::move(t_spareValues.back());
    t_spareValues.pop_back();
    return value;
}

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
    const Token made(type, number); // the INTEGER rules of the constructor; no literal to allocate
    value->type = made.type;
    value->number = made.number;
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

void Recycle(TokenPtr&& token) {
    if (t_spareValues.size() < kMaxSpares && IsPrivateValue(token)) t_spareValues.push_back(std::move(token));
    token.reset();
}

void GiveTokens(VarParser::TokenSequence&& tokens) {
    for (TokenPtr& token : tokens) Recycle(std::move(token));
    tokens.clear();
    if (t_spareTokens.size() < kMaxSpares && tokens.capacity() <= kMaxSpareTokens) {
        t_spareTokens.push_back(std::move(tokens));
    }
}

} // namespace scratch

bool VarParser::Eval(TokenPtr& out, TokenSequence tokens) {
    out.reset(); // every way out below sets it
    const TokensBack tokensBack{tokens};
    // All scratch state is this call's own: a built-in may start a nested evaluation on this
    // parser while this one is half-way through a frame.
    FrameStack frames;
    Frame& current = frames.current;
    std::vector<Frame>& saved = frames.saved;

    auto reduce = [&](TokenPtr& value) {
        if (!EvalOp(value, current.ops, current.values)) return false;
        if (!value) {
            KMR_CHECK(value);
            return false;
        }
        return true;
    };
    auto restoreWith = [&](TokenPtr value) {
        frames.Close();
        current.values.push_back(std::move(value));
    };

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
            if (!first && previous == TokenType::IDENTIFIER && !current.values.empty()) {
                // The identifier's copy, last in the frame, becomes the call's name and the first
                // value of the call's frame.
                TokenPtr name = std::move(current.values.back());
                current.values.pop_back();
                name->type = TokenType::FUNCTION_NAME;
                frames.Open();
                current.values.push_back(std::move(name));
            } else {
                frames.Open();
            }
            break;
        case TokenType::RIGHT_BRACKET: {
            if (!current.ops.empty()) {
                // Apply the operators between the brackets to the index, so that a[i + 1] and
                // a[-1] mean what they say; dropping them turned a[-1] into a[1].
                if (current.values.empty()) return Fail(out); // "]" closing a group, not an index
                TokenPtr container = std::move(current.values.front());
                current.values.erase(current.values.begin());
                TokenPtr index;
                if (!reduce(index)) return Fail(out);
                // Into the frame's own list, which keeps its capacity for the next group.
                current.values.clear();
                current.values.push_back(std::move(container));
                current.values.push_back(std::move(index));
            }
            TokenPtr value;
            if (!EvalIndexOp(value, current.values)) return Fail(out);
            if (!value) {
                KMR_CHECK(value);
                return Fail(out);
            }
            if (saved.empty()) return Fail(out);
            restoreWith(std::move(value));
            break;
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
            frames.Open();
            current.values.push_back(std::move(container));
            break;
        }
        case TokenType::COMMA: current.ops.push_back(type); break;
        case TokenType::AND: {
            TokenPtr value;
            if (!reduce(value)) return Fail(out);
            if (value->type == TokenType::BFALSE) {
                out = Token::InitFalse();
                return true;
            }
            if (value->type != TokenType::BTRUE) return Fail(out);
            current.values.push_back(std::move(value));
            current.ops.push_back(TokenType::AND);
            break;
        }
        default: {
            if (CanBePrefixOperator(*tokens[i]) && i + 1 < count &&
                (current.values.empty() ||
                 (current.values.size() == 1 && current.values.front()->type == TokenType::FUNCTION_NAME) ||
                 (!first && (IsOperator(previous) || previous == TokenType::COMMA ||
                             previous == TokenType::LEFT_BRACKET)))) {
                retyped = type == TokenType::PLUS    ? TokenType::PREFIX_PLUS
                               : type == TokenType::MINUS ? TokenType::PREFIX_MINUS
                                                          : TokenType::PREFIX_NOT;
                current.ops.push_back(retyped);
            } else if (IsOperator(type)) {
                current.ops.push_back(type);
            } else if (tokens[i].use_count() == 1) {
                // Nobody else can see this token, so taking it is the same as copying it.
                current.values.push_back(std::move(tokens[i]));
            } else {
                // Values never share objects with a list the caller still holds (a variable's
                // own value handed in by the variable commands, for example).
                current.values.push_back(TokenPtr(tokens[i]->Clone()));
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
    // The frame's lists are taken over. Values are consumed from the front by moving a head
    // index; a result goes back into the slot just freed, which is the new front.
    OperatorList opList = std::move(ops);
    ValueList valueList = std::move(values);
    ops.clear();
    values.clear();
    // The emptied lists go back to the frame afterwards, so its capacity serves the next group.
    struct ListsBack {
        OperatorList& from_ops;
        ValueList& from_values;
        OperatorList& ops;
        ValueList& values;
        ~ListsBack() {
            from_ops.clear();
            from_values.clear();
            if (ops.capacity() == 0) ops = std::move(from_ops);
            if (values.capacity() == 0) values = std::move(from_values);
        }
    } const listsBack{opList, valueList, ops, values};

    for (const TokenPtr& value : valueList) {
        if (!value) {
            KMR_CHECK(value);
            return false;
        }
    }

    std::size_t head = 0;
    auto remaining = [&] { return valueList.size() - head; };
    auto takeFront = [&] { return std::move(valueList[head++]); };
    auto putFront = [&](TokenPtr value) { valueList[--head] = std::move(value); };

    bool hasFunction = false;
    std::wstring functionName;
    if (remaining() > 0 && valueList[head]->type == TokenType::FUNCTION_NAME) {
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
        return EvalFunctionOp(out, functionName, *args);
    };

    auto resolved = [this](TokenPtr value) {
        if (value->type == TokenType::IDENTIFIER) {
            std::wstring name = value->literal;
            ResolveIdentifier(value, name, false);
        }
        return value;
    };

    if (!opList.empty()) {
        for (std::size_t o = 0; o < opList.size(); ++o) {
            const TokenType op = opList[o];

            if (op == TokenType::COMMA) {
                if (remaining() == 0) return false;
                addArg(takeFront()); // identifiers stay for the call to resolve
                continue;
            }
            if (IsPrefixOperator(op)) {
                if (remaining() == 0) return false;
                TokenPtr operand = resolved(takeFront());
                if (scratch::IsPrivateValue(operand)) {
                    if (!EvalPrefixOp(operand, op, operand)) return false;
                    putFront(std::move(operand));
                    continue;
                }
                TokenPtr result;
                if (!EvalPrefixOp(result, op, operand)) return false;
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
            if (o + 1 < opList.size() && IsPrefixOperator(opList[o + 1])) {
                const TokenType prefix = opList[++o];
                if (scratch::IsPrivateValue(rhs)) {
                    if (!EvalPrefixOp(rhs, prefix, rhs)) return false;
                } else {
                    TokenPtr applied;
                    if (!EvalPrefixOp(applied, prefix, rhs)) return false;
                    rhs = std::move(applied);
                }
            }
            if (scratch::IsPrivateValue(lhs)) {
                // The result is written into the left operand, which nobody else can see.
                if (!EvalInfixOp(lhs, lhs, op, rhs)) return false;
                putFront(std::move(lhs));
                scratch::Recycle(std::move(rhs));
                continue;
            }
            TokenPtr result;
            if (!EvalInfixOp(result, lhs, op, rhs)) return false;
            putFront(std::move(result));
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
    if (!(IsContainer(*valueList[head]) && remaining() >= 3)) {
        KMR_LOG_INFO(L"invalid expression: no ops, but 2+ values");
    }
    return false;
}

} // namespace Calc

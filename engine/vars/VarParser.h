#pragma once
// The expression parser of the script language: tokenizer and evaluator.
//
//   Calc::VarParser parser;
//   parser.SetHost(&manager);                       // variables, functions, brace expansion
//   Calc::TokenPtr v = parser.Evaluate(L"1 + 2 * 3", true);   // INTEGER 9: no precedence
//
// Operators apply strictly from left to right within a group; only parentheses, index brackets
// and call parentheses group. "&&" first reduces everything before it in its group, and a false
// left side ends the whole evaluation with false. Failures are values: INVALID, with messages
// in the error list and (when asked) one error log line.
//
// Engine thread only. Nested evaluations (from a string literal's braces or from a built-in)
// share the error list but no other state.

#include <memory>
#include <string>
#include <vector>

#include "vars/Token.h"

namespace Calc {

class VarParserHost;

class VarParser {
public:
    VarParser() = default;
    explicit VarParser(VarParserHost* host) : _host(host) {}

    // The owner that resolves variables and functions; not owned. Without one every name is
    // undefined, every call fails and string literals are not expanded.
    void SetHost(VarParserHost* host) { _host = host; }
    VarParserHost* GetHost() const { return _host; }

    // The value of an expression; never empty. BLANK for an expression without tokens; INVALID
    // on failure, logged as "invalid calc expression" when report is set.
    TokenPtr Evaluate(const std::wstring& expression, bool report);

    // Reads the token that starts at pos (a valid index) and leaves pos after it. The token is
    // new and the caller's alone.
    TokenPtr NextToken(const std::wstring& expression, int& pos);
    // 45 for "let", BTRUE, BFALSE, UNDEFINED for "undefined", IDENTIFIER for any other word.
    static TokenType GetKeywordType(const std::wstring& word);

    // Evaluates a token list (taken over; the tokens themselves are left as they are). On success out holds the value
    // and true is returned; on failure out holds a new INVALID token.
    using TokenSequence = std::vector<TokenPtr>;
    bool Eval(TokenPtr& out, TokenSequence tokens);
    // The name the tokenizer side knows the evaluator by.
    bool EvaluateTokens(TokenSequence tokens, TokenPtr& out) { return Eval(out, std::move(tokens)); }

    void AddError(std::wstring message) { _errors.push_back(std::move(message)); }
    void AddInvalidInputError() { _errors.push_back(L"invalid input"); }
    // Records "invalid input" and gives the invalid token a function returns for it.
    TokenPtr InvalidInput() {
        AddInvalidInputError();
        return Token::InitInvalid();
    }
    // Messages of the current (or last) evaluation, in the order they were added.
    const std::vector<std::wstring>& GetErrors() const { return _errors; }

    static bool IsOperatorChar(wchar_t c);
    static bool IsBoolToken(const Token& t);
    static bool IsStringOrNumber(const Token& t);
    static bool IsOperator(const Token& t) { return IsOperator(t.type); }
    static bool IsOperator(TokenType t);
    static bool CanBePrefixOperator(const Token& t);
    static bool IsPrefixOperator(const Token& t) { return IsPrefixOperator(t.type); }
    static bool IsPrefixOperator(TokenType t);
    static bool IsContainer(const Token& t);

    // A frame (a group, a call or an index) is its operators and its values, in the order met.
    using OperatorList = std::vector<TokenType>;
    using ValueList = TokenSequence;
    // The steps of one frame's reduction; each writes its value into out and answers success.
    bool EvalOp(TokenPtr& out, OperatorList& ops, ValueList& values);
    bool EvalInfixOp(TokenPtr& out, const TokenPtr& lhs, TokenType op, const TokenPtr& rhs);
    bool EvalPrefixOp(TokenPtr& out, TokenType op, const TokenPtr& value);
    bool EvalIndexOp(TokenPtr& out, const ValueList& values);
    // Never fails: an unknown name gives UNDEFINED and an error-list message.
    void ResolveIdentifier(TokenPtr& out, const std::wstring& name, bool forWrite);
    bool EvalFunctionOp(TokenPtr& out, const std::wstring& name, TokenList& args);

private:
    bool ReduceFrame(TokenPtr& out, OperatorList& ops, ValueList& values);
    // As NextToken, except that operator and bracket tokens are shared (see SharedOperatorToken):
    // for the evaluator, which only reads their type.
    TokenPtr ScanToken(const std::wstring& expression, int& pos);
    static TokenPtr SharedOperatorToken(TokenType type, const wchar_t* text);

    VarParserHost* _host = nullptr;
    std::vector<std::wstring> _errors;
};

} // namespace Calc

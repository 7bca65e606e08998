#pragma once
// Scratch lists of the expression parser kept with their capacity between evaluations, so a
// short expression allocates no list at all; plain value tokens that an evaluation let go of
// serve the next one's literals. Per thread: a nested evaluation (from a built-in or
// a string's braces) takes lists of its own, and each evaluation gives back what it took.

#include <cstddef>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "vars/VarParser.h"

namespace Calc::scratch {

// An empty token list, with the capacity of an earlier one when there is a spare.
VarParser::TokenSequence TakeTokens();
// Empties the list (keeping its spent values) and keeps it for the next TakeTokens.
void GiveTokens(VarParser::TokenSequence&& tokens);

// A token that only the caller holds and that is a plain value (no list or map behind the type)
// can take an operator's result in place of a new one.
inline bool IsPrivateValue(const TokenPtr& token) {
    if (!token || token.use_count() != 1) return false;
    const Token& held = *token;
    return typeid(held) == typeid(Token);
}

// A plain token as Token(type, number) or Token(type, text) makes it, from the spares when
// there is one.
TokenPtr NumberValue(TokenType type, double number);
TokenPtr TextValue(TokenType type, std::wstring text);
// As TextValue with the text copied from a piece of a longer one (into a spare's own buffer).
TokenPtr TextValue(TokenType type, const wchar_t* text, std::size_t length);
// A STRING token whose literal is the content between double quotes, from the spares when there
// is one.
TokenPtr StringValue(std::wstring_view content);
// A plain token as Token(bool) makes it, from the spares when there is one.
TokenPtr BoolValue(bool truth);
// The index step of the evaluator (VarParser::EvalIndexOp) on a frame that may lie inside a
// longer list.
bool IndexInto(VarParser& parser, TokenPtr& out, const TokenPtr* values, std::size_t count);
// Keeps a spent token for NumberValue and TextValue when it is a plain value nobody else holds; empties the
// pointer either way.
void Recycle(TokenPtr&& token);

} // namespace Calc::scratch

#pragma once
// What the expression parser asks of its owner.
//
// The parser knows tokens and operators only. Variables live in the parsers' and the system
// state's line-tracked tables, built-in functions in the variable-parser manager's registry, and
// double-brace expansion belongs to that manager too; the manager implements this interface and
// hands it to its parser (Calc::VarParser::SetHost). Tests install a small fake.

#include <functional>
#include <string>

#include "vars/Token.h"

namespace Calc {

class VarParser;

class VarParserHost {
public:
    virtual ~VarParserHost() = default;

    // The text with every double-brace expression outside double quotes replaced by its value;
    // the parser calls it for each string literal holding a brace (report flag set), no other.
    virtual std::wstring ExpandBrackets(const std::wstring& text, bool report) = 0;
    // The value behind a name: the variable's own token when it exists, else UNDEFINED. With
    // forWrite the variable's table gets a version at the current script line first.
    virtual TokenPtr getVariableValue(const std::wstring& name, bool forWrite) = 0;
    // Calls the built-in of that name with the arguments (taken over; identifiers unresolved).
    // UNDEFINED for an unknown name; empty only when an argument was missing.
    virtual TokenPtr getFunctionEval(const std::wstring& name, TokenList& args) = 0;
};

} // namespace Calc

namespace kmr {

// A built-in script function: the argument values in call order and the evaluating parser (for
// its error list) give one new value, or INVALID / UNDEFINED to fail the expression.
using ScriptFunction = std::function<Calc::TokenPtr(const Calc::TokenList& args, Calc::VarParser& parser)>;

} // namespace kmr

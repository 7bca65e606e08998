/*
 * Answers the parser's lookups from in-memory tables and calls back into the same parser, both to
 * evaluate the text between double braces and to resolve identifier arguments before a registered
 * function runs. The host attaches itself in its constructor and detaches in its destructor, so
 * the parser must outlive it. An unknown variable and an unknown function both come back as a
 * default token, which is undefined.
 */
#pragma once
// A stand-in for the variable-parser manager: a plain variable map, a function registry and the
// double-brace expansion, enough to drive the expression parser in tests, the benchmark and the
// fuzz target.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserHost.h"

namespace kmr::test {

class FakeVarHost : public Calc::VarParserHost {
public:
    explicit FakeVarHost(Calc::VarParser& parser) : _parser(parser) { _parser.SetHost(this); }
    ~FakeVarHost() override { _parser.SetHost(nullptr); }

    std::unordered_map<std::wstring, VNVar> variables;
    std::unordered_map<std::wstring, ScriptFunction> functions;
    // Every name looked up, with its write flag, in order.
    std::vector<std::pair<std::wstring, bool>> lookups;

    std::wstring ExpandBrackets(const std::wstring& s, bool report) override {
        std::wstring out;
        std::wstring expression;
        bool inQuotes = false;
        bool inExpression = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const wchar_t ch = s[i];
            // A quote switches the state unless a backslash stands before it; braces between
            // quotes are copied as they are.
            if (ch == L'"' && (i == 0 || s[i - 1] != L'\\')) inQuotes = !inQuotes;
            if (!inQuotes) {
                if (i + 1 < s.size() && ch == L'{' && s[i + 1] == L'{') {
                    if (inExpression) return s;
                    inExpression = true;
                    ++i;
                    continue;
                }
                // In {{a}} the first closing brace has already been collected, leaving "a}", so it
                // is taken off before the text is evaluated.
                if (i > 0 && ch == L'}' && s[i - 1] == L'}') {
                    inExpression = false;
                    if (!expression.empty() && expression.back() == L'}') expression.pop_back();
                    out += _parser.Evaluate(expression, report)->ToString();
                    expression.clear();
                    continue;
                }
            }
            (inExpression ? expression : out) += ch;
        }
        return out;
    }

    Calc::TokenPtr getVariableValue(const std::wstring& name, bool forWrite) override {
        lookups.emplace_back(name, forWrite);
        auto found = variables.find(name);
        if (found == variables.end()) return std::make_shared<Calc::Token>();
        // This is the stored token itself, not a copy, so a change made through it changes the
        // variable.
        return found->second.value;
    }

    Calc::TokenPtr getFunctionEval(const std::wstring& name, Calc::TokenList& argsIn) override {
        Calc::TokenList args = std::move(argsIn);
        argsIn.clear();
        for (Calc::TokenPtr& arg : args) {
            if (!arg) return nullptr;
            if (arg->type == Calc::TokenType::IDENTIFIER) {
                // The name is copied first because resolving replaces arg, the token that holds
                // it.
                std::wstring argName = arg->literal;
                _parser.ResolveIdentifier(arg, argName, true);
            }
        }
        auto found = functions.find(name);
        if (found == functions.end()) return std::make_shared<Calc::Token>();
        return found->second(args, _parser);
    }

private:
    Calc::VarParser& _parser;
};

} // namespace kmr::test

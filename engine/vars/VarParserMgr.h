#pragma once
// CVarParserMgr: the engine's one entry to the script expression language.
//
//   CVarParserMgr::CreateInstance();
//   auto& vars = CVarParserMgr::GetInstance();
//   vars.GetExpanded(L"\"bg{{n + 1}}.png\"");      // "bg3.png" when n is 2
//   auto [value, failed] = vars.EvalNumber(L"n * 2");
//
// It owns the one expression parser and the registry of built-in script functions, resolves
// every name a script uses (variables through VariableSources.h) and expands the expressions
// written between double braces in command lines.
//
// Pasting into a command line: ExpandBrackets gives the value's text as it is, which is right for
// a string literal's content, dialogue text and an argument that is already one token. A command
// line (or piece) that is cut into tokens afterwards must go through ExpandBracketsInCommand
// instead, which quotes a value that would otherwise add arguments, pieces or statements.
//
// ScriptServices::GetExpanded reaches it through the script layer's services (RegisterScriptSeams),
// which answer with CVarParserMgr::GetExpanded while the manager exists.
//
// Engine thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <utility>

#include "foundation/Singleton.h"
#include "vars/Token.h"
#include "vars/VarParserHost.h"

namespace Calc {
class VarParser;
}

namespace kmr {

class CVarParserMgr : public CoreUtility::Singleton<CVarParserMgr>, public Calc::VarParserHost {
public:
    // Makes the parser, then registers the built-in modules in their fixed order.
    CVarParserMgr();
    ~CVarParserMgr() override;
    CVarParserMgr(const CVarParserMgr&) = delete;
    CVarParserMgr& operator=(const CVarParserMgr&) = delete;

    // Not owned by the caller; never null while the manager exists.
    Calc::VarParser* GetVarParser();

    // Every expression between double braces outside double quotes replaced by its value's text
    // (an INTEGER in digits, a FLOAT with six decimals, a string without its quotes, "invalid"
    // for a failed expression). Nested braces log an error and give the text unchanged; an
    // unclosed "{{" stays in the text as written, with an error naming the line.
    std::wstring ExpandBrackets(const std::wstring& text, bool report) override;
    // ExpandBrackets for a command line or piece that is cut into tokens afterwards: a value that
    // is not a plain word (blanks, quotes, parentheses, braces, "|", "//") goes in as one quoted token.
    std::wstring ExpandBracketsInCommand(const std::wstring& text, bool report);
    // ExpandBrackets with each value's text handed to `paste`, whose answer goes in its place:
    // for a caller that must keep the values apart from the rest of the line a while longer.
    std::wstring ExpandBracketsWith(const std::wstring& text, bool report,
                                    const std::function<std::wstring(const std::wstring&)>& paste);
    // Every top-level parenthesised group outside double quotes replaced by its value (a string
    // in double quotes). An unclosed "(" or an unmatched ")" stays in the text, with an error.
    std::wstring ExpandParentheses(const std::wstring& text, bool report);
    // One pair of enclosing quotes removed, then the double braces expanded: what a command
    // handler does with an argument.
    std::wstring GetExpanded(const std::wstring& text);
    // GetExpanded, then the parenthesised groups expanded.
    std::wstring GetExpandedWithParentheses(const std::wstring& text);
    // The expression's value as text: a number with six decimals, anything else its literal
    // without one pair of quotes.
    std::wstring Evaluate(const std::wstring& expression);
    // The expression's number and false; (0, true) with an error logged when it is no number.
    std::pair<double, bool> EvalNumber(const std::wstring& expression);

    // The registry. A name goes in only when it is not there yet: the first registration wins
    // and a repeated one is ignored without a message. Answers whether it went in.
    bool RegisterFunction(const std::wstring& name, ScriptFunction function);
    // A member of a grouped module is registered, and looked up, under "module::member".
    bool RegisterModuleFunction(std::wstring_view module, std::wstring_view member, ScriptFunction function);
    // Gives a registered name another body: how areas above the variables (the scene, objects)
    // put their functions in place of the placeholders registered here. False, adding nothing,
    // for a name that is not registered.
    bool ReplaceFunction(const std::wstring& name, ScriptFunction function);
    bool HasFunction(const std::wstring& name) const;
    // Every built-in's name, sorted.
    std::vector<std::wstring> FunctionNames() const;

    // The value behind a name: a quoted text, a number, "vn_backlog_pos", then the current
    // parser's variables, then the system state's. A found variable gives its own value token;
    // with forWrite its table gets a version at the current line and its created_at is renewed.
    // Anything else gives a new UNDEFINED token (with a warning).
    Calc::TokenPtr getVariableValue(const std::wstring& name, bool forWrite) override;
    // Calls a built-in by name. Identifier arguments are replaced by their variables' own value
    // tokens first. An unknown name logs an error and gives UNDEFINED; a missing argument is a
    // failed check and gives an empty pointer.
    Calc::TokenPtr getFunctionEval(const std::wstring& name, Calc::TokenList& args) override;

private:
    // The built-in modules, in registration order. Each module's source file defines its own.
    void RegisterContainerFunctions();
    void RegisterSaveFunctions();
    void RegisterKeyFunctions();
    void RegisterTimeAndMathFunctions();
    void RegisterObjectFunctions();
    void RegisterStringFunctions();
    void RegisterSystemFunctions();

    std::wstring ExpandBracketsImpl(const std::wstring& text, bool report,
                                    const std::function<std::wstring(const std::wstring&)>* paste);

    std::unique_ptr<Calc::VarParser> _varparser;
    std::unordered_map<std::wstring, ScriptFunction> _functions;
};

// A value pasted into a command line that is cut into tokens afterwards: a plain word or number
// as it is, anything else (blanks, quotes, parentheses, braces, "|", "//") as one quoted token.
std::wstring PasteIntoCommand(const std::wstring& value);
// The value as one double-quoted token, whatever it holds; an inner double quote becomes an
// apostrophe.
std::wstring QuoteAsOneArgument(std::wstring_view value);

} // namespace kmr

// Built-in functions that report the window, the input type and the script state.

#include "runtime/CoreVars.h"
#include "vars/BuiltinSources.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::ListToken;
using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

TokenPtr Integer(int x) { return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(x)); }

// Builds a new list on each call with the width at the front, so a 1280 by 720 size gives 1280 and
// then 720.
TokenPtr Pair(int width, int height) {
    auto list = std::make_shared<ListToken>();
    list->list.push_back(Integer(width));
    list->list.push_back(Integer(height));
    return list;
}

// Every member takes no argument; the value is read at the moment of the call.
template <class F>
ScriptFunction NoArguments(F read) {
    // The reader is captured by value because the returned function is called long after
    // NoArguments has returned.
    return [read](const TokenList& args, Calc::VarParser& parser) -> TokenPtr {
        // A call with arguments is refused before the reader runs: the error is recorded on the
        // parser and the caller gets an invalid token.
        if (!args.empty()) {
            parser.AddInvalidInputError();
            return Token::InitInvalid();
        }
        return read();
    };
}

} // namespace

// Registration reads none of the values. It stores wrapped readers, so a later change of window
// mode or viewport shows up in the next script call.
void CVarParserMgr::RegisterSystemFunctions() {
    constexpr std::wstring_view system = L"kmSystem";
    RegisterModuleFunction(system, L"InputType", NoArguments([] { return Integer(CoreHelper::CoreVars().inputType); }));
    RegisterModuleFunction(system, L"WindowMode", NoArguments([] { return Integer(CoreHelper::CoreVars().windowMode); }));
    RegisterModuleFunction(system, L"WindowSize", NoArguments([] {
        const auto [width, height] = builtin_sources::WindowSize();
        return Pair(width, height);
    }));
    RegisterModuleFunction(system, L"ViewportSize", NoArguments([] {
        const auto size = CoreHelper::CoreVars().viewportSize.get();
        return Pair(size.x(), size.y());
    }));
    // This answer and the next two are constants that depend on no setting.
    RegisterModuleFunction(system, L"IsFixedWindowSize", NoArguments([] { return TokenPtr(Token::InitFalse()); }));
    RegisterModuleFunction(system, L"IsRunForever", NoArguments([] { return TokenPtr(Token::InitFalse()); }));
    RegisterModuleFunction(system, L"IsDesktop", NoArguments([] { return TokenPtr(Token::InitTrue()); }));
    // Owner 0 already counts as pausing, and a negative number alone gives false.
    RegisterModuleFunction(system, L"IsPausingLowerScripts",
                           NoArguments([] { return TokenPtr(std::make_shared<Token>(builtin_sources::PauseOwner() >= 0)); }));
}

} // namespace kmr
